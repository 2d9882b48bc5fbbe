#include "gpmeas/source/HalfBandKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define HB_HAVE_X86 1
#else
#define HB_HAVE_X86 0
#endif

namespace DSPL::halfband {

namespace {

constexpr Real64 kTwoPi = 6.283185307179586;

// x reduced to [-0.5, 0.5).
inline Real64 Wrap(Real64 x) { return x - std::floor(x + 0.5); }

// Rotor lanes for the group of samples starting at stream index 'index'.
inline void AnchorLanes(const MixerSetup& s, Int64 index, Real64* rr, Real64* ri) {
    Real64 cr = 0, ci = 0;
    s.PhasorAt(index, cr, ci);
    for (Int32 l = 0; l < kMixLanes; ++l) {
        rr[l] = cr * s.laneRe[l] - ci * s.laneIm[l];
        ri[l] = cr * s.laneIm[l] + ci * s.laneRe[l];
    }
}

inline void StepLanes(const MixerSetup& s, Real64* rr, Real64* ri) {
    for (Int32 l = 0; l < kMixLanes; ++l) {
        const Real64 re = rr[l] * s.stepRe - ri[l] * s.stepIm;
        const Real64 im = rr[l] * s.stepIm + ri[l] * s.stepRe;
        rr[l] = re;
        ri[l] = im;
    }
}

inline Cplx32 MixOne(Real32 x, Real64 rr, Real64 ri) {
    return {x * static_cast<Real32>(rr), x * static_cast<Real32>(ri)};
}

inline Cplx32 MixOne(Cplx32 x, Real64 rr, Real64 ri) {
    const Real32 pr = static_cast<Real32>(rr), pi = static_cast<Real32>(ri);
    return {x.re * pr - x.im * pi, x.im * pr + x.re * pi};
}

// Sample i of a stream dealt to its polyphase half.
inline void Deal(Cplx32* P, Cplx32* Q, Int32 i, Cplx32 v) {
    if (i % 2 == 0) P[i / 2] = v;
    else Q[i / 2] = v;
}

// The mixer loop shared by all plain forms; store(i, value) places sample i of the call.
template <typename T, typename Store>
inline void MixPlain(const MixerSetup& s, Int64 first, const T* x, Int32 n, Store store) {
    Real64 rr[kMixLanes], ri[kMixLanes];
    for (Int32 i0 = 0; i0 < n; i0 += kMixAnchor) {
        const Int32 cnt = std::min(kMixAnchor, n - i0);
        AnchorLanes(s, first + i0, rr, ri);
        Int32 i = 0;
        for (; i + kMixLanes <= cnt; i += kMixLanes) {
            for (Int32 l = 0; l < kMixLanes; ++l) store(i0 + i + l, MixOne(x[i0 + i + l], rr[l], ri[l]));
            StepLanes(s, rr, ri);
        }
        for (Int32 l = 0; i + l < cnt; ++l) store(i0 + i + l, MixOne(x[i0 + i + l], rr[l], ri[l]));
    }
}

// One output of a stage, in the order every version uses.
inline Cplx32 FilterOne(const Cplx32* E, const Cplx32* O, Int32 k, const Real32* c, Int32 K) {
    const Cplx32 o = O[k + K - 1];
    Real32 re = c[0] * o.re, im = c[0] * o.im;
    for (Int32 j = 0; j < K; ++j) {
        const Cplx32 a = E[k + K - 1 - j], b = E[k + K + j];
        re = re + c[1 + j] * (a.re + b.re);
        im = im + c[1 + j] * (a.im + b.im);
    }
    return {re, im};
}

#if HB_HAVE_X86

#define HB_AVX2 __attribute__((target("avx2,fma")))

HB_AVX2 inline __m256 LoadC4(const Cplx32* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
HB_AVX2 inline void StoreC4(Cplx32* p, __m256 v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }

// Eight complex values a0..a3 (in a) and a4..a7 (in b) into the even ones (a0 a2 a4 a6) and the
// odd ones (a1 a3 a5 a7).
HB_AVX2 inline void SplitEvenOdd(__m256 a, __m256 b, __m256& even, __m256& odd) {
    const __m256d ad = _mm256_castps_pd(a), bd = _mm256_castps_pd(b);
    even = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_unpacklo_pd(ad, bd), 0xD8));
    odd = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_unpackhi_pd(ad, bd), 0xD8));
}

// Lanes 0..3 and 4..7 of the rotor, rounded to single precision, as eight floats.
HB_AVX2 inline __m256 ToFloat8(__m256d lo, __m256d hi) {
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

HB_AVX2 inline void StepAvx(__m256d& re, __m256d& im, __m256d sr, __m256d si) {
    const __m256d nr = _mm256_sub_pd(_mm256_mul_pd(re, sr), _mm256_mul_pd(im, si));
    const __m256d ni = _mm256_add_pd(_mm256_mul_pd(re, si), _mm256_mul_pd(im, sr));
    re = nr;
    im = ni;
}

HB_AVX2 inline bool SameBits(__m256d a, __m256d b) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi64(_mm256_castpd_si256(a), _mm256_castpd_si256(b))) == -1;
}

// A rotor that one step leaves bit for bit where it is (a step of exactly 1, which is what the
// set-up gives when 8 f is a whole number of cycles, as for a mix by a quarter of the sample
// rate): the lanes after one step, rounded to single precision, then serve every later group
// of the span. The first group keeps the anchored lanes, as in the general loop.
HB_AVX2 inline bool StationaryAfterOneStep(__m256d r0, __m256d r1, __m256d j0, __m256d j1, __m256d sr, __m256d si,
                                           __m256& pr, __m256& pi) {
    StepAvx(r0, j0, sr, si);
    StepAvx(r1, j1, sr, si);
    __m256d a0 = r0, a1 = r1, b0 = j0, b1 = j1;
    StepAvx(a0, b0, sr, si);
    StepAvx(a1, b1, sr, si);
    if (!(SameBits(a0, r0) && SameBits(a1, r1) && SameBits(b0, j0) && SameBits(b1, j1))) return false;
    pr = ToFloat8(r0, r1);
    pi = ToFloat8(j0, j1);
    return true;
}

HB_AVX2 inline void StoreRealSplit(const Real32* x, Int32 at, __m256 pr, __m256 pi, Cplx32* P, Cplx32* Q) {
    const __m256 xv = _mm256_loadu_ps(x + at);
    const __m256 vr = _mm256_mul_ps(xv, pr);
    const __m256 vi = _mm256_mul_ps(xv, pi);
    // (r0 i0 r1 i1 | r4 i4 r5 i5) and (r2 i2 r3 i3 | r6 i6 r7 i7)
    const __m256d lo = _mm256_castps_pd(_mm256_unpacklo_ps(vr, vi));
    const __m256d hi = _mm256_castps_pd(_mm256_unpackhi_ps(vr, vi));
    StoreC4(P + at / 2, _mm256_castpd_ps(_mm256_unpacklo_pd(lo, hi)));
    StoreC4(Q + at / 2, _mm256_castpd_ps(_mm256_unpackhi_pd(lo, hi)));
}

HB_AVX2 void MixRealSplitAvx2(const MixerSetup& s, Int64 first, const Real32* x, Int32 n, Cplx32* P, Cplx32* Q) {
    alignas(32) Real64 rr[kMixLanes], ri[kMixLanes];
    const __m256d sr = _mm256_set1_pd(s.stepRe), si = _mm256_set1_pd(s.stepIm);
    for (Int32 i0 = 0; i0 < n; i0 += kMixAnchor) {
        const Int32 cnt = std::min(kMixAnchor, n - i0);
        AnchorLanes(s, first + i0, rr, ri);
        __m256d r0 = _mm256_load_pd(rr), r1 = _mm256_load_pd(rr + 4);
        __m256d j0 = _mm256_load_pd(ri), j1 = _mm256_load_pd(ri + 4);
        Int32 i = 0;
        __m256 pr, pi;
        if (cnt >= 2 * kMixLanes && StationaryAfterOneStep(r0, r1, j0, j1, sr, si, pr, pi)) {
            StoreRealSplit(x, i0, ToFloat8(r0, r1), ToFloat8(j0, j1), P, Q);
            for (i = kMixLanes; i + kMixLanes <= cnt; i += kMixLanes) StoreRealSplit(x, i0 + i, pr, pi, P, Q);
            // The tail below takes its lanes from the stepped rotor.
            StepAvx(r0, j0, sr, si);
            StepAvx(r1, j1, sr, si);
        }
        for (; i + kMixLanes <= cnt; i += kMixLanes) {
            const Int32 at = i0 + i;
            const __m256 xv = _mm256_loadu_ps(x + at);
            const __m256 vr = _mm256_mul_ps(xv, ToFloat8(r0, r1));
            const __m256 vi = _mm256_mul_ps(xv, ToFloat8(j0, j1));
            // (r0 i0 r1 i1 | r4 i4 r5 i5) and (r2 i2 r3 i3 | r6 i6 r7 i7)
            const __m256d lo = _mm256_castps_pd(_mm256_unpacklo_ps(vr, vi));
            const __m256d hi = _mm256_castps_pd(_mm256_unpackhi_ps(vr, vi));
            StoreC4(P + at / 2, _mm256_castpd_ps(_mm256_unpacklo_pd(lo, hi)));
            StoreC4(Q + at / 2, _mm256_castpd_ps(_mm256_unpackhi_pd(lo, hi)));
            StepAvx(r0, j0, sr, si);
            StepAvx(r1, j1, sr, si);
        }
        _mm256_store_pd(rr, r0);
        _mm256_store_pd(rr + 4, r1);
        _mm256_store_pd(ri, j0);
        _mm256_store_pd(ri + 4, j1);
        for (Int32 l = 0; i + l < cnt; ++l) {
            const Int32 at = i0 + i + l;
            Deal(P, Q, at, MixOne(x[at], rr[l], ri[l]));
        }
    }
}

HB_AVX2 void MixCplxSplitAvx2(const MixerSetup& s, Int64 first, const Cplx32* x, Int32 n, Cplx32* P, Cplx32* Q) {
    alignas(32) Real64 rr[kMixLanes], ri[kMixLanes];
    const __m256d sr = _mm256_set1_pd(s.stepRe), si = _mm256_set1_pd(s.stepIm);
    for (Int32 i0 = 0; i0 < n; i0 += kMixAnchor) {
        const Int32 cnt = std::min(kMixAnchor, n - i0);
        AnchorLanes(s, first + i0, rr, ri);
        __m256d r0 = _mm256_load_pd(rr), r1 = _mm256_load_pd(rr + 4);
        __m256d j0 = _mm256_load_pd(ri), j1 = _mm256_load_pd(ri + 4);
        Int32 i = 0;
        for (; i + kMixLanes <= cnt; i += kMixLanes) {
            const Int32 at = i0 + i;
            const __m256 pr = ToFloat8(r0, r1), pi = ToFloat8(j0, j1);
            // Phasors as complex pairs: (p0 p1 | p4 p5), (p2 p3 | p6 p7), then in order.
            const __m256 plo = _mm256_unpacklo_ps(pr, pi), phi = _mm256_unpackhi_ps(pr, pi);
            const __m256 pa = _mm256_permute2f128_ps(plo, phi, 0x20);  // p0 p1 p2 p3
            const __m256 pb = _mm256_permute2f128_ps(plo, phi, 0x31);  // p4 p5 p6 p7
            const __m256 xa = LoadC4(x + at), xb = LoadC4(x + at + 4);
            // (xr pr - xi pi, xi pr + xr pi)
            const __m256 ya = _mm256_addsub_ps(_mm256_mul_ps(xa, _mm256_moveldup_ps(pa)),
                                               _mm256_mul_ps(_mm256_permute_ps(xa, 0xB1), _mm256_movehdup_ps(pa)));
            const __m256 yb = _mm256_addsub_ps(_mm256_mul_ps(xb, _mm256_moveldup_ps(pb)),
                                               _mm256_mul_ps(_mm256_permute_ps(xb, 0xB1), _mm256_movehdup_ps(pb)));
            __m256 even, odd;
            SplitEvenOdd(ya, yb, even, odd);
            StoreC4(P + at / 2, even);
            StoreC4(Q + at / 2, odd);
            StepAvx(r0, j0, sr, si);
            StepAvx(r1, j1, sr, si);
        }
        _mm256_store_pd(rr, r0);
        _mm256_store_pd(rr + 4, r1);
        _mm256_store_pd(ri, j0);
        _mm256_store_pd(ri + 4, j1);
        for (Int32 l = 0; i + l < cnt; ++l) {
            const Int32 at = i0 + i + l;
            Deal(P, Q, at, MixOne(x[at], rr[l], ri[l]));
        }
    }
}

// One output in the arithmetic of the AVX2 kernels (fused multiply-add per tap pair), for the
// outputs that do not fill a vector: an output computed here or in a vector lane is the same.
HB_AVX2 inline Cplx32 FilterOneFma(const Cplx32* E, const Cplx32* O, Int32 k, const Real32* c, Int32 K) {
    const Cplx32 o = O[k + K - 1];
    Real32 re = c[0] * o.re, im = c[0] * o.im;
    for (Int32 j = 0; j < K; ++j) {
        const Cplx32 a = E[k + K - 1 - j], b = E[k + K + j];
        re = std::fma(c[1 + j], a.re + b.re, re);
        im = std::fma(c[1 + j], a.im + b.im, im);
    }
    return {re, im};
}

// Output vectors per block (even: the split form pairs them). With AVX-512 the same 256-bit
// code has 32 registers instead of 16: the overlapping input vectors of a larger block then stay
// in registers instead of being loaded again, which is what limits this loop (measured on a
// 51-tap stage: about 1.3 times the throughput with six vectors per block instead of four).
constexpr Int32 kBlockVectors = 4;
constexpr Int32 kBlockVectorsWide = 6;

// Outputs k .. k + 4V - 1 in V vectors; each tap's coefficient is broadcast once for all.
template <Int32 K, Int32 V>
HB_AVX2 inline void FilterBlock(const Cplx32* E, const Cplx32* O, Int32 k, const Real32* c, __m256* acc) {
    const __m256 c0 = _mm256_set1_ps(c[0]);
#pragma GCC unroll 8
    for (Int32 v = 0; v < V; ++v) acc[v] = _mm256_mul_ps(c0, LoadC4(O + k + 4 * v + K - 1));
#pragma GCC unroll 16
    for (Int32 j = 0; j < K; ++j) {
        const __m256 cj = _mm256_broadcast_ss(c + 1 + j);
#pragma GCC unroll 8
        for (Int32 v = 0; v < V; ++v) {
            acc[v] = _mm256_fmadd_ps(cj, _mm256_add_ps(LoadC4(E + k + 4 * v + K - 1 - j), LoadC4(E + k + 4 * v + K + j)), acc[v]);
        }
    }
}

// The loops, inlined into each target's entry point so that they are compiled for it.
template <Int32 K, Int32 V>
HB_AVX2 __attribute__((always_inline)) inline void FilterLoop(const Cplx32* E, const Cplx32* O, Int32 q,
                                                              const Real32* c, Real32 scale, Cplx32* y) {
    const __m256 sv = _mm256_set1_ps(scale);
    Int32 k = 0;
    for (; k + 4 * V <= q; k += 4 * V) {
        __m256 acc[V];
        FilterBlock<K, V>(E, O, k, c, acc);
#pragma GCC unroll 8
        for (Int32 v = 0; v < V; ++v) StoreC4(y + k + 4 * v, _mm256_mul_ps(acc[v], sv));
    }
    for (; k < q; ++k) {
        const Cplx32 v = FilterOneFma(E, O, k, c, K);
        y[k] = {v.re * scale, v.im * scale};
    }
}

template <Int32 K, Int32 V>
HB_AVX2 __attribute__((always_inline)) inline void FilterSplitLoop(const Cplx32* E, const Cplx32* O, Int32 q,
                                                                   const Real32* c, Cplx32* P, Cplx32* Q) {
    static_assert(V % 2 == 0, "the split pairs the output vectors");
    Int32 k = 0;
    for (; k + 4 * V <= q; k += 4 * V) {
        __m256 acc[V];
        FilterBlock<K, V>(E, O, k, c, acc);
#pragma GCC unroll 8
        for (Int32 v = 0; v < V; v += 2) {
            __m256 even, odd;
            SplitEvenOdd(acc[v], acc[v + 1], even, odd);
            StoreC4(P + k / 2 + 2 * v, even);
            StoreC4(Q + k / 2 + 2 * v, odd);
        }
    }
    for (; k < q; ++k) Deal(P, Q, k, FilterOneFma(E, O, k, c, K));
}

template <Int32 K>
HB_AVX2 void FilterAvx2(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* c, Real32 scale, Cplx32* y) {
    FilterLoop<K, kBlockVectors>(E, O, q, c, scale, y);
}

template <Int32 K>
HB_AVX2 void FilterSplitAvx2(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* c, Cplx32* P, Cplx32* Q) {
    FilterSplitLoop<K, kBlockVectors>(E, O, q, c, P, Q);
}

// The same instructions (so the same samples, bit for bit) with AVX-512's register file.
#define HB_AVX2_WIDE __attribute__((target("avx2,fma,avx512f,avx512vl")))

template <Int32 K>
HB_AVX2_WIDE void FilterAvx2Wide(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* c, Real32 scale, Cplx32* y) {
    FilterLoop<K, kBlockVectorsWide>(E, O, q, c, scale, y);
}

template <Int32 K>
HB_AVX2_WIDE void FilterSplitAvx2Wide(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* c, Cplx32* P,
                                      Cplx32* Q) {
    FilterSplitLoop<K, kBlockVectorsWide>(E, O, q, c, P, Q);
}

bool HaveAvx512() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
    }();
    return have;
}

bool HaveAvx2() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return have;
}

#else

bool HaveAvx2() { return false; }
bool HaveAvx512() { return false; }

#endif

}  // namespace

MixerSetup::MixerSetup(Real64 nu0Cycles, Real64 fCycles) : nu0(nu0Cycles), f(fCycles) {
    for (Int32 l = 0; l < kMixLanes; ++l) {
        const Real64 a = kTwoPi * Wrap(std::fmod(f * l, 1.0));
        laneRe[l] = std::cos(a);
        laneIm[l] = std::sin(a);
    }
    const Real64 a = kTwoPi * Wrap(std::fmod(f * kMixLanes, 1.0));
    stepRe = std::cos(a);
    stepIm = std::sin(a);
}

Real64 MixerSetup::CyclesAt(Int64 index) const {
    const Real64 di = static_cast<Real64>(index);
    const Real64 p = f * di;
    const Real64 err = std::fma(f, di, -p);  // the rounding error of the product, exactly
    return Wrap(nu0 + std::fmod(p, 1.0) + err);
}

void MixerSetup::PhasorAt(Int64 index, Real64& re, Real64& im) const {
    const Real64 a = kTwoPi * CyclesAt(index);
    re = std::cos(a);
    im = std::sin(a);
}

const char* KernelName() { return HaveAvx2() ? (HaveAvx512() ? "avx2 (32 registers)" : "avx2") : "plain"; }

namespace plain {

void MixRealSplit(const MixerSetup& setup, Int64 first, const Real32* x, Int32 n, Cplx32* P, Cplx32* Q) {
    MixPlain(setup, first, x, n, [P, Q](Int32 i, Cplx32 v) { Deal(P, Q, i, v); });
}

void MixCplxSplit(const MixerSetup& setup, Int64 first, const Cplx32* x, Int32 n, Cplx32* P, Cplx32* Q) {
    MixPlain(setup, first, x, n, [P, Q](Int32 i, Cplx32 v) { Deal(P, Q, i, v); });
}

void MixReal(const MixerSetup& setup, Int64 first, const Real32* x, Int32 n, Real32 scale, Cplx32* dst) {
    MixPlain(setup, first, x, n, [dst, scale](Int32 i, Cplx32 v) { dst[i] = {v.re * scale, v.im * scale}; });
}

void MixCplx(const MixerSetup& setup, Int64 first, const Cplx32* x, Int32 n, Real32 scale, Cplx32* dst) {
    MixPlain(setup, first, x, n, [dst, scale](Int32 i, Cplx32 v) { dst[i] = {v.re * scale, v.im * scale}; });
}

void Filter(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Real32 scale, Cplx32* y) {
    for (Int32 k = 0; k < q; ++k) {
        const Cplx32 v = FilterOne(E, O, k, coefs, K);
        y[k] = {v.re * scale, v.im * scale};
    }
}

void FilterSplit(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Cplx32* P, Cplx32* Q) {
    for (Int32 k = 0; k < q; ++k) Deal(P, Q, k, FilterOne(E, O, k, coefs, K));
}

}  // namespace plain

void MixRealSplit(const MixerSetup& setup, Int64 first, const Real32* x, Int32 n, Cplx32* P, Cplx32* Q) {
#if HB_HAVE_X86
    if (HaveAvx2()) return MixRealSplitAvx2(setup, first, x, n, P, Q);
#endif
    plain::MixRealSplit(setup, first, x, n, P, Q);
}

void MixCplxSplit(const MixerSetup& setup, Int64 first, const Cplx32* x, Int32 n, Cplx32* P, Cplx32* Q) {
#if HB_HAVE_X86
    if (HaveAvx2()) return MixCplxSplitAvx2(setup, first, x, n, P, Q);
#endif
    plain::MixCplxSplit(setup, first, x, n, P, Q);
}

namespace avx2 {

void Filter(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Real32 scale, Cplx32* y) {
#if HB_HAVE_X86
    if (HaveAvx2()) {
        if (K == 7) return FilterAvx2<7>(E, O, q, coefs, scale, y);
        if (K == 13) return FilterAvx2<13>(E, O, q, coefs, scale, y);
    }
#endif
    plain::Filter(E, O, q, coefs, K, scale, y);
}

void FilterSplit(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Cplx32* P, Cplx32* Q) {
#if HB_HAVE_X86
    if (HaveAvx2()) {
        if (K == 7) return FilterSplitAvx2<7>(E, O, q, coefs, P, Q);
        if (K == 13) return FilterSplitAvx2<13>(E, O, q, coefs, P, Q);
    }
#endif
    plain::FilterSplit(E, O, q, coefs, K, P, Q);
}

}  // namespace avx2

void Filter(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Real32 scale, Cplx32* y) {
#if HB_HAVE_X86
    if (HaveAvx2() && HaveAvx512()) {
        if (K == 7) return FilterAvx2Wide<7>(E, O, q, coefs, scale, y);
        if (K == 13) return FilterAvx2Wide<13>(E, O, q, coefs, scale, y);
    }
    if (HaveAvx2()) {
        if (K == 7) return FilterAvx2<7>(E, O, q, coefs, scale, y);
        if (K == 13) return FilterAvx2<13>(E, O, q, coefs, scale, y);
    }
#endif
    plain::Filter(E, O, q, coefs, K, scale, y);
}

void FilterSplit(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Cplx32* P, Cplx32* Q) {
#if HB_HAVE_X86
    if (HaveAvx2() && HaveAvx512()) {
        if (K == 7) return FilterSplitAvx2Wide<7>(E, O, q, coefs, P, Q);
        if (K == 13) return FilterSplitAvx2Wide<13>(E, O, q, coefs, P, Q);
    }
    if (HaveAvx2()) {
        if (K == 7) return FilterSplitAvx2<7>(E, O, q, coefs, P, Q);
        if (K == 13) return FilterSplitAvx2<13>(E, O, q, coefs, P, Q);
    }
#endif
    plain::FilterSplit(E, O, q, coefs, K, P, Q);
}

}  // namespace DSPL::halfband
