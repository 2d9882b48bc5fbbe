/*
 * Computes sliding complex dot products over real samples, and turns 16-bit samples into floats.
 * Each job has a plain loop and an AVX2 form, with a dispatcher that asks the processor on every
 * call. Off x86-64 the AVX2 names forward to the plain loops, so callers can name both forms
 * everywhere. Nothing is remembered between calls: the caller keeps the sample history and sizes
 * its buffers.
 */
#include "acquisition/AudioKernels.h"

#include "dspl/infra/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace OXV_API::AudioKernels {

void DotDecimatePlain(const float* x, int decimation, int count, const float* re, const float* im, DSPL::Cplx32* out) {
    for (int m = 0; m < count; ++m) {
        const float* w = x + static_cast<std::ptrdiff_t>(m) * decimation;
        float sr = 0.0f, si = 0.0f;
        for (int j = 0; j < kPaddedTaps; ++j) {
            sr += w[j] * re[j];
            si += w[j] * im[j];
        }
        out[m] = DSPL::Cplx32(sr, si);
    }
}

#if defined(__x86_64__)
namespace {

// Sums the lanes of (ar, ai) and (br, bi) into the two complex outputs [ar, ai, br, bi].
__attribute__((target("avx2,fma"))) inline __m128 SumPairs(__m256 ar, __m256 ai, __m256 br, __m256 bi) {
    // Each 128-bit half of t holds four partial sums in the order ar, ai, br, bi, because hadd
    // works within halves; adding the two halves completes them. With ar = 1 to 8 the halves hold
    // 10 and 26, and the first output is 36.
    const __m256 t = _mm256_hadd_ps(_mm256_hadd_ps(ar, ai), _mm256_hadd_ps(br, bi));
    return _mm_add_ps(_mm256_castps256_ps128(t), _mm256_extractf128_ps(t, 1));
}

}  // namespace

// Four outputs at a time: eight accumulators keep both FMA ports busy past their latency.
__attribute__((target("avx2,fma"))) void DotDecimateAvx2(const float* x, int decimation, int count, const float* re,
                                                          const float* im, DSPL::Cplx32* out) {
    // The tap loop moves eight at a time and has no tail, so another count would read past the tap
    // arrays.
    static_assert(kPaddedTaps % 8 == 0);
    const std::ptrdiff_t d = decimation;
    int m = 0;
    for (; m + 4 <= count; m += 4) {
        const float* w = x + m * d;
        __m256 r0 = _mm256_setzero_ps(), i0 = r0, r1 = r0, i1 = r0, r2 = r0, i2 = r0, r3 = r0, i3 = r0;
        for (int j = 0; j < kPaddedTaps; j += 8) {
            const __m256 gr = _mm256_loadu_ps(re + j);
            const __m256 gi = _mm256_loadu_ps(im + j);
            __m256 v = _mm256_loadu_ps(w + j);
            r0 = _mm256_fmadd_ps(v, gr, r0);
            i0 = _mm256_fmadd_ps(v, gi, i0);
            v = _mm256_loadu_ps(w + d + j);
            r1 = _mm256_fmadd_ps(v, gr, r1);
            i1 = _mm256_fmadd_ps(v, gi, i1);
            v = _mm256_loadu_ps(w + 2 * d + j);
            r2 = _mm256_fmadd_ps(v, gr, r2);
            i2 = _mm256_fmadd_ps(v, gi, i2);
            v = _mm256_loadu_ps(w + 3 * d + j);
            r3 = _mm256_fmadd_ps(v, gr, r3);
            i3 = _mm256_fmadd_ps(v, gi, i3);
        }
        // Relies on Cplx32 being two adjacent floats, re then im, so four outputs fill eight
        // floats.
        float* o = reinterpret_cast<float*>(out + m);
        _mm_storeu_ps(o, SumPairs(r0, i0, r1, i1));
        _mm_storeu_ps(o + 4, SumPairs(r2, i2, r3, i3));
    }
    // One to three outputs are left when count is not a multiple of four: a count of 10 gives two
    // rounds and then two plain outputs.
    if (m < count) DotDecimatePlain(x + m * d, decimation, count - m, re, im, out + m);
}
#else
void DotDecimateAvx2(const float* x, int decimation, int count, const float* re, const float* im, DSPL::Cplx32* out) {
    DotDecimatePlain(x, decimation, count, re, im, out);
}
#endif

void DotDecimate(const float* x, int decimation, int count, const float* re, const float* im, DSPL::Cplx32* out) {
    if (DSPL::CpuHasAvx2()) {
        DotDecimateAvx2(x, decimation, count, re, im, out);
    } else {
        DotDecimatePlain(x, decimation, count, re, im, out);
    }
}

void ToFloatPlain(const short* in, int count, float* out) {
    for (int n = 0; n < count; ++n) out[n] = static_cast<float>(in[n]);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void ToFloatAvx2(const short* in, int count, float* out) {
    int n = 0;
    for (; n + 16 <= count; n += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + n));
        // Widening keeps the sign, and a float's 24-bit significand holds every 16-bit value, so
        // both forms agree exactly.
        _mm256_storeu_ps(out + n, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(v))));
        _mm256_storeu_ps(out + n + 8, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1))));
    }
    ToFloatPlain(in + n, count - n, out + n);
}
#else
void ToFloatAvx2(const short* in, int count, float* out) { ToFloatPlain(in, count, out); }
#endif

void ToFloat(const short* in, int count, float* out) {
    if (DSPL::CpuHasAvx2()) {
        ToFloatAvx2(in, count, out);
    } else {
        ToFloatPlain(in, count, out);
    }
}

}  // namespace OXV_API::AudioKernels
