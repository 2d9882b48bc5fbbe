// The compact factory calibration steps and the calibration test bench on a connected emulated
// compact instrument: the set-up steps' index ranges, the LF power adjustment, constants read
// from files, the gain-normalization dump, and the bench's tests that check the stored data.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/IQConsumer.h"
#include "device/DataManager.h"
#include "device/NeutralProductObjects.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/Matrix.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"
#include "oxv100/Calib100Bench.h"
#include "oxv100/Calibration100.h"
#include "oxv100/CalibrationTest.h"
#include "oxv100/DataManager100.h"
#include "oxv100/HW100.h"
#include "support/TempDir.h"

namespace {

using namespace OXV100_API;
using OXV_API::cDataManager;

// Drives the factory calibration steps and bench tests through the calibration object while an
// emulated compact unit plays the hardware. Each test gets a fresh temporary engineering
// directory, a plugged emulator and a connected data manager; the emulator's RF state, command
// logs and block store then show what reached the instrument. Files named under c:\temp are looked
// up through the engineering directory. One test swaps in a calibration with rounded attenuator
// data, installed by its own product factory.
class CalibrationSteps100 : public ::testing::Test {
protected:
    // Order matters: the directory is redirected before anything is written, and the unit is
    // plugged before Connect looks for it. The cast gives null for another calibration type, which
    // ends the set-up there.
    void SetUp() override {
        DSPL::EngineeringDir::Set(dir.path());
        unit = usb.Plug(oxv_emu::Compact("B330033"));
        cDataManager::create();
        device = cDataManager::use();
        ASSERT_EQ(device->Connect(0, true), 0);
        cal = dynamic_cast<cCalibration100*>(device->getCalibration());
        ASSERT_NE(cal, nullptr);
        cal->SetCaptureWaitMsForTesting(30000);
    }
    // Runs before the fixture's members are destroyed, so the data manager goes while the emulator
    // still exists. The factory is reset here because one test installs its own and an assertion
    // may end that test early.
    void TearDown() override {
        cDataManager::destroy();
        cDataManager::SetProductFactoryForTesting(nullptr);
        DSPL::EngineeringDir::Set({});
    }
    std::filesystem::path Engineering(const char* name) const { return DSPL::EngineeringDir::PathFor(name); }
    std::string Read(const std::filesystem::path& p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    cDataManager* device = nullptr;
    cCalibration100* cal = nullptr;
};

TEST_F(CalibrationSteps100, SetUpStepsAcceptTheirIndexRangeOnly) {
    struct Case {
        const char* step;
        ReturnStatus (cCalibration100::*call)(int);
        // Indexes run from 0 to lastValid inclusive, so 31 means 32 IF VGA settings. Both ends are
        // tried, and one step beyond each.
        int lastValid;
    } cases[] = {{"IF VGA", &cCalibration100::CalRFSP_SetHWConfigurationForIFVgaCal, 31},
                 {"LF VGA", &cCalibration100::CalLFSP_SetHWConfigurationForLFVgaCal, 45},
                 {"RF attenuator", &cCalibration100::CalRFSP_SetHWConfigurationForRFAttenuatorCal, 8},
                 {"RF gain", &cCalibration100::CalRFSP_SetHWConfigurationForRFGainCal, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ((cal->*c.call)(-1), 302) << c.step;
        EXPECT_EQ((cal->*c.call)(c.lastValid + 1), 302) << c.step;
        EXPECT_EQ((cal->*c.call)(0), 0) << c.step;
        EXPECT_EQ((cal->*c.call)(c.lastValid), 0) << c.step;
    }
    float level = 0.0f;
    EXPECT_EQ(cal->CalRFSP_AdjustRFGainPower(nullptr), 302);
    EXPECT_EQ(cal->CalLFSP_AdjustLFGainPower(false, nullptr), 302);
    // 46 is the first index past the LF VGA range, and the pointer is good, so the index alone
    // causes the refusal.
    EXPECT_EQ(cal->CalLFSP_GetSignalLevelForLFVgaCal(46, &level), 302);
}

TEST_F(CalibrationSteps100, LFSetUpPutsTheVgaSettingOnTheChipAndTheAdjustmentTakesItsGainOff) {
    LFPathGainCalibConstant& lf = cal->Constants().LFPathGain();
    float p = 0.0f;
    ASSERT_EQ(cal->CalLFSP_AdjustLFGainPower(false, &p), 0);
    EXPECT_FLOAT_EQ(p, -static_cast<float>(lf.CalcVgaGain_dB(0.0))) << "before any LF set-up: setting 0";

    ASSERT_EQ(cal->CalLFSP_SetHWConfigurationForLFVgaCal(30), 0);  // 19 dB
    const auto vga = unit->RfState().lfVgaDb;
    ASSERT_TRUE(vga.has_value());
    EXPECT_NEAR(*vga, 19.0, 0.6) << "the chip carries the id's setting";
    p = 0.0f;
    ASSERT_EQ(cal->CalLFSP_AdjustLFGainPower(true, &p), 0);
    // p was zeroed first, so the result is just minus the gain for the nominal 19.0 dB, not for
    // the chip's own value, which may differ by up to 0.6 dB.
    EXPECT_FLOAT_EQ(p, -static_cast<float>(lf.CalcVgaGain_dB(19.0)));
    const auto state = unit->RfState();
    EXPECT_TRUE(state.switches.inputAttenuator);
    EXPECT_FALSE(state.switches.preamp);
    EXPECT_EQ(state.ifVgaDb, 20.0);
}

TEST_F(CalibrationSteps100, ConstantsReadFromFilesByTheirBlockKind) {
    char path[] = "c:\\temp\\tn_rfspRFAttenCC.bin";
    RFPathRFAttenCalibConstant& atten = cal->Constants().RFAtten();
    cal100test::FillRFAtten(atten);
    ASSERT_EQ(cal->SaveCalDataToFile(4, path), 0);
    ASSERT_TRUE(std::filesystem::exists(Engineering(path)));
    // Replaces the filled table with a single 2 GHz frequency, so the gains checked at the end
    // have to come from the recalled file.
    double other[] = {2e9};
    ASSERT_EQ(atten.InitCalibData(1, other), 0);

    EXPECT_EQ(cal->RecallCalDataFromFile(9, path), 302);
    EXPECT_EQ(cal->RecallCalDataFromFile(0, path), 302);
    EXPECT_NE(cal->RecallCalDataFromFile(3, path), 0) << "the IF VGA constant refuses the attenuator's file";
    ASSERT_EQ(cal->RecallCalDataFromFile(4, path), 0);
    EXPECT_NEAR(atten.Gain_dB(6.0, 3e9), cal100test::AttenRelative(6.0, 3e9), 1e-3);
    EXPECT_NEAR(atten.Gain_dB(22.0, 1e9), cal100test::AttenRelative(22.0, 1e9), 1e-3);
}

TEST_F(CalibrationSteps100, GainNormalizationDumpAppendsUpToAMillionBytesThenStartsAnew) {
    const char* name = "c:\\temp\\tn_gainNorm.txt";
    DSPL::MatReal32 m(3, 2);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) m[r][c] = static_cast<float>(r + 0.5 * c);
    }
    // The limit applies to the size before the write: exactly 1,000,000 bytes still grows, one
    // more starts over. Zero means that the file is absent, not empty, and the dump must create
    // it.
    struct Case {
        std::size_t existing;
        bool appended;
    } cases[] = {{1000000, true}, {1000001, false}, {0, true}};
    for (const Case& c : cases) {
        if (c.existing > 0) {
            std::ofstream(Engineering(name), std::ios::binary | std::ios::trunc) << std::string(c.existing, 'x');
        } else {
            std::filesystem::remove(Engineering(name));
        }
        cal->DumpGainNormData(name, m);
        const std::string text = Read(Engineering(name));
        ASSERT_GT(text.size(), 0u);
        if (c.appended) {
            EXPECT_EQ(text.substr(0, c.existing), std::string(c.existing, 'x')) << c.existing;
            EXPECT_GT(text.size(), c.existing);
        } else {
            EXPECT_LT(text.size(), 1000u) << "started anew";
        }
        EXPECT_NE(text.find(" degC\n"), std::string::npos);
        EXPECT_NE(text.find("B330033"), std::string::npos) << "the serial number";
    }
}

// ---- the calibration test bench ----

TEST_F(CalibrationSteps100, BenchTestsOutsideOneToEighteenDoNothing) {
    // Drops the traffic of connecting, so an empty command list speaks for the two calls alone.
    unit->ClearLogs();
    EXPECT_EQ(cal->TestCalibration(0, 0, 0, 0), 0);
    EXPECT_EQ(cal->TestCalibration(19, 0, 0, 0), 0);
    EXPECT_TRUE(unit->Commands().empty());
    EXPECT_EQ(CalibrationTest::Control(), nullptr) << "the bench keeps no calibration object";
}

TEST_F(CalibrationSteps100, BenchEraseTriesEveryBlockAndReportsTheFirstFailure) {
    // Blocks 4 and 6 sit either side of the failing one and 19 is the last, so their absence
    // afterwards shows that erasing went on past the failure to the end. The failed erase counts
    // among the 20.
    for (int id : {4, 6, 19}) {
        unit->With([id](oxv_emu::DeviceModel& m) { m.Blocks().Store(id, std::vector<std::uint8_t>(64, 0x5A)); });
    }
    unit->ClearLogs();
    // The sixth erase (block 5) fails.
    unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, oxv_emu::kCmdEraseBlockData, 1, 5, 1});
    EXPECT_EQ(cal->TestCalibration(1, 0, 0, 0), 3305);
    int erases = 0;
    for (const auto& c : unit->Commands()) erases += c.command == oxv_emu::kCmdEraseBlockData;
    EXPECT_EQ(erases, 20);
    for (int id : {4, 6, 19}) {
        EXPECT_FALSE(unit->With([id](oxv_emu::DeviceModel& m) { return m.Blocks().Load(id).has_value(); })) << id;
    }
}

TEST_F(CalibrationSteps100, BenchProductInformationRoundTrips) {
    ASSERT_EQ(cal->TestCalibration(2, 0, 0, 0), 0);
    char model[256], product[256], serial[256], options[256];
    ASSERT_EQ(device->GetFlashProductInfoData(model, product, serial, options, 256), 0);
    EXPECT_STREQ(model, "Velmorant OXV110 Test Module");
    EXPECT_STREQ(options, "1234-5678-9012");
}

TEST_F(CalibrationSteps100, BenchIFChannelResponseReadsBackWhatItWrote) {
    EXPECT_EQ(cal->TestCalibration(9, 0, 0, 0), 0);
}

TEST_F(CalibrationSteps100, BenchReferenceLevelTableHasAHeaderAndSeventyOneLevelsPerFrequency) {
    ASSERT_EQ(cal->TestCalibration(18, 0, 0, 0), 0);
    std::istringstream in(Read(Engineering("c:\\temp\\tn_refLevelHwSettings.txt")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u * 72u);
    int headers = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        if (i % 72 == 0) {
            ++headers;
            EXPECT_EQ(lines[i].rfind("CF =  ", 0), 0u) << lines[i];
            continue;
        }
        const bool lf = i / 72 == 4;  // the 20 MHz block
        EXPECT_EQ(words.size(), lf ? 2u : 6u) << lines[i];
        // The first row after a header gives -40 and the 71st gives 30, so levels rise in steps of
        // 1.
        EXPECT_EQ(std::stoi(words[0]), -40 + static_cast<int>(i % 72) - 1);
    }
    EXPECT_EQ(headers, 5);
    EXPECT_EQ(lines[4 * 72], "CF =  2.000000e+07");
}

// A calibration that keeps the attenuator table in reduced precision (steps of 1/64 dB).
class CoarseCalibration : public cCalibration100 {
public:
    using cCalibration100::cCalibration100;
    // Rounds the base class's gains in place after the read. Whole dB values are multiples of 1/64
    // and come through unchanged, while 1.01 becomes 65/64 = 1.015625; the error is at most 1/128
    // dB. After a failed read or with a null array nothing is touched.
    ReturnStatus CalRFSP_GetRFAttenuatorData(int row, int* count, float** gains, double** freqs) override {
        const ReturnStatus status = cCalibration100::CalRFSP_GetRFAttenuatorData(row, count, gains, freqs);
        if (status == 0 && *gains != nullptr) {
            for (int i = 0; i < *count; ++i) (*gains)[i] = std::round((*gains)[i] * 64.0f) / 64.0f;
        }
        return status;
    }
};

// The hardware object is built first because the calibration takes a reference to it, and the
// product needs both. Moving the unique_ptrs at the end hands over ownership without changing an
// object's address.
void CoarseProduct(cDataManager& device, OXV_API::Product_e) {
    auto hw = std::make_unique<cHW100>(device, device.getRF());
    auto calibration = std::make_unique<CoarseCalibration>(device, device.getRF(), *hw, *device.getUSBController(),
                                                           *device.getIQConsumer());
    auto product = std::make_unique<DataManager100>(device.getRF(), *hw, *calibration);
    auto diagnostics = std::make_unique<OXV_API::NeutralDiagnostics>(device, device.getRF());
    device.SetProductObjects(std::move(hw), std::move(product), std::move(calibration), std::move(diagnostics));
}

TEST_F(CalibrationSteps100, BenchAttenuatorTestCatchesAReducedPrecisionStore) {
    ASSERT_EQ(cal->TestCalibration(8, 0, 0, 0), 0) << "exact storage passes";

    // The factory is set between destroy and create, so the new manager has it from the start.
    // After destroy the fixture's cal and device pointers are stale: device is fetched again,
    // coarse takes cal's place, and the capture wait is set anew on it.
    cDataManager::destroy();
    cDataManager::SetProductFactoryForTesting(&CoarseProduct);
    cDataManager::create();
    device = cDataManager::use();
    ASSERT_EQ(device->Connect(0, true), 0);
    auto* coarse = dynamic_cast<CoarseCalibration*>(device->getCalibration());
    ASSERT_NE(coarse, nullptr);
    coarse->SetCaptureWaitMsForTesting(30000);
    unit->ClearLogs();
    EXPECT_EQ(coarse->TestCalibration(8, 0, 0, 0), 3004);
    // Rows 0 to 2 pass (whole dB values survive); row 3, the first with a slope, fails: four
    // set-ups were made.
    int attenuatorWrites = 0;
    // The cast just silences the unused variable. The bound is a minimum, so a set-up that writes
    // the attenuator more than once still passes.
    for (std::uint32_t w : unit->SpiWords(1u << 1)) (void)w, ++attenuatorWrites;
    EXPECT_GE(attenuatorWrites, 4);
    // The attenuator stays where the last set-up put it, so finding row 3's setting shows that the
    // bench did not go on to a later row.
    const double last = unit->RfState().rfAttenuationDb;
    EXPECT_EQ(last, coarse->Constants().RFAtten().GetCalibSettings().settings[3]) << "stopped at row 3";
}

}  // namespace
