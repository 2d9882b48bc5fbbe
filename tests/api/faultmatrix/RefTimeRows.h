#pragma once

// The fault matrix's rows of the functions of RefTime.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> RefTimeRows() {
    return {
        FM_S(REFTIME_SetReferenceTime),
        FM_S(REFTIME_GetReferenceTime).LeftOut("pending: its clean call sends nothing"),
        FM_S(REFTIME_GetCurrentTime),
        FM_S(REFTIME_GetTimeFromTimestamp).LeftOut("pending: its clean call sends nothing"),
        FM_S(REFTIME_GetTimestampFromTime).LeftOut("pending: its clean call sends nothing"),
        FM_S(REFTIME_GetTimestampRate).LeftOut("pending: its clean call sends nothing"),
        FM_S(REFTIME_GetReferenceTimeSource).LeftOut("pending: its clean call sends nothing"),
        FM_S(REFTIME_GetIntervalSinceRefTimeSet).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
