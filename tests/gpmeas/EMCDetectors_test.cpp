// EMC detectors: bandwidth tables of the standards at their band edges, acquisition counts,
// running detectors, and the monitoring mode (per tuning, across sweeps and re-plans).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gpmeas/analysis/EMCDetectors.h"
#include "gpmeas/analysis/SteppedPsd.h"

using namespace DSPL;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The next double after f. Testing f and Above(f) pins an edge to one side, with no gap between
// the two.
double Above(double f) { return std::nextafter(f, std::numeric_limits<double>::infinity()); }

VecReal32 Vec(std::vector<float> v) {
    VecReal32 out;
    out.Import(v.data(), static_cast<Int32>(v.size()));
    return out;
}

// One expected answer of GetRBWValue: for filter type and frequency f, the default bandwidth and
// its allowed range, in Hz and compared exactly. For example, MILGOV at 30.0 gets the 1 MHz
// fallback because the first band excludes its lower bound, while the next double above gets 10
// Hz. The NaN row takes the fallback as well, since NaN compares false with every bound.
struct TableCase {
    Int32 type;
    double f;
    double bw, min, max;
};

// Lower band bounds exclusive, upper inclusive; the last row also covers what lies below the
// first band.
const TableCase kTables[] = {
    {EMCFilter_CISPR, 150000.0, 200, 10, 1000},
    {EMCFilter_CISPR, Above(150000.0), 9000, 1000, 10000},
    {EMCFilter_CISPR, 2e9, 952381, 100000, 10000000},
    {EMCFilter_CISPR, kNaN, 952381, 100000, 10000000},
    {EMCFilter_EN55012, 10e6, 1392000, 100000, 10000000},
    {EMCFilter_EN55012, 100e6, 167040, 10000, 500000},
    {EMCFilter_EN55025, 150000.0, 278.4, 10, 1000},
    {EMCFilter_EN55025, 20e6, 12528, 1000, 15000},
    {EMCFilter_EN55025, 1567e6, 12528, 1000, 15000},
    {EMCFilter_EN55025, 1575e6, 12528, 1000, 15000},
    {EMCFilter_EN55025, 1583e6, 12528, 1000, 15000},
    {EMCFilter_EN55025, 1590e6, 167040, 10000, 500000},
    {EMCFilter_EN55025, 1613e6, 12528, 1000, 15000},
    {EMCFilter_EN55025, 18e9, 167040, 10000, 500000},
    {EMCFilter_EN55025, 20e9, 1392000, 100000, 10000000},
    {EMCFilter_MILGOV, 20.0, 1000000, 100000, 10000000},
    {EMCFilter_MILGOV, 30.0, 1000000, 100000, 10000000},
    {EMCFilter_MILGOV, Above(30.0), 10, 1, 100},
    {EMCFilter_MILGOV, 150000.0, 1000, 100, 10000},
    {EMCFilter_MILGOV, 500e6, 100000, 10000, 1000000},
    {EMCFilter_DEFSTAN, 25.0, 10, 1, 100},
    {EMCFilter_FCC, 100e6, 120000, 10000, 500000},
    {EMCFilter_FCC, 2e9, 1000000, 100000, 10000000},
    {EMCFilter_DefStan_DRE01, 450e6, 10000, 1000, 100000},
    {EMCFilter_DefStan_DRE01, Above(450e6), 100000, 10000, 1000000},
    {EMCFilter_DefStan_DRE03, 1.6e6, 10000, 1000, 10000},
    {EMCFilter_DefStan_DRE03, Above(1.6e6), 1000, 100, 10000},
};

}  // namespace

TEST(EMCDetector, BandwidthTablesOfTheStandards) {
    for (const TableCase& c : kTables) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.f);
        // The outputs start at -1, which no row expects, so a value the call leaves unwritten
        // shows up as a mismatch.
        double bw = -1, lo = -1, hi = -1;
        EMCDetector::GetRBWValue(bw, lo, hi, c.f, c.type);
        EXPECT_EQ(bw, c.bw);
        EXPECT_EQ(lo, c.min);
        EXPECT_EQ(hi, c.max);
    }
    // For these types the call has to leave its outputs untouched, so a caller must set them
    // beforehand or check the type.
    for (Int32 type : {0, 4, 10}) {
        double bw = -1, lo = -1, hi = -1;
        EMCDetector::GetRBWValue(bw, lo, hi, 100e6, type);
        EXPECT_EQ(bw, -1);
        EXPECT_EQ(lo, -1);
        EXPECT_EQ(hi, -1);
    }
}

TEST(EMCDetector, TimeConstantsAndCountsIncludeTheUpperBandEdge) {
    double c = 0, d = 0, m = 0;
    // The edge at 150 kHz belongs to the upper band here, whereas the CISPR bandwidth table still
    // puts it in the lower one with 200 Hz. The two lookups can't share one comparison.
    EMCDetector::GetTimeConstants(c, d, m, 150000.0);  // the CISPR detector's band B starts here
    EXPECT_EQ(c, 0.045);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(m, 0.16);
    EMCDetector::GetTimeConstants(c, d, m, 30e6);
    EXPECT_EQ(d, 0.16);
    EMCDetector::GetTimeConstants(c, d, m, Above(30e6));
    EXPECT_EQ(d, 0.55);
    EXPECT_EQ(m, 0.1);
    // The first three frequencies are upper band edges and must get the count of the band they
    // close; the next double above 1e9 already moves from 150 to 1000.
    const double f[4] = {150000.0, 30e6, 1e9, Above(1e9)};
    const Int32 n[4] = {10, 15, 150, 1000};
    for (int i = 0; i < 4; ++i) {
        Int32 count = 0;
        EMCDetector::getNumAcqsCISPRAvgRMS(count, f[i]);
        EXPECT_EQ(count, n[i]);
    }
}

TEST(EMCDetector, AcquisitionCountFromFixedOrRecordTime) {
    EMCDetector det(100e6, static_cast<WindowType>(16));
    // With a fixed time per acquisition the window is not consulted, so this detector works
    // although it has none. The last check switches the fixed time off and then expects the window
    // assertion.
    det.m_useFixedAcqTime = true;
    det.m_fixedAcqTime = 0.001;
    double tAcq = 0;
    Int32 n = 0;
    // The detector choice is static, shared by every EMCDetector, so it has to be set again before
    // each case that depends on it.
    EMCDetector::SetDetector(DetPlusPeak);
    det.GetHWAcqParameters(tAcq, n, 1e5, 100e6, -1.0);
    EXPECT_EQ(n, 11);  // 10 ms + 1
    // A negative time selects the detector's own default and adds one acquisition: 0.01 / 0.001 +
    // 1 = 11. A given time is divided without the extra one: 0.25 / 0.001 = 250.
    det.GetHWAcqParameters(tAcq, n, 1e5, 100e6, 0.25);
    EXPECT_EQ(n, 250);
    EMCDetector::SetDetector(DetCISPRQuasiPeak);
    det.GetHWAcqParameters(tAcq, n, 1e5, 100e6, -1.0);
    EXPECT_EQ(n, 2001);  // 2 s + 1
    EXPECT_EQ(det.GetNumAcq(), 2001);

    EMCDetector kaiser(100e6, WinKaiser);
    kaiser.GetHWAcqParameters(tAcq, n, 1e5, 100e6, -1.0);
    EXPECT_DOUBLE_EQ(tAcq, static_cast<double>(kaiser.GetWindow()->m_6dBBWParam) / 1e5);

    det.m_useFixedAcqTime = false;
    // The death check runs the call in a child process, so the abort doesn't end the test. It
    // matches the text of the assertion, which ties it to the expression in the source and to a
    // build with assertions enabled.
    EXPECT_DEATH(det.GetHWAcqParameters(tAcq, n, 1e5, 100e6, -1.0), "m_window!=");
}

TEST(EMCDetector, RunningDetectors) {
    EMCDetector det(100e6, WinKaiser);
    VecReal32 out;
    const float avg[3] = {1.0f, 1.5f, 2.0f};
    // Outside monitoring, index 0 starts a new accumulation, and out is a valid running result
    // after each acquisition, not just the last: 1, then (1 + 2) / 2, then (1 + 2 + 3) / 3.
    for (Int32 i = 0; i < 3; ++i) {
        det.Apply(out, Vec({static_cast<float>(i + 1)}), i, 3, DetAverage);
        EXPECT_FLOAT_EQ(out[0], avg[i]);
    }
    det.Apply(out, Vec({10.0f}), 0, 2, DetCISPRRmsAvg);
    det.Apply(out, Vec({1000.0f}), 1, 2, DetCISPRRmsAvg);
    EXPECT_NEAR(out[0], 100.0f, 1e-3f);  // geometric mean
    det.Apply(out, Vec({std::exp(1.0f)}), 0, 2, DetDBAverage);
    det.Apply(out, Vec({std::exp(3.0f)}), 1, 2, DetDBAverage);
    // The mean is taken over logarithms, (1 + 3) / 2 = 2, giving e^2, where a linear mean would
    // give about 11.4.
    EXPECT_NEAR(out[0], std::exp(2.0f), 1e-4f);
    det.Apply(out, Vec({2.0f, 1.0f}), 0, 2, DetCISPRPlusPeak);
    det.Apply(out, Vec({1.0f, 3.0f}), 1, 2, DetCISPRPlusPeak);
    // The maximum is taken bin by bin, so the two bins keep peaks from different acquisitions.
    EXPECT_TRUE(out == Vec({2.0f, 3.0f}));
    EXPECT_DEATH(det.Apply(out, Vec({1.0f}), 2, 2, DetAverage), "acqIdx < numEMCAcq");
    EXPECT_DEATH(det.Apply(out, Vec({1.0f}), 0, 2, DetSample), "false");
}

namespace {

// A monitoring detector over `tunings` tunings (detector type `monitored` counts the sweeps).
void SetUpMonitor(EMCDetector& det, Int32 tunings, Int32 monitored, DetectorType planDetector) {
    // The tuning count and the monitored type are filled in before the setup call, because the
    // per-tuning counters follow the tuning count. Calling the setup first would prepare them for
    // the wrong plan.
    EMCDetector::SetDetector(planDetector);
    det.m_numTunings = tunings;
    det.m_monitoring = 1;
    det.m_monitorDetType = monitored;
    det.setupEMCMonitoringMode(1e5, 100e6);
}

}  // namespace

TEST(EMCDetector, MonitoringAveragesEveryAcquisitionOfEverySweep) {
    EMCDetector det(100e6, WinKaiser);
    SetUpMonitor(det, 1, DetAverage, DetAverage);
    det.m_tuningIdx = 0;
    VecReal32 out;
    det.Apply(out, Vec({1.0f}), 0, 2, DetAverage);
    det.Apply(out, Vec({3.0f}), 1, 2, DetAverage);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    // In monitoring mode index 0 no longer restarts the average: the second sweep continues to (1
    // + 3 + 5 + 7) / 4 = 4, where a restart would give 6.
    det.Apply(out, Vec({5.0f}), 0, 2, DetAverage);
    det.Apply(out, Vec({7.0f}), 1, 2, DetAverage);
    EXPECT_FLOAT_EQ(out[0], 4.0f);

    EMCDetector single(100e6, WinKaiser);
    SetUpMonitor(single, 1, DetAverage, DetAverage);
    single.Apply(out, Vec({2.0f}), 0, 1, DetAverage);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    single.Apply(out, Vec({4.0f}), 0, 1, DetAverage);
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    // A reset restarts the accumulation.
    single.resetEMCMonitoringMode();
    // Without the reset the result would be (2 + 4 + 10) / 3, about 5.33.
    single.Apply(out, Vec({10.0f}), 0, 1, DetAverage);
    EXPECT_FLOAT_EQ(out[0], 10.0f);
}

// Two tunings monitored in turn: each tuning's averages and peaks are its own.
TEST(EMCDetector, MonitoringKeepsTheTuningsApart) {
    EMCDetector det(100e6, WinKaiser);
    SetUpMonitor(det, 2, DetAverage, DetAverage);
    VecReal32 avg, peak;
    // Indexed by sweep, then tuning. The second tuning's values are ten times larger, so any
    // mixing between the two would clearly shift the results.
    const float sweeps[2][2] = {{1.0f, 10.0f}, {3.0f, 30.0f}};
    for (int s = 0; s < 2; ++s) {
        for (Int32 t = 0; t < 2; ++t) {
            det.m_tuningIdx = t;
            det.Apply(avg, Vec({sweeps[s][t]}), 0, 1, DetAverage);
            det.Apply(peak, Vec({sweeps[s][t]}), 0, 1, DetPlusPeak);
        }
    }
    det.m_tuningIdx = 0;
    det.Apply(avg, Vec({5.0f}), 0, 1, DetAverage);
    det.Apply(peak, Vec({2.0f}), 0, 1, DetPlusPeak);
    EXPECT_FLOAT_EQ(avg[0], 3.0f);  // (1 + 3 + 5) / 3
    EXPECT_FLOAT_EQ(peak[0], 3.0f);
    // Tuning 0 received six Apply calls but counts three sweeps, because only calls with the
    // monitored type, DetAverage, advance the counter.
    EXPECT_EQ(det.GetSweepCount(0), 3);
    EXPECT_EQ(det.GetSweepCount(1), 2);
}

// Monitoring through the engine: a re-plan with more tunings gives counters and quasi-peak
// states of the new size, and the new last tuning can be measured.
TEST(EMCDetector, MonitoringFollowsAReplanWithAnotherTuningCount) {
    SteppedSpectrum engine;
    engine.m_useEMCDetector = true;
    engine.m_emcMonitoring = true;
    engine.m_emcMonitorDetType = DetCISPRQuasiPeak;
    VecReal64 freq, span;
    VecInt32 samples, traces;
    double rbw = 0, vbw = 0;
    VecReal32 spectrum, out;
    VecCplx32 iq;
    // The same engine is planned twice, the wider span needing more tunings than the narrower one.
    // State kept at the first size would be too small for the last tuning of the second plan.
    const double spans[2] = {90e6, 300e6};
    Int32 previous = 0;
    for (double s : spans) {
        engine.Init(freq, span, samples, traces, rbw, vbw, s, 1e9, 1e6, WinKaiser, 101, 36e6, 50e6, 0,
                    DetCISPRQuasiPeak, false, 0.0, 2, false);
        const Int32 n = freq.GetSize();
        ASSERT_GT(n, previous);
        previous = n;
        // Fetched again after each Init, so the checks don't rely on a pointer obtained under the
        // previous plan.
        const EMCDetector* det = engine.GetEMCDetector();
        ASSERT_NE(det, nullptr);
        EXPECT_EQ(det->GetSweepCounterSize(), n);
        EXPECT_EQ(det->GetQPStateSlots(), n);
        EXPECT_EQ(engine.GetNumEMCAcq(), 2);
        SteppedSpectrum::GenCW(iq, 0.01, samples[n - 1]);
        for (Int32 sweep = 1; sweep <= 2; ++sweep) {
            for (Int32 k = 0; k < n; ++k) {
                engine.Apply1(spectrum, iq, k, DetPlusPeak);
                for (Int32 a = 0; a < 2; ++a) engine.Apply4(out, spectrum, k, a, DetCISPRQuasiPeak);
                // Two acquisitions make one sweep, so the counter rises by one per pass. It is
                // back at 1 in the first pass after the re-plan, which shows that the counts don't
                // carry over.
                EXPECT_EQ(det->GetSweepCount(k), sweep);
            }
        }
    }
}

// Monitored quasi-peak: each tuning continues from its own saved state at the next sweep.
TEST(EMCDetector, MonitoredQuasiPeakContinuesPerTuning) {
    const Int32 K = 30;
    EMCDetector det(100e6, WinKaiser);
    double tAcq = 0;
    Int32 n = 0;
    SetUpMonitor(det, 2, DetCISPRQuasiPeak, DetCISPRQuasiPeak);
    det.m_useFixedAcqTime = true;
    det.m_fixedAcqTime = 3e-4;
    det.GetHWAcqParameters(tAcq, n, 1e5, 100e6, 1.0);
    EMCDetector ref(100e6, WinKaiser);
    ref.m_useFixedAcqTime = true;
    ref.m_fixedAcqTime = 3e-4;
    // The reference gets the same fixed time and total time as the monitored detector, since the
    // quasi-peak result depends on the timing and the outputs are compared exactly.
    ref.GetHWAcqParameters(tAcq, n, 1e5, 100e6, 1.0);
    const VecReal32 input[2] = {Vec({1.0f}), Vec({4.0f})};
    VecReal32 out, expected;
    // Sixty acquisitions in one run without monitoring. The monitored detector sees the same input
    // as two sweeps of 30, with tuning 1 and its input of 4 in between.
    for (Int32 k = 0; k < 2 * K; ++k) ref.Apply(expected, input[0], k, 2 * K, DetCISPRQuasiPeak);
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (Int32 t = 0; t < 2; ++t) {
            det.m_tuningIdx = t;
            for (Int32 a = 0; a < K; ++a) det.Apply(out, input[t], a, K, DetCISPRQuasiPeak);
            // Only after tuning 0's second sweep has it taken as many acquisitions as the
            // reference. Equality then shows that its state was saved and restored unchanged
            // around tuning 1.
            if (t == 0 && sweep == 1) {
                EXPECT_TRUE(out == expected);
            }
        }
    }
}
