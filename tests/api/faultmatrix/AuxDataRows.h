#pragma once

// The fault matrix's rows of the functions of AuxData.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> AuxDataRows() {
    return {
        FM_S(AUX_DATA_ReadBattery).SendsNothing(kAuxOff).CleanAnswersOn(Compact, 3501, kNoAuxMonitor).SendsNothingOn(Compact, kNoAuxMonitor).CleanAnswersOn(Larger, 3502, kAuxOff),
        FM_S(AUX_DATA_ReadTemperature).SendsNothing(kAuxOff).CleanAnswersOn(Compact, 3501, kNoAuxMonitor).SendsNothingOn(Compact, kNoAuxMonitor).CleanAnswersOn(Larger, 3502, kAuxOff),
        FM_S(AUX_DATA_ReadADC).SendsNothing(kAuxOff).CleanAnswersOn(Compact, 3501, kNoAuxMonitor).SendsNothingOn(Compact, kNoAuxMonitor).CleanAnswersOn(Larger, 3502, kAuxOff),
        FM_S(AUX_DATA_ReadGNSSMessage).SendsNothing(kAuxPublished).CleanAnswersOn(Compact, 3501, kNoAuxMonitor).SendsNothingOn(Compact, kNoAuxMonitor),
        FM_S(AUX_DATA_ReadGNSSTimeStamp).SendsNothing(kAuxPublished).CleanAnswersOn(Compact, 3501, kNoAuxMonitor).SendsNothingOn(Compact, kNoAuxMonitor),
        FM_S(AUX_DATA_ReadAllItems).SendsNothing(kAuxOff).CleanAnswersOn(Compact, 3501, kNoAuxMonitor).SendsNothingOn(Compact, kNoAuxMonitor).CleanAnswersOn(Larger, 3502, kAuxOff),
        FM_S(AUX_DATA_SetEnableOnConnect).SendsNothing("a setting for the next connect"),
        FM_S(AUX_DATA_GetEnableOnConnect).SendsNothing(kPublishedGetter),
        FM_S(AUX_DATA_StartMonitoring).After([] { (void)AUX_DATA_StopMonitoring(); }).SendsNothing("starts the aux monitor's thread, which polls the unit on its own").CleanAnswersOn(Compact, 3501, kNoAuxMonitor).SendsNothingOn(Compact, kNoAuxMonitor),
        FM_S(AUX_DATA_StopMonitoring).SendsNothing("stops the aux monitor's thread").CleanAnswersOn(Compact, 3501, kNoAuxMonitor).SendsNothingOn(Compact, kNoAuxMonitor),
    };
}

}  // namespace fault_matrix
