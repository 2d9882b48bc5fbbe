/*
 * Checks a line log through the files it leaves on disk: opening empties an existing regular file,
 * each line is readable at once, and anything other than a regular file is refused. Writing to a
 * log that is closed or was never opened must do nothing.
 */
#include "shared/DiagnosticsLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/FileHazards.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using OXV_API::diagnostics::TestSetLog;

TEST(TestSetLog, LinesLandAsTheyAreWrittenAndAReusedNameStartsEmpty) {
    oxv_test::TempDir dir;
    const fs::path path = dir.path() / "log.txt";
    // Longer than the new content, so that old bytes left behind would show after the new lines.
    oxv_test::WriteFileBytes(path, "an older log that is longer than the new one\n");
    TestSetLog log;
    ASSERT_TRUE(log.Open(path));
    EXPECT_EQ(log.Path(), path);
    log.WriteLine("first");
    // Read while the log is still open, so the line cannot owe its presence to the flush at close.
    EXPECT_EQ(oxv_test::ReadFileBytes(path), "first\n") << "each line is flushed";
    log.WriteLine("second");
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    log.WriteLine("after close");
    EXPECT_EQ(oxv_test::ReadFileBytes(path), "first\nsecond\n");
}

// A link, a FIFO (which must not block) or a directory at the log's name is refused; the file a
// link points to is never written.
TEST(TestSetLog, OnlyARegularFileIsOpened) {
    oxv_test::TempDir dir;
    const fs::path linked = dir.path() / "linked.txt";
    oxv_test::WriteFileBytes(linked, "keep");
    fs::create_symlink(linked, dir.path() / "link");
    ASSERT_TRUE(oxv_test::MakeFifo(dir.path() / "fifo"));
    fs::create_directory(dir.path() / "sub");
    for (const char* name : {"link", "fifo", "sub"}) {
        SCOPED_TRACE(name);
        TestSetLog log;
        EXPECT_FALSE(log.Open(dir.path() / name));
        EXPECT_FALSE(log.IsOpen());
        log.WriteLine("line");
    }
    EXPECT_EQ(oxv_test::ReadFileBytes(linked), "keep");
}

}  // namespace
