// CISPR detector: band tables at their edges, acquisition timing, the quasi-peak recurrence
// against its closed forms, the running detectors and the per-tuning quasi-peak state.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gpmeas/analysis/QuasiPeakDetector.h"

using namespace DSPL;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
double Above(double f) { return std::nextafter(f, std::numeric_limits<double>::infinity()); }

VecReal32 Vec(std::vector<float> v) {
    VecReal32 out;
    out.Import(v.data(), static_cast<Int32>(v.size()));
    return out;
}

struct BandCase {
    double f;
    double charge, discharge, meter;
    double corner;
    double bw, min, max;
    int numAcqs;
};

// Bands: f < 150 kHz; 150 kHz <= f <= 30 MHz; 30 MHz < f <= 1 GHz; above (and NaN).
const BandCase kBands[] = {
    {149999.0, 0.045, 0.5, 0.16, 10, 200, 10, 1000, 10},
    {150000.0, 0.001, 0.16, 0.16, 10, 9000, 1000, 10000, 15},
    {30e6, 0.001, 0.16, 0.16, 10, 9000, 1000, 10000, 15},
    {Above(30e6), 0.001, 0.55, 0.1, 100, 120000, 10000, 500000, 100},
    {1e9, 0.001, 0.55, 0.1, 100, 120000, 10000, 500000, 100},
    {Above(1e9), 0.001, 0.55, 0.1, 1000, 952381, 100000, 10000000, 1000},
    {kNaN, 0.001, 0.55, 0.1, 1000, 952381, 100000, 10000000, 1000},
};

}  // namespace

TEST(CISPRDetector, BandTablesChangeAtTheBandEdges) {
    for (const BandCase& c : kBands) {
        SCOPED_TRACE(c.f);
        double charge = 0, discharge = 0, meter = 0, corner = 0, bw = 0, lo = 0, hi = 0;
        CISPRDetector::GetTimeConstants(charge, discharge, meter, c.f);
        EXPECT_EQ(charge, c.charge);
        EXPECT_EQ(discharge, c.discharge);
        EXPECT_EQ(meter, c.meter);
        double f = c.f;
        CISPRDetector::GetCornerFrequency(corner, f);
        EXPECT_EQ(corner, c.corner);
        CISPRDetector::Get6dBRange(bw, lo, hi, c.f);
        EXPECT_EQ(bw, c.bw);
        EXPECT_EQ(lo, c.min);
        EXPECT_EQ(hi, c.max);
        Int32 n = 0;
        CISPRDetector::GetNumAcqs(n, c.f);
        EXPECT_EQ(n, c.numAcqs);
    }
}

TEST(CISPRDetector, SixDecibelBandwidthPerDetector) {
    double bw = 0, lo = 0, hi = 0;
    for (DetectorType d : {DetCISPRQuasiPeak, DetCISPRRmsAvg}) {
        CISPRDetector::Get6dBBW(bw, lo, hi, 50e6, d);
        EXPECT_EQ(bw, 120000);
        EXPECT_EQ(lo, 120000);
        EXPECT_EQ(hi, 120000);
    }
    for (DetectorType d : {DetCISPRAvg, DetCISPRPlusPeak}) {
        CISPRDetector::Get6dBBW(bw, lo, hi, 50e6, d);
        EXPECT_EQ(bw, 120000);
        EXPECT_EQ(lo, 10000);
        EXPECT_EQ(hi, 500000);
    }
    EXPECT_DEATH(CISPRDetector::Get6dBBW(bw, lo, hi, 50e6, DetPlusPeak), "false");
}

TEST(CISPRDetector, AcquisitionTiming) {
    double tAcq = 0, tMeas = 0;
    CISPRDetector::EstimateAcqParas(tAcq, tMeas, 0.001, 0.55, 0.0001);
    EXPECT_EQ(tAcq, 0.00034557519963884786);
    EXPECT_EQ(tMeas, 2.2);
    CISPRDetector::EstimateAcqParas(tAcq, tMeas, 0.001, 0.55, 0.01);
    EXPECT_EQ(tAcq, 0.01);

    // Record time of the CISPR 6 dB window (factor 2.9605 bins above 30 MHz, 2.8405 in band B)
    // as step; 1.95 s of measurement for quasi-peak and CISPR average, else four discharge times.
    CISPRDetector det(100e6);
    Int32 n = 0;
    CISPRDetector::SetDetector(DetCISPRQuasiPeak);
    det.GetHWAcqParameters(n, 120000.0);
    const double step = static_cast<double>(2.9605f) / 120000.0;
    EXPECT_DOUBLE_EQ(det.GetAcqTime(), step);
    EXPECT_EQ(n, static_cast<Int32>(std::floor(1.95 / step)) + 1);
    EXPECT_EQ(det.GetNumAcq(), n);
    CISPRDetector::SetDetector(DetCISPRPlusPeak);
    det.GetHWAcqParameters(n, 120000.0);
    EXPECT_EQ(n, static_cast<Int32>(std::floor(2.2 / step)) + 1);

    CISPRDetector bandB(10e6);
    CISPRDetector::SetDetector(DetCISPRAvg);
    bandB.GetHWAcqParameters(n, 9000.0);
    EXPECT_EQ(n, static_cast<Int32>(std::floor(1.95 / (static_cast<double>(2.8405f) / 9000.0))) + 1);
    EXPECT_DEATH(det.GetHWAcqParameters(n, 600000.0), "bw6dB>=minValue && bw6dB<=maxValue");
}

// Constant input A from zero state: the charge stage follows A (1 - alpha^k), the two meter
// stages lag it, the reading rises monotonically to A and never beyond; when the input drops,
// the detector output decays by the discharge factor per step while the reading holds its peak.
TEST(CISPRDetector, QuasiPeakRisesMonotonicallyAndHoldsThePeak) {
    CISPRDetector det(100e6);
    CISPRDetector::SetDetector(DetCISPRQuasiPeak);
    double tAcq = 0;
    Int32 n = 0;
    det.GetHWAcqParameters(tAcq, n, 10000.0, 100e6, 2.0);  // step 2.96e-4 s, 2 s
    double charge = 0, discharge = 0, meter = 0;
    det.GetTimeConstants(charge, discharge, meter);
    const double alphaCharge = std::exp(-tAcq / charge);
    const double alphaDischarge = std::exp(-tAcq / discharge);

    const VecReal32 input = Vec({1.0f, 0.25f, 3.0f});
    VecReal32 out, prev;
    for (Int32 k = 0; k < n; ++k) {
        det.Apply(out, input, k, n, DetCISPRQuasiPeak);
        for (Int32 b = 0; b < 3; ++b) {
            const double expectedCharge = input[b] * (1.0 - std::pow(alphaCharge, k + 1));
            ASSERT_NEAR(det.GetQPState().v[8][b], expectedCharge, 2e-6 * input[b]) << "step " << k;
            ASSERT_LE(out[b], input[b] * (1 + 1e-6f));  // up to rounding
            if (k > 0) {
                ASSERT_GE(out[b], prev[b]);
            }
        }
        prev = out;
    }
    // The single-precision meter recursion settles within about eps / (1 - alpha) of A.
    for (Int32 b = 0; b < 3; ++b) EXPECT_NEAR(out[b], input[b], 1e-4 * input[b]);

    // Input gone: the reading stays, the detector output decays from the held value.
    const VecReal32 zero = Vec({0.0f, 0.0f, 0.0f});
    VecReal32 held = out;
    VecReal32 q = det.GetQPState().v[8];
    for (Int32 k = 0; k < 50; ++k) {
        det.Apply(out, zero, 1 + k, n + 50, DetCISPRQuasiPeak);
        EXPECT_TRUE(out == held);
        for (Int32 b = 0; b < 3; ++b) {
            EXPECT_NEAR(det.GetQPState().v[8][b], q[b] * alphaDischarge, 1e-6 * input[b]);
        }
        q = det.GetQPState().v[8];
    }
    // Charging resumes from the decayed value.
    det.Apply(out, input, 60, n + 100, DetCISPRQuasiPeak);
    for (Int32 b = 0; b < 3; ++b) {
        EXPECT_NEAR(det.GetQPState().v[8][b], (1 - alphaCharge) * input[b] + alphaCharge * q[b], 1e-6 * input[b]);
    }
}

TEST(CISPRDetector, RunningAverageGeometricMeanAndPeak) {
    CISPRDetector det(50e6);
    VecReal32 out;
    const float avgIn[3] = {1, 2, 3};
    const float avgOut[3] = {1, 3, 2};  // running sum, divided by the count at the last acquisition
    for (Int32 i = 0; i < 3; ++i) {
        det.Apply(out, Vec({avgIn[i]}), i, 3, DetCISPRAvg);
        EXPECT_FLOAT_EQ(out[0], avgOut[i]);
    }
    det.Apply(out, Vec({10.0f}), 0, 2, DetCISPRRmsAvg);
    EXPECT_FLOAT_EQ(out[0], 10.0f);
    det.Apply(out, Vec({1000.0f}), 1, 2, DetCISPRRmsAvg);
    EXPECT_NEAR(out[0], 100.0f, 1e-3f);
    const float peakIn[3] = {1, 3, 2};
    const float peakOut[3] = {1, 3, 3};
    for (Int32 i = 0; i < 3; ++i) {
        det.Apply(out, Vec({peakIn[i], -peakIn[i]}), i, 3, DetCISPRPlusPeak);
        EXPECT_EQ(out[0], peakOut[i]);
        EXPECT_EQ(out[1], -1.0f);
    }
    EXPECT_DEATH(det.Apply(out, Vec({1.0f}), 3, 3, DetCISPRAvg), "acqIdx<numCISPRAcq");
    EXPECT_DEATH(det.Apply(out, Vec({1.0f}), 0, 3, DetPlusPeak), "false");
}

// With per-tuning state, a tuning's quasi-peak continues from visit to visit as if measured
// without a break, other tunings in between; every fourth visit is not saved and the next
// visit starts afresh.
TEST(CISPRDetector, PerTuningQuasiPeakContinuesAcrossVisits) {
    const Int32 K = 40;
    CISPRDetector::SetDetector(DetCISPRQuasiPeak);
    CISPRDetector det(100e6);
    double tAcq = 0;
    Int32 n = 0;
    det.GetHWAcqParameters(tAcq, n, 10000.0, 100e6, 1.0);
    det.m_multiTuningQP = 1;
    det.m_numTunings = 2;
    det.AllocateQPStateVariableMem();

    // Uninterrupted reference: the reading after k acquisitions.
    CISPRDetector ref(100e6);
    ref.GetHWAcqParameters(tAcq, n, 10000.0, 100e6, 1.0);
    const VecReal32 input[2] = {Vec({1.0f, 2.0f}), Vec({5.0f, 0.5f})};
    std::vector<VecReal32> continuous(static_cast<size_t>(4 * K));
    VecReal32 out;
    for (Int32 k = 0; k < 4 * K; ++k) {
        ref.Apply(out, input[0], k, 4 * K, DetCISPRQuasiPeak);
        continuous[static_cast<size_t>(k)] = out;
    }

    const Int32 visitsOf0[5] = {1, 2, 3, 0, 1};
    const Int32 expectedLength[5] = {K, 2 * K, 3 * K, 4 * K, K};
    for (int visit = 0; visit < 5; ++visit) {
        for (Int32 t = 0; t < 2; ++t) {
            det.m_tuningIdx = t;
            for (Int32 a = 0; a < K; ++a) det.Apply(out, input[t], a, K, DetCISPRQuasiPeak);
            if (t == 0) {
                SCOPED_TRACE(visit);
                EXPECT_EQ(det.GetQPVisits(0), visitsOf0[visit]);
                EXPECT_TRUE(out == continuous[static_cast<size_t>(expectedLength[visit] - 1)]);
            }
        }
    }
}
