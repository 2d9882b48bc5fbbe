// The compact self tests through the public header against an emulated compact instrument:
// every test passes on a healthy unit and fails on its own injected fault, with the texts and
// the log lines the service programs read. The limits of the RF path tests are checked with
// scripted power readings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/Fixture.h"
#include "oxv100/Diagnostics100.h"

namespace {

namespace fs = std::filesystem;

// Used both to plug the emulated unit and to build the log file name that LogLines opens, so the
// two stay in step.
constexpr const char* kSerial = "B280039";
// The order matters: log line i is matched to entry i, and the checks on the last log line expect
// test 20 to be the final entry.
const std::vector<int32_t> kTests{1, 2, 4, 5, 8, 9, 13, 14, 15, 17, 19, 20};

// Gives each test its own temporary directory, emulated unit and connection, so stored texts, log
// lines and injected faults don't carry over from one test to the next.
class SelfTests : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/oxv_selftest_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
        DSPL::EngineeringDir::Set(_dir);
        oxv_emu::InstrumentDescription d = oxv_emu::Compact(kSerial);
        d.rfScene = oxv_emu::RfScene{{}, -165.0};  // no tones: a thermal floor only
        unit = usb.Plug(d);
        unit->SetTemperature(31.5);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        // Waits made through the sleeper return at once, so the self tests don't spend real time
        // settling.
        Diagnostics().SetSleeperForTesting([](std::chrono::milliseconds) {});
    }
    void TearDown() override {
        // The device is disconnected before the directory it logs to is unset and deleted; the
        // emulator's misuse list is read last so that it covers the disconnect too.
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        DSPL::EngineeringDir::Set({});
        fs::remove_all(_dir);
        EXPECT_TRUE(usb.Misuse().empty());
    }

    // The cast is to a reference, so a diagnostics object of another type throws std::bad_cast
    // instead of yielding a null pointer.
    static OXV100_API::cDiagnostics100& Diagnostics() {
        return dynamic_cast<OXV100_API::cDiagnostics100&>(OXV_API::cDataManager::use()->getDiagnostics());
    }
    // Reads the whole file again on each call, so it sees lines added since the last one. A file
    // that can't be opened gives an empty vector, and a blank line counts as an entry.
    std::vector<std::string> LogLines() const {
        std::ifstream in(_dir / (std::string("diagnostic_") + kSerial + ".txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The status starts at -1, so a query that returns 0 without writing it is told apart from the
    // results 0, 1 and 2 expected below.
    static std::string Text(int32_t id, int32_t* status = nullptr) {
        char text[EST_TEXT_CAPACITY] = {};
        int32_t s = -1;
        EXPECT_EQ(EST_QueryStatus(id, &s, text), 0);
        if (status != nullptr) *status = s;
        return text;
    }
    void Fault(const std::function<void(oxv_emu::DeviceModel&)>& f) {
        unit->With([&](oxv_emu::DeviceModel& m) { f(m); });
    }

    fs::path _dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(SelfTests, EveryTestPassesOnAHealthyUnitAndLogsOneLine) {
    for (int32_t id : kTests) {
        int32_t status = -1;
        EXPECT_EQ(EST_RunTest(id, &status), 0) << "test " << id << ": " << Text(id);
        EXPECT_EQ(status, 0) << "test " << id << ": " << Text(id);
    }
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), kTests.size());
    for (std::size_t i = 0; i < kTests.size(); ++i) {
        // Only the start of the line is compared, because a line may go on after the text, as the
        // one for test 20 does with its details.
        const std::string expected = ", Status: PASS, " + Text(kTests[i]);
        EXPECT_EQ(lines[i].substr(0, expected.size()), expected) << "test " << kTests[i];
    }
    EXPECT_EQ(Text(1).substr(0, 13), "PS3.3V = 3.31");
    EXPECT_EQ(Text(2), "Temp = 31.500 degC");
    // The checkerboard: -21848 shows as ffffaaa8, 21844 as 5554, alternating.
    const std::string adc = Text(5);
    // rfind with position 0 is a starts-with test. Both orders are accepted, since the capture may
    // begin on either half of the alternating pattern.
    EXPECT_TRUE(adc.rfind("adcData[0] = 0xffffaaa8, adcData[1] = 0x5554", 0) == 0 ||
                adc.rfind("adcData[0] = 0x5554, adcData[1] = 0xffffaaa8", 0) == 0)
        << adc;
    EXPECT_EQ(Text(8).substr(0, 30), "(1500) MHz-P, (2000) MHz-P, (2");
    EXPECT_EQ(Text(9), "(1050) MHz-P, (2300) MHz-P, ");
    // The 37 characters are just the label; the measured difference after it is left unchecked.
    EXPECT_EQ(Text(13).substr(0, 37), "Power(Noise on) - Power(Noise off) = ");
    EXPECT_NE(Text(15).find("Power(0.00) - Power(10.00) = "), std::string::npos);
    EXPECT_NE(lines.back().find(" dB. Pass =  10.00 dB, Details: power at -25.000000 = "), std::string::npos)
        << lines.back();
}

struct FaultCase {
    int32_t id;
    std::function<void(oxv_emu::DeviceModel&)> inject;
    const char* textStart;  // what the failing text begins with
    const char* textHas;    // and holds
};

// For each case the fault is injected, the test run, and the same text looked for in the query
// result and in the newest log line. A failed test shows twice: 3004 as the return value and 1 as
// the status.
TEST_F(SelfTests, EachTestFailsOnItsFaultWithItsText) {
    const std::vector<FaultCase> cases{
        {1, [](oxv_emu::DeviceModel& m) { m.SetSupplyRails({5.02, 4.97, 2.9}); }, "PS3.3V = 2.9", ""},
        {2, [](oxv_emu::DeviceModel& m) { m.SetTemperature(61.0); }, "Temp = 61.000 degC", ""},
        {5, [](oxv_emu::DeviceModel& m) { m.SetAdcTestPatternBroken(true); }, "F: adcData[0] = 0x", ""},
        {8, [](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(1, 3e9); }, "(1500) MHz-P", "(3000) MHz-F, (3500) MHz-P"},
        {9, [](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(2, 2.3e9); }, "(1050) MHz-P, (2300) MHz-F, ", ""},
        {13, [](oxv_emu::DeviceModel& m) { m.SetNormSourceDead(true); }, "Power(Noise on) - Power(Noise off) = ", ""},
    };
    for (const FaultCase& c : cases) {
        Fault(c.inject);
        int32_t status = -1;
        EXPECT_EQ(EST_RunTest(c.id, &status), 3004) << "test " << c.id;
        EXPECT_EQ(status, 1) << "test " << c.id;
        const std::string text = Text(c.id);
        EXPECT_EQ(text.rfind(c.textStart, 0), 0u) << "test " << c.id << ": " << text;
        EXPECT_NE(text.find(c.textHas), std::string::npos) << "test " << c.id << ": " << text;
        ASSERT_FALSE(LogLines().empty());
        EXPECT_EQ(LogLines().back().rfind(", Status: FAIL, " + text, 0), 0u) << "test " << c.id;
        // back to a healthy unit
        unit->With([](oxv_emu::DeviceModel& m) {
            // Every fault is undone whichever was injected, so the next case sees only its own.
            // The temperature returns to the value from SetUp.
            m.SetSupplyRails({});
            m.SetTemperature(31.5);
            m.SetAdcTestPatternBroken(false);
            m.ClearLoFaults();
            m.SetNormSourceDead(false);
        });
    }
    // A second run replaces the text that was stored.
    const std::string failed = Text(1);
    // Texts are kept per test id, so the 2.9 V failure from the first case is still stored after
    // the other tests ran. The null status pointer is accepted here, unlike in EST_QueryStatus.
    EXPECT_EQ(EST_RunTest(1, nullptr), 0);
    EXPECT_NE(Text(1), failed);
}

TEST_F(SelfTests, NamesUnknownTestsAndQueries) {
    // Names are padded with spaces to 16 characters, and ids without a test, negative ones
    // included, share one placeholder.
    EXPECT_STREQ(EST_GetTestName(1), "Supply Voltage  ");
    EXPECT_STREQ(EST_GetTestName(3), "NA              ");
    EXPECT_STREQ(EST_GetTestName(21), "NA              ");
    EXPECT_STREQ(EST_GetTestName(-1), "NA              ");

    int32_t status = -1;
    EXPECT_EQ(Text(4, &status), "");  // not run since connect
    EXPECT_EQ(status, 2);

    // An unimplemented test is not an error: the call returns 0, status 2 says there is no
    // verdict, and a log line is still added.
    EXPECT_EQ(EST_RunTest(3, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Text(3), "Not Implemented");
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0], "");

    char text[EST_TEXT_CAPACITY];
    EXPECT_EQ(EST_QueryStatus(3, &status, nullptr), 302);
    EXPECT_EQ(EST_QueryStatus(3, nullptr, text), 302);

    bool ok = true;
    EXPECT_TRUE(std::isnan(EST_readADCPower(0, &ok)));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(std::isnan(EST_readADCPower(2000000000L, nullptr)));
    // Set back to true so that the false expected below must come from the call. Here the power is
    // finite although the flag is false, so a caller can't rely on a NaN check alone.
    ok = true;
    EXPECT_TRUE(std::isfinite(EST_readADCPower(8178, &ok)));
    EXPECT_FALSE(ok);
    EXPECT_EQ(EST_StartNewTestSet("x"), -1);
    EXPECT_EQ(EST_LoadTestLimits("x"), -1);
    EXPECT_TRUE(EST_GetPOSTSuccess());
    double limit = 0;
    EXPECT_EQ(EST_GetTestLimit(1, 0, &limit), 0);
    EXPECT_EQ(EST_GetTestLimit(1, 0, nullptr), 302);
}

// Scripted power readings: each test's difference placed on or just off its limit.
struct LimitCase {
    int32_t id;
    std::vector<double> powers;  // in reading order
    int32_t expected;
};

// Two-reading tests compare first minus second: for test 13, -40.0 - (-60.0) = 20 dB passes and
// 19.99 dB fails. With four readings the last two are averaged: -40.0 and -40.02 give -40.01,
// which is 9.99 dB above -50.0 and fails test 19. Exactly 10 dB passes test 19 but fails test 20,
// which needs more than its limit.
TEST_F(SelfTests, DifferencesOnTheLimit) {
    const std::vector<LimitCase> cases{
        {13, {-40.0, -60.0}, 0},   {13, {-40.0, -59.99}, 1}, {14, {-40.0, -55.0}, 0},
        {14, {-40.0, -54.99}, 1},  {15, {-40.0, -48.0}, 0},  {15, {-40.0, -47.99}, 1},
        {17, {-40.0, -50.0}, 0},   {17, {-40.0, -49.99}, 1}, {19, {-50.0, -50.0, -40.0, -40.0}, 0},
        {19, {-50.0, -50.0, -40.0, -40.02}, 1},            {20, {-50.0, -50.0, -40.0, -40.0}, 1},
        {20, {-50.0, -50.0, -39.98, -40.0}, 0},
    };
    for (const LimitCase& c : cases) {
        // Shared ownership lets the reader and this loop use one queue, so the loop can see what
        // was consumed, and keeps it alive for as long as the reader holds it.
        auto readings = std::make_shared<std::deque<double>>(c.powers.begin(), c.powers.end());
        Diagnostics().SetPowerReaderForTesting([readings](std::int64_t) {
            // A reading beyond the script gives NaN, because front() on an empty deque is
            // undefined.
            if (readings->empty()) return std::nan("");
            const double p = readings->front();
            readings->pop_front();
            return p;
        });
        int32_t status = -1;
        EXPECT_EQ(EST_RunTest(c.id, &status), c.expected == 1 ? 3004 : 0) << "test " << c.id;
        EXPECT_EQ(status, c.expected) << "test " << c.id << ": " << Text(c.id);
        // Readings left over mean the test took fewer than its case scripts.
        EXPECT_TRUE(readings->empty()) << "test " << c.id << " read " << c.powers.size() - readings->size();
    }
    // The stored text is from the last case: the mean of -39.98 and -40.0 is -39.99, and -39.99 -
    // (-50.0) = 10.01 dB.
    EXPECT_EQ(Text(20), "Power(-25.00) - Power(34.00) = 10.01 dB. Pass =  10.00 dB");
}

}  // namespace
