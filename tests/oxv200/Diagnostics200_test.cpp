// The larger series' self tests against doubles of the device object, RF control and the
// hardware model: names and default limits per hardware variant, limit indices, results and
// summary mode, the level limits with scripted power readings, the LO1 sweep and its retries,
// the limits file, the test-set log and the power-on self test's directory and modes.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "acquisition/ConsumerCore.h"
#include "acquisition/IQConsumer.h"
#include "dspl/infra/EngineeringDir.h"
#include "oxv200/ControlRegisters200.h"
#include "oxv200/Diagnostics200.h"
#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

// Inside OXV_API so that the device table's unqualified names find the library's types.
namespace OXV_API::diag200test {

// A reference result has no zero value to return, so reaching such a slot ends the process. A void
// slot does nothing, and other types are value-initialized.
template <typename T>
T Unused() {
    if constexpr (std::is_reference_v<T>) {
        std::abort();
    } else if constexpr (!std::is_void_v<T>) {
        return T{};
    }
}

// Every slot without a base body answers a zero value.
class DeviceSlots : public DataManagerBase {
public:
// Only table entries of kind PURE become overrides. The other three kinds expand to nothing, which
// leaves the base class's own bodies in force.
#define DIAG_PURE_PURE(result, name, params, qualifier) \
    result name params qualifier override { return Unused<result>(); }
#define DIAG_PURE_NS(...)
#define DIAG_PURE_ZERO(...)
#define DIAG_PURE_NONE(...)
// Pastes the entry's kind onto DIAG_PURE_ to choose the macro above. A new kind in the table would
// fail to compile here until it gets a macro of its own.
#define DIAG_OVERRIDE(kind, result, name, params, qualifier) DIAG_PURE_##kind(result, name, params, qualifier)
    OXV_DATA_MANAGER_OPERATIONS(DIAG_OVERRIDE)
#undef DIAG_OVERRIDE
#undef DIAG_PURE_PURE
#undef DIAG_PURE_NS
#undef DIAG_PURE_ZERO
#undef DIAG_PURE_NONE
};

}  // namespace OXV_API::diag200test

namespace {

namespace fs = std::filesystem;
using OXV200_API::cDiagnostics200;

// The settings structures are members, so the pointers handed out stay valid as long as the double
// lives. There is no RF control to reach from here: the tests pass that double to the diagnostics
// object directly.
class HWSlots : public OXV_API::cHW {
public:
    OXV_API::RFControlBase* GetRFControl() override { return nullptr; }
    OXV_API::FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    OXV_API::SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    OXV_API::ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    OXV_API::HwLimitsStruct* GetHwLimits() override { return &limits; }
    OXV_API::FreqSettingsStruct freq;
    OXV_API::SignalPathSettingsStruct path;
    OXV_API::HwLimitsStruct limits;
};

class FakeAdc : public OXV_API::iADC {
public:
    // A channel that no test has set reads 0.0, because the map's operator[] inserts a zero. A
    // test that expects a pass has to fill its channel first.
    double ReadScaledSensor(Sensor s) override { return channels[static_cast<int>(s)]; }
    std::map<int, double> channels;
};

class FakeTemp : public OXV_API::iTempSense {
public:
    bool ReadScaledSensor(Sensor s, double* out) override {
        // A broken channel returns before the output is written. Working ones give 30 plus the
        // channel number, so channel 0 yields the 30 degC seen in the result text.
        if (broken.count(static_cast<int>(s)) != 0) return false;
        *out = 30.0 + static_cast<int>(s);
        return true;
    }
    std::set<int> broken;
};

// The member defaults describe a plain unit: board 8, LO revision 1, no MFC hardware and no
// tracking generator. A test changes the fields before or between runs, and the getters answer
// from them at each call.
class FakeRF : public OXV_API::RFControlBase {
public:
    std::uint8_t GetBoardVersion() const override { return board; }
    int QueryLOHWRevision() const override { return loRevision; }
    bool QueryMfcHwPresent() const override { return mfc; }
    bool QueryMfc18GHzModulePresent() const override { return mfc18; }
    bool QueryTgHwPresent() override { return tg; }
    const OXV_API::cControlRegisters& GetRegisters() const override { return map; }
    void WriteTestRegister(std::uint16_t v) override {
        ++testWrites;
        // Models bits stuck at zero. With stuckLow 0x0004 a write of 0x5555 is kept as 0x5551. The
        // cast is there because ~ widens its operand to int.
        testRegister = v & static_cast<std::uint16_t>(~stuckLow);
    }
    std::uint16_t ReadTestRegister() override { return testRegister; }
    // The interface asks a const getter for a mutable pointer. Casting const away is well defined
    // because the FakeRF objects in these tests are not const themselves.
    OXV_API::iADC* getDiagADC1() const override { return const_cast<FakeAdc*>(&diag1); }
    OXV_API::iADC* getDiagMFCADC1() const override { return const_cast<FakeAdc*>(&mfc1); }
    OXV_API::iTempSense* getTempSensor() const override { return const_cast<FakeTemp*>(&temp); }
    bool RefClkLocked() override { return true; }
    bool LO2Locked() override { return lo2Locked; }
    // Lock follows the enable at once, so a test that switches LO2 off sees it unlocked without
    // any waiting.
    void SetLO2Enable(bool on) override { lo2Locked = on; }

    std::uint8_t board = 8;
    int loRevision = 1;
    bool mfc = false;
    bool mfc18 = false;
    bool tg = false;
    bool lo2Locked = true;
    std::uint16_t stuckLow = 0;
    std::uint16_t testRegister = 0;
    int testWrites = 0;
    FakeAdc diag1;
    FakeAdc mfc1;
    FakeTemp temp;
    OXV200_API::cControlRegisters200 map;
};

// LO1 locks everywhere but at `badHz` (never, or after some attempts).
class FakeHW : public HWSlots {
public:
    OXV_API::ReturnStatus CheckLo1LockStatus(bool& locked, std::int32_t) override {
        ++checks;
        // The attempt counter moves only when the frequency matches, because && stops early. With
        // failingAttempts 5, attempts 0 to 4 fail and the sixth locks. Comparing doubles for
        // equality works because frequencies in whole hertz of this size are exact.
        const bool bad = lastLo1 == badHz && attemptsAtBad++ < failingAttempts;
        locked = !bad;
        return 0;
    }
    double lastLo1 = 0.0;
    // No sweep sets a negative frequency, so by default every check reports lock.
    double badHz = -1.0;
    // Far more than the sweep's retries, so a bad frequency stays bad unless a test lowers this.
    int failingAttempts = 1000;
    int attemptsAtBad = 0;
    int checks = 0;
};

// Identity and version answers are fixed strings and numbers, which the log header test compares
// line by line. The hardware double is held by reference and must outlive this object.
class FakeDevice : public OXV_API::diag200test::DeviceSlots {
public:
    explicit FakeDevice(FakeHW& h) : hw(h) {}
    OXV_API::cHW& getHW() override { return hw; }
    const OXV_API::cHW& getHW() const override { return hw; }
    // The method is const in the base class, so the frequency goes to the referenced hardware
    // double, where the lock check finds it, and into a mutable set.
    void SetLO1Freq(double f) const override {
        hw.lastLo1 = f;
        lo1Set.insert(f);
    }
    OXV_API::ReturnStatus GetDeviceSerialNumber(std::string* s) override {
        *s = serial;
        return 0;
    }
    OXV_API::ReturnStatus GetFlashProductInfoData(char* model, char* product, char* sn, char* options,
                                                  int len) override {
        std::snprintf(model, static_cast<std::size_t>(len), "OXV230A");
        std::snprintf(product, static_cast<std::size_t>(len), "product");
        std::snprintf(sn, static_cast<std::size_t>(len), "BOARD-7");
        // An empty option list: only the terminator is written, so the caller's buffer needs no
        // more than one character here.
        options[0] = '\0';
        return 0;
    }
    OXV_API::ReturnStatus GetAPIVersion(char* text) override {
        std::snprintf(text, 16, "9.8.7");
        return 0;
    }
    OXV_API::ReturnStatus GetFirmwareVersion(std::uint8_t* a, std::uint8_t* b) override {
        *a = 1;
        *b = 9;
        return 0;
    }
    OXV_API::ReturnStatus GetFPGAVersion(std::uint8_t* a, std::uint8_t* b) override {
        *a = 3;
        *b = 2;
        return 0;
    }
    double ReadTemp() override { return 41.5; }

    FakeHW& hw;
    std::string serial = "C490049";
    // Being a set, it counts a retried frequency once, and its order gives the lowest and highest
    // frequency of a sweep directly.
    mutable std::set<double> lo1Set;
};

// Points the engineering directory at a temporary one for the life of a test and resets it
// afterwards. A diagnostics object from Make refers to the rig's doubles, so it must be destroyed
// first. Declaring it after the rig, as the tests do, ensures that.
struct Rig {
    Rig() { DSPL::EngineeringDir::Set(dir.path()); }
    ~Rig() { DSPL::EngineeringDir::Set({}); }
    std::unique_ptr<cDiagnostics200> Make() {
        auto d = std::make_unique<cDiagnostics200>(device, rf, iq);
        // The doubles have no real connection to check. A test of the missing connection installs
        // a check that returns false instead.
        d->SetConnectionCheckForTesting([] { return true; });
        return d;
    }
    static std::string Text(cDiagnostics200& d, int id, OXV_API::TestStatus* status = nullptr) {
        char text[cDiagnostics200::kQueryTextCapacity] = {};
        // Starts as not available, so any other status seen by the caller was written by the
        // query.
        OXV_API::TestStatus s = OXV_API::kTestNotAvailable;
        EXPECT_EQ(d.EST_QueryStatus(id, &s, text), 0);
        if (status != nullptr) *status = s;
        return text;
    }
    static std::vector<std::string> Lines(const fs::path& p) {
        std::ifstream in(p);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // Order matters: the directory exists before the constructor body uses its path, and is
    // destroyed after the members below it. Likewise hw precedes the device, and core precedes the
    // consumer built on it.
    oxv_test::TempDir dir;
    FakeRF rf;
    FakeHW hw;
    FakeDevice device{hw};
    OXV_API::cConsumerCore core;
    OXV_API::IQConsumer iq{core};
};

double Get(cDiagnostics200& d, int id, int index) {
    // A marker that is no real limit. When it comes back, EST_GetTestLimit wrote nothing to its
    // output.
    double v = -12345.0;
    d.EST_GetTestLimit(id, index, &v);
    return v;
}

TEST(Diagnostics200, NamesArePaddedAndIdsWithoutATestAreNA) {
    Rig r;
    auto d = r.Make();
    EXPECT_STREQ(d->EST_GetTestName(0), "FPGA WR/RD      ");
    EXPECT_STREQ(d->EST_GetTestName(6), "Freq. Ref Tuning");
    EXPECT_STREQ(d->EST_GetTestName(27), "MFC -3.3V Curr. ");
    // Names are padded to 16 characters so that results line up in the log: "FPGA WR/RD" has 10
    // and gets 6 spaces. The ids 13, 17 and 20 have no test, and their "NA" is not padded.
    for (int id = 0; id <= 27; ++id) {
        const std::string name = d->EST_GetTestName(id);
        if (id == 13 || id == 17 || id == 20) {
            EXPECT_EQ(name, "NA");
        } else {
            EXPECT_EQ(name.size(), 16u) << id;
        }
    }
    EXPECT_STREQ(d->EST_GetTestName(28), "NA");
    EXPECT_STREQ(d->EST_GetTestName(-1), "NA");
}

TEST(Diagnostics200, DefaultLimitsFollowTheHardwareVariant) {
    struct Case {
        const char* variant;
        std::uint8_t board;
        int loRevision;
        bool mfc, mfc18;
        int id;
        std::array<double, 5> expected;
    };
    // For test 8 the limits are lowest frequency, highest frequency and step. MFC hardware moves
    // the top from 8.76 to 13.59 GHz and halves the step to 0.5 MHz. The 18 GHz module lowers the
    // range of test 22 from 100..152 to 49..75.
    const std::vector<Case> cases{
        {"plain", 8, 1, false, false, 8, {4.62e9, 8.76e9, 1e6, 0, 0}},
        {"plain", 8, 1, false, false, 6, {4095, 0.1, 250, 0, 0}},
        {"plain", 8, 1, false, false, 12, {-22, -8, 0, 0, 0}},
        {"plain", 8, 1, false, false, 1, {3.1, 3.4, 0, 0, 0}},
        {"MFC", 8, 1, true, false, 8, {4.62e9, 13.59e9, 0.5e6, 0, 0}},
        {"MFC", 8, 1, true, false, 22, {100, 152, 0, 0, 0}},
        {"18 GHz", 8, 1, true, true, 22, {49, 75, 0, 0, 0}},
        {"18 GHz", 8, 1, true, true, 27, {-122, -82, 0, 0, 0}},
        {"LO rev 2", 9, 2, false, false, 6, {262143, 0.5, 250, 0, 0}},
        {"LO rev 2", 9, 2, false, false, 8, {4.62e9, 8.76e9, 1e6, 1, 0}},
        {"board 10", 10, 1, false, false, 12, {-29, -15, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Rig r;
        // The variant is set before Make, so the object meets this hardware from its construction
        // on.
        r.rf.board = c.board;
        r.rf.loRevision = c.loRevision;
        r.rf.mfc = c.mfc;
        r.rf.mfc18 = c.mfc18;
        auto d = r.Make();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Get(*d, c.id, i), c.expected[std::size_t(i)]) << c.variant << " id " << c.id;
    }
}

TEST(Diagnostics200, LimitIndicesOutsideTheFiveTouchNothing) {
    Rig r;
    auto d = r.Make();
    // Index 5 is the first one past the end, and -1 the last one before the start.
    for (int bad : {-1, 5, 1000}) {
        d->EST_SetTestLimit(1, bad, 99.0);
        EXPECT_EQ(Get(*d, 1, bad), -12345.0);  // output left alone
    }
    // A bad index must not be clamped or wrapped either: 99.0 may not turn up in any of the five
    // valid places.
    for (int i = 0; i < 5; ++i) EXPECT_NE(Get(*d, 1, i), 99.0);
    d->EST_SetTestLimit(40, 4, 7.5);  // a test without a default gets an entry of zeros
    EXPECT_EQ(Get(*d, 40, 4), 7.5);
    EXPECT_EQ(Get(*d, 40, 0), 0.0);
}

TEST(Diagnostics200, WithoutConnectionOrTestTheResultSaysSo) {
    Rig r;
    auto d = r.Make();
    OXV_API::TestStatus status = OXV_API::kTestPass;
    // Text starts its status at not available, so the pass below comes from the query itself. A
    // test that has not run answers pass with an empty text, and callers need the text to tell it
    // from a real pass.
    EXPECT_EQ(Rig::Text(*d, 4, &status), "");  // never run
    EXPECT_EQ(status, OXV_API::kTestPass);

    // A missing test or option is not a failed call: the return value stays 0 and only the status
    // tells.
    EXPECT_EQ(d->EST_RunTest(17, &status), 0);
    EXPECT_EQ(status, OXV_API::kTestNotAvailable);
    EXPECT_EQ(d->EST_RunTest(10, &status), 0);  // no tracking generator
    EXPECT_EQ(status, OXV_API::kTestNotAvailable);
    EXPECT_EQ(Rig::Text(*d, 10), "TGLO POST: TG not installed.");
    for (int id : {21, 25, 27}) {
        EXPECT_EQ(d->EST_RunTest(id, &status), 0);
        EXPECT_EQ(status, OXV_API::kTestNotAvailable);
        EXPECT_EQ(Rig::Text(*d, id), "MFC hardware not installed");
    }

    d->SetConnectionCheckForTesting([] { return false; });
    // Clears the count so that the last check proves the register test did not touch the hardware
    // without a connection. The failure is still stored, and a later query returns it.
    r.rf.testWrites = 0;
    EXPECT_EQ(d->EST_RunTest(0, &status), 101);
    EXPECT_EQ(status, OXV_API::kTestFail);
    EXPECT_EQ(Rig::Text(*d, 0), "FAIL. No Connection");
    EXPECT_EQ(r.rf.testWrites, 0);
}

TEST(Diagnostics200, SupplyLimitsAreInclusive) {
    // Both ends of 3.1..3.4 pass. NaN compares false with either limit, so a check that looks only
    // for values below or above the range would let it through.
    const std::vector<std::pair<double, OXV_API::TestStatus>> cases{
        {3.4, OXV_API::kTestPass}, {3.1, OXV_API::kTestPass}, {3.41, OXV_API::kTestFail},
        {3.09, OXV_API::kTestFail}, {std::nan(""), OXV_API::kTestFail}};
    for (const auto& [vdd, expected] : cases) {
        Rig r;
        // Channel 9 of the first diagnostic ADC is what test 1 reads as Vdd.
        r.rf.diag1.channels[9] = vdd;
        auto d = r.Make();
        OXV_API::TestStatus status = OXV_API::kTestNotAvailable;
        // A failed test shows in two places that must agree: status kTestFail and return value
        // 3004.
        EXPECT_EQ(d->EST_RunTest(1, &status), expected == OXV_API::kTestFail ? 3004 : 0) << vdd;
        EXPECT_EQ(status, expected) << vdd;
    }
}

TEST(Diagnostics200, SummaryModeLogsOnlyTheResultLine) {
    Rig r;
    r.rf.diag1.channels[9] = 3.3;
    auto d = r.Make();
    // The log gets its path here, so this comes before the runs whose lines are read back.
    ASSERT_EQ(d->EST_StartNewTestSet(r.dir.path().c_str()), 0);
    d->SetSummaryMode(true);
    EXPECT_EQ(d->EST_RunTest(1, nullptr), 0);
    // The name is padded to 16 characters and followed by " -- ", hence three spaces after "Supply
    // Voltage".
    const std::string line = "Supply Voltage   -- PASS. Vdd = 3.300000.";
    EXPECT_EQ(Rig::Text(*d, 1), line);
    EXPECT_EQ(Rig::Lines(d->LogFilePath()), std::vector<std::string>{line});

    // Out of summary mode the test writes its header block and trace before the result.
    d->SetSummaryMode(false);
    EXPECT_EQ(d->EST_RunTest(1, nullptr), 0);
    const auto lines = Rig::Lines(d->LogFilePath());
    // One line is left from the summary run. Then come 12 header lines (indices 1 to 12), 4 trace
    // lines and the result, 18 in all.
    ASSERT_EQ(lines.size(), 1u + 12u + 4u + 1u);
    EXPECT_EQ(lines[1], std::string(79, '-'));
    EXPECT_EQ(lines[2], std::string(44, '='));
    EXPECT_EQ(lines[3], "| Test: EST_PowerTest");
    // The fraction is optional because a time on the whole second is written without it. The real
    // clock runs here, so that can happen.
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(\| Timestamp: \d{4}-[A-Z][a-z]{2}-\d\d \d\d:\d\d:\d\d(\.\d{6})?)")))
        << lines[4];
    EXPECT_EQ(lines[5], "| Nomenclature: OXV230A");
    EXPECT_EQ(lines[6], "| Unit: C490049");
    EXPECT_EQ(lines[7], "| Board: BOARD-7");
    EXPECT_EQ(lines[8], "| API: 9.8.7");
    EXPECT_EQ(lines[9], "| FX3: 1.9");
    EXPECT_EQ(lines[10], "| FPGA: 3.2");
    EXPECT_EQ(lines[11], "| Temperature: 41.50");
    EXPECT_EQ(lines[12], std::string(44, '='));
    EXPECT_EQ(lines[13], "Testing for Vdd between upper and lower limits");
    // Outside summary mode the result line has no test name in front, since the header already
    // names the test.
    EXPECT_EQ(lines.back(), "PASS. Vdd = 3.300000.");
}

TEST(Diagnostics200, QueryStatusCutsLongLinesAndTerminates) {
    Rig r;
    auto d = r.Make();
    // With "FAIL. " in front the text has 356 characters, so it has to be cut to 299 and a
    // terminator.
    d->SaveResult(3, OXV_API::kTestFail, std::string(350, 'x'));
    char text[cDiagnostics200::kQueryTextCapacity + 8];
    // Eight guard characters follow the capacity. The fill shows a write past the end, and a
    // missing terminator would let strlen run on beyond 299.
    std::memset(text, '#', sizeof text);
    OXV_API::TestStatus status = OXV_API::kTestPass;
    ASSERT_EQ(d->EST_QueryStatus(3, &status, text), 0);
    EXPECT_EQ(status, OXV_API::kTestFail);
    EXPECT_EQ(std::strlen(text), 299u);
    EXPECT_EQ(std::string(text, 6), "FAIL. ");
    EXPECT_EQ(text[300], '#');  // nothing written past the caller's 300 characters
    EXPECT_EQ(d->EST_QueryStatus(3, nullptr, text), 302);
}

TEST(Diagnostics200, FpgaRegisterTestReportsEachMismatch) {
    Rig r;
    auto d = r.Make();
    ASSERT_EQ(d->EST_StartNewTestSet(r.dir.path().c_str()), 0);
    OXV_API::TestStatus status = OXV_API::kTestFail;
    EXPECT_EQ(d->EST_RunTest(0, &status), 0);
    // 16 walking ones, 16 walking zeros and 2 fixed patterns make 34 writes.
    EXPECT_EQ(r.rf.testWrites, 34);
    EXPECT_EQ(Rig::Text(*d, 0), "PASS. 34 successful reads, 0 failures.");

    // The 17 values that still read back correctly have bit 2 clear: 15 walking ones, the walking
    // zero at bit 2, and the fixed pattern other than 0x5555.
    r.rf.stuckLow = 0x0004;  // bit 2 reads 0
    EXPECT_EQ(d->EST_RunTest(0, &status), 3004);
    // Bit 2 set in: walking one 0x0004, 15 walking zeros, 0x5555.
    EXPECT_EQ(Rig::Text(*d, 0), "FAIL. 17 successful reads, 17 failures.");
    const auto lines = Rig::Lines(d->LogFilePath());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Wrote 0x0004, Read 0x0000"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Wrote 0x5555, Read 0x5551"), lines.end());
}

TEST(Diagnostics200, TemperatureSensorFailsOnAnyUnreadableChannel) {
    Rig r;
    auto d = r.Make();
    OXV_API::TestStatus status = OXV_API::kTestFail;
    EXPECT_EQ(d->EST_RunTest(2, &status), 0);
    EXPECT_EQ(Rig::Text(*d, 2), "PASS. Local Temp = 30 degC.");
    // Channel 3 is not the local sensor shown in the passing text, yet its failure fails the whole
    // test.
    r.rf.temp.broken = {3};
    EXPECT_EQ(d->EST_RunTest(2, &status), 3004);
    EXPECT_EQ(Rig::Text(*d, 2), "FAIL. Failed to read sensor(s).");
}

TEST(Diagnostics200, Lo1SweepVisitsEveryStepAndRetriesAFailingFrequency) {
    Rig r;
    auto d = r.Make();
    OXV_API::TestStatus status = OXV_API::kTestFail;
    EXPECT_EQ(d->EST_RunTest(8, &status), 0);
    // From 4620 to 8760 MHz by 1 MHz is 4140 steps, and with both ends counted 4141 frequencies.
    EXPECT_EQ(r.device.lo1Set.size(), 4141u);
    EXPECT_EQ(*r.device.lo1Set.begin(), 4.62e9);
    EXPECT_EQ(*r.device.lo1Set.rbegin(), 8.76e9);
    EXPECT_EQ(Rig::Text(*d, 8), "PASS. LO1 POST: Locked between 4620 MHz and 8760 MHz.");

    // Never locks at one frequency: 1 + 5 attempts there, counted once.
    r.hw.checks = 0;
    r.hw.badHz = 5e9;
    EXPECT_EQ(d->EST_RunTest(8, &status), 3004);
    // The other 4140 frequencies take one check each and 5 GHz takes six, 4146 in total.
    EXPECT_EQ(r.hw.checks, 4141 + 5);
    EXPECT_EQ(Rig::Text(*d, 8), "FAIL. LO1 POST: Failed 1 times between 4620 MHz and 8760 MHz.");

    // Locks on the last retry: passes.
    r.hw.attemptsAtBad = 0;
    r.hw.failingAttempts = 5;
    EXPECT_EQ(d->EST_RunTest(8, &status), 0);
}

TEST(Diagnostics200, GainStepsCheckSignalOverrangeAndLimits) {
    struct Reading {
        double dBm;
        bool overrange;
    };
    // The gain is level B minus level A whichever is measured first. For test 14, B comes first:
    // -20 - (-45) = 25 dB. For test 15, A comes first: -51.5 - (-20) = -31.5 dB. Swapping the two
    // readings would turn the sign.
    struct Case {
        int id;
        std::uint8_t board;
        std::vector<Reading> readings;  // in measuring order
        OXV_API::TestStatus expected;
        std::string text;
    };
    // The preamp limits depend on the board: 20 dB passes on board 5 but not on 8, and 30 dB
    // passes on 6 but not on 7. A weak signal or an overrange is reported by its own text in place
    // of a gain.
    const std::vector<Case> cases{
        // preamp: B (on) first, reference B
        {14, 8, {{-20.0, false}, {-45.0, false}}, OXV_API::kTestPass, "PASS. Gain: 25.000 dB."},
        {14, 8, {{-20.0, false}, {-40.0, false}}, OXV_API::kTestFail, "FAIL. Gain: 20.000 dB."},
        {14, 5, {{-20.0, false}, {-40.0, false}}, OXV_API::kTestPass, "PASS. Gain: 20.000 dB."},
        {14, 6, {{-20.0, false}, {-50.0, false}}, OXV_API::kTestPass, "PASS. Gain: 30.000 dB."},
        {14, 7, {{-20.0, false}, {-50.0, false}}, OXV_API::kTestFail, "FAIL. Gain: 30.000 dB."},
        {14, 8, {{-80.0, false}, {-80.0, false}}, OXV_API::kTestFail,
         "FAIL. Test signal level too low (-80.000 dB). Verify test signal is working properly. "},
        {14, 8, {{-20.0, true}, {-45.0, false}}, OXV_API::kTestFail, "FAIL. ADC Overrange during test."},
        // RF attenuator: A (0 dB) first, reference A; limits -34..-29
        {15, 8, {{-20.0, false}, {-51.5, false}}, OXV_API::kTestPass, "PASS. Gain: -31.500 dB."},
        {15, 8, {{-20.0, false}, {-20.0, false}}, OXV_API::kTestFail, "FAIL. Gain: 0.000 dB."},
        {15, 8, {{-1000.0, false}, {-1000.0, false}}, OXV_API::kTestFail,
         "FAIL. Test signal level too low (-1000.000 dB). Verify test signal is working properly. "},
        // 20 dB: B first, reference A; limits -22..-18
        {16, 8, {{-40.0, false}, {-20.0, false}}, OXV_API::kTestPass, "PASS. Gain: -20.000 dB."},
        // IF VGA: A first, reference B; limits 30..34.7
        {19, 8, {{-50.0, false}, {-17.0, false}}, OXV_API::kTestPass, "PASS. Gain: 33.000 dB."},
        {19, 8, {{-50.0, false}, {-15.0, false}}, OXV_API::kTestFail, "FAIL. Gain: 35.000 dB."},
    };
    for (const Case& c : cases) {
        Rig r;
        r.rf.board = c.board;
        auto d = r.Make();
        // The reader is stored as a function object and may be copied. Sharing the queue keeps all
        // copies, and the check at the end, on the same readings.
        auto queue = std::make_shared<std::deque<Reading>>(c.readings.begin(), c.readings.end());
        d->SetPowerReaderForTesting([queue](std::int64_t n, bool* over) {
            EXPECT_EQ(n, cDiagnostics200::kPowerSamples);
            // An unplanned extra measurement gets NaN, as front() on an empty deque is undefined.
            if (queue->empty()) return std::nan("");
            const Reading x = queue->front();
            queue->pop_front();
            *over = x.overrange;
            return x.dBm;
        });
        OXV_API::TestStatus status = OXV_API::kTestNotAvailable;
        EXPECT_EQ(d->EST_RunTest(c.id, &status), c.expected == OXV_API::kTestFail ? 3004 : 0);
        EXPECT_EQ(status, c.expected) << c.id << " board " << int(c.board);
        EXPECT_EQ(Rig::Text(*d, c.id), c.text) << c.id << " board " << int(c.board);
        // Both readings are taken even if the first one already decides the result, as with
        // overrange or a weak signal.
        EXPECT_TRUE(queue->empty()) << c.id;
    }
}

TEST(Diagnostics200, MfcLoDetectorExemptUnitsReportTheLowerLimit) {
    Rig r;
    r.rf.mfc = true;
    auto d = r.Make();
    // Channel 2 of the second MFC ADC is not provided by the double: it reads 0 V.
    OXV_API::TestStatus status = OXV_API::kTestNotAvailable;
    EXPECT_EQ(d->EST_RunTest(25, &status), 3004);
    EXPECT_EQ(Rig::Text(*d, 25), "FAIL. MFC LO Level Detect = 0.000 V.");
    // The serial matches the one the device double reports. For a listed unit the text then gives
    // 0.700 V, the lower limit, although the channel still reads 0 V.
    d->SetLoDetectorExemptSerials({"C490049"});
    EXPECT_EQ(d->EST_RunTest(25, &status), 0);
    EXPECT_EQ(Rig::Text(*d, 25), "PASS. MFC LO Level Detect = 0.700 V.");

    r.rf.mfc1.channels[1] = 120.0;  // pre-amplifier current within 100..152 mA
    EXPECT_EQ(d->EST_RunTest(22, &status), 0);
    EXPECT_EQ(Rig::Text(*d, 22), "PASS. MFC Preamp Current = 120.00 mA.");
    // Half a milliampere above the upper limit of 152.
    r.rf.mfc1.channels[1] = 152.5;
    EXPECT_EQ(d->EST_RunTest(22, &status), 3004);
}

// ---- files and logs ----

TEST(Diagnostics200, LimitsFileRoundTripsTheDefaults) {
    Rig r;
    auto d = r.Make();
    const std::string dir = r.dir.path().string();
    d->EST_SaveTestLimits(dir.c_str());
    const auto lines = Rig::Lines(r.dir.path() / "EST_Limits.csv");
    // A line holds the id and its five values in short form. The defaults survive this form
    // exactly, which the comparison after loading relies on.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "8,4.62e+09,8.76e+09,1e+06,0,0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "6,4095,0.1,250,0,0"), lines.end());
    EXPECT_EQ(lines.front(), "1,3.1,3.4,0,0,0");  // ascending ids, only those with limits

    std::map<std::pair<int, int>, double> before;
    for (const std::string& line : lines) {
        // stoi stops at the first comma and so yields just the id.
        const int id = std::stoi(line);
        for (int i = 0; i < 5; ++i) before[{id, i}] = Get(*d, id, i);
    }
    // Every saved limit is overwritten first, so a load that skipped one would leave -7 behind and
    // be noticed.
    for (const auto& [key, value] : before) d->EST_SetTestLimit(key.first, key.second, -7.0);
    ASSERT_EQ(d->EST_LoadTestLimits(dir.c_str()), 0);
    for (const auto& [key, value] : before) EXPECT_EQ(Get(*d, key.first, key.second), value) << key.first;
}

TEST(Diagnostics200, LimitsFileSkipsMalformedLinesAndAMissingFileChangesNothing) {
    Rig r;
    auto d = r.Make();
    const std::string dir = r.dir.path().string();
    // Two different errors: 3705 when the directory exists but holds no limits file, 3703 when the
    // directory itself is missing.
    EXPECT_EQ(d->EST_LoadTestLimits(dir.c_str()), 3705);
    EXPECT_EQ(Get(*d, 1, 1), 3.4);
    EXPECT_EQ(d->EST_LoadTestLimits((dir + "/none").c_str()), 3703);
    {
        // The inner block closes the stream, so the lines are on disk before the load. Malformed
        // and good lines are mixed to show that one bad line does not stop the ones after it.
        std::ofstream out(r.dir.path() / "EST_Limits.csv");
        out << "1,2.5,3.5,0,0,0\n"   // good
               "x,1,1,1,1,1\n"       // id not a number
               "2,1,2\n"             // too few fields
               "3,1,2,3,4,zz\n"      // a value not a number
               "1.5,9,9,9,9,9\n"     // id not whole
               "12,-1,-2,-3,-4,-5,6\n"  // extra fields ignored
               "7,nan,inf,1e999,0,0\n"  // not finite: not limits
               "9,1,1,1,1,-inf\n";
    }
    // Taken before the load, to compare with afterwards: the lines with NaN or infinity must leave
    // these tests as they were.
    const double limit7 = Get(*d, 7, 0);
    const double limit9 = Get(*d, 9, 4);
    ASSERT_EQ(d->EST_LoadTestLimits(dir.c_str()), 0);
    // Still 2.5 and not 9: the id "1.5" must not be read as 1.
    EXPECT_EQ(Get(*d, 1, 0), 2.5);
    EXPECT_EQ(Get(*d, 1, 1), 3.5);
    EXPECT_EQ(Get(*d, 2, 0), -10.0);
    // Only the last field of this line is bad, yet its first value is not applied either. A line
    // counts whole or not at all.
    EXPECT_EQ(Get(*d, 3, 0), 100.0);
    EXPECT_EQ(Get(*d, 12, 4), -5.0);
    EXPECT_EQ(Get(*d, 7, 0), limit7);
    EXPECT_EQ(Get(*d, 9, 4), limit9);
}

TEST(Diagnostics200, LimitsFileIsReplacedWholeAndReadOnlyFromARegularFile) {
    Rig r;
    auto d = r.Make();
    const std::string dir = r.dir.path().string();
    const auto file = r.dir.path() / "EST_Limits.csv";

    // A failed save (the disk full: a file-size limit) keeps the file that was there.
    const std::string good = "1,2.5,3.5,0,0,0\n";
    oxv_test::WriteFileBytes(file, good);
    {
        // The limit lasts to the end of this block, so the checks that follow run without it. The
        // defaults take more than 64 bytes, so the save breaks off partway.
        oxv_test::FileSizeLimit limit(64);
        // If the limit could not be set, the save would succeed and the test would prove nothing.
        ASSERT_TRUE(limit.Active());
        d->EST_SaveTestLimits(dir.c_str());
    }
    EXPECT_EQ(oxv_test::ReadFileBytes(file), good);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(r.dir.path()), {}), 1) << "no temporary file left";

    // A link named like the file is replaced; the file it points to stays.
    std::filesystem::remove(file);
    oxv_test::TempDir elsewhere;
    const auto victim = elsewhere.path() / "victim.txt";
    oxv_test::WriteFileBytes(victim, "keep");
    // Writing through the link would overwrite the victim, so the save must put a new regular file
    // under the name.
    std::filesystem::create_symlink(victim, file);
    d->EST_SaveTestLimits(dir.c_str());
    EXPECT_EQ(oxv_test::ReadFileBytes(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(Rig::Lines(file).front(), "1,3.1,3.4,0,0,0");

    // A FIFO (it would block) and a directory are not limits files; nothing changes.
    d->EST_SetTestLimit(1, 0, -7.0);
    std::filesystem::remove(file);
    // Opening a FIFO for reading waits for a writer, so the kind of file has to be known before a
    // blocking open.
    ASSERT_TRUE(oxv_test::MakeFifo(file));
    EXPECT_EQ(d->EST_LoadTestLimits(dir.c_str()), 3705);
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(d->EST_LoadTestLimits(dir.c_str()), 3705);
    // Nor is a file larger than any limits file: refused before it is read.
    std::filesystem::remove(file);
    oxv_test::WriteFileBytes(file, "1,2.5,3.5,0,0,0\n");
    // Grows the file to 64 MiB behind a valid first line. Had any of it been read and applied,
    // limit 0 of test 1 would be 2.5.
    std::filesystem::resize_file(file, 64u << 20);
    EXPECT_EQ(d->EST_LoadTestLimits(dir.c_str()), 3705);
    EXPECT_EQ(Get(*d, 1, 0), -7.0);
}

TEST(Diagnostics200, NewTestSetNamesTheLogFromASafeSerialAndTheTime) {
    Rig r;
    auto d = r.Make();
    // 2026-03-04 05:06:07.000250 local time
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 126 and 2 mean March 2026.
    tm.tm_year = 126;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    // Lets mktime work out daylight saving, so the local hour in the file name is 05 in whichever
    // time zone the test runs.
    tm.tm_isdst = -1;
    const OXV_API::diagnostics::WallTime t{std::mktime(&tm), 250};
    d->SetClockForTesting([t] { return t; });
    // The slash and the space become underscores, which keeps the log inside its directory. Dots
    // within a longer name stay.
    r.device.serial = "../C49 0";
    const fs::path fresh = r.dir.path() / "fresh";
    EXPECT_EQ(d->EST_StartNewTestSet(fresh.c_str()), 3703);  // created, still reported
    EXPECT_EQ(d->LogFilePath(), fresh / ".._C49_0_20260304T050607.000250.txt");
    EXPECT_TRUE(fs::exists(d->LogFilePath()));
    EXPECT_EQ(d->EST_StartNewTestSet(fresh.c_str()), 0);

    // On the whole second the fraction is left out.
    d->SetClockForTesting([t] { return OXV_API::diagnostics::WallTime{t.seconds, 0}; });
    // A serial made of dots alone has them replaced: two underscores for the dots and one as the
    // separator before the time.
    r.device.serial = "..";
    EXPECT_EQ(d->EST_StartNewTestSet(fresh.c_str()), 0);
    EXPECT_EQ(d->LogFilePath().filename(), "___20260304T050607.txt");

    // A time no calendar can show: no log, 3704.
    d->SetClockForTesting([] { return OXV_API::diagnostics::WallTime{INT64_MAX / 2, 0}; });
    EXPECT_EQ(d->EST_StartNewTestSet(fresh.c_str()), 3704);
    // ... and the header shows it as unknown.
    d->SetSummaryMode(false);
    // A log cannot be started at the impossible time, so it is opened with the default clock, and
    // the bad clock is installed just before the run.
    d->SetClockForTesting({});
    ASSERT_EQ(d->EST_StartNewTestSet(fresh.c_str()), 0);
    d->SetClockForTesting([] { return OXV_API::diagnostics::WallTime{INT64_MAX / 2, 0}; });
    r.rf.diag1.channels[9] = 3.3;
    (void)d->EST_RunTest(1, nullptr);
    // This log is new and has no summary line in front, so the timestamp is at index 3 and not 4
    // as in the summary test.
    EXPECT_EQ(Rig::Lines(d->LogFilePath()).at(3), "| Timestamp: unknown");
    const std::string file = (r.dir.path() / "afile").string();
    std::ofstream(file) << "x";
    d->SetClockForTesting({});
    EXPECT_EQ(d->EST_StartNewTestSet(file.c_str()), 3704);  // a file, not a directory
    EXPECT_EQ(d->EST_StartNewTestSet(nullptr), 302);
}

// ---- power-on self test ----

TEST(Diagnostics200, PostModesAndBoards) {
    {
        Rig r;
        // On board 5 the POST reports success without running: no directory is made and no
        // register written. Mode 0 does the same on board 8 below.
        r.rf.board = 5;
        auto d = r.Make();
        EXPECT_EQ(d->EST_RunPOST(OXV_API::POSTMode{1}), 0);
        EXPECT_TRUE(d->EST_GetPOSTSuccess());
        EXPECT_FALSE(fs::exists(r.dir.path() / "OXV_Diagnostics"));
        EXPECT_EQ(r.rf.testWrites, 0);
    }
    {
        Rig r;
        auto d = r.Make();
        EXPECT_EQ(d->EST_RunPOST(OXV_API::POSTMode{0}), 0);
        EXPECT_TRUE(d->EST_GetPOSTSuccess());
        EXPECT_FALSE(fs::exists(r.dir.path() / "OXV_Diagnostics"));
        EXPECT_EQ(r.rf.testWrites, 0);
    }
    for (int mode : {1, 2, 3}) {
        Rig r;
        auto d = r.Make();
        // No data arrive from the doubles: the data-path tests fail, so the POST does.
        EXPECT_EQ(d->EST_RunPOST(OXV_API::POSTMode{mode}), 206) << mode;
        EXPECT_FALSE(d->EST_GetPOSTSuccess());
        EXPECT_EQ(r.rf.testWrites, 34);
        EXPECT_EQ(Get(*d, 8, 2), mode == 3 ? 1e6 : 1e6) << mode;  // mode 3 keeps its 1 MHz step
        EXPECT_EQ(Get(*d, 6, 1), 0.1) << mode;                     // defaults back after 1 and 2
        // Mode 1 runs in summary mode, which must be off again afterwards so that later single
        // tests write their full trace.
        EXPECT_FALSE(d->GetSummaryMode());
        OXV_API::TestStatus s = OXV_API::kTestPass;
        // Tests for hardware that is not fitted, the tracking generator (10) and the MFC board (21
        // to 27), are recorded as not available and do not count as failures.
        for (int id : {10, 21, 22, 23, 24, 25, 26, 27}) {
            (void)Rig::Text(*d, id, &s);
            EXPECT_EQ(s, OXV_API::kTestNotAvailable) << id;
        }
        const fs::path post = r.dir.path() / "OXV_Diagnostics" / "POST";
        ASSERT_TRUE(fs::is_directory(post));
        // The run writes all its results to a single log.
        ASSERT_EQ(std::distance(fs::directory_iterator(post), fs::directory_iterator()), 1);
        const auto lines = Rig::Lines(fs::directory_iterator(post)->path());
        if (mode == 1) {
            // Summary mode: result lines only, each with the test's name.
            EXPECT_EQ(lines.front().rfind("FPGA WR/RD       -- PASS. 34 successful reads", 0), 0u) << lines.front();
            for (const std::string& l : lines) EXPECT_NE(l.find(" -- "), std::string::npos) << l;
        } else {
            // Modes 2 and 3 log in full, so the file opens with the dashes of the first header
            // block.
            EXPECT_EQ(lines.front(), std::string(79, '-'));
        }
    }
}

TEST(Diagnostics200, PostStepLimitsDuringTheRun) {
    Rig r;
    auto d = r.Make();
    r.device.lo1Set.clear();
    EXPECT_EQ(d->EST_RunPOST(OXV_API::POSTMode{2}), 206);
    EXPECT_EQ(r.device.lo1Set.size(), 415u);  // 4.62 to 8.76 GHz by 10 MHz
    EXPECT_EQ(Get(*d, 8, 2), 1e6);            // restored afterwards

    // A coarse step set by the caller does not hold for mode 3: it sweeps by 1 MHz, 4141
    // frequencies, and leaves that step in place of the 50 MHz.
    d->EST_SetTestLimit(8, 2, 50e6);
    r.device.lo1Set.clear();
    EXPECT_EQ(d->EST_RunPOST(OXV_API::POSTMode{3}), 206);
    EXPECT_EQ(r.device.lo1Set.size(), 4141u);
    EXPECT_EQ(Get(*d, 8, 2), 1e6);  // the fine step stays set

    r.device.lo1Set.clear();
    EXPECT_EQ(d->EST_RunPOST(OXV_API::POSTMode{1}), 206);
    // 4140 MHz holds 41 whole steps of 100 MHz, giving 42 points. The last is 8.72 GHz, so the
    // upper end itself is not visited.
    EXPECT_EQ(r.device.lo1Set.size(), 42u);  // by 100 MHz
}

TEST(Diagnostics200, PostEmptiesItsDirectoryButNeverThroughALink) {
    Rig r;
    auto d = r.Make();
    const fs::path post = r.dir.path() / "OXV_Diagnostics" / "POST";
    // A directory with a file inside, which a plain remove would refuse to delete.
    fs::create_directories(post / "old");
    std::ofstream(post / "old" / "log.txt") << "old";
    const fs::path elsewhere = r.dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep.txt") << "keep";
    fs::create_symlink(elsewhere, post / "link");
    EXPECT_EQ(d->EST_RunPOST(OXV_API::POSTMode{2}), 206);
    EXPECT_FALSE(fs::exists(post / "old"));
    // symlink_status looks at the link itself. A plain exists would follow it and ask about the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(post / "link")));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));

    // The POST directory itself a link: nothing removed, no tests run.
    fs::remove_all(post);
    // Emptying the directory through this link would delete files elsewhere, so the POST stops
    // with 3702 before its first test.
    fs::create_symlink(elsewhere, post);
    r.rf.testWrites = 0;
    EXPECT_EQ(d->EST_RunPOST(OXV_API::POSTMode{2}), 3702);
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    EXPECT_EQ(r.rf.testWrites, 0);
    EXPECT_FALSE(d->EST_GetPOSTSuccess());
}

}  // namespace
