// A larger-series unit of LO hardware revision 0 (board version 3) tuned through the public
// header: the emulated signal path, decoded from the registers and chip words alone, lands on
// the centre frequency the library reports.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"

namespace {

// Amplitude (fraction of full scale) of the real sinusoid at `hz` in the samples.
double AmplitudeAt(const std::vector<std::int16_t>& x, double hz) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz / 112e6 * static_cast<double>(i));
    }
    return 2.0 * std::abs(sum) / static_cast<double>(x.size()) / 32767.0;
}

TEST(LargerRfTuning, DecodedPathFollowsTheLibrarysTuning) {
    DEVICE_Disconnect();
    oxv_emu::UsbEmulator usb;
    oxv_emu::InstrumentDescription d = oxv_emu::Larger("C030003");
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock("OXV212A", d.productText, d.serialNumber, d.optionsText);
    d.boardVersion = 3;
    d.options.hfHardware = true;
    d.rfScene = oxv_emu::RfScene{};
    d.rfScene->noiseFloorDbmPerHz = -200.0;
    auto unit = usb.Plug(d);
    ASSERT_EQ(DEVICE_Connect(0), 0);

    struct Case {
        double centre;
        bool lf, highIf, lowIf, inverted;
    };
    for (const Case& k : {Case{10e6, true, false, false, false}, Case{1e9, false, true, false, true},
                          Case{2.5e9, false, true, false, true}, Case{5e9, false, false, true, true}}) {
        SCOPED_TRACE(k.centre);
        ASSERT_EQ(CONFIG_SetCenterFreq(k.centre), 0);
        ASSERT_EQ(DEVICE_Run(), 0);
        ASSERT_EQ(DEVICE_Stop(), 0);
        double tuned = 0;
        ASSERT_EQ(CONFIG_GetTunedCenterFreq(&tuned), 0);
        const oxv_emu::LargerRfState s =
            unit->With([](oxv_emu::DeviceModel& m) { return m.LargerSignalPath()->State(); });
        EXPECT_EQ(s.lfPath, k.lf);
        EXPECT_EQ(s.highIf, k.highIf);
        EXPECT_EQ(s.lowIf, k.lowIf);
        EXPECT_EQ(s.dataInversion, k.inverted);
        if (!k.lf) {
            EXPECT_NEAR(s.lo2Hz, k.highIf ? 4.48e9 : 1.12e9, 1.0);
            EXPECT_NEAR(s.tunedCenterHz, tuned, 10.0);
            EXPECT_NEAR(s.tunedCenterHz, k.centre, 10.0);
        }
        // A tone 100 kHz above the centre lands 100 kHz above the digital IF (the LF path samples
        // it where it is), not at the mirror.
        const double at = k.lf ? k.centre + 100e3 : 28.1e6;
        const double mirror = k.lf ? k.centre - 100e3 : 27.9e6;
        std::vector<std::int16_t> x(1u << 16);
        unit->With([&](oxv_emu::DeviceModel& m) {
            oxv_emu::RfScene scene = *m.GetRfScene();
            scene.tones = {{k.centre + 100e3, -20.0, 0.0}};
            m.SetRfScene(scene);
            m.Frames().Synthesize(0, x.data(), x.size());
        });
        EXPECT_GT(AmplitudeAt(x, at), 1e-3);
        EXPECT_LT(AmplitudeAt(x, mirror), 1e-3 * AmplitudeAt(x, at));
    }
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_TRUE(usb.Misuse().empty());
}

}  // namespace
