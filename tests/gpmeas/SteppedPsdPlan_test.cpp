// Stepped spectrum planning: the worked plans, the plan geometry (every trace point at its
// frequency, counts adding up), the cheap re-plan paths, the time-domain choices and the dump.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/DSPLMalloc.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/transforms/ChirpZ.h"
#include "dspl/transforms/Window.h"
#include "gpmeas/analysis/SteppedPsd.h"
#include "gpmeas/analysis/VideoBandwidth.h"
#include "support/TempDir.h"

using namespace DSPL;

namespace {

struct Settings {
    double span, cf, rbw;
    WindowType win;
    Int32 points;
    double acqSpan, rate;
    Int32 spt = 0;
    DetectorType det = DetPlusPeak;
    bool planOnly = false;
    double vbw = 0.0;
    Int32 cisprAcq = 0;
    bool search = false;
};

struct Outputs {
    VecReal64 freq, span;
    VecInt32 samples, traces;
    double rbw = -1, vbw = -1;
};

void Plan(SteppedSpectrum& e, Outputs& o, const Settings& s) {
    e.Init(o.freq, o.span, o.samples, o.traces, o.rbw, o.vbw, s.span, s.cf, s.rbw, s.win, s.points, s.acqSpan, s.rate,
           s.spt, s.det, s.planOnly, s.vbw, s.cisprAcq, s.search);
}

struct WorkedPlan {
    const char* name;
    Settings in;
    Int32 nTuning, pointsPerTuning;
    double spanPerTuning;
    Int32 samples, rbwLength;
    double rbwActual;
    Int32 traceUps, stitchUps, cztOut, cztNotLast;
    double cztStart, cztStep, firstFreq, lastFreq;
    std::vector<Int32> leadingStitchedPoints;  // first elements of the per-tuning stitched points
    Int32 lastStitchedPoints;
    std::vector<Int32> leadingOutputs;  // first elements of the per-tuning output points
};

// The actual RBW is the flat-top factor (3.72 in single precision) times rate over RBW length.
const WorkedPlan kWorked[] = {
    {"single tuning", {10e6, 5e9, 100e3, WinFlatTop, 1001, 36e6, 50e6}, 1, 1001, 10e6, 1860, 1860,
     100000.00076909219, 1, 1, 1001, 1001, -5e6, 10e3, 5e9, 5e9, {1001}, 1001, {1001}},
    {"three tunings", {100e6, 1e9, 1e6, WinFlatTop, 501, 36e6, 50e6}, 3, 181, 36e6, 186, 186, 1000000.0076909219, 1,
     1, 181, 181, -18e6, 200e3, 968e6, 1032e6, {160, 180}, 161, {160, 180, 161}},
    {"stitch upsampling", {1e9, 1e9, 30e3, WinFlatTop, 801, 0.3e6, 781250.0}, 3339, 7, 299640.43148222135, 97, 97,
     29961.340436615894, 6, 25, 42, 37, -170628.57903848717, 8323.345318950593, 500149820.2157411,
     1499850179.7842588, {1, 6, 6, 6}, 2, {0, 0, 0, 0, 1}},
};

}  // namespace

TEST(SteppedSpectrumPlan, WorkedPlans) {
    for (const WorkedPlan& w : kWorked) {
        SCOPED_TRACE(w.name);
        SteppedSpectrum e;
        Outputs o;
        Plan(e, o, w.in);
        const SteppedSpectrum::PlanFigures f = e.GetPlanFigures();
        ASSERT_EQ(o.freq.GetSize(), w.nTuning);
        ASSERT_EQ(o.span.GetSize(), w.nTuning);
        ASSERT_EQ(o.samples.GetSize(), w.nTuning);
        ASSERT_EQ(o.traces.GetSize(), w.nTuning);
        EXPECT_EQ(f.tracePntsPerTuning, w.pointsPerTuning);
        EXPECT_NEAR(f.spanPerTuning, w.spanPerTuning, 1e-6);
        EXPECT_EQ(f.rbwLength, w.rbwLength);
        EXPECT_EQ(f.winLength, w.rbwLength);
        EXPECT_NEAR(o.rbw, w.rbwActual, 1e-9 * w.rbwActual);
        EXPECT_EQ(o.vbw, 0.0);
        EXPECT_EQ(f.traceUpsampleRate, w.traceUps);
        EXPECT_EQ(f.stitchUpsampleRate, w.stitchUps);
        Int32 traceUps = 0, stitchUps = 0;
        e.GetUpsampleRate(traceUps, stitchUps);
        EXPECT_EQ(traceUps, w.traceUps);
        EXPECT_EQ(stitchUps, w.stitchUps);
        EXPECT_EQ(f.cztInLen, w.rbwLength);
        EXPECT_EQ(f.cztSampleRate, w.in.rate);
        EXPECT_EQ(f.cztOutLen, w.cztOut);
        EXPECT_EQ(f.cztOutLenNotLast, w.cztNotLast);
        EXPECT_NEAR(f.cztFreqStart, w.cztStart, 1e-6);
        EXPECT_NEAR(f.cztFreqStep, w.cztStep, 1e-9);
        EXPECT_NEAR(o.freq[0], w.firstFreq, 1e-4);
        EXPECT_NEAR(o.freq[w.nTuning - 1], w.lastFreq, 1e-4);
        const VecInt32& stitched = e.GetTuningTracePnts();
        for (size_t i = 0; i < w.leadingStitchedPoints.size(); ++i) {
            EXPECT_EQ(stitched[static_cast<Int32>(i)], w.leadingStitchedPoints[i]) << "tuning " << i;
        }
        EXPECT_EQ(stitched[w.nTuning - 1], w.lastStitchedPoints);
        for (size_t i = 0; i < w.leadingOutputs.size(); ++i) {
            EXPECT_EQ(o.traces[static_cast<Int32>(i)], w.leadingOutputs[i]) << "tuning " << i;
        }
        for (Int32 k = 0; k < w.nTuning; ++k) {
            ASSERT_EQ(o.span[k], w.in.acqSpan);
            ASSERT_EQ(o.samples[k], w.samples);
            if (k > 0 && k < w.nTuning - 1) {
                // Middle tunings sit on a grid of tuning spans around the centre.
                const double grid = (o.freq[k] - w.in.cf) / w.spanPerTuning;
                ASSERT_NEAR(grid, std::round(grid), 1e-6);
            }
        }
        EXPECT_EQ(o.traces.Sum(), w.in.points);
        EXPECT_EQ(stitched.Sum(), w.in.points * w.stitchUps);
    }
}

namespace {

// Settings whose plans are checked for their geometry (plan-only: no processing set-up).
const Settings kGeometry[] = {
    {10e6, 5e9, 100e3, WinFlatTop, 1001, 36e6, 50e6},
    {100e6, 1e9, 1e6, WinFlatTop, 501, 36e6, 50e6},
    {100e6, 1e9, 1e6, WinFlatTop, 501, 25e6, 50e6},
    {1e9, 1e9, 30e3, WinFlatTop, 801, 0.3e6, 781250.0},
    {107e6, 1e9, 997e3, WinFlatTop, 515, 36e6, 50e6},
    {176.5e6, 200e6, 100e3, WinKaiser, 21, 35.3e6, 50e6},
    {1e9, 1e9, 10e6, WinFlatTop, 801, 40e6, 50e6},
    {100e6, 1e9, 1e6, WinFlatTop, 801, 20.1e6, 50e6},  // span exactly five tuning spans
    {6e9, 3.1e9, 3e6, WinHann, 64001, 40e6, 56e6},
    {13e9, 7.5e9, 1e6, WinKaiser, 801, 32e6, 50e6},
    {8.6e9, 5e9, 1e6, WinKaiser, 801, 59.3e6, 80e6},
    {8.6e9, 5e9, 1e6, WinKaiser, 801, 59.3e6, 80e6, 0, DetPlusPeak, false, 0, 0, true},
    {167e6, 4.04e9, 1e6, WinBlackmanHarris, 801, 1.25e6, 1.5625e6, 0, DetPlusPeak, false, 0, 0, true},
    {100e6, 1e9, 1e6, WinFlatTop, 501, 36e6, 50e6, 0, DetPlusPeak, false, 0, 0, true},
};

}  // namespace

// Every stitched point that a tuning contributes lies at its place in the trace: tuning 0 its
// leading chirp-z groups, a middle tuning all groups but the last, the last tuning its trailing
// groups, each group centred on its point. The counts add up and the tuning count is 1 or odd.
TEST(SteppedSpectrumPlan, EveryTracePointAtItsFrequency) {
    for (const Settings& base : kGeometry) {
        Settings s = base;
        s.planOnly = true;
        SCOPED_TRACE(testing::Message() << "span " << s.span << " acq " << s.acqSpan << " points " << s.points
                                        << " search " << s.search);
        SteppedSpectrum e;
        Outputs o;
        Plan(e, o, s);
        const SteppedSpectrum::PlanFigures f = e.GetPlanFigures();
        const Int32 n = o.freq.GetSize();
        ASSERT_TRUE(n == 1 || (n >= 3 && n % 2 == 1)) << n;
        EXPECT_EQ(o.traces.Sum(), s.points);
        const VecInt32& stitched = e.GetTuningTracePnts();
        const Int32 total = s.points * f.stitchUpsampleRate;
        EXPECT_EQ(stitched.Sum(), total);
        EXPECT_LE(f.spanPerTuning, s.acqSpan);
        if (n > 1) {
            EXPECT_EQ(f.tracePntsPerTuning % 2, 1);
            EXPECT_EQ(f.stitchUpsampleRate % 2, 1);
            EXPECT_GE(f.tracePntsPerTuning, 7);
        }
        const double spacing = s.span / (total - 1);
        const Int32 u = f.traceUpsampleRate;
        Int32 offset = 0;
        double worst = 0;
        for (Int32 k = 0; k < n; ++k) {
            const Int32 count = stitched[k];
            const Int32 groups = n == 1 ? s.points : f.tracePntsPerTuning;
            const Int32 firstGroup = (n > 1 && k == n - 1) ? groups - count : 0;
            ASSERT_LE(firstGroup + count, groups);
            for (Int32 p = 0; p < count; ++p) {
                const double centre =
                    o.freq[k] + f.cztFreqStart + ((firstGroup + p) * u + (u - 1) / 2.0) * f.cztFreqStep;
                const double expected = s.cf - s.span / 2 + (offset + p) * spacing;
                worst = std::max(worst, std::fabs(centre - expected));
            }
            offset += count;
        }
        EXPECT_LT(worst, 1e-6 * spacing + 1e-6);
    }
}

TEST(SteppedSpectrumPlan, SearchingPlanOfTheSelfTest) {
    SteppedSpectrum e;
    Outputs o;
    Plan(e, o, {167e6, 4.04e9, 1e6, WinBlackmanHarris, 801, 1.25e6, 1.5625e6, 0, DetPlusPeak, true, 0, 0, true});
    EXPECT_EQ(o.freq.GetSize(), 137);
    EXPECT_TRUE(e.GetPlanFigures().searchTuningPlan);
}

TEST(SteppedSpectrumPlan, UnchangedInputsCostNothingAndANewCentreShiftsTheTunings) {
    SteppedSpectrum e;
    Outputs o;
    Settings s{100e6, 1e9, 1e6, WinFlatTop, 501, 36e6, 50e6};
    Plan(e, o, s);
    const Window* window = e.GetWindow();
    const ChirpZ* chirpZ = e.GetChirpZ();
    const VecReal64 before = o.freq;
    const Int64 allocations = detail::SystemAllocationCount();
    Plan(e, o, s);
    EXPECT_EQ(detail::SystemAllocationCount(), allocations);
    EXPECT_EQ(e.GetWindow(), window);
    EXPECT_EQ(e.GetChirpZ(), chirpZ);
    EXPECT_TRUE(o.freq == before);

    s.cf += 1e6;
    Plan(e, o, s);
    EXPECT_EQ(detail::SystemAllocationCount(), allocations);
    EXPECT_EQ(e.GetWindow(), window);
    ASSERT_EQ(o.freq.GetSize(), 3);
    for (Int32 k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(o.freq[k], before[k] + 1e6);
    EXPECT_EQ(o.span[0], 36e6);
    EXPECT_TRUE(e.GetPlanFigures().initialized);

    // Any other change re-plans.
    s.rbw = 500e3;
    Plan(e, o, s);
    EXPECT_EQ(e.GetPlanFigures().rbwLength, 372);
}

TEST(SteppedSpectrumPlan, CISPRWindowFollowsTheBandOfTheCentre) {
    SteppedSpectrum e;
    Outputs o;
    Settings s{2e6, 20e6, 10e3, WinCISPR6dB, 201, 5e6, 6.25e6};
    Plan(e, o, s);
    EXPECT_EQ(e.GetPlanFigures().rbwLength, static_cast<Int32>(std::lround(2.8405f / 10e3 * 6.25e6)));
    ASSERT_NE(e.GetCISPRDetector(), nullptr);
    s.cf = 40e6;  // band C: factor 2.9605, so a new plan, not a shift
    Plan(e, o, s);
    EXPECT_EQ(e.GetPlanFigures().rbwLength, static_cast<Int32>(std::lround(2.9605f / 10e3 * 6.25e6)));
    EXPECT_EQ(o.freq[0], 40e6);
}

TEST(SteppedSpectrumPlan, PlanOnlyLeavesTheEngineUninitialised) {
    SteppedSpectrum e;
    Outputs o;
    Settings s{100e6, 1e9, 1e6, WinFlatTop, 501, 36e6, 50e6};
    s.planOnly = true;
    Plan(e, o, s);
    EXPECT_FALSE(e.GetPlanFigures().initialized);
    EXPECT_EQ(e.GetChirpZ(), nullptr);
    EXPECT_EQ(o.freq.GetSize(), 3);
    // The same inputs without plan-only set the processing up.
    s.planOnly = false;
    Plan(e, o, s);
    EXPECT_TRUE(e.GetPlanFigures().initialized);
    EXPECT_NE(e.GetChirpZ(), nullptr);
    // A plan-only change of the centre shifts the stored plan and keeps the set-up.
    s.planOnly = true;
    s.cf = 2e9;
    Plan(e, o, s);
    EXPECT_DOUBLE_EQ(o.freq[1], 2e9);
    EXPECT_TRUE(e.GetPlanFigures().initialized);
}

TEST(SteppedSpectrumPlan, RecordLengthChoices) {
    SteppedSpectrum e;
    Outputs o;
    // Fewer samples than the RBW needs: the record sets the RBW (flat-top 3.72 bins).
    Plan(e, o, {30e6, 6e9, 100e3, WinFlatTop, 101, 36e6, 50e6, 1000});
    EXPECT_EQ(o.samples[0], 1000);
    EXPECT_NEAR(o.rbw, static_cast<double>(3.72f) / 1000 * 50e6, 1e-6);
    EXPECT_EQ(e.GetPlanFigures().rbwLength, 1000);
    // More samples without a VBW: RBW segments kept apart (compress).
    Plan(e, o, {30e6, 6e9, 100e3, WinFlatTop, 101, 36e6, 50e6, 10000});
    EXPECT_TRUE(e.GetPlanFigures().compress);
    EXPECT_FALSE(e.GetPlanFigures().videoFilter);
    EXPECT_NEAR(o.rbw, 100000.0, 0.01);
    // A VBW: the record holds the model's count of RBW lengths, averaged; the reported VBW is 0.
    Settings v{4e6, 0.5e9, 10e3, WinKaiser, 8001, 5e6, 6.25e6};
    v.vbw = 1e3;
    Plan(e, o, v);
    const Int32 rbwLength = e.GetPlanFigures().rbwLength;
    EXPECT_EQ(o.samples[0], VideoBandwidth().GetSamples(0.1, rbwLength));
    EXPECT_TRUE(e.GetPlanFigures().videoFilter);
    EXPECT_EQ(o.vbw, 0.0);
    // The dB-average detector uses the logarithmic model.
    v.det = DetDBAverage;
    Plan(e, o, v);
    EXPECT_EQ(o.samples[0], VideoBandwidth().GetSamplesLog(0.1, rbwLength));
    // A VBW at or above about twice the RBW needs no averaging.
    v.vbw = 30e3;
    v.det = DetPlusPeak;
    Plan(e, o, v);
    EXPECT_FALSE(e.GetPlanFigures().videoFilter);
    EXPECT_EQ(o.samples[0], rbwLength);
}

TEST(SteppedSpectrumPlan, ImpossibleSettings) {
    SteppedSpectrum e;
    Outputs o;
    // An RBW far below what a record of Int32 samples resolves, or close to the sample rate.
    for (double rbw : {1e-6, 49e6}) {
        try {
            Plan(e, o, {10e6, 1e9, rbw, WinHamming, 101, 36e6, 50e6});
            ADD_FAILURE() << "no exception for RBW " << rbw;
        } catch (const DSPLException& ex) {
            EXPECT_EQ(ex.GetErrorCode(), DSPLErrorCode::InvalidInputParameter);
        }
    }
    // The engine stays usable after a refused plan.
    Plan(e, o, {10e6, 1e9, 100e3, WinHamming, 101, 36e6, 50e6});
    EXPECT_TRUE(e.GetPlanFigures().initialized);
}

TEST(SteppedSpectrumPlanDeathTest, Preconditions) {
    SteppedSpectrum e;
    Outputs o;
    EXPECT_DEATH(Plan(e, o, {100e6, 1e9, 1e6, WinFlatTop, 500, 36e6, 50e6}), "i_tracePnts % 2");
    EXPECT_DEATH(Plan(e, o, {100e6, 1e9, 1e6, WinFlatTop, 501, 60e6, 50e6}), "i_acqSpan < i_acqSampleRate");
    EXPECT_DEATH(Plan(e, o, {100e6, 1e9, 1e6, WinFlatTop, 1, 36e6, 50e6}), "i_tracePnts > 1");
    EXPECT_DEATH(Plan(e, o, {100e6, 1e9, 1e6, WinFlatTop, 501, 36e6, 50e6, 2}), "i_actualSamplesPerTune");
}

namespace {

// Full single-tuning plans with the given span; returns whether the dump file appeared.
class DumpFixture : public testing::Test {
protected:
    void SetUp() override {
        EngineeringDir::Set(engineering.path());
        Arm(20987654);  // start disarmed
        std::filesystem::remove(DumpPath());
    }
    void TearDown() override {
        Arm(20987654);
        EngineeringDir::Set({});
    }
    std::filesystem::path DumpPath() const { return engineering.path() / "SSInitInfo.txt"; }
    bool PlanWithSpan(double span) {
        std::filesystem::remove(DumpPath());
        Outputs o;
        Plan(engine, o, {span, 1e9, 1e6, WinKaiser, 101, 36e6, 50e6});
        return std::filesystem::exists(DumpPath());
    }
    void Arm(double span) { PlanWithSpan(span); }

    oxv_test::TempDir engineering;
    oxv_test::TempDir work;
    oxv_test::ScopedWorkingDir cwd{work.path()};
    SteppedSpectrum engine;
};

}  // namespace

TEST_F(DumpFixture, TwoMagicSpansArmTheDumpAndAThirdDisarmsIt) {
    EXPECT_FALSE(PlanWithSpan(20123456));
    EXPECT_TRUE(PlanWithSpan(20654321));
    EXPECT_TRUE(PlanWithSpan(10e6));  // armed: every plan writes
    EXPECT_FALSE(std::filesystem::exists(work.path() / "SSInitInfo.txt"));

    std::ifstream in(DumpPath());
    std::stringstream text;
    text << in.rdbuf();
    const std::string dump = text.str();
    EXPECT_EQ(dump.rfind("SteppedSpectrum Init Info: (id=", 0), 0u) << dump;
    EXPECT_NE(dump.find("Span  :     10.000000 MHz"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Window   :  (7) = Kaiser"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(Nsteps = 1)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("1  :  1000.000000     36.000000"), std::string::npos) << dump;

    EXPECT_FALSE(PlanWithSpan(20987654));
    EXPECT_FALSE(PlanWithSpan(10e6));
}

TEST_F(DumpFixture, TheSecondMagicSpanCountsOnlyDirectlyAfterTheFirst) {
    EXPECT_FALSE(PlanWithSpan(20123456));
    EXPECT_FALSE(PlanWithSpan(1e6));
    EXPECT_FALSE(PlanWithSpan(20654321));
    EXPECT_FALSE(PlanWithSpan(10e6));
    // The switch forces one engine's dumps without arming.
    engine.m_dumpInitInfo = true;
    EXPECT_TRUE(PlanWithSpan(11e6));
}
