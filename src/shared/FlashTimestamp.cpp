/*
 * Converts between the system clock, stored stamps and readable text. Both directions shift by
 * kUnixEpoch, and text is made from the whole seconds of ToTimeT in the local time zone.
 */
#include "shared/FlashTimestamp.h"

#include <chrono>
#include <cstdio>

namespace OXV_API::FlashTimestamp {

uint64_t Now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return FromUnixMicroseconds(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

uint64_t FromUnixMicroseconds(int64_t microseconds) {
    // A negative count wraps in the unsigned addition and so subtracts: -1 gives kUnixEpoch - 1.
    return kUnixEpoch + static_cast<uint64_t>(microseconds);
}

std::time_t ToTimeT(uint64_t stamp) {
    const int64_t us = static_cast<int64_t>(stamp - kUnixEpoch);
    int64_t seconds = us / 1000000;
    // Division truncates towards zero: half a second before 1970 is -500000, which gives 0 and is
    // lowered to -1.
    if (us % 1000000 < 0) --seconds;
    return static_cast<std::time_t>(seconds);
}

std::string ToLocalText(uint64_t stamp) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (stamp > kNotSet) return "not-a-date-time";  // an erased (0xFF) field
    const std::time_t t = ToTimeT(stamp);
    std::tm local{};
    // The month is checked because it indexes kMonths.
    if (localtime_r(&t, &local) == nullptr || local.tm_mon < 0 || local.tm_mon > 11) {
        return "not-a-date-time";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%s-%02d %02d:%02d:%02d", local.tm_year + 1900, kMonths[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace OXV_API::FlashTimestamp
