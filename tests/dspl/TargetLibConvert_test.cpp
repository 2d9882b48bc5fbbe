// Fill, copy, conversion and rounding kernels: worked values, saturation, NaN, and the
// vectorised loops checked element by element against a scalar reference over many lengths
// and misaligned starts (head, body and tail of every loop).

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dspl/infra/TargetLib.h"

using DSPL::Int16;
using DSPL::Int32;
using DSPL::Real32;
using DSPL::Real64;
using DSPL::TargetLib;
using DSPL::UInt16;

namespace {

// Runs the conversion, rounding, fill and copy kernels on small buffers owned by each test and
// compares the results with literal tables. The tables sit on the edges of each target type: the
// last value that fits, the first that does not, ties, infinities and NaN. One test instead draws
// random input and recomputes the expected values in double arithmetic, with guard elements around
// the output. The tests share nothing but the two constants here, so they can run in any order.
constexpr Real32 kNaN = std::numeric_limits<Real32>::quiet_NaN();
constexpr Real32 kInf = std::numeric_limits<Real32>::infinity();

// The inputs 2147483520 and 2147483648 are neighbouring Real32 values on either side of the Int32
// limit, so one must pass through unchanged and the other must saturate. -2147483648 is exactly
// representable and in range.
TEST(TargetLibConvert, FloatToInt32TruncatesAndSaturates) {
    struct Case { Real32 in; Int32 out; };
    // The minimum is spelled -2147483647 - 1 because the literal 2147483648 does not fit a 32-bit
    // int.
    const Case cases[] = {
        {2.7f, 2}, {-2.7f, -2}, {3.0e9f, 2147483647}, {-3.0e9f, -2147483647 - 1},
        {2147483520.0f, 2147483520}, {2147483648.0f, 2147483647}, {-2147483648.0f, -2147483647 - 1},
        {kInf, 2147483647}, {-kInf, -2147483647 - 1}, {kNaN, 0}, {-0.0f, 0}, {0.999f, 0},
    };
    for (const Case& c : cases) {
        // No expected result equals 12345, so a kernel that left the output untouched would fail,
        // even in the cases that expect 0.
        Int32 out = 12345;
        TargetLib::Convert_32f32s(&c.in, &out, 1);
        EXPECT_EQ(out, c.out) << "input " << c.in;
    }
}

TEST(TargetLibConvert, DoubleToInt32TruncatesAndSaturates) {
    // Real64 can hold fractions next to the Int32 limits: 2147483647.9 and -2147483648.9 truncate
    // to values that still fit, while 2147483648.0 is the first input that has to saturate at the
    // top.
    const Real64 in[] = {2.7, -2.7, 2147483647.9, 2147483648.0, -2147483648.9, 1e300, std::nan("")};
    const Int32 expected[] = {2, -2, 2147483647, 2147483647, -2147483647 - 1, 2147483647, 0};
    Int32 out[7];
    TargetLib::Convert_64f32s(in, out, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << "input " << in[i];
}

TEST(TargetLibConvert, ScaledSixteenBitConversions) {
    using M = TargetLib::ConvertRoundMode;
    // The input is multiplied by 2 to the power -scale before rounding, so a positive scale
    // shrinks it and a negative one enlarges it: 1.25 with scale -2 becomes 5. The result is held
    // as Int32 so that one struct serves both the signed and the unsigned table.
    struct Case { M mode; Int32 scale; Real32 in; Int32 out; };
    // Ties go to the even neighbour on both sides of zero: 2.5 gives 2, 3.5 gives 4 and -3.5 gives
    // -4. Saturation acts on the scaled value, and NaN becomes 0.
    const Case signedCases[] = {
        {TargetLib::RndNear, 0, 2.5f, 2},      {TargetLib::RndNear, 0, 3.5f, 4},
        {TargetLib::RndNear, 0, -2.5f, -2},    {TargetLib::RndNear, 0, -3.5f, -4},
        {TargetLib::RndNear, 0, 2.4999998f, 2}, {TargetLib::RndNear, 0, 40000.0f, 32767},
        {TargetLib::RndNear, 0, -40000.0f, -32768}, {TargetLib::RndNear, 0, 32767.4f, 32767},
        {TargetLib::RndZero, 0, 2.9f, 2},      {TargetLib::RndZero, 0, -2.9f, -2},
        {TargetLib::RndNear, 1, 5.0f, 2},      {TargetLib::RndNear, 1, 7.0f, 4},  // 2.5 -> 2, 3.5 -> 4
        {TargetLib::RndNear, -2, 1.25f, 5},    {TargetLib::RndZero, -1, 1.75f, 3},
        {TargetLib::RndNear, 0, kNaN, 0},      {TargetLib::RndNear, 0, kInf, 32767},
        {static_cast<M>(7), 0, 2.5f, 2},  // any mode other than 0 rounds to nearest
    };
    for (const Case& c : signedCases) {
        Int16 out = 999;
        TargetLib::Convert_32f16s(&c.in, &out, 1, c.mode, c.scale);
        EXPECT_EQ(out, c.out) << "input " << c.in << " mode " << c.mode << " scale " << c.scale;
    }
    // Scale -16 maps the unit range onto 16 bits: 0.5 * 65536 is 32768, while 1.0 gives 65536, one
    // too many, and saturates to 65535. -0.25 scales to -16384 and clamps to 0 instead of
    // wrapping.
    const Case unsignedCases[] = {
        {TargetLib::RndNear, -16, 0.5f, 32768}, {TargetLib::RndNear, -16, 1.0f, 65535},
        {TargetLib::RndNear, -16, 0.0f, 0},     {TargetLib::RndNear, -16, -0.25f, 0},
        {TargetLib::RndNear, 0, 0.5f, 0},       {TargetLib::RndNear, 0, 1.5f, 2},
        {TargetLib::RndZero, 0, 65535.9f, 65535}, {TargetLib::RndNear, 0, 70000.0f, 65535},
        {TargetLib::RndNear, 0, kNaN, 0},
    };
    for (const Case& c : unsignedCases) {
        UInt16 out = 999;
        TargetLib::Convert_32f16u(&c.in, &out, 1, c.mode, c.scale);
        EXPECT_EQ(out, c.out) << "input " << c.in << " mode " << c.mode << " scale " << c.scale;
    }
    // The three-argument form truncates.
    const Real32 in[] = {2.9f, -2.9f, 1e6f, -1e6f};
    // 2.9 tells the modes apart, since rounding to nearest would give 3.
    const Int16 expected[] = {2, -2, 32767, -32768};
    Int16 out[4];
    TargetLib::Convert_32f16s(in, out, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expected[i]);
}

TEST(TargetLibConvert, DoubleToFloatSaturatesFiniteValues) {
    // Finite values too large for Real32 stop at FLT_MAX, but a true infinity stays infinite.
    // 1e-50 lies below the smallest subnormal Real32 and becomes 0.
    const Real64 in[] = {1e300, -1e300, 0.1, std::numeric_limits<Real64>::infinity(), -0.0, 1e-50};
    Real32 out[6];
    TargetLib::Convert_64f32f(in, out, 6);
    EXPECT_EQ(out[0], FLT_MAX);
    EXPECT_EQ(out[1], -FLT_MAX);
    EXPECT_EQ(out[2], 0.1f);
    EXPECT_EQ(out[3], kInf);
    // -0.0 == 0.0 holds, so an equality check could not see a lost sign.
    EXPECT_TRUE(std::signbit(out[4]));
    EXPECT_EQ(out[5], 0.0f);
}

TEST(TargetLibConvert, IntegralRounding) {
    // 0.49999997 is the largest Real32 below one half. Adding 0.5 to it in Real32 rounds up to
    // 1.0, so rounding by adding a half and truncating would wrongly give 1.
    const Real32 in[] = {2.5f, -2.5f, 0.49999997f, -0.5f, 1.7f, -1.7f, -0.2f};
    // Round_32f sends ties away from zero, 2.5 to 3, unlike the RndNear conversions, which send
    // 2.5 to 2.
    const Real32 round[] = {3, -3, 0, -1, 2, -2, -0.0f};
    // The -0.0f entries also match +0 under EXPECT_EQ; the sign of zero is tested separately, on
    // the ceil result.
    const Real32 trunc[] = {2, -2, 0, -0.0f, 1, -1, -0.0f};
    const Real32 floor[] = {2, -3, 0, -1, 1, -2, -1};
    const Real32 ceil[] = {3, -2, 1, -0.0f, 2, -1, -0.0f};
    Real32 out[7];
    TargetLib::Round_32f(in, out, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], round[i]) << "round " << in[i];
    TargetLib::Trunc_32f(in, out, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], trunc[i]) << "trunc " << in[i];
    TargetLib::Floor_32f(in, out, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], floor[i]) << "floor " << in[i];
    TargetLib::Ceil_32f(in, out, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], ceil[i]) << "ceil " << in[i];
    EXPECT_TRUE(std::signbit(out[6]));  // ceil(-0.2) is -0

    // The last input is 2^52 - 0.5, the largest Real64 that still has a fraction. Its tie rounds
    // up to 2^52.
    const Real64 d[] = {2.5, -2.5, 4503599627370495.5};
    Real64 r[3];
    TargetLib::Round_64f(d, r, 3);
    EXPECT_EQ(r[0], 3.0);
    EXPECT_EQ(r[1], -3.0);
    EXPECT_EQ(r[2], 4503599627370496.0);
}

// The vectorised conversion loops over every length up to 70 and four misaligned starts,
// against std::nearbyint / truncation with explicit saturation.
TEST(TargetLibConvert, VectorLoopsMatchScalarReferenceAtAnyLengthAndAlignment) {
    // The fixed seed makes a failing element come back on the next run.
    std::mt19937 gen(7);
    // The range passes both Int16 limits and the lower UInt16 limit, so saturated and ordinary
    // elements mix within one array.
    std::uniform_real_distribution<Real32> dist(-50000.0f, 50000.0f);
    std::vector<Real32> src(80);
    // Adding 0.5 to a whole number makes an exact tie, and adding 0.25 makes a plain fraction. At
    // this size Real32 holds both exactly, so the ties really are ties.
    for (Real32& x : src) x = std::round(dist(gen)) + (gen() % 2 ? 0.5f : 0.25f);
    // The NaN is converted at i = 5 - offset, so it takes part once len reaches 6 - offset.
    src[5] = kNaN;
    for (int offset = 0; offset < 4; ++offset) {
        for (Int32 len = 1; len <= 70; ++len) {
            const Real32* in = src.data() + offset;
            // The 8 spare elements leave at least 5 guards behind the output even at offset 3. 77
            // marks them as untouched.
            std::vector<Int16> near(len + 8, 77), zero(len + 8, 77);
            std::vector<UInt16> unear(len + 8, 77);
            std::vector<Int32> i32(len + 8, 77);
            TargetLib::Convert_32f16s(in, near.data() + offset, len, TargetLib::RndNear, 0);
            TargetLib::Convert_32f16s(in, zero.data() + offset, len, TargetLib::RndZero, 0);
            TargetLib::Convert_32f16u(in, unear.data() + offset, len, TargetLib::RndNear, 0);
            TargetLib::Convert_32f32s(in, i32.data() + offset, len);
            for (Int32 i = 0; i < len; ++i) {
                const Real32 x = in[i];
                // Real64 holds each Real32 exactly, and nearbyint in the default rounding mode
                // sends ties to even. NaN is replaced by 0 first, because casting NaN to an
                // integer is undefined.
                const Real64 n = std::isnan(x) ? 0.0 : std::nearbyint(static_cast<Real64>(x));
                const Real64 t = std::isnan(x) ? 0.0 : std::trunc(static_cast<Real64>(x));
                ASSERT_EQ(near[offset + i], static_cast<Int16>(std::clamp(n, -32768.0, 32767.0))) << x;
                ASSERT_EQ(zero[offset + i], static_cast<Int16>(std::clamp(t, -32768.0, 32767.0))) << x;
                ASSERT_EQ(unear[offset + i], static_cast<UInt16>(std::clamp(n, 0.0, 65535.0))) << x;
                // No clamp is needed here, as inputs near 50000 fit easily in Int32.
                ASSERT_EQ(i32[offset + i], static_cast<Int32>(t)) << x;
            }
            // Nothing written outside the destination range.
            for (int i = 0; i < offset; ++i) ASSERT_EQ(near[i], 77);
            for (Int32 i = offset + len; i < len + 8; ++i) ASSERT_EQ(near[i], 77);
        }
    }
}

TEST(TargetLibConvert, WideningConversionsAreExact) {
    const Int16 s16[] = {-32768, -1, 0, 32767};
    const UInt16 u16[] = {0, 1, 32768, 65535};
    // 16777217 is 2^24 + 1, the first positive integer Real32 cannot hold. It therefore separates
    // the exact conversion to Real64 from the rounded one to Real32.
    const Int32 s32[] = {-2147483647 - 1, 16777217, 0, 2147483647};
    Real32 f[4];
    Real64 d[4];
    Int32 i[4];
    TargetLib::Convert_16s32f(s16, f, 4);
    TargetLib::Convert_16s32s(s16, i, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f[k], static_cast<Real32>(s16[k]));
        EXPECT_EQ(i[k], s16[k]);
    }
    // 65535 has its top bit set; read as signed it would come out as -1.
    TargetLib::Convert_16u32f(u16, f, 4);
    EXPECT_EQ(f[3], 65535.0f);
    TargetLib::Convert_32s64f(s32, d, 4);
    EXPECT_EQ(d[1], 16777217.0);  // exact in Real64
    TargetLib::Convert_32s32f(s32, f, 4);
    EXPECT_EQ(f[1], 16777216.0f);  // nearest Real32 (ties to even)
    const Real32 ff[] = {0.1f, -1e30f};
    TargetLib::Convert_32f64f(ff, d, 2);
    // The reference is 0.1f widened, not 0.1, because widening keeps the rounding error already in
    // the Real32.
    EXPECT_EQ(d[0], static_cast<Real64>(0.1f));
    EXPECT_EQ(d[1], static_cast<Real64>(-1e30f));
}

TEST(TargetLibConvert, FillAndCopy) {
    std::vector<DSPL::Cplx32> c(5, DSPL::Cplx32(1, 1));
    // Only the middle three of five elements are cleared, so the outer two show whether the kernel
    // strays.
    TargetLib::Zero_32fc(c.data() + 1, 3);
    EXPECT_EQ(c[0], DSPL::Cplx32(1, 1));
    EXPECT_EQ(c[1], DSPL::Cplx32(0, 0));
    EXPECT_EQ(c[3], DSPL::Cplx32(0, 0));
    EXPECT_EQ(c[4], DSPL::Cplx32(1, 1));
    TargetLib::Set_32fc(DSPL::Cplx32(2, -3), c.data(), 5);
    EXPECT_EQ(c[4], DSPL::Cplx32(2, -3));

    std::vector<DSPL::UInt8> b(6, 0);
    TargetLib::Set_8u(0xA5, b.data() + 1, 4);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[4], 0xA5);
    EXPECT_EQ(b[5], 0);

    // Overlapping copies within one array (shifting elements) keep the source values.
    std::vector<Real64> v = {1, 2, 3, 4, 5};
    // The destination lies one element above the source. A plain front-to-back loop would
    // overwrite each value before reading it and leave all ones.
    TargetLib::Copy_64f(v.data(), v.data() + 1, 4);
    EXPECT_EQ(v, (std::vector<Real64>{1, 1, 2, 3, 4}));
    // The shift now goes down, where a back-to-front loop would smear the final 4 instead.
    TargetLib::Copy_64f(v.data() + 1, v.data(), 4);
    EXPECT_EQ(v, (std::vector<Real64>{1, 2, 3, 4, 4}));
}

TEST(TargetLibConvertDeathTest, CountBelowOneIsAProgrammingError) {
    Real32 x = 0;
    // EXPECT_DEATH runs the call in a child process and matches its error output, so these strings
    // are tied to the wording of the library's checks.
    EXPECT_DEATH(TargetLib::Set_32f(1.0f, &x, 0), "len>=1");
    EXPECT_DEATH(TargetLib::Copy_32f(nullptr, &x, 1), "NonNull");
}

}  // namespace
