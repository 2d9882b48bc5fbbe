// Persistence engine: spectrogram planning, line closing, the line rings, 16-bit line reading,
// pixel quantisation and the bitmap for readers.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GLQTestSupport.h"
#include "dspl/infra/IntVector.h"

using namespace glq_test;
using DSPL::UInt8;
using DSPL::VecInt16;

namespace {

TEST(GLQSpectrogram, PlanAtTheDefaults) {
    for (const auto& [tppbp, q] : {std::pair{1, 3}, std::pair{2, 6}}) {
        Params p;
        p.tppbp = tppbp;
        auto glq = MakeEngine(p, true, true);
        Int32 width = 0, lines = 0, perHiRes = 0, hiResPerLine = 0, ptsPerPixel = 0;
        Real64 hiResTime = 0, lineTime = 0;
        glq->GetSogramSettings(width, lines, perHiRes, hiResPerLine, ptsPerPixel, hiResTime, lineTime);
        EXPECT_EQ(width, 267);
        EXPECT_EQ(lines, 500);
        EXPECT_EQ(ptsPerPixel, q);
        EXPECT_EQ(hiResPerLine, 1);
        EXPECT_DOUBLE_EQ(lineTime, 0.001);
        if (tppbp != 1) continue;
        // 1700 blocks per frame at 24 frames per second: 40800 blocks per second.
        EXPECT_EQ(perHiRes, 41);
        EXPECT_NEAR(hiResTime, 41.0 / 40800.0, 1e-15);
    }
}

TEST(GLQSpectrogram, TraceNarrowerThanTheBitmapIsRefusedAtConfigure) {
    Params p;
    auto glq = MakeEngine(p);
    p.width = 100;
    p.tppbp = 2;  // 200 trace points for 267 pixels
    p.rbw = 30e3;
    SetParams(*glq, p);
    ExpectRejected([&] { glq->Configure(true, true); }, "invalid spectrogram bitmap width");
    const Plan plan = ReadPlan(*glq);  // the previous plan stands
    EXPECT_EQ(plan.numTd, 833);
    EXPECT_EQ(plan.width, 801);
    EXPECT_TRUE(plan.spectrumOn);
    EXPECT_FALSE(plan.sogramOn);
    glq->Configure(true, false);  // without the spectrogram the same parameters are fine
    EXPECT_EQ(ReadPlan(*glq).traceLength, 200);
}

TEST(GLQSpectrogram, PixelStepsBetweenBottomAndTop) {
    auto glq = MakeEngine(Params(), true, true);
    glq->SetSogramParameters(0.001, 0.001, 0.0, -100.0);
    const Real64 dbm[] = {-100.0, -99.8, 0.0, 0.3, 20.0, -150.0, -49.9};
    const Real32 expected[] = {0, 1, 253, 254, 254, 0, 127};  // step 100/253 dB
    VecReal32 line(7), pixels;
    for (Int32 i = 0; i < 7; ++i) line[i] = static_cast<Real32>(Watts(dbm[i]));
    glq->ConvertSogramBitmapLinePowerToPixel(pixels, line);
    for (Int32 i = 0; i < 7; ++i) EXPECT_EQ(pixels[i], expected[i]) << dbm[i];
}

// Lines close by elapsed time: with microsecond time stamps 90 us apart and blocks of
// 7.4375 us, a line closes at the first block that ends 1 ms or more after the end of the block
// that closed the previous one (the first line counts from the first block's start).
TEST(GLQSpectrogram, HighResolutionLinesCloseByElapsedTime) {
    auto glq = MakeEngine(Params(), true, true);
    const Plan plan = ReadPlan(*glq);
    auto apply = [&](Real64 t) {
        VecReal32 b = Tone(plan.numTd, 0.1, 30e6);
        glq->Apply(b, t, false, 0, 0.0);
    };
    Int32 block = 0;
    auto countAfter = [&](Int32 blocks) {
        for (; block < blocks; ++block) apply(90.0 * block);
        return glq->GetSogramHiResLineCount();
    };
    EXPECT_EQ(countAfter(12), 1);  // only the open line
    EXPECT_EQ(glq->GetSogramNumFFtInLatestHiResLine(), 12);
    EXPECT_EQ(countAfter(13), 1);  // the 13th block (1080 us) closed it
    EXPECT_FALSE(glq->IsPartialHiResLine());
    EXPECT_EQ(glq->GetSogramNumFFtInLatestHiResLine(), 41);  // no open line: the planned count
    EXPECT_DOUBLE_EQ(glq->GetSogramHiResLineTimestamp(0), 540.0);
    EXPECT_EQ(countAfter(25), 2);  // 12 more blocks, to 2160 us
    EXPECT_DOUBLE_EQ(glq->GetSogramHiResLineTimestamp(1), (1170.0 + 2160.0) / 2);
    EXPECT_EQ(countAfter(26), 3);  // a new open line
    EXPECT_TRUE(glq->IsIndex2HiResPartialLine(2));
    EXPECT_EQ(glq->GetSogramNumFFtInLatestHiResLine(), 1);
    // Time stamps that go back close the open line at once.
    apply(100.0);
    EXPECT_EQ(glq->GetSogramHiResLineCount(), 3);
    EXPECT_FALSE(glq->IsPartialHiResLine());
    EXPECT_EQ(glq->GetSogramHiResLineTimestamp(7), 0.0);  // no such line
    EXPECT_FALSE(glq->GetSogramHiResLineTriggered(-1));
}

// A block holding one non-zero sample has the same magnitude at every frequency on every bank
// entry, so the flatness correction can give every point a chosen power exactly.
class GLQImpulseLines : public ::testing::Test {
protected:
    void SetUp() override {
        glq = MakeEngine(Params(), true, true);
        glq->InitTimeStampTicksPerSecond(1000.0);  // ms: blocks 1.5 apart close one line each
        plan = ReadPlan(*glq);
        Impulse(0.0);
        base = glq->GetPower()[0];
        ASSERT_GT(base, 0.0);
    }
    void Impulse(Real64 t, Real64 amplitude = 1.0, bool triggered = false) {
        VecReal32 b(plan.numTd);
        b.SetZero();
        b[plan.numTd / 2] = static_cast<Real32>(amplitude);
        glq->Apply(b, t, triggered, 0, 0.0);
    }
    // Flatness that gives point k the power watts[k] for a unit impulse (others: 1 pW).
    void SetPowers(const std::vector<Real64>& watts) {
        VecReal64 flatness;
        flatness.Set(1e-12 / base, plan.numFd);
        for (size_t k = 0; k < watts.size(); ++k) flatness[static_cast<Int32>(k)] = watts[k] / base;
        glq->UpdateSignalPathGainFlatness(1.0, flatness);
        glq->Configure(true, true);  // restart the rings
    }
    std::unique_ptr<GLQProcessing> glq;
    Plan plan;
    Real64 base = 0;
};

TEST_F(GLQImpulseLines, LinesReadAsCountsOfTheDbStep) {
    const std::vector<Real64> dbm = {-20.0, 0.0, 10.0, 210.0, -250.0, -0.005};
    const std::vector<DSPL::Int16> expected = {-3276, 0, 1638, 32767, -32768, 0};  // dBm 163.835, toward zero
    std::vector<Real64> watts;
    for (Real64 d : dbm) watts.push_back(Watts(d));
    SetPowers(watts);
    Impulse(0.0);
    Impulse(1.5);  // closes line 0
    ASSERT_EQ(glq->GetSogramHiResLineCount(), 1);
    VecInt16 out;
    Real64 scale = 0;
    glq->GetSogramHiResLine(out, 0, scale, 6, 0);
    EXPECT_DOUBLE_EQ(scale, 0.0061037018951994385);
    ASSERT_EQ(out.GetSize(), 6);
    for (Int32 i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << dbm[i];
    glq->GetSogramHiResLine(out, 0, scale, 2, 2);
    EXPECT_EQ(out[0], 1638);

    // An invalid line gives zeros; a bad range is refused.
    out.Set(5, 3);
    glq->GetSogramHiResLine(out, 1, scale, 4, 0);
    ASSERT_EQ(out.GetSize(), 4);
    EXPECT_EQ(out[3], 0);
    ExpectRejected([&] { glq->GetSogramHiResLine(out, 0, scale, -1, 0); }, "invalid input parameter");
    ExpectRejected([&] { glq->GetSogramHiResLine(out, 5, scale, -3, 0); }, "invalid input parameter");
    ExpectRejected([&] { glq->GetSogramHiResLine(out, 0, scale, 1, -1); }, "invalid input parameter");
    ExpectRejected([&] { glq->GetSogramHiResLine(out, 0, scale, 1, 801); }, "invalid input parameter");
    ExpectRejected([&] { glq->GetSogramHiResLine(out, 0, scale, 2, 800); }, "invalid input parameter");
    glq->GetSogramHiResLine(out, 0, scale, 1, 800);
    EXPECT_EQ(out[0], static_cast<DSPL::Int16>(-90 * 163.835));  // 1 pW
}

TEST_F(GLQImpulseLines, OpenAverageLineIsAveragedOverItsOwnBlocks) {
    glq->SetSogramTraceType(GLQProcessing::TraceAverage);
    SetPowers({0.001});  // 0 dBm for a unit impulse: 1 mW per unit amplitude squared
    Impulse(0.0, 1.0);   // does not close the first line
    Impulse(0.1, std::sqrt(0.5));
    Impulse(0.2, std::sqrt(2.5));
    ASSERT_EQ(glq->GetSogramHiResLineCount(), 1);
    ASSERT_TRUE(glq->IsIndex2HiResPartialLine(0));
    VecInt16 out;
    Real64 scale = 0;
    glq->GetSogramHiResLine(out, 0, scale, 1, 0);
    // (1 + 0.5 + 2.5) / 3 mW = 1.249 dBm.
    EXPECT_NEAR(out[0], 10 * std::log10(4.0 / 3) * 163.835, 1.0);
}

// After C + 5 completed lines the ring holds C, the oldest being the sixth ever completed.
TEST_F(GLQImpulseLines, RingKeepsTheNewestLines) {
    glq->InitSogram(500, 5, 0.001, 267, 255);
    glq->Configure(true, true);
    for (Int32 b = 0; b <= 10; ++b) Impulse(1.5 * b);  // line 1 ends at block 1, line j at block j
    EXPECT_EQ(glq->GetSogramHiResLineCount(), 5);
    for (Int32 n = 0; n < 5; ++n) EXPECT_DOUBLE_EQ(glq->GetSogramHiResLineTimestamp(n), 1.5 * (6 + n));
    EXPECT_EQ(glq->GetSogramFirstHiResLineIndex(), 0);
    EXPECT_EQ(glq->GetSogramHiResArrayIndex(4), 4);
    EXPECT_EQ(glq->GetSogramLatestCompletedHiResLineIndex(), 4);
    Impulse(16.5);
    EXPECT_EQ(glq->GetSogramFirstHiResLineIndex(), 1);
    EXPECT_EQ(glq->GetSogramHiResArrayIndex(4), 0);
}

// Bitmap lines of two high-resolution lines: seven lines give three complete bitmap lines and
// an open one; the reader gets the open line first, then the complete ones newest first.
TEST_F(GLQImpulseLines, BitmapForTheReader) {
    glq->SetSogramParameters(0.002, 0.001, 0.0, -100.0);
    SetPowers({Watts(-49.9), Watts(-49.9), Watts(-49.9)});
    std::vector<UInt8> data(500 * 267, 77);
    Int32 valid = -1;
    VecReal64 times;
    VecInt16 triggered;
    EXPECT_FALSE(glq->GetSogramBitmap(data.data(), valid, times, triggered));
    EXPECT_EQ(valid, -1);
    EXPECT_EQ(data[0], 77);

    for (Int32 b = 0; b <= 7; ++b) Impulse(1.5 * b, 1.0, b == 4);  // line times 0.75, 3, 4.5, ... 10.5
    EXPECT_EQ(glq->GetSogramNumFFtInLatestBitmapLine(), 1);
    ASSERT_TRUE(glq->GetSogramBitmap(data.data(), valid, times, triggered));
    EXPECT_EQ(valid, 4);
    const Real64 expectedTimes[] = {10.5, (7.5 + 9.0) / 2, (4.5 + 6.0) / 2, (0.75 + 3.0) / 2};
    const DSPL::Int16 expectedTrig[] = {0, 0, 1, 0};
    for (Int32 line = 0; line < 4; ++line) {
        EXPECT_DOUBLE_EQ(times[line], expectedTimes[line]) << line;
        EXPECT_EQ(triggered[line], expectedTrig[line]) << line;
        // Pixel 0 (the first three points, -49.9 dBm: step 127); the rest at -90 dBm: step 25.
        EXPECT_EQ(data[line * 267 + 0], 127) << line;
        EXPECT_EQ(data[line * 267 + 1], 25) << line;
    }
    for (Int32 line = 4; line < 500; ++line) {
        EXPECT_EQ(data[line * 267 + 266], 255);
        EXPECT_EQ(times[line], 0.0);
    }
}

TEST(GLQSpectrogram, NoLinesWithoutTheSpectrogram) {
    auto glq = MakeEngine(Params());
    VecReal32 b = Tone(833, 0.1, 30e6);
    glq->Apply(b, 0.0, false, 0, 0.0);
    EXPECT_EQ(glq->GetSogramHiResLineCount(), 0);
    EXPECT_EQ(glq->GetSogramNumFFtInLatestBitmapLine(), 0);
    EXPECT_FALSE(glq->IsValidSpectrogramOutput());
    EXPECT_TRUE(glq->IsValidSpectrumOutput());
}

}  // namespace
