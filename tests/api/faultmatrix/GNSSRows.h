#pragma once

// The fault matrix's rows of the functions of GNSS.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

// The larger series' receiver, switched on before every call (its commands are refused while
// it is off); the compact series has none.
inline constexpr const char* kNoGnss = "the compact series has no GNSS receiver";
inline void GnssOn() {
    if (!ThisUnit().compact) (void)GNSS_SetEnable(true);
}
inline Row OnGnss(Row row) {
    return std::move(row).Before(GnssOn).CleanAnswersOn(Compact, 106, kNoGnss).SendsNothingOn(Compact, kNoGnss);
}
// The receiver's settings, which the compact series' stand-in refuses (3004 "Failed").
inline constexpr const char* kNoGnssReceiver = "the compact series has no GNSS receiver: its stand-in refuses every setting";
inline Row OnGnssReceiver(Row row) {
    return std::move(row)
        .Before(GnssOn)
        .CleanAnswersOn(Compact, 3004, kNoGnssReceiver)
        .SendsNothingOn(Compact, kNoGnssReceiver);
}

// A receiver command (the receiver's test sentence), sent as it is.
inline char kGnssTestCommand[] = "$PMTK000*32\r\n";

inline std::vector<Row> GNSSRows() {
    constexpr const char* kHandler = "the GNSS handler's state in the library";
    return {
        FM_S(GNSS_GetHwInstalled).SendsNothing("answered from the unit's series"),
        OnGnss(FM_S(GNSS_GetEnable).SendsNothing("answers the enable state the receiver's driver keeps once read or set")),
        OnGnss(FM_S(GNSS_SetEnable, true)),
        OnGnss(FM_S(GNSS_ResetIO)),
        OnGnss(FM_S(GNSS_SetAntennaPower, true)),
        OnGnss(FM_S(GNSS_GetAntennaPower)),
        OnGnss(FM_S(GNSS_ClearNavMessageData)),
        OnGnss(FM_S(GNSS_SendControlMessage, kGnssTestCommand, 100000)),
        OnGnss(FM_S(GNSS_RetrieveDataMessage, _, 256, 100000)),
        OnGnss(FM_S(GNSS_SetSatSystem, 1)),
        OnGnss(FM_S(GNSS_GetSatSystem).SendsNothing("answers the system the receiver's driver last set")),
        OnGnss(FM_S(GNSS_GetNavMessageData).SendsNothing(kAuxPublished)),
        OnGnss(FM_S(GNSS_Get1PPSTimestamp).SendsNothing(kAuxPublished)),
        FM_S(GNSS_GetStatusRxLock).SendsNothing(kHandler),
        FM_S(GNSS_SetDataExternalNavMessage, "").SendsNothing(kHandler),
        FM_S(GNSS_SetEnableDebugOutput).SendsNothing(kHandler),
        OnGnssReceiver(FM_S(GNSS_SetEnableOutputNavMessages, 0x4000)),
        OnGnssReceiver(FM_S(GNSS_GetEnableOutputNavMessages).SendsNothing("answers the mask the receiver's driver last set")),
        OnGnssReceiver(FM_S(GNSS_SetEnableAllNavMessagesInDataStream, true)),
        OnGnssReceiver(FM_S(GNSS_GetEnableAllNavMessagesInDataStream)),
        OnGnssReceiver(FM_S(GNSS_QueryRxFirmwareVersion)),
        OnGnssReceiver(FM_S(GNSS_SetSyncPPSNMEA, true)),
    };
}

}  // namespace fault_matrix
