// A larger-series instrument through the public header: connect, read the model's frequency
// range, tune across the LF, high-IF and low-IF paths with a run in between, set a reference
// level disconnect. The instrument's registers show the path.

#include <gtest/gtest.h>

#include "OXV_API.h"
#include "emulator/Fixture.h"

namespace {

constexpr std::uint16_t kLFPathReg = 0x31;  // bit 0 LF path enable
constexpr std::uint16_t kLoIf1Reg = 0x32;   // bit 1 low IF, bit 2 high IF

class LargerTuning : public ::testing::Test {
protected:
    void SetUp() override {
        DEVICE_Disconnect();
        oxv_emu::InstrumentDescription d = oxv_emu::Larger("C490049");
        d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock("OXV212A", d.productText, d.serialNumber, d.optionsText);
        d.boardVersion = 8;
        d.options.hfHardware = true;
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
    }
    bool Bit(std::uint16_t reg, int bit) const { return (unit->Register(reg) >> bit) & 1u; }
    void TuneAndRun(double f) {
        ASSERT_EQ(CONFIG_SetCenterFreq(f), 0);
        ASSERT_EQ(DEVICE_Run(), 0);
        ASSERT_EQ(DEVICE_Stop(), 0);
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(LargerTuning, TunesAcrossThePaths) {
    double maxCf = 0, minCf = 0;
    ASSERT_EQ(CONFIG_GetMaxCenterFreq(&maxCf), 0);
    ASSERT_EQ(CONFIG_GetMinCenterFreq(&minCf), 0);
    EXPECT_EQ(maxCf, 7.5e9);
    EXPECT_EQ(minCf, 9e3);

    TuneAndRun(10e6);
    EXPECT_TRUE(Bit(kLFPathReg, 0));
    double tuned = 0;
    ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
    EXPECT_EQ(tuned, 10e6);

    TuneAndRun(1e9);
    EXPECT_FALSE(Bit(kLFPathReg, 0));
    EXPECT_TRUE(Bit(kLoIf1Reg, 2));
    EXPECT_FALSE(Bit(kLoIf1Reg, 1));
    ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
    EXPECT_NEAR(tuned, 1e9, 10.0);

    TuneAndRun(5e9);
    EXPECT_FALSE(Bit(kLoIf1Reg, 2));
    EXPECT_TRUE(Bit(kLoIf1Reg, 1));
    ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
    EXPECT_NEAR(tuned, 5e9, 10.0);

    ASSERT_EQ(CONFIG_SetReferenceLevel(-30), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    ASSERT_EQ(DEVICE_Stop(), 0);
    double ref = 0;
    ASSERT_EQ(CONFIG_GetReferenceLevel(&ref), 0);
    EXPECT_EQ(ref, -30);
}

}  // namespace
