#pragma once

// The fault matrix's rows of the functions of SelfTest.h.

#include <vector>

#include <cmath>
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
        [] {
            // A fresh measurement each call: the row's value says whether it gave a reading (none
            // is NaN, or -1000 dBm on the larger series).
            Row r(
                "EST_readADCPower",
                [] {
                    bool flag = false;
                    const double dBm = EST_readADCPower(1024, &flag);
                    return Answer{0, std::isfinite(dBm) && dBm > -1000.0 ? "a reading" : "no reading"};
                },
                true);
            r.failureValue = "no reading";
            // a value has no status beside it: after a failed exchange the library takes the
            // reading again, and the call gives a reading
            for (const auto kind : {oxv_emu::ReplyFault::Timeout, oxv_emu::ReplyFault::Lost, oxv_emu::ReplyFault::ErrorStatus,
                                    oxv_emu::ReplyFault::WrongSequence, oxv_emu::ReplyFault::WrongCommand,
                                    oxv_emu::ReplyFault::Delayed, oxv_emu::ReplyFault::TruncateTail})
                r.kindStatus.emplace_back(kind, 0);
            return r;
        }(),
        FM_S(EST_SetAllDefaultLimits).SendsNothing(kKeptResults),
        FM_S(EST_SetTestLimit).SendsNothing(kKeptResults),
        FM_S(EST_GetTestLimit).SendsNothing(kKeptResults),
        FM_S(EST_SaveTestLimits).SendsNothing(kKeptResults),
        FM_S(EST_LoadTestLimits, EngineeringDir()).SendsNothing(kHostFiles).CleanAnswersOn(Compact, -1, kNoTestSets).Before([] { (void)EST_SaveTestLimits(EngineeringDir()); }),
        FM_V(EST_GetTestName).SendsNothing(kKeptResults),
    };
}

}  // namespace fault_matrix
