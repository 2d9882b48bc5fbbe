#pragma once

#include "dspl/interp/Interpolation.h"

namespace DSPL {

// Monotone piecewise cubic Hermite interpolation (Fritsch-Carlson): the derivatives at the
// table points are chosen so that the curve does not overshoot the data and stays monotone
// wherever the data are monotone (Brodlie's weighted harmonic mean inside, a shape-preserving
// three-point formula at the ends). Beyond the table the end cubics are extended.
//
// Computation in double precision for both forms (single-precision tables and points are
// widened; only the results are rounded). Unordered abscissas throw DSPLException 10002
// "invalid input parameter" (yi untouched); an internal consistency failure throws 12005.
class CubicHermiteInterpolation : public Interpolation {
public:
    CubicHermiteInterpolation();
    ~CubicHermiteInterpolation() override;

    using Interpolation::Interpolate;
    DSPLErrorCode Interpolate(VecReal32& yi, const VecReal32& x, const VecReal32& y, const VecReal32& xi) override;
    DSPLErrorCode Interpolate(VecReal64& yi, const VecReal64& x, const VecReal64& y, const VecReal64& xi) override;

    // At least n doubles of m_derivatives (which only grows).
    Real64* GetWorkingBuffer(Int32 n);

    // Derivatives d[0 .. n-1] of the table.
    void spline_pchip_set(Int32 n, const VecReal32& x, const VecReal32& y, Real64* d);
    void spline_pchip_set(Int32 n, const VecReal64& x, const VecReal64& y, Real64* d);
    // Evaluates the interpolant at xe[0 .. ne-1] into fe (already holding ne values), points in
    // any order.
    void spline_pchip_val(Int32 n, const VecReal32& x, const VecReal32& y, const Real64* d, Int32 ne,
                          const VecReal32& xe, VecReal32& fe);
    void spline_pchip_val(Int32 n, const VecReal64& x, const VecReal64& y, const Real64* d, Int32 ne,
                          const VecReal64& xe, VecReal64& fe);
    // The cubic of one interval at xe[xeStart .. xeStart+ne-1] into fe[feStart ..]; next[0] and
    // next[1] receive the number of those points left of x1 and right of x2. Returns -1 when
    // ne < 1, -2 when x1 == x2, else 0.
    Int32 chfev(Real64 x1, Real64 x2, Real64 f1, Real64 f2, Real64 d1, Real64 d2, Int32 ne, const VecReal32& xe,
                Int32 xeStart, VecReal32& fe, Int32 feStart, Int32* next);
    Int32 chfev(Real64 x1, Real64 x2, Real64 f1, Real64 f2, Real64 d1, Real64 d2, Int32 ne, const VecReal64& xe,
                Int32 xeStart, VecReal64& fe, Int32 feStart, Int32* next);

    // sign(a) * sign(b) as -1, 0 or +1.
    static Real64 pchst(Real64 a, Real64 b);
    static Real64 d_max(Real64 a, Real64 b) { return a > b ? a : b; }
    static Real64 d_min(Real64 a, Real64 b) { return a < b ? a : b; }
    static Int32 i_max(Int32 a, Int32 b) { return a > b ? a : b; }
    // Throws DSPLException 12005 "CubicHermiteInterpolation error", whatever the code.
    [[noreturn]] static void exit(Int32 code);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

protected:
    VecReal64 m_derivatives;

private:
    template <typename V>
    void SetT(Int32 n, const V& x, const V& y, Real64* d);
    template <typename V>
    void ValT(Int32 n, const V& x, const V& y, const Real64* d, Int32 ne, const V& xe, V& fe);
    template <typename V>
    Int32 ChfevT(Real64 x1, Real64 x2, Real64 f1, Real64 f2, Real64 d1, Real64 d2, Int32 ne, const V& xe,
                 Int32 xeStart, V& fe, Int32 feStart, Int32* next);
    template <typename V>
    DSPLErrorCode InterpolateT(V& yi, const V& x, const V& y, const V& xi);
};

}  // namespace DSPL
