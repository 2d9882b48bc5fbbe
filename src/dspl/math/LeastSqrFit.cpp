/*
 * Fits polynomials, straight lines and general linear models by least squares, and evaluates
 * polynomials. The Polyfit forms end in the double-precision one that takes abscissas, which
 * builds a matrix of powers and multiplies the data by its pseudo-inverse; the matrix form of
 * LinearLeastSquareFit shares that pseudo-inverse with a caller-supplied matrix. The other line
 * fits use the closed formula in LineFit. Polyfit returns coefficients in the order Polyval
 * expects, so one can feed the other directly.
 */
#include "dspl/math/LeastSqrFit.h"

#include <cmath>

#include "dspl/infra/Assert.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

namespace {

// Each step multiplies the running value by x and adds the next coefficient: c = 2, 0, 1 at x = 3
// goes 2, 6, 19, which is 2 * 9 + 1.
template <typename T, typename V>
T Horner(T x, const V& c) {
    T out = c[0];
    for (Int32 k = 1; k < c.GetSize(); ++k) out = out * x + c[k];
    return out;
}

// P = (H^T H)^-1 H^T.
void NormalPseudoInverse(MatReal64& p, const MatReal64& h) {
    MatReal64 ht, a, aInv;
    MathUtils::Trns(ht, h);
    // a is square with one row per column of h, so the cost of the inverse depends on the number
    // of coefficients and not on the number of data points.
    MathUtils::Mul(a, ht, h);
    MathUtils::Inv(aInv, a);
    MathUtils::Mul(p, aInv, ht);
}

// Sums of the line fit; the single-precision form forms each product in single precision.
template <typename T, typename V>
void LineFit(T& slope, T& intercept, const V& x, const V& y) {
    DSPL_ASSERT(x.GetSize() == y.GetSize() && x.GetSize()>1);
    Real64 sx = 0.0, sxy = 0.0, sy = 0.0, sxx = 0.0;
    for (Int32 i = 0; i < x.GetSize(); ++i) {
        sx += x[i];
        sxy += static_cast<T>(x[i] * y[i]);
        sy += y[i];
        sxx += static_cast<T>(x[i] * x[i]);
    }
    const Real64 n = static_cast<Real64>(x.GetSize());
    // Zero when all abscissas are equal, where no slope is defined. For x = 1, 2, 3 and y = 3, 5,
    // 7 the sums are sx = 6, sy = 15, sxx = 14, sxy = 34, so d = 6, slope = 12 / 6 = 2 and
    // intercept = 6 / 6 = 1.
    const Real64 d = sxx * n - sx * sx;
    if (d == 0.0) DSPL_ASSERT(false);
    slope = static_cast<T>((n * sxy - sx * sy) / d);
    intercept = static_cast<T>((sy * sxx - sx * sxy) / d);
}

}  // namespace

void LeastSqrFit::Polyval(Real64& out, Real64 x, const VecReal64& c) { out = Horner(x, c); }
void LeastSqrFit::Polyval(Real32& out, Real32 x, const VecReal32& c) { out = Horner(x, c); }

void LeastSqrFit::Polyval(VecReal64& y, const VecReal64& x, const VecReal64& c) {
    y.Resize(x.GetSize());
    // c is read in full for every element, so y must not be the same vector as c.
    for (Int32 i = 0; i < x.GetSize(); ++i) y[i] = Horner(x[i], c);
}

void LeastSqrFit::Polyval(VecReal32& y, const VecReal32& x, const VecReal32& c) {
    y.Resize(x.GetSize());
    for (Int32 i = 0; i < x.GetSize(); ++i) y[i] = Horner(x[i], c);
}

void LeastSqrFit::Polyfit(VecReal64& c, const VecReal64& xIn, const VecReal64& yIn, Int32 norder) {
    DSPL_ASSERT(norder>=0);
    DSPL_ASSERT(xIn.GetSize()>=1 && xIn.GetSize()==yIn.GetSize());
    const Int32 n = xIn.GetSize();
    MatReal64 h(n, norder + 1);
    VecReal64 column;
    for (Int32 i = 0; i <= norder; ++i) {
        // Column i holds x^i. Column 0 is all ones, even at x = 0, because C pow gives 1 for a
        // zero exponent.
        MathUtils::Pow(column, xIn, static_cast<Real64>(i));
        for (Int32 j = 0; j < n; ++j) h[j][i] = column[j];
    }
    MatReal64 p;
    NormalPseudoInverse(p, h);
    // yIn is read after this resize, so c must not be the same vector as yIn.
    c.Resize(norder + 1);
    MathUtils::Mul(c, p, yIn);
    // The product lists the constant term first; flipping gives the highest power first. Data on y
    // = 2x + 1 yields 1, 2 and then 2, 1.
    VecUtils::Flip(c);
}

void LeastSqrFit::Polyfit(VecReal32& c, const VecReal32& xIn, const VecReal32& yIn, Int32 norder) {
    // The whole fit runs in double, since forming H^T H squares the condition number; only the
    // finished coefficients are narrowed.
    VecReal64 x64, y64, c64;
    x64.Import(xIn);
    y64.Import(yIn);
    Polyfit(c64, x64, y64, norder);
    c = c64;
}

void LeastSqrFit::Polyfit(VecReal64& c, const VecReal64& yIn, Int32 norder) {
    VecReal64 x;
    x.Ramp(yIn.GetSize(), 0.0, 1.0);
    Polyfit(c, x, yIn, norder);
}

void LeastSqrFit::Polyfit(VecReal32& c, const VecReal32& yIn, Int32 norder) {
    VecReal64 x, y64, c64;
    x.Ramp(yIn.GetSize(), 0.0, 1.0);
    y64.Import(yIn);
    Polyfit(c64, x, y64, norder);
    c = c64;
}

void LeastSqrFit::LinearLeastSquareFit(Real32& slope, Real32& intercept, const VecReal32& x, const VecReal32& y) {
    LineFit(slope, intercept, x, y);
}

void LeastSqrFit::LinearLeastSquareFit(Real64& slope, Real64& intercept, const VecReal64& x, const VecReal64& y) {
    LineFit(slope, intercept, x, y);
}

void LeastSqrFit::LinearLeastSquareFit(Real32& slope, Real32& intercept, const VecReal32& y) {
    VecReal32 x;
    x.Ramp(y.GetSize(), 0.0f, 1.0f);
    LineFit(slope, intercept, x, y);
}

void LeastSqrFit::LinearLeastSquareFit(Real64& slope, Real64& intercept, const VecReal64& y) {
    VecReal64 x;
    x.Ramp(y.GetSize(), 0.0, 1.0);
    LineFit(slope, intercept, x, y);
}

void LeastSqrFit::LinearLeastSquareFit(Real64& slope, Real64& intercept, VecReal64& resid, const VecReal64& x,
                                       const VecReal64& y) {
    LineFit(slope, intercept, x, y);
    resid.Resize(y.GetSize());
    // Measured minus fitted value. LineFit has already asserted that x and y have the same length.
    for (Int32 i = 0; i < y.GetSize(); ++i) resid[i] = (y[i] - intercept) - slope * x[i];
}

void LeastSqrFit::LinearLeastSquareFit(MatReal64& theta, const MatReal64& y, const MatReal64& H) {
    DSPL_ASSERT(y.GetCols() == 1);
    DSPL_ASSERT(H.GetRows() == y.GetRows());
    MatReal64 p;
    NormalPseudoInverse(p, H);
    // One row per column of H, that is, per unknown.
    theta.Resize(H.GetCols(), 1);
    MathUtils::Mul(theta, p, y);
}

// Outcomes go to the recorder only; the return value is true even when a record fails.
bool LeastSqrFit::UnitTest(UnitTestRecorder& recorder) {
    {
        VecReal32 p;
        p.Ramp(5, 1.0f, 1.0f);
        Real32 out = 0.0f;
        Polyval(out, 10.0f, p);
        // Coefficients 1 to 5 at x = 10 spell the digits 12345. All intermediate values are small
        // integers, exact in single precision, so == is a valid test.
        recorder.AddTestRecord("LeastSqrFit", "Polyval-Real32", out == 12345.0f);
    }
    {
        bool pass = true;
        // pass is overwritten in each round, so the loop condition must stop at the first failure;
        // otherwise a later order could hide it.
        for (Int32 order = 1; order <= 5 && pass; ++order) {
            VecReal32 c, x, y, f;
            c.Ramp(order + 1, -2.5f, 1.0f);
            x.Ramp(21, -10.0f, 1.0f);
            Polyval(y, x, c);
            Polyfit(f, x, y, order);
            pass = c.IsEqual(f, SingleTolerance);
        }
        recorder.AddTestRecord("LeastSqrFit", "Polyfit-Real32", pass);
    }
    {
        const Real32 xv[5] = {1, 2, 3, 4, 5};
        // Points on the line y = 1.01 x - 1.
        const Real32 yv[5] = {0.01f, 1.02f, 2.03f, 3.04f, 4.05f};
        VecReal32 x, y;
        x.Import(xv, 5);
        y.Import(yv, 5);
        Real32 slope = 0.0f, intercept = 0.0f;
        LinearLeastSquareFit(slope, intercept, x, y);
        const bool pass = std::fabs(slope - 1.01f) <= SingleTolerance && std::fabs(intercept + 1.0f) <= SingleTolerance;
        recorder.AddTestRecord("LeastSqrFit", "LinearLeastSquareFit-Real32", pass);
    }
    return true;
}

}  // namespace DSPL
