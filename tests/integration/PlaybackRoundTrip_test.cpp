// Record and replay: an emulated compact instrument with a tone at its input is recorded to a
// .zqf file by the IF stream (the path a user takes), then the file is replayed through the
// public header as a simulated device. The replayed IQ block carries the tone at the frequency
// and level of the live block, and the recording's tuning, level and reference time are in
// force, and the replay reports the recording unit's identity.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "OXV_API.h"
#include "acquisition/FileServer.h"
#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "support/CompactCalibration.h"
#include "support/IFStreamRig.h"
#include "support/IQRecord.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"
#include "support/HangGuard.h"

namespace {

namespace fs = std::filesystem;
using oxv_test::Cplx;
using oxv_test::Measured;

// Acquires one IQ block of `length` samples through the public header and measures its tone.
Measured AcquireTone(int length) {
    Measured m{0.0, -999.0};
    [&] {
        const oxv_test::IQRecord r = oxv_test::AcquireIQRecord(length);
        if (r.samples.empty()) return;
        m = oxv_test::StrongestTone(r.samples, r.rate);
    }();
    DEVICE_Stop();
    return m;
}

TEST(PlaybackRoundTrip, ReplayedToneTuningLevelAndTimeMatchTheRecording) {
    (void)oxv_test::CompactCalibrationBlocks();  // measured before this test's unit is plugged
    OXV_API::FileServer::DestroyInstance();
    oxv_test::TempDir dir(oxv_test::MemoryTempBase());
    fs::path recording;
    Measured live{};
    std::int64_t refSec = 0;
    std::uint64_t refNsec = 0, refStamp = 0;
    {
        oxv_emu::UsbEmulator usb;
        oxv_emu::InstrumentDescription d = oxv_emu::Compact("B330033");
        for (const auto& [id, data] : oxv_test::CompactCalibrationBlocks()) d.calibrationBlocks[id] = data;
        d.rfScene = oxv_emu::RfScene{{{1.0001e9, -20.0, 0.0}}, -160.0};
        usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
        ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
        live = AcquireTone(1'000'000);
        ASSERT_EQ(REFTIME_GetReferenceTime(&refSec, &refNsec, &refStamp), 0);

        // 200 ms of IF into one framed file (no IF stream functions are exported yet: the
        // device object's IF stream operations stand for them)
        OXV_API::cDataManager& dm = *OXV_API::cDataManager::use();
        ASSERT_EQ(dm.SetStreamADCToDiskPath(dir.path().c_str()), 0);
        ASSERT_EQ(dm.SetStreamADCToDiskFilenameBase("tone"), 0);
        ASSERT_EQ(dm.SetStreamADCToDiskMaxTime(200), 0);
        ASSERT_EQ(dm.SetStreamADCToDiskMaxFileCount(1), 0);
        ASSERT_EQ(dm.SetStreamADCToDiskEnabled(true), 0);
        ASSERT_EQ(DEVICE_Run(), 0);
        ASSERT_TRUE(oxv_test::WaitUntil(
            [&] {
                bool active = true;
                return dm.GetStreamADCToDiskActive(&active) == 0 && !active;
            },
            oxv_test::kHangGuard));
        DEVICE_Stop();
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        for (const auto& e : fs::directory_iterator(dir.path())) {
            if (e.path().extension() == ".zqf") recording = e.path();
        }
        ASSERT_FALSE(recording.empty());
    }

    // No instrument is plugged now: the replay needs none.
    ASSERT_EQ(PLAYBACK_OpenDiskFile(recording.wstring().c_str(), 0, 100, 0.0, false, false), 0);
    double value = 0.0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&value), 0);
    EXPECT_DOUBLE_EQ(value, 1e9);
    ASSERT_EQ(CONFIG_GetReferenceLevel(&value), 0);
    EXPECT_DOUBLE_EQ(value, 0.0);
    std::int64_t sec = 0;
    std::uint64_t nsec = 0, stamp = 0;
    ASSERT_EQ(REFTIME_GetReferenceTime(&sec, &nsec, &stamp), 0);
    EXPECT_EQ(sec, refSec);
    EXPECT_EQ(nsec, refNsec);
    EXPECT_EQ(stamp, refStamp);
    // the replay is the recording unit as far as identity goes (the unit's defaults: model
    // OXV110, firmware 2.4, FPGA 3.7; the IF header carries no board version)
    char text[DEVICE_TEXT_LEN] = {};
    ASSERT_EQ(DEVICE_GetSerialNumber(text), 0);
    EXPECT_STREQ(text, "B330033");
    ASSERT_EQ(DEVICE_GetNomenclature(text), 0);
    EXPECT_STREQ(text, "OXV110");
    ASSERT_EQ(DEVICE_GetFWVersion(text), 0);
    EXPECT_STREQ(text, "V2.4");
    ASSERT_EQ(DEVICE_GetFPGAVersion(text), 0);
    EXPECT_STREQ(text, "V3.7");
    ASSERT_EQ(DEVICE_GetHWVersion(text), 0);
    EXPECT_STREQ(text, "V0");

    ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
    const Measured replayed = AcquireTone(1'000'000);
    std::printf("live:     %.6f MHz %.3f dBm\nreplayed: %.6f MHz %.3f dBm\n", (1e9 + live.offsetHz) / 1e6, live.levelDbm,
                (1e9 + replayed.offsetHz) / 1e6, replayed.levelDbm);
    EXPECT_NEAR(replayed.offsetHz, live.offsetHz, 1.0);
    EXPECT_NEAR(replayed.levelDbm, live.levelDbm, 0.1);
    EXPECT_NEAR(1e9 + replayed.offsetHz, 1.0001e9, 10.0);
    EXPECT_NEAR(replayed.levelDbm, -20.0, 0.5);
    EXPECT_EQ(DEVICE_Disconnect(), 0);
}

}  // namespace
