// Magnitudes, norms, FFT shift, polar forms, phase mapping and unwrapping, rotation, running
// sums, moving averages and fractional-index reads.

#include "dspl/utils/DSPUtils.h"

#include <cmath>
#include <optional>

#include "dspl/infra/Assert.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/infra/SourceGuard.h"

namespace DSPL {

using TL = TargetLib;

namespace {

// Magnitudes, phases and sequence operations on sample vectors. Public overloads for the element
// types hand their work to TargetLib kernels or to file-local templates that hold each algorithm
// once. Vector results are resized before their raw pointers are taken, and no state survives a
// call. Some results build on others: the mean and root-mean-square forms start from Norm,
// PhaseAndUnwrap chains two steps through its destination, and Integrate reads both ends through
// GetArbPointValue.
constexpr Real64 kTwoPi64 = 6.283185307179586;
constexpr Real64 kPi64 = 3.141592653589793;
constexpr Real32 kTwoPi32 = 6.2831855f;
constexpr Real32 kPi32 = 3.1415927f;


}  // namespace

// ---- Magnitude, power and norm ----------------------------------------------------------------

void DSPUtils::Mag(VecReal32& dst, const VecCplx32& src) { MathUtils::Abs(dst, src); }
void DSPUtils::Mag(VecReal64& dst, const VecCplx64& src) { MathUtils::Abs(dst, src); }

void DSPUtils::Mag(VecReal32& dst, const VecReal32& srcRe, const VecReal32& srcIm) {
    // The kernel gets one count for both parts, so a shorter srcIm would be read past its end.
    DSPL_ASSERT(srcRe.GetSize() == srcIm.GetSize());
    // Both guards are made before the Resize below, and the sources are read only through them
    // afterwards, because dst may be one of the parts.
    const SourceGuard<VecReal32> re(dst, srcRe), im(dst, srcIm);
    const Int32 n = srcRe.GetSize();
    dst.Resize(n);
    TL::Mag_32f(re.get().GetPtr(0), im.get().GetPtr(0), dst.GetPtr(0), n);
}

void DSPUtils::MagSqr(VecReal32& dst, const VecCplx32& src) {
    const Int32 n = src.GetSize();
    dst.Resize(n);
    TL::MagSqr_32fc(src.GetPtr(0), dst.GetPtr(0), n);
}
void DSPUtils::MagSqr(VecReal64& dst, const VecCplx64& src) {
    const Int32 n = src.GetSize();
    dst.Resize(n);
    TL::MagSqr_64fc(src.GetPtr(0), dst.GetPtr(0), n);
}

void DSPUtils::MagdB(VecReal32& dst, const VecCplx32& src) {
    MagSqr(dst, src);
    // dst already holds squared magnitudes, so the power form of the conversion applies and no
    // square root is taken. It runs in place.
    UnitConversion::PowerRatio2dB(dst, dst);
}
void DSPUtils::MagdB(VecReal64& dst, const VecCplx64& src) {
    MagSqr(dst, src);
    UnitConversion::PowerRatio2dB(dst, dst);
}

// The ratio is taken on the samples as given: powers give a power ratio, magnitudes an amplitude
// ratio. {1, 1, 4} gives 4 / 2 = 2.
Real32 DSPUtils::PeakToAve(const VecReal32& src) { return src.Max() / src.Mean(); }

Real32 DSPUtils::Norm(const VecReal32& src) {
    Real32 r = 0;
    TL::Norm_L2_32f(src.GetPtr(0), src.GetSize(), &r);
    return r;
}
Real64 DSPUtils::Norm(const VecReal64& src) {
    Real64 r = 0;
    TL::Norm_L2_64f(src.GetPtr(0), src.GetSize(), &r);
    return r;
}
// The result is Real64 even for single-precision input, and the sums and means built on it stay in
// Real64.
Real64 DSPUtils::Norm(const VecCplx32& src) {
    Real64 r = 0;
    TL::Norm_L2_32fc64f(src.GetPtr(0), src.GetSize(), &r);
    return r;
}
Real64 DSPUtils::Norm(const VecCplx64& src) {
    Real64 r = 0;
    TL::Norm_L2_64fc64f(src.GetPtr(0), src.GetSize(), &r);
    return r;
}

// Squares the norm instead of summing again: {3, 4} has norm 5 and gives 25. In Real32 the square
// overflows to infinity once the norm passes about 1.8e19.
Real32 DSPUtils::SumSqrMag(const VecReal32& src) {
    const Real32 n = Norm(src);
    return n * n;
}
Real64 DSPUtils::SumSqrMag(const VecCplx32& src) {
    const Real64 n = Norm(src);
    return n * n;
}
Real64 DSPUtils::SumSqrMag(const VecCplx64& src) {
    const Real64 n = Norm(src);
    return n * n;
}

// The size is the divisor, so src must hold at least one element. {3, 4} gives 25 / 2 = 12.5.
Real32 DSPUtils::MeanSqrMag(const VecReal32& src) {
    return SumSqrMag(src) / static_cast<Real32>(src.GetSize());
}
Real64 DSPUtils::MeanSqrMag(const VecCplx32& src) {
    return SumSqrMag(src) / static_cast<Real64>(src.GetSize());
}
Real64 DSPUtils::MeanSqrMag(const VecCplx64& src) {
    return SumSqrMag(src) / static_cast<Real64>(src.GetSize());
}

Real32 DSPUtils::RootMeanSqr(const VecReal32& src) {
    // Only the root is taken in Real64; the mean beneath it has already been rounded to Real32.
    return static_cast<Real32>(MathUtils::Sqrt(static_cast<Real64>(MeanSqrMag(src))));
}
Real64 DSPUtils::RootMeanSqr(const VecReal64& src) {
    // MeanSqrMag has no VecReal64 overload, so the norm is divided by the root of the size, which
    // is the same value mathematically.
    return Norm(src) / MathUtils::Sqrt(static_cast<Real64>(src.GetSize()));
}
Real64 DSPUtils::RootMeanSqr(const VecCplx32& src) { return MathUtils::Sqrt(MeanSqrMag(src)); }
Real64 DSPUtils::RootMeanSqr(const VecCplx64& src) { return MathUtils::Sqrt(MeanSqrMag(src)); }

// ---- FFT shift ----------------------------------------------------------------------------------

namespace {

template <typename V>
void ShiftHalves(V& dst, const V& src) {
    DSPL_ASSERT(src.GetSize()>0);
    const SourceGuard<V> guard(dst, src);
    const V& s = guard.get();
    const Int32 n = s.GetSize();
    // h is half the size rounded up, the length of the part that moves to the back. For n = 5, h =
    // 3: elements 3 and 4 go to the front and element 0 lands at index 2.
    const Int32 h = n / 2 + n % 2;
    dst.Resize(n);
    // With one element h is 1, so the first Insert would start reading at index 1, past the end,
    // for a count of 0. The copy avoids that call.
    if (n == 1) {
        dst[0] = s[0];
        return;
    }
    VecUtils::Insert(dst, 0, s, h, n - h);
    VecUtils::Insert(dst, n - h, s, 0, h);
}

template <typename V>
void ShiftHalvesInPlace(V& x) {
    // The halves differ in length when the size is odd, so they can't simply be exchanged; the
    // shift reads from a full copy. For odd sizes a second shift does not undo the first: [3 4 0 1
    // 2] becomes [1 2 3 4 0].
    const V copy(x);
    ShiftHalves(x, copy);
}

}  // namespace

void DSPUtils::FFTShift(VecReal32& dst, const VecReal32& src) { ShiftHalves(dst, src); }
void DSPUtils::FFTShift(VecReal64& dst, const VecReal64& src) { ShiftHalves(dst, src); }
void DSPUtils::FFTShift(VecCplx32& dst, const VecCplx32& src) { ShiftHalves(dst, src); }
void DSPUtils::FFTShift(VecCplx64& dst, const VecCplx64& src) { ShiftHalves(dst, src); }
void DSPUtils::FFTShift(VecInt32& dst, const VecInt32& src) { ShiftHalves(dst, src); }
void DSPUtils::FFTShift(VecReal32& x) { ShiftHalvesInPlace(x); }
void DSPUtils::FFTShift(VecReal64& x) { ShiftHalvesInPlace(x); }
void DSPUtils::FFTShift(VecCplx32& x) { ShiftHalvesInPlace(x); }
void DSPUtils::FFTShift(VecCplx64& x) { ShiftHalvesInPlace(x); }

// ---- Polar forms and phase ----------------------------------------------------------------------

void DSPUtils::CartToPolar(VecReal32& mag, VecReal32& phase, const VecCplx32& src) {
    const Int32 n = src.GetSize();
    // Both outputs are filled by one kernel call, so mag and phase must be two different vectors.
    mag.Resize(n);
    phase.Resize(n);
    TL::CartToPolar_32fc(src.GetPtr(0), mag.GetPtr(0), phase.GetPtr(0), n);
}

void DSPUtils::PolarToCart(VecCplx32& dst, const VecReal32& srcMag, const VecReal32& srcPhase) {
    DSPL_ASSERT(srcMag.GetSize()==srcPhase.GetSize());
    const Int32 n = srcMag.GetSize();
    dst.Resize(n);
    TL::PolarToCart_32fc(srcMag.GetPtr(0), srcPhase.GetPtr(0), dst.GetPtr(0), n);
}

void DSPUtils::Phase(VecReal32& dst, const VecCplx32& src) {
    const Int32 n = src.GetSize();
    dst.Resize(n);
    TL::Phase_32fc(src.GetPtr(0), dst.GetPtr(0), n);
}
void DSPUtils::Phase(VecReal64& dst, const VecCplx64& src) {
    const Int32 n = src.GetSize();
    dst.Resize(n);
    TL::Phase_64fc(src.GetPtr(0), dst.GetPtr(0), n);
}

namespace {

// Whole turns removed in Real64, applied in the element type; then one more turn when the
// value still lies beyond pi.
template <typename V, typename T>
void MapPhaseT(V& x, T pi, T twoPi) {
    const Int32 n = x.GetSize();
    for (Int32 i = 0; i < n; ++i) {
        T v = x[i];
        if (v > 0) {
            // The turn count is formed in Real64 to limit rounding for large Real32 phases. 7.0
            // holds one whole turn and becomes about 0.717; 4.0 holds none and is left to the step
            // below. Zero and NaN match neither branch.
            v -= static_cast<T>(std::floor(static_cast<Real64>(v) / kTwoPi64) * kTwoPi64);
        } else if (v < 0) {
            // Negative values are negated before floor, so they round towards zero like the
            // positive ones. A plain floor would add a turn to -1.0 as well.
            v += static_cast<T>(std::floor(-static_cast<Real64>(v) / kTwoPi64) * kTwoPi64);
        }
        // The value now lies within one turn of zero, so a single correction is enough: 4.0
        // becomes about -2.283. The strict comparisons keep pi and -pi where they are.
        if (v > pi) {
            v -= twoPi;
        } else if (v < -pi) {
            v += twoPi;
        }
        x[i] = v;
    }
}

template <typename V, typename T>
void UnwrapRunning(V& dst, const V& src, T period) {
    DSPL_ASSERT(src.GetSize() >1);
    const Int32 n = src.GetSize();
    dst.Resize(n);  // same size: a destination that is the source keeps its values
    const T half = period / 2;
    // prev and cur hold source values, read before dst[i] is written. That is what lets dst be
    // src.
    T prev = src[0];
    dst[0] = prev;
    T k = 0;
    for (Int32 i = 1; i < n; ++i) {
        const T cur = src[i];
        const T d = cur - prev;
        // The step is measured between raw source values and k gathers the corrections. With
        // period 2 pi, a step from 3.0 to -3.0 is -6.0, so k grows by 6.283 and the output is
        // 3.283. A step of exactly half a period changes nothing, and a larger one moves k by one
        // period only.
        if (std::fabs(d) > half) k += d > 0 ? -period : period;
        dst[i] = cur + k;
        prev = cur;
    }
}

// Brings e within [-period/2, period/2] by whole periods, moving the offset k alike. The usual
// case (a few periods) subtracts one at a time like the reference loop; far-off, infinite or
// NaN steps and a period that is not positive take the closed form, so no input can make the
// loop run away.
template <typename T>
void FoldStep(T& e, T& k, T period) {
    const T half = period / 2;
    constexpr int kMaxSteps = 64;
    // This bound also limits the subtracting loops to about 64 passes.
    const bool small = period > 0 && std::fabs(e) < kMaxSteps * period;
    // An e exactly at a limit stays, and a NaN e fails both tests, leaving e and k unchanged.
    if (e > half) {
        if (small) {
            while (e > half) {
                e -= period;
                k -= period;
            }
        } else {
            // m is the smallest number of periods that brings e down to half or less. With period
            // 1 and e = 70.3, ceil(69.8) = 70 and e becomes 0.3.
            const T m = std::ceil((e - half) / period);
            e -= m * period;
            k -= m * period;
        }
    } else if (e < -half) {
        if (small) {
            while (e < -half) {
                e += period;
                k += period;
            }
        } else {
            // Mirror of the case above: e = -70.3 with period 1 gives m = 70 and leaves -0.3.
            const T m = std::ceil((-half - e) / period);
            e += m * period;
            k += m * period;
        }
    }
}

// Walks forward from refIndex to the end, then backward to the start, adding up the offset k in
// each direction. With period 1, refIndex 0 and refPhase 2, {0.9, 0.1} becomes {1.9, 2.1}: k is 1
// after the first element and 2 after the second.
template <typename V, typename T>
void UnwrapAround(V& x, Int32 refIndex, T refPhase, T period) {
    const Int32 size = x.GetSize();
    DSPL_ASSERT(size >1);
    DSPL_ASSERT(refIndex >= 0);
    DSPL_ASSERT(refIndex < size);
    T previous = refPhase;
    T k = 0;
    for (Int32 i = refIndex; i < size; ++i) {
        const T v = x[i];
        T e = v - previous;
        FoldStep(e, k, period);
        // previous keeps the value before correction, because k already carries all earlier
        // offsets. Storing the corrected value would count them twice.
        previous = v;
        x[i] = v + k;
    }
    // The forward pass has already corrected x[refIndex]. The first backward step is measured
    // against that corrected value, so k must restart at 0; it finds the whole offset again from
    // there.
    previous = x[refIndex];
    k = 0;
    for (Int32 i = refIndex - 1; i >= 0; --i) {
        const T v = x[i];
        T e = v - previous;
        FoldStep(e, k, period);
        previous = v;
        x[i] = v + k;
    }
}

}  // namespace

void DSPUtils::MapPhase(VecReal32& x) { MapPhaseT(x, kPi32, kTwoPi32); }
void DSPUtils::MapPhase(VecReal64& x) { MapPhaseT(x, kPi64, kTwoPi64); }

void DSPUtils::Unwrap(VecReal32& dst, const VecReal32& src, Real32 period) { UnwrapRunning(dst, src, period); }
void DSPUtils::Unwrap(VecReal64& dst, const VecReal64& src, Real64 period) { UnwrapRunning(dst, src, period); }

void DSPUtils::PhaseAndUnwrap(VecReal32& dst, const VecCplx32& src) {
    Phase(dst, src);
    // Unwrapping in place works because UnwrapRunning reads each element before overwriting it.
    // Its assertion also means src needs at least two samples.
    UnwrapRunning(dst, dst, kTwoPi32);
}
void DSPUtils::PhaseAndUnwrap(VecReal64& dst, const VecCplx64& src) {
    Phase(dst, src);
    UnwrapRunning(dst, dst, kTwoPi64);
}

void DSPUtils::Unwrap(VecReal32& x, Int32 refIndex, Real32 refPhase, Real32 period) {
    UnwrapAround(x, refIndex, refPhase, period);
}
void DSPUtils::Unwrap(VecReal64& x, Int32 refIndex, Real64 refPhase, Real64 period) {
    UnwrapAround(x, refIndex, refPhase, period);
}

void DSPUtils::RotatePhase(VecCplx32& x, Real32 angle) {
    const Real64 a = static_cast<Real64>(angle);
    // The factor is computed once for the whole vector. An angle of pi / 2 multiplies by j, up to
    // rounding, turning 1 + 0j into 0 + 1j.
    x.Mul(Cplx32(static_cast<Real32>(MathUtils::Cos(a)), static_cast<Real32>(MathUtils::Sin(a))));
}
void DSPUtils::RotatePhase(VecCplx64& x, Real64 angle) {
    x.Mul(Cplx64(MathUtils::Cos(angle), MathUtils::Sin(angle)));
}

// ---- Sequences ----------------------------------------------------------------------------------

namespace {

template <typename V>
void CumSumT(V& dst, const V& src) {
    const Int32 n = src.GetSize();
    dst.Resize(n);  // same size: a destination that is the source keeps its values
    // Leaves before src[0] is read, which an empty vector does not have.
    if (n == 0) return;
    auto acc = src[0];
    dst[0] = acc;
    for (Int32 i = 1; i < n; ++i) {
        acc += src[i];
        dst[i] = acc;
    }
}

template <typename V, typename T, typename MeanKernel>
void MovingAverageT(V& dst, const V& src, Int32 n, MeanKernel mean) {
    DSPL_ASSERT(n>=1);
    const SourceGuard<V> guard(dst, src);
    const V& s = guard.get();
    const Int32 len = s.GetSize();
    const bool odd = (n % 2) != 0;
    // h is how far the window reaches back. For n = 5 it covers j - 2 to j + 2, for n = 4 it
    // covers j - 2 to j + 1.
    const Int32 h = odd ? (n - 1) / 2 : n / 2;
    // The last centre whose window still ends inside the data. With len = 10 it is 7 for n = 5 and
    // 8 for n = 4; both windows end at index 9.
    const Int32 last = odd ? len - 1 - h : len - h;
    // Copying first gives the uncovered edges their source values; the loop then overwrites the
    // covered centres only.
    dst = s;
    if (last < h) return;
    for (Int32 j = h; j <= last; ++j) {
        T m = 0;
        // Each mean is computed afresh from s, never from dst, so finished averages don't feed
        // later ones and no rounding error is carried along. The cost grows with len times n.
        mean(s.GetPtr(j - h), n, &m);
        dst[j] = m;
    }
}

}  // namespace

void DSPUtils::CumSum(VecReal32& dst, const VecReal32& src) { CumSumT(dst, src); }
void DSPUtils::CumSum(VecReal64& dst, const VecReal64& src) { CumSumT(dst, src); }

void DSPUtils::MovingAverage(VecReal32& dst, const VecReal32& src, Int32 n) {
    MovingAverageT<VecReal32, Real32>(dst, src, n, TL::Mean_32f);
}
void DSPUtils::MovingAverage(VecReal64& dst, const VecReal64& src, Int32 n) {
    MovingAverageT<VecReal64, Real64>(dst, src, n, TL::Mean_64f);
}

Real32 DSPUtils::GetArbPointValue(const VecReal32& src, Real64 offset) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(offset<len);
    DSPL_ASSERT(offset>=0);
    const Int32 intIndex = static_cast<Int32>(std::floor(offset));
    DSPL_ASSERT(intIndex<=len-1);
    // A right-hand neighbour exists here: {1, 3, 7} at 0.5 gives 1 + 2 * 0.5 = 2.
    if (intIndex < len - 1) {
        const Real32 frac = static_cast<Real32>(offset - intIndex);
        return src[intIndex] + (src[intIndex + 1] - src[intIndex]) * frac;
    }
    // Within the last unit interval: the last segment extended.
    const Real32 frac = static_cast<Real32>(offset - intIndex + 1);
    // frac is counted from the sample before the last, so it runs from 1 up to 2. {1, 3, 7} at 2.0
    // gives 7 and at 2.5 gives 3 + 4 * 1.5 = 9.
    return src[intIndex - 1] + (src[intIndex] - src[intIndex - 1]) * frac;
}

// The integral of the linear interpolant from start to stop, stop clipped to the last sample.
// Any 0 <= start <= stop < size is accepted (a range that lies in one interval or starts below
// index 1 included).
Real64 DSPUtils::Integrate(const VecReal32& src, Real64 start, Real64 stop) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len>=2);
    DSPL_ASSERT(start>=0 && start<=stop);
    DSPL_ASSERT(stop<len);
    const Real64 a = start;
    const Real64 b = stop < len - 1 ? stop : static_cast<Real64>(len - 1);
    // Catches an empty range, and also one that starts beyond the last sample: with four samples,
    // 3.5 to 3.8 is clipped to b = 3 and gives 0. Past this line a < b <= len - 1, so src[ia + 1]
    // exists.
    if (!(b > a)) return 0.0;
    const Int32 ia = static_cast<Int32>(a);
    Int32 ib = static_cast<Int32>(b);
    if (ib == len - 1) ib = len - 2;  // b is the last sample: it closes interval len-2
    const Real64 fa = GetArbPointValue(src, a);
    const Real64 fb = GetArbPointValue(src, b);
    // Both ends lie on one straight segment, so a single trapezoid is exact.
    if (ia == ib) return (fa + fb) * (b - a) / 2.0;
    // Leading part up to the first sample, whole intervals, trailing part from the last one.
    Real64 sum = (fa + src[ia + 1]) * (ia + 1 - a) / 2.0;
    // Trapezoid rule over the whole intervals: the two end samples count half, the inner ones
    // fully. When ib is ia + 1 there is no whole interval to add.
    if (ib > ia + 1) {
        sum += static_cast<Real64>(src[ia + 1]) / 2.0;
        for (Int32 k = ia + 2; k <= ib - 1; ++k) sum += src[k];
        sum += static_cast<Real64>(src[ib]) / 2.0;
    }
    // For {0, 1, 2, 3, 4} from 0.5 to 3.5 the three parts are 0.375, 4 and 1.625, together 6.
    sum += (static_cast<Real64>(src[ib]) + fb) * (b - ib) / 2.0;
    return sum;
}

}  // namespace DSPL
