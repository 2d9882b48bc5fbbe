// Levels on emulated larger-series units, end to end through the public header: the unit's
// calibration files in its flash file system (written by the library's own constant writers,
// from the unit's emulated levels), the calibration error string, a tone's level at the LF path
// and across the RF path, flatness across the IF band, ADC overrange, and the built-in
// normalization source's tones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <numbers>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "emulator/LargerLevels.h"
#include "support/IQRecord.h"
#include "support/LargerCalibration.h"
#include "support/ToneMeasure.h"

namespace {

using Cplx = std::complex<double>;
using oxv_test::Measured;
using oxv_test::StrongestTone;
namespace l = oxv_emu::larger;

// A 7.5 GHz unit (HF hardware) and a 3 GHz one, both of LO hardware revision 0, with or without
// tracking generator.
oxv_emu::InstrumentDescription Unit(const std::string& model, const std::string& serial, bool generator = false) {
    auto d = oxv_emu::Larger(serial);
    d.model = model;
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock(model, d.productText, d.serialNumber, d.optionsText);
    d.boardVersion = 3;
    d.options.hfHardware = model != "OXV211A";
    d.options.trackingGenerator = generator;
    d.rfScene = oxv_emu::RfScene{{}, -160.0};
    return d;
}

// A 26.5 GHz unit: the microwave front end on its 32 GHz band plan.
oxv_emu::InstrumentDescription FrontEndUnit(const std::string& serial) {
    auto d = oxv_emu::LargerUnit(oxv_emu::LargerRange::Max26_5GHz, false, 3, serial);
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock(d.model, d.productText, d.serialNumber, d.optionsText);
    d.rfScene = oxv_emu::RfScene{{}, -160.0};
    return d;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class LargerLevels : public ::testing::Test {
protected:
    // Calibration images are made on private units before the test's own unit is plugged.
    static void SetUpTestSuite() {
        DEVICE_Disconnect();
        for (const auto& d : Units()) images[d.serialNumber] = oxv_test::LargerCalibrationImage(d);
    }
    static std::vector<oxv_emu::InstrumentDescription> Units() {
        return {Unit("OXV212A", "C030012"), Unit("OXV211A", "C030011"), Unit("OXV212A", "C030112", true),
                FrontEndUnit("C030233")};
    }
    static std::string Serial(const std::string& model) { return model == "OXV211A" ? "C030011" : "C030012"; }

    // A fresh bus with just this unit (calibration images may be made between plugs).
    void Plug(oxv_emu::InstrumentDescription d, bool calibrated = true) {
        DEVICE_Disconnect();
        if (calibrated) d.flashImages.push_back(images.at(d.serialNumber));
        desc = d;
        unit.reset();
        usb.reset();
        usb = std::make_unique<oxv_emu::UsbEmulator>();
        unit = usb->Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        if (usb) {
            EXPECT_TRUE(usb->Misuse().empty());
        }
    }
    void Tone(double hz, double dbm) { unit->SetRfScene(oxv_emu::RfScene{{{hz, dbm, 0.4}}, -160.0}); }
    std::string ErrorString() {
        char text[4000] = {};
        EXPECT_EQ(GetCalibConstantFilesErrorString(text, sizeof text), 0);
        return text;
    }

    // Tunes, acquires 1 M samples at 40 MHz and measures the strongest tone.
    Measured Acquire(double centre, double ref) {
        Measured m{0.0, -999.0};
        [&] {
            constexpr int kLength = 1'000'000;
            ASSERT_EQ(CONFIG_SetCenterFreq(centre), 0);
            ASSERT_EQ(CONFIG_SetReferenceLevel(ref), 0);
            ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
            oxv_test::IQRecord r;
            oxv_test::AcquireIQRecordInto(kLength, r);
            if (r.samples.empty()) return;
            acqStatus = r.acqStatus;
            record = std::move(r.samples);
            sampleRate = r.rate;
            m = StrongestTone(record, sampleRate);
        }();
        return m;
    }

    // Level (dBm) of the last record's tone at `offsetHz` from the centre.
    double LevelAt(double offsetHz) const {
        Cplx sum = 0;
        for (std::size_t i = 0; i < record.size(); ++i) {
            sum += record[i] * std::polar(1.0, -2.0 * std::numbers::pi * offsetHz * static_cast<double>(i) / sampleRate);
        }
        return 20.0 * std::log10(std::abs(sum) / static_cast<double>(record.size())) + 10.0;
    }

    // What the unit's own levels make of a tone at `rfHz` in the path the library set up,
    // against a unit with the nominal levels: what an uncalibrated reading is off by.
    double EmulatedDeviationDb(double rfHz) {
        return unit->With([&](oxv_emu::DeviceModel& m) {
            const l::UnitLevels own = m.LargerSignalPath()->Unit();
            const double actual = m.LargerSignalPath()->ResponseAt(rfHz)->gainDb;
            m.SetLargerUnitLevels(l::IdealUnit());
            const double nominal = m.LargerSignalPath()->ResponseAt(rfHz)->gainDb;
            m.SetLargerUnitLevels(own);
            return actual - nominal;
        });
    }

    static inline std::map<std::string, oxv_emu::FlashImage> images;
    std::unique_ptr<oxv_emu::UsbEmulator> usb;
    oxv_emu::InstrumentDescription desc;
    std::shared_ptr<oxv_emu::Instrument> unit;
    unsigned acqStatus = 0;
    std::vector<Cplx> record;
    double sampleRate = 0.0;
};

TEST_F(LargerLevels, EachUnitConnectsAndNamesEveryMissingOrDamagedFileOnItsOwnLine) {
    for (const auto& d : Units()) {
        SCOPED_TRACE(d.serialNumber);
        Plug(d);
        EXPECT_EQ(ErrorString(), "") << "every file present and sound";

        // Half the files left out, the other half damaged: each named once, on its own line,
        // and the unit still connects.
        const auto files = oxv_test::LargerCalibrationFiles(d);
        ASSERT_GE(files.size(), 11u);
        oxv_test::LargerCalibrationOptions options;
        std::multiset<std::string> expected;
        for (std::size_t i = 0; i < files.size(); ++i) {
            (i % 2 == 0 ? options.omit : options.damage).insert(files[i].flashName);
            // (The front end's five CW tables make one constant.)
            if (expected.count(files[i].description) == 0) expected.insert(files[i].description);
        }
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        unit.reset();
        usb.reset();
        auto broken = d;
        broken.flashImages.push_back(oxv_test::LargerCalibrationImage(d, options));
        Plug(broken, false);
        const auto lines = Lines(ErrorString());
        EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), expected);
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
    Plug(Unit("OXV212A", Serial("OXV212A")));
}

TEST_F(LargerLevels, CalibratedToneReadsTrueFromTheLfPathToSevenGigahertz) {
    Plug(Unit("OXV212A", Serial("OXV212A")));
    for (double centre : {10e6, 1e9, 5e9, 7e9}) {
        for (double ref : {0.0, -30.0}) {
            SCOPED_TRACE(testing::Message() << centre << " Hz, reference level " << ref << " dBm");
            Tone(centre + 100e3, -20.0);
            const Measured m = Acquire(centre, ref);
            EXPECT_NEAR(m.offsetHz, 100e3, 10.0);
            EXPECT_NEAR(m.levelDbm, -20.0, 0.5);
            EXPECT_EQ(acqStatus, 0u);
        }
    }
}

TEST_F(LargerLevels, CalibratedToneReadsTrueThroughTheMicrowaveFrontEnd) {
    Plug(FrontEndUnit("C030233"));
    EXPECT_EQ(ErrorString(), "");
    // 12 GHz lies below the doubled LO1 (the spectrum mirrored, IQ swapped), 24 GHz above it.
    double largest = 0.0;
    for (double centre : {12e9, 24e9}) {
        for (double ref : {0.0, -30.0}) {
            SCOPED_TRACE(testing::Message() << centre << " Hz, reference level " << ref << " dBm");
            Tone(centre + 100e3, -20.0);
            const Measured m = Acquire(centre, ref);
            EXPECT_NEAR(m.offsetHz, 100e3, 10.0) << "the tone on its own side of the centre";
            EXPECT_NEAR(m.levelDbm, -20.0, 0.5);
            EXPECT_EQ(acqStatus, 0u);
            largest = std::max(largest, std::abs(EmulatedDeviationDb(centre + 100e3)));
        }
    }
    EXPECT_GT(largest, 0.1) << "the front end departs from its design gain, so the test can tell";
}

TEST_F(LargerLevels, WithoutCalibrationFilesAReadingIsOffByTheUnitsOwnDeviationOnly) {
    Plug(Unit("OXV212A", Serial("OXV212A")), false);
    EXPECT_EQ(Lines(ErrorString()).size(), oxv_test::LargerCalibrationFiles(desc).size());
    double largest = 0.0;
    for (double centre : {10e6, 1e9, 5e9, 7e9}) {
        for (double ref : {0.0, -30.0}) {
            SCOPED_TRACE(testing::Message() << centre << " Hz, reference level " << ref << " dBm");
            Tone(centre + 100e3, -20.0);
            const Measured m = Acquire(centre, ref);
            const double deviation = EmulatedDeviationDb(centre + 100e3);
            // The library's nominal 20 dB attenuator is 19.9 dB.
            EXPECT_NEAR(m.levelDbm, -20.0 + deviation, 0.15);
            largest = std::max(largest, std::abs(deviation));
        }
    }
    EXPECT_GT(largest, 0.1) << "the unit departs from the nominal levels, so the test can tell";
}

TEST_F(LargerLevels, TonesAcrossTheIfBandReadFlat) {
    Plug(Unit("OXV212A", Serial("OXV212A")));
    const std::vector<double> offsets{-18e6, -12e6, -6e6, 0.1e6, 6e6, 12e6, 18e6};
    oxv_emu::RfScene scene{{}, -160.0};
    for (double offset : offsets) scene.tones.push_back({1e9 + offset, -25.0, offset / 1e6});
    unit->SetRfScene(scene);
    (void)Acquire(1e9, 0.0);
    std::vector<double> levels;
    for (double offset : offsets) levels.push_back(LevelAt(offset));
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_LT(*high - *low, 0.3);
    EXPECT_NEAR(*low, -25.0, 0.5);
}

TEST_F(LargerLevels, ClippingAtTheAdcSetsTheOverrangeBit) {
    Plug(Unit("OXV212A", Serial("OXV212A")));
    Tone(1e9 + 100e3, 0.0);
    (void)Acquire(1e9, -30.0);
    EXPECT_NE(acqStatus & IQBLK_STAT_INPUT_OVERRANGE, 0u);
    // (A new centre: frames made before the scene changed are not taken for the new record.)
    Tone(1e9 + 100e3, -40.0);
    (void)Acquire(1.001e9, -30.0);
    EXPECT_EQ(acqStatus & IQBLK_STAT_INPUT_OVERRANGE, 0u);
}

TEST_F(LargerLevels, NormalizationSourceTonesReplaceTheInputAtTheirOwnLevels) {
    Plug(Unit("OXV212A", Serial("OXV212A")));
    const l::UnitLevels own = l::UnitFor(Serial("OXV212A"));
    Tone(1e9, -20.0);  // the RF input's tone must not get through while the source is switched in
    struct Case {
        int configuration;
        double centre;
        double level;
    };
    for (const Case& k : {Case{1, 10e6, own.source10MHzDbm}, Case{2, 112e6, own.source112MHzDbm}}) {
        SCOPED_TRACE(k.configuration);
        ASSERT_EQ(CAL_GP_ConfigureNormSource(k.configuration), 0);
        Tone(k.centre + 200e3, -20.0);
        const Measured m = Acquire(k.centre, 0.0);
        EXPECT_NEAR(m.offsetHz, 0.0, 10.0);
        EXPECT_NEAR(m.levelDbm, k.level, 0.5);
    }
    ASSERT_EQ(CAL_GP_ConfigureNormSource(0), 0);
    const Measured m = Acquire(112e6, -10.0);
    EXPECT_NEAR(m.offsetHz, 200e3, 10.0) << "the RF input again";
    EXPECT_NEAR(m.levelDbm, -20.0, 0.5);
}

}  // namespace
