// The larger series' calibration-constant file: frame, header, stop temperature, local and
// flash storage, and the ADC overload table. Layouts are checked with the test's own readers.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "oxv200/calibration/CalibConstantBase.h"
#include "oxv200/calibration/RefOscCalibConstant.h"
#include "support/Calib200Doubles.h"
#include "support/FileHazards.h"

using namespace cal200test;
using OXV200_API::CalibConstantBase;
using OXV200_API::RefOscCalibConstant;

namespace {

// Puts four bytes together lowest first, so the frame is checked as little-endian whatever the
// host's byte order: 04 03 00 00 reads as 0x304. Nothing checks the range, so at + 3 must lie
// inside b.
std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// A file that cannot be opened gives an empty vector rather than an error, so tests assert a size
// or compare contents before trusting what came back.
std::vector<unsigned char> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A constant whose body is whatever the test says; it records what a read hands it.
class Probe : public CalibConstantBase {
public:
    using CalibConstantBase::CalibConstantBase;
    // The body goes out as a new[] array that Probe does not keep, so releasing it falls to the
    // caller. An empty body is handed out as a null pointer with length 0.
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override {
        // A failing build returns before either output is set, so body and length still hold
        // whatever the caller put there.
        if (failWrite != 0) return failWrite;
        *body = body_.empty() ? nullptr : new unsigned char[body_.size()];
        if (!body_.empty()) std::memcpy(*body, body_.data(), body_.size());
        *length = std::int32_t(body_.size());
        return 0;
    }
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override {
        // assign replaces the earlier contents, so read shows only the latest call while reads
        // counts them all. With length 0 the range is empty and read ends up empty.
        read.assign(body, body + length);
        ++reads;
        return 0;
    }
    std::vector<unsigned char> body_;
    std::vector<unsigned char> read;
    int reads = 0;
    ReturnStatus failWrite = 0;
};

struct StorageTest : ::testing::Test {
    // The overload table is reached through static functions and so outlives a fixture. Without
    // this reset, entries set by one test would use up places in the next.
    void SetUp() override { CalibConstantBase::ResetADCOverloadTable(); }
    Bench b;
    // Tests look here for files written under a c:\temp\_wendrill path as well as for those
    // written under a bare name.
    std::filesystem::path Local(const char* name) { return b.sandbox.engineering / name; }
};

}  // namespace

TEST_F(StorageTest, EmptyBodyIsHeaderOnlyWithChecksumZeroAndReadsBackWhole) {
    Probe p(b.device, b.hw);
    p.SetGlobalHeader();
    ASSERT_EQ(p.FileWrite("c:\\temp\\_wendrill\\wd_probe.bin"), 0);
    const auto file = ReadAll(Local("wd_probe.bin"));
    ASSERT_EQ(file.size(), std::size_t(p.HeaderLength()));
    // The word at offset 0 is the offset where the body starts. With no body that is also the
    // file's size.
    EXPECT_EQ(U32(file, 0), std::uint32_t(p.HeaderLength()));
    EXPECT_EQ(U32(file, 4), 0u);
    ASSERT_EQ(p.FileRead("c:\\temp\\_wendrill\\wd_probe.bin"), 0);
    // An empty body is still delivered: one call with length 0, not a skipped call.
    EXPECT_EQ(p.reads, 1);
    EXPECT_TRUE(p.read.empty());

    // A body of n bytes arrives with length n, and its checksum is the byte sum.
    p.body_ = {1, 2, 250, 255};
    ASSERT_EQ(p.FileWrite("c:\\temp\\_wendrill\\wd_probe.bin"), 0);
    const auto withBody = ReadAll(Local("wd_probe.bin"));
    // The sum is 508, more than one byte can hold, so a checksum cut to eight bits would fail
    // here.
    EXPECT_EQ(U32(withBody, 4), 1u + 2 + 250 + 255);
    ASSERT_EQ(p.FileRead("c:\\temp\\_wendrill\\wd_probe.bin"), 0);
    EXPECT_EQ(p.read, p.body_);
}

TEST_F(StorageTest, HeaderLinesAndLengthCountExactlyTheTextWritten) {
    b.device.model = std::string(150, 'M');  // longer than a header slot
    Probe p(b.device, b.hw);
    p.SetStartTemperature();
    p.SetGlobalHeader();
    const auto& lines = p.HeaderLines();
    EXPECT_EQ(lines[1], "Start Temp: 31.25\n");
    EXPECT_EQ(lines[2], "Stop Temp: 31.25\n");
    EXPECT_EQ(lines[3], "API Version: 0.0.0\n");
    EXPECT_EQ(lines[4], "FX3 Version: V1.9\n");
    EXPECT_EQ(lines[5], "FPGA Version: 2.7\n");
    EXPECT_EQ(lines[7], "Product Name: " + std::string(100, 'M') + "\n");
    EXPECT_EQ(lines[8], "Product S/N: B000123\n");
    EXPECT_EQ(lines[9], "HW Board Version: 9\n");
    // rfind with start position 0 can match only at the very beginning. The date itself changes
    // from run to run, so just its prefix is compared.
    EXPECT_EQ(lines[0].rfind("\nDate-Time: ", 0), 0u);
    std::size_t text = 0;
    for (const auto& l : lines) text += l.size();
    // The 8 is the two 32-bit words ahead of the text: header length at offset 0 and checksum at
    // offset 4.
    EXPECT_EQ(p.HeaderLength(), std::int32_t(8 + text));
    p.body_ = {7};
    ASSERT_EQ(p.FileWrite("wd_probe.bin"), 0);
    const auto file = ReadAll(Local("wd_probe.bin"));
    ASSERT_EQ(file.size(), 8 + text + 1);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 8 + std::ptrdiff_t(text)).find("Stop Temp: 31.25\n"),
              lines[0].size() + lines[1].size());
}

TEST_F(StorageTest, ChangedBodyByteIsCrcErrorButSetsStopTemperature) {
    Probe p(b.device, b.hw);
    // The temperature is set before the header is built, because the stop temperature travels in
    // the header text.
    b.device.temperature = 42.5;
    p.SetGlobalHeader();
    p.body_ = {10, 20, 30};
    ASSERT_EQ(p.FileWrite("wd_probe.bin"), 0);
    auto file = ReadAll(Local("wd_probe.bin"));
    // The last body byte goes from 30 to 31, so the body sums to 61 against a stored 60. The
    // header text is untouched and its temperature can still be parsed.
    file.back() ^= 0x01;
    WriteAll(Local("wd_probe.bin"), file);
    Probe q(b.device, b.hw);
    EXPECT_EQ(q.FileRead("wd_probe.bin"), 3005);
    EXPECT_EQ(q.StopTemperature(), 42.5);
    EXPECT_EQ(q.reads, 0);
}

// One object serves every row, so a failed parse has to write 0.0: if it merely kept the old
// value, the third row would still show -3.25 from the second.
TEST_F(StorageTest, StopTemperatureParse) {
    Probe p(b.device, b.hw);
    struct Case {
        std::string text;
        double expected;
    };
    // The key "Stop Temp:" is itself 10 bytes long, so a shorter text cannot hold it. The
    // oversized row is 13 + 990 = 1003 bytes and gives 0.0 although its value is well formed.
    const Case cases[] = {
        {"xxStop Temp: 27.50\nmore", 27.5},
        {"Stop Temp:   -3.25abc\n", -3.25},
        {"Stop Temp: 9", 0.0},                       // no newline after the value
        {"Start Temp: 1.00\nno stop here\n", 0.0},   // no key
        {"Stop T\n", 0.0},                           // under 10 bytes
        {"Stop Temp: 5\n" + std::string(990, 'x'), 0.0},  // over 1000 bytes
        {"Stop Temp: abc\n", 0.0},
    };
    for (const auto& c : cases) {
        p.LoadTemperatureAtEndOfCalibration(c.text.data(), std::int32_t(c.text.size()));
        EXPECT_EQ(p.StopTemperature(), c.expected) << c.text.substr(0, 30);
    }
    EXPECT_EQ(p.LoadTemperatureAtEndOfCalibration("abc", 3), -7);
}

TEST_F(StorageTest, DamagedFramesAreRefusedWithoutReadingOutside) {
    Probe p(b.device, b.hw);
    p.SetGlobalHeader();
    p.body_ = {1, 2, 3};
    ASSERT_EQ(p.FileWrite("wd_probe.bin"), 0);
    const auto good = ReadAll(Local("wd_probe.bin"));
    // Rewrites only the header-length word of a good frame, lowest byte first, and leaves
    // checksum, text and body as they were.
    auto withH = [&](std::uint32_t h) {
        auto f = good;
        for (int i = 0; i < 4; ++i) f[std::size_t(i)] = static_cast<unsigned char>(h >> (8 * i));
        return f;
    };
    // The rows cover frames shorter than the two leading words, body offsets that point into those
    // words (0 and 7), one that is negative as a signed 32-bit number, and one a single byte past
    // the end.
    const std::vector<std::vector<unsigned char>> damaged = {
        {}, {1, 2, 3}, std::vector<unsigned char>(good.begin(), good.begin() + 7), withH(7), withH(0),
        withH(0x80000000u), withH(std::uint32_t(good.size() + 1)),
    };
    for (const auto& f : damaged) {
        Probe q(b.device, b.hw);
        const auto copy = std::make_unique<unsigned char[]>(f.size() + 1);
        // The source pointer of an empty vector may be null, which memcpy does not allow even for
        // zero bytes.
        if (!f.empty()) std::memcpy(copy.get(), f.data(), f.size());
        EXPECT_EQ(q.ReadFileImage(copy.get(), f.size()), 3307) << f.size();
        EXPECT_EQ(q.reads, 0);
    }
    // H exactly at the end: an empty body, whose checksum must be 0.
    auto headerOnly = withH(std::uint32_t(good.size()));
    Probe q(b.device, b.hw);
    // The stored checksum is still 1 + 2 + 3 = 6 while an empty body sums to 0. Getting 3005 and
    // not 3307 shows that an offset equal to the size passes the frame check.
    EXPECT_EQ(q.ReadFileImage(headerOnly.data(), headerOnly.size()), 3005);
}

TEST_F(StorageTest, FullDiskKeepsTheFileAndOnlyRegularFilesAreRead) {
    Probe p(b.device, b.hw);
    p.body_ = {5, 6};
    ASSERT_EQ(p.FileWrite("wd_full.bin"), 0);
    const auto before = ReadAll(Local("wd_full.bin"));
    // 8000 body bytes cannot fit under the 4096-byte limit set below, whatever the header adds.
    p.body_.assign(8000, 7);
    {
        oxv_test::FileSizeLimit limit(4096);
        // If the limit did not take hold, the write below could succeed and the test would prove
        // nothing about a full disk.
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(p.FileWrite("wd_full.bin"), 3003);
    }
    EXPECT_EQ(ReadAll(Local("wd_full.bin")), before);

    // Opening a FIFO for reading normally blocks until a writer appears, so a read that did not
    // refuse it could hang here.
    ASSERT_TRUE(oxv_test::MakeFifo(Local("wd_fifo.bin")));
    std::filesystem::create_directory(Local("wd_dir.bin"));
    for (const char* name : {"wd_fifo.bin", "wd_dir.bin"}) {
        EXPECT_EQ(p.FileRead(name), 3003) << name;
    }
    EXPECT_EQ(p.reads, 0);
}

TEST_F(StorageTest, FailingBodyBuildLeavesTheExistingFileAndNamesKeepTheirFilePart) {
    Probe p(b.device, b.hw);
    p.body_ = {5, 6};
    ASSERT_EQ(p.FileWrite("c:\\temp\\_wendrill\\wd_keep.bin"), 0);
    const auto before = ReadAll(Local("wd_keep.bin"));
    p.failWrite = 3308;
    EXPECT_EQ(p.FileWrite("c:\\temp\\_wendrill\\wd_keep.bin"), 3308);
    EXPECT_EQ(ReadAll(Local("wd_keep.bin")), before);
    int copies = 0;
    // Names are matched by prefix, so a temporary file called wd_keep.bin plus some suffix would
    // be counted along with the real one.
    for (const auto& e : std::filesystem::directory_iterator(b.sandbox.engineering)) {
        copies += e.path().filename().string().rfind("wd_keep.bin", 0) == 0;
    }
    EXPECT_EQ(copies, 1) << "no temporary file is left behind";
    EXPECT_EQ(p.FileRead("c:\\temp\\_wendrill\\wd_missing.bin"), 3003);

    p.SetFlashBinaryFilename("c:\\temp\\_wendrill\\wd_refOscCC.bin");
    EXPECT_STREQ(p.FlashBinaryFilename(), "wd_refOscCC.bin");
    p.SetFlashBinaryFilename("plain.bin");
    EXPECT_STREQ(p.FlashBinaryFilename(), "plain.bin");
    Probe fresh(b.device, b.hw);
    EXPECT_STREQ(fresh.FlashBinaryFilename(), "unnamed.bin");
    // With no name set or passed, the base class answers -1. RefOscCalibConstant brings its own
    // name, and the same calls work for it in the next test.
    EXPECT_EQ(fresh.FileRead(), -1);
    EXPECT_EQ(fresh.FileWrite(), -1);
}

TEST_F(StorageTest, FlashRoundTripStoresTheLocalFileImage) {
    ASSERT_TRUE(b.device.Mounted());
    RefOscCalibConstant c(b.device, b.hw);
    EXPECT_STREQ(c.FlashBinaryFilename(), "wd_refOscCC.bin");
    EXPECT_EQ(c.FlashRead(), 3406) << "no file yet";
    EXPECT_FALSE(c.IsCalFlashFilePresent());
    ASSERT_EQ(c.SetDacSetting(1234), 0);
    ASSERT_EQ(c.FlashWrite(), 0);
    ASSERT_EQ(c.FileWrite(), 0);
    const auto stored = b.device.Stored("wd_refOscCC.bin");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, ReadAll(Local("wd_refOscCC.bin")));
    // The setting is the second 32-bit word of the body, hence the header length plus 4.
    EXPECT_EQ(U32(*stored, std::size_t(c.HeaderLength()) + 4), 1234u);

    // A new object shares none of c's state, so the 1234 it reports must have come out of flash.
    RefOscCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);
    EXPECT_TRUE(again.IsCalFlashFilePresent());
    std::uint32_t dac = 0;
    ASSERT_EQ(again.GetDacSetting(&dac), 0);
    EXPECT_EQ(dac, 1234u);
    EXPECT_EQ(again.StopTemperature(), 31.25);

    // A refused add leaves the stored file as it was and leaves nothing staged on disk.
    b.device.failAdd = 3410;
    ASSERT_EQ(c.SetDacSetting(99), 0);
    EXPECT_EQ(c.FlashWrite(), 3410);
    // Both sides are optionals, so this checks that the file still exists and that its bytes are
    // unchanged, with 1234 and not 99 inside.
    EXPECT_EQ(b.device.Stored("wd_refOscCC.bin"), stored);
}

TEST_F(StorageTest, AdcOverloadTableTakesTenExactFrequencies) {
    for (int i = 0; i < 9; ++i) ASSERT_EQ(CalibConstantBase::SetADCOverloadLevel(1e6 * (i + 1), float(-i)), 0);
    EXPECT_EQ(CalibConstantBase::SetADCOverloadLevel(1e9, -3.0f), 0);
    float level = 7.0f;
    // Doubles near 1e9 are about 1.2e-7 apart, so adding 1e-6 gives a different key. An exact
    // comparison sees a new frequency, and the nine entries plus 1e9 have already filled the
    // table.
    EXPECT_EQ(CalibConstantBase::SetADCOverloadLevel(1e9 + 1e-6, -4.0f), 3004) << "an eleventh frequency";
    EXPECT_EQ(CalibConstantBase::GetADCOverloadLevel(1e9 + 1e-6, level), 3004);
    // The 7.0 was put there beforehand to show that a refused lookup leaves the output alone.
    EXPECT_EQ(level, 7.0f);
    ASSERT_EQ(CalibConstantBase::GetADCOverloadLevel(1e9, level), 0);
    EXPECT_EQ(level, -3.0f);
    ASSERT_EQ(CalibConstantBase::GetADCOverloadLevel(4e6, level), 0);
    EXPECT_EQ(level, -3.0f);

    CalibConstantBase::ResetADCOverloadTable();
    // 5e6 held -4 before the reset, so reading 0 shows that old levels are cleared along with
    // their frequencies.
    ASSERT_EQ(CalibConstantBase::GetADCOverloadLevel(5e6, level), 0);
    EXPECT_EQ(level, 0.0f) << "a frequency never set takes a free entry with level 0";
    ASSERT_EQ(CalibConstantBase::SetADCOverloadLevel(1e9, 1.0f), 0);
    ASSERT_EQ(CalibConstantBase::SetADCOverloadLevel(1e9 + 1e-6, 2.0f), 0);
    ASSERT_EQ(CalibConstantBase::GetADCOverloadLevel(1e9, level), 0);
    EXPECT_EQ(level, 1.0f) << "1.0e9 and 1.0e9 + 1e-6 are two entries";
}
