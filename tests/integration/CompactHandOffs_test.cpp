// What the compact unit's device object hands on at connect and before a run, through the
// public header: the signal-path delay that moves frame time stamps back, the reference time
// taken from the frames while they flow, the engineering configuration file reaching the tuning
// and the IQ block, and the external-reference frequency the compact series does not measure.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "acquisition/Producer.h"
#include "device/DataManager.h"
#include "interfaces/HW.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/Fixture.h"
#include "shared/ConfigFile.h"
#include "support/AdcPowerDump.h"
#include "support/FileHazards.h"
#include "support/IQRecord.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFrame = 8178;
constexpr std::uint64_t kInitialStamp = kFrame * 1000;  // the unit's frames start on the grid
// 1PPS stand-in: pulses that land at varying places in their frames (now and then within the
// last 68 samples of a frame, so its index is carried into the next one)
constexpr std::uint64_t kPpsPeriod = kFrame * 2 + 2040;
constexpr std::uint64_t kPpsOffset = kInitialStamp + 8120;

class CompactHandOffs : public ::testing::Test {
protected:
    void SetUp() override {
        DEVICE_Disconnect();
        auto d = oxv_emu::Compact("B660001");
        d.initialTimestamp = kInitialStamp;
        d.scene.ppsPeriod = kPpsPeriod;
        d.scene.ppsOffset = kPpsOffset;
        d.rfScene = oxv_emu::RfScene{{{1.0002e9, -20.0, 0.0}}, -160.0};
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
        ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
    }
    void TearDown() override {
        DEVICE_Stop();
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        DSPL::EngineeringDir::Set({});
        EXPECT_TRUE(usb.Misuse().empty());
    }
    static OXV_API::cDataManager& Dm() { return *OXV_API::cDataManager::use(); }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

// At 1 GHz the compact path delays the signal by 6.107e-7 s: 68 ticks (112e6 x 6.107e-7 + 0.5,
// truncated). Frame stamps come 68 ticks earlier than the unit's, a 1PPS index 68 later (in the
// next frame when it would run past the frame), so the pulse keeps its true time.
TEST_F(CompactHandOffs, RunMovesFrameStampsBackByTheSignalPathDelay) {
    ASSERT_EQ(DEVICE_Run(), 0);
    OXV_API::Producer* producer = Dm().getUSBController()->GetProducer();
    ASSERT_NE(producer, nullptr);
    EXPECT_EQ(producer->getFrameTimingAdjustTicks(), 68);
    bool running = false;
    ASSERT_EQ(DEVICE_GetEnable(&running), 0);
    EXPECT_TRUE(running) << "the run state is the USB controller's";

    int seen = 0, carried = 0;
    for (int record = 0; record < 12; ++record) {
        // short records: the header's 16-bit sample indexes reach past a few frames only
        const oxv_test::IQRecord r = oxv_test::AcquireIQRecord(8192);
        ASSERT_FALSE(r.samples.empty());
        IQHeader header{};
        ASSERT_EQ(GetIQHeader(&header), 0);
        EXPECT_EQ(header.timestamp % kFrame, kFrame - 68) << "the unit's stamps are on the grid";
        if (header.timeSyncIndex != 0) {
            ++seen;
            const std::uint64_t pulse = header.timestamp + header.timeSyncIndex;
            EXPECT_EQ((pulse - kPpsOffset) % kPpsPeriod, 0u) << "a 1PPS event at its true time";
            if ((pulse - kInitialStamp) % kFrame >= kFrame - 68) ++carried;
        }
    }
    EXPECT_GT(seen, 0);
    std::printf("1PPS events seen %d, carried into the next frame %d\n", seen, carried);
    ASSERT_EQ(DEVICE_Stop(), 0);
    ASSERT_EQ(DEVICE_GetEnable(&running), 0);
    EXPECT_FALSE(running);
}

// Before frames flow the current time stamp is the unit's latch (its next frame's stamp, on
// the unit's grid); while they flow, the last delivered frame's stamp (68 ticks earlier).
TEST_F(CompactHandOffs, CurrentTimeStampComesFromTheFramesWhileTheyFlow) {
    std::uint64_t stamp = 0;
    std::int64_t sec = 0;
    std::uint64_t nsec = 0;
    ASSERT_EQ(REFTIME_GetCurrentTime(&sec, &nsec, &stamp), 0);
    EXPECT_GE(stamp, kInitialStamp);
    EXPECT_EQ(stamp % kFrame, 0u);
    ASSERT_EQ(IQBLK_SetIQRecordLength(1 << 16), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    bool ready = false;
    for (int wait = 0; wait < oxv_test::kHangGuardMs / 100 && !ready; ++wait) ASSERT_EQ(IQBLK_WaitForIQDataReady(100, &ready), 0);
    ASSERT_TRUE(ready);
    ASSERT_EQ(REFTIME_GetCurrentTime(&sec, &nsec, &stamp), 0);
    EXPECT_EQ(stamp % kFrame, kFrame - 68);
    ASSERT_EQ(DEVICE_Stop(), 0);
    ASSERT_EQ(REFTIME_GetCurrentTime(&sec, &nsec, &stamp), 0);
    EXPECT_EQ(stamp % kFrame, 0u) << "stopped: the latch again";
}

// The override file is off until it is switched on from C; then it acts at the next tuning: a
// FILTERBAND line puts the compact unit in that filter band, and CALCADCPOWER makes the IQ
// block write the record's power and extremes to adcDataPower.txt.
TEST_F(CompactHandOffs, OverrideFileActsAtTheNextTuningAndDumpsTheAdcPower) {
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    OXV_API::ConfigFile* file = Dm().getHW().GetConfigFile();
    ASSERT_NE(file, nullptr);
    const int normalBand = unit->RfState().filterBand;
    const int band = normalBand == 5 ? 4 : 5;
    {
        std::ofstream out(file->FilePath());
        out << "FILTERBAND " << band << "\n";
    }
    EXPECT_FALSE(Dm().DEBUG_GetHwConfigFileEnable());
    ASSERT_EQ(CONFIG_SetCenterFreq(1.001e9), 0);
    EXPECT_EQ(unit->RfState().filterBand, normalBand) << "the file is off";

    SetHwConfigFileEnable(true);
    EXPECT_TRUE(Dm().DEBUG_GetHwConfigFileEnable());
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    EXPECT_EQ(unit->RfState().filterBand, band);

    // the forced band keeps the tone out: back to the normal band, with the dump asked for
    {
        std::ofstream out(file->FilePath());
        out << "CALCADCPOWER\n";
    }
    ASSERT_EQ(CONFIG_SetCenterFreq(1.001e9), 0);
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    EXPECT_EQ(unit->RfState().filterBand, normalBand);
    const fs::path dump = dir.path() / "adcDataPower.txt";
    ASSERT_FALSE(fs::exists(dump));
    const oxv_test::IQRecord r = oxv_test::AcquireIQRecord(1 << 16);
    ASSERT_FALSE(r.samples.empty());
    ASSERT_TRUE(fs::is_regular_file(dump)) << "the IQ block wrote no power dump";
    const oxv_test::AdcPowerDump d = oxv_test::ParseAdcPowerDump(oxv_test::ReadFileBytes(dump));
    const double dBm = d.dBm, maxValue = d.maxValue, minValue = d.minValue;
    const int maxCode = d.maxCode, minCode = d.minCode;
    // one strong tone: its power is that of a sinusoid whose peak is the largest sample, and
    // the extremes are the same ADC codes on either side of zero
    EXPECT_NEAR(dBm, 10.0 * std::log10(maxValue * maxValue / 2.0 / 50.0) + 30.0, 0.5);
    EXPECT_GT(maxCode, 500);
    EXPECT_NEAR(-minCode, maxCode, maxCode * 0.05);
    EXPECT_NEAR(maxValue / maxCode, minValue / minCode, 1e-9 + std::abs(maxValue / maxCode) * 1e-3);

    SetHwConfigFileEnable(false);
    EXPECT_FALSE(Dm().DEBUG_GetHwConfigFileEnable());
}

// The compact clock generator does not measure an external reference: the interface's 0.0.
TEST_F(CompactHandOffs, ExternalReferenceFrequencyIsTheInterfaceDefault) {
    double hz = -5.0;
    EXPECT_EQ(CONFIG_GetExternalRefFrequency(&hz), 0);
    EXPECT_EQ(hz, 0.0);
    EXPECT_EQ(GetExternalRefFrequency(nullptr), 302);
}

}  // namespace
