#pragma once

#include <chrono>
#include <cstdint>

namespace OXV_API {

// A small microsecond timer for hold times and profiling. Counts are nanoseconds of the
// monotonic clock: the time that passed, not the processor time this process used (a thread
// that waits or sleeps must still see its hold times run out).
//
// Not thread-safe: one owner at a time.
class Timer {
public:
    Timer() : _start(getCount()) {}

    void start() { _start = getCount(); }
    // Whole microseconds since start().
    long elapsed() const { return elapsed(static_cast<long>(_start)); }
    // Whole microseconds since the count `from`.
    long elapsed(long from) const { return static_cast<long>(static_cast<double>(getCount() - from) * _scale); }
    // The current count (nanoseconds of the monotonic clock).
    static std::int64_t getCount() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    std::int64_t _start;
    double _scale = 1e-3;  // microseconds per count
};

}  // namespace OXV_API
