// Second-LO synthesizers: start-up and tuning words, the HMC833's refusal of frequencies it
// cannot produce, and engineering register files.

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "dspl/infra/EngineeringDir.h"
#include "hw/HwBench.h"
#include "hw/SecondLO.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

using namespace hwtest;
using rfbench::LargerUnit;

namespace {
constexpr std::uint32_t kCompactLO2 = 1u << 3;
constexpr std::uint32_t kLargerLO2 = 1u << 13;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(LO2_ADF4360, StartUpAndTuningWords) {
    Bench qual(rfbench::CompactUnit());  // board 3: the qualification variant
    LO2_ADF4360 lo(qual.rf.get());
    lo.Initialize(nullptr);
    // R counter (112 MHz / 28), control latch, then 2.3 GHz: VCO 2302 MHz, Nc 575, B 71, A 7.
    EXPECT_EQ(Spi(qual, kCompactLO2), (Words{0x240071, 0x0D5128, 0x00471E}));
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 2.3e9);
    EXPECT_EQ(lo.GetRegister(), 0x00471Eu);

    struct Case {
        double f;
        std::uint32_t word;
        double tuned;
    };
    for (const Case& c : {Case{1.11e9, 0x40450E, 1.11e9},   // VCO 2.22 GHz, output halved
                          Case{1.05e9, 0x404116, 1.05e9},   // Nc 525, B 65, A 5
                          Case{3e9, 0x004C12, 2.448e9},     // VCO held at 2450 MHz
                          Case{1.6375e9, 0x404C12, 1.224e9},  // still halved: VCO 3.275 GHz held at 2450 MHz
                          Case{1.7e9, 0x004006, 2.052e9},   // VCO held at 2054 MHz: Nc 513, B 64, A 1
                          Case{-kInf, 0x404006, 1.026e9}}) {
        qual.Clear();
        lo.SetLOFreq(c.f);
        EXPECT_EQ(Spi(qual, kCompactLO2), (Words{c.word})) << c.f;
        EXPECT_DOUBLE_EQ(lo.GetLOFreq(), c.tuned) << c.f;
    }
    qual.Clear();
    lo.SetLOFreq(kNaN);
    EXPECT_TRUE(qual.Log().empty());

    qual.Clear();
    lo.SetToLowFreq();
    EXPECT_EQ(Spi(qual, kCompactLO2), (Words{0x404116}));  // 1.05 GHz on the qualification variant

    auto d = rfbench::CompactUnit();
    d.boardVersion = 2;
    Bench early(d);
    LO2_ADF4360 older(early.rf.get());
    older.Initialize(nullptr);
    older.SetToLowFreq();
    EXPECT_EQ(Spi(early, kCompactLO2), (Words{0x240071, 0x0B5120, 0x00471E, 0x40450E}));
}

TEST(LO2_HMC833LP6GE, StartUpAndBothFrequencies) {
    Bench b(LargerUnit(6));
    LO2_HMC833LP6GE lo(b.rf.get());
    lo.Initialize(nullptr);
    // Registers 1-12 and 15 (register << 25 | value << 1), then 4.48 GHz: VCO registers 3 = 64,
    // 2 = 193 (doubler, k 0.5) and 0 through register 5, N = 20 with R 1.
    EXPECT_EQ(Spi(b, kLargerLO2),
              (Words{0x02000004, 0x04000002, 0x06000032, 0x08000000, 0x0A000000, 0x0C060794, 0x0E00009A, 0x11837DFE,
                     0x120032D8, 0x1400808C, 0x161F00C2, 0x18000000, 0x1E000102, 0x0A004030, 0x0A00C120, 0x0A000000,
                     0x06000028}));
    EXPECT_EQ(WritesTo(b, ScratchPad(18)), (std::vector<std::uint32_t>{44800}));
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 4.48e9);

    // 1.12 GHz: k 2, VCO register 3 = 81, 2 = 128 | 2 = 130, N 20.
    b.Clear();
    lo.SetToLowFreq();
    EXPECT_EQ(Spi(b, kLargerLO2), (Words{0x0A005130, 0x0A008220, 0x0A000000, 0x06000028}));
    EXPECT_EQ(WritesTo(b, ScratchPad(18)), (std::vector<std::uint32_t>{11200}));
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 1.12e9);
    EXPECT_EQ(lo.GetRegister(3), 20u);
    EXPECT_EQ(lo.LockDetectMicroSeconds(), 50u);

    // Between 1.5 and 3 GHz the divider factor and VCO register 3 stay: 2.24 GHz with k 2,
    // VCO register 2 = 192 | 2.
    b.Clear();
    lo.SetLOFreq(2.24e9);
    EXPECT_EQ(Spi(b, kLargerLO2), (Words{0x0A00C220, 0x0A000000, 0x06000050}));
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 2.24e9);
}

TEST(LO2_HMC833LP6GE, FrequenciesThePartCannotMakeAreRefused) {
    Bench b(LargerUnit(6));
    LO2_HMC833LP6GE lo(b.rf.get());
    lo.Initialize(nullptr);
    // Accepted: 30 MHz needs the largest divider (64, programmed as 62): N = round(16.6) = 17.
    b.Clear();
    EXPECT_TRUE(lo.TuneLO(30e6));
    EXPECT_EQ(Spi(b, kLargerLO2).back(), 0x06000022u);
    // Refused, with nothing written: N below 16 (25 MHz: N 14), dividers beyond 64, and values
    // that are no frequency.
    for (double f : {25e6, 20e6, 10e6, 1.0, 0.0, -1e9, kNaN, kInf, -kInf, 1e30, 1e-300}) {
        b.Clear();
        EXPECT_FALSE(lo.IsTunable(f)) << f;
        EXPECT_FALSE(lo.TuneLO(f)) << f;
        lo.SetLOFreq(f);
        EXPECT_TRUE(b.Log().empty()) << f;
    }
    EXPECT_NEAR(lo.GetLOFreq(), 17 * 112e6 / 62, 1e-3);
    // A zero R (an engineering register write) makes every N zero: refused.
    lo.SetRegister(0, 2);
    EXPECT_FALSE(lo.TuneLO(4.48e9));
    EXPECT_EQ(lo.GetLOFreq(), 0.0);
}

TEST(LO2_HMC704LP4E, StartUpAndPaths) {
    Bench b(LargerUnit(9));
    LO2_HMC704LP4E lo(b.rf.get());
    lo.Initialize(nullptr);
    EXPECT_EQ(Spi(b, kLargerLO2),
              (Words{0x00000040, 0x00000000, 0x02000004, 0x04000004, 0x0C060F94, 0x0E00029A, 0x10037DFE, 0x12007FFE,
                     0x14003000, 0x160F03C2, 0x18000000, 0x1E000102, 0x06000028, 0x08000000, 0x0A000000}));
    EXPECT_EQ(WritesTo(b, ScratchPad(18)), (std::vector<std::uint32_t>{44800}));
    EXPECT_EQ(WritesTo(b, ScratchPad(195)), (std::vector<std::uint32_t>{50000}));
    EXPECT_TRUE(b.rf->GetLO2OutHighFreqPathSelect());
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 4.48e9);

    b.Clear();
    lo.SetLOFreq(2e9);  // neither path: nothing happens
    EXPECT_TRUE(b.Writes().empty());
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 4.48e9);

    lo.SetLOFreq(1.12e9);
    EXPECT_FALSE(b.rf->GetLO2OutHighFreqPathSelect());
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 1.12e9);
    EXPECT_EQ(WritesTo(b, ScratchPad(18)), (std::vector<std::uint32_t>{11200}));
    EXPECT_TRUE(Spi(b, kLargerLO2).empty());

    b.Clear();
    EXPECT_TRUE(lo.ForceUnlock());
    EXPECT_EQ(Spi(b, kLargerLO2), (Words{0x04000020}));
    EXPECT_EQ(WritesTo(b, ScratchPad(195)), (std::vector<std::uint32_t>{20000}));
    EXPECT_EQ(lo.GetRegister(2), 16u);
    b.Clear();
    lo.ForceRelock();
    EXPECT_EQ(Spi(b, kLargerLO2).size(), 15u);
    EXPECT_EQ(lo.GetRegister(2), 2u);
    b.Clear();
    lo.SetRegister(1, 64);  // no such register
    EXPECT_TRUE(b.Log().empty());
}

TEST(LO2_ADF4106, Latches) {
    Bench b(LargerUnit(6));
    LO2_ADF4106 lo(b.rf.get());
    lo.Initialize(nullptr);
    EXPECT_EQ(Spi(b, kLargerLO2), (Words{0x1F8093, 0x1F8092, 0x020010, 0x000501}));
    EXPECT_EQ(lo.GetRegister(3), 0x1F8093u);
    EXPECT_EQ(lo.GetRegister(2), 0x1F8092u);
    EXPECT_EQ(lo.GetRegister(0), 0x020010u);
}

TEST(SecondLORegisterFiles, LinesAreWrittenAndOddLinesSkipped) {
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    {
        std::ofstream out(dir.path() / "LO2_1120000000.txt");
        out << "# register value\n3 14\n\nnot a line\n2 1\n40 123456789\n7\n5 ffffffffff\n#3 15\n";
    }
    Bench b(LargerUnit(6));
    LO2_HMC833LP6GE lo(b.rf.get());
    lo.LoadRegistersFromFile(1.12e9);
    // Register 0x40 does not exist; a value beyond 32 bits does not read.
    EXPECT_EQ(Spi(b, kLargerLO2), (Words{0x06000028, 0x04000002}));
    EXPECT_EQ(WritesTo(b, ScratchPad(18)), (std::vector<std::uint32_t>{11200}));

    b.Clear();
    lo.LoadRegistersFromFile(2e9);  // no such file
    EXPECT_TRUE(b.Log().empty());
    // A FIFO or a directory at the name is no file either; the FIFO is not waited on (in a
    // child with an alarm, so that a read that blocks fails instead of stalling the run).
    const auto other = dir.path() / "LO2_2000000000.txt";
    ASSERT_TRUE(oxv_test::MakeFifo(other));
    EXPECT_EXIT((::alarm(10), lo.LoadRegistersFromFile(2e9), std::_Exit(b.Log().empty() ? 0 : 1)),
                ::testing::ExitedWithCode(0), "");
    std::filesystem::remove(other);
    std::filesystem::create_directory(other);
    lo.LoadRegistersFromFile(2e9);
    EXPECT_TRUE(b.Log().empty());
    std::filesystem::remove(other);
    lo.LoadRegistersFromFile(kNaN);
    lo.LoadRegistersFromFile(-1e300);
    EXPECT_TRUE(b.Log().empty());

    Bench board9(LargerUnit(9));
    LO2_HMC704LP4E hmc704(board9.rf.get());
    hmc704.LoadRegistersFromFile(1.12e9);
    EXPECT_EQ(Spi(board9, kLargerLO2), (Words{0x06000028, 0x04000002}));
    EXPECT_DOUBLE_EQ(hmc704.GetLOFreq(), 1.12e9);
    DSPL::EngineeringDir::Set({});
}
