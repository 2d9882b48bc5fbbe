// The larger series' self tests through the public header against an emulated larger
// instrument: the register, supply, sensor, serial-port, data-path, checkerboard, reference and
// synthesizer tests (the LO1 sweep over every megahertz, false locks on each LO generation), the
// front-end monitors, and the CW and gain-step tests on the normalization source pass on a
// healthy unit and fail, where they should, on an injected fault; the limits file, the test-set
// log and the power-on self test work end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/Fixture.h"
#include "emulator/LargerDiag.h"
#include "emulator/Protocol.h"
#include "oxv200/Diagnostics200.h"
#include "support/SceneUnits.h"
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
    ASSERT_EQ(EST_StartNewTestSet(dir.path().c_str()), 0);
    diag->testRegisterStuckLow = 0x0100;
    EXPECT_EQ(Run(0), 1);
    EXPECT_EQ(Text(0), "FAIL. 17 successful reads, 17 failures.");
    // each mismatch in the log: the walking one of bit 8 first, then every other pattern with bit 8
    const auto lines = Lines(Diagnostics().LogFilePath());
    std::vector<std::string> mismatches;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(mismatches),
                 [](const std::string& l) { return l.rfind("Wrote 0x", 0) == 0; });
    ASSERT_EQ(mismatches.size(), 17u);
    EXPECT_EQ(mismatches.front(), "Wrote 0x0100, Read 0x0000");
    EXPECT_EQ(mismatches.back(), "Wrote 0x5555, Read 0x5455");
    unit->With([](oxv_emu::DeviceModel& m) { m.SetLoFalseLock(2, true); });
    EXPECT_EQ(Run(9), 1);
    EXPECT_EQ(Text(9), "FAIL. LO2 POST: One or more frequencies failed to lock.");
}

// A test set's log goes into the directory named, one it creates when missing, and nowhere
// when there is none: an empty name opens no log in the working directory.
TEST_F(LargerSelfTests, ATestSetWithoutADirectoryOpensNoLog) {
    const fs::path cwd = dir.path() / "cwd";
    ASSERT_TRUE(fs::create_directory(cwd));
    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    const ReturnStatus empty = EST_StartNewTestSet("");
    fs::current_path(before);
    EXPECT_EQ(empty, 3704) << "no log can be opened";
    EXPECT_TRUE(fs::is_empty(cwd)) << "nothing in the working directory";

    const fs::path missing = dir.path() / "set";
    EXPECT_EQ(EST_StartNewTestSet(missing.c_str()), 3703) << "created, and told";
    ASSERT_TRUE(fs::is_directory(missing));
    EXPECT_EQ(Diagnostics().LogFilePath().parent_path(), missing);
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

TEST_F(LargerSelfTestsBoard5, Lo1SweepVisitsEveryMegahertzAndRetriesAFrequencyThatDoesNotLock) {
    ASSERT_EQ(EST_StartNewTestSet(dir.path().c_str()), 0);
    double callersLo1Hz = 0.0;
    unit->With([&](oxv_emu::DeviceModel& m) { callersLo1Hz = m.LargerSignalPath()->State().lo1Hz; });
    unit->ClearLogs();
    EXPECT_EQ(Run(8), 0) << Text(8);
    EXPECT_EQ(Text(8), "PASS. LO1 POST: Locked between 4620 MHz and 8760 MHz.");
    // 4.62 to 8.76 GHz by 1 MHz, both ends included: one lock wait each, and one more for the
    // caller's tuning the test puts back
    EXPECT_EQ(Count(oxv_emu::ScratchPad(206)), 4141u + 1u);
    double lastHz = 0.0;
    unit->With([&](oxv_emu::DeviceModel& m) { lastHz = m.LargerSignalPath()->State().lo1Hz; });
    EXPECT_NEAR(lastHz, callersLo1Hz, 1e3) << "the caller's tuning is put back";

    // LO1 does not lock at 5020 MHz alone: five more tunings there, one failure counted, and
    // the sweep goes on to the end.
    unit->With([](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(1, 5.02e9, 1e3); });
    unit->ClearLogs();
    EXPECT_EQ(Run(8), 1);
    EXPECT_EQ(Text(8), "FAIL. LO1 POST: Failed 1 times between 4620 MHz and 8760 MHz.");
    EXPECT_EQ(Count(oxv_emu::ScratchPad(206)), 4141u + 5u + 1u);
    const auto lines = Lines(Diagnostics().LogFilePath());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("LO1 POST: Failed to lock LO1") != std::string::npos; }),
              1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LO1 POST: Failed to lock LO1 to 5020 MHz"), lines.end());
}

// LO hardware revision 2 (board 9): the LMX2594 first LO and the HMC704 second LO are forced out
// of lock for the false-lock checks; a false lock of either fails its test.
class LargerSelfTestsBoard9 : public LargerSelfTests {
protected:
    std::uint8_t Board() const override { return 9; }
};

TEST_F(LargerSelfTestsBoard9, FalseLocksFailTheLoTests) {
    ASSERT_EQ(EST_StartNewTestSet(dir.path().c_str()), 0);
    double check = 0.0;
    ASSERT_EQ(EST_GetTestLimit(8, 3, &check), 0);
    EXPECT_EQ(check, 1.0);  // the false-lock check is on for this LO hardware
    ASSERT_EQ(EST_SetTestLimit(8, 2, 100e6), 0);
    EXPECT_EQ(Run(8), 0) << Text(8);

    unit->With([](oxv_emu::DeviceModel& m) { m.SetLoFalseLock(1, true); });
    EXPECT_EQ(Run(8), 1);
    EXPECT_EQ(Text(8), "FAIL. LO1 POST: Failed 0 times between 4620 MHz and 8760 MHz.");
    unit->With([](oxv_emu::DeviceModel& m) {
        m.ClearLoFaults();
        m.SetLoFalseLock(2, true);
    });
    EXPECT_EQ(Run(9), 1);
    EXPECT_EQ(Text(9), "FAIL. LO2 POST: One or more frequencies failed to lock.");
    const auto lines = Lines(Diagnostics().LogFilePath());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LO1 POST: False lock of LO1 detected. Aborting test..."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LO2 POST: False lock detected."), lines.end());
}

// The false-lock check forces the HMC704 out of lock, which latches its sticky loss bit; the
// tunings after it pass on a healthy unit, again and again, and fail on a false lock or on a
// second LO that does not lock at 1.12 GHz.
TEST_F(LargerSelfTestsBoard9, Lo2TestPassesOnAHealthyUnitAndFailsOnALockFault) {
    const struct {
        const char* name;
        std::function<void(oxv_emu::DeviceModel&)> fault;
        int32_t status;
    } cases[] = {
        {"healthy", [](oxv_emu::DeviceModel&) {}, 0},
        {"healthy, again", [](oxv_emu::DeviceModel&) {}, 0},
        {"false lock", [](oxv_emu::DeviceModel& m) { m.SetLoFalseLock(2, true); }, 1},
        {"unlocked at 1.12 GHz", [](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(2, 1.12e9); }, 1},
        {"healthy after the faults", [](oxv_emu::DeviceModel&) {}, 0},
    };
    for (const auto& c : cases) {
        unit->With([&](oxv_emu::DeviceModel& m) {
            m.ClearLoFaults();
            c.fault(m);
        });
        EXPECT_EQ(Run(9), c.status) << c.name << ": " << Text(9);
        EXPECT_EQ(Text(9), c.status == 0 ? "PASS. LO2 POST: Locked to all frequencies."
                                         : "FAIL. LO2 POST: One or more frequencies failed to lock.")
            << c.name;
    }
}

// Units with a microwave front end: its monitors by module kind and board revision (which
// change the inputs and scales the tests read).
struct MfcCase {
    oxv_emu::LargerRange range;
    std::uint8_t frontEndRevision;
};

class LargerSelfTestsMfc : public LargerSelfTests, public ::testing::WithParamInterface<MfcCase> {
protected:
    void SetUp() override {
        DEVICE_Disconnect();
        DSPL::EngineeringDir::Set(dir.path());
        oxv_emu::InstrumentDescription d = oxv_emu::LargerUnit(GetParam().range, false, 8, kSerial);
        d.frontEndBoardRevision = GetParam().frontEndRevision;
        unit = usb.Plug(d);
        diag = oxv_emu::InstallLargerDiag(*unit);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    bool Module18GHz() const { return GetParam().range >= oxv_emu::LargerRange::Max18GHz; }
    // The number in a result line such as "PASS. MFC Preamp Current = 126.03 mA."
    static double Value(const std::string& text) {
        std::smatch m;
        if (!std::regex_search(text, m, std::regex(R"(= (-?[0-9.]+) )"))) return NAN;
        return std::stod(m[1]);
    }
};

TEST_P(LargerSelfTestsMfc, MonitorsPassOnAHealthyModuleAndCatchFaults) {
    ASSERT_EQ(EST_StartNewTestSet(dir.path().c_str()), 0);
    const std::uint16_t preampRegister = Module18GHz() ? 0x280A : 0x2810;
    const std::uint16_t preampBefore = unit->Register(preampRegister) & 0x8;
    for (int32_t id : {21, 22, 23, 24, 25, 26, 27}) EXPECT_EQ(Run(id), 0) << id << ": " << Text(id);
    // The readings are the module's own, through each input's scale (a count is at most 0.4 mA
    // or 2 mV).
    const oxv_emu::LargerDiag::Mfc healthy = oxv_emu::HealthyMfc(Module18GHz());
    EXPECT_NEAR(Value(Text(22)), healthy.preampMilliamps, 0.4) << Text(22);
    EXPECT_NEAR(Value(Text(23)), healthy.midEngineAmpMilliamps, 0.4) << Text(23);
    EXPECT_NEAR(Value(Text(24)), healthy.ifAmpMilliamps, 0.4) << Text(24);
    EXPECT_NEAR(Value(Text(25)), healthy.loDetectorVolts, 0.002) << Text(25);
    EXPECT_NEAR(Value(Text(26)), healthy.plus3V3Milliamps, 0.4) << Text(26);
    EXPECT_NEAR(Value(Text(27)), healthy.minus3V3Milliamps, 0.4) << Text(27);
    EXPECT_EQ(unit->Register(preampRegister) & 0x8, preampBefore);  // the pre-amplifier is put back

    diag->mfc->preampMilliamps = 2.0 * healthy.preampMilliamps;
    diag->mfc->minus3V3Milliamps = -10.0;
    diag->mfc->loDetectorVolts = 0.3;
    EXPECT_EQ(Run(22), 1);
    EXPECT_EQ(Run(27), 1);
    EXPECT_EQ(Run(25), 1);
    const auto lines = Lines(Diagnostics().LogFilePath());
    auto logged = [&](const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(logged("MFC Preamp current (")) << "too high";
    EXPECT_TRUE(logged("MFC -3.3V supply current (-10."));
    EXPECT_TRUE(logged("MFC LO output power detector (0.30"));

    // A unit on the exempt list reports the lower limit instead of its low reading.
    Diagnostics().SetLoDetectorExemptSerials({kSerial});
    EXPECT_EQ(Run(25), 0);
    double lower = 0.0;
    ASSERT_EQ(EST_GetTestLimit(25, 0, &lower), 0);
    EXPECT_NEAR(Value(Text(25)), lower, 1e-9) << Text(25);
}

INSTANTIATE_TEST_SUITE_P(Modules, LargerSelfTestsMfc,
                         ::testing::Values(MfcCase{oxv_emu::LargerRange::Max13_6GHz, 1},
                                           MfcCase{oxv_emu::LargerRange::Max13_6GHz, 2},
                                           MfcCase{oxv_emu::LargerRange::Max18GHz, 1},
                                           MfcCase{oxv_emu::LargerRange::Max26_5GHz, 2}));

TEST_F(LargerSelfTests, QueryStatusTerminatesALongResultLineInTheCallersBuffer) {
    Diagnostics().SaveResult(3, OXV_API::kTestFail, std::string(350, 'x'));
    char text[EST_TEXT_CAPACITY + 16];
    std::memset(text, '#', sizeof text);
    int32_t status = -1;
    ASSERT_EQ(EST_QueryStatus(3, &status, text), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::strlen(text), EST_TEXT_CAPACITY - 1u);
    EXPECT_EQ(std::string(text, 6), "FAIL. ");
    EXPECT_EQ(text[EST_TEXT_CAPACITY], '#');  // nothing past the caller's capacity
}

// The ADC power reading's answers without a reading: NaN with nothing run for a count outside
// the record, -1000 for a record too short for a tone (one sample); `ok` false in both.
TEST_F(LargerSelfTests, AdcPowerWithoutAReadingThroughTheHeader) {
    bool ok = true;
    EXPECT_TRUE(std::isnan(EST_readADCPower(0, &ok)));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(std::isnan(EST_readADCPower(2000000000L, nullptr)));
    ok = true;
    EXPECT_EQ(EST_readADCPower(1, &ok), -1000.0);
    EXPECT_FALSE(ok);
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

// The CW and gain-step tests measure the built-in normalization source through the emulated
// signal path (an RF scene: the source's tones pass the pre-amplifier, attenuators and VGA as the
// words the tests write set them), on a unit without tracking generator or front end. The unit's
// own departures from the nominal gains stay; its source and pre-amplifier are those the limits
// are made for: the CW limits read the tones through 20 dB of step attenuation that the device
// object does not account for, which puts the 10 MHz and 112 MHz tones near +7.5 and +5 dBm,
// and boards from version 6 carry a pre-amplifier of about 25 dB.
class LargerSelfTestLevels : public LargerSelfTests {
protected:
    void SetUp() override {
        DEVICE_Disconnect();
        DSPL::EngineeringDir::Set(dir.path());
        oxv_emu::InstrumentDescription d = oxv_emu::Larger(kSerial);
        d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock("OXV212A", d.productText, d.serialNumber, d.optionsText);
        d.boardVersion = 8;
        d.options.trackingGenerator = false;
        d.rfScene = oxv_emu::RfScene{{}, -160.0};
        unit = usb.Plug(d);
        diag = oxv_emu::InstallLargerDiag(*unit);
        levels = oxv_test::scene::SetHealthyLargerLevels(*unit, kSerial);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    // The reading in a result line: "PASS. Gain: 25.301 dB." gives 25.301.
    static double Reading(const std::string& text) {
        std::smatch m;
        if (!std::regex_search(text, m, std::regex(R"((-?[0-9]+\.[0-9]+) dB)"))) return NAN;
        return std::stod(m[1]);
    }
    oxv_emu::larger::UnitLevels levels;
};

TEST_F(LargerSelfTestLevels, CwAndGainStepsMeasureTheSourceThroughTheSignalPath) {
    namespace l = oxv_emu::larger;
    // Each step is the unit's true gain change (the DAT-31R5 IF attenuator stops at 31.5 dB).
    const struct {
        int32_t id;
        double gain;
    } steps[] = {
        {14, levels.preampGainDb},
        {15, -31.75 * levels.rfAttenuatorScale},
        {16, l::kInputAttenuatorNominalDb + levels.inputAttenuatorErrorDb},
        {18, -31.5 * levels.ifAttenuatorScale},
        {19, l::IfVgaRelativeDb(levels, 20.0) - l::IfVgaRelativeDb(levels, -11.5)},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(Run(step.id), 0) << step.id << ": " << Text(step.id);
        EXPECT_NEAR(Reading(Text(step.id)), step.gain, 0.05) << step.id << ": " << Text(step.id);
    }
    // The tones through 20 dB of step attenuation and the path's own departure.
    EXPECT_EQ(Run(11), 0) << Text(11);
    EXPECT_NEAR(Reading(Text(11)), levels.source10MHzDbm - 20.0 * levels.rfAttenuatorScale +
                                        l::DeviationDb(levels, l::Path::Lf, 10e6), 0.3) << Text(11);
    EXPECT_EQ(Run(12), 0) << Text(12);
    EXPECT_NEAR(Reading(Text(12)), levels.source112MHzDbm - 20.0, l::kMaxDeviationDb + 0.3) << Text(12);

    // Without the source the gain steps see nothing worth measuring, and the CW levels fail.
    unit->With([](oxv_emu::DeviceModel& m) { m.SetNormSourceDead(true); });
    for (const auto& step : steps) {
        EXPECT_EQ(Run(step.id), 1) << step.id;
        EXPECT_EQ(Text(step.id).rfind("FAIL. Test signal level too low (", 0), 0u) << step.id << ": " << Text(step.id);
    }
    EXPECT_EQ(Run(11), 1);
    EXPECT_EQ(Run(12), 1);
}

TEST_F(LargerSelfTestLevels, PowerOnSelfTestPassesEndToEnd) {
    EXPECT_EQ(EST_RunPOST(1), 0);
    EXPECT_TRUE(EST_GetPOSTSuccess());
    int32_t status = -1;
    for (int32_t id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 15, 16, 18, 19}) {
        const std::string text = Text(id, &status);
        EXPECT_EQ(status, 0) << id << ": " << text;
    }
    for (int32_t id : {10, 21, 22, 23, 24, 25, 26, 27}) {
        (void)Text(id, &status);
        EXPECT_EQ(status, 2) << id;
    }
    // The quick POST runs in summary mode: its log holds the result lines only.
    const auto lines = Lines(dir.path() / "OXV_Diagnostics" / "POST" / Diagnostics().LogFilePath().filename());
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines.front().rfind("FPGA WR/RD       -- PASS. ", 0), 0u) << lines.front();
}

// The power-on self test on healthy units with a tracking generator, with and without the
// microwave front end: every test of the list passes or does not apply. The front end's 10 dB
// input attenuator, which the self test leaves in, sits ahead of the main board, where the
// normalization source is switched in: the CW levels read the same with it in or out.
TEST(LargerPowerOnSelfTest, PassesOnHealthyUnitsWithAndWithoutFrontEnd) {
    struct Case {
        const char* name;
        oxv_emu::LargerRange range;
        std::uint8_t board;
        std::vector<int32_t> notApplicable;
    };
    const Case cases[] = {
        {"7.5 GHz, board 8", oxv_emu::LargerRange::Max7_5GHz, 8, {21, 22, 23, 24, 25, 26, 27}},
        {"18 GHz front end, board 9", oxv_emu::LargerRange::Max18GHz, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DEVICE_Disconnect();
        oxv_test::TempDir dir;
        DSPL::EngineeringDir::Set(dir.path());
        oxv_emu::UsbEmulator usb;
        oxv_emu::InstrumentDescription d = oxv_emu::LargerUnit(c.range, true, c.board, kSerial);
        d.rfScene = oxv_emu::RfScene{{}, -160.0};
        std::shared_ptr<oxv_emu::Instrument> unit = usb.Plug(d);
        const auto diag = oxv_emu::InstallLargerDiag(*unit);
        (void)oxv_test::scene::SetHealthyLargerLevels(*unit, kSerial);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        EXPECT_EQ(EST_RunPOST(1), 0);
        EXPECT_TRUE(EST_GetPOSTSuccess());
        for (int32_t id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 18, 19, 21, 22, 23, 24, 25, 26, 27}) {
            char text[EST_TEXT_CAPACITY] = {};
            int32_t status = -1;
            EXPECT_EQ(EST_QueryStatus(id, &status, text), 0);
            const bool applies = std::find(c.notApplicable.begin(), c.notApplicable.end(), id) == c.notApplicable.end();
            EXPECT_EQ(status, applies ? 0 : 2) << id << ": " << text;
        }
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        DSPL::EngineeringDir::Set({});
    }
}

}  // namespace

