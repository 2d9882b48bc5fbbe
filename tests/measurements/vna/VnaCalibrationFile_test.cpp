// The user-calibration file against a hand-built image, damaged files, the registry's
// handles, and the one-port calibration data.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "measurements/vna/VNACalibration.h"
#include "measurements/vna/VNAOnePortCalData.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

namespace {

using namespace OXV_API;

// A little-endian image written field by field, independent of the writer.
struct Image {
    std::vector<std::uint8_t> b;
    // T must be trivially copyable and at most 8 bytes wide, because its bits pass through a
    // 64-bit integer. Copying with memcpy keeps the exact bit pattern of a double.
    template <typename T>
    void Put(T v) {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            std::uint64_t u = 0;
            std::memcpy(&u, &v, sizeof(T));
            // The low byte goes out first: 4480 is 0x1180, so it is stored as 80 11 00 00.
            b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        }
    }
    // Strings carry no length, just a closing zero byte, so an empty string still takes one byte
    // in the image.
    void Str(const char* s) {
        b.insert(b.end(), s, s + std::strlen(s));
        b.push_back(0);
    }
};

// Offsets of the counts in the image below (recorded while building it).
struct Offsets {
    // Byte positions of the 32-bit counts, so that a test can overwrite one count and leave the
    // rest of the image intact. The last member, end, is the total size, one past the final id.
    std::size_t freqCount, realRows, realCols, imagRows, imagCols, idCount, end;
};

// Builds a valid record of 1383 bytes with two frequencies, 3 by 2 matrices and three ids. The
// order of the Put and Str calls is the file layout itself, so moving one shifts every later
// field.
Image HandBuilt(Offsets& o) {
    Image im;
    im.Put<std::int64_t>(1700000000);
    im.Str("1.2.3");
    im.Str("OXV-200");
    im.Str("B0123");
    im.Put<std::int32_t>(1);      // source power level
    im.Put<std::int32_t>(1);      // custom
    im.Put<std::uint8_t>(7);      // flag
    im.Str("");                   // user
    im.Str("bench notes");
    im.Put<std::int32_t>(2);      // custom frequency count
    // Each kit value equals 100 plus its logical index, which exposes a swap of the two blocks:
    // 107 to 113 are stored ahead of 100 to 106, yet the short standard must read back as starting
    // at 100.
    for (int i = 7; i < 14; ++i) im.Put<double>(100.0 + i);  // open standard first
    for (int i = 0; i < 7; ++i) im.Put<double>(100.0 + i);
    im.Put<double>(114.0);
    // The cast keeps the product modulo 256, so byte 1023 holds 7161 mod 256 = 249. Varying bytes
    // reveal a shifted or truncated tail, which a constant fill would hide.
    for (int i = 0; i < 1024; ++i) im.Put<std::uint8_t>(static_cast<std::uint8_t>(i * 7));
    im.Put<double>(31.5);         // temperature
    im.Put<double>(40e6);
    im.Put<std::int32_t>(4480);
    im.Put<double>(-10.0);
    im.Put<double>(-5.0);
    im.Put<std::uint8_t>(1);      // pre-amplifier
    // Taken just before the count is appended, so the offset points at its first byte. The strings
    // and single bytes ahead of it make this 1235, which is not a multiple of four.
    o.freqCount = im.b.size();
    im.Put<std::int32_t>(2);
    im.Put<double>(1e8);
    im.Put<double>(2e8);
    o.realRows = im.b.size();
    im.Put<std::int32_t>(3);
    o.realCols = im.b.size();
    im.Put<std::int32_t>(2);
    // Values are laid out row by row: element [2][1] is number 2 * 2 + 1 = 5 and holds 0.5.
    for (int i = 0; i < 6; ++i) im.Put<double>(0.1 * i);
    o.imagRows = im.b.size();
    im.Put<std::int32_t>(3);
    o.imagCols = im.b.size();
    im.Put<std::int32_t>(2);
    // Negated so that exchanging the real and imaginary blocks would show; element [1][0] is
    // number 2 and holds -0.2.
    for (int i = 0; i < 6; ++i) im.Put<double>(-0.1 * i);
    o.idCount = im.b.size();
    im.Put<std::int32_t>(3);
    for (int i = 0; i < 3; ++i) im.Put<std::int32_t>(i);
    o.end = im.b.size();
    return im;
}

class CalibrationFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name in the path gives each test of this fixture its own directory, so tests
        // running side by side don't remove each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("vna_cal_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string p = (dir / name).string();
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the caller gets the path to read.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::filesystem::path dir;
};

TEST_F(CalibrationFile, HandBuiltImageEqualsTheWrittenFileAndReadsBackEveryField) {
    Offsets o{};
    const Image im = HandBuilt(o);
    cVNACalibration cal;
    // An ASSERT, since the field checks below mean nothing if the read failed.
    ASSERT_EQ(cal.readFile(Write("in.cal", im.b)), 0);
    EXPECT_EQ(cal.header.creationTime, 1700000000);
    EXPECT_EQ(cal.header.softwareVersion, "1.2.3");
    EXPECT_EQ(cal.header.nomenclature, "OXV-200");
    EXPECT_EQ(cal.header.serialNumber, "B0123");
    EXPECT_EQ(cal.header.sourcePowerLevel, 1);
    EXPECT_EQ(cal.header.calibrationType, 1);
    EXPECT_EQ(cal.header.flag, 7);
    EXPECT_EQ(cal.header.user, "");
    EXPECT_EQ(cal.header.notes, "bench notes");
    EXPECT_EQ(cal.header.customFrequencyCount, 2);
    EXPECT_EQ(cal.data.kit.shortOffsetDelay, 100.0);
    EXPECT_EQ(cal.data.kit.openOffsetDelay, 107.0);
    EXPECT_EQ(cal.data.kit.openL3, 113.0);
    EXPECT_EQ(cal.data.kit.extra, 114.0);
    EXPECT_EQ(cal.data.kit.tail[1023], static_cast<std::uint8_t>(1023 * 7));
    EXPECT_EQ(cal.data.raw.temperature, 31.5);
    // No byte in the image stands for this flag; a successful read has to set it along with the
    // temperature.
    EXPECT_TRUE(cal.data.raw.temperatureValid);
    EXPECT_EQ(cal.data.hwConfig.acquisitionParameter, 40e6);
    EXPECT_EQ(cal.data.hwConfig.ifSamplesPerFreq, 4480);
    EXPECT_EQ(cal.data.hwConfig.referenceLevel, -10.0);
    EXPECT_EQ(cal.data.hwConfig.tgOutputLevel, -5.0);
    EXPECT_TRUE(cal.data.hwConfig.preamp);
    // The image has no field for automatic attenuation or for the attenuation value below, so both
    // must come out as false and zero.
    EXPECT_FALSE(cal.data.hwConfig.autoAttenuation);
    EXPECT_EQ(cal.data.hwConfig.rfAttenuation, 0.0);
    // Sizes are asserted before elements are indexed, so a short array ends the test instead of
    // being read out of bounds.
    ASSERT_EQ(cal.data.raw.frequencies.GetSize(), 2);
    EXPECT_EQ(cal.data.raw.frequencies[1], 2e8);
    ASSERT_EQ(cal.data.raw.real.GetRows(), 3);
    EXPECT_DOUBLE_EQ(cal.data.raw.real[2][1], 0.5);
    EXPECT_DOUBLE_EQ(cal.data.raw.imaginary[1][0], -0.2);
    ASSERT_EQ(cal.data.raw.standardIds.size(), 3u);
    EXPECT_EQ(cal.data.raw.standardIds[2], VNA1P_LOAD);
    // Reading fills standardIds with three entries but leaves this separate counter at zero.
    EXPECT_EQ(cal.numStandards, 0u);

    // Written back byte for byte, through the file.
    const std::string out = (dir / "out.cal").string();
    ASSERT_EQ(cal.writeFile(out), 0);
    std::ifstream f(out, std::ios::binary);
    // The extra parentheses around the first argument stop the line from being parsed as a
    // function declaration. Stream buffer iterators also keep whitespace bytes, which formatted
    // extraction would skip.
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Comparing whole images also covers the fields not checked one by one above, such as the
    // middle kit values and most of the tail.
    EXPECT_EQ(written, im.b);
}

TEST_F(CalibrationFile, DamagedFilesReadAs3004AndExtraBytesAreIgnored) {
    Offsets o{};
    const Image im = HandBuilt(o);
    // Tries each proper prefix, from the empty buffer to one byte short, so the cut falls inside
    // every field and on every boundary between fields.
    for (std::size_t cut = 0; cut < o.end; ++cut) {
        cVNACalibration cal;
        const std::vector<std::uint8_t> shorter(im.b.begin(), im.b.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_EQ(cal.Deserialize(shorter.data(), shorter.size()), 3004) << "cut at " << cut;
        // From a cut of 8 bytes on, the creation time itself is readable, so a zero here shows
        // that fields are not handed over until the entire record has been accepted.
        EXPECT_EQ(cal.header.creationTime, 0) << "a failed read leaves the calibration unchanged";
    }
    for (std::size_t at : {o.freqCount, o.realRows, o.realCols, o.imagRows, o.imagCols, o.idCount}) {
        // Zero, negative, slightly too large and extreme counts. The true counts are 2 or 3, so 4
        // is wrong at each offset; as an id count it would need 16 bytes where 12 remain. The
        // extremes would overflow a 32-bit size calculation.
        for (std::int32_t bad : {0, -1, 4, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000)}) {
            std::vector<std::uint8_t> b = im.b;
            // Copied bytewise because the offsets are not aligned for a 32-bit access.
            std::memcpy(&b[at], &bad, 4);
            cVNACalibration cal;
            EXPECT_EQ(cal.Deserialize(b.data(), b.size()), 3004) << "offset " << at << " value " << bad;
        }
    }
    std::vector<std::uint8_t> badId = im.b;
    const std::int32_t three = 3;
    // The last four bytes are the final id. Its length stays right, so the rejection must come
    // from the value 3, one above the ids 0 to 2 in the good image.
    std::memcpy(&badId[o.end - 4], &three, 4);
    cVNACalibration cal;
    EXPECT_EQ(cal.Deserialize(badId.data(), badId.size()), 3004);

    std::vector<std::uint8_t> longer = im.b;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    // The same object has just failed a Deserialize, so this also shows that a rejected record
    // does not spoil a later read.
    EXPECT_EQ(cal.readFile(Write("longer.cal", longer)), 0);
    // Code 3003 reports a file that cannot be opened, as opposed to 3004 for one whose contents
    // are bad.
    EXPECT_EQ(cal.readFile((dir / "missing.cal").string()), 3003);
    // Missing parent directories are not created by a save; it fails instead.
    EXPECT_EQ(cal.writeFile((dir / "no" / "such" / "dir.cal").string()), 3003);
}

// A calibration of `points` frequencies whose record is well beyond 4096 bytes for 100 points.
cVNACalibration WithPoints(int points) {
    cVNACalibration cal;
    cal.header.notes = "large";
    cal.data.raw.frequencies.Resize(points);
    cal.data.raw.real.Resize(3, points);
    cal.data.raw.imaginary.Resize(3, points);
    for (int i = 0; i < points; ++i) {
        cal.data.raw.frequencies[i] = 1e8 + 1e6 * i;
        for (int r = 0; r < 3; ++r) cal.data.raw.real[r][i] = cal.data.raw.imaginary[r][i] = 0.25 * r;
    }
    cal.data.raw.standardIds = {VNA1P_OPEN, VNA1P_SHORT, VNA1P_LOAD};
    return cal;
}

TEST(CalibrationFileSafety, AFailedSaveKeepsTheOldFileAndALinkIsReplacedNotFollowed) {
    oxv_test::TempDir dir;
    Offsets o{};
    const Image im = HandBuilt(o);
    const std::string good(im.b.begin(), im.b.end());
    const auto path = dir.path() / "user.cal";
    oxv_test::WriteFileBytes(path, good);

    const cVNACalibration large = WithPoints(100);
    ASSERT_GT(large.Serialize().size(), 4096u);
    {
        // The limit makes the write fail partway, after the file could be created. It must end
        // with this block, or the later save through the link would fail too.
        oxv_test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        // A write that breaks off gives 3004, unlike the 3003 for a target that cannot be opened.
        EXPECT_EQ(large.writeFile(path.string()), 3004);
    }
    EXPECT_EQ(oxv_test::ReadFileBytes(path), good);
    // Counts directory entries, so it has to run before victim.txt and the link are added.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

    // A link at the target: the file it points to stays as it was.
    const auto victim = dir.path() / "victim.txt";
    oxv_test::WriteFileBytes(victim, "keep");
    const auto link = dir.path() / "link.cal";
    std::filesystem::create_symlink(victim, link);
    ASSERT_EQ(large.writeFile(link.string()), 0);
    EXPECT_EQ(oxv_test::ReadFileBytes(victim), "keep");
    // The save puts a regular file under the link's own name, which is why the victim keeps its
    // contents.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    cVNACalibration back;
    ASSERT_EQ(back.readFile(link.string()), 0);
    EXPECT_EQ(back.data.raw.frequencies.GetSize(), 100);
}

TEST(CalibrationFileSafety, OnlyRegularFilesAreReadAndOnlyAsFarAsTheRecordReaches) {
    oxv_test::TempDir dir;
    const auto fifo = dir.path() / "fifo.cal";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    // Three paths that exist but are not regular files. A plain open of a FIFO would wait for a
    // writer, and /dev/zero has no end, so a reader without the check could hang here.
    for (const std::string& path : {fifo.string(), dir.path().string(), std::string("/dev/zero")}) {
        cVNACalibration cal;
        EXPECT_EQ(cal.readFile(path), 3003) << path;
    }

    // A good record followed by a large hole: the reader stops near the record's end.
    Offsets o{};
    const Image im = HandBuilt(o);
    const auto path = dir.path() / "padded.cal";
    oxv_test::WriteFileBytes(path, std::string(im.b.begin(), im.b.end()));
    // Grows the file to 256 MiB without writing data; the added range reads as zeros.
    std::filesystem::resize_file(path, 256u << 20);
    const std::uint64_t before = oxv_test::BytesReadByProcess();
    cVNACalibration cal;
    EXPECT_EQ(cal.readFile(path.string()), 0);
    // The counter covers the whole process, hence a difference and a generous bound: 4 MiB against
    // a record of 1383 bytes, yet far below the 256 MiB file.
    EXPECT_LT(oxv_test::BytesReadByProcess() - before, 4u << 20);
    EXPECT_EQ(cal.header.notes, "bench notes");
}

TEST(CalibrationRegistry, HandlesAreLookedUpNeverDereferencedAndSharedWhileInUse) {
    std::uint64_t h = VNACalibrationControl::createCalibration();
    ASSERT_NE(h, 0u);
    // Keeps a shared reference for the rest of the test, so the object can outlive its registry
    // entry.
    std::shared_ptr<cVNACalibration> inUse = VNACalibrationControl::useCalibration(h);
    ASSERT_NE(inUse, nullptr);
    inUse->header.user = "kept";
    EXPECT_EQ(VNACalibrationControl::useCalibration(0), nullptr);
    // An arbitrary number must simply not be found; using it as an address would crash.
    EXPECT_EQ(VNACalibrationControl::useCalibration(0xDEADBEEF12345678ull), nullptr);
    // Saved because destroyCalibration takes the handle by reference and sets it to zero.
    const std::uint64_t old = h;
    VNACalibrationControl::destroyCalibration(h);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(VNACalibrationControl::useCalibration(old), nullptr);
    EXPECT_EQ(inUse->header.user, "kept");  // the holder's copy stays alive
    VNACalibrationControl::destroyCalibration(h);  // 0: nothing
    // The old value is no longer registered. Destroying it again has no object to release but
    // still clears the caller's variable.
    std::uint64_t unknown = old;
    VNACalibrationControl::destroyCalibration(unknown);
    EXPECT_EQ(unknown, 0u);
}

// Band edges as the hardware model would insert them: none, the list unchanged.
class NoBandEdges : public VnaDevicePort {
public:
    double GetTgLoTuningResolution() override { return 1e5; }
    double RoundTgFreqForVNA(double f) override { return f; }
    // Copies the n input frequencies one to one, so the calibration data keeps the three points
    // the test supplies.
    ReturnStatus VNAOnePortInsertBandEdgeCalFreqs(std::int32_t n, const double* f, DSPL::VecReal64& out) override {
        out.Resize(n);
        for (int i = 0; i < n; ++i) out[i] = f[i];
        return 0;
    }
    ReturnStatus GetVNAFreqBandRange(DSPL::MatReal64&) override { return 0; }
    ReturnStatus GetVNAHwSourcePowerLevelSettings(VNASrcPowerLevel, VNASrcPowerLevelHwSettings&) override { return 0; }
    // Differs from the 25 and 26 degrees passed with the measurements, so a temperature taken from
    // the port would be noticed.
    double ReadTemp() override { return 30.0; }
    ReturnStatus VNAGetMinMaxFreq(double&, double&) override { return 0; }
    ReturnStatus VNAStartAcquisitions(DSPL::VecReal64&, int) override { return 0; }
    ReturnStatus VNACancelAcquisitions() override { return 0; }
    ReturnStatus VNAComputeVnaResult(std::uint16_t&, double&, double&, DSPL::Cplx64&) override { return 3014; }
    ReturnStatus VNAGetNumResultsInQueue(std::uint32_t& c) override { c = 0; return 0; }
    ReturnStatus SetHwConfiguration(const VNA_OnePortCal_HwConfig&) override { return 0; }
    ReturnStatus UnSelectVNAPath() override { return 0; }
    void GetIdentity(std::string&, std::string&, std::string&) override {}
    // The query itself succeeds and reports no valid factory calibration; the factory getters
    // below match that by returning an error.
    ReturnStatus FactoryCalIsValid(VNASrcPowerLevel, bool& v) override { v = false; return 0; }
    ReturnStatus FactoryCalGetData(VNASrcPowerLevel, DSPL::VecReal64&, DSPL::MatReal64&, DSPL::MatReal64&,
                                   DSPL::MatReal64&) override { return 9901; }
    ReturnStatus FactoryCalGetKit(VNA_OnePortCal_CalKitInfo&) override { return 9901; }
    ReturnStatus FactoryCalGetHwConfig(VNA_OnePortCal_HwConfig&, VNASrcPowerLevel) override { return 9901; }
};

TEST(OnePortCalData, PaddingKitScalingAndStandardRows) {
    DSPL::VecReal64 in(2), out;
    in[0] = 1.05e6;
    in[1] = 1.6e6;
    // Each input gets three 0.1 MHz grid points on either side. 1.05 stands in for 1.1, which is
    // absent from the result, and 1.3 and 1.4 belong to both groups but appear once, so 7 + 7 - 2
    // = 12 points.
    VNAOnePortCalData::VNAOnePortGetCalPaddedFreqs(out, in, 0.0, 10e6);
    const double expected[] = {0.8, 0.9, 1.0, 1.05, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9};
    ASSERT_EQ(out.GetSize(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(out[i], expected[i] * 1e6, 1e-6) << i;

    // above 2^31 Hz: the grid points follow each frequency, in increasing order
    in[0] = 2.5e9;
    in[1] = 3.0e9;
    VNAOnePortCalData::VNAOnePortGetCalPaddedFreqs(out, in, 0.0, 4e9);
    const double high[] = {2499.7, 2499.8, 2499.9, 2500, 2500.1, 2500.2, 2500.3,
                           2999.7, 2999.8, 2999.9, 3000, 3000.1, 3000.2, 3000.3};
    // The two groups lie far apart here and share no point, so all 7 + 7 remain.
    ASSERT_EQ(out.GetSize(), 14);
    // Looser than the 1e-6 above because neighbouring doubles near 3e9 are already about 5e-7
    // apart.
    for (int i = 0; i < 14; ++i) EXPECT_NEAR(out[i], high[i] * 1e6, 1e-3) << i;

    VNAOnePortCalData cal;
    VNA_OnePortCal_Data init;
    init.kit.openL0 = 10.0;  // C0 in 1e-15 F
    init.raw.frequencies.Resize(3);
    for (int i = 0; i < 3; ++i) init.raw.frequencies[i] = 1e8 * (i + 1);
    // Row numbers follow this list: open is row 0 and short is row 1. Load has no row, so its data
    // is refused below.
    init.raw.standardIds = {VNA1P_OPEN, VNA1P_SHORT};
    EXPECT_EQ(cal.SetCalibInitData(init), 3004) << "no hardware model bound";
    NoBandEdges port;
    // Must come before SetCalibInitData, which fails with 3004 until a port is bound.
    cal.Initialize(&port);
    ASSERT_EQ(cal.SetCalibInitData(init), 0);
    // 10 units of 1e-15 F become 1e-14 F, showing that the kit model holds scaled values.
    EXPECT_DOUBLE_EQ(cal.KitModel().m_calKitInfo.m_openC0, 1e-14);
    EXPECT_FALSE(cal.IsValid());

    const double re[3] = {1, 2, 3}, im[3] = {4, 5, 6};
    EXPECT_EQ(cal.SetCalibData(VNA1P_LOAD, 3, re, im, 25.0), 302) << "two standards: no row 2";
    EXPECT_EQ(cal.SetCalibData(VNA1P_OPEN, 2, re, im, 25.0), 302) << "count differs";
    EXPECT_EQ(cal.SetCalibData(VNA1P_OPEN, 3, nullptr, im, 25.0), 302);
    ASSERT_EQ(cal.SetCalibData(VNA1P_OPEN, 3, re, im, 25.0), 0);
    EXPECT_FALSE(cal.IsValid());
    // The arrays are passed in swapped order, so row 1 has real parts 4, 5, 6 and differs from row
    // 0.
    ASSERT_EQ(cal.SetCalibData(VNA1P_SHORT, 3, im, re, 26.0), 0);
    // Validity needs data for both listed standards; after the open alone it was still false.
    EXPECT_TRUE(cal.IsValid());
    EXPECT_EQ(cal.Raw().real[1][2], 6.0);
    double t = 0;
    cal.GetCalTemperature(t);
    // The temperature of the latest accepted measurement is reported, not the first one (25) or
    // the mean (25.5).
    EXPECT_EQ(t, 26.0);
    EXPECT_FALSE(VNAOnePortCalData().IsValid());
}

}  // namespace
