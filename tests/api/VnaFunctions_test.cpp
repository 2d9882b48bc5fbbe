// The VNA_ and TRKGEN_ functions through the public header: calibration handles and their
// files, the texts, and the tracking generator on the compact series.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CApiStates.h"
#include "VnaCustomCalibration.h"
#include "measurements/vna/VNACalibration.h"

namespace {

using capi_test::LibraryState;
using capi_test::LibraryStateFixture;

// Drives the C functions for calibration handles and the tracking generator, with
// LibraryStateFixture putting the library into the state a test needs. Each test gets its own
// scratch directory, named from the process id and the test name so that separate test processes
// do not collide, and TearDown deletes it with everything in it. CustomFile puts a known
// calibration there, which a test then reads, edits and writes back through handles.
class VnaFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vna_api_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A custom calibration file written by the library's own writer.
    std::string CustomFile(const std::string& user) {
        OXV_API::cVNACalibration cal = capi_test::ThreePointCustomCalibration();
        cal.header.user = user;
        cal.header.notes = "n";
        cal.header.serialNumber = "C777";
        cal.data.kit.openL0 = 10.0;
        cal.data.raw.temperature = 28.5;
        const std::string path = (dir / "custom.cal").string();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns a string.
        EXPECT_EQ(cal.writeFile(path), 0);
        return path;
    }
    std::filesystem::path dir;
};

TEST_F(VnaFunctions, CalibrationFileThroughHandlesWithoutAConnection) {
    LibraryStateFixture library;
    uint64_t h = 0;
    // The 40-character user name is longer than what comes back: GetUser below yields its first 31
    // characters.
    const std::string path = CustomFile(std::string(40, 'u'));
    ASSERT_EQ(VNA_ReadCalibration(&h, path.c_str()), 0);
    ASSERT_NE(h, 0u);

    // The text getters take no buffer size, so this one buffer must hold the longest text, and
    // each call overwrites the one before.
    char text[1280];
    ASSERT_EQ(VNA_Calibration_GetType(h, text), 0);
    EXPECT_STREQ(text, "Custom");
    ASSERT_EQ(VNA_Calibration_GetUser(h, text), 0);
    EXPECT_EQ(std::string(text), std::string(31, 'u'));
    ASSERT_EQ(VNA_Calibration_GetSerialNumber(h, text), 0);
    EXPECT_STREQ(text, "C777");
    ASSERT_EQ(VNA_Calibration_GetDateTime(h, text), 0);
    // Same value as creationTime in the helper. Formatting it here with ctime_r keeps the check
    // independent of the machine's time zone; the text includes a trailing newline.
    const std::time_t t = 1700000000;
    char expected[26];
    EXPECT_STREQ(text, ctime_r(&t, expected));
    double first = 0, last = 0, temperature = 0;
    int count = -1, level = -1;
    ASSERT_EQ(VNA_Calibration_GetFrequencyInfo(h, &first, &last, &count), 0);
    EXPECT_EQ(first, 1e8);
    EXPECT_EQ(last, 3e8);
    // Three points are stored (100, 200 and 300 MHz), yet the count reported is 2, which equals
    // the number of steps between them.
    EXPECT_EQ(count, 2);
    ASSERT_EQ(VNA_Calibration_GetTemperature(h, &temperature), 0);
    EXPECT_EQ(temperature, 28.5);
    ASSERT_EQ(VNA_Calibration_GetSourcePowerLevel(h, &level), 0);
    EXPECT_EQ(level, 1);
    VNA_OnePortCal_CalKitInfo kit;
    ASSERT_EQ(VNA_Calibration_GetCalKitData(h, &kit), 0);
    // The 10.0 that CustomFile stored as openL0 is read here as openC0 of the public structure.
    EXPECT_EQ(kit.openC0, 10.0);
    kit.shortL1 = 2.5;
    ASSERT_EQ(VNA_Calibration_SetCalKitData(h, &kit), 0);
    ASSERT_EQ(VNA_Calibration_SetNotes(h, "new notes"), 0);

    // Written back and read into a second handle: the edits come along.
    const std::string copy = (dir / "copy.cal").string();
    ASSERT_EQ(VNA_WriteCalibration(h, copy.c_str()), 0);
    uint64_t h2 = 0;
    ASSERT_EQ(VNA_ReadCalibration(&h2, copy.c_str()), 0);
    ASSERT_NE(h2, h);
    VNA_OnePortCal_CalKitInfo kit2;
    ASSERT_EQ(VNA_Calibration_GetCalKitData(h2, &kit2), 0);
    // Compares whole structures byte by byte, so the changed shortL1 and the untouched values must
    // all survive the file.
    EXPECT_EQ(std::memcmp(&kit, &kit2, sizeof kit), 0);
    ASSERT_EQ(VNA_Calibration_GetNotes(h2, text), 0);
    EXPECT_STREQ(text, "new notes");
    // The directory "no" does not exist, so the file cannot be created.
    EXPECT_EQ(VNA_WriteCalibration(h, (dir / "no" / "dir.cal").string().c_str()), 3003);

    // A file that does not parse: status 0 and handle 0.
    std::ofstream(dir / "bad.cal") << "not a calibration";
    // Starts non-zero so that the 0 below proves the call wrote the handle.
    uint64_t bad = 99;
    EXPECT_EQ(VNA_ReadCalibration(&bad, (dir / "bad.cal").string().c_str()), 0);
    EXPECT_EQ(bad, 0u);
    // Nor does what is not a regular file, at once (a FIFO without a writer, a device).
    const auto fifo = dir / "fifo.cal";
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so a
    // reader that did not refuse them would hang this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {fifo.string(), std::string("/dev/zero")}) {
        bad = 99;
        EXPECT_EQ(VNA_ReadCalibration(&bad, p.c_str()), 0) << p;
        EXPECT_EQ(bad, 0u) << p;
    }
    // Saving over a link replaces the link; the file it pointed to is not written.
    const auto victim = dir / "victim.txt";
    std::ofstream(victim) << "keep";
    const auto link = dir / "link.cal";
    std::filesystem::create_symlink(victim, link);
    ASSERT_EQ(VNA_WriteCalibration(h, link.string().c_str()), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

    // Without a connection the handle cannot be destroyed through the gate.
    EXPECT_EQ(VNA_DestroyCalibration(&h), 101);
    EXPECT_NE(h, 0u);
    // Argument checks come before the gate.
    EXPECT_EQ(VNA_CalibrateStandard(h, 3), 302);
    VNASweepAcqInfo request{0, 1e4, 0, nullptr, 0, 0};
    for (uint32_t type : {0u, 4u}) EXPECT_EQ(VNA_InitializeCalibration(h, &request, &kit, type), 302) << type;
}

TEST_F(VnaFunctions, CreateTwiceReleasesTheFirstHandle) {
    LibraryStateFixture library;
    // In this state VNA_DestroyCalibration succeeds, unlike in the unconnected test above.
    ASSERT_EQ(library.Enter(LibraryState::Simulated), 0);
    uint64_t h = 0;
    ASSERT_EQ(VNA_CreateCalibration(&h), 0);
    // Kept because the second create overwrites h.
    const uint64_t first = h;
    ASSERT_NE(first, 0u);
    ASSERT_EQ(VNA_CreateCalibration(&h), 0);
    EXPECT_NE(h, first);
    // Looks the old handle up in the library's own table, where it must be gone.
    EXPECT_EQ(OXV_API::VNACalibrationControl::useCalibration(first), nullptr);
    EXPECT_NE(OXV_API::VNACalibrationControl::useCalibration(h), nullptr);
    char text[26];
    ASSERT_EQ(VNA_Calibration_GetType(h, text), 0);
    EXPECT_STREQ(text, "") << "a new calibration has no type yet";
    ASSERT_EQ(VNA_DestroyCalibration(&h), 0);
    EXPECT_EQ(h, 0u);
    // No factory calibration date exists: 302 and an empty text, never an invented date.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(VNA_FactoryCalibration_GetDateTime(0, text), 302);
    EXPECT_STREQ(text, "");
}

TEST_F(VnaFunctions, CompactSeriesHasNoTrackingGeneratorAndNoVna) {
    LibraryStateFixture library;
    const ReturnStatus entered = library.Enter(LibraryState::Connected);
    ASSERT_EQ(entered, 0);
    bool installed = true;
    EXPECT_EQ(TRKGEN_GetHwInstalled(&installed), 0);
    EXPECT_FALSE(installed);
    // The three calls that follow must leave this command count unchanged.
    const std::size_t before = library.unit->Commands().size();
    EXPECT_EQ(TGLOReadRegister(5), 0u);
    EXPECT_EQ(SetTGDAC(0x12345), 0);
    // Still 0 after 0x12345 was set: the value is not kept.
    EXPECT_EQ(GetTGDAC(), 0);
    EXPECT_EQ(library.unit->Commands().size(), before) << "no hardware touched";
    EXPECT_EQ(SetTgSweepParams(2e9, 2e9, 10, 10), 302);
    double lo = 0, hi = 0;
    EXPECT_EQ(VNA_GetMinMaxFreq(&lo, &hi), 9901);
    EXPECT_EQ(VNA_StartMeasureReflectionCoef(), 9901);
    bool exists = true;
    // Unlike the two VNA calls above, this query succeeds and answers false.
    EXPECT_EQ(VNA_FactoryCalibration_Exists(0, &exists), 0);
    EXPECT_FALSE(exists);
}

}  // namespace
