// LO1's calibration on emulated larger-series units, judged from the chip words the emulator
// decodes: the VCO table in flash preselects the ADF5355's VCO instead of letting it calibrate
// itself, the LO1 output-power table sets the output level of the ADF5355 (board 5) and of the
// LMX2594 (board 9), and a unit without those tables tunes with the nominal settings.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "emulator/LargerRf.h"
#include "emulator/LargerVco.h"
#include "support/LargerCalibration.h"

namespace {

namespace l = oxv_emu::larger;
using Options = oxv_test::LargerCalibrationOptions;

constexpr std::uint32_t kSelectLo1 = 1u << 6;

oxv_emu::InstrumentDescription Unit(std::uint8_t board, const char* serial) {
    auto d = oxv_emu::Larger(serial);
    d.model = "OXV212A";
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock(d.model, d.productText, d.serialNumber, d.optionsText);
    d.boardVersion = board;
    d.options.hfHardware = true;
    return d;
}

// Board 5's LO1 (the ADF5355 on its own loop) for centre frequencies of 1 GHz, 1.08 GHz and
// 1.4 GHz on the high first IF: 5.62, 5.7 and 6.02 GHz. The table selects a VCO at the first
// two and none (core 0) at the third. (A frequency tuned once is cached from the chip's
// read-back after it locked: the cases use frequencies the connection has not tuned.)
const Options::Lo1VcoRow kVcoRows[] = {{5.62e9, 3, 0x5A, 9}, {5.7e9, 2, 17, 12}, {6.02e9, 0, 40, 4}};
// Output levels in dBm by row start: +2 dBm from 3.4 GHz, +5 dBm from 5.65 GHz.
const Options::Lo1LevelRow kAdfLevels[] = {{3.4e9, 2, 0}, {5.65e9, 5, 0}};
// The LMX2594's codes: OUTA_PWR 40 and OUT_ISEL 2 up to 7 GHz, 22 and 1 above.
const Options::Lo1LevelRow kLmxLevels[] = {{4.62e9, 40, 2}, {7e9, 22, 1}};

enum Image { kAdfCalibrated, kAdfPlain, kLmxCalibrated, kLmxPlain };

class LargerLoCalibration : public ::testing::Test {
protected:
    static oxv_emu::InstrumentDescription Description(Image which) {
        return which == kAdfCalibrated || which == kAdfPlain ? Unit(5, "C050067") : Unit(9, "C090067");
    }
    static void SetUpTestSuite() {
        DEVICE_Disconnect();
        Options adf;
        adf.lo1Vco.assign(std::begin(kVcoRows), std::end(kVcoRows));
        adf.lo1OutputPower.assign(std::begin(kAdfLevels), std::end(kAdfLevels));
        Options lmx;
        lmx.lo1OutputPower.assign(std::begin(kLmxLevels), std::end(kLmxLevels));
        images = std::make_unique<std::map<Image, oxv_emu::FlashImage>>();
        (*images)[kAdfCalibrated] = oxv_test::LargerCalibrationImage(Description(kAdfCalibrated), adf);
        (*images)[kAdfPlain] = oxv_test::LargerCalibrationImage(Description(kAdfPlain));
        (*images)[kLmxCalibrated] = oxv_test::LargerCalibrationImage(Description(kLmxCalibrated), lmx);
        (*images)[kLmxPlain] = oxv_test::LargerCalibrationImage(Description(kLmxPlain));
    }
    static void TearDownTestSuite() { images.reset(); }

    void Connect(Image which) {
        DEVICE_Disconnect();
        auto d = Description(which);
        d.flashImages.push_back(images->at(which));
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
        if (unit) {
            EXPECT_TRUE(unit->ProtocolErrors().empty());
        }
    }

    // Tunes with empty logs, so that the words seen are this tuning's.
    void Tune(double centre) {
        unit->ClearLogs();
        ASSERT_EQ(CONFIG_SetCenterFreq(centre), 0);
    }
    oxv_emu::LargerRfState State() {
        return unit->With([](oxv_emu::DeviceModel& m) { return m.LargerSignalPath()->State(); });
    }
    // The ADF5355's register-11 words and whether any register-0 word started its own VCO
    // calibration, since the logs were cleared.
    std::vector<l::VcoChoice> Register11() const {
        std::vector<l::VcoChoice> out;
        for (std::uint32_t w : unit->SpiWords(kSelectLo1)) {
            if ((w & 0xFu) == 11) out.push_back(l::Adf5355Register11Choice(w));
        }
        return out;
    }
    bool VcoCalibrationStarted() const {
        for (std::uint32_t w : unit->SpiWords(kSelectLo1)) {
            if (l::Adf5355StartsVcoCalibration(w)) return true;
        }
        return false;
    }

    static inline std::unique_ptr<std::map<Image, oxv_emu::FlashImage>> images;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(LargerLoCalibration, VcoTableInFlashPreselectsTheAdf5355AndTheLevelTableSetsItsPower) {
    Connect(kAdfCalibrated);
    struct Case {
        double centre, lo1;
        l::VcoChoice vco;  // {0, 0, 0}: the chip calibrates its VCO itself
        int powerCode;     // -4, -1, +2, +5 dBm as codes 0 to 3
    };
    const Case cases[] = {
        {1.08e9, 5.7e9, {2, 17, 12}, 3},
        {1e9, 5.62e9, {3, 0x5A, 9}, 2},
        {1.4e9, 6.02e9, {}, 3},  // a row without a VCO selection
        {1.3e9, 5.92e9, {}, 3},  // no row at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        Tune(c.centre);
        ASSERT_NEAR(State().lo1Hz, c.lo1, 0.4e6) << "the table row this case is about";
        const std::vector<l::VcoChoice> reg11 = Register11();
        ASSERT_FALSE(reg11.empty());
        if (c.vco.core != 0) {
            for (const l::VcoChoice& v : reg11) EXPECT_EQ(v, c.vco);
            EXPECT_FALSE(VcoCalibrationStarted());
        } else {
            EXPECT_TRUE(VcoCalibrationStarted());
        }
        EXPECT_EQ(State().lo1Level.power, c.powerCode);
    }
}

TEST_F(LargerLoCalibration, WithoutTheTablesTheAdf5355CalibratesItselfAtMinusOneDbm) {
    Connect(kAdfPlain);
    for (double centre : {1e9, 1.08e9}) {
        SCOPED_TRACE(centre);
        Tune(centre);
        EXPECT_TRUE(VcoCalibrationStarted());
        EXPECT_EQ(State().lo1Level.power, 1);
    }
}

TEST_F(LargerLoCalibration, Lmx2594TakesTheLevelCodesOfTheTableAfterEveryInitialisation) {
    Connect(kLmxCalibrated);
    // Initialisation tuned LO1 with the calibration object in hand.
    EXPECT_EQ(State().lo1Level.power, 40);
    EXPECT_EQ(State().lo1Level.currentSelect, 2);
    Tune(3e9);  // LO1 7.62 GHz: the second row
    ASSERT_GT(State().lo1Hz, 7e9);
    EXPECT_EQ(State().lo1Level.power, 22);
    EXPECT_EQ(State().lo1Level.currentSelect, 1);
    // The debug re-initialisation hands the drivers the calibration object again.
    unit->ClearLogs();
    ASSERT_EQ(DEBUG_Initialize(), 0);
    Tune(1e9);
    EXPECT_EQ(State().lo1Level.power, 40);
    EXPECT_EQ(State().lo1Level.currentSelect, 2);
}

TEST_F(LargerLoCalibration, WithoutTheTableTheLmx2594KeepsItsNominalCodes) {
    Connect(kLmxPlain);
    Tune(1e9);
    EXPECT_EQ(State().lo1Level.power, 31);
    EXPECT_EQ(State().lo1Level.currentSelect, 3);  // below 8 GHz
}

}  // namespace
