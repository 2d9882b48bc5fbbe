// The inner loops of the kernels on the real-time paths (sample conversions, complex products,
// magnitudes, dot products). They are plain loops like all others, compiled twice: for the
// x86-64 baseline and for AVX2, the processor picking one when the library loads. Neither
// version uses fused multiply-add, so both give bit-identical results. The float-to-int16
// conversion, the magnitude and the squared magnitude also have explicit AVX2 versions (GCC's own vectorisation of
// them measured at a third of what the instructions allow), tested against the plain loops.

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dspl/infra/CpuFeatures.h"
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
namespace plain {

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

}  // namespace plain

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
// as fast as the SSE2 shuffles. Never inlined: inside the AVX2 version (which may use FMA) the
// compiler would fuse its multiply and add, and the tail would round differently.
namespace plain {

__attribute__((noinline)) void MagSqr32(const Real32* s, Real32* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        const Real32 re = s[2 * i], im = s[2 * i + 1];
        dst[i] = re * re + im * im;
    }
}

}  // namespace plain

// Single-precision magnitudes; returns true when some result lies where the squares may have
// overflowed or lost precision to underflow (or is NaN), so that the caller recomputes those.
// Exact zeros are not suspect.
namespace plain {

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

}  // namespace plain

TL_HOT Real64 DotProd32(const Real32* a, const Real32* b, Int32 len) {
    return LaneSum<Real64>(len, [a, b](Int32 i) { return static_cast<Real64>(a[i]) * static_cast<Real64>(b[i]); });
}

TL_HOT Real64 Sum32(const Real32* s, Int32 len) {
    return LaneSum<Real64>(len, [s](Int32 i) { return static_cast<Real64>(s[i]); });
}

#if defined(__x86_64__)

namespace avx2 {

#define TL_AVX2 __attribute__((target("avx2,fma")))

// Sixteen values per step, with the plain loop's results. The upper clamp is made in floating
// point (min returns its second operand for a NaN, which the ordered-compare mask then turns
// into 0); the lower one by the saturating pack: whatever lies below -32768, including the
// out-of-range marker INT32_MIN the conversion gives for -inf and large negative values,
// packs to -32768. Rounding to nearest by the converting instruction, in the current
// rounding mode like the plain loop's magic-number rounding (ties to even by default). The
// pack's lane interleave is undone by one permute.
template <bool kNearest>
TL_AVX2 inline __m256i ToInt32(const Real32* p, __m256 f) {
    const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(p), f);
    const __m256 ordered = _mm256_cmp_ps(x, x, _CMP_ORD_Q);
    const __m256 v = _mm256_and_ps(_mm256_min_ps(x, _mm256_set1_ps(32767.0f)), ordered);
    return kNearest ? _mm256_cvtps_epi32(v) : _mm256_cvttps_epi32(v);
}

template <bool kNearest>
TL_AVX2 void ToInt16Checked(const Real32* src, Int16* dst, Int32 len, __m256 f) {
    for (Int32 i = 0; i + 16 <= len; i += 16) {
        const __m256i packed = _mm256_packs_epi32(ToInt32<kNearest>(src + i, f), ToInt32<kNearest>(src + i + 8, f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
}

// The fast pass converts without clamps: every value the conversion can represent ends where
// the clamped form puts it (the pack saturates from both sides), and everything it cannot
// (NaN, infinities, |x| >= 2^31) comes out as INT32_MIN. A running minimum notes whether that
// marker (or INT32_MIN itself, just as rare) appeared; only then is the block redone by the
// clamping form above. One integer operation per vector instead of three.
template <bool kNearest>
TL_AVX2 inline __m256i ToInt32Fast(const Real32* p, __m256 f, __m256i& low) {
    const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(p), f);
    const __m256i v = kNearest ? _mm256_cvtps_epi32(x) : _mm256_cvttps_epi32(x);
    low = _mm256_min_epi32(low, v);
    return v;
}

template <bool kNearest>
TL_AVX2 void ToInt16(const Real32* src, Int16* dst, Int32 len, Real32 factor) {
    const __m256 f = _mm256_set1_ps(factor);
    const __m256i marker = _mm256_set1_epi32(INT32_MIN);
    constexpr Int32 kRun = 1024;  // values per check, so a redo stays in the first-level cache
    Int32 i = 0;
    while (i + 16 <= len) {
        const Int32 end = i + std::min(kRun, (len - i) / 16 * 16);
        __m256i low = _mm256_set1_epi32(INT32_MAX);
        Int32 k = i;
        for (; k + 32 <= end; k += 32) {
            const __m256i p0 = _mm256_packs_epi32(ToInt32Fast<kNearest>(src + k, f, low), ToInt32Fast<kNearest>(src + k + 8, f, low));
            const __m256i p1 = _mm256_packs_epi32(ToInt32Fast<kNearest>(src + k + 16, f, low), ToInt32Fast<kNearest>(src + k + 24, f, low));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), _mm256_permute4x64_epi64(p0, 0xD8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k + 16), _mm256_permute4x64_epi64(p1, 0xD8));
        }
        for (; k < end; k += 16) {
            const __m256i packed = _mm256_packs_epi32(ToInt32Fast<kNearest>(src + k, f, low), ToInt32Fast<kNearest>(src + k + 8, f, low));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), _mm256_permute4x64_epi64(packed, 0xD8));
        }
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(low, marker)) != 0) ToInt16Checked<kNearest>(src + i, dst + i, end - i, f);
        i = end;
    }
    if (i < len) plain::Float32To16s(src + i, dst + i, len - i, kNearest, factor);
}

TL_AVX2 void Float32To16s(const Real32* src, Int16* dst, Int32 len, bool nearest, Real32 factor) {
    if (nearest) ToInt16<true>(src, dst, len, factor);
    else ToInt16<false>(src, dst, len, factor);
}

// Sixteen complex values per step (two independent vectors of eight). The horizontal add forms
// im^2 + re^2, equal to the plain re^2 + im^2 (addition is commutative); sqrt is correctly
// rounded in both. The loop only notes the smallest and largest result bits as unsigned
// integers (two operations per vector): a result is non-negative or NaN, and NaN bits, of
// either sign, lie above those of every number, so the results all lie in
// [kMagSafeLow, kMagSafeHigh] exactly when those two do. Exact zeros, which are not suspect,
// are told apart afterwards, only then.
TL_AVX2 inline __m256i MagLanes(const Real32* p, Real32* out) {
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    // Lanes in the order 0 1 4 5 | 2 3 6 7.
    const __m256 r = _mm256_sqrt_ps(_mm256_hadd_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b)));
    _mm256_storeu_ps(out, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), 0xD8)));
    return _mm256_castps_si256(r);
}

// Eight complex values per vector, with the plain loop's results (a multiply per square, then
// one add: no fused multiply-add). The two halves of each 256-bit register are loaded from
// values 0-1 and 4-5 (and 2-3, 6-7) of eight, so that the in-lane horizontal add leaves the
// sums in order and no cross-lane permute is needed.
TL_AVX2 inline void MagSqrStep(const Real32* p, Real32* out) {
    const __m256 a = _mm256_loadu2_m128(p + 8, p);
    const __m256 b = _mm256_loadu2_m128(p + 12, p + 4);
    const __m256 c = _mm256_loadu2_m128(p + 24, p + 16);
    const __m256 d = _mm256_loadu2_m128(p + 28, p + 20);
    // hadd(x, y) = x0+x1, x2+x3, y0+y1, y2+y3 | x4+x5, x6+x7, y4+y5, y6+y7.
    _mm256_storeu_ps(out, _mm256_hadd_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b)));
    _mm256_storeu_ps(out + 8, _mm256_hadd_ps(_mm256_mul_ps(c, c), _mm256_mul_ps(d, d)));
}

TL_AVX2 void MagSqr32(const Real32* s, Real32* dst, Int32 len) {
    Int32 i = 0;
    for (; i + 16 <= len; i += 16) MagSqrStep(s + 2 * i, dst + i);
    if (i < len) plain::MagSqr32(s + 2 * i, dst + i, len - i);
}

TL_AVX2 bool Mag32(const Real32* s, Real32* dst, Int32 len) {
    __m256i lo = _mm256_set1_epi32(-1), hi = _mm256_setzero_si256();
    Int32 i = 0;
    for (; i + 16 <= len; i += 16) {
        const __m256i r0 = MagLanes(s + 2 * i, dst + i);
        const __m256i r1 = MagLanes(s + 2 * i + 16, dst + i + 8);
        lo = _mm256_min_epu32(lo, _mm256_min_epu32(r0, r1));
        hi = _mm256_max_epu32(hi, _mm256_max_epu32(r0, r1));
    }
    for (; i + 8 <= len; i += 8) {
        const __m256i r = MagLanes(s + 2 * i, dst + i);
        lo = _mm256_min_epu32(lo, r);
        hi = _mm256_max_epu32(hi, r);
    }
    const __m256i safeLow = _mm256_set1_epi32(static_cast<int>(std::bit_cast<UInt32>(kMagSafeLow)));
    const __m256i safeHigh = _mm256_set1_epi32(static_cast<int>(std::bit_cast<UInt32>(kMagSafeHigh)));
    // Unsigned lo >= safeLow and hi <= safeHigh, lane by lane.
    const __m256i inRange = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(lo, safeLow), lo),
                                             _mm256_cmpeq_epi32(_mm256_min_epu32(hi, safeHigh), hi));
    bool suspect = false;
    if (_mm256_movemask_epi8(inRange) != -1) {
        for (Int32 k = 0; k < i && !suspect; ++k) {
            const Real32 r = dst[k];
            suspect = !(r <= kMagSafeHigh && (r >= kMagSafeLow || (s[2 * k] == 0.0f && s[2 * k + 1] == 0.0f)));
        }
    }
    if (i < len) suspect = plain::Mag32(s + 2 * i, dst + i, len - i) || suspect;
    return suspect;
}

}  // namespace avx2

#endif

void Float32To16s(const Real32* src, Int16* dst, Int32 len, bool nearest, Real32 factor) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::Float32To16s(src, dst, len, nearest, factor);
#endif
    plain::Float32To16s(src, dst, len, nearest, factor);
}

void MagSqr32(const Real32* s, Real32* dst, Int32 len) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::MagSqr32(s, dst, len);
#endif
    plain::MagSqr32(s, dst, len);
}

bool Mag32(const Real32* s, Real32* dst, Int32 len) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::Mag32(s, dst, len);
#endif
    return plain::Mag32(s, dst, len);
}

}  // namespace DSPL::kernels::hot
