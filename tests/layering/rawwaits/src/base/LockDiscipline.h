// The helpers' own implementation, left out of the scan with --exclude. Never compiled.
inline void Join(std::thread& thread) { thread.join(); }
inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
