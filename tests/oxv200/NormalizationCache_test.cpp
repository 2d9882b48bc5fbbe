// The larger series' normalization cache: round trip, unit and version checks, import
// failures, and files that are short or lie about their contents.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "oxv200/calibration/CalibrationConstants200.h"
#include "oxv200/calibration/NormalizationCache.h"
#include "oxv200/correction/NormCorrections200.h"
#include "shared/FlashCacheManager.h"
#include "support/Calib200Doubles.h"

using namespace cal200test;
using OXV200_API::CalibrationConstants200;
using OXV200_API::HDRNormCorrection;
using OXV200_API::IFNormCorrection;
using OXV200_API::NormalizationCache;
using OXV200_API::NormalizationTargets;

namespace {

// The alignment bookkeeping of the device object, recorded.
class AlignDevice : public FlashDeviceObject {
public:
    using FlashDeviceObject::FlashDeviceObject;
    OXV_API::ReturnStatus IsWarmedUp(bool* w) override {
        *w = warm;
        return 0;
    }
    OXV_API::ReturnStatus SetTimeOfLastAlignment(std::chrono::system_clock::time_point& t) override {
        alignedAt = t;
        return 0;
    }
    OXV_API::ReturnStatus SetLastAlignedTemperature(double c) override {
        alignedTemp = c;
        return 0;
    }
    OXV_API::ReturnStatus IsTemperatureAlignmentNeeded(bool* n) override {
        *n = tempDue;
        return 0;
    }
    OXV_API::ReturnStatus IsDueForOtherAlignment(bool* d) override {
        *d = otherDue;
        return 0;
    }
    OXV_API::ReturnStatus SetLastAlignmentStatus(OXV_API::ReturnStatus s) override {
        recorded.push_back(s);
        return 0;
    }
    // With these defaults the device is warm and nothing is due, so a read of a matching file ends
    // in 0 until a test changes one of them.
    bool warm = true, tempDue = false, otherDue = false;
    std::chrono::system_clock::time_point alignedAt{};
    // The start value of -1.0 is one that no test persists, so 41.5 showing up here proves that a
    // read put it there.
    double alignedTemp = -1.0;
    // Statuses are kept in call order, which lets a test check both the value and how often it was
    // reported; an empty list means the read left the alignment status alone.
    std::vector<OXV_API::ReturnStatus> recorded;
};

// Every element is computed from its index instead of by adding up steps, so two calls with the
// same arguments give bit-identical values. The exact comparisons in the round trip test depend on
// that.
DSPL::VecReal64 Ramp(int n, double start, double step) {
    DSPL::VecReal64 v(n);
    for (int i = 0; i < n; ++i) v[i] = start + step * i;
    return v;
}

// One unit's live calibration objects, filled with distinct alignment results.
struct Unit {
    // Members are built in declaration order and later ones use earlier ones: the device needs the
    // sandbox root, the constants need the device and hw, and the targets need all the objects
    // they point to. Keep this order when adding members.
    Sandbox sandbox;
    AlignDevice device{sandbox.root};
    HWDouble hw;
    CalibrationConstants200 constants{device, hw};
    IFNormCorrection ifNorm;
    HDRNormCorrection hdrNorm;
    // These are addresses of sibling members, so a copied Unit would still point into the one it
    // was copied from.
    NormalizationTargets targets{&constants, {&ifNorm}, {&hdrNorm}};

    // The base separates one fill from another, so a test can tell restored values from those in
    // memory. The ASSERT macros return from Fill alone; after a failure the test is marked failed
    // but its body carries on.
    void Fill(float base) {
        std::vector<float> r(32);
        for (int i = 0; i < 32; ++i) r[std::size_t(i)] = base + 0.5f * float(i);
        ASSERT_EQ(constants.IFVGA().SetCalibData(32, r.data()), 0);
        // The offset of 100 keeps the attenuator readings apart from the VGA ones: with base 1,
        // entry 3 is 2.5 in one and 102.5 in the other.
        for (auto& x : r) x += 100.0f;
        ASSERT_EQ(constants.IFAtten().SetCalibData(32, r.data()), 0);
        float without[2] = {base + 1.0f, base + 2.0f}, with[2] = {base + 3.0f, base + 4.0f};
        auto& g = constants.RFPathGainNorm();
        // SetPreamp selects which pair the next SetNormData or GetNormData works on. Fill leaves
        // the preamp on, so readers have to select a side themselves.
        g.SetPreamp(false);
        ASSERT_EQ(g.SetNormData(2, without), 0);
        g.SetPreamp(true);
        ASSERT_EQ(g.SetNormData(2, with), 0);
        DSPL::VecReal32 v;
        v.Set(0.5f, 915);
        ASSERT_EQ(constants.PRBSNorm().SetCalibData(0, v, v, 43e6, 20e6, 40e6 / 914, 0.0, false), 0);
        // A step of 40e6 / 914 puts 915 points from -20e6 to +20e6 with both ends included.
        auto f = Ramp(915, -20e6, 40e6 / 914), m = Ramp(915, base, 0.01), p = Ramp(915, 0.1, 0.001),
             d = Ramp(915, base, -0.02);
        ASSERT_TRUE(ifNorm.SetNormData(f, m, p, d));
        auto hf = Ramp(587, 1e6, 1e5), hm = Ramp(587, base, 0.1), hp = Ramp(587, -1.0, 0.002);
        ASSERT_EQ(hdrNorm.SetNormData(hf, hm, hp), 0);
    }
    std::filesystem::path Dir() const { return sandbox.root / "norm"; }
};

// A missing file gives an empty vector, because the iterator over an unopened stream is at its end
// at once.
std::vector<unsigned char> Bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void Write(const std::filesystem::path& p, const std::vector<unsigned char>& b) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next read sees all the bytes.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                std::streamsize(b.size()));
}
template <typename T>
T At(const std::vector<unsigned char>& b, std::size_t off) {
    // Copying through memcpy allows offsets that are not aligned for T, such as the double at 144
    // + 54 = 198. There is no bounds check, so the caller must stay inside the buffer.
    T v{};
    std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}
template <typename T>
void Poke(std::vector<unsigned char>& b, std::size_t off, T v) {
    std::memcpy(b.data() + off, &v, sizeof v);
}

std::vector<double> Values(const DSPL::VecReal64& v) {
    std::vector<double> out;
    for (int i = 0; i < v.GetSize(); ++i) out.push_back(v[i]);
    return out;
}

}  // namespace

TEST(NormalizationCache, RoundTripRestoresEveryBlockOnTheSameUnit) {
    Unit a;
    a.Fill(1.0f);
    // The device reports 40.0 while 41.5 is passed to the persist call, so the check at offset 198
    // shows that the argument is what gets stored.
    a.device.temperature = 40.0;
    NormalizationCache cache(a.Dir());
    ASSERT_EQ(cache.PersistNormalization(a.targets, a.device, 41.5), 0);

    const auto b = Bytes(cache.FilePath());
    EXPECT_EQ(At<std::int32_t>(b, 0), 0x12345678);
    EXPECT_EQ(At<std::int32_t>(b, 4), 0x01000001);
    // Building a string from the pointer stops at the first zero byte, so this also checks that
    // the serial is terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[128])), "B000123");
    EXPECT_EQ(At<char16_t>(b, 144), u'O');  // 16-bit nomenclature characters
    EXPECT_EQ(At<double>(b, 144 + 54), 41.5);
    EXPECT_EQ(b[160 + 54], 1);
    // Block sizes include the leading four-byte count: 4 + 4 * 32 = 132 for 32 floats, 4 + 32 *
    // 915 = 29284 with room for four doubles a point, and 4 + 24 * 587 = 14092 with room for
    // three.
    const std::int32_t sizes[5] = {4 + 4 * 32, 4 + 4 * 32, 36, 4 + 32 * 915, 4 + 24 * 587};
    std::size_t total = 384;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(At<std::int32_t>(b, 256 + 4 * std::size_t(i)), sizes[i]) << i;
        total += std::size_t(sizes[i]);
    }
    // The blocks follow the 384 bytes in front without padding or a trailer: 384 + 132 + 132 + 36
    // + 29284 + 14092 = 44060.
    EXPECT_EQ(b.size(), total);
    EXPECT_EQ(At<std::int32_t>(b, 384), 32);

    // Another process with the same unit, other values in memory.
    Unit c;
    // Base 7 differs from the persisted base 1, so a block that was not restored would show: entry
    // 3 of the VGA readings would be 8.5, not 2.5.
    c.Fill(7.0f);
    NormalizationCache reader(a.Dir());
    c.device.tempDue = false;
    EXPECT_EQ(reader.UnPersistNormalization(c.targets, c.device), 0);
    EXPECT_EQ(c.device.recorded, std::vector<OXV_API::ReturnStatus>{0});
    EXPECT_EQ(c.device.alignedTemp, 41.5);
    EXPECT_GT(c.device.alignedAt.time_since_epoch().count(), 0);

    std::int32_t n = 0;
    float* r = nullptr;
    ASSERT_EQ(c.constants.IFVGA().GetCalibData(&n, &r), 0);
    // The array from GetCalibData is freed by the caller, unlike the pointer from GetNormData
    // below, which is not released here.
    std::unique_ptr<float[]> owned(r);
    ASSERT_EQ(n, 32);
    EXPECT_EQ(r[3], 2.5f);
    auto& g = c.constants.RFPathGainNorm();
    float* lv = nullptr;
    g.SetPreamp(false);
    g.GetNormData(&n, &lv);
    EXPECT_EQ(lv[1], 3.0f);
    g.SetPreamp(true);
    g.GetNormData(&n, &lv);
    EXPECT_EQ(lv[0], 4.0f);
    DSPL::VecReal64 f, m, p, d;
    ASSERT_TRUE(c.ifNorm.GetNormData(f, m, p, d));
    EXPECT_EQ(Values(m), Values(Ramp(915, 1.0, 0.01)));
    DSPL::VecReal64 hf, hm, hp;
    ASSERT_TRUE(c.hdrNorm.GetNormData(hf, hm, hp));
    EXPECT_EQ(Values(hp), Values(Ramp(587, -1.0, 0.002)));
}

TEST(NormalizationCache, ReadOutcomes) {
    // A null serial leaves the unit's own in place, and recorded tells whether the outcome must
    // also reach the device's alignment status.
    struct Case {
        const char* name;
        bool warm, tempDue, otherDue;
        std::int32_t version;
        const char* serial;
        OXV_API::ReturnStatus expected;
        bool recorded;
    };
    const Case cases[] = {
        {"other unit", true, false, false, 0x01000001, "B000999", 3013, false},
        {"not warm", false, false, false, 0x01000001, nullptr, 3905, true},
        {"temperature moved", true, true, false, 0x01000001, nullptr, 3905, true},
        {"time is up", true, false, true, 0x01000001, nullptr, 3905, true},
        {"four blocks", true, false, false, 0x01000000, nullptr, 3905, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Unit u;
        u.Fill(2.0f);
        u.device.warm = c.warm;
        NormalizationCache cache(u.Dir());
        ASSERT_EQ(cache.PersistNormalization(u.targets, u.device, 30.0), 0);
        auto b = Bytes(cache.FilePath());
        // The version sits at offset 4. Four of the rows write back the value that is already
        // there.
        Poke(b, 4, c.version);
        Write(cache.FilePath(), b);
        // Refilling after the persist makes the source of the values visible: the first gain
        // without preamp is 3 if it came from the file and 6 if memory was left as it was.
        u.Fill(5.0f);
        u.device.tempDue = c.tempDue;
        u.device.otherDue = c.otherDue;
        // The serial changes after the file was written, so the file still carries the earlier
        // one.
        if (c.serial != nullptr) u.device.serial = c.serial;
        EXPECT_EQ(cache.UnPersistNormalization(u.targets, u.device), c.expected);
        EXPECT_EQ(u.device.recorded.size(), c.recorded ? 1u : 0u);
        float* lv = nullptr;
        std::int32_t n = 0;
        u.constants.RFPathGainNorm().SetPreamp(false);
        u.constants.RFPathGainNorm().GetNormData(&n, &lv);
        // Applied whenever the unit matched, even when an alignment is due.
        EXPECT_EQ(lv[0], c.serial == nullptr ? 3.0f : 6.0f);
    }
}

TEST(NormalizationCache, ImportFailuresWriteNothingAndKeepTheOldFile) {
    Unit u;
    u.Fill(1.0f);
    NormalizationCache cache(u.Dir());
    ASSERT_EQ(cache.PersistNormalization(u.targets, u.device, 30.0), 0);
    const auto before = Bytes(cache.FilePath());

    HDRNormCorrection emptyHdr;
    NormalizationTargets noHdr{&u.constants, {&u.ifNorm}, {&emptyHdr}};
    EXPECT_EQ(cache.PersistNormalization(noHdr, u.device, 30.0), 3904);
    EXPECT_EQ(Bytes(cache.FilePath()), before);

    Unit fresh;  // no alignment yet: no HDR measurement to keep
    NormalizationCache other(fresh.Dir());
    EXPECT_EQ(other.PersistNormalization(fresh.targets, fresh.device, 30.0), 3904);
    EXPECT_FALSE(std::filesystem::exists(other.FilePath()));

    // Without the factory PRBS reference nothing is read.
    EXPECT_EQ(other.UnPersistNormalization(fresh.targets, fresh.device), 3903);
    // Once filled, the unit gets past the reference check, and the read now fails with 3003
    // because no file was ever written to its directory.
    fresh.Fill(1.0f);
    EXPECT_EQ(other.UnPersistNormalization(fresh.targets, fresh.device), 3003);
}

TEST(NormalizationCache, ShortOrLyingFilesGiveFailedToRead) {
    Unit u;
    u.Fill(1.0f);
    NormalizationCache cache(u.Dir());
    ASSERT_EQ(cache.PersistNormalization(u.targets, u.device, 30.0), 0);
    const auto good = Bytes(cache.FilePath());

    struct Edit {
        const char* name;
        void (*apply)(std::vector<unsigned char>&);
    };
    // The cuts fall in different regions: 200 is before the size table at 256, 262 is inside its
    // second entry, and 400 is 16 bytes into the first block. The PRBS count of 0x10000000 times
    // 32 bytes is 2^33, which wraps to 0 in 32 bits, so the size must be worked out in a wider
    // type or bounded first.
    const Edit edits[] = {
        {"empty", [](std::vector<unsigned char>& b) { b.clear(); }},
        {"cut in header", [](std::vector<unsigned char>& b) { b.resize(200); }},
        {"cut in size table", [](std::vector<unsigned char>& b) { b.resize(262); }},
        {"cut in first block", [](std::vector<unsigned char>& b) { b.resize(400); }},
        {"cut in last block", [](std::vector<unsigned char>& b) { b.resize(b.size() - 1); }},
        {"negative count", [](std::vector<unsigned char>& b) { Poke<std::int32_t>(b, 384, -5); }},
        {"huge count", [](std::vector<unsigned char>& b) { Poke<std::int32_t>(b, 384, 0x7fffffff); }},
        {"huge PRBS count",
         [](std::vector<unsigned char>& b) { Poke<std::int32_t>(b, 384 + 132 + 132 + 36, 0x10000000); }},
        {"negative size", [](std::vector<unsigned char>& b) { Poke<std::int32_t>(b, 256, -1); }},
        {"size disagrees", [](std::vector<unsigned char>& b) { Poke<std::int32_t>(b, 256, 132 + 4); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        auto b = good;
        e.apply(b);
        Write(cache.FilePath(), b);
        u.device.recorded.clear();
        EXPECT_EQ(cache.UnPersistNormalization(u.targets, u.device), 3013);
        EXPECT_TRUE(u.device.recorded.empty());
    }

    // A wrong gain count is the cache's fault, not the stream's: recorded.
    auto b = good;
    // Offset 384 + 264 is the start of the third block, after two of 132 bytes. The size table is
    // untouched, so only the count is wrong.
    Poke<std::int32_t>(b, 384 + 264, 3);
    Write(cache.FilePath(), b);
    u.device.recorded.clear();
    EXPECT_EQ(cache.UnPersistNormalization(u.targets, u.device), 3904);
    EXPECT_EQ(u.device.recorded, std::vector<OXV_API::ReturnStatus>{3904});
}

TEST(NormalizationCache, DirectoryFollowsTheCacheRootAndIsNotWorldWritable) {
    Sandbox sandbox;  // overrides the cache root
    EXPECT_EQ(NormalizationCache::DefaultDirectory(), sandbox.root / "cache" / "NormalizationCache");
    // Neither a nor b exists yet, so constructing the cache has to create the whole chain before
    // stat is called.
    const auto dir = sandbox.root / "a" / "b" / "NormalizationCache";
    NormalizationCache cache(dir);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
    EXPECT_EQ(cache.FilePath(), dir / "norm.bin");
}
