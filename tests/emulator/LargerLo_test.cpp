// The emulated larger unit's later LO generations and front end: chip words decoded by the
// chips' own rules (hand-worked from their data sheets), the front end's switches and band
// plans, and the lock-status register following the synthesizers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "emulator/DeviceModel.h"
#include "emulator/HostPackets.h"
#include "emulator/LargerLo.h"
#include "emulator/Protocol.h"

namespace {

using namespace oxv_emu;
namespace l = oxv_emu::larger;

// LMX2571 F1 profile: N, first divider code (4-7 as 0-3), second divider code (2^code), and
// a fraction (numerator, denominator, order).
std::array<std::uint16_t, 64> Lmx2571(std::uint16_t n, std::uint16_t chdiv1, std::uint16_t chdiv2, bool prescaler4 = false,
                                      std::uint32_t num = 0, std::uint32_t den = 0, std::uint16_t order = 0) {
    std::array<std::uint16_t, 64> r{};
    r[1] = static_cast<std::uint16_t>((den >> 16) << 8 | (num >> 16));
    r[2] = static_cast<std::uint16_t>(num);
    r[3] = static_cast<std::uint16_t>(den);
    r[4] = static_cast<std::uint16_t>(n | order << 12 | (prescaler4 ? 0x8000 : 0));
    r[5] = 0x0101;  // PLL_R 1, PLL_R_PRE 1
    r[6] = static_cast<std::uint16_t>(1 | chdiv1 << 8 | chdiv2 << 10);
    r[7] = 1u << 6;  // output buffer on
    return r;
}

// LMX2594 set-up: reference divider, multiplier, N, fraction (with MASH order), output mux and
// channel divider code.
std::array<std::uint16_t, 128> Lmx2594(std::uint16_t rPre, std::uint32_t n, std::uint32_t num, std::uint32_t den, std::uint16_t mash,
                                       std::uint16_t outMux, std::uint16_t chdiv = 0) {
    std::array<std::uint16_t, 128> r{};
    r[10] = 1u << 7;  // MULT 1
    r[11] = 1u << 4;  // PLL_R 1
    r[12] = rPre;
    r[34] = static_cast<std::uint16_t>(n >> 16);
    r[36] = static_cast<std::uint16_t>(n);
    r[38] = static_cast<std::uint16_t>(den >> 16);
    r[39] = static_cast<std::uint16_t>(den);
    r[42] = static_cast<std::uint16_t>(num >> 16);
    r[43] = static_cast<std::uint16_t>(num);
    r[44] = static_cast<std::uint16_t>(mash | 1u << 7);  // output B off
    r[45] = static_cast<std::uint16_t>(outMux << 11);
    r[75] = static_cast<std::uint16_t>(chdiv << 6);
    return r;
}

// ADF4155 registers 0-4: INT, FRAC1, MOD2, FRAC2, R with the reference halved (bit 25).
std::array<std::uint32_t, 16> Adf4155(std::uint32_t integer, std::uint32_t frac1, std::uint32_t frac2, std::uint32_t mod2,
                                      std::uint32_t r, bool threeState = false) {
    std::array<std::uint32_t, 16> w{};
    w[0] = integer << 4;
    w[1] = frac1 << 4 | 1;
    w[2] = mod2 << 4 | 2;
    w[3] = frac2 << 4 | 3;
    w[4] = r << 15 | 1u << 25 | (threeState ? 1u << 5 : 0) | 4;
    return w;
}

TEST(LargerLoChips, DecodeAsTheirDataSheetsSay) {
    // LMX2571: VCO = 112 MHz x prescaler x (N + fraction), divided by 4-7 and 2^code.
    EXPECT_DOUBLE_EQ(l::Lmx2571FrequencyHz(Lmx2571(20, 1, 3), 112e6), 112e6);           // 4480 / 5 / 8
    EXPECT_DOUBLE_EQ(l::Lmx2571FrequencyHz(Lmx2571(24, 1, 3), 112e6), 134.4e6);         // 5376 / 5 / 8
    EXPECT_DOUBLE_EQ(l::Lmx2571FrequencyHz(Lmx2571(10, 1, 3, true), 112e6), 112e6);     // prescaler 4
    EXPECT_DOUBLE_EQ(l::Lmx2571FrequencyHz(Lmx2571(20, 0, 4, false, 1, 2, 1), 112e6), 71.75e6);  // 4592 / 4 / 16
    EXPECT_DOUBLE_EQ(l::Lmx2571FrequencyHz(Lmx2571(20, 0, 4, false, 1, 2, 0), 112e6), 70e6);     // integer mode
    auto f2 = Lmx2571(30, 1, 3);  // F1 out of range, the F2 profile (16 registers up) at 112 MHz
    for (int i = 1; i <= 8; ++i) f2[static_cast<std::size_t>(i + 16)] = Lmx2571(20, 1, 3)[static_cast<std::size_t>(i)];
    EXPECT_EQ(l::Lmx2571FrequencyHz(f2, 112e6), 0.0) << "VCO 6.72 GHz cannot lock";
    f2[0] = 1u << 6;
    EXPECT_DOUBLE_EQ(l::Lmx2571FrequencyHz(f2, 112e6), 112e6);
    f2[0] |= 1u << 12;
    EXPECT_EQ(l::Lmx2571FrequencyHz(f2, 112e6), 0.0) << "powered down";

    // ADF4155 on 112 MHz halved: 56 MHz phase detector.
    EXPECT_DOUBLE_EQ(l::Adf4155VcoHz(Adf4155(100, 1u << 23, 0, 2, 1), 112e6), 5628e6);
    EXPECT_NEAR(l::Adf4155VcoHz(Adf4155(100, 1u << 23, 1, 2, 1), 112e6), 5628e6 + 0.5 * 56e6 / 16777216.0, 1e-3);
    EXPECT_DOUBLE_EQ(l::Adf4155VcoHz(Adf4155(100, 0, 0, 2, 2), 196e6), 4.9e9) << "R 2: 49 MHz";
    EXPECT_EQ(l::Adf4155VcoHz(Adf4155(100, 0, 0, 2, 1, true), 112e6), 0.0) << "charge pump three-stated";
    EXPECT_EQ(l::Adf4155VcoHz(Adf4155(50, 0, 0, 2, 1), 112e6), 0.0) << "2.8 GHz: outside the VCO";
    // The ADF5355's output stage on that VCO: doubled with output B off, else divided.
    std::array<std::uint32_t, 13> adf5355{};
    adf5355[6] = 1u << 6;
    EXPECT_DOUBLE_EQ(l::Adf5355OutputHz(adf5355, 4.155e9), 8.31e9);
    adf5355[6] = 1u << 6 | 1u << 10 | 2u << 21;
    EXPECT_DOUBLE_EQ(l::Adf5355OutputHz(adf5355, 4e9), 1e9);

    // LMX2594 on 1120 MHz / 7 = 160 MHz: N 58 is 9.28 GHz, halved by channel divider code 0.
    EXPECT_DOUBLE_EQ(l::Lmx2594FrequencyHz(Lmx2594(7, 58, 0, 0, 0, 0), 1120e6), 4.64e9);
    EXPECT_DOUBLE_EQ(l::Lmx2594FrequencyHz(Lmx2594(7, 58, 0, 0, 0, 1), 1120e6), 9.28e9);
    EXPECT_DOUBLE_EQ(l::Lmx2594FrequencyHz(Lmx2594(7, 58, 1, 4, 3, 1), 1120e6), 9.32e9) << "MASH order 3: N 58.25";
    EXPECT_DOUBLE_EQ(l::Lmx2594FrequencyHz(Lmx2594(7, 58, 1, 4, 0, 1), 1120e6), 9.28e9) << "integer mode ignores the fraction";
    EXPECT_DOUBLE_EQ(l::Lmx2594FrequencyHz(Lmx2594(2, 57, 0, 0, 0, 1), 336e6), 9.576e9);
    EXPECT_DOUBLE_EQ(l::Lmx2594FrequencyHz(Lmx2594(7, 58, 0, 0, 0, 0, 3), 1120e6), 1.16e9) << "divide by 8";
    EXPECT_EQ(l::Lmx2594FrequencyHz(Lmx2594(7, 40, 0, 0, 0, 1), 1120e6), 0.0) << "6.4 GHz: outside the VCO";
    EXPECT_EQ(l::Lmx2594FrequencyHz(Lmx2594(7, 58, 0, 0, 0, 2), 1120e6), 0.0) << "output on SYSREF";
    EXPECT_EQ(l::Lmx2594FrequencyHz({}, 1120e6), 0.0);

    // HMC704: 112 MHz / R x (N + FRAC / 2^24).
    EXPECT_DOUBLE_EQ(l::Hmc704FrequencyHz(2, 20, 0), 1.12e9);
    EXPECT_DOUBLE_EQ(l::Hmc704FrequencyHz(2, 20, 1u << 23), 1.148e9);
    EXPECT_EQ(l::Hmc704FrequencyHz(0, 20, 0), 0.0);

    EXPECT_EQ(l::LoHardwareRevision(5), 0);
    EXPECT_EQ(l::LoHardwareRevision(6), 1);
    EXPECT_EQ(l::LoHardwareRevision(9), 2);
    EXPECT_EQ(l::LoHardwareRevision(10), 1);
}

// A larger unit driven the way the host drives it: register writes, SPI-bridge words.
class LargerDevice {
public:
    explicit LargerDevice(InstrumentDescription d) : model(std::move(d)) {}
    void Spi(std::uint32_t select, std::uint32_t word) {
        model.WriteRegister(kRegSpiDataLow, static_cast<std::uint16_t>(word));
        model.WriteRegister(kRegSpiDataHigh, static_cast<std::uint16_t>(word >> 16));
        model.WriteRegister(kRegSpiCommand, static_cast<std::uint16_t>(select));
    }
    void Pll(const std::array<std::uint32_t, 16>& w) {
        for (std::size_t r = 5; r-- > 0;) Spi(l::kSelectPll, w[r]);
    }
    void Clock(const std::array<std::uint16_t, 64>& r) {
        for (std::uint32_t a : {7u, 6u, 5u, 4u, 3u, 2u, 1u, 0u}) Spi(l::kSelectLo1Clock, a << 16 | r[a]);
    }
    std::uint16_t Lock() const { return model.Registers().Get(kRegLockStatus); }
    LargerRfState State() const { return model.LargerSignalPath()->State(); }
    DeviceModel model;
};

TEST(LargerLoDevice, RevisionOneLocksLo1OnTheSynthesizedReference) {
    InstrumentDescription d = Larger();
    d.boardVersion = 7;
    LargerDevice u(d);
    u.Clock(Lmx2571(21, 2, 3));  // 4704 MHz / 6 / 8 = 98 MHz
    u.Pll(Adf4155(114, 11982529, 0, 2, 1));  // 49 MHz PFD
    std::array<std::uint32_t, 13> adf5355{};
    adf5355[6] = 1u << 6 | 1u << 10 | 6;
    u.Spi(l::kSelectLo1, adf5355[6]);
    const LargerRfState s = u.State();
    EXPECT_EQ(s.loRevision, 1);
    EXPECT_DOUBLE_EQ(s.lo1ClockHz, 98e6);
    EXPECT_NEAR(s.lo1Hz, (114 + 11982529 / 16777216.0) * 49e6, 1e-3);
    // the clock bypass (register 54 bit 14) feeds 112 MHz instead
    u.model.WriteRegister(54, 0x4000);
    EXPECT_NEAR(u.State().lo1Hz, (114 + 11982529 / 16777216.0) * 56e6, 1e-3);
}

TEST(LargerLoDevice, RevisionTwoTakesLo1FromTheRegisterWindowAndLo2FromTheHmc704) {
    InstrumentDescription d = Larger();
    d.boardVersion = 9;
    LargerDevice u(d);
    const auto lmx = Lmx2594(7, 58, 0, 0, 0, 0);
    for (int r = 112; r >= 0; --r) u.model.WriteRegister(static_cast<std::uint16_t>(0x3000 + r), lmx[static_cast<std::size_t>(r & 0x7F)]);
    u.model.WriteRegister(54, 0x4000);  // the 1120 MHz oscillator
    EXPECT_DOUBLE_EQ(u.State().lo1Hz, 4.64e9);
    u.model.WriteRegister(54, 0);  // 336 MHz: 48 MHz phase detector, N 58 is 2.784 GHz, out of range
    EXPECT_EQ(u.State().lo1Hz, 0.0);
    // HMC704 open-mode words: R 2, N 20; the high-frequency path (register 54 bit 7 clear) x4
    u.Spi(1u << 13, 2u << 25 | 2u << 1);
    u.Spi(1u << 13, 3u << 25 | 20u << 1);
    EXPECT_DOUBLE_EQ(u.State().lo2Hz, 4.48e9);
    u.model.WriteRegister(54, 0x0080);
    EXPECT_DOUBLE_EQ(u.State().lo2Hz, 1.12e9);
}

// Register 22: the lock-detect bit of a programmed synthesizer follows whether it can lock; a
// drop latches the sticky bit, which the firmware's lock wait clears and latches again while
// the loss persists. A fault holds a synthesizer unlocked.
TEST(LargerLoDevice, LockBitsFollowTheSynthesizersAndLatchTheirLoss) {
    InstrumentDescription d = Larger();
    d.boardVersion = 7;
    LargerDevice u(d);
    EXPECT_EQ(u.Lock(), 0x041F) << "unprogrammed chips keep their power-on bits";
    u.Clock(Lmx2571(30, 1, 3));  // VCO 6.72 GHz: cannot lock
    EXPECT_EQ(u.Lock() & 0x0C00, 0x0800);
    u.Clock(Lmx2571(20, 1, 3));
    EXPECT_EQ(u.Lock() & 0x0C00, 0x0C00) << "locked again; the loss stays latched";

    // the LO1 PLL with its charge pump three-stated, then closed (the ADF5355's output B on)
    u.Spi(l::kSelectLo1, 1u << 6 | 1u << 10 | 6);
    u.Pll(Adf4155(100, 0, 0, 2, 1, true));
    EXPECT_EQ(u.Lock() & 0x0022, 0x0020);
    u.Pll(Adf4155(100, 0, 0, 2, 1));
    EXPECT_EQ(u.Lock() & 0x0022, 0x0022);

    // the firmware's lock wait (scratch-pad 206 = mask) clears the watched sticky bits when
    // the loss is over, and finds them latched again while it lasts
    std::uint16_t sequence = 1;
    auto wait = [&](std::uint16_t mask) {
        return host::Status(host::Exchange(u.model, host::Request(sequence++, 5, {1, ScratchPad(kSpLockWaitMask), mask})));
    };
    EXPECT_EQ(wait(0x0860), kStatusOk);
    EXPECT_EQ(u.Lock() & 0x0860, 0);
    u.Clock(Lmx2571(30, 1, 3));
    EXPECT_EQ(wait(0x0860), kStatusLockFailed);
    EXPECT_EQ(u.Lock() & 0x0C00, 0x0800);
    u.Clock(Lmx2571(20, 1, 3));
    EXPECT_EQ(wait(0x0860), kStatusOk);

    u.model.SetLoUnlockedAt(2, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(u.Lock() & 0x0044, 0x0040) << "LO2 held unlocked, its loss latched";
    u.model.ClearLoFaults();
    EXPECT_EQ(u.Lock() & 0x0044, 0x0044);
    u.model.SetLoUnlockedAt(1, 6e9);
    EXPECT_EQ(u.Lock() & 0x0002, 0x0002) << "LO1 is not at 6 GHz";
    u.model.SetLoUnlockedAt(1, 100 * 56e6);
    EXPECT_EQ(u.Lock() & 0x0002, 0x0000) << "LO1 at 5.6 GHz: held unlocked";
}

}  // namespace

namespace {

// The front end's switches, band plans and LO1 doubler, and the main board's band filters.
TEST(LargerFrontEnd, SwitchesBandPlansAndDoubler) {
    using Writes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    struct Case {
        const char* name;
        oxv_emu::MfcHardware hw;  // fitted, 18 GHz module, board code, main board version
        Writes writes;
        std::uint16_t reg52;
        bool active;
        double multiplier;
        int band;
    };
    const oxv_emu::MfcHardware other{true, false, 1, 7}, module18{true, true, 1, 7}, module32{true, true, 2, 7},
        board8{true, false, 1, 8}, characterisation{true, false, 0, 7};
    for (const Case& k : {
             Case{"32 GHz plan by index", other, {{0x2820, 0x20}, {0x282C, 3}}, 0x02, true, 2, 12},
             Case{"IF switch 2 on the main board", other, {{0x2820, 0x20}, {0x282C, 3}}, 0x00, false, 0, -1},
             Case{"high band switched off", other, {{0x2820, 0x10}, {0x282C, 3}}, 0x02, false, 0, -1},
             Case{"18 GHz plan", module18, {{0x2820, 0x08}, {0x282C, 4}}, 0x02, true, 2, 42},
             Case{"18 GHz module, 32 GHz plan", module32, {{0x2820, 0x08}, {0x282C, 4}}, 0x02, true, 2, 13},
             Case{"index beyond the plan", module18, {{0x2820, 0x08}, {0x282C, 8}}, 0x02, true, 2, -1},
             Case{"LO1 not switched to the front end", board8, {{0x2820, 0x20}, {0x282C, 1}}, 0x02, true, 0, 10},
             Case{"LO1 switched to the front end", board8, {{0x2820, 0x20}, {0x282C, 1}}, 0x22, true, 2, 10},
             Case{"doubler bypassed", characterisation,
                  {{0x2820, 0x20}, {0x2824, 0x3}, {0x2826, 0x3}, {0x2828, 0x30}, {0x282A, 0x3}}, 0x02, true, 1, 22},
             Case{"direct registers, doubled", characterisation,
                  {{0x2820, 0x20}, {0x2824, 0x3}, {0x2826, 0x3}, {0x2828, 0x303}, {0x282A, 0xC}}, 0x02, true, 2, 23},
             Case{"no front end", oxv_emu::MfcHardware{}, {{0x2820, 0x20}, {0x282C, 3}}, 0x02, false, 0, -1},
         }) {
        SCOPED_TRACE(k.name);
        oxv_emu::LargerMfc mfc(k.hw);
        for (const auto& [address, value] : k.writes) mfc.OnRegister(address, value);
        const oxv_emu::LargerMfc::Path p = mfc.State(k.reg52);
        EXPECT_EQ(p.active, k.active);
        EXPECT_EQ(p.lo1Multiplier, k.multiplier);
        EXPECT_EQ(p.band, k.band);
    }
    // The preselector set directly passes the bands of its setting: 22 and 23 together.
    oxv_emu::LargerMfc mfc(characterisation);
    for (const auto& [address, value] : Writes{{0x2820, 0x20}, {0x2824, 0x3}, {0x2826, 0x3}}) mfc.OnRegister(address, value);
    EXPECT_DOUBLE_EQ(mfc.State(0x02).lowHz, 7.5e9 - l::kFilterSkirtHz);
    EXPECT_DOUBLE_EQ(mfc.State(0x02).highHz, 10e9 + l::kFilterSkirtHz);

    // The main board's filter field: boards up to 4 and later ones wire the switches apart.
    EXPECT_EQ(l::MainBandOfFilterField(0x1F, 4), 0);
    EXPECT_EQ(l::MainBandOfFilterField(0x0F, 5), 0);
    EXPECT_EQ(l::MainBandOfFilterField(0x02, 5), 1);
    EXPECT_EQ(l::MainBandOfFilterField(0x0D, 4), 3);
    EXPECT_EQ(l::MainBandOfFilterField(0x0D, 5), 2);
    EXPECT_EQ(l::MainBandOfFilterField(0x00, 5), -1);
}

TEST(LargerFrontEnd, LevelElementsFollowTheirRegisters) {
    const oxv_emu::MfcHardware other{true, false, 1, 7}, module18{true, true, 1, 7};
    // The 10 dB attenuator latches on its pulses and holds when the pulse bit drops.
    oxv_emu::LargerMfc mfc(other);
    mfc.OnRegister(0x2820, 0x24 | 0x1);
    mfc.OnRegister(0x2820, 0x24);
    EXPECT_TRUE(mfc.State(0x00).tenDbIn) << "in front of every path, the front end's own or not";
    mfc.OnRegister(0x2820, 0x28 | 0x2);
    mfc.OnRegister(0x2820, 0x28);
    EXPECT_FALSE(mfc.State(0x02).tenDbIn);
    // The 20 dB / thru / pre-amplifier switches, by module; the step attenuator in 1 dB steps.
    mfc.OnRegister(0x2820, 0x20 | 0x15 << 6);
    mfc.OnRegister(0x2822, 0x17);
    oxv_emu::LargerMfc::Path p = mfc.State(0x02);
    EXPECT_TRUE(p.twentyDb);
    EXPECT_FALSE(p.preamp);
    EXPECT_EQ(p.stepAttenuationDb, 23.0);
    oxv_emu::LargerMfc m18(module18);
    m18.OnRegister(0x2820, 0x08 | 0x54 << 8);
    EXPECT_TRUE(m18.State(0x02).twentyDb);
    m18.OnRegister(0x2820, 0x08 | 0x49 << 8);
    EXPECT_FALSE(m18.State(0x02).twentyDb);
    m18.OnRegister(0x280A, 0x8);
    EXPECT_TRUE(m18.State(0x02).preamp);

    // The path's gain: the unit's deviation, the elements at their nominal values.
    const l::UnitLevels u = l::UnitFor("C000054");
    const double base = l::MfcPathGainDb(u, {}, 12e9);
    EXPECT_NEAR(l::MfcPathGainDb(u, {true, true, false, 7.0}, 12e9) - base, -37.0, 1e-9);
    EXPECT_NEAR(l::MfcPathGainDb(u, {false, false, true, 0.0}, 12e9) - base, 20.0, 1e-9);
    EXPECT_LE(std::abs(base), l::kMaxDeviationDb);
    EXPECT_NE(l::MfcPathGainDb(u, {}, 24e9), base) << "the front end's response varies over its range";
}

}  // namespace
