#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class UnitTestRecorder;
class VecReal32;
class VecReal64;
class MatReal64;

// Polynomial evaluation and least-squares fits of polynomials and straight lines. Static and
// stateless; callable from any thread.
//
// Coefficients are ordered from the highest power down: c[0] x^m + c[1] x^(m-1) + ... + c[m].
// The forms without an abscissa use x = 0, 1, ..., N - 1.
//
// The fits solve the normal equations (H^T H)^-1 H^T y with the small-matrix inverse of
// MathUtils (cost grows factorially with the order: meant for orders up to about 5). Neither
// rank nor conditioning is tested: when the system is singular (fewer distinct abscissas than
// coefficients, for example order 2 through two points) the coefficients come out non-finite
// (NaN or infinite) and no failure is reported. Callers that fit data from outside check the
// result with std::isfinite. The straight-line fit, by contrast, stops at the assertion
// "false" when all abscissas are equal.
class LeastSqrFit {
public:
    LeastSqrFit() = delete;

    // Horner's scheme in the precision of the type; c must not be empty.
    static void Polyval(Real64& out, Real64 x, const VecReal64& c);
    static void Polyval(Real32& out, Real32 x, const VecReal32& c);
    // y sized to x; an empty x gives an empty y.
    static void Polyval(VecReal64& y, const VecReal64& x, const VecReal64& c);
    static void Polyval(VecReal32& y, const VecReal32& x, const VecReal32& c);

    // The norder + 1 coefficients of the least-squares polynomial of degree norder (>= 0).
    // Single-precision forms compute in double.
    static void Polyfit(VecReal64& c, const VecReal64& xIn, const VecReal64& yIn, Int32 norder);
    static void Polyfit(VecReal32& c, const VecReal32& xIn, const VecReal32& yIn, Int32 norder);
    static void Polyfit(VecReal64& c, const VecReal64& yIn, Int32 norder);
    static void Polyfit(VecReal32& c, const VecReal32& yIn, Int32 norder);

    // The least-squares line y = slope x + intercept through at least two points; sums in double.
    static void LinearLeastSquareFit(Real32& slope, Real32& intercept, const VecReal32& x, const VecReal32& y);
    static void LinearLeastSquareFit(Real64& slope, Real64& intercept, const VecReal64& x, const VecReal64& y);
    static void LinearLeastSquareFit(Real32& slope, Real32& intercept, const VecReal32& y);
    static void LinearLeastSquareFit(Real64& slope, Real64& intercept, const VecReal64& y);
    // Also resid[i] = y[i] - intercept - slope x[i].
    static void LinearLeastSquareFit(Real64& slope, Real64& intercept, VecReal64& resid, const VecReal64& x,
                                     const VecReal64& y);
    // theta = (H^T H)^-1 H^T y: the least-squares solution of H theta ~ y (y a column).
    static void LinearLeastSquareFit(MatReal64& theta, const MatReal64& y, const MatReal64& H);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
