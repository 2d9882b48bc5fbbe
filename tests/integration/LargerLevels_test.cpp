// Levels through the public header on emulated larger-series units.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/ToneMeasure.h"

namespace {

using Cplx = std::complex<double>;
using oxv_test::Measured;
using oxv_test::StrongestTone;

class LargerLevels : public ::testing::Test {
protected:
    void Plug(oxv_emu::InstrumentDescription d) {
        DEVICE_Disconnect();
        d.rfScene = oxv_emu::RfScene{{}, -160.0};
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
    }
    void Tone(double hz, double dbm) { unit->SetRfScene(oxv_emu::RfScene{{{hz, dbm, 0.4}}, -160.0}); }

    Measured Acquire(int length) {
        Measured m{0.0, -999.0};
        [&] {
            ASSERT_EQ(IQBLK_SetIQRecordLength(length), 0);
            double rate = 0.0;
            ASSERT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
            ASSERT_EQ(IQBLK_AcquireIQData(), 0);
            bool ready = false;
            for (int wait = 0; wait < 300 && !ready; ++wait) ASSERT_EQ(IQBLK_WaitForIQDataReady(100, &ready), 0);
            ASSERT_TRUE(ready);
            std::vector<Cplx32> pairs(static_cast<std::size_t>(length));
            int count = 0;
            ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &count, length), 0);
            ASSERT_EQ(count, length);
            IQBLK_ACQINFO info{};
            ASSERT_EQ(IQBLK_GetIQAcqInfo(&info), 0);
            acqStatus = info.acqStatus;
            std::vector<Cplx> x(pairs.size());
            for (std::size_t i = 0; i < pairs.size(); ++i) x[i] = {pairs[i].i, pairs[i].q};
            m = StrongestTone(x, rate);
        }();
        return m;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    unsigned acqStatus = 0;
};

TEST_F(LargerLevels, Probe) {
    auto d = oxv_emu::Larger("C030003");
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock("OXV212A", d.productText, d.serialNumber, d.optionsText);
    d.boardVersion = 3;
    d.options.trackingGenerator = false;
    Plug(d);
    char text[2000] = {};
    std::printf("cal err status %d: %s\n", GetCalibConstantFilesErrorString(text, 2000), text);
    for (double centre : {10e6, 1e9, 5e9, 7e9}) {
        for (double ref : {0.0, -30.0}) {
            Tone(centre + 100e3, -20.0);
            ASSERT_EQ(CONFIG_SetCenterFreq(centre), 0);
            ASSERT_EQ(CONFIG_SetReferenceLevel(ref), 0);
            ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
            const Measured m = Acquire(1'000'000);
            const auto s = unit->With([](oxv_emu::DeviceModel& dm) { return dm.LargerSignalPath()->State(); });
            std::printf("%g ref %g: %.3f dBm at %+.1f Hz  (rfatt %.2f 20dB %d ifatt %.1f vga %.1f) acq %u\n", centre, ref,
                        m.levelDbm, m.offsetHz - 100e3, s.rfAttenuationDb, s.inputAttenuator, s.ifAttenuationDb, s.ifVgaDb,
                        acqStatus);
            for (unsigned sel : {1u, 8u, 16u}) {
                auto w = unit->SpiWords(sel);
                std::printf("  sel %u:", sel);
                for (std::size_t i = w.size() > 4 ? w.size() - 4 : 0; i < w.size(); ++i) std::printf(" %x", w[i]);
                std::printf("\n");
            }
            std::printf("  total path gain %.3f\n", GetCalGainData(7, 0, 0));
        }
    }
}

}  // namespace
