#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Everyday signal utilities on vectors: magnitudes and norms, FFT shift, polar forms, phase
// mapping and unwrapping, phase rotation, the phase-continuous frequency shift, running sums and
// moving averages, correlation, convolution, dot products and windowed FIR designs.
//
// Static and stateless; reentrant on separate data. A vector result comes first and is sized by
// the callee (resize rule of the vectors); inputs are const references. Single-precision
// vectors are processed in single precision unless a comment says otherwise. Phases are in
// radians, frequencies in cycles per sample. Violated preconditions (empty inputs, mismatched
// sizes, bad indexes) are programming errors and stop at an assertion.
class DSPUtils {
public:
    // ---- Magnitude, power and norm ----------------------------------------------------------
    static void Mag(VecReal32& dst, const VecCplx32& src);
    static void Mag(VecReal64& dst, const VecCplx64& src);
    // dst[i] = sqrt(srcRe[i]^2 + srcIm[i]^2); equal sizes required.
    static void Mag(VecReal32& dst, const VecReal32& srcRe, const VecReal32& srcIm);
    static void MagSqr(VecReal32& dst, const VecCplx32& src);
    static void MagSqr(VecReal64& dst, const VecCplx64& src);
    // 10 log10(|x|^2 + 9.99994610111476e-41): a zero sample gives about -400 dB.
    static void MagdB(VecReal32& dst, const VecCplx32& src);
    static void MagdB(VecReal64& dst, const VecCplx64& src);

    // Maximum over mean.
    static Real32 PeakToAve(const VecReal32& src);
    // Square root of the sum of squared magnitudes.
    static Real32 Norm(const VecReal32& src);
    static Real64 Norm(const VecReal64& src);
    static Real64 Norm(const VecCplx32& src);
    static Real64 Norm(const VecCplx64& src);
    static Real32 SumSqrMag(const VecReal32& src);
    static Real64 SumSqrMag(const VecCplx32& src);
    static Real64 SumSqrMag(const VecCplx64& src);
    static Real32 MeanSqrMag(const VecReal32& src);
    static Real64 MeanSqrMag(const VecCplx32& src);
    static Real64 MeanSqrMag(const VecCplx64& src);
    static Real32 RootMeanSqr(const VecReal32& src);
    static Real64 RootMeanSqr(const VecReal64& src);
    static Real64 RootMeanSqr(const VecCplx32& src);
    static Real64 RootMeanSqr(const VecCplx64& src);

    // ---- FFT shift, polar forms and phase -----------------------------------------------------
    // Halves swapped so that src[0] lands at index N/2 (rounded down): [0 1 2 3 4] -> [3 4 0 1 2].
    // src must not be empty ("src.GetSize()>0"). dst may be src.
    static void FFTShift(VecReal32& dst, const VecReal32& src);
    static void FFTShift(VecReal64& dst, const VecReal64& src);
    static void FFTShift(VecCplx32& dst, const VecCplx32& src);
    static void FFTShift(VecCplx64& dst, const VecCplx64& src);
    static void FFTShift(VecInt32& dst, const VecInt32& src);
    static void FFTShift(VecReal32& x);
    static void FFTShift(VecReal64& x);
    static void FFTShift(VecCplx32& x);
    static void FFTShift(VecCplx64& x);

    static void CartToPolar(VecReal32& mag, VecReal32& phase, const VecCplx32& src);
    // dst[i] = srcMag[i] (cos srcPhase[i] + j sin srcPhase[i]); equal sizes required.
    static void PolarToCart(VecCplx32& dst, const VecReal32& srcMag, const VecReal32& srcPhase);
    // atan2(im, re), -pi to pi.
    static void Phase(VecReal32& dst, const VecCplx32& src);
    static void Phase(VecReal64& dst, const VecCplx64& src);
    // Every element mapped into [-pi, pi] in place (pi and -pi stay).
    static void MapPhase(VecReal32& x);
    static void MapPhase(VecReal64& x);
    // Running unwrap: each step between neighbouring source values beyond period/2 moves the
    // correction by one period. At least two elements ("src.GetSize() >1").
    static void Unwrap(VecReal32& dst, const VecReal32& src, Real32 period);
    static void Unwrap(VecReal64& dst, const VecReal64& src, Real64 period);
    // Phase, then Unwrap with the period 2 pi.
    static void PhaseAndUnwrap(VecReal32& dst, const VecCplx32& src);
    static void PhaseAndUnwrap(VecReal64& dst, const VecCplx64& src);
    // In place around x[refIndex], which is brought within period/2 of refPhase; the elements on
    // both sides follow it, any number of whole periods removed between neighbours.
    static void Unwrap(VecReal32& x, Int32 refIndex, Real32 refPhase, Real32 period);
    static void Unwrap(VecReal64& x, Int32 refIndex, Real64 refPhase, Real64 period);
    // Every element times cos(angle) + j sin(angle) (computed in Real64).
    static void RotatePhase(VecCplx32& x, Real32 angle);
    static void RotatePhase(VecCplx64& x, Real64 angle);

    // Phase-continuous mixing: sample n is multiplied by exp(j(phi + 2 pi freq n)), phi = *pPhaseRad
    // on entry; on return *pPhaseRad holds the phase of the sample after the last one (in
    // [-pi, pi]), so consecutive blocks of one stream form one continuous tone. freq 0 multiplies
    // by exp(j phi) and leaves the phase. The products are formed in Real64 with a recursive
    // rotor that is recomputed exactly at least every 100 samples (more rarely only when the
    // shift is slow, at most every 100/|freq| samples). Requires a non-empty vector
    // ("srcdst.GetSize()>0") and a phase pointer ("pPhaseRad!=__null").
    static void FreqShift(VecCplx32& srcdst, Real64 freq, Real64* pPhaseRad);
    // dst = src shifted ("src.GetSize()>0"); dst may be src.
    static void FreqShift(VecCplx32& dst, const VecCplx32& src, Real64 freq, Real64* pPhaseRad);
    // dst = the real src (imaginary parts 0) shifted ("src.GetSize()>0").
    static void FreqShift(VecCplx32& dst, const VecReal32& src, Real64 freq, Real64* pPhaseRad);

    // ---- Sequences ----------------------------------------------------------------------------
    // dst[i] = src[0] + ... + src[i] in the element type; an empty src gives an empty dst.
    static void CumSum(VecReal32& dst, const VecReal32& src);
    static void CumSum(VecReal64& dst, const VecReal64& src);
    // Centred moving mean of n >= 1 samples (an even n reaches n/2 back and n/2 - 1 forward); the
    // edges that no full window covers keep their source values, and a window longer than the
    // data leaves a copy.
    static void MovingAverage(VecReal32& dst, const VecReal32& src, Int32 n);
    static void MovingAverage(VecReal64& dst, const VecReal64& src, Int32 n);
    // src read at a fractional index by linear interpolation, 0 <= offset < size; within the last
    // unit interval the last segment is extended.
    static Real32 GetArbPointValue(const VecReal32& src, Real64 offset);
    // Trapezoidal integral (unit sample spacing) of the linearly interpolated samples between two
    // fractional indexes; sums in Real64.
    static Real64 Integrate(const VecReal32& src, Real64 start, Real64 stop);

    // ---- Correlation, convolution, dot product ----------------------------------------------
    // Full cross-correlation, M = max(N1, N2): dst has 2M - 1 values, dst[k] = sum over n of
    // src1[n + k - (M - 1)] conj(src2[n]) (lag k - (M - 1)). Both sources need two elements.
    static void CrossCorr(VecReal32& dst, const VecReal32& src1, const VecReal32& src2);
    static void CrossCorr(VecCplx32& dst, const VecCplx32& src1, const VecCplx32& src2);
    // dstlen lags of a window: dst[n] = sum over i < corrlen of conj(src1[src1Offset + i])
    // src2[src2Offset + i + n].
    static void CrossCorr(VecReal32& dst, Int32 dstlen, const VecReal32& src1, Int32 src1Offset,
                          const VecReal32& src2, Int32 src2Offset, Int32 corrlen);
    static void CrossCorr(VecCplx32& dst, Int32 dstlen, const VecCplx32& src1, Int32 src1Offset,
                          const VecCplx32& src2, Int32 src2Offset, Int32 corrlen);
    // Non-negative lags only, as many as dst already holds (at least 1): dst[n] = sum over i of
    // conj(src2[i]) src1[i + n], src1 taken as 0 beyond its end; src1 at least as long as src2.
    static void CrossCorr2(VecCplx32& dst, const VecCplx32& src1, const VecCplx32& src2);

    // Full linear convolution, N1 + N2 - 1 values; both sources non-empty.
    static void Conv(VecReal32& dst, const VecReal32& src1, const VecReal32& src2);
    static void Conv(VecReal64& dst, const VecReal64& src1, const VecReal64& src2);
    static void Conv(VecCplx32& dst, const VecCplx32& src1, const VecCplx32& src2);
    static void Conv(VecCplx64& dst, const VecCplx64& src1, const VecCplx64& src2);

    // result = sum over i < len of src1[src1Offset + i] src2[src2Offset + i], no conjugation.
    static void DotProd(Real32& result, const VecReal32& src1, Int32 src1Offset, const VecReal32& src2,
                        Int32 src2Offset, Int32 len);
    static void DotProd(Real64& result, const VecReal64& src1, Int32 src1Offset, const VecReal64& src2,
                        Int32 src2Offset, Int32 len);
    static void DotProd(Cplx32& result, const VecCplx32& src1, Int32 src1Offset, const VecCplx32& src2,
                        Int32 src2Offset, Int32 len);
    static void DotProd(Cplx64& result, const VecCplx64& src1, Int32 src1Offset, const VecCplx64& src2,
                        Int32 src2Offset, Int32 len);

    // ---- FIR design ---------------------------------------------------------------------------
    // taps >= 5 Hamming-windowed coefficients, unit gain at 0 (low pass), 0.5 (high pass) or the
    // band centre (band pass); edges strictly between 0 and 0.5 cycles per sample. The Real32
    // forms design in Real64 and convert.
    static void LowPass(VecReal64& dst, Real64 normFreq, Int32 taps);
    static void HighPass(VecReal64& dst, Real64 normFreq, Int32 taps);
    static void BandPass(VecReal64& dst, Real64 normLowFreq, Real64 normHighFreq, Int32 taps);
    static void LowPass(VecReal32& dst, Real32 normFreq, Int32 taps);
    static void HighPass(VecReal32& dst, Real32 normFreq, Int32 taps);
    static void BandPass(VecReal32& dst, Real32 normLowFreq, Real32 normHighFreq, Int32 taps);

    // ---- Self tests (group "DSPUtils"); UnitTest ends with UnitTestFreqShift -----------------
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool UnitTestFreqShift(UnitTestRecorder& recorder);
};

}  // namespace DSPL
