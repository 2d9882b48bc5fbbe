// The larger series' PRBS normalization, highband phase and HDR normalization constants, the LO1
// output power tables and the VNA one-port constant: hand-worked lookups, bodies built by hand
// and round trips through the emulated flash file system.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "oxv200/calibration/CalibrationConstants200.h"
#include "oxv200/calibration/Lo1OutputPowerCalibConstants.h"
#include "oxv200/calibration/PRBSNormCalibConstants.h"
#include "oxv200/calibration/VNAOnePortCalibConstant.h"
#include "support/Calib200Doubles.h"

using namespace cal200test;
using namespace OXV200_API;
using OXV_API::VNASrcPowerLevel;
using Std = DSPL::iVNAOnePortCalibConstant::VNA1P_STDID;

namespace {

// Drives the calibration constants through their lookups, their binary bodies and the emulated
// flash. Data set on one object are written by FlashWrite, or turned into bytes by Body, and a
// fresh object reads them back through FlashRead or Read, so nothing can pass between the two
// except the bytes. Tests then patch single header fields to see which bodies are refused. Arrays
// handed out by the getters belong to the caller and pass through Take, which copies and frees
// them. The ADC overload table is shared by the constants and is reset before each test.
template <typename T>
std::vector<T> Take(T* array, int count) {
    std::unique_ptr<T[]> owned(array);
    return std::vector<T>(owned.get(), owned.get() + count);
}

// Assembles a little-endian value byte by byte, whatever the host order or alignment: 14 00 00 00
// in hex gives 20. The bytes are widened to unsigned first, so a high byte of 0x80 or more does
// not shift into a sign bit. The caller must make sure that four bytes exist at the offset.
std::int32_t I32(const std::vector<unsigned char>& b, std::size_t at) {
    return std::int32_t(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
                        std::uint32_t(b[at + 3]) << 24);
}
// The inverse of I32, used to patch one header field of a finished body while the rest stays as
// written.
void PutI32(std::vector<unsigned char>& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = static_cast<unsigned char>(std::uint32_t(v) >> (8 * i));
}
// Copies the bytes because a double in a body need not be aligned, for example one at offset 20.
// The bytes are taken in host order.
double F64(const std::vector<unsigned char>& b, std::size_t at) {
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// The writer allocates the buffer with array new and the caller frees it. EXPECT is used because
// ASSERT cannot return from a function with a result; if the writer fails without setting its
// outputs, the result is an empty vector.
std::vector<unsigned char> Body(CalibConstantBase& c) {
    unsigned char* raw = nullptr;
    std::int32_t n = 0;
    EXPECT_EQ(c.FormatWriteBuffer(&raw, &n), 0);
    std::unique_ptr<unsigned char[]> owned(raw);
    return std::vector<unsigned char>(raw, raw + n);
}

// Hands a body to the reader in a buffer of exactly its size (ASan sees any read beyond it).
ReturnStatus Read(CalibConstantBase& c, const std::vector<unsigned char>& body) {
    // An empty body still gets one byte of storage, but the reader is then given a null pointer
    // and length 0.
    auto copy = std::make_unique<unsigned char[]>(body.size() > 0 ? body.size() : 1);
    if (!body.empty()) std::memcpy(copy.get(), body.data(), body.size());
    return c.FormatReadBuffer(body.empty() ? nullptr : copy.get(), std::int32_t(body.size()));
}

// The body of a constant's file in flash (after its frame and header).
std::vector<unsigned char> StoredBody(FlashDeviceObject& d, const char* name) {
    const auto file = d.Stored(name);
    EXPECT_TRUE(file.has_value()) << name;
    if (!file) return {};
    // The first four bytes of the file give the offset at which the body starts, so a header of
    // any length is skipped.
    const auto h = std::size_t(I32(*file, 0));
    return std::vector<unsigned char>(file->begin() + std::ptrdiff_t(h), file->end());
}

// Each value is computed from its index instead of by adding up steps, so rounding errors do not
// accumulate and exact comparisons remain possible for steps such as 0.5.
DSPL::VecReal32 Ramp(int n, float first, float step) {
    DSPL::VecReal32 v(n);
    for (int i = 0; i < n; ++i) v[i] = first + step * float(i);
    return v;
}

struct NormLoVnaTest : ::testing::Test {
    // The overload table is static in CalibConstantBase and outlives the objects, so points set in
    // one test would otherwise show up in the next.
    void SetUp() override { CalibConstantBase::ResetADCOverloadTable(); }
    Bench b;
};

}  // namespace

// ---- PRBS normalization, highband phase, HDR normalization ----

TEST_F(NormLoVnaTest, PRBSNormStoresOneRowAndRefusesOtherVersions) {
    PRBSNormCalibConstant prbs(b.device, b.hw);
    std::int32_t points = 0;
    double* f = nullptr;
    float* m = nullptr;
    float* p = nullptr;
    EXPECT_EQ(prbs.GetCalibData(0, &points, &f, &m, &p), 3004) << "nothing stored yet";
    EXPECT_EQ(prbs.GetCalibSettings().Points, 915);
    EXPECT_EQ(prbs.GetCalibSettings().CenterFreq, 43e6);

    // Two rows of four points, which makes row 2 the first one out of range and a vector of three
    // points too short.
    prbs.SetCalibSize(2, 4);
    DSPL::VecReal32 mag0 = Ramp(4, 1.0f, 0.5f), ph0 = Ramp(4, -0.1f, 0.1f);
    DSPL::VecReal32 mag1 = Ramp(4, 9.0f, 0.0f), wrong = Ramp(3, 0.0f, 0.0f);
    EXPECT_EQ(prbs.SetCalibData(2, mag0, ph0, 0, 0, 0, 0, false), 302) << "row outside the table";
    EXPECT_EQ(prbs.SetCalibData(0, wrong, ph0, 0, 0, 0, 0, false), 302) << "vector of another length";
    EXPECT_FALSE(prbs.Valid());
    // After the two vectors come centre, start, spacing, a fourth value and the LO1 side, in the
    // order in which GetCalibData returns them below.
    ASSERT_EQ(prbs.SetCalibData(0, mag0, ph0, 43e6, 20e6, 1e6, 0.0, true), 0);
    // Row 1 gets different magnitudes, so its data would be noticed if they reached the file.
    ASSERT_EQ(prbs.SetCalibData(1, mag1, mag1, 43e6, 0.0, 2e6, 0.0, false), 0);
    ASSERT_EQ(prbs.FlashWrite(), 0);

    const auto body = StoredBody(b.device, "wd_prbsNormCalCC.bin");
    // Per point there are two floats and no frequency: 60 + 8 * 4 = 92 bytes.
    ASSERT_EQ(body.size(), 60u + 8u * 4u) << "only row 0 is stored";
    EXPECT_EQ(I32(body, 0), 2);
    EXPECT_EQ(I32(body, 4), 4);
    // Offsets of the row's record, magnitudes and phases: the record fills bytes 20 to 59, and
    // four floats of magnitudes move the phases to 60 + 16 = 76.
    EXPECT_EQ(I32(body, 8), 20);
    EXPECT_EQ(I32(body, 12), 60);
    EXPECT_EQ(I32(body, 16), 76);
    EXPECT_EQ(body[52], 1) << "LO1 high side";

    PRBSNormCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);
    EXPECT_EQ(again.Records().Rows(), 1);
    double centre = 0, start = 0, spacing = 0, fourth = -1;
    bool high = false;
    ASSERT_EQ(again.GetCalibData(0, &points, &f, &m, &p, &centre, &start, &spacing, &fourth, &high), 0);
    // The frequencies are not in the file but rebuilt as start + i * spacing, here 20 MHz + i * 1
    // MHz.
    EXPECT_EQ(Take(f, points), (std::vector<double>{20e6, 21e6, 22e6, 23e6}));
    EXPECT_EQ(Take(m, points), (std::vector<float>{1.0f, 1.5f, 2.0f, 2.5f}));
    EXPECT_EQ(Take(p, points)[3], ph0[3]);
    EXPECT_EQ(centre, 43e6);
    EXPECT_EQ(fourth, 0.0);
    EXPECT_TRUE(high);
    // The pointers were released by Take and must not be used again until a successful call sets
    // them.
    EXPECT_EQ(again.GetCalibData(1, &points, &f, &m, &p), 302) << "one row read back";
    EXPECT_EQ(again.GetCalibData(0, nullptr, &f, &m, &p), 302);

    // Only the version field differs from a good body. A refusal also drops the data read before,
    // so the constant cannot go on with old values.
    for (std::int32_t version : {0, 1, 3}) {
        std::vector<unsigned char> refused = body;
        PutI32(refused, 0, version);
        EXPECT_EQ(Read(again, refused), 3307) << version;
        EXPECT_FALSE(again.Valid());
        EXPECT_FALSE(again.OkToUse());
    }
    // The phases need bytes 76 to 91, and with one byte less the last float is cut.
    std::vector<unsigned char> shortBody(body.begin(), body.end() - 1);
    EXPECT_EQ(Read(again, shortBody), 3307) << "phases past the end of the body";
    EXPECT_EQ(Read(again, body), 0);
    EXPECT_TRUE(static_cast<DSPL::iPRBSNormCalibConstant&>(again).OkToUse()) << "the interface tells the truth";

    // The first three switches start opposite to the expected result, so MapConfig has to write
    // them. The fourth follows the inverse of rfLowPath, which the second call shows.
    bool s1 = true, s2 = false, s3 = false, s4 = false;
    b.hw.rfLowPath = true;
    prbs.MapConfig(1e9, s1, s2, s3, s4);
    EXPECT_EQ(std::vector<bool>({s1, s2, s3, s4}), std::vector<bool>({false, true, true, false}));
    b.hw.rfLowPath = false;
    prbs.MapConfig(1e9, s1, s2, s3, s4);
    EXPECT_TRUE(s4);
}

TEST_F(NormLoVnaTest, HighbandPhaseIsVersionZeroAndKeepsItsCentre) {
    HighPhaseCalibConstant phase(b.device, b.hw);
    EXPECT_EQ(phase.GetCalibSettings().CenterFreq, 4.501e9);
    ASSERT_EQ(phase.SetCenterFreq(5.2e9), 0);
    EXPECT_EQ(phase.GetCalibSettings().CenterFreq, 5.2e9);
    // 915 points fit without a call to SetCalibSize, so this is the size a new constant starts
    // with.
    DSPL::VecReal32 v = Ramp(915, 0.0f, 0.001f);
    ASSERT_EQ(phase.SetCalibData(0, v, v, 5.2e9, 4.9e9, 1e5, 0.0, false), 0);
    ASSERT_EQ(phase.FlashWrite(), 0);
    // The same kind of record goes out as version 0 here, while PRBSNormCalibConstant writes
    // version 2.
    EXPECT_EQ(I32(StoredBody(b.device, "wd_prbsHighCalCC.bin"), 0), 0);
    HighPhaseCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);
    EXPECT_EQ(again.FileFormatVersion(), 0);
    EXPECT_EQ(again.Records().Points(), 915);
}

TEST_F(NormLoVnaTest, HDRNormIsUsableBeforeDataButHasNoneToGive) {
    HDRNormConstant hdr;
    // OkToUse and Valid differ on purpose here: a caller that needs data has to check the status
    // of GetNormData, which is 3004 until a row is set.
    EXPECT_TRUE(hdr.OkToUse());
    EXPECT_FALSE(hdr.Valid());
    EXPECT_EQ(hdr.GetNormSettings().Points, 587);
    EXPECT_EQ(hdr.GetNormSettings().PRBSLength, 16383);
    EXPECT_EQ(hdr.GetNormSettings().IFAttenuation, 27.0);
    std::int32_t points = 0;
    double* f = nullptr;
    float* m = nullptr;
    float* p = nullptr;
    EXPECT_EQ(hdr.GetNormData(0, &points, &f, &m, &p), 3004);
    DSPL::VecReal32 v = Ramp(587, 1.0f, 0.0f);
    DSPL::VecReal32 shorter = Ramp(586, 1.0f, 0.0f);
    EXPECT_EQ(hdr.SetNormData(0, shorter, v, 23e6, 22e6, 1e3, 0.0, false), 302);
    // There is a single row, so index 1 is already outside.
    EXPECT_EQ(hdr.SetNormData(1, v, v, 23e6, 22e6, 1e3, 0.0, false), 302);
    ASSERT_EQ(hdr.SetNormData(0, v, v, 23e6, 22e6, 1e3, 0.0, false), 0);
    ASSERT_EQ(hdr.GetNormData(0, &points, &f, &m, &p), 0);
    const auto freqs = Take(f, points);
    // Called just to free the arrays; the values are not looked at.
    Take(m, points);
    Take(p, points);
    EXPECT_EQ(freqs.back(), 22e6 + 586 * 1e3);
}

// ---- LO1 output power ----

TEST_F(NormLoVnaTest, Lo1OutputPowerLookupsAndForcedLevel) {
    Lo1OutputPowerCalibConstant lo(b.device, b.hw);
    std::int32_t power = 0, aux = 0;
    EXPECT_EQ(lo.GetOutputLevel(1e9, power, aux), 3309) << "not valid";
    std::vector<double> f = {1e9, 2e9, 3e9};
    std::vector<std::int32_t> codes = {-4, 2, 5}, auxes = {10, 20, 30};
    ASSERT_EQ(lo.SetCalibData(3, f.data(), codes.data(), auxes.data()), 0);
    // The lookup is a staircase, not an interpolation: the row at or below the frequency answers,
    // so 1.999999 GHz still gives -4 and 2 GHz gives 2. Below the first row the first one answers,
    // and above the last row the last one.
    const std::vector<std::pair<double, std::int32_t>> lookups = {
        {0.5e9, -4}, {1.5e9, -4}, {1.999999e9, -4}, {2e9, 2}, {2.5e9, 2}, {3e9, 5}, {9e9, 5}};
    for (const auto& [freq, expected] : lookups) {
        ASSERT_EQ(lo.GetOutputLevel(freq, power, aux), 0);
        EXPECT_EQ(power, expected) << freq;
        EXPECT_EQ(aux, (expected == -4 ? 10 : expected == 2 ? 20 : 30)) << freq;
    }

    // The forced level bypasses the table: lookups succeed at any of the tried frequencies
    // although Valid is false. Code that tests Valid before a lookup would miss it.
    ASSERT_EQ(lo.SetManufacturingOutputLevel(7e9, 2, 0), 0);
    EXPECT_FALSE(lo.Valid());
    for (double freq : {0.0, 1e9, 20e9}) {
        ASSERT_EQ(lo.GetOutputLevel(freq, power, aux), 0);
        EXPECT_EQ(power, 2);
        EXPECT_EQ(aux, 0);
    }
    std::int32_t n = 0;
    double* fo = nullptr;
    std::int32_t* po = nullptr;
    std::int32_t* ao = nullptr;
    EXPECT_EQ(lo.GetCalibData(&n, &fo, &po, &ao), 302) << "invalid while the level is forced";

    std::vector<double> descending = {2e9, 1e9};
    // Frequencies have to ascend, as the staircase lookup depends on their order.
    EXPECT_EQ(lo.SetCalibData(2, descending.data(), codes.data(), nullptr), 302);
    // The auxiliary codes are optional and read as 0 when absent; the power codes are not, as the
    // refusal further down shows.
    ASSERT_EQ(lo.SetCalibData(1, f.data(), codes.data(), nullptr), 0) << "ends the forced level";
    ASSERT_EQ(lo.GetOutputLevel(20e9, power, aux), 0);
    EXPECT_EQ(std::make_pair(power, aux), std::make_pair(-4, 0)) << "one row answers everything";
    EXPECT_EQ(lo.SetCalibData(3, f.data(), nullptr, nullptr), 302);
    EXPECT_FALSE(lo.Valid()) << "a refused table leaves the constant invalid";
}

TEST_F(NormLoVnaTest, Lo1OutputPowerVersionFollowsTheAuxiliaryCodes) {
    Lo1MFCOutputPowerCalibConstant mfc(b.device, b.hw);
    EXPECT_STREQ(mfc.FlashBinaryFilename(), "wd_lo1MFCOutputPowerCC.wdt");
    std::vector<double> f = {8e9, 12e9};
    std::vector<std::int32_t> codes = {1, 3}, auxes = {7, 9};
    ASSERT_EQ(mfc.SetCalibData(2, f.data(), codes.data(), auxes.data()), 0);
    const auto v1 = Body(mfc);
    // With auxiliary codes a row takes 8 + 4 + 4 = 16 bytes, which makes 52 bytes for two rows.
    ASSERT_EQ(v1.size(), 20u + 16u * 2u);
    EXPECT_EQ(I32(v1, 0), 1);
    // Offset of the auxiliary codes, after the header, two doubles and two power codes: 20 + 16 +
    // 8 = 44, where the first code is then read.
    EXPECT_EQ(I32(v1, 16), 20 + 12 * 2);
    EXPECT_EQ(I32(v1, 44), 7);

    Lo1MFCOutputPowerCalibConstant reread(b.device, b.hw);
    ASSERT_EQ(Read(reread, v1), 0);
    EXPECT_TRUE(reread.HasAuxiliaryCodes());
    EXPECT_EQ(Body(reread), v1);

    ASSERT_EQ(mfc.SetCalibData(2, f.data(), codes.data(), nullptr), 0);
    const auto v0 = Body(mfc);
    ASSERT_EQ(v0.size(), 20u + 12u * 2u);
    EXPECT_EQ(I32(v0, 0), 0);
    // Read into an object that still holds auxiliary codes from version 1; they must go, or the
    // lookup below would return 9 instead of 0.
    ASSERT_EQ(Read(reread, v0), 0);
    std::int32_t power = 0, aux = -1;
    ASSERT_EQ(reread.GetOutputLevel(13e9, power, aux), 0);
    EXPECT_EQ(std::make_pair(power, aux), std::make_pair(3, 0));
    EXPECT_EQ(Body(reread), v0) << "written back as version 0";

    std::vector<unsigned char> refused = v1;
    PutI32(refused, 0, 2);
    EXPECT_EQ(Read(reread, refused), 3307);
    EXPECT_FALSE(reread.Valid());
    refused = v1;
    // With three rows the auxiliary codes starting at 44 would end at 56, past the 52 bytes of the
    // body.
    PutI32(refused, 4, 3);
    EXPECT_EQ(Read(reread, refused), 3307) << "arrays past the end of the body";
    refused = v0;
    // Two rows of version 1 need 52 bytes, but this body has 44.
    PutI32(refused, 0, 1);
    EXPECT_EQ(Read(reread, refused), 3307) << "version 1 without room for auxiliary codes";
}

TEST_F(NormLoVnaTest, Lo1MinimumPowerRewriteWritesAVersionZeroFile) {
    Lo1OutputPowerCalibConstant lo(b.device, b.hw);
    EXPECT_EQ(lo.ForceMinPowerLevelAndUpdateCalibrationFile(), 3309);
    // The table is chosen so that some rows change and others do not: the first two frequencies
    // move, and of the two rows with code 5 just the first is lowered to -4.
    std::vector<double> f = {4.6e9, 4.7e9, 4.8e9, 5.0e9};
    std::vector<std::int32_t> codes = {5, 2, -1, 5}, auxes = {1, 1, 1, 1};
    ASSERT_EQ(lo.SetCalibData(4, f.data(), codes.data(), auxes.data()), 0);
    // This call writes the file itself, without a FlashWrite by the caller, and drops the
    // auxiliary codes: 12 bytes per row and version 0.
    ASSERT_EQ(lo.ForceMinPowerLevelAndUpdateCalibrationFile(), 0);

    const auto body = StoredBody(b.device, "wd_lo1OutputPowerCC.wdt");
    ASSERT_EQ(body.size(), 20u + 12u * 4u);
    EXPECT_EQ(I32(body, 0), 0);
    Lo1OutputPowerCalibConstant reread(b.device, b.hw);
    ASSERT_EQ(reread.FlashRead(), 0);
    std::int32_t n = 0;
    double* fo = nullptr;
    std::int32_t* po = nullptr;
    std::int32_t* ao = nullptr;
    ASSERT_EQ(reread.GetCalibData(&n, &fo, &po, &ao), 0);
    EXPECT_EQ(Take(fo, n), (std::vector<double>{4.62e9, 4.701e9, 4.8e9, 5.0e9}));
    EXPECT_EQ(Take(po, n), (std::vector<std::int32_t>{-4, 2, -1, 5}));
    EXPECT_EQ(ao, nullptr) << "no auxiliary codes to hand out";
    std::int32_t power = 0, aux = -1;
    // 1 GHz lies below the first row, which now carries the lowered code.
    ASSERT_EQ(reread.GetOutputLevel(1e9, power, aux), 0);
    EXPECT_EQ(std::make_pair(power, aux), std::make_pair(-4, 0));
}

// ---- VNA one-port ----

namespace {

// Gives the two source power levels different values in the fields that are set, with the two
// flags opposite to each other, so that swapped levels or flags in the file are noticed. Any level
// other than 0 gets the low settings.
struct VnaHW : HWDouble {
    OXV_API::ReturnStatus GetVNAHwSourcePowerLevelSettings(VNASrcPowerLevel level,
                                                            OXV_API::VNASrcPowerLevelHwSettings& s) override {
        s = {};
        s.referenceLevel = level == 0 ? -10.0 : -30.0;
        s.tgOutputLevel = level == 0 ? 0.0 : -20.0;
        s.preamp = level == 1;
        s.autoAttenuation = level == 0;
        s.rfAttenuation = level == 0 ? 10.0 : 0.0;
        return 0;
    }
};

// Fourteen distinct values that a double holds exactly, up to 19.75 for the last one, so they can
// be compared with plain equality.
OXV_API::VNA_OnePortCal_CalKitInfo Kit() {
    OXV_API::VNA_OnePortCal_CalKitInfo kit;
    for (int i = 0; i < 14; ++i) kit.Model(i) = 1.5 * i + 0.25;
    return kit;
}

// Rows of one level: re = level + standard + i/1000, im = -re, temperature 30 + standard.
void Measure(VNAOnePortCalibConstant& vna, int level, int n) {
    // A failing ASSERT in here leaves this helper but not the calling test, which then goes on
    // with incomplete data.
    for (int s = 0; s < 3; ++s) {
        const auto m = static_cast<std::size_t>(n);
        std::vector<double> re(m), im(m), t(m, 30.0 + s);
        for (int i = 0; i < n; ++i) {
            re[std::size_t(i)] = level + s + i / 1000.0;
            im[std::size_t(i)] = -re[std::size_t(i)];
        }
        ASSERT_EQ(vna.SetCalibData(VNASrcPowerLevel(level), Std(s), n, re.data(), im.data(), t.data()), 0);
    }
}

}  // namespace

TEST_F(NormLoVnaTest, VNAOnePortRoundTripOf201Frequencies) {
    VnaHW hw;
    VNAOnePortCalibConstant vna(b.device, hw);
    EXPECT_EQ(vna.GetCalibSettings().Levels[1].referenceLevel, -30.0) << "level settings from the hardware model";
    std::vector<double> f(201);
    for (int i = 0; i < 201; ++i) f[std::size_t(i)] = 10e6 + 1e6 * i;
    // The frequency count given here is binding for the SetCalibData calls that follow.
    ASSERT_EQ(vna.InitCalibData(3, 201, f.data(), Kit()), 0);
    Measure(vna, 0, 201);
    Measure(vna, 1, 201);
    DSPL::VecReal64 freqs;
    DSPL::MatReal64 re, im, temp;
    // Measured data are not handed out before FlashWrite, even with both levels complete.
    EXPECT_EQ(vna.GetCalibData(VNASrcPowerLevel(0), freqs, re, im, temp), 3309) << "invalid until written";
    ASSERT_EQ(vna.FlashWrite(), 0);

    const auto body = StoredBody(b.device, "wd_vnaOnePortCC.bin");
    // Header 232, frequencies 201 * 8 = 1608, and six matrices (real, imaginary, temperature for
    // two levels) of 3 * 201 * 8 = 4824 bytes: 232 + 1608 + 28944 = 30784.
    ASSERT_EQ(body.size(), 30784u);
    EXPECT_EQ(I32(body, 0), 1);
    EXPECT_EQ(I32(body, 4), 201);
    EXPECT_EQ(I32(body, 8), 3);
    EXPECT_EQ(I32(body, 12), 232);
    EXPECT_EQ(I32(body, 16), 232 + 1608);
    // Offset of the sixth and last matrix, 25960. The fields of the second level lie 48 bytes
    // after those of the first: matrix offsets at 16 and 64, flags at 48 and 96.
    EXPECT_EQ(I32(body, 72), 232 + 1608 + 5 * 4824);
    EXPECT_EQ(body[48], 0) << "high level: pre-amplifier first";
    EXPECT_EQ(body[49], 1) << "then auto attenuation";
    EXPECT_EQ(body[96], 1);
    EXPECT_EQ(body[97], 0);
    EXPECT_EQ(F64(body, 56), 10.0);
    EXPECT_EQ(F64(body, 112), 40e6);
    // The kit's fourteen doubles start at 120 and end at 232, exactly where the frequencies begin.
    EXPECT_EQ(F64(body, 120 + 13 * 8), 1.5 * 13 + 0.25);

    // Built on the fixture's hardware model and not on VnaHW, so the level settings checked below
    // are those from the file.
    VNAOnePortCalibConstant reread(b.device, b.hw);
    ASSERT_EQ(reread.FlashRead(), 0);
    EXPECT_TRUE(reread.IsCalDataValid(VNASrcPowerLevel(0)));
    EXPECT_TRUE(reread.IsCalDataValid(VNASrcPowerLevel(1)));
    ASSERT_EQ(reread.GetCalibData(VNASrcPowerLevel(1), freqs, re, im, temp), 0);
    EXPECT_EQ(freqs.GetSize(), 201);
    EXPECT_EQ(freqs[200], 210e6);
    // Level 1, standard 2, point 200 gives 3.2. The sum is formed as in Measure, so both round
    // alike and exact equality holds.
    EXPECT_EQ(re[2][200], 1 + 2 + 0.2);
    EXPECT_EQ(im[0][7], -(1 + 0.007));
    EXPECT_EQ(temp[1][0], 31.0);
    OXV_API::VNA_OnePortCal_CalKitInfo kit;
    ASSERT_EQ(reread.GetCalibKitInfo(kit), 0);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(kit.Model(i), Kit().Model(i));
    EXPECT_EQ(reread.GetCalibSettings().Levels[1].tgOutputLevel, -20.0);
    EXPECT_TRUE(reread.GetCalibSettings().Levels[1].preamp);
    EXPECT_EQ(Body(reread), body);
}

TEST_F(NormLoVnaTest, VNAOnePortLevelsStandardsAndShortBodies) {
    VnaHW hw;
    VNAOnePortCalibConstant vna(b.device, hw);
    std::vector<double> f = {1e9, 2e9};
    ASSERT_EQ(vna.InitCalibData(3, 2, f.data(), Kit()), 0);
    std::vector<double> v = {0.5, 0.25};
    // Standards run from 0 to 2 and levels from 0 to 1, the count must equal that of
    // InitCalibData, and the arrays may not be null. None of the refusals marks the level as
    // measured.
    EXPECT_EQ(vna.SetCalibData(VNASrcPowerLevel(0), Std(3), 2, v.data(), v.data(), v.data()), 302);
    EXPECT_EQ(vna.SetCalibData(VNASrcPowerLevel(2), Std(0), 2, v.data(), v.data(), v.data()), 302);
    EXPECT_EQ(vna.SetCalibData(VNASrcPowerLevel(0), Std(-1), 2, v.data(), v.data(), v.data()), 302);
    EXPECT_EQ(vna.SetCalibData(VNASrcPowerLevel(0), Std(0), 3, v.data(), v.data(), v.data()), 302);
    EXPECT_EQ(vna.SetCalibData(VNASrcPowerLevel(0), Std(0), 2, v.data(), nullptr, v.data()), 302);
    EXPECT_FALSE(vna.IsCalDataValid(VNASrcPowerLevel(0)));
    // One standard of the three is enough for the level to count as measured.
    ASSERT_EQ(vna.SetCalibData(VNASrcPowerLevel(0), Std(0), 2, v.data(), v.data(), v.data()), 0);
    EXPECT_TRUE(vna.IsCalDataValid(VNASrcPowerLevel(0)));
    EXPECT_FALSE(vna.IsCalDataValid(VNASrcPowerLevel(1)));
    // A level that does not exist is answered with false, not with an error.
    EXPECT_FALSE(vna.IsCalDataValid(VNASrcPowerLevel(5)));
    std::int32_t n = 0;
    double *re = nullptr, *im = nullptr, *t = nullptr, *fo = nullptr;
    EXPECT_EQ(vna.GetCalibData(VNASrcPowerLevel(0), Std(3), &n, &re, &im, &t), 302);
    ASSERT_EQ(vna.GetStandardCalData(VNASrcPowerLevel(0), Std(0), &n, &fo, &re, &im, &t), 0);
    EXPECT_EQ(n, 2);
    // The arrays are the caller's own copies (array new): released and scribbled on, the
    // constant's data stay.
    fo[1] = re[1] = -1.0;
    EXPECT_EQ(Take(fo, n), (std::vector<double>{1e9, -1.0}));
    EXPECT_EQ(Take(re, n), (std::vector<double>{0.5, -1.0}));
    Take(im, n);
    Take(t, n);
    // The second fetch returns the original values although the first copies were changed.
    ASSERT_EQ(vna.GetCalibData(VNASrcPowerLevel(0), Std(0), &n, &re, &im, &t), 0);
    EXPECT_EQ(Take(re, n), v);
    EXPECT_EQ(Take(im, n), v);
    EXPECT_EQ(Take(t, n), v);
    ASSERT_EQ(vna.GetCalibFreqs(&n, &fo), 0);
    EXPECT_EQ(Take(fo, n), (std::vector<double>{1e9, 2e9}));

    // Without a level argument the high level is set, output level first and reference level
    // second.
    ASSERT_EQ(vna.SetConfiguration(-7.0, -12.0), 0);
    EXPECT_EQ(vna.GetCalibSettings().Levels[0].tgOutputLevel, -7.0);
    EXPECT_EQ(vna.GetCalibSettings().Levels[0].referenceLevel, -12.0);
    EXPECT_EQ(vna.GetCalibSettings().Levels[1].tgOutputLevel, -20.0) << "low level untouched";
    EXPECT_EQ(vna.SetConfiguration(VNASrcPowerLevel(2), OXV_API::VNASrcPowerLevelHwSettings{}), 302);
    EXPECT_EQ(vna.SetConfiguration(VNASrcPowerLevel(-1), 0.0, 0.0), 302);

    // The low level was never measured: written as zeros, read back without data.
    const auto body = Body(vna);
    VNAOnePortCalibConstant reread(b.device, b.hw);
    ASSERT_EQ(Read(reread, body), 0);
    EXPECT_TRUE(reread.IsCalDataValid(VNASrcPowerLevel(0)));
    // Validity is not carried over as a flag the test could set: a level whose data are zeros
    // reads back as unmeasured.
    EXPECT_FALSE(reread.IsCalDataValid(VNASrcPowerLevel(1)));
    DSPL::VecReal64 freqs;
    DSPL::MatReal64 mre, mim, mt;
    EXPECT_EQ(reread.GetCalibData(VNASrcPowerLevel(1), freqs, mre, mim, mt), 3309);
    ASSERT_EQ(reread.GetCalibData(VNASrcPowerLevel(0), freqs, mre, mim, mt), 0);
    EXPECT_EQ(mre[2][0], 0.0) << "unmeasured standards are zero, not left-over memory";

    // 200 bytes do not even hold the 232-byte header. This is refused with 302 before anything is
    // taken over, unlike the bad fields below, which give 3307.
    std::vector<unsigned char> v1Short(body.begin(), body.begin() + 200);
    EXPECT_EQ(Read(reread, v1Short), 302);
    EXPECT_TRUE(reread.Valid()) << "a short body changes nothing";
    EXPECT_EQ(Read(reread, std::vector<unsigned char>{1, 0}), 302);
    std::vector<unsigned char> refused = body;
    PutI32(refused, 0, 2);
    EXPECT_EQ(Read(reread, refused), 3307);
    refused = body;
    // Field 64 locates the first matrix of the low level. It needs 3 * 2 * 8 = 48 bytes, but just
    // 8 are left after the new offset.
    PutI32(refused, 64, std::int32_t(body.size()) - 8);
    EXPECT_EQ(Read(reread, refused), 3307) << "a matrix past the end of the body";
    refused = body;
    PutI32(refused, 8, 4);
    EXPECT_EQ(Read(reread, refused), 3307) << "more standards than exist";
}

TEST_F(NormLoVnaTest, VNAOnePortVersionZeroFillsTheHighLevelOnly) {
    // A one-level body as older calibrations wrote it: 184-byte header, 2 frequencies.
    const int n = 2;
    // Three matrices of 3 standards by 2 frequencies follow the frequencies: 184 + 16 + 144 = 344
    // bytes.
    std::vector<unsigned char> body(184 + 8 * n + 3 * 3 * 8 * n, 0);
    auto putF64 = [&](std::size_t at, double v) { std::memcpy(body.data() + at, &v, 8); };
    PutI32(body, 0, 0);
    PutI32(body, 4, n);
    PutI32(body, 8, 3);
    PutI32(body, 12, 184);
    // The matrices start at 200, 248 and 296.
    for (int p = 0; p < 3; ++p) PutI32(body, 16 + 4 * std::size_t(p), 184 + 8 * n + p * 48);
    putF64(32, -15.0);
    putF64(40, -3.0);
    body[48] = 1;
    putF64(56, 20.0);
    // Bandwidth at 64 and calibration kit from 72 lie 48 bytes earlier than in version 1, because
    // the block of the second level is absent. Fourteen kit values then end at 184.
    putF64(64, 25e6);
    putF64(72, 42.063);
    putF64(184, 1e9);
    putF64(192, 3e9);
    // Byte 208: the first matrix starts at 200, and one double further is the second frequency of
    // the first standard.
    putF64(184 + 16 + 8, 0.75);  // real part, open, second frequency

    VNAOnePortCalibConstant vna(b.device, b.hw);
    ASSERT_EQ(Read(vna, body), 0);
    EXPECT_EQ(vna.FileFormatVersion(), 0);
    EXPECT_TRUE(vna.IsCalDataValid(VNASrcPowerLevel(0)));
    EXPECT_FALSE(vna.IsCalDataValid(VNASrcPowerLevel(1)));
    const auto s = vna.GetCalibSettings();
    EXPECT_EQ(s.IQBandwidth, 25e6);
    EXPECT_EQ(s.Levels[0].referenceLevel, -15.0);
    EXPECT_TRUE(s.Levels[0].preamp);
    EXPECT_EQ(s.Levels[0].rfAttenuation, 20.0);
    EXPECT_EQ(s.CalKit.shortOffsetDelay, 42.063);
    std::int32_t count = 0;
    double *re = nullptr, *im = nullptr, *t = nullptr;
    ASSERT_EQ(vna.GetCalibData(VNASrcPowerLevel(0), Std(0), &count, &re, &im, &t), 0);
    EXPECT_EQ(Take(re, count).at(1), 0.75);
    Take(im, count);
    Take(t, count);
    // One byte less than the version 0 header.
    std::vector<unsigned char> shorter(body.begin(), body.begin() + 183);
    EXPECT_EQ(Read(vna, shorter), 302);
}

// ---- the whole set ----

TEST_F(NormLoVnaTest, TwoConstantSetsInARowReadTheSameFilesAndTheirOwnOverloadTable) {
    b.hw.limits.BoardVersion = 9;
    b.hw.limits.MfcHwPresent = 0;
    b.hw.limits.TgHwPresent = 1;
    b.hw.limits.MaxCenterFreq = 26.5e9;
    {
        // The writing objects live in this block alone, so the constant sets built later depend on
        // the files and the static table.
        PRBSNormCalibConstant prbs(b.device, b.hw);
        DSPL::VecReal32 v = Ramp(915, 1.0f, 0.0f);
        ASSERT_EQ(prbs.SetCalibData(0, v, v, 43e6, 0.0, 1e5, 0.0, false), 0);
        ASSERT_EQ(prbs.FlashWrite(), 0);
        Lo1OutputPowerCalibConstant lo(b.device, b.hw);
        std::vector<double> f = {1e9};
        std::vector<std::int32_t> codes = {2};
        ASSERT_EQ(lo.SetCalibData(1, f.data(), codes.data(), nullptr), 0);
        ASSERT_EQ(lo.FlashWrite(), 0);
        VNAOnePortCalibConstant vna(b.device, b.hw);
        // Written without InitCalibData or measurements: the file is valid, yet neither level
        // holds data.
        ASSERT_EQ(vna.FlashWrite(), 0);
        RFPathGainNormCalibConstant norm(b.device, b.hw);
        ASSERT_EQ(norm.InitCalibData(2), 0);
        ASSERT_EQ(norm.SetCalibData(0, 10e6, -7.5f, -20.0f, -20.0f), 0);
        // The first value after the frequency, -8.25 at 112 MHz, is what the overload table
        // returns once a set has been read.
        ASSERT_EQ(norm.SetCalibData(1, 112e6, -8.25f, -21.0f, -21.0f), 0);
        ASSERT_EQ(norm.FlashWrite(), 0);
    }
    // Run on both sets, so the second connection must find the same files in the same state. An
    // ASSERT in here ends the lambda, not the test.
    auto check = [&](CalibrationConstants200& set) {
        EXPECT_TRUE(set.PRBSNorm().OkToUse());
        EXPECT_TRUE(set.Lo1OutputPower().Valid());
        EXPECT_TRUE(set.VNAOnePort().Valid());
        EXPECT_FALSE(set.VNAOnePort().IsCalDataValid(VNASrcPowerLevel(0))) << "a file of zeros holds no data";
        EXPECT_FALSE(set.HighPhase().Valid());
        EXPECT_TRUE(set.HDRNorm().OkToUse());
        std::int32_t power = 0, aux = 0;
        ASSERT_EQ(set.GetLo1OutputPowerCalibConstant()->GetOutputLevel(5e9, power, aux), 0);
        EXPECT_EQ(power, 2);
        // The cast converts to the interface before comparing, since a base part may have another
        // address than the whole object.
        EXPECT_EQ(set.GetHDRNormConstant(), static_cast<DSPL::iHDRNormConstant*>(&set.HDRNorm()));
        EXPECT_EQ(set.GetVNAOnePortCalibConstant(), static_cast<DSPL::iVNAOnePortCalibConstant*>(&set.VNAOnePort()));
        std::vector<char> text(4096);
        ASSERT_EQ(set.GetCalibConstantFilesErrorString(text.data(), 4096), 0);
        const std::string listed(text.data());
        EXPECT_EQ(listed.find("PRBS normalization"), std::string::npos);
        EXPECT_EQ(listed.find("LO1 Output Power"), std::string::npos);
        EXPECT_EQ(listed.find("VNA One Port"), std::string::npos);
        // The highband file was never written, so it must be listed; the files that were read must
        // not appear in the text.
        EXPECT_NE(listed.find("Highband phase calibration constants\n"), std::string::npos);
    };
    {
        CalibrationConstants200 first(b.device, b.hw);
        check(first);
        float level = 0.0f;
        ASSERT_EQ(CalibConstantBase::GetADCOverloadLevel(112e6, level), 0);
        EXPECT_EQ(level, -8.25f);
        // A calibration step on this connection adds a point of its own.
        ASSERT_EQ(CalibConstantBase::SetADCOverloadLevel(55e6, 1.0f), 0);
    }
    // Before the next connection the unit was calibrated again.
    {
        RFPathGainNormCalibConstant norm(b.device, b.hw);
        ASSERT_EQ(norm.InitCalibData(2), 0);
        ASSERT_EQ(norm.SetCalibData(0, 10e6, -7.5f, -20.0f, -20.0f), 0);
        // Only the value at 112 MHz differs from the first file, so -9.0 below proves that the
        // table was filled anew and not kept at -8.25.
        ASSERT_EQ(norm.SetCalibData(1, 112e6, -9.0f, -21.0f, -21.0f), 0);
        ASSERT_EQ(norm.FlashWrite(), 0);
    }
    CalibrationConstants200 second(b.device, b.hw);
    check(second);
    // Starts from a value that neither lookup should return, so a result left unwritten would
    // show.
    float level = 1.0f;
    ASSERT_EQ(CalibConstantBase::GetADCOverloadLevel(112e6, level), 0);
    EXPECT_EQ(level, -9.0f);
    // A frequency without a point succeeds with 0.0; nothing is interpolated between the points at
    // 10 and 112 MHz.
    ASSERT_EQ(CalibConstantBase::GetADCOverloadLevel(55e6, level), 0);
    EXPECT_EQ(level, 0.0f) << "the first connection's point is gone";
}

// The date of a constant is the Date-Time line of the header of the file it was read from:
// read back through local time it gives the fields written; a missing or malformed line, or no
// successful read, gives 0.
TEST_F(NormLoVnaTest, HeaderDateTimeComesFromTheFileRead) {
    const std::time_t parsed = std::time_t(CalibConstantBase::ParseHeaderDateTime(
        "\nDate-Time: 2023-04-05-06-07-08\nStart Temp: 30.00\n"));
    // tm counts years from 1900 and months from 0, hence the corrections below. Comparing local
    // fields keeps the test independent of the time zone.
    std::tm local{};
    ASSERT_NE(localtime_r(&parsed, &local), nullptr);
    EXPECT_EQ((std::vector<int>{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec}),
              (std::vector<int>{2023, 4, 5, 6, 7, 8}));
    // Besides missing lines these cover a month 13, absent seconds, a trailing character, and a
    // well-formed date before 1970 that still gives 0.
    for (const char* header : {"", "\nStart Temp: 30.00\n", "\nDate-Time: yesterday\n", "\nDate-Time: 2023-13-05-06-07-08\n",
                               "\nDate-Time: 2023-04-05-06-07\n", "\nDate-Time: 2023-04-05-06-07-08x\n",
                               "\nDate-Time: 1969-12-31-23-59-59\n"}) {
        EXPECT_EQ(CalibConstantBase::ParseHeaderDateTime(header), 0) << header;
    }

    VnaHW hw;
    VNAOnePortCalibConstant vna(b.device, hw);
    std::vector<double> f{10e6, 20e6};
    ASSERT_EQ(vna.InitCalibData(3, 2, f.data(), Kit()), 0);
    // The two clock readings enclose Measure and not FlashWrite: the date in the header is the
    // time when the data were set. Both limits are inclusive because the header holds whole
    // seconds.
    const std::time_t before = std::time(nullptr);
    Measure(vna, 0, 2);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(vna.FlashWrite(), 0);
    EXPECT_EQ(vna.HeaderDateTime(), 0) << "written, not read";

    VNAOnePortCalibConstant reread(b.device, b.hw);
    EXPECT_EQ(reread.HeaderDateTime(), 0);
    ASSERT_EQ(reread.FlashRead(), 0);
    EXPECT_GE(reread.HeaderDateTime(), std::int64_t(before));
    EXPECT_LE(reread.HeaderDateTime(), std::int64_t(after));

    // an image whose body does not match its checksum is not read: no date
    const std::vector<unsigned char> body = Body(vna);
    std::vector<unsigned char> image = vna.BuildFileImage(body.data(), std::int32_t(body.size()));
    // Flipping one bit of the last body byte breaks the checksum while the header and its date
    // stay intact.
    image.back() ^= 1;
    EXPECT_EQ(reread.ReadFileImage(image.data(), image.size()), 3005);
    // reread had a date from its successful read above, so the failed read must have cleared it.
    EXPECT_EQ(reread.HeaderDateTime(), 0);
}
