#pragma once

// The fault matrix's rows of the functions of AuxData.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> AuxDataRows() {
    return {
        FM_S(AUX_DATA_ReadBattery),
        FM_S(AUX_DATA_ReadTemperature),
        FM_S(AUX_DATA_ReadADC),
        FM_S(AUX_DATA_ReadGNSSMessage),
        FM_S(AUX_DATA_ReadGNSSTimeStamp),
        FM_S(AUX_DATA_ReadAllItems),
        FM_S(AUX_DATA_SetEnableOnConnect),
        FM_S(AUX_DATA_GetEnableOnConnect),
        FM_S(AUX_DATA_StartMonitoring).After([] { (void)AUX_DATA_StopMonitoring(); }),
        FM_S(AUX_DATA_StopMonitoring),
    };
}

}  // namespace fault_matrix
