// The emulated compact instrument's signal path: chip words decoded by the chips' own rules
// (hand-worked cases), and the library's tuning and reference-level code driving it, with an RF
// tone landing at the IF and level that the tuning and the path gain predict.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "emulator/CompactRf.h"
#include "emulator/DeviceModel.h"
#include "oxv100/Compact100Bench.h"

namespace {

using namespace oxv_emu;
namespace c = oxv_emu::compact;

// MAX2870 words as the chip's data sheet lays them out: N and FRAC in register 0, the modulus in
// register 1, the R counter in register 2, the output divider in register 4.
std::array<std::uint32_t, 6> Max2870(std::uint32_t n, std::uint32_t frac, std::uint32_t mod, std::uint32_t r,
                                     std::uint32_t divider) {
    return {n << 15 | frac << 3 | 0, mod << 3 | 1, r << 14 | 2, 3, divider << 20 | 4, 5};
}

TEST(CompactChips, DecodeAsTheirDataSheetsSay) {
    // 2.4 GHz: VCO 4.8 GHz = (171 + 12/28) x 28 MHz, divided by 2
    EXPECT_DOUBLE_EQ(c::Max2870FrequencyHz(Max2870(171, 12, 28, 4, 1)), 2.4e9);
    // 3.44 GHz: VCO (122 + 48/56) x 28 MHz, undivided
    EXPECT_NEAR(c::Max2870FrequencyHz(Max2870(122, 48, 56, 4, 0)), 3.44e9, 1e-3);
    // a VCO below its 3 GHz range cannot lock: no output
    EXPECT_EQ(c::Max2870FrequencyHz(Max2870(100, 0, 28, 4, 0)), 0.0);
    EXPECT_EQ(c::Max2870FrequencyHz({}), 0.0);

    // ADF4360: R latch 0x240071 (R = 28, 4 MHz), control latch with prescaler 8/9
    EXPECT_DOUBLE_EQ(c::Adf4360FrequencyHz(0x00471E, 0x240071, 0x0D5128), 2.3e9);   // B 71, A 7
    EXPECT_DOUBLE_EQ(c::Adf4360FrequencyHz(0x40450E, 0x240071, 0x0D5128), 1.11e9);  // divided by 2
    EXPECT_EQ(c::Adf4360FrequencyHz(0x00471E, 0, 0x0D5128), 0.0);                   // no R counter yet

    struct Code {
        std::uint32_t code;
        double db;
    };
    for (const Code& k : {Code{255, 0.0}, Code{235, 10.0}, Code{192, 31.5}}) EXPECT_EQ(c::Hmc624AttenuationDb(k.code), k.db);
    for (const Code& k : {Code{0, 20.0}, Code{40, 0.0}, Code{63, -11.5}}) EXPECT_EQ(c::Adl5201GainDb(k.code), k.db);
    EXPECT_NEAR(*c::Ad8370GainDb(0x12), 0.029, 0.001);
    EXPECT_NEAR(*c::Ad8370GainDb(0xFF), 34.0, 0.01);
    EXPECT_FALSE(c::Ad8370GainDb(0x80).has_value());
}

// Amplitude (fraction of full scale) of the real sinusoid at `hz` in the samples, by
// correlation over enough samples that neighbouring tones hardly leak in.
double AmplitudeAt(const std::vector<std::int16_t>& x, double hz) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz / 112e6 * static_cast<double>(i));
    }
    return 2.0 * std::abs(sum) / static_cast<double>(x.size()) / 32767.0;
}

class CompactRfPath : public ::testing::Test {
protected:
    std::vector<std::int16_t> Samples(std::size_t count = 1u << 16) {
        std::vector<std::int16_t> x(count);
        rig.bench.unit->With([&](DeviceModel& m) { m.Frames().Synthesize(0, x.data(), x.size()); });
        return x;
    }
    // The instrument's gain for a tone at `rf`, from its own parts and the settings the
    // library chose (read back from the library, decoded independently by the emulator).
    double PathGain(double rf) {
        const auto& sp = *rig.hw->GetSignalPathSettings();
        const bool highIf = rig.hw->GetFreqSettings()->FirstIFPath == 1;
        return c::RfPathGainDb({sp.InputAttenEnable != 0, sp.PreampEnable != 0, sp.MEAmpEnable != 0}, highIf, rf) +
               c::RfAttenuatorGainDb(sp.RFAttenSetting, rf) + c::IfVgaGainDb(sp.IFVGASetting);
    }

    hw100test::Compact100 rig;
};

TEST_F(CompactRfPath, FollowsTheLibrarysTuningAcrossTheBands) {
    struct Case {
        double centre;
        int band;
        bool highIf;
        bool inverted;
        double lo1;
    };
    // Rows of the compact band plan (board version 3: low first IF 1.19 GHz, LO2 1.05 / 2.3 GHz)
    for (const Case& k : {Case{100e6, 1, true, true, 2.54e9}, Case{1e9, 2, true, true, 3.44e9},
                          Case{2.2e9, 3, false, true, 3.39e9}, Case{4.2e9, 5, true, false, 1.76e9},
                          Case{5e9, 6, false, false, 3.81e9}, Case{6.1e9, 7, false, false, 4.91e9}}) {
        SCOPED_TRACE(k.centre);
        ASSERT_EQ(rig.hw->SetCenterFreq(k.centre, false, -1.0), 0);
        ASSERT_EQ(rig.hw->SetReferenceLevel(0.0), 0);
        const CompactRfState s = rig.bench.unit->RfState();
        EXPECT_TRUE(s.rfPath);
        EXPECT_FALSE(s.lfPath);
        EXPECT_EQ(s.filterBand, k.band);
        EXPECT_EQ(s.highFirstIf, k.highIf);
        EXPECT_EQ(s.dataInversion, k.inverted);
        EXPECT_NEAR(s.lo1Hz, k.lo1, 1.0);
        EXPECT_NEAR(s.lo2Hz, k.highIf ? 2.3e9 : 1.05e9, 1.0);
        EXPECT_NEAR(s.tunedCenterHz, k.centre, 1.0);
        // the library's own idea of the tuned frequency agrees with the hardware's
        double tuned = 0;
        ASSERT_EQ(rig.hw->GetTunedCenterFreq(&tuned), 0);
        EXPECT_NEAR(tuned, s.tunedCenterHz, 1.0);
        // and the emulator decoded the level settings the library chose
        const auto& sp = *rig.hw->GetSignalPathSettings();
        EXPECT_EQ(s.switches.inputAttenuator, sp.InputAttenEnable != 0);
        EXPECT_EQ(s.switches.preamp, sp.PreampEnable != 0);
        EXPECT_EQ(s.switches.meAmp, sp.MEAmpEnable != 0);
        EXPECT_EQ(s.rfAttenuationDb, sp.RFAttenSetting);
        EXPECT_EQ(s.ifVgaDb, sp.IFVGASetting);
    }
}

TEST_F(CompactRfPath, ToneLandsAtTheDigitalIfOffsetWithThePathGain) {
    // Below, above and at the centre, in a spectrally inverted band and in an upright one: the
    // tone must come out at 28 MHz + its offset (the data inversion undoing the mixers'
    // inversion), never at the mirror frequency.
    struct Case {
        double centre;
        double offset;
        double level;
        double ref;
    };
    for (const Case& k : {Case{1e9, 100e3, -20.0, 0.0}, Case{1e9, -7.3e6, -35.0, -10.0}, Case{5e9, 3e6, -20.0, 0.0},
                          Case{2.2e9, 12e6, -50.0, -30.0}, Case{6.1e9, -15e6, 5.0, 20.0}}) {
        SCOPED_TRACE(testing::Message() << k.centre << " + " << k.offset);
        ASSERT_EQ(rig.hw->SetCenterFreq(k.centre, false, -1.0), 0);
        ASSERT_EQ(rig.hw->SetReferenceLevel(k.ref), 0);
        const double rf = k.centre + k.offset;
        rig.bench.unit->SetRfScene(RfScene{{{rf, k.level, 0.3}}, -200.0});
        const auto x = Samples();
        const double digitalIf = rig.hw->GetDigitalIFFreq();
        const double expected = std::pow(10.0, (k.level + PathGain(rf) - c::kFullScaleDbm) / 20.0);
        EXPECT_NEAR(AmplitudeAt(x, digitalIf + k.offset), expected, 0.01 * expected + 2e-5);
        EXPECT_LT(AmplitudeAt(x, digitalIf - k.offset), 0.01 * expected + 2e-5);
        // the reference level puts the tone near 10 dB below full scale, as the library intends
        EXPECT_NEAR(20.0 * std::log10(expected), k.level - k.ref - 10.0, 3.0);
    }
}

TEST_F(CompactRfPath, LfPathSamplesTheInputDirectly) {
    ASSERT_EQ(rig.hw->SetCenterFreq(10e6, false, -1.0), 0);
    ASSERT_EQ(rig.hw->SetReferenceLevel(-10.0), 0);
    const CompactRfState s = rig.bench.unit->RfState();
    ASSERT_TRUE(s.lfPath);
    ASSERT_TRUE(s.lfVgaDb.has_value());
    rig.bench.unit->SetRfScene(RfScene{{{12.5e6, -30.0, 0.0}}, -200.0});
    const auto x = Samples();
    const double expected = std::pow(10.0, (-30.0 + c::LfPathBaseGainDb(12.5e6) + *s.lfVgaDb - c::kFullScaleDbm) / 20.0);
    EXPECT_NEAR(AmplitudeAt(x, 12.5e6), expected, 0.01 * expected);
}

TEST_F(CompactRfPath, OutOfBandSignalsAreRejectedAndNothingPassesWithTheMixersOff) {
    ASSERT_EQ(rig.hw->SetCenterFreq(1e9, false, -1.0), 0);
    ASSERT_EQ(rig.hw->SetReferenceLevel(0.0), 0);
    // 40 MHz off the centre is outside the first-IF filter: nothing of it remains
    rig.bench.unit->SetRfScene(RfScene{{{1.04e9, 0.0, 0.0}}, -200.0});
    auto x = Samples(1u << 12);
    for (std::int16_t v : x) ASSERT_EQ(v, 0);
    // the image at LO1 + IF1 = 5.88 GHz only gets through the preselection filter's rejection
    rig.bench.unit->SetRfScene(RfScene{{{5.88e9, 0.0, 0.0}}, -200.0});
    x = Samples();
    const double direct = std::pow(10.0, (PathGain(5.88e9) - c::kFullScaleDbm) / 20.0);
    EXPECT_NEAR(AmplitudeAt(x, rig.hw->GetDigitalIFFreq()), direct * std::pow(10.0, -c::kFilterBandRejectionDb / 20.0),
                2e-5);
    // the first mixer switched off (register 52 bit 3) silences an in-band tone
    rig.bench.unit->SetRfScene(RfScene{{{1.0001e9, 0.0, 0.0}}, -200.0});
    rig.bench.rf->SetFirstMixerEnable(false);
    x = Samples(1u << 12);
    for (std::int16_t v : x) ASSERT_EQ(v, 0);
}

TEST_F(CompactRfPath, NoiseFloorFollowsThePathGain) {
    ASSERT_EQ(rig.hw->SetCenterFreq(1e9, false, -1.0), 0);
    ASSERT_EQ(rig.hw->SetReferenceLevel(-40.0), 0);
    rig.bench.unit->SetRfScene(RfScene{{}, -140.0});
    const auto x = Samples();
    double ms = 0;
    for (std::int16_t v : x) ms += (v / 32767.0) * (v / 32767.0);
    ms /= static_cast<double>(x.size());
    // power at the ADC in dBm: full scale (mean square 0.5) is 10 dBm
    const double adcDbm = 10.0 * std::log10(ms / 0.5) + c::kFullScaleDbm;
    EXPECT_NEAR(adcDbm, -140.0 + 10.0 * std::log10(56e6) + PathGain(1e9), 0.3);
}

}  // namespace
