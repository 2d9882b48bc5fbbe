// IF file naming: suffix modes, extensions by format, sequence limits, null files, and names
// that would not fit.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "acquisition/FileServer.h"
#include "support/TempDir.h"

namespace {

using OXV_API::FileServer;

class FileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileServer::DestroyInstance();  // defaults
        fs = &FileServer::use();
        ASSERT_EQ(fs->SetPath(dir.path().c_str()), 0);
        ASSERT_EQ(fs->SetBaseFileName("rec"), 0);
    }
    void TearDown() override { FileServer::DestroyInstance(); }

    // Opens the next file; its data file name relative to the directory, or "" when none.
    std::string Next(bool* isNull = nullptr) {
        FILE* data = nullptr;
        FILE* header = nullptr;
        bool nullFile = false;
        EXPECT_EQ(fs->OpenNewDiskFile(&data, &header, &nullFile), 0);
        if (isNull) *isNull = nullFile;
        if (data == nullptr) {
            EXPECT_EQ(header, nullptr);
            return "";
        }
        if (header != data) std::fclose(header);
        std::fclose(data);
        return std::filesystem::path(fs->LastDataFileName()).filename().string();
    }

    oxv_test::TempDir dir;
    FileServer* fs = nullptr;
};

TEST_F(FileServerTest, NumberedSuffixCountsOnAcrossFilesAndWraps) {
    fs->SetFilenameSuffix(7);
    EXPECT_EQ(Next(), "rec-00007.zqf");
    EXPECT_EQ(fs->LastDataFileName(), (dir.path() / "rec-00007.zqf").string());
    EXPECT_EQ(Next(), "rec-00008.zqf");
    fs->ResetForNewSequence();  // a new sequence keeps the numbering
    EXPECT_EQ(Next(), "rec-00009.zqf");

    fs->SetFilenameSuffix(99999);
    EXPECT_EQ(Next(), "rec-99999.zqf");
    EXPECT_EQ(Next(), "rec-00000.zqf");
}

TEST_F(FileServerTest, ExtensionsByFormat) {
    fs->SetFilenameSuffix(FileServer::kNoSuffix);
    struct Case {
        bool midas, split;
        const char* data;
        const char* header;
    } cases[] = {{false, false, "rec.zqf", "rec.zqf"},
                 {false, true, "rec.zqa", "rec.zqh"},
                 {true, false, "rec.cdif", "rec.cdif"},
                 {true, true, "rec.det", "rec.cdif"}};
    for (const Case& c : cases) {
        fs->SetDiskFileFormat(!c.midas, c.midas, c.split);
        EXPECT_EQ(Next(), c.data);
        EXPECT_EQ(std::filesystem::path(fs->LastHeaderFileName()).filename(), c.header);
        EXPECT_TRUE(std::filesystem::exists(dir.path() / c.header));
    }
}

TEST_F(FileServerTest, TimeSuffixUsesDeviceClockOrFallsBackToSystemClock) {
    // the device's time, local calendar with milliseconds
    fs->SetClock([](std::int64_t* s, std::uint64_t* ns) {
        *s = 1'700'000'000;
        *ns = 45'678'901;
        return 0;
    });
    const std::string name = Next();
    std::time_t t = 1'700'000'000;
    std::tm local{};
    localtime_r(&t, &local);
    char expected[64];
    std::strftime(expected, sizeof expected, "rec-%Y.%m.%d.%H.%M.%S.045.zqf", &local);
    EXPECT_EQ(name, expected);

    // no device time: still a time-stamp name, from the system clock
    fs->SetClock([](std::int64_t*, std::uint64_t*) { return 303; });
    EXPECT_TRUE(std::regex_match(Next(), std::regex(R"(rec-\d{4}\.\d\d\.\d\d\.\d\d\.\d\d\.\d\d\.\d{3}\.zqf)")));
}

TEST_F(FileServerTest, SequenceEndsAtMaximumCount) {
    fs->SetFilenameSuffix(0);
    for (int i = 0; i < 10; ++i) EXPECT_NE(Next(), "") << i;
    EXPECT_EQ(Next(), "");  // the eleventh call of a sequence opens none
    fs->ResetForNewSequence();
    EXPECT_NE(Next(), "");

    fs->SetMaximumAutoSaveFileCount(0);
    fs->ResetForNewSequence();
    EXPECT_EQ(Next(), "");
}

TEST_F(FileServerTest, NullFileBaseNameStillCreatesEmptyFiles) {
    fs->SetBaseFileName("mynullfile");
    fs->SetFilenameSuffix(FileServer::kNoSuffix);
    bool isNull = false;
    EXPECT_EQ(Next(&isNull), "mynullfile.zqf");
    EXPECT_TRUE(isNull);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "mynullfile.zqf"), 0u);
}

TEST_F(FileServerTest, FailuresAndNamesTooLong) {
    FILE* data = nullptr;
    FILE* header = nullptr;
    EXPECT_EQ(fs->OpenNewDiskFile(nullptr, &header, nullptr), 1201);
    EXPECT_EQ(fs->OpenNewDiskFile(&data, nullptr, nullptr), 1201);

    fs->SetPath((dir.path() / "missing" / "dir").c_str());
    EXPECT_EQ(fs->OpenNewDiskFile(&data, &header, nullptr), 1201);
    EXPECT_EQ(data, nullptr);

    // a base name whose last component cannot be a file name is refused, never cut short
    fs->SetPath(dir.path().c_str());
    fs->SetBaseFileName(std::string(250, 'a').c_str());
    fs->SetFilenameSuffix(1);  // "-00001.zqf" pushes it past 255
    EXPECT_EQ(fs->OpenNewDiskFile(&data, &header, nullptr), 302);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(fs->SetPath(std::string(5000, 'd').c_str()), 302);
    EXPECT_EQ(fs->SetBaseFileName(nullptr), 302);
}

// The base name is one file name inside the directory that was set: anything that could name a
// parent, another directory or hide a control character is refused and the old base is kept.
TEST_F(FileServerTest, BaseNamesThatLeaveTheDirectoryAreRefused) {
    fs->SetFilenameSuffix(FileServer::kNoSuffix);
    const std::initializer_list<std::string> refused = {"../if-escaped", "sub/rec", "/tmp/rec", "..", ".", "",
                                                         "a\\b", "line\nbreak", std::string(256, 'a')};
    for (const std::string& bad : refused) {
        EXPECT_EQ(fs->SetBaseFileName(bad.c_str()), 302) << bad;
    }
    EXPECT_EQ(Next(), "rec.zqf");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "rec.zqf"));
    EXPECT_EQ(fs->SetBaseFileName("run-2.a_b"), 0);
    EXPECT_EQ(Next(), "run-2.a_b.zqf");
}

}  // namespace
