// The compact hardware model on an emulated compact instrument: tuning (band, first IF, LO
// settings, switch positions, change-only writes), reference level, lock wait, limits and
// path delays.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "interfaces/CalibrationBaseConstants.h"
#include "oxv100/Compact100Bench.h"
#include "support/HangGuard.h"

using namespace hw100test;
using OXV100_API::cHW100;

TEST(HW100, InitializeSetsLimitsTablesAndSwitches) {
    Compact100 c;
    const OXV_API::HwLimitsStruct* l = c.hw->GetHwLimits();
    EXPECT_EQ(l->BoardVersion, 3);
    EXPECT_EQ(l->LowIF1Freq, 1.19e9);
    EXPECT_EQ(l->HighIF1Freq, 2.44e9);
    EXPECT_EQ(l->MaxRFAttenuation, 31.5);
    EXPECT_EQ(l->IFVGAMin, -11.5);
    EXPECT_EQ(l->LFVGAMax, 34.0);
    EXPECT_EQ(l->RefOscDacMax, 1023);
    EXPECT_EQ(l->DefaultTable, 1);
    EXPECT_EQ(l->MfcHwPresent, 0);
    int count = 0;
    OXV_API::RfBandDescriptorType* bands = nullptr;
    c.hw->GetFreqBandTable(count, &bands);
    EXPECT_EQ(count, 13);
    OXV_API::RefLevelTableStruct* refs = nullptr;
    c.hw->GetRefLevelTable(count, &refs);
    EXPECT_EQ(count, 157);
    EXPECT_EQ(c.bench.Get(kBandReg) & 7u, 1u);
    EXPECT_FALSE(c.Bit(kLFPathReg, 0));
    EXPECT_TRUE(c.Bit(kLoIf2Reg, 4));      // IF path select
    EXPECT_FALSE(c.Bit(kFrontEndReg, 0));  // 20 dB attenuator on (active low)
    EXPECT_FALSE(c.Bit(kFrontEndReg, 3));
    EXPECT_FALSE(c.Bit(kFrontEndReg, 5));
    EXPECT_EQ(c.hw->GetRFLFPathSelection(), 3);
    EXPECT_EQ(c.hw->getRFStartFreq(), 22e6);
}

TEST(HW100, BoardVersionsOneAndTwo) {
    {
    Compact100 c(2);
    EXPECT_TRUE(c.hw->IsHwRevB());
    EXPECT_EQ(c.hw->GetHwLimits()->LowIF1Freq, 1.25e9);
    int count = 0;
    OXV_API::RfBandDescriptorType* bands = nullptr;
    c.hw->GetFreqBandTable(count, &bands);
    ASSERT_EQ(count, 19);
    EXPECT_EQ(bands[0].EndFreq, 21e6);
    const auto g = c.hw->GetDefaultComponentsGain();
    EXPECT_EQ(g.PreampGain, 8.4);
    EXPECT_EQ(g.IF1PathAGain, -1.3);
    }
    Compact100 b(7);
    EXPECT_TRUE(b.hw->IsHwOXV110B());
    EXPECT_TRUE(b.hw->IsHwAfterRevC());
    EXPECT_FALSE(b.hw->IsHwRevC());
    EXPECT_EQ(b.hw->GetDefaultComponentsGain().PreampGain, 14.6);
}

TEST(HW100, TuneOneGigahertz) {
    Compact100 c;
    ASSERT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 0);
    const OXV_API::FreqSettingsStruct& s = *c.hw->GetFreqSettings();
    EXPECT_EQ(s.FilterBand, 2);
    EXPECT_EQ(s.FirstIFPath, 1);
    EXPECT_EQ(s.SecondLOSetting, 1);
    EXPECT_EQ(s.IF1Freq, 2.44e9);
    EXPECT_EQ(s.LO1Freq, 3.44e9);  // on the LO's 500 kHz grid
    EXPECT_EQ(s.TunedCenterFreq, 1e9);
    EXPECT_EQ(s.CenterFreqOffset, 0.0);
    EXPECT_EQ(s.DigitalIFFreq, 28e6);
    EXPECT_EQ(c.hw->GetFreqBandIndex(1e9), 2);
    EXPECT_EQ(c.bench.Get(kBandReg) & 7u, 2u);
    EXPECT_TRUE(c.Bit(kLoIf1Reg, 2));
    EXPECT_TRUE(c.Bit(kTriggerReg, 0));  // I/Q swapped
    EXPECT_FALSE(c.Spi(kSelectLO1).empty());
    EXPECT_FALSE(c.Spi(kSelectLO2).empty());  // LO2 to its high frequency
    double f = 0;
    EXPECT_EQ(c.hw->GetTunedCenterFreq(&f), 0);
    EXPECT_EQ(f, 1e9);
    EXPECT_EQ(c.hw->GetTunedCenterFreq(nullptr), 302);

    // No I/Q swap on request; a digital IF override.
    ASSERT_EQ(c.hw->SetCenterFreq(1.5e9, true, 30e6), 0);
    EXPECT_FALSE(c.Bit(kTriggerReg, 0));
    EXPECT_EQ(s.DigitalIFFreq, 30e6);
}

TEST(HW100, TuneFiveGigahertzAndOffGridFrequencies) {
    Compact100 c;
    ASSERT_EQ(c.hw->SetCenterFreq(5e9, false, -1), 0);
    const OXV_API::FreqSettingsStruct& s = *c.hw->GetFreqSettings();
    EXPECT_EQ(c.hw->GetFreqBandIndex(5e9), 9);
    EXPECT_EQ(s.FilterBand, 6);
    EXPECT_EQ(s.FirstIFPath, 0);
    EXPECT_EQ(s.LO1HighSide, 0);
    EXPECT_EQ(s.SwapIQ, 0);
    EXPECT_DOUBLE_EQ(s.LO1Freq, 3.81e9);
    EXPECT_FALSE(c.Bit(kLoIf1Reg, 2));
    // A frequency off the LO grid: the tuned frequency is what the LO reached, the digital IF
    // moves by the difference.
    ASSERT_EQ(c.hw->SetCenterFreq(1.0001e9, false, -1), 0);
    EXPECT_NE(s.TunedCenterFreq, 1.0001e9);
    EXPECT_DOUBLE_EQ(s.CenterFreqOffset, s.TunedCenterFreq - 1.0001e9);
    EXPECT_DOUBLE_EQ(s.DigitalIFFreq, 28e6 - s.CenterFreqOffset);
    EXPECT_LE(std::fabs(s.CenterFreqOffset), 250e3);
    EXPECT_DOUBLE_EQ(s.TunedCenterFreq, s.LO1Freq - s.IF1Freq);
}

TEST(HW100, OutOfRangeFrequencyChangesNothing) {
    Compact100 c;
    ASSERT_EQ(c.hw->SetCenterFreq(8100e6, false, -1), 0);
    c.bench.Clear();
    for (double f : {8100e6 + 1.0, 9e9, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(c.hw->SetCenterFreq(f, false, -1), 302);
    }
    EXPECT_TRUE(c.bench.Writes().empty());
    EXPECT_EQ(c.hw->GetFreqSettings()->CenterFreq, 8100e6);
}

TEST(HW100, RetuneWithinBandWritesOnlyLO1) {
    Compact100 c;
    ASSERT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 0);
    c.bench.Clear();
    ASSERT_EQ(c.hw->SetCenterFreq(1.2e9, false, -1), 0);
    EXPECT_FALSE(c.Spi(kSelectLO1).empty());
    EXPECT_TRUE(c.Spi(kSelectLO2).empty());
    const auto regs = c.WrittenRegisters();
    for (std::uint32_t r : {kFrontEndReg, kLFPathReg, kBandReg, kLoIf1Reg, kLoIf2Reg, kTriggerReg}) {
        EXPECT_EQ(regs.count(r), 0u) << r;
    }
    // With the override flag everything goes out again.
    c.hw->SetOverride(true);
    c.bench.Clear();
    ASSERT_EQ(c.hw->SetCenterFreq(1.2e9, false, -1), 0);
    c.hw->SetOverride(false);
    const auto all = c.WrittenRegisters();
    for (std::uint32_t r : {kLFPathReg, kBandReg, kLoIf1Reg, kTriggerReg}) EXPECT_EQ(all.count(r), 1u) << r;
    EXPECT_FALSE(c.Spi(kSelectLO2).empty());
    // NaN is never equal to a cached gain, so a NaN setting is written.
    EXPECT_TRUE(cHW100::GainDiffers(std::nan(""), 0.0));
    EXPECT_TRUE(cHW100::GainDiffers(1.0, std::nan("")));
    EXPECT_FALSE(cHW100::GainDiffers(1.0, 1.0));
}

TEST(HW100, LowFrequencyPath) {
    Compact100 c;
    ASSERT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 0);
    ASSERT_EQ(c.hw->SetReferenceLevel(-30), 0);  // selects the ME amplifier
    ASSERT_TRUE(c.Bit(kFrontEndReg, 5));
    c.bench.Clear();
    ASSERT_EQ(c.hw->SetCenterFreq(10e6, false, -1), 0);
    const OXV_API::FreqSettingsStruct& s = *c.hw->GetFreqSettings();
    EXPECT_TRUE(c.hw->IsLFPathEnabled());
    EXPECT_EQ(s.TunedCenterFreq, 10e6);
    EXPECT_EQ(s.DigitalIFFreq, 10e6);
    EXPECT_EQ(s.CenterFreqOffset, 0.0);
    EXPECT_TRUE(c.Bit(kLFPathReg, 0));
    EXPECT_FALSE(c.Bit(kLoIf2Reg, 4));
    EXPECT_FALSE(c.Bit(kFrontEndReg, 5));  // ME amplifier off before the LF path powers up
    const auto w = c.bench.Writes();
    std::size_t meOff = w.size(), lfOn = w.size();
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i].address == (0x4000u | kFrontEndReg) && (w[i].value & 0x20u)) meOff = std::min(meOff, i);
        if (w[i].address == (0x8000u | kLFPathReg) && (w[i].value & 1u)) lfOn = std::min(lfOn, i);
    }
    EXPECT_LT(meOff, lfOn);
    EXPECT_TRUE(c.Spi(kSelectLO1).empty());  // no LO1 on the LF path
    EXPECT_FALSE(c.Bit(kTriggerReg, 0));
    bool locked = false;
    EXPECT_EQ(c.hw->CheckLo1LockStatus(locked, 20000), 0);
    EXPECT_TRUE(locked);

    // Forced RF path at 10 kHz: the LF row's band and LO settings on the RF path.
    c.hw->SetRFLFPathSelection(2);
    ASSERT_EQ(c.hw->SetCenterFreq(10e3, false, -1), 0);
    EXPECT_FALSE(c.hw->IsLFPathEnabled());
    EXPECT_FALSE(c.Bit(kLFPathReg, 0));
    EXPECT_EQ(s.FilterBand, 1);
}

TEST(HW100, ReferenceLevelExamples) {
    // Uncalibrated normal board at 1 GHz: nominal gains.
    struct Case {
        double ref;
        bool atten20, preamp, meAmp;
        double rfAtten, ifVga;
    } cases[] = {
        {0, false, false, false, 10, 15},   // configuration 1
        {-30, false, true, true, 7, 15},    // configuration 3
        {30, true, false, false, 25, 14},   // configuration 0
        {-130, false, true, true, 0, 20},   // configuration 3, no attenuation, IF VGA at its maximum
        {60, true, false, false, 31.5, -9},  // attenuation clamped
    };
    Compact100 c;
    ASSERT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ref);
        OXV_API::SignalPathSettingsStruct s;
        ASSERT_EQ(c.hw->GetRefLevelSettings(k.ref, 1e9, s), 0);
        EXPECT_EQ(s.RefLevel, k.ref);
        EXPECT_EQ(s.InputAttenEnable, k.atten20);
        EXPECT_EQ(s.PreampEnable, k.preamp);
        EXPECT_EQ(s.MEAmpEnable, k.meAmp);
        EXPECT_EQ(s.RFAttenSetting, k.rfAtten);
        EXPECT_EQ(s.IFVGASetting, k.ifVga);
    }
    // On the low first IF (5 GHz) the path gets the IF1 path A gain: 0 dBm gives 10 dB and
    // an IF VGA setting 5 dB lower.
    OXV_API::SignalPathSettingsStruct s;
    ASSERT_EQ(c.hw->GetRefLevelSettings(0, 5e9, s), 0);
    EXPECT_EQ(s.RFAttenSetting, 10);
    EXPECT_EQ(s.IFVGASetting, 10);
    // LF path: the 20 dB attenuator on, an LF VGA setting within its range.
    ASSERT_EQ(c.hw->GetRefLevelSettings(0, 10e6, s), 0);
    EXPECT_EQ(s.InputAttenEnable, 1);
    EXPECT_GE(s.LFVGASetting, -11);
    EXPECT_LE(s.LFVGASetting, 34);
}

TEST(HW100, ReferenceLevelWritesOnlyChanges) {
    Compact100 c;
    ASSERT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 0);
    c.bench.Clear();
    ASSERT_EQ(c.hw->SetReferenceLevel(0), 0);
    // First change after Initialize: attenuator and IF gain are written whatever their value.
    EXPECT_FALSE(c.Spi(kSelectRFAtten).empty());
    EXPECT_FALSE(c.Spi(kSelectIFGain).empty());
    EXPECT_TRUE(c.Bit(kFrontEndReg, 0));  // 20 dB attenuator off (active low)
    double ref = -1;
    EXPECT_EQ(c.hw->GetReferenceLevel(&ref), 0);
    EXPECT_EQ(ref, 0.0);
    c.bench.Clear();
    ASSERT_EQ(c.hw->SetReferenceLevel(0), 0);
    EXPECT_TRUE(c.bench.Writes().empty());
    ASSERT_EQ(c.hw->SetReferenceLevel(-30), 0);
    EXPECT_TRUE(c.Bit(kFrontEndReg, 3));
    EXPECT_TRUE(c.Bit(kFrontEndReg, 5));
}

TEST(HW100, LockWait) {
    Compact100 c;
    ASSERT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 0);
    bool locked = false;
    EXPECT_EQ(c.hw->CheckLo1LockStatus(locked, 20000), 0);
    EXPECT_TRUE(locked);

    c.bench.unit->SetRegister(kLockStatusReg, 0x0001);  // only the reference locked
    c.bench.Clear();
    EXPECT_EQ(c.hw->CheckLo1LockStatus(locked, 500), 3009);  // below 1 ms: one read
    EXPECT_FALSE(locked);
    std::size_t reads = 0;
    for (const auto& a : c.bench.Log()) reads += a.kind == 'R' && a.address == kLockStatusReg;
    EXPECT_EQ(reads, 1u);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.hw->CheckLo1LockStatus(locked, 20000), 3009);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(ms.count(), 20);
    EXPECT_LT(ms, oxv_test::kHangGuard);
}

TEST(HW100, PathDelaysDefaultsAndFullScale) {
    Compact100 c;
    OXV_API::FreqSettingsStruct lf, high, low;
    lf.LFPath = 1;
    high.FirstIFPath = 1;
    const double digital = 25.75 / 112e6;
    EXPECT_DOUBLE_EQ(c.hw->GetAnalogPathDelay(lf), 42.2e-9);
    EXPECT_DOUBLE_EQ(c.hw->GetAnalogPathDelay(high), 570.8e-9);
    EXPECT_DOUBLE_EQ(c.hw->GetAnalogPathDelay(low), 566.8e-9);
    EXPECT_DOUBLE_EQ(c.hw->GetSignalPathDelay(high), 570.8e-9 + digital);
    EXPECT_DOUBLE_EQ(c.hw->GetExtTrigInPathDelay(low), 566.8e-9 + 14.75 / 112e6);
    EXPECT_DOUBLE_EQ(c.hw->GetSignalPathTimingAdjustFactor(lf), 42.2e-9 + digital - 190e-9);
    EXPECT_NEAR(cHW100::ADcFullScalePower(), 5.2288, 1e-4);
    EXPECT_NEAR(cHW100::ADcFullScalePowerFiftyOhm(), 10.0, 1e-12);
    OXV_API::DeviceSettings d;
    d.vnaMaxFreq = 1.0;
    c.hw->GetDeviceSettings(d);
    EXPECT_EQ(d.maxCenterFreq, 6.2e9);
    EXPECT_EQ(d.minCenterFreq, 9e3);
    EXPECT_EQ(d.defaultCenterFreq, 1.5e9);
    EXPECT_EQ(d.defaultIQRecordLength, 1024);
    EXPECT_EQ(d.reserved, 15.0);
    EXPECT_EQ(d.vnaMaxFreq, 1.0);  // not the compact model's to set
    EXPECT_TRUE(c.hw->IsRfLowPathSelected());
    EXPECT_EQ(c.hw->SetTgFreq(1e9), 9901);
}

TEST(HW100, TablesCanBeReplacedAndPlansSwitched) {
    Compact100 c;
    c.hw->UpdateFreqBandTableFreqPlanRev0();
    int count = 0;
    OXV_API::RfBandDescriptorType* bands = nullptr;
    c.hw->GetFreqBandTable(count, &bands);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(c.hw->GetFreqBandSettings(11).FirstIFPath, 1);
    c.hw->UpdateFreqBandTableToLastest();
    c.hw->GetFreqBandTable(count, &bands);
    EXPECT_EQ(count, 13);
    c.hw->UpdateFreqBandTable(bands, 0);
    c.hw->GetFreqBandTable(count, &bands);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bands, nullptr);
    EXPECT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 302);
}

namespace {

// Calibrated gains that differ from the nominal ones in easily followed ways.
struct CalPathGain : DSPL::iRFPathGainCalibConstant {
    double Gain_dB(OXV_API::ConfigType config, double) override {
        const double g[] = {-20, -5, 7, 21};
        return g[config];
    }
    double IF1PathAGain_dB() override { return 4.0; }
};
struct CalAtten : DSPL::iRFPathRFAttenCalibConstant {
    double Gain_dB(double atten, double) override { return -atten - 0.5; }
};
struct CalVga : DSPL::iRFPathIFVGACalibConstant {
    double Gain_dB(double setting) override { return setting + 1.0; }
};
struct CalConstants : OXV_API::CalibrationBaseConstants {
    CalPathGain path;
    CalAtten atten;
    CalVga vga;
    DSPL::iRFPathGainCalibConstant* GetRFPathGainCalibConstant() override { return &path; }
    DSPL::iRFPathRFAttenCalibConstant* GetRFPathRFAttenCalibConstant() override { return &atten; }
    DSPL::iRFPathIFVGACalibConstant* GetRFPathIFVGACalibConstant() override { return &vga; }
    ReturnStatus GetCalibConstantFilesVersion(char**, char**, std::int32_t*) override { return 0; }
};

}  // namespace

TEST(HW100, ReferenceLevelWithCalibratedGains) {
    Compact100 c;
    CalConstants constants;
    c.hw->SetCalibConstants(&constants);
    ASSERT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 0);
    struct Case {
        double freq;
        double rfAtten, ifVga;
    } cases[] = {
        // Config gains G - G(1 at 100 MHz) - 15 = -30, -15, -3, 11: configuration 1 at 0 dBm,
        // attenuation 10; path gain -5 - 10.5; IF VGA h + 1 > 15.5 from h = 15.
        {1e9, 10, 14},
        // Low first IF: 4 dB less per configuration: attenuation 6, path gain -11.5, h = 11.
        {5e9, 6, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.freq);
        OXV_API::SignalPathSettingsStruct s;
        ASSERT_EQ(c.hw->GetRefLevelSettings(0, k.freq, s), 0);
        EXPECT_EQ(s.InputAttenEnable, 0);
        EXPECT_EQ(s.PreampEnable, 0);
        EXPECT_EQ(s.MEAmpEnable, 0);
        EXPECT_EQ(s.RFAttenSetting, k.rfAtten);
        EXPECT_EQ(s.IFVGASetting, k.ifVga);
    }
    // REFLEVELCONFIG 0 asks for the nominal path gains (-15.3 at 0 dBm); the IF VGA constant
    // still answers for the VGA.
    c.config->Enable(true);
    c.WriteConfig("REFLEVELCONFIG 0\n");
    ASSERT_EQ(c.config->ReadHwConfigFile(), 1);
    OXV_API::SignalPathSettingsStruct s;
    ASSERT_EQ(c.hw->GetRefLevelSettings(0, 1e9, s), 0);
    EXPECT_EQ(s.RFAttenSetting, 10);
    EXPECT_EQ(s.IFVGASetting, 14);
    c.hw->SetCalibConstants(nullptr);
}
