#pragma once

#include <chrono>
#include <functional>

namespace OXV_API {

// The wall clock of alignment upkeep: the time of connection and of the last alignment, the
// minutes to warm-up and to the next alignment, and the time stamp of the normalization cache.
// Tests put a clock of their own in place, so warm-up and due times need no waiting.
//
// Threads: any thread reads it; the clock function is guarded by one mutex (no other lock is
// taken while it is held, and the clock function itself must take none of the device's locks).
using AlignmentClockFunction = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point AlignmentClockNow();
// Test hook: an empty function restores the system clock.
void SetAlignmentClockForTesting(AlignmentClockFunction clock);

}  // namespace OXV_API
