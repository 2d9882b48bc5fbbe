// Distance to fault against closed forms: an ideal reflection at the end of a lossless cable,
// the setup's centre-frequency ranges and the cable-loss blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "measurements/vna/DistanceToFault.h"

namespace {

using OXV_API::DtfCableLossCorrection;
using OXV_API::VNADistanceToFaultDSP;
using OXV_API::VNADistanceToFaultSetup;
using OXV_API::VNADTFMsmtWindowType;

constexpr double kC = 299792458.0;
constexpr double kPi = 3.14159265358979323846;

// The reflection of a lossless cable of length L ending in `gamma`: the wave travels 2 L at
// vf c.
void CableReflection(DSPL::VecReal64& f, DSPL::VecCplx64& rc, double f0, double f1, int n, double length, double vf,
                     std::complex<double> gamma) {
    f.Resize(n);
    rc.Resize(n);
    for (int i = 0; i < n; ++i) {
        // Both ends are included, so n must be at least 2 to avoid dividing by zero.
        f[i] = f0 + (f1 - f0) * i / (n - 1);
        // The phase turns by one cycle for each 1/delay in frequency. For 12.3 m at 0.66 the round
        // trip takes about 124.3 ns, so at 100 MHz the wave is about 12.43 cycles behind.
        const std::complex<double> v = gamma * std::polar(1.0, -2.0 * kPi * f[i] * 2.0 * length / (vf * kC));
        rc[i] = DSPL::Cplx64(v.real(), v.imag());
    }
}

TEST(DistanceToFault, IdealOpenAndShortReadOneAtTheirDistanceForEveryWindow) {
    struct Case {
        VNADTFMsmtWindowType window;
        // The greatest loss in dB that is accepted when a reflection falls between two bins. It
        // sets the lower bound for the peak: 3.92 dB allows a reading down to about 0.637, and
        // 1.42 dB down to about 0.849.
        double scallopDb;
    };
    const Case cases[] = {{OXV_API::VNADTF_WINDOW_RECT, 3.92},
                          {OXV_API::VNADTF_WINDOW_HANN, 1.42},
                          {OXV_API::VNADTF_WINDOW_HAMMING, 1.78},
                          {OXV_API::VNADTF_WINDOW_BLACKMANHARRIS, 0.83}};
    // The length is chosen to miss the bins. With 201 points the bins lie about 0.0989 m apart, so
    // 12.3 m falls near bin 124.3.
    const double length = 12.3, vf = 0.66;
    const int n = 201;
    for (const Case& c : cases) {
        for (const std::complex<double> gamma : {std::complex<double>(1.0, 0.0), std::complex<double>(-1.0, 0.0)}) {
            DSPL::VecReal64 f, distances, values;
            DSPL::VecCplx64 rc;
            CableReflection(f, rc, 100e6, 1.1e9, n, length, vf, gamma);
            VNADistanceToFaultDSP dsp;
            dsp.Initialize(vf, 0.0, c.window, n, f);
            double start = -1, max = 0, resolution = 0;
            dsp.GetDistanceParameters(start, max, resolution);
            EXPECT_EQ(start, 0.0);
            // The frequency step is 1 GHz / 200 = 5 MHz, and the unambiguous distance is half the
            // wave speed divided by it: about 19.79 m. The cable must be shorter than that, or its
            // reflection would alias to a wrong distance.
            EXPECT_NEAR(max, kC * vf / 2 / 5e6, 1e-9);
            EXPECT_NEAR(resolution, max / 200, 1e-12);
            ASSERT_EQ(dsp.ComputeDTF(f, f, rc, distances, values), 0);
            ASSERT_EQ(values.GetSize(), n);
            ASSERT_EQ(distances.GetSize(), n);
            int peak = 0;
            for (int i = 1; i < n; ++i) {
                if (values[i] > values[peak]) peak = i;
            }
            EXPECT_NEAR(distances[peak], length, resolution) << "window " << c.window;
            // Open and short differ in sign alone, so both must give the same magnitude limits;
            // the reading may fall short of a full reflection but not exceed it.
            EXPECT_LE(values[peak], 1.0);
            EXPECT_GE(values[peak], std::pow(10.0, -c.scallopDb / 20)) << "window " << c.window;
        }
    }
}

TEST(DistanceToFault, WindowScaleMakesAFullReflectionReadOneOnABinCentre) {
    // A reflection exactly on a bin: no scallop loss, so the reading is the window scale's 1.
    const int n = 64;
    DSPL::VecReal64 f(n), distances, values;
    DSPL::VecCplx64 rc(n);
    for (int i = 0; i < n; ++i) {
        f[i] = 1e8 + 1e6 * i;
        // The phase makes exactly 10 turns over the n points, which puts the whole reflection at
        // distance bin 10.
        rc[i] = DSPL::Cplx64(std::cos(2.0 * kPi * 10.0 * i / n), -std::sin(2.0 * kPi * 10.0 * i / n));  // a delay
    }
    VNADistanceToFaultDSP dsp;
    dsp.Initialize(1.0, 0.0, OXV_API::VNADTF_WINDOW_HANN, n, f);
    // Compensation is switched off so that the value at the bin shows the window scale by itself.
    dsp.EnableWindowScallopCompensation(false);
    ASSERT_EQ(dsp.ComputeDTF(f, f, rc, distances, values), 0);
    EXPECT_NEAR(values[10], 1.0, 1e-9);
    // Bin 30 is 20 bins from the peak, far outside the Hann main lobe, so what remains there is
    // leakage.
    EXPECT_LT(values[30], 1e-3);
}

TEST(DistanceToFault, ValuesThatAreNotNumbersPassThroughWithoutCompensation) {
    const int n = 32;
    DSPL::VecReal64 f(n), distances, values;
    DSPL::VecCplx64 rc(n);
    for (int i = 0; i < n; ++i) {
        f[i] = 1e8 + 1e6 * i;
        // Both parts are NaN at each frequency. The transform must still report success and hand
        // NaN on at each distance, rather than turn it into a number that looks like a
        // measurement.
        rc[i] = DSPL::Cplx64(std::nan(""), std::nan(""));
    }
    VNADistanceToFaultDSP dsp;
    dsp.Initialize(0.7, 5.0, OXV_API::VNADTF_WINDOW_RECT, n, f);
    ASSERT_EQ(dsp.ComputeDTF(f, f, rc, distances, values), 0);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(std::isnan(values[i]));
}

// The setup is changed through static calls, so its state outlives a test. Resetting on both sides
// keeps these tests independent of run order and leaves the defaults for others.
class DtfSetup : public ::testing::Test {
protected:
    void SetUp() override { VNADistanceToFaultSetup::ResetToDefaults(); }
    void TearDown() override { VNADistanceToFaultSetup::ResetToDefaults(); }
};

TEST_F(DtfSetup, CentreRangeFollowsTheSpanAndTheBandwidthRange) {
    double lo = 0, hi = 0;
    VNADistanceToFaultSetup::UpdateDtfUserFreqSpan(100e6);
    VNADistanceToFaultSetup::GetFreqRange(lo, hi);
    // Half the span must fit on either side of the centre: 10 MHz + 50 MHz at the low end, and 7.5
    // GHz - 50 MHz at the high end.
    EXPECT_DOUBLE_EQ(lo, 60e6);
    EXPECT_DOUBLE_EQ(hi, 7.45e9);

    // A span below the minimum counts as the minimum.
    VNADistanceToFaultSetup::UpdateDtfUserFreqSpan(10.0);
    VNADistanceToFaultSetup::GetFreqRange(lo, hi);
    EXPECT_DOUBLE_EQ(lo, 1e7 + 0.5e6);

    // The band is just 0.5 MHz wide, narrower than each span tried below. The range must then stay
    // 1 MHz wide whatever the span, instead of turning inside out.
    ASSERT_EQ(VNADistanceToFaultSetup::SetBandwidthRange(1e9, 1.0005e9), 0);
    for (double span : {1e6, 5e8, 3e9}) {
        VNADistanceToFaultSetup::UpdateDtfUserFreqSpan(span);
        VNADistanceToFaultSetup::GetFreqRange(lo, hi);
        EXPECT_DOUBLE_EQ(hi, lo + 1e6) << span;
    }
}

TEST_F(DtfSetup, DistanceModesCoverTheRequestedLength) {
    VNADistanceToFaultSetup::SetFreqtepSize(1e5);
    double v = 0;
    VNADistanceToFaultSetup::CalculateCableVelocity(0.66, v);
    // The velocity is halved because the wave covers the distance twice; dividing it by the
    // frequency step gives the reach. Here it is about 98.93e6 m/s, so a 900 kHz step reaches
    // 109.9 m while 1 MHz reaches 98.9 m, too short for the 100 m asked below.
    EXPECT_DOUBLE_EQ(v, 0.66 * kC / 2);
    VNADistanceToFaultSetup::possibleSettings s;
    const int k = VNADistanceToFaultSetup::ComputeDtfSettingsByDist(s, v, 1e9, 100.0);
    ASSERT_GE(k, 1);
    for (int i = 0; i < k; ++i) {
        const auto& m = s.mode[i];
        EXPECT_GE(m.coverDistance, 100.0) << i;
        EXPECT_LE(m.span, 1e9) << i;
        // A sweep of this many points has one interval fewer, which is also why the resolution
        // below divides by points - 1.
        EXPECT_DOUBLE_EQ(m.span, m.freqStep * (m.points - 1)) << i;
        EXPECT_EQ(std::fmod(m.freqStep, 1e5), 0.0) << i;
        EXPECT_NEAR(m.resolution, m.coverDistance / (m.points - 1), 1e-12) << i;
    }
    EXPECT_EQ(s.mode[0].points, 201);

    // A bandwidth request never exceeds its limit and keeps the mode's minimum count.
    const int kb = VNADistanceToFaultSetup::ComputeDtfSettingsByFreq(s, v, 200e6);
    ASSERT_EQ(kb, 3);
    // At a 100 kHz step 200 MHz holds 2001 points, enough for all three minimums. The 50 MHz
    // request below holds 501, which still meets 11 and 202 but not 1501.
    const int minimum[3] = {11, 202, 1501};
    for (int i = 0; i < kb; ++i) {
        EXPECT_LE(s.mode[i].span, 200e6) << i;
        EXPECT_GE(s.mode[i].points, minimum[i]) << i;
    }
    // Too narrow for the slowest mode's minimum count at a 100 kHz step.
    EXPECT_EQ(VNADistanceToFaultSetup::ComputeDtfSettingsByFreq(s, v, 50e6), 2);
}

TEST(DtfCableLoss, BlockLengthDecidesWhetherTheCorrectionRuns) {
    // With no loss the correction changes nothing but the limit to magnitude 1, which shows
    // which blocks were processed.
    struct Case {
        int points;
        bool applied;
    };
    // 100 points are refused although the shorter 64 are accepted, so being shorter than the
    // 128-point block is not by itself the reason.
    for (const Case c : {Case{100, false}, Case{64, true}, Case{201, true}}) {
        DSPL::VecCplx64 h(c.points);
        DSPL::VecReal64 values(c.points);
        for (int i = 0; i < c.points; ++i) {
            h[i] = DSPL::Cplx64(0.5, 0.0);
            values[i] = 0.5;
        }
        values[c.points - 3] = 2.0;  // lies in the last block (128 + 73 for 201 points)
        DtfCableLossCorrection correction;
        correction.SetParameters(128, 0, -1000.0, -50.0);
        EXPECT_EQ(correction.ComputeCableLossCorrection(values, h, 1e8, 5e6, 0.66, 0.0), c.applied) << c.points;
        // The value of 2.0 is cut to 1 if its block was processed and survives otherwise. Checking
        // near the end of the data proves that the shorter remainder block of the 201 points is
        // handled too.
        EXPECT_EQ(values[c.points - 3], c.applied ? 1.0 : 2.0) << c.points;
        EXPECT_EQ(values[5], 0.5) << c.points;
    }
}

TEST(DtfCableLoss, LossRaisesFarValuesMoreThanNearOnes) {
    const int n = 128;
    DSPL::VecCplx64 h(n);
    DSPL::VecReal64 values(n);
    for (int i = 0; i < n; ++i) {
        h[i] = DSPL::Cplx64(0.1, 0.0);
        // The input is flat, so any difference between near and far values afterwards comes from
        // the correction.
        values[i] = 0.1;
    }
    DtfCableLossCorrection correction;
    correction.SetParameters(128, 0, -1000.0, -50.0);
    ASSERT_TRUE(correction.ComputeCableLossCorrection(values, h, 1e8, 5e6, 0.66, 20.0));
    EXPECT_GT(values[100], values[10]);
    EXPECT_GE(values[10], 0.1);
}

}  // namespace
