/*
 * Checks that a header file stays readable across versions, with a small test layout written to a
 * temporary file, read back, and compared byte by byte. The layout depends on two things: the
 * version, which decides the clusters and items that take part, and a flag for whether the program
 * knows the newer items at all. Writing with one combination and reading with another covers old
 * files in new programs and the reverse. The remaining tests cover the version triple's ordering
 * and parsing, and the calendar conversions of WallTime.
 */
#include "shared/VersionedHeaderFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "HeaderFileTestSupport.h"

using namespace OXV_API;
using header_test::At;
using header_test::TempFile;

namespace {

const VersionTriple k100(1, 0, 0);
const VersionTriple k120(1, 2, 0);
const VersionTriple k200(2, 0, 0);

// A small layout: cluster A (offset 0, 64 bytes) holds the version, items of 1.0.0 and one of
// 1.2.0; cluster B (64, 32) holds only a 1.2.0 item; C (96, 16) a 1.0.0 item; D (112, 16) is a
// 2.0.0 cluster. 256 bytes in all.
class TestHeader : public VersionedHeaderFile {
public:
    // With knowsNewItems false the object acts as a program built before the 1.2.0 items existed,
    // which is different from a current program that handles a 1.0.0 header. The 256 is the size
    // of the whole header, whatever items are left out.
    TestHeader(const VersionTriple& version, bool knowsNewItems) : VersionedHeaderFile(version, 256) {
        ItemCluster* a = AddCluster("A", k100, 64);
        // The version has to be the first item of the first cluster, since GetVersionFromDiskFile
        // takes it from the first four bytes. The items follow without gaps: version at 0, count
        // at 4, name at 8, flag at 16 and newer at 20.
        AddItem<VersionTriple>(a, "version", k100, 4, version);
        AddItem<unsigned int>(a, "count", k100, 4, 7u);
        AddItem<std::string>(a, "name", k100, 8, "");
        AddItem<bool>(a, "flag", k100, 4, false);
        if (knowsNewItems) {
            AddItem<unsigned int>(a, "newer", k120, 4, 9u);  // later items go last
        }
        ItemCluster* b = AddCluster("B", k100, 32);
        if (knowsNewItems) {
            AddItem<double>(b, "late", k120, 8, 1.5);
        }
        ItemCluster* c = AddCluster("C", k100, 16);
        AddItem<unsigned long>(c, "tail", k100, 8, 0ul);
        ItemCluster* d = AddCluster("D", k200, 16);
        AddItem<unsigned int>(d, "future", k200, 4, 5u);
    }

    // Finds the version without using the layout, as the layout itself depends on it. The file is
    // left at its start again, and a file too short for four bytes gives no version.
    std::optional<VersionTriple> GetVersionFromDiskFile(FILE* file) override {
        uint8_t bytes[4];
        if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(bytes, 1, 4, file) != 4 ||
            std::fseek(file, 0, SEEK_SET) != 0) {
            return std::nullopt;
        }
        // The third part has two bytes, the low one first: bytes 1, 2, 0, 0 are 1.2.0, and 1, 0,
        // 5, 1 would be 1.0.261.
        return VersionTriple(bytes[0], bytes[1], static_cast<uint16_t>(bytes[2] | bytes[3] << 8));
    }
};

// The range includes from and excludes to, so neighbouring ranges can share a bound.
bool AllZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

}  // namespace

TEST(VersionedHeaderFile, OldFileLeavesNewerItemsOutAndKeepsClusterOffsets) {
    TempFile f;
    // This writer knows the newer items, but its header is 1.0.0, so they can be neither set nor
    // written.
    TestHeader writer(k100, true);
    ASSERT_TRUE(writer.UpdateItem<unsigned int>("A", "count", 0xA1A2A3A4u));
    ASSERT_TRUE(writer.UpdateItem<std::string>("A", "name", "abc"));
    ASSERT_TRUE(writer.UpdateItem<bool>("A", "flag", true));
    ASSERT_TRUE(writer.UpdateItem<unsigned long>("C", "tail", 0x1122334455667788ul));
    EXPECT_FALSE(writer.UpdateItem<unsigned int>("A", "newer", 1u)) << "item newer than the header";
    ASSERT_TRUE(writer.Write(f.file));

    const std::vector<uint8_t> bytes = f.Bytes();
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(At<uint32_t>(bytes, 4), 0xA1A2A3A4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[8]), 3), "abc") << "'name' follows 'count'";
    EXPECT_EQ(bytes[16], 1);
    // A's last 1.0.0 item ends at 20, and C begins at 96 whether or not B has something to write.
    EXPECT_TRUE(AllZero(bytes, 20, 96)) << "A's fill and all of B, whose only item is newer";
    EXPECT_EQ(At<uint64_t>(bytes, 96), 0x1122334455667788ul);
    EXPECT_TRUE(AllZero(bytes, 104, 256)) << "C's fill, the 2.0.0 cluster and the header fill";

    // Built for 1.2.0, the reader must take on the version in the file, and with it the smaller
    // set of items.
    TestHeader reader(k120, true);
    f.Rewind();
    ASSERT_TRUE(reader.Read(f.file));
    EXPECT_EQ(reader.Version(), k100);
    unsigned int count = 0;
    EXPECT_TRUE(reader.RetrieveItem("A", "count", &count));
    EXPECT_EQ(count, 0xA1A2A3A4u);
    // A value unlike the default of 9 shows that a refused RetrieveItem writes nothing.
    unsigned int newer = 1234;
    EXPECT_FALSE(reader.RetrieveItem("A", "newer", &newer));
    EXPECT_EQ(newer, 1234u) << "output untouched";
    double late = -1.0;
    EXPECT_FALSE(reader.RetrieveItem("B", "late", &late));
    EXPECT_EQ(late, -1.0);
    unsigned long tail = 0;
    EXPECT_TRUE(reader.RetrieveItem("C", "tail", &tail));
    EXPECT_EQ(tail, 0x1122334455667788ul);
    bool flag = false;
    EXPECT_TRUE(reader.RetrieveItem("A", "flag", &flag));
    EXPECT_TRUE(flag);
}

TEST(VersionedHeaderFile, OldReaderSkipsItemsItDoesNotKnow) {
    TempFile f;
    TestHeader writer(k120, true);
    writer.UpdateItem<unsigned int>("A", "newer", 77u);
    writer.UpdateItem<std::string>("A", "name", "new");
    writer.UpdateItem<unsigned long>("C", "tail", 99ul);
    ASSERT_TRUE(writer.Write(f.file));
    EXPECT_EQ(f.Bytes().size(), 256u);

    // A reader built before "newer" and "late" existed skips them as cluster fill.
    TestHeader oldReader(k100, false);
    f.Rewind();
    ASSERT_TRUE(oldReader.Read(f.file));
    // The header takes the file's version although this reader was built with 1.0.0.
    EXPECT_EQ(oldReader.Version(), k120);
    // C's item is found at the right place just because the unknown bytes in A and the whole of B
    // were skipped by cluster size.
    unsigned long tail = 0;
    EXPECT_TRUE(oldReader.RetrieveItem("C", "tail", &tail));
    EXPECT_EQ(tail, 99ul);
    std::string name;
    EXPECT_TRUE(oldReader.RetrieveItem("A", "name", &name));
    EXPECT_EQ(name, "new");
}

TEST(VersionedHeaderFile, StringOfExactWidthHasNoTerminatorAndLongerFails) {
    TempFile f;
    TestHeader header(k120, true);
    // Eight characters fill the field's eight bytes, 8 to 15, so the reader has to stop at the
    // width and not at a zero.
    ASSERT_TRUE(header.UpdateItem<std::string>("A", "name", "ABCDEFGH"));
    ASSERT_TRUE(header.Write(f.file));
    std::vector<uint8_t> bytes = f.Bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[8]), 8), "ABCDEFGH");
    EXPECT_EQ(bytes[16], 0) << "the next item ('flag', false) starts right after";

    TestHeader reader(k120, true);
    f.Rewind();
    ASSERT_TRUE(reader.Read(f.file));
    std::string name;
    EXPECT_TRUE(reader.RetrieveItem("A", "name", &name));
    EXPECT_EQ(name, "ABCDEFGH");

    // One character too many: the write fails but the header keeps its size and layout.
    TempFile g;
    // UpdateItem accepts the long text; the width is checked when the header is written.
    ASSERT_TRUE(header.UpdateItem<std::string>("A", "name", "ABCDEFGHI"));
    ASSERT_TRUE(header.UpdateItem<unsigned long>("C", "tail", 5ul));
    EXPECT_FALSE(header.Write(g.file));
    bytes = g.Bytes();
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_TRUE(AllZero(bytes, 8, 16)) << "the field that did not fit stays zero";
    // Offset 20 is behind the failed name (8 to 15) and flag (16 to 19), so the field that did not
    // fit still took up its full width.
    EXPECT_EQ(At<uint32_t>(bytes, 20), 9u) << "'newer' after it is still written";
    EXPECT_EQ(At<uint64_t>(bytes, 96), 5ul) << "later clusters keep their offsets";
}

TEST(VersionedHeaderFile, UpdateAndRetrieveNeedTheExactType) {
    TestHeader header(k120, true);
    int asInt = 3;
    // The item is an unsigned int. Even int, which has the same size, does not match, and the
    // output keeps its 3.
    EXPECT_FALSE(header.RetrieveItem<int>("A", "count", &asInt));
    EXPECT_EQ(asInt, 3);
    bool asBool = false;
    EXPECT_FALSE(header.RetrieveItem<bool>("A", "count", &asBool));
    double asDouble = 0;
    EXPECT_FALSE(header.RetrieveItem<double>("A", "count", &asDouble));
    EXPECT_FALSE(header.UpdateItem<int>("A", "count", 1));
    EXPECT_FALSE(header.UpdateItem<unsigned long>("A", "count", 1ul));

    unsigned int count = 0;
    EXPECT_TRUE(header.RetrieveItem("A", "count", &count));
    EXPECT_EQ(count, 7u) << "the default";
    // A wrong item name, a wrong cluster name and a null output are refused by the return value,
    // without an exception.
    EXPECT_FALSE(header.RetrieveItem("A", "missing", &count));
    EXPECT_FALSE(header.RetrieveItem("Z", "count", &count));
    EXPECT_FALSE(header.RetrieveItem<unsigned int>("A", "count", nullptr));

    // D came with 2.0.0 and the header is 1.2.0.
    EXPECT_EQ(header.FindCluster("D"), nullptr) << "cluster newer than the header";
    ASSERT_NE(header.FindCluster("A"), nullptr);
    EXPECT_NE(header.FindCluster("A")->FindItem("name"), nullptr);
}

TEST(VersionedHeaderFile, ShortOrMissingFileIsRefused) {
    TestHeader writer(k120, true);
    // With 0 and 3 bytes the version itself is cut off, 4 leave the version alone, 100 end inside
    // cluster C, and 255 lack just one byte of fill.
    for (long size : {0L, 3L, 4L, 100L, 255L}) {
        TempFile f;
        ASSERT_TRUE(writer.Write(f.file));
        // Bytes still in the stream's buffer would be written after the cut and make the file
        // longer again, so they are flushed first.
        ASSERT_EQ(std::fflush(f.file), 0);
        ASSERT_EQ(ftruncate(fileno(f.file), size), 0);
        TestHeader reader(k120, true);
        f.Rewind();
        EXPECT_FALSE(reader.Read(f.file)) << size << " bytes";
    }
    TestHeader reader(k120, true);
    EXPECT_FALSE(reader.Read(nullptr));
    EXPECT_FALSE(writer.Write(nullptr));
}

TEST(VersionTriple, OrderingIsLexicographicAndUnsigned) {
    // The parts compare as numbers, so 10 comes after 2, which a comparison as text would turn
    // round.
    EXPECT_TRUE(VersionTriple(1, 2, 0) < VersionTriple(1, 10, 0));
    // A higher first part wins however large the later parts are.
    EXPECT_TRUE(VersionTriple(1, 255, 65535) < VersionTriple(2, 0, 0));
    EXPECT_TRUE(VersionTriple(1, 0, 40000) >= VersionTriple(1, 0, 39999));
    EXPECT_TRUE(VersionTriple(0, 200, 0) <= VersionTriple(0, 200, 0));
    EXPECT_TRUE(VersionTriple() == VersionTriple(1, 0, 0)) << "the default is 1.0.0";
}

TEST(VersionTriple, ConvertFromTexts) {
    struct Case {
        const char* text;
        VersionTriple expected;
    };
    const Case cases[] = {
        {"V1.7", VersionTriple(1, 7, 0)},
        {"0.13.211.0", VersionTriple(0, 13, 211)},
        {"2", VersionTriple(2, 0, 0)},
        {"0.0.5", VersionTriple(0, 0, 5)},
        {"rev 3.4 b 2", VersionTriple(3, 42, 0)},  // only digits and dots count: "3.42"
        {"257.258.65537", VersionTriple(1, 2, 1)},  // low 8, 8 and 16 bits
        {"1..2", VersionTriple(1, 2, 0)},           // empty pieces hold no number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertStringToVersionTriple(c.text), c.expected) << c.text;
    }
    // 0.0.0 is refused just like text without a digit, so a caller cannot get the zero triple from
    // parsing.
    for (const char* bad : {"abc", "0.0.0", "", "..."}) {
        try {
            convertStringToVersionTriple(bad);
            // Reached when nothing was thrown. It records the failure and lets the loop go on with
            // the next text.
            ADD_FAILURE() << "no exception for '" << bad << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string(bad) + " is not in proper dotted triple notation");
        }
    }
}

TEST(WallTime, CalendarRoundTrip) {
    struct tm calendar {};
    // struct tm counts years from 1900 and months from 0, while the other WallTime constructor
    // takes 2016 and 2 as they are.
    calendar.tm_year = 116;  // 2016
    calendar.tm_mon = 1;     // February
    calendar.tm_mday = 29;
    calendar.tm_hour = 23;
    calendar.tm_min = 59;
    calendar.tm_sec = 58;
    const WallTime t(calendar, 123456789);
    EXPECT_EQ(t, WallTime(2016, 2, 29, 23, 59, 58, 123456789));

    struct tm back {};
    uint32_t ns = 0;
    t.GetTime(&back, &ns);
    EXPECT_EQ(back.tm_year, 116);
    EXPECT_EQ(back.tm_mon, 1);
    EXPECT_EQ(back.tm_mday, 29);
    EXPECT_EQ(back.tm_sec, 58);
    // -1 leaves it open whether daylight saving time applies, so mktime would work that out for
    // itself.
    EXPECT_EQ(back.tm_isdst, -1);
    EXPECT_EQ(ns, 123456789u);
}

TEST(WallTime, DefaultIsUtcNow) {
    // time() may read a coarser clock that lags the system clock by a tick across a second.
    auto seconds_now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    const time_t before = seconds_now();
    // Taken between two readings of the clock, so its seconds must lie within them, bounds
    // included.
    const WallTime now;
    const time_t after = seconds_now();
    struct tm calendar {};
    // Starts at 1 so that the 0 checked below must have been written by GetTime.
    uint32_t ns = 1;
    now.GetTime(&calendar, &ns);
    // timegm reads the calendar as UTC. If WallTime held local time, the result would be off by
    // the zone's offset and miss the bounds.
    const time_t seconds = timegm(&calendar);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(ns, 0u);
}
