// Whole-file replace and regular-file reads: what each leaves behind when the target is a
// link, a FIFO, a directory or a device, what a replaced file keeps, and reads bounded by the
// caller.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "dspl/files/WholeFile.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using DSPL::ReadFileResult;
using DSPL::ReplaceFileResult;

ReplaceFileResult Replace(const fs::path& path, const std::string& text) {
    return DSPL::ReplaceFileContents(path, text.data(), text.size());
}

std::size_t Entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(WholeFile, ReplaceKeepsPermissionsAndReplacesLinksButNotOtherFiles) {
    oxv_test::TempDir dir;
    const fs::path file = dir.path() / "a.txt";
    ASSERT_EQ(Replace(file, "one"), ReplaceFileResult::kOk);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
    fs::permissions(file, fs::perms(0600));
    ASSERT_EQ(Replace(file, "two"), ReplaceFileResult::kOk);
    EXPECT_EQ(oxv_test::ReadFileBytes(file), "two");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600)) << "a replaced file keeps its permissions";
    ASSERT_EQ(DSPL::ReplaceFileContents(file, nullptr, 0), ReplaceFileResult::kOk);
    EXPECT_EQ(fs::file_size(file), 0u);

    const fs::path link = dir.path() / "link";
    fs::create_symlink(file, link);
    ASSERT_EQ(Replace(link, "via link"), ReplaceFileResult::kOk);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(file), 0u) << "the file behind the link is not written";

    const fs::path fifo = dir.path() / "fifo";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    const fs::path sub = dir.path() / "sub";
    fs::create_directory(sub);
    for (const fs::path& p : {fifo, sub, fs::path("/dev/null"), dir.path() / "missing" / "x", dir.path() / ""}) {
        EXPECT_EQ(Replace(p, "x"), ReplaceFileResult::kCannotCreate) << p;
    }
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    EXPECT_EQ(Entries(dir.path()), 4u) << "no temporary file left";

    // A name too long for a temporary file beside it is still replaced.
    const fs::path longName = dir.path() / std::string(250, 'n');
    EXPECT_EQ(Replace(longName, "long"), ReplaceFileResult::kOk);
    EXPECT_EQ(oxv_test::ReadFileBytes(longName), "long");
}

TEST(WholeFile, ReadsTakeRegularFilesWithinTheCallersBound) {
    oxv_test::TempDir dir;
    const fs::path file = dir.path() / "r.bin";
    oxv_test::WriteFileBytes(file, "12345");
    std::vector<unsigned char> out;
    ASSERT_EQ(DSPL::ReadRegularFile(file.c_str(), 5, out), ReadFileResult::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), "12345");
    EXPECT_EQ(DSPL::ReadRegularFile(file.c_str(), 4, out), ReadFileResult::kTooLarge);
    EXPECT_TRUE(out.empty());

    const fs::path fifo = dir.path() / "fifo";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    for (const fs::path& p : {fifo, dir.path(), fs::path("/dev/zero"), dir.path() / "missing"}) {
        EXPECT_EQ(DSPL::ReadRegularFile(p.c_str(), 1u << 20, out), ReadFileResult::kCannotOpen) << p;
        EXPECT_EQ(DSPL::OpenRegularFileStream(p.c_str()), nullptr) << p;
    }
    // Writing in place: never through a link, never into a FIFO or a directory.
    const fs::path link = dir.path() / "link";
    fs::create_symlink(file, link);
    for (const fs::path& p : {link, fifo, dir.path()}) {
        EXPECT_LT(DSPL::OpenProgressiveFile(p.c_str(), DSPL::ProgressiveStart::kTruncate), 0) << p;
    }
    EXPECT_EQ(oxv_test::ReadFileBytes(file), "12345");
    const int fd = DSPL::OpenProgressiveFile(file.c_str(), DSPL::ProgressiveStart::kTruncate);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(fs::file_size(file), 0u) << "a regular file is truncated";
}

}  // namespace
