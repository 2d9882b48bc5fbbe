#pragma once

// The fault matrix's rows of the functions of IFStream.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IFStreamRows() {
    return {
        FM_S(IFSTREAM_SetOutputConfiguration),
        FM_S(IFSTREAM_SetEnable, false),
        FM_S(IFSTREAM_GetActiveStatus),
        FM_S(IFSTREAM_SetDiskFileMode),
        FM_S(IFSTREAM_SetDiskFilePath),
        FM_S(IFSTREAM_SetDiskFilenameBase),
        FM_S(IFSTREAM_SetDiskFilenameSuffix),
        FM_S(IFSTREAM_SetDiskFileLength, 100),
        FM_S(IFSTREAM_SetDiskFileCount),
        FM_S(IFSTREAM_GetIFDataBufferSize),
        FM_S(IFSTREAM_GetIFData),
        FM_S(IFSTREAM_GetIFFrames),
        FM_S(IFSTREAM_GetAcqParameters),
        FM_S(IFSTREAM_GetScalingParameters),
        FM_S(IFSTREAM_GetEQParameters),
        FM_S(RegisterStreamADCStateChangeCallback),
        FM_S(SetDataTransferEventCallbacks),
        FM_S(ClearDataTransferEventCallbacks),
    };
}

}  // namespace fault_matrix
