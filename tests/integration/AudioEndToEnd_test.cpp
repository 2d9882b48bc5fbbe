// Audio through the C API against the emulated compact instrument: the device object hands the
// tuning to the audio consumer before starting it, and tones in the RF scene come out of the
// demodulator as audio tones of the right frequency at 32 kS/s. The instrument gives frames as
// fast as the host takes them (none is lost however loaded the host), so the settings made
// around the start of a run may reach it at any point of the first blocks; the audio is judged
// after the filters and the gain control have settled from that.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "support/CompactCalibration.h"
#include "support/HangGuard.h"

namespace {

class AudioEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { (void)oxv_test::CompactCalibrationBlocks(); }
    void SetUp() override {
        DEVICE_Disconnect();
        oxv_emu::InstrumentDescription d = oxv_emu::Compact("B280029");
        for (const auto& [id, data] : oxv_test::CompactCalibrationBlocks()) d.calibrationBlocks[id] = data;
        // Two tones 1 kHz apart around the centre: an envelope that beats at 1 kHz.
        d.rfScene = oxv_emu::RfScene{{{1.0e9 - 500.0, -30.0, 0.0}, {1.0e9 + 500.0, -30.0, 0.0}}, -160.0};
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    // Reconnects to an instrument that sees `scene`.
    void Replug(const oxv_emu::RfScene& scene) {
        DEVICE_Disconnect();
        usb.Unplug(unit);
        oxv_emu::InstrumentDescription d = oxv_emu::Compact("B280029");
        for (const auto& [id, data] : oxv_test::CompactCalibrationBlocks()) d.calibrationBlocks[id] = data;
        d.rfScene = scene;
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    void TearDown() override {
        AUDIO_StopAudio();
        DEVICE_Stop();
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
    // Samples gathered for up to `ms` milliseconds (at least `want`).
    std::vector<int16_t> Gather(std::size_t want, int ms) {
        std::vector<int16_t> all;
        int16_t chunk[1024];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (all.size() < want && std::chrono::steady_clock::now() < end) {
            uint16_t got = 0;
            const auto room = static_cast<uint16_t>(std::min<std::size_t>(1024, want - all.size()));
            EXPECT_EQ(AUDIO_GetData(chunk, room, &got), 0);
            all.insert(all.end(), chunk, chunk + got);
            if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return all;
    }

    static std::atomic<std::uint64_t> callbackSamples;
    static void CountSamples(short* /*samples*/, unsigned short count) { callbackSamples += count; }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

std::atomic<std::uint64_t> AudioEndToEnd::callbackSamples{0};

// Amplitude of the component at `hz` in samples taken at `rate` (a single DFT bin).
double ToneAmplitude(const std::vector<int16_t>& x, double hz, double rate) {
    double re = 0, im = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double phase = 2.0 * M_PI * hz * static_cast<double>(n) / rate;
        re += x[n] * std::cos(phase);
        im -= x[n] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

// The strongest audio frequency between 100 Hz and 6 kHz, to 5 Hz.
double StrongestTone(const std::vector<int16_t>& x, double rate) {
    double best = 0, bestHz = 0;
    for (double hz = 100; hz <= 6000; hz += 5) {
        const double a = ToneAmplitude(x, hz, rate);
        if (a > best) best = a, bestHz = hz;
    }
    return bestHz;
}

TEST_F(AudioEndToEnd, DemodulatesTonesOfTheScene) {
    constexpr double kCentre = 1.0e9;
    constexpr double kAudioRate = 32000.0;
    struct Case {
        const char* name;
        AudioDemodMode mode;
        double offset;  // the audio frequency offset
        std::vector<oxv_emu::RfTone> tones;
        double audioHz;
    };
    const Case cases[] = {
        // two equal tones 1 kHz apart: an envelope beating at 1 kHz
        {"AM beat", 4, 0.0, {{kCentre - 500.0, -30.0, 0.0}, {kCentre + 500.0, -30.0, 0.0}}, 1000.0},
        // a carrier 2 kHz off centre with a weak tone 1.5 kHz above it: phase modulation at 1.5 kHz
        {"FM narrow", 0, 0.0, {{kCentre + 2000.0, -30.0, 0.0}, {kCentre + 3500.0, -50.0, 0.0}}, 1500.0},
        // a carrier 200 kHz above the centre with a tone 700 Hz above it, reached through the
        // frequency offset (which also shows that the offset goes the right way)
        {"FM offset", 1, 200e3, {{kCentre + 200e3, -30.0, 0.0}, {kCentre + 200e3 + 700.0, -50.0, 0.0}}, 700.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replug(oxv_emu::RfScene{c.tones, -160.0});
        ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
        ASSERT_EQ(AUDIO_SetMode(c.mode), 0);
        ASSERT_EQ(AUDIO_SetVolume(1.0f), 0);
        ASSERT_EQ(AUDIO_SetFrequencyOffset(c.offset), 0);
        callbackSamples = 0;
        ASSERT_EQ(AUDIO_RegisterDataCallback(&CountSamples), 0);
        ASSERT_EQ(AUDIO_StartAudio(), 0);
        ASSERT_EQ(DEVICE_Run(), 0);

        // 96 ms of audio after the filters and the gain control have settled (the gain comes
        // back from its largest peak within 0.3 s of audio); the limits only matter on a host
        // too loaded to make 0.4 s of audio in a few seconds
        const std::vector<int16_t> settle = Gather(12800, oxv_test::kHangGuardMs);
        ASSERT_EQ(settle.size(), 12800u) << "no audio within 20 s";
        const std::vector<int16_t> audio = Gather(3072, oxv_test::kHangGuardMs);
        ASSERT_EQ(audio.size(), 3072u);
        EXPECT_NEAR(StrongestTone(audio, kAudioRate), c.audioHz, 10.0);
        ASSERT_EQ(AUDIO_StopAudio(), 0);
        ASSERT_EQ(DEVICE_Stop(), 0);
        ASSERT_EQ(AUDIO_RegisterDataCallback(nullptr), 0);
        // whole blocks of 128 audio samples, each out of 448,000 IF samples taken (the tone
        // frequencies above hold only at 32 kS/s), and the callback saw what GetData gave
        const std::uint64_t delivered = callbackSamples.load();
        EXPECT_EQ(delivered % 128, 0u);
        EXPECT_GE(delivered, settle.size() + audio.size());
        OXV_API::AudioConsumer& consumer = *OXV_API::cDataManager::use()->getAudioConsumer();
        EXPECT_LE(delivered / 128 * OXV_API::AudioProcessing::kInputBlock,
                  consumer.FramesAccepted() * OXV_API::kSamplesPerFrame);
    }
}

TEST_F(AudioEndToEnd, TuningReachesTheConsumerBeforeItStarts) {
    ASSERT_EQ(CONFIG_SetCenterFreq(1.0e9), 0);
    ASSERT_EQ(AUDIO_SetMode(0), 0);
    ASSERT_EQ(AUDIO_SetVolume(1.0f), 0);
    ASSERT_EQ(AUDIO_StartAudio(), 0);
    bool running = false;
    ASSERT_EQ(AUDIO_GetEnable(&running), 0);
    EXPECT_TRUE(running);

    OXV_API::cDataManager& dm = *OXV_API::cDataManager::use();
    const auto hw = dm.getAudioConsumer()->GetHwParameters();
    double centre = 0, bandwidth = 0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&centre), 0);
    EXPECT_DOUBLE_EQ(hw.centreFrequency, centre);
    EXPECT_DOUBLE_EQ(hw.digitalIFFrequency, dm.getHW().GetDigitalIFFreq());
    ASSERT_EQ(dm.GetIQBandwidth(&bandwidth), 0);
    EXPECT_DOUBLE_EQ(hw.bandwidth, bandwidth);
    EXPECT_DOUBLE_EQ(hw.adcSampleRate, 112e6);

    ASSERT_EQ(AUDIO_Stop(), 0);
    ASSERT_EQ(AUDIO_Running(&running), 0);
    EXPECT_FALSE(running);
}

}  // namespace
