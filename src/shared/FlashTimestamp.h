#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace OXV_API {

// Time stamps kept in the instrument's flash (file-system header and table of contents, MRU.bin,
// Strongbox): microseconds on the UTC time line counted from midnight at the start of Julian day
// number 0, that is (Julian day number of the UTC date) x 86,400,000,000 + microseconds since
// UTC midnight. Leap seconds are not counted, as in POSIX time.
namespace FlashTimestamp {

// 1970-01-01T00:00:00Z.
inline constexpr uint64_t kUnixEpoch = 210866803200000000ull;
// Marks a time stamp that was never set.
inline constexpr uint64_t kNotSet = 0x7FFFFFFFFFFFFFFEull;

uint64_t Now();
uint64_t FromUnixMicroseconds(int64_t microseconds);
// Whole seconds since 1970-01-01 UTC, rounded towards minus infinity.
std::time_t ToTimeT(uint64_t stamp);
// Local time in whole seconds as "2024-Mar-05 14:07:09" (English month abbreviations whatever
// the locale). A time outside what the platform can convert gives "not-a-date-time".
std::string ToLocalText(uint64_t stamp);

}  // namespace FlashTimestamp
}  // namespace OXV_API
