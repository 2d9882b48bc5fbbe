// The larger series' gain-chain constants: round trips through the emulated flash file system,
// damaged bodies, nominal answers and hand-worked lookups.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "oxv200/calibration/LFPathGainCalibConstant.h"
#include "oxv200/calibration/Lo1VcoFreqOverrideCalibConstant.h"
#include "oxv200/calibration/RFPathGainCalibConstant.h"
#include "oxv200/calibration/MFCAmplCalibConstant.h"
#include "oxv200/calibration/RFPathGainNormCalibConstant.h"
#include "oxv200/calibration/RFPathIFCalibConstants.h"
#include "oxv200/calibration/RFPathRFAttenCalibConstants.h"
#include "oxv200/calibration/RefOscCalibConstant.h"
#include "oxv200/calibration/TGFlatnessCalibConstant.h"
#include "oxv200/calibration/VcoCalibConstants.h"
#include "support/Calib200Doubles.h"

using namespace cal200test;
using namespace OXV200_API;
using OXV_API::LFSPCALID;

namespace {

// Takes ownership of an array that a getter allocated with new[], copies count elements into a
// vector and frees the array on return. The array must hold at least count elements. Calling it
// and dropping the result, as some tests do, is simply a way to free the array.
template <typename T>
std::vector<T> Take(T* array, int count) {
    std::unique_ptr<T[]> owned(array);
    return std::vector<T>(owned.get(), owned.get() + count);
}

// Overwrites four bytes in place, lowest byte first. The vector must already reach at + 4, since
// nothing is checked or grown here. The cast to unsigned keeps the shifts well defined for
// negative values: -1 becomes four 0xFF bytes, and 1 << 28 becomes 00 00 00 10.
void PutI32(std::vector<unsigned char>& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = static_cast<unsigned char>(std::uint32_t(v) >> (8 * i));
}
// Copies the bit pattern through memcpy, so the float is stored exactly and without breaking
// aliasing rules.
void PutF32(std::vector<unsigned char>& b, std::size_t at, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    PutI32(b, at, std::int32_t(u));
}
// Stores the low half first and the high half four bytes later, so the eight bytes form one
// little-endian double. NaN passes through as a bit pattern, which the NaN frequency case depends
// on.
void PutF64(std::vector<unsigned char>& b, std::size_t at, double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    PutI32(b, at, std::int32_t(std::uint32_t(u)));
    PutI32(b, at + 4, std::int32_t(std::uint32_t(u >> 32)));
}
// The inverse of PutI32. Each byte is widened to unsigned 32 bits before its shift, because
// shifting a promoted int by 24 could run into the sign bit. The tests use it to find a section
// through its header offset instead of hard-coding the position.
std::int32_t I32(const std::vector<unsigned char>& b, std::size_t at) {
    return std::int32_t(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
                        std::uint32_t(b[at + 3]) << 24);
}

// The body of a constant, built by its own writer.
std::vector<unsigned char> Body(CalibConstantBase& c) {
    // The writer allocates the buffer and the caller frees it, so the unique_ptr takes it over
    // straight after the call. If the call fails and leaves both variables alone, the result is an
    // empty vector and the test goes on with a recorded failure. Calling this can change the
    // constant: the gain normalization tests use it to make theirs valid.
    unsigned char* raw = nullptr;
    std::int32_t n = 0;
    EXPECT_EQ(c.FormatWriteBuffer(&raw, &n), 0);
    std::unique_ptr<unsigned char[]> owned(raw);
    return std::vector<unsigned char>(raw, raw + n);
}

// Hands a body to the reader in a buffer of exactly its size (ASan sees any read beyond it).
ReturnStatus Read(CalibConstantBase& c, const std::vector<unsigned char>& body) {
    // An empty body is handed over as a null pointer with size 0. The one-byte allocation only
    // keeps the buffer well formed, and the copy is skipped because data() of an empty vector may
    // be null.
    auto copy = std::make_unique<unsigned char[]>(body.size() > 0 ? body.size() : 1);
    if (!body.empty()) std::memcpy(copy.get(), body.data(), body.size());
    return c.FormatReadBuffer(body.empty() ? nullptr : copy.get(), std::int32_t(body.size()));
}

// The points double from one to the next, so the grid is uneven: 30 MHz is half-way between
// columns 1 and 2, and 15 MHz half-way between columns 0 and 1.
const std::vector<double> kFreqs = {10e6, 20e6, 40e6, 80e6};

struct ConstantsTest : ::testing::Test {
    // The ADC overload levels are static and shared by all constants. Without this reset, a level
    // set in one test would change the signal levels expected in the next.
    void SetUp() override { CalibConstantBase::ResetADCOverloadTable(); }
    // GoogleTest builds a new fixture for each test, so each starts with its own device and
    // hardware. Within a test the constants share them, which is how one object can read what
    // another wrote to flash.
    Bench b;
};

// LF constant with id-0 rows g0 + row * -1 - col * 0.1 and id-1/id-2 rows 0 / -20 (or -10).
void FillLF(LFPathGainCalibConstant& lf, bool withId2) {
    // The four id-0 rows stand for 0, 7, 8 and 31 dB. Gains start at 15 dB with the pre-amplifier
    // and at -2 dB without, so row 2 with the pre-amplifier reads 7.0, 6.9, 6.8, 6.7. Temperatures
    // are 100 * row + column, so each value names its own cell.
    std::vector<double> f = kFreqs;
    for (bool preamp : {false, true}) {
        for (std::int32_t id = 0; id < (withId2 ? 3 : 2); ++id) {
            const std::int32_t rows = id == 0 ? 4 : 2;
            // InitData must come before the rows of the same id: it sizes the table and selects
            // the pre-amplifier state, which SetCalibData does not take as an argument. A failed
            // ASSERT leaves only this helper, and the calling test carries on.
            ASSERT_EQ(lf.InitData(LFSPCALID(id), preamp, rows, 4, f.data()), 0);
            for (std::int32_t r = 0; r < rows; ++r) {
                std::vector<float> g(4);
                std::vector<double> t(4);
                for (int c = 0; c < 4; ++c) {
                    const float step = id == 0 ? -float(std::vector<int>{0, 7, 8, 31}[std::size_t(r)])
                                               : (r == 0 ? 0.0f : (id == 1 ? -20.0f : -10.0f));
                    g[std::size_t(c)] = (preamp ? 15.0f : -2.0f) + step - 0.1f * c;
                    t[std::size_t(c)] = 100.0 * r + c;
                }
                // The column slope of -0.1 dB is the same in each row, so it cancels when a lookup
                // takes the difference of two rows. That is why the 20 dB and 10 dB answers come
                // out flat over frequency.
                ASSERT_EQ(lf.SetCalibData(LFSPCALID(id), r, 4, g.data(), t.data()), 0);
            }
        }
    }
}

}  // namespace

// ---- reference oscillator ----

TEST_F(ConstantsTest, RefOscDefaultsStoresAndRefusesOtherVersions) {
    RefOscCalibConstant c(b.device, b.hw);
    std::uint32_t dac = 0;
    ASSERT_EQ(c.GetDacSetting(&dac), 0);
    EXPECT_EQ(dac, 512u) << "the hardware default before any data";
    ASSERT_EQ(c.SetDacSetting(700), 0);
    EXPECT_EQ(b.hw.rf.dac.last, 700u);
    c.GetDacSetting(&dac);
    EXPECT_EQ(dac, 700u);
    c.Enabled(false);
    c.GetDacSetting(&dac);
    EXPECT_EQ(dac, 512u) << "disabled answers the default";
    c.Enabled(true);

    // The body is two 32-bit words, the version at 0 and the DAC setting at 4. The edited copy
    // carries a plausible setting of 900, so a reader that applied the value before checking the
    // version would be caught.
    auto body = Body(c);
    ASSERT_EQ(body.size(), 8u);
    PutI32(body, 0, 1);
    PutI32(body, 4, 900);
    // Counting writes instead of looking at the last value also catches a write that repeats the
    // setting already in the DAC.
    const int writes = b.hw.rf.dac.writes;
    EXPECT_EQ(Read(c, body), 3307);
    EXPECT_EQ(b.hw.rf.dac.writes, writes) << "a refused body leaves the DAC alone";
    EXPECT_FALSE(c.Valid());
}

// ---- LF path gain ----

TEST_F(ConstantsTest, LFNominalAnswersAndSignalLevels) {
    // With no data the answers are nominal. The first argument is the pre-amplifier state and the
    // second whether the attenuator is engaged. The 20 dB attenuator counts only without the
    // pre-amplifier, while the 10 dB one answers +10 with it and -10 without.
    LFPathGainCalibConstant lf(b.device, b.hw);
    EXPECT_EQ(lf.RFAttn20_dB(false, true, 1e7), -20.0);
    EXPECT_EQ(lf.RFAttn20_dB(true, true, 1e7), 0.0);
    EXPECT_EQ(lf.RFAttn20_dB(false, false, 1e7), 0.0);
    EXPECT_EQ(lf.RFAttn10_dB(true, true, 1e7), 10.0);
    EXPECT_EQ(lf.RFAttn10_dB(false, true, 1e7), -10.0);
    EXPECT_EQ(lf.RFAttn1_dB(false, -7.0f, 1e7), -7.0);

    ASSERT_EQ(CalibConstantBase::SetADCOverloadLevel(10e6, -5.0f), 0);
    std::vector<double> f = kFreqs;
    // Id 1 takes exactly two rows, so three are refused. The refused call still switches the
    // pre-amplifier on, and the level checked next depends on that.
    EXPECT_EQ(lf.InitData(LFSPCALID(1), true, 3, 4, f.data()), 302) << "three rows for id 1";
    EXPECT_TRUE(lf.PreampSelected()) << "the selection is taken before the row check";
    float level = 0;
    // Row 2 is the 8 dB setting, so the level is the overload level plus 8 dB less 30 dB for the
    // pre-amplifier: -5 + 8 - 30 = -27. Row 4 lies past the four rows of id 0, and id 3 past the
    // ids 0 to 2.
    ASSERT_EQ(lf.GetSignalSourceLevel(LFSPCALID(0), 2, &level), 0);
    EXPECT_EQ(level, -27.0f);
    EXPECT_EQ(lf.GetSignalSourceLevel(LFSPCALID(0), 4, &level), 302);
    EXPECT_EQ(lf.GetSignalSourceLevel(LFSPCALID(3), 0, &level), 302);

    // Unlike GetSignalSourceLevel, this call has no error to return. Id 5 still answers, with the
    // 20 dB attenuator engaged at row 1, while row 3 of the two-row id 1 leaves it off.
    const auto hw = lf.GetHWSettings(LFSPCALID(5), 1);
    EXPECT_TRUE(hw.Atten20dB);
    EXPECT_EQ(lf.GetHWSettings(LFSPCALID(0), 3).RFAttenuation, 31.0f);
    EXPECT_EQ(lf.GetHWSettings(LFSPCALID(0), 3).ADCPoints, 262144);
    EXPECT_FALSE(lf.GetHWSettings(LFSPCALID(1), 3).Atten20dB);

    std::int32_t n = 0;
    float* g = nullptr;
    double* fr = nullptr;
    double* t = nullptr;
    // A fresh constant answers with a single point of 0 dB. The getter allocates three arrays that
    // the caller owns, so the frequencies and temperatures go through Take just to be freed.
    ASSERT_EQ(lf.GetCalibData(LFSPCALID(0), 0, &n, &g, &fr, &t), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(Take(g, n), std::vector<float>{0.0f});
    Take(fr, n);
    Take(t, n);
}

TEST_F(ConstantsTest, LFRoundTripAndLookups) {
    for (bool mfc : {false, true}) {
        // The hardware flag is set before the constants are built because it decides the format:
        // version 10 with id-2 rows on MFC hardware, version 1 without them elsewhere. FillLF gets
        // the same flag, so the data always matches the version written.
        b.hw.rf.mfc = mfc;
        LFPathGainCalibConstant lf(b.device, b.hw);
        FillLF(lf, mfc);
        ASSERT_EQ(lf.FlashWrite(), 0);
        LFPathGainCalibConstant again(b.device, b.hw);
        ASSERT_EQ(again.FlashRead(), 0) << mfc;
        EXPECT_EQ(again.FileFormatVersion(), mfc ? 10 : 1);
        ASSERT_TRUE(again.Valid());
        std::int32_t n = 0;
        float* g = nullptr;
        double* fr = nullptr;
        double* t = nullptr;
        // The values come back bit for bit, so they are compared exactly; the interpolated answers
        // further down need a tolerance. Row 2 with the pre-amplifier should give 15 - 8 = 7 dB at
        // the first column and temperatures from 200.
        ASSERT_EQ(again.GetCalibData(LFSPCALID(0), true, 2, &n, &g, &fr, &t), 0);
        ASSERT_EQ(n, 4);
        EXPECT_EQ(Take(g, n), (std::vector<float>{15.0f - 8, 15.0f - 8 - 0.1f, 15.0f - 8 - 0.2f, 15.0f - 8 - 0.3f}));
        EXPECT_EQ(Take(fr, n), kFreqs);
        EXPECT_EQ(Take(t, n), (std::vector<double>{200, 201, 202, 203}));

        // Table form: 7 dB lies on row 1, 7.5 dB half-way to row 2, 40 dB on the 8-31 dB line.
        EXPECT_NEAR(again.RFAttn1_dB(false, 7.0f, 20e6), -2.0 - 7 - 0.1, 1e-5);
        // The sign of the setting is ignored in the table form. Rows 1 and 2 average to -7.5 dB
        // and 30 MHz lies midway between columns 1 and 2, so the result is -2 - 7.5 - 0.15 =
        // -9.65.
        EXPECT_NEAR(again.RFAttn1_dB(false, -7.5f, 30e6), -2.0 - 7.5 - 0.15, 1e-5);
        // The line through the 8 dB row (-10) and the 31 dB row (-33) falls by 1 dB per dB, so
        // carrying it on to 40 dB gives -42.
        EXPECT_NEAR(again.RFAttn1_dB(false, 40.0f, 10e6), -2.0 - 40, 1e-4);
        // Frequency extrapolation from the last two points.
        EXPECT_NEAR(again.RFAttn20_dB(false, true, 160e6), -20.0, 1e-5);
        // With id-2 data the answer is row 1 minus row 0, which is -10 dB at each column. The
        // nominal answer with the pre-amplifier has the opposite sign, so the two sources cannot
        // be confused.
        EXPECT_NEAR(again.RFAttn10_dB(true, true, 15e6), mfc ? -10.0 : 10.0, 1e-5)
            << "without id-2 data the nominal value";
    }
}

TEST_F(ConstantsTest, LFDamagedAndRefusedBodies) {
    LFPathGainCalibConstant lf(b.device, b.hw);
    FillLF(lf, false);
    const auto good = Body(lf);
    // The header is 14 words, or 56 bytes. Each table is stored twice, for the pre-amplifier off
    // and on: gains as floats (4 x 4 x 4 = 64 and 2 x 4 x 4 = 32 bytes), then temperatures as
    // doubles (128 and 64). Four frequencies add 32 bytes, 664 in all.
    ASSERT_EQ(good.size(), 56u + 2 * 64 + 2 * 32 + 2 * 128 + 2 * 64 + 32);
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> edit;
        ReturnStatus expected;
    };
    // Word 20 holds the offset of the first id-0 gain table and word 52 that of the frequencies.
    // The edits reach the data through these, and the count edits use word 8 for the columns and
    // word 12 for the id-0 rows.
    const std::size_t id0Off = std::size_t(I32(good, 20));
    const std::size_t freqs = std::size_t(I32(good, 52));
    // Layout errors answer 3307 and bad values in a sound layout answer 3309. The gain limit
    // includes 100 dB itself, so -100 passes and 100.5 does not. Setting the second frequency to
    // 10 MHz makes it equal to the first, which shows that the order must be strictly ascending.
    const Case cases[] = {
        {"negative version", [](auto& v) { PutI32(v, 0, -1); }, 3307},
        {"count beyond the body", [](auto& v) { PutI32(v, 8, 1 << 28); }, 3307},
        {"negative count", [](auto& v) { PutI32(v, 8, -4); }, 3307},
        {"lying rows", [](auto& v) { PutI32(v, 12, 1 << 20); }, 3307},
        {"offset beyond the body", [](auto& v) { PutI32(v, 28, 1 << 30); }, 3307},
        {"negative offset", [](auto& v) { PutI32(v, 52, -8); }, 3307},
        {"truncated", [](auto& v) { v.resize(v.size() - 1); }, 3307},
        {"header only", [](auto& v) { v.resize(40); }, 3307},
        {"gain of 100.5 dB", [&](auto& v) { PutF32(v, id0Off + 4, 100.5f); }, 3309},
        {"gain of exactly 100 dB", [&](auto& v) { PutF32(v, id0Off + 4, -100.0f); }, 0},
        {"frequencies not ascending", [&](auto& v) { PutF64(v, freqs + 8, 10e6); }, 3309},
        {"NaN frequency", [&](auto& v) { PutF64(v, freqs + 8, std::nan("")); }, 3309},
    };
    // Each case edits a fresh copy of the good body and reads it into a new constant, so nothing
    // is left over from the case before. Validity must agree with the return code.
    for (const auto& c : cases) {
        auto body = good;
        c.edit(body);
        LFPathGainCalibConstant r(b.device, b.hw);
        EXPECT_EQ(Read(r, body), c.expected) << c.what;
        EXPECT_EQ(r.Valid(), c.expected == 0) << c.what;
    }
    // Every truncation is refused.
    for (std::size_t n = 0; n < good.size(); n += 7) {
        LFPathGainCalibConstant r(b.device, b.hw);
        EXPECT_EQ(Read(r, std::vector<unsigned char>(good.begin(), good.begin() + std::ptrdiff_t(n))), 3307) << n;
    }
    // With MFC hardware a version below 10 is refused; under 10 elsewhere is read with id 2
    // sized like id 1.
    b.hw.rf.mfc = true;
    // The good body was built without MFC hardware and so carries version 1; the same bytes that
    // were accepted above are now refused.
    LFPathGainCalibConstant m(b.device, b.hw);
    EXPECT_EQ(Read(m, good), 3307);
}

TEST_F(ConstantsTest, LFBinaryWeightedFormNeedsSixRows) {
    // A version-0 body with six id-0 rows: 0 dB, then the 1, 2, 4, 8, 16 dB sections.
    const std::int32_t n = 2;
    // The body is assembled by hand, because the constant's own writer produces versions 1 and 10.
    // The order matters: five leading words, nine offsets, then the sections in the order the
    // offsets name them.
    OXV_API::CalibBufferWriter w;
    const std::int32_t rows0 = 6, rows1 = 2;
    w.Int32(0);
    w.Int32(2);
    w.Int32(n);
    w.Int32(rows0);
    w.Int32(rows1);
    // The first section starts right after the 14 header words, 14 x 4 = 56. With 48, 16, 96 and
    // 32 bytes for the four table sizes, each used twice, the offsets run 56, 104, 152, 168, 184,
    // 280, 376, 408, and the frequencies land at 440.
    std::int32_t at = 56;
    const std::int32_t g0 = rows0 * n * 4, g1 = rows1 * n * 4, p0 = rows0 * n * 8, p1 = rows1 * n * 8;
    for (std::int32_t size : {g0, g0, g1, g1, p0, p0, p1, p1}) {
        w.Int32(at);
        at += size;
    }
    w.Int32(at);
    // The same table is written for both pre-amplifier states. Row 0 is 1 dB; row r lies 2^(r-1)
    // dB plus 0.5 dB per column below it. Row 1 is therefore 0 and -0.5, and row 3 is -3 and -3.5.
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < rows0; ++r) {
            for (int c = 0; c < n; ++c) w.Float32(r == 0 ? 1.0f : 1.0f - float(1 << (r - 1)) - 0.5f * c);
        }
    }
    // Zeros fill the id-1 gains and then all temperatures, 8 floats and 32 doubles. They have to
    // be written in full, or the frequencies would not sit at the offset announced in the header.
    for (int i = 0; i < 2 * rows1 * n; ++i) w.Float32(0.0f);
    for (int i = 0; i < 2 * (rows0 + rows1) * n; ++i) w.Float64(0.0);
    w.Float64(1e6);
    w.Float64(2e6);
    std::vector<unsigned char> body = w.Bytes();
    LFPathGainCalibConstant lf(b.device, b.hw);
    ASSERT_EQ(Read(lf, body), 0);
    // 5 dB = 1 dB + 4 dB sections: differences -1 - 0.5c and -4 - 0.5c at column c.
    EXPECT_NEAR(lf.RFAttn1_dB(false, 5.0f, 1e6), 1.0 - 1 - 4, 1e-6);
    // At column 1 the 1 dB section differs from row 0 by -1.5 and the 4 dB section by -4.5, so the
    // sum is 1 - 6 = -5 dB.
    EXPECT_NEAR(lf.RFAttn1_dB(false, 5.0f, 2e6), 1.0 - 1.5 - 4.5, 1e-6);
    // Beyond what the sections make: the table form, not a shifted bit pattern.
    EXPECT_TRUE(std::isfinite(lf.RFAttn1_dB(false, 40.0f, 1e6)));
}

// ---- gain normalization ----

TEST_F(ConstantsTest, GainNormStoresLevelsAndReadsVersionOne) {
    RFPathGainNormCalibConstant norm(b.device, b.hw);
    ASSERT_EQ(norm.InitCalibData(2), 0);
    // The third level may lie at most 25 dB from the fourth. Here -30 against -4 is 26 dB, so the
    // call answers 3202 and stores -4 in place of -30, while the frequency and the other levels
    // are kept. At -29 the distance is exactly 25 dB and the value passes.
    EXPECT_EQ(norm.SetCalibData(1, 112e6, -2.0f, -30.0f, -4.0f), 3202);
    double f = 0;
    float o = 0, r = 0, nl = 0;
    ASSERT_EQ(norm.GetCalibData(1, &f, &o, &r, &nl), 0);
    EXPECT_EQ(f, 112e6);
    EXPECT_EQ(o, -2.0f);
    EXPECT_EQ(r, -4.0f);
    EXPECT_EQ(nl, -4.0f);
    EXPECT_EQ(norm.GetInternalAlignmentAbsoluteLevel_dBm(false, true), -11.2f) << "not valid yet";
    EXPECT_EQ(norm.SetCalibData(0, 10e6, -2.0f, -29.0f, -4.0f), 0) << "exactly 25 dB";
    EXPECT_EQ(norm.SetCalibData(2, 10e6, 0, 0, 0), 302);
    ASSERT_EQ(norm.SetHeadroomData(3.0f, 4.0f), 0);
    // Building the body also makes the constant valid, so the level asked for next comes from the
    // stored data and no longer from the nominal values.
    const auto body = Body(norm);
    ASSERT_EQ(body.size(), 108u);
    EXPECT_EQ(norm.GetInternalAlignmentAbsoluteLevel_dBm(false, false), 24.0f);
    float lf = 0, rf = 0;
    RFPathGainNormCalibConstant again(b.device, b.hw);
    ASSERT_EQ(Read(again, body), 0);
    again.GetHeadroomData(lf, rf);
    EXPECT_EQ(lf, 3.0f);
    EXPECT_EQ(rf, 4.0f);

    b.hw.rf.mfc = true;
    RFPathGainNormCalibConstant mfc(b.device, b.hw);
    mfc.SetCalibData(1, 112e6, -2.0f, -30.0f, -4.0f);
    mfc.GetCalibData(1, &f, &o, &r, &nl);
    EXPECT_EQ(o, 0.0f) << "MFC hardware keeps the overload level";

    // Version 1: the first three matrices only, nominal source levels and headroom.
    auto v1 = body;
    // The constant being read still holds the headroom values 3.0 and 4.0 from the previous read.
    // Getting 2.7 and 3.9 afterwards shows that the shorter form sets the nominal values and does
    // not leave the old ones standing.
    PutI32(v1, 0, 1);
    v1.resize(76);
    ASSERT_EQ(Read(again, v1), 0);
    again.GetHeadroomData(lf, rf);
    EXPECT_EQ(lf, 2.7f);
    EXPECT_EQ(rf, 3.9f);
    EXPECT_EQ(again.GetInternalAlignmentAbsoluteLevel_dBm(true, false), -10.8f);
    EXPECT_EQ(again.GetInternalAlignmentAbsoluteLevel_dBm(false, true), -11.2f);

    // Three separate layout faults are tried on the good body: a version above the known ones, a
    // column count other than 2, and an offset of 100 that leaves only 8 of the 108 bytes for its
    // section.
    auto v3 = body;
    PutI32(v3, 0, 3);
    EXPECT_EQ(Read(again, v3), 3307);
    auto columns = body;
    PutI32(columns, 4, 3);
    EXPECT_EQ(Read(again, columns), 3307);
    auto offset = body;
    PutI32(offset, 24, 100);
    EXPECT_EQ(Read(again, offset), 3307);
}

TEST_F(ConstantsTest, GainNormDriftFollowsTheNormalizationRow) {
    RFPathGainNormCalibConstant norm(b.device, b.hw);
    norm.InitCalibData(2);
    norm.SetPreamp(true);
    // The last argument, 3.5 dBm, is the level that the drift is measured from. SetPreamp comes
    // first because SetCalibData does not say which pre-amplifier state the values belong to.
    norm.SetCalibData(1, 112e6, 0.0f, 0.0f, 3.5f);
    EXPECT_EQ(norm.Gain_dB(true, 1), 0.0) << "not valid";
    Body(norm);  // building the body makes it valid
    float levels[2] = {0.0f, 3.0f};
    ASSERT_EQ(norm.SetNormData(2, levels), 0);
    // The drift at index 1 is the calibrated level less the normalization row, 3.5 - 3.0 = 0.5 dB.
    // Index 2 is past the two columns and answers 0.
    EXPECT_NEAR(norm.Gain_dB(true, 1), 0.5, 1e-6);
    EXPECT_EQ(norm.Gain_dB(true, 2), 0.0);
    std::int32_t n = 0;
    float* row = nullptr;
    norm.GetNormData(&n, &row);
    EXPECT_EQ(row[1], 3.0f);
    EXPECT_EQ(norm.SetNormData(3, levels), 302);
}

// ---- RF step attenuators ----

TEST_F(ConstantsTest, OneDbAttenuatorTableFormAndLayout) {
    ASSERT_EQ(CalibConstantBase::SetADCOverloadLevel(112e6, -3.0f), 0);
    RFPathRF1dBAttenCalibConstant a(b.device, b.hw);
    // Before any data the nominal gain is the setting itself, with nothing added for the
    // pre-amplifier.
    EXPECT_EQ(a.Gain_dB(true, -31.0, 1e9), -31.0);
    std::vector<double> f = {1e9, 2e9, 3e9};
    const float settings[4] = {0, 7, 8, 31};
    // Each InitCalibData selects the table that the following rows go to. Gains fall by 1 dB per
    // dB of setting and per GHz: the 7 dB row is -2, -3, -4 without the pre-amplifier and 20 dB
    // higher with it. The loop ends with the pre-amplifier selected, which the level check below
    // relies on.
    for (bool preamp : {false, true}) {
        ASSERT_EQ(a.InitCalibData(preamp, 3, f.data()), 0);
        for (int r = 0; r < 4; ++r) {
            std::vector<float> g = {5.0f - settings[r], 4.0f - settings[r], 3.0f - settings[r]};
            if (preamp) {
                for (auto& x : g) x += 20.0f;
            }
            // Temperatures are optional here, and a null pointer is accepted for them.
            ASSERT_EQ(a.SetCalibData(r, 3, g.data(), nullptr), 0);
        }
    }
    float level = 0;
    ASSERT_EQ(a.GetSignalLevelForCal(3, &level), 0);
    EXPECT_EQ(level, -2.0f) << "31 - 3 - 30 with the pre-amplifier selected";
    std::vector<float> four(4);
    EXPECT_EQ(a.SetCalibData(0, 4, four.data(), nullptr), 302) << "more points than frequencies";
    ASSERT_EQ(a.FlashWrite(), 0);
    RFPathRF1dBAttenCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);
    EXPECT_NEAR(again.Gain_dB(false, 7.0, 2e9), 4.0 - 7, 1e-5);
    EXPECT_NEAR(again.Gain_dB(false, 7.5, 2e9), 4.0 - 7.5, 1e-5) << "mean of the 7 and 8 dB rows";
    // 1.5 GHz lies between 25 and 24 dB, so setting 0 gives 24.5. A setting of 40 dB is past the
    // last row and follows the line through the 8 and 31 dB rows.
    EXPECT_NEAR(again.Gain_dB(true, 40.0, 1.5e9), 24.5 - 40, 1e-4);

    // The on-table sections come first; each offset names its own section.
    const auto body = Body(again);
    // The 36-byte header is followed by four settings as floats and three frequencies as doubles,
    // so the first table starts at 36 + 16 + 24 = 76. The second follows after 4 x 3 floats, at
    // 124. The first value, 25 dB, is 5 + 20 and confirms that the pre-amplifier table comes
    // first.
    const std::int32_t n = 3, s = 4;
    EXPECT_EQ(I32(body, 24), 36 + 4 * s + 8 * n) << "pre-amplifier-on measured table first";
    EXPECT_EQ(I32(body, 20), 36 + 4 * s + 8 * n + 4 * s * n);
    float on = 0;
    std::memcpy(&on, &body[std::size_t(I32(body, 24))], 4);
    EXPECT_EQ(on, 25.0f);

    // The flag is changed after the data was read, so the same loaded table answers differently:
    // the hardware is consulted at lookup. At 2 GHz the 7 dB row holds -3 and the 0 dB row 4, and
    // -3 - 4 = -7.
    b.hw.rf.mfc = true;
    EXPECT_NEAR(again.Gain_dB(false, 0.0, 2e9), 0.0, 1e-6);
    EXPECT_NEAR(again.Gain_dB(false, 7.0, 2e9), -7.0, 1e-5) << "relative to setting 0 with MFC hardware";

    auto v2 = body;
    PutI32(v2, 0, 2);
    EXPECT_EQ(Read(again, v2), 3307);
    auto big = body;
    PutF32(big, std::size_t(I32(body, 20)), 100.5f);
    EXPECT_EQ(Read(again, big), 3309);
    EXPECT_FALSE(again.Valid());
}

TEST_F(ConstantsTest, TenAndTwentyDbNominalInitAndTemperature) {
    RFPathRF10dBAttenCalibConstant ten(b.device, b.hw);
    RFPathRF20dBAttenCalibConstant twenty(b.device, b.hw);
    struct Nominal {
        bool preamp, engaged;
        double ten, twenty;
    };
    // The nominal gain of the pre-amplifier, 20 dB, sits in the 10 dB constant alone: 20 when
    // disengaged and 20 - 10 = 10 when engaged. The 20 dB constant answers 0 in both cases, so
    // adding the two does not count the pre-amplifier twice.
    for (const Nominal& c : {Nominal{false, false, 0, 0}, Nominal{false, true, -10, -19.9}, Nominal{true, false, 20, 0},
                             Nominal{true, true, 10, 0}}) {
        EXPECT_EQ(ten.Gain_dB(c.preamp, c.engaged, 1e9), c.ten);
        EXPECT_EQ(twenty.Gain_dB(c.preamp, c.engaged, 1e9), c.twenty);
    }
    std::vector<double> f = {1e9, 2e9, 3e9, 8e9, 9e9};
    EXPECT_EQ(ten.InitCalibData(true, 5, f.data()), 3309) << "pre-amplifier pass first";
    ASSERT_EQ(ten.InitCalibData(false, 5, f.data()), 0);
    std::vector<float> g = {-1, -1, -1, -1, -1};
    std::vector<double> temps = {30, 30, 30, 30, 30};
    ASSERT_EQ(ten.SetCalibData(0, 5, g.data(), temps.data()), 0);
    g.assign(5, -11.0f);
    ASSERT_EQ(ten.SetCalibData(1, 5, g.data(), temps.data()), 0);
    // The second pass gives no frequencies and keeps those of the first, which is why the pass
    // without the pre-amplifier has to come first. Only three of the five values are then
    // supplied, and the columns for 8 and 9 GHz read 0.
    ASSERT_EQ(ten.InitCalibData(true, 0, nullptr), 0);
    g = {2, 2, 2, 2, 2};
    ASSERT_EQ(ten.SetCalibData(1, 3, g.data(), temps.data()), 0);
    EXPECT_EQ(ten.MeasuredTable(true).At(1, 3), 0.0f);
    EXPECT_EQ(ten.MeasuredTable(true).At(1, 4), 0.0f);
    EXPECT_EQ(ten.MeasuredTable(true).At(1, 2), 2.0f);
    ASSERT_EQ(ten.FlashWrite(), 0);
    RFPathRF10dBAttenCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);
    EXPECT_FALSE(again.HasPreampDataAbove7500MHz()) << "the values above 7.5 GHz were zeroed";
    // The measured row is returned as it stands: -11, not its distance of -10 from the disengaged
    // row.
    EXPECT_NEAR(again.Gain_dB(false, true, 1.5e9), -11.0, 1e-6);
    // The correction is 0.09 dB for each degree above 20, so 25 degrees adds 5 x 0.09 = 0.45 dB.
    // It changes the stored table, and the later call at 20 degrees does not take it back.
    ASSERT_EQ(again.AdjustForCalibrationTemperatureDifference(25.0, 0.09f), 0);
    EXPECT_NEAR(again.Gain_dB(false, true, 1.5e9), -11.0 + 0.45, 1e-5);
    again.AdjustForCalibrationTemperatureDifference(20.0, 0.09f);
    EXPECT_NEAR(again.Gain_dB(false, true, 1.5e9), -11.0 + 0.45, 1e-5) << "20 degrees changes nothing";

    auto body = Body(again);
    PutI32(body, 0, 1);
    EXPECT_EQ(Read(again, body), 3307);
    body = Body(twenty);  // 2 x 1 tables of a fresh constant
    PutI32(body, 4, 3);
    EXPECT_EQ(Read(twenty, body), 3307) << "a row count other than 2";
}

// ---- IF attenuator and VGA ----

TEST_F(ConstantsTest, IFAttenuatorAndVgaGains) {
    RFPathIFAttenCalibConstant att(b.device, b.hw);
    RFPathIFVGACalibConstant vga(b.device, b.hw);
    // Nominal: 3 dB above the reference setting is 3 dB less gain for the attenuator and 3 dB
    // more for the VGA, the same sense as the measured tables give.
    EXPECT_EQ(att.Gain_dB(20), -3.0);
    EXPECT_EQ(vga.Gain_dB(15), 3.0);
    {
        // The levels i - 11 give 4 at setting 15 and 1 at the reference setting 12. The difference
        // is 3 dB, the same as the nominal answer.
        RFPathIFVGACalibConstant measured(b.device, b.hw);
        std::vector<float> levels(32);
        for (int i = 0; i < 32; ++i) levels[std::size_t(i)] = float(i - 11);  // a perfect VGA
        ASSERT_EQ(measured.SetCalibData(32, levels.data()), 0);
        EXPECT_NEAR(measured.Gain_dB(15), vga.Gain_dB(15), 1e-6);
    }
    std::vector<float> r(32);
    // With one dB less for each step, the gain relative to the reference setting 17 is 17 -
    // setting. Between entries it is interpolated, and past either end the line is carried on, so
    // -1 gives 18 and 31.5 gives -14.5.
    for (int i = 0; i < 32; ++i) r[std::size_t(i)] = float(-i);
    ASSERT_EQ(att.SetCalibData(32, r.data()), 0);
    EXPECT_NEAR(att.Gain_dB(20.5), -3.5, 1e-6);
    EXPECT_NEAR(att.Gain_dB(31.5), 17 - 31.5, 1e-5);
    EXPECT_NEAR(att.Gain_dB(-1.0), 18.0, 1e-5);
    // The setting is cut to the whole step 20 with no interpolation: -20 + 17 = -3.
    EXPECT_EQ(att.CalcDeltaMaxToDefault(20.7), -3.0);
    EXPECT_EQ(att.SetCalibData(31, r.data()), 302);
    ASSERT_EQ(att.FlashWrite(), 0);
    RFPathIFAttenCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);
    EXPECT_NEAR(again.Gain_dB(20.5), -3.5, 1e-6);

    auto body = Body(again);
    ASSERT_EQ(body.size(), 272u);
    auto v1 = body;
    PutI32(v1, 0, 1);
    EXPECT_EQ(Read(again, v1), 3307);
    auto count = body;
    PutI32(count, 4, 31);
    EXPECT_EQ(Read(again, count), 3307);
    // An offset of 200 leaves 72 of the 272 bytes, too few for 32 values even at four bytes each.
    auto off = body;
    PutI32(off, 12, 200);
    EXPECT_EQ(Read(again, off), 3307);

    ASSERT_EQ(CalibConstantBase::SetADCOverloadLevel(112e6, -3.0f), 0);
    vga.InitCalibData();
    float level = 0;
    ASSERT_EQ(vga.GetSignalLevelForCal(0, &level), 0);
    EXPECT_EQ(level, 8.0f) << "-3 - (-11)";
    EXPECT_EQ(vga.GetSignalLevelForCal(32, &level), 302);
}

// ---- MFC CW gain tables ----

namespace {

// Line i holds the frequency 1 + 0.5 * i GHz, a constant 9, and then -i, -i - 1 and -i - 2.5. The
// last three move together, so once the first of them is subtracted each line gives 0, -1, -2.5.
// The optional comment contains the word FREQ, so it can be told from the heading only by its '#'.
std::string TableText(int dataLines, bool comments) {
    std::string text = comments ? "# made by the test, FREQ column first\n" : "";
    text += "FREQ(GHz),x,0dB,1dB,2dB\n";
    for (int i = 0; i < dataLines; ++i) {
        const double f = 1.0 + 0.5 * i;
        text += std::to_string(f) + ",9," + std::to_string(-1.0 * i) + "," + std::to_string(-1.0 * i - 1) + "," +
                std::to_string(-1.0 * i - 2.5) + "\n";
    }
    return text;
}

// Stores the characters as they are, with no terminating zero, so the reader has to rely on the
// stored length.
void StoreText(FlashDeviceObject& device, const std::string& name, const std::string& text) {
    ASSERT_EQ(device.Store(name, std::vector<unsigned char>(text.begin(), text.end())), 0);
}

}  // namespace

TEST_F(ConstantsTest, CWTableUsabilityCommentsAndSubtraction) {
    const auto path = b.sandbox.root / "table.csv";
    // The stream is a temporary that is closed at the end of the statement, so the text is on disk
    // before Initialize opens the file. Each call replaces the previous content.
    auto write = [&](const std::string& text) {
        std::ofstream(path) << text;
    };
    CWCalTable t;
    write(TableText(11, true));
    EXPECT_TRUE(t.Initialize(path.string(), false));
    EXPECT_EQ(t.Comments().size(), 1u) << "a comment holding FREQ stays a comment";
    // Ten data lines are too few, while the eleven above were enough. The same object held a good
    // table a moment ago, so the answer of 0 shows that a failed load drops the old data.
    write(TableText(10, false));
    EXPECT_FALSE(t.Initialize(path.string(), false));
    EXPECT_EQ(t.Gain_dB(1e9, 1), 0.0);

    // The eleven lines end at 6 GHz, so the added line at 1.5 GHz steps back.
    write(TableText(11, false) + "1.5,3.0,4.0,6.5\n");
    EXPECT_FALSE(t.Initialize(path.string(), true)) << "frequencies that do not ascend";
    // A line of fields 1.5, 3.0, 4.0, 6.5 with subtraction: 1.5 GHz and the row 3.0, 0.0, 2.5.
    std::string first = "1.5,3.0,4.0,6.5\n";
    for (int i = 0; i < 11; ++i) first += std::to_string(2 + i) + ",1,1,1\n";
    write(first);
    ASSERT_TRUE(t.Initialize(path.string(), true));
    EXPECT_EQ(t.Gain_dB(1.5e9, 0), 3.0);
    EXPECT_EQ(t.Gain_dB(1.5e9, 1), 0.0);
    EXPECT_EQ(t.Gain_dB(1.5e9, 2), 2.5);

    write(TableText(12, false));
    // Entry 1 is subtracted from itself and from the entries after it, while entry 0 keeps its 9.
    // At 1.25 GHz entry 3 is -2.5 because the rows on both sides give the same value after
    // subtraction.
    ASSERT_TRUE(t.Initialize(path.string(), true));
    EXPECT_NEAR(t.Gain_dB(1.0e9, 0), 9.0, 1e-9) << "field 1 is kept";
    EXPECT_NEAR(t.Gain_dB(1.0e9, 1), 0.0, 1e-9);
    EXPECT_NEAR(t.Gain_dB(1.25e9, 3), -2.5, 1e-9);
    EXPECT_EQ(t.Gain_dB(1.25e9, 9), 0.0) << "an entry beyond the row";
    EXPECT_NEAR(t.Gain_dB(0.1e9, 2), -1.0, 1e-9) << "held at the first row";
}

TEST_F(ConstantsTest, MFCAmplitudeSelectsTableAndEntry) {
    MFCAmplCalibConstant m;
    // With no files the object still answers: the version reads MISSING, and AppendError adds the
    // name and a line break to the caller's text.
    EXPECT_FALSE(m.Initialize(b.device, false)) << "no files";
    char name[64] = "", version[16] = "";
    m.GetNameAndVersion(name, version, 64, 16);
    EXPECT_STREQ(version, "MISSING");
    char errors[80] = "";
    m.AppendError(errors, 80);
    EXPECT_STREQ(errors, "MFC Amplitude calibration constants\n");

    // Entry k of every row is 100 x table + k, so the answer names table and entry.
    const char* names = "ABCDE";
    // All lines of a table carry the same entries, so interpolation over frequency cannot alter
    // the answer and 2 GHz is an arbitrary choice. Entry 0 is the first field after the frequency.
    for (int t = 0; t < 5; ++t) {
        std::string text;
        for (int i = 0; i < 11; ++i) {
            text += std::to_string(1 + i);
            for (int k = 0; k < 40; ++k) text += "," + std::to_string(100 * (t + 1) + k);
            text += "\n";
        }
        StoreText(b.device, std::string("zr_MFCGainConfig_") + names[t] + ".csv", text);
    }
    ASSERT_TRUE(m.Initialize(b.device, false));
    // The entries agree with rounding the magnitude of the level and taking off 9: 12.4 becomes 12
    // and entry 3, 9.5 becomes 10 and entry 1, 41.4 becomes 41 and entry 32. At 41.5 the level
    // rounds to 42, which has no entry in this mode, and the answer is 0.
    EXPECT_EQ(m.Gain_dB(2e9, false, -12.4), 303.0) << "table C, entry 3";
    EXPECT_EQ(m.Gain_dB(2e9, false, 9.5), 301.0) << "table C, entry 1";
    EXPECT_EQ(m.Gain_dB(2e9, false, 51.6), 0.0);
    EXPECT_EQ(m.Gain_dB(2e9, true, 41.4), 532.0) << "table E, entry 32";
    EXPECT_EQ(m.Gain_dB(2e9, true, 41.5), 0.0);
    EXPECT_EQ(m.Gain_dB(2e9, false, 0.0), 101.0);
    EXPECT_EQ(m.Gain_dB(2e9, true, std::nan("")), 0.0);
    m.GetNameAndVersion(name, version, 64, 16);
    EXPECT_STREQ(name, "MFC Amplitude calibration constants");
    EXPECT_STREQ(version, "0");
    // A five-byte buffer gets four characters and the terminating zero, not an unterminated name.
    char small[5] = "";
    m.GetNameAndVersion(small, version, 5, 16);
    EXPECT_STREQ(small, "MFC ");
}

// ---- RF path gain (kept outside the constant set) ----

TEST_F(ConstantsTest, RFPathGainBandsDefaultsAndRoundTrip) {
    OXV_API::RfBandDescriptorType lf, b1, b2;
    lf.StartFreq = 0;
    lf.EndFreq = 10e6;
    lf.LFPath = 1;
    b1.StartFreq = 10e6;
    b1.EndFreq = 2e9;
    b1.FilterBand = 1;
    b2.StartFreq = 2e9;
    b2.EndFreq = 4e9;
    b2.FilterBand = 1;  // the same filter band on the other first-IF path
    b2.FirstIFPath = 1;
    // The band marked as LF path is left out of the constant, which keeps the other two. They
    // share a filter band and differ only in the first-IF path, so a lookup must tell them apart
    // by frequency and path.
    b.hw.bands = {lf, b1, b2};
    ASSERT_EQ(CalibConstantBase::SetADCOverloadLevel(112e6, -4.0f), 0);

    RFPathGainCalibConstant g(b.device, b.hw);
    const auto defaults = b.hw.gains;
    EXPECT_EQ(g.Gain_dB(OXV_API::ConfigType(0), 1e9), defaults.RFPathGain);
    EXPECT_EQ(g.Gain_dB(OXV_API::ConfigType(0), 3e9), defaults.RFPathGain + defaults.IF1PathAGain)
        << "path A on the band with first-IF path 1";
    float level = 0;
    // Configuration 1 uses the pre-amplifier, so the level is the overload level less 30 dB: -4 -
    // 30 = -34.
    ASSERT_EQ(g.GetSignalSourceLevel(OXV_API::ConfigType(1), &level), 0);
    EXPECT_EQ(level, -34.0f);
    EXPECT_EQ(g.MapConfig(false, true, false), OXV_API::ConfigType(1));

    // Three points lie in the first band and two in the second, with the path switch at 2 GHz
    // between them. At 1.25 GHz the answer is the mean of -6 and -7; at 2.75 GHz with the
    // pre-amplifier it is the mean of 6 and 5.
    std::vector<double> f = {0.5e9, 1.0e9, 1.5e9, 2.5e9, 3.0e9};
    ASSERT_EQ(g.InitFreqData(5, f.data()), 0);
    ASSERT_EQ(g.Bands().size(), 2u);
    EXPECT_EQ(g.Bands()[0].StartFreq, 0.0) << "the first RF band starts at 0 Hz";
    std::vector<float> through = {-5, -6, -7, -9, -10};  // linear inside each band
    std::vector<float> preamp = {10, 9, 8, 6, 5};
    ASSERT_EQ(g.SetCalibData(OXV_API::ConfigType(0), 5, through.data()), 0);
    ASSERT_EQ(g.SetCalibData(OXV_API::ConfigType(1), 5, preamp.data()), 0);
    EXPECT_EQ(g.SetCalibData(OXV_API::ConfigType(1), 4, preamp.data()), 302);
    ASSERT_EQ(g.FlashWrite(), 0);

    RFPathGainCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);
    EXPECT_NEAR(again.Gain_dB(OXV_API::ConfigType(0), 1.25e9), -6.5, 1e-6);
    EXPECT_NEAR(again.Gain_dB(false, true, false, 2.75e9), 5.5, 1e-6);
    // The step uses the measured points nearest to the switch, 6 dB at 2.5 GHz and 8 dB at 1.5
    // GHz. Carrying both lines on to 2 GHz would give 7 on either side and no step at all.
    EXPECT_NEAR(again.IF1PathAGain_dB(), 6.0 - 8.0, 1e-6) << "step of the pre-amplifier gains at the path switch";

    // Stored 30 dB low: raised on reading.
    auto body = Body(again);
    const std::size_t gainsAt = std::size_t(I32(body, 20));
    // The first configuration takes five floats, so the pre-amplifier gains start 20 bytes in. At
    // 1 GHz the stored value is 9 - 50 = -41, and raising it by 30 dB gives the expected -11.
    for (int i = 0; i < 5; ++i) PutF32(body, gainsAt + 20 + 4 * std::size_t(i), preamp[std::size_t(i)] - 30.0f - 20.0f);
    ASSERT_EQ(Read(again, body), 0);
    EXPECT_NEAR(again.Gain_dB(OXV_API::ConfigType(1), 1.0e9), 9.0 - 20.0, 1e-5);
    auto lying = body;
    PutI32(lying, 8, 1 << 26);
    EXPECT_EQ(Read(again, lying), 3307);
}

// ---- every constant through the flash file system ----

namespace {

using Maker = std::function<std::unique_ptr<CalibConstantBase>()>;

// A constant as construction leaves it.
template <typename T>
Maker Blank(Bench& b) {
    // The maker keeps a reference to the bench, so the bench must outlive it; here both live
    // within one test.
    return [&b] { return std::unique_ptr<CalibConstantBase>(std::make_unique<T>(b.device, b.hw)); };
}

}  // namespace

TEST_F(ConstantsTest, EveryConstantRoundTripsThroughTheFlashFileSystem) {
    std::vector<double> f = {1e6, 2e6, 9e9};
    auto& d = b.device;
    auto& hw = b.hw;
    // Each entry pairs a file name with a maker for a filled constant and one for a blank constant
    // of the same type. The makers capture f, d and hw by reference and run only in the loop
    // below, while these still exist. Where temperatures are wanted, the frequency array stands in
    // for them, as only its length matters.
    const std::vector<std::tuple<const char*, Maker, Maker>> makers = {
        {"wd_refOscCC.bin", [&] {
             auto c = std::make_unique<RefOscCalibConstant>(d, hw);
             c->SetDacSetting(77);
             return std::unique_ptr<CalibConstantBase>(std::move(c));
         }, Blank<RefOscCalibConstant>(b)},
        {"wd_lfspGainCC.bin", [&] {
             auto c = std::make_unique<LFPathGainCalibConstant>(d, hw);
             FillLF(*c, false);
             return std::unique_ptr<CalibConstantBase>(std::move(c));
         }, Blank<LFPathGainCalibConstant>(b)},
        {"wd_rfspGainNormCC.bin", [&] {
             auto c = std::make_unique<RFPathGainNormCalibConstant>(d, hw);
             c->SetCalibData(0, 10e6, -1.0f, -2.0f, -3.0f);
             return std::unique_ptr<CalibConstantBase>(std::move(c));
         }, Blank<RFPathGainNormCalibConstant>(b)},
        {"wd_rfspRF1dBAttenCC.bin", [&] {
             auto c = std::make_unique<RFPathRF1dBAttenCalibConstant>(d, hw);
             c->InitCalibData(false, 3, f.data());
             float g[3] = {-1, -2, -3};
             c->SetCalibData(2, 3, g, f.data());
             return std::unique_ptr<CalibConstantBase>(std::move(c));
         }, Blank<RFPathRF1dBAttenCalibConstant>(b)},
        {"wd_rfspRF10dBAttenCC.bin", [&] {
             auto c = std::make_unique<RFPathRF10dBAttenCalibConstant>(d, hw);
             c->InitCalibData(false, 3, f.data());
             float g[3] = {-1, -2, -3};
             c->SetCalibData(1, 3, g, f.data());
             return std::unique_ptr<CalibConstantBase>(std::move(c));
         }, Blank<RFPathRF10dBAttenCalibConstant>(b)},
        {"wd_rfspRF20dBAttenCC.bin", [&] {
             auto c = std::make_unique<RFPathRF20dBAttenCalibConstant>(d, hw);
             c->InitCalibData(true, 3, f.data());
             float g[3] = {-1, -2, -3};
             c->SetCalibData(1, 3, g, f.data());
             return std::unique_ptr<CalibConstantBase>(std::move(c));
         }, Blank<RFPathRF20dBAttenCalibConstant>(b)},
        {"wd_rfspIFAttenCC.bin", [&] {
             auto c = std::make_unique<RFPathIFAttenCalibConstant>(d, hw);
             std::vector<float> r(32, -1.5f);
             c->SetCalibData(32, r.data());
             return std::unique_ptr<CalibConstantBase>(std::move(c));
         }, Blank<RFPathIFAttenCalibConstant>(b)},
        {"wd_rfspIFVGACC.bin", [&] {
             auto c = std::make_unique<RFPathIFVGACalibConstant>(d, hw);
             std::vector<float> r(32, 2.5f);
             c->SetCalibData(32, r.data());
             return std::unique_ptr<CalibConstantBase>(std::move(c));
         }, Blank<RFPathIFVGACalibConstant>(b)},
    };
    for (const auto& [name, make, makeBlank] : makers) {
        auto written = make();
        EXPECT_STREQ(written->FlashBinaryFilename(), name);
        ASSERT_EQ(written->FlashWrite(), 0) << name;
        ASSERT_TRUE(d.Stored(name).has_value()) << name;
        // The second object starts blank, so the data it answers with must have come from the
        // file.
        auto reread = makeBlank();
        ASSERT_EQ(reread->FlashRead(), 0) << name;
        EXPECT_TRUE(reread->Valid()) << name;
        EXPECT_TRUE(reread->IsCalFlashFilePresent()) << name;
        // Comparing whole bodies covers the stored fields for which the test has no getter at
        // hand.
        EXPECT_EQ(Body(*reread), Body(*written)) << name;
        EXPECT_EQ(reread->StopTemperature(), 31.25) << name;
    }
}

// ---- VCO preselection ----

TEST_F(ConstantsTest, VcoTablesGridLookupValidityAndRefusedBodies) {
    Lo1VcoCalibConstant lo1(b.device, b.hw);
    std::int32_t n = 0;
    float s1[3] = {};
    // The starting value of 7 makes sure that the 0 Hz answer was really written by the call. The
    // settings array needs three elements for each frequency.
    double f1[1] = {7.0};
    ASSERT_EQ(lo1.GetCalibData(&n, s1, f1), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(f1[0], 0.0) << "a fresh constant has one frequency, 0 Hz";
    EXPECT_EQ(lo1.GetFreqIndex(5e9), 0);

    std::vector<double> grid = {3.4e9, 3.5e9, 3.6e9};
    EXPECT_EQ(lo1.InitCalibData(0, grid.data()), 302);
    ASSERT_EQ(lo1.InitCalibData(3, grid.data()), 0);
    // The index is that of the last grid point at or below the frequency, without rounding to the
    // nearest: 3.55 GHz gives 1. Frequencies outside the grid are held at the first or last index.
    for (auto [f, index] : std::vector<std::pair<double, int>>{{3.0e9, 0}, {3.45e9, 0}, {3.5e9, 1}, {3.55e9, 1},
                                                               {3.6e9, 2}, {9e9, 2}}) {
        EXPECT_EQ(lo1.GetFreqIndex(f), index) << f;
    }
    // Nine values are three settings for each of three frequencies. SetCalibData has to be given
    // the same number of frequencies as InitCalibData, and the constant becomes valid only when it
    // is written.
    std::vector<float> settings = {1, 1, 2, 10, 11, 12, 40, 41, 42};
    EXPECT_EQ(lo1.SetCalibData(2, settings.data()), 302) << "another N than the grid's";
    ASSERT_EQ(lo1.SetCalibData(3, settings.data()), 0);
    EXPECT_FALSE(lo1.Valid());
    ASSERT_EQ(lo1.FlashWrite(), 0);
    EXPECT_TRUE(lo1.Valid());

    Lo1VcoCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);
    ASSERT_EQ(again.GetNumFrequencies(), 3);
    std::vector<float> s(9);
    std::vector<double> f(3);
    ASSERT_EQ(again.GetCalibData(&n, s.data(), f.data()), 0);
    EXPECT_EQ(s, settings);
    EXPECT_EQ(f, grid);
    TgVcoCalibConstant tg(b.device, b.hw);
    EXPECT_EQ(tg.FlashRead(), 3406) << "the tracking generator's table has its own file";

    const auto body = Body(again);
    auto v1 = body;
    PutI32(v1, 0, 1);
    EXPECT_EQ(Read(again, v1), 3307);
    auto rows = body;
    PutI32(rows, 4, 4);
    EXPECT_EQ(Read(again, rows), 3307) << "every consumer reads three rows";
    auto count = body;
    PutI32(count, 8, 1 << 27);
    EXPECT_EQ(Read(again, count), 3307);
    // The frequencies start after a 20-byte header, so this puts 3.0 GHz after 3.4 GHz. The layout
    // stays sound, hence 3309 and not 3307.
    auto descending = body;
    PutF64(descending, 20 + 8, 3.0e9);
    EXPECT_EQ(Read(again, descending), 3309);
}

// ---- LO1 VCO frequency override ----

TEST_F(ConstantsTest, FrequencyOverrideCsvRoundTripAndFlash) {
    const auto csv = b.sandbox.root / "override.csv";
    const std::string longRemark(300, 'r');
    {
        // The inner scope closes the stream before the import reads the file. The lines probe the
        // parser: a repeated remark of which the last one counts, missing and surplus fields, an
        // empty line, and 5000 leading blanks that would overrun a fixed line buffer.
        std::ofstream out(csv);
        out << "#remark: first\n"
            << "#remark: " << longRemark << "\n"
            << "# LO1 core(MHz) ...\n"
            << "4000.0004, 100.0, 2.5, 12, 1, 2, 3\n"
            << "4100, 101, 1.5\n"
            << "4200, 102, 1, 5 # a comment after the numbers\n"
            << "\n"
            << std::string(5000, ' ') << "4300, 103, 1, -7, 0, 0, 0, 99, 100\n";
    }
    Lo1VcoFreqOverrideCalibConstant c(b.device, b.hw);
    ASSERT_EQ(c.ImportCSV(csv.string()), 0);
    // A '#' drops the whole line even when numbers come before it, so the 4200 MHz line adds no
    // row. The rows are 4000, 4100, the empty line and 4300.
    ASSERT_EQ(c.GetNumFreqs(), 4) << "the '#' line is ignored, the empty line adds zeros";
    double core = 0, ref = 0, range = 0;
    std::int32_t offset = 0;
    ASSERT_EQ(c.GetTableEntry(1, core, ref, range, offset), 0);
    EXPECT_EQ(core, 4100.0);
    EXPECT_EQ(offset, 0) << "a three-field line leaves the integers 0";
    ASSERT_EQ(c.GetTableEntry(2, core, ref, range, offset), 0);
    EXPECT_EQ(core + ref + range + offset, 0.0) << "the empty line";
    EXPECT_EQ(c.GetTableEntry(4, core, ref, range, offset), 302);
    EXPECT_EQ(c.GetTableEntry(-1, core, ref, range, offset), 302);

    // The import wrote the constant to flash: a fresh one reads it with the remark cut to 256.
    Lo1VcoFreqOverrideCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);
    EXPECT_EQ(again.Remark(), longRemark.substr(0, 256));
    ASSERT_EQ(again.Rows().size(), 4u);
    EXPECT_EQ(again.Rows()[3].FreqOffsetHz, -7);
    EXPECT_EQ(again.Rows()[0].Unused3, 3);

    // Export and import again: three decimals of MHz survive.
    const auto exported = b.sandbox.root / "exported.csv";
    // The first frequency, 4000.0004 MHz, is written with three decimals and so comes back as
    // 4000.000.
    ASSERT_EQ(again.ExportCSV(exported.string()), 0);
    Lo1VcoFreqOverrideCalibConstant third(b.device, b.hw);
    ASSERT_EQ(third.ImportCSV(exported.string()), 0);
    ASSERT_EQ(third.Rows().size(), 4u);
    EXPECT_NEAR(third.Rows()[0].Lo1CoreMHz, 4000.0, 1e-9) << "rounded to 0.001 MHz";
    EXPECT_EQ(third.Rows()[3].RefFreqMHz, 103.0);
    EXPECT_EQ(third.Remark(), longRemark.substr(0, 256));
    EXPECT_EQ(third.ExportCSV((b.sandbox.root / "no" / "dir.csv").string()), 3003);
    // A directory reads no line: it must not pass for an empty table and reach flash.
    for (const auto& unreadable : {b.sandbox.root / "missing.csv", b.sandbox.root}) {
        SCOPED_TRACE(unreadable);
        EXPECT_EQ(third.ImportCSV(unreadable.string()), 3003);
        EXPECT_FALSE(third.Valid());
        EXPECT_EQ(third.GetNumFreqs(), 0);
        // The failed import has emptied the table in memory, so flash is checked through a
        // separate object.
        Lo1VcoFreqOverrideCalibConstant stored(b.device, b.hw);
        ASSERT_EQ(stored.FlashRead(), 0);
        EXPECT_EQ(stored.Rows().size(), 4u) << "flash keeps the last good table";
    }

    auto body = Body(again);
    // The 272 bytes ahead of the rows include 256 for the remark. A row is three doubles and four
    // 32-bit integers, 24 + 16 = 40 bytes.
    ASSERT_EQ(body.size(), 272u + 4 * 40);
    auto v1 = body;
    PutI32(v1, 0, 1);
    EXPECT_EQ(Read(again, v1), 3307);
    EXPECT_EQ(again.GetNumFreqs(), 0);
    // Five rows would need 472 bytes where the body has 432. The remark offset tried next leaves
    // 100 bytes, too few for a field of 256.
    auto lying = body;
    PutI32(lying, 4, 5);
    EXPECT_EQ(Read(again, lying), 3307);
    auto remark = body;
    PutI32(remark, 8, std::int32_t(body.size()) - 100);
    EXPECT_EQ(Read(again, remark), 3307);
}

// ---- tracking-generator flatness ----

namespace {

// Codes linear in frequency: 0 dB 1000 + 100/GHz, 10 dB down 400 lower, -7 dB 350 lower,
// -8 dB 400 lower, -30 dB 900 lower; LO power 10 + index; reference level 0 dBm.
void FillTG(TGFlatnessCalibConstant& tg, std::vector<std::int32_t>& dac0) {
    // The frequencies must be set before the codes. With a 0 dB code of 1100 at 1 GHz the others
    // are 700, 750, 700 and 200. TGCALID 0, 1 and 2 take the -7, -8 and -30 dB codes.
    std::vector<double> f = {1e9, 2e9, 3e9, 4e9};
    ASSERT_EQ(tg.InitCalibData(4, f.data()), 0);
    std::vector<std::int32_t> lo = {10, 11, 12, 13}, down(4), a7(4), a8(4), a30(4);
    for (std::size_t i = 0; i < 4; ++i) {
        down[i] = dac0[i] - 400;
        a7[i] = dac0[i] - 350;
        a8[i] = dac0[i] - 400;
        a30[i] = dac0[i] - 900;
    }
    ASSERT_EQ(tg.SetCalibData(4, f.data(), lo.data(), dac0.data(), down.data(), 0.0f), 0);
    ASSERT_EQ(tg.SetAttenData(OXV_API::TGCALID(0), 4, a7.data()), 0);
    ASSERT_EQ(tg.SetAttenData(OXV_API::TGCALID(1), 4, a8.data()), 0);
    ASSERT_EQ(tg.SetAttenData(OXV_API::TGCALID(2), 4, a30.data()), 0);
}

// Holds the three outputs of one lookup so that a single comparison checks them together; the
// stream operator lets GoogleTest print them when they differ.
struct TGResult {
    std::int32_t power, atten, dac;
    bool operator==(const TGResult&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TGResult& r) {
    return os << "{" << r.power << ", " << r.atten << ", " << r.dac << "}";
}
TGResult Settings(TGFlatnessCalibConstant& tg, double f, double level) {
    // The value 99 marks the outputs beforehand, so one that Gain_dB leaves unwritten shows up in
    // the comparison.
    TGResult r{99, 99, 99};
    tg.Gain_dB(f, level, r.power, r.atten, r.dac);
    return r;
}

}  // namespace

TEST_F(ConstantsTest, TGFlatnessLevelsAnchorsAndBrokenPairs) {
    TGFlatnessCalibConstant tg(b.device, b.hw);
    EXPECT_EQ(Settings(tg, 1.5e9, -5), (TGResult{-4, 0, 0})) << "not usable";
    // Validity is forced without any data to reach the case of a single frequency, where no pair
    // exists to interpolate between. The flag is taken back before the real data goes in.
    tg.SetValid(true);
    EXPECT_EQ(Settings(tg, 1.5e9, -5), (TGResult{-4, 0, 2000})) << "one frequency: no pair";
    tg.SetValid(false);

    std::vector<std::int32_t> dac0 = {1100, 1200, 1300, 1400};
    FillTG(tg, dac0);
    EXPECT_FALSE(tg.Valid());
    ASSERT_EQ(tg.FlashWrite(), 0);
    TGFlatnessCalibConstant again(b.device, b.hw);
    ASSERT_EQ(again.FlashRead(), 0);

    // At 1.5 GHz: 0 dB code 1150, 10 dB down 750, -7 dB 800, -8 dB 750, -30 dB 250.
    EXPECT_EQ(Settings(again, 1.5e9, -5), (TGResult{11, -5, 1150 - 250})) << "a tie takes the upper row's power";
    EXPECT_EQ(Settings(again, 1.5e9, -5.9), (TGResult{11, -5, 1150 - 250})) << "-5.9 truncates to -5";
    // The 10 dB down table gives 400 codes for 10 dB, or 40 per dB, so the added 120 codes are
    // worth 3 dB.
    EXPECT_EQ(Settings(again, 1.5e9, 0), (TGResult{5, 0, 1150 + 120}));
    // At 1.2 GHz the -8 dB code is 720 and the -30 dB code 220.
    EXPECT_EQ(Settings(again, 1.2e9, -25), (TGResult{10, -15, int(720 - 500 * 7.0 / 22 - 400)}));

    std::int32_t n = 0;
    std::int32_t* codes = nullptr;
    ASSERT_EQ(again.GetAttenData(OXV_API::TGCALID(1), &n, &codes), 0);
    EXPECT_EQ(Take(codes, n), (std::vector<std::int32_t>{700, 800, 900, 1000}));
    // Take has already freed the previous array, so the pointer is cleared to show that a refused
    // call leaves it untouched. Id 3 is refused for reading although the matching write returns 0.
    codes = nullptr;
    EXPECT_EQ(again.GetAttenData(OXV_API::TGCALID(3), &n, &codes), 302);
    EXPECT_EQ(codes, nullptr);
    std::vector<std::int32_t> other(4, 5);
    EXPECT_EQ(again.SetAttenData(OXV_API::TGCALID(3), 4, other.data()), 0);
    EXPECT_EQ(again.SetAttenData(OXV_API::TGCALID(0), 3, other.data()), 302);

    // A missing code moves to the next usable pair: first downward, then upward.
    auto body = Body(again);
    const std::size_t dac0At = std::size_t(I32(body, 16));
    auto broken = body;
    // A code of 0 means missing and does not make the read fail. At 1.5 GHz nothing lies below,
    // and the pairs (0, 1) and (1, 2) both use the missing point, so (2, 3) is taken. The codes
    // are linear in frequency, so extrapolating still gives 1150.
    PutI32(broken, dac0At + 4, 0);  // the 0 dB code at 2 GHz
    ASSERT_EQ(Read(again, broken), 0);
    EXPECT_EQ(Settings(again, 1.5e9, -5), (TGResult{12, -5, 1150 - 250})) << "pair (2, 3), extrapolated";
    EXPECT_EQ(Settings(again, 3.5e9, -5), (TGResult{13, -5, 1350 - 250}));
    auto none = broken;
    // With points 1 and 2 both missing, each of the three neighbouring pairs lacks a code, and the
    // fixed fallback is returned.
    PutI32(none, dac0At + 8, 0);
    ASSERT_EQ(Read(again, none), 0);
    EXPECT_EQ(Settings(again, 1.5e9, -5), (TGResult{-4, 0, 2000})) << "no usable pair";

    auto v1 = body;
    PutI32(v1, 0, 1);
    EXPECT_EQ(Read(again, v1), 3307);
    auto lying = body;
    PutI32(lying, 4, 1 << 24);
    EXPECT_EQ(Read(again, lying), 3307);
    auto offset = body;
    // The offset lies inside the body but leaves only 8 bytes after it, so the reader has to check
    // the end of the section as well as its start.
    PutI32(offset, 32, std::int32_t(body.size()) - 8);
    EXPECT_EQ(Read(again, offset), 3307);
}
