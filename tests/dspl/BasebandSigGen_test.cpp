// Baseband signal generator: constellations against their definitions, levels, the
// instantaneous frequency and phase of FM, PM, chirps and FSK against their settings, exact
// lengths for every type, reproducibility per seed and rejected settings.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <vector>

#include "dspl/synth/BasebandSigGen.h"
#include "support/SelfTest.h"

using namespace DSPL;
using SG = BasebandSigGen;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Instantaneous frequency in Hz between samples n and n+1.
double InstFreq(const VecCplx32& x, Int32 n, double fs) {
    // The samples are widened to double before the product, whose angle is the phase advance over
    // one sample. At 1 MHz a 12345 Hz tone advances 0.0776 rad. The result is only unambiguous
    // within plus or minus fs / 2.
    const Cplx64 a(x[n]), b(x[n + 1]);
    const Cplx64 d = b * Conj(a);
    return std::atan2(d.im, d.re) * fs / (2 * kPi);
}

// Puts a generator in a state with a known start: magnitude 1 and no random phase, so the tests
// can compare samples with absolute values. Type-specific settings must be added by the caller.
void Plain(SG& g, SG::SignalType type, double fs = 1e6) {
    g.m_signalType = type;
    g.SetSampleRate(fs);
    g.m_powerDbm = 10.0;  // unit magnitude
    g.m_randomPhase = false;
}

}  // namespace

TEST(BasebandSigGen, Constellations) {
    SG g;
    VecCplx32 p;
    g.Construct_PSK_QAM_Constellation(p, SG::BPSK, true);
    ASSERT_EQ(p.GetSize(), 2);
    EXPECT_EQ(p[0], Cplx32(1, 0));
    EXPECT_EQ(p[1], Cplx32(-1, 0));
    g.Construct_PSK_QAM_Constellation(p, SG::QPSK, true);
    const float h = 0.70710677f;
    // The order is counterclockwise by quadrant, starting in the first one, so this checks the
    // symbol mapping and not just the set of points.
    const Cplx32 qpsk[4] = {{h, h}, {-h, h}, {-h, -h}, {h, -h}};
    for (Int32 i = 0; i < 4; ++i) EXPECT_NEAR(Abs(p[i] - qpsk[i]), 0.0f, 1e-6f) << i;
    g.Construct_PSK_QAM_Constellation(p, SG::QAM16, false);
    const Cplx32 first[4] = {{3, 3}, {1, 3}, {1, 1}, {3, 1}};
    for (Int32 i = 0; i < 4; ++i) EXPECT_NEAR(Abs(p[i] - first[i]), 0.0f, 1e-5f) << i;
    struct Case {
        SG::SignalType type;
        Int32 m;
    } qam[] = {{SG::QAM16, 16}, {SG::QAM64, 64}, {SG::QAM256, 256}};
    for (const Case& c : qam) {
        g.Construct_PSK_QAM_Constellation(p, c.type, false);
        ASSERT_EQ(p.GetSize(), c.m);
        double e = 0;
        for (Int32 i = 0; i < c.m; ++i) {
            // Fmod is compared with 1 and not with 0, because a level of 2.99999 then gives
            // 0.99999 and stays within the tolerance.
            e += Norm(Cplx64(p[i]));
            EXPECT_NEAR(std::fmod(std::fabs(p[i].re), 2.0f), 1.0f, 1e-4f);  // odd levels
        }
        // Levels at odd integers give a square constellation a mean energy of 2 (M - 1) / 3, which
        // is 10 for 16 points, 42 for 64 and 170 for 256. The tolerance grows with M in the same
        // way.
        EXPECT_NEAR(e / c.m, 2.0 * (c.m - 1) / 3.0, 1e-3 * c.m);
        VecCplx32 n;
        g.Construct_PSK_QAM_Constellation(n, c.type, true);
        // The normalised form is the raw one divided by its RMS value. For 16 points the first
        // real part, 3, becomes 3 / sqrt(10) = 0.949.
        EXPECT_NEAR(n[0].re * std::sqrt(2.0 * (c.m - 1) / 3.0), p[0].re, 1e-4);
    }
    for (Int32 m : {8, 16}) {
        g.Construct_PSK_QAM_Constellation(p, m == 8 ? SG::PSK8 : SG::PSK16, true);
        ASSERT_EQ(p.GetSize(), m);
        for (Int32 k = 0; k < m; ++k) {
            EXPECT_NEAR(p[k].re, std::cos(2 * kPi * k / m), 1e-5);
            EXPECT_NEAR(p[k].im, std::sin(2 * kPi * k / m), 1e-5);
        }
    }
}

TEST(BasebandSigGen, CwLevelAndFrequency) {
    for (double level : {-25.0, 0.0, 13.0}) {
        SG g;
    Plain(g, SG::CW);
        g.m_powerDbm = level;
        g.m_randomPhase = true;
        g.m_cwFreqHz = 12345;
        VecCplx32 x;
        g.GenerateSignal(x, 4000, false);
        double e = 0;
        for (Int32 i = 0; i < x.GetSize(); ++i) e += Norm(Cplx64(x[i]));
        // Power is relative to 10 dBm, which means a mean square of 1: 0 dBm gives 0.1 and 13 dBm
        // about 2. The tolerance is relative, so the -25 dBm case is held as tightly as the
        // others.
        EXPECT_NEAR(e / x.GetSize(), std::pow(10.0, (level - 10) / 10), 1e-5 * std::pow(10.0, (level - 10) / 10));
        // The random start phase cancels in the product of neighbouring samples, so the frequency
        // can still be checked exactly.
        EXPECT_NEAR(InstFreq(x, 1000, 1e6), 12345, 1e-2);
    }
}

TEST(BasebandSigGen, FmDeviationAndPmPeaks) {
    SG fm;
    Plain(fm, SG::FM, 1e7);
    fm.m_freqOffsetHz = 1230;
    fm.m_modRateHz = 12500;
    fm.m_modDeviation = 50000;
    VecCplx32 x;
    // 25000 samples at 10 MHz last 2.5 ms, about 31 periods of the 12.5 kHz modulation, so both
    // extremes of the deviation are reached many times.
    fm.GenerateSignal(x, 25000, false);
    double lo = 1e18, hi = -1e18;
    for (Int32 n = 0; n + 1 < x.GetSize(); ++n) {
        lo = std::min(lo, InstFreq(x, n, 1e7));
        hi = std::max(hi, InstFreq(x, n, 1e7));
    }
    EXPECT_NEAR(hi, 1230 + 50000, 50);
    EXPECT_NEAR(lo, 1230 - 50000, 50);
    // Both values stand for a peak of 1 rad: a negative deviation is read as radians and a
    // positive one as degrees. The peak stays below pi, so Arg does not wrap.
    for (double dev : {-1.0, 57.29578}) {
        SG pm;
    Plain(pm, SG::PM);
        pm.m_modRateHz = 1000;
        pm.m_modDeviation = dev;
        pm.GenerateSignal(x, 3000, false);
        double peak = 0;
        for (Int32 n = 0; n < x.GetSize(); ++n) peak = std::max(peak, std::fabs(double(Arg(x[n]))));
        EXPECT_NEAR(peak, 1.0, 1e-4) << dev;
    }
    // Triangle modulation (negative rate) stays within the deviation too.
    SG tri;
    Plain(tri, SG::AM);
    tri.m_modRateHz = -1000;
    // The deviation is a percentage for AM: 50 moves the envelope between 0.5 and 1.5.
    tri.m_modDeviation = 50;
    tri.GenerateSignal(x, 3000, false);
    float mn = 10, mx = -10;
    for (Int32 n = 0; n < x.GetSize(); ++n) {
        mn = std::min(mn, x[n].re);
        mx = std::max(mx, x[n].re);
    }
    EXPECT_NEAR(mx, 1.5f, 1e-6f);
    EXPECT_NEAR(mn, 0.5f, 1e-6f);
}

TEST(BasebandSigGen, ChirpSweepsTheBandAndPulsesEndTheirPeriods) {
    SG c;
    Plain(c, SG::ChirpPulse);
    c.m_pulseWidth = -200e-6;  // no edges
    c.m_pulsePeriod = 500e-6;
    c.m_chirpBandwidth = 100e3;
    VecCplx32 x;
    c.GenerateSignal(x, 1000, false);
    ASSERT_EQ(x.GetSize(), 1000);
    // The pulse occupies the last 200 samples of each 500-sample period.
    EXPECT_EQ(Abs(x[299]), 0.0f);
    // The sweep covers 100 kHz in 200 samples, 500 Hz per sample, so the tolerance is just over
    // one step.
    EXPECT_NEAR(InstFreq(x, 300, 1e6), -50e3, 600);
    // Samples 498 and 499 are the last pair inside the pulse. Their midpoint lies 198.5 samples
    // after its start, which gives 49250 Hz.
    EXPECT_NEAR(InstFreq(x, 498, 1e6), -50e3 + 100e3 * 198.5 / 200, 600);
    SG p;
    Plain(p, SG::Pulse);
    p.m_pulseWidth = 100e-6;  // 5 % edges
    p.m_pulsePeriod = 50e-6;  // shorter than the pulse: pulses abut
    p.GenerateSignal(x, 300, false);
    ASSERT_EQ(x.GetSize(), 300);
    EXPECT_LT(Abs(x[0]), 1e-6f);
    // With abutting pulses of 100 samples and edges of 5, sample 52 lies on the flat top, while
    // sample 0 is the foot of the rising edge.
    EXPECT_NEAR(Abs(x[52]), 1.0f, 1e-6f);
    p.m_pulseWidth = 1e-3;  // template longer than the output: edges are shortened, no crash
    p.GenerateSignal(x, 7, false);
    EXPECT_EQ(x.GetSize(), 7);
}

TEST(BasebandSigGen, FskTonesAreExactAtTheOutputRate) {
    SG f;
    Plain(f, SG::FSK2, 250e3);  // 2.5 samples per symbol
    f.m_symbolRate = 100e3;
    f.m_fskDeviationHz = 20e3;
    VecCplx32 x;
    f.GenerateSignal(x, 5000, false);
    ASSERT_EQ(x.GetSize(), 5000);
    // The median instantaneous frequency of each sign is the tone (transitions are the minority).
    std::vector<double> pos, neg;
    // The first and last 100 samples are left out, so the ends of the signal do not influence the
    // medians.
    for (Int32 n = 100; n + 1 < 4900; ++n) {
        const double fi = InstFreq(x, n, 250e3);
        (fi > 0 ? pos : neg).push_back(fi);
    }
    ASSERT_GT(pos.size(), 1000u);
    ASSERT_GT(neg.size(), 1000u);
    // nth_element puts the median in the middle position without a full sort. The size checks
    // above must come first, since an empty vector has no median to read.
    std::nth_element(pos.begin(), pos.begin() + pos.size() / 2, pos.end());
    std::nth_element(neg.begin(), neg.begin() + neg.size() / 2, neg.end());
    EXPECT_NEAR(pos[pos.size() / 2], 20e3, 100);
    EXPECT_NEAR(neg[neg.size() / 2], -20e3, 100);
}

TEST(BasebandSigGen, EveryTypeGivesExactlyLenAndSeedsRepeat) {
    for (Int32 t = 0; t <= 16; ++t) {
        for (Int32 len : {1, 777, 5000}) {
            SG a, b;
            // Both generators get identical settings and neither has run yet, so b must reproduce
            // the first output of a sample for sample.
            for (SG* g : {&a, &b}) {
                g->m_signalType = SG::SignalType(t);
                g->SetSampleRate(1e6);
                g->m_symbolRate = 150e3;
                g->m_modDeviation = 30;
                g->m_freqOffsetHz = 1000;
                g->m_chirpBandwidth = 1e5;
            }
            VecCplx32 x, y;
            // The exception is caught here so that a failure names the type, the length and the
            // throwing source line instead of just ending the test.
            try {
                a.GenerateSignal(x, len, true);
            } catch (const DSPLException& e) {
                FAIL() << t << " " << len << " " << int(e.GetErrorCode()) << " " << e.GetSourceFile() << ":" << e.GetLine();
            }
            b.GenerateSignal(y, len, true);
            ASSERT_EQ(x.GetSize(), len) << t;
            EXPECT_TRUE(x == y) << t;
            a.GenerateSignal(y, len, true);
            EXPECT_EQ(y.GetSize(), len) << t;
            // The two pulse types are left out because their second output need not differ from
            // the first. A length of 1 is left out as too short for the comparison.
            if (len > 10 && t != SG::Pulse && t != SG::ChirpPulse) {
                EXPECT_FALSE(x == y) << t;  // the seeds moved on
            }
        }
    }
}

TEST(BasebandSigGen, BadSettingsAreRejected) {
    SG g;
    VecCplx32 x;
    g.m_signalType = SG::Custom;
    EXPECT_THROW(g.GenerateSignal(x, 10, false), DSPLException);
    // Each step repairs the previous setting before it breaks the next one, so every throw has a
    // single cause.
    g.m_signalType = SG::CW;
    EXPECT_THROW(g.GenerateSignal(x, 0, false), DSPLException);
    g.SetSampleRate(0.0);
    EXPECT_THROW(g.GenerateSignal(x, 10, false), DSPLException);
    SG q;
    q.m_signalType = SG::QPSK;
    q.m_symbolRate = 0.0;
    EXPECT_THROW(q.GenerateSignal(x, 10, false), DSPLException);
}

using SigGenSelfTest = oxv_test::SelfTestDir;

TEST_F(SigGenSelfTest, Passes) { OXV_EXPECT_SELF_TEST_CASES(DSPL::BasebandSigGen::UnitTest, 1); }
