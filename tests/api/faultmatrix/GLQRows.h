#pragma once

// The fault matrix's rows of the functions of GLQ.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> GLQRows() {
    return {
        FM_S(GLQ_SetEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_SetParameters, 10e6, 100e3, _, _, _, _, _, _, 0.01).LeftOut("pending: clean call status 3008"),
        FM_S(GLQ_SetSpectrumTraceType).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_Configure).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetSettings).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetRBWRange, 10e6).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_Reset).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetFrameInfo).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_SetSogramParameters).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_SetSogramTraceType).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetSogramSettings).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetSogramHiResLineCount).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetSogramHiResLineCountLatest).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetSogramHiResLineTriggered).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetSogramHiResLineTimestamp).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetSogramHiResLine, _, _, _, _, _, 256).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_GetFrameBuffer).LeftOut("pending: clean call status 303"),
        FM_S(GLQ_FinishFrameBuffer).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_IsFrameBufferAvailable).LeftOut("pending: its clean call sends nothing"),
        FM_S(GLQ_WaitForDataReady, 100).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
