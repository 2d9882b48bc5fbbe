// A file of the scan's own test: the raw calls below are reported; the comment, the strings,
// the helper calls and the variable named `sleep` are not. Never compiled.
void Waits(std::thread& worker, std::condition_variable& cv, std::unique_lock<std::mutex>& lock) {
    worker.join();
    cv.wait(lock, [] { return true; });
    cv.wait_for(lock, std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    usleep(100);
    // worker.join(); cv.wait(lock); std::this_thread::sleep_for(1ms); usleep(1); sleep(1);
    const char* text = "worker.join() cv.wait(lock) sleep_for(1) usleep(1)";
    std::unique_lock sleep(mutex);
    wait::Join(worker);
    wait::For(cv, lock, std::chrono::milliseconds(5), [] { return true; });
    wait::Sleep(std::chrono::milliseconds(1));
    if (text) sleep(1);
}
