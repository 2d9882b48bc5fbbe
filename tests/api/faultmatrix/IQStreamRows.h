#pragma once

// The fault matrix's rows of the functions of IQStream.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IQStreamRows() {
    return {
        FM_S(IQSTREAM_GetMaxAcqBandwidth).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetMinAcqBandwidth).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetAcqBandwidth, 5e6).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetAcqParameters).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetEnableEQ).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetEQCoefficients).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_ApplyEQ_ExternalData, 1).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetOutputConfiguration).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetDiskFilenameBaseW).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetDiskFilenameBase).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetDiskFilenameSuffix).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetDiskFileLength, 100).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetDiskFileWriteStatusCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetIQDataBufferSize, 256).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetIQDataBufferSize).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_Start).After([] { (void)IQSTREAM_Stop(); }).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_Stop).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetEnabled).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetEnableProcessing).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetEnableProcessing).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetProcessingReady).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_ClearAllBuffers).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetEnableOutput).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetEnableOutput).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_ClearOutputBuffer).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetClientOutputLength, 100).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetClientOutputSamples).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_WaitForIQDataReady, 100).LeftOut("pending: clean call status 1304"),
        FM_S(IQSTREAM_GetIQData).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetDiskFileWriteStatus).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetFileInfo).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetInputBufferTimeLength, 0.01).LeftOut("pending: clean call status 302"),
        FM_S(IQSTREAM_GetInputBufferTimeLength).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetOutputBufferTimeLength, 0.01).LeftOut("pending: clean call status 302"),
        FM_S(IQSTREAM_GetOutputBufferTimeLength).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_ClearAcqStatus).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_GetAcqInfo).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetThreadSleepControl).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetThreadSleepEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQSTREAM_SetFileWriteFirstBlockSkip).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
