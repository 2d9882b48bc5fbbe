#pragma once

#include <cstdint>

namespace OXV_API {

// One reference pair of the device time line: the calendar instant (seconds since the epoch
// and nanoseconds) and the device time stamp that belonged to it, with the tick rate of the
// time stamps. Conversions between time stamps and calendar time are pure functions of it.
struct ReferenceTimePair {
    std::int64_t sec = 1;
    std::uint64_t nsec = 1;
    std::uint64_t timestamp = 1;
};

// Time stamp `ts` as calendar time, nanoseconds rounded to the nearest (half up).
// `rate` is the tick rate (ticks per second) and must not be 0.
void TimestampToTime(const ReferenceTimePair& ref, std::uint64_t rate, std::uint64_t ts, std::int64_t& sec,
                     std::uint64_t& nsec);

// Calendar time (sec, nsec) as a time stamp, rounded to the nearest tick; 64-bit arithmetic
// that wraps, so instants before the reference below time stamp 0 wrap around.
std::uint64_t TimeToTimestamp(const ReferenceTimePair& ref, std::uint64_t rate, std::int64_t sec, std::uint64_t nsec);

}  // namespace OXV_API
