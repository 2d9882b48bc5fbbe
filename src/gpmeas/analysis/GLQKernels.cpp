#include "gpmeas/analysis/GLQKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dspl/infra/CpuFeatures.h"

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define GLQ_HOT __attribute__((target_clones("avx2", "default")))
#else
#define GLQ_HOT
#endif

namespace DSPL::glq {

namespace {

constexpr Int32 kBlock = 8;
constexpr Real32 kLogGuard = 9.99994610111476e-41f;

// Natural logarithm of a normal positive float: x = 2^e m with m in [sqrt(1/2), sqrt(2)),
// log(m) from the minimax polynomial of the classic single-precision logarithm (peak relative
// error below 1e-7 on that interval), e ln 2 split in two parts so that it adds exactly.
inline Real32 LogNormal(Real32 x) {
    const std::uint32_t ix = std::bit_cast<std::uint32_t>(x);
    const std::int32_t e = static_cast<std::int32_t>(ix - 0x3f3504f3u) >> 23;
    const Real32 m = std::bit_cast<Real32>(ix - (static_cast<std::uint32_t>(e) << 23));
    const Real32 f = m - 1.0f;
    const Real32 z = f * f;
    Real32 y = 7.0376836292e-2f;
    y = y * f - 1.1514610310e-1f;
    y = y * f + 1.1676998740e-1f;
    y = y * f - 1.2420140846e-1f;
    y = y * f + 1.4249322787e-1f;
    y = y * f - 1.6668057665e-1f;
    y = y * f + 2.0000714765e-1f;
    y = y * f - 2.4999993993e-1f;
    y = y * f + 3.3333331174e-1f;
    y = y * f * z;
    const Real32 ef = static_cast<Real32>(e);
    y += -2.12194440e-4f * ef;
    y += -0.5f * z;
    return (f + y) + 0.693359375f * ef;
}

inline void WindowInPlace(Real32* __restrict x, const Real32* __restrict window, Int32 n) {
    Int32 i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (Int32 j = 0; j < kBlock; ++j) x[i + j] *= window[i + j];
    }
    for (; i < n; ++i) x[i] *= window[i];
}

// Normal, positive and finite: 2^-126 <= x < inf.
inline bool IsNormalPositive(Real32 x) {
    return std::bit_cast<std::uint32_t>(x) - 0x00800000u < 0x7f000000u;
}

}  // namespace

GLQ_HOT void PremultiplyTabulated(Real32* __restrict x, const Real32* __restrict window,
                                  const Cplx32* __restrict pre, Cplx32* __restrict dst, Int32 n) {
    if (window != nullptr) WindowInPlace(x, window, n);
    Int32 i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (Int32 j = 0; j < kBlock; ++j) {
            dst[i + j].re = x[i + j] * pre[i + j].re;
            dst[i + j].im = x[i + j] * pre[i + j].im;
        }
    }
    for (; i < n; ++i) {
        dst[i].re = x[i] * pre[i].re;
        dst[i].im = x[i] * pre[i].im;
    }
}

GLQ_HOT void PremultiplyFactored(Real32* __restrict x, const Real32* __restrict window,
                                 const Cplx32* __restrict base, const Cplx32* __restrict coarse,
                                 const Cplx32* __restrict fine, Cplx32* __restrict dst, Int32 n) {
    constexpr Int32 kFine = 64;
    if (window != nullptr) WindowInPlace(x, window, n);
    Int32 start = 0, a = 0;
    for (; start + kFine <= n; start += kFine, ++a) {
        const Real32 cr = coarse[a].re, ci = coarse[a].im;
        const Cplx32* bp = base + start;
        const Real32* xp = x + start;
        Cplx32* dp = dst + start;
        for (Int32 b = 0; b < kFine; ++b) {
            const Real32 dr = fine[b].re * cr - fine[b].im * ci;
            const Real32 di = fine[b].re * ci + fine[b].im * cr;
            const Real32 tr = bp[b].re * dr - bp[b].im * di;
            const Real32 ti = bp[b].re * di + bp[b].im * dr;
            dp[b].re = xp[b] * tr;
            dp[b].im = xp[b] * ti;
        }
    }
    if (start < n) {
        const Real32 cr = coarse[a].re, ci = coarse[a].im;
        for (Int32 i = start; i < n; ++i) {
            const Int32 b = i - start;
            const Real32 dr = fine[b].re * cr - fine[b].im * ci;
            const Real32 di = fine[b].re * ci + fine[b].im * cr;
            const Real32 tr = base[i].re * dr - base[i].im * di;
            const Real32 ti = base[i].re * di + base[i].im * dr;
            dst[i].re = x[i] * tr;
            dst[i].im = x[i] * ti;
        }
    }
}

GLQ_HOT void AddInPlace(const Cplx32* __restrict src, Cplx32* __restrict acc, Int32 n) {
    for (Int32 k = 0; k < n; ++k) {
        acc[k].re += src[k].re;
        acc[k].im += src[k].im;
    }
}

GLQ_HOT void MultiplyInPlace(const Cplx32* __restrict h, Cplx32* __restrict srcDst, Int32 n) {
    Int32 k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        for (Int32 j = 0; j < kBlock; ++j) {
            const Cplx32 a = srcDst[k + j], b = h[k + j];
            srcDst[k + j].re = a.re * b.re - a.im * b.im;
            srcDst[k + j].im = a.re * b.im + a.im * b.re;
        }
    }
    for (; k < n; ++k) {
        const Cplx32 a = srcDst[k], b = h[k];
        srcDst[k].re = a.re * b.re - a.im * b.im;
        srcDst[k].im = a.re * b.im + a.im * b.re;
    }
}

GLQ_HOT void MagSqrGain(const Cplx32* __restrict s, const Real32* __restrict gain, Real32* __restrict power,
                        Int32 n) {
    Int32 k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        for (Int32 j = 0; j < kBlock; ++j) {
            const Cplx32 a = s[k + j];
            power[k + j] = (a.re * a.re + a.im * a.im) * gain[k + j];
        }
    }
    for (; k < n; ++k) power[k] = (s[k].re * s[k].re + s[k].im * s[k].im) * gain[k];
}

namespace {

// 10 / ln 10.
constexpr Real32 kDbPerNeper = 4.342944819032518f;

// Rare (zero, subnormal, negative, infinite or NaN power): the library logarithm for those.
void FixUpSpecialPowers(const Real32* p, Real32* dst, Int32 n) {
    for (Int32 i = 0; i < n; ++i) {
        const Real32 v = p[i] + kLogGuard;
        if (!IsNormalPositive(v)) dst[i] = 10.0f * std::log10(v) + 30.0f;
    }
}

// e^(-j 2 pi t / 7) = kCos7[t] - j kSin7[t].
constexpr Real32 kCos7[7] = {1.0f, 0.62348980185873353f, -0.22252093395631440f, -0.90096886790241913f,
                             -0.90096886790241913f, -0.22252093395631440f, 0.62348980185873353f};
constexpr Real32 kSin7[7] = {0.0f, 0.78183148246802981f, 0.97492791218182361f, 0.43388373911755812f,
                             -0.43388373911755812f, -0.97492791218182361f, -0.78183148246802981f};

// SplitSeven for the points j0 <= j < j1 of each row; point j of chunk c is fetch(c, j).
template <typename Fetch>
void SplitSevenRange(Int32 Q, Int32 chunks, const Cplx32* tw, Cplx32* out, Int32 j0, Int32 j1, Fetch fetch) {
    for (Int32 j = j0; j < j1; ++j) {
        Real32 re[7], im[7];
        for (Int32 r = 0; r < 7; ++r) {
            Real32 sr = 0.0f, si = 0.0f;
            for (Int32 c = 0; c < chunks; ++c) {
                const Cplx32 v = fetch(c, j);
                const Int32 t = (c * r) % 7;
                sr += v.re * kCos7[t] + v.im * kSin7[t];
                si += v.im * kCos7[t] - v.re * kSin7[t];
            }
            re[r] = sr;
            im[r] = si;
        }
        out[j] = Cplx32(re[0], im[0]);
        for (Int32 p = 1; p <= 3; ++p) {
            const Cplx32 w = tw[static_cast<std::int64_t>(p - 1) * Q + j];
            const Int32 m = 7 - p;
            out[static_cast<std::int64_t>(p) * Q + j] = Cplx32(re[p] * w.re - im[p] * w.im, re[p] * w.im + im[p] * w.re);
            out[static_cast<std::int64_t>(m) * Q + j] = Cplx32(re[m] * w.re + im[m] * w.im, im[m] * w.re - re[m] * w.im);
        }
    }
}

// Point j of chunk c of a stored block.
struct BlockPoint {
    const Cplx32* y;
    std::int64_t q;
    Cplx32 operator()(Int32 c, Int32 j) const { return y[c * q + j]; }
};

// The same of a block made on the fly: x (windowed) times pre, zero from n on.
struct ProductPoint {
    const Real32* x;
    const Cplx32* pre;
    Int32 n;
    Int32 q;
    Cplx32 operator()(Int32 c, Int32 j) const {
        const std::int64_t at = static_cast<std::int64_t>(c) * q + j;
        return at < n ? Cplx32(x[at] * pre[at].re, x[at] * pre[at].im) : Cplx32(0.0f, 0.0f);
    }
};

void InterleaveSevenPowerRange(const Cplx32* rows, Int32 Q, const Real32* gain, Real32* power, Int32 k0, Int32 k1) {
    for (Int32 k = k0; k < k1; ++k) {
        const Cplx32 v = rows[SevenRowIndex(k, Q)];
        power[k] = (v.re * v.re + v.im * v.im) * gain[k];
    }
}

}  // namespace

namespace plain {

GLQ_HOT void WattToDbm(const Real32* __restrict p, Real32* __restrict dst, Int32 n) {
    constexpr Int32 kWide = kBlock;
    // Per-lane flags of values the polynomial does not cover, combined once at the end.
    std::uint32_t bad[kWide] = {};
    Int32 k = 0;
    for (; k + kWide <= n; k += kWide) {
        for (Int32 j = 0; j < kWide; ++j) {
            const Real32 v = p[k + j] + kLogGuard;
            bad[j] |= IsNormalPositive(v) ? 0u : 1u;
            dst[k + j] = kDbPerNeper * LogNormal(v) + 30.0f;
        }
    }
    std::uint32_t special = 0;
    for (; k < n; ++k) {
        const Real32 v = p[k] + kLogGuard;
        special |= IsNormalPositive(v) ? 0u : 1u;
        dst[k] = kDbPerNeper * LogNormal(v) + 30.0f;
    }
    for (Int32 j = 0; j < kWide; ++j) special |= bad[j];
    if (special != 0) FixUpSpecialPowers(p, dst, n);
}

// A point off the bitmap increments one of eight dummy cells instead, chosen by masks rather
// than a branch (levels near the top or bottom row fall in and out at random, and mispredicted
// branches would cost more than the increments). The eight dummies keep a run of misses from
// chaining through one memory cell.
void AccumulateHits(const Int32* rows, Int32 width, Int32 pointsPerColumn, Real32* bitmap) {
    Real32 dummy[kBlock] = {};
    const std::uintptr_t cells = reinterpret_cast<std::uintptr_t>(bitmap);
    const std::uintptr_t spare = reinterpret_cast<std::uintptr_t>(dummy);
    const Int32* r = rows;
    for (Int32 col = 0; col < width; ++col) {
        for (Int32 j = 0; j < pointsPerColumn; ++j, ++r) {
            const std::int64_t row = *r;
            const std::uintptr_t miss = static_cast<std::uintptr_t>(row >> 63);  // all ones below row 0
            const std::uintptr_t hit = cells + static_cast<std::uintptr_t>(row * width + col) * sizeof(Real32);
            const std::uintptr_t off = spare + static_cast<std::uintptr_t>(col & (kBlock - 1)) * sizeof(Real32);
            *reinterpret_cast<Real32*>((hit & ~miss) | (off & miss)) += 1.0f;
        }
    }
    // The dummies are written through integer-made pointers: keep the stores.
    asm volatile("" : : "r"(dummy) : "memory");
}

void SplitSeven(const Cplx32* y, Int32 Q, Int32 chunks, const Cplx32* tw, Cplx32* out) {
    SplitSevenRange(Q, chunks, tw, out, 0, Q, BlockPoint{y, Q});
}

void PremultiplySplitSeven(Real32* x, const Real32* window, const Cplx32* pre, Int32 n, Int32 Q, Int32 chunks,
                           const Cplx32* tw, Cplx32* scratch, Cplx32* out) {
    PremultiplyTabulated(x, window, pre, scratch, n);
    SplitSeven(scratch, Q, chunks, tw, out);
}

void InterleaveSevenPower(const Cplx32* rows, Int32 Q, const Real32* gain, Real32* power, Int32 n) {
    InterleaveSevenPowerRange(rows, Q, gain, power, 0, n);
}

}  // namespace plain

#if defined(__x86_64__)

namespace avx2 {

#define GLQ_AVX2 __attribute__((target("avx2,fma")))

// The plain loop's logarithm on eight values at a time, with fused multiply-adds (a quarter
// fewer operations): results within a float step or two of the plain loop's.
GLQ_AVX2 inline __m256 DbmLanes(__m256 v) {
    const __m256i ix = _mm256_castps_si256(v);
    const __m256i e = _mm256_srai_epi32(_mm256_sub_epi32(ix, _mm256_set1_epi32(0x3f3504f3)), 23);
    const __m256 m = _mm256_castsi256_ps(_mm256_sub_epi32(ix, _mm256_slli_epi32(e, 23)));
    const __m256 f = _mm256_sub_ps(m, _mm256_set1_ps(1.0f));
    const __m256 z = _mm256_mul_ps(f, f);
    __m256 y = _mm256_set1_ps(7.0376836292e-2f);
    y = _mm256_fmadd_ps(y, f, _mm256_set1_ps(-1.1514610310e-1f));
    y = _mm256_fmadd_ps(y, f, _mm256_set1_ps(1.1676998740e-1f));
    y = _mm256_fmadd_ps(y, f, _mm256_set1_ps(-1.2420140846e-1f));
    y = _mm256_fmadd_ps(y, f, _mm256_set1_ps(1.4249322787e-1f));
    y = _mm256_fmadd_ps(y, f, _mm256_set1_ps(-1.6668057665e-1f));
    y = _mm256_fmadd_ps(y, f, _mm256_set1_ps(2.0000714765e-1f));
    y = _mm256_fmadd_ps(y, f, _mm256_set1_ps(-2.4999993993e-1f));
    y = _mm256_fmadd_ps(y, f, _mm256_set1_ps(3.3333331174e-1f));
    y = _mm256_mul_ps(_mm256_mul_ps(y, f), z);
    const __m256 ef = _mm256_cvtepi32_ps(e);
    y = _mm256_fmadd_ps(_mm256_set1_ps(-2.12194440e-4f), ef, y);
    y = _mm256_fmadd_ps(_mm256_set1_ps(-0.5f), z, y);
    const __m256 ln = _mm256_fmadd_ps(_mm256_set1_ps(0.693359375f), ef, _mm256_add_ps(f, y));
    return _mm256_fmadd_ps(_mm256_set1_ps(kDbPerNeper), ln, _mm256_set1_ps(30.0f));
}

// All ones in the normal positive finite lanes: unsigned (bits - 2^23) < 0x7f000000, made a
// signed comparison by moving both sides by 2^31.
GLQ_AVX2 inline __m256i NormalPositiveLanes(__m256 v) {
    const __m256i shifted = _mm256_sub_epi32(_mm256_castps_si256(v), _mm256_set1_epi32(0x00800000 + INT32_MIN));
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(0x7f000000 + INT32_MIN), shifted);
}

GLQ_AVX2 void WattToDbm(const Real32* p, Real32* dst, Int32 n) {
    const __m256 guard = _mm256_set1_ps(kLogGuard);
    __m256i good = _mm256_set1_epi32(-1);
    Int32 k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256 v0 = _mm256_add_ps(_mm256_loadu_ps(p + k), guard);
        const __m256 v1 = _mm256_add_ps(_mm256_loadu_ps(p + k + 8), guard);
        good = _mm256_and_si256(good, _mm256_and_si256(NormalPositiveLanes(v0), NormalPositiveLanes(v1)));
        _mm256_storeu_ps(dst + k, DbmLanes(v0));
        _mm256_storeu_ps(dst + k + 8, DbmLanes(v1));
    }
    for (; k + 8 <= n; k += 8) {
        const __m256 v = _mm256_add_ps(_mm256_loadu_ps(p + k), guard);
        good = _mm256_and_si256(good, NormalPositiveLanes(v));
        _mm256_storeu_ps(dst + k, DbmLanes(v));
    }
    if (k < n) plain::WattToDbm(p + k, dst + k, n - k);
    if (_mm256_movemask_epi8(good) != -1) FixUpSpecialPowers(p, dst, k);
}

// One point per column: the cells' indices eight at a time, then the eight increments. A group
// with a point off the bitmap (rare) skips that point.
GLQ_AVX2 void AccumulateHits(const Int32* rows, Int32 width, Int32 pointsPerColumn, Real32* bitmap) {
    if (pointsPerColumn != 1) return plain::AccumulateHits(rows, width, pointsPerColumn, bitmap);
    const __m256i w = _mm256_set1_epi32(width);
    __m256i col = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    alignas(32) Int32 index[kBlock];
    Int32 c = 0;
    for (; c + kBlock <= width; c += kBlock) {
        const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + c));
        _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_add_epi32(_mm256_mullo_epi32(row, w), col));
        col = _mm256_add_epi32(col, _mm256_set1_epi32(kBlock));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(row)) == 0) {
            for (Int32 j = 0; j < kBlock; ++j) bitmap[index[j]] += 1.0f;
        } else {
            for (Int32 j = 0; j < kBlock; ++j) {
                if (rows[c + j] >= 0) bitmap[index[j]] += 1.0f;
            }
        }
    }
    if (c < width) {
        for (; c < width; ++c) {
            if (rows[c] >= 0) bitmap[static_cast<std::int64_t>(rows[c]) * width + c] += 1.0f;
        }
    }
}

// Four points j of every row at a time, for j0 <= j < j1 (a multiple of four apart), with K
// chunks, every fetch whole. Rows p and 7 - p share their cosine and sine sums (the factors of a
// real-coefficient DFT come in conjugate pairs) and their twiddle. fetch(c, j) gives the four
// points from j of chunk c. K is fixed at compile time so that the chunk loop unrolls and its
// factors stay in registers.
template <Int32 K, typename Fetch>
GLQ_AVX2 inline void SplitSevenLanes(Int32 Q, const Cplx32* tw, Cplx32* out, Int32 j0, Int32 j1, Fetch fetch) {
    // Per chunk c and pair p: the cosine, and the sine as (s, -s) so that swap(v) (s, -s) = -j s v.
    __m256 cosv[K > 1 ? K : 1][3], sinv[K > 1 ? K : 1][3];
    for (Int32 c = 1; c < K; ++c) {
        for (Int32 p = 0; p < 3; ++p) {
            const Int32 t = (c * (p + 1)) % 7;
            cosv[c][p] = _mm256_set1_ps(kCos7[t]);
            sinv[c][p] = _mm256_setr_ps(kSin7[t], -kSin7[t], kSin7[t], -kSin7[t], kSin7[t], -kSin7[t], kSin7[t], -kSin7[t]);
        }
    }
    const __m256 negEven = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    const std::int64_t q = Q;
    for (Int32 j = j0; j < j1; j += 4) {
        const __m256 y0 = fetch(0, j);
        __m256 sum = y0, a1 = y0, a2 = y0, a3 = y0;
        __m256 b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();
#pragma GCC unroll 7
        for (Int32 c = 1; c < K; ++c) {
            const __m256 v = fetch(c, j);
            const __m256 sw = _mm256_permute_ps(v, 0xB1);
            sum = _mm256_add_ps(sum, v);
            a1 = _mm256_fmadd_ps(v, cosv[c][0], a1);
            b1 = _mm256_fmadd_ps(sw, sinv[c][0], b1);
            a2 = _mm256_fmadd_ps(v, cosv[c][1], a2);
            b2 = _mm256_fmadd_ps(sw, sinv[c][1], b2);
            a3 = _mm256_fmadd_ps(v, cosv[c][2], a3);
            b3 = _mm256_fmadd_ps(sw, sinv[c][2], b3);
        }
        _mm256_storeu_ps(&out[j].re, sum);
        const __m256 a[3] = {a1, a2, a3}, b[3] = {b1, b2, b3};
#pragma GCC unroll 3
        for (Int32 p = 0; p < 3; ++p) {
            // w = (wr, wi) per point: u w = u wr + swap(u) (-wi, wi), u conj(w) = u wr - swap(u) (-wi, wi).
            const __m256 w = _mm256_loadu_ps(&tw[p * q + j].re);
            const __m256 wr = _mm256_moveldup_ps(w);
            const __m256 wi = _mm256_xor_ps(_mm256_movehdup_ps(w), negEven);
            const __m256 up = _mm256_add_ps(a[p], b[p]);
            const __m256 um = _mm256_sub_ps(a[p], b[p]);
            _mm256_storeu_ps(&out[(p + 1) * q + j].re,
                             _mm256_fmadd_ps(_mm256_permute_ps(up, 0xB1), wi, _mm256_mul_ps(up, wr)));
            _mm256_storeu_ps(&out[(6 - p) * q + j].re,
                             _mm256_fnmadd_ps(_mm256_permute_ps(um, 0xB1), wi, _mm256_mul_ps(um, wr)));
        }
    }
}

template <typename Fetch>
GLQ_AVX2 inline void SplitSevenLanes(Int32 chunks, Int32 Q, const Cplx32* tw, Cplx32* out, Int32 j0, Int32 j1,
                                     Fetch fetch) {
    switch (chunks) {
        case 1: return SplitSevenLanes<1>(Q, tw, out, j0, j1, fetch);
        case 2: return SplitSevenLanes<2>(Q, tw, out, j0, j1, fetch);
        case 3: return SplitSevenLanes<3>(Q, tw, out, j0, j1, fetch);
        case 4: return SplitSevenLanes<4>(Q, tw, out, j0, j1, fetch);
        case 5: return SplitSevenLanes<5>(Q, tw, out, j0, j1, fetch);
        case 6: return SplitSevenLanes<6>(Q, tw, out, j0, j1, fetch);
        default: return SplitSevenLanes<7>(Q, tw, out, j0, j1, fetch);
    }
}

// The whole step, the points of each row four at a time and the rest (Q % 4) one at a time.
// Points j >= `full` (rounded up to a multiple of four) have one chunk fewer: their last chunk
// lies wholly beyond the block, so the step leaves it out. The four points that straddle it
// take the tail-checked fetch. point(c, j) gives one point (the tail).
template <typename Fetch, typename Point>
GLQ_AVX2 inline void SplitSevenCore(Int32 Q, Int32 chunks, Int32 full, const Cplx32* tw, Cplx32* out, Fetch fetch,
                                    Point point) {
    const Int32 lanesEnd = Q & ~3;
    const Int32 fullEnd = std::min(full & ~3, lanesEnd);
    SplitSevenLanes(chunks, Q, tw, out, 0, fullEnd, fetch);
    Int32 j = fullEnd;
    if (j < lanesEnd && j < full) {
        SplitSevenLanes(chunks, Q, tw, out, j, j + 4, fetch);
        j += 4;
    }
    if (j < lanesEnd) SplitSevenLanes(chunks - 1, Q, tw, out, j, lanesEnd, fetch);
    if (lanesEnd < Q) SplitSevenRange(Q, chunks, tw, out, lanesEnd, Q, point);
}

struct BlockLanes {
    const Cplx32* y;
    std::int64_t q;
    GLQ_AVX2 __m256 operator()(Int32 c, Int32 j) const { return _mm256_loadu_ps(&y[c * q + j].re); }
};

// Four points of x pre, x duplicated into the real and imaginary lanes; zero from n on.
struct ProductLanes {
    const Real32* x;
    const Cplx32* pre;
    Int32 n;
    std::int64_t q;
    GLQ_AVX2 __m256 operator()(Int32 c, Int32 j) const {
        const std::int64_t at = c * q + j;
        if (at + 4 <= n) {
            const __m256 xs = _mm256_castps128_ps256(_mm_loadu_ps(x + at));
            const __m256 dup = _mm256_permutevar8x32_ps(xs, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
            return _mm256_mul_ps(dup, _mm256_loadu_ps(&pre[at].re));
        }
        alignas(32) Cplx32 part[4] = {};
        for (Int32 i = 0; i < 4 && at + i < n; ++i) part[i] = Cplx32(x[at + i] * pre[at + i].re, x[at + i] * pre[at + i].im);
        return _mm256_load_ps(&part[0].re);
    }
};

GLQ_AVX2 void SplitSeven(const Cplx32* y, Int32 Q, Int32 chunks, const Cplx32* tw, Cplx32* out) {
    SplitSevenCore(Q, chunks, Q, tw, out, BlockLanes{y, Q}, BlockPoint{y, Q});
}

GLQ_AVX2 void PremultiplySplitSeven(Real32* x, const Real32* window, const Cplx32* pre, Int32 n, Int32 Q,
                                    Int32 chunks, const Cplx32* tw, Cplx32* /*scratch*/, Cplx32* out) {
    if (window != nullptr) WindowInPlace(x, window, n);
    // Points j from n - (chunks - 1) Q on have nothing in the last chunk.
    const Int32 full = chunks > 1 ? std::max(0, n - (chunks - 1) * Q) : Q;
    SplitSevenCore(Q, chunks, full, tw, out, ProductLanes{x, pre, n, Q}, ProductPoint{x, pre, n, Q});
}

// Squared magnitudes of the points m .. m + 7 of every row as the rows of an 8 x 8 block (the
// eighth row zero), transposed, so that col[i] holds the seven consecutive bins 7 (m + kOrder[i])
// on (and a spare lane). The pairwise sums leave the points in the order kOrder; the transpose
// keeps it rather than spend a lane-crossing permute per row. Needs m + 9 <= Q (no wrap).
constexpr Int32 kSevenOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
GLQ_AVX2 inline void SevenPowerBlock(const Cplx32* rows, std::int64_t q, Int32 m, __m256 col[8]) {
    __m256 p[8];
    for (Int32 r = 0; r < 7; ++r) {
        const Cplx32* row = rows + r * q + m + (r >= 4 ? 1 : 0);
        const __m256 lo = _mm256_loadu_ps(&row[0].re);
        const __m256 hi = _mm256_loadu_ps(&row[4].re);
        // (0, 1, 4, 5 | 2, 3, 6, 7): re^2 + im^2 of each point, as the plain loop adds them.
        p[r] = _mm256_hadd_ps(_mm256_mul_ps(lo, lo), _mm256_mul_ps(hi, hi));
    }
    p[7] = _mm256_setzero_ps();
    const __m256 t0 = _mm256_unpacklo_ps(p[0], p[1]), t1 = _mm256_unpackhi_ps(p[0], p[1]);
    const __m256 t2 = _mm256_unpacklo_ps(p[2], p[3]), t3 = _mm256_unpackhi_ps(p[2], p[3]);
    const __m256 t4 = _mm256_unpacklo_ps(p[4], p[5]), t5 = _mm256_unpackhi_ps(p[4], p[5]);
    const __m256 t6 = _mm256_unpacklo_ps(p[6], p[7]), t7 = _mm256_unpackhi_ps(p[6], p[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    col[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    col[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    col[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    col[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    col[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    col[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    col[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    col[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Eight points of every row at a time (SevenPowerBlock). Each column is stored with eight
// lanes; the spare lane is overwritten by the next bins, or lies beyond the block. The last
// block, whose spare lanes would pass the n points, goes through a local buffer.
GLQ_AVX2 void InterleaveSevenPower(const Cplx32* rows, Int32 Q, const Real32* gain, Real32* power, Int32 n) {
    const std::int64_t q = Q;
    Int32 m = 0;
    __m256 col[8];
    // The columns of a block in point order, so that each spare lane is overwritten by the next.
    for (; 7 * (m + 8) < n; m += 8) {
        SevenPowerBlock(rows, q, m, col);
        for (Int32 o = 0; o < 8; ++o) {
            const Int32 i = kSevenOrder[o];  // the order is its own inverse
            const Int32 k = 7 * (m + o);
            _mm256_storeu_ps(power + k, _mm256_mul_ps(col[i], _mm256_loadu_ps(gain + k)));
        }
    }
    if (7 * m < n && m + 9 <= Q) {
        alignas(32) Real32 local[8 * 8];
        SevenPowerBlock(rows, q, m, col);
        for (Int32 i = 0; i < 8; ++i) _mm256_store_ps(local + 8 * kSevenOrder[i], col[i]);
        for (Int32 k = 7 * m; k < n; ++k) {
            const Int32 o = k / 7 - m, r = k % 7;
            power[k] = local[8 * o + r] * gain[k];
        }
        return;
    }
    InterleaveSevenPowerRange(rows, Q, gain, power, 7 * m, n);
}

}  // namespace avx2

#endif

void WattToDbm(const Real32* p, Real32* dst, Int32 n) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::WattToDbm(p, dst, n);
#endif
    plain::WattToDbm(p, dst, n);
}

void AccumulateHits(const Int32* rows, Int32 width, Int32 pointsPerColumn, Real32* bitmap) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::AccumulateHits(rows, width, pointsPerColumn, bitmap);
#endif
    plain::AccumulateHits(rows, width, pointsPerColumn, bitmap);
}

void SplitSeven(const Cplx32* y, Int32 Q, Int32 chunks, const Cplx32* tw, Cplx32* out) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::SplitSeven(y, Q, chunks, tw, out);
#endif
    plain::SplitSeven(y, Q, chunks, tw, out);
}

void PremultiplySplitSeven(Real32* x, const Real32* window, const Cplx32* pre, Int32 n, Int32 Q, Int32 chunks,
                           const Cplx32* tw, Cplx32* scratch, Cplx32* out) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::PremultiplySplitSeven(x, window, pre, n, Q, chunks, tw, scratch, out);
#endif
    plain::PremultiplySplitSeven(x, window, pre, n, Q, chunks, tw, scratch, out);
}

void InterleaveSevenPower(const Cplx32* rows, Int32 Q, const Real32* gain, Real32* power, Int32 n) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::InterleaveSevenPower(rows, Q, gain, power, n);
#endif
    plain::InterleaveSevenPower(rows, Q, gain, power, n);
}

std::int64_t SevenRowIndex(Int32 k, Int32 Q) {
    const Int32 r = k % 7, m = k / 7;
    return static_cast<std::int64_t>(r) * Q + (r >= 4 ? (m + 1 == Q ? 0 : m + 1) : m);
}

GLQ_HOT void RowPositions(const Real32* __restrict v, Real32 offset, Real32 scale, Int32 height,
                          Int32* __restrict rows, Int32 n) {
    const Real32 limit = static_cast<Real32>(height);
    // The range check is made in floating point (NaN fails both comparisons, infinities one),
    // so only values from -1 to height - 1 are converted to integers.
    Int32 k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        for (Int32 j = 0; j < kBlock; ++j) {
            const Real32 r = (v[k + j] - offset) * scale;
            rows[k + j] = static_cast<Int32>((r >= 0.0f && r < limit) ? r : -1.0f);
        }
    }
    for (; k < n; ++k) {
        const Real32 r = (v[k] - offset) * scale;
        rows[k] = static_cast<Int32>((r >= 0.0f && r < limit) ? r : -1.0f);
    }
}

GLQ_HOT void ReduceGroups(const Real32* __restrict src, Int32 n, Int32 g, Real32 maxInit, Real32 minInit,
                          Real32* __restrict maxOut, Real32* __restrict minOut, Real32* __restrict meanOut) {
    const Real32 count = static_cast<Real32>(g);
    // Eight groups at a time, so that the combination runs across groups in vector registers.
    Int32 i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        Real32 mx[kBlock], mn[kBlock], sum[kBlock];
        for (Int32 t = 0; t < kBlock; ++t) {
            mx[t] = maxInit;
            mn[t] = minInit;
            sum[t] = 0.0f;
        }
        const Real32* base = src + static_cast<std::int64_t>(i) * g;
        for (Int32 j = 0; j < g; ++j) {
            for (Int32 t = 0; t < kBlock; ++t) {
                const Real32 v = base[t * g + j];
                mx[t] = v > mx[t] ? v : mx[t];
                mn[t] = v < mn[t] ? v : mn[t];
                sum[t] += v;
            }
        }
        for (Int32 t = 0; t < kBlock; ++t) {
            if (maxOut) maxOut[i + t] = mx[t];
            if (minOut) minOut[i + t] = mn[t];
            if (meanOut) meanOut[i + t] = sum[t] / count;
        }
    }
    for (; i < n; ++i) {
        Real32 mx = maxInit, mn = minInit, sum = 0.0f;
        const Real32* base = src + static_cast<std::int64_t>(i) * g;
        for (Int32 j = 0; j < g; ++j) {
            mx = base[j] > mx ? base[j] : mx;
            mn = base[j] < mn ? base[j] : mn;
            sum += base[j];
        }
        if (maxOut) maxOut[i] = mx;
        if (minOut) minOut[i] = mn;
        if (meanOut) meanOut[i] = sum / count;
    }
}

GLQ_HOT void Decay(Real32* __restrict cells, Int32 n, Real32 factor, Real32 threshold) {
    Int32 k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        for (Int32 j = 0; j < kBlock; ++j) {
            const Real32 v = cells[k + j] * factor;
            cells[k + j] = v < threshold ? 0.0f : v;
        }
    }
    for (; k < n; ++k) {
        const Real32 v = cells[k] * factor;
        cells[k] = v < threshold ? 0.0f : v;
    }
}

GLQ_HOT void FoldMax(const Real32* __restrict src, Real32* __restrict acc, Int32 n) {
    Int32 k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        for (Int32 j = 0; j < kBlock; ++j) acc[k + j] = src[k + j] > acc[k + j] ? src[k + j] : acc[k + j];
    }
    for (; k < n; ++k) acc[k] = src[k] > acc[k] ? src[k] : acc[k];
}

GLQ_HOT void FoldMin(const Real32* __restrict src, Real32* __restrict acc, Int32 n) {
    Int32 k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        for (Int32 j = 0; j < kBlock; ++j) acc[k + j] = src[k + j] < acc[k + j] ? src[k + j] : acc[k + j];
    }
    for (; k < n; ++k) acc[k] = src[k] < acc[k] ? src[k] : acc[k];
}

GLQ_HOT void FoldSum(const Real32* __restrict src, Real32* __restrict acc, Int32 n) {
    Int32 k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        for (Int32 j = 0; j < kBlock; ++j) acc[k + j] += src[k + j];
    }
    for (; k < n; ++k) acc[k] += src[k];
}

}  // namespace DSPL::glq
