#pragma once

// The fault matrix's rows of the functions of IQStream.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IQStreamRows() {
    return {
        FM_S(IQSTREAM_GetMaxAcqBandwidth),
        FM_S(IQSTREAM_GetMinAcqBandwidth),
        FM_S(IQSTREAM_SetAcqBandwidth, 5e6),
        FM_S(IQSTREAM_GetAcqParameters),
        FM_S(IQSTREAM_SetEnableEQ),
        FM_S(IQSTREAM_GetEQCoefficients),
        FM_S(IQSTREAM_ApplyEQ_ExternalData, 1),
        FM_S(IQSTREAM_SetOutputConfiguration),
        FM_S(IQSTREAM_SetDiskFilenameBaseW),
        FM_S(IQSTREAM_SetDiskFilenameBase),
        FM_S(IQSTREAM_SetDiskFilenameSuffix),
        FM_S(IQSTREAM_SetDiskFileLength, 100),
        FM_S(IQSTREAM_SetDiskFileWriteStatusCallback),
        FM_S(IQSTREAM_SetIQDataBufferSize, 256),
        FM_S(IQSTREAM_GetIQDataBufferSize),
        FM_S(IQSTREAM_Start).After([] { (void)IQSTREAM_Stop(); }),
        FM_S(IQSTREAM_Stop),
        FM_S(IQSTREAM_GetEnabled),
        FM_S(IQSTREAM_SetEnableProcessing),
        FM_S(IQSTREAM_GetEnableProcessing),
        FM_S(IQSTREAM_GetProcessingReady),
        FM_S(IQSTREAM_ClearAllBuffers),
        FM_S(IQSTREAM_SetEnableOutput),
        FM_S(IQSTREAM_GetEnableOutput),
        FM_S(IQSTREAM_ClearOutputBuffer),
        FM_S(IQSTREAM_SetClientOutputLength, 100),
        FM_S(IQSTREAM_SetClientOutputSamples),
        FM_S(IQSTREAM_WaitForIQDataReady, 100),
        FM_S(IQSTREAM_GetIQData),
        FM_S(IQSTREAM_GetDiskFileWriteStatus),
        FM_S(IQSTREAM_GetFileInfo),
        FM_S(IQSTREAM_SetInputBufferTimeLength, 0.01),
        FM_S(IQSTREAM_GetInputBufferTimeLength),
        FM_S(IQSTREAM_SetOutputBufferTimeLength, 0.01),
        FM_S(IQSTREAM_GetOutputBufferTimeLength),
        FM_S(IQSTREAM_ClearAcqStatus),
        FM_S(IQSTREAM_GetAcqInfo),
        FM_S(IQSTREAM_SetThreadSleepControl),
        FM_S(IQSTREAM_SetThreadSleepEnable),
        FM_S(IQSTREAM_SetFileWriteFirstBlockSkip),
    };
}

}  // namespace fault_matrix
