#pragma once

// The fault matrix's rows of the functions of SelfTest.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> SelfTestRows() {
    return {
        FM_S(EST_RunTest),
        FM_S(EST_QueryStatus),
        FM_S(EST_StartNewTestSet),
        FM_S(EST_RunPOST),
        FM_V(EST_GetPOSTSuccess),
        FM_V(EST_readADCPower, 1),
        FM_S(EST_SetAllDefaultLimits),
        FM_S(EST_SetTestLimit),
        FM_S(EST_GetTestLimit),
        FM_S(EST_SaveTestLimits),
        FM_S(EST_LoadTestLimits),
        FM_V(EST_GetTestName),
    };
}

}  // namespace fault_matrix
