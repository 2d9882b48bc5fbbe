// The LO-settings override file: parsing, the frequency conditions and the named lookups.

#include "shared/OverrideLOSettingsFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "dspl/infra/EngineeringDir.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace {

using OXV_API::OverrideLOSettingsFile;

// Each test gets its own engineering directory, where WriteFile puts the override file that
// ReadFile then loads. Two keywords for chip 2594 are registered beforehand, since lookups
// translate a keyword into its registered index.
class OverrideLOFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        DSPL::EngineeringDir::Set(dir.path());
        // The last argument is the index GetOverrideDetails hands back for a matching command, so
        // 11 stands for RCounter and 12 for RDivByTwo.
        file.AddKeyword(2594, "RCounter", 0, 0, 0, 11);
        file.AddKeyword(2594, "RDivByTwo", 0, 0, 0, 12);
    }
    // The directory is static state shared by the process, so it is reset to keep later tests from
    // looking into this one.
    void TearDown() override { DSPL::EngineeringDir::Set({}); }
    // Replaces the whole file. Binary mode keeps line ends as given, and the temporary stream
    // closes at the end of the statement, so the text is complete before ReadFile runs.
    void WriteFile(const std::string& text) {
        std::ofstream(dir.path() / "wd_lo_override.txt", std::ios::binary) << text;
    }

    oxv_test::TempDir dir;
    OverrideLOSettingsFile file;
};

TEST_F(OverrideLOFileTest, ComparatorDecidesWhereALineAppliesAndPfdNeedsBothFields) {
    EXPECT_EQ(OverrideLOSettingsFile::FilePath(), dir.path() / "wd_lo_override.txt");
    WriteFile("# comment\n\nsa > 5e9 2594 RCounter 2\n");
    // A return of 1 means that new content was loaded; 0 covers an unchanged, unusable or disabled
    // file.
    ASSERT_EQ(file.ReadFile(), 1);
    ASSERT_EQ(file.GetNumCommands(), 1);
    // The first argument is the target: 0 matches "sa" lines and 1 matches "tg" lines.
    EXPECT_TRUE(file.IsApplicable(0, 0, 2594, 6e9));
    EXPECT_FALSE(file.IsApplicable(0, 0, 2594, 4e9));
    EXPECT_FALSE(file.IsApplicable(1, 0, 2594, 6e9)) << "another target";
    EXPECT_FALSE(file.IsApplicable(0, 0, 2595, 6e9)) << "another chip";
    std::uint8_t index = 0;
    std::uint32_t value = 0;
    ASSERT_TRUE(file.GetOverrideDetails(0, 0, 2594, 6e9, index, value));
    EXPECT_EQ(index, 11);
    EXPECT_EQ(value, 2u);
    int div = -1, counter = -1;
    EXPECT_FALSE(file.GetPfdDetails(0, 2594, 6e9, div, counter)) << "RDivByTwo missing";

    // Two different lines supply the pair, and names match in any case. The third line would set
    // the counter to 9, but it applies below 1e9 only, so at 6e9 the counter stays 2.
    WriteFile("sa > 5e9 2594 RCounter 2\nSA = 6e9 2594 rdivbytwo 1\nsa < 1e9 2594 RCounter 9\n");
    ASSERT_EQ(file.ReadFile(), 1);
    EXPECT_TRUE(file.GetPfdDetails(0, 2594, 6e9 + 0.0005, div, counter));
    EXPECT_EQ(div, 1);
    EXPECT_EQ(counter, 2);
    EXPECT_FALSE(file.GetPfdDetails(0, 2594, 6e9 + 1, div, counter)) << "'=' is within 0.001";
    EXPECT_EQ(file.ReadFile(), 0) << "unchanged file";
}

// At 3e6 both "tg" lines match and the second gives 4; at 1.5e6 only the first matches and gives
// 3.
TEST_F(OverrideLOFileTest, LaterLineWinsAndOffsetsComeFromCfLines) {
    WriteFile("tg > 1e6 2594 RCounter 3\ntg > 2e6 2594 RCounter 4\n"
              "cf = 100 200 OffsetLOs 1\ncf < 150 200 OffsetLO2 -2.5\n");
    ASSERT_EQ(file.ReadFile(), 1);
    std::uint16_t v = 0;
    ASSERT_TRUE(file.GetOverrideValue("rcounter", 1, 2594, 3e6, v));
    EXPECT_EQ(v, 4);
    ASSERT_TRUE(file.GetOverrideValue("RCounter", 1, 2594, 1.5e6, v));
    EXPECT_EQ(v, 3);
    double lo1 = 0, lo2 = 0;
    struct Case {
        double f;
        bool lo1, lo2;
        double off1, off2;
    };
    // Bounds and offsets are written in MHz and returned in Hz. The lower bound is excluded and
    // the upper included: 100e6 finds nothing, 200e6 still matches. OffsetLOs sets both offsets;
    // from 150 MHz on, the later line replaces the second with -2.5e6.
    for (const Case& c : {Case{100e6, false, false, 0, 0}, Case{100.5e6, true, true, 1e6, 1e6},
                          Case{170e6, true, true, 1e6, -2.5e6}, Case{200e6, true, true, 1e6, -2.5e6},
                          Case{201e6, false, false, 0, 0}}) {
        SCOPED_TRACE(c.f);
        lo1 = lo2 = 0;
        EXPECT_EQ(file.GetLO1OffsetHz(c.f, lo1), c.lo1);
        EXPECT_EQ(file.GetLO2OffsetHz(c.f, lo2), c.lo2);
        EXPECT_EQ(lo1, c.off1);
        EXPECT_EQ(lo2, c.off2);
    }
}

// Each line alone as the whole file: a line is kept only when every field reads as written.
TEST_F(OverrideLOFileTest, ALineIsKeptOnlyWhenEveryFieldReadsAsWritten) {
    const std::string longWord(80, 'k');
    // The expected fields of a kept command. Lines starting with "cf" use the bounds and offset,
    // already in Hz, and leave frequency, chip and value at 0; the other lines do the reverse.
    struct Kept {
        int target;
        double frequency;
        std::int32_t chipId, value;
        double lowerHz, upperHz, offsetHz;
    };
    struct Case {
        std::string line;
        bool kept;
        Kept expect;
    };
    // Chip ids and values are rounded to the nearest integer, so 2594.4 becomes 2594 and -2.6
    // becomes -3. Hexadecimal is accepted: 0x10 reads as 16. The limits of 32 bits are still
    // valid, one step beyond is not. A chip without registered keywords does not keep a line out.
    const Case cases[] = {
        {"sa > 5e9 2594 RCounter 2", true, {0, 5e9, 2594, 2, 0, 0, 0}},
        {"SA = 6e9 2594 rdivbytwo 1\r", true, {0, 6e9, 2594, 1, 0, 0, 0}},
        {"tg < 1.5e6 2594.4 RCounter -2.6", true, {1, 1.5e6, 2594, -3, 0, 0, 0}},
        {"sa > 0x10 2147483647 RCounter -2147483648", true, {0, 16, INT32_MAX, INT32_MIN, 0, 0, 0}},
        {"cf < 100 200 OffsetLO2 -2.5", true, {2, 0, 0, 0, 100e6, 200e6, -2.5e6}},
        // the shape of a command
        {"sa > 5e9 2594 RCounter", false, {}},
        {"sa > 5e9 2594 RCounter 2 extra", false, {}},
        {"xx > 5e9 2594 RCounter 2", false, {}},
        {"sa ! 5e9 2594 RCounter 2", false, {}},
        {"sa > 5e9 2594 " + longWord + " 2", false, {}},
        // numbers that are not numbers, or only partly
        {"sa = abc 2594 RCounter 2", false, {}},
        {"sa > 5e9x 2594 RCounter 2", false, {}},
        {"sa > 5e9 2594 RCounter 2x", false, {}},
        {"cf = 100 200MHz OffsetLOs 1", false, {}},
        // not finite, or beyond a double
        {"sa = nan 2594 RCounter 2", false, {}},
        {"sa = 5e9 2594 RCounter NaN", false, {}},
        {"tg > inf 2594 RDivByTwo 7", false, {}},
        {"tg > 1e6 -inf RDivByTwo 7", false, {}},
        {"sa > 1e999 2594 RCounter 2", false, {}},
        {"cf = 100 200 OffsetLOs nan", false, {}},
        {"cf = 100 1e303 OffsetLOs 1", false, {}},  // finite in MHz, not in Hz
        // a chip id or value outside 32 bits
        {"tg > 1e6 1e300 RDivByTwo 7", false, {}},
        {"tg > 1e6 2147483648 RDivByTwo 7", false, {}},
        {"sa > 1e6 2594 RCounter -2147483649", false, {}},
        {"sa > 1e6 2594 RCounter 4294967296", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The leading good line shows that a bad line drops itself and not the file: the count is
        // 1 or 2, never 0.
        WriteFile("sa > 1 2594 RCounter 5\n" + c.line + "\n");  // a good line before it
        ASSERT_EQ(file.ReadFile(), 1);
        const auto settings = file.GetFileSettings();
        EXPECT_TRUE(settings.loaded);
        ASSERT_EQ(settings.commands.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(settings.commands[0].value, 5);
        if (!c.kept) continue;
        const auto& got = settings.commands[1];
        EXPECT_EQ(got.target, c.expect.target);
        EXPECT_EQ(got.frequency, c.expect.frequency);
        EXPECT_EQ(got.chipId, c.expect.chipId);
        EXPECT_EQ(got.value, c.expect.value);
        EXPECT_EQ(got.lowerHz, c.expect.lowerHz);
        EXPECT_EQ(got.upperHz, c.expect.upperHz);
        EXPECT_EQ(got.offsetHz, c.expect.offsetHz);
    }
}

TEST_F(OverrideLOFileTest, NoFileOrAnythingButARegularFileMeansNoCommands) {
    const auto path = dir.path() / "wd_lo_override.txt";
    // Puts something else at the file's path. For "missing" the removal is the whole job.
    const auto put = [&](const std::string& kind) {
        std::filesystem::remove_all(path);
        if (kind == "fifo") {
            ASSERT_TRUE(oxv_test::MakeFifo(path));
        }
        if (kind == "directory") std::filesystem::create_directory(path);
        if (kind == "device") std::filesystem::create_symlink("/dev/zero", path);
    };
    for (const std::string kind : {"missing", "fifo", "directory", "device"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove_all(path);  // what the last round left there
        // Naming the kind in a comment makes the text differ from round to round. Loading a
        // command first shows that the later read clears it.
        WriteFile("sa > 5e9 2594 RCounter 2\n# " + kind + "\n");
        ASSERT_EQ(file.ReadFile(), 1);
        ASSERT_EQ(file.GetNumCommands(), 1);
        put(kind);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(file.ReadFile(), 0);
        // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never
        // ends, so a plain read could hang here.
        EXPECT_LT(std::chrono::steady_clock::now() - before, oxv_test::kHangGuard) << "did not wait for a writer";
        EXPECT_FALSE(file.GetFileSettings().loaded);
        EXPECT_EQ(file.GetNumCommands(), 0);
        // Keywords come from AddKeyword and not from the file, so losing the file must not remove
        // them.
        EXPECT_EQ(file.GetFileSettings().keywords.size(), 2u) << "keywords stay";
    }

    // A valid file is put back first, so the zero results can only come from the disabled state.
    file.Enable(false);
    std::filesystem::remove_all(path);
    WriteFile("sa > 5e9 2594 RCounter 2\n");
    EXPECT_EQ(file.ReadFile(), 0) << "disabled";
    EXPECT_EQ(file.GetNumCommands(), 0);
}

}  // namespace
