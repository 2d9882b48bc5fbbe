#pragma once

// The fault matrix's rows of the functions of RefTime.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> RefTimeRows() {
    return {
        FM_S(REFTIME_SetReferenceTime),
        FM_S(REFTIME_GetReferenceTime),
        FM_S(REFTIME_GetCurrentTime),
        FM_S(REFTIME_GetTimeFromTimestamp),
        FM_S(REFTIME_GetTimestampFromTime),
        FM_S(REFTIME_GetTimestampRate),
        FM_S(REFTIME_GetReferenceTimeSource),
        FM_S(REFTIME_GetIntervalSinceRefTimeSet),
    };
}

}  // namespace fault_matrix
