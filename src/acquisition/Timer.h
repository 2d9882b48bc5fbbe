#pragma once

#include <chrono>
#include <cstdint>

namespace OXV_API {

// A small elapsed-time timer in whole microseconds, for profiling the streaming stages and the
// audio gain control. It reads the steady clock (wall time that never jumps), so a stage that
// waits is charged for the wait and the figures mean the same on every thread.
//
// One thread uses an object at a time.
class Timer {
public:
    Timer() : _start(getCount()), _scale(0.001) {}

    void start() { _start = getCount(); }
    // Microseconds since start(), truncated.
    long elapsed() const { return elapsed(_start); }
    // Microseconds since the count `from`, truncated.
    long elapsed(long from) const { return static_cast<long>(static_cast<double>(getCount() - from) * _scale); }
    // The current count: nanoseconds of the steady clock.
    static long getCount() {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }

private:
    long _start;
    double _scale;  // microseconds per count
};

}  // namespace OXV_API
