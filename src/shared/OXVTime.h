#pragma once

#include <cstdint>

namespace OXV_API {

// A time value of whole seconds and nanoseconds, the nanoseconds kept below one second.
class OXVTime {
public:
    static constexpr uint64_t NSEC_IN_1SEC = 1000000000ull;

    OXVTime() = default;
    OXVTime(int64_t seconds, uint64_t nanoseconds) { Set(seconds, nanoseconds); }
    virtual ~OXVTime() = default;
    OXVTime(const OXVTime&) = default;
    OXVTime& operator=(const OXVTime&) = default;

    // Nanoseconds of a second or more carry into the seconds.
    void Set(int64_t seconds, uint64_t nanoseconds);
    void Get(int64_t& seconds, uint64_t& nanoseconds) const;

    bool operator==(const OXVTime& other) const;
    bool operator!=(const OXVTime& other) const;
    bool operator<(const OXVTime& other) const;
    bool operator<=(const OXVTime& other) const;
    bool operator>(const OXVTime& other) const;
    bool operator>=(const OXVTime& other) const;

    // The right operand must be normalised; for subtraction it must not be later than the left.
    OXVTime operator+(const OXVTime& other) const;
    OXVTime& operator+=(const OXVTime& other);
    OXVTime operator-(const OXVTime& other) const;
    OXVTime& operator-=(const OXVTime& other);

    // Ratio of the two times, each taken as total nanoseconds.
    double operator/(const OXVTime& other) const;

private:
    int64_t _timeInSec = 0;
    uint64_t _timeInNsec = 0;
};

}  // namespace OXV_API
