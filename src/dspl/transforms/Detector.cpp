/*
 * Reduces a trace by turning each run of downRate consecutive values into one output value, or
 * into a maximum and minimum pair. The cases that need no reduction are peeled off first: an
 * output that is also the input, an input shorter than one run, and a rate of 1. The switch then
 * handles the rest, and its branches size dst before they write to it by index. No state is kept
 * between calls.
 */
#include "dspl/transforms/Detector.h"

#include <cmath>

#include "dspl/infra/Assert.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

void Detector::DetectAndDecimate(VecReal32& dst, const VecReal32& src, Int32 downRate, DetectorType detType) {
    const Int32 srclen = src.GetSize();
    DSPL_ASSERT(srclen > 0);
    DSPL_ASSERT(downRate > 0);
    if (&dst == &src) {
        // The nested call sees two different vector objects, so the recursion goes one level deep.
        const VecReal32 copy(src);  // the output would overwrite runs not yet read
        DetectAndDecimate(dst, copy, downRate, detType);
        return;
    }
    if (srclen < downRate) {
        dst.Resize(0);
        return;
    }
    // Taken before the switch, so the detector type is not validated at rate 1, and DetDBAverage
    // returns the values without a round trip through logarithms.
    if (downRate == 1) {
        if (detType == DetPlusMinusPeak) {
            VecUtils::Duplicate(dst, src, 2);
        } else {
            VecUtils::Copy(dst, src, 0, -1);
        }
        return;
    }

    // Integer division drops the partial run: 10 values at rate 4 give count 2, read from indices
    // 0 to 7.
    const Int32 count = srclen / downRate;
    const Real32* in = src.GetPtr(0);
    switch (detType) {
        case DetAverage:
        case DetCISPRAvg:
            dst.Resize(count);
            for (Int32 i = 0; i < count; ++i) TargetLib::Mean_32f(in + i * downRate, downRate, dst.GetPtr(i));
            return;
        case DetPlusPeak:
        case DetCISPRPlusPeak:
            dst.Resize(count);
            for (Int32 i = 0; i < count; ++i) TargetLib::Max_32f(in + i * downRate, downRate, dst.GetPtr(i));
            return;
        case DetMinusPeak:
            dst.Resize(count);
            for (Int32 i = 0; i < count; ++i) TargetLib::Min_32f(in + i * downRate, downRate, dst.GetPtr(i));
            return;
        case DetPlusMinusPeak:
            dst.Resize(2 * count);
            for (Int32 i = 0; i < count; ++i) {
                TargetLib::Max_32f(in + i * downRate, downRate, dst.GetPtr(2 * i));
                TargetLib::Min_32f(in + i * downRate, downRate, dst.GetPtr(2 * i + 1));
            }
            return;
        case DetRMS: {
            dst.Resize(count);
            // The root of the mean square equals the L2 norm over sqrt(n): the run 3, 4 has norm
            // 5, and 5 / 1.4142 gives 3.5355.
            const Real32 s = static_cast<Real32>(MathUtils::Sqrt(static_cast<Real64>(downRate)));
            for (Int32 i = 0; i < count; ++i) {
                Real32 norm = 0;
                TargetLib::Norm_L2_32f(in + i * downRate, downRate, &norm);
                dst[i] = norm / s;
            }
            return;
        }
        case DetSample:
            dst.Resize(count);
            for (Int32 i = 0; i < count; ++i) dst[i] = in[i * downRate];
            return;
        // Averages logarithms and converts back: the run 1, 100 has logs 0 and 4.605, whose mean
        // 2.303 gives 10, where DetAverage would give 50.5.
        case DetDBAverage: {
            VecReal32 logs;
            MathUtils::Ln(logs, src, MathUtils::Log0CheckType::Check);
            dst.Resize(count);
            for (Int32 i = 0; i < count; ++i) TargetLib::Mean_32f(logs.GetPtr(i * downRate), downRate, dst.GetPtr(i));
            MathUtils::Exp(dst);
            return;
        }
        default: break;
    }
    DSPL_ASSERT(false);
}

}  // namespace DSPL
