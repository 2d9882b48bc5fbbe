/*
 * Drives a recorder with passing and failing records and compares its console output and its log
 * file, character by character where the layout matters. The log has a fixed name in the working
 * directory, so each test moves into a fresh temporary directory before it creates a recorder.
 * Standard output is captured around the calls, and the log is then read back, usually while the
 * recorder still exists, so its text must have reached the file by then. The last tests cover a
 * log that cannot be opened and names that are too long.
 */
#include "dspl/selftest/UnitTestRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/TempDir.h"

using DSPL::UnitTestRecorder;

namespace {

// Returns the whole file as text; a file that cannot be opened gives an empty string, which then
// fails the caller's comparison.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Time and date texts: "%H:%M:%S %p" and "%B %d %Y %z".
const std::string kStamp = "[0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M,  [A-Z][a-z]+ [0-9]{2} [0-9]{4} [-+][0-9]{4}";

// The member order matters: cwd is initialized from dir, and destruction in reverse order leaves
// the directory before dir itself is destroyed.
class UnitTestRecorderTest : public testing::Test {
protected:
    oxv_test::TempDir dir;
    oxv_test::ScopedWorkingDir cwd{dir.path()};
    std::filesystem::path log() const { return dir.path() / "DSPLUnitTestDebug.log"; }
};

}  // namespace

TEST_F(UnitTestRecorderTest, FirstRecordWritesHeaderAndReplacesOldLog) {
    { std::ofstream(log()) << "old content"; }
    UnitTestRecorder r;
    // Capture begins after construction, so finding the header in the console text shows that the
    // first record writes it and not the constructor.
    testing::internal::CaptureStdout();
    r.AddTestRecord("VecReal32", "Ramp", true);
    const std::string console = testing::internal::GetCapturedStdout();
    // regex_match must cover the entire text, so any remains of the old log would fail. Records
    // begin with a line break instead of ending with one, which is why none follows the name.
    const std::regex expected("DSPL UnitTest started at " + kStamp + "\n#  0\\.   SUCCESS  :VecReal32 :Ramp");
    EXPECT_TRUE(std::regex_match(console, expected)) << console;
    EXPECT_TRUE(std::regex_match(ReadFile(log()), expected)) << ReadFile(log());
}

TEST_F(UnitTestRecorderTest, SummaryWithFailuresListsThemWithTheirIndices) {
    UnitTestRecorder r;
    testing::internal::CaptureStdout();
    // Cases 1, 5 and 9 leave remainder 1 and fail, three of ten. The name is a temporary that ends
    // with this statement, so the recorder needs its own copy to list it later.
    for (int i = 0; i < 10; ++i) r.AddTestRecord("G", ("case" + std::to_string(i)).c_str(), i % 4 != 1);
    r.DisplaySummary();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.GetNumberOfRecords(), 10);
    EXPECT_EQ(r.GetNumberOfFailures(), 3);

    const std::string logText = ReadFile(log());
    const std::string expectedTail =
        "\n#  9. **FAILURE**:G :case9"
        "\n==============================="
        "\n 3 out of Tests 10 FAILED\n"
        "\nFailure Test cases----------------------"
        "\n#  1. **FAILURE**:G :case1"
        "\n#  5. **FAILURE**:G :case5"
        "\n#  9. **FAILURE**:G :case9"
        "\n\n";
    // The line of case 9 appears twice, as a record and again in the failure list; the equals
    // signs after it single out the first one, where the summary begins.
    const auto pos = logText.find("\n#  9. **FAILURE**:G :case9\n====");
    ASSERT_NE(pos, std::string::npos) << logText;
    EXPECT_EQ(logText.substr(pos, expectedTail.size()), expectedTail);
    EXPECT_TRUE(std::regex_search(logText, std::regex("\n\n\n Finished at " + kStamp + "\n\n$"))) << logText;
    // The console's closing line starts with a blank.
    EXPECT_TRUE(std::regex_search(console, std::regex("\n\n \n Finished at " + kStamp + "\n\n$"))) << console;
}

TEST_F(UnitTestRecorderTest, EmptySummaryAndWideIndices) {
    {
        UnitTestRecorder r;
        testing::internal::CaptureStdout();
        r.DisplaySummary();
        testing::internal::GetCapturedStdout();
        // With no records there is no "started" header: the summary is the complete content of the
        // log.
        EXPECT_TRUE(std::regex_match(ReadFile(log()), std::regex("\n================================\n Total Tests 0, "
                                                                 "ALL PASSED\n\n Finished at " +
                                                                 kStamp + "\n\n")))
            << ReadFile(log());
    }
    UnitTestRecorder r;
    testing::internal::CaptureStdout();
    // Indices run from 0 to 1000. They are padded to three places, as in "#  2.", and 1000 must
    // widen the field instead of being cut.
    for (int i = 0; i < 1001; ++i) r.AddTestRecord("G", "c", true);
    r.DumpFailure();
    testing::internal::GetCapturedStdout();
    const std::string text = ReadFile(log());
    EXPECT_NE(text.find("\n#  2.   SUCCESS  :G :c"), std::string::npos);
    EXPECT_NE(text.find("\n#999.   SUCCESS  :G :c"), std::string::npos);
    EXPECT_NE(text.find("\n#1000.   SUCCESS  :G :c"), std::string::npos);
    // Without failures the list consists of its heading alone, directly after the last record.
    EXPECT_TRUE(text.ends_with("\n#1000.   SUCCESS  :G :c\nFailure Test cases----------------------\n\n"));
}

TEST_F(UnitTestRecorderTest, DumpReplaysEveryRecordThenSummarises) {
    UnitTestRecorder r;
    testing::internal::CaptureStdout();
    r.AddTestRecord("A", "one", true);
    r.AddTestRecord("A", "two", false);
    r.Dump();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("\n\n---------Unit Test Result Dump----------------------\n#  0.   SUCCESS  :A :one"),
              std::string::npos);
    const std::string text = ReadFile(log());
    EXPECT_EQ(text.find("---------Unit Test Result Dump"), std::string::npos);  // console only
    // The dump title goes to the console only, so in the log the replayed record 0 follows
    // directly on the last original record.
    EXPECT_NE(text.find(":A :two\n#  0.   SUCCESS  :A :one\n#  1. **FAILURE**:A :two\n==============================="
                        "\n 1 out of Tests 2 FAILED\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("DSPL UnitTest started"), 0u);
    // The first and the last occurrence are both at position 0, so there is exactly one header
    // even though the records were replayed.
    EXPECT_EQ(text.rfind("DSPL UnitTest started"), 0u);  // header written once
}

TEST_F(UnitTestRecorderTest, UnwritableLogKeepsRecordsAndDoesNotEndTheProcess) {
    // Opening a directory for writing fails for every user, while a file without write permission
    // would still open for root.
    std::filesystem::create_directory(log());  // a directory cannot be opened as the log
    UnitTestRecorder r;
    testing::internal::CaptureStdout();
    r.AddTestRecord("G", "a", true);
    r.AddTestRecord("G", "b", false);
    r.DisplaySummary();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("\n Open Log file DSPLUnitTestDebug.log Error!"), std::string::npos);
    EXPECT_NE(console.find("\n#  1. **FAILURE**:G :b"), std::string::npos);
    EXPECT_FALSE(r.IsLogWritable());
    EXPECT_EQ(r.GetNumberOfRecords(), 2);
    EXPECT_EQ(r.GetNumberOfFailures(), 1);
}

using UnitTestRecorderDeathTest = UnitTestRecorderTest;

TEST_F(UnitTestRecorderDeathTest, NamesOf200CharactersAreRefused) {
    UnitTestRecorder r;
    // 199 characters is the longest name accepted; with its terminator it takes 200 bytes.
    const std::string name199(199, 'x');
    testing::internal::CaptureStdout();
    r.AddTestRecord(name199.c_str(), name199.c_str(), true);
    testing::internal::GetCapturedStdout();
    // The name at the limit must be stored whole, not shortened.
    EXPECT_EQ(std::string(r.GetRecords().front().mainString), name199);
    const std::string name200(200, 'x');
    // The death test runs the call in a child process, so the recorder of this process gains no
    // record from it. The pattern follows the C library's assertion message, including the exact
    // spelling of the condition.
    EXPECT_DEATH(r.AddTestRecord(name200.c_str(), "c", true), "Assertion `strlen\\(pMainString\\) < 200' failed");
    EXPECT_DEATH(r.AddTestRecord("g", name200.c_str(), true), "Assertion `strlen\\(pSubString\\) < 200' failed");
}
