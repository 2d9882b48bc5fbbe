// The larger series' first-LO PLL (ADF4155) and LO1 reference clock (LMX2571): bulk-written
// register words worked out by hand, read-back frequencies and hostile inputs.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "dspl/infra/EngineeringDir.h"
#include "hw/HwBench.h"
#include "hw/LO_LMX2571.h"
#include "hw/PLL_ADF4155.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

using namespace hwtest;
using rfbench::LargerUnit;

namespace {
constexpr std::uint32_t kPll = 1u << 12;
constexpr std::uint32_t kClock = 1u << 14;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(PLL_ADF4155, TuningWordsAt562GHz) {
    Bench b(LargerUnit(6));
    PLL_ADF4155 pll(b.rf.get(), kPll);
    b.rf->openTransaction();
    pll.SetLOFreq(5.62e9, 0.0, true, 112e6);
    b.rf->closeTransaction();
    // N = 5.62 GHz / 56 MHz = 100.357: INT 100 (high prescaler), FRAC1 5991862, MOD2 112,
    // FRAC2 48, R 1 halved reference, charge pump 2, bleed ceil(5.64 / N / 0.00375) = 15.
    EXPECT_EQ(Spi(b, kPll), (Words{0x1EA5FE18, 0x00000007, 0x0001E006, 0x02000005, 0x3200C984, 0x00000303, 0x00000702,
                                   0x05B6DB61, 0x00100640}));
    EXPECT_EQ(WritesTo(b, ScratchPad(245)), (std::vector<std::uint32_t>{0x0C09}));  // one bulk block, channel 12
    EXPECT_NEAR(pll.GetLOFreq(), 5.62e9, 2.0);
    EXPECT_DOUBLE_EQ(pll.GetPhaseDetectorFreq(), 56e6);
    EXPECT_EQ(pll.ReadRegisterField(4, 4, 10), 2u);  // CPCurrent

    // Again without the quick flag: registers 4 to 8 are unchanged, so only 3 to 0 go.
    b.Clear();
    pll.SetLOFreq(5.62e9, 0.0, false, 112e6);
    EXPECT_EQ(Spi(b, kPll), (Words{0x00000303, 0x00000702, 0x05B6DB61, 0x00100640}));
}

TEST(PLL_ADF4155, ReferencesAndBands) {
    Bench b(LargerUnit(6));
    PLL_ADF4155 pll(b.rf.get(), kPll);
    // A reference outside the table: MOD2 56.
    pll.SetLOFreq(5.62e9, 0.0, true, 100e6);
    EXPECT_EQ(pll.ReadRegisterField(2, 14, 4), 56u);
    EXPECT_EQ(PLL_ADF4155::ComputeMOD2(100e6, 2, 0), 56.0);
    EXPECT_EQ(PLL_ADF4155::ComputeMOD2(112e6, 2, 0), 112.0);
    EXPECT_NEAR(PLL_ADF4155::ComputeMOD2(280e6 / 3 + 0.001, 2, 0), 280.0, 1e-6);  // within 0.002 Hz of the row
    EXPECT_EQ(PLL_ADF4155::ComputeMOD2(280e6 / 3 + 0.01, 2, 0), 56.0);

    // 12 GHz is doubled: VCO 6 GHz, divider exponent 0.
    pll.SetLOFreq(12e9, 0.0, true, 112e6);
    EXPECT_EQ(pll.ReadRegisterField(0, 16, 4), 107u);
    EXPECT_EQ(pll.ReadRegisterField(6, 3, 21), 0u);
    EXPECT_NEAR(pll.GetLOFreq(), 12e9, 4.0);
    // 100 MHz: VCO 6.4 GHz divided by 2^6.
    pll.SetLOFreq(100e6, 0.0, true, 112e6);
    EXPECT_EQ(pll.ReadRegisterField(6, 3, 21), 6u);
    EXPECT_NEAR(pll.GetLOFreq(), 100e6, 2.0);
    // Limits: 40 MHz tunes as 54 MHz, 14 GHz as 13.6 GHz.
    pll.SetLOFreq(40e6);
    EXPECT_NEAR(pll.GetLOFreq(), 54e6, 2.0);
    pll.SetLOFreq(14e9);
    EXPECT_NEAR(pll.GetLOFreq(), 13.6e9, 4.0);
    // A reference so high that N falls below the prescaler's minimum: R grows.
    pll.SetLOFreq(5.62e9, 0.0, true, 200e6);
    EXPECT_EQ(pll.ReadRegisterField(4, 10, 15), 2u);
    EXPECT_DOUBLE_EQ(pll.GetPhaseDetectorFreq(), 50e6);
    EXPECT_NEAR(pll.GetLOFreq(), 5.62e9, 2.0);

    EXPECT_FALSE(pll.GetDisableLO1FreqOffset());
    pll.SetDisableLO1FreqOffset(true);
    EXPECT_TRUE(pll.GetDisableLO1FreqOffset());
    EXPECT_EQ(pll.LockDetectMicroSeconds(), 100u);

    b.Clear();
    pll.EnableCpThreeState(true);
    EXPECT_EQ(Spi(b, kPll), (Words{0x320149A4}));  // register 4 of the last tuning (R 2) with bit 5
}

TEST(PLL_ADF4155, HostileFrequenciesWriteNothing) {
    Bench b(LargerUnit(6));
    PLL_ADF4155 pll(b.rf.get(), kPll);
    pll.SetLOFreq(5.62e9, 0.0, true, 112e6);
    b.Clear();
    for (double f : {kNaN, kInf, -kInf}) {
        pll.SetLOFreq(f, 0.0, true, 112e6);
    }
    for (double ref : {kNaN, kInf, 0.0, -112e6}) {
        pll.SetLOFreq(5.62e9, 0.0, true, ref);
    }
    pll.SetLOFreq(5.62e9, 0.0, true, 1e30);  // no divider reaches the prescaler's minimum
    EXPECT_TRUE(b.Log().empty());
    EXPECT_NEAR(pll.GetLOFreq(), 5.62e9, 2.0);
    for (double f : {-1e9, 1e30, 1e-300}) pll.SetLOFreq(f);  // clamped to the range
    EXPECT_NEAR(pll.GetLOFreq(), 54e6, 2.0);
    EXPECT_EQ(pll.GetIBSpurOffset(), 0.0);
}

TEST(PLL_ADF4155, InBandSpurOffset) {
    Bench b(LargerUnit(6));
    PLL_ADF4155 pll(b.rf.get(), kPll);
    pll.SetLOFreq(5.62e9, 1000.3e6, true, 112e6);  // phase detector 56 MHz: harmonics 952 and 1008 MHz
    EXPECT_NEAR(pll.GetIBSpurOffset(), 7.7e6, 1.0);
}

TEST(PLL_ADF4155, RegisterFieldMap) {
    int count = 0;
    const auto* map = PLL_ADF4155::DEBUG_GetRegisterFieldMap(&count);
    ASSERT_EQ(count, 33);
    EXPECT_STREQ(map[12].name, "RCounter");
    EXPECT_EQ(map[12].reg, 4);
    EXPECT_EQ(map[12].shift, 15);
    EXPECT_EQ(map[12].width, 10);
    EXPECT_STREQ(map[32].name, "Dither1");
    int rows = 0;
    EXPECT_STREQ(LO_LMX2571::DEBUG_GetRegisterFieldMap(&rows)[55].name, "CP_IDN");
    EXPECT_EQ(rows, 56);
}

namespace {

class LMX2571 : public ::testing::Test {
protected:
    LMX2571() : b(LargerUnit(6)), clock(b.rf.get(), kClock) {
        clock.Initialize(nullptr);
        b.Clear();
    }
    Bench b;
    LO_LMX2571 clock;
};

}  // namespace

TEST_F(LMX2571, StartUpAt112MHz) {
    Bench fresh(LargerUnit(6));
    LO_LMX2571 lo(fresh.rf.get(), kClock);
    lo.Initialize(nullptr);
    // Every pending register from 41 down: N 20, first divider 5 (code 1), second divider 8.
    EXPECT_EQ(Spi(fresh, kClock), (Words{0x290812, 0x28121C, 0x2711FB, 0x230000, 0x180000, 0x170004, 0x16ED81, 0x150101,
                                         0x140014, 0x800000, 0x070744, 0x06ED81, 0x050101, 0x040014, 0x000083}));
    EXPECT_EQ(WritesTo(fresh, ScratchPad(214)), (std::vector<std::uint32_t>{20}));
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 112e6);
}

TEST_F(LMX2571, RowChoice) {
    struct Case {
        double f;
        Words words;  // the registers that change, from the highest, then register 0
        double tuned;
    };
    const Case cases[] = {
        {70e6, {0x06F081, 0x000083}, 70e6},              // N 20, divider 4 (code 0), 16
        {71e6, {0x06F081, 0x040015, 0x000083}, 73.5e6},  // the lower neighbour is the first row
        {95e6, {0x06EF81, 0x040018, 0x000083}, 96e6},    // 1 MHz away against 1.667 MHz
        {200e6, {0x06EC81, 0x000083}, 140e6},            // held at 192 MHz: the last row
        {112e6, {0x000083}, 112e6},
    };
    for (const Case& c : cases) {
        LO_LMX2571 lo(b.rf.get(), kClock);
        lo.SetLOFreq(112e6, true);
        b.Clear();
        lo.SetLOFreq(c.f);
        EXPECT_EQ(Spi(b, kClock), c.words) << c.f;
        EXPECT_DOUBLE_EQ(lo.GetLOFreq(), c.tuned) << c.f;
    }
}

TEST_F(LMX2571, EveryRowReadsBackItsFrequency) {
    // (row, N, first divider, second divider): 224 MHz x N / first / second.
    struct Row {
        double f;
        int n, d1, d2;
    };
    const Row rows[] = {{70e6, 20, 4, 16},     {73.5e6, 21, 4, 16},   {77e6, 22, 4, 16},    {80e6, 20, 7, 8},
                        {80.5e6, 23, 4, 16},   {84e6, 21, 7, 8},      {88e6, 22, 7, 8},     {92e6, 23, 7, 8},
                        {280e6 / 3, 20, 6, 8}, {96e6, 24, 7, 8},      {98e6, 21, 6, 8},     {308e6 / 3, 22, 6, 8},
                        {322e6 / 3, 23, 6, 8}, {112e6, 20, 5, 8},     {117.6e6, 21, 5, 8},  {123.2e6, 22, 5, 8},
                        {128.8e6, 23, 5, 8},   {134.4e6, 24, 5, 8},   {140e6, 20, 4, 8}};
    for (const Row& r : rows) {
        clock.SetLOFreq(r.f);
        EXPECT_NEAR(clock.GetLOFreq(), 224e6 * r.n / r.d1 / r.d2, 1e-6) << r.f;
    }
    double out[25] = {};
    EXPECT_EQ(clock.GetSupportedLOFreqs(out, 5), 5u);
    EXPECT_EQ((std::vector<double>(out, out + 5)), (std::vector<double>{70e6, 73.5e6, 77e6, 80e6, 80.5e6}));
    EXPECT_EQ(clock.GetSupportedLOFreqs(out, 25), 19u);
    EXPECT_EQ(clock.GetSupportedLOFreqs(nullptr, 5), 0u);
}

TEST_F(LMX2571, OutputPower) {
    clock.SetOutputPower(-3);
    clock.SetOutputPower(40);
    clock.SetOutputPower(12.9);
    clock.SetOutputPower(kNaN);
    EXPECT_EQ(Spi(b, kClock), (Words{0x070744, 0x071F44, 0x070C44}));
    EXPECT_EQ(clock.GetOutputPower(), 12.0);
    clock.SetOutputPower(-1);
    EXPECT_EQ(clock.GetOutputPower(), 7.0);
}

TEST_F(LMX2571, OverrideFileRowsAndMalformedLines) {
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    EXPECT_FALSE(clock.ReadRefParamsOverrideFile());  // no file yet
    // A FIFO or a directory at the name is no file either; the FIFO is not waited on (in a
    // child with an alarm, so that a read that blocks fails instead of stalling the run).
    const auto table = dir.path() / "refParamOverrideTable.txt";
    ASSERT_TRUE(oxv_test::MakeFifo(table));
    EXPECT_EXIT((::alarm(10), std::_Exit(clock.ReadRefParamsOverrideFile() ? 1 : 0)), ::testing::ExitedWithCode(0), "");
    std::filesystem::remove(table);
    std::filesystem::create_directory(table);
    EXPECT_FALSE(clock.ReadRefParamsOverrideFile());
    std::filesystem::remove(table);
    {
        std::ofstream out(dir.path() / "refParamOverrideTable.txt");
        out << "# freq N div1 div2 iup idn gain r3 r4 power\n"
               "100000000 25 5 3 18 18 0 7 4 9 trailing text\n"
               "abc\n1 2 3\n\n"
               "  140000000 21 4 3 18 18 0 7 4 7\n"
               "150000000 300 4 3 18 18 0 7 4 7\n"  // does not fit: the reading ends here
               "160000000 20 4 3 18 18 0 7 4 7\n";
    }
    EXPECT_TRUE(clock.ReadRefParamsOverrideFile());
    double out[30] = {};
    EXPECT_EQ(clock.GetSupportedLOFreqs(out, 30), 20u);
    clock.SetLOFreq(100e6);
    EXPECT_DOUBLE_EQ(clock.GetLOFreq(), 224e6 * 25 / 5 / 8);
    EXPECT_EQ(clock.GetOutputPower(), 9.0);
    clock.SetLOFreq(140e6);
    EXPECT_DOUBLE_EQ(clock.GetLOFreq(), 224e6 * 21 / 4 / 8);

    // Random lines never crash the reader.
    std::mt19937 rng(7);
    const std::string alphabet = "0123456789 \t-+.eE#x\n";
    for (int round = 0; round < 50; ++round) {
        std::ofstream file(dir.path() / "refParamOverrideTable.txt");
        for (int i = 0; i < 200; ++i) file << alphabet[rng() % alphabet.size()];
        file.close();
        clock.Initialize(nullptr);
        (void)clock.ReadRefParamsOverrideFile();
        clock.SetLOFreq(100e6);
    }
    // Initialize restores the table.
    clock.Initialize(nullptr);
    EXPECT_EQ(clock.GetSupportedLOFreqs(out, 30), 19u);
    DSPL::EngineeringDir::Set({});
}

// ---- LO_ADF5355 ----

#include "hw/LO_ADF5355.h"

namespace {
constexpr std::uint32_t kLO1 = 1u << 6;
constexpr std::uint32_t kTGLO = 1u << 10;
// The start-of-tuning words at 5.62 GHz, reference 112 MHz, first LO, uncached: INT 100
// (high prescaler), FRAC1 5991862, MOD2 56, FRAC2 48, R 2, charge pump 2, bleed 15, band
// divider 24, band timeout 94, ADC clock divider 140, power code 1 (-1 dBm).
constexpr std::uint32_t k562[13] = {0x00100640, 0x05B6DB61, 0x00C00382, 0x00000003, 0x38014BB4, 0x00800025, 0x3501E456,
                                    0x12006367, 0x102D0428, 0x1817BCC9, 0x00C0233A, 0x0061300B, 0x0000041C};
}  // namespace

TEST(LO_ADF5355, FirstLOAutocalibrationAt562GHz) {
    Bench b(LargerUnit(6));
    LO_ADF5355 lo(b.rf.get(), LO_ADF5355::FirstLO, kLO1);
    lo.SetLOFreq(5.62e9, 0.0, true, 112e6);
    Words expected;
    for (int reg = 12; reg >= 0; --reg) expected.push_back(k562[reg]);
    expected.push_back(0x38014BA4);  // register 4 without the counter reset
    expected.push_back(0x00300640);  // register 0 with the autocalibration bit: starts it
    EXPECT_EQ(Spi(b, kLO1), expected);
    EXPECT_EQ(WritesTo(b, ScratchPad(195)), (std::vector<std::uint32_t>{300}));
    EXPECT_EQ(WritesTo(b, ScratchPad(214)), (std::vector<std::uint32_t>{5}));
    EXPECT_EQ(lo.LockDetectMicroSeconds(), 2000u);
    EXPECT_EQ(lo.GetLOFreq(), 5.62e9);
    EXPECT_DOUBLE_EQ(lo.GetPhaseDetectorFreq(), 56e6);
    b.rf->closeTransaction();
}

TEST(LO_ADF5355, PreselectionFromTheCache) {
    Bench b(LargerUnit(6));
    LO_ADF5355 lo(b.rf.get(), LO_ADF5355::FirstLO, kLO1);
    lo.AddVcoCacheEntry(5.62e9, {2, 100, 5});
    b.rf->openTransaction();
    lo.SetLOFreq(5.62e9, 0.0, true, 112e6);
    b.rf->closeTransaction();
    const std::uint32_t reg11 = 0x0062564B;  // 0x600000 + core 2 (0x20000) + bias 5 + band 100
    EXPECT_EQ(Spi(b, kLO1), (Words{0x41C, 0x20C0233A, reg11, 0x60C0233A, reg11, k562[9], k562[8], k562[7], k562[6],
                                   k562[5], 0x38014BA4, k562[3], k562[2], k562[1], k562[0]}));
    EXPECT_EQ(WritesTo(b, ScratchPad(245)), (std::vector<std::uint32_t>{0x060F}));  // one bulk block, channel 6
    EXPECT_EQ(lo.LockDetectMicroSeconds(), 500u);
    unsigned char core = 0, band = 0, bias = 0;
    lo.GetLastVcoSettings(&core, &band, &bias);
    EXPECT_EQ(core, 2);
    EXPECT_EQ(band, 100);
    EXPECT_EQ(bias, 5);

    // Cores outside 1 to 4 cannot be selected in register 11: those frequencies autocalibrate.
    for (std::uint8_t badCore : {0, 5, 200}) {
        lo.AddVcoCacheEntry(5.62e9, {badCore, 100, 5});
        b.Clear();
        lo.SetLOFreq(5.62e9, 0.0, true, 112e6);
        EXPECT_EQ(Spi(b, kLO1).size(), 15u) << int(badCore);
        EXPECT_EQ(lo.LockDetectMicroSeconds(), 2000u);
        b.rf->closeTransaction();
    }
    EXPECT_TRUE(lo.ExistVcoCacheEntry(5.6201e9));
    lo.RemoveVcoCacheEntry(5.62e9);
    EXPECT_FALSE(lo.ExistVcoCacheEntry(5.62e9));
}

// On revision 0 the chip locks on its own words: a cached tuning for a received RF frequency
// keeps the VCO where it was asked to be at the phase detector in force.
TEST(LO_ADF5355, CachedTuningForAnRfFrequencyStaysOnFrequency) {
    Bench b(LargerUnit(3));
    LO_ADF5355 lo(b.rf.get(), LO_ADF5355::FirstLO, kLO1);
    struct Case {
        double lo1, rf, ref;
    };
    for (const Case& c : {Case{4.732e9, 112e6, 98e6}, Case{4.704e9, 84e6, 98e6}, Case{5.62e9, 1e9, 112e6},
                          Case{4.48e9, 1e9, 112e6}}) {
        SCOPED_TRACE(c.lo1);
        lo.AddVcoCacheEntry(c.lo1, {2, 100, 5});
        lo.SetLOFreq(c.lo1, c.rf, true, c.ref);
        b.rf->closeTransaction();
        const double pfd = lo.GetPhaseDetectorFreq();
        const double mod2 = lo.ReadRegisterField(2, 14, 4);
        const double frac2 = mod2 > 0 ? lo.ReadRegisterField(2, 14, 18) / mod2 : 0.0;
        const double n = lo.ReadRegisterField(0, 16, 4) + (lo.ReadRegisterField(1, 24, 4) + frac2) / 16777216.0;
        EXPECT_NEAR(n * pfd, c.lo1, 2.0) << "the VCO the chip is told to make";
        EXPECT_NEAR(lo.GetLOFreq(), c.lo1, 2.0);
    }
}

// A cached first-LO tuning with an RF frequency may go integer-N only where the external PLL
// closes the loop (LO revision 1); on revision 0 the chip locks on its own words, so they keep
// the fraction that puts LO1 on its frequency.
TEST(LO_ADF5355, IntegerSearchOnlyBehindTheExternalPll) {
    for (std::uint8_t board : {5, 6}) {
        SCOPED_TRACE(static_cast<int>(board));
        Bench b(LargerUnit(board));
        LO_ADF5355 lo(b.rf.get(), LO_ADF5355::FirstLO, kLO1);
        lo.AddVcoCacheEntry(5.62e9, {2, 100, 5});
        b.rf->openTransaction();
        lo.SetLOFreq(5.62e9, 1e9, true, 112e6);
        b.rf->closeTransaction();
        const Words words = Spi(b, kLO1);
        ASSERT_FALSE(words.empty());
        const std::uint32_t reg1 = words[words.size() - 2];
        const std::uint32_t reg0 = words.back();
        if (board == 6) {
            EXPECT_EQ(reg1, 1u);  // FRAC1 0
            EXPECT_NE(reg0, k562[0]);
        } else {
            EXPECT_EQ(reg1, k562[1]);
            EXPECT_EQ(reg0, k562[0]);
            EXPECT_EQ(lo.GetLOFreq(), 5.62e9);
        }
    }
}

TEST(LO_ADF5355, BandsPowerAndLimits) {
    Bench b(LargerUnit(6));
    LO_ADF5355 lo(b.rf.get(), LO_ADF5355::FirstLO, kLO1);
    lo.SetLOFreq(10e9, 0.0, true, 112e6);  // doubled: VCO 5 GHz, output B off, -4 dBm
    EXPECT_EQ(lo.ReadRegisterField(6, 1, 10), 0u);
    EXPECT_EQ(lo.GetOutputPower(), -4.0);
    EXPECT_NEAR(lo.GetLOFreq(), 10e9, 2.0);
    lo.SetLOFreq(1e9, 0.0, true, 112e6);  // exponent 2: VCO 4 GHz
    EXPECT_EQ(lo.ReadRegisterField(6, 3, 21), 2u);
    EXPECT_NEAR(lo.GetLOFreq(), 1e9, 1.0);
    lo.SetLOFreq(1e9, 8e9, true, 112e6);  // RF above 7.5 GHz: +5 dBm
    EXPECT_EQ(lo.GetOutputPower(), 5.0);
    lo.SetLOFreq(40e6, 0.0, true, 112e6);
    EXPECT_NEAR(lo.GetLOFreq(), 54e6, 1.0);
    lo.SetLOFreq(14e9, 0.0, true, 112e6);
    EXPECT_NEAR(lo.GetLOFreq(), 13.6e9, 2.0);

    lo.SetOutputPower(3);
    EXPECT_EQ(lo.GetOutputPower(), 2.0);  // code 2 in mode 0
    LO_ADF5355 tg(b.rf.get(), LO_ADF5355::TrackingGeneratorLO, kTGLO);
    tg.SetOutputPower(3);
    EXPECT_EQ(tg.GetOutputPower(), -4.0);  // code 0 in mode 1
    EXPECT_EQ(tg.CalcCacheFreq(6800500000.0), 6801000000u);
    EXPECT_EQ(tg.CalcCacheFreq(6800400000.0), 6801000000u);
    EXPECT_EQ(lo.CalcCacheFreq(6800400000.0), 6800000000u);

    b.Clear();
    for (double f : {kNaN, kInf, -kInf}) lo.SetLOFreq(f, 0.0, true, 112e6);
    for (double ref : {kNaN, 0.0, -1.0, kInf, 1e30}) lo.SetLOFreq(5.62e9, 0.0, true, ref);
    EXPECT_TRUE(b.Log().empty());
    b.rf->closeTransaction();
}

TEST(LO_ADF5355, TrackingGeneratorChannelPlan) {
    Bench b(LargerUnit(7));
    LO_ADF5355 tg(b.rf.get(), LO_ADF5355::TrackingGeneratorLO, kTGLO);
    // 150 Hz past a 5 kHz step: spacing GCD(56 MHz, 100 Hz) = 100 Hz: R 35, narrow loop filter.
    tg.SetLOFreq(1000000150.0, 0.0, true, 112e6);
    EXPECT_EQ(tg.ReadRegisterField(4, 10, 15), 35u);
    EXPECT_EQ(tg.ReadRegisterField(6, 8, 13), 0u);  // no bleed with the narrow filter
    EXPECT_TRUE(b.rf->GetNarrowTGLoopBWFilterEnable());
    EXPECT_NEAR(tg.GetLOFreq(), 1000000150.0, 1.0);
    // On a 5 kHz step: R 1, no narrow filter.
    tg.SetLOFreq(1e9, 0.0, true, 112e6);
    EXPECT_EQ(tg.ReadRegisterField(4, 10, 15), 1u);
    EXPECT_FALSE(b.rf->GetNarrowTGLoopBWFilterEnable());
    EXPECT_NEAR(tg.GetLOFreq(), 1e9, 1.0);
    b.rf->closeTransaction();
}

// ---- LO_ADF5355 with calibration ----

#include "acquisition/IQConsumerInterface.h"
#include "interfaces/CalibrationBase.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "usb/USBControlBase.h"
#include "support/Calib200Doubles.h"

namespace {

// A VCO table as a constant hands it out: setting-major (every core, every band, every bias).
class VcoTable : public DSPL::iVcoCalibConstant {
public:
    struct Row {
        double hz;
        float core, band, bias;
    };
    std::vector<Row> rows;
    std::int32_t settings = 3;
    std::int32_t GetNumFrequencies() override { return static_cast<std::int32_t>(rows.size()); }
    std::int32_t GetNumSettings() override { return settings; }
    OXV_API::ReturnStatus GetCalibData(std::int32_t* count, float* s, double* f) override {
        const std::size_t n = rows.size();
        *count = static_cast<std::int32_t>(n);
        for (std::size_t i = 0; i < n; ++i) {
            f[i] = rows[i].hz;
            s[i] = rows[i].core;
            s[n + i] = rows[i].band;
            s[2 * n + i] = rows[i].bias;
        }
        return 0;
    }
};

class VcoConstants : public OXV_API::CalibrationBaseConstants {
public:
    VcoTable lo1, tg;
    DSPL::iVcoCalibConstant* GetLo1VcoCalibConstant() override { return &lo1; }
    DSPL::iVcoCalibConstant* GetTgVcoCalibConstant() override { return &tg; }
    OXV_API::ReturnStatus GetCalibConstantFilesVersion(char**, char**, std::int32_t*) override { return 0; }
};

class BareUsb : public OXV_API::cUSBControlBase {
public:
    std::wstring GetDeviceNomenclature(bool) override { return L""; }
    std::wstring GetSerialNumber() override { return L""; }
    std::wstring GetProduct() override { return L""; }
    void UpdateDeviceNomenclature() override {}
};

// The product calibration as far as the LO1 output level goes: a level per LO frequency from
// a table (row start, dBm), or a failure.
class LevelCalibration : public OXV_API::CalibrationBase {
public:
    LevelCalibration(cal200test::DeviceSlots& device, OXV_API::RFControlBase& rf, cal200test::HWDouble& hw,
                     BareUsb& usb)
        : CalibrationBase(device, rf, hw, usb, *reinterpret_cast<OXV_API::IQConsumerInterface*>(noConsumer)) {}
    OXV_API::CalibrationBaseConstants* GetCalibConstants() override { return nullptr; }
    OXV_API::ReturnStatus NotifyChannelCorrectionAboutExternalCorrection() override { return 0; }
    OXV_API::ReturnStatus SetChannelCorrectionExternalGain(double) override { return 0; }
    OXV_API::ReturnStatus CalLO1Level_GetOutputLevel(double f, int& power, int&) override {
        asked.push_back(f);
        if (fail) return 3004;
        for (const auto& [start, dBm] : levels) {
            if (f >= start) power = dBm;
        }
        return 0;
    }
    std::vector<std::pair<double, int>> levels;
    bool fail = false;
    std::vector<double> asked;
    // The base only stores the IQ consumer's reference; nothing reaches it here.
    alignas(std::max_align_t) static inline unsigned char noConsumer[64];
};

// Register 11's word for a cached core, band and bias (core one-hot in bits 16-19).
constexpr std::uint32_t Reg11(std::uint32_t core, std::uint32_t band, std::uint32_t bias) {
    return 0x600000u + (0x10000u << (core - 1)) + bias * 0x1000u + band * 0x10u + 11u;
}

}  // namespace

TEST(LO_ADF5355, CalibrationVcoTableFillsTheCacheOfItsMode) {
    Bench b(LargerUnit(6));
    LO_ADF5355 lo1(b.rf.get(), LO_ADF5355::FirstLO, kLO1);
    LO_ADF5355 tg(b.rf.get(), LO_ADF5355::TrackingGeneratorLO, kTGLO);
    VcoConstants constants;
    constants.lo1.rows = {
        {3.0e9, 1, 1, 1},            // below the VCO range: not cached
        {5.62e9, 2, 100, 5},         // cached under its 1 MHz key
        {6.0e9, 0, 50, 5},           // no core: autocalibrates
        {6.1e9, 2, 256, 5},          // band beyond 8 bits
        {6.2e9, 2, 10, 16},          // bias beyond 4 bits
        {6.3e9, 5, 10, 1},           // core beyond 4
        {6.4e9, 2, -1, 1},           // negative
        {6.5e9, 4, 255, std::nanf("")},
        {kNaN, 1, 1, 1},
        {10.2e9, 4, 200, 15},        // doubled output: cached too
    };
    constants.tg.rows = {{4.0e9, 1, 7, 3}};
    lo1.AddVcoCacheEntry(4.5e9, {1, 1, 1});  // replaced by the table
    lo1.SetCalibData(&constants);
    tg.SetCalibData(&constants);
    for (double f : {3.0e9, 6.0e9, 6.1e9, 6.2e9, 6.3e9, 6.4e9, 6.5e9, 4.5e9, 4.0e9}) {
        EXPECT_FALSE(lo1.ExistVcoCacheEntry(f)) << f;
    }
    EXPECT_TRUE(lo1.ExistVcoCacheEntry(5.6201e9));
    EXPECT_TRUE(lo1.ExistVcoCacheEntry(10.2e9));
    EXPECT_TRUE(tg.ExistVcoCacheEntry(4.0e9));
    EXPECT_FALSE(tg.ExistVcoCacheEntry(5.62e9));

    // The cached tuning preselects the table's VCO instead of calibrating it.
    b.Clear();
    lo1.SetLOFreq(5.62e9, 0.0, true, 112e6);
    b.rf->closeTransaction();
    const Words words = Spi(b, kLO1);
    EXPECT_EQ(std::count(words.begin(), words.end(), Reg11(2, 100, 5)), 2);
    EXPECT_EQ(lo1.LockDetectMicroSeconds(), 500u);
    b.Clear();
    lo1.SetLOFreq(10.2e9, 0.0, true, 112e6);
    b.rf->closeTransaction();
    const Words doubled = Spi(b, kLO1);
    EXPECT_EQ(std::count(doubled.begin(), doubled.end(), Reg11(4, 200, 15)), 2);

    // Null keeps the cache; a table without three settings per frequency empties it.
    lo1.SetCalibData(nullptr);
    EXPECT_TRUE(lo1.ExistVcoCacheEntry(5.62e9));
    constants.lo1.settings = 2;
    lo1.SetCalibData(&constants);
    EXPECT_FALSE(lo1.ExistVcoCacheEntry(5.62e9));
}

TEST(LO_ADF5355, FirstLOOutputLevelComesFromTheCalibrationAtEveryTuning) {
    Bench b(LargerUnit(6));
    cal200test::DeviceSlots device;
    cal200test::HWDouble hw;
    OXV_API::RFControlBase rf;
    BareUsb usb;
    LevelCalibration cal(device, rf, hw, usb);
    cal.levels = {{3e9, 2}, {5.7e9, 5}, {6e9, 3}};  // 3 dBm is no chip level: code 2 in mode 0
    LO_ADF5355 lo(b.rf.get(), LO_ADF5355::FirstLO, kLO1);
    lo.Initialize(&cal);
    b.rf->closeTransaction();
    struct Case {
        double f, rf;
        unsigned code;
        bool asks;
    };
    const Case cases[] = {
        {5.62e9, 1e9, 2, true},    // +2 dBm
        {5.8e9, 1e9, 3, true},     // +5 dBm
        {6.2e9, 0.0, 2, true},     // a level the chip cannot make
        {6.9e9, 1e9, 0, false},    // doubled output: -4 dBm
        {5.62e9, 8e9, 3, false},   // RF above 7.5 GHz: +5 dBm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        cal.asked.clear();
        lo.SetLOFreq(c.f, c.rf, true, 112e6);
        b.rf->closeTransaction();
        EXPECT_EQ(lo.ReadRegisterField(6, 2, 4), c.code);
        EXPECT_EQ(cal.asked, c.asks ? std::vector<double>{c.f} : std::vector<double>{});
    }
    // A failed lookup runs at -1 dBm.
    cal.fail = true;
    lo.SetLOFreq(5.62e9, 1e9, true, 112e6);
    b.rf->closeTransaction();
    EXPECT_EQ(lo.ReadRegisterField(6, 2, 4), 1u);
    EXPECT_EQ(lo.GetOutputPower(), -1.0);

    // The tracking generator's LO keeps its own level and never asks.
    LO_ADF5355 tg(b.rf.get(), LO_ADF5355::TrackingGeneratorLO, kTGLO);
    cal.asked.clear();
    tg.Initialize(&cal);
    b.rf->closeTransaction();
    EXPECT_TRUE(cal.asked.empty());
    EXPECT_EQ(tg.GetOutputPower(), -4.0);
}
