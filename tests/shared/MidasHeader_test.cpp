/*
 * Checks the BLUE headers that MidasHeader builds by reading their bytes back through a small
 * parser of its own. A typical test configures a header, calls Initialize, writes data or adds
 * keywords, calls Finalize, and then parses the result. Headers on disk go through ReadFile and
 * ParseFile, headers without files through ParseInMemory. Both routes end in ParseBlue, which
 * checks the record structure and returns a BlueHeader for lookups by tag. Files have to be
 * flushed or closed before they are read back, because the reader opens them a second time by
 * path.
 */
#include "shared/MidasHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

using OXV_API::MidasHeader;

namespace {

// ---------------------------------------------------------------- an independent BLUE reader
// Written from the public layout of the BLUE header control block and its keyword records
// (little-endian "EEEI" only), not from the writer.

template <typename T>
T Le(const uint8_t* p) {
    // Copying the bytes avoids any alignment demand on p, since fields may start at any offset in
    // the buffer. No byte swap is done, so the host has to be little-endian as well.
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// One keyword record: an 8-byte prefix (lkey, lext, tag length, type), then the value, the tag and
// zero padding up to a multiple of 8. A double under the 14-character tag DATA_BANDWIDTH needs 8 +
// 8 + 14 = 30 bytes, so lkey is 32.
struct BlueKeyword {
    // Length of the whole record with its padding, and so the distance to the next record.
    int32_t lkey = 0;
    // The part of lkey that is not value, so the value length is lkey - lext. For the 8-byte
    // DATA_BANDWIDTH value that is 32 - 24.
    int16_t lext = 0;
    char type = 0;
    std::string tag;
    std::vector<uint8_t> value;
};

// Parsed copy of the control block and its keywords. It owns its data, so it stays valid after the
// MidasHeader it came from is initialized again or destroyed.
struct BlueHeader {
    std::string version, headRep, dataRep;
    // The units differ: extStartBlocks counts 512-byte blocks, extSize counts bytes.
    int32_t detached = 0, protect = 0, pipe = 0, extStartBlocks = 0, extSize = 0;
    double dataStart = 0, dataSize = 0;
    int32_t type = 0;
    std::string format;
    double timecode = 0;
    int32_t keyLength = 0;
    std::vector<std::string> mainKeywords;
    double xstart = 0, xdelta = 0;
    int32_t xunits = 0;
    std::vector<BlueKeyword> keywords;

    // Returns the first record in file order with this tag, or null. The pointer refers into
    // keywords and lives only as long as this header.
    const BlueKeyword* Find(const std::string& tag) const {
        for (const auto& k : keywords) {
            if (k.tag == tag) return &k;
        }
        return nullptr;
    }
    // Yields "<missing>" both for an absent tag and for one that is not of type 'A', without
    // failing the test itself, so callers can also compare against it to prove absence.
    std::string Text(const std::string& tag) const {
        const BlueKeyword* k = Find(tag);
        return k != nullptr && k->type == 'A' ? std::string(k->value.begin(), k->value.end()) : "<missing>";
    }
    template <typename T>
    T Number(const std::string& tag, char type, size_t index = 0) const {
        const BlueKeyword* k = Find(tag);
        // The type has to match exactly, and element index must lie wholly inside the value. With
        // the 12-byte OXV_EQ_AMPL value, float index 2 ends at byte 12 and passes, while index 3
        // would need 16.
        if (k == nullptr || k->type != type || (index + 1) * sizeof(T) > k->value.size()) {
            ADD_FAILURE() << "keyword " << tag << " of type " << type << " missing";
            return T{};
        }
        return Le<T>(k->value.data() + index * sizeof(T));
    }
    // A unit is stored as a separate 16-bit record whose tag is the keyword's own tag plus
    // ".UNITS".
    int Unit(const std::string& tag) const { return Number<int16_t>(tag + ".UNITS", 'I'); }
};

// Parses the HCB from `hcb` (512 bytes) and the keyword records from `ext` (ext_size bytes).
// Any structural error fails the test.
BlueHeader ParseBlue(const std::vector<uint8_t>& hcb, const std::vector<uint8_t>& ext) {
    // The expectations here are non-fatal: after a structural error the test is marked failed, but
    // the fields and keywords read so far are still returned.
    BlueHeader h;
    EXPECT_EQ(hcb.size(), 512u);
    const uint8_t* p = hcb.data();
    h.version.assign(reinterpret_cast<const char*>(p), 4);
    h.headRep.assign(reinterpret_cast<const char*>(p + 4), 4);
    h.dataRep.assign(reinterpret_cast<const char*>(p + 8), 4);
    h.detached = Le<int32_t>(p + 12);
    h.protect = Le<int32_t>(p + 16);
    h.pipe = Le<int32_t>(p + 20);
    h.extStartBlocks = Le<int32_t>(p + 24);
    h.extSize = Le<int32_t>(p + 28);
    h.dataStart = Le<double>(p + 32);
    h.dataSize = Le<double>(p + 40);
    h.type = Le<int32_t>(p + 48);
    h.format.assign(reinterpret_cast<const char*>(p + 52), 2);
    h.timecode = Le<double>(p + 56);
    h.keyLength = Le<int32_t>(p + 160);
    // The main keywords start at byte 164 and xstart at byte 256, which leaves 92 bytes between
    // them.
    EXPECT_LE(h.keyLength, 92);
    std::string main(reinterpret_cast<const char*>(p + 164), static_cast<size_t>(std::max(0, h.keyLength)));
    size_t start = 0;
    // Splits the text at its NUL terminators. A terminator at the very end leaves start equal to
    // the size, so no empty last entry is added.
    while (start < main.size()) {
        const size_t end = main.find('\0', start);
        h.mainKeywords.push_back(main.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    h.xstart = Le<double>(p + 256);
    h.xdelta = Le<double>(p + 264);
    h.xunits = Le<int32_t>(p + 272);

    size_t pos = 0;
    while (pos < ext.size()) {
        // The fixed prefix is 8 bytes, so fewer remaining bytes cannot hold even the lengths read
        // below.
        if (ext.size() - pos < 8) {
            ADD_FAILURE() << "truncated keyword record at " << pos;
            break;
        }
        BlueKeyword k;
        k.lkey = Le<int32_t>(&ext[pos]);
        k.lext = Le<int16_t>(&ext[pos + 4]);
        const int ltag = static_cast<int8_t>(ext[pos + 6]);
        k.type = static_cast<char>(ext[pos + 7]);
        const int valueLength = k.lkey - k.lext;
        // The order matters: lkey < 8 is rejected before lkey is converted to an unsigned size,
        // where a negative number would become huge. The minimum of 8 also guarantees that pos
        // advances on each pass. The last condition keeps prefix, value and tag within the record.
        if (k.lkey < 8 || k.lkey % 8 != 0 || pos + static_cast<size_t>(k.lkey) > ext.size() || valueLength < 0 ||
            8 + valueLength + ltag > k.lkey) {
            ADD_FAILURE() << "bad keyword record at " << pos << " (lkey " << k.lkey << ", lext " << k.lext << ")";
            break;
        }
        k.value.assign(ext.begin() + static_cast<long>(pos) + 8, ext.begin() + static_cast<long>(pos) + 8 + valueLength);
        k.tag.assign(reinterpret_cast<const char*>(&ext[pos + 8 + static_cast<size_t>(valueLength)]),
                     static_cast<size_t>(ltag));
        // Whatever lies between the end of the tag and lkey must be zero. For DATA_BANDWIDTH these
        // are bytes 30 and 31 of the record.
        for (int i = 8 + valueLength + ltag; i < k.lkey; ++i) {
            EXPECT_EQ(ext[pos + static_cast<size_t>(i)], 0) << "record " << k.tag << " padding";
        }
        h.keywords.push_back(k);
        pos += static_cast<size_t>(k.lkey);
    }
    return h;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

// Finds the extended header through the control block alone: the start at byte 24 is in blocks,
// the size at byte 28 in bytes. A stored start of 3 therefore means file offset 1536.
BlueHeader ParseFile(const std::vector<uint8_t>& file) {
    EXPECT_GE(file.size(), 512u);
    std::vector<uint8_t> hcb(file.begin(), file.begin() + 512);
    const int32_t extStart = Le<int32_t>(&hcb[24]) * 512;
    const int32_t extSize = Le<int32_t>(&hcb[28]);
    EXPECT_LE(static_cast<size_t>(extStart + extSize), file.size());
    std::vector<uint8_t> ext(file.begin() + extStart, file.begin() + extStart + extSize);
    return ParseBlue(hcb, ext);
}

// Serves headers initialized without files. The bytes are copied out of the buffers, so the parsed
// result does not depend on what happens to the header later.
BlueHeader ParseInMemory(const MidasHeader& header) {
    int hcbSize = 0;
    int extSize = 0;
    const uint8_t* hcb = header.GetHCB(&hcbSize);
    const uint8_t* ext = header.GetExtHeader(&extSize);
    return ParseBlue(std::vector<uint8_t>(hcb, hcb + hcbSize), std::vector<uint8_t>(ext, ext + extSize));
}

// Gives the header values that are easy to tell apart, which the tests expect back in particular
// keywords. For example, 112e6 returns as OXV_SAMPLE_RATE and 40e6 as DATA_BANDWIDTH.
void Configure(MidasHeader& header) {
    header.SetSampleInfo(112e6, 40e6);
    header.SetDeviceVersionInfo("OXV110", "B012345", "3");
    header.SetSwFwVersionInfo("0.13.211.0", "1.7", "2.3");
    header.referenceLevel = -10.0;
    header.rfCenterFrequency = 2.4e9;
    header.ifCenterFrequency = 28e6;
}

constexpr long kSeconds = 951868800;  // 2000-03-01T00:00:00Z, after a Gregorian leap day
constexpr uint64_t kNanoseconds = 250000000;

}  // namespace

// Detached layout: the samples go to their own file, and the header file holds just the control
// block and the extended header, which therefore starts at block 1.
TEST(MidasHeader, DetachedSIFileOfAMillionBytes) {
    oxv_test::TempDir dir;
    const auto headerPath = dir.path() / "rec.cdif";
    const auto dataPath = dir.path() / "rec.det";
    FILE* headerFile = std::fopen(headerPath.c_str(), "w+b");
    FILE* dataFile = std::fopen(dataPath.c_str(), "w+b");
    ASSERT_TRUE(headerFile && dataFile);

    MidasHeader header;
    Configure(header);
    header.SetDataConfig(MidasHeader::SI, true);
    ASSERT_TRUE(header.Initialize(headerFile, dataFile));
    std::vector<uint8_t> data(1000000);
    // The pattern makes misplaced bytes visible. The last data byte is 999999 * 7 + 1 modulo 256 =
    // 186, which cannot be mistaken for the zero padding that follows it.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), dataFile), data.size());
    EXPECT_GT(header.AddUserExtendedHeaderKeyword_OxvStdInfo(0.125, 500000), 0);
    const float f[] = {1e6f, 2e6f, 3e6f};
    const float a[] = {-1.0f, -2.0f, -3.0f};
    const float ph[] = {10.0f, 20.0f, 30.0f};
    EXPECT_GT(header.AddUserExtendedHeaderKeyword_EqData(3, f, a, ph), 0);
    ASSERT_TRUE(header.Finalize(1000000, kSeconds, kNanoseconds));
    std::fclose(headerFile);
    std::fclose(dataFile);

    const std::vector<uint8_t> dataBytes = ReadFile(dataPath);
    // Finalize pads the data file to a whole block: 1000000 bytes need 1954 blocks, and 1954 * 512
    // = 1000448.
    ASSERT_EQ(dataBytes.size(), 1000448u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dataBytes.begin()));
    EXPECT_TRUE(std::all_of(dataBytes.begin() + 1000000, dataBytes.end(), [](uint8_t b) { return b == 0; }));

    const std::vector<uint8_t> headerBytes = ReadFile(headerPath);
    const BlueHeader h = ParseFile(headerBytes);
    EXPECT_EQ(h.version, "BLUE");
    EXPECT_EQ(h.headRep, "EEEI");
    EXPECT_EQ(h.dataRep, "EEEI");
    EXPECT_EQ(h.detached, 1);
    EXPECT_EQ(h.extStartBlocks, 1);
    EXPECT_EQ(h.extSize % 512, 0);
    EXPECT_EQ(headerBytes.size(), 512u + static_cast<size_t>(h.extSize));
    EXPECT_EQ(h.dataStart, 0.0);
    // The recorded size counts the samples only, not the 448 bytes of padding.
    EXPECT_EQ(h.dataSize, 1000000.0);
    EXPECT_EQ(h.type, 1001);
    EXPECT_EQ(h.format, "SI");
    EXPECT_EQ(h.timecode, 951868800.0 + 631152000.0) << "seconds since 1950";
    EXPECT_EQ(h.mainKeywords, (std::vector<std::string>{"VER=2.0", "IO=VELMORANT_OXV", "DETACHED_NAME=%f.det"}));
    // Each main keyword is counted with its NUL terminator: 7 + 1, 16 + 1 and 20 + 1.
    EXPECT_EQ(h.keyLength, 8 + 17 + 21);
    // The fraction of the start second is carried here, 250000000 ns = 0.25 s, while timecode
    // above holds the whole seconds.
    EXPECT_DOUBLE_EQ(h.xstart, 0.25);
    EXPECT_DOUBLE_EQ(h.xdelta, 1.0 / 112e6);
    EXPECT_EQ(h.xunits, 1);

    EXPECT_EQ(h.Text("ACQDATE"), "20000301");
    EXPECT_EQ(h.Text("ACQTIME"), "00:00:00");
    EXPECT_EQ(h.Text("OXV_ACQTIMESEC"), ".250000000");
    EXPECT_EQ(h.Text("DETACHED_NAME"), "%f.det");
    ASSERT_NE(h.Find("DATA_BANDWIDTH"), nullptr);
    EXPECT_EQ(h.Find("DATA_BANDWIDTH")->lkey, 32);
    EXPECT_EQ(h.Find("DATA_BANDWIDTH.UNITS")->lkey, 32);
    EXPECT_EQ(h.Number<double>("DATA_BANDWIDTH", 'D'), 40e6);
    EXPECT_EQ(h.Unit("DATA_BANDWIDTH"), 3);
    EXPECT_EQ(h.Text("TIME_EPOCH"), "1994-01-01T00:00:00Z");
    EXPECT_EQ(h.Number<double>("TIME_DELTA", 'D'), 1e-10);
    // 2251 days from 1994-01-01 to 2000-03-01, in units of 1e-10 s.
    const int64_t timeTag = 2251LL * 86400LL * 10000000000LL + 2500000000LL;
    // One second is 10^10 units, so the 0.25 s fraction adds 2500000000. The total, about 1.9e18,
    // still fits in a signed 64-bit integer.
    EXPECT_EQ(h.Number<int64_t>("TIMETAG.TIME", 'X'), timeTag);
    EXPECT_EQ(h.Unit("TIMETAG.TIME"), 32);
    EXPECT_EQ(h.Number<int64_t>("EVENT.TIME", 'X'), timeTag);
    EXPECT_DOUBLE_EQ(h.Number<double>("EVENT.DURATION", 'D'), 500000.0 / 112e6);
    EXPECT_EQ(h.Number<double>("COL_RF", 'D'), 2.4e9);
    EXPECT_EQ(h.Number<double>("OUTPUT_IF", 'D'), 28e6) << "scalar data keep their IF";
    // The locked LO is the RF centre less the output IF. In the complex case the IF is 0, and the
    // LO equals the RF centre.
    EXPECT_EQ(h.Number<double>("COL_LOCKED_LO", 'D'), 2.4e9 - 28e6);
    EXPECT_EQ(h.Number<int32_t>("DATA_INVERSION_FLAG", 'L'), 0);

    EXPECT_EQ(h.Text("OXV_ACQHW"), "OXV110,B012345,3");
    EXPECT_EQ(h.Text("OXV_ACQSW"), "0.13.211.0,1.7,2.3");
    EXPECT_EQ(h.Number<double>("OXV_REF_LEVEL", 'D'), -10.0);
    EXPECT_EQ(h.Unit("OXV_REF_LEVEL"), 36);
    EXPECT_EQ(h.Number<double>("OXV_DATA_SCALE", 'D'), 0.125);
    EXPECT_EQ(h.Number<double>("OXV_SAMPLE_RATE", 'D'), 112e6);
    EXPECT_EQ(h.Number<int64_t>("OXV_NUMBER_SAMPLES", 'X'), 500000);
    EXPECT_EQ(h.Find("OXV_EQ_AMPL")->value.size(), 12u);
    EXPECT_EQ(h.Number<float>("OXV_EQ_AMPL", 'F', 2), -3.0f);
    EXPECT_EQ(h.Unit("OXV_EQ_AMPL"), 35);
    EXPECT_EQ(h.Unit("OXV_EQ_PHASE"), 34);
    EXPECT_EQ(h.Unit("OXV_EQ_FREQ"), 3);
    // The user keywords follow the internal ones; the fill records close the header.
    EXPECT_EQ(h.keywords.back().tag.substr(0, 1), "Z");
}

// Attached layout: control block, data, padding and extended header share one file, which is
// passed as the data file with a null header file.
TEST(MidasHeader, AttachedCIFileOfAThousandBytes) {
    oxv_test::TempDir dir;
    const auto path = dir.path() / "rec.cdif";
    FILE* file = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);

    MidasHeader header;
    Configure(header);
    header.SetDataConfig(MidasHeader::CI, false);
    ASSERT_TRUE(header.Initialize(nullptr, file));
    // ReadFile opens the path separately and would miss bytes still held in this stream's buffer.
    std::fflush(file);
    {
        // The first HCB is in place before any data.
        const std::vector<uint8_t> early = ReadFile(path);
        ASSERT_EQ(early.size(), 512u);
        EXPECT_EQ(std::string(early.begin(), early.begin() + 4), "BLUE");
    }
    const std::vector<uint8_t> data(1000, 0x5A);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    ASSERT_TRUE(header.Finalize(1000, 762480000, 500000000));  // 1994-03-01 00:00:00.5
    std::fclose(file);

    const std::vector<uint8_t> bytes = ReadFile(path);
    const BlueHeader h = ParseFile(bytes);
    EXPECT_EQ(h.detached, 0);
    EXPECT_EQ(h.dataStart, 512.0);
    EXPECT_EQ(h.dataSize, 1000.0);
    EXPECT_EQ(h.extStartBlocks, 3) << "512 + 1000 data bytes padded by 24";
    EXPECT_TRUE(std::all_of(bytes.begin() + 512, bytes.begin() + 1512, [](uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(bytes.begin() + 1512, bytes.begin() + 1536, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(bytes.size(), 1536u + static_cast<size_t>(h.extSize));
    EXPECT_EQ(h.format, "CI");
    EXPECT_EQ(h.mainKeywords, (std::vector<std::string>{"VER=2.0", "IO=VELMORANT_OXV"}));
    EXPECT_EQ(h.Find("DETACHED_NAME"), nullptr);
    // 762480000 is 59 days after 1994-01-01 (31 in January, 28 in February), and the half second
    // adds 5000000000 units.
    EXPECT_EQ(h.Number<int64_t>("TIMETAG.TIME", 'X'), 59LL * 86400LL * 10000000000LL + 5000000000LL);
    EXPECT_EQ(h.Number<double>("OUTPUT_IF", 'D'), 0.0) << "complex data are at baseband";
    EXPECT_EQ(h.Number<double>("COL_LOCKED_LO", 'D'), 2.4e9);
    EXPECT_DOUBLE_EQ(h.Number<double>("EVENT.DURATION", 'D'), 250.0 / 112e6) << "1000 bytes of 4-byte CI samples";
}

// The extended header has to end on a 512-byte boundary, and a fill record with its one-byte value
// and two-character tag needs 8 + 1 + 2 = 11 bytes, rounded up to 16. At 1016 bytes only 8 remain,
// too few for a record, so ZA takes 24 to reach 1040 and ZB takes 496 to reach 1536. At 1000 a
// single 24-byte record is enough, and at 512 none is needed.
TEST(MidasHeader, FillRecordsCloseTheExtendedHeaderOnABlock) {
    // File format 1 keeps the internal keywords to ACQDATE, ACQTIME, OXV_ACQTIMESEC and
    // DATA_BANDWIDTH with its unit: 24 + 24 + 32 + 32 + 32 = 144 bytes. A text keyword "PAD"
    // of n characters adds 8 + n + 3 rounded up to 8.
    struct Case {
        size_t padText;
        size_t sizeBeforeFill;
        std::vector<std::pair<std::string, int>> fill;  // tag and lkey of the fill records
        int extSize;
    };
    const Case cases[] = {
        {861, 1016, {{"ZA", 24}, {"ZB", 496}}, 1536},
        {845, 1000, {{"ZA", 24}}, 1024},
        {357, 512, {}, 512},
    };
    for (const Case& c : cases) {
        MidasHeader header;
        Configure(header);
        header.SetFileFormat(MidasHeader::FileFormat1);
        header.SetDataConfig(MidasHeader::SI, false);
        ASSERT_TRUE(header.Initialize(nullptr, nullptr));
        const std::string text(c.padText, 'p');
        // A successful add returns the bytes it took up. For 861 characters that is 8 + 861 + 3 =
        // 872, and 144 + 872 = 1016.
        ASSERT_EQ(header.AddUserExtendedHeaderKeyword("PAD", 'A', text.c_str(), MidasHeader::UNITS_NONE, 1),
                  static_cast<int>(c.sizeBeforeFill - 144));
        ASSERT_TRUE(header.Finalize(512, kSeconds, 0));

        const BlueHeader h = ParseInMemory(header);
        EXPECT_EQ(h.extSize, c.extSize) << c.sizeBeforeFill;
        EXPECT_EQ(h.mainKeywords.front(), "VER=1.1");
        EXPECT_EQ(h.Find("TIME_EPOCH"), nullptr) << "format 1 has no time-tag keywords";
        ASSERT_GE(h.keywords.size(), c.fill.size());
        const size_t first = h.keywords.size() - c.fill.size();
        for (size_t i = 0; i < c.fill.size(); ++i) {
            const BlueKeyword& k = h.keywords[first + i];
            EXPECT_EQ(k.tag, c.fill[i].first);
            EXPECT_EQ(k.lkey, c.fill[i].second);
            EXPECT_EQ(k.type, 'B');
            EXPECT_EQ(k.value, std::vector<uint8_t>{0});
        }
        // The record just before the expected fill must be PAD, which proves that no further fill
        // record was written.
        EXPECT_EQ(h.keywords[first - 1].tag, "PAD");
    }
}

// Positions already on a boundary, such as 0, 512 and 1536, must give 0 and not a full extra
// block.
TEST(MidasHeader, PaddingToTheNextBlock) {
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 0},      {1, 511},   {511, 1},       {512, 0},
                                                   {1000, 24},  {1512, 24}, {1000000, 448}, {1536, 0}};
    for (const auto& [position, pad] : cases) {
        EXPECT_EQ(MidasHeader::BytesToPadFileToLegalBoundary(position), pad) << position;
    }
}

// The Unix epoch lies 7305 days after 1950-01-01, and 7305 * 86400 = 631152000.
TEST(MidasHeader, TimeCodeOfTheUnixEpoch) {
    MidasHeader header;
    ASSERT_TRUE(header.Initialize(nullptr, nullptr));
    ASSERT_TRUE(header.Finalize(0, 0, 0));
    const BlueHeader h = ParseInMemory(header);
    EXPECT_EQ(h.timecode, 631152000.0);
    EXPECT_EQ(h.Text("ACQDATE"), "19700101");
}

// An add either stores everything it stands for, including a unit record or a whole group of
// keywords, or it changes nothing. The test fills the user area almost completely and then checks
// that refused adds use up none of the remaining space.
TEST(MidasHeader, KeywordsThatDoNotFitAreRefusedWhole) {
    MidasHeader header;
    Configure(header);
    ASSERT_TRUE(header.Initialize(nullptr, nullptr));

    std::vector<double> values(3000, 1.0);
    EXPECT_EQ(header.AddUserExtendedHeaderKeyword("BIG", 'D', values.data(), MidasHeader::UNITS_NONE, 3000),
              MidasHeader::KEYWORD_REFUSED)
        << "24000 bytes exceed the user area";

    // Fill the user area to 16384 - 40 bytes, leaving room for a 32-byte keyword but not for
    // its 32-byte unit record as well.
    const int first = header.AddUserExtendedHeaderKeyword("FILL", 'D', values.data(), MidasHeader::UNITS_NONE, 2041);
    // The record is 8 + 2041 * 8 + 4 = 16340 bytes, rounded up to 16344.
    ASSERT_EQ(first, 16344);
    const double value = 7.0;
    // Value and unit need 32 + 32 = 64 bytes but only 40 are left, so the value must not be stored
    // without its unit.
    EXPECT_EQ(header.AddUserExtendedHeaderKeyword("DATA_BANDWIDTH", 'D', &value, 3, 1), MidasHeader::KEYWORD_REFUSED);
    EXPECT_EQ(header.AddUserExtendedHeaderKeyword_OxvStdInfo(1.0, 10), MidasHeader::KEYWORD_REFUSED);
    // 8 + 8 + 4 = 20 bytes round up to 24, which fits only if the two refused adds left the 40
    // free bytes alone.
    EXPECT_EQ(header.AddUserExtendedHeaderKeyword("LAST", 'D', &value, MidasHeader::UNITS_NONE, 1), 24)
        << "the refused adds left nothing behind";

    // The tag length is a signed 8-bit field in the record, so 127 is the largest it can express.
    const std::string longName(128, 'N');
    EXPECT_EQ(header.AddInternalExtendedHeaderKeyword(longName.c_str(), 'D', &value, -1, 1),
              MidasHeader::KEYWORD_REFUSED);
    EXPECT_EQ(header.AddInternalExtendedHeaderKeyword("EMPTY", 'A', "", -1, 1), MidasHeader::KEYWORD_REFUSED);
    EXPECT_EQ(header.AddInternalExtendedHeaderKeyword("BIG", 'D', values.data(), -1, 3000),
              MidasHeader::KEYWORD_REFUSED)
        << "the internal area keeps room for the user keywords and the fill";

    // The full user area still makes a header a reader can walk to the end.
    ASSERT_TRUE(header.Finalize(512, kSeconds, 0));
    const BlueHeader h = ParseInMemory(header);
    EXPECT_EQ(h.extSize % 512, 0);
    EXPECT_EQ(h.Find("FILL")->value.size(), 2041u * 8);
    EXPECT_EQ(h.Number<double>("LAST", 'D'), 7.0);
    EXPECT_EQ(h.Find("OXV_ACQHW"), nullptr);
}

// One MidasHeader can serve several files in turn. Initialize has to drop the user keywords of the
// previous file, or they would show up in the next one.
TEST(MidasHeader, InitializeStartsAFreshFile) {
    MidasHeader header;
    Configure(header);
    ASSERT_TRUE(header.Initialize(nullptr, nullptr));
    const double value = 1.0;
    header.AddUserExtendedHeaderKeyword("FIRST_FILE", 'D', &value, MidasHeader::UNITS_NONE, 1);
    ASSERT_TRUE(header.Finalize(1024, kSeconds, 0));
    EXPECT_NE(ParseInMemory(header).Find("FIRST_FILE"), nullptr);

    ASSERT_TRUE(header.Initialize(nullptr, nullptr));
    ASSERT_TRUE(header.Finalize(512, kSeconds + 1, 0));
    const BlueHeader h = ParseInMemory(header);
    EXPECT_EQ(h.Find("FIRST_FILE"), nullptr);
    EXPECT_EQ(h.Text("ACQTIME"), "00:00:01");
    EXPECT_EQ(h.Text("OXV_ACQHW"), "<missing>");
    EXPECT_EQ(h.dataSize, 512.0);
}

// With no file to pad, Finalize cannot move the extended header to a boundary: 512 + 1000 = 1512
// is not a multiple of 512, and the start can only be stored in whole blocks.
TEST(MidasHeader, InMemoryLayoutThatIsNotBlockAlignedIsRefused) {
    MidasHeader header;
    ASSERT_TRUE(header.Initialize(nullptr, nullptr));
    EXPECT_FALSE(header.Finalize(1000, kSeconds, 0)) << "the extended header would start at byte 1512";

    // With a custom data start the data length no longer decides where the extended header begins,
    // so the same 1000 bytes are accepted and the header sits directly behind the control block.
    header.SetCustomDataStart(4096);
    ASSERT_TRUE(header.Initialize(nullptr, nullptr));
    ASSERT_TRUE(header.Finalize(1000, kSeconds, 0));
    const BlueHeader h = ParseInMemory(header);
    EXPECT_EQ(h.dataStart, 4096.0);
    EXPECT_EQ(h.extStartBlocks, 1);
}
