#pragma once

// The fault matrix's rows of the functions of GLQ.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> GLQRows() {
    return {
        FM_S(GLQ_SetEnable),
        FM_S(GLQ_GetEnable),
        FM_S(GLQ_SetParameters, 10e6, 100e3, _, _, _, _, _, _, 0.01),
        FM_S(GLQ_SetSpectrumTraceType),
        FM_S(GLQ_Configure),
        FM_S(GLQ_GetSettings),
        FM_S(GLQ_GetRBWRange, 10e6),
        FM_S(GLQ_Reset),
        FM_S(GLQ_GetFrameInfo),
        FM_S(GLQ_SetSogramParameters),
        FM_S(GLQ_SetSogramTraceType),
        FM_S(GLQ_GetSogramSettings),
        FM_S(GLQ_GetSogramHiResLineCount),
        FM_S(GLQ_GetSogramHiResLineCountLatest),
        FM_S(GLQ_GetSogramHiResLineTriggered),
        FM_S(GLQ_GetSogramHiResLineTimestamp),
        FM_S(GLQ_GetSogramHiResLine, _, _, _, _, _, 256),
        FM_S(GLQ_GetFrameBuffer),
        FM_S(GLQ_FinishFrameBuffer),
        FM_S(GLQ_IsFrameBufferAvailable),
        FM_S(GLQ_WaitForDataReady, 100),
    };
}

}  // namespace fault_matrix
