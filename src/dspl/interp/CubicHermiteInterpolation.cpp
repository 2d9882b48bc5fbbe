/*
 * Gives each knot a slope, then evaluates one cubic per interval from the knot values and slopes.
 * Interpolate goes through InterpolateT, which checks the table, sizes the result and borrows
 * m_derivatives as the slope buffer; SetT has to fill that buffer before ValT reads it. ValT
 * groups consecutive query points by interval and passes each group to chfev, whose counts of
 * points outside the interval let ValT cross-check its own search. The buffer is shared by all
 * calls on an object, so two calls must not overlap.
 */
#include "dspl/interp/CubicHermiteInterpolation.h"

#include <cmath>
#include <type_traits>

#include "dspl/infra/Assert.h"

namespace DSPL {

CubicHermiteInterpolation::CubicHermiteInterpolation() = default;
CubicHermiteInterpolation::~CubicHermiteInterpolation() = default;

// Inside the class the unqualified name exit finds this member and not the C library function, so
// a failure unwinds to the caller by exception instead of ending the process.
void CubicHermiteInterpolation::exit(Int32 code) {
    (void)code;
    DSPL_THROW_MSG(DSPLErrorCode::CubicHermiteInterpolationError, "CubicHermiteInterpolation error");
}

// Compares signs instead of multiplying, so two tiny operands whose product would underflow to
// zero still give 1 or -1.
Real64 CubicHermiteInterpolation::pchst(Real64 a, Real64 b) {
    if (a == 0.0 || b == 0.0) return 0.0;
    return (a > 0.0) == (b > 0.0) ? 1.0 : -1.0;
}

// A later call with a larger n resizes the vector, so fetch the pointer anew for each table.
Real64* CubicHermiteInterpolation::GetWorkingBuffer(Int32 n) {
    DSPL_ASSERT(n>=1);
    if (m_derivatives.GetSize() < n) m_derivatives.Resize(n);
    return m_derivatives.GetPtr(0);
}

// Divides by each interval width, so abscissas must be strictly ascending; the check is in
// InterpolateT, and direct callers of spline_pchip_set have to ensure it themselves. d needs room
// for n values.
template <typename V>
void CubicHermiteInterpolation::SetT(Int32 n, const V& x, const V& y, Real64* d) {
    if (n < 2) exit(-1);
    const auto X = [&](Int32 i) { return static_cast<Real64>(x[i]); };
    const auto Y = [&](Int32 i) { return static_cast<Real64>(y[i]); };

    Real64 h1 = X(1) - X(0);
    Real64 del1 = (Y(1) - Y(0)) / h1;
    // Has to return here, because the code below reads the third knot.
    if (n == 2) {
        d[0] = d[1] = del1;  // the straight line
        return;
    }
    Real64 h2 = X(2) - X(1);
    Real64 del2 = (Y(2) - Y(1)) / h2;
    Real64 hsum = h1 + h2;

    // Left end: three-point formula, kept shape-preserving.
    d[0] = ((h1 + hsum) / hsum) * del1 - (h1 / hsum) * del2;
    // With h1 = h2 = 1, secants 1 and 4 give 1.5 - 2 = -0.5, which opposes the first secant and
    // becomes 0. Secants 1 and -5 give 1.5 + 2.5 = 4, which is cut to 3.
    if (pchst(d[0], del1) <= 0.0) {
        d[0] = 0.0;
    } else if (pchst(del1, del2) < 0.0 && std::fabs(d[0]) > std::fabs(3.0 * del1)) {
        d[0] = 3.0 * del1;
    }

    // Interior: weighted harmonic mean of the neighbouring secants where they agree in sign.
    for (Int32 i = 1; i < n - 1; ++i) {
        // For i = 1 the widths and secants are already loaded. Later passes shift them by one
        // interval, so after the loop they describe the last two intervals, as the right-end
        // formula needs.
        if (i > 1) {
            h1 = h2;
            h2 = X(i + 1) - X(i);
            hsum = h1 + h2;
            del1 = del2;
            del2 = (Y(i + 1) - Y(i)) / h2;
        }
        d[i] = 0.0;
        if (pchst(del1, del2) > 0.0) {
            // The weights add up to 1. With equal widths both are 0.5, and secants 1 and 3 give 1
            // / (0.5/3 + 0.5) = 1.5. Dividing by dmax keeps the ratios within -1 to 1, and their
            // common sign carries over to the slope.
            const Real64 w1 = (hsum + h1) / (3.0 * hsum);
            const Real64 w2 = (hsum + h2) / (3.0 * hsum);
            const Real64 dmax = d_max(std::fabs(del1), std::fabs(del2));
            const Real64 dmin = d_min(std::fabs(del1), std::fabs(del2));
            d[i] = dmin / (w1 * (del1 / dmax) + w2 * (del2 / dmax));
        }
    }

    // Right end.
    d[n - 1] = -(h2 / hsum) * del1 + ((h2 + hsum) / hsum) * del2;
    // Mirror of the left end: the last secant sets the permitted sign and the limit.
    if (pchst(d[n - 1], del2) <= 0.0) {
        d[n - 1] = 0.0;
    } else if (pchst(del1, del2) < 0.0 && std::fabs(d[n - 1]) > std::fabs(3.0 * del2)) {
        d[n - 1] = 3.0 * del2;
    }
}

template <typename V>
Int32 CubicHermiteInterpolation::ChfevT(Real64 x1, Real64 x2, Real64 f1, Real64 f2, Real64 d1, Real64 d2, Int32 ne,
                                        const V& xe, Int32 xeStart, V& fe, Int32 feStart, Int32* next) {
    if (ne < 1) return -1;
    const Real64 h = x2 - x1;
    if (h == 0.0) return -2;
    next[0] = next[1] = 0;
    // Ordering the bounds keeps the outside counts right for an interval given with x2 below x1.
    const Real64 xmi = d_min(0.0, h), xma = d_max(0.0, h);
    const Real64 delta = (f2 - f1) / h;
    const Real64 del1 = (d1 - delta) / h;
    const Real64 del2 = (d2 - delta) / h;
    // Coefficients in powers of t = x - x1. For h = 1, values 0 and 1 and zero slopes, delta is 1
    // and del1 = del2 = -1, so c2 = 3 and c3 = -2; t = 0.5 then gives 0.75 - 0.25 = 0.5.
    const Real64 c2 = -(del1 + del1 + del2);
    const Real64 c3 = (del1 + del2) / h;
    for (Int32 i = 0; i < ne; ++i) {
        const Real64 t = static_cast<Real64>(xe[xeStart + i]) - x1;
        fe[feStart + i] = static_cast<typename std::remove_reference_t<decltype(fe[0])>>(
            f1 + t * (d1 + t * (c2 + t * c3)));
        // Points exactly on either end are not counted as outside, and a NaN point raises neither
        // count.
        if (t < xmi) ++next[0];
        if (t > xma) ++next[1];
    }
    return 0;
}

// Points are taken in runs that fall into one interval: the interval of a point is the last
// one whose left end is at or below it (the first one for points below the table), so the end
// cubics extend beyond the table. Any order of points gives the same values.
template <typename V>
void CubicHermiteInterpolation::ValT(Int32 n, const V& x, const V& y, const Real64* d, Int32 ne, const V& xe,
                                     V& fe) {
    if (n < 2) exit(-1);
    if (ne < 1) return;
    // For x = 0, 1, 2, 3 the value 2.5 moves lo to 1 and then 2; 3 and 10 also end at 2, the last
    // interval. NaN fails the comparison each time and lands in interval 0.
    const auto intervalOf = [&](Real64 v) {
        // Largest k in 0 .. n-2 with x[k] <= v (0 below the table); bisection over x[1 .. n-2].
        Int32 lo = 0, hi = n - 1;  // x[lo] <= v holds or lo == 0; v < x[hi] or hi == n-1
        while (hi - lo > 1) {
            const Int32 mid = (lo + hi) / 2;
            if (v >= static_cast<Real64>(x[mid])) lo = mid;
            else hi = mid;
        }
        return lo;
    };
    Int32 j = 0;
    Int32 k = intervalOf(static_cast<Real64>(xe[0]));
    while (j < ne) {
        // When a different interval ends the run, kNext already holds it and the next run needs no
        // second search. Points in intervals 0, 0, 2 make two chfev calls, of two points and one.
        Int32 end = j + 1, kNext = k;
        while (end < ne && (kNext = intervalOf(static_cast<Real64>(xe[end]))) == k) ++end;
        Int32 next[2] = {0, 0};
        const Int32 status = chfev(static_cast<Real64>(x[k]), static_cast<Real64>(x[k + 1]), static_cast<Real64>(y[k]),
                                   static_cast<Real64>(y[k + 1]), d[k], d[k + 1], end - j, xe, j, fe, j, next);
        // A run holds at least one point, so a negative status here means an interval of zero
        // width.
        if (status < 0) exit(-5);
        // Points right of an inner interval or left of a later one cannot be bracketed.
        if ((next[1] > 0 && k < n - 2) || (next[0] > 0 && k > 0)) exit(-5);
        j = end;
        k = kNext;
    }
}

void CubicHermiteInterpolation::spline_pchip_set(Int32 n, const VecReal32& x, const VecReal32& y, Real64* d) {
    SetT(n, x, y, d);
}
void CubicHermiteInterpolation::spline_pchip_set(Int32 n, const VecReal64& x, const VecReal64& y, Real64* d) {
    SetT(n, x, y, d);
}
void CubicHermiteInterpolation::spline_pchip_val(Int32 n, const VecReal32& x, const VecReal32& y, const Real64* d,
                                                 Int32 ne, const VecReal32& xe, VecReal32& fe) {
    ValT(n, x, y, d, ne, xe, fe);
}
void CubicHermiteInterpolation::spline_pchip_val(Int32 n, const VecReal64& x, const VecReal64& y, const Real64* d,
                                                 Int32 ne, const VecReal64& xe, VecReal64& fe) {
    ValT(n, x, y, d, ne, xe, fe);
}
Int32 CubicHermiteInterpolation::chfev(Real64 x1, Real64 x2, Real64 f1, Real64 f2, Real64 d1, Real64 d2, Int32 ne,
                                       const VecReal32& xe, Int32 xeStart, VecReal32& fe, Int32 feStart, Int32* next) {
    return ChfevT(x1, x2, f1, f2, d1, d2, ne, xe, xeStart, fe, feStart, next);
}
Int32 CubicHermiteInterpolation::chfev(Real64 x1, Real64 x2, Real64 f1, Real64 f2, Real64 d1, Real64 d2, Int32 ne,
                                       const VecReal64& xe, Int32 xeStart, VecReal64& fe, Int32 feStart, Int32* next) {
    return ChfevT(x1, x2, f1, f2, d1, d2, ne, xe, xeStart, fe, feStart, next);
}

template <typename V>
DSPLErrorCode CubicHermiteInterpolation::InterpolateT(V& yi, const V& x, const V& y, const V& xi) {
    DSPL_ASSERT(x.GetSize()==y.GetSize());
    DSPL_ASSERT(x.GetSize()>1);
    if (!Interpolation::CheckAscendingOrder(x)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    const Int32 n = x.GetSize(), m = xi.GetSize();
    yi.Resize(m);
    // Neither of the next two calls asks for the buffer again, so d stays valid through both.
    Real64* d = GetWorkingBuffer(n);
    spline_pchip_set(n, x, y, d);
    spline_pchip_val(n, x, y, d, m, xi, yi);
    return DSPLErrorCode::NoError;
}

DSPLErrorCode CubicHermiteInterpolation::Interpolate(VecReal32& yi, const VecReal32& x, const VecReal32& y,
                                                     const VecReal32& xi) {
    return InterpolateT(yi, x, y, xi);
}

DSPLErrorCode CubicHermiteInterpolation::Interpolate(VecReal64& yi, const VecReal64& x, const VecReal64& y,
                                                     const VecReal64& xi) {
    return InterpolateT(yi, x, y, xi);
}

}  // namespace DSPL
