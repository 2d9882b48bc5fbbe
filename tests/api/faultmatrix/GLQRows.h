/*
 * Builds the rows of the persistence engine, each declared to send nothing, since the engine only
 * works on frames that an acquisition hands it. No row here sets a Before hook or starts a run, so
 * the calls are stated for an engine that has been given no frame.
 */
#pragma once

// The fault matrix's rows of the functions of GLQ.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> GLQRows() {
    // The persistence engine is the library's own: it takes the frames of an acquisition and
    // sends nothing itself.
    constexpr const char* kEngine = "the persistence engine runs in the library on the frames it is given";
    // GLQ_GetFrameBuffer therefore states 303 as its answer without a fault; a row added here that
    // left an acquisition's frame behind would break that. GLQ_WaitForDataReady is given a short
    // wait of 100, as no frame is expected to end it.
    return {
        FM_S(GLQ_SetEnable).SendsNothing(kEngine),
        FM_S(GLQ_GetEnable).SendsNothing(kEngine),
        FM_S(GLQ_SetParameters, 10e6, 100e3, 801, 1, 0, 0.0, -100.0, false, 0.01, false).SendsNothing(kEngine),
        FM_S(GLQ_SetSpectrumTraceType).SendsNothing(kEngine),
        FM_S(GLQ_Configure).SendsNothing(kEngine),
        FM_S(GLQ_GetSettings).SendsNothing(kEngine),
        FM_S(GLQ_GetRBWRange, 10e6).SendsNothing(kEngine),
        FM_S(GLQ_Reset).SendsNothing(kEngine),
        FM_S(GLQ_GetFrameInfo).SendsNothing(kEngine),
        FM_S(GLQ_SetSogramParameters).SendsNothing(kEngine),
        FM_S(GLQ_SetSogramTraceType).SendsNothing(kEngine),
        FM_S(GLQ_GetSogramSettings).SendsNothing(kEngine),
        FM_S(GLQ_GetSogramHiResLineCount).SendsNothing(kEngine),
        FM_S(GLQ_GetSogramHiResLineCountLatest).SendsNothing(kEngine),
        FM_S(GLQ_GetSogramHiResLineTriggered).SendsNothing(kEngine),
        FM_S(GLQ_GetSogramHiResLineTimestamp).SendsNothing(kEngine),
        FM_S(GLQ_GetSogramHiResLine, _, _, _, _, _, 256).SendsNothing(kEngine),
        FM_S(GLQ_GetFrameBuffer).CleanAnswers(303, "no acquisition has given the engine a frame").SendsNothing(kEngine),
        FM_S(GLQ_FinishFrameBuffer).SendsNothing(kEngine),
        FM_S(GLQ_IsFrameBufferAvailable).SendsNothing(kEngine),
        FM_S(GLQ_WaitForDataReady, 100).SendsNothing(kEngine),
    };
}

}  // namespace fault_matrix
