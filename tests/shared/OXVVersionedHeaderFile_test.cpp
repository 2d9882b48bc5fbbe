/*
 * Checks a 16384-byte file header from the outside, by comparing raw bytes at literal offsets and
 * by looking items up under their cluster and item names. The usual path is FakeDevice to header
 * object, UpdateContents to pull the values, then Write to a temporary file whose bytes are
 * examined. A mode has to be set before UpdateContents, as WrittenHeader does. The bytes it
 * returns also serve as raw material: tests patch the version, cut them short or damage a field,
 * then give them to Read. The offsets are spelled out independently of the header class, so a
 * change of layout must be carried into several tests.
 */
#include "shared/OXVVersionedHeaderFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "HeaderFileTestSupport.h"

using namespace OXV_API;
using header_test::At;
using header_test::TempFile;

namespace {

// A device whose every value the test chooses; a named getter can be made to fail.
class FakeDevice : public IFHeaderDeviceSource {
public:
    std::string api = "0.13.211.0";
    // Two parts on purpose: the missing third part counts as 0, so the header is expected to hold
    // 1.7.0.
    std::string firmware = "1.7";
    // The leading letter has to be skipped when the text is parsed; the expected bytes are 2, 3,
    // 4.
    std::string fpga = "V2.3.4";
    std::string serial = "B012345";
    std::wstring nomenclature = L"OXV210X";
    double referenceLevel = -10.5;
    double centerFreq = 2.4e9;
    double temperature = 41.25;
    bool aligned = true;
    uint32_t freqRef = 2;
    uint32_t triggerMode = 1;
    uint32_t triggerSource = 2;
    uint32_t triggerTransition = 3;
    double triggerLevel = -30.0;
    double ifCenter = 28e6;
    int64_t refSeconds = 1700000000;  // 2023-11-14 22:13:20 UTC
    uint64_t refNanoseconds = 123456789;
    uint64_t refTimestamp = 987654321;
    uint64_t rate = 112000000;
    uint32_t refSource = 2;
    // Chosen so that the division by 32767 gives exactly 0.5, which lets the test compare doubles
    // for equality.
    double pathGain = 32767.0 * 0.5;
    double pathDelay = 1.5e-6;
    bool correctionEnabled = true;
    bool lfPath = false;
    // Separate counts, so that a test can give the three tables different lengths. The default of
    // 200 stays below the 501 slots of a table and leaves a tail that must be zero.
    size_t freqEntries = 200, amplEntries = 200, phaseEntries = 200;
    bool tablesThrow = false;

    // Compared with the name that each status-returning getter passes to Answer. Getters that
    // return their value directly ignore it, so a test models their failure through the value
    // itself.
    std::string failing;  // the getter that returns `failStatus`
    // Has to be set to something other than 0 along with `failing`, because Answer reports success
    // as 0.
    ReturnStatus failStatus = 0;

    std::string GetAPIVersion() override { return api; }
    std::string GetFirmwareVersion() override { return firmware; }
    std::string GetFPGAVersion() override { return fpga; }
    std::string GetDeviceSerialNumber() override { return serial; }
    std::wstring GetDeviceNomenclature() override { return nomenclature; }
    // The quoted name must match the spelling in the table of the failing-getter test. With a
    // mismatch the getter would succeed and that test would report that no status was thrown.
    ReturnStatus GetReferenceLevel(double* v) override { return Answer("GetReferenceLevel", v, referenceLevel); }
    ReturnStatus GetCenterFreq(double* v) override { return Answer("GetCenterFreq", v, centerFreq); }
    ReturnStatus GetTriggerMode(uint32_t* v) override { return Answer("GetTriggerMode", v, triggerMode); }
    ReturnStatus GetTriggerSource(uint32_t* v) override { return Answer("GetTriggerSource", v, triggerSource); }
    ReturnStatus GetTriggerTransition(uint32_t* v) override {
        return Answer("GetTriggerTransition", v, triggerTransition);
    }
    ReturnStatus GetIFPowerTriggerLevel(double* v) override {
        return Answer("GetIFPowerTriggerLevel", v, triggerLevel);
    }
    ReturnStatus GetCenterFrequencyAtSampledIF(double* v) override {
        return Answer("GetCenterFrequencyAtSampledIF", v, ifCenter);
    }
    double GetDeviceTemperature() override { return temperature; }
    bool IsAligned() override { return aligned; }
    uint32_t GetFrequencyReferenceSource() override { return freqRef; }
    void GetReferenceTime(int64_t* s, uint64_t* ns, uint64_t* stamp) override {
        *s = refSeconds;
        *ns = refNanoseconds;
        *stamp = refTimestamp;
    }
    uint64_t GetTimestampRate() override { return rate; }
    uint32_t GetReferenceTimeSource() override { return refSource; }
    double GetTotalPathGain() override { return pathGain; }
    double GetPathDelaySec() override { return pathDelay; }
    bool IsChannelResponseCorrectionEnabled() override { return correctionEnabled; }
    bool IsLFPathEnabled() override { return lfPath; }
    // Throws before it touches the vectors, so a caller that catches the exception still has them
    // as it passed them in.
    void GetRawInverseChannelResp(std::vector<float>& f, std::vector<float>& a, std::vector<float>& p) override {
        if (tablesThrow) {
            throw std::runtime_error("no tables");
        }
        f.resize(freqEntries);
        a.resize(amplEntries);
        p.resize(phaseEntries);
        // Counting from i + 1 keeps every entry nonzero, so a zero in the file marks an unused
        // slot. The three tables differ in scale or sign, which makes swapped or shifted tables
        // show up.
        for (size_t i = 0; i < f.size(); ++i) f[i] = 1e6f * static_cast<float>(i + 1);
        for (size_t i = 0; i < a.size(); ++i) a[i] = -0.25f * static_cast<float>(i + 1);
        for (size_t i = 0; i < p.size(); ++i) p[i] = 0.5f * static_cast<float>(i + 1);
    }

private:
    // On a match the status is returned and *out stays untouched, as a caller must expect from a
    // failed getter.
    template <typename T>
    ReturnStatus Answer(const char* name, T* out, T value) {
        if (failing == name) {
            return failStatus;
        }
        *out = value;
        return 0;
    }
};

// Stops at the first zero byte or at the field's width, so a field filled to its last byte gives
// exactly `width` characters. The caller keeps offset + width within the vector.
std::string TextAt(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(start, strnlen(start, width));
}

// Offsets of the zero ranges of a version 1.2.0 header: each cluster's fill and the header's.
const std::pair<size_t, size_t> kFill[] = {{628, 1024},   {1076, 2048},  {2220, 3072},
                                           {3088, 4096},  {10368, 12288}, {12288, 16384}};

// The range is half open: `to` is the first byte not looked at, which is why neighbouring ranges
// can share a number.
bool AllZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// The mode goes in before the fill because the frame descriptor depends on it. The file is read
// back after Write, so the result is what reached the file and not the object's state.
std::vector<uint8_t> WrittenHeader(FakeDevice& device, int32_t mode) {
    OXVVersionedHeaderFile header(&device);
    header.SetMode(mode);
    header.UpdateContents();
    TempFile f;
    // EXPECT and not ASSERT, since a fatal gtest assertion needs a function that returns void.
    EXPECT_TRUE(header.Write(f.file));
    return f.Bytes();
}

}  // namespace

TEST(OXVVersionedHeaderFile, EveryOffsetOfAFramedHeader) {
    FakeDevice device;
    // Taken before the header is constructed, as the lower bound for the start time it records.
    const time_t before = std::time(nullptr);
    const std::vector<uint8_t> b = WrittenHeader(device, 1);
    ASSERT_EQ(b.size(), 16384u);

    EXPECT_EQ(TextAt(b, 0, 512), "Velmorant OXV100 Data File");
    // The title takes 26 characters, so the zeros must begin at byte 26 and run to the end of the
    // 512-byte field.
    EXPECT_TRUE(AllZero(b, 26, 512));
    // The number 0x12345678 stored low byte first. The comparison of bytes pins the order in the
    // file, which a comparison of integers would not.
    const uint8_t endian[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(&b[512], endian, 4), 0);
    const uint8_t versions[] = {1, 2, 0, 0, 0, 13, 211, 0, 1, 7, 0, 0, 2, 3, 4, 0};
    EXPECT_EQ(std::memcmp(&b[516], versions, sizeof(versions)), 0) << "format, API, FX3 and FPGA versions";
    EXPECT_EQ(TextAt(b, 532, 64), "B012345");
    EXPECT_EQ(TextAt(b, 596, 32), "OXV210X");

    EXPECT_EQ(At<double>(b, 1024), -10.5);
    EXPECT_EQ(At<double>(b, 1032), 2.4e9);
    EXPECT_EQ(At<double>(b, 1040), 41.25);
    EXPECT_EQ(At<uint32_t>(b, 1048), 1u) << "bool in a 4-byte field";
    EXPECT_EQ(At<uint32_t>(b, 1052), 2u);
    EXPECT_EQ(At<uint32_t>(b, 1056), 1u);
    EXPECT_EQ(At<uint32_t>(b, 1060), 2u);
    EXPECT_EQ(At<uint32_t>(b, 1064), 3u);
    EXPECT_EQ(At<double>(b, 1068), -30.0);

    EXPECT_EQ(At<uint32_t>(b, 2048), 161u);
    // Six 4-byte numbers, 24 bytes in all, ending where the double at 2076 begins. They are
    // related: 2 * 8178 = 16356 and 16356 + 28 = 16384.
    const uint32_t descriptor[] = {16384, 16384, 0, 8178, 16356, 28};
    EXPECT_EQ(std::memcmp(&b[2052], descriptor, 24), 0);
    EXPECT_EQ(At<double>(b, 2076), 28e6);
    EXPECT_EQ(At<double>(b, 2084), 112e6);
    EXPECT_EQ(At<double>(b, 2092), 40e6);
    EXPECT_EQ(At<uint32_t>(b, 2100), 0u);
    EXPECT_EQ(At<uint32_t>(b, 2104), 0u) << "Time_Type: local time";
    // Local time depends on the zone of the machine, so the expectation is computed here, while
    // the UTC fields below can be literals.
    struct tm local {};
    const time_t refSeconds = device.refSeconds;
    localtime_r(&refSeconds, &local);
    // The file holds calendar numbers, whereas struct tm counts years from 1900 and months from 0.
    // For the UTC date, tm_year 123 and tm_mon 10 become 2023 and 11.
    const uint32_t wall[] = {static_cast<uint32_t>(local.tm_year + 1900), static_cast<uint32_t>(local.tm_mon + 1),
                             static_cast<uint32_t>(local.tm_mday),        static_cast<uint32_t>(local.tm_hour),
                             static_cast<uint32_t>(local.tm_min),         static_cast<uint32_t>(local.tm_sec),
                             123456789};
    EXPECT_EQ(std::memcmp(&b[2108], wall, 28), 0);
    EXPECT_EQ(At<uint64_t>(b, 2136), 987654321u);
    EXPECT_EQ(At<uint64_t>(b, 2144), 112000000u);
    const uint32_t utc[] = {2023, 11, 14, 22, 13, 20, 123456789};
    EXPECT_EQ(std::memcmp(&b[2152], utc, 28), 0);
    EXPECT_EQ(At<uint32_t>(b, 2180), 2u);
    EXPECT_EQ(At<uint64_t>(b, 2184), 0u) << "Start_Timestamp until the file is closed";
    // Undoes the calendar conversion to get a time_t that can be compared with the clock. It
    // starts zeroed because the remaining members of struct tm are not set here.
    struct tm start {};
    start.tm_year = static_cast<int>(At<uint32_t>(b, 2192)) - 1900;
    start.tm_mon = static_cast<int>(At<uint32_t>(b, 2196)) - 1;
    start.tm_mday = static_cast<int>(At<uint32_t>(b, 2200));
    start.tm_hour = static_cast<int>(At<uint32_t>(b, 2204));
    start.tm_min = static_cast<int>(At<uint32_t>(b, 2208));
    start.tm_sec = static_cast<int>(At<uint32_t>(b, 2212));
    // timegm reads the fields as UTC; mktime would shift them by the local zone and break the
    // bounds below.
    const time_t startSeconds = timegm(&start);
    EXPECT_GE(startSeconds, before) << "Start_WallTime: UTC at construction";
    // time() reads a coarse clock that can trail the precise one the header uses by a tick.
    EXPECT_LE(startSeconds, std::time(nullptr) + 1);
    EXPECT_EQ(At<uint32_t>(b, 2216), 0u);

    EXPECT_EQ(At<double>(b, 3072), 0.5) << "path gain / 32767";
    EXPECT_EQ(At<double>(b, 3080), 1.5e-6);

    // The type depends on the path and on the tables: 1 here, 0 with the LF path enabled, and 3
    // when no fill has taken place.
    EXPECT_EQ(At<uint32_t>(b, 4096), 1u) << "correction on the RF path";
    EXPECT_TRUE(AllZero(b, 4100, 4352));
    EXPECT_EQ(At<uint32_t>(b, 4352), 200u);
    // Each table takes 501 floats, or 2004 bytes: 4356 + 2004 = 6360, 6360 + 2004 = 8364, and 8364
    // + 2004 = 10368, where the fill of this cluster starts.
    for (size_t table : {4356u, 6360u, 8364u}) {
        for (size_t i = 0; i < 501; ++i) {
            const float value = At<float>(b, table + 4 * i);
            if (i < 200) {
                ASSERT_NE(value, 0.0f) << table << " entry " << i;
            } else {
                ASSERT_EQ(value, 0.0f) << table << " entry " << i;
            }
        }
    }
    // One entry per table is checked by value. Entry 199 of the frequencies is 1e6 * 200, entry 0
    // of the amplitudes is -0.25 * 1, and entry 9 of the phases is 0.5 * 10.
    EXPECT_EQ(At<float>(b, 4356 + 4 * 199), 200e6f);
    EXPECT_EQ(At<float>(b, 6360), -0.25f);
    EXPECT_EQ(At<float>(b, 8364 + 4 * 9), 5.0f);

    // Covers the gaps between the items checked above, so a value written past its field is
    // noticed as well.
    for (const auto& [from, to] : kFill) {
        EXPECT_TRUE(AllZero(b, from, to)) << "fill " << from << " to " << to;
    }
}

// Tries values on both sides of 1, including a negative one: a mode other than 1 must leave the 24
// descriptor bytes zero, even though a new header object starts with a descriptor.
TEST(OXVVersionedHeaderFile, RawModeHasNoFrameDescriptor) {
    FakeDevice device;
    for (int32_t mode : {0, 3, -1}) {
        const std::vector<uint8_t> b = WrittenHeader(device, mode);
        EXPECT_TRUE(AllZero(b, 2052, 2076)) << "mode " << mode;
    }
}

// Pins what a header holds from construction alone. The frame descriptor is present without any
// SetMode call, so raw mode depends on the later calls to clear it.
TEST(OXVVersionedHeaderFile, DefaultsBeforeUpdateContents) {
    OXVVersionedHeaderFile header;
    TempFile f;
    ASSERT_TRUE(header.Write(f.file));
    const std::vector<uint8_t> b = f.Bytes();
    ASSERT_EQ(b.size(), 16384u);
    EXPECT_TRUE(AllZero(b, 0, 512)) << "File_ID empty";
    EXPECT_EQ(TextAt(b, 596, 32), "OXV110");
    const uint8_t ones[] = {1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&b[520], ones, 4), 0) << "versions default to 1.0.0";
    const uint32_t descriptor[] = {16384, 16384, 0, 8178, 16356, 28};
    EXPECT_EQ(std::memcmp(&b[2052], descriptor, 24), 0);
    EXPECT_EQ(At<uint32_t>(b, 4096), 3u) << "tables never filled";
    EXPECT_EQ(At<uint32_t>(b, 4352), 0u);
}

// Comparing the rewritten bytes with the original covers all fields at once. The named lookups
// after it show that the values also come back under the right names and types.
TEST(OXVVersionedHeaderFile, WriteThenReadRoundTripsEveryField) {
    FakeDevice device;
    // Gives correction type 0, which differs from the 3 of an unfilled header, so a type that Read
    // failed to take over would be seen.
    device.lfPath = true;
    OXVVersionedHeaderFile writer(&device);
    writer.SetMode(1);
    writer.UpdateContents();
    TempFile f;
    ASSERT_TRUE(writer.Write(f.file));
    const std::vector<uint8_t> original = f.Bytes();

    OXVVersionedHeaderFile reader;
    // Writing moved the stream, so it goes back to the first byte. C also demands a positioning
    // call between writing to a stream and reading from it.
    std::fseek(f.file, 0, SEEK_SET);
    ASSERT_TRUE(reader.Read(f.file));
    EXPECT_EQ(reader.Version(), VersionTriple(1, 2, 0));

    // Every field: the reader writes back exactly the bytes it read.
    TempFile again;
    ASSERT_TRUE(reader.Write(again.file));
    EXPECT_EQ(again.Bytes(), original);

    std::string text;
    EXPECT_TRUE(reader.RetrieveItem("FileID", "File_ID", &text));
    EXPECT_EQ(text, "Velmorant OXV100 Data File");
    EXPECT_TRUE(reader.RetrieveItem("VersionInfo", "Device_Nomenclature", &text));
    EXPECT_EQ(text, "OXV210X");
    VersionTriple fx3;
    EXPECT_TRUE(reader.RetrieveItem("VersionInfo", "FX3_SW_Version", &fx3));
    EXPECT_EQ(fx3, VersionTriple(1, 7, 0));
    double level = 0;
    EXPECT_TRUE(reader.RetrieveItem("InstrumentSetup", "Reference_Level", &level));
    EXPECT_EQ(level, -10.5);
    // The file keeps this item in four bytes, yet it is looked up as a bool. The type of the
    // pointer has to suit the item, as with the text, version and time lookups around it.
    bool aligned = false;
    EXPECT_TRUE(reader.RetrieveItem("InstrumentSetup", "Alignment_State", &aligned));
    EXPECT_TRUE(aligned);
    unsigned long ticks = 0;
    EXPECT_TRUE(reader.RetrieveItem("DataFormat", "Ticks_Per_Second", &ticks));
    EXPECT_EQ(ticks, 112000000u);
    WallTime utc;
    EXPECT_TRUE(reader.RetrieveItem("DataFormat", "UTC_Time", &utc));
    EXPECT_EQ(utc, WallTime(2023, 11, 14, 22, 13, 20, 123456789));
    // Starts at 9 because the expected value is 0; a lookup that wrote nothing would otherwise go
    // unnoticed.
    unsigned int type = 9;
    EXPECT_TRUE(reader.RetrieveItem("Channel_Correction", "Channel_Correction_Type", &type));
    EXPECT_EQ(type, 0u) << "LF path";
    ChannelCorrectionTable amplitudes;
    EXPECT_TRUE(reader.RetrieveItem("Channel_Correction", "Amplitude_Table", &amplitudes));
    // The last filled entry is -0.25 * 200 = -50. Entry 200 is the first unused slot and must be
    // zero.
    EXPECT_EQ(amplitudes.values[199], -50.0f);
    EXPECT_EQ(amplitudes.values[200], 0.0f);
}

// Read succeeds on zeros and reports version 0.0.0. Its return value therefore does not show that
// a file is a usable header; the caller also has to look at File_ID.
TEST(OXVVersionedHeaderFile, AllZeroFileReadsWithDefaultsAndEmptyFileId) {
    TempFile f;
    f.Put(std::vector<uint8_t>(16384, 0));
    OXVVersionedHeaderFile reader;
    ASSERT_TRUE(reader.Read(f.file));
    EXPECT_EQ(reader.Version(), VersionTriple(0, 0, 0));
    std::string fileId = "";
    reader.RetrieveItem("FileID", "File_ID", &fileId);
    EXPECT_EQ(fileId, "") << "a playback must reject this file";
    double sampleRate = 0;
    EXPECT_FALSE(reader.RetrieveItem("DataFormat", "Sample_Rate", &sampleRate)) << "no cluster was read";
}

// Only the version bytes change; the data of a 1.2.0 header stay in place. An item is thus
// reported missing because of the file's version, not because its bytes are empty.
TEST(OXVVersionedHeaderFile, OlderFilesLackTheirNewerItems) {
    FakeDevice device;
    std::vector<uint8_t> bytes = WrittenHeader(device, 1);

    // Each flag says whether the lookup must succeed. Version 1.1 adds the nomenclature and UTC
    // time, and 1.2 adds the time source and the two start items.
    struct Case {
        uint8_t minor;
        bool nomenclature, utc, refSource, start;
    };
    for (const Case& c : {Case{0, false, false, false, false}, Case{1, true, true, false, false},
                          Case{2, true, true, true, true}}) {
        bytes[516] = 1;
        // Bytes 516 and 517 hold the major and minor number of the format version.
        bytes[517] = c.minor;
        TempFile f;
        f.Put(bytes);
        OXVVersionedHeaderFile reader;
        ASSERT_TRUE(reader.Read(f.file));
        std::string text = "unchanged";
        EXPECT_EQ(reader.RetrieveItem("VersionInfo", "Device_Nomenclature", &text), c.nomenclature);
        WallTime wall;
        EXPECT_EQ(reader.RetrieveItem("DataFormat", "UTC_Time", &wall), c.utc);
        unsigned int source = 0;
        EXPECT_EQ(reader.RetrieveItem("DataFormat", "RefTime_Source", &source), c.refSource);
        unsigned long stamp = 0;
        EXPECT_EQ(reader.RetrieveItem("DataFormat", "Start_Timestamp", &stamp), c.start);
        EXPECT_EQ(reader.RetrieveItem("DataFormat", "Start_WallTime", &wall), c.start);

        // Items every version holds read the same whatever the file's version.
        EXPECT_TRUE(reader.RetrieveItem("VersionInfo", "Device_SN", &text));
        EXPECT_EQ(text, "B012345");
        unsigned long ticks = 0;
        EXPECT_TRUE(reader.RetrieveItem("DataFormat", "Ticks_Per_Second", &ticks));
        EXPECT_EQ(ticks, 112000000u);
        unsigned int entries = 0;
        EXPECT_TRUE(reader.RetrieveItem("Channel_Correction", "Number_Table_Entries", &entries));
        EXPECT_EQ(entries, 200u);
    }
}

TEST(OXVVersionedHeaderFile, ShortOrDamagedFilesAreRefused) {
    FakeDevice device;
    const std::vector<uint8_t> good = WrittenHeader(device, 1);
    // The sizes sit around the limits: 519 cuts off the last byte of the format version, 520 ends
    // right after it, and 16383 lacks a single byte of the whole header.
    for (size_t size : {0u, 100u, 519u, 520u, 4096u, 16383u}) {
        TempFile f;
        f.Put(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)));
        OXVVersionedHeaderFile reader;
        EXPECT_FALSE(reader.Read(f.file)) << size << " bytes";
    }

    std::vector<uint8_t> damaged = good;
    // One more than the 501 slots. Read must refuse such a count, since using it as a table length
    // would run past the table.
    const uint32_t tooMany = 502;
    std::memcpy(&damaged[4352], &tooMany, 4);
    TempFile f;
    f.Put(damaged);
    OXVVersionedHeaderFile reader;
    EXPECT_FALSE(reader.Read(f.file)) << "more table entries than a table holds";

    // A File_ID without terminator reads as its whole field.
    damaged = good;
    std::memset(&damaged[0], 'A', 512);
    TempFile g;
    g.Put(damaged);
    OXVVersionedHeaderFile reader2;
    ASSERT_TRUE(reader2.Read(g.file));
    std::string fileId;
    EXPECT_TRUE(reader2.RetrieveItem("FileID", "File_ID", &fileId));
    EXPECT_EQ(fileId, std::string(512, 'A'));
}

// The start items take 8 + 28 = 36 bytes, from 2184 up to 2220. The expected file is the first
// version with those bytes replaced, so any other changed byte fails the comparison.
TEST(OXVVersionedHeaderFile, WriteFinalValuesPatchesOnlyTheStartItems) {
    FakeDevice device;
    OXVVersionedHeaderFile header(&device);
    header.UpdateContents();
    TempFile f;
    ASSERT_TRUE(header.Write(f.file));
    std::vector<uint8_t> expected = f.Bytes();
    const std::vector<uint8_t> frames(1000, 0xAB);  // data after the header stay as they are
    std::fseek(f.file, 0, SEEK_END);
    std::fwrite(frames.data(), 1, frames.size(), f.file);

    const WallTime start(2024, 6, 30, 12, 34, 56, 999999999);
    // The stream stands at the end of the appended data, so the method must find the header
    // offsets itself. The stamp has eight different bytes, which exposes a wrong order or a lost
    // half.
    ASSERT_TRUE(header.WriteFinalValues(f.file, 0x0102030405060708ull, &start));
    const uint64_t stamp = 0x0102030405060708ull;
    std::memcpy(&expected[2184], &stamp, 8);
    const uint32_t wall[] = {2024, 6, 30, 12, 34, 56, 999999999};
    std::memcpy(&expected[2192], wall, 28);
    expected.insert(expected.end(), frames.begin(), frames.end());
    EXPECT_EQ(f.Bytes(), expected);

    // Both pointers are required: a null time or a null file gives false.
    EXPECT_FALSE(header.WriteFinalValues(f.file, 1, nullptr));
    EXPECT_FALSE(header.WriteFinalValues(nullptr, 1, &start));
}

// The fill asks the device in a set order and stops at the first failure. Each row brackets that
// point: the item before the failing getter must be in the file and the one after it must not.
TEST(OXVVersionedHeaderFile, FailingGetterStopsTheFillWithItsStatus) {
    const struct {
        const char* getter;
        const char* setBefore;  // an item the fill sets before that getter
        const char* notYetSet;  // an item the fill would set after it
    } cases[] = {
        {"GetReferenceLevel", "Device_SN", "Reference_Level"},
        {"GetCenterFreq", "Reference_Level", "RF_Center_Frequency"},
        {"GetTriggerMode", "Freq_Ref_State", "Trigger_Mode"},
        {"GetTriggerSource", "Trigger_Mode", "Trigger_Source"},
        {"GetTriggerTransition", "Trigger_Source", "Trigger_Transition"},
        {"GetIFPowerTriggerLevel", "Trigger_Transition", "Trigger_Level"},
        {"GetCenterFrequencyAtSampledIF", "Trigger_Level", "Center_IF_Frequency"},
    };
    for (const auto& c : cases) {
        FakeDevice device;
        device.failing = c.getter;
        // Any nonzero status would do. It must arrive unchanged as the thrown ReturnStatus.
        device.failStatus = 1209;
        OXVVersionedHeaderFile header(&device);
        try {
            header.UpdateContents();
            ADD_FAILURE() << c.getter << ": no status thrown";
        } catch (ReturnStatus status) {
            EXPECT_EQ(status, 1209) << c.getter;
        }
        TempFile f;
        // A fill that broke off leaves a header that can still be written, with the items set so
        // far and defaults for the rest.
        ASSERT_TRUE(header.Write(f.file));
        const std::vector<uint8_t> b = f.Bytes();
        EXPECT_EQ(TextAt(b, 532, 64), "B012345") << c.getter;
        // An item not named here falls through to 2076, so a new row in the table above needs its
        // own line here.
        auto offsetOf = [](const std::string& item) -> size_t {
            if (item == "Device_SN") return 532;
            if (item == "Reference_Level") return 1024;
            if (item == "RF_Center_Frequency") return 1032;
            if (item == "Freq_Ref_State") return 1052;
            if (item == "Trigger_Mode") return 1056;
            if (item == "Trigger_Source") return 1060;
            if (item == "Trigger_Transition") return 1064;
            if (item == "Trigger_Level") return 1068;
            return 2076;  // Center_IF_Frequency
        };
        // Eight bytes cover a double, and for a 4-byte item also what follows it. With
        // GetTriggerMode failing, 1056 to 1064 spans mode and source; both must be zero, as the
        // source is fetched later.
        EXPECT_FALSE(AllZero(b, offsetOf(c.setBefore), offsetOf(c.setBefore) + 8)) << c.getter;
        EXPECT_TRUE(AllZero(b, offsetOf(c.notYetSet), offsetOf(c.notYetSet) + 8)) << c.getter;
        EXPECT_EQ(At<uint32_t>(b, 4352), 0u) << "the tables come last";
    }
}

// File_ID is set before the device is needed, so it is there even though the fill throws for lack
// of one.
TEST(OXVVersionedHeaderFile, FillWithoutADeviceOrWithABadVersionText) {
    OXVVersionedHeaderFile noDevice;
    EXPECT_THROW(noDevice.UpdateContents(), ReturnStatus);
    std::string fileId;
    EXPECT_TRUE(noDevice.RetrieveItem("FileID", "File_ID", &fileId));
    EXPECT_EQ(fileId, "Velmorant OXV100 Data File");

    FakeDevice device;
    device.firmware = "";  // the getter failed
    OXVVersionedHeaderFile header(&device);
    try {
        header.UpdateContents();
        ADD_FAILURE() << "no status thrown";
    } catch (ReturnStatus status) {
        // The fake device reports success throughout, so this status comes from the fill itself
        // when a version text cannot be parsed.
        EXPECT_EQ(status, 3004);
    }
}

TEST(OXVVersionedHeaderFile, TooLongSerialFailsTheWriteButKeepsTheLayout) {
    FakeDevice device;
    // One character more than the 64 bytes of the field, from 532 to 596. The fill accepts it; the
    // write is what reports it.
    device.serial = std::string(65, 'S');
    OXVVersionedHeaderFile header(&device);
    header.UpdateContents();
    TempFile f;
    EXPECT_FALSE(header.Write(f.file));
    const std::vector<uint8_t> b = f.Bytes();
    ASSERT_EQ(b.size(), 16384u) << "data written after the header stay at their offset";
    // The text that does not fit is left out altogether, not cut to 64 characters, and the items
    // after it are still written at their places.
    EXPECT_TRUE(AllZero(b, 532, 596));
    EXPECT_EQ(TextAt(b, 596, 32), "OXV210X");
    EXPECT_EQ(At<double>(b, 1032), 2.4e9);
}

// One header object goes through all the fills, so the steps build on each other and their order
// matters.
TEST(OXVVersionedHeaderFile, ChannelCorrectionTables) {
    auto entries = [](OXVVersionedHeaderFile& h) {
        // A start value outside the valid counts, so that a failed lookup is not mistaken for an
        // empty table.
        unsigned int n = 999;
        h.RetrieveItem("Channel_Correction", "Number_Table_Entries", &n);
        return n;
    };
    auto table = [](OXVVersionedHeaderFile& h, const char* name) {
        ChannelCorrectionTable t;
        h.RetrieveItem("Channel_Correction", name, &t);
        return t;
    };

    FakeDevice device;
    OXVVersionedHeaderFile header(&device);
    header.UpdateContents();
    EXPECT_EQ(entries(header), 200u);

    // Disabled: the cluster keeps what an earlier fill put there.
    device.correctionEnabled = false;
    // Lengths other than 200, so a fill that ignored the disabled state would show up as 5.
    device.freqEntries = device.amplEntries = device.phaseEntries = 5;
    header.UpdateContents();
    EXPECT_EQ(entries(header), 200u);

    // Tables that cannot be fetched are recorded as empty.
    device.correctionEnabled = true;
    device.tablesThrow = true;
    header.UpdateContents();
    EXPECT_EQ(entries(header), 0u);
    EXPECT_EQ(table(header, "Frequency_Table"), ChannelCorrectionTable());
    EXPECT_EQ(table(header, "Phase_Table"), ChannelCorrectionTable());

    // Lengths that differ: the count is what all three hold.
    device.tablesThrow = false;
    device.freqEntries = 10;
    device.amplEntries = 8;
    device.phaseEntries = 9;
    header.UpdateContents();
    // The smallest of 10, 8 and 9. Index 7 is the last entry kept, 1e6 * 8; index 8 must be zero
    // although the device supplied 9e6 there.
    EXPECT_EQ(entries(header), 8u);
    EXPECT_EQ(table(header, "Frequency_Table").values[7], 8e6f);
    EXPECT_EQ(table(header, "Frequency_Table").values[8], 0.0f);

    // More than a table holds: the first 501.
    device.freqEntries = device.amplEntries = device.phaseEntries = 600;
    header.UpdateContents();
    EXPECT_EQ(entries(header), 501u);
    // The last slot holds the device's entry 500, which is 0.5 * 501.
    EXPECT_EQ(table(header, "Phase_Table").values[500], 250.5f);

    // None at all.
    device.freqEntries = device.amplEntries = device.phaseEntries = 0;
    header.UpdateContents();
    EXPECT_EQ(entries(header), 0u);
    EXPECT_EQ(table(header, "Amplitude_Table"), ChannelCorrectionTable());
}

// The helper turns an output pointer plus status into a plain return value: status 0 gives the
// value, and another status is thrown as a ReturnStatus.
TEST(OXVVersionedHeaderFile, GetSingleAPIValue) {
    EXPECT_EQ(OXVVersionedHeaderFile::GetSingleAPIValue<double>([](double* v) {
                  *v = 2.5;
                  return ReturnStatus{0};
              }),
              2.5);
    EXPECT_THROW(OXVVersionedHeaderFile::GetSingleAPIValue<double>([](double*) { return ReturnStatus{101}; }),
                 ReturnStatus);
}
