// Audio through the C API against the emulated compact instrument: the device object hands the
// tuning to the audio consumer before starting it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "control/DataManager.h"
#include "emulator/Fixture.h"
#include "support/CompactCalibration.h"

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
            EXPECT_EQ(AUDIO_GetData(chunk, 1024, &got), 0);
            all.insert(all.end(), chunk, chunk + got);
            if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return all;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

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
