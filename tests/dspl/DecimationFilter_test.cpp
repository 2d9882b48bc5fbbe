// Cascaded decimation filter: the documented ramp response, sizes, the S = 0 pass-through,
// short blocks, repeatability (every call is a block operation) and complex against real.

#include <gtest/gtest.h>

#include <cmath>

#include "dspl/filters/DecimationFilter.h"

using namespace DSPL;

namespace {

// Checks a chain of decimate-by-two FIR stages through block calls, with expected values worked
// out from the tap sum and the stage count. The shared 27-tap half-band filter has a centre tap
// and mirrored pairs at odd distances, with zeros between them. A block is sized with
// GetRequiredInputLength, passed to Apply, and compared with a closed form or a second call.
VecReal32 HalfBand27() {
    const float c[8] = {0.5f, 0.31062388f, -0.084992133f, 0.033999402f, -0.012833981f, 0.0039866879f,
                        -0.00089236535f, 0.00010895592f};
    VecReal32 taps(27);
    taps[13] = c[0];
    for (Int32 m = 1; m <= 7; ++m) taps[13 - (2 * m - 1)] = taps[13 + (2 * m - 1)] = c[m];
    return taps;
}

}  // namespace

TEST(DecimationFilter, RampThroughTwoStagesIsTheScaledRamp) {
    const VecReal32 taps = HalfBand27();
    DecimationFilter f(2, taps);
    // One stage uses up 26 samples, and the second stage's 26 count double at the input: 26 + 52 =
    // 78. Ten outputs at a total rate of 4 add 40, hence 118 below.
    EXPECT_EQ(f.GetFilterChargeTime(), 78);
    EXPECT_EQ(f.GetRequiredInputLength(10), 118);
    VecReal32 in, out;
    in.Ramp(118, 0.0f, 1.0f);
    f.Apply(out, in);
    ASSERT_EQ(out.GetSize(), 10);
    const double g = taps.Sum();
    // A symmetric filter returns a ramp's value at the window centre times the tap sum g. Stage
    // one gives g * (13 + 2k), stage two g * g * (13 + 2 * (13 + 2i)), so the last value is near
    // 75.
    for (Int32 i = 0; i < 10; ++i) EXPECT_NEAR(out[i], g * g * (39 + 4 * i), 1e-4) << i;
    EXPECT_NEAR(out[9], 75.000137, 1e-4);
    // Again, after Flush, and in place: identical.
    VecReal32 again, inPlace(in);
    f.Apply(again, in);
    EXPECT_TRUE(again == out);
    f.Flush();
    f.Apply(inPlace, inPlace);
    EXPECT_TRUE(inPlace == out);
}

TEST(DecimationFilter, SizesAndShortBlocks) {
    const VecReal32 taps = HalfBand27();
    DecimationFilter none(0, taps);
    VecReal32 in, out;
    in.Ramp(5, 1.0f, 1.0f);
    none.Apply(out, in);
    EXPECT_TRUE(out == in);
    EXPECT_EQ(none.GetRequiredInputLength(7), 7);
    EXPECT_EQ(none.GetFilterChargeTime(), 0);

    DecimationFilter one(1, taps);
    // 27 samples fill one window, yet an output needs 26 + 2 = 28, so out must shrink from 3 to 0.
    for (Int32 len : {27, 20, 0}) {
        VecReal32 x(len);
        out.Resize(3);
        one.Apply(out, x);
        EXPECT_EQ(out.GetSize(), 0) << len;
    }
    VecReal32 x;
    x.Ramp(28, 0.0f, 1.0f);
    one.Apply(out, x);
    ASSERT_EQ(out.GetSize(), 1);
    double z0 = 0;
    for (Int32 k = 0; k < 27; ++k) z0 += taps[k] * x[26 - k];
    EXPECT_NEAR(out[0], z0, 1e-4);
    x.Ramp(100, 0.0f, 1.0f);
    one.Apply(out, x);
    EXPECT_EQ(out.GetSize(), (100 - 27 + 1 + 1) / 2);
    // Even tap counts: n = 2 (n + (N - 1) / 2) still yields n outputs.
    VecReal32 even(26);
    even.Set(1.0f / 26, 26);
    DecimationFilter e(3, even);
    x.Ramp(e.GetRequiredInputLength(9), 0.0f, 1.0f);
    e.Apply(out, x);
    EXPECT_EQ(out.GetSize(), 9);
}

TEST(DecimationFilter, ComplexEqualsRealPartByPart) {
    DecimationFilter f(3, HalfBand27());
    const Int32 n = f.GetRequiredInputLength(17);
    VecReal32 re(n), im(n), outRe, outIm;
    for (Int32 i = 0; i < n; ++i) {
        re[i] = std::sin(0.01f * i);
        im[i] = std::cos(0.03f * i);
    }
    VecCplx32 in(re, im), out;
    f.Apply(out, in);
    f.Apply(outRe, re);
    f.Apply(outIm, im);
    ASSERT_EQ(out.GetSize(), 17);
    for (Int32 i = 0; i < 17; ++i) {
        EXPECT_NEAR(out[i].re, outRe[i], 1e-6);
        EXPECT_NEAR(out[i].im, outIm[i], 1e-6);
    }
}

TEST(DecimationFilter, BadConfigurationsAreRejected) {
    EXPECT_THROW(DecimationFilter(-1, HalfBand27()), DSPLException);
    EXPECT_THROW(DecimationFilter(2, VecReal32()), DSPLException);
    DecimationFilter f(20, HalfBand27());
    // 2^20 outputs at a rate of 2^20 would need over 2^40 samples, more than Int32 holds.
    // Constructing the 20 stages is itself accepted.
    EXPECT_THROW(f.GetRequiredInputLength(1 << 20), DSPLException);
    EXPECT_THROW(f.GetRequiredInputLength(-1), DSPLException);
}
