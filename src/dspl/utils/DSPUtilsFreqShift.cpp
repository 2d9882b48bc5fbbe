// The phase-continuous frequency shift that mixes every IQ record.
//
// Phase bookkeeping is exact to double rounding: the phase of each block's first sample is
// carried in cycles, advanced by the fractional part of (block length x f) split into a high and
// a low part, and turned into the block's rotors by one sine and cosine every
// kExactAnchorEvery blocks (in between by one Real64 product with the block's phase step).
// Within a block the rotors run recursively in Real64, so the error they accumulate stays near
// 1e-15 whatever the record length.

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dspl/infra/Assert.h"
#include "dspl/infra/CpuFeatures.h"
#include "dspl/math/MathUtils.h"
#include "dspl/utils/DSPUtils.h"
#include "dspl/utils/FreqShiftKernel.h"

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define FS_HOT __attribute__((target_clones("avx2", "default")))
#else
#define FS_HOT
#endif

namespace DSPL {

namespace freqshift {

namespace {

constexpr Real64 kTwoPi = 6.283185307179586;
constexpr Int32 kMinBlock = 100;
// Every this many blocks the block's phasor is taken from its exact phase (sine and cosine).
constexpr Int32 kExactAnchorEvery = 8;

// Phase in cycles, folded into [-0.5, 0.5].
Real64 Fold(Real64 cycles) { return cycles - std::round(cycles); }

// The fractional part of n f as a folded high part plus the rounding error of the product, so
// that adding it block after block does not accumulate the product's rounding.
struct CycleStep {
    Real64 hi;
    Real64 lo;
};

CycleStep StepOf(Int32 n, Real64 f) {
    const Real64 x = static_cast<Real64>(n);
    const Real64 p = x * f;
    return {Fold(p), std::fma(x, f, -p)};
}

Real64 Advance(Real64 cycles, const CycleStep& s) { return Fold((cycles + s.hi) + s.lo); }

// Rotors for a block whose first sample has the phasor (ar, ai).
void Anchor(Rotors& r, Real64 ar, Real64 ai, const Real64* wr, const Real64* wi) {
    for (Int32 l = 0; l < kLanes; ++l) {
        r.re[l] = ar * wr[l] - ai * wi[l];
        r.im[l] = ar * wi[l] + ai * wr[l];
    }
}

template <typename Mix>
Real64 Shift(const Real32* src, Real32* dst, Int32 n, Real64 freq, Real64 phase, Int32 srcStride, Mix mix) {
    const Real64 f = MathUtils::Fmod(freq, 1.0);
    const Real64 theta = MathUtils::Fmod(phase, kTwoPi);
    const Int32 block = BlockLength(f, n);

    // Exact lane offsets exp(j 2 pi l f) and the group step exp(j 2 pi kLanes f).
    Real64 wr[kLanes], wi[kLanes];
    for (Int32 l = 0; l < kLanes; ++l) {
        const Real64 a = kTwoPi * Fold(static_cast<Real64>(l) * f);
        wr[l] = std::cos(a);
        wi[l] = std::sin(a);
    }
    Rotors r;
    const Real64 stepAngle = kTwoPi * Fold(static_cast<Real64>(kLanes) * f);
    r.stepRe = std::cos(stepAngle);
    r.stepIm = std::sin(stepAngle);

    const CycleStep perBlock = StepOf(block, f);
    // Anchors between exact ones: the previous anchor times exp(j 2 pi B f) (one double-precision
    // complex product, error near 1e-16 each), so short blocks do not pay a sine and cosine
    // every time.
    const Real64 blockAngle = kTwoPi * perBlock.hi;
    const Real64 br = std::cos(blockAngle), bi = std::sin(blockAngle);
    Real64 cycles = theta / kTwoPi;  // phase of the current block's first sample
    Real64 ar = std::cos(theta), ai = std::sin(theta);
    Anchor(r, ar, ai, wr, wi);
    Int32 done = 0;
    for (Int32 blocks = 1;; ++blocks) {
        const Int32 len = n - done < block ? n - done : block;
        mix(src + static_cast<std::ptrdiff_t>(done) * srcStride, dst + 2 * static_cast<std::ptrdiff_t>(done), len, r);
        done += len;
        if (done == n) {
            cycles = Advance(cycles, len == block ? perBlock : StepOf(len, f));
            break;
        }
        cycles = Advance(cycles, perBlock);
        if (blocks % kExactAnchorEvery == 0) {
            const Real64 a = kTwoPi * cycles;
            ar = std::cos(a);
            ai = std::sin(a);
        } else {
            const Real64 t = ar * br - ai * bi;
            ai = ar * bi + ai * br;
            ar = t;
        }
        Anchor(r, ar, ai, wr, wi);
    }
    return kTwoPi * cycles;
}

}  // namespace

Int32 BlockLength(Real64 f, Int32 n) {
    Int32 b = n;
    const Real64 af = std::fabs(f);
    if (af > 0) {
        const Real64 q = 100.0 / af;
        // Written so that a NaN frequency keeps the whole call as one block.
        if (q < static_cast<Real64>(n)) b = static_cast<Int32>(q);
    }
    if (b < kMinBlock) b = kMinBlock;
    return b - b % kLanes;
}

// Plain loops over groups of kLanes samples; compiled for the baseline and for AVX2 (without
// fused multiply-add, so both give identical results).
namespace plain {

FS_HOT void MixCplx(const Real32* src, Real32* dst, Int32 n, const Rotors& rot) {
    Real64 cr[kLanes], ci[kLanes];
    for (Int32 l = 0; l < kLanes; ++l) {
        cr[l] = rot.re[l];
        ci[l] = rot.im[l];
    }
    const Real64 sr = rot.stepRe, si = rot.stepIm;
    Int32 i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const Real32* s = src + 2 * static_cast<std::ptrdiff_t>(i);
        Real32* d = dst + 2 * static_cast<std::ptrdiff_t>(i);
        for (Int32 l = 0; l < kLanes; ++l) {
            const Real64 xr = s[2 * l], xi = s[2 * l + 1];
            d[2 * l] = static_cast<Real32>(xr * cr[l] - xi * ci[l]);
            d[2 * l + 1] = static_cast<Real32>(xi * cr[l] + xr * ci[l]);
        }
        for (Int32 l = 0; l < kLanes; ++l) {
            const Real64 t = cr[l] * sr - ci[l] * si;
            ci[l] = cr[l] * si + ci[l] * sr;
            cr[l] = t;
        }
    }
    for (Int32 l = 0; i + l < n; ++l) {
        const Real64 xr = src[2 * (i + l)], xi = src[2 * (i + l) + 1];
        dst[2 * (i + l)] = static_cast<Real32>(xr * cr[l] - xi * ci[l]);
        dst[2 * (i + l) + 1] = static_cast<Real32>(xi * cr[l] + xr * ci[l]);
    }
}

FS_HOT void MixReal(const Real32* src, Real32* dst, Int32 n, const Rotors& rot) {
    Real64 cr[kLanes], ci[kLanes];
    for (Int32 l = 0; l < kLanes; ++l) {
        cr[l] = rot.re[l];
        ci[l] = rot.im[l];
    }
    const Real64 sr = rot.stepRe, si = rot.stepIm;
    Int32 i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const Real32* s = src + i;
        Real32* d = dst + 2 * static_cast<std::ptrdiff_t>(i);
        for (Int32 l = 0; l < kLanes; ++l) {
            const Real64 x = s[l];
            d[2 * l] = static_cast<Real32>(x * cr[l]);
            d[2 * l + 1] = static_cast<Real32>(x * ci[l]);
        }
        for (Int32 l = 0; l < kLanes; ++l) {
            const Real64 t = cr[l] * sr - ci[l] * si;
            ci[l] = cr[l] * si + ci[l] * sr;
            cr[l] = t;
        }
    }
    for (Int32 l = 0; i + l < n; ++l) {
        const Real64 x = src[i + l];
        dst[2 * (i + l)] = static_cast<Real32>(x * cr[l]);
        dst[2 * (i + l) + 1] = static_cast<Real32>(x * ci[l]);
    }
}

}  // namespace plain

#if defined(__x86_64__)

namespace avx2 {

#define FS_AVX2 __attribute__((target("avx2,fma")))

// The plain loops' arithmetic on eight samples at a time, in double precision without fused
// multiply-add, so every product rounds exactly as there. The samples' real and imaginary
// parts are separated in single precision with the lanes in the order 0 1 4 5 | 2 3 6 7, the
// rotors are held in that order as two double vectors (lanes 0 1 4 5 and 2 3 6 7), and the
// products, rounded to single precision, interleave back into sample order by one unpack each.
struct Lanes {
    __m256d re0, re1, im0, im1;  // rotors of lanes 0 1 4 5 and 2 3 6 7
};

FS_AVX2 inline Lanes LoadLanes(const Real64* re, const Real64* im) {
    return {_mm256_setr_pd(re[0], re[1], re[4], re[5]), _mm256_setr_pd(re[2], re[3], re[6], re[7]),
            _mm256_setr_pd(im[0], im[1], im[4], im[5]), _mm256_setr_pd(im[2], im[3], im[6], im[7])};
}

FS_AVX2 inline void StoreLanes(const Lanes& v, Real64* re, Real64* im) {
    alignas(32) Real64 a[4], b[4], c[4], d[4];
    _mm256_store_pd(a, v.re0);
    _mm256_store_pd(b, v.re1);
    _mm256_store_pd(c, v.im0);
    _mm256_store_pd(d, v.im1);
    const Int32 order0[4] = {0, 1, 4, 5}, order1[4] = {2, 3, 6, 7};
    for (Int32 k = 0; k < 4; ++k) {
        re[order0[k]] = a[k];
        re[order1[k]] = b[k];
        im[order0[k]] = c[k];
        im[order1[k]] = d[k];
    }
}

FS_AVX2 inline void StepLanes(Lanes& v, __m256d sr, __m256d si) {
    const __m256d t0 = _mm256_sub_pd(_mm256_mul_pd(v.re0, sr), _mm256_mul_pd(v.im0, si));
    const __m256d t1 = _mm256_sub_pd(_mm256_mul_pd(v.re1, sr), _mm256_mul_pd(v.im1, si));
    v.im0 = _mm256_add_pd(_mm256_mul_pd(v.re0, si), _mm256_mul_pd(v.im0, sr));
    v.im1 = _mm256_add_pd(_mm256_mul_pd(v.re1, si), _mm256_mul_pd(v.im1, sr));
    v.re0 = t0;
    v.re1 = t1;
}

// Eight products re = xr cr - xi ci, im = xi cr + xr ci (xi = 0 for real samples) stored as
// interleaved complex values.
FS_AVX2 inline void StoreProducts(Real32* d, __m256d yr0, __m256d yr1, __m256d yi0, __m256d yi1) {
    const __m256 yr = _mm256_set_m128(_mm256_cvtpd_ps(yr1), _mm256_cvtpd_ps(yr0));
    const __m256 yi = _mm256_set_m128(_mm256_cvtpd_ps(yi1), _mm256_cvtpd_ps(yi0));
    _mm256_storeu_ps(d, _mm256_unpacklo_ps(yr, yi));
    _mm256_storeu_ps(d + 8, _mm256_unpackhi_ps(yr, yi));
}

FS_AVX2 void MixCplx(const Real32* src, Real32* dst, Int32 n, const Rotors& rot) {
    Lanes v = LoadLanes(rot.re, rot.im);
    const __m256d sr = _mm256_set1_pd(rot.stepRe), si = _mm256_set1_pd(rot.stepIm);
    Int32 i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const Real32* s = src + 2 * static_cast<std::ptrdiff_t>(i);
        const __m256 a = _mm256_loadu_ps(s), b = _mm256_loadu_ps(s + 8);
        const __m256 xr = _mm256_shuffle_ps(a, b, 0x88), xi = _mm256_shuffle_ps(a, b, 0xDD);
        const __m256d xr0 = _mm256_cvtps_pd(_mm256_castps256_ps128(xr)), xr1 = _mm256_cvtps_pd(_mm256_extractf128_ps(xr, 1));
        const __m256d xi0 = _mm256_cvtps_pd(_mm256_castps256_ps128(xi)), xi1 = _mm256_cvtps_pd(_mm256_extractf128_ps(xi, 1));
        const __m256d yr0 = _mm256_sub_pd(_mm256_mul_pd(xr0, v.re0), _mm256_mul_pd(xi0, v.im0));
        const __m256d yr1 = _mm256_sub_pd(_mm256_mul_pd(xr1, v.re1), _mm256_mul_pd(xi1, v.im1));
        const __m256d yi0 = _mm256_add_pd(_mm256_mul_pd(xi0, v.re0), _mm256_mul_pd(xr0, v.im0));
        const __m256d yi1 = _mm256_add_pd(_mm256_mul_pd(xi1, v.re1), _mm256_mul_pd(xr1, v.im1));
        StoreProducts(dst + 2 * static_cast<std::ptrdiff_t>(i), yr0, yr1, yi0, yi1);
        StepLanes(v, sr, si);
    }
    if (i < n) {
        Rotors tail = rot;
        StoreLanes(v, tail.re, tail.im);
        plain::MixCplx(src + 2 * static_cast<std::ptrdiff_t>(i), dst + 2 * static_cast<std::ptrdiff_t>(i), n - i, tail);
    }
}

FS_AVX2 void MixReal(const Real32* src, Real32* dst, Int32 n, const Rotors& rot) {
    Lanes v = LoadLanes(rot.re, rot.im);
    const __m256d sr = _mm256_set1_pd(rot.stepRe), si = _mm256_set1_pd(rot.stepIm);
    Int32 i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        // Samples 0 1 4 5 and 2 3 6 7.
        const __m128 lo = _mm_loadu_ps(src + i), hi = _mm_loadu_ps(src + i + 4);
        const __m256d x0 = _mm256_cvtps_pd(_mm_movelh_ps(lo, hi)), x1 = _mm256_cvtps_pd(_mm_movehl_ps(hi, lo));
        StoreProducts(dst + 2 * static_cast<std::ptrdiff_t>(i), _mm256_mul_pd(x0, v.re0), _mm256_mul_pd(x1, v.re1),
                      _mm256_mul_pd(x0, v.im0), _mm256_mul_pd(x1, v.im1));
        StepLanes(v, sr, si);
    }
    if (i < n) {
        Rotors tail = rot;
        StoreLanes(v, tail.re, tail.im);
        plain::MixReal(src + i, dst + 2 * static_cast<std::ptrdiff_t>(i), n - i, tail);
    }
}

}  // namespace avx2

#endif

void MixCplx(const Real32* src, Real32* dst, Int32 n, const Rotors& r) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::MixCplx(src, dst, n, r);
#endif
    plain::MixCplx(src, dst, n, r);
}

void MixReal(const Real32* src, Real32* dst, Int32 n, const Rotors& r) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return avx2::MixReal(src, dst, n, r);
#endif
    plain::MixReal(src, dst, n, r);
}

Real64 ShiftCplx(const Real32* src, Real32* dst, Int32 n, Real64 freq, Real64 phase) {
    return Shift(src, dst, n, freq, phase, 2, MixCplx);
}

Real64 ShiftReal(const Real32* src, Real32* dst, Int32 n, Real64 freq, Real64 phase) {
    return Shift(src, dst, n, freq, phase, 1, MixReal);
}

}  // namespace freqshift

void DSPUtils::FreqShift(VecCplx32& srcdst, Real64 freq, Real64* pPhaseRad) {
    DSPL_ASSERT(srcdst.GetSize()>0);
    DSPL_ASSERT(pPhaseRad!=NULL);
    const Real64 phase = *pPhaseRad;
    if (freq == 0.0) {
        // A constant rotation; the phase stays where it is.
        if (phase != 0.0) srcdst.Mul(MathUtils::Expj(static_cast<Real32>(phase)));
        return;
    }
    Real32* p = &srcdst.GetPtr(0)->re;
    *pPhaseRad = freqshift::ShiftCplx(p, p, srcdst.GetSize(), freq, phase);
}

void DSPUtils::FreqShift(VecCplx32& dst, const VecCplx32& src, Real64 freq, Real64* pPhaseRad) {
    DSPL_ASSERT(src.GetSize()>0);
    DSPL_ASSERT(pPhaseRad!=NULL);
    const Real64 phase = *pPhaseRad;
    if (freq == 0.0) {
        dst = src;
        FreqShift(dst, freq, pPhaseRad);
        return;
    }
    const Int32 n = src.GetSize();
    if (&dst != &src) dst.Resize(n);
    *pPhaseRad = freqshift::ShiftCplx(&src.GetPtr(0)->re, &dst.GetPtr(0)->re, n, freq, phase);
}

void DSPUtils::FreqShift(VecCplx32& dst, const VecReal32& src, Real64 freq, Real64* pPhaseRad) {
    DSPL_ASSERT(src.GetSize()>0);
    DSPL_ASSERT(pPhaseRad!=NULL);
    const Real64 phase = *pPhaseRad;
    if (freq == 0.0) {
        dst.Import(src);
        FreqShift(dst, freq, pPhaseRad);
        return;
    }
    const Int32 n = src.GetSize();
    dst.Resize(n);
    *pPhaseRad = freqshift::ShiftReal(src.GetPtr(0), &dst.GetPtr(0)->re, n, freq, phase);
}

}  // namespace DSPL
