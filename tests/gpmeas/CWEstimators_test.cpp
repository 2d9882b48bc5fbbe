// CW phasor estimator against the DFT-bin identity and a direct DFT; CW amplitude estimator
// on tones on and between bins, complex and real.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dspl/infra/Vector.h"
#include "gpmeas/cw/CWSignalAmplitudeEstimator.h"
#include "gpmeas/vna/CWPhasorEstimator.h"

using namespace DSPL;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

VecReal32 Cosine(Int32 n, double a, double w, double phi) {
    VecReal32 x(n);
    for (Int32 i = 0; i < n; ++i) x[i] = static_cast<Real32>(a * std::cos(w * i + phi));
    return x;
}

// (1/L) sum x[n] e^(-j w n) by a direct sum in extended precision.
Cplx64 DirectDft(const VecReal32& x, Int32 len, double w) {
    long double re = 0, im = 0;
    for (Int32 n = 0; n < len; ++n) {
        re += static_cast<long double>(x[n]) * std::cos(static_cast<long double>(w) * n);
        im -= static_cast<long double>(x[n]) * std::sin(static_cast<long double>(w) * n);
    }
    return Cplx64(static_cast<double>(re / len), static_cast<double>(im / len));
}

}  // namespace

// A cos(w n + phi) with a whole number of cycles gives (A/2) e^(j phi).
TEST(CWPhasorEstimator, OnBinToneGivesHalfAmplitudePhasor) {
    struct Case {
        Int32 n, cycles;
        double a, phi;
    };
    const Case cases[] = {{64, 8, 1.0, 0.3}, {64, 8, 2.5, -2.9}, {1000, 37, 0.01, 1.2566}, {11200, 2810, 0.5, 3.1}};
    for (const Case& c : cases) {
        const double fs = 1.12e8, ft = fs * c.cycles / c.n;
        const VecReal32 x = Cosine(c.n, c.a, kTwoPi * c.cycles / c.n, c.phi);
        CWPhasorEstimator est(c.n, ft, fs);
        const Cplx64 p = est.EstimatePhasor(x);
        EXPECT_NEAR(p.re, c.a / 2 * std::cos(c.phi), 1e-7 * c.a) << c.n << " " << c.phi;
        EXPECT_NEAR(p.im, c.a / 2 * std::sin(c.phi), 1e-7 * c.a) << c.n << " " << c.phi;
        // The three-argument form on the same data agrees.
        CWPhasorEstimator other;
        const Cplx64 q = other.EstimatePhasor(x, ft, fs);
        EXPECT_NEAR(Abs(q - p), 0, 1e-15);
    }
}

// Off-bin tones: the estimator is the DFT at the tone frequency, whatever the block holds.
TEST(CWPhasorEstimator, OffBinEqualsDirectDft) {
    const VecReal32 x = Cosine(777, 0.8, 0.3131, 0.7);
    CWPhasorEstimator est;
    const Cplx64 p = est.EstimatePhasor(x, 0.3131 * 5e7 / kTwoPi, 5e7);
    const Cplx64 want = DirectDft(x, 777, 0.3131);
    EXPECT_NEAR(p.re, want.re, 1e-12);
    EXPECT_NEAR(p.im, want.im, 1e-12);
}

// The three-argument form rebuilds the tables for its own length and frequency but keeps m_N:
// the one-argument form then still asks for m_N samples and reads the new tables.
TEST(CWPhasorEstimator, RebuiltTablesServeLaterCalls) {
    const double fs = 1e6, f1 = fs * 8 / 64, f2 = fs * 5 / 128;
    CWPhasorEstimator est(64, f1, fs);
    EXPECT_EQ(est.GetTableSize(), 64);
    const VecReal32 x128 = Cosine(128, 1.0, kTwoPi * 5 / 128, 0.4);
    est.EstimatePhasor(x128, f2, fs);
    EXPECT_EQ(est.GetN(), 64);
    EXPECT_EQ(est.GetTableSize(), 128);

    const VecReal32 x64 = Cosine(64, 1.0, kTwoPi * 8 / 64, 0.0);
    const Cplx64 p = est.EstimatePhasor(x64);
    const Cplx64 want = DirectDft(x64, 64, kTwoPi * f2 / fs);
    EXPECT_NEAR(p.re, want.re, 1e-12);
    EXPECT_NEAR(p.im, want.im, 1e-12);
}

TEST(CWPhasorEstimatorDeathTest, WrongLengthIsAsserted) {
    CWPhasorEstimator est(64, 1e5, 1e6);
    EXPECT_DEATH(est.EstimatePhasor(VecReal32(63)), "inSamples.GetSize\\(\\) == m_N");
}

namespace {

VecCplx32 ComplexTone(Int32 n, double a, double w) {
    VecCplx32 x(n);
    for (Int32 i = 0; i < n; ++i) x[i] = Cplx32(static_cast<Real32>(a * std::cos(w * i)), static_cast<Real32>(a * std::sin(w * i)));
    return x;
}

}  // namespace

// The flat-top window keeps the reading within 0.15 % (0.013 dB) of the amplitude anywhere
// between bins, for tones at positive and negative frequencies (complex) and for real tones.
TEST(CWSignalAmplitudeEstimator, AmplitudeOnAndBetweenBins) {
    CWSignalAmplitudeEstimator est;
    const Int32 n = 4096;
    for (double bin : {300.0, 300.25, 300.5, 1021.75, -700.5, -1500.1}) {
        const double a = 3.7;
        Real32 amp = 0;
        est.Apply(amp, ComplexTone(n, a, kTwoPi * bin / n), 0.0f, 1.0f);
        EXPECT_NEAR(amp, a, 1.5e-3 * a) << bin;
        if (bin > 0) {
            est.Apply(amp, Cosine(n, a, kTwoPi * bin / n, 0.9), 0.0f, 1.0f);
            EXPECT_NEAR(amp, a, 1.5e-3 * a) << bin;
        }
    }
}

// Only the largest power-of-two prefix is analysed: what follows it does not count.
TEST(CWSignalAmplitudeEstimator, AnalysesThePowerOfTwoPrefix) {
    CWSignalAmplitudeEstimator est;
    VecReal32 x = Cosine(5000, 2.0, kTwoPi * 400.3 / 4096, 0.1);
    for (Int32 i = 4096; i < 5000; ++i) x[i] = 1000.0f;
    Real32 longer = 0, prefix = 0;
    est.Apply(longer, x, 0.0f, 1.0f);
    EXPECT_EQ(est.GetSearchedSpectrum().GetSize(), 2048);
    VecReal32 head(4096);
    for (Int32 i = 0; i < 4096; ++i) head[i] = x[i];
    est.Apply(prefix, head, 0.0f, 1.0f);
    EXPECT_EQ(longer, prefix);
    EXPECT_NEAR(prefix, 2.0, 3e-3);

    // A shorter record afterwards is analysed at its own length.
    est.Apply(prefix, Cosine(1500, 2.0, kTwoPi * 100.5 / 1024, 0.0), 0.0f, 1.0f);
    EXPECT_EQ(est.GetSearchedSpectrum().GetSize(), 512);
    EXPECT_NEAR(prefix, 2.0, 3e-3);
}

// The search window excludes a stronger tone outside it, in ratios and in bins.
TEST(CWSignalAmplitudeEstimator, SearchWindowSelectsTheTone) {
    const Int32 n = 2048;
    VecReal32 x(n);
    for (Int32 i = 0; i < n; ++i) {
        x[i] = static_cast<Real32>(5.0 * std::cos(kTwoPi * 100 * i / n) + 0.5 * std::cos(kTwoPi * 700 * i / n));
    }
    CWSignalAmplitudeEstimator est;
    Real32 amp = 0;
    est.Apply(amp, x, 0.0f, 1.0f);
    EXPECT_NEAR(amp, 5.0, 5e-3);
    est.Apply(amp, x, 0.25f, 0.75f);  // bins 256 .. 1023
    EXPECT_NEAR(amp, 0.5, 5e-4);
    est.Apply(amp, x, Int32(650), Int32(100));
    EXPECT_NEAR(amp, 0.5, 5e-4);
    est.Apply(amp, x, Int32(50), Int32(100));
    EXPECT_NEAR(amp, 5.0, 5e-3);

    // Complex input: the window runs over the whole centred spectrum (0 Hz at n/2).
    VecCplx32 c(n);
    for (Int32 i = 0; i < n; ++i) {
        const double a1 = kTwoPi * -300 * i / n, a2 = kTwoPi * 200 * i / n;
        c[i] = Cplx32(static_cast<Real32>(4 * std::cos(a1) + std::cos(a2)), static_cast<Real32>(4 * std::sin(a1) + std::sin(a2)));
    }
    est.Apply(amp, c, 0.5f, 0.5f);  // positive frequencies only
    EXPECT_NEAR(amp, 1.0, 1e-3);
    est.Apply(amp, c, 0.0f, 0.5f);
    EXPECT_NEAR(amp, 4.0, 4e-3);
}

TEST(CWSignalAmplitudeEstimatorDeathTest, RatiosBeyondTheHalfAreAsserted) {
    CWSignalAmplitudeEstimator est;
    const VecReal32 x = Cosine(1024, 1.0, kTwoPi * 300 / 1024, 0);  // bin 300 of 512
    Real32 amp = 0;
    est.Apply(amp, x, 0.4f, 0.6f);
    EXPECT_NEAR(amp, 1.0, 1e-3);
    EXPECT_DEATH(est.Apply(amp, x, 0.5f, 0.6f), "searchOffsetRatio\\+searchLengthRatio-1.0f <=SingleTolerance");
    EXPECT_DEATH(est.Apply(amp, VecReal32(), 0.0f, 1.0f), "src.GetSize\\(\\) >0");
}
