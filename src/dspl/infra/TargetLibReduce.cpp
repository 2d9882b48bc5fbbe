// Reduction kernels: extremes, means, sums, deviations, norms, dot products. Single-precision
// data accumulate in Real64, so that sums over millions of elements keep full Real32 accuracy.

#include <cmath>

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/TargetLibInternal.h"

namespace DSPL {

using namespace kernels;

namespace {

// Extremes skip NaN elements unless every element is NaN; the first occurrence wins ties.
template <typename T, bool kMax>
inline void Extreme(const T* src, Int32 len, T* value, Int32* index) {
    // The first element seeds the search, so len must be at least 1.
    T m = src[0];
    Int32 at = 0;
    for (Int32 i = 1; i < len; ++i) {
        const T x = src[i];
        const bool better = kMax ? (x > m) : (x < m);
        // m != m holds only while m is NaN and x == x only when x is not, so the first ordinary
        // number replaces a leading NaN. Afterwards a NaN x fails both tests. For a maximum over
        // {NaN, 3, 5, 5}, 3 replaces NaN, 5 replaces 3 and the second 5 is not greater, giving
        // value 5 at index 2. Build options that assume NaN never occurs would defeat this test.
        if (better || (m != m && x == x)) {
            m = x;
            at = i;
        }
    }
    *value = m;
    // Max and Min pass nullptr because they report the value alone.
    if (index) *index = at;
}

template <typename T>
inline void Max(const T* src, Int32 len, T* result) { Extreme<T, true>(src, len, result, nullptr); }
template <typename T>
inline void Min(const T* src, Int32 len, T* result) { Extreme<T, false>(src, len, result, nullptr); }

// Sum of a real array in the accumulation type Acc.
template <typename Acc, typename T>
inline Acc SumReal(const T* src, Int32 len) {
    // Each element is converted before it is added. In Real32, 16777216 + 1 rounds back to
    // 16777216, whereas a Real64 accumulator keeps the 1.
    return LaneSum<Acc>(len, [src](Int32 i) { return static_cast<Acc>(src[i]); });
}

// Sum of a complex array as Real64 or the element type: the parts are summed as one real array
// of 2 len values, alternating, so lanes of even index collect real parts.
template <typename Acc, typename T>
inline BasicCplx<Acc> SumCplx(const BasicCplx<T>* src, Int32 len) {
    // Relies on BasicCplx<T> being exactly two adjacent T values, real part first.
    const T* s = reinterpret_cast<const T*>(src);
    constexpr int kLanes = 8;
    // The lane count must stay even, or a lane would mix real and imaginary parts from one block
    // to the next. Eight lanes take four complex elements per step.
    Acc acc[kLanes] = {};
    const Int32 n = 2 * len;  // len <= 2^31 / sizeof(element) elements exist, so this fits
    Int32 i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int k = 0; k < kLanes; ++k) acc[k] += static_cast<Acc>(s[i + k]);
    }
    // Even lanes are folded into the real part and odd lanes into the imaginary part; a different
    // lane count needs new folding here.
    Acc re = (acc[0] + acc[4]) + (acc[2] + acc[6]);
    Acc im = (acc[1] + acc[5]) + (acc[3] + acc[7]);
    // Both n and the block size are even, so the remainder consists of whole pairs and s[i + 1]
    // stays in range. With len = 5, n is 10: one block covers s[0] to s[7] and this loop adds s[8]
    // and s[9].
    for (; i < n; i += 2) {
        re += static_cast<Acc>(s[i]);
        im += static_cast<Acc>(s[i + 1]);
    }
    return {re, im};
}

template <typename Acc, typename T>
inline Acc SumSquares(const T* s, Int32 n) {
    return LaneSum<Acc>(n, [s](Int32 i) {
        // Converting before multiplying matters: 1e30 squared is beyond Real32 but is an ordinary
        // 1e60 in Real64.
        const Acc x = static_cast<Acc>(s[i]);
        return x * x;
    });
}

// Sample standard deviation in two passes (mean first), which avoids the cancellation of the
// one-pass sum-of-squares form.
template <typename T>
inline Real64 StdDev(const T* src, Int32 len) {
    // For {1, 2, 3, 4} the mean is 2.5, the squared deviations add up to 5, and the result is
    // sqrt(5 / 3), about 1.291.
    const Real64 mean = SumReal<Real64>(src, len) / len;
    const Real64 ss = LaneSum<Real64>(len, [src, mean](Int32 i) {
        const Real64 d = static_cast<Real64>(src[i]) - mean;
        return d * d;
    });
    // The divisor is len - 1, so a single element would give 0 / 0; both public callers assert len
    // >= 2 beforehand.
    return std::sqrt(ss / (len - 1));
}

// Plain product sum without conjugation: (1, 2) times (3, 4) contributes (3 - 8, 4 + 6) = (-5,
// 10). The dot product of a vector with itself is therefore not its energy. LaneSum returns one
// Acc, so the two parts are gathered in separate passes over the data.
template <typename Acc, typename T>
inline BasicCplx<Acc> DotCplx(const BasicCplx<T>* a, const BasicCplx<T>* b, Int32 len) {
    const Acc re = LaneSum<Acc>(len, [a, b](Int32 i) {
        return static_cast<Acc>(a[i].re) * static_cast<Acc>(b[i].re) - static_cast<Acc>(a[i].im) * static_cast<Acc>(b[i].im);
    });
    const Acc im = LaneSum<Acc>(len, [a, b](Int32 i) {
        return static_cast<Acc>(a[i].re) * static_cast<Acc>(b[i].im) + static_cast<Acc>(a[i].im) * static_cast<Acc>(b[i].re);
    });
    return {re, im};
}

}  // namespace

// ---- Extremes ----------------------------------------------------------------------------------

void TargetLib::Max_16s(const Int16* src, Int32 len, Int16* result) { TL_REQUIRE(len, src, result); Max(src, len, result); }
// For integer types the NaN test in Extreme is constantly false and only the comparison decides.
void TargetLib::Max_32s(const Int32* src, Int32 len, Int32* result) { TL_REQUIRE(len, src, result); Max(src, len, result); }
void TargetLib::Max_32f(const Real32* src, Int32 len, Real32* result) { TL_REQUIRE(len, src, result); Max(src, len, result); }
void TargetLib::Max_64f(const Real64* src, Int32 len, Real64* result) { TL_REQUIRE(len, src, result); Max(src, len, result); }
void TargetLib::Min_16s(const Int16* src, Int32 len, Int16* result) { TL_REQUIRE(len, src, result); Min(src, len, result); }
void TargetLib::Min_32s(const Int32* src, Int32 len, Int32* result) { TL_REQUIRE(len, src, result); Min(src, len, result); }
void TargetLib::Min_32f(const Real32* src, Int32 len, Real32* result) { TL_REQUIRE(len, src, result); Min(src, len, result); }
void TargetLib::Min_64f(const Real64* src, Int32 len, Real64* result) { TL_REQUIRE(len, src, result); Min(src, len, result); }

// Here index is listed among the required arguments, although Extreme itself accepts a null one.
// The reported position is zero-based.
void TargetLib::MaxIndx_16s(const Int16* src, Int32 len, Int16* value, Int32* index) { TL_REQUIRE(len, src, value, index); Extreme<Int16, true>(src, len, value, index); }
void TargetLib::MaxIndx_32s(const Int32* src, Int32 len, Int32* value, Int32* index) { TL_REQUIRE(len, src, value, index); Extreme<Int32, true>(src, len, value, index); }
void TargetLib::MaxIndx_32f(const Real32* src, Int32 len, Real32* value, Int32* index) { TL_REQUIRE(len, src, value, index); Extreme<Real32, true>(src, len, value, index); }
void TargetLib::MaxIndx_64f(const Real64* src, Int32 len, Real64* value, Int32* index) { TL_REQUIRE(len, src, value, index); Extreme<Real64, true>(src, len, value, index); }
// The minimum search differs only in the kMax flag, so ties again go to the lowest index.
void TargetLib::MinIndx_16s(const Int16* src, Int32 len, Int16* value, Int32* index) { TL_REQUIRE(len, src, value, index); Extreme<Int16, false>(src, len, value, index); }
void TargetLib::MinIndx_32s(const Int32* src, Int32 len, Int32* value, Int32* index) { TL_REQUIRE(len, src, value, index); Extreme<Int32, false>(src, len, value, index); }
void TargetLib::MinIndx_32f(const Real32* src, Int32 len, Real32* value, Int32* index) { TL_REQUIRE(len, src, value, index); Extreme<Real32, false>(src, len, value, index); }
void TargetLib::MinIndx_64f(const Real64* src, Int32 len, Real64* value, Int32* index) { TL_REQUIRE(len, src, value, index); Extreme<Real64, false>(src, len, value, index); }

// ---- Means and sums --------------------------------------------------------------------------

void TargetLib::Mean_32f(const Real32* src, Int32 len, Real32* result) {
    TL_REQUIRE(len, src, result);
    *result = static_cast<Real32>(hot::Sum32(src, len) / len);
}

void TargetLib::Mean_64f(const Real64* src, Int32 len, Real64* result) {
    TL_REQUIRE(len, src, result);
    *result = SumReal<Real64>(src, len) / len;
}

void TargetLib::Mean_32fc(const Cplx32* src, Int32 len, Cplx32* result) {
    TL_REQUIRE(len, src, result);
    // The sum stays in Real64 until after the division. Two real parts of 3e38 add up to 6e38, too
    // large for Real32, yet their mean of 3e38 still fits.
    const Cplx64 s = SumCplx<Real64>(src, len);
    *result = Cplx32(static_cast<Real32>(s.re / len), static_cast<Real32>(s.im / len));
}

void TargetLib::Mean_64fc(const Cplx64* src, Int32 len, Cplx64* result) {
    TL_REQUIRE(len, src, result);
    const Cplx64 s = SumCplx<Real64>(src, len);
    *result = Cplx64(s.re / len, s.im / len);
}

void TargetLib::Sum_16s(const Int16* src, Int32 len, Int16* result) {
    TL_REQUIRE(len, src, result);
    // Only the final total is clamped, not the running sum. {30000, 30000, -50000} gives 10000;
    // clamping at each step would give 32767 - 50000 = -17233.
    Int64 s = 0;
    for (Int32 i = 0; i < len; ++i) s += src[i];
    *result = Saturate<Int16>(s);
}

void TargetLib::Sum_32s(const Int32* src, Int32 len, Int32* result) {
    TL_REQUIRE(len, src, result);
    Int64 s = 0;  // 2^31 elements of 2^31 fit in 63 bits
    // An intermediate total may leave the Int32 range and come back without loss; a final total of
    // 4000000000 is reported as 2147483647.
    for (Int32 i = 0; i < len; ++i) s += src[i];
    *result = Saturate<Int32>(s);
}

void TargetLib::Sum_32f(const Real32* src, Int32 len, Real32* result) {
    TL_REQUIRE(len, src, result);
    *result = static_cast<Real32>(hot::Sum32(src, len));
}

void TargetLib::Sum_64f(const Real64* src, Int32 len, Real64* result) {
    TL_REQUIRE(len, src, result);
    *result = SumReal<Real64>(src, len);
}

void TargetLib::Sum_32fc(const Cplx32* src, Int32 len, Cplx32* result) {
    // The sum is narrowed to single precision once, after both parts are complete, so rounding to
    // Real32 does not build up per element.
    TL_REQUIRE(len, src, result);
    *result = Cplx32(SumCplx<Real64>(src, len));
}

void TargetLib::Sum_64fc(const Cplx64* src, Int32 len, Cplx64* result) {
    TL_REQUIRE(len, src, result);
    *result = SumCplx<Real64>(src, len);
}

// ---- Deviation and norms ---------------------------------------------------------------------

void TargetLib::StdDev_32f(const Real32* src, Int32 len, Real32* result) {
    // Checked in addition to the general argument test, because the sample formula needs two
    // elements even though other reductions here work with one.
    DSPL_ASSERT(len>=2);
    TL_REQUIRE(len, src, result);
    *result = static_cast<Real32>(StdDev(src, len));
}

void TargetLib::StdDev_64f(const Real64* src, Int32 len, Real64* result) {
    DSPL_ASSERT(len>=2);
    TL_REQUIRE(len, src, result);
    *result = StdDev(src, len);
}

void TargetLib::Norm_L2_32f(const Real32* src, Int32 len, Real32* result) {
    // The root is taken in Real64 and only then narrowed, so {3, 4} gives 5 and squares beyond the
    // Real32 range do no harm if the norm itself fits.
    TL_REQUIRE(len, src, result);
    *result = static_cast<Real32>(std::sqrt(SumSquares<Real64>(src, len)));
}

void TargetLib::Norm_L2_64f(const Real64* src, Int32 len, Real64* result) {
    TL_REQUIRE(len, src, result);
    *result = std::sqrt(SumSquares<Real64>(src, len));
}

void TargetLib::Norm_L2_32fc64f(const Cplx32* src, Int32 len, Real64* result) {
    // |z|^2 is re^2 + im^2, so the norm of len complex values equals that of 2 len reals in a row;
    // the single element (3, 4) gives 5. The cast needs the same adjacent layout as SumCplx.
    TL_REQUIRE(len, src, result);
    *result = std::sqrt(SumSquares<Real64>(reinterpret_cast<const Real32*>(src), 2 * len));
}

void TargetLib::Norm_L2_64fc64f(const Cplx64* src, Int32 len, Real64* result) {
    TL_REQUIRE(len, src, result);
    *result = std::sqrt(SumSquares<Real64>(reinterpret_cast<const Real64*>(src), 2 * len));
}

// ---- Dot products --------------------------------------------------------------------------

void TargetLib::DotProd_32f(const Real32* a, const Real32* b, Int32 len, Real32* result) {
    TL_REQUIRE(len, a, b, result);
    *result = static_cast<Real32>(hot::DotProd32(a, b, len));
}

void TargetLib::DotProd_64f(const Real64* a, const Real64* b, Int32 len, Real64* result) {
    // Products are formed and accumulated in Real64, the element type, so no conversion is
    // involved.
    TL_REQUIRE(len, a, b, result);
    *result = LaneSum<Real64>(len, [a, b](Int32 i) { return a[i] * b[i]; });
}

void TargetLib::DotProd_32fc(const Cplx32* a, const Cplx32* b, Int32 len, Cplx32* result) {
    // Neither operand is conjugated; a caller wanting the Hermitian product must conjugate one of
    // them first.
    TL_REQUIRE(len, a, b, result);
    *result = Cplx32(DotCplx<Real64>(a, b, len));
}

void TargetLib::DotProd_64fc(const Cplx64* a, const Cplx64* b, Int32 len, Cplx64* result) {
    TL_REQUIRE(len, a, b, result);
    *result = DotCplx<Real64>(a, b, len);
}

void TargetLib::DotProd_32f32fc(const Real32* a, const Cplx32* b, Int32 len, Cplx32* result) {
    TL_REQUIRE(len, a, b, result);
    // A real factor scales both parts independently, so two real sums suffice. Casting a[i]
    // promotes the whole product to Real64 before it is rounded.
    const Real64 re = LaneSum<Real64>(len, [a, b](Int32 i) { return static_cast<Real64>(a[i]) * b[i].re; });
    const Real64 im = LaneSum<Real64>(len, [a, b](Int32 i) { return static_cast<Real64>(a[i]) * b[i].im; });
    *result = Cplx32(static_cast<Real32>(re), static_cast<Real32>(im));
}

void TargetLib::DotProd_16s(const Int16* a, const Int16* b, Int32 len, Real32* result) {
    TL_REQUIRE(len, a, b, result);
    // Exact in 64-bit integers: each product is below 2^30 and at most 2^31 of them.
    Int64 s = 0;
    // The largest product, -32768 times -32768, is 2^30 and fits Int32, so only the running sum
    // needs 64 bits. Rounding can occur solely in the closing conversion to Real32: a total of
    // 16777217 is returned as 16777216.
    for (Int32 i = 0; i < len; ++i) s += static_cast<Int32>(a[i]) * static_cast<Int32>(b[i]);
    *result = static_cast<Real32>(s);
}

}  // namespace DSPL
