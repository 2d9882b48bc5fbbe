#pragma once

// The fault matrix's rows of the functions of SelfTest.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> SelfTestRows() {
    return {
        FM_S(EST_RunTest).LeftOut("pending: its clean call sends nothing"),
        FM_S(EST_QueryStatus).LeftOut("pending: its clean call sends nothing"),
        FM_S(EST_StartNewTestSet).LeftOut("pending: clean call status 3704"),
        FM_S(EST_RunPOST).LeftOut("pending: its clean call sends nothing"),
        FM_V(EST_GetPOSTSuccess).LeftOut("pending: its clean call sends nothing"),
        FM_V(EST_readADCPower, 1).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_S(EST_SetAllDefaultLimits).LeftOut("pending: its clean call sends nothing"),
        FM_S(EST_SetTestLimit).LeftOut("pending: its clean call sends nothing"),
        FM_S(EST_GetTestLimit).LeftOut("pending: its clean call sends nothing"),
        FM_S(EST_SaveTestLimits).LeftOut("pending: its clean call sends nothing"),
        FM_S(EST_LoadTestLimits).LeftOut("pending: clean call status 3703"),
        FM_V(EST_GetTestName).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
