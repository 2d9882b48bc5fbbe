// Reference time: device time stamps and wall-clock time.

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "oxv/RefTime.h"

namespace {
using OXV_API::cDataManager;
using OXV_API::RunGated;
namespace Status = OXV_API::Status;
namespace link = OXV_API::link;
}  // namespace

ReturnStatus REFTIME_SetReferenceTime(int64_t refTimeSec, uint64_t refTimeNsec, uint64_t refTimestamp) {
    // With seconds 0 the device object takes the system time and records that source itself.
    return RunGated([&](cDataManager& dm) {
        // A time set through this entry point is marked RTSRC_USER. Seconds, nanoseconds and time
        // stamp are handed on without a range test here.
        return link::SetReferenceTime(dm, refTimeSec, refTimeNsec, refTimestamp, RTSRC_USER);
    });
}

ReturnStatus REFTIME_GetReferenceTime(int64_t* refTimeSec, uint64_t* refTimeNsec, uint64_t* refTimestamp) {
    // The three output pointers go on untested, as they do in REFTIME_GetCurrentTime below. The
    // conversion functions that follow do test theirs.
    return RunGated([&](cDataManager& dm) { return link::GetReferenceTime(dm, refTimeSec, refTimeNsec, refTimestamp); });
}

ReturnStatus REFTIME_GetCurrentTime(int64_t* o_timeSec, uint64_t* o_timeNsec, uint64_t* o_timestamp) {
    return RunGated([&](cDataManager& dm) { return link::GetCurrentTime(dm, o_timeSec, o_timeNsec, o_timestamp); });
}

ReturnStatus REFTIME_GetTimeFromTimestamp(uint64_t i_timestamp, int64_t* o_timeSec, uint64_t* o_timeNsec) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Seconds and nanoseconds together make up one time, so both outputs are required and the
        // conversion is not attempted with only one.
        if (OXV_API::AnyNull(o_timeSec, o_timeNsec)) return Status::kParameterError;
        return link::GetTimeFromTimestamp(dm, i_timestamp, o_timeSec, o_timeNsec);
    });
}

ReturnStatus REFTIME_GetTimestampFromTime(int64_t i_timeSec, uint64_t i_timeNsec, uint64_t* o_timestamp) {
    // This is the opposite conversion to REFTIME_GetTimeFromTimestamp. Its single output is tested
    // before the link call, and the incoming time is passed on as given, with nanoseconds not
    // limited to one second here.
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (o_timestamp == nullptr) return Status::kParameterError;
        return link::GetTimestampFromTime(dm, i_timeSec, i_timeNsec, o_timestamp);
    });
}

OXV_GATED_GETTER(REFTIME_GetTimestampRate, uint64_t, link::GetTimestampRate(dm, out))
OXV_GATED_GETTER(REFTIME_GetReferenceTimeSource, REFTIME_SRC, link::GetReferenceTimeSource(dm, out))
OXV_GATED_GETTER(REFTIME_GetIntervalSinceRefTimeSet, double, link::GetIntervalSinceRefTimeSet(dm, out))
