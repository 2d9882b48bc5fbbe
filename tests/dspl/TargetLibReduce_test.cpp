// Reduction kernels: worked values, integer saturation, and single-precision reductions over a
// million elements against a double-precision reference (a float running sum would miss by
// far more than the tolerance).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dspl/infra/TargetLib.h"

using namespace DSPL;

namespace {

// Several arrays repeat their extreme value, so the reported index tells a scan that keeps the
// first match from one that replaces on ties: {1, 5, 5} must give index 1, not 2.
TEST(TargetLibReduce, ExtremesReportTheFirstOccurrence) {
    const Real32 f[] = {1, 5, 5};
    Real32 v;
    // Starts at -1, which is no valid index, so a kernel that never stored one would fail the
    // first check.
    Int32 at = -1;
    TargetLib::MaxIndx_32f(f, 3, &v, &at);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(at, 1);
    const Real64 d[] = {4, -2, 7, -2};
    Real64 dv;
    TargetLib::MinIndx_64f(d, 4, &dv, &at);
    EXPECT_EQ(dv, -2);
    EXPECT_EQ(at, 1);
    // Both ends of the Int16 range appear. -32768 has no positive 16-bit counterpart, so a minimum
    // found by negating the values would break here.
    const Int16 s[] = {-32768, 32767, 0, 32767};
    Int16 sv;
    TargetLib::MaxIndx_16s(s, 4, &sv, &at);
    EXPECT_EQ(sv, 32767);
    EXPECT_EQ(at, 1);
    TargetLib::MinIndx_16s(s, 4, &sv, &at);
    EXPECT_EQ(at, 0);
    TargetLib::Max_16s(s, 4, &sv);
    EXPECT_EQ(sv, 32767);
    TargetLib::Min_16s(s, 4, &sv);
    EXPECT_EQ(sv, -32768);
    const Int32 i[] = {3, 9, -4, 9};
    Int32 iv;
    TargetLib::MaxIndx_32s(i, 4, &iv, &at);
    EXPECT_EQ(at, 1);
    TargetLib::MinIndx_32s(i, 4, &iv, &at);
    EXPECT_EQ(iv, -4);
    EXPECT_EQ(at, 2);
    // NaN elements are passed over.
    const Real32 n[] = {std::nanf(""), 2, std::nanf(""), 3};
    // A scan seeded with element 0 would stay on NaN, because ordered comparisons with NaN are
    // false. Skipped elements still count towards the index: the 3 is reported at 3, not at 1.
    TargetLib::MaxIndx_32f(n, 4, &v, &at);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(at, 3);
    TargetLib::Min_32f(n, 4, &v);
    EXPECT_EQ(v, 2);
}

// EXPECT_EQ is used where the result is exact in binary, and EXPECT_DOUBLE_EQ, which allows 4
// ulps, where a square root rounds.
TEST(TargetLibReduce, WorkedValues) {
    const Real64 x[] = {1, 2, 3, 4};
    Real64 r;
    // The squared deviations from the mean 2.5 are 2.25, 0.25, 0.25 and 2.25, which add up to 5.
    // The divisor is n - 1 = 3.
    TargetLib::StdDev_64f(x, 4, &r);  // sample form: sqrt(5/3)
    EXPECT_DOUBLE_EQ(r, std::sqrt(5.0 / 3.0));
    TargetLib::Mean_64f(x, 4, &r);
    EXPECT_EQ(r, 2.5);
    TargetLib::Norm_L2_64f(x, 4, &r);
    EXPECT_DOUBLE_EQ(r, std::sqrt(30.0));
    TargetLib::DotProd_64f(x, x, 4, &r);
    EXPECT_EQ(r, 30);

    const Cplx32 z[] = {{1, 2}, {3, -4}};
    Cplx32 zs, zm, zd;
    TargetLib::Sum_32fc(z, 2, &zs);
    TargetLib::Mean_32fc(z, 2, &zm);
    TargetLib::DotProd_32fc(z, z, 2, &zd);  // no conjugation: (1+2j)^2 + (3-4j)^2 = -10 - 20j
    EXPECT_EQ(zs, Cplx32(4, -2));
    EXPECT_EQ(zm, Cplx32(2, -1));
    EXPECT_EQ(zd, Cplx32(-10, -20));
    Real64 nz;
    // The squares of both parts add up to 1 + 4 + 9 + 16 = 30. The input is single precision but
    // the result is Real64, hence the double comparison.
    TargetLib::Norm_L2_32fc64f(z, 2, &nz);
    EXPECT_DOUBLE_EQ(nz, std::sqrt(30.0));
    const Cplx64 w[] = {{1, 1}, {0, 2}};
    Cplx64 ws, wm, wd;
    TargetLib::Sum_64fc(w, 2, &ws);
    TargetLib::Mean_64fc(w, 2, &wm);
    TargetLib::DotProd_64fc(w, w, 2, &wd);  // 2j + (-4)
    EXPECT_EQ(ws, Cplx64(1, 3));
    EXPECT_EQ(wm, Cplx64(0.5, 1.5));
    EXPECT_EQ(wd, Cplx64(-4, 2));
    TargetLib::Norm_L2_64fc64f(w, 2, &nz);
    EXPECT_DOUBLE_EQ(nz, std::sqrt(6.0));

    const Real32 a[] = {2, -1, 3};
    Cplx32 mixed;
    // The length is 2, so the third element of a must not enter the result: (2+4j) - (3-4j) =
    // -1+8j.
    TargetLib::DotProd_32f32fc(a, z, 2, &mixed);  // 2 (1+2j) - (3-4j)
    EXPECT_EQ(mixed, Cplx32(-1, 8));
    const Int16 p[] = {32767, 32767, -2}, q[] = {32767, 32767, 3};
    Real32 d16;
    // The result is a Real32 and is not clamped to 16 bits. The exact value 2147352572 needs more
    // bits than a Real32 holds, so the expected value is rounded once by the cast.
    TargetLib::DotProd_16s(p, q, 3, &d16);
    EXPECT_EQ(d16, static_cast<Real32>(2.0 * 32767 * 32767 - 6));
}

TEST(TargetLibReduce, IntegerSumsSaturate) {
    const Int16 s[] = {30000, 30000, -5000};
    Int16 r16;
    TargetLib::Sum_16s(s, 3, &r16);  // 55000 saturates; the wide sum is used, not a running clamp
    EXPECT_EQ(r16, 32767);
    TargetLib::Sum_16s(s, 2, &r16);
    EXPECT_EQ(r16, 32767);
    const Int16 t[] = {30000, -30000, 100};
    TargetLib::Sum_16s(t, 3, &r16);
    EXPECT_EQ(r16, 100);
    const Int32 i[] = {2000000000, 2000000000, -2000000000};
    Int32 r32;
    // The first two terms reach 4000000000, beyond Int32, yet the total fits. A clamp after each
    // addition would give 2147483647 - 2000000000 = 147483647 instead.
    TargetLib::Sum_32s(i, 3, &r32);
    EXPECT_EQ(r32, 2000000000);
    TargetLib::Sum_32s(i, 2, &r32);
    EXPECT_EQ(r32, 2147483647);
}

// 10^6 single-precision elements around 1 with small variations: each reduction agrees with a
// Real64 reference to a few float ulps of the result.
TEST(TargetLibReduce, SinglePrecisionReductionsMatchDoubleReferenceOnAMillionElements) {
    const Int32 n = 1000000;
    std::mt19937 gen(11);
    std::uniform_real_distribution<Real32> dist(0.5f, 1.5f);
    std::vector<Real32> x(n), y(n);
    std::vector<Cplx32> z(n);
    for (Int32 i = 0; i < n; ++i) {
        x[i] = dist(gen);
        // Shifting by 1 centres y on zero, so sums over y nearly cancel. That is why checks
        // involving y take their tolerance from sums over x.
        y[i] = dist(gen) - 1.0f;
        z[i] = Cplx32(x[i], y[i]);
    }
    Real64 sum = 0, sumY = 0, dot = 0, sq = 0;
    for (Int32 i = 0; i < n; ++i) {
        sum += x[i];
        sumY += y[i];
        // Without the cast the product would be rounded to single precision before it reached the
        // Real64 sum, and the reference would carry the error it is meant to expose.
        dot += static_cast<Real64>(x[i]) * y[i];
        sq += static_cast<Real64>(x[i]) * x[i];
    }
    const Real64 mean = sum / n;
    Real64 dev = 0;
    // This needs a second pass because the mean must be known first. As mean is Real64, the
    // differences are taken in double precision.
    for (Int32 i = 0; i < n; ++i) dev += (x[i] - mean) * (x[i] - mean);
    const Real64 stdDev = std::sqrt(dev / (n - 1));

    // The tolerance is relative, about 4.8e-7 of the reference, so a sum near 10^6 may be off by
    // about 0.5. A NaN result fails, since the comparison is then false.
    auto near = [](Real64 got, Real64 ref) { return std::fabs(got - ref) <= 4 * std::numeric_limits<Real32>::epsilon() * std::fabs(ref); };
    Real32 r;
    TargetLib::Sum_32f(x.data(), n, &r);
    EXPECT_PRED2(near, r, sum);
    TargetLib::Mean_32f(x.data(), n, &r);
    EXPECT_PRED2(near, r, mean);
    TargetLib::StdDev_32f(x.data(), n, &r);
    EXPECT_PRED2(near, r, stdDev);
    TargetLib::Norm_L2_32f(x.data(), n, &r);
    EXPECT_PRED2(near, r, std::sqrt(sq));
    TargetLib::DotProd_32f(x.data(), y.data(), n, &r);
    EXPECT_NEAR(r, dot, 1e-6 * sq);  // the dot product itself nearly cancels
    Cplx32 c;
    TargetLib::Sum_32fc(z.data(), n, &c);
    EXPECT_PRED2(near, c.re, sum);
    EXPECT_NEAR(c.im, sumY, 1e-6 * sum);
    TargetLib::Mean_32fc(z.data(), n, &c);
    EXPECT_PRED2(near, c.re, mean);
    Real64 l2;
    TargetLib::Norm_L2_32fc64f(z.data(), n, &l2);
    Real64 sqz = 0;
    for (Int32 i = 0; i < n; ++i) sqz += static_cast<Real64>(x[i]) * x[i] + static_cast<Real64>(y[i]) * y[i];
    // This kernel returns Real64, so the tolerance is far tighter than for the Real32 results.
    // Accumulating in single precision would not meet it.
    EXPECT_NEAR(l2, std::sqrt(sqz), 1e-12 * std::sqrt(sqz));
}

}  // namespace
