#pragma once

// The operation matrix's harness: each operation that moves the instrument or its settings,
// run to its end, stopped half-way or refused, on an emulated unit of either series with the
// scene's tone at its input. Around the operation the harness reads every settings getter,
// takes the next IQ block, spectrum trace and IQ stream, and counts what the emulator was sent:
//   - afterwards each getter answers what the caller set, or the operation's stated change;
//   - the block, the trace and the stream show the tone at the place and level the getters and
//     the header imply;
//   - a refused operation answers its status and sends no register write and no chip word;
//   - the run after the operation leaves the instrument as the caller's settings had it before
//     (what was owed went out), and a run after it sends no chip word (nothing is owed twice).
// Each case runs in a child process under the hang guard. Header-only; the rows are in
// OperationMatrix_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "emulator/LargerDiag.h"
#include "emulator/LargerLevels.h"
#include "oxv100/Calibration100.h"
#include "oxv200/calibration/Calibration200.h"
#include "support/ChildCase.h"
#include "support/CompactCalibration.h"
#include "shared/FlashCacheManager.h"
#include "support/HangGuard.h"
#include "support/LargerCalibration.h"
#include "support/SceneUnits.h"
#include "support/StderrWatch.h"
#include "support/StreamTone.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"

namespace oxv_test::opmatrix {

using scene::Unit;

constexpr double kCentre = scene::kCentre;
constexpr double kToneHz = scene::kToneHz;
constexpr double kToneDbm = scene::kToneDbm;
constexpr double kReferenceLevel = -10.0;
constexpr double kBandwidth = 10e6;
constexpr double kStreamBandwidth = 5e6;
constexpr int kRecordLength = 16384;
constexpr double kSpan = 10e6;
constexpr int kTracePoints = 801;
// An aligned unit's levels: its drift with temperature corrected by the alignment.
constexpr double kAlignedToleranceDb = 0.5;

// ---- the settings getters ----

// Every settings getter's answer, by name (a getter that fails is recorded as failed).
using Settings = std::map<std::string, double>;

// `read` calls the getter and answers its status; `value` then gives what it wrote.
template <typename Call, typename Value>
void Read(Settings& s, const std::string& name, Call read, Value value) {
    const ReturnStatus status = read();
    s[name] = status == 0 ? static_cast<double>(value()) : NAN;
    if (status != 0) s[name + " status"] = status;
}

// `ifStream`: with the IF stream's parameters (its centre at the sampled IF and its scale).
inline Settings ReadSettings(Unit unit, bool ifStream = true) {
    Settings s;
    double d = 0.0, e = 0.0;
    int i = 0;
    bool b = false;
    Read(s, "centre", [&] { return CONFIG_GetCenterFreq(&d); }, [&] { return d; });
    Read(s, "reference level", [&] { return CONFIG_GetReferenceLevel(&d); }, [&] { return d; });
    Read(s, "IQ bandwidth", [&] { return IQBLK_GetIQBandwidth(&d); }, [&] { return d; });
    Read(s, "IQ sample rate", [&] { return IQBLK_GetIQSampleRate(&d); }, [&] { return d; });
    Read(s, "IQ record length", [&] { return IQBLK_GetIQRecordLength(&i); }, [&] { return i; });
    Read(s, "max IQ record length", [&] { return IQBLK_GetMaxIQRecordLength(&i); }, [&] { return i; });
    std::uint32_t samples = 0;
    Read(s, "max acquisition samples", [&] { return GetMaxAcquisitionSamples(&samples); }, [&] { return samples; });
    const ReturnStatus stream = IQSTREAM_GetAcqParameters(&d, &e);
    Read(s, "stream bandwidth", [&] { return stream; }, [&] { return d; });
    Read(s, "stream sample rate", [&] { return stream; }, [&] { return e; });
    if (ifStream) {
        double f = 0.0;
        const ReturnStatus acq = IFSTREAM_GetAcqParameters(&d, &e, &f);
        Read(s, "IF stream bandwidth", [&] { return acq; }, [&] { return d; });
        Read(s, "IF stream sample rate", [&] { return acq; }, [&] { return e; });
        Read(s, "IF stream centre at IF", [&] { return acq; }, [&] { return f; });
        const ReturnStatus scaling = IFSTREAM_GetScalingParameters(&d, &e);
        Read(s, "IF stream scale", [&] { return scaling; }, [&] { return d; });
        Read(s, "IF stream scale frequency", [&] { return scaling; }, [&] { return e; });
    }
    Read(s, "RF attenuator", [&] { return CONFIG_GetRFAttenuator(&d); }, [&] { return d; });
    Read(s, "auto attenuation", [&] { return CONFIG_GetAutoAttenuationEnable(&b); }, [&] { return b; });
    Read(s, "preamplifier", [&] { return CONFIG_GetRFPreampEnable(&b); }, [&] { return b; });
    Read(s, "RF input", [&] { return CONFIG_GetRFInputEnable(&b); }, [&] { return b; });
    TriggerMode mode{};
    Read(s, "trigger mode", [&] { return TRIG_GetTriggerMode(&mode); }, [&] { return mode; });
    TriggerSource source{};
    Read(s, "trigger source", [&] { return TRIG_GetTriggerSource(&source); }, [&] { return source; });
    TriggerTransition transition{};
    Read(s, "trigger transition", [&] { return TRIG_GetTriggerTransition(&transition); }, [&] { return transition; });
    Read(s, "IF power trigger level", [&] { return TRIG_GetIFPowerTriggerLevel(&d); }, [&] { return d; });
    Read(s, "trigger position", [&] { return TRIG_GetTriggerPositionPercent(&d); }, [&] { return d; });
    Spectrum_Settings spectrum{};
    const ReturnStatus spectrumStatus = SPECTRUM_GetSettings(&spectrum);
    Read(s, "spectrum span", [&] { return spectrumStatus; }, [&] { return spectrum.span; });
    Read(s, "spectrum RBW", [&] { return spectrumStatus; }, [&] { return spectrum.rbw; });
    Read(s, "spectrum trace length", [&] { return spectrumStatus; }, [&] { return spectrum.traceLength; });
    Read(s, "spectrum start", [&] { return spectrumStatus; }, [&] { return spectrum.actualStartFreq; });
    Read(s, "spectrum step", [&] { return spectrumStatus; }, [&] { return spectrum.actualFreqStepSize; });
    if (unit == Unit::Larger) {
        Read(s, "generator enable", [&] { return TRKGEN_GetEnable(&b); }, [&] { return b; });
        Read(s, "generator frequency", [&] { return GetTgFreq(&d); }, [&] { return d; });
        Read(s, "generator level", [&] { return TRKGEN_GetOutputLevel(&d); }, [&] { return d; });
    }
    return s;
}

inline void ExpectSettings(const Settings& got, const Settings& expected, const std::string& what) {
    for (const auto& [name, value] : expected) {
        const auto it = got.find(name);
        if (it == got.end()) {
            ADD_FAILURE() << what << ": no " << name;
            continue;
        }
        const bool same = (std::isnan(value) && std::isnan(it->second)) || it->second == value;
        EXPECT_TRUE(same) << what << ": " << name << " answers " << it->second << " for " << value;
    }
    for (const auto& [name, value] : got) {
        if (expected.find(name) == expected.end()) ADD_FAILURE() << what << ": " << name << " " << value << " besides";
    }
}

// ---- the instrument as the emulator decoded it ----

// What the caller's settings put into the signal path: the synthesizers, the switches and the
// gains, as one line.
inline std::string InstrumentState(oxv_emu::Instrument& instrument, Unit unit) {
    std::ostringstream out;
    instrument.With([&](oxv_emu::DeviceModel& m) {
        if (unit == Unit::Compact) {
            const oxv_emu::CompactRfState s = m.Rf()->State();
            out << "LO1 " << s.lo1Hz << " LO2 " << s.lo2Hz << " LF " << s.lfPath << " RF " << s.rfPath << " band "
                << s.filterBand << " high IF " << s.highFirstIf << " 20 dB " << s.switches.inputAttenuator
                << " preamp " << s.switches.preamp << " ME amp " << s.switches.meAmp << " atten "
                << s.rfAttenuationDb << " IF VGA " << s.ifVgaDb << " LF VGA " << s.lfVgaDb.value_or(NAN)
                << " tuned " << s.tunedCenterHz;
        } else {
            const oxv_emu::LargerRfState s = m.LargerSignalPath()->State();
            out << "LO1 " << s.lo1Hz << " LO2 " << s.lo2Hz << " LF " << s.lfPath << " high IF " << s.highIf
                << " low IF " << s.lowIf << " input atten " << s.inputAttenuator << " preamp " << s.preamp
                << " atten " << s.rfAttenuationDb << " IF atten " << s.ifAttenuationDb << " IF VGA " << s.ifVgaDb
                << " source " << s.source.rfInput << " band " << s.mainBand << " MFC " << s.mfc.active
                << " tuned " << s.tunedCenterHz;
        }
    });
    return out.str();
}

inline std::size_t ChipWords(oxv_emu::Instrument& instrument) {
    return instrument.With([](oxv_emu::DeviceModel& m) { return m.SpiLog().size(); });
}

inline std::size_t RegisterWrites(oxv_emu::Instrument& instrument) {
    return instrument.With([](oxv_emu::DeviceModel& m) {
        return static_cast<std::size_t>(std::count_if(m.RegisterLog().begin(), m.RegisterLog().end(),
                                                      [](const oxv_emu::RegisterAccess& a) {
                                                          return a.kind == oxv_emu::RegisterAccess::Write;
                                                      }));
    });
}

// ---- the acquisitions ----

inline bool WaitForBlock(const std::string& what) {
    bool ready = false;
    for (int w = 0; w < oxv_test::kHangGuardMs / 100 && !ready; ++w) {
        if (IQBLK_WaitForIQDataReady(100, &ready) != 0) break;
    }
    EXPECT_TRUE(ready) << what << ": no IQ block";
    return ready;
}

// The next IQ block at the settings in force, judged by the tone at the offset the header's
// centre and the rate getter imply, at its level (not judged when NaN); the acquisition is
// stopped afterwards.
inline void ExpectToneInBlock(const std::string& what, double toneDbm = kToneDbm, double* measured = nullptr) {
    double rate = 0.0, centre = 0.0;
    int length = 0;
    ASSERT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
    ASSERT_EQ(CONFIG_GetCenterFreq(&centre), 0);
    ASSERT_EQ(IQBLK_GetIQRecordLength(&length), 0);
    ASSERT_GE(length, 4096) << what;
    ASSERT_EQ(IQBLK_AcquireIQData(), 0) << what;
    ASSERT_TRUE(WaitForBlock(what));
    std::vector<Cplx32> pairs(static_cast<std::size_t>(length));
    int got = 0;
    ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &got, length), 0) << what;
    ASSERT_EQ(got, length) << what;
    IQHeader header{};
    ASSERT_EQ(GetIQHeader(&header), 0) << what;
    EXPECT_EQ(header.centerFreq, centre) << what << ": the header names the getter's centre";
    IQBLK_ACQINFO info{};
    ASSERT_EQ(IQBLK_GetIQAcqInfo(&info), 0) << what;
    EXPECT_EQ(info.acqStatus & 1u, 0u) << what << ": ADC overrange";
    std::vector<oxv_test::Cplx> samples;
    samples.reserve(pairs.size());
    for (const Cplx32& v : pairs) samples.emplace_back(v.i, v.q);
    const oxv_test::Measured m = oxv_test::StrongestTone(samples, rate);
    EXPECT_NEAR(m.offsetHz, kToneHz - header.centerFreq, 2.0 * rate / length) << what << ": the block's tone";
    if (!std::isnan(toneDbm)) {
        EXPECT_NEAR(m.levelDbm, toneDbm, 3.0) << what << ": the block's tone";
    }
    if (measured != nullptr) *measured = m.levelDbm;
    ASSERT_EQ(DEVICE_Stop(), 0);
}

// A block at the settings in force, not judged: it applies them.
inline void TakeBlock(const std::string& what) {
    ASSERT_EQ(IQBLK_AcquireIQData(), 0) << what;
    ASSERT_TRUE(WaitForBlock(what));
    ASSERT_EQ(DEVICE_Stop(), 0);
}

// One spectrum trace of the caller's spectrum settings: the tone's peak where the frequency
// axis the settings getter reports puts it, at its level.
inline void ExpectToneInTrace(const std::string& what, double toneDbm = kToneDbm) {
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    Spectrum_Settings s{};
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    ASSERT_GT(s.actualFreqStepSize, 0.0);
    const double bin = (kToneHz - s.actualStartFreq) / s.actualFreqStepSize;
    ASSERT_EQ(SPECTRUM_AcquireTrace(), 0) << what;
    bool ready = false;
    for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready; ++w) ASSERT_EQ(SPECTRUM_WaitForTraceReady(200, &ready), 0);
    ASSERT_TRUE(ready) << what << ": no trace";
    std::vector<float> trace(static_cast<std::size_t>(s.traceLength) + 1);
    int n = 0;
    ASSERT_EQ(SPECTRUM_GetTrace(SpectrumTrace1, static_cast<int>(trace.size()), trace.data(), &n), 0) << what;
    ASSERT_EQ(n, s.traceLength) << what;
    const auto peak = std::max_element(trace.begin(), trace.begin() + n);
    EXPECT_LE(std::abs(static_cast<double>(peak - trace.begin()) - bin), 2.0) << what << ": the trace's peak";
    EXPECT_NEAR(*peak, toneDbm, 3.0) << what << ": the trace's peak";
    ASSERT_EQ(SPECTRUM_SetEnable(false), 0);
}

// An IQ stream at the caller's stream settings: the tone at its offset from the centre the
// getter answers, at the rate the getter answers, at its level.
inline void ExpectToneInStream(const std::string& what, double toneDbm = kToneDbm) {
    double bandwidth = 0, rate = 0, centre = 0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
    ASSERT_EQ(CONFIG_GetCenterFreq(&centre), 0);
    oxv_test::ExpectToneInStreamStart(what, kRecordLength, rate, kToneHz - centre, toneDbm);
}

// A spectrum trace of `span` started; `callers`: the spectrum settings to put back after it.
inline void StartTraceOf(double span, Spectrum_Settings& callers) {
    ASSERT_EQ(SPECTRUM_GetSettings(&callers), 0);
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    Spectrum_Settings s = callers;
    s.span = span;
    s.rbw = span > 100e6 ? 1e6 : 10e3;
    ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
    ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
}

// One spectrum trace of `span`, to its end, the caller's spectrum settings put back after it.
inline void TraceOf(double span) {
    Spectrum_Settings callers{};
    StartTraceOf(span, callers);
    if (::testing::Test::HasFatalFailure()) return;
    bool ready = false;
    for (int i = 0; i < oxv_test::kHangGuardMs / 200 && !ready; ++i) ASSERT_EQ(SPECTRUM_WaitForTraceReady(200, &ready), 0);
    ASSERT_TRUE(ready);
    ASSERT_EQ(SPECTRUM_SetEnable(false), 0);
    ASSERT_EQ(SPECTRUM_SetSettings(callers), 0);
}

// ---- the rows ----

enum class Mode { ToItsEnd, StoppedHalfWay, Refused };

inline std::string Name(Mode mode) {
    return mode == Mode::ToItsEnd ? "to its end" : mode == Mode::StoppedHalfWay ? "stopped half-way" : "refused";
}

struct Operation {
    std::string name;
    bool compact = true, larger = true;
    // run to its end, asserting its own outcome
    std::function<void(Unit, oxv_emu::Instrument&)> toItsEnd;
    // started and stopped before its end (empty: the operation cannot be stopped)
    std::function<void(Unit, oxv_emu::Instrument&)> stoppedHalfWay;
    // a refused call and the status it answers (empty: none)
    std::function<ReturnStatus(Unit)> refused;
    ReturnStatus refusedStatus = 302;
    // the operation's stated change of the caller's settings (to its end and stopped)
    std::function<void(Unit, Settings&)> change;
    // a larger unit with the self tests' monitors and levels
    bool diagnosticUnit = false;
    // The operation measures the instrument anew (an alignment): the gains the caller's
    // settings choose and the level correction may change with it. The next run's instrument
    // is then judged against the caller's settings applied afresh, and the acquisitions'
    // levels against the next block's.
    bool renormalizes = false;
    // The compact unit's board temperature (unset: the one it was calibrated at); its RF
    // path's gain follows it.
    std::optional<double> compactCelsius;
    // a larger unit with the factory calibration in its flash (the VNA's)
    bool calibratedLarger = false;
    // The IF stream's parameters are judged too. Not for an operation that measures the path
    // gain anew or sets the caller's signal path of its own (an alignment, the VNA), nor for
    // those whose own runs the record still takes for the caller's tuning (the larger self
    // tests' runs at their own path, a generator sweep's LO1 offset): not judged there yet.
    bool ifStreamJudged = true;
};

inline oxv_emu::InstrumentDescription Describe(Unit unit, bool diagnostic, bool calibratedLarger) {
    oxv_emu::InstrumentDescription d = scene::Describe(unit, "B489001", "C489001");
    // a compact unit with the factory calibration of its emulated hardware (its alignment
    // normalizes against it)
    if (unit == Unit::Compact) {
        for (const auto& [id, data] : oxv_test::CompactCalibrationBlocks()) d.calibrationBlocks[id] = data;
    }
    if (diagnostic && unit == Unit::Larger) {
        d = oxv_emu::Larger("C491001");
        d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock("OXV212A", d.productText, d.serialNumber, d.optionsText);
        d.boardVersion = 8;
        d.rfScene = oxv_emu::RfScene{{{kToneHz, kToneDbm, 0.3}}, -160.0};
    }
    if (calibratedLarger && unit == Unit::Larger) d.flashImages.push_back(oxv_test::LargerCalibrationImage(d));
    return d;
}

// The caller's settings every case starts from.
inline void SetCallersSettings() {
    ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(kReferenceLevel), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(kBandwidth), 0);
    ASSERT_EQ(IQBLK_SetIQRecordLength(kRecordLength), 0);
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(kStreamBandwidth), 0);
    Spectrum_Settings s{};
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    s.span = kSpan;
    s.rbw = 10e3;
    s.traceLength = kTracePoints;
    ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
}

inline void RunCase(const Operation& op, Unit unit, Mode mode) {
    const std::string what = op.name + ", " + Name(mode);
    const oxv_test::StderrWatch watch;
    const oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    OXV_API::FlashCacheManager::SetCacheRootOverride(dir.path() / "cache");
    // (a calibration image is made on a private unit, before this case's emulator exists)
    const oxv_emu::InstrumentDescription description = Describe(unit, op.diagnosticUnit, op.calibratedLarger);
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> instrument = usb.Plug(description);
    if (op.diagnosticUnit && unit == Unit::Larger) {
        (void)oxv_emu::InstallLargerDiag(*instrument);
        oxv_test::scene::SetHealthyLargerLevels(*instrument, "C491001");
    }
    if (op.compactCelsius && unit == Unit::Compact) instrument->SetTemperature(*op.compactCelsius);
    ASSERT_EQ(DEVICE_Connect(0), 0);
    // a loaded machine (or a sanitizer build) may take longer than the instrument's capture wait
    {
        OXV_API::CalibrationBase* cal = OXV_API::cDataManager::use()->getCalibration();
        if (auto* larger = dynamic_cast<OXV200_API::cCalibration200*>(cal)) larger->SetCaptureWaitMs(oxv_test::kHangGuardMs);
        if (auto* compact = dynamic_cast<OXV100_API::cCalibration100*>(cal)) {
            compact->SetCaptureWaitMsForTesting(oxv_test::kHangGuardMs);
        }
    }
    [&] {
        SetCallersSettings();
        if (::testing::Test::HasFatalFailure()) return;
        // the first block applies the caller's settings; the second finds nothing owed
        ExpectToneInBlock(what + ": the first block");
        instrument->ClearLogs();
        ExpectToneInBlock(what + ": a block with nothing owed");
        EXPECT_EQ(ChipWords(*instrument), 0u) << what << ": chip words of a run with nothing owed";
        const Settings before = ReadSettings(unit, op.ifStreamJudged);
        const std::string instrumentBefore = InstrumentState(*instrument, unit);

        Settings expected = before;
        switch (mode) {
            case Mode::ToItsEnd:
                op.toItsEnd(unit, *instrument);
                break;
            case Mode::StoppedHalfWay:
                op.stoppedHalfWay(unit, *instrument);
                break;
            case Mode::Refused:
                instrument->ClearLogs();
                EXPECT_EQ(op.refused(unit), op.refusedStatus) << what;
                EXPECT_EQ(RegisterWrites(*instrument), 0u) << what << ": register writes";
                EXPECT_EQ(ChipWords(*instrument), 0u) << what << ": chip words";
                break;
        }
        if (::testing::Test::HasFatalFailure()) return;
        if (mode != Mode::Refused && op.change) op.change(unit, expected);
        ExpectSettings(ReadSettings(unit, op.ifStreamJudged), expected, what);

        // what was owed goes out at the next run, and only once
        instrument->ClearLogs();
        double level = kToneDbm;
        if (op.renormalizes) {
            // the alignment measured the unit anew: the tone is at its level
            ExpectToneInBlock(what + ": the next block", kToneDbm, &level);
            EXPECT_NEAR(level, kToneDbm, kAlignedToleranceDb) << what << ": the tone's level after the alignment";
            // the caller's settings applied afresh: the same instrument
            const std::string owedRun = InstrumentState(*instrument, unit);
            ASSERT_EQ(CONFIG_SetCenterFreq(kCentre + 20e6), 0);
            ASSERT_EQ(CONFIG_SetReferenceLevel(kReferenceLevel + 10.0), 0);
            TakeBlock(what + ": a block elsewhere");
            ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
            ASSERT_EQ(CONFIG_SetReferenceLevel(kReferenceLevel), 0);
            ExpectToneInBlock(what + ": a block back at the caller's settings", level);
            EXPECT_EQ(owedRun, InstrumentState(*instrument, unit)) << what << ": the instrument after the run";
        } else {
            ExpectToneInBlock(what + ": the next block");
        }
        if (mode == Mode::Refused) {
            EXPECT_EQ(ChipWords(*instrument), 0u) << what << ": chip words of the run after a refusal";
        }
        if ((!op.change && !op.renormalizes) || mode == Mode::Refused) {
            EXPECT_EQ(InstrumentState(*instrument, unit), instrumentBefore) << what << ": the instrument after the run";
        }
        instrument->ClearLogs();
        ExpectToneInBlock(what + ": the block after that", level);
        EXPECT_EQ(ChipWords(*instrument), 0u) << what << ": chip words of the second run";

        ExpectToneInTrace(what + ": the next trace", level);
        ExpectToneInStream(what + ": the next stream", level);
        ExpectSettings(ReadSettings(unit, op.ifStreamJudged), expected, what + ", after the acquisitions");
    }();
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    DSPL::EngineeringDir::Set({});
    OXV_API::FlashCacheManager::SetCacheRootOverride({});
    EXPECT_TRUE(usb.Misuse().empty());
    EXPECT_FALSE(oxv_test::HasSanitizerReport(watch.Text())) << what << ": a sanitizer report (see the child's stderr)";
}

// Every mode the operation has, on each unit it runs on, each case in a child process.
inline void RunMatrix(const std::vector<Operation>& ops, std::size_t parallel = 3) {
    (void)oxv_test::CompactCalibrationBlocks();  // made before any unit of the cases is plugged
    std::vector<ChildCase> cases;
    for (const Operation& op : ops) {
        for (Unit unit : {Unit::Compact, Unit::Larger}) {
            if ((unit == Unit::Compact && !op.compact) || (unit == Unit::Larger && !op.larger)) continue;
            for (Mode mode : {Mode::ToItsEnd, Mode::StoppedHalfWay, Mode::Refused}) {
                if ((mode == Mode::ToItsEnd && !op.toItsEnd) || (mode == Mode::StoppedHalfWay && !op.stoppedHalfWay) ||
                    (mode == Mode::Refused && !op.refused)) {
                    continue;
                }
                cases.push_back({scene::Name(unit) + ", " + op.name + ", " + Name(mode),
                                 [op, unit, mode] { RunCase(op, unit, mode); }});
            }
        }
    }
    oxv_test::ExpectEachPassesInChild(cases, 3 * oxv_test::kHangGuard, parallel);
}

}  // namespace oxv_test::opmatrix
