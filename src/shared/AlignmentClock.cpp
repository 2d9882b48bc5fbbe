/*
 * Reads the time from a replaceable function, or from the system clock when that function is
 * empty.
 */
#include "shared/AlignmentClock.h"

#include <mutex>
#include <utility>

namespace OXV_API {

namespace {
std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}
AlignmentClockFunction& Clock() {
    static AlignmentClockFunction clock;
    return clock;
}
}  // namespace

std::chrono::system_clock::time_point AlignmentClockNow() {
    // Held during the call too, so a clock function must not call back into this file.
    std::lock_guard lock(ClockMutex());
    return Clock() ? Clock()() : std::chrono::system_clock::now();
}

void SetAlignmentClockForTesting(AlignmentClockFunction clock) {
    std::lock_guard lock(ClockMutex());
    Clock() = std::move(clock);
}

}  // namespace OXV_API
