// Self tests leave the instrument as they found them, and the chips' engineering read-backs
// hold the hardware lock, through the public header on emulated units of both series.
//
// Every self test id of both units runs at the caller's settings (the scene's tone, -20 dBm,
// 100 kHz above a 1 GHz centre): before and after it, the next IQ block at the caller's
// unchanged settings holds the tone at its place and level, and every settings getter answers
// what it answered before. Each read-back of a chip runs beside a generator sweep that retunes
// the same chips on its own thread: under ThreadSanitizer a race report fails the row. Each row
// runs in a child process under the hang guard.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/Fixture.h"
#include "emulator/LargerDiag.h"
#include "emulator/LargerLevels.h"
#include "support/SceneUnits.h"
#include "support/ChildCase.h"
#include "support/HangGuard.h"
#include "support/StderrWatch.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"

namespace {

using oxv_test::ChildCase;

enum class Unit { Compact, Larger };

constexpr double kCentre = 1e9;
constexpr double kToneOffset = 100e3;  // the scene's tone above the caller's centre
constexpr double kToneDbm = -20.0;
constexpr double kReferenceLevel = -10.0;
constexpr double kBandwidth = 10e6;
constexpr int kRecordLength = 65536;

std::string Name(Unit unit) { return unit == Unit::Compact ? "compact" : "larger"; }

// A larger unit with the self tests' monitors, its generator fitted, and the levels its
// normalization source and pre-amplifier are made for.
oxv_emu::InstrumentDescription Describe(Unit unit, double centre) {
    oxv_emu::InstrumentDescription d = unit == Unit::Compact ? oxv_emu::Compact("B281001") : oxv_emu::Larger("C491001");
    if (unit == Unit::Larger) {
        d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock("OXV212A", d.productText, d.serialNumber, d.optionsText);
        d.boardVersion = 8;
    }
    d.rfScene = oxv_emu::RfScene{{{centre + kToneOffset, kToneDbm, 0.3}}, -160.0};
    return d;
}

// Plugs and connects the unit, sets the caller's settings, runs `body`, disconnects; a sanitizer
// report while it ran fails the row.
void OnUnit(Unit unit, double centre, const std::function<void(oxv_emu::Instrument&)>& body) {
    const oxv_test::StderrWatch watch;
    const oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> instrument = usb.Plug(Describe(unit, centre));
    if (unit == Unit::Larger) {
        (void)oxv_emu::InstallLargerDiag(*instrument);
        oxv_test::scene::SetHealthyLargerLevels(*instrument, "C491001");
    }
    ASSERT_EQ(DEVICE_Connect(0), 0);
    [&] {
        ASSERT_EQ(CONFIG_SetCenterFreq(centre), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(kReferenceLevel), 0);
        ASSERT_EQ(IQBLK_SetIQBandwidth(kBandwidth), 0);
        ASSERT_EQ(IQBLK_SetIQRecordLength(kRecordLength), 0);
        body(*instrument);
    }();
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    DSPL::EngineeringDir::Set({});
    EXPECT_TRUE(usb.Misuse().empty());
    EXPECT_FALSE(oxv_test::HasSanitizerReport(watch.Text())) << "a sanitizer report (see the child's stderr)";
}

// What the settings getters answer.
struct Settings {
    double centre = 0, referenceLevel = 0, bandwidth = 0, sampleRate = 0, attenuation = 0;
    int recordLength = 0;
    bool autoAttenuation = false, preamp = false, input = false;
    TriggerMode triggerMode{};
};

Settings ReadSettings() {
    Settings s;
    EXPECT_EQ(CONFIG_GetCenterFreq(&s.centre), 0);
    EXPECT_EQ(CONFIG_GetReferenceLevel(&s.referenceLevel), 0);
    EXPECT_EQ(IQBLK_GetIQBandwidth(&s.bandwidth), 0);
    EXPECT_EQ(IQBLK_GetIQSampleRate(&s.sampleRate), 0);
    EXPECT_EQ(IQBLK_GetIQRecordLength(&s.recordLength), 0);
    EXPECT_EQ(CONFIG_GetRFAttenuator(&s.attenuation), 0);
    EXPECT_EQ(CONFIG_GetAutoAttenuationEnable(&s.autoAttenuation), 0);
    EXPECT_EQ(CONFIG_GetRFPreampEnable(&s.preamp), 0);
    EXPECT_EQ(CONFIG_GetRFInputEnable(&s.input), 0);
    EXPECT_EQ(TRIG_GetTriggerMode(&s.triggerMode), 0);
    return s;
}

void ExpectSameSettings(const Settings& after, const Settings& before, const std::string& what) {
    EXPECT_EQ(after.centre, before.centre) << what;
    EXPECT_EQ(after.referenceLevel, before.referenceLevel) << what;
    EXPECT_EQ(after.bandwidth, before.bandwidth) << what;
    EXPECT_EQ(after.sampleRate, before.sampleRate) << what;
    EXPECT_EQ(after.recordLength, before.recordLength) << what;
    EXPECT_EQ(after.attenuation, before.attenuation) << what;
    EXPECT_EQ(after.autoAttenuation, before.autoAttenuation) << what;
    EXPECT_EQ(after.preamp, before.preamp) << what;
    EXPECT_EQ(after.input, before.input) << what;
    EXPECT_EQ(after.triggerMode, before.triggerMode) << what;
}

// The next IQ block at the settings in force, none of them set again: its length and rate are
// what the getters answer.
oxv_test::Measured NextBlockTone(const std::string& what, double centre = kCentre) {
    int length = 0;
    double rate = 0.0;
    EXPECT_EQ(IQBLK_GetIQRecordLength(&length), 0);
    EXPECT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
    if (length < 4096 || !(rate > 0.0)) {
        ADD_FAILURE() << what << ": no record to take (length " << length << ", rate " << rate << ")";
        return {NAN, NAN};
    }
    EXPECT_EQ(IQBLK_AcquireIQData(), 0) << what;
    bool ready = false;
    for (int wait = 0; wait < oxv_test::kHangGuardMs / 100 && !ready; ++wait) {
        EXPECT_EQ(IQBLK_WaitForIQDataReady(100, &ready), 0) << what;
    }
    if (!ready) {
        ADD_FAILURE() << what << ": no IQ data";
        return {NAN, NAN};
    }
    std::vector<Cplx32> pairs(static_cast<std::size_t>(length));
    int count = 0;
    EXPECT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &count, length), 0) << what;
    EXPECT_EQ(count, length) << what;
    IQBLK_ACQINFO info{};
    EXPECT_EQ(IQBLK_GetIQAcqInfo(&info), 0) << what;
    EXPECT_EQ(info.acqStatus & 1u, 0u) << what << ": ADC overrange";
    IQHeader header{};
    EXPECT_EQ(GetIQHeader(&header), 0) << what;
    EXPECT_EQ(header.centerFreq, centre) << what;
    std::vector<oxv_test::Cplx> samples(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) samples[i] = {pairs[i].i, pairs[i].q};
    return oxv_test::StrongestTone(samples, rate);
}

struct SelfTestRow {
    Unit unit;
    int32_t id;
    int32_t status;      // the test's status on the emulated unit
    ReturnStatus code;   // what EST_RunTest answers
    double centre = kCentre;  // the caller's
};

void RunRows(const std::vector<SelfTestRow>& rows) {
    std::vector<ChildCase> cases;
    for (const SelfTestRow& row : rows) {
        const std::string name = Name(row.unit) + " test " + std::to_string(row.id) +
                                 (row.centre != kCentre ? " at " + std::to_string(row.centre / 1e6) + " MHz" : "");
        cases.push_back({name, [row, name] {
                             OnUnit(row.unit, row.centre, [&](oxv_emu::Instrument&) {
                                 const Settings before = ReadSettings();
                                 EXPECT_EQ(before.centre, row.centre);
                                 EXPECT_EQ(before.recordLength, kRecordLength);
                                 const oxv_test::Measured first = NextBlockTone(name + ", before", row.centre);
                                 EXPECT_NEAR(first.offsetHz, kToneOffset, 100.0) << name << ", before";
                                 EXPECT_NEAR(first.levelDbm, kToneDbm, 6.0) << name << ", before";

                                 int32_t status = -1;
                                 char text[EST_TEXT_CAPACITY] = {};
                                 const ReturnStatus code = EST_RunTest(row.id, &status);
                                 (void)EST_QueryStatus(row.id, &status, text);
                                 EXPECT_EQ(code, row.code) << name << ": " << text;
                                 EXPECT_EQ(status, row.status) << name << ": " << text;

                                 ExpectSameSettings(ReadSettings(), before, name);
                                 const oxv_test::Measured after = NextBlockTone(name + ", after", row.centre);
                                 EXPECT_NEAR(after.offsetHz, kToneOffset, 100.0) << name << ", after";
                                 EXPECT_NEAR(after.levelDbm, first.levelDbm, 1.0) << name << ", after";
                                 double tuned = 0.0;
                                 ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
                                 EXPECT_NEAR(tuned, row.centre, 1.0) << name;
                             });
                         }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 3 * oxv_test::kHangGuard, 3);
}

// The compact noise-source test compares the source with what the input brings, here the
// scene's -20 dBm tone, which outshines the source: it fails.
TEST(SelfTestsLeaveSettings, EveryCompactTest) {
    RunRows({
        {Unit::Compact, 1, 0, 0},   {Unit::Compact, 2, 0, 0},   {Unit::Compact, 3, 2, 0},
        {Unit::Compact, 4, 0, 0},   {Unit::Compact, 5, 0, 0},   {Unit::Compact, 8, 0, 0},
        {Unit::Compact, 9, 0, 0},   {Unit::Compact, 13, 1, 3004},  {Unit::Compact, 14, 0, 0},
        {Unit::Compact, 15, 0, 0},  {Unit::Compact, 17, 0, 0},  {Unit::Compact, 19, 0, 0},
        {Unit::Compact, 20, 0, 0},
        // the second LO's low setting, which the LO2 test leaves at its high one
        {Unit::Compact, 9, 0, 0, 2e9},
    });
}

TEST(SelfTestsLeaveSettings, EveryLargerTest) {
    RunRows({
        {Unit::Larger, 0, 0, 0},  {Unit::Larger, 1, 0, 0},  {Unit::Larger, 2, 0, 0},  {Unit::Larger, 3, 0, 0},
        {Unit::Larger, 4, 0, 0},  {Unit::Larger, 5, 0, 0},  {Unit::Larger, 6, 0, 0},  {Unit::Larger, 7, 0, 0},
        {Unit::Larger, 8, 0, 0},  {Unit::Larger, 9, 0, 0},  {Unit::Larger, 10, 0, 0}, {Unit::Larger, 11, 0, 0},
        {Unit::Larger, 12, 0, 0}, {Unit::Larger, 13, 2, 0}, {Unit::Larger, 14, 0, 0}, {Unit::Larger, 15, 0, 0},
        {Unit::Larger, 16, 0, 0}, {Unit::Larger, 18, 0, 0}, {Unit::Larger, 19, 0, 0}, {Unit::Larger, 21, 2, 0},
        {Unit::Larger, 22, 2, 0}, {Unit::Larger, 23, 2, 0}, {Unit::Larger, 24, 2, 0}, {Unit::Larger, 25, 2, 0},
        {Unit::Larger, 26, 2, 0}, {Unit::Larger, 27, 2, 0},
    });
}

// The generator test sweeps the generator's LO over its range and switches it off: a generator
// the caller had on is on again afterwards, at the caller's frequency, its synthesizer where it was.
TEST(SelfTestsLeaveSettings, TheGeneratorTestPutsTheCallersGeneratorBack) {
    oxv_test::ExpectEachPassesInChild({{"larger test 10, generator on", [] {
        OnUnit(Unit::Larger, kCentre, [&](oxv_emu::Instrument& unit) {
            ASSERT_EQ(TRKGEN_SetEnable(true), 0);
            double before = 0.0;
            ASSERT_EQ(GetTgFreq(&before), 0);
            double synthesizer = 0.0;
            unit.With([&](oxv_emu::DeviceModel& m) { synthesizer = m.TrackingGenerator()->SynthesizerHz(); });
            ASSERT_GT(synthesizer, 0.0);
            int32_t status = -1;
            EXPECT_EQ(EST_RunTest(10, &status), 0);
            EXPECT_EQ(status, 0);
            bool on = false;
            ASSERT_EQ(TRKGEN_GetEnable(&on), 0);
            EXPECT_TRUE(on);
            double after = 0.0;
            ASSERT_EQ(GetTgFreq(&after), 0);
            EXPECT_EQ(after, before);
            unit.With([&](oxv_emu::DeviceModel& m) {
                EXPECT_NEAR(m.TrackingGenerator()->SynthesizerHz(), synthesizer, 1e3);
            });
            ASSERT_EQ(TRKGEN_SetEnable(false), 0);
        });
    }}}, 3 * oxv_test::kHangGuard);
}

// A read-back that answers a value has no status of its own.
ReturnStatus Value(unsigned) { return 0; }

// Each read-back of a chip the generator sweep retunes, many times while the sweep runs on its
// own thread; afterwards the sweep stops when asked and the next block is at the caller's tuning.
TEST(ChipReadBacks, BesideAGeneratorSweep) {
    struct Row {
        const char* name;
        std::function<ReturnStatus()> read;  // the read-backs that answer a value have no status: 0
    };

    const std::vector<Row> rows{
        {"TGLOGetRawVcoSettings", [] {
             uint32_t a = 0, b = 0;
             return TGLOGetRawVcoSettings(&a, &b);
         }},
        {"TGLOReadRegister", [] { return Value(TGLOReadRegister(6)); }},
        {"LO1GetRawVcoSettings", [] {
             unsigned a = 0, b = 0;
             return LO1GetRawVcoSettings(&a, &b);
         }},
        {"LO1ReadRegister", [] { return Value(LO1ReadRegister(6)); }},
    };
    std::vector<ChildCase> cases;
    for (const Row& row : rows) {
        cases.push_back({row.name, [row] {
                             OnUnit(Unit::Larger, kCentre, [&](oxv_emu::Instrument&) {
                                 ASSERT_EQ(TRKGEN_SetEnable(true), 0);
                                 ASSERT_EQ(SetTgSweepParams(1.5e9, 6e9, 100, 3000), 0);
                                 ASSERT_EQ(TgSweepRun(), 0);
                                 for (int i = 0; i < 40; ++i) EXPECT_EQ(row.read(), 0) << row.name << " " << i;
                                 EXPECT_EQ(TgSweepStop(), 0);
                                 ASSERT_EQ(TRKGEN_SetEnable(false), 0);
                                 const oxv_test::Measured m = NextBlockTone(std::string(row.name) + ", after");
                                 EXPECT_NEAR(m.offsetHz, kToneOffset, 100.0) << row.name;
                                 EXPECT_NEAR(m.levelDbm, kToneDbm, 6.0) << row.name;
                             });
                         }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * oxv_test::kHangGuard, 3);
}

}  // namespace
