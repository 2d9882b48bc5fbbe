#include "dspl/math/MathUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dspl/infra/IntVector.h"
#include "dspl/infra/Vector.h"
#include "dspl/selftest/VectorOf.h"

using namespace DSPL;

namespace {

using selftest::VectorOf;

constexpr Real64 kPi = 3.141592653589793;
const Real64 kNaN = std::numeric_limits<Real64>::quiet_NaN();

VecReal32 R32(std::initializer_list<Real32> v) { return VectorOf<VecReal32>(v); }
VecReal64 R64(std::initializer_list<Real64> v) { return VectorOf<VecReal64>(v); }

template <typename V>
auto Elements(const V& v) {
    std::vector<std::remove_cv_t<std::remove_reference_t<decltype(v[0])>>> out;
    for (Int32 i = 0; i < v.GetSize(); ++i) out.push_back(v[i]);
    return out;
}

bool SameBits(Real32 a, Real32 b) { return std::bit_cast<UInt32>(a) == std::bit_cast<UInt32>(b); }
bool SameBits(Real64 a, Real64 b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace

// ---- rounding -------------------------------------------------------------------------------

struct RoundingCase {
    Real64 in, round, trunc, floor, ceil;
};

// Halves go away from zero; the classic floor(x + 0.5) fails at 0.49999997 and at -0.5.
const RoundingCase kRounding[] = {
    {2.3, 2, 2, 2, 3},       {-2.3, -2, -2, -3, -2},   {-2.8, -3, -2, -3, -2},    {2.8, 3, 2, 2, 3},
    {-0.5, -1, -0, -1, -0},  {0.5, 1, 0, 0, 1},        {2.5, 3, 2, 2, 3},         {-2.5, -3, -2, -3, -2},
    {1.5, 2, 1, 1, 2},       {-2.0, -2, -2, -2, -2},   {0.0, 0, 0, 0, 0},         {0.49999997, 0, 0, 0, 1},
    {-0.49999997, -0, -0, -1, -0}, {4194304.5, 4194305, 4194304, 4194304, 4194305},
    {8388609.0, 8388609, 8388609, 8388609, 8388609}, {1e10, 1e10, 1e10, 1e10, 1e10},
};

TEST(MathUtilsRounding, ScalarsFollowTheirRulesInBothPrecisions) {
    for (const auto& c : kRounding) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(MathUtils::Round(c.in), c.round);
        EXPECT_EQ(MathUtils::Trunc(c.in), c.trunc);
        EXPECT_EQ(MathUtils::Floor(c.in), c.floor);
        EXPECT_EQ(MathUtils::Ceil(c.in), c.ceil);
        const Real32 f = static_cast<Real32>(c.in);
        EXPECT_EQ(MathUtils::Round(f), static_cast<Real32>(c.round));
        EXPECT_EQ(MathUtils::Trunc(f), static_cast<Real32>(c.trunc));
        EXPECT_EQ(MathUtils::Floor(f), static_cast<Real32>(c.floor));
        EXPECT_EQ(MathUtils::Ceil(f), static_cast<Real32>(c.ceil));
    }
    // Just below one half in double precision too.
    EXPECT_EQ(MathUtils::Round(std::nextafter(0.5, 0.0)), 0.0);
    EXPECT_EQ(MathUtils::Round(-std::nextafter(0.5, 0.0)), 0.0);
    EXPECT_TRUE(std::isnan(MathUtils::Round(kNaN)));
}

TEST(MathUtilsRounding, VectorArrayAndComplexFormsMatchTheScalars) {
    const Int32 n = static_cast<Int32>(std::size(kRounding));
    VecReal64 v64(n);
    VecReal32 v32(n);
    VecCplx32 c32(n);
    std::vector<Real64> raw(static_cast<std::size_t>(n));
    for (Int32 i = 0; i < n; ++i) {
        v64[i] = kRounding[i].in;
        v32[i] = static_cast<Real32>(kRounding[i].in);
        // Imaginary part from another case: the parts are rounded independently.
        c32[i] = Cplx32(static_cast<Real32>(kRounding[i].in), static_cast<Real32>(kRounding[n - 1 - i].in));
        raw[static_cast<std::size_t>(i)] = kRounding[i].in;
    }
    MathUtils::Round(v64);
    MathUtils::Floor(v32);
    MathUtils::Ceil(c32);
    MathUtils::Trunc(raw.data(), n);
    for (Int32 i = 0; i < n; ++i) {
        EXPECT_EQ(v64[i], kRounding[i].round);
        EXPECT_EQ(v32[i], static_cast<Real32>(kRounding[i].floor));
        EXPECT_EQ(c32[i].re, static_cast<Real32>(kRounding[i].ceil));
        EXPECT_EQ(c32[i].im, static_cast<Real32>(kRounding[n - 1 - i].ceil));
        EXPECT_EQ(raw[static_cast<std::size_t>(i)], kRounding[i].trunc);
    }
}

TEST(MathUtilsRounding, EmptyVectorIsAPreconditionViolation) {
    VecReal32 empty;
    EXPECT_DEATH(MathUtils::Round(empty), "idx>=0 && idx<m_size");
}

// ---- logarithms -----------------------------------------------------------------------------

TEST(MathUtilsLog, GuardConstantIsTheSingleNearestToOneEMinus40) {
    EXPECT_EQ(std::bit_cast<UInt32>(MathUtils::Log0Guard), 0x000116c2u);
    EXPECT_EQ(static_cast<Real64>(MathUtils::Log0Guard), 9.99994610111476e-41);
    EXPECT_EQ(MathUtils::Log0Guard, 1e-40f);
}

TEST(MathUtilsLog, GuardTurnsZeroIntoAFiniteFloorAndLeavesNormalValues) {
    VecReal64 v64 = R64({0.0, 1000.0, 0.1});
    MathUtils::Log10(v64, 1);
    EXPECT_NEAR(v64[0], -40.00000234080515, 1e-12);
    EXPECT_EQ(v64[1], 3.0);
    EXPECT_NEAR(v64[2], -1.0, 1e-15);

    VecReal32 v32 = R32({0.0f, 1000.0f});
    VecReal32 out;
    MathUtils::Ln(out, v32, MathUtils::Log0CheckType::Check);
    EXPECT_EQ(out[0], static_cast<Real32>(-92.10340910966488));
    EXPECT_NEAR(out[1], std::log(1000.0), 1e-5);
    EXPECT_EQ(v32[0], 0.0f) << "the source is not touched";

    VecReal64 ln64 = R64({0.0});
    MathUtils::Ln(ln64, 1);
    EXPECT_NEAR(ln64[0], -92.10340910966488, 1e-12);
}

TEST(MathUtilsLog, WithoutGuardZeroAndNegativeGiveIeeeValues) {
    VecReal32 v = R32({0.0f, -1.0f, 0.1f});
    MathUtils::Log10(v, 0);
    EXPECT_EQ(v[0], -std::numeric_limits<Real32>::infinity());
    EXPECT_TRUE(std::isnan(v[1]));
    EXPECT_NEAR(v[2], -1.0f, 1e-6f);
    // Any value other than 1 means no guard.
    VecReal64 w = R64({0.0});
    MathUtils::Ln(w, w, 7);
    EXPECT_EQ(w[0], -std::numeric_limits<Real64>::infinity());
}

TEST(MathUtilsLog, ScalarsAndBases) {
    EXPECT_NEAR(MathUtils::Ln(3.0) / MathUtils::Ln(2.0), 1.584962500721156, 3e-14);
    EXPECT_NEAR(MathUtils::LogB(1e6, 2.0), 19.931568569324174, 3e-14);
    EXPECT_NEAR(MathUtils::LogB(8.0, 2.0), 3.0, 1e-15);
    EXPECT_NEAR(MathUtils::Log10(1e-7), -7.0, 1e-15);
    EXPECT_DEATH(MathUtils::Log10(0.0), "Assertion `in>0' failed");
    EXPECT_DEATH(MathUtils::Ln(kNaN), "Assertion `in>0' failed");
    EXPECT_DEATH(MathUtils::LogB(2.0, 1.0), "baseB>1.0&&in>0.0");
    EXPECT_DEATH({ VecReal32 e; MathUtils::Log10(e, 1); }, "srcDst.GetSize\\(\\)>0");
    EXPECT_DEATH({ VecReal32 e; VecReal32 d; MathUtils::Ln(d, e, 0); }, "src.GetSize\\(\\)>0");
}

// ---- special functions, powers, scalar and vector agreement ---------------------------------

TEST(MathUtilsSpecial, ErfMatchesTableValuesAndIsOdd) {
    // Abramowitz and Stegun, table 7.1.
    const Real64 x[] = {0.0, 0.5, 1.0, 2.0, 3.5, -1.2, 6.0};
    const Real64 erf[] = {0.0, 0.5204998778130465, 0.8427007929497149, 0.9953222650189527, 0.9999992569016276,
                          -0.9103139782296353, 1.0};
    for (std::size_t i = 0; i < std::size(x); ++i) {
        EXPECT_NEAR(MathUtils::Erf(x[i]), erf[i], 2e-16) << x[i];
        EXPECT_NEAR(MathUtils::Erf(static_cast<Real32>(x[i])), erf[i], 2e-7) << x[i];
        EXPECT_EQ(MathUtils::Erf(-x[i]), -MathUtils::Erf(x[i]));
    }
    EXPECT_NEAR(MathUtils::Erf(-1.2f), -0.910314f, 9e-6f);
}

TEST(MathUtilsSpecial, ScalarFormsEqualTheVectorElementBitForBit) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<Real64> dist(-20.0, 20.0);
    VecReal64 src(257);
    for (Int32 i = 0; i < src.GetSize(); ++i) src[i] = dist(gen);
    VecReal32 src32(src);
    VecReal64 e, c, s, er, a, p10;
    VecReal32 e32, er32;
    MathUtils::Exp(e, src);
    MathUtils::Cos(c, src);
    MathUtils::Sin(s, src);
    MathUtils::Erf(er, src);
    MathUtils::Atan(a, src);
    MathUtils::Pow10(p10, src);
    MathUtils::Exp(e32, src32);
    MathUtils::Erf(er32, src32);
    for (Int32 i = 0; i < src.GetSize(); ++i) {
        EXPECT_TRUE(SameBits(MathUtils::Exp(src[i]), e[i]));
        EXPECT_TRUE(SameBits(MathUtils::Cos(src[i]), c[i]));
        EXPECT_TRUE(SameBits(MathUtils::Sin(src[i]), s[i]));
        EXPECT_TRUE(SameBits(MathUtils::Erf(src[i]), er[i]));
        EXPECT_TRUE(SameBits(MathUtils::Atan(src[i]), a[i]));
        EXPECT_TRUE(SameBits(MathUtils::Pow10(src[i]), p10[i]));
        EXPECT_TRUE(SameBits(MathUtils::Exp(src32[i]), e32[i]));
        EXPECT_TRUE(SameBits(MathUtils::Erf(src32[i]), er32[i]));
    }
}

TEST(MathUtilsSpecial, PowersFollowCPowSemantics) {
    VecReal64 out;
    MathUtils::Pow(out, R64({-2.0, 2.0, 0.0, 9.0}), 3.0);
    EXPECT_EQ(Elements(out), (std::vector<Real64>{-8.0, 8.0, 0.0, 729.0}));
    EXPECT_TRUE(std::isnan(MathUtils::Pow(-2.0, 0.5)));
    EXPECT_EQ(MathUtils::Pow(-3.0, 2.0), 9.0);

    VecReal32 v = R32({0.0f, 1.0f, 2.0f, 3.0f, 4.0f, -1.0f});
    VecReal32 sq;
    MathUtils::Sqr(sq, v);
    MathUtils::Pow(v, 2.0f);  // in place
    EXPECT_TRUE(v.IsEqual(sq, 9e-6f));

    VecReal32 p = R32({0.0f, 1.0f, 2.0f, 3.0f, 4.0f, -2.0f});
    MathUtils::Pow10(p);  // in place through a copy
    EXPECT_EQ(Elements(p), (std::vector<Real32>{1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 0.01f}));
    VecReal64 q = R64({-3.0, 5.0});
    MathUtils::Pow10(q, q);  // the same object as both arguments works too
    EXPECT_EQ(Elements(q), (std::vector<Real64>{1e-3, 1e5}));

    VecReal64 ex = R64({0.0, 1.0, -2.0});
    MathUtils::Exp(ex);
    EXPECT_NEAR(ex[1], 2.718281828459045, 4e-16);
    EXPECT_NEAR(ex[2], 0.1353352832366127, 3e-17);
}

TEST(MathUtilsSpecial, SquaresRootsAndMagnitudes) {
    VecCplx32 c(5);
    for (Int32 k = 0; k < 5; ++k) c[k] = Cplx32(static_cast<Real32>(k), static_cast<Real32>(k));
    MathUtils::Sqr(c);
    for (Int32 k = 0; k < 5; ++k) {
        EXPECT_EQ(c[k].re, 0.0f);
        EXPECT_EQ(c[k].im, static_cast<Real32>(2 * k * k));
    }
    VecCplx64 r = VectorOf<VecCplx64>({Cplx64(-4, 0), Cplx64(0, 2), Cplx64(3, -4)});
    MathUtils::Sqrt(r);
    EXPECT_NEAR(r[0].re, 0.0, 1e-15);  // principal root of -4 is 2j
    EXPECT_NEAR(r[0].im, 2.0, 1e-15);
    EXPECT_NEAR(r[1].re, 1.0, 1e-15);  // sqrt(2j) = 1 + j
    EXPECT_NEAR(r[1].im, 1.0, 1e-15);
    EXPECT_NEAR(r[2].re, 2.0, 1e-15);  // sqrt(3 - 4j) = 2 - j
    EXPECT_NEAR(r[2].im, -1.0, 1e-15);

    VecReal32 mag;
    MathUtils::Abs(mag, VectorOf<VecCplx32>({Cplx32(3, 4), Cplx32(-5, 12), Cplx32(0, -1)}));
    EXPECT_EQ(Elements(mag), (std::vector<Real32>{5.0f, 13.0f, 1.0f}));
    EXPECT_EQ(MathUtils::Abs(Cplx64(-8, 15)), 17.0);
    EXPECT_EQ(MathUtils::Abs(Cplx32(6, 8)), 10.0f);
    EXPECT_EQ(MathUtils::Abs(-0.0), 0.0);
    EXPECT_FALSE(std::signbit(MathUtils::Abs(-0.0f)));

    VecInt32 ints = VectorOf<VecInt32>({-3, 0, 7, std::numeric_limits<Int32>::min()});
    VecInt32 absInts;
    MathUtils::Abs(absInts, ints);
    EXPECT_EQ(Elements(absInts), (std::vector<Int32>{3, 0, 7, std::numeric_limits<Int32>::max()}));

    EXPECT_EQ(MathUtils::Sqrt(2.25), 1.5);
    EXPECT_TRUE(std::isnan(MathUtils::Sqrt(-1.0)));
    EXPECT_EQ(MathUtils::Sqr(-1.5), 2.25);
}

TEST(MathUtilsSpecial, FmodKeepsTheSignOfTheDividend) {
    EXPECT_EQ(MathUtils::Fmod(-7.5, 2.0), -1.5);
    EXPECT_EQ(MathUtils::Fmod(7.5, -2.0), 1.5);
    EXPECT_EQ(MathUtils::Fmod(7.25f, 2.0f), 1.25f);
    EXPECT_TRUE(std::isnan(MathUtils::Fmod(1.0, kNaN)));  // a NaN divisor passes
    EXPECT_DEATH(MathUtils::Fmod(1.0, 0.0), "Assertion `y!=0.0' failed");
    EXPECT_DEATH(MathUtils::Fmod(1.0f, 0.0f), "Assertion `y!=0.0f' failed");
}

// ---- trigonometry and complex exponentials --------------------------------------------------

TEST(MathUtilsTrig, Atan2QuadrantsAndOrigin) {
    VecReal64 out;
    MathUtils::Atan2(out, R64({0.0, 1.0, -1.0, 0.0, 1.0, -1.0}), R64({0.0, 0.0, 0.0, 1.0, -1.0, -1.0}));
    const std::vector<Real64> expected = {0.0, kPi / 2, -kPi / 2, 0.0, 3 * kPi / 4, -3 * kPi / 4};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(out[static_cast<Int32>(i)], expected[i], 1e-15);
    EXPECT_NEAR(MathUtils::Atan2(1.0, 1.0), kPi / 4, 1e-16);
    EXPECT_DEATH({ VecReal32 d; MathUtils::Atan2(d, R32({1.0f}), R32({1.0f, 2.0f})); },
                 "src1.GetSize\\(\\)==src2.GetSize\\(\\)");
}

TEST(MathUtilsTrig, GeneratorsFollowThePhaseRamp) {
    const Real64 step = 2 * kPi * 1234.5 / 48000.0;
    const Real64 phase = -0.7;
    VecReal64 c64, s64;
    VecReal32 c32, s32;
    MathUtils::Cos(c64, 1000, step, phase);
    MathUtils::Sin(s64, 1000, step, phase);
    MathUtils::Cos(c32, 1000, step, phase);
    MathUtils::Sin(s32, 1000, step, phase);
    ASSERT_EQ(c64.GetSize(), 1000);
    ASSERT_EQ(s32.GetSize(), 1000);
    for (Int32 n = 0; n < 1000; ++n) {
        const long double arg = static_cast<long double>(phase) + static_cast<long double>(step) * n;
        EXPECT_NEAR(c64[n], std::cos(arg), 1e-13);
        EXPECT_NEAR(s64[n], std::sin(arg), 1e-13);
        // The single ramp rounds its step and each argument to single precision.
        EXPECT_NEAR(c32[n], std::cos(arg), 3e-5);
        EXPECT_NEAR(s32[n], std::sin(arg), 3e-5);
    }
    EXPECT_DEATH({ VecReal32 d; MathUtils::Cos(d, 0, 0.1, 0.0); }, "Assertion `len>0' failed");
}

TEST(MathUtilsTrig, ExpjOfPhasesAndScalars) {
    VecCplx64 out;
    MathUtils::Expj(out, R64({0.0, kPi, -2.0}));
    EXPECT_NEAR(out[1].re, -1.0, 1e-15);
    EXPECT_NEAR(out[2].re, -0.4161468365471424, 1e-15);
    EXPECT_NEAR(out[2].im, -0.9092974268256817, 1e-15);
    const Cplx64 q = MathUtils::Expj(kPi / 2);
    EXPECT_NEAR(q.re, 0.0, 1e-16);
    EXPECT_EQ(q.im, 1.0);
    const Cplx32 h = MathUtils::Expj(static_cast<Real32>(kPi / 3));
    EXPECT_NEAR(h.re, 0.5f, 1e-7f);
    EXPECT_DEATH({ VecCplx32 d; VecReal32 e; MathUtils::Expj(d, e); }, "Assertion `len > 0' failed");
}

TEST(MathUtilsTrig, TonesWrapFrequencyAndPhaseAndExtendedPrecisionHelps) {
    const Int32 len = 20000;
    const Real64 freq = -1.2345678;  // wraps to 0.7654322 cycles per sample
    const Real64 phase = 7.5;        // wraps to 7.5 - 2 pi
    VecCplx64 t64;
    VecCplx32 t32, tEP;
    MathUtils::Expj(t64, len, freq, phase);
    MathUtils::Expj(t32, len, static_cast<Real32>(freq), static_cast<Real32>(phase));
    MathUtils::Expj_EP(tEP, len, freq, phase);
    ASSERT_EQ(t64.GetSize(), len);
    ASSERT_EQ(tEP.GetSize(), len);
    Real64 worst64 = 0, worstEP = 0, worst32 = 0;
    for (Int32 n = 0; n < len; ++n) {
        // Reference from the unwrapped arguments in extended precision.
        const long double arg = static_cast<long double>(phase) + 2.0L * 3.14159265358979323846L * freq * n;
        const long double re = std::cos(arg), im = std::sin(arg);
        worst64 = std::max<Real64>(worst64, std::hypot(t64[n].re - re, t64[n].im - im));
        worstEP = std::max<Real64>(worstEP, std::hypot(tEP[n].re - re, tEP[n].im - im));
        worst32 = std::max<Real64>(worst32, std::hypot(t32[n].re - re, t32[n].im - im));
        EXPECT_EQ(tEP[n].re, static_cast<Real32>(t64[n].re));
    }
    EXPECT_LT(worst64, 1e-10);
    EXPECT_LT(worstEP, 1e-7);  // single-precision rounding only
    EXPECT_GT(worst32, 10 * worstEP) << "the single-precision tone accumulates phase error";
}

TEST(MathUtilsTrig, ConjAndConjFlip) {
    VecCplx32 v = VectorOf<VecCplx32>({Cplx32(1, 2), Cplx32(3, 4), Cplx32(5, 6)});
    MathUtils::ConjFlip(v);
    EXPECT_EQ(Elements(v), (std::vector<Cplx32>{Cplx32(5, -6), Cplx32(3, -4), Cplx32(1, -2)}));
    MathUtils::Conj(v);
    EXPECT_EQ(Elements(v), (std::vector<Cplx32>{Cplx32(5, 6), Cplx32(3, 4), Cplx32(1, 2)}));
    EXPECT_DEATH({ VecCplx64 e; MathUtils::Conj(e); }, "srcdst.GetSize\\(\\)>0");
}

// ---- differences, pairs, destination handling -----------------------------------------------

TEST(MathUtilsPairs, DiffGivesFirstDifferences) {
    VecReal64 out;
    MathUtils::Diff(out, R64({0.0, 1.0, 3.0, 6.0, 10.0}));
    EXPECT_EQ(Elements(out), (std::vector<Real64>{1.0, 2.0, 3.0, 4.0}));
    VecReal32 self = R32({5.0f, 2.0f, 2.5f});
    MathUtils::Diff(self, self);  // the same object: worked from a copy
    EXPECT_EQ(Elements(self), (std::vector<Real32>{-3.0f, 0.5f}));
    EXPECT_DEATH({ VecReal32 d; MathUtils::Diff(d, R32({1.0f})); }, "Assertion `src.GetSize\\(\\)>=2' failed");
}

TEST(MathUtilsPairs, MaxAndMinKeepTheFirstSourceOnTiesAndNaN) {
    const Real32 nan = std::numeric_limits<Real32>::quiet_NaN();
    const VecReal32 a = R32({1.0f, 5.0f, 2.0f, nan, 3.0f, -0.0f});
    const VecReal32 b = R32({2.0f, 4.0f, nan, 1.0f, 3.0f, 0.0f});
    VecReal32 mx, mn;
    MathUtils::MaxVectorPairs(mx, a, b);
    MathUtils::MinVectorPairs(mn, a, b);
    EXPECT_EQ(mx[0], 2.0f);
    EXPECT_EQ(mx[1], 5.0f);
    EXPECT_EQ(mx[2], 2.0f);  // NaN in src2: src1's element
    EXPECT_TRUE(std::isnan(mx[3]));  // NaN in src1: that NaN
    EXPECT_TRUE(std::signbit(mx[5]));  // tie of -0 and +0: src1's
    EXPECT_EQ(mn[0], 1.0f);
    EXPECT_EQ(mn[1], 4.0f);
    EXPECT_EQ(mn[2], 2.0f);
    EXPECT_TRUE(std::isnan(mn[3]));

    VecReal64 x = R64({1.0, 9.0}), y = R64({3.0, 4.0});
    MathUtils::MaxVectorPairs(x, x, y);  // destination is the first source
    EXPECT_EQ(Elements(x), (std::vector<Real64>{3.0, 9.0}));
}

TEST(MathUtilsDestination, ReusesCapacityAndAcceptsNarrowedSourcesInPlace) {
    VecReal32 dst(64);
    const Real32* storage = dst.GetPtr(0);
    MathUtils::Sqrt(dst, R32({4.0f, 9.0f}));
    EXPECT_EQ(dst.GetSize(), 2);
    EXPECT_EQ(dst.GetPtr(0), storage) << "no reallocation while the capacity suffices";

    // A narrowed view used as its own destination keeps its view.
    VecReal32 v = R32({100.0f, 1.0f, 2.0f, 3.0f});
    v.Truncate(1);
    MathUtils::Sqr(v, v);
    EXPECT_EQ(Elements(v), (std::vector<Real32>{1.0f, 4.0f, 9.0f}));
    MathUtils::Exp(v);
    EXPECT_NEAR(v[0], std::exp(1.0f), 1e-6f);
}

// ---- exact integer functions ----------------------------------------------------------------

TEST(MathUtilsInteger, SquareRootIsTheFloorOfTheRootEverywhere) {
    const Int32 cases[][2] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {8, 2}, {9, 3}, {1 << 30, 1 << 15},
                              {2147395599, 46339}, {2147395600, 46340}, {std::numeric_limits<Int32>::max(), 46340}};
    for (const auto& c : cases) EXPECT_EQ(MathUtils::SqrtInteger(c[0]), c[1]) << c[0];
    for (Int32 k = 1; k <= 46340; k += 7) {
        EXPECT_EQ(MathUtils::SqrtInteger(k * k), k);
        EXPECT_EQ(MathUtils::SqrtInteger(k * k - 1), k - 1);
    }
    EXPECT_DEATH(MathUtils::SqrtInteger(-1), "Assertion `v>=0' failed");
}

TEST(MathUtilsInteger, PowersOfTwoAtTheirEdges) {
    for (Int32 k = 0; k <= 30; ++k) {
        const Int32 p = MathUtils::Pow2Integer(k);
        EXPECT_EQ(p, 1 << k);
        EXPECT_EQ(MathUtils::Log2Integer(p), k);
        EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_GTorEQ(p), p);
        EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_LTorEQ(p), p);
        EXPECT_TRUE(MathUtils::IsExactPowerOfTwoInteger(p));
        if (k >= 2) {
            EXPECT_EQ(MathUtils::Log2Integer(p - 1), k - 1);
            EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_GTorEQ(p - 1), p);
            EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_LTorEQ(p - 1), p / 2);
            EXPECT_FALSE(MathUtils::IsExactPowerOfTwoInteger(p - 1));
        }
        if (k >= 1 && k < 30) {
            EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_GTorEQ(p + 1), 2 * p);
        }
    }
    const Int32 maxInt = std::numeric_limits<Int32>::max();
    EXPECT_EQ(MathUtils::Log2Integer(maxInt), 30);
    EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_LTorEQ(maxInt), 1 << 30);
    EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_LTorEQ(3 << 29), 1 << 30);
    // No Int32 above 2^30 is a power of two.
    EXPECT_FALSE(MathUtils::IsExactPowerOfTwoInteger((1 << 30) + 1));
    EXPECT_FALSE(MathUtils::IsExactPowerOfTwoInteger(maxInt));

    for (Int64 k = 0; k <= 62; ++k) EXPECT_EQ(MathUtils::Pow2Integer(k), Int64{1} << k);
    EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_GTorEQ(Int64{(1LL << 40) + 1}), Int64{1} << 41);
    EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_GTorEQ(Int64{1} << 62), Int64{1} << 62);
    EXPECT_EQ(MathUtils::GetPowerOfTwoInteger_GTorEQ(Int64{(1 << 30) - 1}), Int64{1} << 30);
}

TEST(MathUtilsInteger, OutOfRangeArgumentsArePreconditionViolations) {
    EXPECT_DEATH(MathUtils::Pow2Integer(31), "in>=0 && in<31");
    EXPECT_DEATH(MathUtils::Pow2Integer(-1), "in>=0 && in<31");
    EXPECT_DEATH(MathUtils::Pow2Integer(Int64{63}), "in>=0 && in<63");
    EXPECT_DEATH(MathUtils::GetPowerOfTwoInteger_GTorEQ((1 << 30) + 1), "in>0 && in<=\\(1L<<30\\)");
    EXPECT_DEATH(MathUtils::GetPowerOfTwoInteger_GTorEQ(0), "in>0 && in<=\\(1L<<30\\)");
    EXPECT_DEATH(MathUtils::GetPowerOfTwoInteger_GTorEQ((Int64{1} << 62) + 1), "in>0 && in <= \\(1LL << 62\\)");
    EXPECT_DEATH(MathUtils::GetPowerOfTwoInteger_LTorEQ(0), "in>0 && in<=i_MAXINT32");
    EXPECT_DEATH(MathUtils::Log2Integer(0), "Assertion `in>0' failed");
    EXPECT_DEATH(MathUtils::IsExactPowerOfTwoInteger(-4), "Assertion `in>0' failed");
}
