#pragma once

// The fault matrix's rows of the functions of GNSS.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> GNSSRows() {
    return {
        FM_S(GNSS_GetHwInstalled).LeftOut("pending: its clean call sends nothing"),
        FM_S(GNSS_GetEnable).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_SetEnable).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_ResetIO).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_SetAntennaPower).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_GetAntennaPower).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_ClearNavMessageData).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_SendControlMessage, _, 100000).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_RetrieveDataMessage, _, 256, 100000).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_SetSatSystem).LeftOut("pending: clean call status 302"),
        FM_S(GNSS_GetSatSystem).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_GetNavMessageData).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_Get1PPSTimestamp).LeftOut("pending: clean call status 106"),
        FM_S(GNSS_GetStatusRxLock).LeftOut("pending: its clean call sends nothing"),
        FM_S(GNSS_SetDataExternalNavMessage).LeftOut("pending: its clean call sends nothing"),
        FM_S(GNSS_SetEnableDebugOutput).LeftOut("pending: its clean call sends nothing"),
        FM_S(GNSS_SetEnableOutputNavMessages).LeftOut("pending: clean call status 3004"),
        FM_S(GNSS_GetEnableOutputNavMessages).LeftOut("pending: clean call status 3004"),
        FM_S(GNSS_SetEnableAllNavMessagesInDataStream).LeftOut("pending: clean call status 3004"),
        FM_S(GNSS_GetEnableAllNavMessagesInDataStream).LeftOut("pending: clean call status 3004"),
        FM_S(GNSS_QueryRxFirmwareVersion).LeftOut("pending: clean call status 3004"),
        FM_S(GNSS_SetSyncPPSNMEA).LeftOut("pending: clean call status 3004"),
    };
}

}  // namespace fault_matrix
