// The device object's reference time: one pair (calendar instant, device time stamp) and the
// tick rate relate the instrument's 64-bit time stamps to wall-clock time for the whole
// library. Wall time comes from the system clock; the age of the pair and the playback time
// line come from the monotonic clock (process CPU time would stand still while the process
// waits).

#include <chrono>
#include <thread>

#include "acquisition/Producer.h"
#include "base/LockDiscipline.h"
#include "device/DataManager.h"

namespace OXV_API {

namespace {

constexpr std::uint64_t kNsPerSec = 1000000000ull;
constexpr std::uint64_t kDefaultTimestampRate = 112000000ull;

using Steady = std::chrono::steady_clock;

// The origin of the playback time line: the first use in the process.
Steady::time_point PlaybackOrigin() {
    static const Steady::time_point origin = Steady::now();
    return origin;
}

std::int64_t CalendarSecond() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Splits the tick distance into whole seconds q and a remainder scaled to nanoseconds, rounded by
// u. At rate 112000000 with reference 100 s, 500000000 ns, tick 1000, the time stamp 168001000
// gives q = 1 and n = 500000000; the sum reaches a full second, so the carry makes it 102 s, 0 ns.
// The rate must not be zero.
void TimestampToTime(const ReferenceTimePair& ref, std::uint64_t rate, std::uint64_t ts, std::int64_t& sec,
                     std::uint64_t& nsec) {
    const std::uint64_t d = ts >= ref.timestamp ? ts - ref.timestamp : ref.timestamp - ts;
    const std::uint64_t q = d / rate;
    const std::uint64_t r = d % rate;
    // 128 bits: r x 1e9 overflows 64 bits for rates above about 18 GHz.
    const unsigned __int128 p = static_cast<unsigned __int128>(r) * kNsPerSec;
    const auto n = static_cast<std::uint64_t>(p / rate);
    const std::uint64_t u = static_cast<std::uint64_t>(p % rate) >= rate / 2 ? 1u : 0u;
    if (ts >= ref.timestamp) {
        std::uint64_t m = ref.nsec + n + u;
        const std::int64_t carry = m > kNsPerSec - 1 ? 1 : 0;
        sec = ref.sec + static_cast<std::int64_t>(q) + carry;
        nsec = carry != 0 ? m - kNsPerSec : m;
    } else {
        // Borrows a second when the part to subtract exceeds the reference's nanoseconds: from 100
        // s, 500000000 ns, going back 750000000 ns gives 99 s, 750000000 ns.
        const std::uint64_t b = ref.nsec < n + u ? 1u : 0u;
        sec = ref.sec - static_cast<std::int64_t>(q) - static_cast<std::int64_t>(b);
        nsec = ref.nsec + b * kNsPerSec - n - u;
    }
}

// Inverse of TimestampToTime, relying on unsigned wrap-around. With reference 100 s, 500000000 ns,
// tick 1000 and rate 112000000, the time 102 s, 0 ns borrows one second: g / 1e9 is 56000000 and
// seconds wraps to minus one, so subtracting rate * seconds adds 112000000, giving 168001000.
std::uint64_t TimeToTimestamp(const ReferenceTimePair& ref, std::uint64_t rate, std::int64_t sec, std::uint64_t nsec) {
    const std::uint64_t b = nsec < ref.nsec ? 1u : 0u;
    const std::uint64_t g = (nsec + b * kNsPerSec - ref.nsec) * rate;
    const std::uint64_t seconds = static_cast<std::uint64_t>(ref.sec) + b - static_cast<std::uint64_t>(sec);
    return g / kNsPerSec + (g % kNsPerSec > 499999999u ? 1u : 0u) + ref.timestamp - rate * seconds;
}

ReturnStatus cDataManager::REFTIME_InitializeReferenceTime() {
    std::lock_guard lock(_refTimeMutex);
    _timestampRate = kDefaultTimestampRate;
    _refTime = ReferenceTimePair{};
    _refTimeSource = 0;
    _refTimeSetClock = Steady::now();
    return Status::kOk;
}

// A zero sec asks for the system clock and overrides the caller's source with 1. A zero timestamp
// means the current one, so tick 0 cannot be given as a reference.
ReturnStatus cDataManager::REFTIME_SetReferenceTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t timestamp,
                                                    REFTIME_SRC source) {
    if (sec == 0) {
        // The system clock: at a second boundary when neither part was given.
        if (nsec == 0 && timestamp == 0) {
            const std::int64_t start = CalendarSecond();
            // Blocks for up to about a second until the calendar second changes, so that nsec 0 is
            // nearly true; the time stamp must be read straight after the loop to belong to that
            // boundary.
            do {
                wait::Sleep(std::chrono::microseconds(200));
                sec = CalendarSecond();
            } while (sec == start);
            timestamp = REFTIME_GetCurrentTimestampValue();
        } else {
            sec = CalendarSecond();
            if (timestamp == 0) {
                timestamp = REFTIME_GetCurrentTimestampValue();
            }
        }
        source = 1;
    } else if (timestamp == 0) {
        timestamp = REFTIME_GetCurrentTimestampValue();
    }
    // TimestampToTime carries or borrows one second at most, so the stored nanoseconds must stay
    // below a full second: 2500000000 becomes two more seconds and 500000000 ns.
    if (nsec >= kNsPerSec) {
        sec += static_cast<std::int64_t>(nsec / kNsPerSec);
        nsec %= kNsPerSec;
    }
    // Locked only now: the boundary wait is long, and REFTIME_GetCurrentTimestampValue takes this
    // mutex itself during playback.
    std::lock_guard lock(_refTimeMutex);
    _refTime = ReferenceTimePair{sec, nsec, timestamp};
    _refTimeSource = source;
    _refTimeSetClock = Steady::now();
    return Status::kOk;
}

ReturnStatus cDataManager::REFTIME_SetReferenceTimeInternal() { return REFTIME_SetReferenceTime(0, 0, 0, 1); }

ReturnStatus cDataManager::REFTIME_GetReferenceTime(std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* timestamp) {
    std::lock_guard lock(_refTimeMutex);
    if (sec != nullptr) *sec = _refTime.sec;
    if (nsec != nullptr) *nsec = _refTime.nsec;
    if (timestamp != nullptr) *timestamp = _refTime.timestamp;
    return Status::kOk;
}

ReturnStatus cDataManager::REFTIME_SetTimestampRate(std::uint64_t rate) {
    // Every conversion divides by the rate.
    if (rate == 0) {
        return Status::kParameterError;
    }
    std::lock_guard lock(_refTimeMutex);
    // The reference pair stays as it is, so time stamps away from it convert to different times
    // from now on.
    _timestampRate = rate;
    return Status::kOk;
}

ReturnStatus cDataManager::REFTIME_GetTimestampRate(std::uint64_t* rate) {
    if (rate == nullptr) {
        return Status::kParameterError;
    }
    std::lock_guard lock(_refTimeMutex);
    *rate = _timestampRate;
    return Status::kOk;
}

// Changes the label only; the pair and its age are untouched.
ReturnStatus cDataManager::REFTIME_SetReferenceTimeSource(REFTIME_SRC source) {
    std::lock_guard lock(_refTimeMutex);
    _refTimeSource = source;
    return Status::kOk;
}

ReturnStatus cDataManager::REFTIME_GetReferenceTimeSource(REFTIME_SRC* source) {
    if (source == nullptr) {
        return Status::kParameterError;
    }
    std::lock_guard lock(_refTimeMutex);
    *source = _refTimeSource;
    return Status::kOk;
}

std::uint64_t cDataManager::REFTIME_GetCurrentTimestampValue() {
    if (_simulation) {
        // Playback has no instrument clock: the monotonic clock at the tick rate.
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - PlaybackOrigin());
        std::lock_guard lock(_refTimeMutex);
        // Two seconds at 112000000 ticks per second give 224000000. The product needs 128 bits: at
        // that rate it would pass 64 bits after about 165 seconds.
        return static_cast<std::uint64_t>(static_cast<unsigned __int128>(elapsed.count()) * _timestampRate /
                                          kNsPerSec);
    }
    // While frames flow, the time stamp of the last frame the producer delivered; before the
    // first one (or stopped), the instrument's latched counter.
    if (Producer* producer = _usb ? _usb->GetProducer() : nullptr) {
        std::uint64_t last = 0;
        if (producer->GetFooterEventInfo(4, &last)) return last;
    }
    return _rf->GetFPGaTimeStamp();
}

ReturnStatus cDataManager::REFTIME_GetCurrentTime(std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* timestamp) {
    // One reading serves both outputs, so the returned time and time stamp describe the same
    // instant.
    const std::uint64_t now = REFTIME_GetCurrentTimestampValue();
    if (timestamp != nullptr) *timestamp = now;
    std::int64_t s = 0;
    std::uint64_t n = 0;
    REFTIME_GetTimeFromTimestamp(now, &s, &n);
    if (sec != nullptr) *sec = s;
    if (nsec != nullptr) *nsec = n;
    return Status::kOk;
}

ReturnStatus cDataManager::REFTIME_GetTimeFromTimestamp(std::uint64_t timestamp, std::int64_t* sec,
                                                        std::uint64_t* nsec) {
    ReferenceTimePair ref;
    std::uint64_t rate = 0;
    {
        // Pair and rate are copied under one lock, so a concurrent change cannot split them within
        // this copy, and the conversion runs unlocked.
        std::lock_guard lock(_refTimeMutex);
        ref = _refTime;
        rate = _timestampRate;
    }
    std::int64_t s = 0;
    std::uint64_t n = 0;
    TimestampToTime(ref, rate, timestamp, s, n);
    if (sec != nullptr) *sec = s;
    if (nsec != nullptr) *nsec = n;
    return Status::kOk;
}

ReturnStatus cDataManager::REFTIME_GetTimestampFromTime(std::int64_t sec, std::uint64_t nsec,
                                                        std::uint64_t* timestamp) {
    if (timestamp == nullptr) {
        return Status::kParameterError;
    }
    // Keeps the nanosecond difference in TimeToTimestamp below one second, which its single borrow
    // and its product with the rate count on.
    if (nsec >= kNsPerSec) {
        sec += static_cast<std::int64_t>(nsec / kNsPerSec);
        nsec %= kNsPerSec;
    }
    ReferenceTimePair ref;
    std::uint64_t rate = 0;
    {
        std::lock_guard lock(_refTimeMutex);
        ref = _refTime;
        rate = _timestampRate;
    }
    *timestamp = TimeToTimestamp(ref, rate, sec, nsec);
    return Status::kOk;
}

ReturnStatus cDataManager::REFTIME_GetIntervalSinceRefTimeSet(double* seconds) {
    if (seconds == nullptr) {
        return Status::kParameterError;
    }
    // The monotonic clock keeps wall-clock adjustments out of the interval. The cast truncates, so
    // 12.9 seconds reads as 12, and REFTIME_InitializeReferenceTime restarts the count too.
    std::lock_guard lock(_refTimeMutex);
    // Whole seconds, as the interval has always been reported.
    *seconds = static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - _refTimeSetClock).count());
    return Status::kOk;
}

ReturnStatus cDataManager::RegisterRFSettingsChangeCallback(void (*callback)(const char*, double)) {
    // One callback is held; registering another replaces it.
    _rfSettingsChangeCallback = callback;
    return Status::kOk;
}

}  // namespace OXV_API
