/*
 * Evaluates a table by straight segments and supplies the table checks and single-point entries
 * that derived interpolators inherit. A vector call asserts the table, recomputes the segment
 * slopes into a member vector, sizes yi and then lets LinearT fill it. The single-point forms wrap
 * the point in member vectors and call the virtual vector form, so a derived class that overrides
 * only the vector forms gets matching single-point results. The checked entries validate first and
 * then take the same virtual route.
 */
#include "dspl/interp/Interpolation.h"

#include <algorithm>
#include <cmath>

#include "dspl/infra/Assert.h"

namespace DSPL {

namespace {

// The strict comparison also rejects repeated abscissas, which would make a segment of zero width
// and a division by zero in the slope.
template <typename V>
bool Ascending(const V& x) {
    for (Int32 i = 0; i + 1 < x.GetSize(); ++i) {
        if (!(x[i] < x[i + 1])) return false;  // NaN fails as well
    }
    return true;
}

template <typename V>
DSPLErrorCode CheckTableT(const V& x, const V& y) {
    if (x.GetSize() != y.GetSize() || x.GetSize() < 2) return DSPLErrorCode::InvalidInputParameter;
    // The order test alone would accept an infinite first or last abscissa. With x[0] at minus
    // infinity and finite values, the first slope would be 0 and infinity times 0 would give NaN.
    // The y values are not examined.
    for (Int32 i = 0; i < x.GetSize(); ++i) {
        if (!std::isfinite(x[i])) return DSPLErrorCode::InvalidInputParameter;
    }
    return Ascending(x) ? DSPLErrorCode::NoError : DSPLErrorCode::InvalidInputParameter;
}

// Needs at least one point and distinct abscissas, neither of which is checked here. Knots 1 and 3
// with values 0 and 1 give the slope 0.5.
template <typename V>
void ComputeSlopeT(V& slope, const V& x, const V& y) {
    const Int32 n = x.GetSize();
    slope.Resize(n - 1);
    for (Int32 i = 0; i + 1 < n; ++i) slope[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
}

// yi must already have the size of xi. At a knot the offset is zero, so with finite slopes the
// result is the table value itself.
template <typename V>
void LinearT(V& yi, const V& x, const V& y, const V& xi, const V& slope) {
    const Int32 n = x.GetSize(), m = xi.GetSize();
    for (Int32 i = 0; i < m; ++i) {
        const auto v = xi[i];
        if (v <= x[0]) {
            yi[i] = y[0] + (v - x[0]) * slope[0];
        } else if (v >= x[n - 1]) {
            yi[i] = y[n - 1] + (v - x[n - 1]) * slope[n - 2];
        } else {
            // Scans down to the last knot at or below v, so points near the upper end are found
            // soonest. With knots 1, 3, 5, 9, 14, 15 the point 5.9 stops at j = 2, and -1 + 0.9 *
            // 1.25 gives 0.125.
            Int32 j = n - 1;
            while (j > 0 && v < x[j]) --j;
            j = std::min(j, n - 2);  // a NaN point stops nowhere: keep the index inside the slopes
            yi[i] = y[j] + (v - x[j]) * slope[j];
        }
    }
}

}  // namespace

Interpolation::Interpolation() = default;
Interpolation::~Interpolation() = default;

bool Interpolation::CheckAscendingOrder(const VecReal32& x) { return Ascending(x); }
bool Interpolation::CheckAscendingOrder(const VecReal64& x) { return Ascending(x); }

DSPLErrorCode Interpolation::CheckTable(const VecReal32& x, const VecReal32& y) { return CheckTableT(x, y); }
DSPLErrorCode Interpolation::CheckTable(const VecReal64& x, const VecReal64& y) { return CheckTableT(x, y); }

DSPLErrorCode Interpolation::ComputeSlope(VecReal32& slope, const VecReal32& x, const VecReal32& y) {
    ComputeSlopeT(slope, x, y);
    return DSPLErrorCode::NoError;
}
DSPLErrorCode Interpolation::ComputeSlope(VecReal64& slope, const VecReal64& x, const VecReal64& y) {
    ComputeSlopeT(slope, x, y);
    return DSPLErrorCode::NoError;
}

DSPLErrorCode Interpolation::Interpolate(VecReal32& yi, const VecReal32& x, const VecReal32& y,
                                         const VecReal32& xi) {
    DSPL_ASSERT(x.GetSize()==y.GetSize());
    DSPL_ASSERT(x.GetSize()>1);
    DSPL_ASSERT(CheckAscendingOrder(x));
    // Slopes are recomputed on every call, since the table may differ from the previous one.
    ComputeSlope(m_slope32, x, y);
    yi.Resize(xi.GetSize());
    if (xi.GetSize() == 0) return DSPLErrorCode::NoError;
    LinearT(yi, x, y, xi, m_slope32);
    return DSPLErrorCode::NoError;
}

DSPLErrorCode Interpolation::Interpolate(VecReal64& yi, const VecReal64& x, const VecReal64& y,
                                         const VecReal64& xi) {
    DSPL_ASSERT(x.GetSize()==y.GetSize());
    DSPL_ASSERT(x.GetSize()>1);
    DSPL_ASSERT(CheckAscendingOrder(x));
    ComputeSlope(m_slope64, x, y);
    yi.Resize(xi.GetSize());
    if (xi.GetSize() == 0) return DSPLErrorCode::NoError;
    LinearT(yi, x, y, xi, m_slope64);
    return DSPLErrorCode::NoError;
}

DSPLErrorCode Interpolation::Interpolate(Real32& yi, const VecReal32& x, const VecReal32& y, Real32 xi) {
    m_xi32.Resize(1);
    m_xi32[0] = xi;
    // Picks the vector overload through the virtual table. m_xi32 and m_yi32 are separate from the
    // slope scratch, so the nested call does not overwrite its own input.
    const DSPLErrorCode result = Interpolate(m_yi32, x, y, m_xi32);
    if (result == DSPLErrorCode::NoError) yi = m_yi32[0];
    return result;
}

DSPLErrorCode Interpolation::Interpolate(Real64& yi, const VecReal64& x, const VecReal64& y, const Real64& xi) {
    m_xi64.Resize(1);
    // The point arrives by reference but is copied before yi is written, so both may name the same
    // variable.
    m_xi64[0] = xi;
    const DSPLErrorCode result = Interpolate(m_yi64, x, y, m_xi64);
    if (result == DSPLErrorCode::NoError) yi = m_yi64[0];
    return result;
}

DSPLErrorCode Interpolation::InterpolateChecked(VecReal32& yi, const VecReal32& x, const VecReal32& y,
                                                const VecReal32& xi) {
    // A table that passes also meets the conditions the vector forms assert, so a bad one is
    // reported by return code before any assertion is reached.
    const DSPLErrorCode check = CheckTable(x, y);
    return check != DSPLErrorCode::NoError ? check : Interpolate(yi, x, y, xi);
}

DSPLErrorCode Interpolation::InterpolateChecked(VecReal64& yi, const VecReal64& x, const VecReal64& y,
                                                const VecReal64& xi) {
    const DSPLErrorCode check = CheckTable(x, y);
    return check != DSPLErrorCode::NoError ? check : Interpolate(yi, x, y, xi);
}

DSPLErrorCode Interpolation::InterpolateChecked(Real32& yi, const VecReal32& x, const VecReal32& y, Real32 xi) {
    const DSPLErrorCode check = CheckTable(x, y);
    return check != DSPLErrorCode::NoError ? check : Interpolate(yi, x, y, xi);
}

DSPLErrorCode Interpolation::InterpolateChecked(Real64& yi, const VecReal64& x, const VecReal64& y,
                                                const Real64& xi) {
    const DSPLErrorCode check = CheckTable(x, y);
    return check != DSPLErrorCode::NoError ? check : Interpolate(yi, x, y, xi);
}

}  // namespace DSPL
