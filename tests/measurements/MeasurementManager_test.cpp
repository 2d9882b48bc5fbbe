// The measurement manager and the spectrum measurement against a device double: run, wait,
// trace and its information, the caller's settings held aside and restored, failures at each
// device step, stop during a wait, and exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "MeasurementDeviceDouble.h"
#include "measurements/MeasurementManager.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using meas_test::MeasurementDeviceDouble;
using Clock = std::chrono::steady_clock;

// Each test gets a new device double and a manager initialised with it, the spectrum measurement
// still disabled. The spectrum pointer comes from the manager and must not be used once the
// manager is reset.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = std::make_unique<MeasurementManager>();
        manager->Initialize(&device);
        spectrum = manager->GetSpectrumMeas();
    }
    // The manager goes first, while the device its thread calls still exists.
    void TearDown() override { manager.reset(); }

    // Runs one trace and waits for it: the wait's status.
    ReturnStatus Acquire(bool& ready, int timeoutMs = 5000) {
        // Cleared first, so that a refused Run cannot leave an earlier true behind.
        ready = false;
        const ReturnStatus run = manager->Run(0);
        if (run != 0) return run;
        return manager->SPECTRUM_WaitForDataReady(timeoutMs, &ready);
    }
    std::vector<float> Trace(int index) {
        // Larger than the longest trace of 64001 points, so the returned count is the trace's own
        // length and not the buffer's.
        std::vector<float> t(70000);
        int n = 0;
        EXPECT_EQ(spectrum->GetTrace(index, static_cast<int>(t.size()), t.data(), &n), 0);
        t.resize(static_cast<std::size_t>(n));
        return t;
    }
    // With equal maxima the first one counts.
    static int PeakIndex(const std::vector<float>& t) {
        return static_cast<int>(std::max_element(t.begin(), t.end()) - t.begin());
    }
    Spectrum_Settings Settings() {
        Spectrum_Settings s{};
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(spectrum->GetSettings(&s), 0);
        return s;
    }

    // Declared before the manager so that it is also destroyed after it.
    MeasurementDeviceDouble device;
    std::unique_ptr<MeasurementManager> manager;
    SpectrumMeas* spectrum = nullptr;
};

TEST_F(ManagerTest, DisabledSpectrumHandsRunStopAndSettingsToTheDevice) {
    EXPECT_EQ(manager->Run(0), 0);
    EXPECT_EQ(device.Calls("Run"), 1);
    EXPECT_EQ(manager->Stop(), 0);
    EXPECT_EQ(device.Calls("Stop"), 1);
    EXPECT_EQ(manager->SetCenterFreq(2e9), 0);
    double cf = 0;
    EXPECT_EQ(manager->GetCenterFreq(&cf), 0);
    EXPECT_EQ(cf, 2e9);
    device.Fail("Run", 3009);
    EXPECT_EQ(manager->Run(0), 3009) << "the device's status passes unchanged";
    // Starts as true so that the check below proves the refused wait wrote false.
    bool ready = true;
    EXPECT_EQ(manager->SPECTRUM_WaitForDataReady(5000, &ready), 1102);
    EXPECT_FALSE(ready);
}

TEST_F(ManagerTest, DisabledWaitAnswersAtOnce) {
    bool ready = true;
    const auto start = Clock::now();
    // The timeout is twice the guard, so a wait that used it up would miss the limit below.
    EXPECT_EQ(manager->SPECTRUM_WaitForDataReady(2 * oxv_test::kHangGuardMs, &ready), 1102);
    EXPECT_FALSE(ready);
    EXPECT_LT(Clock::now() - start, oxv_test::kHangGuard);
}

TEST_F(ManagerTest, TracePeaksAtTheToneInEveryUnit) {
    spectrum->Enable(true);
    bool ready = false;
    ASSERT_EQ(Acquire(ready), 0);
    ASSERT_TRUE(ready);
    const Spectrum_Settings s = Settings();
    // Centre 1 GHz less half of the 40 MHz span gives 0.98 GHz; 40 MHz over 800 intervals between
    // 801 points gives 50 kHz.
    EXPECT_EQ(s.actualStartFreq, 0.98e9);
    EXPECT_EQ(s.actualFreqStepSize, 50e3);
    const std::vector<float> dbm = Trace(0);
    ASSERT_EQ(dbm.size(), 801u);
    const int peak = PeakIndex(dbm);
    // The tone lies 20.1 MHz above the start, which is point 402; one point either way is
    // accepted.
    EXPECT_NEAR(s.actualStartFreq + peak * s.actualFreqStepSize, 1.0001e9, s.actualFreqStepSize);
    EXPECT_NEAR(dbm[static_cast<std::size_t>(peak)], -20.0, 0.5);

    struct Unit {
        int unit;
        // -20 dBm is 1e-5 W, which into 50 ohm is about 0.0224 V or 0.000447 A. The logarithmic
        // unit adds 10 log10(50) + 30 to the dBm value, about 27 here.
        double expected;  // the tone's -20 dBm in the unit
        bool logarithmic;
    };
    // Changes the unit alone from the first settings and acquires again, so the peak must stay at
    // the same point.
    for (const Unit& u : {Unit{1, 1e-5, false}, Unit{2, std::sqrt(1e-5 * 50), false},
                          Unit{3, std::sqrt(1e-5 / 50), false}, Unit{4, -20 + 10 * std::log10(50.0) + 30, true}}) {
        Spectrum_Settings set = s;
        set.verticalUnit = u.unit;
        ASSERT_EQ(spectrum->SetSettings(set), 0);
        ASSERT_EQ(Acquire(ready), 0);
        ASSERT_TRUE(ready);
        const std::vector<float> t = Trace(0);
        const int p = PeakIndex(t);
        EXPECT_EQ(p, peak) << "unit " << u.unit;
        // Brings each unit to an error in dB, so one tolerance serves them all. A linear value
        // uses 20 log10 of the ratio, halved for watts because a power ratio takes 10 log10: a
        // reading 10 % high is 0.41 dB off.
        const double level = u.logarithmic ? t[static_cast<std::size_t>(p)] - u.expected
                                           : 20 * std::log10(t[static_cast<std::size_t>(p)] / u.expected) /
                                                 (u.unit == 1 ? 2 : 1);
        EXPECT_NEAR(level, 0.0, 0.5) << "unit " << u.unit << " value " << t[static_cast<std::size_t>(p)];
    }
}

TEST_F(ManagerTest, DetectorsOrderThemselvesAroundTheTone) {
    spectrum->Enable(true);
    ASSERT_EQ(spectrum->SetTraceType(0, true, 0), 0);  // positive peak
    ASSERT_EQ(spectrum->SetTraceType(1, true, 1), 0);  // negative peak
    ASSERT_EQ(spectrum->SetTraceType(2, true, 2), 0);  // RMS
    device.tones = {{1.0001e9, -20.0}, {0.99e9, -40.0}};
    bool ready = false;
    ASSERT_EQ(Acquire(ready), 0);
    ASSERT_TRUE(ready);
    const std::vector<float> pos = Trace(0), neg = Trace(1), rms = Trace(2);
    EXPECT_EQ(PeakIndex(pos), PeakIndex(rms));
    for (std::size_t i = 0; i < pos.size(); ++i) {
        // The highest value in a bin bounds both the lowest and the RMS value; the small margin
        // absorbs rounding.
        EXPECT_LE(neg[i], pos[i] + 1e-3) << i;
        EXPECT_LE(rms[i], pos[i] + 1e-3) << i;
    }
    // Trace 1 is switched from negative peak to sample while trace 0 keeps the positive peak for
    // comparison.
    ASSERT_EQ(spectrum->SetTraceType(1, true, 3), 0);  // sample
    ASSERT_EQ(Acquire(ready), 0);
    const std::vector<float> sample = Trace(1);
    // Compared only at the tone and with a wide tolerance, since a sample need not be the
    // strongest value of its bin.
    EXPECT_NEAR(sample[static_cast<std::size_t>(PeakIndex(pos))], pos[static_cast<std::size_t>(PeakIndex(pos))], 3.0);
    bool on = false;
    // Starts outside the valid detectors, so the check below shows that GetTraceType wrote it.
    SpectrumDetectors d = -1;
    EXPECT_EQ(spectrum->GetTraceType(1, &on, &d), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(d, 3);
}

TEST_F(ManagerTest, SeveralStepsUseTheSteppedAcquisitionAndKeepTheCallersSettings) {
    // Both values differ from the double's defaults of 40 MHz and 1024, so a restored setting
    // cannot be mistaken for an untouched one.
    ASSERT_EQ(manager->SetIQBandwidth(5e6), 0);
    ASSERT_EQ(manager->SetIQRecordLength(4096), 0);
    spectrum->Enable(true);
    Spectrum_Settings s = Settings();
    // Five times the device's 40 MHz maximum span, so one acquisition cannot cover it.
    s.span = 200e6;
    s.traceLength = 2001;
    ASSERT_EQ(spectrum->SetSettings(s), 0);
    // The tones are 140 MHz apart, too far for one step to see both. Each must therefore come from
    // a different step and land at its own place in the trace.
    device.tones = {{0.93e9, -30.0}, {1.07e9, -25.0}};
    // Keeps the sweep in progress while the caller's settings are read back.
    device.HoldData(true);
    ASSERT_EQ(manager->Run(0), 0);
    // Checked straight after Run and before any wait: the stepped configuration is in place when
    // Run returns.
    ASSERT_TRUE(device.Stepping());
    ASSERT_GE(device.StepCount(), 3u);
    while (device.waitsInHold.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // the caller's values, not the step's
    double cf = 0, bw = 0;
    std::int64_t length = 0;
    EXPECT_EQ(manager->GetCenterFreq(&cf), 0);
    EXPECT_EQ(manager->GetIQBandwidth(&bw), 0);
    EXPECT_EQ(manager->GetIQRecordLength(&length), 0);
    EXPECT_EQ(cf, 1e9);
    EXPECT_EQ(bw, 5e6);
    EXPECT_EQ(length, 4096);
    // a second request while the sweep runs, with the same settings, starts no second sweep
    const int configs = device.Calls("SweptIQSetConfig");
    EXPECT_EQ(manager->Run(0), 0);
    EXPECT_EQ(device.Calls("SweptIQSetConfig"), configs);
    device.HoldData(false);
    bool ready = false;
    ASSERT_EQ(manager->SPECTRUM_WaitForDataReady(oxv_test::kHangGuardMs, &ready), 0);
    ASSERT_TRUE(ready);
    // One header is read per step, so an equal count also shows that the second Run added no
    // sweep.
    EXPECT_EQ(device.Calls("GetIQHeader"), static_cast<int>(device.StepCount())) << "one sweep";

    s = Settings();
    const std::vector<float> t = Trace(0);
    ASSERT_EQ(t.size(), 2001u);
    // each tone at its own frequency: the strongest point within 5 MHz of it
    for (const auto& tone : device.tones) {
        // The start is 0.9 GHz and the step 100 kHz, so the tones belong at points 300 and 1700.
        const int centre = static_cast<int>(std::lround((tone.hz - s.actualStartFreq) / s.actualFreqStepSize));
        const auto begin = t.begin() + centre - 50, end = t.begin() + centre + 51;
        const int p = static_cast<int>(std::max_element(begin, end) - t.begin());
        EXPECT_NEAR(p, centre, 1.0) << tone.hz;
        EXPECT_NEAR(t[static_cast<std::size_t>(p)], tone.dBm, 0.5) << tone.hz;
    }
    // first step's stamp, all steps' flags
    Spectrum_TraceInfo info{};
    ASSERT_EQ(spectrum->GetTraceInfo(&info), 0);
    EXPECT_EQ(info.timestamp, 1000u);
    // The double sets one new bit per acquisition, so five steps would give 31.
    EXPECT_EQ(info.acqDataStatus, (1u << device.StepCount()) - 1u);

    // a plain run restores the caller's settings and drops the stepping
    spectrum->Enable(false);
    // Leaving the measurement takes both calls: Enable(false), then a Run, after which the
    // device's own values are checked.
    ASSERT_EQ(manager->Run(0), 0);
    EXPECT_FALSE(device.Stepping());
    EXPECT_FALSE(device.Traced());
    EXPECT_EQ(device.DeviceCentre(), 1e9);
    EXPECT_EQ(device.DeviceBandwidth(), 5e6);
    EXPECT_EQ(device.DeviceLength(), 4096);
    EXPECT_FALSE(manager->IsMeasurementActive());
}

TEST_F(ManagerTest, AOneStepTraceAcquiresAtItsOwnSettingsAndLeavesTheCallersAlone) {
    ASSERT_EQ(manager->SetIQBandwidth(5e6), 0);
    ASSERT_EQ(manager->SetIQRecordLength(4096), 0);
    spectrum->Enable(true);
    bool ready = false;
    ASSERT_EQ(Acquire(ready), 0);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(device.Traced());
    // The double keeps the trace's values apart from those set by SetIQBandwidth and
    // SetIQRecordLength, so both can be checked side by side.
    EXPECT_NE(device.TraceBandwidth(), 5e6) << "the measurement's own bandwidth";
    // the caller's settings were never the trace's
    EXPECT_EQ(device.DeviceBandwidth(), 5e6);
    EXPECT_EQ(device.DeviceLength(), 4096);
    double bw = 0;
    std::int64_t length = 0;
    EXPECT_EQ(manager->GetIQBandwidth(&bw), 0);
    EXPECT_EQ(manager->GetIQRecordLength(&length), 0);
    EXPECT_EQ(bw, 5e6);
    EXPECT_EQ(length, 4096);
    // a plain run ends the trace's acquisition before it runs
    spectrum->Enable(false);
    ASSERT_EQ(manager->Run(0), 0);
    EXPECT_FALSE(device.Traced());
    const std::vector<MeasurementDeviceDouble::Call> log = device.Log();
    ASSERT_FALSE(log.empty());
    // Nothing was logged after Run, so the trace's acquisition had already ended when the device
    // started.
    EXPECT_EQ(log.back().op, "Run");
}

TEST_F(ManagerTest, EachFailingDeviceStepEndsTheMeasurementWithItsStatus) {
    // The device calls of a one-step measurement whose failure must reach the waiting caller.
    for (const char* op : {"Stop", "SetTraceAcquisition", "Run",
                           "WaitForIQDataReady", "GetIQHeader", "GetIQData", "FinishedIQData"}) {
        SCOPED_TRACE(op);
        // a single step moves the device to the step's bandwidth and length first
        ASSERT_EQ(manager->SetIQBandwidth(1e6), 0);
        spectrum->Enable(true);
        device.Fail(op, 3004 + 5);
        bool ready = true;
        // Run still succeeds, even when the device's own Run is the failing call: the status is
        // reported by the wait.
        ASSERT_EQ(manager->Run(0), 0);
        EXPECT_EQ(manager->SPECTRUM_WaitForDataReady(5000, &ready), 3009);
        EXPECT_FALSE(ready);
        // Without this the repeat below would fail the same way and show nothing about the thread.
        device.ClearFailures();
        // the thread lives on for the next run
        ASSERT_EQ(Acquire(ready), 0);
        EXPECT_TRUE(ready);
        // Back to a plain run, so that the next operation starts from the same state.
        spectrum->Enable(false);
        ASSERT_EQ(manager->Run(0), 0);
    }
}

TEST_F(ManagerTest, SteppedConfigurationFailureIsReturnedByRun) {
    spectrum->Enable(true);
    Spectrum_Settings s = Settings();
    // Too wide for one step, so Run has to configure the stepped list. That happens inside Run,
    // which is why the status comes back directly and not from the wait.
    s.span = 500e6;
    ASSERT_EQ(spectrum->SetSettings(s), 0);
    device.Fail("SweptIQSetConfig", 302);
    EXPECT_EQ(manager->Run(0), 302);
    device.ClearFailures();
    device.Fail("Stop", 3002);
    EXPECT_EQ(manager->Run(0), 3002) << "the stop before a stepped sweep";
}

TEST_F(ManagerTest, TimedOutWaitAndStopDuringAWait) {
    spectrum->Enable(true);
    device.HoldData(true);
    ASSERT_EQ(manager->Run(0), 0);
    bool ready = true;
    // A timeout is no error: the status is 0 and only ready tells that there is no data.
    EXPECT_EQ(manager->SPECTRUM_WaitForDataReady(30, &ready), 0);
    EXPECT_FALSE(ready);
    const auto start = Clock::now();
    EXPECT_EQ(manager->Stop(), 0);
    // The data are still held, so Stop has to end the measurement without them.
    EXPECT_LT(Clock::now() - start, oxv_test::kHangGuard);
    EXPECT_TRUE(manager->IsIdle());
    EXPECT_EQ(manager->SPECTRUM_WaitForDataReady(0, &ready), 0);
    EXPECT_FALSE(ready) << "a stopped measurement is not complete";
    // exit with the thread waiting for a run and with a wait in progress
    ASSERT_EQ(manager->Run(0), 0);
    const auto exitStart = Clock::now();
    // The hold is still on, so the thread is in the middle of a measurement when the manager goes.
    // The reset in TearDown then finds an empty pointer and does nothing.
    manager.reset();
    EXPECT_LT(Clock::now() - exitStart, oxv_test::kHangGuard);
}

TEST_F(ManagerTest, StopRightAfterRunWaitsForTheThread) {
    spectrum->Enable(true);
    // Repeated because the timing varies: Stop may arrive before or after the thread has taken up
    // the run. Either way the manager must be idle once Stop returns.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(manager->Run(0), 0);
        ASSERT_EQ(manager->Stop(), 0);
        EXPECT_TRUE(manager->IsIdle());
    }
}

// A Run with changed settings while a sweep is under way waits for that sweep's end: the sweep
// ends with the plan it started with, and the Run then gives the device the stepped
// configuration of the new settings, from the caller's thread (never the measurement thread),
// and starts a sweep of its own, whose trace the next wait reports.
TEST_F(ManagerTest, ARunWithNewSettingsDuringASweepWaitsForItsEndAndSweepsWithThem) {
    spectrum->Enable(true);
    Spectrum_Settings s = Settings();
    s.span = 200e6;
    s.traceLength = 2001;
    ASSERT_EQ(spectrum->SetSettings(s), 0);
    device.HoldData(true);
    ASSERT_EQ(manager->Run(0), 0);
    const std::size_t steps = device.StepCount();
    ASSERT_GE(steps, 3u);
    while (device.waitsInHold.load() == 0) std::this_thread::yield();
    // Only the trace length changes, so the settings differ while the number of steps stays the
    // same; the log positions below rely on that.
    s.traceLength = 1001;
    ASSERT_EQ(spectrum->SetSettings(s), 0);
    std::atomic<bool> entering{false};
    ReturnStatus second = -1;
    std::thread caller([&] {
        // Set just before the call, so it shows only that Run is about to be entered, not that it
        // is already waiting.
        entering = true;
        second = manager->Run(0);
    });
    // a few more held waits, so that the second run is most likely waiting when the data come
    while (!entering.load()) std::this_thread::yield();
    const int held = device.waitsInHold.load();
    while (device.waitsInHold.load() < held + 3) std::this_thread::yield();
    device.HoldData(false);
    // The join comes before `second` is read, since that is a plain variable written by the other
    // thread.
    caller.join();
    ASSERT_EQ(second, 0);
    bool ready = false;
    ASSERT_EQ(manager->SPECTRUM_WaitForDataReady(oxv_test::kHangGuardMs, &ready), 0);
    ASSERT_TRUE(ready);
    EXPECT_EQ(Trace(0).size(), 1001u) << "the trace of the settings in force at the last run";
    ASSERT_EQ(device.StepCount(), steps) << "the same span: as many steps";

    // the first sweep's steps, then the second configuration, then the second sweep's steps
    std::vector<std::size_t> configs, headers;
    const std::vector<MeasurementDeviceDouble::Call> log = device.Log();
    for (std::size_t k = 0; k < log.size(); ++k) {
        if (log[k].op == "SweptIQSetConfig") configs.push_back(k);
        if (log[k].op == "GetIQHeader") headers.push_back(k);
    }
    ASSERT_EQ(configs.size(), 2u);
    ASSERT_EQ(headers.size(), 2 * steps);
    // With five steps, headers 0 to 4 belong to the first sweep and 5 to 9 to the second, so the
    // second configuration must fall between headers 4 and 5.
    EXPECT_GT(configs[1], headers[steps - 1]) << "the sweep under way was given another configuration";
    EXPECT_LT(configs[1], headers[steps]);
    for (std::size_t c : configs) {
        // Headers are read by the measurement thread, so the first header's thread id identifies
        // it.
        EXPECT_NE(log[c].thread, log[headers[0]].thread) << "a configuration from the measurement thread";
    }
}

// ---- the measurement's settings ----

TEST_F(ManagerTest, SettingsChecksFirstFailureWinsAndNothingIsStored) {
    const Spectrum_Settings defaults = Settings();
    struct Case {
        double span, rbw;
        int length;
        int window, unit;
        ReturnStatus status;
    };
    // Most refused cases sit just past a limit: span 99 kHz against 100 kHz, window 6, unit 5,
    // lengths 800 and 64002. 802 is within the range but even. An RBW 1 Hz above the span gives
    // 1103. A 2.1 GHz span about 1 GHz would start at -50 MHz and gives 1104.
    const Case cases[] = {
        {99e3, 10e3, 801, 0, 0, 302},     {6.3e9, 10e3, 801, 0, 0, 302}, {std::nan(""), 10e3, 801, 0, 0, 302},
        {1e6, 50, 801, 0, 0, 302},        {1e6, 10e3, 801, 6, 0, 302},   {1e6, 10e3, 801, 0, 5, 302},
        {1e6, 10e3, 800, 0, 0, 1101},     {1e6, 10e3, 802, 0, 0, 1101},  {1e6, 10e3, 64002, 0, 0, 1101},
        {1e6, 1e6 + 1, 801, 0, 0, 1103},  {50e6, 11e6, 801, 0, 0, 302},  {1e6, 1e6, 801, 0, 0, 0},
        {1e6, 10e3, 64001, 0, 0, 0},      {2.1e9, 1e6, 801, 0, 0, 1104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.span << " " << c.rbw << " " << c.length);
        // Restores the defaults, so that a case accepted earlier does not affect the next one.
        ASSERT_EQ(spectrum->SetSettings(defaults), 0);
        Spectrum_Settings s = defaults;
        s.span = c.span;
        s.rbw = c.rbw;
        s.traceLength = c.length;
        s.window = c.window;
        s.verticalUnit = c.unit;
        EXPECT_EQ(spectrum->SetSettings(s), c.status);
        const Spectrum_Settings now = Settings();
        if (c.status != 0) {
            // A refused call must leave the stored values as they were, including those that were
            // valid in themselves.
            EXPECT_EQ(now.span, defaults.span);
            EXPECT_EQ(now.traceLength, defaults.traceLength);
        } else {
            EXPECT_EQ(now.traceLength, c.length);
        }
    }
    // Trace indices run from 0 to 2 and detectors from 0 to 3, so these are the first values past
    // each end.
    EXPECT_EQ(spectrum->SetTraceType(3, true, 0), 302);
    EXPECT_EQ(spectrum->SetTraceType(0, true, 4), 302);
    bool on = false;
    SpectrumDetectors d = 0;
    EXPECT_EQ(spectrum->GetTraceType(0, nullptr, &d), 302);
    EXPECT_EQ(spectrum->GetTraceType(-1, &on, &d), 302);
}

TEST_F(ManagerTest, DefaultsAboutTenMegahertzAreOutOfRangeOnRun) {
    // With the default 40 MHz span the trace would start at -10 MHz, below the device's 9 kHz
    // minimum.
    ASSERT_EQ(manager->SetCenterFreq(10e6), 0);
    spectrum->Enable(true);
    EXPECT_EQ(manager->Run(0), 1104);
    Spectrum_Settings s{};
    EXPECT_EQ(spectrum->GetSettings(&s), 1104);
    // The caller's own settings are filled in although the status is an error.
    EXPECT_EQ(s.span, 40e6);
    EXPECT_EQ(s.actualRBW, 0.0) << "no derived values without a plan";
    EXPECT_EQ(s.actualNumIQSamples, 0);
}

TEST(SpanTable, HalvesFromTheMaximumAndCoversTheSpan) {
    SpanSampleRateConversion c;
    c.Initialize(40e6, 56e6);
    double span = 0, rate = 0;
    c.GetSpanSampleRate(100e3, span, rate);
    // 40 MHz halved eight times. The next entry, 78125 Hz, would no longer cover 100 kHz.
    EXPECT_EQ(span, 156250.0) << "entry 8";
    EXPECT_EQ(rate, 56e6 / 256);
    // A span above the table gets the largest entry.
    c.GetSpanSampleRate(1e9, span, rate);
    EXPECT_EQ(span, 40e6);
    c.GetSpanSampleRate(40e6, span, rate);
    EXPECT_EQ(span, 40e6);
    // One hertz over an entry moves up to the next larger one, while an exact match below keeps
    // its own.
    c.GetSpanSampleRate(20e6 + 1, span, rate);
    EXPECT_EQ(span, 40e6);
    c.GetSpanSampleRate(20e6, span, rate);
    EXPECT_EQ(span, 20e6);
    // Smaller than the last entry of about 1221 Hz, which is used as it is.
    c.GetSpanSampleRate(1.0, span, rate);
    EXPECT_EQ(span, 40e6 / 32768) << "entry 15";
    EXPECT_EQ(c.GetMinSampleRate(), 56e6 / 32768);
}

TEST_F(ManagerTest, RealisedRbwIsReducedToTheMaximum) {
    Spectrum_Settings s = Settings();
    s.span = 1e9;
    s.rbw = 10e6;
    s.window = 4;  // flat top: the widest realised RBW
    ASSERT_EQ(spectrum->SetSettings(s), 0);
    // No Run is needed: the derived values follow from the stored settings. The lower bound guards
    // against a reduction that goes much too far.
    const Spectrum_Settings got = Settings();
    EXPECT_LE(got.actualRBW, 10e6);
    EXPECT_GT(got.actualRBW, 1e6);
}

TEST_F(ManagerTest, GetTraceCountsAndRefusals) {
    std::vector<float> buffer(2000);
    int n = -1;
    // Nothing has been acquired yet, but the trace already has its default length.
    EXPECT_EQ(spectrum->GetTrace(0, 2000, buffer.data(), &n), 0);
    EXPECT_EQ(n, 801);
    // A buffer shorter than the trace gets as many points as fit, and the count says how many.
    EXPECT_EQ(spectrum->GetTrace(0, 10, buffer.data(), &n), 0);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(spectrum->GetTrace(0, 0, buffer.data(), &n), 302);
    EXPECT_EQ(spectrum->GetTrace(0, 10, nullptr, &n), 302);
    EXPECT_EQ(spectrum->GetTrace(0, 10, buffer.data(), nullptr), 302);
    EXPECT_EQ(spectrum->GetTrace(3, 10, buffer.data(), &n), 302);
    Spectrum_Limits limits{};
    EXPECT_EQ(spectrum->GetLimits(&limits), 0);
    // Equals the double's highest centre frequency and not its 40 MHz maximum span, since wider
    // spans are stepped.
    EXPECT_EQ(limits.maxSpan, 6.2e9);
    EXPECT_EQ(limits.minSpan, 100e3);
    EXPECT_EQ(limits.minTraceLength, 801);
    EXPECT_EQ(limits.maxTraceLength, 64001);
    EXPECT_EQ(spectrum->GetLimits(nullptr), 302);
    EXPECT_EQ(spectrum->GetTraceInfo(nullptr), 302);
}

}  // namespace
