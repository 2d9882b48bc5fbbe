// The explicit AVX2 kernels against the plain loops they replace: bit-identical outputs (and the
// same "suspect" verdict of the magnitude) over special values, every length up to 70 and
// pointers off their allocation's alignment. Skipped on processors without AVX2.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dspl/infra/CpuFeatures.h"
#include "dspl/infra/TargetLibInternal.h"

using DSPL::Int16;
using DSPL::Int32;
using DSPL::Real32;
namespace hot = DSPL::kernels::hot;

namespace {

constexpr Real32 kNaN = std::numeric_limits<Real32>::quiet_NaN();
constexpr Real32 kInf = std::numeric_limits<Real32>::infinity();

bool SameBits(Real32 a, Real32 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TargetLibSimd, FloatToInt16MatchesThePlainLoop) {
    if (!DSPL::CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 gen(11);
    std::uniform_real_distribution<Real32> dist(-40000.0f, 40000.0f);
    std::vector<Real32> src(96);
    for (Real32& x : src) x = std::round(dist(gen)) + (gen() % 2 ? 0.5f : 0.25f);
    // Halves (ties to even), both ends of the range and just beyond, values the 32-bit
    // conversion cannot hold, infinities, NaN and signed zero.
    const Real32 special[] = {0.5f,     1.5f,      2.5f,     -0.5f,     -1.5f,  -2.5f,  32766.5f, 32767.5f,
                              -32768.5f, -32767.5f, 32768.0f, -32769.0f, 3e9f,  -3e9f,  2147483648.0f,
                              -2147483648.0f, kInf,  -kInf,     kNaN,      -0.0f,  0.0f,   1e-40f,   -1e-40f};
    for (std::size_t i = 0; i < std::size(special); ++i) src[3 + 4 * i] = special[i];
    for (const Real32 factor : {1.0f, 0.25f, 4096.0f}) {
        for (const bool nearest : {true, false}) {
            for (int offset = 0; offset < 3; ++offset) {
                for (Int32 len = 1; len <= 70; ++len) {
                    std::vector<Int16> a(len + 4, 77), b(len + 4, 77);
                    hot::plain::Float32To16s(src.data() + offset, a.data() + offset, len, nearest, factor);
                    hot::avx2::Float32To16s(src.data() + offset, b.data() + offset, len, nearest, factor);
                    ASSERT_EQ(a, b) << "len " << len << " offset " << offset << " nearest " << nearest
                                    << " factor " << factor;
                }
            }
        }
    }
}

// Long arrays are converted in runs, each checked once for values out of the fast path's reach
// and redone when it holds one: a special value in a later run, or only in the first, must be
// converted like the plain loop and leave the other runs alone.
TEST(TargetLibSimd, FloatToInt16LongArraysMatchThePlainLoop) {
    if (!DSPL::CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 gen(17);
    std::uniform_real_distribution<Real32> dist(-40000.0f, 40000.0f);
    const Int32 len = 3001;
    for (const Int32 at : {-1, 5, 1500, 2990}) {
        for (const Real32 special : {kNaN, -kInf, 3e9f}) {
            std::vector<Real32> src(len);
            for (Real32& x : src) x = dist(gen);
            if (at >= 0) src[at] = special;
            for (const bool nearest : {true, false}) {
                std::vector<Int16> a(len), b(len);
                hot::plain::Float32To16s(src.data(), a.data(), len, nearest, 1.0f);
                hot::avx2::Float32To16s(src.data(), b.data(), len, nearest, 1.0f);
                ASSERT_EQ(a, b) << "special " << special << " at " << at << " nearest " << nearest;
            }
        }
    }
}

TEST(TargetLibSimd, MagnitudeMatchesThePlainLoop) {
    if (!DSPL::CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 gen(13);
    std::uniform_real_distribution<Real32> dist(-100.0f, 100.0f);
    std::vector<Real32> ordinary(2 * 80);
    for (Real32& x : ordinary) x = dist(gen);
    // Each special pair placed alone in an ordinary array: whether the call is "suspect"
    // depends on it. An exact zero is not suspect; tiny, huge, infinite and NaN parts (of either
    // sign) are.
    const Real32 pairs[][2] = {{0.0f, 0.0f},  {-0.0f, 0.0f}, {3e-25f, -4e-25f}, {0.0f, -1e-40f}, {-3e25f, 4e25f},
                               {2e38f, 1e38f}, {kInf, 1.0f}, {kNaN, 1.0f},      {-kNaN, 1.0f},     {1.0f, 0.0f}};
    for (const auto& p : pairs) {
        for (const Int32 at : {0, 7, 8, 33}) {
            std::vector<Real32> src = ordinary;
            src[2 * at + 2] = p[0];
            src[2 * at + 3] = p[1];
            for (int offset = 0; offset < 3; ++offset) {
                for (Int32 len = 1; len <= 70; ++len) {
                    std::vector<Real32> a(len + 4, 77.0f), b(len + 4, 77.0f);
                    const bool sa = hot::plain::Mag32(src.data() + 2 * offset, a.data() + offset, len);
                    const bool sb = hot::avx2::Mag32(src.data() + 2 * offset, b.data() + offset, len);
                    ASSERT_EQ(sa, sb) << p[0] << "," << p[1] << " at " << at << " len " << len << " offset " << offset;
                    for (Int32 i = 0; i < len + 4; ++i) {
                        ASSERT_TRUE(SameBits(a[i], b[i])) << i << " len " << len << " offset " << offset;
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// Squared magnitudes: every length up to 70 (the vector steps, the plain tail and both mixed),
// source and destination each off alignment independently, special parts (overflow to infinity,
// underflow to zero, subnormals, NaN, signed zeros) among ordinary ones, nothing written past
// the end.
TEST(TargetLibSimd, SquaredMagnitudeMatchesThePlainLoop) {
    if (!DSPL::CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 gen(19);
    std::uniform_real_distribution<Real32> dist(-100.0f, 100.0f);
    std::vector<Real32> src(2 * 80);
    for (Real32& x : src) x = dist(gen);
    const Real32 special[] = {0.0f, -0.0f, 3e20f, -2e19f, 1e-25f, 1e-40f, kInf, -kInf, kNaN, -kNaN, 1.0f, -3.0f};
    for (std::size_t i = 0; i < std::size(special); ++i) src[1 + 11 * i] = special[i];
    for (int srcOffset = 0; srcOffset < 3; ++srcOffset) {
        for (int dstOffset = 0; dstOffset < 3; ++dstOffset) {
            for (Int32 len = 1; len <= 70; ++len) {
                std::vector<Real32> a(len + 4, 77.0f), b(len + 4, 77.0f);
                hot::plain::MagSqr32(src.data() + 2 * srcOffset, a.data() + dstOffset, len);
                hot::avx2::MagSqr32(src.data() + 2 * srcOffset, b.data() + dstOffset, len);
                for (Int32 i = 0; i < len + 4; ++i) {
                    ASSERT_TRUE(SameBits(a[i], b[i])) << i << " len " << len << " offsets " << srcOffset << "," << dstOffset;
                }
            }
        }
    }
    // The odd float offset too: complex views need not start on a complex boundary in memory.
    std::vector<Real32> a(64), b(64);
    hot::plain::MagSqr32(src.data() + 1, a.data(), 64);
    hot::avx2::MagSqr32(src.data() + 1, b.data(), 64);
    for (Int32 i = 0; i < 64; ++i) ASSERT_TRUE(SameBits(a[i], b[i])) << i;
}

}  // namespace
