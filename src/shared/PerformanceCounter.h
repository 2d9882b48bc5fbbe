#pragma once

#include <cstdint>

namespace OXV_API {

// A microsecond tick counter for measuring intervals: ticks / frequency gives seconds.
// The counter is monotonic (it does not jump when the wall clock is set), so it is only
// meaningful as a difference of two readings. A null pointer is a programming error.
bool QueryPerformanceFrequency(int64_t* frequency);  // always 1,000,000
bool QueryPerformanceCounter(int64_t* count);

}  // namespace OXV_API
