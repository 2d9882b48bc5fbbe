/*
 * Checks how the USB configuration file is read: which lines count, where long input is cut and
 * how errors are raised. Cases() supplies texts with the ids and paths expected from them, and one
 * test feeds each through ParseCyusbConfig from a string stream. Syntax errors and unusable paths
 * have separate tests because they throw UsbDeviceError. The path set for testing outlives a
 * single call, so the test that changes it has to put the default back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "usb/CyusbConfig.h"
#include "support/TempDir.h"
#include "usb/UsbDeviceError.h"

namespace {

using OXV_API::CyusbConfig;
using OXV_API::ParseCyusbConfig;

// Parsed entries are copied into this type so that whole lists can be compared with one EXPECT_EQ.
struct Id {
    std::uint16_t vid, pid;
    std::string desc;
    bool operator==(const Id&) const = default;
};

std::string Lines(int count, int first = 0) {
    std::string text;
    // The product number is written in decimal but the parser reads it as hex, so the line for i =
    // 98 gives the id 0x98 with the description Unit98.
    for (int i = first; i < first + count; ++i) text += "1209 " + std::to_string(i) + " Unit" + std::to_string(i) + "\n";
    return text;
}

struct Case {
    const char* name;
    std::string text;
    std::vector<Id> ids;  // the first ids expected (all of them when idCount is -1)
    int idCount = -1;
    std::string logFile = {};
    std::string pidFile = {};
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Mixes the accepted spellings: a blank or '=' after a keyword, ids with and without 0x, tabs
    // or blanks between fields, and blank or comment lines inside the block.
    cases.push_back({"usual file",
                     "# Cypress USB configuration\n"
                     "\n"
                     "   \n"
                     "\t \t\n"
                     "LogFile /var/log/cyusb.log\n"
                     "PIDFile=/var/run/cyusb.pid\n"
                     "<VPD>\n"
                     "# accepted ids\n"
                     "04b4 00f3 FX3Boot\n"
                     "   \n"
                     "0x1209\t0x0002\tLarger\n"
                     "</VPD>\n",
                     {{0x04B4, 0x00F3, "FX3Boot"}, {0x1209, 0x0002, "Larger"}},
                     -1,
                     "/var/log/cyusb.log",
                     "/var/run/cyusb.pid"});
    // 120 ids: the first 99 stay, and once 99 are stored everything else is skipped,
    // "</VPD>" and the keyword lines after it included
    cases.push_back({"120 ids keep 99",
                     "<VPD>\n" + Lines(120) + "</VPD>\nLogFile /after\nnot a keyword\n",
                     {{0x1209, 0x0000, "Unit0"}, {0x1209, 0x0001, "Unit1"}},
                     99,
                     "",
                     ""});
    // The limit is already reached at exactly 99 ids, so the LogFile line after the block is
    // skipped here too and logFile stays empty.
    cases.push_back({"99 ids exactly, then the block ends normally",
                     "<VPD>\n" + Lines(99) + "</VPD>\nLogFile /after\n",
                     {{0x1209, 0x0000, "Unit0"}},
                     99,
                     "",
                     ""});
    // One description is over the limit and one exactly on it: 40 characters are cut to 29, and 29
    // are kept whole.
    cases.push_back({"descriptions keep 29 characters",
                     "<VPD>\n1209 0001 " + std::string(40, 'd') + "\n1209 0002 " + std::string(29, 'e') + "\n</VPD>\n",
                     {{0x1209, 0x0001, std::string(29, 'd')}, {0x1209, 0x0002, std::string(29, 'e')}}});
    // A missing or unreadable number becomes 0 and the line still yields an entry, so "qq 0001
    // Text" gives vendor 0 with product 1.
    cases.push_back({"vendor only, and text that is not a number",
                     "<VPD>\nABCD\n1209 zz\nqq 0001 Text\n</VPD>\n",
                     {{0xABCD, 0, ""}, {0x1209, 0, ""}, {0, 0x0001, "Text"}}});
    // Only the low 16 bits stay: 0x11209 becomes 0x1209 and 0x10002 becomes 0x0002.
    cases.push_back({"ids wider than 16 bits are cut",
                     "<VPD>\n11209 0x10002 X\n</VPD>\n",
                     {{0x1209, 0x0002, "X"}}});
    // a line longer than 2047 characters is read in pieces, each piece taken as a line
    cases.push_back({"long lines come in pieces",
                     "#" + std::string(2046, 'c') + "LogFile /second-piece\n",
                     {},
                     -1,
                     "/second-piece"});
    // The carriage return must not end up in the path or the description, nor keep the block
    // markers from being recognised.
    cases.push_back({"windows line ends", "LogFile /x\r\n<VPD>\r\n1209 0001 A\r\n</VPD>\r\n", {{0x1209, 0x0001, "A"}}, -1, "/x"});
    cases.push_back({"two blocks add up", "<VPD>\n1 2 a\n</VPD>\n<VPD>\n3 4 b\n</VPD>\n", {{1, 2, "a"}, {3, 4, "b"}}});
    // The end of the input closes an open block without an error, and its ids are kept.
    cases.push_back({"block without its end", "<VPD>\n1 2 a\n", {{1, 2, "a"}}});
    return cases;
}

TEST(CyusbConfig, ParsesTheFileAsTheDeviceLayerExpects) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        CyusbConfig config;
        ASSERT_NO_THROW(config = ParseCyusbConfig(in, "/etc/cyusb.conf"));
        std::vector<Id> got;
        for (const auto& v : config.ids) got.push_back({v.vid, v.pid, v.desc});
        if (c.idCount < 0) {
            EXPECT_EQ(got, c.ids);
        } else {
            // The size is asserted first because std::equal below walks got for as many entries as
            // c.ids has.
            ASSERT_EQ(got.size(), static_cast<std::size_t>(c.idCount));
            EXPECT_TRUE(std::equal(c.ids.begin(), c.ids.end(), got.begin()));
            EXPECT_EQ(got.back(), (Id{0x1209, static_cast<std::uint16_t>(0x98), "Unit98"}));  // "98" read as hex
        }
        EXPECT_EQ(config.logFile, c.logFile);
        EXPECT_EQ(config.pidFile, c.pidFile);
    }
}

TEST(CyusbConfig, SyntaxErrorIsReportedWithTheLineAndFails) {
    // The third line lacks the angle brackets of <VPD>, so it is no known keyword.
    std::istringstream in("# fine\nLogFile /x\nVPD 1209 0001\n");
    testing::internal::CaptureStdout();
    try {
        ParseCyusbConfig(in, "/etc/cyusb.conf");
        ADD_FAILURE() << "no error raised";
    } catch (const OXV_API::UsbDeviceError& e) {
        EXPECT_NE(std::string(e.what()).find("VPD 1209 0001"), std::string::npos);
    }
    // The error is printed as well as thrown. The comparison is exact, including the blank before
    // the line end.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in config file /etc/cyusb.conf: VPD 1209 0001 \n");

    // a comment must begin the line: leading blanks make the '#' a token
    std::istringstream indented("  # comment\n");
    testing::internal::CaptureStdout();
    EXPECT_THROW(ParseCyusbConfig(indented, "/etc/cyusb.conf"), OXV_API::UsbDeviceError);
    // Ends the capture begun above; the text itself is not checked here.
    testing::internal::GetCapturedStdout();
}

TEST(CyusbConfig, MissingFileAndTheTestHook) {
    EXPECT_EQ(OXV_API::CyusbConfigPath(), "/etc/cyusb.conf");
    OXV_API::SetCyusbConfigPathForTesting("/nonexistent/dir/cyusb.conf");
    EXPECT_EQ(OXV_API::CyusbConfigPath(), "/nonexistent/dir/cyusb.conf");
    // A FIFO (which must not block the read) and a directory are no configuration file either.
    oxv_test::TempDir dir;
    const auto fifo = dir.path() / "cyusb.conf";
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
    // that opened it plainly would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/nonexistent/dir/cyusb.conf"), fifo.string(), dir.path().string()}) {
        SCOPED_TRACE(path);
        OXV_API::SetCyusbConfigPathForTesting(path);
        try {
            OXV_API::ReadCyusbConfig();
            ADD_FAILURE() << "no error raised";
        } catch (const OXV_API::UsbDeviceError& e) {
            // The three causes, a missing file, a FIFO and a directory, share one message.
            EXPECT_STREQ(e.what(), "Unable to open Cypress configuration file");
        }
    }
    // Restores the default path, as the next line confirms. Without this, later tests in the same
    // process would still look in the temporary directory.
    OXV_API::SetCyusbConfigPathForTesting("");
    EXPECT_EQ(OXV_API::CyusbConfigPath(), "/etc/cyusb.conf");
}

}  // namespace
