// The compact first LO: register words for start-up and tuning, checked against words worked
// out by hand from the register layout (N, FRAC, modulus, band and divider fields).

#include <limits>

#include "hw/HwBench.h"
#include "hw/LO1_MAX2870.h"

using namespace hwtest;

namespace {

constexpr std::uint32_t kLO1 = 1u << 2;

// Register 0: N in bits 15-30, FRAC in bits 3-14, address 0.
constexpr std::uint32_t R0(std::uint32_t n, std::uint32_t frac) { return n << 15 | frac << 3; }

class MAX2870 : public ::testing::Test {
protected:
    MAX2870() : b(rfbench::CompactUnit()), lo(b.rf.get()) {
        lo.Initialize(nullptr);
        b.Clear();
    }
    Bench b;
    LO1_MAX2870 lo;
};

}  // namespace

TEST_F(MAX2870, StartUpWritesAllSixRegisters) {
    Bench fresh(rfbench::CompactUnit());
    LO1_MAX2870 start(fresh.rf.get());
    start.Initialize(nullptr);
    EXPECT_EQ(Spi(fresh, kLO1), (Words{0x01400005, 0x62930384, 0x0000000B, 0x40013DC2, 0x2000D781, R0(142, 2400)}));
    EXPECT_DOUBLE_EQ(start.GetLOFreq(), 2e9);  // 4 GHz VCO divided by 2
}

TEST_F(MAX2870, Tuning) {
    struct Case {
        double f;
        Words words;  // registers 4, 2, 1 where they change, then 0 (twice for a re-tune)
        double tuned;
    };
    // Each case starts from the start-up state.
    const Case cases[] = {
        // divider 2 (code 1, unchanged), high band off, band 11, M 28, N 171, FRAC 12
        {2.4e9, {0x62930184, 0x400137C2, 0x200080E1, R0(171, 12)}, 2.4e9},
        // divider 1, band 12, M 56, N 178, FRAC 32; inside 4.97-5.49 GHz register 0 goes twice
        {5e9, {0x62830384, 0x400139C2, 0x200081C1, R0(178, 32), R0(178, 32)}, 5e9},
        {5.49e9, {0x62830384, 0x40013BC2, 0x200081C1, R0(196, 4), R0(196, 4)}, 5.49e9},
        {5.5e9, {0x62830384, 0x40013BC2, 0x200081C1, R0(196, 24)}, 5.5e9},
        // below 450 MHz tuned as 450 MHz: divider 8 (code 3), VCO 3.6 GHz, band 8, M 7
        {300e6, {0x62B30184, 0x400131C2, 0x20008039, R0(128, 4)}, 450e6},
        // above 6 GHz tuned as 6 GHz: band 14 as at start-up; register 2 still goes once, as
        // its eleventh field is then stored as all ones
        {7e9, {0x62830384, 0x40013DC2, 0x200081C1, R0(214, 16)}, 6e9},
        // the nearest step rounds up to the next integer: N 111, FRAC 0 (not FRAC = M)
        {3107.86e6, {0x62830384, 0x40012FC2, 0x200081C1, R0(111, 0)}, 3.108e9},
    };
    for (const Case& c : cases) {
        Bench fresh(rfbench::CompactUnit());
        LO1_MAX2870 tuned(fresh.rf.get());
        tuned.Initialize(nullptr);
        fresh.Clear();
        tuned.SetLOFreq(c.f);
        EXPECT_EQ(Spi(fresh, kLO1), c.words) << c.f;
        EXPECT_DOUBLE_EQ(tuned.GetLOFreq(), c.tuned) << c.f;
    }
}

TEST_F(MAX2870, RetuningRewritesOnlyWhatChanged) {
    lo.SetLOFreq(2.4e9);
    b.Clear();
    lo.SetLOFreq(2.4e9);
    EXPECT_EQ(Spi(b, kLO1), (Words{R0(171, 12)}));
    b.Clear();
    lo.SetLOFreq(2.9e9);  // same band settings but the VCO band: registers 2 and 0
    EXPECT_EQ(Spi(b, kLO1), (Words{0x40013DC2, R0(207, 4)}));
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 2.9e9);
}

TEST_F(MAX2870, NaNIsIgnored) {
    lo.SetLOFreq(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(b.Log().empty());
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 2e9);
    lo.SetLOFreq(-std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(lo.GetLOFreq(), 450e6);
}
