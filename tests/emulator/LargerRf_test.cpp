// The emulated larger-series instrument's signal path: chip words decoded by the chips' own
// rules (hand-worked cases), and an RF tone landing where the path's switches and synthesizers,
// as written over the instrument's SPI bridge and registers, put it.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "emulator/DeviceModel.h"
#include "emulator/LargerRf.h"
#include "emulator/Protocol.h"

namespace {

using namespace oxv_emu;
namespace l = oxv_emu::larger;

// ADF5355 words as the chip's data sheet lays them out (register number in bits 0-3): INT in
// register 0, FRAC1 in 1, MOD2 and FRAC2 in 2, the R counter in 4, the output divider and the
// output enables in 6 (output B off: the board takes the doubled output).
std::array<std::uint32_t, 13> Adf5355(std::uint32_t integer, std::uint32_t frac1, std::uint32_t frac2, std::uint32_t mod2,
                                      std::uint32_t r, std::uint32_t divider, bool doubled) {
    std::array<std::uint32_t, 13> w{};
    for (std::uint32_t i = 0; i < w.size(); ++i) w[i] = i;
    w[0] |= integer << 4;
    w[1] |= frac1 << 4;
    w[2] |= mod2 << 4 | frac2 << 18;
    w[4] |= r << 15;
    w[6] |= divider << 21 | 1u << 6 | (doubled ? 0u : 1u << 10);
    return w;
}

// HMC833 open-mode word: register in bits 25-30, value from bit 1; VCO-subsystem registers go
// through register 5 (VCO register in bits 3-6, data from bit 7).
std::uint32_t Hmc833(std::uint32_t reg, std::uint32_t value) { return reg << 25 | value << 1; }
std::uint32_t Hmc833Vco(std::uint32_t vcoReg, std::uint32_t value) { return Hmc833(5, vcoReg << 3 | value << 7); }

TEST(LargerChips, DecodeAsTheirDataSheetsSay) {
    // integer-N: 57 x 98 MHz
    EXPECT_DOUBLE_EQ(l::Adf5355FrequencyHz(Adf5355(57, 0, 0, 2, 1, 0, false), 98e6), 5.586e9);
    // FRAC1 half of 2^24, plus FRAC2/MOD2 of one FRAC1 step
    EXPECT_NEAR(l::Adf5355FrequencyHz(Adf5355(57, 1u << 23, 1, 2, 1, 0, false), 98e6), 57.5 * 98e6 + 0.5 * 98e6 / 16777216.0,
                1e-3);
    // R = 2 and the output divider 2^1; the doubled output
    EXPECT_DOUBLE_EQ(l::Adf5355FrequencyHz(Adf5355(100, 0, 0, 2, 2, 1, false), 98e6), 2.45e9);
    EXPECT_DOUBLE_EQ(l::Adf5355FrequencyHz(Adf5355(45, 0, 0, 2, 1, 0, true), 98e6), 8.82e9);
    // a VCO outside 3.4-6.8 GHz cannot lock; unprogrammed: no output
    EXPECT_EQ(l::Adf5355FrequencyHz(Adf5355(30, 0, 0, 2, 1, 0, false), 98e6), 0.0);
    EXPECT_EQ(l::Adf5355FrequencyHz({}, 98e6), 0.0);

    // HMC833: N 20 with R 1 at 112 MHz; divided by 2 (VCO register 2 = 130) or doubled (VCO
    // register 3 = 64, bit 0 clear)
    EXPECT_DOUBLE_EQ(l::Hmc833FrequencyHz(1, 20, 130, 81), 1.12e9);
    EXPECT_DOUBLE_EQ(l::Hmc833FrequencyHz(1, 20, 193, 64), 4.48e9);
    EXPECT_EQ(l::Hmc833FrequencyHz(0, 20, 130, 81), 0.0);
    EXPECT_EQ(l::Hmc833FrequencyHz(1, 20, 128, 81), 0.0);  // divider 0 mutes the output
}

// Amplitude (fraction of full scale) of the real sinusoid at `hz` in the samples.
double AmplitudeAt(const std::vector<std::int16_t>& x, double hz) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz / 112e6 * static_cast<double>(i));
    }
    return 2.0 * std::abs(sum) / static_cast<double>(x.size()) / 32767.0;
}

double AmplitudeOf(double dbmAtAdc) { return std::pow(10.0, (dbmAtAdc - l::kFullScaleDbm) / 20.0); }

// A larger unit (board version 3: LO hardware revision 0) driven the way the host drives it:
// register writes and chip words through the SPI bridge.
class LargerRfPath : public ::testing::Test {
protected:
    LargerRfPath() : model([] {
          InstrumentDescription d = Larger();
          d.rfScene = RfScene{};
          d.rfScene->noiseFloorDbmPerHz = -200.0;
          return d;
      }()) {
        // An ideal unit (nominal levels, flat IF), the RF input switched to the path.
        model.SetLargerUnitLevels(l::IdealUnit());
        model.WriteRegister(54 | 0x8000, 1);
    }

    void Spi(std::uint32_t select, std::uint32_t word) {
        model.WriteRegister(kRegSpiDataLow, static_cast<std::uint16_t>(word));
        model.WriteRegister(kRegSpiDataHigh, static_cast<std::uint16_t>(word >> 16));
        model.WriteRegister(kRegSpiCommand, static_cast<std::uint16_t>(select));
    }
    void Lo1(const std::array<std::uint32_t, 13>& words) {
        for (int r = 12; r >= 0; --r) Spi(l::kSelectLo1, words[static_cast<std::size_t>(r)]);
    }
    void Lo2(bool high) {
        Spi(l::kSelectLo2, Hmc833(2, 1));
        Spi(l::kSelectLo2, Hmc833Vco(2, high ? 193 : 130));
        Spi(l::kSelectLo2, Hmc833Vco(3, high ? 64 : 81));
        Spi(l::kSelectLo2, Hmc833(3, 20));
    }
    void Tone(double hz, double dbm) {
        RfScene scene = *model.GetRfScene();
        scene.tones = {{hz, dbm, 0.0}};
        model.SetRfScene(scene);
    }
    std::vector<std::int16_t> Samples() {
        std::vector<std::int16_t> x(1u << 16);
        model.Frames().Synthesize(0, x.data(), x.size());
        return x;
    }

    DeviceModel model;
};

TEST_F(LargerRfPath, ToneLandsAtTheDigitalIfOfTheDecodedTuning) {
    struct Case {
        const char* name;
        std::uint16_t loIf;  // register 50: bit 2 high first IF, bit 1 low first IF
        std::uint16_t bandFilter;  // register 54 bits 8-12 (board version 3 wiring)
        std::uint32_t lo1Int;
        bool lo2High;
        double centre;
        double gainDb;
    };
    for (const Case& k : {Case{"high IF", 0x4, 0x1F, 57, true, 57 * 98e6 - 4.62e9, l::kHighIfPathGainDb},
                          Case{"low IF", 0x2, 0x17, 64, false, 64 * 98e6 - 1.26e9, l::kLowIfPathGainDb}}) {
        SCOPED_TRACE(k.name);
        model.WriteRegister(50, k.loIf);
        model.WriteRegister(54, static_cast<std::uint16_t>(k.bandFilter << 8 | 1));  // input switch kept on the RF input
        Lo1(Adf5355(k.lo1Int, 0, 0, 2, 1, 0, false));
        Lo2(k.lo2High);
        const LargerRfState s = model.LargerSignalPath()->State();
        EXPECT_NEAR(s.lo2Hz, k.lo2High ? 4.48e9 : 1.12e9, 1.0);
        EXPECT_NEAR(s.tunedCenterHz, k.centre, 1.0);

        Tone(k.centre + 100e3, -20.0);
        for (bool inverted : {true, false}) {
            SCOPED_TRACE(inverted);
            model.WriteRegister(64, inverted ? 1 : 0);
            const auto x = Samples();
            // The high-side LO1 mirrors the spectrum; the data inversion mirrors it back.
            const double at = inverted ? 28.1e6 : 27.9e6;
            const double mirror = inverted ? 27.9e6 : 28.1e6;
            EXPECT_NEAR(AmplitudeAt(x, at), AmplitudeOf(-20.0 + k.gainDb), 0.01 * AmplitudeOf(-20.0 + k.gainDb));
            EXPECT_LT(AmplitudeAt(x, mirror), 1e-3 * AmplitudeOf(-20.0 + k.gainDb));
        }
        // the 20 dB input attenuator
        model.WriteRegister(64, 1);
        model.WriteRegister(48, 1);
        EXPECT_NEAR(AmplitudeAt(Samples(), 28.1e6), AmplitudeOf(-40.0 + k.gainDb), 0.01 * AmplitudeOf(-40.0 + k.gainDb));
        model.WriteRegister(48, 0);
    }
}

TEST_F(LargerRfPath, LfPathSamplesTheInputDirectly) {
    model.WriteRegister(49, 0x3);  // LF path enabled and powered
    Tone(10.1e6, -20.0);
    const auto x = Samples();
    EXPECT_NEAR(AmplitudeAt(x, 10.1e6), AmplitudeOf(-20.0 + l::kLfPathGainDb), 0.01 * AmplitudeOf(-20.0 + l::kLfPathGainDb));
    // a tone above the LF path's low-pass does not get through
    Tone(100e6, -20.0);
    EXPECT_LT(AmplitudeAt(Samples(), 12e6), 1e-5);
}

TEST_F(LargerRfPath, NothingReachesTheAdcWithoutAConsistentPath) {
    model.WriteRegister(54, 0x1F01);  // band 0's filter, the RF input
    Lo1(Adf5355(57, 0, 0, 2, 1, 0, false));
    Lo2(true);
    Tone(57 * 98e6 - 4.62e9 + 100e3, -20.0);
    for (std::uint16_t loIf : {std::uint16_t{0}, std::uint16_t{0x6}}) {  // neither or both first-IF paths
        model.WriteRegister(50, loIf);
        EXPECT_LT(AmplitudeAt(Samples(), 27.9e6), 1e-5);
    }
    // the low-IF path with LO2 on its high frequency: the first IF misses the filter
    model.WriteRegister(50, 0x2);
    EXPECT_LT(AmplitudeAt(Samples(), 27.9e6), 1e-5);
}

}  // namespace

TEST(LargerLevelChips, DecodeAsTheirDataSheetsSay) {
    // PE43704: 0.25 dB steps in 7 bits; another attenuator index is not the RF path's
    EXPECT_EQ(l::Pe43704AttenuationDb(41), 10.25);
    EXPECT_EQ(l::Pe43704AttenuationDb(127), 31.75);
    EXPECT_EQ(l::Pe43704AttenuationDb(0), 0.0);
    EXPECT_FALSE(l::Pe43704AttenuationDb(1u << 8 | 41));
    // DAT-31R5 and HMC759: the inverted code in 0.5 and 0.25 dB steps
    EXPECT_EQ(l::Dat31r5AttenuationDb(0xFF), 0.0);
    EXPECT_EQ(l::Dat31r5AttenuationDb(0xC0), 31.5);
    EXPECT_EQ(l::Dat31r5AttenuationDb(255 - 34), 17.0);
    EXPECT_EQ(l::Hmc759AttenuationDb(0xFF), 0.0);
    EXPECT_EQ(l::Hmc759AttenuationDb(128), 31.75);
    // ADL5201: +20 dB at code 0, 0.5 dB less per step
    EXPECT_EQ(l::Adl5201GainDb(0), 20.0);
    EXPECT_EQ(l::Adl5201GainDb(40), 0.0);
    EXPECT_EQ(l::Adl5201GainDb(63), -11.5);
    EXPECT_EQ(l::Hmc939AttenuationDb(0xFFE7), 7.0);
}

TEST(LargerUnitLevels, EachSerialDepartsReproduciblyWithinItsLimits) {
    const l::UnitLevels a = l::UnitFor("C030012"), again = l::UnitFor("C030012"), b = l::UnitFor("C030013");
    EXPECT_EQ(a.highIfDeviationDb, again.highIfDeviationDb);
    EXPECT_NE(a.highIfDeviationDb, b.highIfDeviationDb);
    for (const l::UnitLevels& u : {a, b}) {
        for (double f = 0; f <= 8e9; f += 50e6) EXPECT_LE(std::abs(l::DeviationDb(u, l::Path::HighIf, f)), l::kMaxDeviationDb);
        // the ripple: 0 at the IF centre, within its limit across the band, symmetric
        EXPECT_EQ(l::IfResponseDb(u, 0.0), 0.0);
        for (double offset = 0; offset <= 25e6; offset += 1e6) {
            EXPECT_LE(-l::IfResponseDb(u, offset), l::kMaxRippleDb);
            EXPECT_NEAR(l::IfResponseDb(u, offset), l::IfResponseDb(u, -offset), 1e-12);
        }
    }
    // a settable tilt: dB from -20 to +20 MHz
    l::UnitLevels tilted = l::IdealUnit();
    tilted.tiltDb = 1.0;
    EXPECT_NEAR(l::IfResponseDb(tilted, 20e6) - l::IfResponseDb(tilted, -20e6), 1.0, 1e-12);
}

TEST_F(LargerRfPath, StepAttenuatorIfAttenuatorAndVgaSetTheLevel) {
    model.WriteRegister(50, 0x4);     // high first IF
    model.WriteRegister(54, 0x1F01);  // band 0's filter, the RF input
    Lo1(Adf5355(57, 0, 0, 2, 1, 0, false));
    Lo2(true);
    model.WriteRegister(64, 1);
    const double centre = 57 * 98e6 - 4.62e9;
    Tone(centre + 100e3, -30.0);
    // From power-up (RF attenuator 0 dB, IF attenuator 17 dB, VGA 12 dB: the nominal path gain),
    // each chip word changes the level by what its code says.
    struct Case {
        std::uint32_t select;
        std::uint32_t word;
        double changeDb;
    };
    for (const Case& k : {Case{l::kSelectRfAttenuator, 40, -10.0}, Case{l::kSelectRfAttenuator, 0, 0.0},
                          Case{l::kSelectIfGain, 0, 8.0}, Case{l::kSelectIfGain, 16, 0.0},
                          Case{l::kSelectIfAttenuator, 0xFF, 17.0}, Case{l::kSelectIfAttenuator, 0xC0, -14.5},
                          Case{l::kSelectIfAttenuator, 0xDD, 0.0}}) {
        SCOPED_TRACE(testing::Message() << k.select << " " << k.word);
        Spi(k.select, k.word);
        const double expected = AmplitudeOf(-30.0 + k.changeDb);
        EXPECT_NEAR(AmplitudeAt(Samples(), 28.1e6), expected, 0.01 * expected);
    }
    // A tilt of the IF response: the high-side LO1 puts a tone 10 MHz above the centre 10 MHz
    // below the second IF's centre, where the tilt takes a quarter of it away (the data
    // inversion mirrors it back to 10 MHz above the digital IF).
    model.SetLargerIfTilt(2.0);
    Tone(centre + 10e6, -30.0);
    EXPECT_NEAR(AmplitudeAt(Samples(), 38e6), AmplitudeOf(-30.0 - 0.5), 0.01 * AmplitudeOf(-30.5));
}

TEST(LargerNormSource, SwitchFieldsSelectTheSource) {
    // Rows of the configuration table as the switches land in registers 48, 54 and 55.
    struct Case {
        const char* name;
        std::uint16_t reg48, reg54, reg55;
        bool rfInput;
        double toneHz;
        l::Prbs prbs;
    };
    for (const Case& k : {Case{"normal", 0x2, 0x3, 0x101, true, 0.0, l::Prbs::None},
                          Case{"10 MHz", 0x4, 0x0, 0x105, false, 10e6, l::Prbs::None},
                          Case{"112 MHz", 0x4, 0x0, 0x10D, false, 112e6, l::Prbs::None},
                          Case{"PRBS", 0x2, 0x0, 0x140, false, 0.0, l::Prbs::Standard},
                          Case{"high-resolution PRBS", 0x2, 0x0, 0x1C0, false, 0.0, l::Prbs::HighResolution},
                          Case{"tone source unpowered", 0x6, 0x0, 0x105, false, 0.0, l::Prbs::None},
                          Case{"PRBS held in reset", 0x2, 0x0, 0x141, false, 0.0, l::Prbs::None}}) {
        SCOPED_TRACE(k.name);
        const l::NormSourceState s = l::DecodeNormSource(k.reg48, k.reg54, k.reg55);
        EXPECT_EQ(s.rfInput, k.rfInput);
        EXPECT_EQ(s.toneHz.value_or(0.0), k.toneHz);
        EXPECT_EQ(s.prbs, k.prbs);
    }
}

TEST(LargerNormSource, PrbsLinesFollowTheDesignsIdealSpectra) {
    const auto& standard = l::PrbsLines(l::Prbs::Standard);
    ASSERT_EQ(standard.size(), 915u);
    const double df = 112e6 / 2047;
    // the centre line is the first at or above 43 MHz, at 0 dB; the quoted rows exactly
    EXPECT_GE(standard[457].frequencyHz, 43e6);
    EXPECT_LT(standard[456].frequencyHz, 43e6);
    EXPECT_NEAR(standard[1].frequencyHz - standard[0].frequencyHz, df, 1e-6);
    EXPECT_EQ(standard[457].relativeDb, 0.0);
    EXPECT_EQ(standard[0].relativeDb, -5.529187580866784);
    EXPECT_EQ(standard[914].relativeDb, -11.450469615818015);
    EXPECT_EQ(standard[456].phaseRad, 6.948932732133754);
    double peak = -100.0;
    for (const auto& line : standard) peak = std::max(peak, line.relativeDb);
    EXPECT_NEAR(peak, 1.71, 1e-9) << "the monotone curve does not overshoot its rows";

    const auto& hdr = l::PrbsLines(l::Prbs::HighResolution);
    ASSERT_EQ(hdr.size(), 879u);
    EXPECT_NEAR(hdr[0].frequencyHz, 6288 * 56e6 / 16383, 1e-6);
    EXPECT_NEAR(hdr[878].frequencyHz, 7166 * 56e6 / 16383, 1e-6);
    EXPECT_NEAR(hdr[878].relativeDb - hdr[0].relativeDb, -51.092879884838574 + 50.38076424314043, 1e-12);
}

TEST_F(LargerRfPath, PrbsReachesTheAdcAsItsLinesThroughThePath) {
    // Tuned to 43 MHz through the high first IF (LO1 at 4.663 GHz), the PRBS switched in.
    model.WriteRegister(50, 0x4);
    const std::uint32_t frac = static_cast<std::uint32_t>((4.663e9 / 98e6 - 47) * 16777216.0);
    Lo1(Adf5355(47, frac, 0, 2, 1, 0, false));
    Lo2(true);
    model.WriteRegister(64, 1);
    model.WriteRegister(54, 0x1F00);  // band 0's filter, the input switch away from the RF input
    model.WriteRegister(55, 0x140);       // PRBS on, out of reset
    const double centreLine = l::PrbsLines(l::Prbs::Standard)[457].frequencyHz;
    const double adcHz = model.LargerSignalPath()->ResponseAt(centreLine)->adcHz;
    // One period is 2047 samples: a DFT over whole periods puts each line on its own bin.
    std::vector<std::int16_t> x(2047 * 16);
    model.Frames().Synthesize(5000, x.data(), x.size());
    const double expected = AmplitudeOf(model.LargerSignalPath()->Unit().prbsCentreLineDbm);
    EXPECT_NEAR(AmplitudeAt(x, std::fmod(adcHz, 112e6)), expected, 0.03 * expected);
    // a line 100 lines above the centre, at its own level relative to the centre
    const auto& line = l::PrbsLines(l::Prbs::Standard)[557];
    const double lineAdc = model.LargerSignalPath()->ResponseAt(line.frequencyHz)->adcHz;
    const double lineExpected = expected * std::pow(10.0, line.relativeDb / 20.0);
    EXPECT_NEAR(AmplitudeAt(x, std::fmod(lineAdc, 112e6)), lineExpected, 0.03 * lineExpected);
    // and the RF input's tone does not get in
    Tone(centreLine + 10e3, -10.0);
    model.Frames().Synthesize(5000, x.data(), x.size());
    EXPECT_NEAR(AmplitudeAt(x, std::fmod(adcHz, 112e6)), expected, 0.03 * expected);
}
