#pragma once

// The fault matrix's rows of the functions of Trace.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> TraceRows() {
    return {
        FM_S(SPECTRUM_SetEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(SPECTRUM_GetEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(SPECTRUM_SetDefault).LeftOut("pending: its clean call sends nothing"),
        FM_S(SPECTRUM_SetSettings).LeftOut("pending: clean call status 302"),
        FM_S(SPECTRUM_GetSettings).LeftOut("pending: its clean call sends nothing"),
        FM_S(SPECTRUM_SetTraceType).LeftOut("pending: its clean call sends nothing"),
        FM_S(SPECTRUM_GetTraceType).LeftOut("pending: its clean call sends nothing"),
        FM_S(SPECTRUM_GetLimits).LeftOut("pending: its clean call sends nothing"),
        Row("SPECTRUM_AcquireTrace", [] {
            (void)SPECTRUM_SetEnable(true);
            return Acquired(SPECTRUM_AcquireTrace, SPECTRUM_WaitForTraceReady);
        }).After([] { Stop(); (void)SPECTRUM_SetEnable(false); }).LeftOut("pending: a faulted call answers 0, expected status 3002"),
        FM_S(SPECTRUM_WaitForDataReady, 100).LeftOut("pending: clean call status 1102"),
        FM_S(SPECTRUM_WaitForTraceReady, 100).LeftOut("pending: clean call status 1102"),
        FM_S(SPECTRUM_GetTrace, _, 256).LeftOut("pending: its clean call sends nothing"),
        FM_S(SPECTRUM_GetTraceInfo).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
