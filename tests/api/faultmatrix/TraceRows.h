#pragma once

// The fault matrix's rows of the functions of Trace.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> TraceRows() {
    return {
        FM_S(SPECTRUM_SetEnable),
        FM_S(SPECTRUM_GetEnable),
        FM_S(SPECTRUM_SetDefault),
        FM_S(SPECTRUM_SetSettings),
        FM_S(SPECTRUM_GetSettings),
        FM_S(SPECTRUM_SetTraceType),
        FM_S(SPECTRUM_GetTraceType),
        FM_S(SPECTRUM_GetLimits),
        Row("SPECTRUM_AcquireTrace", [] {
            (void)SPECTRUM_SetEnable(true);
            return Acquired(SPECTRUM_AcquireTrace, SPECTRUM_WaitForTraceReady);
        }).After([] { Stop(); (void)SPECTRUM_SetEnable(false); }),
        FM_S(SPECTRUM_WaitForDataReady, 100),
        FM_S(SPECTRUM_WaitForTraceReady, 100),
        FM_S(SPECTRUM_GetTrace, _, 256),
        FM_S(SPECTRUM_GetTraceInfo),
    };
}

}  // namespace fault_matrix
