// What the settings getters answer, and what the next acquisition uses, after operations that
// move the instrument for their own purposes (spectrum traces, the products' captures), through
// the public header on both emulated units. Each case runs in a child process with a hang
// guard and is judged by its data: the scene's tone at the place and level the getters and the
// header imply.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "support/ChildCase.h"
#include "support/HangGuard.h"
#include "support/ToneMeasure.h"

namespace {

using oxv_test::ChildCase;

enum class Unit { Compact, Larger };

constexpr double kCentre = 1e9;
constexpr double kToneHz = 1.0001e9;
constexpr double kToneDbm = -20.0;
constexpr int kLength = 16384;

std::string Name(Unit unit) { return unit == Unit::Compact ? "compact" : "larger"; }

oxv_emu::InstrumentDescription Describe(Unit unit) {
    oxv_emu::InstrumentDescription d = unit == Unit::Compact
                                           ? oxv_emu::Compact("B089001")
                                           : oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 8, "C089001");
    d.rfScene = oxv_emu::RfScene{{{kToneHz, kToneDbm, 0.3}}, -160.0};
    return d;
}

void OnUnit(Unit unit, const std::function<void(oxv_emu::Instrument&)>& body) {
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> instrument = usb.Plug(Describe(unit));
    ASSERT_EQ(DEVICE_Connect(0), 0);
    [&] {
        ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(-10.0), 0);
        body(*instrument);
    }();
    EXPECT_EQ(DEVICE_Disconnect(), 0);
}

void Trace(double span) {
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    Spectrum_Settings s{};
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    s.span = span;
    s.rbw = span > 100e6 ? 1e6 : 10e3;
    s.traceLength = 801;
    ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
    ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
    bool ready = false;
    for (int i = 0; i < oxv_test::kHangGuardMs / 200 && !ready; ++i) ASSERT_EQ(SPECTRUM_WaitForTraceReady(200, &ready), 0);
    ASSERT_TRUE(ready);
    ASSERT_EQ(SPECTRUM_SetEnable(false), 0);
}

// Every settings getter the next IQ block depends on, with the values derived from them.
struct Getters {
    double centre = 0, bandwidth = 0, rate = 0, streamBandwidth = 0, streamRate = 0;
    int recordLength = 0, maxRecord = 0;
    std::uint32_t maxSamples = 0;
    bool operator==(const Getters&) const = default;
};

Getters ReadGetters() {
    Getters g;
    EXPECT_EQ(CONFIG_GetCenterFreq(&g.centre), 0);
    EXPECT_EQ(IQBLK_GetIQBandwidth(&g.bandwidth), 0);
    EXPECT_EQ(IQBLK_GetIQSampleRate(&g.rate), 0);
    EXPECT_EQ(IQBLK_GetIQRecordLength(&g.recordLength), 0);
    EXPECT_EQ(IQBLK_GetMaxIQRecordLength(&g.maxRecord), 0);
    EXPECT_EQ(GetMaxAcquisitionSamples(&g.maxSamples), 0);
    EXPECT_EQ(IQSTREAM_GetAcqParameters(&g.streamBandwidth, &g.streamRate), 0);
    return g;
}

std::string Describe(const Getters& g) {
    return "centre " + std::to_string(g.centre) + " bw " + std::to_string(g.bandwidth) + " rate " +
           std::to_string(g.rate) + " length " + std::to_string(g.recordLength) + " max " +
           std::to_string(g.maxRecord) + " stream " + std::to_string(g.streamBandwidth) + "/" +
           std::to_string(g.streamRate);
}

// One IQ block at the settings in force, judged by the tone at the offset the header's centre and
// the rate getter imply.
void ExpectToneInBlock(const std::string& what) {
    double rate = 0.0;
    ASSERT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);
    // a record whose settings changed before anything asked for it (the LO-lock wait's retune)
    // is dropped with 303 and the next one taken
    std::vector<Cplx32> pairs(kLength);
    int got = 0;
    ReturnStatus status = 303;
    for (int tries = 0; status == 303 && tries < 10; ++tries) {
        bool ready = false;
        for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready; ++w) ASSERT_EQ(IQBLK_WaitForIQDataReady(200, &ready), 0);
        ASSERT_TRUE(ready) << what;
        status = IQBLK_GetIQDataCplx(pairs.data(), &got, kLength);
    }
    ASSERT_EQ(status, 0) << what;
    ASSERT_EQ(got, kLength) << what;
    IQHeader header{};
    ASSERT_EQ(GetIQHeader(&header), 0) << what;
    double centre = 0.0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&centre), 0);
    EXPECT_EQ(header.centerFreq, centre) << what << ": the header names the getter's centre";
    std::vector<oxv_test::Cplx> samples;
    for (const Cplx32& v : pairs) samples.emplace_back(v.i, v.q);
    const oxv_test::Measured m = oxv_test::StrongestTone(samples, rate);
    EXPECT_NEAR(m.offsetHz, kToneHz - header.centerFreq, 2.0 * rate / kLength) << what;
    EXPECT_NEAR(m.levelDbm, kToneDbm, 3.0) << what;
}

// ---- the cases ----

// Traces set their own centre, bandwidth and record length for their steps: afterwards every
// getter answers the caller's settings and derives from them, and the next block is taken at
// them.
void GettersAfterTraces() {
    ASSERT_EQ(IQBLK_SetIQBandwidth(5e6), 0);
    ASSERT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
    const Getters before = ReadGetters();
    for (double span : {2e6, 500e6}) {  // one step, then many
        const std::string what = "after a trace of span " + std::to_string(span);
        Trace(span);
        const Getters after = ReadGetters();
        EXPECT_TRUE(after == before) << what << ": " << Describe(after) << " for " << Describe(before);
        ExpectToneInBlock(what);
        EXPECT_TRUE(ReadGetters() == before) << what << ", after a block";
    }
}

// The products' captures measure at the caller's settings, which a stepped trace left owed.
void CapturesAfterASteppedTrace() {
    ASSERT_EQ(CAL_GP_SetAdcAveragePowerNumPoints(65536), 0);
    float rawBefore = 0.0f;
    ASSERT_EQ(CAL_GP_GetAdcAveragePowerRaw(&rawBefore), 0);
    bool overrange = false;
    const double adcBefore = EST_readADCPower(8192, &overrange);
    ASSERT_TRUE(std::isfinite(adcBefore));
    Trace(500e6);
    const double adcAfter = EST_readADCPower(8192, &overrange);
    EXPECT_NEAR(adcAfter, adcBefore, 1.0) << "the ADC power after the trace";
    float rawAfter = 0.0f;
    ASSERT_EQ(CAL_GP_GetAdcAveragePowerRaw(&rawAfter), 0);
    EXPECT_NEAR(rawAfter, rawBefore, 1.0) << "the capture after the trace";
    ExpectToneInBlock("a block after the captures");
}

// An IQ stream started after a stepped trace is of the caller's centre and the stream's
// bandwidth, as its getter says.
void StreamAfterASteppedTrace() {
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
    double bandwidth = 0.0, rate = 0.0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
    Trace(500e6);
    double bandwidthAfter = 0.0, rateAfter = 0.0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidthAfter, &rateAfter), 0);
    EXPECT_EQ(bandwidthAfter, bandwidth);
    EXPECT_EQ(rateAfter, rate);
    ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
    ASSERT_EQ(IQSTREAM_SetIQDataBufferSize(kLength), 0);
    int size = 0;
    ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
    ASSERT_GT(size, 1024);
    ASSERT_EQ(IQSTREAM_Start(), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    std::vector<float> buffer(2 * static_cast<std::size_t>(size));
    std::vector<oxv_test::Cplx> samples;
    for (int block = 0; block < 3; ++block) {  // the last block is judged: the first may start mid-flight
        bool ready = false;
        for (int w = 0; w < oxv_test::kHangGuardMs / 100 && !ready; ++w) ASSERT_EQ(IQSTREAM_WaitForIQDataReady(100, &ready), 0);
        ASSERT_TRUE(ready);
        int got = 0;
        IQSTRMIQINFO info{};
        ASSERT_EQ(IQSTREAM_GetIQData(buffer.data(), &got, &info), 0);
        ASSERT_GT(got, 1024);
        samples.clear();
        for (int i = 0; i < got; ++i) samples.emplace_back(buffer[2 * i], buffer[2 * i + 1]);
    }
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IQSTREAM_Stop(), 0);
    const oxv_test::Measured m = oxv_test::StrongestTone(samples, rate);
    EXPECT_NEAR(m.offsetHz, kToneHz - kCentre, 2.0 * rate / static_cast<double>(samples.size()));
    EXPECT_NEAR(m.levelDbm, kToneDbm, 3.0);
}

// The preset IQ bandwidth is the stream's too.
void PresetGivesTheStreamItsBandwidth() {
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
    ASSERT_EQ(CONFIG_Preset(), 0);
    double preset = 0.0;
    ASSERT_EQ(IQBLK_GetIQBandwidth(&preset), 0);
    double streamBandwidth = 0.0, streamRate = 0.0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&streamBandwidth, &streamRate), 0);
    // what a stream of the preset bandwidth reports, set on its own
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(preset), 0);
    double expected = 0.0, expectedRate = 0.0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&expected, &expectedRate), 0);
    EXPECT_NE(expected, 0.0);
    EXPECT_EQ(streamBandwidth, expected) << "preset bandwidth " << preset;
    EXPECT_EQ(streamRate, expectedRate);
}

// The larger unit tunes a centre beyond its range to the end of the range: the getter and the
// header say so, and the tone below the top is read at its own frequency.
void LargerClampsTheCentre() {
    double top = 0.0, bottom = 0.0;
    ASSERT_EQ(CONFIG_GetMaxCenterFreq(&top), 0);
    ASSERT_EQ(CONFIG_GetMinCenterFreq(&bottom), 0);
    ASSERT_EQ(CONFIG_SetCenterFreq(-1e6), 0);
    double centre = 0.0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&centre), 0);
    EXPECT_EQ(centre, bottom);
    ASSERT_EQ(CONFIG_SetCenterFreq(top + 1e9), 0);
    ASSERT_EQ(CONFIG_GetCenterFreq(&centre), 0);
    EXPECT_EQ(centre, top);
    ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
    ExpectToneInBlock("back at the scene's centre");
}

// A run after nothing moved sends no chip word; after a stepped trace the caller's tuning goes
// out again, and the block shows the tone.
void ARunSendsOnlyWhatIsOwed(oxv_emu::Instrument& instrument) {
    ASSERT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
    ExpectToneInBlock("the first block");
    ASSERT_EQ(DEVICE_Stop(), 0);
    instrument.ClearLogs();
    ExpectToneInBlock("a block with nothing owed");
    ASSERT_EQ(DEVICE_Stop(), 0);
    const std::size_t quiet = instrument.With([](oxv_emu::DeviceModel& m) { return m.SpiLog().size(); });
    EXPECT_EQ(quiet, 0u) << "chip words with nothing owed";
    Trace(500e6);
    ASSERT_EQ(DEVICE_Stop(), 0);
    instrument.ClearLogs();
    ExpectToneInBlock("a block after a stepped trace");
    ASSERT_EQ(DEVICE_Stop(), 0);
    const std::size_t owed = instrument.With([](oxv_emu::DeviceModel& m) { return m.SpiLog().size(); });
    EXPECT_GT(owed, 0u) << "the caller's tuning was owed after the trace";
}

std::vector<ChildCase> Cases() {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        const auto on = [unit](std::function<void()> body) {
            return [unit, body] { OnUnit(unit, [&](oxv_emu::Instrument&) { body(); }); };
        };
        cases.push_back({Name(unit) + ", getters after traces", on(GettersAfterTraces)});
        cases.push_back({Name(unit) + ", captures after a stepped trace", on(CapturesAfterASteppedTrace)});
        cases.push_back({Name(unit) + ", IQ stream after a stepped trace", on(StreamAfterASteppedTrace)});
        cases.push_back({Name(unit) + ", preset stream bandwidth", on(PresetGivesTheStreamItsBandwidth)});
        cases.push_back({Name(unit) + ", a run sends what is owed",
                         [unit] { OnUnit(unit, [](oxv_emu::Instrument& i) { ARunSendsOnlyWhatIsOwed(i); }); }});
    }
    cases.push_back({"larger, clamped centre", [] { OnUnit(Unit::Larger, [](oxv_emu::Instrument&) { LargerClampsTheCentre(); }); }});
    return cases;
}

TEST(CallerSettingsEndToEnd, GettersAndAcquisitionsFollowTheCallersSettingsAfterOperations) {
    oxv_test::ExpectEachPassesInChild(Cases(), 2 * oxv_test::kHangGuard, 2);
}

}  // namespace
