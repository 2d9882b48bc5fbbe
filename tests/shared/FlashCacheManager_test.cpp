/*
 * Runs the calibration cache manager on real directories and checks what it creates, reorders,
 * prunes and refuses. The cache root holds nomenclature/serial directories and an index, MRU.bin,
 * with the latest used instrument first. Record and WriteMru plant an index of a chosen age or
 * shape, Use asks for a caching directory as a fresh manager would, and ReadMru decodes the index
 * that results. The last tests feed in names and links that lead out of the root and compare the
 * outside before and after.
 */
#include "shared/FlashCacheManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FlashTestSupport.h"
#include "shared/FlashFileSystem.h"

using namespace OXV_API;
using namespace flash_test;

namespace {

// Record times count microseconds, so an age in seconds is multiplied by this before it is
// subtracted.
constexpr uint64_t kSecond = 1000000;

// Builds one 80-byte record: last use at 0, eight zero bytes at 8, nomenclature at 16 and serial
// at 48, each name in a 32-byte field padded with zeros. A name of 32 characters or more fills its
// field and leaves no terminator.
std::vector<uint8_t> Record(uint64_t lastUse, const std::string& nom, const std::string& serial) {
    std::vector<uint8_t> r(80, 0);
    PutU64(r, 0, lastUse);
    std::memcpy(r.data() + 16, nom.data(), std::min<size_t>(nom.size(), 32));
    std::memcpy(r.data() + 48, serial.data(), std::min<size_t>(serial.size(), 32));
    return r;
}

// Writes the 16-byte header and the records. With the default count the header tells the true
// number; another value lets a test make the header disagree with the records that follow.
void WriteMru(const fs::path& root, const std::vector<std::vector<uint8_t>>& records, uint32_t version = 2,
              uint32_t count = UINT32_MAX) {
    std::vector<uint8_t> bytes(16, 0);
    PutU32(bytes, 0, version);
    PutU32(bytes, 4, count == UINT32_MAX ? uint32_t(records.size()) : count);
    for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    fs::create_directories(root);
    WriteFile(root / "MRU.bin", bytes);
}

struct MruRecord {
    uint64_t lastUse;
    std::string nom, serial;
};

// Decodes the index and checks its layout on the way. A file shorter than the header gives no
// records and leaves *version unset, so callers that need the version initialise it.
std::vector<MruRecord> ReadMru(const fs::path& root, uint32_t* version = nullptr) {
    const auto bytes = ReadFile(root / "MRU.bin");
    std::vector<MruRecord> out;
    if (bytes.size() < 16) return out;
    if (version) *version = U32(bytes, 0);
    const uint32_t count = U32(bytes, 4);
    EXPECT_EQ(U64(bytes, 8), 0u);
    EXPECT_EQ(bytes.size(), 16u + 80u * count);
    // The size check above reports a mismatch but does not stop the test, so the loop has its own
    // bound against reading past the end.
    for (uint32_t i = 0; i < count && 16 + 80 * (i + 1) <= bytes.size(); ++i) {
        const size_t at = 16 + 80 * i;
        EXPECT_EQ(U64(bytes, at + 8), 0u);
        // Each name is read up to its first NUL, which holds for names shorter than their 32-byte
        // field.
        out.push_back({U64(bytes, at), reinterpret_cast<const char*>(bytes.data() + at + 16),
                       reinterpret_cast<const char*>(bytes.data() + at + 48)});
    }
    return out;
}

// Makes a new manager for each call, so that whatever one call passes on to the next has to come
// from the disk.
ReturnStatus Use(const char* nom, const char* serial, fs::path* dir = nullptr) {
    FlashCacheManager manager;
    fs::path out;
    const ReturnStatus status = manager.GetCachingDirectory(SystemFlash, nom, serial, out);
    if (dir) *dir = out;
    return status;
}

}  // namespace

TEST(FlashCacheManager, FirstUseCreatesBothCachingDirectoriesAndOneRecord) {
    Sandbox sandbox;
    // Taken before the call, so that the stored time can be bracketed between this and a second
    // reading afterwards.
    const uint64_t before = JulianMicrosecondsNow();
    fs::path dir;
    ASSERT_EQ(Use("OXV211A", "C000042", &dir), 0);
    EXPECT_EQ(dir, sandbox.cacheRoot / "OXV211A" / "C000042" / "FactoryCal");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_directory(sandbox.cacheRoot / "OXV211A" / "C000042" / "MFCFactoryCal"));
    // One header and one record: 16 + 80 = 96 bytes.
    EXPECT_EQ(fs::file_size(sandbox.cacheRoot / "MRU.bin"), 96u);
    uint32_t version = 0;
    const auto records = ReadMru(sandbox.cacheRoot, &version);
    EXPECT_EQ(version, 2u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].nom, "OXV211A");
    EXPECT_EQ(records[0].serial, "C000042");
    EXPECT_GE(records[0].lastUse, before);
    EXPECT_LE(records[0].lastUse, JulianMicrosecondsNow());
    // Nothing we create is writable by others.
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
    ASSERT_EQ(::stat((sandbox.cacheRoot / "MRU.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
}

TEST(FlashCacheManager, ReuseMovesTheRecordToTheFront) {
    Sandbox sandbox;
    ASSERT_EQ(Use("OXV211A", "A1"), 0);
    ASSERT_EQ(Use("OXV211A", "B2"), 0);
    auto records = ReadMru(sandbox.cacheRoot);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].serial, "B2");
    ASSERT_EQ(Use("OXV211A", "A1"), 0);
    records = ReadMru(sandbox.cacheRoot);
    // Still two records: using A1 again moves its entry and does not add a second one.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].serial, "A1");
    EXPECT_EQ(records[1].serial, "B2");
    // Equality is allowed because two uses can fall in the same microsecond.
    EXPECT_GE(records[0].lastUse, records[1].lastUse);
}

TEST(FlashCacheManager, PrunesOnlyBeyondTenInstrumentsOlderThanThreeDays) {
    struct Case {
        const char* what;
        int oldRecords;       // records already in MRU.bin, all of age `ageSeconds`
        uint64_t ageSeconds;
        int expectedRecords;  // after one more instrument is used
    };
    // Three days are 3 * 86400 = 259200 seconds, and the 60 seconds either way absorb the run time
    // and the per-record offset of up to 9. In the first case all ten old records are past the
    // limit, yet only one goes, because pruning stops at ten instruments.
    const Case cases[] = {
        {"eleven with an old one: the oldest goes", 10, 259200 + 60, 10},
        {"ten: nothing goes however old", 9, 1000000, 10},
        {"eleven, none older than three days", 10, 259200 - 60, 11},
    };
    for (const Case& c : cases) {
        Sandbox sandbox;
        const uint64_t now = JulianMicrosecondsNow();
        std::vector<std::vector<uint8_t>> records;
        for (int i = 0; i < c.oldRecords; ++i) {
            const std::string serial = "S" + std::to_string(i);
            // Older toward the end of the list.
            records.push_back(Record(now - (c.ageSeconds + uint64_t(i)) * kSecond, "OXV211A", serial));
            // Gives each record a directory with a file in it, since pruning has to remove the
            // cached data along with the index entry.
            fs::create_directories(sandbox.cacheRoot / "OXV211A" / serial / "FactoryCal");
            WriteFile(sandbox.cacheRoot / "OXV211A" / serial / "FactoryCal" / "f", {1, 2, 3});
        }
        WriteMru(sandbox.cacheRoot, records);
        ASSERT_EQ(Use("OXV211A", "NEW"), 0) << c.what;
        const auto after = ReadMru(sandbox.cacheRoot);
        EXPECT_EQ(int(after.size()), c.expectedRecords) << c.what;
        EXPECT_EQ(after.front().serial, "NEW");
        for (int i = 0; i < c.oldRecords; ++i) {
            // The new instrument takes the first place, which leaves expectedRecords - 1 places
            // for the old ones. In the first case that is 9, so S0 to S8 stay and S9, the oldest,
            // goes.
            const bool kept = i < c.expectedRecords - 1;
            EXPECT_EQ(fs::exists(sandbox.cacheRoot / "OXV211A" / ("S" + std::to_string(i))), kept) << c.what << i;
        }
    }
}

TEST(FlashCacheManager, UnusableMruFilesCountAsEmptyAndAreRewritten) {
    struct Case {
        const char* what;
        uint32_t version;
        uint32_t count;
    };
    // Both files hold one well-formed record, so it is the header alone that makes them unusable.
    // OLD must not be carried over into the new index.
    const Case cases[] = {{"count 101", 2, 101}, {"version 3", 3, 1}};
    for (const Case& c : cases) {
        Sandbox sandbox;
        WriteMru(sandbox.cacheRoot, {Record(JulianMicrosecondsNow(), "OXV211A", "OLD")}, c.version, c.count);
        ASSERT_EQ(Use("OXV211A", "NEW"), 0) << c.what;
        const auto after = ReadMru(sandbox.cacheRoot);
        ASSERT_EQ(after.size(), 1u) << c.what;
        EXPECT_EQ(after[0].serial, "NEW");
    }
}

TEST(FlashCacheManager, AnOlderLayoutClearsTheCacheRootOnly) {
    Sandbox sandbox;
    fs::create_directories(sandbox.cacheRoot / "OXV211A" / "OLD" / "FactoryCal");
    WriteFile(sandbox.outside / "keep", {7});
    // Version 1 with no records: the OLD directory is not listed, so its removal comes from
    // clearing the root and not from pruning.
    WriteMru(sandbox.cacheRoot, {}, 1, 0);
    ASSERT_EQ(Use("OXV211A", "NEW"), 0);
    EXPECT_FALSE(fs::exists(sandbox.cacheRoot / "OXV211A" / "OLD"));
    EXPECT_TRUE(fs::is_directory(sandbox.cacheRoot / "OXV211A" / "NEW" / "FactoryCal"));
    EXPECT_EQ(ReadFile(sandbox.outside / "keep"), std::vector<uint8_t>{7});
}

TEST(FlashCacheManager, AFileWhereACachingDirectoryBelongsIsReplaced) {
    Sandbox sandbox;
    fs::create_directories(sandbox.cacheRoot / "OXV211A" / "C1");
    WriteFile(sandbox.cacheRoot / "OXV211A" / "C1" / "FactoryCal", {1});
    fs::path dir;
    ASSERT_EQ(Use("OXV211A", "C1", &dir), 0);
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST(FlashCacheManager, CacheRootFallsBackToTheUsersCacheDirectory) {
    oxv_test::TempDir temp;
    const fs::path documented = temp.path() / "Velmorant" / "OXV" / "USB" / "CalibrationCache";
    // The root has to be stripped, because appending an absolute path with / would replace the
    // left side instead of extending it.
    const fs::path sub = documented.relative_path();
    // Missing documented root: XDG_CACHE_HOME, then HOME/.cache; relative values do not count.
    EXPECT_EQ(FlashCacheManager::ChooseCacheRoot(documented, "/xdg", "/home/u"), fs::path("/xdg") / sub);
    EXPECT_EQ(FlashCacheManager::ChooseCacheRoot(documented, nullptr, "/home/u"), fs::path("/home/u/.cache") / sub);
    EXPECT_EQ(FlashCacheManager::ChooseCacheRoot(documented, "relative", "/home/u"),
              fs::path("/home/u/.cache") / sub);
    // An existing writable documented root is used as it is.
    fs::create_directories(documented);
    // The trailing slash must be dropped, since a path ending in a slash does not compare equal to
    // the same path without it.
    EXPECT_EQ(FlashCacheManager::ChooseCacheRoot(documented.string() + "/", "/xdg", "/home/u"), documented);
}

// Names from a flash TOC, from MRU.bin and from the instrument that try to leave the cache root
// must not create, truncate or delete anything outside it.
TEST(FlashCacheManager, HostileNamesNeverReachOutsideTheCacheRoot) {
    // All cases share this sandbox and run in order, so a later case meets the directories and
    // links of the earlier ones. Cases that need a certain index write it afresh.
    Sandbox sandbox;
    const fs::path victim = sandbox.outside / "victim";
    fs::create_directories(victim / "FactoryCal");
    WriteFile(victim / "FactoryCal" / "data", {1, 2, 3});
    WriteFile(sandbox.outside / "x", {9});
    const auto outsideBefore = Listing(sandbox.outside);
    // 400000 seconds exceed the three-day limit of 259200, so a record of this age may be pruned
    // once there are more than ten.
    const uint64_t old = JulianMicrosecondsNow() - 400000 * kSecond;

    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"MRU record with '..' as nomenclature, old enough to prune",
         [&] {
             std::vector<std::vector<uint8_t>> records;
             // Ten fresh records push the list past ten as soon as the old one and the new
             // instrument join, so the old one is due for pruning. Joined to the root, its names
             // would lead to root/../outside.
             for (int i = 0; i < 10; ++i) records.push_back(Record(JulianMicrosecondsNow(), "OXV211A", "K" + std::to_string(i)));
             records.push_back(Record(old, "..", "outside"));
             WriteMru(sandbox.cacheRoot, records);
             EXPECT_EQ(Use("OXV211A", "NEW"), 0);
             for (const auto& r : ReadMru(sandbox.cacheRoot)) EXPECT_NE(r.nom, "..");
         }},
        {"MRU record with a path as serial",
         [&] {
             std::vector<std::vector<uint8_t>> records;
             for (int i = 0; i < 10; ++i) records.push_back(Record(JulianMicrosecondsNow(), "OXV211A", "K" + std::to_string(i)));
             // Here the nomenclature is ordinary and the serial does the climbing:
             // root/OXV211A/../../outside/victim.
             records.push_back(Record(old, "OXV211A", "../../outside/victim"));
             WriteMru(sandbox.cacheRoot, records);
             EXPECT_EQ(Use("OXV211A", "NEW2"), 0);
         }},
        {"serial with '/'",
         [&] { EXPECT_EQ(Use("OXV211A", "../../outside/victim"), 3207); }},
        {"nomenclature '..'",
         [&] { EXPECT_EQ(Use("..", "outside"), 3207); }},
        {"serial with a control character", [&] { EXPECT_EQ(Use("OXV211A", "C\x01"), 3207); }},
        {"symbolic link in place of an instrument directory",
         [&] {
             fs::create_directories(sandbox.cacheRoot);
             // The link leads to the directory that holds victim, so following it would find an
             // existing victim/FactoryCal and use that. The link has to be replaced by a real
             // directory instead.
             fs::create_directory_symlink(sandbox.outside, sandbox.cacheRoot / "LINKED");
             fs::path dir;
             EXPECT_EQ(Use("LINKED", "victim", &dir), 0);
             EXPECT_FALSE(fs::is_symlink(sandbox.cacheRoot / "LINKED"));
             EXPECT_TRUE(fs::is_directory(dir));
         }},
        {"pruned record whose directory is a link out of the root",
         [&] {
             fs::create_directories(sandbox.cacheRoot / "PRUNED");
             // Two places for a link: S1 is itself the directory to be removed, while VIA is a
             // parent on the way to it. Deleting through either would empty victim.
             fs::create_directory_symlink(victim, sandbox.cacheRoot / "PRUNED" / "S1");
             fs::create_directory_symlink(sandbox.outside, sandbox.cacheRoot / "VIA");
             std::vector<std::vector<uint8_t>> records;
             for (int i = 0; i < 10; ++i) records.push_back(Record(JulianMicrosecondsNow(), "OXV211A", "K" + std::to_string(i)));
             records.push_back(Record(old + 1, "VIA", "victim"));
             records.push_back(Record(old, "PRUNED", "S1"));
             WriteMru(sandbox.cacheRoot, records);
             EXPECT_EQ(Use("OXV211A", "NEW3"), 0);
             // symlink_status looks at the link itself. A plain exists would follow it and answer
             // for victim, which must still be there.
             EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox.cacheRoot / "PRUNED" / "S1")));
         }},
        {"cache index that is a link to a file outside",
         [&] {
             FlashDevice device(SystemFlash, nullptr, 4, true);
             FlashFileSystem fs1(&device, 1600, 960);
             ASSERT_EQ(fs1.Format("OXV211A", "IDX"), 0);
             const fs::path index = sandbox.cacheRoot / "OXV211A" / "IDX" / "FactoryCal" / "CacheIndex";
             fs::remove(index);
             // Adding a file updates the index, and writing through this link would overwrite the
             // file x outside.
             fs::create_symlink(sandbox.outside / "x", index);
             const std::vector<uint8_t> bytes = Pattern(10, 1);
             EXPECT_EQ(fs1.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(bytes.data()), 10, "f", true), 0);
             EXPECT_FALSE(fs::is_symlink(index));
         }},
    };
    for (const Case& c : cases) {
        c.run();
        // Checked after each case, so that a change is reported under the case that caused it. The
        // listing notices entries that appear or vanish, and the two reads below notice altered
        // content.
        EXPECT_EQ(Listing(sandbox.outside), outsideBefore) << c.what;
        EXPECT_EQ(ReadFile(victim / "FactoryCal" / "data"), (std::vector<uint8_t>{1, 2, 3})) << c.what;
        EXPECT_EQ(ReadFile(sandbox.outside / "x"), std::vector<uint8_t>{9}) << c.what;
        EXPECT_FALSE(fs::exists(sandbox.temp.path() / "outside" / "FactoryCal")) << c.what;
    }
}

TEST(FlashCacheManager, AHostileTocNameFailsTheMountAndCreatesNothing) {
    Sandbox sandbox;
    FlashDevice device(SystemFlash, nullptr, 4, true);
    // A valid image written by the library, then one TOC name rewritten to "../../x" with both
    // CRCs fixed up, as a hostile or corrupted instrument could present it.
    {
        FlashFileSystem writer(&device, 1600, 960);
        ASSERT_EQ(writer.Format("OXV211A", "WRITER"), 0);
        const auto bytes = Pattern(100, 1);
        ASSERT_EQ(writer.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(bytes.data()), 100, "abcdefg", true), 0);
    }
    // Both pages are read before the erase, which wipes them; only the name and the two CRCs
    // differ when they are written back.
    auto header = ReadPages(device, 6400, 1);
    auto toc = ReadPages(device, 6401, 1);
    // The name field is 32 bytes at offset 24 and is cleared first, so that nothing of abcdefg
    // remains behind the new name.
    std::memset(toc.data() + 24, 0, 32);
    std::memcpy(toc.data() + 24, "../../x", 7);
    // The order matters: the CRC over the 56 TOC bytes is stored inside the header at 100, and the
    // header's own CRC covers bytes 4 to 255, so it has to be computed last.
    PutU32(header, 100, Crc(toc, 0, 56));
    PutU32(header, 0, Crc(header, 4, 252));
    // Flash has to be erased before its pages can be written with new content.
    ASSERT_EQ(device.EraseSubSectorRange(400, 1), 0);
    ASSERT_EQ(device.WriteFlashPage(6400, reinterpret_cast<const char*>(header.data())), 0);
    ASSERT_EQ(device.WriteFlashPage(6401, reinterpret_cast<const char*>(toc.data())), 0);

    FlashFileSystem reader(&device, 1600, 960);
    // Both CRCs match, so the name itself is what is left for the mount to refuse.
    EXPECT_EQ(reader.Mount("OXV211A", "READER", false), 3216);
    EXPECT_FALSE(reader.IsMounted());
    // These are the places where ../../x would land from the FactoryCal directory, from the
    // instrument's directory and from one level higher.
    EXPECT_FALSE(fs::exists(sandbox.cacheRoot / "OXV211A" / "x"));
    EXPECT_FALSE(fs::exists(sandbox.cacheRoot / "x"));
    EXPECT_FALSE(fs::exists(sandbox.temp.path() / "x"));
}
