#pragma once

// The fault matrix's rows of the functions of SelfTest.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> SelfTestRows() {
    constexpr const char* kKeptResults = "the self tests' results, limits and names are the library's";
    return {
        Row("EST_RunTest", [] {
            // the temperature sensor's test on the compact, the FPGA register test on the larger
            std::int32_t result = -1;
            const ReturnStatus s = EST_RunTest(ThisUnit().compact ? 2 : 0, &result);
            return Answer{s, std::string(1, static_cast<char>(result))};
        }),
        FM_S(EST_QueryStatus).SendsNothing(kKeptResults),
        FM_S(EST_StartNewTestSet).LeftOut("pending: clean call status 3704"),
        FM_S(EST_RunPOST).LeftOut("pending: its clean call sends nothing"),
        FM_V(EST_GetPOSTSuccess).SendsNothing(kKeptResults),
        FM_V(EST_readADCPower, 1).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_S(EST_SetAllDefaultLimits).SendsNothing(kKeptResults),
        FM_S(EST_SetTestLimit).SendsNothing(kKeptResults),
        FM_S(EST_GetTestLimit).SendsNothing(kKeptResults),
        FM_S(EST_SaveTestLimits).SendsNothing(kKeptResults),
        FM_S(EST_LoadTestLimits).LeftOut("pending: clean call status 3703"),
        FM_V(EST_GetTestName).SendsNothing(kKeptResults),
    };
}

}  // namespace fault_matrix
