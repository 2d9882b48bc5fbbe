// Generator and design kernels: ramps, phase-continuous tones, seeded random vectors, FIR
// design and Kaiser windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "dspl/infra/TargetLib.h"

using namespace DSPL;

namespace {

// Checks generated data against independent mathematics: closed-form samples for ramps and tones,
// moments for random vectors, a directly summed frequency response for the FIR designs and a
// Bessel formula for the windows. The tone and random kernels take their phase or seed through a
// pointer and update it, so consecutive calls continue a sequence. Several tests rely on this by
// passing the same variable twice, and the order of those calls matters.
constexpr Real64 kPi = std::numbers::pi;

// Element i is the start plus i times the slope, so the last of four is 1 + 3 * 0.5 = 2.5. These
// values are exact in binary, which permits equality checks.
TEST(TargetLibGen, VectorSlope) {
    Real32 f[4];
    TargetLib::VectorSlope_32f(f, 4, 1.0f, 0.5f);
    EXPECT_EQ(std::vector<Real32>(f, f + 4), (std::vector<Real32>{1, 1.5f, 2, 2.5f}));
    Real64 d[3] = {7, 7, 7};
    TargetLib::VectorSlope_64f(d, 0, 1.0, 1.0);  // a count below 1 writes nothing
    EXPECT_EQ(d[0], 7);
    TargetLib::VectorSlope_64f(d, 3, -1.0, 0.25);
    EXPECT_EQ(std::vector<Real64>(d, d + 3), (std::vector<Real64>{-1, -0.75, -0.5}));
}

// The phase is taken by value, so the kernel advances a local copy. A caller that wants the
// advanced phase passes a pointer in the last argument.
std::vector<Cplx32> Tone32(Int32 len, Real32 mag, Real32 freq, Real32 phase, Real32* after = nullptr) {
    std::vector<Cplx32> v(len);
    TargetLib::Tone_Direct_32fc(v.data(), len, mag, freq, &phase);
    if (after) *after = phase;
    return v;
}

TEST(TargetLibGen, ToneWorkedValuesAndReductions) {
    Real32 phase = -1;
    // A frequency of 0.25 turns a quarter circle per sample, giving 2, 2j, -2, -2j. Four samples
    // complete the turn, so the returned phase is back near 0.
    const auto t = Tone32(4, 2.0f, 0.25f, 0.0f, &phase);
    const Cplx32 expected[] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(t[i].re, expected[i].re, 1e-5);
        EXPECT_NEAR(t[i].im, expected[i].im, 1e-5);
    }
    EXPECT_NEAR(phase, 0.0f, 1e-6);

    // Frequency reduced modulo 1 and phase modulo 2 pi.
    struct Case { Real32 freqA, phaseA, freqB, phaseB; };
    // Each row holds two descriptions of one tone: -0.25 and 0.75 differ by a whole cycle per
    // sample, and 5 pi and pi by two whole turns.
    const Case same[] = {
        {1.25f, 0.0f, 0.25f, 0.0f},
        {-0.25f, 0.0f, 0.75f, 0.0f},
        {0.1f, static_cast<Real32>(-kPi / 2), 0.1f, static_cast<Real32>(3 * kPi / 2)},
        {0.1f, static_cast<Real32>(5 * kPi), 0.1f, static_cast<Real32>(kPi)},
    };
    for (const Case& c : same) {
        const auto a = Tone32(16, 1.5f, c.freqA, c.phaseA), b = Tone32(16, 1.5f, c.freqB, c.phaseB);
        // The comparison allows a tolerance because the two inputs are rounded and reduced
        // differently in Real32.
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(a[i].re, b[i].re, 2e-5) << c.freqA << " " << c.phaseA;
            EXPECT_NEAR(a[i].im, b[i].im, 2e-5) << c.freqA << " " << c.phaseA;
        }
    }
}

TEST(TargetLibGen, TonePhaseCarriesAcrossCalls) {
    const Real32 freq = 0.0123f;
    Real32 phase = 0.3f;
    std::vector<Cplx32> blocks(512);
    TargetLib::Tone_Direct_32fc(blocks.data(), 256, 1.0f, freq, &phase);
    // The phase is deliberately not reset; the first call left it at the value for sample 256.
    TargetLib::Tone_Direct_32fc(blocks.data() + 256, 256, 1.0f, freq, &phase);
    Real32 phaseWhole = 0.3f;
    std::vector<Cplx32> whole(512);
    TargetLib::Tone_Direct_32fc(whole.data(), 512, 1.0f, freq, &phaseWhole);
    for (int i = 0; i < 512; ++i) {
        // The single call's phase ramp reaches about 40 rad, where a Real32 step is 4e-6 rad.
        ASSERT_NEAR(blocks[i].re, whole[i].re, 2e-5) << i;
        ASSERT_NEAR(blocks[i].im, whole[i].im, 2e-5) << i;
        // And both follow the exact tone.
        const Real64 p = 0.3 + 2 * kPi * static_cast<Real64>(freq) * i;
        // The reference uses the Real32 frequency widened to Real64, so the rounding of 0.0123
        // does not grow into a phase error along the block.
        ASSERT_NEAR(whole[i].re, std::cos(p), 2e-5) << i;
    }
    EXPECT_NEAR(phase, phaseWhole, 1e-5);

    Real64 pd = 0.0;
    std::vector<Cplx64> a(300), b(600);
    // This first block serves only to advance pd. The next call overwrites it, so a ends up
    // holding samples 300 to 599 and is compared with the second half of b.
    TargetLib::Tone_Direct_64fc(a.data(), 300, 3.0, 0.37, &pd);
    TargetLib::Tone_Direct_64fc(a.data(), 300, 3.0, 0.37, &pd);  // second block
    Real64 pw = 0.0;
    TargetLib::Tone_Direct_64fc(b.data(), 600, 3.0, 0.37, &pw);
    for (int i = 0; i < 300; ++i) {
        ASSERT_NEAR(a[i].re, b[300 + i].re, 1e-11);
        ASSERT_NEAR(a[i].im, b[300 + i].im, 1e-11);
    }
}

TEST(TargetLibGenDeathTest, ToneRejectsNaN) {
    Cplx32 v[2];
    // Every comparison with NaN is false, so a check of the form x >= 0 also catches NaN.
    Real32 phase = std::nanf("");
    EXPECT_DEATH(TargetLib::Tone_Direct_32fc(v, 2, 1.0f, 0.1f, &phase), "pPhase>=0.0f");
    // The phase is made valid again so that the frequency is the only bad argument.
    phase = 0;
    EXPECT_DEATH(TargetLib::Tone_Direct_32fc(v, 2, 1.0f, std::nanf(""), &phase), "freq>=0.0f");
}

TEST(TargetLibGen, RandomVectorsAreReproducibleAndAdvanceTheSeed) {
    const Int32 n = 200000;
    std::vector<Real32> a(n), b(n), c(n);
    UInt32 s1 = 42, s2 = 42;
    TargetLib::RandUniform_Direct_32f(a.data(), n, -2.0f, 3.0f, &s1);
    TargetLib::RandUniform_Direct_32f(b.data(), n, -2.0f, 3.0f, &s2);
    EXPECT_EQ(a, b);
    // The call moves the seed on by 6003, from 42 to 6045.
    EXPECT_EQ(s1, 42u + 6003u);
    TargetLib::RandUniform_Direct_32f(c.data(), n, -2.0f, 3.0f, &s1);
    EXPECT_NE(a, c);  // the advanced seed starts a different block
    Real64 sum = 0, sq = 0;
    for (Real32 x : a) {
        // The interval is half open: the lower bound may occur, the upper may not.
        ASSERT_TRUE(x >= -2.0f && x < 3.0f);
        sum += x;
        sq += static_cast<Real64>(x) * x;
    }
    // A uniform law on [-2, 3) has mean 0.5 and variance 5 * 5 / 12. With 200000 samples the
    // standard error of the mean is about 0.003, so the tolerance of 0.02 leaves ample room.
    const Real64 mean = sum / n, var = sq / n - mean * mean;
    EXPECT_NEAR(mean, 0.5, 0.02);
    EXPECT_NEAR(var, 25.0 / 12.0, 0.03);

    // Starting from the largest UInt32 makes the advance overflow: 2^32 - 1 + 6003 is 6002 modulo
    // 2^32.
    UInt32 g1 = 0xFFFFFFFFu, g2 = 0xFFFFFFFFu;
    std::vector<Real64> ga(n), gb(n);
    TargetLib::RandGauss_Direct_64f(ga.data(), n, 1.0, 2.0, &g1);
    TargetLib::RandGauss_Direct_64f(gb.data(), n, 1.0, 2.0, &g2);
    EXPECT_EQ(ga, gb);
    EXPECT_EQ(g1, 6002u);  // wraps
    sum = sq = 0;
    Int32 within1 = 0;
    for (Real64 x : ga) {
        sum += x;
        sq += x * x;
        // The comparison adds 1 when it holds. With mean 1 and deviation 2, a distance below 2
        // means within one sigma.
        within1 += std::fabs(x - 1.0) < 2.0;
    }
    const Real64 gm = sum / n;
    EXPECT_NEAR(gm, 1.0, 0.03);
    EXPECT_NEAR(std::sqrt(sq / n - gm * gm), 2.0, 0.03);
    EXPECT_NEAR(static_cast<Real64>(within1) / n, 0.6827, 0.005);  // one-sigma share of a normal law

    // A generator that makes normal values in pairs must treat the last element of an odd length
    // on its own.
    std::vector<Real32> g32(3);  // odd length
    UInt32 s3 = 9;
    TargetLib::RandGauss_Direct_32f(g32.data(), 3, 0.0f, 1.0f, &s3);
    EXPECT_TRUE(std::isfinite(g32[2]));
    std::vector<Real64> u64(1000);
    TargetLib::RandUniform_Direct_64f(u64.data(), 1000, 10.0, 10.5, &s3);
    for (Real64 x : u64) ASSERT_TRUE(x >= 10.0 && x < 10.5);
}

// Magnitude of the frequency response at f (cycles per sample).
Real64 Response(const std::vector<Real64>& h, Real64 f) {
    std::complex<Real64> s = 0;
    // Sums h[i] * exp(-j 2 pi f i) directly. At f = 0 this is just the sum of the taps, which is
    // why a lowpass is checked for unity there.
    for (std::size_t i = 0; i < h.size(); ++i) s += h[i] * std::polar(1.0, -2 * kPi * f * static_cast<Real64>(i));
    return std::abs(s);
}

TEST(TargetLibGen, HammingFirDesigns) {
    // Frequencies are in cycles per sample, so 0.5 is the highest. hi is read only for the
    // bandpass, and a NAN centreTap skips that check.
    struct Case { const char* name; Int32 len; Real64 lo, hi; Real64 centreTap; Real64 unityAt; Real64 stopAt; };
    // The centre taps lie close to the ideal ones: 2 * 0.4 = 0.8 for the lowpass, 1 - 0.8 = 0.2
    // for the highpass and 2 * (0.3 - 0.2) = 0.2 for the bandpass.
    const Case cases[] = {
        {"lowpass", 81, 0.4, 0, 0.80016383, 0.0, 0.45},
        {"highpass", 81, 0.4, 0, 0.20035495, 0.5, 0.35},
        {"bandpass", 81, 0.2, 0.3, 0.20048665, 0.25, 0.1},
        {"lowpass short", 21, 0.1, 0, NAN, 0.0, 0.3},
    };
    for (const Case& c : cases) {
        std::vector<Real64> h(c.len);
        // rfind with position 0 tests for a prefix, so this branch takes both lowpass rows.
        if (std::string(c.name).rfind("lowpass", 0) == 0) TargetLib::FIRGenLowpassWinHamming_64f(c.lo, h.data(), c.len);
        else if (std::string(c.name) == "highpass") TargetLib::FIRGenHighpassWinHamming_64f(c.lo, h.data(), c.len);
        else TargetLib::FIRGenBandpassWinHamming_64f(c.lo, c.hi, h.data(), c.len);
        if (!std::isnan(c.centreTap)) {
            EXPECT_NEAR(h[c.len / 2], c.centreTap, 5e-9) << c.name;
        }
        for (Int32 i = 0; i < c.len; ++i) EXPECT_DOUBLE_EQ(h[i], h[c.len - 1 - i]) << c.name << " symmetric";
        EXPECT_NEAR(Response(h, c.unityAt), 1.0, 1e-12) << c.name;
        EXPECT_LT(Response(h, c.stopAt), 0.01) << c.name << " stop band";  // Hamming: about -53 dB
    }
}

TEST(TargetLibGen, KaiserWindows) {
    std::vector<Real32> w(16, 0.0f);
    // With beta 0 the window is flat. The zeros put in beforehand show that each element is really
    // written.
    TargetLib::GenKaiserWin_32f(w.data(), 16, 0.0f);
    for (Real32 x : w) EXPECT_EQ(x, 1.0f);

    // Against the standard library's modified Bessel function.
    for (Real32 beta : {1.0f, 5.0f, 8.6f, 30.0f, 45.0f}) {
        for (Int32 len : {2, 3, 64, 65}) {
            std::vector<Real64> d(len);
            std::vector<Real32> f(len);
            TargetLib::GenKaiserWin_64f(d.data(), len, beta);
            TargetLib::GenKaiserWin_32f(f.data(), len, beta);
            // m is the centre, so r runs from -1 to 1. A length of 1 would make m zero and divide
            // by it, hence the separate check at the end.
            const Real64 m = 0.5 * (len - 1);
            for (Int32 i = 0; i < len; ++i) {
                const Real64 r = (i - m) / m;
                // The maximum keeps rounding from pushing the root's argument below zero at the
                // edges, where the value falls to 1 / I0(beta).
                const Real64 ref = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1 - r * r))) /
                                   std::cyl_bessel_i(0.0, static_cast<Real64>(beta));
                ASSERT_NEAR(d[i], ref, 1e-13 * std::max(1.0, ref)) << beta << " " << len << " " << i;
                // The tolerance is relative, so the tiny edge values at large beta are checked as
                // strictly as the centre.
                ASSERT_NEAR(f[i], ref, 1e-7 * ref + 1e-30) << beta << " " << len << " " << i;
            }
            for (Int32 i = 0; i < len; ++i) ASSERT_EQ(d[i], d[len - 1 - i]) << "symmetric";
        }
    }
    Real64 one = 0;
    TargetLib::GenKaiserWin_64f(&one, 1, 5.0f);
    EXPECT_EQ(one, 1.0);
}

}  // namespace
