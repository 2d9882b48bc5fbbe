// The first LO of board 9 (LMX2594): register words worked out by hand from the chip's field
// layout, the phase-detector choice, the functional test, reset, the engineering files and
// hostile inputs, all against the emulated instrument's register log.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "dspl/infra/EngineeringDir.h"
#include "hw/HwBench.h"
#include "hw/LO_LMX2594.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

using namespace hwtest;
using rfbench::LargerUnit;

namespace {

constexpr std::uint32_t kWindow = 0x3000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using RegWords = std::vector<std::pair<unsigned, std::uint32_t>>;

// The chip registers written through the window since the last clear: (register, word).
RegWords ChipWrites(const Bench& b) {
    RegWords out;
    for (const auto& a : b.Writes()) {
        if ((a.address & ~0x7Fu) == kWindow) out.emplace_back(a.address & 0x7Fu, a.value);
    }
    return out;
}

// The power-on words of registers 0 to 109.
constexpr std::uint16_t kDefaults[110] = {
    0x211C, 0x080B, 0x0500, 0x0642, 0x0A43, 0x00C8, 0xC802, 0x40B2, 0x2000, 0x0604,  //
    0x10D8, 0x0018, 0x5007, 0x4000, 0x1A50, 0x064F, 0x0080, 0x00FA, 0x0064, 0x27B7,  //
    0xE04C, 0x0401, 0x0001, 0x007C, 0x071A, 0x0624, 0x0DB0, 0x0002, 0x0488, 0x2108,  //
    0x2108, 0x43E8, 0x0393, 0x1E21, 0x0000, 0x0004, 0x004C, 0x0404, 0x0000, 0x0140,  //
    0x0000, 0x0000, 0x0000, 0x00A0, 0x1FA3, 0xC0C0, 0x07FF, 0x0300, 0x0300, 0x4180,  //
    0x0000, 0x0080, 0x0820, 0x0000, 0x0000, 0x0000, 0x0000, 0x0020, 0x8001, 0x0001,  //
    0x03E8, 0x00BC, 0x00AF, 0x0000, 0x1388, 0x0000, 0x01F4, 0x0000, 0x03E8, 0x0000,  //
    0x0000, 0x0081, 0x0000, 0x003F, 0x0000, 0x0800, 0x0000, 0x0000, 0x0000, 0x004C,  //
    0xCCCC, 0x0000, 0x0A00, 0x0000, 0x0001, 0xBF00, 0x0000, 0x0001, 0xD800, 0x0000,  //
    0x0001, 0xEC00, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0888, 0x0400, 0x0000,  //
    0x0000, 0x0011, 0x3F00, 0x0000, 0x0000, 0x0021, 0x0000, 0x0000, 0x0000, 0x0000,
};

// Start-up: reset pulse, every register from 109 down to 0, register 0 again.
RegWords StartUpWords() {
    RegWords w{{0, 0x211E}, {0, 0x211C}};
    for (int r = 109; r >= 0; --r) w.emplace_back(r, kDefaults[r]);
    w.emplace_back(0, 0x211C);
    return w;
}

class LMX2594 : public ::testing::Test {
protected:
    LMX2594() : b(LargerUnit(9)), lo(b.rf.get(), kWindow) {
        lo.Initialize(nullptr);
        b.Clear();
    }
    // A field of the chip register as the instrument holds it.
    unsigned Field(unsigned reg, unsigned shift, unsigned width) const {
        return (b.Get(static_cast<std::uint16_t>(kWindow | reg)) >> shift) & ((1u << width) - 1u);
    }
    std::uint32_t Numerator() const { return (b.Get(kWindow | 42) << 16) | b.Get(kWindow | 43); }
    std::uint32_t Denominator() const { return (b.Get(kWindow | 38) << 16) | b.Get(kWindow | 39); }
    Bench b;
    LO_LMX2594 lo;
};

}  // namespace

TEST_F(LMX2594, StartUpWords) {
    Bench fresh(LargerUnit(9));
    LO_LMX2594 chip(fresh.rf.get(), kWindow);
    chip.Initialize(nullptr);
    EXPECT_EQ(ChipWrites(fresh), StartUpWords());
    EXPECT_EQ(WritesTo(fresh, ScratchPad(214)), (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(WritesTo(fresh, ScratchPad(195)), (std::vector<std::uint32_t>{50000}));
    EXPECT_TRUE(chip.LastSettingsCheckPassed()) << chip.LastSettingsFailure();
    // The set-up rebuilt from the power-on words: 160 MHz phase detector, N 76 + 160/320.
    EXPECT_DOUBLE_EQ(chip.LmxParams()._fVco, 12.24e9);
    EXPECT_EQ(chip.LockDetectMicroSeconds(), 500u);
}

TEST_F(LMX2594, TuningWords) {
    // After start-up (the power-on words written) each tuning writes the changed registers
    // from the highest down, then register 0.
    struct Case {
        double lo, rf;
        RegWords words;
        std::uint16_t word12, word22;  // scratch pad: LO in 250 kHz units, PFD in 10 kHz units
    };
    const Case cases[] = {
        // 9.28 GHz VCO / 160 MHz = 58, integer: denominator 0xFFFFFF00, numerator 0, MASH 0,
        // delay 1; output current select 3 (below 8 GHz), power 31.
        {4.64e9, 0.0,
         {{45, 0xC6C0}, {44, 0x1FA0}, {43, 0x0000}, {39, 0xFF00}, {38, 0xFFFF}, {37, 0x0104}, {36, 0x003A}, {0, 0x211C}},
         18560, 16000},
        // 10 GHz: no integer row; rows 3, 4 and 5 are all 80 MHz from a harmonic, the last wins:
        // 1120/6 MHz, N 53, fraction 4/7 of 4294967040 plus 1 = 0x92492401, MASH 4, delay 5.
        {5.0e9, 0.0,
         {{45, 0xC6C0},
          {44, 0x1FA4},
          {43, 0x2401},
          {42, 0x9249},
          {39, 0xFF00},
          {38, 0xFFFF},
          {37, 0x0504},
          {36, 0x0035},
          {12, 0x5006},
          {0, 0x211C}},
         20000, 18666},
        // 14 GHz is held at 13.59 GHz: VCO direct (OUTA_MUX 1, current select 0), 1120/6 MHz
        // (36.7 MHz from a harmonic), N 72 + 45/56: numerator 3451312801, MASH 4, delay 6.
        {14e9, 0.0,
         {{45, 0xC8C0},
          {44, 0x1FA4},
          {43, 0xDAA1},
          {42, 0xCDB6},
          {39, 0xFF00},
          {38, 0xFFFF},
          {37, 0x0604},
          {36, 0x0048},
          {12, 0x5006},
          {0, 0x211C}},
         54360, 18666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        Bench fresh(LargerUnit(9));
        LO_LMX2594 chip(fresh.rf.get(), kWindow);
        chip.Initialize(nullptr);
        fresh.Clear();
        chip.SetLOFreq(c.lo, c.rf, false);
        EXPECT_EQ(ChipWrites(fresh), c.words);
        EXPECT_EQ(WritesTo(fresh, ScratchPad(12)), (std::vector<std::uint32_t>{c.word12}));
        EXPECT_EQ(WritesTo(fresh, ScratchPad(22)), (std::vector<std::uint32_t>{c.word22}));
        EXPECT_DOUBLE_EQ(fresh.rf->ReadScratchPadDouble(OXVScratchPad::LO1PfdSetting), std::min(c.lo, 13.59e9));
        EXPECT_TRUE(chip.LastSettingsCheckPassed()) << chip.LastSettingsFailure();
        EXPECT_DOUBLE_EQ(chip.GetLOFreq(), std::min(c.lo, 13.59e9));
    }
}

TEST_F(LMX2594, SetUpOfTheWorkedCases) {
    lo.SetLOFreq(4.64e9);
    const auto& p = lo.LmxParams();
    EXPECT_EQ(p.outputDivider, 2);
    EXPECT_DOUBLE_EQ(p._fVco, 9.28e9);
    EXPECT_DOUBLE_EQ(p.pfdFreq, 160e6);
    EXPECT_EQ(p.N, 58u);
    EXPECT_EQ(p.numerator, 0u);
    EXPECT_EQ(p.denominator, 0xFFFFFF00u);
    EXPECT_EQ(p.pfdDelaySel, 1);
    EXPECT_EQ(p.CAL_CLK_DIV, 3);
    EXPECT_EQ(p.FCAL_HPFD_ADJ, 2);
    EXPECT_EQ(p.FCAL_LPFD_ADJ, 0);
    EXPECT_TRUE(b.rf->GetLO1ClockInHighFreqPathSelect());
    EXPECT_TRUE(b.rf->GetLO1OutFilteredPathSelect());
    EXPECT_FALSE(b.rf->GetLO1OutMFCPathSelect());

    lo.SetLOFreq(5.0e9);
    EXPECT_NEAR(p.pfdFreq, 186.667e6, 1e3);
    EXPECT_EQ(p.N, 53u);
    EXPECT_EQ(p.denominator, 4294967040u);
    EXPECT_EQ(p.numerator, 2454266881u);
    EXPECT_EQ(p.mashOrder, LO_LMX2594::MashFourth);
    EXPECT_EQ(p.pfdDelaySel, 5);

    // The same tuning again changes nothing: only register 0 goes.
    b.Clear();
    lo.SetLOFreq(5.0e9);
    EXPECT_EQ(ChipWrites(b), (RegWords{{0, 0x211C}}));
    b.Clear();
    lo.WritePendingRegisters(false, false);
    EXPECT_EQ(ChipWrites(b), (RegWords{{0, 0x211C}}));

    lo.SetLOFreq(4e9);  // held at 4.62 GHz
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 4.62e9);
    EXPECT_DOUBLE_EQ(p._fVco, 9.24e9);
}

// The rules no built-in table can break, tried on set-ups handed in directly: the PFD delay is
// the MASH order's (moved by the row's adjustment and held to 1..10), and the VCO calibration
// fields are the ones the phase detector and oscillator call for.
TEST_F(LMX2594, SettingsCheckHoldsThePfdDelayAndTheCalibrationFields) {
    using Params = LO_LMX2594::LMX2594Params;
    struct Case {
        const char* what;
        double tuneTo;  // integer 4.64 GHz: 1120 MHz oscillator, 160 MHz PFD, MASH 0, delay 1,
                        // fields (0, 2, 3); fractional 5 GHz: 186.7 MHz PFD, MASH 4, delay 5;
                        // integer 9.576 GHz: 336 MHz oscillator, 168 MHz PFD, divider field 1
        void (*change)(Params&);
        std::int8_t adjust;
        const char* failure;  // nullptr: passes
    };
    const Case cases[] = {
        {"as tuned", 4.64e9, [](Params&) {}, 0, nullptr},
        {"as tuned, fractional", 5.0e9, [](Params&) {}, 0, nullptr},
        {"as tuned, 336 MHz", 9.576e9, [](Params&) {}, 0, nullptr},
        {"delay of another order", 4.64e9, [](Params& p) { p.pfdDelaySel = 2; }, 0, "PFD delay"},
        {"third-order delay at fourth order", 5.0e9, [](Params& p) { p.pfdDelaySel = 3; }, 0, "PFD delay"},
        {"row adjusts, delay not moved", 4.64e9, [](Params&) {}, 2, "PFD delay"},
        {"row adjusts, delay moved", 4.64e9, [](Params& p) { p.pfdDelaySel = 3; }, 2, nullptr},
        {"row adjusts below 1", 5.0e9, [](Params& p) { p.pfdDelaySel = 1; }, -9, nullptr},
        {"row adjusts above 10", 5.0e9, [](Params& p) { p.pfdDelaySel = 10; }, 100, nullptr},
        {"low-PFD adjustment", 4.64e9, [](Params& p) { p.FCAL_LPFD_ADJ = 1; }, 0, "VCO calibration"},
        {"high-PFD adjustment", 4.64e9, [](Params& p) { p.FCAL_HPFD_ADJ = 3; }, 0, "VCO calibration"},
        {"clock divider of 1120 MHz at 336 MHz", 9.576e9, [](Params& p) { p.CAL_CLK_DIV = 3; }, 0, "VCO calibration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lo.SetLOFreq(c.tuneTo);
        ASSERT_TRUE(lo.LastSettingsCheckPassed()) << lo.LastSettingsFailure();
        Params p = lo.LmxParams();
        c.change(p);
        const bool passed = lo.validateLMXsettings(p, c.adjust);
        EXPECT_EQ(passed, c.failure == nullptr);
        EXPECT_EQ(lo.LastSettingsCheckPassed(), passed);
        if (c.failure != nullptr) {
            EXPECT_NE(lo.LastSettingsFailure().find(c.failure), std::string::npos) << lo.LastSettingsFailure();
        }
    }
    // The fields the check expects are the ones a tuning writes.
    lo.SetLOFreq(9.576e9);
    EXPECT_EQ(lo.LmxParams().CAL_CLK_DIV, 1);
    EXPECT_EQ(lo.LmxParams().FCAL_HPFD_ADJ, 2);
    // Start-up rebuilds the set-up from the written words and takes no row's adjustment.
    lo.SetLOFreq(4.64e9);
    lo.Initialize(nullptr);
    EXPECT_EQ(lo.LmxParams().pfdDelaySel, 1);
    EXPECT_TRUE(lo.LastSettingsCheckPassed()) << lo.LastSettingsFailure();
}

TEST_F(LMX2594, RfNearAHarmonicAvoidsThatRow) {
    // 1.61 GHz lies 10 MHz from the 10th harmonic of 160 MHz: the integer row loses. Among
    // the fractional rows 1120/6 MHz rates best (VCO 53.3 MHz and RF 70 MHz from harmonics):
    // N 49 + 5/7, numerator 3067833600 + 1, MASH 4.
    lo.SetLOFreq(4.64e9, 1.61e9, false);
    EXPECT_EQ(Field(12, 0, 12), 6u);
    EXPECT_EQ(Field(36, 0, 16), 49u);
    EXPECT_EQ(Numerator(), 3067833601u);
    EXPECT_EQ(Field(44, 0, 3), 4u);
    // Far from every harmonic: integer again.
    lo.SetLOFreq(4.64e9, 1.7e9, false);
    EXPECT_EQ(Field(12, 0, 12), 7u);
    EXPECT_EQ(Field(36, 0, 16), 58u);
    EXPECT_EQ(Field(44, 0, 3), 0u);
    // Above 7.5 GHz the RF takes the front-end path and plays no part in the rating.
    lo.SetLOFreq(4.64e9, 8e9, false);
    EXPECT_EQ(Field(36, 0, 16), 58u);
    EXPECT_TRUE(b.rf->GetLO1OutMFCPathSelect());
}

TEST_F(LMX2594, PhaseDetectorChosenByCaller) {
    lo.SetLOFreq(5.0e9);
    // Row 3 (160 MHz) forced: 10 GHz / 160 MHz = 62.5, fractional: 2147483520 + 1, MASH 4.
    lo.SetLOPFDFreq(3);
    EXPECT_EQ(Field(12, 0, 12), 7u);
    EXPECT_EQ(Field(36, 0, 16), 62u);
    EXPECT_EQ(Numerator(), 2147483521u);
    EXPECT_EQ(Denominator(), 4294967040u);
    // An id in neither table tunes as with no id: row 5 again.
    lo.SetLOPFDFreq(7);
    EXPECT_EQ(Field(12, 0, 12), 6u);
    EXPECT_EQ(Field(36, 0, 16), 53u);
    // A forced row does not outlive its request.
    lo.SetLOPFDFreq(3);
    lo.SetLOFreq(5.0e9);
    EXPECT_EQ(Field(12, 0, 12), 6u);

    unsigned short ids[10] = {};
    double freqs[10] = {};
    EXPECT_EQ(lo.GetSupportedLO1PFDFreqs(ids, freqs, 3), 3u);
    EXPECT_EQ((std::vector<unsigned short>(ids, ids + 3)), (std::vector<unsigned short>{1, 2, 3}));
    EXPECT_NEAR(freqs[0], 1120e6 / 9, 1e-3);
    EXPECT_EQ(freqs[2], 160e6);
    EXPECT_EQ(lo.GetSupportedLO1PFDFreqs(ids, freqs, 10), 5u);
    EXPECT_EQ(freqs[3], 168e6);
    EXPECT_EQ(lo.GetSupportedLO1PFDFreqs(nullptr, freqs, 10), 0u);
    EXPECT_EQ(lo.GetSupportedLO1PFDFreqs(ids, nullptr, 10), 0u);
}

TEST_F(LMX2594, FrequencyGridIsExact) {
    // Decoded from the words the instrument holds: N x PFD + numerator x PFD / denominator is
    // the VCO (the LO, doubled below 7.5 GHz) within 0.1 Hz.
    const double los[] = {4.62e9, 4.7e9, 5.0e9, 5.123456789e9, 6.12e9, 7.4999e9, 7.5e9, 8.8e9, 10.000000001e9,
                          11.11e9, 12.5e9, 13.0e9, 13.59e9};
    const double rfs[] = {0.0, 0.9e9, 1.61e9, 3.3e9, 7.0e9, 9e9};
    for (double f : los) {
        for (double rf : rfs) {
            SCOPED_TRACE(testing::Message() << f << " / " << rf);
            lo.SetLOFreq(f, rf, false);
            const double vco = f < 7.5e9 ? 2 * f : f;
            const double osc = b.rf->GetLO1ClockInHighFreqPathSelect() ? 1120e6 : 336e6;
            const double pfd = (Field(9, 12, 1) + 1) * osc * Field(10, 7, 5) / (Field(12, 0, 12) * Field(11, 4, 8));
            const double n = Field(34, 0, 3) * 65536.0 + Field(36, 0, 16);
            const double achieved = n * pfd + Numerator() * pfd / Denominator();
            EXPECT_NEAR(achieved, vco, 0.1);
            EXPECT_EQ(Field(45, 11, 2), f < 7.5e9 ? 0u : 1u);
            EXPECT_LT(Numerator(), Denominator());
            EXPECT_TRUE(lo.LastSettingsCheckPassed()) << lo.LastSettingsFailure();
        }
    }
}

TEST_F(LMX2594, FunctionalTest) {
    EXPECT_TRUE(lo.runFunctionalTests()) << lo.FunctionalTestReport();
    // The eight set-ups as the instrument saw them: PLL_R_PRE (register 12) and N (register
    // 36) change with the rows 160, 140, 336, 224, 336, 373.3, 280 and 168 MHz.
    std::vector<std::uint32_t> r12, r36;
    for (const auto& [reg, word] : ChipWrites(b)) {
        if (reg == 12) r12.push_back(word);
        if (reg == 36) r36.push_back(word);
    }
    EXPECT_EQ(r12, (std::vector<std::uint32_t>{0x5008, 0x5001, 0x5005, 0x5001, 0x5003, 0x5004, 0x5002}));
    EXPECT_EQ(r36, (std::vector<std::uint32_t>{58, 67, 28, 44, 30, 34, 57}));
    EXPECT_EQ(Field(44, 0, 3), 0u);
    EXPECT_EQ(Field(45, 11, 2), 1u);  // the last row, 9.576 GHz, is VCO direct

    // The trigger frequency runs it too; afterwards tuning uses the default table again.
    lo.SetLOFreq(100123456.7);
    EXPECT_EQ(Field(36, 0, 16), 57u);
    EXPECT_TRUE(lo.FunctionalTestReport().empty());
    lo.SetLOFreq(5.0e9);
    EXPECT_EQ(Field(36, 0, 16), 53u);
}

TEST_F(LMX2594, ResetTrigger) {
    lo.SetLOFreq(5.0e9);
    b.Clear();
    lo.SetLOFreq(1000000.0);
    RegWords expected{{0, 0x211E}, {0, 0x211C}};
    for (const auto& w : StartUpWords()) expected.push_back(w);
    EXPECT_EQ(ChipWrites(b), expected);
    EXPECT_EQ(Field(36, 0, 16), 76u);  // the power-on words are back
    EXPECT_EQ(WritesTo(b, ScratchPad(195)), (std::vector<std::uint32_t>{50000}));
}

TEST_F(LMX2594, ForceUnlockAndRelock) {
    EXPECT_TRUE(lo.ForceUnlock());
    // 6.12 GHz: VCO 12.24 GHz / 160 MHz = 76.5, no integer row; then PLL_R_PRE doubled.
    const unsigned rPre = Field(12, 0, 12);
    EXPECT_EQ(WritesTo(b, ScratchPad(195)), (std::vector<std::uint32_t>{20000}));
    b.Clear();
    lo.ForceRelock();
    EXPECT_EQ(Field(12, 0, 12) * 2, rPre);
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 6.12e9);
}

TEST_F(LMX2594, RegisterShadow) {
    lo.WriteRegister(60, 0x12345);  // 16 bits kept
    lo.WriteRegisterField(46, 500);  // LD_DLY, also register 60
    lo.WriteRegister(110, 0x1);      // a read-only register is never written
    lo.WritePendingRegisters(false, false);
    EXPECT_EQ(ChipWrites(b), (RegWords{{60, 500}, {0, 0x211C}}));
    EXPECT_EQ(lo.ShiftAndMask(40, 0xFF), 0x3F00u);  // OUTA_PWR: 6 bits at 8
    b.Clear();
    lo.WritePendingRegister(110);
    EXPECT_TRUE(b.Log().empty());

    b.Set(kWindow | 111, 0x00AB);
    EXPECT_EQ(lo.ReadRegister(111 | 0x80), 0xABu);
    EXPECT_EQ(lo.ReadRegisterField(111, 8, 0), 0xABu);
    unsigned addrs[3] = {110, 112 | 0x80, 36};
    unsigned values[3] = {};
    b.Set(kWindow | 112, 0x1FF);
    EXPECT_EQ(lo.ReadRegisters(addrs, values, 3), 1);
    EXPECT_EQ(values[1], 0x1FFu);
    EXPECT_EQ(values[2], 76u);
    EXPECT_EQ(lo.ReadRegisterField(112, 9, 0), 0x1FFu);
    b.Clear();
    EXPECT_EQ(lo.ReadRegisters(addrs, values, 0), 0);
    EXPECT_EQ(lo.ReadRegisters(addrs, values, -1), 0);
    EXPECT_EQ(lo.ReadRegisters(addrs, values, 114), 0);
    EXPECT_EQ(lo.ReadRegisters(nullptr, values, 1), 0);
    EXPECT_EQ(lo.ReadRegisters(addrs, nullptr, 1), 0);
    EXPECT_TRUE(b.Log().empty());

    int rows = 0;
    const auto* map = LO_LMX2594::DEBUG_GetRegisterFieldMap(&rows);
    EXPECT_EQ(rows, 67);
    EXPECT_STREQ(map[59].name, "CHDIV");
    EXPECT_EQ(map[59].reg, 75);
    EXPECT_EQ(map[59].shift, 6);
    EXPECT_EQ(map[59].width, 5);
    EXPECT_TRUE(LO_LMX2594::validatefPfdTables(LO_LMX2594::_fPfdParamTblDefault));
    EXPECT_TRUE(LO_LMX2594::validatefPfdTables(LO_LMX2594::_fPfdParamTestTable));
}

TEST_F(LMX2594, HostileFrequenciesWriteNothing) {
    lo.SetLOFreq(5.0e9);
    b.Clear();
    for (double f : {kNaN, kInf, -kInf}) lo.SetLOFreq(f, 0.0, false);
    for (double rf : {kNaN, kInf, -kInf}) lo.SetLOFreq(4.64e9, rf, false);
    lo.SetLOFreq(kNaN, kNaN, true, kNaN);
    EXPECT_TRUE(b.Log().empty());
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 5.0e9);
    // Finite values outside the range are held to it.
    lo.SetLOFreq(-1e9);
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 4.62e9);
    lo.SetLOFreq(1e30, -1e30, false);
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 13.59e9);
    lo.SetLOFreq(1e-300);
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 4.62e9);
    EXPECT_TRUE(lo.LastSettingsCheckPassed());
    lo.SetEnableVnaMode(true);
    EXPECT_TRUE(lo.GetEnableVnaMode());
    lo.Initialize(nullptr);
    EXPECT_FALSE(lo.GetEnableVnaMode());
}

TEST_F(LMX2594, EngineeringFiles) {
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    EXPECT_TRUE(lo.readVcoCalibrationFile());  // no file: empty table
    EXPECT_EQ(LO_LMX2594::VcoCalTableSize(), 0u);
    {
        std::ofstream out(dir.path() / "wd_lmx2594_vcoCal.csv");
        out << "freq,a,b,c,sel,cap,dac\n"
               "5000,0,0,0,3,100,300\n"
               "# a comment\n\n"
               "5000,0,0,0,1,1,1\n"  // the first entry of a frequency wins
               "4640.5, x, y, z, 2, 7, 9\n";
    }
    // Every construction reloads the shared table.
    LO_LMX2594 other(b.rf.get(), kWindow);
    EXPECT_EQ(LO_LMX2594::VcoCalTableSize(), 2u);
    b.Clear();
    lo.SetLOFreq(5.0e9);
    // Forced VCO 3, capacitor code 100, DAC current 300; no calibration (FCAL_EN 0).
    EXPECT_EQ(Field(20, 10, 1), 1u);
    EXPECT_EQ(Field(20, 11, 3), 3u);
    EXPECT_EQ(Field(19, 0, 8), 100u);
    EXPECT_EQ(Field(16, 0, 9), 300u);
    EXPECT_EQ(Field(8, 11, 1), 1u);
    EXPECT_EQ(Field(8, 14, 1), 1u);
    EXPECT_EQ(b.Get(kWindow), 0x2114u);
    lo.SetLOFreq(4.64e9);  // not in the table: calibrate
    EXPECT_EQ(Field(20, 10, 1), 0u);
    EXPECT_EQ(b.Get(kWindow), 0x211Cu);

    {
        std::ofstream out(dir.path() / "wd_lmx2594_vcoCal.csv");
        out << "header\n5000,0,0,0,3,100,300\n5100,0,0\n";
    }
    EXPECT_FALSE(lo.readVcoCalibrationFile());
    EXPECT_EQ(LO_LMX2594::VcoCalTableSize(), 0u);

    EXPECT_TRUE(lo.readPfdTableOverrideFile());  // no file
    {
        std::ofstream out(dir.path() / "wd_LO1PfdTableOverride.txt");
        out << "# id,osc,pfd,2x,rpre,mult,r,mode,base,spare,offset,adjust\n"
               "1,1120,140,0,8,1,1,2,280,-1,1,0\n"
               "101,336,168,0,2,1,1,1,336,-1,0\n";  // no twelfth field: no adjustment
    }
    EXPECT_TRUE(lo.readPfdTableOverrideFile());
    ASSERT_EQ(lo.FilePfdTable(false).size(), 1u);
    ASSERT_EQ(lo.FilePfdTable(true).size(), 1u);
    const auto& high = lo.FilePfdTable(true).at(101);
    EXPECT_FALSE(high.oscSelect1120);
    EXPECT_EQ(high.pfdFreq, 168e6);
    EXPECT_EQ(high.fractMode, LO_LMX2594::FixedDenominator);
    EXPECT_EQ(high.pfdDelayAdjust, 0);
    EXPECT_TRUE(LO_LMX2594::validatefPfdTables(lo.FilePfdTable(false)));
    {
        std::ofstream out(dir.path() / "wd_LO1PfdTableOverride.txt");
        out << "1,1120,140,0,8,1,1,2,280,-1,1\n2,1120,160,0,7\n";
    }
    EXPECT_FALSE(lo.readPfdTableOverrideFile());
    EXPECT_TRUE(lo.FilePfdTable(false).empty());

    // Random lines never crash either reader, and tuning keeps working.
    std::mt19937 rng(11);
    const std::string alphabet = "0123456789,,,, -+.eE#xn\n";
    for (int round = 0; round < 60; ++round) {
        for (const char* name : {"wd_lmx2594_vcoCal.csv", "wd_LO1PfdTableOverride.txt"}) {
            std::ofstream file(dir.path() / name);
            for (int i = 0; i < 300; ++i) file << alphabet[rng() % alphabet.size()];
        }
        (void)lo.readVcoCalibrationFile();
        (void)lo.readPfdTableOverrideFile();
        lo.SetLOFreq(5.0e9);
    }
    DSPL::EngineeringDir::Set({});
    EXPECT_TRUE(lo.readVcoCalibrationFile());
    EXPECT_EQ(LO_LMX2594::VcoCalTableSize(), 0u);
}

// Something other than a regular file at either name is taken as no file, at once: a FIFO
// without a writer, a directory, a link to a device that never ends.
TEST_F(LMX2594, EngineeringFilesThatAreNotRegularFilesCountAsMissing) {
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    const char* const names[] = {"wd_lmx2594_vcoCal.csv", "wd_LO1PfdTableOverride.txt"};
    const auto put = [&](const char* kind) {
        for (const char* name : names) {
            const auto path = dir.path() / name;
            std::filesystem::remove_all(path);
            if (std::string(kind) == "fifo") {
                ASSERT_TRUE(oxv_test::MakeFifo(path));
            }
            if (std::string(kind) == "directory") std::filesystem::create_directory(path);
            if (std::string(kind) == "device") std::filesystem::create_symlink("/dev/zero", path);
        }
    };
    for (const char* kind : {"fifo", "directory", "device"}) {
        SCOPED_TRACE(kind);
        // a good table first, so that emptying it shows
        for (const char* name : names) std::filesystem::remove_all(dir.path() / name);
        oxv_test::WriteFileBytes(dir.path() / names[0], "freq,a,b,c,sel,cap,dac\n5000,0,0,0,3,100,300\n");
        oxv_test::WriteFileBytes(dir.path() / names[1], "1,1120,140,0,8,1,1,2,280,-1,1,0\n");
        ASSERT_TRUE(lo.readVcoCalibrationFile());
        ASSERT_TRUE(lo.readPfdTableOverrideFile());
        ASSERT_EQ(LO_LMX2594::VcoCalTableSize(), 1u);
        put(kind);
        const auto before = std::chrono::steady_clock::now();
        LO_LMX2594 built(b.rf.get(), kWindow);  // construction reads the VCO table
        EXPECT_EQ(LO_LMX2594::VcoCalTableSize(), 0u);
        EXPECT_TRUE(lo.readVcoCalibrationFile());
        EXPECT_TRUE(lo.readPfdTableOverrideFile());
        EXPECT_TRUE(lo.FilePfdTable(false).empty());
        EXPECT_LT(std::chrono::steady_clock::now() - before, oxv_test::kHangGuard);
    }
    DSPL::EngineeringDir::Set({});
}

TEST(LMX2594Drivers, BoardNineBringsItUp) {
    Bench b(LargerUnit(9));
    auto* lo1 = dynamic_cast<LO_LMX2594*>(b.rf->getLO1());
    ASSERT_NE(lo1, nullptr);
    EXPECT_EQ(b.rf->getLO1Clock(), nullptr);
    EXPECT_EQ(b.rf->getPLL(), nullptr);
    b.rf->Initialize();
    b.rf->closeTransaction();
    // The chip sits in the product's register window.
    EXPECT_EQ(b.Get(kWindow | 36), 76u);
    b.Clear();
    lo1->SetLOFreq(4.64e9);
    b.rf->closeTransaction();
    EXPECT_EQ(b.Get(kWindow | 36), 58u);
}

TEST_F(LMX2594, OverrideFileReaderHoldsEveryRegisterFieldAsAKeyword) {
    const OXV_API::OverrideLOSettingsFile& file = lo.OverrideSettingsFile();
    const OXV_API::OverrideLOSettingsFileSettings settings = file.GetFileSettings();
    ASSERT_EQ(settings.keywords.size(), 67u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < settings.keywords.size(); ++i) {
        EXPECT_EQ(settings.keywords[i].chipId, 2594);
        EXPECT_EQ(settings.keywords[i].index, i);
        names.insert(settings.keywords[i].name);
    }
    EXPECT_EQ(names.size(), 67u) << "one keyword per field";
    // Fields of the chip's register layout: (register, shift, width).
    const std::tuple<const char*, int, int, int> known[] = {
        {"OUTA_PWR", 44, 8, 6}, {"OUT_ISEL", 45, 9, 2}, {"PLL_N", 36, 0, 16}, {"CHDIV", 75, 6, 5}};
    for (const auto& [name, reg, shift, width] : known) {
        SCOPED_TRACE(name);
        bool found = false;
        for (const auto& k : settings.keywords) {
            if (k.name != name) continue;
            found = true;
            EXPECT_EQ(std::tie(k.a, k.b, k.c), std::tie(reg, shift, width));
        }
        EXPECT_TRUE(found);
    }
    // Nothing reads the file: no commands, no effect on the tuning.
    EXPECT_TRUE(file.Enable());
    EXPECT_EQ(file.GetNumCommands(), 0);
    EXPECT_FALSE(settings.loaded);
}
