// The phase-continuous frequency shift: accuracy against an extended-precision tone, block-by-block
// against one-call processing, the end phase, real versus complex sources, in place versus out
// of place on unaligned views, the rotor kernels against a per-sample definition, and the
// special and invalid inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "dspl/infra/CpuFeatures.h"
#include "dspl/infra/Vector.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/utils/DSPUtils.h"
#include "dspl/utils/FreqShiftKernel.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

using oxv_test::RandomCplx;
using oxv_test::RandomReal;

constexpr double kTwoPi = 2 * std::numbers::pi;

// x[n] exp(j (phi + 2 pi f n)) with the phase reduced in long double, which is exact enough that
// its own error is negligible next to single-precision rounding.
Cplx64 Reference(Cplx32 x, double f, double phi, Int32 n) {
    const long double cycles = std::fmod(static_cast<long double>(f) * n + static_cast<long double>(phi) / (2 * std::numbers::pi_v<long double>), 1.0L);
    const long double a = 2 * std::numbers::pi_v<long double> * cycles;
    const double c = static_cast<double>(std::cos(a)), s = static_cast<double>(std::sin(a));
    return Cplx64(x.re * c - x.im * s, x.re * s + x.im * c);
}

// Largest error relative to one single-precision step of unit magnitude.
double WorstError(const VecCplx32& out, const VecCplx32& in, double f, double phi) {
    double worst = 0;
    for (Int32 i = 0; i < in.GetSize(); ++i) {
        const Cplx64 r = Reference(in[i], f, phi, i);
        worst = std::max({worst, std::fabs(out[i].re - r.re), std::fabs(out[i].im - r.im)});
    }
    return worst;
}

// Difference of two phases modulo 2 pi, in [-pi, pi].
double PhaseDiff(double a, double b) { return std::remainder(a - b, kTwoPi); }

struct ShiftCase {
    double f;
    double phi;
};

// Slow, fast, negative, beyond +-0.5 and beyond +-1 (reduced modulo 1), whole-number phases.
const ShiftCase kCases[] = {{1e-6, 0.0},   {0.0123, 1.0},  {-0.25, -2.5},  {0.5, 3.0},       {-0.73, 100.0},
                            {0.987, -7.0}, {1.31, 0.5},    {-2.05, -1e3},  {0.123456789, 0}, {-0.999999, 6.0}};

TEST(FreqShift, MatchesExtendedPrecisionTone) {
    const VecCplx32 in = RandomCplx(200003, 1);
    for (const ShiftCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "f=" << c.f << " phi=" << c.phi);
        VecCplx32 out;
        double phase = c.phi;
        DSPUtils::FreqShift(out, in, c.f, &phase);
        ASSERT_EQ(out.GetSize(), in.GetSize());
        // Inputs below 1 in magnitude: one rounding of the result, a step of 2^-24 at most.
        EXPECT_LE(WorstError(out, in, c.f, c.phi), 1.2e-7);
        // The returned phase is that of the sample after the last, within [-pi, pi].
        EXPECT_NEAR(PhaseDiff(phase, c.phi + kTwoPi * std::fmod(c.f * in.GetSize(), 1.0)), 0.0, 1e-9);
        EXPECT_LE(std::fabs(phase), std::numbers::pi);
    }
}

// Block-by-block processing with the carried phase continues the tone as one call does.
TEST(FreqShift, BlocksEqualOneCall) {
    const Int32 n = 50000;
    const VecCplx32 in = RandomCplx(n, 2);
    std::mt19937 gen(3);
    std::uniform_int_distribution<Int32> blockLen(1, 3000);
    for (const ShiftCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "f=" << c.f);
        VecCplx32 whole;
        double wholePhase = c.phi;
        DSPUtils::FreqShift(whole, in, c.f, &wholePhase);

        VecCplx32 joined, part, piece;
        double phase = c.phi;
        for (Int32 pos = 0; pos < n;) {
            const Int32 len = std::min(blockLen(gen), n - pos);
            VecUtils::Copy(piece, in, pos, len);
            DSPUtils::FreqShift(part, piece, c.f, &phase);
            VecUtils::Append(joined, part);
            pos += len;
        }
        ASSERT_EQ(joined.GetSize(), n);
        double worst = 0;
        for (Int32 i = 0; i < n; ++i)
            worst = std::max({worst, double(std::fabs(joined[i].re - whole[i].re)), double(std::fabs(joined[i].im - whole[i].im))});
        EXPECT_LE(worst, 1.2e-7);
        EXPECT_NEAR(PhaseDiff(phase, wholePhase), 0.0, 1e-10);
    }
}

// A long record of ones: the rotors must not drift over ten million samples.
TEST(FreqShift, NoDriftOverTenMillionSamples) {
    const Int32 n = 10000000;
    VecCplx32 ones;
    ones.Set(Cplx32(1, 0), n);
    for (double f : {-0.9123, 0.000123}) {
        VecCplx32 out;
        double phase = -2.97;
        DSPUtils::FreqShift(out, ones, f, &phase);
        double worst = 0;
        for (Int32 i = n - 100000; i < n; ++i) {
            const Cplx64 r = Reference(Cplx32(1, 0), f, -2.97, i);
            worst = std::max({worst, std::fabs(out[i].re - r.re), std::fabs(out[i].im - r.im)});
        }
        EXPECT_LE(worst, 6e-8) << "f=" << f;
    }
}

// The real-source form equals the complex form on the same samples with zero imaginary parts,
// and in-place equals out-of-place, also on views that start one element into their storage.
TEST(FreqShift, SourceFormsAgreeOnUnalignedViews) {
    for (Int32 n : {1, 7, 8, 9, 95, 96, 97, 1001, 8178}) {
        SCOPED_TRACE(n);
        VecReal32 real = RandomReal(n + 1, 4);
        real.Truncate(1);
        VecCplx32 cplx(n + 1);
        cplx.Truncate(1);
        for (Int32 i = 0; i < n; ++i) cplx[i] = Cplx32(real[i], 0);

        VecCplx32 fromReal, fromCplx;
        double p1 = 0.7, p2 = 0.7, p3 = 0.7;
        DSPUtils::FreqShift(fromReal, real, 0.31, &p1);
        DSPUtils::FreqShift(fromCplx, cplx, 0.31, &p2);
        DSPUtils::FreqShift(cplx, 0.31, &p3);  // in place on the offset view
        ASSERT_EQ(fromReal.GetSize(), n);
        ASSERT_EQ(cplx.GetSize(), n);
        EXPECT_TRUE(fromReal == fromCplx);
        EXPECT_TRUE(cplx == fromCplx);
        EXPECT_EQ(p1, p2);
        EXPECT_EQ(p1, p3);

        VecCplx32 self = RandomCplx(n, 5), copy;
        copy = self;
        double q1 = -1, q2 = -1;
        DSPUtils::FreqShift(self, self, -0.4, &q1);
        DSPUtils::FreqShift(copy, -0.4, &q2);
        EXPECT_TRUE(self == copy);
    }
}

TEST(FreqShift, ZeroFrequencyIsAConstantRotation) {
    const VecCplx32 in = RandomCplx(100, 6);
    VecCplx32 out;
    double phase = 0.0;
    DSPUtils::FreqShift(out, in, 0.0, &phase);
    EXPECT_TRUE(out == in);
    EXPECT_EQ(phase, 0.0);

    phase = std::numbers::pi / 2;
    DSPUtils::FreqShift(out, in, 0.0, &phase);
    EXPECT_EQ(phase, std::numbers::pi / 2);  // not advanced
    for (Int32 i = 0; i < in.GetSize(); ++i) {
        EXPECT_NEAR(out[i].re, -in[i].im, 2e-7);
        EXPECT_NEAR(out[i].im, in[i].re, 2e-7);
    }

    // A whole number of cycles per sample is a constant rotation too, but it advances nothing.
    phase = 0.5;
    DSPUtils::FreqShift(out, in, 3.0, &phase);
    EXPECT_NEAR(PhaseDiff(phase, 0.5), 0.0, 1e-12);
    EXPECT_LE(WorstError(out, in, 0.0, 0.5), 1.2e-7);
}

// Caller-supplied non-finite values give non-finite samples, never a crash or a hang.
TEST(FreqShift, NonFiniteArgumentsPropagate) {
    const VecCplx32 in = RandomCplx(300, 7);
    for (double f : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        VecCplx32 out;
        double phase = 0;
        DSPUtils::FreqShift(out, in, f, &phase);
        EXPECT_TRUE(std::isnan(out[0].re));
        EXPECT_TRUE(std::isnan(phase));
    }
    VecCplx32 out;
    double phase = std::numeric_limits<double>::infinity();
    DSPUtils::FreqShift(out, in, 0.1, &phase);
    EXPECT_TRUE(std::isnan(out[299].im));
}

// Re-anchoring: at least every 100 samples (fewer only for slow shifts, up to 100 cycles), in
// whole rotor groups.
TEST(FreqShift, BlockLengths) {
    struct Row {
        double f;
        Int32 n;
        Int32 block;
    };
    for (const Row& r : {Row{0.987, 1000000, 96}, Row{-0.5, 1000000, 200}, Row{1e-3, 50000, 50000},
                         Row{1e-3, 8178, 8176}, Row{0.3, 50, 96}, Row{1e-9, 1000, 1000}}) {
        EXPECT_EQ(freqshift::BlockLength(r.f, r.n), r.block) << r.f << " " << r.n;
    }
}

// The rotor kernels against a per-sample statement of what they compute: sample k is mixed by
// rotor k mod kLanes after k / kLanes steps, the product formed in double and rounded once.
// Pointers one element off their allocation's alignment.
TEST(FreqShift, RotorKernelsMatchTheirDefinition) {
    constexpr Int32 L = freqshift::kLanes;
    freqshift::Rotors r;
    for (Int32 l = 0; l < L; ++l) {
        r.re[l] = std::cos(0.3 + 0.7 * l);
        r.im[l] = std::sin(0.3 + 0.7 * l);
    }
    r.stepRe = std::cos(0.7 * L);
    r.stepIm = std::sin(0.7 * L);
    for (Int32 n : {1, 5, 8, 13, 64, 203}) {
        const VecCplx32 cin = RandomCplx(n + 1, 8);
        const VecReal32 rin = RandomReal(n + 1, 9);
        std::vector<float> cout(2 * n + 2), rout(2 * n + 2), cexp(2 * n), rexp(2 * n);
        double cr[L], ci[L];
        for (Int32 l = 0; l < L; ++l) {
            cr[l] = r.re[l];
            ci[l] = r.im[l];
        }
        for (Int32 k = 0; k < n; ++k) {
            const Int32 l = k % L;
            if (k >= L && l == 0) {
                for (Int32 m = 0; m < L; ++m) {
                    const double t = cr[m] * r.stepRe - ci[m] * r.stepIm;
                    ci[m] = cr[m] * r.stepIm + ci[m] * r.stepRe;
                    cr[m] = t;
                }
            }
            const double xr = cin[k + 1].re, xi = cin[k + 1].im, x = rin[k + 1];
            cexp[2 * k] = static_cast<float>(xr * cr[l] - xi * ci[l]);
            cexp[2 * k + 1] = static_cast<float>(xi * cr[l] + xr * ci[l]);
            rexp[2 * k] = static_cast<float>(x * cr[l]);
            rexp[2 * k + 1] = static_cast<float>(x * ci[l]);
        }
        freqshift::MixCplx(&cin.GetPtr(1)->re, cout.data() + 1, n, r);
        freqshift::MixReal(rin.GetPtr(1), rout.data() + 1, n, r);
        for (Int32 i = 0; i < 2 * n; ++i) {
            ASSERT_EQ(cout[i + 1], cexp[i]) << "complex, n=" << n << " i=" << i;
            ASSERT_EQ(rout[i + 1], rexp[i]) << "real, n=" << n << " i=" << i;
        }
        EXPECT_EQ(cout[0], 0.0f);  // nothing written outside
        EXPECT_EQ(cout[2 * n + 1], 0.0f);
    }
}

// The explicit AVX2 rotor kernels give the plain loops' samples bit for bit and leave the same
// rotors to their tails: every length up to 40 past a few groups, pointers one element off,
// and the complex form also in place (source and destination the same array).
TEST(FreqShift, Avx2RotorKernelsMatchThePlainLoops) {
    if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    constexpr Int32 L = freqshift::kLanes;
    freqshift::Rotors r;
    for (Int32 l = 0; l < L; ++l) {
        r.re[l] = std::cos(-1.1 + 0.37 * l);
        r.im[l] = std::sin(-1.1 + 0.37 * l);
    }
    r.stepRe = std::cos(0.37 * L);
    r.stepIm = std::sin(0.37 * L);
    for (Int32 n = 1; n <= 40; ++n) {
        const VecCplx32 cin = RandomCplx(n + 1, 21);
        const VecReal32 rin = RandomReal(n + 1, 22);
        std::vector<float> plainC(2 * n + 2), avxC(2 * n + 2), plainR(2 * n + 2), avxR(2 * n + 2);
        freqshift::plain::MixCplx(&cin.GetPtr(1)->re, plainC.data() + 1, n, r);
        freqshift::avx2::MixCplx(&cin.GetPtr(1)->re, avxC.data() + 1, n, r);
        freqshift::plain::MixReal(rin.GetPtr(1), plainR.data() + 1, n, r);
        freqshift::avx2::MixReal(rin.GetPtr(1), avxR.data() + 1, n, r);
        EXPECT_EQ(plainC, avxC) << n;
        EXPECT_EQ(plainR, avxR) << n;
        VecCplx32 inPlace = cin;
        freqshift::avx2::MixCplx(&inPlace.GetPtr(1)->re, &inPlace.GetPtr(1)->re, n, r);
        for (Int32 k = 0; k < n; ++k) {
            ASSERT_EQ(inPlace[k + 1].re, plainC[2 * k + 1]) << n << " " << k;
            ASSERT_EQ(inPlace[k + 1].im, plainC[2 * k + 2]) << n << " " << k;
        }
    }
}

TEST(FreqShiftDeathTest, Preconditions) {
    VecCplx32 empty, out;
    VecReal32 emptyReal;
    double phase = 0;
    EXPECT_DEATH(DSPUtils::FreqShift(empty, 0.1, &phase), "srcdst.GetSize\\(\\)>0");
    EXPECT_DEATH(DSPUtils::FreqShift(out, empty, 0.1, &phase), "src.GetSize\\(\\)>0");
    EXPECT_DEATH(DSPUtils::FreqShift(out, emptyReal, 0.1, &phase), "src.GetSize\\(\\)>0");
    VecCplx32 one(1);
    EXPECT_DEATH(DSPUtils::FreqShift(one, 0.1, nullptr), "pPhaseRad!=__null");
}

}  // namespace
