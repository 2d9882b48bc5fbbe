// The larger series' self tests through the public header against an emulated larger
// instrument: the register, supply, sensor, serial-port, data-path, checkerboard, reference and
// synthesizer tests pass on a healthy unit and fail, where they should, on an injected fault;
// the limits file, the test-set log and the power-on self test work end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "control/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/Fixture.h"
#include "emulator/LargerDiag.h"
#include "emulator/Protocol.h"
#include "oxv200/Diagnostics200.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kSerial = "C490049";

class LargerSelfTests : public ::testing::Test {
protected:
    void SetUp() override {
        DEVICE_Disconnect();
        DSPL::EngineeringDir::Set(dir.path());
        oxv_emu::InstrumentDescription d = oxv_emu::Larger(kSerial);
        d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock("OXV212A", d.productText, d.serialNumber, d.optionsText);
        d.boardVersion = Board();
        unit = usb.Plug(d);
        diag = oxv_emu::InstallLargerDiag(*unit);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    virtual std::uint8_t Board() const { return 8; }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        DSPL::EngineeringDir::Set({});
        EXPECT_TRUE(usb.Misuse().empty());
    }
    static OXV200_API::cDiagnostics200& Diagnostics() {
        return dynamic_cast<OXV200_API::cDiagnostics200&>(OXV_API::cDataManager::use()->getDiagnostics());
    }
    static std::string Text(int32_t id, int32_t* status = nullptr) {
        char text[EST_TEXT_CAPACITY] = {};
        int32_t s = -1;
        EXPECT_EQ(EST_QueryStatus(id, &s, text), 0);
        if (status != nullptr) *status = s;
        return text;
    }
    static int32_t Run(int32_t id) {
        int32_t status = -1;
        const ReturnStatus rs = EST_RunTest(id, &status);
        EXPECT_EQ(rs, status == 1 ? 3004 : 0) << id;
        return status;
    }
    static std::vector<std::string> Lines(const fs::path& p) {
        std::ifstream in(p);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::size_t Count(std::uint16_t address) const {
        const auto log = unit->RegisterLog();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const oxv_emu::RegisterAccess& a) {
            return a.kind == oxv_emu::RegisterAccess::Write && (a.address & 0x3FFF) == address;
        }));
    }

    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    std::shared_ptr<oxv_emu::LargerDiag> diag;
};

TEST_F(LargerSelfTests, HardwareChecksPassOnAHealthyUnit) {
    unit->ClearLogs();
    for (int32_t id : {0, 1, 2, 4, 6, 7, 9}) EXPECT_EQ(Run(id), 0) << id << ": " << Text(id);
    EXPECT_EQ(Count(0x12), 34u);
    EXPECT_EQ(Text(0), "PASS. 34 successful reads, 0 failures.");
    EXPECT_TRUE(std::regex_match(Text(1), std::regex(R"(PASS\. Vdd = 3\.30\d+\.)"))) << Text(1);
    EXPECT_EQ(Text(2), "PASS. Local Temp = 35 degC.");
    EXPECT_EQ(Text(4), "PASS. Wrote 0xFF, read 0xFF.");
    EXPECT_TRUE(std::regex_match(Text(6), std::regex(R"(PASS\. Reference lock: 1, Tune voltage difference: 1\.[0-9]{3} V\.)")))
        << Text(6);
    EXPECT_EQ(Text(9), "PASS. LO2 POST: Locked to all frequencies.");
    // The tracking generator's LO over its range; no microwave front end fitted.
    EXPECT_EQ(Run(10), 0);
    EXPECT_EQ(Text(10), "PASS. TGLO POST: Locked between 3700 MHz and 7500 MHz.");
    EXPECT_EQ(Run(23), 2);
    EXPECT_EQ(Text(23), "MFC hardware not installed");
}

TEST_F(LargerSelfTests, InjectedFaultsFailTheirTests) {
    diag->testRegisterStuckLow = 0x0100;
    EXPECT_EQ(Run(0), 1);
    EXPECT_EQ(Text(0), "FAIL. 17 successful reads, 17 failures.");
    diag->lo2FalseLock = true;
    EXPECT_EQ(Run(9), 1);
    EXPECT_EQ(Text(9), "FAIL. LO2 POST: One or more frequencies failed to lock.");
}

TEST_F(LargerSelfTests, DataPathCountAndCheckerboard) {
    ASSERT_EQ(EST_StartNewTestSet(dir.path().c_str()), 0);
    EXPECT_EQ(Run(3), 0) << Text(3);
    EXPECT_EQ(Text(3), "PASS. 100 frames, no errors.");
    EXPECT_EQ(unit->Register(0x70) & 0x6, 0);  // the test field is back to 0

    diag->badCountSamples = {{7, 100}};
    EXPECT_EQ(Run(3), 1);
    EXPECT_EQ(Text(3), "FAIL. 100 frames, 1 error(s), 0 on frame boundaries.");
    const auto lines = Lines(Diagnostics().LogFilePath());
    const auto errors = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Error.", 0) == 0; });
    EXPECT_EQ(errors, 1);
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Error.", 0) == 0; });
    ASSERT_NE(at, lines.end());
    EXPECT_NE(at->find("Frame:   7    Samp#:  100"), std::string::npos) << *at;

    EXPECT_EQ(Run(5), 0) << Text(5);
    EXPECT_TRUE(Text(5) == "PASS. adcData[0],adcData[1] = 0xAAA8,0x5554" ||
                Text(5) == "PASS. adcData[0],adcData[1] = 0x5554,0xAAA8")
        << Text(5);
    diag->checkerboardBroken = true;
    EXPECT_EQ(Run(5), 1);
}

// LO hardware revision 0 (board 5): the first LO runs from the fixed 98 MHz reference.
class LargerSelfTestsBoard5 : public LargerSelfTests {
protected:
    std::uint8_t Board() const override { return 5; }
};

TEST_F(LargerSelfTestsBoard5, Lo1SweepRetriesAFrequencyThatDoesNotLock) {
    ASSERT_EQ(EST_SetTestLimit(8, 2, 100e6), 0);  // 42 steps keep the run short
    unit->ClearLogs();
    EXPECT_EQ(Run(8), 0) << Text(8);
    EXPECT_EQ(Text(8), "PASS. LO1 POST: Locked between 4620 MHz and 8760 MHz.");
    const std::size_t healthy = Count(oxv_emu::ScratchPad(206));
    EXPECT_GE(healthy, 42u);

    diag->lo1UnlockedAtHz = 5.02e9;
    unit->ClearLogs();
    EXPECT_EQ(Run(8), 1);
    EXPECT_EQ(Text(8), "FAIL. LO1 POST: Failed 1 times between 4620 MHz and 8760 MHz.");
    EXPECT_EQ(Count(oxv_emu::ScratchPad(206)), healthy + 5);
}

TEST_F(LargerSelfTests, LimitsFileAndTestSetLogThroughTheHeader) {
    const std::string d = dir.path().string();
    EXPECT_EQ(EST_SetTestLimit(1, 5, 1.0), 302);
    EXPECT_EQ(EST_SetTestLimit(1, -1, 1.0), 302);
    double v = 0;
    EXPECT_EQ(EST_GetTestLimit(1, 5, &v), 302);
    EXPECT_EQ(EST_LoadTestLimits(d.c_str()), 3705);
    EXPECT_EQ(EST_SaveTestLimits(d.c_str()), 0);
    EXPECT_EQ(EST_SetTestLimit(1, 1, 9.0), 0);
    EXPECT_EQ(EST_LoadTestLimits(d.c_str()), 0);
    ASSERT_EQ(EST_GetTestLimit(1, 1, &v), 0);
    EXPECT_EQ(v, 3.4);

    const fs::path fresh = dir.path() / "sets";
    EXPECT_EQ(EST_StartNewTestSet(fresh.c_str()), 3703);
    const fs::path log = Diagnostics().LogFilePath();
    EXPECT_EQ(log.parent_path(), fresh);
    EXPECT_TRUE(std::regex_match(log.filename().string(), std::regex(R"(C490049_\d{8}T\d{6}(\.\d{6})?\.txt)")))
        << log.filename();
    EXPECT_EQ(Run(1), 0);
    const auto lines = Lines(log);
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[2], "| Test: EST_PowerTest");
    EXPECT_EQ(lines[4], "| Nomenclature: OXV212A");
    EXPECT_EQ(lines[5], "| Unit: C490049");
}

TEST_F(LargerSelfTestsBoard5, PowerOnSelfTestDoesNothingBeforeBoard6) {
    EXPECT_EQ(EST_RunPOST(1), 0);
    EXPECT_TRUE(EST_GetPOSTSuccess());
    EXPECT_FALSE(fs::exists(dir.path() / "OXV_Diagnostics"));
}

TEST_F(LargerSelfTests, PowerOnSelfTestPassesWithLevelsInRange) {
    // Scripted levels for the CW and gain tests: each pair inside its limits.
    const std::deque<double> levels{
        -12.0, -15.0,  // 11, 12
        -20.0, -45.0,  // 14: on, off
        -20.0, -51.5,  // 15: 0 dB, 31.75 dB
        -40.0, -20.0,  // 16: on, off
        -20.0, -51.5,  // 18: 0 dB, 31.75 dB
        -50.0, -17.0};  // 19: low, high
    auto readings = std::make_shared<std::deque<double>>(levels);
    Diagnostics().SetPowerReaderForTesting([readings](std::int64_t, bool*) {
        if (readings->empty()) return -1000.0;
        const double p = readings->front();
        readings->pop_front();
        return p;
    });
    EXPECT_EQ(EST_RunPOST(1), 0);
    EXPECT_TRUE(EST_GetPOSTSuccess());
    EXPECT_TRUE(readings->empty());
    const fs::path post = dir.path() / "OXV_Diagnostics" / "POST";
    ASSERT_TRUE(fs::is_directory(post));
    int32_t status = -1;
    for (int32_t id : {21, 22, 23, 24, 25, 26, 27}) {
        (void)Text(id, &status);
        EXPECT_EQ(status, 2) << id;
    }
    double step = 0;
    ASSERT_EQ(EST_GetTestLimit(8, 2, &step), 0);
    EXPECT_EQ(step, 1e6);  // the quick POST's 100 MHz step was temporary

    // One failing test fails the POST.
    *readings = levels;
    diag->testRegisterStuckLow = 0x0001;
    EXPECT_EQ(EST_RunPOST(1), 206);
    EXPECT_TRUE(readings->empty());
    (void)Text(0, &status);
    EXPECT_EQ(status, 1);
    (void)Text(1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(EST_GetPOSTSuccess());
}

}  // namespace
