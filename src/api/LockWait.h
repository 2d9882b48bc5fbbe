#pragma once

#include <cmath>

// The pieces of the lock-wait tuning procedures that tests check on their own.
namespace OXV_API::lockwait {

inline constexpr int kAttempts = 6;
inline constexpr int kLockWaitUs = 20000;  // per check
inline constexpr int kNoLock = -6;
inline constexpr int kNoTgLock = -1;

// The first LO's clock frequency for tuning the first LO to `f` (Hz, whole hertz) by plan
// `mode` when the caller gives none: 0 the single-conversion plan, 1 the doubled plan, any
// other mode both; 0 where the plan has no clock frequency. Rounded to whole hertz.
inline double Lo1ClockFrequency(int mode, double f) {
    constexpr double G = 1e9;
    double clock = 0.0;
    const bool single = mode != 1;
    const bool doubled = mode != 0;
    if (single && f >= 4.62 * G && f <= 8.62 * G) {
        clock = f - 4.62 * G;
    } else if (single && f > 8.62 * G && f <= 8.76 * G) {
        clock = f - 1.26 * G;
    } else if (doubled && f > (mode == 1 ? 6.06 : 8.76) * G && f <= 12.31 * G) {
        clock = 2.0 * f - 4.62 * G;
    } else if (doubled && f > 12.31 * G && f <= 13.59 * G) {
        clock = 2.0 * f + 4.62 * G;
    }
    return std::round(clock);
}

}  // namespace OXV_API::lockwait
