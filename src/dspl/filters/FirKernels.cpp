// The multiply-accumulate loops of the streaming FIR engines, written with the compiler's
// vector extensions so that the accumulators stay in registers across all terms (register
// blocking over outputs). Compiled for the x86-64 baseline and for AVX2, the processor picking
// one when the library loads; neither uses fused multiply-add, so every version, the plain
// ones included, gives bit-identical results.

#include "dspl/filters/FirKernels.h"

// Clang (the fuzzing build) gets the baseline version only.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
#define FIR_HOT __attribute__((target_clones("avx2", "default")))
#else
#define FIR_HOT
#endif

namespace DSPL::firkernels {

namespace {

typedef float V8 __attribute__((vector_size(32)));
// Unaligned view of eight floats (views of vectors start anywhere).
typedef float V8u __attribute__((vector_size(32), aligned(4), may_alias));
typedef int V8i __attribute__((vector_size(32)));

}  // namespace

// Macros rather than helper functions: a function taking or returning a 32-byte vector would
// change its calling convention between the two builds.
#define FIR_LD(p) (*reinterpret_cast<const V8u*>(p))
#define FIR_ST(p, v) (*reinterpret_cast<V8u*>(p) = (v))
#define FIR_BCAST(x) (V8{(x), (x), (x), (x), (x), (x), (x), (x)})
// Swaps the real and imaginary part of each of four complex values.
#if defined(__clang__)
#define FIR_SWAP_PARTS(v) __builtin_shufflevector((v), (v), 1, 0, 3, 2, 5, 4, 7, 6)
#else
#define FIR_SWAP_PARTS(v) __builtin_shuffle((v), V8i{1, 0, 3, 2, 5, 4, 7, 6})
#endif

FIR_HOT void SumScaled(const Real32* const* src, const Real32* coef, Int32 nTerms, Real32* out, Int32 len) {
    Int32 m = 0;
    for (; m + 32 <= len; m += 32) {
        V8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (Int32 t = 0; t < nTerms; ++t) {
            const Real32* p = src[t] + m;
            const V8 c = FIR_BCAST(coef[t]);
            a0 += c * FIR_LD(p);
            a1 += c * FIR_LD(p + 8);
            a2 += c * FIR_LD(p + 16);
            a3 += c * FIR_LD(p + 24);
        }
        FIR_ST(out + m, a0);
        FIR_ST(out + m + 8, a1);
        FIR_ST(out + m + 16, a2);
        FIR_ST(out + m + 24, a3);
    }
    for (; m + 8 <= len; m += 8) {
        V8 a0 = {};
        for (Int32 t = 0; t < nTerms; ++t) a0 += FIR_BCAST(coef[t]) * FIR_LD(src[t] + m);
        FIR_ST(out + m, a0);
    }
    for (; m < len; ++m) {
        Real32 acc = 0.0f;
        for (Int32 t = 0; t < nTerms; ++t) acc += coef[t] * src[t][m];
        out[m] = acc;
    }
}

FIR_HOT void SumScaledCplx(const Real32* const* src, const Real32* re, const Real32* im, Int32 nTerms, Real32* out,
                           Int32 len) {
    const Int32 nf = 2 * len;
    const V8 sign = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    Int32 f = 0;
    for (; f + 16 <= nf; f += 16) {
        V8 a0 = {}, a1 = {}, b0 = {}, b1 = {};
        for (Int32 t = 0; t < nTerms; ++t) {
            const Real32* p = src[t] + f;
            const V8 cr = FIR_BCAST(re[t]);
            const V8 ci = FIR_BCAST(im[t]);
            const V8 x0 = FIR_LD(p);
            const V8 x1 = FIR_LD(p + 8);
            a0 += cr * x0;
            a1 += cr * x1;
            b0 += ci * x0;
            b1 += ci * x1;
        }
        // a - b with b's parts swapped and its imaginary parts negated: (a.re - b.im, a.im + b.re).
        FIR_ST(out + f, a0 + sign * FIR_SWAP_PARTS(b0));
        FIR_ST(out + f + 8, a1 + sign * FIR_SWAP_PARTS(b1));
    }
    for (; f < nf; f += 2) {
        Real32 ar = 0.0f, ai = 0.0f, br = 0.0f, bi = 0.0f;
        for (Int32 t = 0; t < nTerms; ++t) {
            const Real32 xr = src[t][f], xi = src[t][f + 1];
            ar += re[t] * xr;
            ai += re[t] * xi;
            br += im[t] * xr;
            bi += im[t] * xi;
        }
        out[f] = ar - bi;
        out[f + 1] = ai + br;
    }
}

#undef FIR_LD
#undef FIR_ST
#undef FIR_BCAST

FIR_HOT void MulFold(const Cplx32* h, const Cplx32* s, Cplx32* z, Int32 part, Int32 D) {
    for (Int32 r = 0; r < part; ++r) {
        const Cplx32 a = h[r], b = s[r];
        z[r].re = a.re * b.re - a.im * b.im;
        z[r].im = a.re * b.im + a.im * b.re;
    }
    for (Int32 q = 1; q < D; ++q) {
        const Cplx32* hq = h + static_cast<std::ptrdiff_t>(q) * part;
        const Cplx32* sq = s + static_cast<std::ptrdiff_t>(q) * part;
        for (Int32 r = 0; r < part; ++r) {
            const Cplx32 a = hq[r], b = sq[r];
            z[r].re += a.re * b.re - a.im * b.im;
            z[r].im += a.re * b.im + a.im * b.re;
        }
    }
}

void SumScaledPlain(const Real32* const* src, const Real32* coef, Int32 nTerms, Real32* out, Int32 len) {
    for (Int32 m = 0; m < len; ++m) {
        Real32 acc = 0.0f;
        for (Int32 t = 0; t < nTerms; ++t) acc += coef[t] * src[t][m];
        out[m] = acc;
    }
}

void SumScaledCplxPlain(const Real32* const* src, const Real32* re, const Real32* im, Int32 nTerms, Real32* out,
                        Int32 len) {
    for (Int32 n = 0; n < len; ++n) {
        Real32 ar = 0.0f, ai = 0.0f, br = 0.0f, bi = 0.0f;
        for (Int32 t = 0; t < nTerms; ++t) {
            const Real32 xr = src[t][2 * n], xi = src[t][2 * n + 1];
            ar += re[t] * xr;
            ai += re[t] * xi;
            br += im[t] * xr;
            bi += im[t] * xi;
        }
        out[2 * n] = ar - bi;
        out[2 * n + 1] = ai + br;
    }
}

}  // namespace DSPL::firkernels
