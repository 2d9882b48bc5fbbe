// Alignment and temperature upkeep, and the host's external correction, end to end through the
// public header against an emulated compact instrument with its factory calibration. The
// instrument's temperature sensor follows a temperature the test sets and drifts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "oxv100/Calibration100.h"
#include "device/ExternalCorrection.h"
#include "support/CompactCalibration.h"

namespace {

class AlignmentUpkeep : public ::testing::Test {
protected:
    static void SetUpTestSuite() { (void)oxv_test::CompactCalibrationBlocks(); }

    // `tone`: an RF scene with one tone (levels follow the calibration); else a flat noise
    // floor at the ADC, which the alignment measures as its normalization source.
    void Connect(bool tone) {
        DEVICE_Disconnect();
        oxv_emu::InstrumentDescription d = oxv_emu::Compact("B280039");
        for (const auto& [id, data] : oxv_test::CompactCalibrationBlocks()) d.calibrationBlocks[id] = data;
        if (tone) d.rfScene = oxv_emu::RfScene{{{kToneHz, -20.0, 0.0}}, -160.0};
        unit = usb.Plug(d);
        unit->SetTemperature(40.0);
        if (!tone) {
            oxv_emu::Scene scene;
            scene.noiseRms = 0.05;
            unit->SetScene(scene);
        }
        ASSERT_EQ(DEVICE_Connect(0), 0);
        // A loaded machine may take longer than the instrument's capture wait.
        if (auto* cal = dynamic_cast<OXV100_API::cCalibration100*>(OXV_API::cDataManager::use()->getCalibration())) {
            cal->SetCaptureWaitMsForTesting(30000);
        }
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
        if (unit) {
            EXPECT_TRUE(unit->ProtocolErrors().empty());
        }
    }

    static bool Needed() {
        bool needed = false;
        EXPECT_EQ(ALIGN_GetAlignmentNeeded(&needed), 0);
        return needed;
    }
    static bool Aligned() {
        bool aligned = true;
        EXPECT_EQ(IsAligned(&aligned), 0);
        return aligned;
    }

    static constexpr double kToneHz = 1.5003e9;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(AlignmentUpkeep, AlignmentStateAndTheTemperatureBand) {
    Connect(false);
    EXPECT_FALSE(Aligned()) << "not aligned right after connecting";
    EXPECT_TRUE(Needed());
    bool warm = true;
    EXPECT_EQ(ALIGN_GetWarmupStatus(&warm), 0);
    EXPECT_FALSE(warm);
    int first = 0, other = 0;
    EXPECT_EQ(GetMinutesForFirstAlignment(&first), 0);
    EXPECT_EQ(GetMinutesForOtherAlignment(&other), 0);
    EXPECT_EQ(first, 30);
    EXPECT_EQ(other, 60);

    ASSERT_EQ(IQBLK_SetIQRecordLength(4321), 0);
    ASSERT_EQ(ALIGN_RunAlignment(), 0);
    EXPECT_TRUE(Aligned());
    EXPECT_FALSE(Needed());
    int length = 0;
    EXPECT_EQ(IQBLK_GetIQRecordLength(&length), 0);
    EXPECT_EQ(length, 4321) << "the alignment's own acquisitions leave the record length alone";

    // Aligned at 40 degC; the compact limits are 3 degC either way (the sensor resolves 1/16).
    struct Step {
        double celsius;
        bool needed;
    };
    for (const Step& s : {Step{43.0, false}, Step{43.0625, true}, Step{37.0, false}, Step{36.9375, true},
                          Step{40.5, false}}) {
        unit->SetTemperature(s.celsius);
        EXPECT_EQ(Needed(), s.needed) << s.celsius;
    }
}

TEST_F(AlignmentUpkeep, AFailedAlignmentKeepsThePreviousTemperature) {
    Connect(false);
    ASSERT_EQ(ALIGN_RunAlignment(), 0);
    unit->SetTemperature(50.0);
    // The alignment's acquisition cannot start.
    unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, 1, 1, 0, -1});
    EXPECT_NE(ALIGN_RunAlignment(), 0);
    unit->Faults().Clear();
    EXPECT_FALSE(Aligned());
    EXPECT_TRUE(Needed()) << "the last alignment failed";

    unit->SetTemperature(41.0);
    bool byTemperature = true;
    EXPECT_EQ(OXV_API::cDataManager::use()->IsTemperatureAlignmentNeeded(&byTemperature), 0);
    EXPECT_FALSE(byTemperature) << "still measured from the 40 degC of the good alignment";

    // The next good alignment takes the temperature of its time.
    unit->SetTemperature(47.0);
    ASSERT_EQ(RunAlignment(), 0);
    EXPECT_TRUE(Aligned());
    EXPECT_FALSE(Needed());
    unit->SetTemperature(44.0);
    EXPECT_FALSE(Needed());
    unit->SetTemperature(43.9375);
    EXPECT_TRUE(Needed());
}

TEST_F(AlignmentUpkeep, OverTemperatureFromSeventyDegrees) {
    Connect(false);
    for (double celsius : {69.9375, 70.0, 85.0}) {
        unit->SetTemperature(celsius);
        bool over = false;
        EXPECT_EQ(DEVICE_GetOverTemperatureStatus(&over), 0);
        EXPECT_EQ(over, celsius >= 70.0) << celsius;
        EXPECT_DOUBLE_EQ(GetDeviceTemperature(), celsius);
    }
}

TEST_F(AlignmentUpkeep, NoAlignmentDuringPlaybackOrWithoutAConnection) {
    DEVICE_Disconnect();
    EXPECT_EQ(ALIGN_RunAlignment(), 101);
    EXPECT_EQ(RunAlignment(), 101);
    ASSERT_EQ(SetSimMode(), 0);
    EXPECT_EQ(ALIGN_RunAlignment(), 1207);
    bool needed = true;
    EXPECT_EQ(ALIGN_GetAlignmentNeeded(&needed), 0);
    EXPECT_FALSE(needed) << "a recording needs no alignment";
}

TEST_F(AlignmentUpkeep, ExternalCorrectionOnACompactUnit) {
    Connect(true);
    ASSERT_EQ(CONFIG_SetCenterFreq(1.5e9), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(5e6), 0);

    // The stored form on a compact unit: bounds -1 MHz and its 6.2 GHz.
    double freqs[] = {1e9, 2e9}, gains[] = {1.0, 3.0};
    ExternalCorrectionTableType table{true, 2, freqs, gains};
    ASSERT_EQ(SetExternalCorrectionTables(&table, nullptr, nullptr), 0);
    const auto correction = OXV_API::cDataManager::use()->GetExternalCorrection();
    ASSERT_TRUE(correction);
    EXPECT_EQ(correction->Entry(0).freqMHz, (std::vector<double>{-1.0, 1000.0, 2000.0, 6200.0}));
    EXPECT_EQ(correction->Entry(0).gainDb, (std::vector<double>{1.0, 1.0, 3.0, 3.0}));
    double descending[] = {2e9, 1e9};
    ExternalCorrectionTableType bad{true, 2, descending, gains};
    EXPECT_EQ(SetExternalCorrectionTables(&bad, nullptr, nullptr), 302);
    EXPECT_EQ(correction->Entry(0).freqMHz[1], 1000.0) << "the tables in force stay";

    // The flat gain goes to the calibration's channel corrections; one that is not a number
    // is refused.
    EXPECT_EQ(SetExternalGainIndB(6.0), 0);
    EXPECT_EQ(SetExternalGainIndB(std::numeric_limits<double>::quiet_NaN()), 302);
}

}  // namespace
