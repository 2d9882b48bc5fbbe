// The software spectrum and the persistence spectrum end to end through the public header:
// an emulated compact instrument with its factory calibration and tones at its RF input;
// traces of one acquisition and of several stepped acquisitions, detectors and units, and the
// GLQ frame buffer with its spectrogram.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/CompactCalibration.h"
#include "support/HangGuard.h"

namespace {

// Drives the public C interface against an emulated USB instrument and compares what comes back
// with the tones placed at its RF input. Each test starts connected, at a 1 GHz centre and a 0 dBm
// reference. A trace test goes from AcquireTrace to Trace to Peak, then turns the peak's index
// into a frequency with the start and step read back through Settings. The GLQ test configures,
// enables and runs the device, then takes frames and finishes them. The interface has no handle,
// so the connection is shared state that SetUp and TearDown must open and close around each test.
class TraceEndToEnd : public ::testing::Test {
protected:
    // Runs once before the first test and drops the result; SetUp fetches the same blocks again
    // for each test.
    static void SetUpTestSuite() { (void)oxv_test::CompactCalibrationBlocks(); }

    // The calibration blocks and the scene go into the description before Plug, and the frequency
    // and level are set only after the connection. A failed ASSERT here makes gtest skip the test
    // body, but TearDown still runs.
    void SetUp() override {
        // The result is ignored, because usually no device is connected at this point.
        DEVICE_Disconnect();
        oxv_emu::InstrumentDescription d = oxv_emu::Compact("B370037");
        for (const auto& [id, data] : oxv_test::CompactCalibrationBlocks()) d.calibrationBlocks[id] = data;
        // One tone at -20 dBm, 100 kHz above the 1 GHz centre. The offset lets a test tell the
        // tone from a peak that merely sits at the centre point.
        d.rfScene = oxv_emu::RfScene{{{1.0001e9, -20.0, 0.3}}, -160.0};
        // The pointer is kept so that a test can change the scene of the instrument while it is
        // plugged in.
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
    }
    // DEVICE_Stop must answer 0 even after a test that never ran the device. The misuse list is
    // read last, so it also covers the USB calls made while disconnecting.
    void TearDown() override {
        EXPECT_EQ(DEVICE_Stop(), 0);
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
    }

    // One trace, waited for in the host's way.
    void AcquireTrace() {
        ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
        bool ready = false;
        // Waits in slices of 200 ms up to the hang guard. A slice that runs out must still answer
        // 0 with ready false, or the loop ends as a failure. A failed ASSERT leaves only this
        // helper, so the calling test goes on.
        for (int i = 0; i < oxv_test::kHangGuardMs / 200 && !ready; ++i) ASSERT_EQ(SPECTRUM_WaitForTraceReady(200, &ready), 0);
        ASSERT_TRUE(ready);
    }
    std::vector<float> Trace(SpectrumTraces index) {
        // Room for far more points than the 801 to 2001 these tests ask for; the vector is cut to
        // the reported length below.
        std::vector<float> t(70000);
        int n = 0;
        EXPECT_EQ(SPECTRUM_GetTrace(index, static_cast<int>(t.size()), t.data(), &n), 0);
        // A negative count is raised to 0 first, since as an unsigned size it would become huge. A
        // call that fails without setting n gives an empty trace.
        t.resize(static_cast<std::size_t>(std::max(n, 0)));
        return t;
    }
    // Searches from up to but not including to, and clips to at the trace length. The index counts
    // from the start of the trace, not from the start of the range, and the first of equal maxima
    // wins. An empty trace gives 0, so callers check the size first.
    static std::size_t Peak(const std::vector<float>& t, std::size_t from = 0, std::size_t to = SIZE_MAX) {
        to = std::min(to, t.size());
        return static_cast<std::size_t>(std::max_element(t.begin() + static_cast<long>(from), t.begin() + static_cast<long>(to)) -
                                        t.begin());
    }
    // Expects success, so it cannot be used while the settings do not fit the centre; the refusal
    // test calls SPECTRUM_GetSettings itself there.
    Spectrum_Settings Settings() {
        Spectrum_Settings s{};
        EXPECT_EQ(SPECTRUM_GetSettings(&s), 0);
        return s;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(TraceEndToEnd, DefaultTracePeaksAtTheToneInEveryUnit) {
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    AcquireTrace();
    const Spectrum_Settings s = Settings();
    EXPECT_EQ(s.span, 40e6);
    EXPECT_EQ(s.traceLength, 801);
    const std::vector<float> dbm = Trace(SpectrumTrace1);
    ASSERT_EQ(dbm.size(), 801u);
    const std::size_t peak = Peak(dbm);
    // 40 MHz over 801 points is about 50 kHz a point, so from 980 MHz the tone falls near index
    // 402. One step of error is allowed because the tone need not lie on a point.
    EXPECT_NEAR(s.actualStartFreq + static_cast<double>(peak) * s.actualFreqStepSize, 1.0001e9, s.actualFreqStepSize);
    EXPECT_NEAR(dbm[peak], -20.0, 0.5);
    // the caller's centre frequency and IQ settings are its own during and after the trace
    double cf = 0;
    EXPECT_EQ(CONFIG_GetCenterFreq(&cf), 0);
    EXPECT_EQ(cf, 1e9);

    // The expected reading is in the unit's own scale; dbPerDecade says how a ratio of two
    // readings becomes decibels.
    struct Unit {
        VerticalUnitType unit;
        double expected;
        double dbPerDecade;  // 0 for a logarithmic unit
    };
    // -20 dBm is 1e-5 W. Across 50 ohms that is sqrt(50 * 1e-5), about 0.02236 V, and -20 + 16.99
    // + 30 gives 26.99 dBmV.
    for (const Unit& u : {Unit{VerticalUnit_Watt, std::pow(10.0, (-20.0 - 30) / 10), 10},
                          Unit{VerticalUnit_Volt, std::sqrt(50 * std::pow(10.0, (-20.0 - 30) / 10)), 20},
                          Unit{VerticalUnit_dBmV, -20.0 + 10 * std::log10(50.0) + 30, 0}}) {
        // Starts from the settings of the first trace, so only the unit differs between the
        // rounds.
        Spectrum_Settings set = s;
        set.verticalUnit = u.unit;
        ASSERT_EQ(SPECTRUM_SetSettings(set), 0);
        AcquireTrace();
        const std::vector<float> t = Trace(SpectrumTrace1);
        const std::size_t p = Peak(t);
        EXPECT_NEAR(static_cast<double>(p), static_cast<double>(peak), 1.0) << u.unit;
        // Readings in a logarithmic unit are subtracted directly. A linear one goes through its
        // ratio, so one tolerance of 0.5 dB serves them all: 1.1e-5 W against 1e-5 W is 10 *
        // log10(1.1), about 0.41 dB, and passes.
        const double errorDb = u.dbPerDecade == 0 ? t[p] - u.expected : u.dbPerDecade * std::log10(t[p] / u.expected);
        EXPECT_NEAR(errorDb, 0.0, 0.5) << "unit " << u.unit << ": " << t[p];
    }
    Spectrum_TraceInfo info{};
    EXPECT_EQ(SPECTRUM_GetTraceInfo(&info), 0);
    EXPECT_NE(info.timestamp, 0u);
    EXPECT_EQ(info.acqDataStatus & 0x1, 0) << "no overrange at a -20 dBm tone with 0 dBm reference";
    // every trace is a new acquisition
    AcquireTrace();
    Spectrum_TraceInfo next{};
    EXPECT_EQ(SPECTRUM_GetTraceInfo(&next), 0);
    // Strictly later, so handing out the previous trace again would fail here.
    EXPECT_GT(next.timestamp, info.timestamp);
}

TEST_F(TraceEndToEnd, DetectorsAndANarrowSpan) {
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    // Changes a few fields of the current settings and writes the whole struct back, so the other
    // fields keep their values.
    Spectrum_Settings s = Settings();
    s.span = 1e6;
    s.rbw = 10e3;
    s.traceLength = 1001;
    s.window = SpectrumWindow_BlackmanHarris;
    ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
    // Traces 2 and 3 are switched on beside trace 1, which keeps its default type. One acquisition
    // feeds all three, so they can be compared point by point.
    ASSERT_EQ(SPECTRUM_SetTraceType(SpectrumTrace2, true, SpectrumDetector_NegPeak), 0);
    ASSERT_EQ(SPECTRUM_SetTraceType(SpectrumTrace3, true, SpectrumDetector_AverageVRMS), 0);
    AcquireTrace();
    // Read again because s still holds the start and step of the old span, which would put the
    // peak at a wrong frequency.
    s = Settings();
    const std::vector<float> pos = Trace(SpectrumTrace1), neg = Trace(SpectrumTrace2), rms = Trace(SpectrumTrace3);
    ASSERT_EQ(pos.size(), 1001u);
    const std::size_t p = Peak(pos);
    EXPECT_NEAR(s.actualStartFreq + static_cast<double>(p) * s.actualFreqStepSize, 1.0001e9, s.actualFreqStepSize);
    EXPECT_NEAR(pos[p], -20.0, 0.5);
    EXPECT_EQ(Peak(rms), p);
    for (std::size_t i = 0; i < pos.size(); ++i) {
        // The margin of 0.001 dB absorbs float rounding where two detectors see the same value.
        EXPECT_LE(neg[i], pos[i] + 1e-3f) << i;
        EXPECT_LE(rms[i], pos[i] + 1e-3f) << i;
    }
    // far from the tone, the noise floor lies well below it
    EXPECT_LT(pos[20], -60.0f);
}

TEST_F(TraceEndToEnd, WideSpanIsSteppedAndFindsTonesInDifferentSteps) {
    // Replaces the tone from SetUp. The new ones lie 280 MHz apart, far more than the 40 MHz
    // default span.
    unit->SetRfScene(oxv_emu::RfScene{{{0.85e9, -20.0, 0.1}, {1.13e9, -30.0, 0.7}}, -160.0});
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    Spectrum_Settings s = Settings();
    s.span = 500e6;
    s.rbw = 1e6;
    s.traceLength = 2001;
    ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
    AcquireTrace();
    s = Settings();
    const std::vector<float> t = Trace(SpectrumTrace1);
    ASSERT_EQ(t.size(), 2001u);
    for (const auto& [hz, dbm] : {std::pair{0.85e9, -20.0}, std::pair{1.13e9, -30.0}}) {
        // The span runs from about 750 to 1250 MHz in steps of 250 kHz, so the tones belong near
        // indices 400 and 1520.
        const auto centre = static_cast<std::size_t>(std::lround((hz - s.actualStartFreq) / s.actualFreqStepSize));
        // Looks only 40 points, about 10 MHz, to either side. Over the whole trace the -20 dBm
        // tone would win both times and the -30 dBm one would never be found.
        const std::size_t p = Peak(t, centre - 40, centre + 41);
        EXPECT_NEAR(static_cast<double>(p), static_cast<double>(centre), 1.0) << hz;
        EXPECT_NEAR(t[p], dbm, 1.0) << hz;
    }
    // a second sweep sees the same
    AcquireTrace();
    const std::vector<float> again = Trace(SpectrumTrace1);
    EXPECT_EQ(Peak(again), Peak(t));
    // a plain IQ block afterwards runs at the caller's settings again
    ASSERT_EQ(SPECTRUM_SetEnable(false), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(5e6), 0);
    ASSERT_EQ(IQBLK_SetIQRecordLength(4096), 0);
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);
    bool ready = false;
    for (int i = 0; i < oxv_test::kHangGuardMs / 100 && !ready; ++i) ASSERT_EQ(IQBLK_WaitForIQDataReady(100, &ready), 0);
    ASSERT_TRUE(ready);
    IQHeader header{};
    ASSERT_EQ(GetIQHeader(&header), 0);
    // The sweep tuned away from 1 GHz; the header shows that its last step did not stay behind as
    // the centre for the IQ block.
    EXPECT_EQ(header.centerFreq, 1e9);
    EXPECT_EQ(header.bandwidth, 5e6);
}

TEST_F(TraceEndToEnd, ApiRefusalsAndStates) {
    // Starts true, so the check below proves that the refused call writes false.
    bool ready = true;
    EXPECT_EQ(SPECTRUM_WaitForTraceReady(1000, &ready), 1102);
    EXPECT_FALSE(ready);
    // Nothing has been acquired here either, yet the answer is 302 and not 1102: the null pointer
    // is reported ahead of the state.
    EXPECT_EQ(SPECTRUM_WaitForTraceReady(10, nullptr), 302);
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    // The centre alone is accepted. The refusal comes at the acquisition, because 40 MHz about 10
    // MHz would start at -10 MHz.
    ASSERT_EQ(CONFIG_SetCenterFreq(10e6), 0);
    EXPECT_EQ(SPECTRUM_AcquireTrace(), 1104);
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    ASSERT_EQ(SPECTRUM_SetDefault(), 0);
    bool on = false;
    EXPECT_EQ(SPECTRUM_GetEnable(&on), 0);
    EXPECT_TRUE(on) << "the defaults leave the switch alone";
    float buffer[4];
    int n = 0;
    // A zero length and a null buffer give the same argument error, though no trace has been
    // acquired that could be copied.
    EXPECT_EQ(SPECTRUM_GetTrace(SpectrumTrace1, 0, buffer, &n), 302);
    EXPECT_EQ(SPECTRUM_GetTrace(SpectrumTrace1, 4, nullptr, &n), 302);
}

// A refused retune keeps being refused: the plan made for the old centre never runs in its
// place, whether or not a sweep ran before; a new centre or new settings end the refusal.
TEST_F(TraceEndToEnd, RefusedCentreIsRefusedUntilTheCentreOrASettingChanges) {
    // The swept case must come first: it ends with a reconnect, which gives the second case a
    // device without a plan.
    for (const bool sweptBefore : {true, false}) {
        SCOPED_TRACE(sweptBefore ? "after a sweep" : "without an earlier sweep");
        ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
        ASSERT_EQ(SPECTRUM_SetDefault(), 0);
        ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
        if (sweptBefore) AcquireTrace();
        ASSERT_EQ(CONFIG_SetCenterFreq(10e6), 0);
        // Once is not enough: a failed attempt that marked the new centre as handled would let the
        // next one run the old plan.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(SPECTRUM_AcquireTrace(), 1104) << "attempt " << i;

        // a span that fits at 10 MHz ends the refusal
        Spectrum_Settings s{};
        // Called directly because 1104 is the expected answer. The struct is still the base for
        // the narrower span set below.
        EXPECT_EQ(SPECTRUM_GetSettings(&s), 1104) << "the full span does not fit at 10 MHz";
        s.span = 1e6;
        s.rbw = 10e3;
        ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
        AcquireTrace();
        s = Settings();
        // Half of the 1 MHz span below 10 MHz; a plan left over from 1 GHz would start elsewhere.
        EXPECT_DOUBLE_EQ(s.actualStartFreq, 9.5e6);
        const std::vector<float> low = Trace(SpectrumTrace1);
        // An empty trace must stop the test here, since the maximum is dereferenced next.
        ASSERT_FALSE(low.empty());
        EXPECT_LT(*std::max_element(low.begin(), low.end()), -60.0f) << "no tone near 10 MHz";

        // refused again at the full span, until the centre moves back
        ASSERT_EQ(SPECTRUM_SetDefault(), 0);
        EXPECT_EQ(SPECTRUM_AcquireTrace(), 1104);
        EXPECT_EQ(SPECTRUM_AcquireTrace(), 1104);
        // Only the centre moves, with no settings written, so this alone has to bring about a new
        // plan.
        ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
        AcquireTrace();
        const std::vector<float> t = Trace(SpectrumTrace1);
        s = Settings();
        const std::size_t peak = Peak(t);
        EXPECT_NEAR(s.actualStartFreq + static_cast<double>(peak) * s.actualFreqStepSize, 1.0001e9, s.actualFreqStepSize);
        ASSERT_EQ(SPECTRUM_SetEnable(false), 0);
        if (sweptBefore) {
            // the next case starts with no plan on a fresh device object
            ASSERT_EQ(DEVICE_Disconnect(), 0);
            ASSERT_EQ(DEVICE_Connect(0), 0);
            // The loop sets the centre itself at its top, but the reference level has to be
            // restored here for the new connection.
            ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
        }
    }
}

// ---- persistence spectrum ----

TEST_F(TraceEndToEnd, GlqSettingsRangeAndFrames) {
    ASSERT_EQ(IQBLK_SetIQBandwidth(20e6), 0);
    ASSERT_EQ(IQBLK_SetIQRecordLength(4096), 0);
    for (double span : {1e6, 10e6, 40e6}) {
        double lo = 0, hi = 0;
        ASSERT_EQ(GLQ_GetRBWRange(span, &lo, &hi), 0);
        EXPECT_LE(hi, 5e6) << span;
        EXPECT_GT(hi, lo);
    }
    // Parameters and trace type come before GLQ_Configure, and the settings are read back after
    // it.
    ASSERT_EQ(GLQ_SetParameters(10e6, 100e3, 401, 1, VerticalUnit_dBm, 0.0, -100.0, false, 1.0, false), 0);
    ASSERT_EQ(GLQ_SetSpectrumTraceType(0, TraceTypeMax), 0);
    ASSERT_EQ(GLQ_Configure(true, false), 0);
    GLQ_SettingsInfo info{};
    ASSERT_EQ(GLQ_GetSettings(&info), 0);
    EXPECT_TRUE(info.spectrumEnabled);
    EXPECT_FALSE(info.spectrogramEnabled);
    EXPECT_EQ(info.bitmapWidth, 401);
    EXPECT_EQ(info.traceLength, 401);
    EXPECT_GT(info.actualRBW, 0.0);
    ASSERT_EQ(GLQ_SetEnable(true), 0);
    ASSERT_EQ(DEVICE_Run(), 0);

    GLQ_FrameBuffer frame;
    // A known byte pattern makes it visible which fields GLQ_GetFrameBuffer writes.
    std::memset(&frame, 0x5A, sizeof frame);
    bool ready = false;
    ASSERT_EQ(GLQ_WaitForDataReady(oxv_test::kHangGuardMs, &ready), 0);
    ASSERT_TRUE(ready);
    ASSERT_EQ(GLQ_GetFrameBuffer(&frame), 0);
    EXPECT_TRUE(frame.spectrumEnabled);
    EXPECT_FALSE(frame.spectrogramEnabled);
    EXPECT_EQ(frame.spectrumTraceLength, 401);
    // the spectrogram fields stay as the caller left them
    GLQ_FrameBuffer untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(frame.sogramBitmapWidth, untouched.sogramBitmapWidth);
    // Compares the bytes of the field itself, not what it might point to, because the pattern is
    // no usable value.
    EXPECT_EQ(std::memcmp(&frame.sogramBitmap, &untouched.sogramBitmap, sizeof frame.sogramBitmap), 0);
    // the tone sits at its point of the maximum trace: 10 MHz over 401 points about 1 GHz
    const float* maxTrace = frame.spectrumTraces[0];
    int peak = 0;
    for (int i = 1; i < frame.spectrumTraceLength; ++i)
        if (maxTrace[i] > maxTrace[peak]) peak = i;
    // 401 points make 400 steps of 25 kHz with the centre at 200, so a tone 100 kHz higher belongs
    // at 204.
    EXPECT_NEAR(peak, 200 + 0.1e6 / (10e6 / 400), 2.0);
    int64_t frames = 0, ffts = 0;
    EXPECT_EQ(GLQ_GetFrameInfo(&frames, &ffts), 0);
    EXPECT_GT(ffts, 0);
    EXPECT_EQ(GLQ_FinishFrameBuffer(), 0);
    // The device is stopped before the spectrogram is configured. GLQ itself stays enabled, so a
    // reset and a new run are enough afterwards.
    ASSERT_EQ(DEVICE_Stop(), 0);

    // now with the spectrogram
    ASSERT_EQ(GLQ_SetSogramParameters(1e-3, 1e-4, 0.0, -100.0), 0);
    ASSERT_EQ(GLQ_SetSogramTraceType(TraceTypeMax), 0);
    ASSERT_EQ(GLQ_Configure(true, true), 0);
    ASSERT_EQ(GLQ_GetSettings(&info), 0);
    EXPECT_TRUE(info.spectrogramEnabled);
    GLQ_SogramSettingsInfo sogram{};
    ASSERT_EQ(GLQ_GetSogramSettings(&sogram), 0);
    ASSERT_EQ(GLQ_Reset(), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    std::memset(&frame, 0x5A, sizeof frame);
    ready = false;
    // Accepts up to three frames before the spectrogram appears. A frame without it is finished
    // before the next wait; the one that has it stays held for the checks below.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(GLQ_WaitForDataReady(oxv_test::kHangGuardMs, &ready), 0);
        ASSERT_TRUE(ready);
        ASSERT_EQ(GLQ_GetFrameBuffer(&frame), 0);
        if (frame.spectrogramEnabled) break;
        GLQ_FinishFrameBuffer();
    }
    ASSERT_TRUE(frame.spectrogramEnabled);
    EXPECT_EQ(frame.sogramBitmapWidth, sogram.bitmapWidth);
    EXPECT_GE(frame.sogramBitmapNumValidLines, 0);
    EXPECT_GT(sogram.sogramTraceLineTime, 0.0);
    int lines = -1;
    EXPECT_EQ(GLQ_GetSogramHiResLineCount(&lines), 0);
    EXPECT_GE(lines, 0);
    EXPECT_EQ(GLQ_GetSogramHiResLineCountLatest(&lines), 0);
    // The number of lines depends on timing, so zero is allowed and the line calls are then left
    // out.
    if (lines > 0) {
        std::vector<int16_t> line(static_cast<std::size_t>(sogram.bitmapWidth));
        int length = 0;
        double scale = 0;
        EXPECT_EQ(GLQ_GetSogramHiResLine(line.data(), &length, 0, &scale, 0, static_cast<int>(line.size())), 0);
        EXPECT_GT(length, 0);
        // Only the return codes are checked here; the time and the trigger flag may have any
        // value.
        double stamp = -1;
        bool triggered = true;
        EXPECT_EQ(GLQ_GetSogramHiResLineTimestamp(&stamp, 0), 0);
        EXPECT_EQ(GLQ_GetSogramHiResLineTriggered(&triggered, 0), 0);
    }
    bool available = false;
    EXPECT_EQ(GLQ_IsFrameBufferAvailable(&available), 0);
    EXPECT_EQ(GLQ_FinishFrameBuffer(), 0);
    // The device is still running at this point; TearDown stops it.
    ASSERT_EQ(GLQ_SetEnable(false), 0);
    bool enabled = true;
    EXPECT_EQ(GLQ_GetEnable(&enabled), 0);
    EXPECT_FALSE(enabled);
}

}  // namespace
