// The engineering IF override file: parsing, matching and change detection.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dspl/infra/EngineeringDir.h"
#include "oxv200/OverrideIFSettingsFile.h"
#include "support/TempDir.h"

using OXV_API::OverrideIFSettingsFile;

namespace {

// The engineering directory is global state, so rigs must not overlap. The temporary directory is
// built before the constructor body and removed after the destructor body, so the setting is
// cleared while the directory still exists.
struct FileRig {
    FileRig() { DSPL::EngineeringDir::Set(dir.path()); }
    ~FileRig() { DSPL::EngineeringDir::Set({}); }
    void Write(const std::string& text) const {
        std::ofstream(OverrideIFSettingsFile::FilePath(), std::ios::binary | std::ios::trunc) << text;
    }
    // Setting the time by hand keeps the change tests independent of the clock's resolution. The
    // file must exist, or last_write_time throws.
    void SetTime(int seconds) const {
        std::filesystem::last_write_time(OverrideIFSettingsFile::FilePath(),
                                         std::filesystem::file_time_type(std::chrono::seconds(seconds)));
    }
    oxv_test::TempDir dir;
    OverrideIFSettingsFile file;
};

}  // namespace

TEST(OverrideIFSettingsFile, LivesInTheEngineeringDirectory) {
    FileRig rig;
    EXPECT_EQ(OverrideIFSettingsFile::FilePath(), rig.dir.path() / "wd_if_override.txt");
    EXPECT_FALSE(rig.file.ReadFile());  // missing
}

TEST(OverrideIFSettingsFile, OperatorsTokensAndLastMatch) {
    FileRig rig;
    // File frequencies are in MHz while lookups use Hz, so 1000 matches 1e9. Equality has a
    // tolerance: 0.0005 Hz off still matches, 1 Hz off does not.
    rig.Write("= 1000 ifgain 3\n> 1000 IFATTEN 5\n< 2000 ifatten 7\n# = 1500 ifatten 9\n= 1500 short 1\n\n");
    ASSERT_TRUE(rig.file.ReadFile());
    EXPECT_EQ(rig.file.GetNumCommands(), 4);  // the comment line is not one
    double v = -1;
    EXPECT_TRUE(rig.file.GetOverrideValue("IFGAIN", 1e9, v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(rig.file.GetOverrideValue("ifgain", 1e9 + 0.0005, v));
    EXPECT_FALSE(rig.file.GetOverrideValue("ifgain", 1e9 + 1, v));
    // At 1.5e9 both ifatten lines apply. The commented line would match too and give 9, so 7 also
    // shows that it was ignored.
    EXPECT_TRUE(rig.file.GetOverrideValue("IfAtten", 1.5e9, v));
    EXPECT_EQ(v, 7);  // both apply; the later line wins
    // 2.5e9 is above 2000 MHz, which leaves the command at index 1.
    EXPECT_EQ(rig.file.FindApplicableToken("ifatten", 2.5e9), 1);
    EXPECT_EQ(rig.file.FindApplicableToken("nothing", 1.5e9), -1);
    EXPECT_FALSE(rig.file.IsApplicable(7, 1e9));
    EXPECT_FALSE(rig.file.IsApplicable(-1, 1e9));
    v = 42;
    EXPECT_FALSE(rig.file.GetOverrideValue(nullptr, 1e9, v));
    EXPECT_EQ(v, 42);
}

TEST(OverrideIFSettingsFile, MalformedLinesAreSkipped) {
    FileRig rig;
    const std::string longToken(80, 'x');
    const std::string fits(79, 'y');
    // Two lines survive: the 79-character token and the one behind 100000 spaces. The others have
    // an unknown operator, no value, a frequency that is not a number, a token one character too
    // long, or a value beyond the range of a double.
    rig.Write("! 1000 tok 1\n= 1000 tok\n= abc tok 1\n= 1000 " + longToken + " 1\n= 1000 " + fits + " 2\n" +
              std::string(100000, ' ') + "= 1000 far 4\n> 5 tok 1e400\n");
    ASSERT_TRUE(rig.file.ReadFile());
    ASSERT_EQ(rig.file.GetNumCommands(), 2);
    double v = 0;
    EXPECT_TRUE(rig.file.GetOverrideValue(fits.c_str(), 1e9, v));
    EXPECT_EQ(v, 2);
    // A token that is too long must be dropped, not cut to 79 characters and kept.
    EXPECT_FALSE(rig.file.GetOverrideValue(longToken.substr(0, 79).c_str(), 1e9, v));
    EXPECT_TRUE(rig.file.GetOverrideValue("far", 1e9, v));
    const auto settings = rig.file.GetFileSettings();
    EXPECT_TRUE(settings.active);
    EXPECT_EQ(settings.commands.size(), 2u);
}

TEST(OverrideIFSettingsFile, ReparsesOnlyWhenTimeOrBytesChange) {
    FileRig rig;
    rig.Write("= 1000 tok 1\n");
    rig.SetTime(1000);
    ASSERT_TRUE(rig.file.ReadFile());
    EXPECT_FALSE(rig.file.ReadFile());  // same time, same bytes
    rig.SetTime(2000);
    EXPECT_TRUE(rig.file.ReadFile());   // touched: parsed again
    rig.Write("= 1000 tok 5\n");
    // Writing changes the file time, so it is set back to 2000. Both texts have the same length,
    // which leaves the content as the one difference.
    rig.SetTime(2000);
    EXPECT_TRUE(rig.file.ReadFile());   // same time, other bytes
    double v = 0;
    EXPECT_TRUE(rig.file.GetOverrideValue("tok", 1e9, v));
    EXPECT_EQ(v, 5);
    rig.file.Enable(false);
    // The new time would cause a parse if the file were enabled, so the false result comes from
    // Enable(false).
    rig.SetTime(3000);
    EXPECT_FALSE(rig.file.ReadFile());
    rig.file.Enable(true);
    // Removing the file must also drop the commands parsed earlier, so that old overrides do not
    // stay in force.
    std::filesystem::remove(OverrideIFSettingsFile::FilePath());
    EXPECT_FALSE(rig.file.ReadFile());
    EXPECT_EQ(rig.file.GetNumCommands(), 0);
    EXPECT_FALSE(rig.file.GetFileSettings().active);
}
