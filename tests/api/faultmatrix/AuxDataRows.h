/*
 * Lists the auxiliary data calls as matrix rows, all left out for one of two reasons: the clean
 * call already answers 3501, or it sends nothing.
 */
#pragma once

// The fault matrix's rows of the functions of AuxData.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

// A row needs a clean call that succeeds, since a fault's status is told apart from it.
inline std::vector<Row> AuxDataRows() {
    // Only the enable-on-connect pair sends nothing; the rest answer 3501.
    return {
        FM_S(AUX_DATA_ReadBattery).LeftOut("pending: clean call status 3501"),
        FM_S(AUX_DATA_ReadTemperature).LeftOut("pending: clean call status 3501"),
        FM_S(AUX_DATA_ReadADC).LeftOut("pending: clean call status 3501"),
        FM_S(AUX_DATA_ReadGNSSMessage).LeftOut("pending: clean call status 3501"),
        FM_S(AUX_DATA_ReadGNSSTimeStamp).LeftOut("pending: clean call status 3501"),
        FM_S(AUX_DATA_ReadAllItems).LeftOut("pending: clean call status 3501"),
        FM_S(AUX_DATA_SetEnableOnConnect).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUX_DATA_GetEnableOnConnect).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUX_DATA_StartMonitoring).After([] { (void)AUX_DATA_StopMonitoring(); }).LeftOut("pending: clean call status 3501"),
        FM_S(AUX_DATA_StopMonitoring).LeftOut("pending: clean call status 3501"),
    };
}

}  // namespace fault_matrix
