#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/FftwPlan.h"
#include "dspl/transforms/FourierTypes.h"

namespace DSPL {

class UnitTestRecorder;

// Complex FFT of a fixed power-of-two length 2^order (order 1 to 26), in one precision fixed
// at construction. Forward: X[k] = sum x[n] e^(-j 2 pi k n / N); inverse with e^(+j ...);
// each scaled by the FftScaleFlag.
//
// Plans are made on first use of each combination of direction, in-place-ness and alignment
// of the vectors (at most eight), so constructing even the largest order costs nothing until
// a transform runs; PrepareInPlace makes the in-place plans in advance. After that transforms
// allocate nothing except when the output vector must grow.
//
// One thread at a time per object (its plan slots change on first use).
class FFT {
public:
    FFT(Int32 order, bool doublePrec);
    FFT(Int32 order, FftScaleFlag scaleFlag, DSPLAlgorithm algorithm, bool doublePrec);
    ~FFT() = default;
    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    void Init();

    // dst is sized to the FFT length. dst may be `in` itself (then the transform runs in place).
    void Forward(VecCplx32& dst, const VecCplx32& in);
    void Inverse(VecCplx32& dst, const VecCplx32& in);
    void Forward(VecCplx64& dst, const VecCplx64& in);
    void Inverse(VecCplx64& dst, const VecCplx64& in);
    void Forward(VecCplx32& inout);
    void Inverse(VecCplx32& inout);
    void Forward(VecCplx64& inout);
    void Inverse(VecCplx64& inout);

    // For an object that will run many transforms: measures the forward and inverse plans of
    // its length (in place and out of place, for vectors at FFTW's alignment, which vectors
    // have unless they are views into another), once per length and precision in a process,
    // and keeps the measurements in memory, so that this object and every later one of that
    // length run at the measured speed (about 1.1x faster at 2^11 points, 1.3-1.5x at 2^16).
    // The first call for a length may take long (about 0.3 s at 2^11 and several seconds at
    // 2^16 for the four plans); call it at set-up, never where a quick answer is needed.
    // Without it, and for unaligned views, plans are estimated, which is quick.
    void Prepare();
    // Makes the forward and inverse in-place plans for vectors aligned like `buf` (its
    // contents are left alone), so that the first in-place transforms allocate nothing.
    void PrepareInPlace(VecCplx32& buf);
    void PrepareInPlace(VecCplx64& buf);

    Int32 GetFFTLen() const { return m_fftLen; }
    Int32 GetOrder() const { return m_order; }
    bool IsDoublePrecision() const { return m_isDoublePrec; }

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static void UnitTimeTest(UnitTestRecorder& recorder, int count, int order);
    DSPL_EXPORT static bool UnitTimeTest(UnitTestRecorder& recorder);
    // Endless forward transforms of 2^24 points, for load and soak runs by hand; never returns.
    DSPL_EXPORT static void UnitLoopTest();

private:
    template <typename C>
    void Run(C* in, C* out, bool forward);
    FftwPlan& PlanSlot(bool forward, bool inPlace, bool aligned) {
        return m_plans[forward ? 1 : 0][inPlace ? 1 : 0][aligned ? 1 : 0];
    }

    Int32 m_order;
    Int32 m_fftLen;
    bool m_isDoublePrec;
    FftScaleFlag m_scaleFlag;
    DSPLAlgorithm m_algorithm;
    Real64 m_fwdScale;  // factor applied after a forward transform (1: none)
    Real64 m_invScale;  // factor applied after an inverse transform
    FftwPlan m_plans[2][2][2];  // [forward][in place][aligned]
};

// Factor applied after a transform of length n for the flag; 1 means none. Asserts a valid flag.
Real64 FftScaleFactor(FftScaleFlag flag, Int32 n, bool forward);

}  // namespace DSPL
