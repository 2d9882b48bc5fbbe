// The emulated larger-series tracking generator and reflection bridge: the output the
// synthesizer words make (checked against the frequency the library meant to tune), time-stamp
// marks at the sample index where the timed sequence runs them, the bridge path switching at
// its sample index with the device under test's reflection, and the generator's lock bits.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <tuple>
#include <vector>

#include "emulator/DeviceModel.h"
#include "emulator/LargerTg.h"
#include "hw/ChipAccess.h"
#include "oxv200/Larger200Bench.h"

using namespace hw200test;
using oxv_emu::DeviceModel;
using oxv_emu::LargerTg;

namespace {

constexpr std::uint16_t kLockStatusReg = 0x16;

// The phasor of a tone of `cyclesPerSample` in samples[from, from + n).
std::complex<double> Phasor(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n, double cyclesPerSample,
                            std::uint64_t firstIndex) {
    std::complex<double> acc;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(firstIndex + from + i);
        acc += static_cast<double>(s[from + i]) * std::polar(1.0, -2.0 * std::numbers::pi * cyclesPerSample * t);
    }
    return acc / static_cast<double>(n);
}

// The first-LO frequency the library believes it tuned: revision 1 closes the loop in the PLL.
double LibraryLo1(Larger200& u) {
    OXV_API::iLO* lo = u.bench.rf->QueryLOHWRevision() == 1 ? u.bench.rf->getPLL() : u.bench.rf->getLO1();
    return lo->GetLOFreq();
}

}  // namespace

// The generator's output, made by the emulator from the words of both synthesizers, lands on
// the frequency the library asked for on every LO generation: in mixed mode that needs LO1 on
// the reference the hardware really has (fixed on revision 0, the clock synthesizer's on
// revision 1), whatever reference the library would prefer while the generator is on.
TEST(LargerTgEmulation, OutputFollowsTheSynthesizerWords) {
    for (std::uint8_t board : {5, 8}) {
        SCOPED_TRACE(static_cast<int>(board));
        Larger200 u(Unit(board, true), "OXV218A");
        u.Tune(1e9);
        u.bench.rf->openTransaction();
        ASSERT_EQ(u.hw->SetTgEnable(true), 0);
        u.bench.rf->closeTransaction();
        for (double f : {50e6, 1.234567e9, 3.2e9, 3.9e9, 5.5e9}) {
            SCOPED_TRACE(f);
            ASSERT_EQ(u.Tune(f), 0);
            const auto [out, lo1, high] = u.bench.unit->With([](DeviceModel& m) {
                const double l = m.LargerSignalPath()->State().lo1Hz;
                return std::make_tuple(m.TrackingGenerator()->OutputHz(l), l, m.TrackingGenerator()->HighBand());
            });
            const OXV_API::TgSettingsStruct& t = *u.hw->GetTgSettings();
            EXPECT_EQ(high, f > 3.7e9);
            EXPECT_NEAR(out, t.GridFreq, 1.0);
            if (!high) {
                EXPECT_NEAR(lo1, t.Lo1Freq, 1.0);
            }
        }
        // The level code the library writes is the level the generator makes.
        ASSERT_EQ(u.hw->SetTgOutputLevel(-12.5), 0);
        EXPECT_DOUBLE_EQ(u.bench.unit->With([](DeviceModel& m) { return m.TrackingGenerator()->OutputLevelDbm(); }),
                         -12.5);
    }
}

// Once LO1's VCO selection is cached, a retune loads it instead of calibrating the VCO. LO1
// must still come out where it was asked for on both generations that use the ADF5355.
TEST(LargerTgEmulation, CachedFirstLoTuningKeepsItsFrequency) {
    for (std::uint8_t board : {5, 8}) {
        SCOPED_TRACE(static_cast<int>(board));
        Larger200 u(Unit(board, true), "OXV218A");
        for (double f : {1e9, 2.345e9}) {
            SCOPED_TRACE(f);
            ASSERT_EQ(u.Tune(f), 0);
            bool locked = false;
            ASSERT_EQ(u.hw->CheckLo1LockStatus(locked, 0), 0);
            ASSERT_TRUE(locked);
            ASSERT_TRUE(u.bench.rf->getLO1()->ExistVcoCacheEntry(LibraryLo1(u)));
            ASSERT_EQ(u.Tune(f + 1e6), 0);
            ASSERT_EQ(u.Tune(f), 0);  // cached now
            const double lo1 = u.bench.unit->With([](DeviceModel& m) { return m.LargerSignalPath()->State().lo1Hz; });
            EXPECT_NEAR(lo1, LibraryLo1(u), 1.0);
            double tuned = 0.0;
            ASSERT_EQ(u.hw->GetTunedCenterFreq(&tuned), 0);
            EXPECT_NEAR(tuned, f, 1.0);
        }
    }
}

TEST(LargerTgEmulation, MarksAndPathSwitchRunAtTheirSampleIndex) {
    Larger200 u(Unit(5));
    u.bench.unit->SetRfScene(oxv_emu::RfScene{});
    u.Tune(1e9);
    u.bench.rf->openTransaction();
    ASSERT_EQ(u.hw->SetTgEnable(true), 0);
    u.bench.rf->closeTransaction();
    const std::complex<double> gamma = std::polar(1.0 / 3.0, 2.0);
    u.bench.unit->With([&](DeviceModel& m) { m.TrackingGenerator()->SetDutReflection(gamma); });

    // One packet: reference path, wait, mark 1, wait, reflected path, wait, mark 2.
    u.bench.rf->openTransaction();
    u.bench.rf->SetTGCrossover(false);
    u.bench.rf->SetTGBridgeSelect(0);
    u.bench.rf->WriteScratchPadU16(OXVScratchPad::Pause, 100);
    u.bench.rf->WriteScratchPadU16(OXVScratchPad::VNAReflection, 1);
    u.bench.rf->WriteScratchPadU16(OXVScratchPad::Pause, 30);
    u.bench.rf->SetTGBridgeSelect(2);
    u.bench.rf->SetTGBridgeEnable(true);
    u.bench.rf->WriteScratchPadU16(OXVScratchPad::Pause, 20);
    u.bench.rf->WriteScratchPadU16(OXVScratchPad::VNAReflection, 2);
    u.bench.rf->closeTransaction();

    std::vector<unsigned long> stamps;
    ASSERT_EQ(u.bench.controller.ReadInlineTimestamps(stamps), 0);
    ASSERT_GE(stamps.size(), 3u);
    EXPECT_EQ(stamps[2] - stamps[1], 50u * 112u);
    const std::uint64_t x = stamps[1];
    const std::uint64_t y = stamps[2];

    // The switch to the reflected path takes effect 30 us after mark 1.
    const LargerTg::Schedule schedule =
        u.bench.unit->With([](DeviceModel& m) { return m.TrackingGenerator()->PathSchedule(); });
    ASSERT_GE(schedule.size(), 2u);
    EXPECT_EQ(schedule.back().first, x + 30 * 112);
    EXPECT_EQ(schedule.back().second, LargerTg::Path::Reflected);
    EXPECT_EQ(schedule[schedule.size() - 2].second, LargerTg::Path::Reference);

    // The samples the instrument sends carry the reference tone up to the switch and the
    // bridge's raw reflection of Gamma times it after, phase-continuous in device time.
    const oxv_emu::Scene scene = u.bench.unit->With([](DeviceModel& m) { return m.Frames().GetScene(); });
    ASSERT_TRUE(scene.custom);
    const std::size_t n = 2240;
    std::vector<std::int16_t> samples(y - x + n);
    scene.custom(x, samples.data(), samples.size());
    const double adcHz = u.bench.unit->With([&](DeviceModel& m) {
        const double out = m.TrackingGenerator()->OutputHz(m.LargerSignalPath()->State().lo1Hz);
        return m.LargerSignalPath()->ResponseAt(out)->adcHz;
    });
    const double cps = adcHz / 112e6;
    const std::complex<double> reference = Phasor(samples, 0, n, cps, x);
    const std::complex<double> reflected = Phasor(samples, y - x, n, cps, x);
    EXPECT_GT(std::abs(reference), 100.0);
    const std::complex<double> measured = reflected / reference;
    // At 1 GHz the high-side LO1 mirrors the spectrum: the ADC sees the conjugate phase.
    const std::complex<double> raw = std::conj(LargerTg::RawReflection(gamma));
    EXPECT_NEAR(std::abs(measured), std::abs(raw), 0.01);
    EXPECT_NEAR(std::arg(measured), std::arg(raw), 0.02);
}

// A cable in front of the termination: the round trip turns the phase by 2 beta L and takes
// twice its loss; the bridge's raw reading is the error model of that.
TEST(LargerTgEmulation, CableDeviceUnderTest) {
    LargerTg::Dut open;
    open.lengthM = 12.3;
    open.velocityFactor = 0.66;
    open.lossDbPer100m = 10.0;
    const double f = 400e6;
    const std::complex<double> g = open.ReflectionAt(f);
    EXPECT_NEAR(20.0 * std::log10(std::abs(g)), -2.0 * 1.23 * std::sqrt(0.4), 1e-9);
    const double turns = 2.0 * f * 12.3 / (0.66 * 299792458.0);
    EXPECT_NEAR(std::remainder(std::arg(g) + 2.0 * std::numbers::pi * turns, 2.0 * std::numbers::pi), 0.0, 1e-9);
    LargerTg::Dut shortEnd = open;
    shortEnd.termination = -1.0;
    EXPECT_NEAR(std::abs(shortEnd.ReflectionAt(f) + g), 0.0, 1e-12);
    EXPECT_EQ(LargerTg::Dut{}.ReflectionAt(f), std::complex<double>(1.0, 0.0));
    // A matched load reads the directivity alone.
    EXPECT_EQ(LargerTg::RawReflection(0.0), LargerTg::kDirectivity);
}

TEST(LargerTgEmulation, AnUnreachableSynthesizerFrequencyShowsAsLockLoss) {
    Larger200 u(Unit(5));
    u.Tune(1e9);
    u.bench.rf->openTransaction();
    ASSERT_EQ(u.hw->SetTgEnable(true), 0);
    u.bench.rf->closeTransaction();
    EXPECT_EQ(u.bench.Get(kLockStatusReg) & 0x0088u, 0x0008u);
    // Register 0 with a zero integer value over the serial bus: the VCO selection cannot find
    // the frequency, and the lock-detect bit drops with the sticky loss bit set.
    u.bench.rf->openTransaction();
    u.bench.rf->spiWriteRegister(chip_access::Select(*u.bench.rf, &OXV_API::cControlRegisters::CS_TG_LO), 0u);
    u.bench.rf->closeTransaction();
    EXPECT_FALSE(u.bench.unit->With([](DeviceModel& m) { return m.TrackingGenerator()->SynthesizerLocks(); }));
    EXPECT_EQ(u.bench.Get(kLockStatusReg) & 0x0088u, 0x0080u);
    // Retuning through the library brings lock back.
    ASSERT_EQ(u.Tune(1.5e9), 0);
    EXPECT_TRUE(u.bench.unit->With([](DeviceModel& m) { return m.TrackingGenerator()->SynthesizerLocks(); }));
    EXPECT_NE(u.bench.Get(kLockStatusReg) & 0x0008u, 0u);
}
