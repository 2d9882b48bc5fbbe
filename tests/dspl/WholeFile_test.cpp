// Whole-file replace and regular-file reads: what each leaves behind when the target is a
// link, a FIFO, a directory or a device, what a replaced file keeps, and reads bounded by the
// caller.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dspl/files/WholeFile.h"
#include "dspl/files/CheckedFile.h"
#include "dspl/infra/DSPLException.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using DSPL::ReadFileResult;
using DSPL::ReplaceFileResult;

ReplaceFileResult Replace(const fs::path& path, const std::string& text) {
    return DSPL::ReplaceFileContents(path, text.data(), text.size());
}

// The umask can only be read by setting it, so a throwaway value goes in and the old one is put
// back at once. A file created by another thread in between would get the wrong mode.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Sets the umask for one scope (the test process has no other threads creating files).
class ScopedUmask {
public:
    // The one umask call both installs the new mask and returns the old one, which the destructor
    // puts back even when an ASSERT leaves the test early.
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// Counts direct entries of any type, hidden ones included, without descending. That is how a
// leftover temporary file shows up in the tests below.
std::size_t Entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(WholeFile, ReplaceKeepsPermissionsAndReplacesLinksButNotOtherFiles) {
    oxv_test::TempDir dir;
    const fs::path file = dir.path() / "a.txt";
    ASSERT_EQ(Replace(file, "one"), ReplaceFileResult::kOk);
    // With a umask of 022, for example, this is 0644. The mode is changed to 0600 next so that a
    // replacement which merely created a new file would be noticed.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666 & ~CurrentUmask())) << "a new file as a create gives it";
    fs::permissions(file, fs::perms(0600));
    ASSERT_EQ(Replace(file, "two"), ReplaceFileResult::kOk);
    EXPECT_EQ(oxv_test::ReadFileBytes(file), "two");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600)) << "a replaced file keeps its permissions";
    // A null pointer is accepted when the length is 0, and the result is an empty file, not a
    // deleted or unchanged one.
    ASSERT_EQ(DSPL::ReplaceFileContents(file, nullptr, 0), ReplaceFileResult::kOk);
    EXPECT_EQ(fs::file_size(file), 0u);

    const fs::path link = dir.path() / "link";
    fs::create_symlink(file, link);
    ASSERT_EQ(Replace(link, "via link"), ReplaceFileResult::kOk);
    EXPECT_FALSE(fs::is_symlink(link));
    // The file was emptied above, so any size but 0 would mean the text had gone through the link.
    // The link itself has become a regular file.
    EXPECT_EQ(fs::file_size(file), 0u) << "the file behind the link is not written";

    const fs::path fifo = dir.path() / "fifo";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    const fs::path sub = dir.path() / "sub";
    fs::create_directory(sub);
    // The last two paths have a missing parent directory and an empty file name after the slash.
    for (const fs::path& p : {fifo, sub, fs::path("/dev/null"), dir.path() / "missing" / "x", dir.path() / ""}) {
        EXPECT_EQ(Replace(p, "x"), ReplaceFileResult::kCannotCreate) << p;
    }
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    // The four are a.txt, link, fifo and sub. The refused targets must add nothing.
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
    // The bound is inclusive: five bytes pass with a bound of 5 and fail with 4.
    ASSERT_EQ(DSPL::ReadRegularFile(file.c_str(), 5, out), ReadFileResult::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), "12345");
    EXPECT_EQ(DSPL::ReadRegularFile(file.c_str(), 4, out), ReadFileResult::kTooLarge);
    // The vector held "12345" from the read before, so a refused read has to clear it and not
    // leave stale bytes for the caller.
    EXPECT_TRUE(out.empty());

    const fs::path fifo = dir.path() / "fifo";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    // An ordinary blocking open of a FIFO with no writer would hang here, and /dev/zero never
    // reaches an end, so both have to be refused by file type and not by reading.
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
    // The refused calls asked for truncation. Intact bytes show that the refusal came before the
    // file behind the link was touched.
    EXPECT_EQ(oxv_test::ReadFileBytes(file), "12345");
    const int fd = DSPL::OpenProgressiveFile(file.c_str(), DSPL::ProgressiveStart::kTruncate);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(fs::file_size(file), 0u) << "a regular file is truncated";
}

TEST(WholeFile, NewFilesFollowTheUmaskOnEveryWayIn) {
    oxv_test::TempDir dir;
    // Declared after the directory, so the directory is made under the old mask and the mask is
    // restored before cleanup. New files come out as 0666 & ~077 = 0600.
    const ScopedUmask mask(077);
    const fs::path saved = dir.path() / "saved";
    ASSERT_EQ(Replace(saved, "kept"), ReplaceFileResult::kOk);
    const fs::path streamed = dir.path() / "streamed";
    {
        DSPL::FileSave save(streamed, {DSPL::SaveDurability::kScratch});
        ASSERT_TRUE(save);
        std::fputs("text", save.Stream());
        ASSERT_EQ(save.Commit(), ReplaceFileResult::kOk);
    }
    const fs::path grown = dir.path() / "grown";
    const int fd = DSPL::OpenProgressiveFile(grown.c_str(), DSPL::ProgressiveStart::kTruncate);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const fs::path& p : {saved, streamed, grown}) EXPECT_EQ(fs::status(p).permissions(), fs::perms(0600)) << p;
    EXPECT_EQ(oxv_test::ReadFileBytes(streamed), "text");
}

TEST(WholeFile, AFailedSaveLeavesTheOldFileAndNoTemporary) {
    oxv_test::TempDir dir;
    const fs::path file = dir.path() / "good.txt";
    const std::string good(2000, 'g');
    // Written before the limit is set, since its 2000 bytes are themselves over the 1000 allowed
    // inside the block.
    oxv_test::WriteFileBytes(file, good);
    const std::string big(3000, 'b');
    {
        oxv_test::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(Replace(file, big), ReplaceFileResult::kWriteFailed);
        DSPL::FileSave save(file);
        ASSERT_TRUE(save);
        // The result of fwrite is not checked: stdio may hold the bytes in its buffer, so the
        // failure may surface only at the flush. Commit has to report it in either case.
        std::fwrite(big.data(), 1, big.size(), save.Stream());
        EXPECT_EQ(save.Commit(), ReplaceFileResult::kWriteFailed);
    }
    {
        // Abandoned without a commit (a writer that threw half way).
        DSPL::FileSave save(file);
        ASSERT_TRUE(save);
        // No Commit follows, so the end of the scope has to discard the half-written text and
        // leave the target alone.
        std::fputs("half", save.Stream());
    }
    EXPECT_EQ(oxv_test::ReadFileBytes(file), good);
    // Covers three failed saves at once: from memory, by stream with a failed commit, and by
    // stream with no commit.
    EXPECT_EQ(Entries(dir.path()), 1u) << "no temporary file left";

    // A stream save refuses the same targets as a save from memory.
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    for (const fs::path& p : {fifo, dir.path() / "missing" / "x"}) {
        DSPL::FileSave save(p);
        EXPECT_FALSE(save) << p;
        EXPECT_EQ(save.OpenResult(), ReplaceFileResult::kCannotCreate) << p;
        // Commit may still be called after a failed open, and returns the same result as the open
        // did.
        EXPECT_EQ(save.Commit(), ReplaceFileResult::kCannotCreate) << p;
    }
}

TEST(WholeFile, ProgressiveWritesTruncateOrAppendInPlaceWithoutAppendMode) {
    oxv_test::TempDir dir;
    const fs::path file = dir.path() / "log.txt";
    oxv_test::WriteFileBytes(file, "abc");
    fs::permissions(file, fs::perms(0640));
    int fd = DSPL::OpenProgressiveFile(file.c_str(), DSPL::ProgressiveStart::kAppend);
    ASSERT_GE(fd, 0);
    // On Linux, pwrite on a descriptor opened with O_APPEND ignores its offset and writes at the
    // end, which would make a header rewrite impossible.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_APPEND, 0) << "a recording's header is rewritten with pwrite";
    // Without O_APPEND the bytes reach the end only because the open left the position there. The
    // file goes from "abc" to "abcde", and the pwrite then makes it "Abcde".
    ASSERT_EQ(::write(fd, "de", 2), 2);
    ASSERT_EQ(::pwrite(fd, "A", 1, 0), 1) << "pwrite lands where it is aimed";
    ::close(fd);
    EXPECT_EQ(oxv_test::ReadFileBytes(file), "Abcde");
    std::FILE* stream = DSPL::OpenProgressiveStream(file.c_str(), DSPL::ProgressiveStart::kTruncate);
    ASSERT_NE(stream, nullptr);
    std::fputs("new", stream);
    std::fclose(stream);
    EXPECT_EQ(oxv_test::ReadFileBytes(file), "new");
    // 0640 was set before the first open. A file swapped in from a temporary would have to copy
    // that mode, while writing in place simply keeps it.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640)) << "the file is written in place";
    // A log kept to a size: appended to up to its bound, started anew beyond it.
    for (const auto& [bound, expected] : {std::pair<std::uint64_t, const char*>{3, "new+"}, {2, "+"}}) {
        // The file holds three bytes on each pass. A bound of 3 is not exceeded, so "+" is
        // appended; a bound of 2 is, so the log restarts and holds only "+".
        std::FILE* log = DSPL::OpenBoundedLogStream(file.c_str(), bound);
        ASSERT_NE(log, nullptr);
        std::fputs("+", log);
        std::fclose(log);
        EXPECT_EQ(oxv_test::ReadFileBytes(file), expected) << bound;
        // Puts the three bytes back so that the second bound meets the same starting size as the
        // first.
        oxv_test::WriteFileBytes(file, "new");
    }
    for (const fs::path& p : {dir.path(), fs::path("/dev/null")}) {
        EXPECT_EQ(DSPL::OpenProgressiveStream(p.c_str(), DSPL::ProgressiveStart::kAppend), nullptr) << p;
        EXPECT_EQ(DSPL::OpenBoundedLogStream(p.c_str(), 10), nullptr) << p;
    }
}

TEST(WholeFile, TextAndCheckedReadsRefuseWhatIsNotARegularFile) {
    oxv_test::TempDir dir;
    const fs::path file = dir.path() / "t.txt";
    oxv_test::WriteFileBytes(file, "line 1\nline 2\n");
    std::string text;
    ASSERT_EQ(DSPL::ReadRegularFileText(file.c_str(), 100, text), ReadFileResult::kOk);
    EXPECT_EQ(text, "line 1\nline 2\n");
    // The text is 14 bytes, two lines of seven with their newlines, so a bound of 13 misses by
    // one.
    EXPECT_EQ(DSPL::ReadRegularFileText(file.c_str(), 13, text), ReadFileResult::kTooLarge);
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    const fs::path link = dir.path() / "link";
    fs::create_symlink(file, link);
    std::uint64_t size = 0;
    const int fd = DSPL::OpenRegularFileForReading(link.c_str(), &size);
    EXPECT_GE(fd, 0) << "a reader follows a link unless told not to";
    if (fd >= 0) ::close(fd);
    // This is the size of the file behind the link, not of the link itself.
    EXPECT_EQ(size, 14u);
    // The size pointer may be null when the caller does not need it.
    EXPECT_LT(DSPL::OpenRegularFileForReading(link.c_str(), nullptr, DSPL::ReadLinks::kRefuse), 0);
    for (const fs::path& p : {fifo, dir.path(), fs::path("/dev/zero")}) {
        EXPECT_EQ(DSPL::ReadRegularFileText(p.c_str(), 100, text), ReadFileResult::kCannotOpen) << p;
        // CheckedFile reports refusal by throwing, unlike the result codes above. The failure line
        // is reached only if the open succeeds, and the catch then checks that the error code
        // names the open.
        try {
            (void)DSPL::CheckedFile::ForReading(p.c_str());
            ADD_FAILURE() << p << " was opened";
        } catch (const DSPL::DSPLException& e) {
            EXPECT_EQ(e.GetErrorCode(), DSPL::DSPLErrorCode::ErrorOpeningFile) << p;
        }
    }
}

}  // namespace
