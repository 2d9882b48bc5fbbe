/* REFTIME_ family: the mapping between the instrument's time stamps and wall-clock time
 * (seconds since 1970 and nanoseconds). Gated: 101 "Not Connected" and nothing written when no
 * instrument is connected. */
#pragma once

#include "oxv/Types.h"

/* Where the reference time came from (int32). */
typedef int32_t REFTIME_SRC;
enum { RTSRC_NONE = 0, RTSRC_SYSTEM = 1, RTSRC_GNSS = 2, RTSRC_USER = 3 };

/* seconds 0: the system time is taken (source 1); else source 3. */
OXV_EXPORT ReturnStatus REFTIME_SetReferenceTime(int64_t refTimeSec, uint64_t refTimeNsec, uint64_t refTimestamp);
/* Each output may be null. */
OXV_EXPORT ReturnStatus REFTIME_GetReferenceTime(int64_t* refTimeSec, uint64_t* refTimeNsec, uint64_t* refTimestamp);
OXV_EXPORT ReturnStatus REFTIME_GetCurrentTime(int64_t* o_timeSec, uint64_t* o_timeNsec, uint64_t* o_timestamp);
OXV_EXPORT ReturnStatus REFTIME_GetTimeFromTimestamp(uint64_t i_timestamp, int64_t* o_timeSec, uint64_t* o_timeNsec);
OXV_EXPORT ReturnStatus REFTIME_GetTimestampFromTime(int64_t i_timeSec, uint64_t i_timeNsec, uint64_t* o_timestamp);
OXV_EXPORT ReturnStatus REFTIME_GetTimestampRate(uint64_t* o_refTimestampRate);
OXV_EXPORT ReturnStatus REFTIME_GetReferenceTimeSource(REFTIME_SRC* source);
OXV_EXPORT ReturnStatus REFTIME_GetIntervalSinceRefTimeSet(double* sec);
