// The emulated larger-series tracking generator and reflection bridge: the output the
// synthesizer words make (checked against the frequency the library meant to tune), time-stamp
// marks at the sample index where the timed sequence runs them, the bridge path switching at
// its sample index with the device under test's reflection, and the generator's lock bits.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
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

}  // namespace

TEST(LargerTgEmulation, OutputFollowsTheSynthesizerWords) {
    Larger200 u(Unit(5, true), "OXV218A");
    u.Tune(1e9);
    u.bench.rf->openTransaction();
    ASSERT_EQ(u.hw->SetTgEnable(true), 0);
    u.bench.rf->closeTransaction();
    for (double f : {50e6, 1.234567e9, 3.2e9, 3.9e9, 5.5e9}) {
        SCOPED_TRACE(f);
        ASSERT_EQ(u.Tune(f), 0);
        const double out = u.bench.unit->With([](DeviceModel& m) {
            return m.TrackingGenerator()->OutputHz(m.LargerSignalPath()->State().lo1Hz);
        });
        const OXV_API::TgSettingsStruct& t = *u.hw->GetTgSettings();
        const bool high = u.bench.unit->With([](DeviceModel& m) { return m.TrackingGenerator()->HighBand(); });
        EXPECT_EQ(high, f > 3.7e9);
        if (high) {
            EXPECT_NEAR(out, t.GridFreq, 1.0);
        } else {
            // Mixed mode: the synthesizer sits at the distance from the LO1 the library tuned.
            const double synth = u.bench.unit->With([](DeviceModel& m) { return m.TrackingGenerator()->SynthesizerHz(); });
            EXPECT_NEAR(synth, std::abs(t.Lo1Freq - t.GridFreq), 1.0);
        }
    }
    // The level code the library writes is the level the generator makes.
    ASSERT_EQ(u.hw->SetTgOutputLevel(-12.5), 0);
    EXPECT_DOUBLE_EQ(u.bench.unit->With([](DeviceModel& m) { return m.TrackingGenerator()->OutputLevelDbm(); }), -12.5);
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
    const std::complex<double> ratio = schedule.back().second / schedule[schedule.size() - 2].second;
    EXPECT_NEAR(std::abs(ratio - gamma), 0.0, 1e-12);

    // The samples the instrument sends carry the reference tone up to the switch and Gamma
    // times it after, phase-continuous in device time.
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
    EXPECT_NEAR(std::abs(measured), 1.0 / 3.0, 0.01);
    EXPECT_NEAR(std::arg(measured), 2.0, 0.02);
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
