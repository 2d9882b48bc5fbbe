// The inner loops of the kernels on the real-time paths (sample conversions, complex products,
// magnitudes, dot products). They are plain loops like all others, compiled twice: for the
// x86-64 baseline and for AVX2, the processor picking one when the library loads. Neither
// version uses fused multiply-add, so both give bit-identical results.

#include <cmath>

#include "dspl/infra/TargetLibInternal.h"

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define TL_HOT __attribute__((target_clones("avx2", "default")))
#else
#define TL_HOT
#endif

namespace DSPL::kernels::hot {

TL_HOT void Widen16s32f(const Int16* src, Real32* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) dst[i] = static_cast<Real32>(src[i]);
}

// NaN becomes 0: the comparison x == x is false only for NaN, and the clamps let NaN through,
// so the final select decides. Clamping before rounding is exact because both bounds are
// integers.
TL_HOT void Float32To16s(const Real32* src, Int16* dst, Int32 len, bool nearest, Real32 factor) {
    constexpr Real32 lo = -32768.0f, hi = 32767.0f;
    if (nearest) {
        for (Int32 i = 0; i < len; ++i) {
            const Real32 x = src[i] * factor;
            const Real32 r = RoundHalfEvenSmall(Clamp(x, lo, hi));
            dst[i] = static_cast<Int16>(static_cast<Int32>(x == x ? r : 0.0f));
        }
    } else {
        for (Int32 i = 0; i < len; ++i) {
            const Real32 x = src[i] * factor;
            const Real32 c = Clamp(x, lo, hi);
            dst[i] = static_cast<Int16>(static_cast<Int32>(x == x ? c : 0.0f));
        }
    }
}

TL_HOT void Float32To16u(const Real32* src, UInt16* dst, Int32 len, bool nearest, Real32 factor) {
    constexpr Real32 lo = 0.0f, hi = 65535.0f;
    if (nearest) {
        for (Int32 i = 0; i < len; ++i) {
            const Real32 x = src[i] * factor;
            const Real32 r = RoundHalfEvenSmall(Clamp(x, lo, hi));
            dst[i] = static_cast<UInt16>(static_cast<Int32>(x == x ? r : 0.0f));
        }
    } else {
        for (Int32 i = 0; i < len; ++i) {
            const Real32 x = src[i] * factor;
            const Real32 c = Clamp(x, lo, hi);
            dst[i] = static_cast<UInt16>(static_cast<Int32>(x == x ? c : 0.0f));
        }
    }
}

// 2147483520 is the largest Real32 below 2^31; anything at or above 2^31 saturates.
TL_HOT void Float32To32sTrunc(const Real32* src, Int32* dst, Int32 len) {
    constexpr Real32 lo = -2147483648.0f, hiBelow = 2147483520.0f, top = 2147483648.0f;
    for (Int32 i = 0; i < len; ++i) {
        const Real32 x = src[i];
        const Int32 v = static_cast<Int32>(x == x ? Clamp(x, lo, hiBelow) : 0.0f);
        dst[i] = x >= top ? 2147483647 : v;
    }
}

TL_HOT void CplxMul32(const Real32* a, const Real32* b, Real32* d, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        const Real32 ar = a[2 * i], ai = a[2 * i + 1];
        const Real32 br = b[2 * i], bi = b[2 * i + 1];
        d[2 * i] = ar * br - ai * bi;
        d[2 * i + 1] = ar * bi + ai * br;
    }
}

// One pointer for the destination, so no alias check stands between the reads and the write of
// the same element.
TL_HOT void CplxMulInPlace32(const Real32* b, Real32* d, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        const Real32 ar = d[2 * i], ai = d[2 * i + 1];
        const Real32 br = b[2 * i], bi = b[2 * i + 1];
        d[2 * i] = ar * br - ai * bi;
        d[2 * i + 1] = ar * bi + ai * br;
    }
}

TL_HOT void CplxMulConst32(Real32 vr, Real32 vi, Real32* d, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        const Real32 ar = d[2 * i], ai = d[2 * i + 1];
        d[2 * i] = ar * vr - ai * vi;
        d[2 * i + 1] = ar * vi + ai * vr;
    }
}

// Baseline only: GCC's AVX2 version de-interleaves with cross-lane permutes and measured half
// as fast as the SSE2 shuffles.
void MagSqr32(const Real32* s, Real32* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        const Real32 re = s[2 * i], im = s[2 * i + 1];
        dst[i] = re * re + im * im;
    }
}

// Single-precision magnitudes; returns true when some result lies where the squares may have
// overflowed or lost precision to underflow (or is NaN), so that the caller recomputes those.
// Exact zeros are not suspect.
TL_HOT bool Mag32(const Real32* s, Real32* dst, Int32 len) {
    Int32 suspect = 0;
    for (Int32 i = 0; i < len; ++i) {
        const Real32 re = s[2 * i], im = s[2 * i + 1];
        const Real32 r = std::sqrt(re * re + im * im);
        dst[i] = r;
        const Real32 a = std::fabs(re) + std::fabs(im);  // 0 only for an exact zero
        // Written as one negated conjunction: a form the vectoriser accepts (NaN is suspect).
        suspect |= !(r <= kMagSafeHigh && (r >= kMagSafeLow || a == 0.0f));
    }
    return suspect != 0;
}

TL_HOT Real64 DotProd32(const Real32* a, const Real32* b, Int32 len) {
    return LaneSum<Real64>(len, [a, b](Int32 i) { return static_cast<Real64>(a[i]) * static_cast<Real64>(b[i]); });
}

TL_HOT Real64 Sum32(const Real32* s, Int32 len) {
    return LaneSum<Real64>(len, [s](Int32 i) { return static_cast<Real64>(s[i]); });
}

}  // namespace DSPL::kernels::hot
