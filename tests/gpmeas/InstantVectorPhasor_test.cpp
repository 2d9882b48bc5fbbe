// Instantaneous vector measurements against closed forms (a constant phasor, a rotating one,
// known levels), and the phasor adjustment's worked cases and invariants.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gpmeas/InstantVectorMeas.h"
#include "gpmeas/PhasorAdjust.h"
#include "support/SelfTest.h"

using namespace DSPL;

namespace {

// Sample i is amp * exp(j(start + step * i)) with angles in radians. Each angle is computed afresh
// in double and only the finished components are narrowed to float, so rounding does not build up
// along the block.
VecCplx32 Rotating(Int32 n, double start, double step, double amp = 1.0) {
    VecCplx32 z(n);
    for (Int32 i = 0; i < n; ++i)
        z[i] = Cplx32(float(amp * std::cos(start + step * i)), float(amp * std::sin(start + step * i)));
    return z;
}

}  // namespace

TEST(InstantVectorMeas, ConstantAndRotatingPhasors) {
    InstantVectorMeas m;
    VecReal32 out;
    m.Phase(out, Rotating(8, 0.3, 0.0));
    // Phase is in degrees: 0.3 rad is 17.188733.
    for (Int32 i = 0; i < 8; ++i) EXPECT_NEAR(out[i], 17.188733f, 1e-4f);
    m.Frequency(out, Rotating(8, 0.3, 0.0), 1000.0f);
    // A frequency needs two neighbouring samples, so 8 samples give 7 values.
    ASSERT_EQ(out.GetSize(), 7);
    for (Int32 i = 0; i < 7; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-3f);
    const VecCplx32 rot = Rotating(100, 0.1, 0.2);
    m.Frequency(out, rot, 1000.0f);
    ASSERT_EQ(out.GetSize(), 99);
    // 0.2 rad per sample at 1000 samples per second is 0.2 * 1000 / (2 pi) = 31.830989 Hz.
    for (Int32 i = 0; i < 99; ++i) ASSERT_NEAR(out[i], 31.830989f, 2e-3f) << i;
    VecReal32 filtered;
    m.FrequencyFiltered(filtered, rot, 1000.0f);
    EXPECT_TRUE(filtered == out);
    VecReal32 wrapped, unwrapped;
    m.Phase(wrapped, rot);
    m.PhaseUnwrapped(unwrapped, rot);
    float lo = 1e9f, hi = -1e9f;
    for (Int32 i = 0; i < 100; ++i) {
        lo = std::min(lo, wrapped[i]);
        hi = std::max(hi, wrapped[i]);
        if (i > 0) {
            // 0.2 rad is 11.459156 degrees; a wrap left in would make one step about 360 degrees
            // off.
            ASSERT_NEAR(unwrapped[i] - unwrapped[i - 1], 11.459156f, 2e-3f) << i;
        }
    }
    EXPECT_GE(lo, -180.0f);
    EXPECT_LE(hi, 180.0f);
    // The last angle is 19.9 rad, about 1140 degrees or just over three turns. Checking it
    // absolutely also catches a constant offset, which the step checks cannot see.
    EXPECT_NEAR(unwrapped[99], (0.1 + 0.2 * 99) * 180 / 3.141592653589793, 0.05);
}

TEST(InstantVectorMeas, AmplitudeInDbmAndShortBlocks) {
    InstantVectorMeas m;
    VecReal32 out;
    m.Amplitude(out, Rotating(3, 0.0, 1.0, 1.0));
    // The level is that of |z|^2 / 50 watts: amplitude 1 gives 20 mW, or 13.0103 dBm, and
    // 0.2236068 squared is 0.05, which gives 1 mW, or 0 dBm.
    EXPECT_NEAR(out[0], 13.0103f, 1e-4f);
    m.Amplitude(out, Rotating(3, 0.0, 1.0, 0.2236068));
    EXPECT_NEAR(out[2], 0.0f, 1e-4f);
    const VecCplx32 one = Rotating(1, 0.5, 0.0);
    m.Phase(out, one);
    EXPECT_EQ(out.GetSize(), 1);
    // One sample has a phase but no neighbour to difference against, so these two calls must
    // throw.
    EXPECT_THROW(m.Frequency(out, one, 1.0f), DSPLException);
    EXPECT_THROW(m.PhaseUnwrapped(out, one), DSPLException);
    EXPECT_THROW(m.Amplitude(out, VecCplx32()), DSPLException);
}

TEST(PhasorAdjust, WorkedCasesAndInvariants) {
    // The last argument acts as cycles per tick: at 0.25, the 4000000000 ticks used below are 1e9
    // whole cycles.
    PhasorAdjust a(98765464, Cplx64(0.5, 0.5), 0.25);
    Cplx64 p(0.3, -0.4);
    const Cplx64 same = a.AdjustPhasorByCrossoverDeltaTime(98765464, p);  // no elapsed ticks
    EXPECT_DOUBLE_EQ(same.re, 0.3);
    EXPECT_DOUBLE_EQ(same.im, -0.4);
    // Whole cycles later the phasor comes back; the magnitude never changes.
    const Cplx64 later = a.AdjustPhasorByCrossoverDeltaTime(98765464 + 4000000000LL, p);
    EXPECT_NEAR(later.re, 0.3, 1e-6);  // 1e9 cycles: the angle keeps about 7 digits
    EXPECT_NEAR(later.im, -0.4, 1e-6);
    Cplx32 p32(0.3f, -0.4f);
    const Cplx32 all32 = a.AdjustPhaseAll(98765467, p32);
    EXPECT_NEAR(Abs(all32), 0.5f, 1e-6f);
    // A zero or NaN phasor has no direction to take a rotation from, so it is refused.
    EXPECT_THROW(PhasorAdjust(0, Cplx64(0.0, 0.0), 0.25), DSPLException);
    EXPECT_THROW(PhasorAdjust(0, Cplx64(NAN, 1.0), 0.25), DSPLException);
    EXPECT_THROW(a.InitParam(0, Cplx64(0.0, 0.0), 1.0), DSPLException);
    const Cplx64 kept = a.AdjustPhasorByCrossoverPhase(p);  // the failed InitParam changed nothing
    // The reference 0.5 + 0.5j counts only by its direction, 45 degrees. Multiplying by the
    // conjugate unit phasor turns p back by that angle, giving a real part of about -0.0707.
    EXPECT_NEAR(kept.re, (0.3 * 0.70710678 - 0.4 * 0.70710678), 1e-7);
}

using AuxMeasSelfTest = oxv_test::SelfTestDir;

TEST_F(AuxMeasSelfTest, InstantVectorMeasAndPhasorAdjust) {
    OXV_EXPECT_SELF_TEST_CASES(DSPL::InstantVectorMeas::UnitTest, 3);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::PhasorAdjust::UnitTest, 5);
}
