// The emulated larger-series LO1 VCO: the choice as a function of the tuned frequency
// (hand-worked edges of the 3.4-6.8 GHz VCO and its four cores), the read-back words the FPGA
// latches on the start pulse, and the lock fault that follows LO1's tuning.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "emulator/DeviceModel.h"
#include "emulator/LargerRf.h"
#include "emulator/LargerVco.h"
#include "emulator/Protocol.h"

namespace {

using namespace oxv_emu;
namespace l = oxv_emu::larger;

TEST(LargerVco, ChoiceFollowsTheVcoFrequency) {
    struct Case {
        double hz;
        l::VcoChoice want;
    };
    const Case cases[] = {
        {3.4e9, {1, 255, 4}},           // bottom of the VCO: first core, highest band
        {4.25e9, {2, 255, 6}},          // second core starts a quarter up
        {4.25e9 - 1e6, {1, 0, 7}},      // end of the first core
        {5.95e9, {4, 255, 10}},         // last core
        {1.7e9, {1, 255, 4}},           // divided by two: the VCO runs at 3.4 GHz
        {13.6e9, {4, 0, 14}},           // doubled: the VCO at its top
        {8.5e9 + 250.4, {2, 255, 6}},   // taken on a 1 kHz grid
        {20e9, {0, 0, 0}},              // beyond the doubled range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(l::Adf5355VcoChoice(c.hz), c.want) << c.hz;
    }
    const l::VcoChoice v{3, 0xA5, 0xC};
    EXPECT_EQ(l::Adf5355ReadbackWord(v, 1), 0x3A500000u);
    EXPECT_EQ(l::Adf5355ReadbackWord(v, 3), 0x00C00000u);
    EXPECT_EQ(l::Adf5355ReadbackWord(v, 0), 0u);
}

TEST(LargerVco, Register11SelectionAndTheCalibrationStart) {
    // Core 2 (bit 17), bias 5, band 100: 0x600000 + 0x20000 + 0x5000 + 0x640 + 11.
    EXPECT_EQ(l::Adf5355Register11Choice(0x0062564Bu), (l::VcoChoice{2, 100, 5}));
    EXPECT_EQ(l::Adf5355Register11Choice(0x0068FFFBu), (l::VcoChoice{4, 0xFF, 0xF}));
    // No core bit, or two of them: no core selected.
    EXPECT_EQ(l::Adf5355Register11Choice(0x0060300Bu).core, 0);
    EXPECT_EQ(l::Adf5355Register11Choice(0x0063000Bu).core, 0);
    EXPECT_TRUE(l::Adf5355StartsVcoCalibration(0x00300640u));
    EXPECT_FALSE(l::Adf5355StartsVcoCalibration(0x00100640u));
    EXPECT_FALSE(l::Adf5355StartsVcoCalibration(0x00200641u)) << "bit 21 of register 1 is FRAC1";
}

class LargerVcoModel : public ::testing::Test {
protected:
    LargerVcoModel() : model([] {
          InstrumentDescription d = Larger("C000054");
          d.boardVersion = 4;
          return d;
      }()) {}
    void Spi(std::uint32_t select, std::uint32_t word) {
        model.WriteRegister(kRegSpiDataLow, static_cast<std::uint16_t>(word));
        model.WriteRegister(kRegSpiDataHigh, static_cast<std::uint16_t>(word >> 16));
        model.WriteRegister(kRegSpiCommand, static_cast<std::uint16_t>(select));
    }
    // LO1 at 98 MHz x 50 = 4.9 GHz (integer N, R 1, output A), VCO-read field `vcoRead`.
    void TuneLo1(std::uint32_t integer, std::uint32_t vcoRead) {
        std::array<std::uint32_t, 13> w{};
        for (std::uint32_t i = 0; i < w.size(); ++i) w[i] = i;
        w[0] |= integer << 4;
        w[4] |= 1u << 15;
        w[6] |= 1u << 6 | 1u << 10;
        w[10] |= vcoRead << 26;
        for (int r = 12; r >= 0; --r) Spi(l::kSelectLo1, w[static_cast<std::size_t>(r)]);
    }
    std::uint32_t Readback() {
        model.WriteRegister(0x8000 | LargerVco::kControlReg, 1u << LargerVco::kLo1ReadbackStartBit);
        model.WriteRegister(0x4000 | LargerVco::kControlReg, 1u << LargerVco::kLo1ReadbackStartBit);
        return model.ReadRegister(LargerVco::kLo1ReadbackLowReg) |
               std::uint32_t{model.ReadRegister(LargerVco::kLo1ReadbackLowReg + 1)} << 16;
    }
    DeviceModel model;
};

TEST_F(LargerVcoModel, ReadbackLatchesTheTunedChoice) {
    TuneLo1(50, 1);
    ASSERT_DOUBLE_EQ(model.LargerLo1Vco()->Lo1Hz(), 4.9e9);
    const l::VcoChoice want = l::Adf5355VcoChoice(4.9e9);
    EXPECT_EQ(Readback(), l::Adf5355ReadbackWord(want, 1));
    TuneLo1(50, 3);
    EXPECT_EQ(Readback(), l::Adf5355ReadbackWord(want, 3));
    TuneLo1(60, 1);  // 5.88 GHz: another choice
    EXPECT_EQ(Readback(), l::Adf5355ReadbackWord(l::Adf5355VcoChoice(5.88e9), 1));
}

TEST_F(LargerVcoModel, Lo1LockBitFollowsTheTuningAroundAFault) {
    model.SetLoUnlockedAt(1, 4.9e9, 1e3);
    TuneLo1(50, 0);
    EXPECT_EQ(model.Registers().Get(kRegLockStatus) & 0x0002u, 0u) << "tuned onto the fault";
    TuneLo1(51, 0);  // 4.998 GHz
    EXPECT_NE(model.Registers().Get(kRegLockStatus) & 0x0002u, 0u) << "relocked away from it";
}

}  // namespace
