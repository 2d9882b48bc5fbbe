#pragma once

// The fault matrix's rows of the functions of GNSS.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> GNSSRows() {
    return {
        FM_S(GNSS_GetHwInstalled),
        FM_S(GNSS_GetEnable),
        FM_S(GNSS_SetEnable),
        FM_S(GNSS_ResetIO),
        FM_S(GNSS_SetAntennaPower),
        FM_S(GNSS_GetAntennaPower),
        FM_S(GNSS_ClearNavMessageData),
        FM_S(GNSS_SendControlMessage, _, 100000),
        FM_S(GNSS_RetrieveDataMessage, _, 256, 100000),
        FM_S(GNSS_SetSatSystem),
        FM_S(GNSS_GetSatSystem),
        FM_S(GNSS_GetNavMessageData),
        FM_S(GNSS_Get1PPSTimestamp),
        FM_S(GNSS_GetStatusRxLock),
        FM_S(GNSS_SetDataExternalNavMessage),
        FM_S(GNSS_SetEnableDebugOutput),
        FM_S(GNSS_SetEnableOutputNavMessages),
        FM_S(GNSS_GetEnableOutputNavMessages),
        FM_S(GNSS_SetEnableAllNavMessagesInDataStream),
        FM_S(GNSS_GetEnableAllNavMessagesInDataStream),
        FM_S(GNSS_QueryRxFirmwareVersion),
        FM_S(GNSS_SetSyncPPSNMEA),
    };
}

}  // namespace fault_matrix
