#pragma once

// The fault matrix's rows of the functions of IFStream.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IFStreamRows() {
    return {
        FM_S(IFSTREAM_SetOutputConfiguration).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_SetEnable, false).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_GetActiveStatus).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_SetDiskFileMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_SetDiskFilePath).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_SetDiskFilenameBase).LeftOut("pending: clean call status 302"),
        FM_S(IFSTREAM_SetDiskFilenameSuffix).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_SetDiskFileLength, 100).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_SetDiskFileCount).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_GetIFDataBufferSize).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_GetIFData).LeftOut("pending: clean call status 1212"),
        FM_S(IFSTREAM_GetIFFrames).LeftOut("pending: clean call status 1212"),
        FM_S(IFSTREAM_GetAcqParameters).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_GetScalingParameters).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_GetEQParameters).LeftOut("pending: clean call status 303"),
        FM_S(RegisterStreamADCStateChangeCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetDataTransferEventCallbacks).LeftOut("pending: its clean call sends nothing"),
        FM_S(ClearDataTransferEventCallbacks).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
