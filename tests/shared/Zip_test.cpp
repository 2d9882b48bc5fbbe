/*
 * Checks the zip functions, the ZipFile class and the flash file system's Archive through the
 * archives they produce. Each archive is read back by programs that share no code with them:
 * Inspect runs a Python script that lists the entries with a CRC of their unpacked bytes, and
 * UnzipTests runs unzip's own test. Both go through Run, so python3 and unzip must be installed.
 * Files are made in a temporary directory of the test's own, and the flash tests add a device and
 * a file system on top.
 */
#include "shared/ZipArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "FlashTestSupport.h"
#include "support/FileHazards.h"
#include "shared/FlashFileSystem.h"

using namespace OXV_API;
using namespace flash_test;

namespace {

// Gives back what the command printed, or an empty string if it could not be started. The exit
// status is not passed on, so callers judge by the text and add 2>&1 to see error messages too.
std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// One line of the script's output. The fields are read with >>, so an entry name with a space in
// it would upset the parsing.
struct Entry {
    std::string name;
    int method = -1;
    uint64_t size = 0;
    uint64_t compressed = 0;
    uint32_t crc = 0;  // recomputed by Python from the decompressed bytes
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads an archive with Python's zipfile (an independent reader): every entry is decompressed
// and checked; "BAD" comes back for an archive that does not read cleanly.
std::vector<Entry> Inspect(const fs::path& archive, bool* ok) {
    // The first word printed is the verdict and the entries follow. If Python cannot open the
    // archive, the first word comes from its error message, so ok turns false without a special
    // case.
    const std::string script =
        "import sys,zipfile,zlib\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "print('BAD' if z.testzip() is not None else 'OK')\n"
        "for i in z.infolist():\n"
        "  d=z.read(i)\n"
        "  print(i.filename,i.compress_type,i.file_size,i.compress_size,zlib.crc32(d),*i.date_time)\n";
    const fs::path scriptFile = archive.parent_path() / "inspect.py";
    // The stream is a temporary that is closed at the end of this statement, so the script is
    // complete on disk before Python starts.
    std::ofstream(scriptFile) << script;
    std::istringstream lines(Run("python3 " + scriptFile.string() + " " + archive.string() + " 2>&1"));
    std::string status;
    lines >> status;
    *ok = status == "OK";
    std::vector<Entry> out;
    Entry e;
    // Stops at the end of the output or at the first line that does not fit, such as an error
    // message.
    while (lines >> e.name >> e.method >> e.size >> e.compressed >> e.crc >> e.year >> e.month >> e.day >> e.hour >>
           e.minute >> e.second) {
        out.push_back(e);
    }
    return out;
}

bool UnzipTests(const fs::path& archive) {
    // With -t unzip unpacks each entry in memory and checks its CRC, writing no files; -q keeps
    // the output to the summary.
    const std::string out = Run("unzip -tq " + archive.string() + " 2>&1");
    return out.find("No errors detected") != std::string::npos;
}

}  // namespace

TEST(Zip, ZipFileArchivesTheRealBytesOfEachFile) {
    oxv_test::TempDir temp;
    const auto text = Pattern(100000, 1);
    const std::vector<uint8_t> small = {'h', 'e', 'l', 'l', 'o'};
    WriteFile(temp.path() / "a.bin", text);
    WriteFile(temp.path() / "b.txt", small);
    const fs::path archive = temp.path() / "out.zip";
    {
        ZipFile zip(archive.string());
        ASSERT_TRUE(zip.Add((temp.path() / "a.bin").string(), "first.bin"));
        ASSERT_TRUE(zip.Add((temp.path() / "b.txt").string(), "second.txt"));
        // A file that cannot be read fails its own Add but does not spoil the archive: Close
        // succeeds and the two good entries remain.
        EXPECT_FALSE(zip.Add((temp.path() / "missing").string(), "third"));
        ASSERT_TRUE(zip.Close());
    }
    bool ok = false;
    const auto entries = Inspect(archive, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(UnzipTests(archive));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "first.bin");
    // Method 8 is deflate and 0 is stored.
    EXPECT_EQ(entries[0].method, 8);
    EXPECT_EQ(entries[0].size, text.size());
    EXPECT_EQ(entries[0].crc, Crc(text.data(), text.size()));
    EXPECT_EQ(entries[1].name, "second.txt");
    EXPECT_EQ(entries[1].crc, Crc(small.data(), small.size()));
    // Stamped with the file's modification time (zip times have 2-second resolution).
    const std::time_t mtime = std::chrono::system_clock::to_time_t(
        std::chrono::file_clock::to_sys(fs::last_write_time(temp.path() / "b.txt")));
    std::tm local{};
    localtime_r(&mtime, &local);
    EXPECT_EQ(entries[1].year, local.tm_year + 1900);
    EXPECT_EQ(entries[1].minute, local.tm_min);
    // Zip times are local and the integer division drops an odd second: 59 / 2 * 2 = 58.
    EXPECT_EQ(entries[1].second, local.tm_sec / 2 * 2);
}

TEST(Zip, LevelsEntryTimesAndArguments) {
    oxv_test::TempDir temp;
    const std::string path = (temp.path() / "levels.zip").string();
    EXPECT_EQ(zip_open(path.c_str(), 11, 0), nullptr);
    EXPECT_EQ(zip_open(nullptr, 6, 0), nullptr);
    EXPECT_EQ(zip_open("", 6, 0), nullptr);
    EXPECT_EQ(zip_entry_open(nullptr, "x"), -1);
    EXPECT_EQ(zip_entry_close(nullptr, 0), -1);
    // Closing nothing counts as success, unlike the two entry calls above.
    EXPECT_EQ(zip_close(nullptr), 0);

    zip_t* zip = zip_open(path.c_str(), 0, 0);  // stored
    ASSERT_NE(zip, nullptr);
    // Data needs an open entry, so the order is open, write, close for each entry, and then
    // zip_close.
    EXPECT_EQ(zip_entry_write(zip, "x", 1), -1) << "no entry open";
    ASSERT_EQ(zip_entry_open(zip, "five"), 0);
    EXPECT_EQ(zip_entry_open(zip, "again"), -1) << "one entry at a time";
    // A write of length 0 succeeds and adds nothing, so the entry ends up with the 2 + 3 bytes
    // written below.
    EXPECT_EQ(zip_entry_write(zip, "ignored", 0), 0);
    ASSERT_EQ(zip_entry_write(zip, "ab", 2), 0);
    ASSERT_EQ(zip_entry_write(zip, "cde", 3), 0);
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 10;
    // -1 lets mktime find out whether daylight saving time applies. A wrong guess would shift the
    // hour that is compared later.
    when.tm_isdst = -1;
    ASSERT_EQ(zip_entry_close(zip, long(std::mktime(&when))), 0);
    ASSERT_EQ(zip_entry_open(zip, "now"), 0);
    // A time of 0 stands for the present, as the second entry's date shows, and not for 1970.
    ASSERT_EQ(zip_entry_close(zip, 0), 0);
    const std::time_t now = std::time(nullptr);
    ASSERT_EQ(zip_close(zip), 0);

    bool ok = false;
    const auto entries = Inspect(temp.path() / "levels.zip", &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].method, 0);
    EXPECT_EQ(entries[0].size, 5u);
    // A stored entry takes as many bytes in the archive as its content has.
    EXPECT_EQ(entries[0].compressed, 5u);
    EXPECT_EQ(entries[0].crc, Crc(reinterpret_cast<const uint8_t*>("abcde"), 5));
    EXPECT_EQ(entries[0].year, 2024);
    EXPECT_EQ(entries[0].month, 3);
    EXPECT_EQ(entries[0].day, 5);
    EXPECT_EQ(entries[0].hour, 14);
    EXPECT_EQ(entries[0].minute, 7);
    EXPECT_EQ(entries[0].second, 10);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(entries[1].year, local.tm_year + 1900);
    EXPECT_EQ(entries[1].day, local.tm_mday);

    // A negative level means 6: deflated.
    zip = zip_open(path.c_str(), -1, 0);
    ASSERT_NE(zip, nullptr);
    // Ten thousand equal bytes shrink to far below the 200 allowed here, so the size shows that
    // the data was compressed.
    const std::string zeros(10000, '\0');
    ASSERT_EQ(zip_entry_open(zip, "zeros"), 0);
    ASSERT_EQ(zip_entry_write(zip, zeros.data(), zeros.size()), 0);
    ASSERT_EQ(zip_entry_close(zip, 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
    const auto deflated = Inspect(temp.path() / "levels.zip", &ok);
    ASSERT_EQ(deflated.size(), 1u) << "the file was replaced, not appended to";
    EXPECT_EQ(deflated[0].method, 8);
    EXPECT_LT(deflated[0].compressed, 200u);
}

TEST(Zip, CreateStopsAtANullPathAndKeepsAValidArchive) {
    oxv_test::TempDir temp;
    const auto one = Pattern(3000, 1);
    WriteFile(temp.path() / "one.bin", one);
    const std::string onePath = (temp.path() / "one.bin").string();
    const std::string archive = (temp.path() / "c.zip").string();
    // The null in the middle ends the run: the first file is in the archive and the third path is
    // not reached. The call reports -1, but what was added before is still written out properly.
    const char* paths[] = {onePath.c_str(), nullptr, onePath.c_str()};
    EXPECT_EQ(zip_create(archive.c_str(), paths, 3), -1);
    bool ok = false;
    auto entries = Inspect(archive, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "one.bin");
    EXPECT_EQ(entries[0].crc, Crc(one.data(), one.size()));

    // A count of 1 ends the list before the null, so the same array now succeeds.
    EXPECT_EQ(zip_create(archive.c_str(), paths, 1), 0);
    // No entries at all still makes a valid (empty) archive.
    const std::string empty = (temp.path() / "empty.zip").string();
    EXPECT_EQ(zip_create(empty.c_str(), nullptr, 0), 0);
    entries = Inspect(empty, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(zip_extract(empty.c_str(), temp.path().c_str(), nullptr, nullptr), 0);
    // one.bin is an ordinary file but not a zip archive, so extraction fails.
    EXPECT_EQ(zip_extract(onePath.c_str(), temp.path().c_str(), nullptr, nullptr), -1);
    size_t size = 0;
    long time = 0;
    // The buffer belongs to the caller, who releases it with free.
    void* whole = readEntireFile(onePath.c_str(), &size, &time);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(whole), static_cast<uint8_t*>(whole) + size), one);
    std::free(whole);
}

TEST(Zip, AnArchiveThatCannotBeWrittenFailsAndIsRetried) {
    oxv_test::TempDir temp;
    WriteFile(temp.path() / "f", {1, 2, 3});
    const fs::path archive = temp.path() / "later" / "x.zip";
    ZipFile zip(archive.string());
    // libzip creates the archive when it is closed: the missing directory shows there.
    EXPECT_TRUE(zip.Add((temp.path() / "f").string(), "f"));
    EXPECT_FALSE(zip.Close());
    // A failed Close still leaves the object closed. Add then opens the archive afresh, and the
    // file has to be added again since nothing of the first attempt was written.
    EXPECT_FALSE(zip.IsOpen());
    fs::create_directories(archive.parent_path());
    EXPECT_TRUE(zip.Add((temp.path() / "f").string(), "f"));
    EXPECT_TRUE(zip.Close());
    EXPECT_TRUE(UnzipTests(archive));
}

// libzip opens the archive's path itself, so what stands there is checked first: a FIFO (which
// would block a reader) or a directory is never taken for an archive or an entry's file, and a
// link at the archive's name is replaced by the archive, the file it points to left alone.
TEST(Zip, OnlyRegularFilesAreReadAndALinkIsReplacedNotWrittenThrough) {
    oxv_test::TempDir temp;
    const auto one = Pattern(300, 2);
    WriteFile(temp.path() / "one.bin", one);
    const std::string onePath = (temp.path() / "one.bin").string();
    const char* paths[] = {onePath.c_str()};
    const fs::path fifo = temp.path() / "fifo";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    // Both paths are tried in each role: as the archive to create, to extract and to append to,
    // and as the file behind an entry.
    for (const fs::path& path : {fifo, temp.path()}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(zip_create(path.c_str(), paths, 1), -1);
        EXPECT_EQ(zip_extract(path.c_str(), temp.path().c_str(), nullptr, nullptr), -1);
        ZipFile appended(path.string(), false);
        EXPECT_FALSE(appended.Add(onePath, "one.bin"));
        const char* entry[] = {path.c_str()};
        EXPECT_EQ(zip_create((temp.path() / "entry.zip").c_str(), entry, 1), -1);
    }
    // The refused calls must also leave the FIFO in place and not put an archive there.
    EXPECT_TRUE(fs::is_fifo(fifo));

    const std::vector<uint8_t> linked = {9, 8, 7};
    WriteFile(temp.path() / "linked", linked);
    fs::create_symlink(temp.path() / "linked", temp.path() / "link.zip");
    ASSERT_EQ(zip_create((temp.path() / "link.zip").c_str(), paths, 1), 0);
    EXPECT_EQ(ReadFile(temp.path() / "linked"), linked);
    EXPECT_FALSE(fs::is_symlink(temp.path() / "link.zip"));
    EXPECT_TRUE(UnzipTests(temp.path() / "link.zip"));

    // Reading archives leaks no descriptor.
    const auto openDescriptors = [] {
        // Listing the directory opens a descriptor of its own. It is in both counts, so it does
        // not affect the comparison.
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openDescriptors();
    // Both outcomes are repeated, since an error path can miss a close that the normal path makes.
    // Ten rounds make even one lost descriptor per call stand out.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(zip_extract((temp.path() / "link.zip").c_str(), temp.path().c_str(), nullptr, nullptr), 0);
        EXPECT_EQ(zip_extract(onePath.c_str(), temp.path().c_str(), nullptr, nullptr), -1);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(FlashArchive, ArchivesEveryFileAndTheFlashImage) {
    Sandbox sandbox;
    FlashDevice device(SystemFlash, nullptr, 4, true);
    FlashFileSystem fs1(&device, 1600, 960);
    ASSERT_EQ(fs1.Format("OXV211A", "C000042"), 0);
    const auto a = Pattern(5000, 1);
    const auto b = Pattern(17, 2);
    ASSERT_EQ(fs1.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(a.data()), 5000, "wd_refOscCC.bin", true), 0);
    ASSERT_EQ(fs1.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(b.data()), 17, "notes.txt", true), 0);
    const fs::path out = sandbox.temp.path() / "archives";
    fs::create_directories(out);
    WriteFile(out / "OXV211A_C000042_0.zip", {});  // taken: the next number is used
    // A temporary directory of this test's own: other tests archive at the same time.
    const fs::path tmp = sandbox.temp.path() / "tmp";
    fs::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied into a string at once, because the pointer from getenv may no longer hold the old
    // value after setenv.
    const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);

    // Text left over from an earlier call must be replaced by the report and not added to.
    std::string report = "stale";
    const ReturnStatus archived =
        fs1.Archive(out.string(), {"WD_REFOSCCC.BIN", "wd_tgVcoCC.bin", "zr_mfc-cw-adjust.zip"}, report);
    // TMPDIR is put back before the first check. A failed ASSERT returns at once and would
    // otherwise leave the changed value to later tests in the same process.
    if (oldTmp != nullptr) {
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    ASSERT_EQ(archived, 0);
    // WD_REFOSCCC.BIN is not reported missing although the stored name has other letter case, so
    // names are matched without regard to case. The report keeps the order of the list.
    EXPECT_EQ(report, "Missing wd_tgVcoCC.bin\nMissing zr_mfc-cw-adjust.zip\n");
    const fs::path archive = out / "OXV211A_C000042_1.zip";
    bool ok = false;
    const auto entries = Inspect(archive, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(UnzipTests(archive));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "wd_refOscCC.bin");
    EXPECT_EQ(entries[0].crc, Crc(a.data(), a.size()));
    EXPECT_EQ(entries[1].name, "notes.txt");
    EXPECT_EQ(entries[1].crc, Crc(b.data(), b.size()));
    // The image of the whole flash comes after the files and carries no number, unlike the
    // archive's own name.
    EXPECT_EQ(entries[2].name, "OXV211A_C000042.bin");
    // 16384 pages of 256 bytes are the full 4 MiB. They are read after archiving, so a match also
    // shows that the image agrees with the flash as it is now.
    const auto image = ReadPages(device, 0, 16384);
    EXPECT_EQ(entries[2].size, image.size());
    EXPECT_EQ(entries[2].crc, Crc(image.data(), image.size()));
    // No temporary image is left behind.
    EXPECT_TRUE(Listing(tmp).empty());
}

TEST(FlashArchive, ArchiveErrors) {
    Sandbox sandbox;
    FlashDevice device(SystemFlash, nullptr, 4, true);
    FlashFileSystem fs1(&device, 1600, 960);
    std::string report;
    const fs::path out = sandbox.temp.path() / "archives";
    // Each step clears the obstacle before it, so the codes appear in this order: the directory
    // does not exist, then a plain file is in its place, then the flash has no file system yet,
    // and last no archive name is free.
    EXPECT_EQ(fs1.Archive(out.string(), {}, report), 3422);
    WriteFile(out, {1});
    EXPECT_EQ(fs1.Archive(out.string(), {}, report), 3423);
    fs::remove(out);
    fs::create_directories(out);
    EXPECT_EQ(fs1.Archive(out.string(), {}, report), 3402);
    ASSERT_EQ(fs1.Format("OXV211A", "C000042"), 0);
    // Takes the numbers 0 to 99. With all hundred in use Archive gives up and overwrites none of
    // them.
    for (int n = 0; n < 100; ++n) WriteFile(out / ("OXV211A_C000042_" + std::to_string(n) + ".zip"), {});
    EXPECT_EQ(fs1.Archive(out.string(), {}, report), 3425);
}
