// Any-length transform: complex and real forms in both precisions against a plain DFT,
// prime and unit lengths, Hermitian output of real input, ignored upper bins of the real
// inverse, scaling, the set-up cache and its scratch buffer.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "TransformTestUtil.h"
#include "dspl/infra/DSPLMalloc.h"
#include "dspl/transforms/FT.h"

using namespace DSPL;
using namespace transform_test;

namespace {

const Int32 kLengths[] = {1, 2, 3, 7, 12, 97, 128, 1000, 1031};

template <typename VR, typename R>
VR RandomReal(Int32 n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1, 1);
    VR v(n);
    for (Int32 i = 0; i < n; ++i) v[i] = static_cast<R>(dist(gen));
    return v;
}

template <typename VR>
std::vector<CD> RealToStd(const VR& v) {
    std::vector<CD> out(v.GetSize());
    for (Int32 i = 0; i < v.GetSize(); ++i) out[i] = v[i];
    return out;
}

template <typename VC, typename C, typename VR, typename R>
void CheckAllForms(double eps) {
    for (Int32 n : kLengths) {
        FT ft;
        const double tol = 16 * eps * std::log2(2.0 * n) * std::sqrt(double(n));
        const VC x = RandomCplx<VC, C>(n, 10 + n);
        VC X, back;
        ft.Forward(X, x);
        EXPECT_LT(MaxError(X, NaiveDft(ToStd(x), -1)), tol) << "complex forward, N " << n;
        ft.Inverse(back, x);
        auto inv = NaiveDft(ToStd(x), +1);
        for (auto& e : inv) e /= n;
        EXPECT_LT(MaxError(back, inv), tol / n) << "complex inverse, N " << n;
        ft.Inverse(back, X);
        EXPECT_LT(MaxError(back, ToStd(x)), tol) << "complex round trip, N " << n;

        // Real input: the full N-point spectrum, equal to the complex DFT and Hermitian.
        const VR r = RandomReal<VR, R>(n, 20 + n);
        VC S;
        ft.Forward(S, r);
        ASSERT_EQ(S.GetSize(), n);
        EXPECT_LT(MaxError(S, NaiveDft(RealToStd(r), -1)), tol) << "real forward, N " << n;
        for (Int32 k = 1; k < n; ++k) {
            EXPECT_EQ(S[n - k].re, S[k].re) << "N " << n << " k " << k;
            EXPECT_EQ(S[n - k].im, -S[k].im) << "N " << n << " k " << k;
        }
        VR rb;
        ft.Inverse(rb, S);
        ASSERT_EQ(rb.GetSize(), n);
        for (Int32 i = 0; i < n; ++i) EXPECT_NEAR(rb[i], r[i], tol) << "real round trip, N " << n;
    }
}

}  // namespace

TEST(FT, AllFormsSinglePrecision) { CheckAllForms<VecCplx32, Cplx32, VecReal32, Real32>(1.2e-7); }
TEST(FT, AllFormsDoublePrecision) { CheckAllForms<VecCplx64, Cplx64, VecReal64, Real64>(2.3e-16); }

TEST(FT, RealInverseIgnoresUpperBins) {
    for (Int32 n : {8, 9}) {
        FT ft;
        const VecReal32 r = RandomReal<VecReal32, Real32>(n, 5);
        VecCplx32 S;
        ft.Forward(S, r);
        VecCplx32 junk(S);
        for (Int32 k = n / 2 + 1; k < n; ++k) junk[k] = Cplx32(1e6f, -3e5f);
        VecReal32 a, b;
        ft.Inverse(a, S);
        ft.Inverse(b, junk);
        EXPECT_TRUE(a == b) << n;
        // The input is not touched (the transform works from a copy of the lower bins).
        EXPECT_EQ(junk[n - 1].re, 1e6f);
    }
}

// Lengths with a large prime factor: the single-precision real round trip of a constant must
// still hold to single precision (FFTW's float prime-length algorithms alone miss by 1e-4).
TEST(FT, RealRoundTripAtLargePrimeFactorLengths) {
    for (Int32 n : {65541, 262151}) {
        FT ft;
        VecReal32 v;
        v.Set(1.0f, n);
        VecCplx32 S;
        ft.Forward(S, v);
        EXPECT_NEAR(S[0].re, n, 1e-6 * n);
        ft.Inverse(v, S);
        float worst = 0;
        for (Int32 i = 0; i < n; ++i) worst = std::max(worst, std::fabs(v[i] - 1.0f));
        EXPECT_LT(worst, 2e-6f) << n;
    }
}

TEST(FT, InPlaceAndUnalignedViews) {
    const Int32 n = 97;
    const VecCplx32 x = RandomCplx<VecCplx32, Cplx32>(n, 1);
    const auto ref = NaiveDft(ToStd(x), -1);
    FT ft;
    for (int round = 0; round < 2; ++round) {
        for (Int32 offset : {0, 1, 3}) {
            VecCplx32 v(n + offset);
            for (Int32 i = 0; i < n; ++i) v[i + offset] = x[i];
            if (offset > 0) v.Truncate(offset);
            ft.Forward(v, v);
            EXPECT_EQ(v.GetSize(), n);
            EXPECT_LT(MaxError(v, ref), 1e-4) << offset;
            ft.Inverse(v, v);
            EXPECT_LT(MaxError(v, ToStd(x)), 1e-6) << offset;
            // Real forward into a shifted complex view and real inverse into a shifted real view.
            VecReal32 r(n + offset), rb(n + 2);
            for (Int32 i = 0; i < n; ++i) r[i + offset] = x[i].re;
            if (offset > 0) r.Truncate(offset);
            VecCplx32 S(n + 1);
            S.Truncate(1);
            ft.Forward(S, r);
            rb.Truncate(offset % 2 + 1, n);
            ft.Inverse(rb, S);
            for (Int32 i = 0; i < n; ++i) ASSERT_NEAR(rb[i], x[i].re, 1e-6) << offset;
        }
    }
}

TEST(FT, ScaleFlags) {
    const Int32 n = 12;
    const VecCplx64 x = RandomCplx<VecCplx64, Cplx64>(n, 9);
    const auto fwd = NaiveDft(ToStd(x), -1);
    const auto inv = NaiveDft(ToStd(x), +1);
    const double root = 1 / std::sqrt(double(n));
    struct Case {
        FftScaleFlag flag;
        double f, i;
    } cases[] = {{FftDivFwdByN, 1.0 / n, 1}, {FftDivInvByN, 1, 1.0 / n}, {FftDivBySqrtN, root, root},
                 {FftNoDivByAny, 1, 1}};
    for (const Case& c : cases) {
        FT ft(c.flag, AlgHintAccurate);
        VecCplx64 y;
        ft.Forward(y, x);
        auto e = fwd;
        for (auto& v : e) v *= c.f;
        EXPECT_LT(MaxError(y, e), 1e-13) << c.flag;
        ft.Inverse(y, x);
        e = inv;
        for (auto& v : e) v *= c.i;
        EXPECT_LT(MaxError(y, e), 1e-13) << c.flag;
        // The real forms scale alike.
        VecReal64 r(n), rb;
        for (Int32 k = 0; k < n; ++k) r[k] = x[k].re;
        VecCplx64 S;
        ft.Forward(S, r);
        std::vector<CD> rs(n);
        for (Int32 k = 0; k < n; ++k) rs[k] = r[k];
        e = NaiveDft(rs, -1);
        for (auto& v : e) v *= c.f;
        EXPECT_LT(MaxError(S, e), 1e-13) << c.flag;
        ft.Inverse(rb, S);
        for (Int32 k = 0; k < n; ++k) EXPECT_NEAR(rb[k], r[k] * c.f * c.i * n, 1e-13) << c.flag;
    }
}

TEST(FT, CacheAndScratchBuffer) {
    FT ft;
    VecCplx32 c(64), out;
    VecReal32 r(4096), rout;
    VecCplx32 spec;
    ft.Forward(out, c);
    EXPECT_EQ(ft.GetCacheSize(), 1);
    ft.Forward(out, c);
    ft.Inverse(out, c);  // the same set-up serves both directions
    EXPECT_EQ(ft.GetCacheSize(), 1);
    VecCplx64 c64(64), out64;
    ft.Forward(out64, c64);  // same length, another type
    EXPECT_EQ(ft.GetCacheSize(), 2);

    EXPECT_EQ(ft.GetWorkBufSize(), 0);  // complex transforms need no scratch
    ft.Forward(spec, r);
    ft.Inverse(rout, spec);
    const Int32 large = ft.GetWorkBufSize();
    EXPECT_GE(large, (4096 / 2 + 1) * Int32(sizeof(Cplx32)));
    VecReal32 small(64);
    ft.Forward(spec, small);
    ft.Inverse(rout, spec);
    EXPECT_EQ(ft.GetWorkBufSize(), large);  // never shrinks
    EXPECT_EQ(ft.GetCacheSize(), 4);

    // Repeated transforms of cached set-ups allocate no vector storage.
    const Int64 before = detail::SystemAllocationCount();
    for (int i = 0; i < 10; ++i) {
        ft.Forward(out, c);
        ft.Forward(spec, small);
        ft.Inverse(rout, spec);
    }
    EXPECT_EQ(detail::SystemAllocationCount(), before);
}

// Plans are made and destroyed under one process-wide lock: threads that build and drop
// transforms of many lengths at once must all get correct results (and run clean under the
// thread sanitizer).
TEST(FT, ConcurrentSetUpsOnSeparateObjects) {
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 30; ++i) {
                const Int32 n = 16 + 7 * t + i;  // distinct lengths: every transform plans anew
                FT ft;
                VecCplx64 x(n), y;
                x[1] = Cplx64(1, 0);
                ft.Forward(y, x);
                for (Int32 k = 0; k < n; ++k) {
                    const double a = -2 * M_PI * k / n;
                    if (std::abs(y[k].re - std::cos(a)) > 1e-12 || std::abs(y[k].im - std::sin(a)) > 1e-12) {
                        ++failures[t];
                    }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(failures[t], 0) << t;
}

TEST(FTDeath, EmptyInput) {
    VecCplx32 empty, out;
    VecReal32 emptyR;
    EXPECT_DEATH(FT().Forward(out, empty), "len>0");
    EXPECT_DEATH(FT().Forward(out, emptyR), "len>0");
    EXPECT_DEATH(FT().Inverse(emptyR, empty), "len>0");
}
