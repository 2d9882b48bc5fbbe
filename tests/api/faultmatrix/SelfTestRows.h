#pragma once

// The fault matrix's rows of the functions of SelfTest.h.

#include <vector>

#include <cstdlib>

#include "Helpers.h"

namespace fault_matrix {

// The engineering directory the test program has of its own.
inline const char* EngineeringDir() {
    const char* dir = std::getenv("OXV_ENGINEERING_DIR");
    return dir != nullptr ? dir : "";
}

inline std::vector<Row> SelfTestRows() {
    constexpr const char* kKeptResults = "the self tests' results, limits and names are the library's";
    constexpr const char* kHostFiles = "a self tests' log or limits file on the host";
    constexpr const char* kNoTestSets = "the compact series' diagnostics keep no test sets or limits files";
    return {
        Row("EST_RunTest", [] {
            // the temperature sensor's test on the compact, the FPGA register test on the larger
            std::int32_t result = -1;
            const ReturnStatus s = EST_RunTest(ThisUnit().compact ? 2 : 0, &result);
            return Answer{s, std::string(1, static_cast<char>(result))};
        }),
        FM_S(EST_QueryStatus).SendsNothing(kKeptResults),
        FM_S(EST_StartNewTestSet, EngineeringDir()).SendsNothing(kHostFiles).CleanAnswersOn(Compact, -1, kNoTestSets),
        FM_S(EST_RunPOST, 1).LeftOut("pending: the POST answers 206 on the emulated larger units (a test of its list fails) and -1 on the compact"),
        FM_V(EST_GetPOSTSuccess).SendsNothing(kKeptResults),
        FM_V(EST_readADCPower, 1).LeftOut("pending: a faulted exchange of its capture still gives a power (library fault, not mended)"),
        FM_S(EST_SetAllDefaultLimits).SendsNothing(kKeptResults),
        FM_S(EST_SetTestLimit).SendsNothing(kKeptResults),
        FM_S(EST_GetTestLimit).SendsNothing(kKeptResults),
        FM_S(EST_SaveTestLimits).SendsNothing(kKeptResults),
        FM_S(EST_LoadTestLimits, EngineeringDir()).SendsNothing(kHostFiles).CleanAnswersOn(Compact, -1, kNoTestSets).Before([] { (void)EST_SaveTestLimits(EngineeringDir()); }),
        FM_V(EST_GetTestName).SendsNothing(kKeptResults),
    };
}

}  // namespace fault_matrix
