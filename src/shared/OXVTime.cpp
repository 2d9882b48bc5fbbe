/*
 * Does the arithmetic and ordering of a time held as seconds plus nanoseconds. Set folds surplus
 * nanoseconds into the seconds, and addition returns through the constructor, which calls Set, so
 * sums come out normalised. The ordering operators rest on < and compare seconds first, which is
 * enough because the nanoseconds stay below one second.
 */
#include "shared/OXVTime.h"

#include "dspl/infra/Assert.h"

namespace OXV_API {

void OXVTime::Set(int64_t seconds, uint64_t nanoseconds) {
    _timeInSec = seconds + static_cast<int64_t>(nanoseconds / NSEC_IN_1SEC);
    _timeInNsec = nanoseconds % NSEC_IN_1SEC;
}

void OXVTime::Get(int64_t& seconds, uint64_t& nanoseconds) const {
    seconds = _timeInSec;
    nanoseconds = _timeInNsec;
}

bool OXVTime::operator==(const OXVTime& other) const {
    return _timeInSec == other._timeInSec && _timeInNsec == other._timeInNsec;
}
bool OXVTime::operator!=(const OXVTime& other) const { return !(*this == other); }
bool OXVTime::operator<(const OXVTime& other) const {
    return _timeInSec < other._timeInSec || (_timeInSec == other._timeInSec && _timeInNsec < other._timeInNsec);
}
bool OXVTime::operator<=(const OXVTime& other) const { return !(other < *this); }
bool OXVTime::operator>(const OXVTime& other) const { return other < *this; }
bool OXVTime::operator>=(const OXVTime& other) const { return !(*this < other); }

OXVTime OXVTime::operator+(const OXVTime& other) const {
    DSPL_ASSERT(other._timeInNsec < NSEC_IN_1SEC);
    // The nanosecond sum may reach a second or more and the constructor carries it: 0.7 s plus 0.6
    // s gives 1 s and 300000000 ns.
    return OXVTime(_timeInSec + other._timeInSec, _timeInNsec + other._timeInNsec);
}

OXVTime& OXVTime::operator+=(const OXVTime& other) {
    *this = *this + other;
    return *this;
}

OXVTime OXVTime::operator-(const OXVTime& other) const {
    DSPL_ASSERT(other._timeInNsec < NSEC_IN_1SEC);
    DSPL_ASSERT(*this >= other);
    OXVTime result;
    if (_timeInNsec < other._timeInNsec) {
        // Borrows a second because the nanoseconds are unsigned and would wrap: 5 s 200 ns less 3
        // s 700 ns gives 1 s 999999500 ns.
        result._timeInSec = _timeInSec - 1 - other._timeInSec;
        result._timeInNsec = _timeInNsec + NSEC_IN_1SEC - other._timeInNsec;
    } else {
        result._timeInSec = _timeInSec - other._timeInSec;
        result._timeInNsec = _timeInNsec - other._timeInNsec;
    }
    return result;
}

OXVTime& OXVTime::operator-=(const OXVTime& other) {
    *this = *this - other;
    return *this;
}

double OXVTime::operator/(const OXVTime& other) const {
    const uint64_t mine = static_cast<uint64_t>(_timeInSec) * NSEC_IN_1SEC + _timeInNsec;
    const uint64_t theirs = static_cast<uint64_t>(other._timeInSec) * NSEC_IN_1SEC + other._timeInNsec;
    // Dividing as double keeps the fraction: 1 s 500000000 ns over 1 s gives 1.5.
    return static_cast<double>(mine) / static_cast<double>(theirs);
}

}  // namespace OXV_API
