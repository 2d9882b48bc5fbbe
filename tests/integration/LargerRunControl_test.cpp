// Run control on an emulated larger-series unit with its factory calibration, through the public
// header: retuning while the unit runs (across the RF paths and onto the LF path), switching the
// external frequency reference on and off, and a disconnect while running.

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/IQRecord.h"
#include "support/LargerCalibration.h"
#include "support/ToneMeasure.h"

namespace {

using Cplx = std::complex<double>;
using oxv_test::Measured;
using oxv_test::StrongestTone;

oxv_emu::InstrumentDescription Unit() {
    auto d = oxv_emu::Larger("C032012");
    d.model = "OXV212A";
    // The block is built from d.model, so the model has to be assigned before this line.
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock(d.model, d.productText, d.serialNumber, d.optionsText);
    d.boardVersion = 3;
    d.options.hfHardware = true;
    d.options.trackingGenerator = false;
    // Tones on the LF path, the low-IF and the high-IF path.
    d.rfScene = oxv_emu::RfScene{{{10.1e6, -25.0, 0.0}, {1.0001e9, -20.0, 0.0}, {5.0052e9, -30.0, 0.0}}, -160.0};
    return d;
}

// The calibration image is built once for the suite and copied into the description of each test's
// own unit. Every test therefore starts from a freshly plugged, freshly connected instrument with
// the same flash contents.
class LargerRunControl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DEVICE_Disconnect();
        image = std::make_unique<oxv_emu::FlashImage>(oxv_test::LargerCalibrationImage(Unit()));
    }
    static void TearDownTestSuite() { image.reset(); }

    // The result of the first disconnect is ignored because there may be no device to drop. The
    // image goes into the description before Plug, which is where the unit gets it. The 40 MHz
    // bandwidth reaches 20 MHz either side of the centre, enough for the tone that sits 5.2 MHz
    // off.
    void SetUp() override {
        DEVICE_Disconnect();
        auto d = Unit();
        d.flashImages.push_back(*image);
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
    }
    // Disconnects while the emulator member still exists; the checks after it then cover the whole
    // session, including the disconnect itself.
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_FALSE(unit->Running());
        EXPECT_TRUE(usb.Misuse().empty());
        EXPECT_TRUE(unit->ProtocolErrors().empty());
    }

    // Tunes (the unit may be running) and measures the strongest tone of one record.
    Measured Read(double centre, double ref) {
        // The -999 dBm start value survives a failed tuning or an empty record. It fails the
        // callers' level check even where the expected offset is 0, as in the last step.
        Measured m{0.0, -999.0};
        // ASSERT_* returns from the enclosing function without a value, so it cannot stand
        // directly in a function returning Measured. Inside the lambda, a failure leaves only the
        // lambda and m is still returned.
        [&] {
            constexpr int kLength = 1 << 17;
            ASSERT_EQ(CONFIG_SetCenterFreq(centre), 0);
            ASSERT_EQ(CONFIG_SetReferenceLevel(ref), 0);
            const oxv_test::IQRecord r = oxv_test::AcquireIQRecord(kLength);
            if (r.samples.empty()) return;
            EXPECT_EQ(r.acqStatus, 0u) << "overrange, unlock or a gap in the record";
            m = StrongestTone(r.samples, r.rate);
        }();
        return m;
    }

    static inline std::unique_ptr<oxv_emu::FlashImage> image;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

// offsetHz is the scene tone minus the centre: 5.0052 GHz seen from 5 GHz gives 5.2 MHz. levelDbm
// is the tone's level in the scene, and ref stands 10 dB above it in each step.
struct Step {
    double centre;
    double ref;
    double offsetHz;
    double levelDbm;
};
// Low IF, high IF, the LF path, and back to the RF path.
const Step kSteps[] = {{1e9, -10.0, 100e3, -20.0},
                       {5e9, -20.0, 5.2e6, -30.0},
                       {10e6, -15.0, 100e3, -25.0},
                       {1.0001e9, -10.0, 0.0, -20.0}};

TEST_F(LargerRunControl, RetuningWhileRunningFollowsTheNewCentreOnEveryPath) {
    ASSERT_EQ(DEVICE_Run(), 0);
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.centre);
        // Checked at the top of each pass, so from the second pass on it shows that the previous
        // retune and acquisition left the unit running.
        bool running = false;
        ASSERT_EQ(DEVICE_GetEnable(&running), 0);
        ASSERT_TRUE(running);
        const Measured m = Read(s.centre, s.ref);
        EXPECT_NEAR(m.offsetHz, s.offsetHz, 10.0);
        EXPECT_NEAR(m.levelDbm, s.levelDbm, 0.5);
        double tuned = 0.0;
        ASSERT_EQ(CONFIG_GetCenterFreq(&tuned), 0);
        EXPECT_EQ(tuned, s.centre);
    }
    ASSERT_EQ(DEVICE_Stop(), 0);
    EXPECT_FALSE(unit->Running());
}

TEST_F(LargerRunControl, ExternalReferenceOnAndOff) {
    ASSERT_EQ(DEVICE_Run(), 0);
    for (bool external : {true, false, true, false}) {
        SCOPED_TRACE(external);
        ASSERT_EQ(CONFIG_SetExternalRefEnable(external), 0);
        // Preset to the opposite value, so a getter that succeeds without writing its output is
        // caught.
        bool on = !external;
        ASSERT_EQ(CONFIG_GetExternalRefEnable(&on), 0);
        EXPECT_EQ(on, external);
        EXPECT_EQ((unit->Register(20) & 1u) != 0, external) << "the unit's reference select";
        FREQREF_SOURCE source{};
        ASSERT_EQ(CONFIG_GetFrequencyReferenceSource(&source), 0);
        EXPECT_EQ(source == FRS_EXTREF, external);
        // Alternates between 5 GHz (external) and 1 GHz (internal), so each switch of the
        // reference is followed by a real retune.
        const Step& s = kSteps[external ? 1 : 0];
        const Measured m = Read(s.centre, s.ref);
        EXPECT_NEAR(m.offsetHz, s.offsetHz, 10.0);
        EXPECT_NEAR(m.levelDbm, s.levelDbm, 0.5);
    }
    ASSERT_EQ(DEVICE_Stop(), 0);
}

TEST_F(LargerRunControl, DisconnectWhileRunningStopsTheUnitAndItConnectsAgain) {
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    // The acquisition of 1,048,576 samples is started and never waited for, so the disconnect
    // below meets a pending request as well as a running unit.
    ASSERT_EQ(IQBLK_SetIQRecordLength(1 << 20), 0);
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);  // a record under way
    EXPECT_TRUE(unit->Running());
    ASSERT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_FALSE(unit->Running());
    double centre = 0.0;
    // With the device object gone, configuration, data and run calls alike return 101.
    EXPECT_EQ(CONFIG_GetCenterFreq(&centre), 101);
    bool ready = true;
    EXPECT_EQ(IQBLK_WaitForIQDataReady(10, &ready), 101);
    EXPECT_EQ(DEVICE_Run(), 101);

    ASSERT_EQ(DEVICE_Connect(0), 0);
    // SetUp set the bandwidth for the first connection only, so it is set again before the tone
    // 5.2 MHz off centre is measured.
    ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
    const Measured m = Read(5e9, -20.0);
    EXPECT_NEAR(m.offsetHz, 5.2e6, 10.0);
    EXPECT_NEAR(m.levelDbm, -30.0, 0.5);
}

}  // namespace

namespace {

// Every described unit, with and without tracking generator, connects without calibration
// files and reports its model, top frequency and generator; a tone reads at its frequency at the
// unit's top centre (the microwave front end on the units that have one).
TEST(LargerUnits, EachDescribedUnitConnects) {
    using oxv_emu::LargerRange;
    struct Case {
        LargerRange range;
        double maxCentre;
    };
    // Counts across both loops, giving each of the twelve units its own serial number.
    int serial = 0;
    for (const Case& c : {Case{LargerRange::Max3GHz, 3e9}, Case{LargerRange::Max7_5GHz, 7.5e9},
                          Case{LargerRange::Max13_6GHz, 13.6e9}, Case{LargerRange::Max18GHz, 18e9},
                          Case{LargerRange::Max26_5GHz, 26.5e9}, Case{LargerRange::Max31_8GHz, 31.8e9}}) {
        for (bool generator : {false, true}) {
            DEVICE_Disconnect();
            oxv_emu::UsbEmulator usb;
            auto d = oxv_emu::LargerUnit(c.range, generator, 7, "C53000" + std::to_string(serial++));
            // Staying 50 MHz below the maximum keeps the whole 40 MHz span in range: for 3 GHz the
            // centre is 2.95 GHz, the span ends at 2.97 GHz and the tone lies at 2.951 GHz.
            const double top = c.maxCentre - 50e6;
            d.rfScene = oxv_emu::RfScene{{{top + 1e6, -20.0, 0.0}}, -160.0};
            SCOPED_TRACE(d.model);
            auto unit = usb.Plug(d);
            ASSERT_EQ(DEVICE_Connect(0), 0);
            char model[256] = {};
            EXPECT_EQ(DEVICE_GetNomenclature(model), 0);
            EXPECT_EQ(std::string(model), d.model);
            double maxCentre = 0.0;
            EXPECT_EQ(CONFIG_GetMaxCenterFreq(&maxCentre), 0);
            EXPECT_EQ(maxCentre, c.maxCentre);
            bool installed = !generator;
            EXPECT_EQ(TRKGEN_GetHwInstalled(&installed), 0);
            EXPECT_EQ(installed, generator);

            ASSERT_EQ(CONFIG_SetCenterFreq(top), 0);
            ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
            const oxv_test::IQRecord r = oxv_test::AcquireIQRecord(1 << 16);
            ASSERT_FALSE(r.samples.empty());
            EXPECT_NEAR(StrongestTone(r.samples, r.rate).offsetHz, 1e6, 10.0);
            // The emulator is local to this pass, so the library has to let go of the unit before
            // the scope ends.
            EXPECT_EQ(DEVICE_Disconnect(), 0);
            EXPECT_TRUE(usb.Misuse().empty());
        }
    }
}

}  // namespace
