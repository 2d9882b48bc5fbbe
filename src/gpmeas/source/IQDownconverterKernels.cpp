/*
 * Forms the real and imaginary parts of one filter output, choosing at run time between an
 * AVX2/FMA loop and a portable one. Both loops fill the same sixteen lanes, keep what is left
 * after the last full block in a separate pair of sums, and pass everything to one shared
 * reduction, so additions follow the same order. Results may still differ in the last bits,
 * because the AVX2 path rounds once per multiply-add.
 */
#include "gpmeas/source/IQDownconverterKernels.h"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define IQDC_HAVE_X86 1
#else
#define IQDC_HAVE_X86 0
#endif

namespace DSPL::iqdc {

namespace {

// Lanes 0, 2, ..., 14 hold real parts, 1, 3, ..., 15 imaginary parts; reduced pairwise.
inline void Reduce(const Real32* a, Real32 tailRe, Real32 tailIm, Real32& re, Real32& im) {
    re = ((a[0] + a[2]) + (a[4] + a[6])) + ((a[8] + a[10]) + (a[12] + a[14])) + tailRe;
    im = ((a[1] + a[3]) + (a[5] + a[7])) + ((a[9] + a[11]) + (a[13] + a[15])) + tailIm;
}

#if IQDC_HAVE_X86

bool HaveAvx2() {
    // The processor is asked once and the answer kept; FMA is tested too because DotAvx2 is
    // compiled for both instruction sets.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return have;
}

__attribute__((target("avx2,fma"))) void DotAvx2(const Real32* c, const Real32* x, Int32 n2, Real32& re,
                                                   Real32& im) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    Int32 i = 0;
    for (; i + 16 <= n2; i += 16) {
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(c + i), _mm256_loadu_ps(x + i), a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(c + i + 8), _mm256_loadu_ps(x + i + 8), a1);
    }
    alignas(32) Real32 lanes[16];
    _mm256_store_ps(lanes, a0);
    _mm256_store_ps(lanes + 8, a1);
    Real32 tr = 0.0f, ti = 0.0f;
    // At most seven complex samples remain: n2 = 38 leaves 6 floats, or 3 samples, after two
    // blocks. An odd n2 would read one float too far.
    for (; i < n2; i += 2) {
        tr = std::fma(c[i], x[i], tr);
        ti = std::fma(c[i + 1], x[i + 1], ti);
    }
    Reduce(lanes, tr, ti, re, im);
}

#else

bool HaveAvx2() { return false; }

#endif

}  // namespace

const char* KernelName() { return HaveAvx2() ? "avx2" : "plain"; }

void Dot(const Real32* taps2, const Real32* x, Int32 n2, Real32& re, Real32& im) {
#if IQDC_HAVE_X86
    if (HaveAvx2()) return DotAvx2(taps2, x, n2, re, im);
#endif
    plain::Dot(taps2, x, n2, re, im);
}

namespace plain {

void Dot(const Real32* c, const Real32* x, Int32 n2, Real32& re, Real32& im) {
    Real32 a[16] = {};
    Int32 i = 0;
    for (; i + 16 <= n2; i += 16) {
        for (Int32 l = 0; l < 16; ++l) a[l] += c[i + l] * x[i + l];
    }
    Real32 tr = 0.0f, ti = 0.0f;
    for (; i < n2; i += 2) {
        tr += c[i] * x[i];
        ti += c[i + 1] * x[i + 1];
    }
    Reduce(a, tr, ti, re, im);
}

}  // namespace plain

}  // namespace DSPL::iqdc
