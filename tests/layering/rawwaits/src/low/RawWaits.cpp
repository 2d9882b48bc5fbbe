// The scan's own test file: the raw calls below are reported; the comment, strings, helper
// calls, loops yielding through the helper and the variable `sleep` are not. Never compiled.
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
    std::this_thread::yield();
    sched_yield();
    while (!ready.load(std::memory_order_acquire));
    while (busy.test_and_set()) {}
    wait::Yield();
    do { wait::Yield(); } while (!ready.load());
    while (!ready.load()) wait::Yield();
}
