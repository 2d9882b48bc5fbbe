// A larger-series instrument through the public header: connect, read the model's frequency
// range, tune across the LF, high-IF and low-IF paths with a run in between, set a reference
// level disconnect. The instrument's registers show the path.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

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

// NaN and the infinities change no setting: a setter that keeps the caller's number refuses them
// with 302, the three whose answer to any unusable value is 0 ignore them; every setting reads
// back as it was, and a centre frequency that is no number tunes nothing (a clamp would take it
// to the top of the range).
TEST_F(LargerTuning, NonFiniteNumbersLeaveTheSettingsInForce) {
    TuneAndRun(1e9);
    ASSERT_EQ(CONFIG_SetReferenceLevel(-20), 0);
    ASSERT_EQ(TRIG_SetIFPowerTriggerLevel(-40), 0);
    ASSERT_EQ(TRIG_SetTriggerPositionPercent(25), 0);
    ASSERT_EQ(CONFIG_SetRFAttenuator(10), 0);
    ASSERT_EQ(AUDIO_SetFrequencyOffset(1000), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(5e6), 0);
    ASSERT_EQ(IQBLK_SetIQRecordMaximumTimeLength(2.25), 0);
    double tunedBefore = 0;
    ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tunedBefore), 0);

    struct Setting {
        const char* name;
        ReturnStatus refusal;
        std::function<ReturnStatus(double)> set;
        std::function<ReturnStatus(double*)> get;
    };
    const Setting settings[] = {
        {"CONFIG_SetCenterFreq", 302, CONFIG_SetCenterFreq, CONFIG_GetCenterFreq},
        {"CONFIG_SetReferenceLevel", 302, CONFIG_SetReferenceLevel, CONFIG_GetReferenceLevel},
        {"TRIG_SetIFPowerTriggerLevel", 302, TRIG_SetIFPowerTriggerLevel, TRIG_GetIFPowerTriggerLevel},
        {"AUDIO_SetFrequencyOffset", 302, AUDIO_SetFrequencyOffset, AUDIO_GetFrequencyOffset},
        {"IQBLK_SetIQBandwidth", 302, IQBLK_SetIQBandwidth, IQBLK_GetIQBandwidth},
        {"IQBLK_SetIQRecordMaximumTimeLength", 302, IQBLK_SetIQRecordMaximumTimeLength,
         IQBLK_GetIQRecordMaximumTimeLength},
        {"TRIG_SetTriggerPositionPercent", 0, TRIG_SetTriggerPositionPercent, TRIG_GetTriggerPositionPercent},
        {"CONFIG_SetRFAttenuator", 0, CONFIG_SetRFAttenuator, CONFIG_GetRFAttenuator},
    };
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (const Setting& s : settings) {
        double before = 0;
        ASSERT_EQ(s.get(&before), 0) << s.name;
        for (double v : bad) {
            EXPECT_EQ(s.set(v), s.refusal) << s.name << "(" << v << ")";
            double after = 0;
            ASSERT_EQ(s.get(&after), 0) << s.name;
            EXPECT_EQ(after, before) << s.name << "(" << v << ")";
        }
    }
    ASSERT_EQ(DEVICE_Run(), 0);
    ASSERT_EQ(DEVICE_Stop(), 0);
    double tuned = 0;
    ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
    EXPECT_EQ(tuned, tunedBefore);
    // A self-test limit that is no number is ignored.
    double limit = 0;
    ASSERT_EQ(EST_SetTestLimit(1, 2, -12.5), 0);
    for (double v : bad) EXPECT_EQ(EST_SetTestLimit(1, 2, v), 0);
    ASSERT_EQ(EST_GetTestLimit(1, 2, &limit), 0);
    EXPECT_EQ(limit, -12.5);
    float volume = 0.5f;
    ASSERT_EQ(AUDIO_SetVolume(0.5f), 0);
    EXPECT_EQ(AUDIO_SetVolume(std::numeric_limits<float>::quiet_NaN()), 302);
    ASSERT_EQ(AUDIO_GetVolume(&volume), 0);
    EXPECT_EQ(volume, 0.5f);
}

}  // namespace
