/*
 * Checks FlashFileSystem against the bytes it leaves on a simulated flash and in its cache
 * directory. Rig owns the sandbox, the device and one file system, and reads header, table and
 * data pages straight from the device, so results are judged independently. HandImage works the
 * other way round: it lays down an image by hand for Mount to accept or refuse. Expected counters
 * follow from page arithmetic, a file taking its size divided by 256, rounded up. A second
 * FlashFileSystem mounted under another serial uses another cache directory, which makes it depend
 * on the flash.
 */
#include "shared/FlashFileSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FlashTestSupport.h"
#include "support/FileHazards.h"

using namespace OXV_API;
using namespace flash_test;

namespace {

constexpr unsigned kStartKiB = 1600;  // sub-sector 400, page 6400

// A simulated 4 MiB main flash with one file system on it, and a sandboxed cache.
struct Rig {
    // The default 960 KiB is 240 sub-sectors. Passing 12 leaves only 16 data pages, which makes a
    // full or fragmented flash easy to arrange.
    explicit Rig(unsigned sizeKiB = 960) : device(SystemFlash, nullptr, 4, true), fs(&device, kStartKiB, sizeKiB) {}
    // Declaration order matters: the sandbox is built before the device and the file system that
    // work inside it, and fs is given the address of device, so it comes last and is destroyed
    // first.
    Sandbox sandbox;
    FlashDevice device;
    FlashFileSystem fs;

    std::vector<uint8_t> Header() { return ReadPages(device, 6400, 1); }
    // The header page and these 15 pages together are sub-sector 400, so one erase clears both.
    // The 15 pages give the table 3840 bytes.
    std::vector<uint8_t> TocArea() { return ReadPages(device, 6401, 15); }
    // The page argument counts from the start of the data area, as the start pages in the table
    // do. That area begins 32 pages after the header, at page 6432.
    std::vector<uint8_t> Data(unsigned page, unsigned count) { return ReadPages(device, 6400 + 32 + page, count); }
    ReturnStatus Add(const std::string& name, const std::vector<uint8_t>& bytes, bool persist = true) {
        return fs.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                          name.c_str(), persist);
    }
    std::vector<uint8_t> Get(const std::string& name) {
        // 1 MiB is more than the whole default data area, 3808 * 256 = 974848 bytes, so the buffer
        // is never the reason for a failure.
        std::vector<uint8_t> out(1 << 20);
        unsigned size = 0;
        if (fs.RetrieveFileToMemoryBuffer(reinterpret_cast<char*>(out.data()), unsigned(out.size()), &size,
                                          name.c_str()) != 0) {
            // An empty result can only mean failure, because files of zero length are refused when
            // they are added.
            return {};
        }
        out.resize(size);
        return out;
    }
    // The defaults match the names the tests pass to Format. Inside Rig, fs is also a data member,
    // but lookup of a name before :: considers only namespaces, types and templates, so fs::path
    // still means the namespace.
    fs::path CacheDir(const std::string& nom = "OXV211A", const std::string& serial = "C000042") {
        return sandbox.cacheRoot / nom / serial / "FactoryCal";
    }
};

// Members follow the stored order. An entry is 56 bytes: the time at 0, four 32-bit values at 8 to
// 23, and a 32-byte name field at 24.
struct StoredEntry {
    uint64_t time;
    uint32_t start, size, crc, pending;
    std::string name;
};

// Decodes the table from raw pages without asking rig.fs, so it shows what is on the flash even
// while the file system holds uncommitted changes. The table's length in bytes comes from header
// offset 96: a length of 112 yields the entries at 0 and 56. Each name ends at its first zero
// byte.
std::vector<StoredEntry> StoredToc(Rig& rig) {
    const auto header = rig.Header();
    const auto area = rig.TocArea();
    std::vector<StoredEntry> out;
    const uint32_t length = U32(header, 96);
    for (uint32_t at = 0; at + 56 <= length; at += 56) {
        StoredEntry e{U64(area, at), U32(area, at + 8), U32(area, at + 12), U32(area, at + 16), U32(area, at + 20),
                      std::string(reinterpret_cast<const char*>(area.data() + at + 24))};
        out.push_back(e);
    }
    return out;
}

// A file-system image written by hand from the documented layout: header page, TOC, files.
struct HandImage {
    // Starts as an erased page, so bytes that WriteTo does not set stay 0xFF, just as in a header
    // written by Format. It keeps its content after WriteTo, which lets a test alter a field and
    // write the page again.
    std::vector<uint8_t> header = std::vector<uint8_t>(256, 0xFF);
    std::vector<uint8_t> toc;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files;  // start page, bytes

    // Entries and files are only collected here; nothing reaches the device before WriteTo. The
    // caller chooses start, relative to the data area, so files that overlap can be built on
    // purpose.
    void AddEntry(const char* name, uint32_t start, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> e(56, 0);
        PutU64(e, 0, JulianMicrosecondsNow());
        PutU32(e, 8, start);
        PutU32(e, 12, uint32_t(bytes.size()));
        PutU32(e, 16, Crc(bytes.data(), bytes.size()));
        // At most 31 characters go into a zeroed 32-byte field, so the name keeps a terminating
        // zero.
        std::strncpy(reinterpret_cast<char*>(e.data() + 24), name, 31);
        toc.insert(toc.end(), e.begin(), e.end());
        files.emplace_back(start, bytes);
    }
    // The used argument is stored both as next free page (60) and as used pages (68), with 0
    // discarded, so it describes a layout without gaps. Files of 700 and 256 bytes take 3 + 1
    // pages, hence 4. The method returns void because gtest's ASSERT macros require it; a failed
    // one leaves WriteTo but not the calling test.
    void WriteTo(FlashDevice& device, unsigned dataPages, uint32_t used) {
        PutU32(header, 4, 0xDADADADA);
        for (int i = 0; i < 16; ++i) header[8 + i] = uint8_t(0x11 * i);
        PutU32(header, 24, 256);
        PutU32(header, 28, 0);
        PutU32(header, 32, 0);
        PutU64(header, 40, JulianMicrosecondsNow());
        PutU64(header, 48, JulianMicrosecondsNow());
        PutU32(header, 56, 0);
        PutU32(header, 60, used);
        PutU32(header, 64, 0);
        PutU32(header, 68, used);
        PutU32(header, 72, 32);
        PutU32(header, 76, 8192);
        PutU32(header, 80, dataPages);
        PutU32(header, 84, 256);
        PutU32(header, 88, uint32_t(toc.size() / 56));
        PutU32(header, 92, 256);
        PutU32(header, 96, uint32_t(toc.size()));
        PutU32(header, 100, Crc(toc.data(), toc.size()));
        PutU64(header, 104, 0);
        PutU32(header, 112, 1);
        PutU32(header, 116, 0);
        PutU32(header, 120, 4096);
        PutU32(header, 124, 0);
        PutU32(header, 128, 0);
        // Covers bytes 4 to 255, everything except the checksum itself, and so must follow all
        // other fields, including the table's checksum at 100. Whoever changes the header later
        // has to compute it again.
        PutU32(header, 0, Crc(header, 4, 252));
        ASSERT_EQ(device.EraseSubSectorRange(400, 1), 0);
        ASSERT_EQ(device.WriteFlashPage(6400, reinterpret_cast<const char*>(header.data())), 0);
        if (!toc.empty()) {
            ASSERT_EQ(device.WriteFlashPages(6401, reinterpret_cast<const char*>(toc.data()), unsigned(toc.size())), 0);
        }
        // Start page 0 lands on page 6432, in sub-sector 402, so the erase of sub-sector 400 above
        // does not touch file data.
        for (auto& [start, bytes] : files) {
            ASSERT_EQ(device.WriteFlashPages(6432 + start, reinterpret_cast<const char*>(bytes.data()),
                                             unsigned(bytes.size())),
                      0);
        }
    }
};

}  // namespace

TEST(FlashFileSystem, FreshFormatWritesTheDocumentedHeaderAndAnEmptyToc) {
    Rig rig;
    // The two clock readings bracket the call, so the stored times can be checked without knowing
    // their exact values.
    const uint64_t before = JulianMicrosecondsNow();
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    const uint64_t after = JulianMicrosecondsNow();
    EXPECT_TRUE(rig.fs.IsMounted());

    const auto h = rig.Header();
    EXPECT_EQ(U32(h, 0), Crc(h, 4, 252));
    EXPECT_EQ(U32(h, 4), 0xDADADADAu);
    EXPECT_EQ(h[8 + 6] >> 4, 4) << "UUID version 4";
    EXPECT_EQ(h[8 + 8] & 0xC0, 0x80) << "RFC 4122 variant";
    EXPECT_EQ(U32(h, 24), 256u);
    EXPECT_EQ(U32(h, 28), 0u);
    EXPECT_EQ(U32(h, 32), 0u);  // main flash
    EXPECT_EQ(U32(h, 36), 0xFFFFFFFFu);
    EXPECT_GE(U64(h, 40), before);
    EXPECT_LE(U64(h, 40), after);
    EXPECT_GE(U64(h, 48), U64(h, 40));
    EXPECT_EQ(U32(h, 56), 0u);
    EXPECT_EQ(U32(h, 60), 0u);   // next free page
    EXPECT_EQ(U32(h, 64), 0u);   // discarded
    EXPECT_EQ(U32(h, 68), 0u);   // used
    EXPECT_EQ(U32(h, 72), 32u);
    EXPECT_EQ(U32(h, 76), 8192u);
    EXPECT_EQ(U32(h, 80), 3808u);  // 960 KiB = 240 sub-sectors = 3840 pages, less 32
    EXPECT_EQ(U32(h, 84), 256u);
    EXPECT_EQ(U32(h, 88), 0u);
    EXPECT_EQ(U32(h, 92), 256u);
    EXPECT_EQ(U32(h, 96), 0u);
    EXPECT_EQ(U32(h, 100), 0u);  // CRC-32 of no bytes
    EXPECT_EQ(U64(h, 104), 0u);
    EXPECT_EQ(U32(h, 112), 1u);  // one write-back
    EXPECT_EQ(U32(h, 116), 0u);
    EXPECT_EQ(U32(h, 120), 4096u);
    EXPECT_EQ(U32(h, 124), 0u);
    EXPECT_EQ(U32(h, 128), 0u);
    for (size_t i = 132; i < 256; ++i) ASSERT_EQ(h[i], 0xFF) << i;
    for (uint8_t b : rig.TocArea()) ASSERT_EQ(b, 0xFF);
    // Pages 6416 to 6431 are the rest of the 32 reserved pages and stay erased.
    for (uint8_t b : ReadPages(rig.device, 6416, 16)) ASSERT_EQ(b, 0xFF);

    // The cache index mirrors header and TOC area.
    const auto index = ReadFile(rig.CacheDir() / "CacheIndex");
    // 4096 bytes are the header page plus the 15 table pages.
    ASSERT_EQ(index.size(), 4096u);
    EXPECT_TRUE(std::equal(h.begin(), h.end(), index.begin()));

    const std::vector<uint8_t> firstUuid(h.begin() + 8, h.begin() + 24);
    // Formatting again under the same names must still give a new UUID, because a changed UUID is
    // what tells a file system that its cache is out of date.
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    const auto h2 = rig.Header();
    EXPECT_NE(std::vector<uint8_t>(h2.begin() + 8, h2.begin() + 24), firstUuid);
}

TEST(FlashFileSystem, FilesAreStoredWithTheirTocEntriesAndSurviveARemount) {
    Rig rig;
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    // 257 bytes spill one byte into a second page, so this file takes pages 0 and 1, the next one
    // starts at 2, and the next free page is then 3.
    const auto a = Pattern(257, 1);
    const auto b = Pattern(100, 2);
    const uint64_t before = JulianMicrosecondsNow();
    ASSERT_EQ(rig.Add("a.bin", a), 0);
    ASSERT_EQ(rig.Add("b.bin", b), 0);

    const auto toc = StoredToc(rig);
    ASSERT_EQ(toc.size(), 2u);
    EXPECT_EQ(toc[0].name, "a.bin");
    EXPECT_EQ(toc[0].start, 0u);
    EXPECT_EQ(toc[0].size, 257u);
    EXPECT_EQ(toc[0].crc, Crc(a.data(), a.size()));
    EXPECT_EQ(toc[0].pending, 0u);
    EXPECT_GE(toc[0].time, before);
    EXPECT_EQ(toc[1].start, 2u);
    const auto h = rig.Header();
    EXPECT_EQ(U32(h, 60), 3u);
    EXPECT_EQ(U32(h, 68), 3u);
    EXPECT_EQ(U32(h, 88), 2u);
    EXPECT_EQ(U32(h, 96), 112u);
    EXPECT_EQ(U32(h, 100), Crc(rig.TocArea(), 0, 112));
    EXPECT_EQ(U64(h, 104), 357u);
    // One write-back for the format and one for each of the two adds.
    EXPECT_EQ(U32(h, 112), 3u);
    const auto area = rig.TocArea();
    for (size_t i = 112; i < area.size(); ++i) ASSERT_EQ(area[i], 0xFF);

    // Data pages: the bytes, then 0xFF to the end of the last page.
    const auto pages = rig.Data(0, 3);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), pages.begin()));
    for (size_t i = 257; i < 512; ++i) ASSERT_EQ(pages[i], 0xFF);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), pages.begin() + 512));

    // The cache file carries the file's time stamp as its modification time.
    const auto mtime = fs::last_write_time(rig.CacheDir() / "a.bin");
    const auto sys = std::chrono::file_clock::to_sys(mtime);
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    // Subtracting the constant moves the stored time to the epoch of the system clock, and the
    // division turns microseconds into seconds. The comparison stays at whole seconds, as the line
    // above has already dropped the fraction of the file's time.
    EXPECT_EQ(seconds, int64_t((toc[0].time - 210866803200000000ull) / 1000000));

    // A second file system over the same flash with an empty cache reads everything back.
    FlashFileSystem other(&rig.device, kStartKiB, 960);
    ASSERT_EQ(other.Mount("OXV211A", "C000099", false), 0);
    std::vector<char> out(400);
    unsigned size = 0;
    ASSERT_EQ(other.RetrieveFileToMemoryBuffer(out.data(), unsigned(out.size()), &size, "A.BIN"), 0);
    // The buffer has room for 400 bytes, so size has to report the length of the file and not that
    // of the buffer.
    EXPECT_EQ(size, 257u);
    EXPECT_EQ(std::memcmp(out.data(), a.data(), 257), 0);
}

TEST(FlashFileSystem, MountReadsAHandWrittenImage) {
    Rig rig;
    HandImage image;
    const auto x = Pattern(700, 5);
    const auto y = Pattern(256, 6);
    image.AddEntry("wd_refOscCC.bin", 0, x);
    image.AddEntry("zr_MFCGainConfig_A.csv", 3, y);
    // 700 bytes occupy pages 0 to 2, so the second file starts at 3 and four pages are used.
    image.WriteTo(rig.device, 3808, 4);
    ASSERT_EQ(rig.fs.Mount("OXV211A", "C000042", false), 0);
    EXPECT_EQ(rig.Get("wd_refoscCC.BIN"), x);
    EXPECT_EQ(rig.Get("zr_MFCGainConfig_A.csv"), y);
    unsigned count = 0;
    ASSERT_EQ(rig.fs.GetNumFiles(&count), 0);
    EXPECT_EQ(count, 2u);
    unsigned available = 0;
    ASSERT_EQ(rig.fs.AvailableSpaceInBytes(&available), 0);
    EXPECT_EQ(available, (3808u - 4u) * 256u);
}

TEST(FlashFileSystem, ReplacingUnderANameInOtherLetterCaseDiscardsTheOldPages) {
    Rig rig;
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    // This version takes pages 0 and 1. Its replacement goes to pages 2 and 3, and the old pair is
    // counted as discarded instead of being reused at once.
    ASSERT_EQ(rig.Add("Cal.bin", Pattern(257, 1)), 0);
    const auto newer = Pattern(257, 2);
    ASSERT_EQ(rig.Add("CAL.BIN", newer), 0);
    const auto h = rig.Header();
    EXPECT_EQ(U32(h, 64), 2u);  // discarded
    EXPECT_EQ(U32(h, 68), 2u);  // used
    EXPECT_EQ(U32(h, 60), 4u);  // next free page moved by 2 again
    EXPECT_EQ(U32(h, 88), 1u);
    const auto toc = StoredToc(rig);
    ASSERT_EQ(toc.size(), 1u);
    EXPECT_EQ(toc[0].name, "CAL.BIN");
    EXPECT_EQ(toc[0].start, 2u);
    EXPECT_EQ(rig.Get("cal.bin"), newer);
}

TEST(FlashFileSystem, AReplacementThatDoesNotFitKeepsTheOldFile) {
    Rig rig(12);  // 3 sub-sectors: 16 data pages
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    const auto old = Pattern(10 * 256, 1);
    ASSERT_EQ(rig.Add("keep.bin", old), 0);
    ASSERT_EQ(rig.Add("other.bin", Pattern(5 * 256, 2)), 0);
    // 16 - 15 used + 10 freed = 11 pages free: 12 pages do not fit.
    EXPECT_EQ(rig.Add("KEEP.bin", Pattern(12 * 256, 3)), 3410);
    EXPECT_EQ(rig.Get("keep.bin"), old);
    // The refusal has to come before the old entry is given up: nothing is left to write back, and
    // both entries are still stored.
    EXPECT_FALSE(rig.fs.IsDirty());
    EXPECT_EQ(StoredToc(rig).size(), 2u);
    // 11 pages do fit once the old ones are reclaimed (a pack makes them contiguous).
    const auto fits = Pattern(11 * 256, 4);
    ASSERT_EQ(rig.Add("KEEP.bin", fits), 0);
    EXPECT_EQ(rig.Get("keep.bin"), fits);
}

TEST(FlashFileSystem, AddPacksWhenOnlyScatteredPagesAreFree) {
    Rig rig(12);
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    const auto a = Pattern(5 * 256, 1);
    // Ten bytes short of five full pages, c still occupies five, so a move has to round its size
    // up.
    const auto c = Pattern(5 * 256 - 10, 3);
    const auto d = Pattern(6 * 256, 4);
    ASSERT_EQ(rig.Add("a", a), 0);
    ASSERT_EQ(rig.Add("b", Pattern(5 * 256, 2)), 0);
    ASSERT_EQ(rig.Add("c", c), 0);
    // Here a holds pages 0 to 4, b 5 to 9 and c 10 to 14. Removing b leaves five discarded pages
    // in the middle and only page 15 free at the end.
    ASSERT_EQ(rig.fs.RemoveFile("b", true), 0);
    auto h = rig.Header();
    EXPECT_EQ(U32(h, 64), 5u);
    EXPECT_EQ(U32(h, 60), 15u);

    ASSERT_EQ(rig.Add("d", d), 0);  // 6 pages: 6 free, only 1 of them after the last file
    // The pack has moved c down to page 5 and d follows at 10, so nothing is discarded any more
    // and all 16 pages are in use.
    h = rig.Header();
    EXPECT_EQ(U32(h, 64), 0u);
    EXPECT_EQ(U32(h, 60), 16u);
    EXPECT_EQ(U32(h, 68), 16u);
    const auto toc = StoredToc(rig);
    ASSERT_EQ(toc.size(), 3u);
    EXPECT_EQ(toc[0].start, 0u);
    EXPECT_EQ(toc[1].start, 5u);
    EXPECT_EQ(toc[2].start, 10u);
    const auto data = rig.Data(0, 16);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), data.begin()));
    EXPECT_TRUE(std::equal(c.begin(), c.end(), data.begin() + 5 * 256));
    EXPECT_TRUE(std::equal(d.begin(), d.end(), data.begin() + 10 * 256));
}

TEST(FlashFileSystem, PackRefusesToEraseWhenTheCacheLacksAFile) {
    Rig rig(12);
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    const auto a = Pattern(5 * 256, 1);
    ASSERT_EQ(rig.Add("a", a), 0);
    ASSERT_EQ(rig.Add("b", Pattern(5 * 256, 2)), 0);
    ASSERT_EQ(rig.Add("c", Pattern(5 * 256, 3)), 0);
    ASSERT_EQ(rig.fs.RemoveFile("b", true), 0);
    // The layout is that of the previous test, but now the flash holds the only copy of a. Adding
    // d needs a pack, and erasing without a cached copy would lose that file, so the add must fail
    // first.
    fs::remove(rig.CacheDir() / "a");
    EXPECT_EQ(rig.Add("d", Pattern(6 * 256, 4)), 3406);
    // The flash still holds a and c: a fresh reader gets them from there.
    FlashFileSystem other(&rig.device, kStartKiB, 12);
    // This serial has not been used before, so there is no cache to help and the mount has to work
    // from the flash alone.
    ASSERT_EQ(other.Mount("OXV211A", "C000077", false), 0);
    unsigned count = 0;
    ASSERT_EQ(other.GetNumFiles(&count), 0);
    EXPECT_EQ(count, 2u);
}

TEST(FlashFileSystem, SixtyEightFilesFitAndTheNextIsRefused) {
    Rig rig;
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    // The limit comes from the room in the table: 68 * 56 = 3808 of 3840 bytes, while a 69th entry
    // would need 3864. With persist false the table is not written back after each add; the Commit
    // below does it once.
    for (int i = 0; i < 68; ++i) ASSERT_EQ(rig.Add("f" + std::to_string(i), Pattern(10, i), false), 0) << i;
    ASSERT_EQ(rig.fs.Commit(), 0);
    EXPECT_EQ(U32(rig.Header(), 96), 68u * 56u);
    EXPECT_EQ(rig.Add("f68", Pattern(10, 68)), 3412);
    // F7 names the same file as f7, so no entry is added and the count stays at 68.
    EXPECT_EQ(rig.Add("F7", Pattern(20, 99)), 0) << "replacing still works with 68 files";
    unsigned count = 0;
    ASSERT_EQ(rig.fs.GetNumFiles(&count), 0);
    EXPECT_EQ(count, 68u);
}

TEST(FlashFileSystem, ArgumentErrorsComeBeforeAnyFlashAccess) {
    Rig rig;
    char buffer[300];
    unsigned size = 0;
    bool exists = false;
    wchar_t path[100];
    // Before a mount.
    EXPECT_EQ(rig.fs.RetrievePathToFlashFile(path, 100, "x"), 3402);
    EXPECT_EQ(rig.fs.GetNumFiles(&size), 3402);
    EXPECT_EQ(rig.fs.Commit(), 3402);
    EXPECT_EQ(rig.Add("x", Pattern(10, 1)), 3402);

    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    ASSERT_EQ(rig.Add("file", Pattern(257, 1)), 0);
    // These are all 3840 pages of the file system, so a change made by one of the calls below
    // shows up wherever it lands.
    const std::vector<uint8_t> flashBefore = ReadPages(rig.device, 6400, 3840);
    struct Case {
        const char* what;
        ReturnStatus status;
        ReturnStatus expected;
    };
    const std::string tooLong(31, 'n');
    // The calls run here, in order, while the array is initialised; the loop below only compares.
    // Some sit just past a limit: 3808 * 256 + 1 bytes for the data area, or a 256-byte buffer for
    // a 257-byte file. A name of 31 characters would fit the 32-byte field with its zero and is
    // refused all the same. An unknown name gives 3416 when its content or size is asked for or it
    // is removed, but 3406 when its path is asked for.
    const Case cases[] = {
        {"oversize", rig.Add("big", std::vector<uint8_t>(3808 * 256 + 1)), 3409},
        {"empty", rig.fs.AddFileFromMemoryBuffer("x", 0, "e", true), 3409},
        {"null name", rig.fs.AddFileFromMemoryBuffer("x", 1, nullptr, true), 3420},
        {"slash", rig.Add("a/b", Pattern(4, 1)), 3420},
        {"dot dot", rig.Add("..", Pattern(4, 1)), 3420},
        {"control", rig.Add("a\nb", Pattern(4, 1)), 3420},
        {"31 characters", rig.Add(tooLong, Pattern(4, 1)), 3420},
        {"small buffer", rig.fs.RetrieveFileToMemoryBuffer(buffer, 256, &size, "file"), 3417},
        {"unknown", rig.fs.RetrieveFileToMemoryBuffer(buffer, 300, &size, "nope"), 3416},
        {"unknown size", rig.fs.GetFileSize("nope", &size), 3416},
        {"unknown remove", rig.fs.RemoveFile("nope", true), 3416},
        {"empty exists", rig.fs.ExistFile("", &exists), 3420},
        {"list 199", rig.fs.GetFileList(buffer, 199), 3420},
        {"path unknown", rig.fs.RetrievePathToFlashFile(path, 100, "nope"), 3406},
        {"path short", rig.fs.RetrievePathToFlashFile(path, 10, "file"), 3211},
        {"pattern without star", rig.fs.RemoveFiles("cal", true), 3420},
        {"import missing", rig.fs.AddFile(L"/nonexistent/file", "n", true), 3413},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    EXPECT_EQ(ReadPages(rig.device, 6400, 3840), flashBefore);
    EXPECT_FALSE(rig.fs.IsDirty());
}

TEST(FlashFileSystem, RemoveByPattern) {
    struct Case {
        const char* pattern;
        std::vector<std::string> left;
    };
    // The text after the star may stand anywhere in a name and in either letter case: *cal takes
    // rfCal.bin, mfcCal.bin and CALX. Text after ~ spares the names that contain it, so *.bin~rf
    // removes mfcCal.bin alone. A pattern that matches nothing, such as *zzz, still succeeds,
    // unlike removing an unknown plain name.
    const Case cases[] = {
        {"*", {}},
        {"*cal", {"other.dat"}},
        {"*CAL~mfc", {"mfcCal.bin", "other.dat"}},
        {"*.bin~rf", {"rfCal.bin", "other.dat", "CALX"}},
        {"*zzz", {"rfCal.bin", "mfcCal.bin", "other.dat", "CALX"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
        for (const char* name : {"rfCal.bin", "mfcCal.bin", "other.dat", "CALX"}) {
            ASSERT_EQ(rig.Add(name, Pattern(30, 1)), 0);
        }
        // Removal by pattern writes back even when asked not to.
        ASSERT_EQ(rig.fs.RemoveFile(c.pattern, false), 0) << c.pattern;
        std::vector<std::string> left;
        for (const auto& e : StoredToc(rig)) left.push_back(e.name);
        // The comparison includes order: the files that remain keep the order in which they were
        // added.
        EXPECT_EQ(left, c.left) << c.pattern;
        EXPECT_FALSE(rig.fs.IsDirty());
    }
}

TEST(FlashFileSystem, ChangesWithoutPersistWaitForCommit) {
    Rig rig;
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    const auto headerBefore = rig.Header();
    const auto bytes = Pattern(1000, 3);
    ASSERT_EQ(rig.Add("later", bytes, false), 0);
    EXPECT_TRUE(rig.fs.IsDirty());
    // The whole page is compared, since a write-back would change at least its counters and
    // checksum.
    EXPECT_EQ(rig.Header(), headerBefore);
    EXPECT_EQ(rig.Get("later"), bytes);  // served from the cache meanwhile
    ASSERT_EQ(rig.fs.Commit(), 0);
    EXPECT_FALSE(rig.fs.IsDirty());
    ASSERT_EQ(StoredToc(rig).size(), 1u);
    EXPECT_EQ(rig.Data(0, 4).size(), 1024u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rig.Data(0, 4).begin()));
}

TEST(FlashFileSystem, AChangedFlashUuidReloadsEveryFileAndTheCacheIndex) {
    Rig rig;
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    ASSERT_EQ(rig.Add("one", Pattern(100, 1)), 0);

    // Someone else writes the same flash (another cache directory, so our cache is not told).
    FlashFileSystem writer(&rig.device, kStartKiB, 960);
    ASSERT_EQ(writer.Mount("OXV211A", "WRITER", false), 0);
    const auto two = Pattern(5000, 2);
    ASSERT_EQ(writer.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(two.data()), 5000, "two", true), 0);
    // Taken before the read below, so the cache index is compared with the header exactly as the
    // other writer left it.
    const auto flashHeader = rig.Header();

    // There is no remount in between: the read itself has to notice the new UUID, reload, and then
    // find a file that rig.fs never added.
    EXPECT_EQ(rig.Get("two"), two);
    const auto index = ReadFile(rig.CacheDir() / "CacheIndex");
    ASSERT_EQ(index.size(), 4096u);
    EXPECT_TRUE(std::equal(flashHeader.begin(), flashHeader.end(), index.begin()));
    EXPECT_EQ(ReadFile(rig.CacheDir() / "two"), two);
}

TEST(FlashFileSystem, ATocThatFailsItsCrcMakesTheMountFail) {
    Rig rig;
    HandImage image;
    image.AddEntry("good", 0, Pattern(10, 1));
    image.WriteTo(rig.device, 3808, 1);
    // Clear one bit of the stored TOC.
    auto page = ReadPages(rig.device, 6401, 1);
    page[25] &= 0xFE;  // "good" becomes "gnod"
    // The erase takes the header along with the table, so both are written back. The header
    // returns unchanged and its own checksum still holds, which leaves the table checksum at
    // offset 100 as the thing that fails.
    ASSERT_EQ(rig.device.EraseSubSectorRange(400, 1), 0);
    ASSERT_EQ(rig.device.WriteFlashPage(6400, reinterpret_cast<const char*>(image.header.data())), 0);
    ASSERT_EQ(rig.device.WriteFlashPage(6401, reinterpret_cast<const char*>(page.data())), 0);

    EXPECT_EQ(rig.fs.Mount("OXV211A", "C000042", false), 3216);
    EXPECT_FALSE(rig.fs.IsMounted());
    unsigned count = 0;
    EXPECT_EQ(rig.fs.GetNumFiles(&count), 3402);
    // Formatting recovers it.
    ASSERT_EQ(rig.fs.Mount("OXV211A", "C000042", true), 0);
    ASSERT_EQ(rig.fs.GetNumFiles(&count), 0);
    EXPECT_EQ(count, 0u);
}

// A header whose CRC is valid but whose counters disagree with its table is refused before
// anything is written: accepting it would let a removal wrap the used-page count and write
// back a header that no later mount accepts.
TEST(FlashFileSystem, AHeaderWhoseCountersDisagreeWithItsTableIsRefused) {
    struct Case {
        const char* what;
        unsigned offset;
        uint32_t value;
    };
    // The correct values are 4 used pages, 2 files and next free page 4. Each case spoils exactly
    // one of them.
    const Case cases[] = {
        {"used pages 0 on a two-file system", 68, 0},
        {"used pages one too many", 68, 5},
        {"file count one too few", 88, 1},
        {"next free page inside the second file", 60, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        HandImage image;
        image.AddEntry("a.bin", 0, Pattern(700, 5));  // pages 0-2
        image.AddEntry("b.bin", 3, Pattern(256, 6));  // page 3
        image.WriteTo(rig.device, 3808, 4);
        PutU32(image.header, c.offset, c.value);
        // With a fresh checksum the header is sound in itself, so only a comparison with the table
        // can reveal the wrong counter.
        PutU32(image.header, 0, Crc(image.header, 4, 252));
        // Flash programming can clear bits but not set them, so the page is erased before it is
        // rewritten. The table shares the sub-sector and has to be written again as well.
        ASSERT_EQ(rig.device.EraseSubSectorRange(400, 1), 0);
        ASSERT_EQ(rig.device.WriteFlashPage(6400, reinterpret_cast<const char*>(image.header.data())), 0);
        ASSERT_EQ(rig.device.WriteFlashPages(6401, reinterpret_cast<const char*>(image.toc.data()),
                                             unsigned(image.toc.size())),
                  0);
        // Taken after the tampering, so that the comparisons below cover both the failed mount and
        // the refused removal.
        const auto headerBefore = rig.Header();
        const auto tocBefore = rig.TocArea();
        const auto dataBefore = rig.Data(0, 4);

        EXPECT_EQ(rig.fs.Mount("OXV211A", "C000042", false), 3216);
        EXPECT_FALSE(rig.fs.IsMounted());
        EXPECT_EQ(rig.fs.RemoveFile("a.bin", true), 3402);
        EXPECT_EQ(rig.Header(), headerBefore);
        EXPECT_EQ(rig.TocArea(), tocBefore);
        EXPECT_EQ(rig.Data(0, 4), dataBefore);
    }
}

// Two files stored over each other are no file system either.
TEST(FlashFileSystem, FilesThatShareAPageAreRefused) {
    Rig rig;
    HandImage image;
    image.AddEntry("a.bin", 0, Pattern(700, 5));  // pages 0-2
    image.AddEntry("b.bin", 2, Pattern(256, 6));  // page 2 again
    // The sizes add up to 3 + 1 = 4 pages and b.bin ends before page 4, so the counters alone do
    // not give the overlap away; the page ranges have to be compared with each other.
    image.WriteTo(rig.device, 3808, 4);  // used pages and next free page agree: 4
    EXPECT_EQ(rig.fs.Mount("OXV211A", "C000042", false), 3216);
}

// Remove, add, write back and mount again, many times: the stored counters always agree with
// the stored table, so every remount succeeds and reports what an independent count says.
TEST(FlashFileSystem, RemoveAddRemountCyclesKeepTheHeaderConsistent) {
    // 64 KiB are 256 pages, 224 of them for data.
    Rig rig(64);
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    std::vector<std::string> names;
    for (unsigned round = 0; round < 12; ++round) {
        const std::string name = "f" + std::to_string(round % 5);
        // Sizes cycle through 100, 400, 700 and 1000 bytes, or 1 to 4 pages, while names repeat
        // every five rounds. A name therefore returns with another size: f0 has 100 bytes in round
        // 0 and 400 in round 5.
        const size_t size = 100 + 300 * (round % 4);
        ASSERT_EQ(rig.Add(name, Pattern(size, round)), 0) << round;
        if (round % 3 == 2) {
            // (round + 4) % 5 is the name added one round earlier: round 5 removes f4, which round
            // 4 stored. The removal therefore has a file to find each time.
            ASSERT_EQ(rig.fs.RemoveFile(("f" + std::to_string((round + 4) % 5)).c_str(), true), 0);
        }

        // Mounts the same flash through another cache directory, so header and table must satisfy
        // a file system that did not write them.
        FlashFileSystem again(&rig.device, kStartKiB, 64);
        ASSERT_EQ(again.Mount("OXV211A", "C000099", false), 0) << round;
        const auto header = rig.Header();
        const auto toc = StoredToc(rig);
        uint32_t used = 0;
        for (const auto& e : toc) {
            used += (e.size + 255) / 256;
            // No file may reach past the next free page, or a later add would be placed on top of
            // it.
            EXPECT_LE(e.start + (e.size + 255) / 256, U32(header, 60));
        }
        EXPECT_EQ(U32(header, 68), used);
        EXPECT_EQ(U32(header, 88), toc.size());
        unsigned available = 0;
        ASSERT_EQ(again.AvailableSpaceInBytes(&available), 0);
        // Discarded pages count as available, because a pack can reclaim them.
        EXPECT_EQ(available, (U32(header, 80) - used) * 256u);
        // Remounting rig.fs as well makes the next round continue from what the flash holds, not
        // from state kept in memory.
        ASSERT_EQ(rig.fs.Mount("OXV211A", "C000042", false), 0);
    }
}

TEST(FlashFileSystem, GetFileListFormatsWithinTheBuffer) {
    Rig rig;
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    ASSERT_EQ(rig.Add("alpha.bin", Pattern(300, 1)), 0);
    ASSERT_EQ(rig.Add("beta", Pattern(5, 2)), 0);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(rig.Add("calibration_" + std::to_string(i), Pattern(1, i)), 0);
    // Filling the buffer with a visible character makes stray bytes show up in the text if the
    // terminating zero is misplaced.
    std::vector<char> out(2000, 'Z');
    ASSERT_EQ(rig.fs.GetFileList(out.data(), 2000), 0);
    const std::string text(out.data());
    // "YYYY-Mon-DD HH:MM:SS|0|/" first, then one line per file.
    ASSERT_GE(text.size(), 20u);
    EXPECT_EQ(text.substr(4, 1), "-");
    EXPECT_EQ(text.substr(20, 5), "|0|/\n");
    EXPECT_NE(text.find("|300|alpha.bin\n"), std::string::npos);
    EXPECT_NE(text.find("|5|beta\n"), std::string::npos);
    // The totals are 300 + 5 + 6 * 1 = 311 bytes, and in pages 2 + 1 + 6 = 9.
    EXPECT_NE(text.find("\n\nFiles: 8 (311 bytes, " + std::to_string((3808 - 9) * 256) +
                        " bytes available, 0 bytes discarded)\n\nLast modification: "),
              std::string::npos)
        << text;

    // Room for the file lines but not the totals: the text ends after the byte count.
    const size_t lines = text.find(" bytes, ") + std::string(" bytes").size();
    // A buffer of 199 bytes is refused as a bad argument. Staying above 200 makes sure the two
    // calls below test whether the text fits instead.
    ASSERT_GT(lines, 200u);
    std::vector<char> tight(lines + 2, 'Z');
    ASSERT_EQ(rig.fs.GetFileList(tight.data(), unsigned(tight.size())), 0);
    EXPECT_EQ(std::string(tight.data()), text.substr(0, lines));
    // Too small for the file lines.
    std::vector<char> small(lines, 'Z');
    // A buffer of exactly this length could hold the characters but not the zero after them.
    EXPECT_EQ(rig.fs.GetFileList(small.data(), unsigned(small.size())), 3211);
}

TEST(FlashFileSystem, FilesMoveBetweenDiskAndFlash) {
    Rig rig;
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    // One byte more than 16 pages, so the round trip also covers a last page that is almost empty.
    const auto bytes = Pattern(4097, 7);
    const fs::path in = rig.sandbox.temp.path() / "in.bin";
    const fs::path out = rig.sandbox.temp.path() / "out.bin";
    WriteFile(in, bytes);
    ASSERT_EQ(rig.fs.AddFile(in.wstring().c_str(), "disk.bin", true), 0);
    ASSERT_EQ(rig.fs.RetrieveFile(out.wstring().c_str(), "DISK.bin"), 0);
    EXPECT_EQ(ReadFile(out), bytes);
    wchar_t path[1000];
    ASSERT_EQ(rig.fs.RetrievePathToFlashFile(path, 1000, "disk.BIN"), 0);
    // The path leads to the cache file itself and is spelled as the file was stored, not as it was
    // asked for.
    EXPECT_EQ(fs::path(path), rig.CacheDir() / "disk.bin");
    EXPECT_EQ(rig.fs.RetrieveFile((rig.sandbox.temp.path() / "no" / "x").wstring().c_str(), "disk.bin"), 3421);
}

// A retrieved file replaces what stands at the path only once it is complete: a link there is
// replaced, never written through; a failed write leaves the old file as it was; a FIFO or a
// directory is refused at once. An added file is read only when it is a regular file that fits.
TEST(FlashFileSystem, DiskFilesAreReplacedWholeAndReadOnlyWhenRegularAndSmallEnough) {
    Rig rig;
    ASSERT_EQ(rig.fs.Format("OXV211A", "C000042"), 0);
    const auto bytes = Pattern(3000, 9);
    ASSERT_EQ(rig.Add("f.bin", bytes), 0);
    const fs::path dir = rig.sandbox.temp.path() / "out";
    fs::create_directories(dir);
    auto retrieve = [&](const fs::path& path) { return rig.fs.RetrieveFile(path.wstring().c_str(), "f.bin"); };

    const std::vector<uint8_t> linked = {1, 2, 3, 4, 5, 6};
    WriteFile(rig.sandbox.outside / "linked", linked);
    fs::create_symlink(rig.sandbox.outside / "linked", dir / "link");
    EXPECT_EQ(retrieve(dir / "link"), 0);
    EXPECT_EQ(ReadFile(rig.sandbox.outside / "linked"), linked);
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "link"), bytes);

    const auto old = Pattern(2000, 3);
    WriteFile(dir / "kept", old);
    {
        // The 3000-byte file cannot be completed under a limit of 1000 bytes, so the write fails.
        // The block confines the limit to this one call, since later steps write larger files of
        // their own.
        oxv_test::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(retrieve(dir / "kept"), 3421);
    }
    EXPECT_EQ(ReadFile(dir / "kept"), old);

    ASSERT_TRUE(oxv_test::MakeFifo(dir / "fifo"));
    EXPECT_EQ(retrieve(dir / "fifo"), 3421);
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    fs::create_directory(dir / "sub");
    EXPECT_EQ(retrieve(dir / "sub"), 3421);
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
    // Nothing left behind by the failures (no temporary beside the targets).
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"fifo", "kept", "link", "sub"}));

    // One byte more than the data area holds. It is a regular file, so it fails for its size with
    // 3409, while the other sources below fail for their type with 3414.
    WriteFile(dir / "big", std::vector<uint8_t>(3808 * 256 + 1, 7));
    // Reading /dev/zero would never reach an end, and a FIFO would wait for a writer, so these
    // sources have to be turned down by type and not by reading them.
    const struct {
        fs::path path;
        ReturnStatus status;
    } adds[] = {{dir / "fifo", 3414}, {dir / "sub", 3414}, {"/dev/zero", 3414}, {dir / "big", 3409}};
    for (const auto& add : adds) {
        SCOPED_TRACE(add.path.string());
        EXPECT_EQ(rig.fs.AddFile(add.path.wstring().c_str(), "g.bin", true), add.status);
    }
    // Starts as true, so that false can only come from the call.
    bool exists = true;
    ASSERT_EQ(rig.fs.ExistFile("g.bin", &exists), 0);
    EXPECT_FALSE(exists);
}
