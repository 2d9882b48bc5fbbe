// The main road, end to end and through the public header only: an emulated compact instrument
// with its factory calibration and a tone at its RF input; connect, tune across the bands,
// acquire IQ blocks and measure the tone's frequency and level against the scene, retune while
// running, disconnect.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/CompactCalibration.h"
#include "support/IQRecord.h"
#include "support/ToneMeasure.h"

namespace {

using Cplx = std::complex<double>;
using oxv_test::Measured;
using oxv_test::StrongestTone;

class CompactEndToEnd : public ::testing::Test {
protected:
    // The factory calibration is measured before the test plugs its instrument (shared bus).
    static void SetUpTestSuite() { (void)oxv_test::CompactCalibrationBlocks(); }

    void SetUp() override {
        DEVICE_Disconnect();
        oxv_emu::InstrumentDescription d = oxv_emu::Compact("B280028");
        for (const auto& [id, data] : oxv_test::CompactCalibrationBlocks()) d.calibrationBlocks[id] = data;
        d.rfScene = oxv_emu::RfScene{{}, -160.0};
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
    }

    void Tone(double hz, double dbm) { unit->SetRfScene(oxv_emu::RfScene{{{hz, dbm, 0.4}}, -160.0}); }

    // Acquires one IQ block of `length` samples and measures its strongest tone.
    Measured Acquire(int length) {
        Measured m{0.0, -999.0};
        [&] {
            const oxv_test::IQRecord r = oxv_test::AcquireIQRecord(length);
            if (r.samples.empty()) return;
            EXPECT_EQ(r.acqStatus, 0u) << "overrange, unlock or a gap in the record";
            m = StrongestTone(r.samples, r.rate);
        }();
        return m;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(CompactEndToEnd, MinusTwentyDbmAtOnePointZeroZeroZeroOneGigahertzReadsTrue) {
    Tone(1.0001e9, -20.0);
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
    const Measured m = Acquire(1'000'000);
    std::printf("scene: 1000.100000000 MHz  -20.000 dBm    measured: %.9f MHz  %.3f dBm\n", (1e9 + m.offsetHz) / 1e6,
                m.levelDbm);
    EXPECT_NEAR(1e9 + m.offsetHz, 1.0001e9, 10.0);
    EXPECT_NEAR(m.levelDbm, -20.0, 0.5);
}

TEST_F(CompactEndToEnd, TonesAcrossTheBandsReadAtTheirFrequencyAndLevel) {
    struct Case {
        double centre;
        double offset;
        double level;
        double ref;
        double bandwidth;
    };
    // Spectrally inverted bands on either first IF, upright bands on either first IF, and
    // reference levels that switch the attenuators and amplifiers in and out.
    for (const Case& k : {Case{10e6, 1.5e6, -30.0, -10.0, 5e6}, Case{100e6, -3.2e6, -45.0, -30.0, 40e6},
                          Case{2.2e9, 5e6, -10.0, 0.0, 40e6}, Case{4.2e9, -2e6, -20.0, -10.0, 20e6},
                          Case{5e9, 7.7e6, -5.0, 10.0, 40e6}, Case{6.1e9, -12e6, -60.0, -50.0, 40e6}}) {
        SCOPED_TRACE(testing::Message() << k.centre << " Hz + " << k.offset);
        Tone(k.centre + k.offset, k.level);
        ASSERT_EQ(CONFIG_SetCenterFreq(k.centre), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(k.ref), 0);
        ASSERT_EQ(IQBLK_SetIQBandwidth(k.bandwidth), 0);
        const Measured m = Acquire(65536);
        EXPECT_NEAR(m.offsetHz, k.offset, 10.0);
        EXPECT_NEAR(m.levelDbm, k.level, 0.5);
    }
}

TEST_F(CompactEndToEnd, LfPathToneReadsAtItsFrequencyAndLevel) {
    // a span that stays clear of 0 Hz, where the real input folds over
    Tone(11.5e6, -30.0);
    ASSERT_EQ(CONFIG_SetCenterFreq(10e6), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(-10.0), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(5e6), 0);
    const Measured m = Acquire(65536);
    EXPECT_NEAR(m.offsetHz, 1.5e6, 10.0);
    EXPECT_NEAR(m.levelDbm, -30.0, 0.5);
    EXPECT_TRUE(unit->RfState().lfPath);
}

TEST_F(CompactEndToEnd, RetuningWhileRunningFollowsTheNewCentre) {
    unit->SetRfScene(oxv_emu::RfScene{{{1.0001e9, -20.0, 0.0}, {3.0052e9, -30.0, 0.0}}, -160.0});
    ASSERT_EQ(IQBLK_SetIQBandwidth(20e6), 0);
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(-10.0), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    Measured m = Acquire(65536);
    EXPECT_NEAR(m.offsetHz, 100e3, 10.0);
    EXPECT_NEAR(m.levelDbm, -20.0, 0.5);

    // Still running: the new centre takes effect at once, and records carry only its frames.
    bool running = false;
    ASSERT_EQ(DEVICE_GetEnable(&running), 0);
    ASSERT_TRUE(running);
    ASSERT_EQ(CONFIG_SetCenterFreq(3e9), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(-20.0), 0);
    m = Acquire(65536);
    EXPECT_NEAR(m.offsetHz, 5.2e6, 10.0);
    EXPECT_NEAR(m.levelDbm, -30.0, 0.5);
    double tuned = 0.0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&tuned), 0);
    EXPECT_EQ(tuned, 3e9);
    EXPECT_NEAR(unit->RfState().tunedCenterHz, 3e9, 1.0);
    ASSERT_EQ(DEVICE_Stop(), 0);
}

TEST_F(CompactEndToEnd, DisconnectStopsTheInstrumentAndClosesTheLibrary) {
    Tone(1.0001e9, -20.0);
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    EXPECT_TRUE(unit->Running());
    ASSERT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_FALSE(unit->Running());
    double cf = 0.0;
    EXPECT_EQ(CONFIG_GetCenterFreq(&cf), 101);  // not connected
    bool ready = true;
    EXPECT_EQ(IQBLK_WaitForIQDataReady(10, &ready), 101);
    // and the instrument can be taken up again
    ASSERT_EQ(DEVICE_Connect(0), 0);
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
    const Measured m = Acquire(65536);
    EXPECT_NEAR(m.offsetHz, 100e3, 10.0);
}

}  // namespace

TEST_F(CompactEndToEnd, RetuningWhileRunningFromTheLfPathTakesTheNewBandsCorrection) {
    // Frames keep flowing between the records, so the retune itself must bring the channel
    // correction of the new path along (the LF path's correction read 1 dB low up here).
    Tone(11.5e6, -30.0);
    ASSERT_EQ(CONFIG_SetCenterFreq(10e6), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(-10.0), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(5e6), 0);
    EXPECT_NEAR(Acquire(65536).levelDbm, -30.0, 0.5);
    Tone(6.1e9 - 12e6, -60.0);
    ASSERT_EQ(CONFIG_SetCenterFreq(6.1e9), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(-50.0), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
    const Measured m = Acquire(65536);
    EXPECT_NEAR(m.offsetHz, -12e6, 10.0);
    EXPECT_NEAR(m.levelDbm, -60.0, 0.2);
}
