// Exported helpers of the persistence bitmaps: density scaling, colour-range mapping, the
// stretch entry, Destroy and the synthetic spectrogram lines.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "oxv/GLQBitmap.h"

namespace {

TEST(GLQColourMapping, DensitiesSpreadOverTheFullRange) {
    const float src[] = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, -1.0f, NAN};
    const uint16_t expected[] = {0, 16384, 32768, 65535, 65535, 0, 0};
    uint16_t dst[7];
    MapDensityDataToColorRange(src, dst, 7, 0.0f, 1.0f);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(dst[i], expected[i]) << src[i];
    // A shifted window: 2 .. 6 onto 0 .. 65535.
    const float shifted[] = {2.0f, 4.0f, 5.0f, 7.0f};
    MapDensityDataToColorRange(shifted, dst, 4, 2.0f, 6.0f);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 32768);
    EXPECT_EQ(dst[2], 49152);
    EXPECT_EQ(dst[3], 65535);
    // Equal limits: a step at the limit.
    MapDensityDataToColorRange(shifted, dst, 4, 4.0f, 4.0f);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 65535);
    // Same-sized and other-sized calls after Destroy still work.
    Destroy();
    MapDensityDataToColorRange(src, dst, 3, 0.0f, 1.0f);
    EXPECT_EQ(dst[2], 32768);
}

TEST(GLQColourMapping, HitCountsSpreadBetweenFractionsOfTheRange) {
    const uint16_t src[] = {0, 32767, 32768, 65535, 8192};
    uint16_t dst[5];
    MapHitDataToColorRange(src, dst, 5, 0.0f, 1.0f);
    EXPECT_EQ(dst[0], 0);
    EXPECT_NEAR(dst[1], 32767, 1);
    EXPECT_NEAR(dst[2], 32768, 1);
    EXPECT_EQ(dst[3], 65535);
    // A zero-width window saturates everything above it.
    MapHitDataToColorRange(src, dst, 5, 0.5f, 0.5f);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 65535);
    EXPECT_EQ(dst[3], 65535);
    // The lower quarter of the counts spread over the whole range.
    MapHitDataToColorRange(src, dst, 5, 0.0f, 0.25f);
    EXPECT_EQ(dst[1], 65535);
    EXPECT_NEAR(dst[4], 8192.0 * 65536 / 16383, 1);
}

TEST(GLQColourMapping, NothingHappensForEmptyOrMissingArrays) {
    float data[] = {1.0f, 2.0f};
    uint16_t dst[] = {7, 7};
    const uint16_t counts[] = {100, 200};
    NormalizeDensity(data, 0, 0.0f);
    NormalizeDensity(data, -5, 0.0f);
    NormalizeDensity(nullptr, 2, 0.0f);
    EXPECT_EQ(data[1], 2.0f);
    MapDensityDataToColorRange(data, dst, 0, 0.0f, 1.0f);
    MapDensityDataToColorRange(data, dst, -1, 0.0f, 1.0f);
    MapDensityDataToColorRange(nullptr, dst, 2, 0.0f, 1.0f);
    MapDensityDataToColorRange(data, nullptr, 2, 0.0f, 1.0f);
    MapHitDataToColorRange(counts, dst, 0, 0.0f, 1.0f);
    MapHitDataToColorRange(counts, dst, -3, 0.0f, 1.0f);
    MapHitDataToColorRange(nullptr, dst, 2, 0.0f, 1.0f);
    EXPECT_EQ(dst[0], 7);
    EXPECT_EQ(dst[1], 7);
    NormalizeDensity(data, 2, 0.0f);
    EXPECT_EQ(data[0], 0.0f);
    EXPECT_EQ(data[1], 0.0f);
    float scaled[] = {1.5f, -2.0f};
    NormalizeDensity(scaled, 2, 4.0f);
    EXPECT_EQ(scaled[0], 6.0f);
    EXPECT_EQ(scaled[1], -8.0f);
}

TEST(GLQColourMapping, StretchLeavesTheDestination) {
    const uint8_t src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t dst[64];
    for (uint8_t& d : dst) d = 0xAA;
    StretchBitmap(src, 4, 4, 4, 0, 0, 4, 4, dst, 8, 8, 8, 0, 0, 2.0, 2.0, 0.0, 0.0, 0.0, 0.0, 1);
    for (uint8_t d : dst) EXPECT_EQ(d, 0xAA);
    Destroy();
    Destroy();
}

// With scale 2^-16 the values are 20 log10|sin| in whole dB. 37 points per line keep every
// point but the first away from the zeros of the sine.
TEST(GLQColourMapping, SimulatedLinesSlideByOnePoint) {
    int16_t* buffers[1] = {nullptr};
    SimulateGLQOgramTraces(buffers, 1, 74, 2, 37, 1.0f / 65536);
    ASSERT_NE(buffers[0], nullptr);
    const int16_t* first = buffers[0];
    const int16_t* second = buffers[0] + 37;
    EXPECT_EQ(first[0], -800);  // |sin 0| + 1e-40
    for (int k = 1; k < 37; ++k) {
        const double expected = 20 * std::log10(std::fabs(std::sin(k * 10 * M_PI / 37)));
        EXPECT_NEAR(first[k], expected, 1.0) << k;
        EXPECT_NEAR(second[k], first[k - 1], 1.0) << k;
    }
    delete[] buffers[0];
}

TEST(GLQColourMapping, SimulatedLinesThatDoNotFitAreNotWritten) {
    int16_t* buffers[3] = {nullptr, nullptr, nullptr};
    // Three lines of eleven requested in 25 values: two fit, the rest stays zero.
    SimulateGLQOgramTraces(buffers, 3, 25, 3, 11, 1.0f / 65536);
    for (int16_t* b : buffers) {
        ASSERT_NE(b, nullptr);
        for (int k = 22; k < 25; ++k) EXPECT_EQ(b[k], 0);
    }
    // The shift goes on from buffer to buffer (three lines each): buffer 1 starts at shift 3.
    EXPECT_NEAR(buffers[1][5], buffers[0][2], 1.0);
    for (int16_t* b : buffers) delete[] b;

    // Degenerate requests allocate what they can and write nothing beyond it.
    SimulateGLQOgramTraces(buffers, 2, 0, 4, 10, 1.0f);
    for (int i = 0; i < 2; ++i) delete[] buffers[i];
    SimulateGLQOgramTraces(buffers, 1, 10, 1, 0, 1.0f);
    ASSERT_NE(buffers[0], nullptr);
    EXPECT_EQ(buffers[0][9], 0);
    delete[] buffers[0];
    SimulateGLQOgramTraces(nullptr, 3, 10, 1, 10, 1.0f);
    SimulateGLQOgramTraces(buffers, 0, 10, 1, 10, 1.0f);
}

// A line longer than the buffer cannot be written, so it must cost nothing: no memory or time
// in proportion to the line (a line of 400 million points once took gigabytes and seconds).
TEST(GLQColourMapping, AHugeLineThatDoesNotFitCostsNothing) {
    for (const int lineLength : {400000000, INT_MAX}) {
        SCOPED_TRACE(lineLength);
        rusage before{}, threadBefore{};
        getrusage(RUSAGE_SELF, &before);
        getrusage(RUSAGE_THREAD, &threadBefore);
        int16_t* buffers[2] = {nullptr, nullptr};
        SimulateGLQOgramTraces(buffers, 2, 100, 3, lineLength, 1.0f);
        rusage after{}, threadAfter{};
        getrusage(RUSAGE_THREAD, &threadAfter);
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 10 * 1024);  // KiB
        // this thread's processor time, which a loaded machine does not stretch as it does the wall clock
        const auto cpu = [](const rusage& r) {
            return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
        };
        EXPECT_LT(cpu(threadAfter) - cpu(threadBefore), std::chrono::milliseconds(200));
        for (int16_t* b : buffers) {
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(std::all_of(b, b + 100, [](int16_t v) { return v == 0; }));
            delete[] b;
        }
    }
}

}  // namespace
