// Storage of the compact calibration constants: the checked buffer reader, the block and file
// operations of the base, and every constant's reaction to blocks that do not fit their format.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "dspl/infra/Matrix.h"
#include "oxv100/Calib100Bench.h"
#include "oxv100/calibration/CalibBuffer.h"

using namespace cal100test;
using OXV100_API::CalibBufferReader;

TEST(CalibBufferReader, RangesMustLieInsideTheBuffer) {
    // The integer is at offset 0, the float at 4 and the double at 8, so the values fill the
    // buffer exactly.
    const Bytes buffer = LE().i32(7).f32(1.5f).f64(-2.25).b;  // 16 bytes
    const CalibBufferReader in(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    struct Case {
        std::int64_t offset, count, size;
        bool fits;
    };
    // An empty range at the very end fits, while four bytes from offset 13 would end at 17. The
    // large counts need care with overflow: INT32_MAX * 8 wraps to -8 in 32 bits, and INT64_MAX /
    // 2 * 4 wraps even in 64 bits, so a plain product would look small enough.
    const Case cases[] = {
        {0, 4, 4, true},        {8, 1, 8, true},        {16, 0, 4, true},   {13, 1, 4, false},
        {-4, 1, 4, false},      {0, -1, 4, false},      {0, 5, 4, false},   {INT32_MAX, 1, 1, false},
        {4, INT32_MAX, 8, false}, {0, INT64_MAX / 2, 4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in.Fits(c.offset, c.count, c.size), c.fits) << c.offset << " " << c.count << " " << c.size;
    }
    std::int32_t version = 0;
    std::vector<float> f{9.0f};
    std::vector<double> d;
    EXPECT_TRUE(in.Int32At(0, version));
    EXPECT_EQ(version, 7);
    EXPECT_TRUE(in.Floats(4, 1, f));
    EXPECT_EQ(f, std::vector<float>{1.5f});
    EXPECT_TRUE(in.Doubles(8, 1, d));
    EXPECT_EQ(d, std::vector<double>{-2.25});
    // A refused read leaves the output as it was.
    EXPECT_FALSE(in.Floats(12, 2, f));
    EXPECT_EQ(f, std::vector<float>{1.5f});
    EXPECT_FALSE(CalibBufferReader(nullptr, 16).Int32At(0, version));
}

TEST(CalibConstantBase, FilesLiveInTheEngineeringDirectory) {
    CalBench b;
    auto& vga = b.set.IFVGA();
    vga.Initialize();
    // A missing file: 3003, nothing changes.
    EXPECT_EQ(vga.FileRead(), 3003);
    EXPECT_FALSE(vga.Valid());
    FillIFVGA(vga);
    EXPECT_EQ(vga.FileWrite(), 0);
    const auto file = b.c.dir.path() / "tn_rfspIFVGACC.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    // A 16-byte header and eight bytes for each of the 32 settings, 272 bytes in all.
    EXPECT_EQ(std::filesystem::file_size(file), 16u + 8u * 32u);

    OXV100_API::CalibrationConstants100 other(*OXV_API::cDataManager::use(), *b.c.hw, b.c.bench.controller);
    auto& copy = other.IFVGA();
    copy.Initialize();
    // A fixed Windows path of this form is redirected to the file of the same name in the
    // engineering directory. The read succeeds only through that mapping, since the file was
    // written to the bench's directory.
    char fixed[] = "c:\\temp\\tn_rfspIFVGACC.bin";
    EXPECT_EQ(copy.FileRead(fixed), 0);
    EXPECT_TRUE(copy.Valid());
    EXPECT_DOUBLE_EQ(copy.Gain_dB(3.0), vga.Gain_dB(3.0));
    // Any other path is used as given.
    const std::string plain = (b.c.dir.path() / "elsewhere.bin").string();
    EXPECT_EQ(vga.FileWrite(const_cast<char*>(plain.c_str())), 0);
    EXPECT_TRUE(std::filesystem::exists(plain));
}

TEST(CalibConstantBase, WriterRefusalStoresNothingAndKeepsValid) {
    CalBench b;
    auto& resp = b.set.IFChanResp();
    // A good file from an earlier save.
    FillIFChanResp(resp);
    ASSERT_EQ(resp.FileWrite(), 0);
    const auto file = b.c.dir.path() / "tn_ifChanRespCC.bin";
    // Opens the file anew on each call, so the later comparison sees what is on disk at that
    // moment.
    const auto readAll = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string good = readAll();
    ASSERT_FALSE(good.empty());

    resp.Initialize();  // no records: nothing to store
    // 3308 is the writer's own refusal, given before anything is sent, so block 6 stays absent
    // from the store.
    EXPECT_EQ(resp.FlashWrite(), 3308);
    EXPECT_FALSE(b.Stored(6).has_value());
    EXPECT_FALSE(resp.Valid());
    EXPECT_EQ(resp.FileWrite(), 3308);
    // The refused save leaves the good file whole, and no temporary file behind.
    EXPECT_EQ(readAll(), good);
    // The default-constructed iterator marks the end, so this counts directory entries. One means
    // that just the earlier good file is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(b.c.dir.path()), {}), 1);
}

TEST(CalibConstantBase, FileReadTakesRegularFilesOnly) {
    CalBench b;
    auto& vga = b.set.IFVGA();
    vga.Initialize();
    const auto fifo = b.c.dir.path() / "fifo.bin";
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO without a writer answers at once instead of blocking; a directory and a device
    // are not constant files either.
    for (std::string path : {fifo.string(), b.c.dir.path().string(), std::string("/dev/zero")}) {
        // The path is a copy for each pass because FileRead takes a char*. /dev/zero never reaches
        // an end of file, so reading it until the end would not finish.
        EXPECT_EQ(vga.FileRead(path.data()), 3003) << path;
    }
    EXPECT_FALSE(vga.Valid());
}

TEST(CalibConstantBase, TransportFailureLeavesTheConstantAtItsDefaults) {
    CalBench b;
    auto& vga = b.set.IFVGA();
    vga.Initialize();
    const ReturnStatus status = vga.FlashRead();  // empty store
    EXPECT_NE(status, 0);
    // 3307 means a block arrived but did not fit its format. With nothing stored, the error has to
    // be the transport's own status, passed through.
    EXPECT_NE(status, 3307);
    EXPECT_FALSE(vga.Valid());
    EXPECT_EQ(vga.Gain_dB(7.0), 7.0);
}

TEST(CalibConstantBase, NormalizationConstantsNeedAnFpgaAbove0_6) {
    struct Rev {
        std::uint8_t major, minor;
        bool writable;
    };
    // Major and minor are compared as a pair: 1.0 is writable although its minor number is below
    // 6, and 0.6 itself is not.
    for (const Rev r : {Rev{0, 6, false}, Rev{0, 7, true}, Rev{1, 0, true}, Rev{0, 0, false}}) {
        CalBench b;
        b.SetFpgaRevision(r.major, r.minor);
        auto& norm = b.set.IFChanRespNorm();
        EXPECT_EQ(norm.IsWritableForNormCalibConstants(), r.writable) << int(r.major) << "." << int(r.minor);
        FillIFChanRespNorm(norm);
        EXPECT_EQ(norm.FlashWrite(), r.writable ? 0 : 102);
        // The status alone does not show that the write was held back, so the store is checked for
        // the block as well.
        EXPECT_EQ(b.Stored(8).has_value(), r.writable);

        auto& gainNorm = b.set.RFPathGainNorm();
        gainNorm.Initialize();
        DSPL::MatReal32 m(3, 2);
        for (int i = 0; i < 3; ++i) m[i][0] = m[i][1] = 1.0f;
        ASSERT_EQ(gainNorm.SetCalibData(m), 0);
        EXPECT_EQ(gainNorm.FlashWrite(), r.writable ? 0 : 102);
        EXPECT_EQ(b.Stored(7).has_value(), r.writable);
    }
}

TEST(CalibConstantBase, ValidButDisabledIsNotUsed) {
    CalBench b;
    auto& vga = b.set.IFVGA();
    vga.Initialize();
    FillIFVGA(vga);
    ASSERT_TRUE(vga.OkToUse());
    EXPECT_NE(vga.Gain_dB(5.0), 5.0);
    // Valid describes the data and Enabled the wish to use it. OkToUse needs both, so disabling
    // brings back the nominal gain without losing the calibration.
    vga.Enabled(false);
    EXPECT_TRUE(vga.Valid());
    EXPECT_FALSE(vga.OkToUse());
    EXPECT_EQ(vga.Gain_dB(5.0), 5.0);
}

// ---- every constant against blocks that do not fit its format ----

namespace {

using Pick = std::function<OXV100_API::CalibConstantBase&(OXV100_API::CalibrationConstants100&)>;
using Fill = std::function<void(CalBench&)>;

// A header field and a value that makes the block unusable.
struct Mutation {
    std::size_t at;
    std::int32_t value;  // kPastEnd: the block's length minus one; kTruncate: drop the last byte
};
// Both markers sit at the bottom of the integer range, away from the real values used in the
// tables. The price is that these two numbers cannot be written into a field as such.
constexpr std::int32_t kPastEnd = INT32_MIN;
constexpr std::int32_t kTruncate = INT32_MIN + 1;

struct ConstantCase {
    const char* name;
    int block;
    // Takes the set as an argument, so the same case can address the constant in the bench's set
    // and in a fresh one.
    Pick pick;
    Fill fill;
    std::vector<Mutation> mutations;
};

std::vector<Mutation> Common(std::int32_t badVersion, std::vector<std::size_t> offsetFields) {
    // The truncating entry ignores its field offset; the 0 there is a filler.
    std::vector<Mutation> m{{0, badVersion}, {0, -1}, {0, kTruncate}};
    // Each offset field is tried one byte before the end, where no four-byte element fits, before
    // the start of the block, and at a value that overflows 32-bit arithmetic once a length is
    // added.
    for (std::size_t at : offsetFields) {
        m.push_back({at, kPastEnd});
        m.push_back({at, -8});
        m.push_back({at, INT32_MAX});
    }
    return m;
}

std::vector<ConstantCase> Cases() {
    std::vector<ConstantCase> cases;
    auto add = [&](ConstantCase c, std::vector<Mutation> counts) {
        // Appends the count mutations of one constant to the version and offset mutations it has
        // from Common.
        c.mutations.insert(c.mutations.end(), counts.begin(), counts.end());
        cases.push_back(std::move(c));
    };
    // The counts are at 4, 8 and 12 and the five section offsets from 16 to 32.
    add({"LF path gain", 2, [](auto& s) -> OXV100_API::CalibConstantBase& { return s.LFPathGain(); },
         [](CalBench& b) { FillLF(b.set.LFPathGain()); }, Common(1, {16, 20, 24, 28, 32})},
        {{4, 11}, {4, -1}, {4, INT32_MAX}, {8, 3}, {8, 1}, {12, 5}, {12, 0}, {12, -3}});
    // A count of 31 would fit inside the block but is still refused, because the table length is
    // fixed at 32.
    add({"IF VGA", 3, [](auto& s) -> OXV100_API::CalibConstantBase& { return s.IFVGA(); },
         [](CalBench& b) { FillIFVGA(b.set.IFVGA()); }, Common(1, {8, 12})},
        {{4, 31}, {4, 33}, {4, -32}});
    add({"RF attenuator", 4, [](auto& s) -> OXV100_API::CalibConstantBase& { return s.RFAtten(); },
         [](CalBench& b) { FillRFAtten(b.set.RFAtten()); }, Common(1, {12, 16, 20})},
        {{4, 10}, {4, 0}, {4, -9}, {8, 4}, {8, INT32_MAX}, {8, -1}});
    add({"RF path gain", 5, [](auto& s) -> OXV100_API::CalibConstantBase& { return s.RFPathGain(); },
         [](CalBench& b) { FillRFPathGain(b.set.RFPathGain(), *b.c.hw); }, Common(2, {4, 12, 20})},
        {{8, -1}, {8, 1000}, {16, 66}, {16, 0}, {24, 3}, {24, 5}, {28, 64}});
    // The block holds two rows of five points, 40 bytes of data. A point count of 6 would need 48
    // and run past the end.
    add({"IF channel response", 6, [](auto& s) -> OXV100_API::CalibConstantBase& { return s.IFChanResp(); },
         [](CalBench& b) { FillIFChanResp(b.set.IFChanResp()); }, Common(2, {12, 16})},
        {{4, 3}, {4, 0}, {8, 6}, {8, -5}, {8, INT32_MAX}});
    add({"RF path gain normalization", 7,
         [](auto& s) -> OXV100_API::CalibConstantBase& { return s.RFPathGainNorm(); },
         [](CalBench& b) {
             auto& k = b.set.RFPathGainNorm();
             k.Initialize();
             DSPL::MatReal32 m(3, 4);
             for (int r = 0; r < 3; ++r)
                 for (int c = 0; c < 4; ++c) m[r][c] = static_cast<float>(r + c);
             ASSERT_EQ(k.SetCalibData(m), 0);
         },
         Common(1, {12, 16, 20})},
        {{4, 4}, {4, 0}, {8, 5}, {8, -4}});
    // One row would fit in the block, yet it is refused like three: this constant needs exactly
    // two.
    add({"IF channel response normalization", 8,
         [](auto& s) -> OXV100_API::CalibConstantBase& { return s.IFChanRespNorm(); },
         [](CalBench& b) { FillIFChanRespNorm(b.set.IFChanRespNorm()); }, Common(2, {12, 16})},
        {{4, 3}, {4, 1}, {8, 6}, {8, 0}});
    return cases;
}

Bytes Mutate(Bytes block, const Mutation& m) {
    if (m.value == kTruncate) {
        block.pop_back();
    } else {
        // The past-the-end value is worked out here, because the block's length is not known when
        // the tables are built.
        PutI32(block, m.at, m.value == kPastEnd ? static_cast<std::int32_t>(block.size()) - 1 : m.value);
    }
    return block;
}

}  // namespace

TEST(CalibConstantFormats, EveryConstantRejectsBlocksThatDoNotFit) {
    for (const ConstantCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        CalBench b;
        c.fill(b);
        ASSERT_EQ(c.pick(b.set).FlashWrite(), 0);
        const auto good = b.Stored(c.block);
        ASSERT_TRUE(good.has_value());
        {
            // The untouched block must be readable by a fresh set first, so that the refusals
            // below can be put down to the mutation.
            OXV100_API::CalibrationConstants100 fresh(*OXV_API::cDataManager::use(), *b.c.hw, b.c.bench.controller);
            EXPECT_EQ(c.pick(fresh).FlashRead(), 0);
            EXPECT_TRUE(c.pick(fresh).Valid());
        }
        for (const Mutation& m : c.mutations) {
            SCOPED_TRACE(testing::Message() << "field " << m.at << " = " << m.value);
            b.Store(c.block, Mutate(*good, m));
            // A new set for each mutation: a refused read keeps earlier data valid, so a reused
            // set would not show Valid as false.
            OXV100_API::CalibrationConstants100 fresh(*OXV_API::cDataManager::use(), *b.c.hw, b.c.bench.controller);
            EXPECT_EQ(c.pick(fresh).FlashRead(), 3307);
            EXPECT_FALSE(c.pick(fresh).Valid());
        }
    }
}

TEST(CalibConstantFormats, ReferenceOscillatorBlocks) {
    CalBench b;
    auto& osc = b.set.RefOsc();
    osc.Initialize();
    struct Case {
        Bytes block;
        ReturnStatus status;
        std::uint32_t dac;
    };
    // The order matters, because one constant reads the blocks in turn. The second block leaves
    // 612 behind, and the four refused ones after it must not change that.
    const Case cases[] = {
        {LE().i32(0).i32(611).b, 0, 611},
        {LE().i32(1).i32(612).f64(25.5).b, 0, 612},
        {LE().i32(2).i32(613).f64(25.5).b, 3307, 612},  // previous value kept
        {LE().i32(1).i32(614).i32(0).b, 3307, 612},     // version 1 without its temperature
        {LE().i32(0).b, 3307, 612},
        {Bytes{1, 0}, 3307, 612},
    };
    for (const Case& c : cases) {
        b.Store(1, c.block);
        EXPECT_EQ(osc.FlashRead(), c.status);
        std::uint32_t dac = 0;
        EXPECT_EQ(osc.GetDacSetting(&dac), 0);
        EXPECT_EQ(dac, c.dac);
    }
    double t = 0.0;
    EXPECT_EQ(osc.GetTemperature(&t), 0);
    // The temperature comes from the accepted version 1 block and, like the DAC value, outlives
    // the refused ones.
    EXPECT_EQ(t, 25.5);
    // The four-byte block was refused but its version 0 was still noted. The last block, two bytes
    // long, has no complete version and leaves that value alone.
    EXPECT_EQ(osc.VersionRead(), 0);  // the last block that had a version field
}
