/*
 * Lists the spectrum calls for the fault matrix. Settings and trace reads are marked SendsNothing,
 * while SPECTRUM_AcquireTrace enables the measurement, acquires through the Acquired helper, then
 * stops and disables it again.
 */
#pragma once

// The fault matrix's rows of the functions of Trace.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> TraceRows() {
    // The spectrum measurement's settings and its traces are the library's own: only a trace
    // (AcquireTrace, or DEVICE_Run with the measurement enabled) reaches the instrument.
    constexpr const char* kLibrarySettings = "the spectrum measurement's settings live in the library";
    // Shared by the two wait rows, which do not enable the measurement themselves and so give 1102
    // as their clean answer.
    constexpr const char* kPublishedTrace = "reads the trace the library computed";
    return {
        FM_S(SPECTRUM_SetEnable).SendsNothing(kLibrarySettings),
        FM_S(SPECTRUM_GetEnable).SendsNothing(kLibrarySettings),
        FM_S(SPECTRUM_SetDefault).SendsNothing(kLibrarySettings),
        Row("SPECTRUM_SetSettings", [] {
            Spectrum_Settings settings{};
            // Reading the current settings first means the set call gets values the library itself
            // supplied, not the zeroed struct.
            ReturnStatus s = SPECTRUM_GetSettings(&settings);
            // A failed read skips the set, and its status becomes the row's answer.
            if (s == 0) s = SPECTRUM_SetSettings(settings);
            return Answer{s, {}};
        }).SendsNothing(kLibrarySettings),
        FM_S(SPECTRUM_GetSettings).SendsNothing(kLibrarySettings),
        FM_S(SPECTRUM_SetTraceType).SendsNothing(kLibrarySettings),
        FM_S(SPECTRUM_GetTraceType).SendsNothing(kLibrarySettings),
        FM_S(SPECTRUM_GetLimits).SendsNothing(kLibrarySettings),
        Row("SPECTRUM_AcquireTrace", [] {
            (void)SPECTRUM_SetEnable(true);
            // The enable above must come first, and After undoes it: the wait rows below expect a
            // measurement that is off.
            return Acquired(SPECTRUM_AcquireTrace, SPECTRUM_WaitForTraceReady);
        }).After([] { Stop(); (void)SPECTRUM_SetEnable(false); }).Start(SceneInIQBlock),
        FM_S(SPECTRUM_WaitForDataReady, 100)
            .CleanAnswers(1102, "the spectrum measurement is not enabled")
            .SendsNothing(kPublishedTrace),
        FM_S(SPECTRUM_WaitForTraceReady, 100)
            .CleanAnswers(1102, "the spectrum measurement is not enabled")
            .SendsNothing(kPublishedTrace),
        FM_S(SPECTRUM_GetTrace, _, 256).SendsNothing(kPublishedTrace),
        FM_S(SPECTRUM_GetTraceInfo).SendsNothing(kPublishedTrace),
    };

}

}  // namespace fault_matrix
