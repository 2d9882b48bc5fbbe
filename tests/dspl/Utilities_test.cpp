/*
 * Checks the text of time stamps and the resolution of paths. Stamps are compared both with a
 * pattern and with what the C library prints for the same moment, and paths are resolved inside a
 * temporary working directory and partly proved by opening the file they name. Both groups cover
 * the two ways of returning text, into the caller's buffer or, for a null destination, into an
 * internal one. The heap result of GetAbsolutePath is owned through CString, so each test releases
 * it.
 */
#include "dspl/utils/Utilities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "dspl/infra/EngineeringDir.h"
#include "support/TempDir.h"

using namespace DSPL;
namespace fs = std::filesystem;

namespace {

// Owns a GetAbsolutePath result.
struct FreeDeleter {
    // The path is released with free, so delete would be the wrong counterpart here.
    void operator()(char* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// A null result is reported and turned into an empty string, so the caller's comparison fails
// instead of crashing. EXPECT is used because the ASSERT macros work only in functions returning
// void.
std::string AbsolutePath(const char* path) {
    CString p(Utilities::GetAbsolutePath(path));
    EXPECT_NE(p, nullptr) << path;
    return p ? std::string(p.get()) : std::string();
}

// The day is padded with a blank, as in "Sat Jan  3 04:05:06 2026". With the line break that makes
// 25 characters.
const std::regex kStampLine("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n");

}  // namespace

TEST(UtilitiesTimeStamp, ClassicLocalTimeText) {
    char out[Utilities::TimeStampSize];
    // Filling the buffer first means that a terminator found later was really written by TimeStamp
    // and was not a leftover zero.
    std::memset(out, 'x', sizeof(out));
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(Utilities::TimeStamp(out), out);
    const std::time_t after = std::time(nullptr);
    const std::string stamp(out);
    ASSERT_EQ(stamp.size(), 25u);
    EXPECT_TRUE(std::regex_match(stamp, kStampLine)) << stamp;

    // The same text the C library gives for the current local time.
    std::tm local{};
    // The second may change during the call, so the text is built for the time before and the time
    // after, and either one is accepted.
    char expected[2][32];
    localtime_r(&before, &local);
    asctime_r(&local, expected[0]);
    localtime_r(&after, &local);
    asctime_r(&local, expected[1]);
    EXPECT_TRUE(stamp == expected[0] || stamp == expected[1]) << stamp;
}

TEST(UtilitiesTimeStamp, NullDestinationUsesTheInternalBuffer) {
    // The cast selects the overload; a bare nullptr would fit both the character and the file
    // version.
    char* first = Utilities::TimeStamp(static_cast<char*>(nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::regex_match(std::string(first), kStampLine));
    // The same storage is handed out again, so a caller who wants to keep a stamp must copy it
    // before the next such call.
    EXPECT_EQ(Utilities::TimeStamp(static_cast<char*>(nullptr)), first);
}

TEST(UtilitiesTimeStamp, FileGetsTheStampAndAnEmptyLine) {
    oxv_test::TempDir dir;
    const fs::path path = dir.path() / "stamp.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    Utilities::TimeStamp(f);
    std::fclose(f);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text.size(), 26u);
    EXPECT_TRUE(std::regex_match(text.substr(0, 25), kStampLine));
    // Position 24 is the stamp's own line break, and the one after it makes the empty line.
    EXPECT_EQ(text.substr(24), "\n\n");
    Utilities::TimeStamp(static_cast<std::FILE*>(nullptr));  // harmless
}

TEST(UtilitiesAbsolutePath, RelativePathsResolveAgainstTheWorkingDirectory) {
    oxv_test::TempDir dir;
    fs::create_directories(dir.path() / "work");
    fs::create_directories(dir.path() / "data" / "sub");
    {
        std::ofstream(dir.path() / "data" / "sub" / "f.bin") << "payload";
    }
    oxv_test::ScopedWorkingDir cwd(dir.path() / "work");
    // Read back from the system after the move, because the temporary path itself may lead through
    // a symbolic link and then be spelled differently.
    const std::string base = fs::current_path().string();

    EXPECT_EQ(AbsolutePath("x.bin"), base + "/x.bin");
    // Both separators; up-level steps are kept for the file system.
    for (const char* rel : {"../data/sub/f.bin", "..\\data\\sub\\f.bin", "..\\data/sub\\f.bin"}) {
        const std::string full = AbsolutePath(rel);
        EXPECT_EQ(full, base + "/../data/sub/f.bin") << rel;
        std::ifstream in(full);
        std::string content;
        in >> content;
        // Reading the payload shows that the path with its ".." step still in place leads to the
        // right file.
        EXPECT_EQ(content, "payload") << rel;
    }
}

TEST(UtilitiesAbsolutePath, AbsoluteDriveAndNullPaths) {
    EXPECT_EQ(AbsolutePath("/opt/data/f.bin"), "/opt/data/f.bin");
    // Backslashes become slashes, and a leading one marks the path as absolute, so the working
    // directory is not put in front.
    EXPECT_EQ(AbsolutePath("\\opt\\data\\f.bin"), "/opt/data/f.bin");
    // A Windows drive path names an engineering file.
    EXPECT_EQ(AbsolutePath("c:\\temp\\dump.txt"), EngineeringDir::PathFor("c:\\temp\\dump.txt").string());
    EXPECT_EQ(Utilities::GetAbsolutePath(nullptr), nullptr);
}

TEST(UtilitiesAbsolutePath, ExtCopiesIntoTheDestinationOnlyWhenItFits) {
    char out[Utilities::PathExtSize];
    EXPECT_EQ(Utilities::GetAbsolutePathExt("/a/b.txt", out), out);
    EXPECT_STREQ(out, "/a/b.txt");

    char* internal = Utilities::GetAbsolutePathExt("\\c\\d.txt", nullptr);
    ASSERT_NE(internal, nullptr);
    EXPECT_STREQ(internal, "/c/d.txt");

    // A result of 256 characters or more would overrun the buffers: nothing is written.
    const std::string longPath = "/" + std::string(300, 'n');
    // The marker text shows that a refused path leaves the destination as it was, without even a
    // shortened copy.
    std::strcpy(out, "untouched");
    EXPECT_EQ(Utilities::GetAbsolutePathExt(longPath.c_str(), out), nullptr);
    EXPECT_STREQ(out, "untouched");
    // One slash and 254 letters make 255 characters, the longest result that fits in 256 bytes
    // with its terminator.
    const std::string fits = "/" + std::string(254, 'n');
    EXPECT_EQ(Utilities::GetAbsolutePathExt(fits.c_str(), out), out);
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_EQ(Utilities::GetAbsolutePathExt(nullptr, out), nullptr);
}
