#pragma once

// The fault matrix's rows of the functions of IFStream.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IFStreamRows() {
    // The IF stream's settings are the library's until the stream starts; its getters read them.
    constexpr const char* kStreamSetting = "a setting of the IF stream, applied at its start";
    constexpr const char* kKept = "reads what the library keeps";
    return {
        FM_S(IFSTREAM_SetOutputConfiguration).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetEnable, false).LeftOut("pending: its clean call sends nothing"),
        FM_S(IFSTREAM_GetActiveStatus).SendsNothing(kKept),
        FM_S(IFSTREAM_SetDiskFileMode).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetDiskFilePath).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetDiskFilenameBase).LeftOut("pending: clean call status 302"),
        FM_S(IFSTREAM_SetDiskFilenameSuffix).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetDiskFileLength, 100).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetDiskFileCount).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_GetIFDataBufferSize).SendsNothing(kKept),
        FM_S(IFSTREAM_GetIFData).LeftOut("pending: clean call status 1212"),
        FM_S(IFSTREAM_GetIFFrames).LeftOut("pending: clean call status 1212"),
        FM_S(IFSTREAM_GetAcqParameters).SendsNothing(kKept),
        FM_S(IFSTREAM_GetScalingParameters).SendsNothing(kKept),
        FM_S(IFSTREAM_GetEQParameters).LeftOut("pending: clean call status 303"),
        FM_S(RegisterStreamADCStateChangeCallback).SendsNothing(kStreamSetting),
        FM_S(SetDataTransferEventCallbacks).SendsNothing(kStreamSetting),
        FM_S(ClearDataTransferEventCallbacks).SendsNothing(kStreamSetting),
    };
}

}  // namespace fault_matrix
