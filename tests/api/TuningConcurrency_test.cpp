// Tuning from several threads at once, through the public header on emulated units: a caller
// that tunes while a tracking-generator sweep, a spectrum trace, an IQ stream or IQ blocks run on
// other threads, and the tuning a generator sweep leaves behind; self tests and engineering calls
// that run and stop work beside a stepped list and a generator sweep; getters answer while a long
// call runs; every kind of setting from a second thread beside each acquisition kind; calls that
// change what a spectrum trace reads between its steps come between two traces. Each
// scenario runs in a child process with a hang guard; under ThreadSanitizer a race report fails
// the scenario it came in. Loops are bounded by iterations, never by time.

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


#include "OXV_API.h"
#include "device/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "emulator/LargerTg.h"
#include "oxv100/Calibration100.h"
#include "oxv200/calibration/Calibration200.h"
#include "shared/FlashCacheManager.h"
#include "support/ChildCase.h"
#include "support/HangGuard.h"
#include "support/IQRecord.h"
#include "support/StderrWatch.h"
#include "support/LargerCalibration.h"
#include "support/TempDir.h"
#include "support/SceneUnits.h"
#include "support/ToneMeasure.h"
#include "support/VnaCustomRequest.h"


namespace {

using oxv_test::ChildCase;

using namespace oxv_test::scene;


oxv_emu::InstrumentDescription Describe(Unit unit) { return oxv_test::scene::Describe(unit, "B079001", "C079001"); }


using oxv_test::HasSanitizerReport;
using oxv_test::StderrWatch;

// Plugs the unit, connects and tunes to the scene's centre; runs `body`; disconnects. A sanitizer
// report anywhere in between fails the scenario.
void OnUnit(const oxv_emu::InstrumentDescription& description,
            const std::function<void(oxv_emu::Instrument&)>& body) {
    const StderrWatch watch;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> instrument = usb.Plug(description);
    ASSERT_EQ(DEVICE_Connect(0), 0);
    [&] {
        ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(-10.0), 0);
        body(*instrument);
    }();
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_TRUE(usb.Misuse().empty());
    EXPECT_FALSE(HasSanitizerReport(watch.Text())) << "a sanitizer report (see the child's stderr)";
}
void OnUnit(Unit unit, const std::function<void()>& body) {
    OnUnit(Describe(unit), [&](oxv_emu::Instrument&) { body(); });
}


// ---- tracking-generator sweep running while the caller tunes (larger unit) ----

void WithGeneratorSweep(const std::function<void(int)>& step) {
    OnUnit(Unit::Larger, [&] {
        ASSERT_EQ(TRKGEN_SetEnable(true), 0);
        ASSERT_EQ(SetTgSweepParams(1.5e9, 6e9, 40, 200), 0);
        ASSERT_EQ(TgSweepRun(), 0);
        for (int i = 0; i < 60; ++i) step(i);
        EXPECT_EQ(TgSweepStop(), 0);
        EXPECT_EQ(TRKGEN_SetEnable(false), 0);
    });
}

// ---- a VNA measurement running while the caller tunes (larger unit) ----

std::atomic<int> g_calibrationsDone{0};
std::atomic<int> g_sweepsDone{0};
void OnCalibrated() { g_calibrationsDone.fetch_add(1); }
void OnSweep(bool) { g_sweepsDone.fetch_add(1); }
// Every point measured: the DUT is the load, so a point far from 0 (or NaN) was measured at a
// tuning other than its own.
std::atomic<int> g_points{0};
std::atomic<int> g_strayPoints{0};
std::mutex g_strayMutex;
std::string g_strays;  // the first few stray points, for the failure message
void OnPoints(ReturnStatus status, unsigned short flags, float, unsigned int count, double* hz, double* re,
              double* im) {
    for (unsigned int k = 0; k < count; ++k) {
        g_points.fetch_add(1);
        if (std::hypot(re[k], im[k]) < 0.25) continue;
        if (g_strayPoints.fetch_add(1) >= 4) continue;
        const std::lock_guard lock(g_strayMutex);
        g_strays += " [" + std::to_string(hz[k]) + " Hz: " + std::to_string(re[k]) + "," + std::to_string(im[k]) +
                    " status " + std::to_string(status) + " flags " + std::to_string(flags) + "]";
    }
}

template <typename Done>
bool PollUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return done();
}

// A user calibration over 100 MHz to 1.1 GHz (open, short and load on the emulated bridge),
// then a measurement that sweeps repeatedly while `step` runs on the caller's thread.
void WithVnaMeasurement(const std::function<void(int)>& step) {
    oxv_test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "eng");
    DSPL::EngineeringDir::Set(dir.path() / "eng");
    OXV_API::FlashCacheManager::SetCacheRootOverride(dir.path() / "cache");
    oxv_emu::InstrumentDescription d = Describe(Unit::Larger);
    d.flashImages.push_back(oxv_test::LargerCalibrationImage(d));
    OnUnit(d, [&](oxv_emu::Instrument& unit) {
        ASSERT_EQ(VNA_RegisterCalibrationCompleteCallback(&OnCalibrated), 0);
        ASSERT_EQ(VNA_RegisterMeasurementCompleteCallback(&OnSweep), 0);
        ASSERT_EQ(VNA_RegisterMeasurementFrequencyCallback(&OnPoints), 0);
        uint64_t handle = 0;
        ASSERT_EQ(VNA_CreateCalibration(&handle), 0);
        oxv_test::ElevenPointCustomRequest cal;
        VNASweepAcqInfo& request = cal.request;
        ASSERT_EQ(VNA_InitializeCalibration(handle, &request, &cal.kit, 3), 0);
        const std::complex<double> standards[] = {{1.0, 0.0}, {-1.0, 0.0}, {0.0, 0.0}};
        for (int s = 0; s < 3; ++s) {
            unit.With([&](oxv_emu::DeviceModel& m) { m.TrackingGenerator()->SetDutReflection(standards[s]); });
            ASSERT_EQ(VNA_CalibrateStandard(handle, s), 0);
            ASSERT_TRUE(PollUntil([&] { return g_calibrationsDone.load() == s + 1; }));
        }
        VNAMsmtCtrlResultStatus status{};
        status.velocityFactor = 0.66;
        status.dtfWindow = VNA_DTF_WINDOW_HANN;
        ASSERT_EQ(VNA_InitializeMeasurement(&status, &request, handle), 0);
        ASSERT_EQ(VNA_StartMeasureReflectionCoef(), 0);
        // the caller tunes through two whole sweeps at least
        int i = 0;
        for (; i < 60 || (g_sweepsDone.load() < 2 && i < 200000); ++i) step(i);
        EXPECT_GE(g_sweepsDone.load(), 2) << "after " << i << " tunings";
        EXPECT_EQ(VNA_StopMeasurement(), 0);
        EXPECT_GT(g_points.load(), 0);
        const std::lock_guard lock(g_strayMutex);
        EXPECT_EQ(g_strayPoints.load(), 0) << "of " << g_points.load() << " points, measured at another tuning:"
                                           << g_strays;
        EXPECT_EQ(VNA_DestroyCalibration(&handle), 0);
    });
    DSPL::EngineeringDir::Set({});
    OXV_API::FlashCacheManager::SetCacheRootOverride({});
}

// ---- spectrum traces, IQ stream and IQ blocks on one thread ----

void SetSpan(double span) {
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    Spectrum_Settings s{};
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    s.span = span;
    s.rbw = 1e6;
    s.traceLength = 801;
    ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
}

void OneTrace() {
    ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
    bool ready = false;
    for (int i = 0; i < oxv_test::kHangGuardMs / 200 && !ready; ++i) ASSERT_EQ(SPECTRUM_WaitForTraceReady(200, &ready), 0);
    ASSERT_TRUE(ready);
    std::vector<float> trace(801);
    int n = 0;
    EXPECT_EQ(SPECTRUM_GetTrace(SpectrumTrace1, static_cast<int>(trace.size()), trace.data(), &n), 0);
}

// Whether an IQ record is ready within the hang guard (every wait answering 0).
bool WaitForRecord() {
    bool ready = false;
    for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready; ++w) {
        if (IQBLK_WaitForIQDataReady(200, &ready) != 0) return false;
    }
    return ready;
}

// What a record shows of the scene for the centre it reports: the tone at its offset and level
// when it lies in the band, nothing near its level when it does not.
void ExpectTheSceneAt(const std::vector<oxv_test::Cplx>& samples, double rate, double centre, const std::string& what) {
    const oxv_test::Measured m = oxv_test::StrongestTone(samples, rate);
    if (std::abs(kToneHz - centre) < 0.4 * rate) {
        EXPECT_NEAR(m.offsetHz, kToneHz - centre, 2.0 * rate / static_cast<double>(samples.size())) << what;
        EXPECT_NEAR(m.levelDbm, kToneDbm, 6.0) << what;
    } else {
        EXPECT_LT(m.levelDbm, kToneDbm - 40.0) << what << ": the tone of another tuning";
    }
}

enum class Acquisition { Traces, IQStream, IQBlocks };

void Acquire(Acquisition kind, int count) {
    switch (kind) {
        case Acquisition::Traces:
            SetSpan(500e6);
            for (int i = 0; i < count; ++i) OneTrace();
            ASSERT_EQ(SPECTRUM_SetEnable(false), 0);
            return;
        case Acquisition::IQStream: {
            ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
            ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
            ASSERT_EQ(IQSTREAM_SetIQDataBufferSize(4096), 0);
            int size = 0;
            ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
            ASSERT_GT(size, 0);
            ASSERT_EQ(IQSTREAM_Start(), 0);
            ASSERT_EQ(DEVICE_Run(), 0);
            std::vector<float> buffer(2 * static_cast<std::size_t>(size));
            for (int i = 0; i < count * 20; ++i) {
                bool ready = false;
                for (int w = 0; w < oxv_test::kHangGuardMs / 100 && !ready; ++w) ASSERT_EQ(IQSTREAM_WaitForIQDataReady(100, &ready), 0);
                ASSERT_TRUE(ready);
                int got = 0;
                IQSTRMIQINFO info{};
                ASSERT_EQ(IQSTREAM_GetIQData(buffer.data(), &got, &info), 0);
            }
            EXPECT_EQ(DEVICE_Stop(), 0);
            EXPECT_EQ(IQSTREAM_Stop(), 0);
            return;
        }
        case Acquisition::IQBlocks:
            ASSERT_EQ(IQBLK_SetIQBandwidth(10e6), 0);
            for (int i = 0; i < count; ++i) {
                constexpr int kLength = 16384;
                ASSERT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
                double rate = 0.0;
                ASSERT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
                ASSERT_EQ(IQBLK_AcquireIQData(), 0);
                // a lone reader: the record a wait reported ready is read at the first try,
                // whatever the second thread retunes meanwhile
                std::vector<Cplx32> pairs(kLength);
                ASSERT_TRUE(WaitForRecord());
                int got = 0;
                ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &got, kLength), 0) << "record " << i;
                ASSERT_EQ(got, kLength);
                IQHeader header{};
                ASSERT_EQ(GetIQHeader(&header), 0) << "the header of the record read";
                std::vector<oxv_test::Cplx> samples;
                for (const Cplx32& v : pairs) samples.emplace_back(v.i, v.q);
                ExpectTheSceneAt(samples, rate, header.centerFreq, "record " + std::to_string(i));
            }
            return;
    }
}

std::string Name(Acquisition kind) {
    switch (kind) {
        case Acquisition::Traces: return "spectrum traces";
        case Acquisition::IQStream: return "IQ stream";
        case Acquisition::IQBlocks: return "IQ blocks";
    }
    return "?";
}

// The settings a second caller thread changes while the first acquires.
void ChangeSettings(int i) {
    EXPECT_EQ(CONFIG_SetCenterFreq(kCentre + (i % 2 == 0 ? 0.0 : 20e6)), 0);
    EXPECT_EQ(CONFIG_SetReferenceLevel(i % 2 == 0 ? -10.0 : 0.0), 0);
    double value = 0.0;
    EXPECT_EQ(CONFIG_GetCenterFreq(&value), 0);
    EXPECT_EQ(CONFIG_GetReferenceLevel(&value), 0);
}

// Three steps, the tone in the first only, read in turn while a second thread changes the
// centre and the reference level: a record answered good has its step's centre in its header,
// and the tone (at its level) only in the first step's record.
void SteppedRecordsBesideRetuning() {
    constexpr int kRecord = 4096;
    double hz[3] = {kCentre, kCentre + 50e6, kCentre + 100e6};
    double bw[3] = {10e6, 10e6, 10e6};
    sAutoSteppingInfo info{true, 3, hz, bw};
    ASSERT_EQ(IQBLK_SetIQRecordLength(kRecord), 0);
    ASSERT_EQ(UseAutoStepping(true, &info), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);
    std::atomic<bool> done{false};
    std::thread settings([&] {
        for (int i = 0; !done.load() && i < 100000; ++i) ChangeSettings(i);
    });
    for (int record = 0; record < 3 * 8; ++record) {
        const int step = record % 3;
        ASSERT_TRUE(WaitForRecord()) << "record " << record;
        std::vector<Cplx32> iq(kRecord);
        int got = 0;
        const ReturnStatus status = IQBLK_GetIQDataCplx(iq.data(), &got, kRecord);
        IQHeader header{};
        const ReturnStatus headerStatus = GetIQHeader(&header);
        double rate = 0.0;
        EXPECT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
        EXPECT_EQ(IQBLK_FinishedIQData(), 0);
        ASSERT_EQ(status, 0) << "record " << record;
        ASSERT_EQ(got, kRecord);
        ASSERT_EQ(headerStatus, 0) << "record " << record;
        EXPECT_EQ(header.centerFreq, hz[step]) << "record " << record;
        std::vector<oxv_test::Cplx> samples;
        for (const Cplx32& v : iq) samples.emplace_back(v.i, v.q);
        ExpectTheSceneAt(samples, rate, hz[step], "record " + std::to_string(record));
    }
    done.store(true);
    settings.join();
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(UseAutoStepping(false, nullptr), 0);
}

std::vector<ChildCase> Scenarios() {
    std::vector<ChildCase> cases;
    // (a) the caller tunes the generator, its LO and the centre while the generator sweeps
    cases.push_back({"larger, generator sweep, SetTgFreq", [] {
                         WithGeneratorSweep([](int i) { EXPECT_EQ(SetTgFreq(2e9 + 1e6 * i), 0); });
                     }});
    cases.push_back({"larger, generator sweep, TGLOSetFreq", [] {
                         WithGeneratorSweep([](int i) { EXPECT_EQ(TGLOSetFreq(3e9 + 1e6 * i), 0); });
                     }});
    cases.push_back({"larger, generator sweep, CONFIG_SetCenterFreq", [] {
                         WithGeneratorSweep([](int i) { EXPECT_EQ(CONFIG_SetCenterFreq(kCentre + 1e6 * i), 0); });
                     }});
    cases.push_back({"larger, generator sweep, generator accessors", [] {
                         WithGeneratorSweep([](int i) {
                             double value = 0.0;
                             bool on = false;
                             EXPECT_EQ(TRKGEN_SetOutputLevel(-10.0 - i % 10), 0);
                             EXPECT_EQ(TRKGEN_GetOutputLevel(&value), 0);
                             EXPECT_EQ(GetTgFreq(&value), 0);
                             EXPECT_EQ(SetTgBridgeEnable(i % 2 == 0), 0);
                             EXPECT_EQ(GetTgBridgeEnable(&on), 0);
                             EXPECT_EQ(SetTgFineAttenuatorLevel(0.5 * (i % 4)), 0);
                             EXPECT_EQ(GetTgFineAttenuatorLevel(&value), 0);
                             EXPECT_GT(TGLOGetFreq(), 1e9) << "the generator LO's frequency";
                         });
                     }});
    // (b) the same while a VNA measurement sweeps
    cases.push_back({"larger, VNA measurement, TGLOSetFreq", [] {
                         WithVnaMeasurement([](int i) { EXPECT_EQ(TGLOSetFreq(3e9 + 1e6 * i), 0); });
                     }});
    cases.push_back({"larger, VNA measurement, CONFIG_SetCenterFreq", [] {
                         WithVnaMeasurement([](int i) { EXPECT_EQ(CONFIG_SetCenterFreq(kCentre + 1e6 * i), 0); });
                     }});
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        // (c) one caller thread: a stepped trace runs on the measurement thread while the
        // caller changes the centre and the reference level
        cases.push_back({Name(unit) + ", stepped trace, settings from the same thread", [unit] {
                             OnUnit(unit, [] {
                                 SetSpan(500e6);
                                 for (int i = 0; i < 12; ++i) {
                                     ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
                                     ChangeSettings(i);
                                     bool ready = false;
                                     for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready; ++w) {
                                         ASSERT_EQ(SPECTRUM_WaitForTraceReady(200, &ready), 0);
                                     }
                                     ASSERT_TRUE(ready);
                                 }
                             });
                         }});
        // (d) two caller threads: settings on one while the other acquires
        for (Acquisition kind : {Acquisition::Traces, Acquisition::IQStream, Acquisition::IQBlocks}) {
            cases.push_back({Name(unit) + ", " + Name(kind) + ", settings from a second thread", [unit, kind] {
                                 OnUnit(unit, [kind] {
                                     std::atomic<bool> done{false};
                                     std::thread settings([&] {
                                         for (int i = 0; i < 40 && !done.load(); ++i) ChangeSettings(i);
                                     });
                                     Acquire(kind, 6);
                                     done.store(true);
                                     settings.join();
                                 });
                             }});
        }
    }
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        // (f) a stepped IQ list sweeps while a second caller thread retunes: every record is
        // the one of its own step
        cases.push_back({Name(unit) + ", stepped IQ list, settings from a second thread", [unit] {
                             OnUnit(unit, [] { SteppedRecordsBesideRetuning(); });
                         }});
    }
    return cases;
}

TEST(TuningConcurrency, CallerTuningBesideRunningThreadsIsSerialised) {
    oxv_test::ExpectEachPassesInChild(Scenarios(), 2 * oxv_test::kHangGuard, 2);
}

// A record read after the settings changed is still the record it was: its samples corrected
// and its header written with the settings it was taken with, once a wait saw it ready. When
// nothing saw it before the change, those settings are gone: the read answers 303 and the next
// record is one of the new settings; a wait after the change does not report that record ready
// (its read would answer 303) but the next one, which the read then delivers.
TEST(TuningConcurrency, ARecordReadAfterASettingsChangeKeepsItsOwnSettings) {
    constexpr int kLength = 16384;
    constexpr double kMoved = kCentre + 20e6;
    enum class Asked { BeforeTheChange, NotBeforeTheChange, ByAWaitAfterTheChange };
    // Acquires one record; a wait reports it ready before the change (`BeforeTheChange`), else
    // the unit is left to stream well past it. Then the centre and the level change, a wait
    // follows (`ByAWaitAfterTheChange`), and the record is read.
    const auto readAfterChange = [](oxv_emu::Instrument& unit, Asked asked, double& rate, std::vector<Cplx32>& pairs) {
        EXPECT_EQ(IQBLK_SetIQBandwidth(10e6), 0);
        EXPECT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
        EXPECT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
        const std::uint64_t before = unit.FramesSent();
        EXPECT_EQ(IQBLK_AcquireIQData(), 0);
        if (asked == Asked::BeforeTheChange) {
            EXPECT_TRUE(WaitForRecord());
        } else {
            EXPECT_TRUE(PollUntil([&] { return unit.FramesSent() > before + 4000; }));
        }
        EXPECT_EQ(CONFIG_SetCenterFreq(kMoved), 0);
        EXPECT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
        if (asked == Asked::ByAWaitAfterTheChange) {
            EXPECT_TRUE(WaitForRecord());
        }
        pairs.assign(kLength, Cplx32{});
        int got = 0;
        return IQBLK_GetIQDataCplx(pairs.data(), &got, kLength);
    };
    const auto judge = [](const std::vector<Cplx32>& pairs, double rate, double centre, const std::string& what) {
        IQHeader header{};
        ASSERT_EQ(GetIQHeader(&header), 0);
        EXPECT_EQ(header.centerFreq, centre) << what;
        std::vector<oxv_test::Cplx> samples;
        for (const Cplx32& v : pairs) samples.emplace_back(v.i, v.q);
        ExpectTheSceneAt(samples, rate, centre, what);
    };
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        cases.push_back({Name(unit) + ", seen before the change", [=] {
                             OnUnit(Describe(unit), [&](oxv_emu::Instrument& instrument) {
                                 double rate = 0.0;
                                 std::vector<Cplx32> pairs;
                                 ASSERT_EQ(readAfterChange(instrument, Asked::BeforeTheChange, rate, pairs), 0);
                                 judge(pairs, rate, kCentre, "the record taken at the first centre");
                             });
                         }});
        cases.push_back({Name(unit) + ", not seen before the change", [=] {
                             OnUnit(Describe(unit), [&](oxv_emu::Instrument& instrument) {
                                 double rate = 0.0;
                                 std::vector<Cplx32> pairs;
                                 EXPECT_EQ(readAfterChange(instrument, Asked::NotBeforeTheChange, rate, pairs), 303)
                                     << "a record whose settings are gone is not handed out";
                                 ASSERT_TRUE(WaitForRecord());
                                 int got = 0;
                                 ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &got, kLength), 0);
                                 judge(pairs, rate, kMoved, "the next record, at the new centre");
                             });
                         }});
        cases.push_back({Name(unit) + ", not seen before the change, waited for after it", [=] {
                             OnUnit(Describe(unit), [&](oxv_emu::Instrument& instrument) {
                                 double rate = 0.0;
                                 std::vector<Cplx32> pairs;
                                 ASSERT_EQ(readAfterChange(instrument, Asked::ByAWaitAfterTheChange, rate, pairs), 0)
                                     << "the record a wait reported ready";
                                 judge(pairs, rate, kMoved, "the record after the change, at the new centre");
                             });
                         }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * oxv_test::kHangGuard, 2);
}

// ---- (e) the tuning a generator sweep leaves behind ----

// Runs the generator sweep until it has tuned the instrument away from the caller's centre,
// then stops it.
void SweepAway() {
    ASSERT_EQ(SetTgSweepParams(1.5e9, 6e9, 100, 3000), 0);
    ASSERT_EQ(TgSweepRun(), 0);
    double tuned = kCentre;
    const auto until = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
    while (std::abs(tuned - kCentre) < 1e6 && std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
    }
    EXPECT_EQ(TgSweepStop(), 0);
    EXPECT_GT(std::abs(tuned - kCentre), 1e6) << "the sweep never tuned away";
}

// The tone the scene puts 100 kHz above the reported centre, in a fresh IQ block.
void ExpectToneAtReportedCentre() {
    double centre = 0.0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&centre), 0);
    EXPECT_EQ(centre, kCentre);
    ASSERT_EQ(IQBLK_SetIQBandwidth(10e6), 0);
    // No run first: the record reads IQBLK_GetIQSampleRate right after whatever ran last (a
    // stepped trace, a sweep), and the tone lands at its offset only if that rate is the one of
    // the caller's bandwidth, not of the tuning the hardware still holds.
    const oxv_test::IQRecord r = oxv_test::AcquireIQRecord(65536);
    ASSERT_FALSE(r.samples.empty());
    const oxv_test::Measured m = oxv_test::StrongestTone(r.samples, r.rate);
    EXPECT_NEAR(m.offsetHz, kToneHz - kCentre, 100.0);
    // the level is judged loosely (the unit is uncalibrated), far above what an empty band gives
    EXPECT_NEAR(m.levelDbm, kToneDbm, 6.0);
    double tuned = 0.0;
    ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
    EXPECT_NEAR(tuned, centre, 1.0);
}

TEST(TuningConcurrency, GeneratorSweepLeavesNoStaleTuning) {
    oxv_test::ExpectEachPassesInChild(
        {{"the next IQ block retunes", [] {
              OnUnit(Unit::Larger, [] {
                  ExpectToneAtReportedCentre();  // the scene as the test knows it
                  ASSERT_EQ(TRKGEN_SetEnable(true), 0);
                  SweepAway();
                  ExpectToneAtReportedCentre();
              });
          }},
         {"the same centre set again retunes", [] {
              OnUnit(Unit::Larger, [] {
                  ASSERT_EQ(TRKGEN_SetEnable(true), 0);
                  SweepAway();
                  ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
                  double tuned = 0.0;
                  ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
                  EXPECT_NEAR(tuned, kCentre, 1.0);
                  ExpectToneAtReportedCentre();
              });
          }},
         {"an engineering LO setter leaves the next run to retune", [] {
              OnUnit(Unit::Larger, [] {
                  ExpectToneAtReportedCentre();
                  ASSERT_EQ(LO1SetFreq(4.2e9), 0);
                  ExpectToneAtReportedCentre();
              });
          }}},
        2 * oxv_test::kHangGuard, 2);
}

// An engineering tuning has reached the instrument when it returns: the chip words it wrote
// and the new frame descriptor after them, not only what went out before its last read. (The
// generator LO's autocalibration ends with writes queued in a register batch; left open, they
// went out at the caller thread's next exchange, whenever that came, after the other threads'
// writes made meanwhile, and frames stayed invalid until then.)
TEST(TuningConcurrency, EngineeringTuningHasReachedTheInstrumentWhenItReturns) {
    struct Case {
        const char* name;
        std::function<ReturnStatus()> tune;
        double generatorLoHz;  // what the generator synthesizer then holds, 0: not judged
    };
    const std::vector<Case> cases{
        {"TGLOSetFreq", [] { return TGLOSetFreq(3e9); }, 3e9},
        {"TGLOSetFreq again", [] { return TGLOSetFreq(3.1e9); }, 3.1e9},
        {"LO1SetFreq", [] { return LO1SetFreq(4.2e9); }, 0.0},
    };
    OnUnit(Describe(Unit::Larger), [&](oxv_emu::Instrument& unit) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(c.tune(), 0);
            unit.With([&](oxv_emu::DeviceModel& m) {
                EXPECT_NE(m.FrameDescriptor(), 0xFFFF) << "frames are still invalid after the call";
                if (c.generatorLoHz > 0.0) {
                    EXPECT_NEAR(m.TrackingGenerator()->SynthesizerHz(), c.generatorLoHz, 1e3);
                }
            });
        }
    });
}

// ---- self tests and engineering calls that run and stop, beside a stepped list ----

// Three steps 10 MHz apart, 10 MHz wide each, from the scene's centre.
double g_stepHz[3] = {kCentre, kCentre + 10e6, kCentre + 20e6};
double g_stepBw[3] = {10e6, 10e6, 10e6};
sAutoSteppingInfo g_steps{true, 3, g_stepHz, g_stepBw};

// What runs while the long call is made.
struct Background {
    std::string name;
    bool largerOnly;
    std::function<void()> start;
    std::function<void()> stop;
};

// Waits until the generator sweep has tuned the instrument away from the caller's centre.
void UntilTheSweepTunesAway() {
    double tuned = kCentre;
    for (int i = 0; i < 10'000'000 && std::abs(tuned - kCentre) < 1e6; ++i) {
        ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
    }
    ASSERT_GT(std::abs(tuned - kCentre), 1e6) << "the sweep never tuned away";
}

const std::vector<Background>& Backgrounds() {
    static const std::vector<Background> backgrounds{
        {"a running stepped list", false,
         [] {
             ASSERT_EQ(IQBLK_SetIQRecordLength(4096), 0);
             ASSERT_EQ(UseAutoStepping(true, &g_steps), 0);
             ASSERT_EQ(DEVICE_Run(), 0);
             ASSERT_EQ(IQBLK_AcquireIQData(), 0);
             ASSERT_TRUE(WaitForRecord()) << "the list steps";
         },
         [] {
             EXPECT_EQ(DEVICE_Stop(), 0);
             EXPECT_EQ(UseAutoStepping(false, nullptr), 0);
         }},
        {"a stepped list set and a generator sweep", true,
         [] {
             ASSERT_EQ(UseAutoStepping(true, &g_steps), 0);
             ASSERT_EQ(TRKGEN_SetEnable(true), 0);
             ASSERT_EQ(SetTgSweepParams(1.5e9, 6e9, 40, 200), 0);
             ASSERT_EQ(TgSweepRun(), 0);
             UntilTheSweepTunesAway();
         },
         [] {
             EXPECT_EQ(TgSweepStop(), 0);
             EXPECT_EQ(TRKGEN_SetEnable(false), 0);
             EXPECT_EQ(UseAutoStepping(false, nullptr), 0);
         }},
    };
    return backgrounds;
}

// The ADC checkerboard self test: each unit's data ADC shows the checkerboard in its test
// mode, so the test passes on both.
void ExpectAdcDataTest(Unit) {
    int32_t status = -1;
    EXPECT_EQ(EST_RunTest(5, &status), 0);
    EXPECT_EQ(status, 0);
}

struct LongCall {
    std::string name;
    std::function<void(Unit)> call;
};

const std::vector<LongCall>& RunningLongCalls() {
    static const std::vector<LongCall> calls{
        // the call that never returned beside a stepped list; its own capture (a running
        // generator sweep paused for it) gives the scene's power, with no overrange
        {"EST_readADCPower(1000)", [](Unit) {
             bool ok = true;
             const double power = EST_readADCPower(1000, &ok);
             EXPECT_FALSE(ok);
             EXPECT_GT(power, -60.0) << "the capture timed out (-1000) or read no scene";
             EXPECT_LT(power, 0.0);
         }},
        {"EST_RunTest(5), ADC data", [](Unit unit) { ExpectAdcDataTest(unit); }},
        {"EST_RunTest(9), second-LO lock", [](Unit) {
             int32_t status = -1;
             EXPECT_EQ(EST_RunTest(9, &status), 0);
             EXPECT_EQ(status, 0);
         }},
        {"SetADCTestMode, on and off", [](Unit) {
             EXPECT_EQ(SetADCTestMode(5), 0);
             EXPECT_EQ(SetADCTestMode(0), 0);
         }},
        // locked at the first attempt
        {"Lo2SetFreqAndWaitForLock", [](Unit) { EXPECT_EQ(Lo2SetFreqAndWaitForLock(2.3e9), 1); }},
    };
    return calls;
}

// The long call returns beside the background, the background stops, and the unit then gives
// the scene's tone at the centre it reports.
void LongCallBeside(Unit unit, const Background& background, const LongCall& call) {
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());  // the self tests' log
    OnUnit(unit, [&] {
        OXV_API::cDataManager::use()->SetADCTestModeSettleMs(300);
        background.start();
        call.call(unit);
        background.stop();
        ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(-10.0), 0);
        ExpectToneAtReportedCentre();
    });
    DSPL::EngineeringDir::Set({});
}

TEST(TuningConcurrency, SelfTestsAndEngineeringCallsReturnBesideASteppedList) {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        for (const Background& background : Backgrounds()) {
            if (background.largerOnly && unit != Unit::Larger) continue;
            for (const LongCall& call : RunningLongCalls()) {
                cases.push_back({Name(unit) + ", " + background.name + ", " + call.name,
                                 [unit, &background, &call] { LongCallBeside(unit, background, call); }});
            }
        }
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * oxv_test::kHangGuard, 3);
}

// ---- a getter while a long call runs ----

// Runs `longCall` on a thread of its own while this thread reads the centre over and over;
// counts the reads that came back while the long call had not: a getter that waited for the
// long call comes back only after it. Each read gives the caller's centre.
int GettersDuringLongCall(const std::function<void()>& longCall) {
    std::atomic<bool> began{false};
    std::atomic<bool> ended{false};
    std::thread caller([&] {
        began = true;
        longCall();
        ended = true;
    });
    while (!began.load()) std::this_thread::yield();
    int during = 0;
    int wrong = 0;
    while (!ended.load()) {
        double centre = 0.0;
        const ReturnStatus status = CONFIG_GetCenterFreq(&centre);
        if (!ended.load()) ++during;
        if (status != 0 || centre != kCentre) ++wrong;
    }
    caller.join();
    EXPECT_EQ(wrong, 0) << "reads of the centre that failed or gave another centre";
    return during;
}

// The calibration's capture wait (the capture's own length and 1 s more on the larger series,
// 1 s on the compact: far above a capture's time on the instrument) is no bound for a unit
// paced at a quarter of its rate on a loaded machine: the capture gets the hang guard instead.
void LengthenCaptureWait() {
    OXV_API::CalibrationBase* cal = OXV_API::cDataManager::use()->getCalibration();
    if (auto* larger = dynamic_cast<OXV200_API::cCalibration200*>(cal)) larger->SetCaptureWaitMs(oxv_test::kHangGuardMs);
    if (auto* compact = dynamic_cast<OXV100_API::cCalibration100*>(cal)) {
        compact->SetCaptureWaitMsForTesting(oxv_test::kHangGuardMs);
    }
}

struct GetterCase {
    std::string name;
    bool largerOnly;
    std::function<void()> prepare;   // on the caller's thread, before
    std::function<void()> longCall;  // on a thread of its own
};

const std::vector<GetterCase>& GetterCases() {
    static const std::vector<GetterCase> cases{
        // a settle of seconds in the middle of the call
        {"SetADCTestMode", false, [] {}, [] { EXPECT_EQ(SetADCTestMode(5), 0); }},
        // a calibration measurement of a long ADC capture, paced at the instrument's rate
        {"CAL_GP_GetAdcAveragePowerRaw", false,
         [] {
             LengthenCaptureWait();
             ASSERT_EQ(CAL_GP_SetAdcAveragePowerNumPoints(4'000'000), 0);
         },
         [] {
             float dBm = 0.0F;
             EXPECT_EQ(CAL_GP_GetAdcAveragePowerRaw(&dBm), 0);
         }},
        // a generator sweep over many points, stopped once it has tuned 30 of them
        {"generator sweep", true, [] { ASSERT_EQ(TRKGEN_SetEnable(true), 0); },
         [] {
             ASSERT_EQ(SetTgSweepParams(1.5e9, 6e9, 400, 2000), 0);
             ASSERT_EQ(TgSweepRun(), 0);
             std::vector<double> seen;
             for (int i = 0; i < 100'000'000 && seen.size() < 30; ++i) {
                 double tuned = 0.0;
                 ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
                 if (tuned != kCentre && (seen.empty() || seen.back() != tuned)) seen.push_back(tuned);
             }
             EXPECT_EQ(TgSweepStop(), 0);
             EXPECT_EQ(seen.size(), 30u);
         }},
        // an IQ block of four million samples, paced at the instrument's rate, and its read
        {"IQ block read", false, [] { ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0); },
         [] {
             constexpr int kLength = 4'000'000;
             ASSERT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
             ASSERT_EQ(IQBLK_AcquireIQData(), 0);
             ASSERT_TRUE(WaitForRecord());
             std::vector<Cplx32> pairs(kLength);
             int got = 0;
             EXPECT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &got, kLength), 0);
             EXPECT_EQ(got, kLength);
         }},
    };
    return cases;
}

TEST(TuningConcurrency, AGetterAnswersWhileALongCallRuns) {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        for (const GetterCase& c : GetterCases()) {
            if (c.largerOnly && unit != Unit::Larger) continue;
            cases.push_back({Name(unit) + ", " + c.name, [unit, &c] {
                                 oxv_emu::InstrumentDescription d = Describe(unit);
                                 d.pacing = oxv_emu::Pacing::RealTime;  // an acquisition takes its time
                                 d.pacingSpeed = 0.25;
                                 OnUnit(d, [&](oxv_emu::Instrument&) {
                                     c.prepare();
                                     // the first read may come before the long call got going
                                     EXPECT_GE(GettersDuringLongCall(c.longCall), 2)
                                         << "the getter waited for the long call";
                                 });
                             }});
        }
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * oxv_test::kHangGuard, 3);
}

// The settings getters answer while another thread's tuning sequence holds the hardware lock
// (here: the test's own hold, as a long retune or an IQ record's conversion would hold it),
// with the settings the last sequence left. The getter thread must finish before the hold
// ends: a getter that waits for the lock would never let it.
TEST(TuningConcurrency, SettingsGettersAnswerWhileAnotherThreadHoldsTheHardware) {
    struct Read {
        double centre = 0, tuned = 0, level = 0, attenuation = 0;
        float step = 0;
        bool autoAttenuation = false, preamp = false, narrow = false, input = false, over = false, generator = false;
        double generatorLevel = 0, generatorFreq = 0, fineAttenuator = 0, externalRef = 0;
        bool bridge = false;
        TgBridgePath bridgePath = 0;
        double rate = 0, bandwidth = 0;
        int maxRecord = 0;
        std::uint32_t maxSamples = 0;
        int recordLength = 0;
        TriggerMode trigger = 0;
        SPO_MODE spo = 0;
        std::vector<ReturnStatus> statuses;
        bool operator==(const Read&) const = default;
    };
    const auto readAll = [] {
        Read r;
        r.statuses = {CONFIG_GetCenterFreq(&r.centre),
                      CONFIG_GetTunedCenterFreq(&r.tuned),
                      CONFIG_GetReferenceLevel(&r.level),
                      CONFIG_GetRFAttenuator(&r.attenuation),
                      CONFIG_GetRFAttenuatorStepSize(&r.step),
                      CONFIG_GetAutoAttenuationEnable(&r.autoAttenuation),
                      CONFIG_GetRFPreampEnable(&r.preamp),
                      CONFIG_GetNarrowFilterEnable(&r.narrow),
                      GetSignalPathOptimizationMode(&r.spo),
                      CONFIG_GetRFInputEnable(&r.input),
                      DEVICE_GetOverTemperatureStatus(&r.over),
                      TRKGEN_GetEnable(&r.generator),
                      TRKGEN_GetOutputLevel(&r.generatorLevel),
                      GetTgFreq(&r.generatorFreq),
                      GetTgBridgeEnable(&r.bridge),
                      TRKGEN_GetBridgeSelect(&r.bridgePath),
                      GetTgFineAttenuatorLevel(&r.fineAttenuator),
                      CONFIG_GetExternalRefFrequency(&r.externalRef),
                      IQBLK_GetIQSampleRate(&r.rate),
                      IQBLK_GetIQBandwidth(&r.bandwidth),
                      IQBLK_GetMaxIQRecordLength(&r.maxRecord),
                      GetMaxAcquisitionSamples(&r.maxSamples),
                      IQBLK_GetIQRecordLength(&r.recordLength),
                      TRIG_GetTriggerMode(&r.trigger)};
        return r;
    };
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        SCOPED_TRACE(Name(unit));
        const bool larger = unit == Unit::Larger;
        OnUnit(unit, [&] {
            // Settings of the caller's own, with values the unit keeps: the compact has no
            // attenuator or preamplifier to set (its level plan chooses them) and no
            // generator; the larger sets its attenuation in whole dB
            // from -51 to 0.
            constexpr double kCentreSet = 1.25e9;
            constexpr double kLevelSet = -15.0;
            constexpr double kAttenuationSet = -12.0;
            constexpr double kGeneratorLevelSet = -12.0;
            constexpr int kRecordLengthSet = 4096;
            ASSERT_EQ(CONFIG_SetCenterFreq(kCentreSet), 0);
            ASSERT_EQ(CONFIG_SetReferenceLevel(kLevelSet), 0);
            ASSERT_EQ(CONFIG_SetAutoAttenuationEnable(false), 0);
            if (larger) {
                ASSERT_EQ(CONFIG_SetRFAttenuator(kAttenuationSet), 0);
            }
            if (larger) {
                ASSERT_EQ(CONFIG_SetRFPreampEnable(true), 0);
            }
            ASSERT_EQ(TRKGEN_SetEnable(true), larger ? 0 : 9901);
            // the compact's generator is never on: its level is refused
            ASSERT_EQ(TRKGEN_SetOutputLevel(kGeneratorLevelSet), larger ? 0 : 3004);
            ASSERT_EQ(IQBLK_SetIQRecordLength(kRecordLengthSet), 0);
            ASSERT_EQ(TRIG_SetTriggerMode(1), 0);
            const Read before = readAll();
            // each getter answers the value set; with the generator off (the compact) its
            // getters but the enable refuse, and the larger has no external reference connected
            std::vector<ReturnStatus> expected(before.statuses.size(), 0);
            if (!larger) {
                for (std::size_t k = 12; k <= 16; ++k) expected[k] = 3004;  // TRKGEN_GetOutputLevel .. GetTgFineAttenuatorLevel
            } else {
                expected[17] = 3010;  // CONFIG_GetExternalRefFrequency
            }
            EXPECT_EQ(before.statuses, expected);
            EXPECT_EQ(before.generator, larger);
            EXPECT_EQ(before.centre, kCentreSet);
            EXPECT_EQ(before.level, kLevelSet);
            EXPECT_FALSE(before.autoAttenuation);
            if (larger) {
                EXPECT_EQ(before.attenuation, kAttenuationSet);
                EXPECT_EQ(before.generatorLevel, kGeneratorLevelSet);
            }
            EXPECT_EQ(before.preamp, larger);
            EXPECT_EQ(before.recordLength, kRecordLengthSet);
            EXPECT_EQ(before.trigger, 1);
            Read during;
            std::atomic<bool> done{false};
            auto hold = OXV_API::cDataManager::use()->HoldHardware();
            std::thread getter([&] {
                during = readAll();
                done.store(true);
            });
            EXPECT_TRUE(PollUntil([&] { return done.load(); })) << "a getter waited for the hardware lock";
            hold.unlock();
            getter.join();
            EXPECT_TRUE(during == before) << "the getters answered other settings beside the hold";
        });
    }
}

// ---- every kind of setting from a second thread beside each acquisition kind ----

constexpr double kMovedCentre = kCentre + 20e6;

// The centres the second thread sets, in order, and how many of those sets have returned: a
// record taken while no set was under way carries the one centre last set, one taken across a
// set carries one of the centres in force meanwhile.
class CentreLog {
public:
    struct Mark {
        std::size_t begun = 0;
        std::size_t ended = 0;
    };
    void Reset() {
        const std::lock_guard lock(_mutex);
        _planned.clear();
        _ended = 0;
    }
    void Begin(double centre) {
        const std::lock_guard lock(_mutex);
        _planned.push_back(centre);
    }
    void End() {
        const std::lock_guard lock(_mutex);
        ++_ended;
    }
    Mark Now() {
        const std::lock_guard lock(_mutex);
        return {_planned.size(), _ended};
    }
    // The centres the caller's settings held at some time between `from` and `to`.
    std::set<double> InForceBetween(const Mark& from, const Mark& to) {
        const std::lock_guard lock(_mutex);
        std::set<double> centres{from.ended == 0 ? kCentre : _planned[from.ended - 1]};
        for (std::size_t k = from.ended; k < to.begun; ++k) centres.insert(_planned[k]);
        return centres;
    }

private:
    std::mutex _mutex;
    std::vector<double> _planned;  // every centre set or being set, in order
    std::size_t _ended = 0;        // how many of them have returned
};
CentreLog g_centres;

// Rounds of the second thread's settings paced by the items (records, traces) one thread takes:
// a round begins once an even item is done and runs beside the next, odd one; an even item
// begins once the round before it has returned, so none runs beside it.
class PacedRounds {
public:
    // The SettingsThread's pacing.
    std::function<bool()> NextRound() {
        return [this] {
            _roundsEnded.store(_rounds);  // asked for the next round: every earlier one has returned
            if (_done.load() < 2 * _rounds + 1) return false;
            ++_rounds;
            return true;
        };
    }
    // Before item `i`; false when the round before an even item never returned.
    bool Before(int i) {
        return i % 2 != 0 || PollUntil([&] { return _roundsEnded.load() >= i / 2; });
    }
    void Done() { ++_done; }

private:
    std::atomic<int> _done{0};
    std::atomic<int> _roundsEnded{0};
    int _rounds = 0;  // the settings thread's own
};

// The settings the second thread changes in turn, each between two values.
const std::vector<std::pair<std::string, std::function<ReturnStatus(int)>>>& Setters() {
    static const std::vector<std::pair<std::string, std::function<ReturnStatus(int)>>> setters{
        {"SPECTRUM_SetSettings", [](int i) {
             Spectrum_Settings s{};
             if (SPECTRUM_GetSettings(&s) != 0) return ReturnStatus{-1};
             s.rbw = i % 2 == 0 ? 1e6 : 300e3;
             return SPECTRUM_SetSettings(s);
         }},
        {"IQBLK_SetIQBandwidth", [](int i) { return IQBLK_SetIQBandwidth(i % 2 == 0 ? 10e6 : 5e6); }},
        {"IQBLK_SetIQRecordLength", [](int i) { return IQBLK_SetIQRecordLength(i % 2 == 0 ? 16384 : 8192); }},
        {"IQSTREAM_SetAcqBandwidth", [](int i) { return IQSTREAM_SetAcqBandwidth(i % 2 == 0 ? 5e6 : 2.5e6); }},
        {"IQSTREAM_SetIQDataBufferSize", [](int i) { return IQSTREAM_SetIQDataBufferSize(i % 2 == 0 ? 4096 : 2048); }},
        {"UseAutoStepping(false)", [](int) { return UseAutoStepping(false, nullptr); }},
        {"CONFIG_SetCenterFreq", [](int i) {
             const double centre = i % 2 == 0 ? kMovedCentre : kCentre;
             g_centres.Begin(centre);
             const ReturnStatus status = CONFIG_SetCenterFreq(centre);
             g_centres.End();
             return status;
         }},
        {"CONFIG_SetReferenceLevel", [](int i) { return CONFIG_SetReferenceLevel(i % 2 == 0 ? 0.0 : -10.0); }},
    };
    return setters;
}

// Runs the setters in turn (but those named in `skip`) on a second thread until stopped; each
// answers 0.
class SettingsThread {
public:
    // `nextRound`, when given, holds each round back until it answers true (paced by the reader's
    // progress, not by time, so that a slow build still leaves reads between the rounds).
    explicit SettingsThread(std::set<std::string> skip = {}, std::function<bool()> nextRound = {})
        : _skip(std::move(skip)), _nextRound(std::move(nextRound)), _thread([this] {
              for (int i = 0; !_done.load() && i < 1'000'000; ++i) {
                  while (_nextRound && !_done.load() && !_nextRound()) std::this_thread::yield();
                  for (const auto& [name, set] : Setters()) {
                      if (_skip.count(name) != 0) continue;
                      const ReturnStatus status = set(i);
                      EXPECT_EQ(status, 0) << name;
                  }
              }
          }) {}
    ~SettingsThread() { Stop(); }
    SettingsThread(const SettingsThread&) = delete;
    SettingsThread& operator=(const SettingsThread&) = delete;
    void Stop() {
        _done = true;
        if (_thread.joinable()) _thread.join();
    }

private:
    std::set<std::string> _skip;
    std::function<bool()> _nextRound;
    std::atomic<bool> _done{false};
    std::thread _thread;
};

// IQ blocks: each record carries its centre and bandwidth in its header, the centre the
// caller's settings held while it was taken; the record shows the scene for them. The second
// thread's rounds of settings are paced by the records: one round beside each odd record, and
// none beside the even ones, which carry exactly the centre the last round set. The setters
// are control calls, not reads: every wait and read of the one reading thread answers 0, and
// every record is judged.
void IQBlocksBesideSettings() {
    std::map<double, double> rates;  // sample rate of each bandwidth the second thread sets
    for (double bw : {2.5e6, 5e6, 10e6}) {  // the stream bandwidth is the blocks' too
        ASSERT_EQ(IQBLK_SetIQBandwidth(bw), 0);
        ASSERT_EQ(IQBLK_GetIQSampleRate(&rates[bw]), 0);
    }
    ASSERT_EQ(IQBLK_SetIQRecordLength(8192), 0);
    g_centres.Reset();
    PacedRounds paced;
    SettingsThread settings({}, paced.NextRound());
    constexpr int kRead = 8192;  // the shorter of the two lengths
    for (int record = 0; record < 12; ++record) {
        SCOPED_TRACE("record " + std::to_string(record));
        ASSERT_TRUE(paced.Before(record)) << "the round beside the last record";
        const CentreLog::Mark before = g_centres.Now();
        ASSERT_EQ(IQBLK_AcquireIQData(), 0);
        ASSERT_TRUE(WaitForRecord());
        std::vector<Cplx32> pairs(kRead);
        int got = 0;
        ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &got, kRead), 0);
        ASSERT_EQ(got, kRead);
        IQHeader header{};
        ASSERT_EQ(GetIQHeader(&header), 0) << "the header of the record read";
        const std::set<double> inForce = g_centres.InForceBetween(before, g_centres.Now());
        paced.Done();  // the next round may begin
        ASSERT_EQ(rates.count(header.bandwidth), 1u) << "a record of bandwidth " << header.bandwidth;
        if (record % 2 == 0) {
            ASSERT_EQ(inForce.size(), 1u) << "a centre set beside a record of no round";
            EXPECT_EQ(header.centerFreq, *inForce.begin()) << "the centre set last";
        } else {
            EXPECT_EQ(inForce.count(header.centerFreq), 1u) << header.centerFreq << ": a centre never set meanwhile";
        }
        std::vector<oxv_test::Cplx> samples;
        for (const Cplx32& v : pairs) samples.emplace_back(v.i, v.q);
        ExpectTheSceneAt(samples, rates[header.bandwidth], header.centerFreq, "record " + std::to_string(record));
    }
    settings.Stop();
}

// Spectrum traces over 500 MHz, each judged: the tone's peak at its place for the centre in force
// while the trace was taken (exactly the one set last for the even traces, beside which no round
// of settings runs; for the odd ones, beside whose steps a round retunes, the one its steps were
// taken at, which only the trace's data tell: exactly one of the centres in force, and no tone
// where any other of them would put it), at its level.
void TracesBesideSettings() {
    SetSpan(500e6);
    Spectrum_Settings s{};
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    const int points = s.traceLength;
    ASSERT_GT(s.actualFreqStepSize, 0.0);
    const auto binAt = [&](double centre) {
        return (kToneHz - s.actualStartFreq - (centre - kCentre)) / s.actualFreqStepSize;
    };
    // UseAutoStepping(false) among them: the stepped trace runs on the device's step list, and
    // a trace must be computed wholly with the list it started with (or the next trace's).
    g_centres.Reset();
    PacedRounds paced;
    SettingsThread settings({}, paced.NextRound());
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("trace " + std::to_string(i));
        ASSERT_TRUE(paced.Before(i)) << "the round beside the last trace";
        const CentreLog::Mark before = g_centres.Now();
        ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
        bool ready = false;
        for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready; ++w) ASSERT_EQ(SPECTRUM_WaitForTraceReady(200, &ready), 0);
        ASSERT_TRUE(ready);
        std::vector<float> trace(static_cast<std::size_t>(points));
        int n = 0;
        ASSERT_EQ(SPECTRUM_GetTrace(SpectrumTrace1, points, trace.data(), &n), 0);
        const std::set<double> inForce = g_centres.InForceBetween(before, g_centres.Now());
        paced.Done();
        ASSERT_EQ(n, points);
        const auto peak = std::max_element(trace.begin(), trace.end());
        const double bin = static_cast<double>(peak - trace.begin());
        if (i % 2 == 0) {
            ASSERT_EQ(inForce.size(), 1u) << "a centre set beside a trace of no round";
        }
        // The trace is of one centre: its peak is the tone's place for exactly one of the
        // centres in force, and where the tone would lie for any other centre in force within
        // the trace the trace shows none (a trace whose steps mixed two lists shows it twice).
        int centresAtThePeak = 0;
        for (const double centre : inForce) {
            const double place = binAt(centre);
            if (std::abs(bin - place) <= 2.0) {
                ++centresAtThePeak;
                continue;
            }
            const long first = std::lround(place) - 2;
            if (first < 0 || first + 4 >= points) continue;  // outside the trace: nothing to see
            const float there = *std::max_element(trace.begin() + first, trace.begin() + first + 5);
            EXPECT_LT(there, kToneDbm - 30.0) << "the tone also at point " << place << " (centre " << centre
                                              << "): the trace mixes two step lists";
        }
        EXPECT_EQ(centresAtThePeak, 1) << "the peak at point " << bin << ", the tone at " << binAt(*inForce.begin())
                                       << (inForce.size() > 1 ? " or " + std::to_string(binAt(*inForce.rbegin())) : "");
        EXPECT_NEAR(*peak, kToneDbm, 6.0);
    }
    settings.Stop();
    EXPECT_EQ(SPECTRUM_SetEnable(false), 0);
}

// The IQ stream to the client, at the rate it started with: a read whose status flags a
// settings change may mix two tunings or levels, or was taken at another tuning than the
// stream's (whose channel correction the stream's plan does not hold); every other read shows
// the scene at the stream's own centre, at the level it was taken at. Every read is whole (the
// buffer size the stream started with: the minimum read is the buffer size). The second
// thread's retunes and level changes must show as flagged reads, and only they: none before
// the first round, a few for each round at most, and enough reads left unflagged to judge.
void IQStreamBesideSettings() {
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
    ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
    ASSERT_EQ(IQSTREAM_SetIQDataBufferSize(4096), 0);
    ASSERT_EQ(IQSTREAM_Start(), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    double bandwidth = 0.0;
    double rate = 0.0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
    int size = 0;
    ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
    ASSERT_GT(size, 0);
    // the running stream keeps this size whatever the second thread sets
    std::vector<float> buffer(2 * static_cast<std::size_t>(size));
    // A round of settings every few reads, the first after a few reads of the settings the
    // stream started with: each round flags the reads it falls in, and the reads between rounds
    // are judged by their data.
    constexpr int kReadsPerRound = 4;
    std::atomic<int> reads{0};
    std::atomic<int> rounds{0};  // rounds begun
    SettingsThread settings({}, [&] {
        if (reads.load() < kReadsPerRound * (rounds.load() + 1)) return false;
        ++rounds;
        return true;
    });
    constexpr int kJudged = 60;
    int judged = 0;
    int flagged = 0;
    for (int i = 0; i < 100 * kJudged && (judged < kJudged || flagged == 0); ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        bool ready = false;
        for (int w = 0; w < oxv_test::kHangGuardMs / 100 && !ready; ++w) ASSERT_EQ(IQSTREAM_WaitForIQDataReady(100, &ready), 0);
        ASSERT_TRUE(ready);
        int got = 0;
        IQSTRMIQINFO info{};
        const int roundsBefore = rounds.load();
        ASSERT_EQ(IQSTREAM_GetIQData(buffer.data(), &got, &info), 0);
        ++reads;
        ASSERT_EQ(got, size) << "a read of a ready stream delivers the buffer size";
        if ((info.acqStatus & IQSTRM_STATUS_FLAGGED_DISCONTINUITY) != 0) {
            ASSERT_GT(roundsBefore, 0) << "a read flagged before any setting changed";
            ++flagged;
            continue;
        }
        std::vector<oxv_test::Cplx> samples;
        for (int k = 0; k < got; ++k) samples.emplace_back(buffer[2 * k], buffer[2 * k + 1]);
        ExpectTheSceneAt(samples, rate, kCentre, "block " + std::to_string(i) + " status " + std::to_string(info.acqStatus));
        ++judged;
    }
    settings.Stop();
    EXPECT_GE(judged, kJudged);
    EXPECT_GT(flagged, 0) << "no read marks the second thread's retunes and level changes";
    // a round's retune and level change flag the read each falls in and maybe the next
    EXPECT_LE(flagged, 3 * rounds.load()) << "reads flagged beyond the second thread's changes";
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IQSTREAM_Stop(), 0);
}

TEST(TuningConcurrency, EverySettingFromASecondThreadBesideEachAcquisition) {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        cases.push_back({Name(unit) + ", IQ blocks", [unit] { OnUnit(unit, IQBlocksBesideSettings); }});
        cases.push_back({Name(unit) + ", spectrum traces", [unit] { OnUnit(unit, TracesBesideSettings); }});
        cases.push_back({Name(unit) + ", IQ stream", [unit] { OnUnit(unit, IQStreamBesideSettings); }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * oxv_test::kHangGuard, 3);
}


// ---- calls that change what a spectrum trace reads between its steps ----

// Where the tone's peak lies in a trace of the settings in force (about the scene's centre).
double ToneBin() {
    Spectrum_Settings s{};
    EXPECT_EQ(SPECTRUM_GetSettings(&s), 0);
    EXPECT_GT(s.actualFreqStepSize, 0.0);
    return (kToneHz - s.actualStartFreq) / s.actualFreqStepSize;
}

// Waits for the trace under way: it is `points` long, and its peak is the tone's, at `bin`.
void ExpectTheToneInTheTrace(int points, double bin, const std::string& what) {
    bool ready = false;
    for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready; ++w) ASSERT_EQ(SPECTRUM_WaitForTraceReady(200, &ready), 0);
    ASSERT_TRUE(ready) << what;
    std::vector<float> trace(4001);
    int n = 0;
    ASSERT_EQ(SPECTRUM_GetTrace(SpectrumTrace1, static_cast<int>(trace.size()), trace.data(), &n), 0);
    ASSERT_EQ(n, points) << what << ": a trace of other settings";
    const auto peak = std::max_element(trace.begin(), trace.begin() + n);
    const double at = static_cast<double>(peak - trace.begin());
    EXPECT_LE(std::abs(at - bin), 2.0) << what << ": the peak at point " << at << ", the tone at " << bin;
    EXPECT_NEAR(*peak, kToneDbm, 6.0) << what;
}

// A call a second caller thread makes between traces: it sets the stepped list aside or stops
// the swept acquisitions, retunes and takes records of its own.
struct TraceInterloper {
    std::string name;
    std::function<void(Unit)> call;
    std::function<void()> before = {};  // on the caller's thread, before the first trace
};

// The ADC power the caller's settings give, measured before the traces.
float g_adcPowerAtTheCallersSettings = 0.0F;

const std::vector<TraceInterloper>& TraceInterlopers() {
    static const std::vector<TraceInterloper> calls{
        {"alignments", [](Unit) { EXPECT_EQ(ALIGN_RunAlignment(), 0); }},
        {"ADC-power self tests",
         [](Unit) {
             bool overRange = true;
             EXPECT_FALSE(std::isnan(EST_readADCPower(1000, &overRange))) << "a reading";
             EXPECT_FALSE(overRange);
         }},
        {"ADC-data self tests", [](Unit unit) { ExpectAdcDataTest(unit); }},
        // A capture between two traces measures at the caller's settings (where the scene's
        // tone is), never at a step of the trace's plan, and whatever record length is set.
        {"calibration ADC powers",
         [](Unit) {
             float dBm = 0.0F;
             EXPECT_EQ(CAL_GP_GetAdcAveragePowerRaw(&dBm), 0);
             EXPECT_NEAR(dBm, g_adcPowerAtTheCallersSettings, 1.0) << "a capture at other settings";
         },
         [] {
             ASSERT_EQ(IQBLK_SetIQRecordLength(1024), 0);  // shorter than the capture
             ASSERT_EQ(CAL_GP_GetAdcAveragePowerRaw(&g_adcPowerAtTheCallersSettings), 0);
         }},
    };
    return calls;
}

// Stepped traces over 500 MHz while a second caller thread makes `call` after every few traces
// (paced by the traces, so that each call falls while one runs): the call comes between two
// traces; every trace shows the tone at its place and level, and every call succeeds.
void TracesBeside(Unit unit, const TraceInterloper& call) {
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());  // the self tests' log
    LengthenCaptureWait();
    SetSpan(500e6);
    if (call.before) {
        call.before();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    const double bin = ToneBin();
    constexpr int kTraces = 12;
    constexpr int kTracesPerCall = 6;
    std::atomic<int> started{0};  // traces under way or done
    std::atomic<bool> done{false};
    int calls = 0;
    std::thread interloper([&] {
        for (; calls < kTraces / kTracesPerCall && !done.load(); ++calls) {
            while (!done.load() && started.load() < kTracesPerCall * calls + 1) std::this_thread::yield();
            if (done.load()) break;
            SCOPED_TRACE(call.name + " " + std::to_string(calls));
            call.call(unit);
        }
    });
    for (int i = 0; i < kTraces; ++i) {
        ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
        ++started;
        ExpectTheToneInTheTrace(801, bin, "trace " + std::to_string(i));
        if (::testing::Test::HasFatalFailure()) break;
    }
    done.store(true);
    interloper.join();
    EXPECT_EQ(calls, kTraces / kTracesPerCall);
    EXPECT_EQ(SPECTRUM_SetEnable(false), 0);
    ExpectToneAtReportedCentre();
    DSPL::EngineeringDir::Set({});
}

// Sets the trace length of the spectrum settings in force.
void SetTraceLength(int points) {
    Spectrum_Settings s{};
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    s.traceLength = points;
    ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
}

// Stepped traces over 500 MHz, each acquired twice with other settings in between (the second
// acquisition while the first trace runs), while a second caller thread changes the IQ-block,
// stream, stepping and level settings: the next plan is made and given to the device between
// two traces, by the caller, so the trace the wait reports is one of the settings of the last
// acquisition, with the tone at its place and level.
void EachAcquisitionTracesItsOwnSettings() {
    SetSpan(500e6);
    SettingsThread settings({"SPECTRUM_SetSettings", "CONFIG_SetCenterFreq"});
    constexpr int kLengths[2] = {801, 1001};
    for (int i = 0; i < 12; ++i) {
        const int first = kLengths[i % 2];
        const int second = kLengths[(i + 1) % 2];
        SetTraceLength(first);
        ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
        SetTraceLength(second);
        const double bin = ToneBin();
        ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
        ExpectTheToneInTheTrace(second, bin, "trace " + std::to_string(i));
        if (::testing::Test::HasFatalFailure()) break;
    }
    settings.Stop();
    EXPECT_EQ(SPECTRUM_SetEnable(false), 0);
}

TEST(TuningConcurrency, ACallThatChangesWhatATraceReadsComesBetweenTraces) {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        for (const TraceInterloper& call : TraceInterlopers()) {
            cases.push_back({Name(unit) + ", " + call.name + " beside traces",
                             [unit, &call] { OnUnit(unit, [unit, &call] { TracesBeside(unit, call); }); }});
        }
        cases.push_back({Name(unit) + ", a run beside a trace", [unit] { OnUnit(unit, EachAcquisitionTracesItsOwnSettings); }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * oxv_test::kHangGuard, 2);
}

}  // namespace
