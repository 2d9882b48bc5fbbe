// Larger-series units of every LO hardware generation, with and without the microwave front
// end, through the public header: a tone 100 kHz above the centre reads 100 kHz above it in
// the IQ record, on the LF path, on both first IFs and in the front end's bands on either side
// of the doubled LO1 (the mirrored side is put right by the data inversion). The emulated
// instrument decodes its synthesizers and switches from what the library writes, so a wrong
// chip word, band or inversion shows up as a missing or mirrored tone.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/IQRecord.h"
#include "support/ToneMeasure.h"

namespace {

using oxv_emu::LargerRange;
using oxv_test::Measured;

struct Unit {
    const char* name;
    LargerRange range;
    std::uint8_t boardVersion;
    int loRevision;
    double maxCentre;           // 0: not checked
    int frontEndBoardCode = -1;  // -1: the range's own
};

struct Centre {
    double hz;
    bool mfc;
    double lo1Multiplier;  // in the front end
    bool inverted;         // the data inversion the plan needs
};

class LargerLoRevisions : public ::testing::Test {
protected:
    void Plug(const Unit& u) {
        DEVICE_Disconnect();
        if (unit) usb.Unplug(unit);
        oxv_emu::InstrumentDescription d = oxv_emu::LargerUnit(u.range, true, u.boardVersion, "C51005" + std::to_string(u.loRevision));
        if (u.frontEndBoardCode >= 0) d.frontEndBoardRevision = static_cast<std::uint8_t>(u.frontEndBoardCode);
        d.rfScene = oxv_emu::RfScene{{}, -160.0};
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
    }

    Measured Acquire(int length) {
        Measured m{0.0, -999.0};
        [&] {
            const oxv_test::IQRecord r = oxv_test::AcquireIQRecord(length);
            if (r.samples.empty()) return;
            EXPECT_EQ(r.acqStatus & ~1u, 0u) << "unlock or a gap in the record";
            m = oxv_test::StrongestTone(r.samples, r.rate);
        }();
        return m;
    }

    void ToneReadsAtItsFrequency(const Unit& u, const Centre& c) {
        SCOPED_TRACE(testing::Message() << u.name << " at " << c.hz / 1e9 << " GHz");
        unit->SetRfScene(oxv_emu::RfScene{{{c.hz + 100e3, -20.0, 0.3}}, -160.0});
        ASSERT_EQ(CONFIG_SetCenterFreq(c.hz), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
        ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
        const Measured m = Acquire(65536);
        EXPECT_NEAR(c.hz + m.offsetHz, c.hz + 100e3, 10.0);
        EXPECT_GT(m.levelDbm, -40.0) << "the tone, not noise";

        const oxv_emu::LargerRfState s = unit->With([](oxv_emu::DeviceModel& d) { return d.LargerSignalPath()->State(); });
        EXPECT_EQ(s.loRevision, u.loRevision);
        EXPECT_EQ(s.mfc.active, c.mfc);
        if (c.mfc) {
            EXPECT_EQ(s.mfc.lo1Multiplier, c.lo1Multiplier);
        }
        EXPECT_EQ(s.dataInversion, c.inverted);
        const std::uint16_t lock = unit->Register(0x16);
        EXPECT_EQ(lock & 0x0006, 0x0006) << "LO1 and LO2 locked";
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

// Centres of the 32 GHz band plan: the LF path, the high and low first IF, a front-end band
// above the doubled LO1 (mirrored) and one below it (upright).
const Centre kCentres[] = {{10e6, false, 0, false}, {1e9, false, 0, true},   {5e9, false, 0, true},
                           {7e9, false, 0, true},   {12e9, true, 2, true},   {24e9, true, 2, false}};

TEST_F(LargerLoRevisions, ToneReadsAtItsFrequencyOnEveryLoGeneration) {
    for (const Unit& u : {Unit{"revision 0 (board 5)", LargerRange::Max26_5GHz, 5, 0, 26.5e9},
                          Unit{"revision 1 (board 7)", LargerRange::Max31_8GHz, 7, 1, 31.8e9},
                          Unit{"revision 2 (board 9)", LargerRange::Max26_5GHz, 9, 2, 26.5e9}}) {
        Plug(u);
        if (HasFatalFailure()) return;
        double maxCentre = 0.0;
        ASSERT_EQ(CONFIG_GetMaxCenterFreq(&maxCentre), 0);
        EXPECT_EQ(maxCentre, u.maxCentre) << u.name;
        for (const Centre& c : kCentres) ToneReadsAtItsFrequency(u, c);
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
}

// The other band plans: the 18 GHz plan (bands chosen by index), and the characterisation plan
// of front-end boards of revision 0, whose filter registers the library writes directly and
// whose lowest band takes LO1 undoubled.
TEST_F(LargerLoRevisions, EighteenGigahertzAndCharacterisationPlans) {
    struct Case {
        Unit unit;
        std::vector<Centre> centres;
    };
    for (const Case& k : {Case{{"18 GHz plan (board 8)", LargerRange::Max18GHz, 8, 1, 0}, {{12e9, true, 2, true}, {17e9, true, 2, true}}},
                          Case{{"characterisation plan (board 9)", LargerRange::Max13_6GHz, 9, 2, 13.6e9, 0},
                               {{8e9, true, 1, true}, {12e9, true, 2, true}}}}) {
        Plug(k.unit);
        if (HasFatalFailure()) return;
        for (const Centre& c : k.centres) ToneReadsAtItsFrequency(k.unit, c);
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
}

}  // namespace

namespace {

// A synthesizer that does not lock: the library's lock wait on the instrument finds the latched
// loss and the run reports it; once the synthesizer locks again the same tuning runs.
TEST_F(LargerLoRevisions, SynthesizerThatDoesNotLockFailsTheRun) {
    struct Case {
        Unit unit;
        int lo;                // 1 LO1, 2 LO2, 3 the LO1 reference clock
        std::uint16_t detect;  // its lock-detect bits in register 22
        std::uint16_t loss;    // its sticky loss bit
    };
    for (const Case& k : {Case{{"revision 1 (board 7)", LargerRange::Max7_5GHz, 7, 1, 0}, 3, 0x0400, 0x0800},
                          Case{{"revision 2 (board 9)", LargerRange::Max7_5GHz, 9, 2, 0}, 2, 0x0004, 0x0040},
                          Case{{"revision 2 (board 9)", LargerRange::Max7_5GHz, 9, 2, 0}, 1, 0x0012, 0x0020}}) {
        SCOPED_TRACE(testing::Message() << k.unit.name << ", synthesizer " << k.lo);
        Plug(k.unit);
        if (HasFatalFailure()) return;
        unit->With([&](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(k.lo, std::nan("")); });
        constexpr ReturnStatus kLockFailed = 3009;
        EXPECT_EQ(CONFIG_SetCenterFreq(2e9), kLockFailed);
        EXPECT_EQ(DEVICE_Run(), kLockFailed);
        EXPECT_EQ(unit->Register(0x16) & (k.detect | k.loss), k.loss);
        DEVICE_Stop();
        unit->With([](oxv_emu::DeviceModel& m) { m.ClearLoFaults(); });
        ASSERT_EQ(CONFIG_SetCenterFreq(2.1e9), 0);
        EXPECT_EQ(DEVICE_Run(), 0);
        EXPECT_EQ(DEVICE_Stop(), 0);
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
}

}  // namespace
