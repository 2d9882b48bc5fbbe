// The LO-settings override file: parsing, the frequency conditions and the named lookups.

#include "shared/OverrideLOSettingsFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dspl/infra/EngineeringDir.h"
#include "support/TempDir.h"

namespace {

using OXV_API::OverrideLOSettingsFile;

class OverrideLOFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        DSPL::EngineeringDir::Set(dir.path());
        file.AddKeyword(2594, "RCounter", 0, 0, 0, 11);
        file.AddKeyword(2594, "RDivByTwo", 0, 0, 0, 12);
    }
    void TearDown() override { DSPL::EngineeringDir::Set({}); }
    void WriteFile(const std::string& text) {
        std::ofstream(dir.path() / "wd_lo_override.txt", std::ios::binary) << text;
    }

    oxv_test::TempDir dir;
    OverrideLOSettingsFile file;
};

TEST_F(OverrideLOFileTest, ComparatorDecidesWhereALineAppliesAndPfdNeedsBothFields) {
    EXPECT_EQ(OverrideLOSettingsFile::FilePath(), dir.path() / "wd_lo_override.txt");
    WriteFile("# comment\n\nsa > 5e9 2594 RCounter 2\n");
    ASSERT_EQ(file.ReadFile(), 1);
    ASSERT_EQ(file.GetNumCommands(), 1);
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

    WriteFile("sa > 5e9 2594 RCounter 2\nSA = 6e9 2594 rdivbytwo 1\nsa < 1e9 2594 RCounter 9\n");
    ASSERT_EQ(file.ReadFile(), 1);
    EXPECT_TRUE(file.GetPfdDetails(0, 2594, 6e9 + 0.0005, div, counter));
    EXPECT_EQ(div, 1);
    EXPECT_EQ(counter, 2);
    EXPECT_FALSE(file.GetPfdDetails(0, 2594, 6e9 + 1, div, counter)) << "'=' is within 0.001";
    EXPECT_EQ(file.ReadFile(), 0) << "unchanged file";
}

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

TEST_F(OverrideLOFileTest, MalformedLinesAreDroppedAndBadNumbersCountAsZero) {
    const std::string longWord(80, 'k');
    WriteFile("sa > 5e9 2594 RCounter\n"             // five fields
              "sa > 5e9 2594 RCounter 2 extra\n"     // seven fields
              "xx > 5e9 2594 RCounter 2\n"           // unknown target
              "sa ! 5e9 2594 RCounter 2\n"           // unknown comparator
              "sa > 5e9 2594 " + longWord + " 2\n"   // keyword too long
              "sa = abc 2594 RCounter nan\r\n"       // kept: frequency 0, value 0
              "tg > inf 1e300 RDivByTwo 7\n");       // kept: frequency 0, chip id clamped
    ASSERT_EQ(file.ReadFile(), 1);
    const auto settings = file.GetFileSettings();
    ASSERT_EQ(settings.commands.size(), 2u);
    EXPECT_TRUE(settings.loaded);
    EXPECT_EQ(settings.commands[0].frequency, 0.0);
    EXPECT_EQ(settings.commands[0].value, 0);
    EXPECT_EQ(settings.commands[0].keyword, "RCounter");
    EXPECT_EQ(settings.commands[1].frequency, 0.0);
    EXPECT_EQ(settings.commands[1].value, 7);
    EXPECT_EQ(settings.commands[1].chipId, INT32_MAX);

    std::filesystem::remove(dir.path() / "wd_lo_override.txt");
    EXPECT_EQ(file.ReadFile(), 0);
    EXPECT_FALSE(file.GetFileSettings().loaded);
    EXPECT_EQ(file.GetNumCommands(), 0);
    EXPECT_EQ(file.GetFileSettings().keywords.size(), 2u) << "keywords stay";

    file.Enable(false);
    WriteFile("sa > 5e9 2594 RCounter 2\n");
    EXPECT_EQ(file.ReadFile(), 0) << "disabled";
    EXPECT_EQ(file.GetNumCommands(), 0);
}

}  // namespace
