// The operation matrix: each operation that moves the instrument or its settings × (run to its
// end, stopped half-way, refused) × both units. Afterwards every settings getter answers what
// the caller set (or the operation's stated change of it, listed with the operation), and the
// next IQ block, spectrum trace and IQ stream show the scene's tone where the getters say; a
// refused operation sends nothing; the next run sends what was owed and nothing more. The
// harness is OperationMatrix.h; one test per family of operations and series.

#include "api/OperationMatrix.h"

#include <atomic>
#include <chrono>
#include <complex>
#include <thread>

#include "emulator/LargerTg.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/VnaCustomRequest.h"

namespace {

using namespace oxv_test::opmatrix;

// ---- self tests ----

struct SelfTest {
    int32_t id;
    int32_t status;     // the test's status on the emulated unit
    ReturnStatus code;  // what EST_RunTest answers
};

Operation SelfTestRow(Unit unit, SelfTest t) {
    Operation op;
    op.name = "self test " + std::to_string(t.id);
    op.compact = unit == Unit::Compact;
    op.larger = unit == Unit::Larger;
    op.diagnosticUnit = true;
    op.toItsEnd = [t](Unit, oxv_emu::Instrument&) {
        int32_t status = -1;
        EXPECT_EQ(EST_RunTest(t.id, &status), t.code) << "test " << t.id;
        EXPECT_EQ(status, t.status) << "test " << t.id;
    };
    return op;
}

// An id the series does not know runs nothing: status 2, "not available".
Operation UnknownSelfTest(Unit unit) {
    Operation op;
    op.name = "self test of an unknown id";
    op.compact = unit == Unit::Compact;
    op.larger = unit == Unit::Larger;
    op.diagnosticUnit = true;
    op.refused = [](Unit) {
        int32_t status = -1;
        const ReturnStatus code = EST_RunTest(99, &status);
        return code == 0 && status == 2 ? ReturnStatus{0} : ReturnStatus{-99};
    };
    op.refusedStatus = 0;
    return op;
}

TEST(OperationMatrix, CompactSelfTests) {
    std::vector<Operation> ops;
    // the noise-source test compares the source with the input's -20 dBm tone, which outshines it
    for (SelfTest t : std::vector<SelfTest>{{1, 0, 0}, {2, 0, 0}, {4, 0, 0}, {5, 0, 0}, {8, 0, 0}, {9, 0, 0},
                                            {13, 1, 3004}, {14, 0, 0}, {15, 0, 0}, {17, 0, 0}, {19, 0, 0}, {20, 0, 0}}) {
        ops.push_back(SelfTestRow(Unit::Compact, t));
    }
    ops.push_back(UnknownSelfTest(Unit::Compact));
    RunMatrix(ops);
}

std::vector<SelfTest> LargerSelfTests() {
    return {{0, 0, 0},  {1, 0, 0},  {2, 0, 0},  {3, 0, 0},  {4, 0, 0},  {5, 0, 0},  {6, 0, 0},
            {7, 0, 0},  {8, 0, 0},  {9, 0, 0},  {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 2, 0},
            {14, 0, 0}, {15, 0, 0}, {16, 0, 0}, {18, 0, 0}, {19, 0, 0}, {21, 2, 0}, {22, 2, 0},
            {23, 2, 0}, {24, 2, 0}, {25, 2, 0}, {26, 2, 0}, {27, 2, 0}};
}

TEST(OperationMatrix, LargerSelfTestsFirstHalf) {
    std::vector<Operation> ops;
    for (SelfTest t : LargerSelfTests()) {
        if (t.id < 13) ops.push_back(SelfTestRow(Unit::Larger, t));
    }
    ops.push_back(UnknownSelfTest(Unit::Larger));
    RunMatrix(ops);
}

TEST(OperationMatrix, LargerSelfTestsSecondHalf) {
    std::vector<Operation> ops;
    for (SelfTest t : LargerSelfTests()) {
        if (t.id >= 13) ops.push_back(SelfTestRow(Unit::Larger, t));
    }
    RunMatrix(ops);
}

// ---- spectrum traces and auto-stepping ----

// A trace of `span` started and stopped at once: disabled before its steps are through.
void TraceStoppedHalfWay(double span) {
    Spectrum_Settings callers{};
    StartTraceOf(span, callers);
    if (::testing::Test::HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(SPECTRUM_SetEnable(false), 0);
    ASSERT_EQ(SPECTRUM_SetSettings(callers), 0);
}

Operation TraceRow(const std::string& name, double span) {
    Operation op;
    op.name = name;
    op.toItsEnd = [span](Unit, oxv_emu::Instrument&) { TraceOf(span); };
    op.stoppedHalfWay = [span](Unit, oxv_emu::Instrument&) { TraceStoppedHalfWay(span); };
    // a trace length that is even: the settings stay the caller's
    op.refused = [span](Unit) {
        Spectrum_Settings s{};
        (void)SPECTRUM_GetSettings(&s);
        s.span = span;
        s.traceLength = 802;
        return SPECTRUM_SetSettings(s);
    };
    op.refusedStatus = 1101;
    return op;
}

constexpr int kStepRecord = 4096;

// Three steps of 10 MHz, the scene's tone in the first.
sAutoSteppingInfo* Steps() {
    static double hz[3] = {kCentre, kCentre + 50e6, kCentre + 100e6};
    static double bw[3] = {10e6, 10e6, 10e6};
    static sAutoSteppingInfo info{true, 3, hz, bw};
    return &info;
}

// The list's records, `records` of them (each step's header names the step), then the list off.
void StepList(int records) {
    ASSERT_EQ(IQBLK_SetIQRecordLength(kStepRecord), 0);
    ASSERT_EQ(UseAutoStepping(true, Steps()), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);
    for (int record = 0; record < records; ++record) {
        ASSERT_TRUE(WaitForBlock("record " + std::to_string(record)));
        std::vector<Cplx32> iq(kStepRecord);
        int got = 0;
        ASSERT_EQ(IQBLK_GetIQDataCplx(iq.data(), &got, kStepRecord), 0) << "record " << record;
        IQHeader header{};
        ASSERT_EQ(GetIQHeader(&header), 0);
        EXPECT_EQ(header.centerFreq, Steps()->centerFrequencies[record % 3]) << "record " << record;
        EXPECT_EQ(IQBLK_FinishedIQData(), 0);
    }
    ASSERT_EQ(DEVICE_Stop(), 0);
    ASSERT_EQ(UseAutoStepping(false, nullptr), 0);
    ASSERT_EQ(IQBLK_SetIQRecordLength(kRecordLength), 0);
}

TEST(OperationMatrix, TracesAndSteppedLists) {
    std::vector<Operation> ops{TraceRow("a one-step trace", 2e6), TraceRow("a stepped trace", 500e6)};
    Operation list;
    list.name = "an auto-stepping list";
    list.toItsEnd = [](Unit, oxv_emu::Instrument&) { StepList(3); };
    list.stoppedHalfWay = [](Unit, oxv_emu::Instrument&) { StepList(1); };
    list.refused = [](Unit) {
        sAutoSteppingInfo bad{true, 3, nullptr, nullptr};
        return UseAutoStepping(true, &bad);
    };
    ops.push_back(list);
    RunMatrix(ops);
}

// ---- captures, calibration and alignment ----

// A calibration step's hardware set-up (the larger's 1 dB attenuator step of configuration 0,
// the compact's IF VGA step of its first setting), `captures` ADC power readings at it, and
// calibration mode ended.
void CalibrationSetUp(Unit unit, int captures) {
    if (unit == Unit::Larger) {
        ASSERT_EQ(CAL_RFSP_SetHWConfiguration(0, 0), 0);
    } else {
        ASSERT_EQ(SetBypassRefLevelBeforeRun(true), 0);
        ASSERT_EQ(CalRFSP_SetHWConfigurationForIFVgaCal(0), 0);
    }
    for (int i = 0; i < captures; ++i) {
        float dBm = 0.0f;
        ASSERT_EQ(CAL_GP_GetAdcAveragePowerRaw(&dBm), 0) << "capture " << i;
        EXPECT_TRUE(std::isfinite(dBm)) << "capture " << i;
    }
    ASSERT_EQ(SetBypassRefLevelBeforeRun(false), 0);
}

TEST(OperationMatrix, CapturesCalibrationAndAlignment) {
    std::vector<Operation> ops;
    Operation average;
    average.name = "CAL_GP_GetAdcAveragePowerRaw";
    average.toItsEnd = [](Unit, oxv_emu::Instrument&) {
        float dBm = 0.0f;
        ASSERT_EQ(CAL_GP_GetAdcAveragePowerRaw(&dBm), 0);
        EXPECT_TRUE(std::isfinite(dBm));
    };
    average.refused = [](Unit) { return CAL_GP_GetAdcAveragePowerRaw(nullptr); };
    ops.push_back(average);

    Operation adc;
    adc.name = "EST_readADCPower";
    adc.toItsEnd = [](Unit, oxv_emu::Instrument&) {
        bool overRange = true;
        EXPECT_TRUE(std::isfinite(EST_readADCPower(kRecordLength, &overRange)));
        EXPECT_FALSE(overRange);
    };
    // a count no record holds: NaN, nothing run
    adc.refused = [](Unit) {
        bool overRange = false;
        return std::isnan(EST_readADCPower(0, &overRange)) ? ReturnStatus{3004} : ReturnStatus{0};
    };
    adc.refusedStatus = 3004;
    ops.push_back(adc);

    Operation points;
    points.name = "CAL_GP_SetAdcAveragePowerNumPoints";
    // 50000 points: the next power of two, 65536, of which the record is half
    points.toItsEnd = [](Unit, oxv_emu::Instrument&) { EXPECT_EQ(CAL_GP_SetAdcAveragePowerNumPoints(50000), 0); };
    points.change = [](Unit, Settings& s) { s["IQ record length"] = 32768; };
    points.refused = [](Unit) { return CAL_GP_SetAdcAveragePowerNumPoints(1); };
    ops.push_back(points);

    // A calibration step's set-up holds the instrument at the step's path and gains for the
    // captures that follow, with the reference level bypassed; the station ends calibration
    // mode when it is through (or gives the step up before its captures).
    Operation setup;
    setup.name = "a calibration set-up";
    setup.toItsEnd = [](Unit unit, oxv_emu::Instrument&) { CalibrationSetUp(unit, 2); };
    setup.stoppedHalfWay = [](Unit unit, oxv_emu::Instrument&) { CalibrationSetUp(unit, 0); };
    // The set-up's own IQ bandwidth (40 MHz, the steps' measurement bandwidth) and the record
    // length of its ADC point count (8192 points, half of them), free-run triggering at 50 %;
    // the rate and the longest record of that bandwidth, and the IQ stream's bandwidth, which
    // follows the device's.
    setup.change = [](Unit, Settings& s) {
        s["IQ bandwidth"] = 40e6;
        s["IQ sample rate"] = 56e6;
        s["IQ record length"] = 4096;
        s["max IQ record length"] = 126e6;
        s["max acquisition samples"] = 126e6;
        s["stream bandwidth"] = 40e6;
        s["stream sample rate"] = 56e6;
        s["trigger mode"] = 0;
        s["trigger position"] = 50.0;
    };
    // an id no step has: -1 "Not Implemented"
    setup.refused = [](Unit) { return CAL_RFSP_SetHWConfiguration(9, 1); };
    setup.refusedStatus = -1;
    ops.push_back(setup);

    Operation align;
    align.name = "ALIGN_RunAlignment";
    align.toItsEnd = [](Unit, oxv_emu::Instrument&) { EXPECT_EQ(ALIGN_RunAlignment(), 0); };
    align.renormalizes = true;
    // a compact unit 12 degrees below the temperature it was calibrated at: its gain has risen
    // by about a decibel, which the alignment corrects
    align.compactCelsius = oxv_emu::compact::kFactoryCelsius - 12.0;
    align.ifStreamJudged = false;
    ops.push_back(align);
    RunMatrix(ops);
}

// ---- the generator, engineering writes, playback ----

TEST(OperationMatrix, GeneratorEngineeringAndPlayback) {
    std::vector<Operation> ops;
    Operation sweep;
    sweep.name = "a generator sweep";
    sweep.compact = false;
    sweep.toItsEnd = [](Unit, oxv_emu::Instrument&) {
        ASSERT_EQ(TRKGEN_SetEnable(true), 0);
        ASSERT_EQ(SetTgSweepParams(1.5e9, 6e9, 20, 200), 0);
        ASSERT_EQ(TgSweepRun(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(TgSweepStop(), 0);
        ASSERT_EQ(TRKGEN_SetEnable(false), 0);
    };
    sweep.stoppedHalfWay = [](Unit, oxv_emu::Instrument&) {
        ASSERT_EQ(TRKGEN_SetEnable(true), 0);
        ASSERT_EQ(SetTgSweepParams(1.5e9, 6e9, 400, 2000), 0);
        ASSERT_EQ(TgSweepRun(), 0);
        EXPECT_EQ(TgSweepStop(), 0);
        ASSERT_EQ(TRKGEN_SetEnable(false), 0);
    };
    sweep.refused = [](Unit) { return SetTgSweepParams(6e9, 1.5e9, 20, 200); };
    ops.push_back(sweep);

    Operation lo;
    lo.name = "an engineering LO1 write";
    lo.toItsEnd = [](Unit, oxv_emu::Instrument&) { EXPECT_EQ(SetLOFreq(3.2e9), 0); };
    lo.refused = [](Unit) { return SetLOFreq(NAN); };
    ops.push_back(lo);

    Operation attenuator;
    attenuator.name = "an engineering 20 dB attenuator write";
    attenuator.toItsEnd = [](Unit, oxv_emu::Instrument&) { EXPECT_EQ(Set20dBAttenSelect(1), 0); };
    ops.push_back(attenuator);

    Operation preamp;
    preamp.name = "an engineering preamplifier write";
    preamp.toItsEnd = [](Unit, oxv_emu::Instrument&) { EXPECT_EQ(SetPreampEnableInternal(1), 0); };
    ops.push_back(preamp);

    Operation playback;
    playback.name = "PLAYBACK_OpenDiskFile";
    // A replay replaces the device object, and its close (DEVICE_Disconnect) ends it; the
    // unit connected again, with the caller's settings set again, is as the caller left it.
    playback.compact = true;
    playback.toItsEnd = [](Unit, oxv_emu::Instrument&) {
        const oxv_test::TempDir dir;
        const std::filesystem::path file = dir.path() / "replay.zqf";
        ASSERT_TRUE(oxv_test::WriteRecording(file, 64));
        ASSERT_EQ(PLAYBACK_OpenDiskFile(file.wstring().c_str(), 0, 100, 0.0, false, false), 0);
        double centre = 0.0;
        EXPECT_EQ(CONFIG_GetCenterFreq(&centre), 0);
        ASSERT_EQ(DEVICE_Disconnect(), 0);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        SetCallersSettings();
    };
    playback.refused = [](Unit) { return PLAYBACK_OpenDiskFile(L"recording.zqf", 50, 10, 0.0, false, false); };
    playback.refusedStatus = 1209;
    ops.push_back(playback);
    RunMatrix(ops);
}

// ---- the VNA measurement ----

std::atomic<int> g_calibrated{0};
std::atomic<int> g_sweeps{0};
void OnCalibrated() { g_calibrated.fetch_add(1); }
void OnSweep(bool) { g_sweeps.fetch_add(1); }

template <typename Done>
bool PollUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// A user calibration over 100 MHz to 1.1 GHz (open, short and load on the emulated bridge), then
// a measurement: `sweeps` whole sweeps, or stopped at once when 0.
void VnaMeasurement(oxv_emu::Instrument& unit, int sweeps) {
    ASSERT_EQ(VNA_RegisterCalibrationCompleteCallback(&OnCalibrated), 0);
    ASSERT_EQ(VNA_RegisterMeasurementCompleteCallback(&OnSweep), 0);
    uint64_t handle = 0;
    ASSERT_EQ(VNA_CreateCalibration(&handle), 0);
    oxv_test::ElevenPointCustomRequest cal;
    ASSERT_EQ(VNA_InitializeCalibration(handle, &cal.request, &cal.kit, 3), 0);
    const std::complex<double> standards[] = {{1.0, 0.0}, {-1.0, 0.0}, {0.0, 0.0}};
    for (int s = 0; s < 3; ++s) {
        unit.With([&](oxv_emu::DeviceModel& m) { m.TrackingGenerator()->SetDutReflection(standards[s]); });
        ASSERT_EQ(VNA_CalibrateStandard(handle, s), 0);
        ASSERT_TRUE(PollUntil([&] { return g_calibrated.load() == s + 1; }));
    }
    VNAMsmtCtrlResultStatus status{};
    status.velocityFactor = 0.66;
    status.dtfWindow = VNA_DTF_WINDOW_HANN;
    ASSERT_EQ(VNA_InitializeMeasurement(&status, &cal.request, handle), 0);
    ASSERT_EQ(VNA_StartMeasureReflectionCoef(), 0);
    if (sweeps > 0) {
        EXPECT_TRUE(PollUntil([&] { return g_sweeps.load() >= sweeps; })) << "sweeps";
    }
    EXPECT_EQ(VNA_StopMeasurement(), 0);
    EXPECT_EQ(VNA_DestroyCalibration(&handle), 0);
}

TEST(OperationMatrix, VnaMeasurement) {
    Operation vna;
    vna.name = "a VNA measurement";
    vna.compact = false;
    vna.calibratedLarger = true;
    vna.toItsEnd = [](Unit, oxv_emu::Instrument& unit) { VnaMeasurement(unit, 2); };
    vna.stoppedHalfWay = [](Unit, oxv_emu::Instrument& unit) { VnaMeasurement(unit, 0); };
    // no measurement initialised
    vna.refused = [](Unit) { return VNA_StartMeasureReflectionCoef(); };
    vna.refusedStatus = 3004;
    vna.ifStreamJudged = false;
    // the measurement's hardware configuration is the caller's from then on: the unit's
    // source-power level 0 asks for a -20 dBm reference level with automatic attenuation
    vna.change = [](Unit, Settings& s) {
        s["reference level"] = -20.0;
        s["auto attenuation"] = 1.0;
    };
    RunMatrix({vna});
}

}  // namespace
