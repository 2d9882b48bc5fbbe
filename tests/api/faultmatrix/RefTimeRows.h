/*
 * Lists the reference time calls for the fault matrix: setting the reference time and asking for
 * the current time carry no SendsNothing mark, while the conversions and getters do, as they work
 * from what the library keeps.
 */
#pragma once

// The fault matrix's rows of the functions of RefTime.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> RefTimeRows() {
    constexpr const char* kKeptTime = "converts with the reference time the library keeps";
    return {
        FM_S(REFTIME_SetReferenceTime),
        FM_S(REFTIME_GetReferenceTime).SendsNothing(kKeptTime),
        FM_S(REFTIME_GetCurrentTime),
        FM_S(REFTIME_GetTimeFromTimestamp).SendsNothing(kKeptTime),
        FM_S(REFTIME_GetTimestampFromTime).SendsNothing(kKeptTime),
        FM_S(REFTIME_GetTimestampRate).SendsNothing(kKeptTime),
        FM_S(REFTIME_GetReferenceTimeSource).SendsNothing(kKeptTime),
        FM_S(REFTIME_GetIntervalSinceRefTimeSet).SendsNothing(kKeptTime),
    };
}

}  // namespace fault_matrix
