// Least-squares fits: exact recovery of polynomials, the mean for order 0, the line fit and its
// residuals, the matrix form against Polyfit, and the documented behaviour of singular systems.

#include <gtest/gtest.h>

#include <cmath>

#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "dspl/math/LeastSqrFit.h"

using namespace DSPL;

TEST(LeastSqrFit, PolyvalIsHornerHighestPowerFirst) {
    VecReal64 c;
    c.Ramp(5, 1.0, 1.0);
    Real64 out = 0;
    LeastSqrFit::Polyval(out, 10.0, c);
    EXPECT_EQ(out, 12345.0);
    VecReal64 x, y;
    x.Ramp(3, -1.0, 1.0);
    LeastSqrFit::Polyval(y, x, c);  // x^4 + 2x^3 + 3x^2 + 4x + 5 at -1, 0, 1
    EXPECT_EQ(y[0], 3.0);
    EXPECT_EQ(y[1], 5.0);
    EXPECT_EQ(y[2], 15.0);
    LeastSqrFit::Polyval(y, VecReal64(), c);
    EXPECT_EQ(y.GetSize(), 0);
}

TEST(LeastSqrFit, PolyfitRecoversPolynomialsOfEveryOrder) {
    VecReal64 x;
    x.Ramp(21, -1.0, 0.1);
    for (Int32 order = 0; order <= 5; ++order) {
        VecReal64 c(order + 1), y, f;
        for (Int32 k = 0; k <= order; ++k) c[k] = 0.5 * k - 1.25;
        LeastSqrFit::Polyval(y, x, c);
        LeastSqrFit::Polyfit(f, x, y, order);
        ASSERT_EQ(f.GetSize(), order + 1);
        EXPECT_TRUE(f.IsEqual(c, 1e-8)) << "order " << order;
    }
    // Order 0 is the mean; the form without abscissa uses 0, 1, ..., N-1.
    const Real32 values[4] = {1.0f, 4.0f, -2.0f, 5.0f};
    VecReal32 y32, f32;
    y32.Import(values, 4);
    LeastSqrFit::Polyfit(f32, y32, 0);
    EXPECT_NEAR(f32[0], 2.0f, 1e-6f);
    VecReal64 ramp, f;
    ramp.Ramp(10, 3.0, 2.0);  // 2 n + 3
    LeastSqrFit::Polyfit(f, ramp, 1);
    EXPECT_NEAR(f[0], 2.0, 1e-10);
    EXPECT_NEAR(f[1], 3.0, 1e-10);
}

TEST(LeastSqrFit, LineFitAndResiduals) {
    const Real32 xv[5] = {1, 2, 3, 4, 5};
    const Real32 yv[5] = {0.01f, 1.02f, 2.03f, 3.04f, 4.05f};
    VecReal32 x, y;
    x.Import(xv, 5);
    y.Import(yv, 5);
    Real32 slope = 0, intercept = 0;
    LeastSqrFit::LinearLeastSquareFit(slope, intercept, x, y);
    EXPECT_NEAR(slope, 1.01f, 9e-6f);
    EXPECT_NEAR(intercept, -1.0f, 9e-6f);

    // Residuals of an exact line vanish; of a noisy one they sum to zero and are orthogonal to x.
    VecReal64 x64, y64, resid;
    x64.Ramp(50, -3.0, 0.25);
    y64.Resize(50);
    for (Int32 i = 0; i < 50; ++i) y64[i] = -0.75 * x64[i] + 2.5 + (i % 3 == 0 ? 0.1 : -0.05);
    Real64 s = 0, b = 0;
    LeastSqrFit::LinearLeastSquareFit(s, b, resid, x64, y64);
    Real64 sum = 0, dot = 0;
    for (Int32 i = 0; i < 50; ++i) {
        sum += resid[i];
        dot += resid[i] * x64[i];
    }
    EXPECT_NEAR(sum, 0.0, 1e-12);
    EXPECT_NEAR(dot, 0.0, 1e-12);
    for (Int32 i = 0; i < 50; ++i) y64[i] = -0.75 * x64[i] + 2.5;
    LeastSqrFit::LinearLeastSquareFit(s, b, resid, x64, y64);
    for (Int32 i = 0; i < 50; ++i) EXPECT_NEAR(resid[i], 0.0, 1e-13);
    EXPECT_NEAR(s, -0.75, 1e-14);
    EXPECT_NEAR(b, 2.5, 1e-14);
}

// The matrix form with the columns 1, x, x^2 solves the same problem as Polyfit of order 2.
TEST(LeastSqrFit, MatrixFormAgreesWithPolyfit) {
    const Int32 n = 12;
    VecReal64 x, y(n), f;
    x.Ramp(n, -2.0, 0.4);
    MatReal64 h(n, 3), ym(n, 1), theta;
    for (Int32 i = 0; i < n; ++i) {
        y[i] = std::cos(x[i]) + 0.3 * x[i];
        h[i][0] = 1.0;
        h[i][1] = x[i];
        h[i][2] = x[i] * x[i];
        ym[i][0] = y[i];
    }
    LeastSqrFit::LinearLeastSquareFit(theta, ym, h);
    LeastSqrFit::Polyfit(f, x, y, 2);
    ASSERT_EQ(theta.GetRows(), 3);
    ASSERT_EQ(theta.GetCols(), 1);
    for (Int32 k = 0; k < 3; ++k) EXPECT_NEAR(theta[k][0], f[2 - k], 1e-10);
}

TEST(LeastSqrFit, SingularSystemGivesNonFiniteCoefficients) {
    const Real64 xv[2] = {0, 1}, yv[2] = {1, 2};
    VecReal64 x, y, c;
    x.Import(xv, 2);
    y.Import(yv, 2);
    LeastSqrFit::Polyfit(c, x, y, 2);
    ASSERT_EQ(c.GetSize(), 3);
    bool anyNonFinite = false;
    for (Int32 k = 0; k < 3; ++k) anyNonFinite |= !std::isfinite(c[k]);
    EXPECT_TRUE(anyNonFinite);
}

using LeastSqrFitDeathTest = testing::Test;

TEST_F(LeastSqrFitDeathTest, DegenerateLinesStopAtTheirAssertions) {
    VecReal64 x, y;
    x.Set(2.0, 4);
    y.Ramp(4, 0.0, 1.0);
    Real64 s = 0, b = 0;
    EXPECT_DEATH(LeastSqrFit::LinearLeastSquareFit(s, b, x, y), "Assertion `false' failed");
    x.Set(1.0, 1);
    y.Set(1.0, 1);
    EXPECT_DEATH(LeastSqrFit::LinearLeastSquareFit(s, b, x, y), "x.GetSize\\(\\) == y.GetSize\\(\\) && x.GetSize\\(\\)>1");
    VecReal64 c;
    EXPECT_DEATH(LeastSqrFit::Polyfit(c, x, y, -1), "norder>=0");
}
