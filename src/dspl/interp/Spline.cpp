/*
 * Evaluates a cubic spline in two steps: SplineInit solves for the second derivative at each table
 * point, then Splint finds the interval around a point and blends its end values and second
 * derivatives. The forms without a table argument do both steps on every call, while the table
 * forms reuse a caller-owned vector filled once by MakeSplineTable. End conditions are read only
 * while solving, so changing them leaves existing tables as they were. Evaluation moves the
 * remembered interval, so even a lookup modifies the object.
 */
#include "dspl/interp/Spline.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "dspl/infra/Assert.h"

namespace DSPL {

// Both end conditions start above the threshold, so the spline is natural until a slope is set.
// The interval 0, 0 means that nothing is remembered.
Spline::Spline()
    : m_naturalThreshold(1e30), m_boundaryCondition1(1e31), m_boundaryCondition2(1e31), m_klo(0), m_khi(0) {}

Spline::~Spline() = default;

void Spline::SetBoundaryCondition1(Real64 yp1) { m_boundaryCondition1 = yp1; }
void Spline::SetBoundaryCondition2(Real64 ypn) { m_boundaryCondition2 = ypn; }
void Spline::SetNaturalSpline() {
    m_boundaryCondition1 = 10.0 * m_naturalThreshold;
    m_boundaryCondition2 = 10.0 * m_naturalThreshold;
}

// The tridiagonal system of the second derivatives, solved by forward elimination (u holds the
// decomposed right-hand side) and back substitution. T is the table's precision.
template <typename T, typename V>
bool Spline::SplineInitT(Int32 n, const V& x, const V& y, T* y2) {
    if (n < 2) return false;
    std::vector<T> u(static_cast<std::size_t>(n));
    if (m_boundaryCondition1 > m_naturalThreshold) {
        y2[0] = u[0] = 0;
    } else {
        // During elimination y2[i] holds the factor in y2[i] = factor * y2[i + 1] + u[i]. A given
        // end slope yields the factor -0.5 here; a natural end yields 0.
        y2[0] = static_cast<T>(-0.5);
        u[0] = static_cast<T>((3 / (x[1] - x[0])) *
                              ((y[1] - y[0]) / (x[1] - x[0]) - static_cast<T>(m_boundaryCondition1)));
    }
    for (Int32 i = 1; i < n - 1; ++i) {
        // For strictly ascending abscissas sig lies between 0 and 1 and the previous factor
        // between -0.5 and 0, so p stays at about 1.5 or more and the division needs no pivoting.
        // Repeated abscissas break this and can divide by zero.
        const T sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const T p = sig * y2[i - 1] + 2;
        y2[i] = (sig - 1) / p;
        // Change of slope at point i, zero on a straight line. For x = 0, 1, 2 and y = 0, 1, 0
        // with natural ends: ui = -2, p = 2, u[1] = -3, and the second derivative at the middle
        // comes out as -3.
        T ui = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6 * ui / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    T qn, un;
    if (m_boundaryCondition2 > m_naturalThreshold) {
        qn = un = 0;
    } else {
        qn = static_cast<T>(0.5);
        un = (3 / (x[n - 1] - x[n - 2])) *
             (static_cast<T>(m_boundaryCondition2) - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1);
    // Runs downwards because each step needs the final y2[k + 1]; it replaces the stored factor by
    // the second derivative.
    for (Int32 k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
    m_klo = m_khi = 0;
    return true;
}

// Bracketing interval of xv: starts from the remembered interval widened by two points (points
// in ascending order usually stay inside it), falls back to the whole table, then bisects.
template <typename T, typename V>
void Spline::FindInterval(Int32 n, const V& x, T xv, Int32& lo, Int32& hi) {
    if ((m_klo == 0 && m_khi == 0) || m_klo > n - 2 || m_khi > n - 1) {
        // Nothing remembered, or an interval of a larger table (the table forms do not reset it).
        m_klo = lo = 0;
        m_khi = hi = n - 1;
    } else if (m_khi < n - 2) {
        // Only the upper end moves, which suits ascending points: a remembered 3, 4 in a table of
        // ten is searched as 3 to 6. The branch condition keeps m_khi + 2 within n - 1.
        lo = m_klo;
        m_khi = hi = m_khi + 2;
    } else {
        m_klo = lo = std::max(0, m_klo - 2);
        m_khi = hi = n - 1;
    }
    // Also taken for a point outside the table; the bisection then ends in the first or last
    // interval, whose cubic Splint extends.
    if (xv < x[lo] || xv > x[hi]) {
        m_klo = lo = 0;
        m_khi = hi = n - 1;
    }
    // The members follow lo and hi at each step, so the final interval is what the next call
    // starts from. A point equal to x[mid] makes mid the lower end.
    while (hi - lo > 1) {
        const Int32 mid = (lo + hi) / 2;
        if (xv < x[mid]) m_khi = hi = mid;
        else m_klo = lo = mid;
    }
}

bool Spline::SplineInit(Int32 n, const VecReal32& x, const VecReal32& y, Real32* y2) {
    return SplineInitT<Real32>(n, x, y, y2);
}
bool Spline::SplineInit(Int32 n, const VecReal64& x, const VecReal64& y, Real64* y2) {
    return SplineInitT<Real64>(n, x, y, y2);
}

Real32 Spline::Splint(Int32 n, const VecReal32& x, const VecReal32& y, const Real32* y2, Real32 xv) {
    DSPL_ASSERT(n>=2 && y2!=NULL);
    Int32 lo = 0, hi = 0;
    FindInterval(n, x, xv, lo, hi);
    const Real32 h = x[hi] - x[lo];
    // Two equal abscissas would divide by zero below; the upper point's value is returned instead.
    if (h == 0.0f) return y[hi];
    const Real32 a = (x[hi] - xv) / h;
    const Real32 b = (xv - x[lo]) / h;
    // Single-precision terms, summed and divided by 6 in double.
    const Real32 curve = (a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi];
    return static_cast<Real32>(a * y[lo] + b * y[hi] + curve * (h * h) / 6.0);
}

Real64 Spline::Splint(Int32 n, const VecReal64& x, const VecReal64& y, const Real64* y2, Real64 xv) {
    DSPL_ASSERT(n>=2 && y2!=NULL);
    Int32 lo = 0, hi = 0;
    FindInterval(n, x, xv, lo, hi);
    const Real64 h = x[hi] - x[lo];
    if (h == 0.0) return y[hi];
    // The weights a and b sum to 1. At a table point one is 1 and the other 0, so the cubic terms
    // vanish and the table value is returned. In the example above, xv = 0.5 gives 0.5 + 0.375 * 3
    // / 6 = 0.6875.
    const Real64 a = (x[hi] - xv) / h;
    const Real64 b = (xv - x[lo]) / h;
    return a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
}

DSPLErrorCode Spline::Interpolate(VecReal32& yi, const VecReal32& x, const VecReal32& y, const VecReal32& xi) {
    if (x.GetSize() != y.GetSize()) DSPL_ASSERT(0);
    const Int32 n = x.GetSize(), m = xi.GetSize();
    if (n < 2) return DSPLErrorCode::InvalidInputParameter;
    yi.Resize(m);
    if (m != yi.GetSize()) DSPL_ASSERT(0);
    std::vector<Real32> y2(static_cast<std::size_t>(n));
    SplineInit(n, x, y, y2.data());
    // x and y are still read while yi is written, so yi must be a different vector from both.
    for (Int32 i = 0; i < m; ++i) yi[i] = Splint(n, x, y, y2.data(), xi[i]);
    return DSPLErrorCode::NoError;
}

DSPLErrorCode Spline::Interpolate(VecReal64& yi, const VecReal64& x, const VecReal64& y, const VecReal64& xi) {
    if (x.GetSize() != y.GetSize()) DSPL_ASSERT(0);
    const Int32 n = x.GetSize(), m = xi.GetSize();
    if (n < 2) return DSPLErrorCode::InvalidInputParameter;
    yi.Resize(m);
    if (m != yi.GetSize()) DSPL_ASSERT(0);
    std::vector<Real64> y2(static_cast<std::size_t>(n));
    SplineInit(n, x, y, y2.data());
    for (Int32 i = 0; i < m; ++i) yi[i] = Splint(n, x, y, y2.data(), xi[i]);
    return DSPLErrorCode::NoError;
}

// Solves the whole table again for a single point; for many points the vector or table forms are
// cheaper. On failure yi keeps its old value.
DSPLErrorCode Spline::Interpolate(Real32& yi, const VecReal32& x, const VecReal32& y, Real32 xi) {
    m_splineXi32.Resize(1);
    m_splineXi32[0] = xi;
    const DSPLErrorCode result = Interpolate(m_splineYi32, x, y, m_splineXi32);
    if (result == DSPLErrorCode::NoError) yi = m_splineYi32[0];
    return result;
}

DSPLErrorCode Spline::Interpolate(Real64& yi, const VecReal64& x, const VecReal64& y, const Real64& xi) {
    m_splineXi64.Resize(1);
    m_splineXi64[0] = xi;
    const DSPLErrorCode result = Interpolate(m_splineYi64, x, y, m_splineXi64);
    if (result == DSPLErrorCode::NoError) yi = m_splineYi64[0];
    return result;
}

bool Spline::MakeSplineTable(VecReal32& table, const VecReal32& y, const VecReal32& x) {
    const Int32 n = x.GetSize();
    if (n < 2) return false;
    table.Resize(n);
    return SplineInit(n, x, y, table.GetPtr(0));
}

bool Spline::Interpolate(VecReal32& yi, const VecReal32& xi, const VecReal32& y, const VecReal32& x,
                         const VecReal32& table) {
    const Int32 inSize = x.GetSize();
    DSPL_ASSERT(y.GetSize() == inSize);
    if (inSize < 2) return false;
    DSPL_ASSERT(table.GetSize() >= inSize);
    yi.Resize(xi.GetSize());
    // The remembered interval carries over from earlier calls, even from another table;
    // FindInterval checks it against the size and abscissas of this one.
    for (Int32 i = 0; i < xi.GetSize(); ++i) yi[i] = Splint(inSize, x, y, table.GetPtr(0), xi[i]);
    return true;
}

Real32 Spline::Interpolate(Real32 xi, const VecReal32& y, const VecReal32& x, const VecReal32& table) {
    const Int32 inSize = x.GetSize();
    DSPL_ASSERT(y.GetSize() == inSize);
    // The return value is the only way to report a failure here, hence NaN.
    if (inSize < 2) return std::numeric_limits<Real32>::quiet_NaN();
    DSPL_ASSERT(table.GetSize() >= inSize);
    return Splint(inSize, x, y, table.GetPtr(0), xi);
}

}  // namespace DSPL
