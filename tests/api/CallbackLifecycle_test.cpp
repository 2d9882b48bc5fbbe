// Lifecycle calls made from inside host callbacks, and resets of a unit that is working.
//
// Each callback kind (on the library's own threads, and the tracking-generator callback that
// runs inside the caller's own call) meets each lifecycle call: disconnect, reset, stop, playback
// open, simulation mode and the stream and recording stops. Made from inside the callback the
// call is refused with a status and changes nothing: the callback returns, the device is still
// there, and the host's own disconnect afterwards ends everything. Calls that start or restart
// what runs (a run, an acquisition, the streams, audio, a VNA measurement, the generator off)
// answer what the same call answers outside a callback in that state, the callback returns and
// the device stays whole. A reset of the connected unit,
// or its loss, while it acquires, streams IQ to a reader or records IF stops all of it, and the
// disconnect that follows comes back. Every row runs in a child process of its own under a hang guard; under
// the sanitizers a report ends the child, and a leak fails the row.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "base/LockDiscipline.h"
#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "emulator/LargerTg.h"
#include "device/DataManager.h"
#include "oxv100/Calibration100.h"
#include "oxv200/calibration/Calibration200.h"
#include "shared/FlashCacheManager.h"
#include "support/CompactCalibration.h"
#include "support/SceneUnits.h"
#include "support/ChildCase.h"
#include "support/Recording.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"
#include "support/VnaCustomRequest.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#if defined(__SANITIZE_THREAD__)
// A race report ends the child, so it fails the row it came in.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1"; }
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Hang guards only: the suite's bound for one wait, and for a row of several.
constexpr std::chrono::milliseconds kWait = oxv_test::kHangGuard;
constexpr std::chrono::milliseconds kRowLimit = 2 * oxv_test::kHangGuard;
constexpr std::size_t kParallelRows = 4;
// What a lifecycle call answers from inside a callback ("Failed": it is not done).
constexpr ReturnStatus kRefused = 3004;

// ---- what the callback does ----

// The lifecycle call a callback makes the first time it is called, and what came of it.
std::atomic<ReturnStatus (*)()> g_call{nullptr};
std::atomic<ReturnStatus> g_status{-1};
std::atomic<bool> g_returned{false};
fs::path g_recording;  // the recording PLAYBACK_OpenDiskFile opens

// Set by a row before it arms a callback kind: lengthens what the kind starts.
std::function<void()> g_lengthen;

// What a callback does on every call (for the rows that need more than one call).
std::atomic<void (*)()> g_each{nullptr};

void CallOnce() {
    if (void (*each)() = g_each.load()) each();
    ReturnStatus (*call)() = g_call.exchange(nullptr);
    if (call == nullptr) return;
    g_status = call();
    g_returned = true;
}

void OnBool(bool) { CallOnce(); }
void OnVoid() { CallOnce(); }
void OnPosition(int) { CallOnce(); }
void OnAudio(int16_t*, uint16_t) { CallOnce(); }
void OnVnaCalibrationStatus(ReturnStatus, unsigned short, float) { CallOnce(); }
void OnVnaFrequency(ReturnStatus, unsigned short, float, unsigned int, double*, double*, double*) { CallOnce(); }
void OnVnaDistance(ReturnStatus, unsigned int, double*, double*, double*) { CallOnce(); }
void OnAudioDebug(uint64_t, uint64_t) { CallOnce(); }
// Not dealt with: the acquisition ends with its transfer error.
bool OnFrameReadError() {
    CallOnce();
    return false;
}

struct LifecycleCall {
    const char* name;
    ReturnStatus (*call)();
};

const std::vector<LifecycleCall>& LifecycleCalls() {
    static const std::vector<LifecycleCall> calls{
        {"Disconnect", [] { return DEVICE_Disconnect(); }},
        {"Reset", [] { return DEVICE_Reset(0); }},
        {"Stop", [] { return DEVICE_Stop(); }},
        {"PlaybackOpen", [] { return PLAYBACK_OpenDiskFile(g_recording.wstring().c_str(), 0, 100, 0.0, false, false); }},
        {"SimMode", [] { return SetSimMode(); }},
        {"IQStreamStop", [] { return IQSTREAM_Stop(); }},
        {"IFStreamStop", [] { return IFSTREAM_SetEnable(false); }},
        {"AudioStop", [] { return AUDIO_StopAudio(); }},
    };
    return calls;
}

// Calls that start, or start again, what may be running on the callback's own thread: each
// answers exactly what StartAnswers says, the callback returns and the device stays whole.
const std::vector<LifecycleCall>& RestartCalls() {
    static const std::vector<LifecycleCall> calls{
        {"Run", [] { return DEVICE_Run(); }},
        {"AcquireIQ", [] { return IQBLK_AcquireIQData(); }},
        {"IQStreamStart", [] { return IQSTREAM_Start(); }},
        {"IFStreamEnable", [] { return IFSTREAM_SetEnable(true); }},
        {"AudioStart", [] { return AUDIO_StartAudio(); }},
        {"VnaStartMeasurement", [] { return VNA_StartMeasureReflectionCoef(); }},
        {"GeneratorOff", [] { return TRKGEN_SetEnable(false); }},
    };
    return calls;
}

// ---- the session of one row ----

enum class Where { Compact, Larger, Playback };

// The compact unit's factory calibration, for the rows that align it (its alignment normalizes
// against it): measured on a unit of its own by the parent before the rows' children start.
const std::map<int, std::vector<std::uint8_t>>* g_compactCalibration = nullptr;

struct Session {
    Session() {
        fs::create_directories(work);
        OXV_API::FlashCacheManager::SetCacheRootOverride(temp.path() / "cache");
        g_recording = temp.path() / "replay.zqf";
    }
    ~Session() { DEVICE_Disconnect(); }

    bool Enter(Where where) {
        if (where == Where::Playback) {
            if (!oxv_test::WriteRecording(g_recording, 400)) {
                ADD_FAILURE() << "the recording to replay could not be written";
                return false;
            }
            const ReturnStatus status = PLAYBACK_OpenDiskFile(g_recording.wstring().c_str(), 0, 100, 0.0, false, false);
            EXPECT_EQ(status, 0) << "playback open";
            return status == 0 && RecordIFStreamHere();
        }
        auto description = where == Where::Compact
                               ? oxv_emu::Compact("B790001")
                               : oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 8, "C790001");
        description.pacing = oxv_emu::Pacing::RealTime;
        description.pacingSpeed = 0.25;  // room for a loaded machine
        if (where == Where::Compact && g_compactCalibration != nullptr) {
            for (const auto& [id, data] : *g_compactCalibration) description.calibrationBlocks[id] = data;
        }
        // the scene at the unit's input (the alignment measures the unit's own references)
        description.rfScene = oxv_emu::RfScene{{{oxv_test::scene::kToneHz, oxv_test::scene::kToneDbm, 0.3}}, -160.0};
        unit = usb.Plug(description);
        if (where == Where::Larger) oxv_test::scene::SetHealthyLargerLevels(*unit, "C790001");
        if (!oxv_test::WriteRecording(g_recording, 64)) {
            ADD_FAILURE() << "the recording PLAYBACK_OpenDiskFile opens could not be written";
            return false;
        }
        const ReturnStatus status = DEVICE_Connect(0);
        EXPECT_EQ(status, 0) << "connect";
        if (status != 0) return false;
        // the alignment's captures wait as long as the hang guard: the unit runs at a quarter of
        // real time, and a loaded machine or a sanitizer build is slower still
        OXV_API::CalibrationBase* cal = OXV_API::cDataManager::use()->getCalibration();
        if (auto* larger = dynamic_cast<OXV200_API::cCalibration200*>(cal)) larger->SetCaptureWaitMs(oxv_test::kHangGuardMs);
        if (auto* compact = dynamic_cast<OXV100_API::cCalibration100*>(cal)) {
            compact->SetCaptureWaitMsForTesting(oxv_test::kHangGuardMs);
        }
        return RecordIFStreamHere();
    }

    // An IF stream a row starts (IFStreamEnable) records into the row's directory, never into
    // the working directory.
    bool RecordIFStreamHere() {
        const ReturnStatus status = IFSTREAM_SetDiskFilePath(work.c_str());
        EXPECT_EQ(status, 0) << "IF stream directory";
        return status == 0 && IFSTREAM_SetDiskFilenameBase("if") == 0;
    }

    oxv_test::TempDir temp;
    fs::path work = temp.path() / "work";
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

// Whether `done` holds before the hang guard's time.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void ExpectNoLeak() {
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaked memory";
#endif
}

// A block acquisition that keeps frames flowing (the producer's and the playback's threads run).
void AcquireBlocks() {
    EXPECT_EQ(IQBLK_SetIQRecordLength(100000), 0);
    EXPECT_EQ(DEVICE_Run(), 0);
}

// An IQ stream to the client: frames are wanted until it stops.
void StreamIQ() {
    EXPECT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
    EXPECT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
    EXPECT_EQ(IQSTREAM_SetIQDataBufferSize(8192), 0);
    EXPECT_EQ(IQSTREAM_Start(), 0);
    EXPECT_EQ(DEVICE_Run(), 0);
}

// Audio demodulated (muted) from the running unit.
void PlayAudio() {
    EXPECT_EQ(AUDIO_SetMute(true), 0);
    EXPECT_EQ(AUDIO_StartAudio(), 0);
    EXPECT_EQ(DEVICE_Run(), 0);
}

// The VNA worker measures one standard of a user calibration (and calls back per frequency and
// at the end).
uint64_t g_calibration = 0;  // the calibration CalibrateOneStandard measures into
ReturnStatus CalibrateTheStandard() { return VNA_CalibrateStandard(g_calibration, 0); }
void CalibrateOneStandard() {
    uint64_t& handle = g_calibration;
    ASSERT_EQ(VNA_CreateCalibration(&handle), 0);
    static std::vector<double> f{100e6, 200e6, 300e6, 400e6};
    VNASweepAcqInfo request{0, 50e3, static_cast<uint32_t>(f.size()), f.data(), 0, VNA_USERCAL_CUSTOM};
    VNA_OnePortCal_CalKitInfo kit{};
    kit.shortOffsetZ0 = kit.openOffsetZ0 = 50.0;
    ASSERT_EQ(VNA_InitializeCalibration(handle, &request, &kit, 3), 0);
    EXPECT_EQ(VNA_CalibrateStandard(handle, 0), 0);
}

// A user calibration of the three standards on the emulated bridge, then a measurement that
// sweeps repeatedly (and calls back per frequency, per sweep with distances, and at each end).
void MeasureReflection(Session& s) {
    static std::atomic<int> calibrated{0};
    calibrated = 0;
    static uint64_t handle = 0;
    static oxv_test::ElevenPointCustomRequest cal;
    ASSERT_EQ(VNA_RegisterCalibrationCompleteCallback([] { calibrated.fetch_add(1); }), 0);
    ASSERT_EQ(VNA_CreateCalibration(&handle), 0);
    ASSERT_EQ(VNA_InitializeCalibration(handle, &cal.request, &cal.kit, 3), 0);
    const std::complex<double> standards[] = {{1.0, 0.0}, {-1.0, 0.0}, {0.0, 0.0}};
    for (int standard = 0; standard < 3; ++standard) {
        s.unit->With([&](oxv_emu::DeviceModel& m) { m.TrackingGenerator()->SetDutReflection(standards[standard]); });
        ASSERT_EQ(VNA_CalibrateStandard(handle, standard), 0);
        ASSERT_TRUE(WaitUntil([&] { return calibrated.load() == standard + 1; })) << "standard " << standard;
    }
    VNAMsmtCtrlResultStatus status{};
    status.velocityFactor = 0.66;
    status.dtfWindow = VNA_DTF_WINDOW_HANN;
    ASSERT_EQ(VNA_InitializeMeasurement(&status, &cal.request, handle), 0);
    ASSERT_EQ(VNA_StartMeasureReflectionCoef(), 0);
}

// ---- the callback kinds ----

struct CallbackKind {
    std::string name;
    std::vector<Where> where;
    // Registers the callback and starts what calls it.
    std::function<void(Session&)> arm;
    // The stop of the callback's own activity made from another thread, and its name in
    // LifecycleCalls() when that stop is allowed from inside the callback too (it then only
    // requests the stop); null and empty for none.
    ReturnStatus (*stop)() = nullptr;
    std::string ownStop = {};
    // Whether the callback runs inside the host's own call (on the caller's thread).
    bool onCallersThread = false;
    // Whether `stop` waits for the callback's thread (a replay's stop leaves its position
    // thread and its finished transfer thread running).
    bool stopWaitsForIt = true;
    // Whether the unit is gone once the callback is called (the host's calls and those that
    // reach the instrument then answer 3002).
    bool unitLost = false;
};

const std::vector<CallbackKind>& CallbackKinds() {
    static const std::vector<CallbackKind> kinds{
        {"IFRecordingState",
         {Where::Compact, Where::Larger},
         [](Session& s) {
             EXPECT_EQ(RegisterStreamADCStateChangeCallback(&OnBool), 0);
             EXPECT_EQ(IFSTREAM_SetOutputConfiguration(IFSOD_FILE_ZQF), 0);
             EXPECT_EQ(IFSTREAM_SetDiskFilePath(s.work.c_str()), 0);
             EXPECT_EQ(IFSTREAM_SetDiskFilenameBase("if"), 0);
             EXPECT_EQ(IFSTREAM_SetDiskFileLength(200), 0);
             EXPECT_EQ(IFSTREAM_SetDiskFileCount(1), 0);
             if (g_lengthen) g_lengthen();
             EXPECT_EQ(IFSTREAM_SetEnable(true), 0);
             EXPECT_EQ(DEVICE_Run(), 0);
         },
         [] { return IFSTREAM_SetEnable(false); },
         "IFStreamStop"},
        {"IQStreamWriteStatus",
         {Where::Compact, Where::Larger},
         [](Session& s) {
             const std::string base = (s.work / "iq").string();
             EXPECT_EQ(IQSTREAM_SetDiskFileWriteStatusCallback(&OnBool), 0);
             EXPECT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
             EXPECT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_FILE_SIQ, IQSODT_INT16), 0);
             EXPECT_EQ(IQSTREAM_SetDiskFilenameBase(base.c_str()), 0);
             EXPECT_EQ(IQSTREAM_SetDiskFilenameSuffix(-2), 0);
             EXPECT_EQ(IQSTREAM_SetDiskFileLength(100), 0);
             if (g_lengthen) g_lengthen();
             EXPECT_EQ(IQSTREAM_Start(), 0);
             EXPECT_EQ(DEVICE_Run(), 0);
         },
         [] { return IQSTREAM_Stop(); },
         "IQStreamStop"},
        {"AudioData",
         {Where::Compact},
         [](Session&) {
             EXPECT_EQ(AUDIO_RegisterDataCallback(&OnAudio), 0);
             PlayAudio();
         },
         [] { return AUDIO_StopAudio(); }},
        {"TrackingGeneratorEnable",
         {Where::Larger},
         [](Session&) {
             EXPECT_EQ(SetTgEnableChangeCallback(&OnVoid), 0);
             EXPECT_EQ(TRKGEN_SetEnable(true), 0);
         },
         [] { return TRKGEN_SetEnable(false); },
         "",
         true},
        {"VnaCalibrationStatus",
         {Where::Larger},
         [](Session&) {
             EXPECT_EQ(VNA_RegisterCalibrationStatusCallback(&OnVnaCalibrationStatus), 0);
             CalibrateOneStandard();
         },
         [] { return VNA_CancelCalibration(); }},
        {"VnaCalibrationComplete",
         {Where::Larger},
         [](Session&) {
             EXPECT_EQ(VNA_RegisterCalibrationCompleteCallback(&OnVoid), 0);
             CalibrateOneStandard();
         },
         [] { return VNA_CancelCalibration(); }},
        {"VnaMeasurementFrequency",
         {Where::Larger},
         [](Session& s) {
             EXPECT_EQ(VNA_RegisterMeasurementFrequencyCallback(&OnVnaFrequency), 0);
             MeasureReflection(s);
         },
         [] { return VNA_StopMeasurement(); }},
        {"VnaMeasurementDistance",
         {Where::Larger},
         [](Session& s) {
             EXPECT_EQ(VNA_RegisterMeasurementDistanceCallback(&OnVnaDistance), 0);
             MeasureReflection(s);
         },
         [] { return VNA_StopMeasurement(); }},
        {"VnaMeasurementComplete",
         {Where::Larger},
         [](Session& s) {
             EXPECT_EQ(VNA_RegisterMeasurementCompleteCallback(&OnBool), 0);
             MeasureReflection(s);
         },
         [] { return VNA_StopMeasurement(); }},
        {"AudioDebug",
         {Where::Compact},
         [](Session&) {
             EXPECT_EQ(AUDIO_RegisterDebugCallback(&OnAudioDebug), 0);
             PlayAudio();
         },
         [] { return AUDIO_StopAudio(); }},
        {"FrameReadError",
         {Where::Compact, Where::Larger},
         [](Session& s) {
             const DataTransferEvents events{&OnFrameReadError};
             EXPECT_EQ(SetDataTransferEventCallbacks(&events), 0);
             StreamIQ();
             // the unit is lost while frames flow: the transfers cannot be submitted again
             const std::uint64_t before = s.unit->FramesSent();
             EXPECT_TRUE(WaitUntil([&] { return s.unit->FramesSent() > before; })) << "frames flow before";
             s.usb.Unplug(s.unit);
         },
         [] { return DEVICE_Stop(); },
         "",
         false,
         true,
         true},
        {"PlaybackPosition",
         {Where::Playback},
         [](Session&) {
             EXPECT_EQ(PLAYBACK_RegisterPositionCallback(&OnPosition), 0);
             AcquireBlocks();
         },
         [] { return DEVICE_Stop(); },
         "",
         false,
         false},
        {"PlaybackCompleted",
         {Where::Playback},
         [](Session&) {
             EXPECT_EQ(PLAYBACK_RegisterCompletedCallback(&OnVoid), 0);
             AcquireBlocks();
         },
         [] { return DEVICE_Stop(); },
         "",
         false,
         false},
    };
    return kinds;
}

const char* WhereName(Where w) {
    switch (w) {
        case Where::Compact: return "Compact";
        case Where::Larger: return "Larger";
        case Where::Playback: return "Playback";
    }
    return "?";
}

// What a start made inside a callback answers: it runs like any control call (0), except
// where the unit has nothing to start (no generator or network analyser on the compact
// unit and in a replay: 9901), what it starts is the callback's own activity (a recording
// from its own writer: 1202; a network-analyser measurement from a network-analyser
// callback, which runs on the measurement's thread: 3004), a recording in a replay (3105), and
// a network-analyser measurement that was never set up, and a recording once the unit is
// lost (3004).
ReturnStatus StartAnswers(const CallbackKind& kind, Where where, const std::string& call) {
    const bool larger = where == Where::Larger;
    if (call == "GeneratorOff") return larger ? 0 : 9901;
    if (call == "VnaStartMeasurement") return larger ? kRefused : 9901;
    if (call == "IFStreamEnable") {
        if (kind.name == "IFRecordingState") return 1202;
        if (where == Where::Playback) return 3105;
        if (kind.unitLost) return kRefused;
    }
    return 0;
}

// The lifecycle call from inside the callback is refused and changes nothing; the host's own
// disconnect afterwards ends everything, and nothing leaks.
void CallFromInsideCallback(const CallbackKind& kind, Where where, const LifecycleCall& lifecycle, bool refused) {
    {
        Session s;
        ASSERT_TRUE(s.Enter(where)) << "the row's session";
        g_call = lifecycle.call;
        kind.arm(s);
        ASSERT_TRUE(WaitUntil([] { return g_returned.load(); })) << "the callback made its call and returned";
        // a stop of the callback's own activity only requests it (0); any other is refused
        const ReturnStatus expected =
            refused ? (kind.ownStop == lifecycle.name ? 0 : kRefused) : StartAnswers(kind, where, lifecycle.name);
        EXPECT_EQ(g_status.load(), expected) << lifecycle.name << " from inside the callback";
        double center = 0.0;
        EXPECT_EQ(CONFIG_GetCenterFreq(&center), 0) << "the device is still there";
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
    ExpectNoLeak();
}

// Each callback kind meets each call of the table, in a child process of its own.
void ExpectEachFromInsideEachCallback(const std::vector<LifecycleCall>& calls, bool refused) {
    std::vector<oxv_test::ChildCase> rows;
    for (const CallbackKind& kind : CallbackKinds()) {
        for (const Where where : kind.where) {
            for (const LifecycleCall& call : calls) {
                rows.push_back({kind.name + " / " + WhereName(where) + " / " + call.name,
                                [&kind, where, &call, refused] { CallFromInsideCallback(kind, where, call, refused); }});
            }
        }
    }
    oxv_test::ExpectEachPassesInChild(rows, kRowLimit, kParallelRows);
}

TEST(CallbackLifecycle, LifecycleCallsFromInsideEachCallbackAreRefused) {
    ExpectEachFromInsideEachCallback(LifecycleCalls(), true);
}

TEST(CallbackLifecycle, StartsFromInsideEachCallbackReturnAndLeaveTheDeviceWhole) {
    ExpectEachFromInsideEachCallback(RestartCalls(), false);
}

// ---- the callback rule: a control call inside a callback beside a host thread's control call ----

// Inside each callback kind, one control call of each family, while a host thread stops, starts
// or restarts the callback's activity, restarts the run, or makes an unrelated long control call
// once per family (a supply switch that settles 5 s, an alignment). One rule decides each call's
// answer: 3004 exactly when the host's call waits for the callback's thread (a stop that joins
// it; a network-analyser start, which ends the analyser's run under way first; DEVICE_Stop and
// the alignment, which stops the run first, for the frame producer's thread; the alignment, which
// stops a network-analyser measurement for its length and waits for a calibration under way to
// end, for the analyser's), at once or as soon
// as that wait begins; otherwise the call waits its turn and answers what it answers alone: 0,
// and 3002 for a call that reaches a unit that is gone (the frame-read error's: after a settle
// it is 3002, beside an alignment 3004, which joins that thread). The generator's callback runs
// inside the host's own SetTgEnable: its calls are the holder's own and answer 0 always. A
// replay's stop waits for neither of its callbacks' threads: their calls answer 0 after it.
struct Family {
    const char* name;
    ReturnStatus (*call)();
    bool reachesInstrument;  // an exchange with the unit (3002 once it is gone)
};
const std::vector<Family>& Families() {
    static const std::vector<Family> families{
        {"CONFIG", [] { return CONFIG_SetReferenceLevel(-10.0); }, true},
        {"TRIG", [] { return TRIG_SetIFPowerTriggerLevel(-20.0); }, false},
        {"AUDIO", [] { return AUDIO_SetVolume(0.5f); }, false},
        {"IQBLK", [] { return IQBLK_SetIQRecordLength(4096); }, false},
        {"SPECTRUM", [] { return SPECTRUM_SetDefault(); }, false},
        {"REFTIME", [] { return REFTIME_SetReferenceTime(1'700'000'000, 0, 1); }, false},
    };
    return families;
}

// What the host thread does while the callback makes its calls: it stops, starts or restarts
// the callback's activity, restarts the run (DEVICE_Stop, DEVICE_Run), or makes an unrelated
// long control call (a supply switch that settles, an alignment) once per family.
enum class Host { StopsTheActivity, StartsTheActivity, RestartsTheActivity, RestartsTheRun, Settles, Aligns };

const char* HostName(Host host) {
    switch (host) {
        case Host::StopsTheActivity: return "stops the activity";
        case Host::StartsTheActivity: return "starts the activity";
        case Host::RestartsTheActivity: return "restarts the activity";
        case Host::RestartsTheRun: return "restarts the run";
        case Host::Settles: return "settles a supply";
        case Host::Aligns: return "aligns";
    }
    return "?";
}

bool MakesLongCalls(Host host) { return host == Host::Settles || host == Host::Aligns; }

// The start of each callback kind's activity made from another thread: what it answers while
// the activity runs and right after the kind's stop (the second half of a restart), and whether
// it waits for the callback's thread. A recording or a stream already running answers at once
// (1202 and 0) and a run already running answers 0 (with the unit lost too: it sends nothing);
// a network-analyser calibration or measurement started again first ends the one under way,
// waiting for the analyser's thread. The general restart of the run: what DEVICE_Stop and
// DEVICE_Run answer and whether either waits for the callback's thread (only the frame
// producer's thread, which reports the read error, is joined by the stop).
struct ActivityStart {
    ReturnStatus (*start)();
    ReturnStatus whileRunning;
    ReturnStatus afterStop;
    bool waitsForIt;
    ReturnStatus runStop;
    ReturnStatus runStart;
    bool runRestartWaitsForIt;
    // Whether an alignment waits for the callback's thread: it stops the run first, as
    // DEVICE_Stop does, stops a network-analyser measurement for its length and waits for a
    // network-analyser calibration under way to end.
    bool alignmentWaitsForIt;
};

const ActivityStart& StartOf(const CallbackKind& kind) {
    static const ActivityStart ifRecording{[] { return IFSTREAM_SetEnable(true); }, 1202, 0, false, 0, 0, false, false};
    static const ActivityStart iqStream{[] { return IQSTREAM_Start(); }, 0, 0, false, 0, 0, false, false};
    static const ActivityStart audio{[] { return AUDIO_StartAudio(); }, 0, 0, false, 0, 0, false, false};
    static const ActivityStart generator{[] { return TRKGEN_SetEnable(true); }, 0, 0, false, 0, 0, false, false};
    static const ActivityStart calibration{&CalibrateTheStandard, 0, 0, true, 0, 0, false, true};
    static const ActivityStart measurement{[] { return VNA_StartMeasureReflectionCoef(); }, 0, 0, true, 0, 0, false, true};
    static const ActivityStart frames{[] { return DEVICE_Run(); }, 0, 3002, false, 3002, 3002, true, true};
    static const ActivityStart replay{[] { return DEVICE_Run(); }, 0, 0, false, 0, 0, false, false};
    const std::string& n = kind.name;
    if (n == "IFRecordingState") return ifRecording;
    if (n == "IQStreamWriteStatus") return iqStream;
    if (n == "AudioData" || n == "AudioDebug") return audio;
    if (n == "TrackingGeneratorEnable") return generator;
    if (n == "VnaCalibrationStatus" || n == "VnaCalibrationComplete") return calibration;
    if (n.rfind("VnaMeasurement", 0) == 0) return measurement;
    if (n == "FrameReadError") return frames;
    if (n.rfind("Playback", 0) == 0) return replay;
    ADD_FAILURE() << "no start for the callback kind " << n;
    static const ActivityStart none{nullptr, -1, -1, false, -1, -1, false, false};
    return none;
}

std::atomic<Host> g_host{Host::StopsTheActivity};
std::atomic<bool> g_onCallersThread{false};
std::atomic<bool> g_entered{false};
std::atomic<int> g_hostStep{-1};  // the family whose long host call is under way
std::atomic<int> g_hostStepReturned{-1};  // the family whose long host call returned last
std::atomic<bool> g_hostStopped{false};  // the host's stop, start or restart returned
std::atomic<int> g_familiesDone{0};
std::atomic<bool> g_insideReturned{false};
std::vector<ReturnStatus> g_insideStatus;  // written by the callback before g_familiesDone counts it
std::vector<int> g_turnNotSeen;            // the families whose moment never came (written likewise)

void FamiliesInside() {
    if (g_entered.exchange(true)) return;
    const std::thread::id self = std::this_thread::get_id();
    OXV_API::CallerLock& caller = OXV_API::CallerLock::Instance();
    const auto& families = Families();
    for (int i = 0; i < static_cast<int>(families.size()); ++i) {
        // the moment: the host's call waits for this thread, or the host's stop, start or
        // restart returned without waiting for it, or the host's long call is under way
        const bool moment = g_onCallersThread.load() ||
                            WaitUntil([&] {
                                return caller.HolderWaitsFor(self) ||
                                       (!MakesLongCalls(g_host.load())
                                            ? g_hostStopped.load()
                                            : g_hostStep.load() == i &&
                                                  (caller.HeldElsewhere() || g_hostStepReturned.load() == i));
                            });
        if (!moment) g_turnNotSeen.push_back(i);
        g_insideStatus[static_cast<std::size_t>(i)] = families[static_cast<std::size_t>(i)].call();
        g_familiesDone.fetch_add(1);
    }
    g_insideReturned = true;
}

// The host's unrelated long control calls.
ReturnStatus LongControlCall() { return Set3_3VEn(1); }
ReturnStatus LongControlCall(Host host) { return host == Host::Aligns ? ALIGN_RunAlignment() : LongControlCall(); }

void FamiliesInsideBesideTheHost(const CallbackKind& kind, Where where, Host host) {
    {
        Session s;
        ASSERT_TRUE(s.Enter(where)) << "the row's session";
        const auto& families = Families();
        const ActivityStart& start = StartOf(kind);
        ASSERT_NE(start.start, nullptr);
        g_insideStatus.assign(families.size(), -1);
        g_host = host;
        g_onCallersThread = kind.onCallersThread;
        g_each = &FamiliesInside;
        kind.arm(s);
        ASSERT_TRUE(WaitUntil([] { return g_entered.load(); })) << "the callback is called";
        const ReturnStatus stopAnswer = kind.unitLost ? 3002 : 0;
        // a replay has nothing to align (1207 at once: the calls inside answer after it)
        const ReturnStatus longCallAnswer = host == Host::Aligns && where == Where::Playback ? 1207 : stopAnswer;
        bool refused = false;
        switch (host) {
            case Host::StopsTheActivity:
                EXPECT_EQ(kind.stop(), stopAnswer) << "the host's stop";
                refused = kind.stopWaitsForIt;
                break;
            case Host::StartsTheActivity:
                EXPECT_EQ(start.start(), start.whileRunning) << "the host's start";
                refused = start.waitsForIt;
                break;
            case Host::RestartsTheActivity:
                EXPECT_EQ(kind.stop(), stopAnswer) << "the host's stop";
                EXPECT_EQ(start.start(), start.afterStop) << "the host's start after its stop";
                refused = kind.stopWaitsForIt;
                break;
            case Host::RestartsTheRun:
                EXPECT_EQ(DEVICE_Stop(), start.runStop) << "the host's DEVICE_Stop";
                EXPECT_EQ(DEVICE_Run(), start.runStart) << "the host's DEVICE_Run";
                refused = start.runRestartWaitsForIt;
                break;
            case Host::Aligns:
                refused = start.alignmentWaitsForIt;
                [[fallthrough]];
            case Host::Settles:
                for (int i = 0; i < static_cast<int>(families.size()); ++i) {
                    g_hostStep = i;
                    EXPECT_EQ(LongControlCall(host), longCallAnswer) << "the host's long call beside " << families[i].name;
                    g_hostStepReturned = i;
                    ASSERT_TRUE(WaitUntil([&] { return g_familiesDone.load() > i; }))
                        << families[i].name << " inside returned";
                }
                break;
        }
        g_hostStopped = true;
        ASSERT_TRUE(WaitUntil([] { return g_insideReturned.load(); })) << "the callback returned";
        EXPECT_TRUE(g_turnNotSeen.empty()) << "the host's call never came to wait for the callback's thread, "
                                              "or never held the caller lock, for family " << g_turnNotSeen.front();
        refused = refused && !kind.onCallersThread;
        for (std::size_t i = 0; i < families.size(); ++i) {
            const ReturnStatus expected = refused ? kRefused : kind.unitLost && families[i].reachesInstrument ? 3002 : 0;
            EXPECT_EQ(g_insideStatus[i], expected) << families[i].name << " inside the callback";
        }
        g_each = nullptr;
        double center = 0.0;
        EXPECT_EQ(CONFIG_GetCenterFreq(&center), 0) << "the device is still there";
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
    ExpectNoLeak();
}

void ExpectFamiliesInsideEachCallback(Host host) {
    if (host == Host::Aligns) g_compactCalibration = &oxv_test::CompactCalibrationBlocks();
    std::vector<oxv_test::ChildCase> rows;
    for (const CallbackKind& kind : CallbackKinds()) {
        for (const Where where : kind.where) {
            rows.push_back({kind.name + " / " + WhereName(where),
                            [&kind, where, host] { FamiliesInsideBesideTheHost(kind, where, host); }});
        }
    }
    std::printf("callback matrix: %zu callback kinds (%zu rows with their units) x %zu families, host %s\n",
                CallbackKinds().size(), rows.size(), Families().size(), HostName(host));
    oxv_test::ExpectEachPassesInChild(rows, kRowLimit, kParallelRows);
}

TEST(CallbackRule, EachFamilyInsideEachCallbackIsRefusedWhileTheHostStopsItsActivity) {
    ExpectFamiliesInsideEachCallback(Host::StopsTheActivity);
}

// A recording that ended by itself is started again while its writer, which holds the
// recording's start-stop lock for its life, reports the end: the restart waits for that lock,
// so each call inside is refused, the callback returns, and the restart records afresh.
void OnRecordingState(bool active) {
    if (!active) FamiliesInside();
}

TEST(CallbackRule, EachFamilyInsideTheRecordingEndIsRefusedWhileTheHostRestartsIt) {
    std::vector<oxv_test::ChildCase> rows;
    for (const Where where : {Where::Compact, Where::Larger}) {
        rows.push_back({WhereName(where), [where] {
                            {
                                Session s;
                                ASSERT_TRUE(s.Enter(where)) << "the row's session";
                                g_insideStatus.assign(Families().size(), -1);
                                g_host = Host::StopsTheActivity;
                                EXPECT_EQ(RegisterStreamADCStateChangeCallback(&OnRecordingState), 0);
                                EXPECT_EQ(IFSTREAM_SetOutputConfiguration(IFSOD_FILE_ZQF), 0);
                                EXPECT_EQ(IFSTREAM_SetDiskFileLength(200), 0);
                                EXPECT_EQ(IFSTREAM_SetDiskFileCount(1), 0);
                                EXPECT_EQ(IFSTREAM_SetEnable(true), 0);
                                EXPECT_EQ(DEVICE_Run(), 0);
                                ASSERT_TRUE(WaitUntil([] { return g_entered.load(); })) << "the recording ended";
                                EXPECT_EQ(IFSTREAM_SetEnable(true), 0) << "the restart";
                                g_hostStopped = true;
                                ASSERT_TRUE(WaitUntil([] { return g_insideReturned.load(); })) << "the callback returned";
                                EXPECT_TRUE(g_turnNotSeen.empty()) << "the restart never waited for the writer";
                                for (std::size_t i = 0; i < Families().size(); ++i) {
                                    EXPECT_EQ(g_insideStatus[i], kRefused) << Families()[i].name << " inside the callback";
                                }
                                bool active = false;
                                EXPECT_TRUE(WaitUntil([&] { return IFSTREAM_GetActiveStatus(&active) == 0 && active; }))
                                    << "the restarted recording runs";
                                EXPECT_EQ(IFSTREAM_SetEnable(false), 0);
                                EXPECT_EQ(DEVICE_Disconnect(), 0);
                            }
                            ExpectNoLeak();
                        }});
    }
    oxv_test::ExpectEachPassesInChild(rows, kRowLimit, kParallelRows);
}

TEST(CallbackRule, EachFamilyInsideEachCallbackBesideTheHostStartingItsActivity) {
    ExpectFamiliesInsideEachCallback(Host::StartsTheActivity);
}

TEST(CallbackRule, EachFamilyInsideEachCallbackBesideTheHostRestartingItsActivity) {
    ExpectFamiliesInsideEachCallback(Host::RestartsTheActivity);
}

TEST(CallbackRule, EachFamilyInsideEachCallbackBesideTheHostRestartingTheRun) {
    ExpectFamiliesInsideEachCallback(Host::RestartsTheRun);
}

TEST(CallbackRule, EachFamilyInsideEachCallbackWaitsItsTurnBehindASettle) {
    ExpectFamiliesInsideEachCallback(Host::Settles);
}

TEST(CallbackRule, EachFamilyInsideEachCallbackWaitsItsTurnBehindAnAlignment) {
    ExpectFamiliesInsideEachCallback(Host::Aligns);
}

// The RF settings-changed callback is stored and never called: a control call of each family,
// a retune, a long call and a run started, stopped and started again each answer exactly what
// they answer without it, and it is never called.
std::atomic<int> g_settingsChangedCalls{0};
void OnSettingsChanged(const char*, double) { g_settingsChangedCalls.fetch_add(1); }

TEST(CallbackRule, TheRFSettingsChangedCallbackIsStoredAndNeverCalled) {
    std::vector<oxv_test::ChildCase> rows;
    for (const Where where : {Where::Compact, Where::Larger}) {
        rows.push_back({WhereName(where), [where] {
                            {
                                Session s;
                                ASSERT_TRUE(s.Enter(where)) << "the row's session";
                                EXPECT_EQ(RF_RegisterSettingsChangedCallback(&OnSettingsChanged), 0);
                                for (const Family& family : Families()) {
                                    EXPECT_EQ(family.call(), 0) << family.name;
                                }
                                EXPECT_EQ(CONFIG_SetCenterFreq(1.5e9), 0);
                                EXPECT_EQ(LongControlCall(), 0);
                                AcquireBlocks();
                                EXPECT_EQ(DEVICE_Stop(), 0);
                                EXPECT_EQ(DEVICE_Run(), 0) << "the restart";
                                bool ready = false;
                                EXPECT_TRUE(WaitUntil([&] { return IQBLK_WaitForIQDataReady(100, &ready) == 0 && ready; }))
                                    << "the restarted run delivers";
                                EXPECT_EQ(DEVICE_Stop(), 0);
                                EXPECT_EQ(g_settingsChangedCalls.load(), 0) << "the RF settings-changed callback was called";
                                EXPECT_EQ(DEVICE_Disconnect(), 0);
                            }
                            ExpectNoLeak();
                        }});
    }
    oxv_test::ExpectEachPassesInChild(rows, kRowLimit, kParallelRows);
}

// The stops allowed from the callback of the activity they stop: each answers 0 and the
// activity ends (the recordings are made long enough not to end by themselves meanwhile).
TEST(CallbackLifecycle, EachAllowedStopFromItsOwnCallbackStops) {
    struct OwnStop {
        std::string kind;
        ReturnStatus (*stop)();
        // Makes the activity last well past the hang guard's wait once armed (at a quarter of
        // real time, 20 s of recording take 80 s), so that it ends only by the stop.
        std::function<void()> lengthen;
        std::function<bool()> ended;  // null: the status is all there is to see
    };
    const std::vector<OwnStop> stops{
        {"IFRecordingState", [] { return IFSTREAM_SetEnable(false); },
         [] { EXPECT_EQ(IFSTREAM_SetDiskFileLength(20000), 0); },
         [] {
             bool active = true;
             return IFSTREAM_GetActiveStatus(&active) == 0 && !active;
         }},
        {"IQStreamWriteStatus", [] { return IQSTREAM_Stop(); },
         [] { EXPECT_EQ(IQSTREAM_SetDiskFileLength(20000), 0); },
         [] {
             bool enabled = true;
             return IQSTREAM_GetEnabled(&enabled) == 0 && !enabled;
         }},
        {"VnaCalibrationStatus", [] { return VNA_CancelCalibration(); }, [] {}, nullptr},
        {"VnaMeasurementComplete", [] { return VNA_StopMeasurement(); }, [] {}, nullptr},
        {"VnaMeasurementFrequency", [] { return VNA_StopMeasurement(); }, [] {}, nullptr},
    };
    std::vector<oxv_test::ChildCase> rows;
    for (const OwnStop& own : stops) {
        const auto kind = std::find_if(CallbackKinds().begin(), CallbackKinds().end(),
                                       [&](const CallbackKind& k) { return k.name == own.kind; });
        ASSERT_NE(kind, CallbackKinds().end()) << own.kind;
        for (const Where where : kind->where) {
            rows.push_back({own.kind + " / " + WhereName(where), [&own, &kind = *kind, where] {
                                {
                                    Session s;
                                    ASSERT_TRUE(s.Enter(where)) << "the row's session";
                                    g_call = own.stop;
                                    g_lengthen = own.lengthen;
                                    kind.arm(s);
                                    ASSERT_TRUE(WaitUntil([] { return g_returned.load(); })) << "the callback returned";
                                    EXPECT_EQ(g_status.load(), 0) << "the stop from its own callback";
                                    if (own.ended) {
                                        EXPECT_TRUE(WaitUntil(own.ended)) << "the activity ended";
                                    }
                                    EXPECT_EQ(DEVICE_Disconnect(), 0);
                                }
                                ExpectNoLeak();
                            }});
        }
    }
    oxv_test::ExpectEachPassesInChild(rows, kRowLimit, kParallelRows);
}

// ---- reset while the unit works ----

struct Activity {
    std::string name;
    std::function<void(Session&)> start;
};

const std::vector<Activity>& Activities() {
    static const std::vector<Activity> activities{
        {"Acquiring", [](Session&) { AcquireBlocks(); }},
        {"StreamingIQToAReader", [](Session&) { StreamIQ(); }},
        {"RecordingIF",
         [](Session& s) {
             EXPECT_EQ(IFSTREAM_SetOutputConfiguration(IFSOD_FILE_ZQF), 0);
             EXPECT_EQ(IFSTREAM_SetDiskFilePath(s.work.c_str()), 0);
             EXPECT_EQ(IFSTREAM_SetDiskFilenameBase("if"), 0);
             EXPECT_EQ(IFSTREAM_SetDiskFileLength(60000), 0);
             EXPECT_EQ(IFSTREAM_SetDiskFileCount(1), 0);
             EXPECT_EQ(IFSTREAM_SetEnable(true), 0);
             EXPECT_EQ(DEVICE_Run(), 0);
         }},
    };
    return activities;
}

// What happens to the unit while it works: a reset of it, or it is lost (unplugged).
struct Event {
    std::string name;
    std::function<void(Session&)> happen;
    // Whether the reader goes on through the event: a loss is no call, but a reset, like a
    // disconnect, must not overlap other calls.
    bool readerGoesOn;
};

const std::vector<Event>& Events() {
    static const std::vector<Event> events{
        {"Reset",
         [](Session& s) {
             EXPECT_EQ(DEVICE_Reset(0), 0);
             EXPECT_EQ(s.unit->Reboots(), 1) << "the connected unit rebooted";
             double center = 0.0;
             EXPECT_EQ(CONFIG_GetCenterFreq(&center), 101) << "unconnected after the reset";
         },
         false},
        {"Lost", [](Session& s) { s.usb.Unplug(s.unit); }, true},
    };
    return events;
}

// Everything that ran stops, and the disconnect after it comes back (an IQ reader on a second
// thread keeps calling up to the reset, and through a loss); the unit connects again afterwards.
void WhileWorking(const Activity& activity, const Event& event, Where where) {
    {
        Session s;
        ASSERT_TRUE(s.Enter(where)) << "the row's session";
        activity.start(s);
        std::atomic<bool> readerStop{false};
        std::atomic<ReturnStatus> readerFailure{0};
        std::thread reader([&] {
            std::vector<float> block(2 * 8192);
            while (!readerStop.load()) {
                int length = 0;
                IQSTRMIQINFO info{};
                // a read with nothing to give answers 0 with no pairs, before and after the event
                const ReturnStatus status = IQSTREAM_GetIQData(block.data(), &length, &info);
                if (status != 0 && readerFailure.load() == 0) readerFailure = status;
                std::this_thread::yield();
            }
        });
        const std::uint64_t before = s.unit->FramesSent();
        EXPECT_TRUE(WaitUntil([&] { return s.unit->FramesSent() > before; })) << "frames flow before";
        const auto stopReader = [&] {
            readerStop = true;
            if (reader.joinable()) reader.join();
        };
        if (!event.readerGoesOn) stopReader();
        event.happen(s);
        stopReader();
        EXPECT_EQ(readerFailure.load(), 0) << "the reader's first failed read";
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        if (event.name == "Lost") s.usb.Plug(s.unit);
        EXPECT_EQ(DEVICE_Connect(0), 0) << "the unit connects again";
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
    ExpectNoLeak();
}

TEST(CallbackLifecycle, ResetOrLossWhileWorkingThenDisconnectEnds) {
    std::vector<oxv_test::ChildCase> rows;
    for (const Event& event : Events()) {
        for (const Activity& activity : Activities()) {
            for (const Where where : {Where::Compact, Where::Larger}) {
                rows.push_back({event.name + " / " + activity.name + " / " + WhereName(where),
                                [&event, &activity, where] { WhileWorking(activity, event, where); }});
            }
        }
    }
    oxv_test::ExpectEachPassesInChild(rows, kRowLimit, kParallelRows);
}

// A reset of another unit leaves the connected one as it was: still connected, still acquiring.
TEST(CallbackLifecycle, ResetOfAnotherUnitLeavesTheConnectedOne) {
    oxv_test::ExpectEachPassesInChild(
        {{"another unit", [] {
              {
                  Session s;
                  ASSERT_TRUE(s.Enter(Where::Compact)) << "the row's session";
                  const auto other = s.usb.Plug(oxv_emu::Compact("B790002"));
                  AcquireBlocks();
                  EXPECT_EQ(DEVICE_Reset(1), 0);
                  EXPECT_EQ(s.unit->Reboots(), 0) << "the connected unit kept running";
                  EXPECT_EQ(other->Reboots(), 1) << "the other unit rebooted";
                  bool ready = false;
                  EXPECT_TRUE(WaitUntil([&] { return IQBLK_WaitForIQDataReady(100, &ready) == 0 && ready; }))
                      << "the connected unit still delivers";
                  EXPECT_EQ(DEVICE_Stop(), 0);
                  EXPECT_EQ(DEVICE_Disconnect(), 0);
              }
              ExpectNoLeak();
          }}},
        kRowLimit);
}

}  // namespace
