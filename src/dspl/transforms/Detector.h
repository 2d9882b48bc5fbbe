#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Trace detectors. 6 to 8 and 11 are the CISPR types, evaluated by the CISPR and EMC
// detectors; DetectAndDecimate handles 7 and 8 like 0 and 1 and rejects 6 and 11.
enum DetectorType : Int32 {
    DetAverage = 0,
    DetPlusPeak = 1,
    DetMinusPeak = 2,
    DetPlusMinusPeak = 3,
    DetRMS = 4,
    DetSample = 5,
    DetCISPRQuasiPeak = 6,
    DetCISPRAvg = 7,
    DetCISPRPlusPeak = 8,
    DetDBAverage = 9,
    DetCISPRRmsAvg = 11,
};

class Detector {
public:
    Detector() = delete;

    // Every run of downRate consecutive values of src becomes one value of dst (two for
    // DetPlusMinusPeak: maximum then minimum); a trailing partial run is dropped, and a src
    // shorter than one run gives an empty dst. With downRate 1, dst is a copy of src
    // (DetPlusMinusPeak: each value twice). Averaging detectors average the values as given
    // (powers, for the stepped spectrum); DetRMS is the L2 norm over sqrt(downRate);
    // DetDBAverage the geometric mean, with a zero guard that keeps a run holding 0 finite.
    // src must not be empty, downRate > 0, and a decimating call needs a detector other than
    // 6, 11 or a value outside the list. dst keeps its storage when large enough.
    static void DetectAndDecimate(VecReal32& dst, const VecReal32& src, Int32 downRate, DetectorType detType);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
