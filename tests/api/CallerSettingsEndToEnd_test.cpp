// What the settings getters answer, and what the next acquisition uses, after operations that
// move the instrument for their own purposes (spectrum traces, a preset), through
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
#include "support/SceneUnits.h"
#include "support/StreamTone.h"
#include "support/ToneMeasure.h"

namespace {

using oxv_test::ChildCase;

using namespace oxv_test::scene;

constexpr int kLength = 16384;


oxv_emu::InstrumentDescription Describe(Unit unit) { return oxv_test::scene::Describe(unit, "B089001", "C089001"); }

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
    // one reader: the record is read whole, with the settings it was taken at
    std::vector<Cplx32> pairs(kLength);
    int got = 0;
    bool ready = false;
    for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready; ++w) ASSERT_EQ(IQBLK_WaitForIQDataReady(200, &ready), 0);
    ASSERT_TRUE(ready) << what;
    ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &got, kLength), 0) << what;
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

// A product's ADC capture measures at the caller's settings: after a stepped trace it reads the
// level it read before the trace.
void AdcCaptureAfterATrace() {
    ASSERT_EQ(CAL_GP_SetAdcAveragePowerNumPoints(kLength), 0);
    float before = 0.0f;
    ASSERT_EQ(CAL_GP_GetAdcAveragePowerRaw(&before), 0);
    Trace(500e6);
    float after = 0.0f;
    ASSERT_EQ(CAL_GP_GetAdcAveragePowerRaw(&after), 0) << "the capture after a stepped trace";
    EXPECT_NEAR(after, before, 1.0) << "the capture after a stepped trace";
}

// A centre beyond the unit's range is tuned to the top of the range; tuning back from there,
// the next block is taken at the caller's centre.
void BackFromTheTopOfTheRange() {
    ASSERT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
    ASSERT_EQ(CONFIG_SetCenterFreq(8.5e9), 0);
    double top = 0.0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&top), 0);
    EXPECT_EQ(top, 7.5e9) << "the centre the unit is tuned to";
    {
        // a block at the top: taken there, and labelled so
        ASSERT_EQ(IQBLK_AcquireIQData(), 0);
        bool ready = false;
        for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready; ++w) ASSERT_EQ(IQBLK_WaitForIQDataReady(200, &ready), 0);
        ASSERT_TRUE(ready);
        std::vector<Cplx32> pairs(kLength);
        int got = 0;
        ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &got, kLength), 0) << "the block at the top";
        IQHeader header{};
        ASSERT_EQ(GetIQHeader(&header), 0);
        EXPECT_EQ(header.centerFreq, 7.5e9);
        ASSERT_EQ(DEVICE_Stop(), 0);
    }
    ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
    ExpectToneInBlock("back from the top of the range");
}

// An IQ stream started after a stepped trace runs at the caller's settings.
void StreamAfterATrace() {
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
    double bandwidth = 0, rate = 0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
    Trace(500e6);
    double after = 0, afterRate = 0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&after, &afterRate), 0);
    EXPECT_EQ(after, bandwidth);
    EXPECT_EQ(afterRate, rate);
    oxv_test::ExpectToneInStreamStart("after a stepped trace", kLength, rate, kToneHz - kCentre, kToneDbm);
}

std::vector<ChildCase> Cases() {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        const auto on = [unit](std::function<void()> body) {
            return [unit, body] { OnUnit(unit, [&](oxv_emu::Instrument&) { body(); }); };
        };
        cases.push_back({Name(unit) + ", getters after traces", on(GettersAfterTraces)});
        cases.push_back({Name(unit) + ", preset stream bandwidth", on(PresetGivesTheStreamItsBandwidth)});
        cases.push_back({Name(unit) + ", a run sends what is owed",
                         [unit] { OnUnit(unit, [](oxv_emu::Instrument& i) { ARunSendsOnlyWhatIsOwed(i); }); }});
        cases.push_back({Name(unit) + ", an ADC capture after a trace", on(AdcCaptureAfterATrace)});
        cases.push_back({Name(unit) + ", a stream after a trace", on(StreamAfterATrace)});
    }
    const auto larger = [](std::function<void()> body) {
        return [body] { OnUnit(Unit::Larger, [&](oxv_emu::Instrument&) { body(); }); };
    };
    cases.push_back({"larger, back from the top of the range", larger(BackFromTheTopOfTheRange)});
    return cases;
}

TEST(CallerSettingsEndToEnd, GettersAndAcquisitionsFollowTheCallersSettingsAfterOperations) {
    oxv_test::ExpectEachPassesInChild(Cases(), 2 * oxv_test::kHangGuard, 2);
}

}  // namespace
