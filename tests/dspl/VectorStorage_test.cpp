// Binary vector files: the documented 108-byte header, round trips of the four vector types,
// and every malformed or truncated file ending in a file error with the vector left empty.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <type_traits>

#include "CaptureFixtures.h"
#include "dspl/infra/Vector.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using DSPL::DSPLErrorCode;
using oxv_test::Bytes;
using oxv_test::DsplCodeOf;

// Reads a field through memcpy, so any byte offset works without alignment or aliasing trouble.
// The caller keeps offset + sizeof v inside b.
template <typename T>
T At(const Bytes& b, std::size_t offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// The type of v decides how many bytes are overwritten, so header fields must be passed as
// std::int32_t to change exactly four.
template <typename T>
void PutAt(Bytes& b, std::size_t offset, T v) {
    std::memcpy(b.data() + offset, &v, sizeof v);
}

class VectorFile : public testing::Test {
protected:
    // Returns by value; a c_str() taken from the result stays valid until the end of the full
    // expression, which covers the call it is passed to.
    std::string Path(const char* name) const { return (m_dir.path() / name).string(); }
    oxv_test::TempDir m_dir;
};

// The parts are all exact in binary floating point, so the tests can compare them with == after a
// trip through a file.
DSPL::VecCplx32 ThreeSamples() {
    DSPL::VecCplx32 v(3);
    v[0] = {1.5f, -2.0f};
    v[1] = {0.25f, 3.0f};
    v[2] = {-7.0f, 0.125f};
    return v;
}

TEST_F(VectorFile, HeaderLayoutOfAThreeElementComplexFile) {
    const DSPL::VecCplx32 v = ThreeSamples();
    v.Store(Path("c.bin").c_str());
    const Bytes b = oxv_test::ReadBytes(Path("c.bin"));
    // Three elements of two 4-byte floats make 24 bytes after the header.
    ASSERT_EQ(b.size(), 108u + 24u);
    // The text has 19 characters and must end in a zero byte for this comparison; the loop then
    // requires zeros from byte 19 up to byte 63.
    EXPECT_STREQ(b.data(), "VecCplx32, length=3");
    for (std::size_t i = std::strlen("VecCplx32, length=3"); i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(static_cast<unsigned char>(b[64]), 0x1A);
    EXPECT_EQ(At<std::int32_t>(b, 68), 1);
    EXPECT_EQ(At<std::int32_t>(b, 72), 102);
    EXPECT_EQ(At<std::int32_t>(b, 76), 3);
    EXPECT_EQ(At<float>(b, 80), 0.0f);
    // The real part of element k lies at 108 + 8k and its imaginary part 4 bytes later, so offset
    // 128 is the imaginary part of element 2.
    EXPECT_EQ(At<float>(b, 108), 1.5f);
    EXPECT_EQ(At<float>(b, 112), -2.0f);
    EXPECT_EQ(At<float>(b, 128), 0.125f);
}

// Stores five values, checks the type code in the raw bytes, then loads into a vector of another
// size, so Load has to set the length itself.
template <typename V>
void ExpectRoundTrip(const std::string& path, int code) {
    V v(5);
    // Gives -1, -0.5, 0, 0.5 and 1, exact in both precisions. The reference is stripped from
    // decltype(v[0]) so that the cast makes a value.
    for (int i = 0; i < 5; ++i) v[i] = static_cast<std::remove_reference_t<decltype(v[0])>>(i * 0.5 - 1);
    v.Store(path.c_str());
    const Bytes b = oxv_test::ReadBytes(path);
    EXPECT_EQ(At<std::int32_t>(b, 72), code);
    V back(2);
    back.Load(path.c_str());
    EXPECT_TRUE(back == v) << code;
}

// The code is passed in because a round trip alone would also succeed if two types shared one: the
// same type writes and reads the file.
TEST_F(VectorFile, EveryTypeRoundTripsWithItsCode) {
    ExpectRoundTrip<DSPL::VecCplx64>(Path("a"), 100);
    ExpectRoundTrip<DSPL::VecReal64>(Path("b"), 101);
    ExpectRoundTrip<DSPL::VecCplx32>(Path("c"), 102);
    ExpectRoundTrip<DSPL::VecReal32>(Path("d"), 103);
}

TEST_F(VectorFile, EmptyVectorAndHeaderlessFiles) {
    DSPL::VecReal32 empty;
    empty.Store(Path("e").c_str());
    EXPECT_EQ(oxv_test::FileSize(Path("e")), 108u);
    EXPECT_STREQ(oxv_test::ReadBytes(Path("e")).data(), "VecReal32, length=0");
    // Starts with four elements, so a size of 0 afterwards shows that Load emptied it.
    DSPL::VecReal32 back(4);
    back.Load(Path("e").c_str());
    EXPECT_EQ(back.GetSize(), 0);

    DSPL::VecReal64 d(7);
    d[6] = 3.25;
    d.StoreNoHeader(Path("n").c_str());
    const Bytes b = oxv_test::ReadBytes(Path("n"));
    // Without a header, seven doubles take 56 bytes and element 6 starts at 6 * 8 = 48.
    ASSERT_EQ(b.size(), 56u);
    EXPECT_EQ(At<double>(b, 48), 3.25);
}

// The length comes from the header, not from the file size. The 13 added bytes are not even a
// whole number of 8-byte elements.
TEST_F(VectorFile, ExtraBytesAfterThePayloadAreIgnored) {
    ThreeSamples().Store(Path("x").c_str());
    Bytes b = oxv_test::ReadBytes(Path("x"));
    b.insert(b.end(), 13, 'z');
    oxv_test::WriteBytes(Path("x"), b);
    DSPL::VecCplx32 back;
    back.Load(Path("x").c_str());
    EXPECT_TRUE(back == ThreeSamples());
}

// A capacity of 10 already holds three elements and is kept; a capacity of 1 does not, and the new
// allocation is exactly 3.
TEST_F(VectorFile, LoadReusesASufficientAllocationAndReallocatesExactly) {
    ThreeSamples().Store(Path("r").c_str());
    DSPL::VecCplx32 big(10);
    big.Load(Path("r").c_str());
    EXPECT_EQ(big.GetCapacity(), 10);
    DSPL::VecCplx32 small(1);
    small.Load(Path("r").c_str());
    EXPECT_EQ(small.GetCapacity(), 3);
}

// Corrupted headers: each ends in its code and an empty vector that held data before.
TEST_F(VectorFile, MalformedHeadersGiveTheirCodesAndAnEmptyVector) {
    ThreeSamples().Store(Path("good").c_str());
    const Bytes good = oxv_test::ReadBytes(Path("good"));
    struct Case {
        const char* name;
        std::size_t offset;
        std::int32_t value;
        DSPLErrorCode code;
    };
    // Each case changes one field of a good file: version at 68, type at 72, length at 76. Length
    // 4 promises 32 payload bytes where 24 exist. The huge length must end as a read error, not a
    // memory error, so it has to be checked against the file before storage is requested.
    const Case cases[] = {
        {"version 2", 68, 2, DSPLErrorCode::FileVersionError},
        {"real type", 72, 103, DSPLErrorCode::FileTypeError},
        {"unknown type", 72, 7, DSPLErrorCode::FileTypeError},
        {"negative length", 76, -1, DSPLErrorCode::ErrorReadingFile},
        {"one element more", 76, 4, DSPLErrorCode::ErrorReadingFile},
        {"huge length", 76, 0x7FFFFFFF, DSPLErrorCode::ErrorReadingFile},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so corruptions do not add up.
        Bytes b = good;
        PutAt(b, c.offset, c.value);
        oxv_test::WriteBytes(Path("bad"), b);
        DSPL::VecCplx32 v = ThreeSamples();
        EXPECT_EQ(DsplCodeOf([&] { v.Load(Path("bad").c_str()); }), c.code) << c.name;
        EXPECT_EQ(v.GetSize(), 0) << c.name;
    }
    // The opposite mismatch: an undamaged complex file offered to a real vector.
    DSPL::VecReal32 r(2);
    EXPECT_EQ(DsplCodeOf([&] { r.Load(Path("good").c_str()); }), DSPLErrorCode::FileTypeError);
    EXPECT_EQ(r.GetSize(), 0);
}

// A file cut at any byte reads as 13002 and never as a shorter vector.
TEST_F(VectorFile, EveryTruncationIsAReadError) {
    ThreeSamples().Store(Path("good").c_str());
    const Bytes good = oxv_test::ReadBytes(Path("good"));
    // Runs from an empty file to one that lacks just its last byte (131 of 132), so cuts fall in
    // the header as well as in the payload.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        oxv_test::WriteBytes(Path("cut"), Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        DSPL::VecCplx32 v = ThreeSamples();
        EXPECT_EQ(DsplCodeOf([&] { v.Load(Path("cut").c_str()); }), DSPLErrorCode::ErrorReadingFile) << cut;
        EXPECT_EQ(v.GetSize(), 0) << cut;
        // A header that promises more than the file holds is refused as a whole, even where
        // the asked-for range happens to be present.
        DSPL::VecCplx32 r;
        // From cut 116 on, element 0 (bytes 108 to 115) is complete, yet asking for it alone still
        // fails.
        EXPECT_EQ(DsplCodeOf([&] { r.Load(Path("cut").c_str(), 0, 1); }), DSPLErrorCode::ErrorReadingFile) << cut;
    }
}

TEST_F(VectorFile, RangedLoad) {
    DSPL::VecCplx32 v(6);
    for (int i = 0; i < 6; ++i) v[i] = {static_cast<float>(i), static_cast<float>(-i)};
    v.Store(Path("r").c_str());
    DSPL::VecCplx32 part;
    part.Load(Path("r").c_str(), 4, 2);
    ASSERT_EQ(part.GetSize(), 2);
    EXPECT_EQ(part[0], v[4]);
    EXPECT_EQ(part[1], v[5]);
    // A start equal to the length is valid when the count is 0 and gives an empty vector.
    part.Load(Path("r").c_str(), 6, 0);
    EXPECT_EQ(part.GetSize(), 0);

    struct Case {
        int start, count;
        DSPLErrorCode code;
    };
    // 4 + 3 passes the length of 6. Negative arguments have their own code. 0x7FFFFFFF + 1 does
    // not fit in a 32-bit int, so the range check must not depend on that sum.
    for (const Case& c : {Case{4, 3, DSPLErrorCode::ErrorReadingFile}, Case{-1, 2, DSPLErrorCode::InvalidInputParameter},
                          Case{0, -1, DSPLErrorCode::InvalidInputParameter},
                          Case{0x7FFFFFFF, 1, DSPLErrorCode::ErrorReadingFile}}) {
        // Starts with six elements, so the size check below shows that even a rejected argument
        // empties the vector.
        DSPL::VecCplx32 p = v;
        EXPECT_EQ(DsplCodeOf([&] { p.Load(Path("r").c_str(), c.start, c.count); }), c.code) << c.start << " " << c.count;
        EXPECT_EQ(p.GetSize(), 0);
    }
}

// This overload reports the stored length and the three user floats and leaves the vector's own
// size and elements as they were.
TEST_F(VectorFile, HeaderOnlyLoadReturnsLengthAndUserFloats) {
    ThreeSamples().Store(Path("u").c_str(), 1.5f, -2.5f, 1e9f);
    DSPL::VecCplx32 v(2);
    v[0] = {9, 9};
    int length = -1;
    float u1 = 0, u2 = 0, u3 = 0;
    v.Load(Path("u").c_str(), length, u1, u2, u3);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(u1, 1.5f);
    EXPECT_EQ(u2, -2.5f);
    EXPECT_EQ(u3, 1e9f);
    EXPECT_EQ(v.GetSize(), 2);
    EXPECT_EQ(v[0], DSPL::Cplx32(9, 9));

    // The floats are handed out even when the type check then fails.
    Bytes b = oxv_test::ReadBytes(Path("u"));
    PutAt<std::int32_t>(b, 72, 103);
    oxv_test::WriteBytes(Path("t"), b);
    // Cleared so that the 1.5 expected below can come from the failing call alone.
    u1 = 0;
    EXPECT_EQ(DsplCodeOf([&] { v.Load(Path("t").c_str(), length, u1, u2, u3); }), DSPLErrorCode::FileTypeError);
    EXPECT_EQ(u1, 1.5f);
}

// Load empties the vector even when there is no file to read. Both store forms fail when the
// parent directory does not exist.
TEST_F(VectorFile, OpenFailures) {
    DSPL::VecReal32 v(3);
    EXPECT_EQ(DsplCodeOf([&] { v.Load(Path("missing").c_str()); }), DSPLErrorCode::ErrorOpeningFile);
    EXPECT_EQ(v.GetSize(), 0);
    EXPECT_EQ(DsplCodeOf([&] { v.Store(Path("no/such/dir").c_str()); }), DSPLErrorCode::ErrorOpeningFile);
    EXPECT_EQ(DsplCodeOf([&] { v.StoreNoHeader(Path("no/such/dir").c_str()); }), DSPLErrorCode::ErrorOpeningFile);
}

// A full disk (here a file-size limit) is a write error, and the file that was there stays.
TEST_F(VectorFile, FullDiskIsAWriteErrorAndKeepsTheOldFile) {
    const std::string path = Path("kept.bin");
    ThreeSamples().Store(path.c_str());
    const std::string good = oxv_test::ReadFileBytes(path);
    DSPL::VecReal64 big(1000);  // 108 + 8000 bytes
    big.SetZero();
    {
        // The limit lasts for this block. Both stores need more than 4096 bytes (8108 and 8000),
        // and the later checks run without it.
        oxv_test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(DsplCodeOf([&] { big.Store(path.c_str()); }), DSPLErrorCode::ErrorWritingFile);
        EXPECT_EQ(DsplCodeOf([&] { big.StoreNoHeader(path.c_str()); }), DSPLErrorCode::ErrorWritingFile);
    }
    EXPECT_EQ(oxv_test::ReadFileBytes(path), good);
    // The single entry is kept.bin; a leftover from either failed store would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), {}), 1) << "no temporary file left";
}

// Stores replace a link instead of writing through it; devices, FIFOs and directories are
// never replaced, and loads take regular files only.
TEST_F(VectorFile, LinksAreReplacedAndOnlyRegularFilesAreLoaded) {
    const std::string victim = Path("victim");
    oxv_test::WriteFileBytes(victim, "keep");
    const std::string link = Path("link");
    fs::create_symlink(victim, link);
    // Afterwards the name holds a regular file of its own, and the link's former target keeps its
    // content.
    ThreeSamples().Store(link.c_str());
    EXPECT_EQ(oxv_test::ReadFileBytes(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(link));

    const std::string fifo = Path("fifo");
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    // An ordinary blocking open of a FIFO waits for the other end, so this loop also shows that
    // neither call hangs. /dev/zero would supply bytes without end.
    for (const std::string& path : {fifo, m_dir.path().string(), std::string("/dev/zero")}) {
        DSPL::VecCplx32 v = ThreeSamples();
        EXPECT_EQ(DsplCodeOf([&] { v.Load(path.c_str()); }), DSPLErrorCode::ErrorOpeningFile) << path;
        EXPECT_EQ(v.GetSize(), 0);
        EXPECT_EQ(DsplCodeOf([&] { v.Store(path.c_str()); }), DSPLErrorCode::ErrorOpeningFile) << path;
    }
    // The refused stores must leave both nodes with the type they had.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status("/dev/zero").type(), fs::file_type::character);
}

}  // namespace
