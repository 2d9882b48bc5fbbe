/*
 * Gives each point of xi the table value whose abscissa lies nearest. Both Interpolate forms
 * assert a table of at least two ascending points, let ComputeBorder fill a member vector with the
 * midpoints, and pass it to NearestT, which compares against those borders and never sees x
 * itself. The borders are rebuilt on every call and live in the object, so two threads must not
 * share one instance.
 */
#include "dspl/interp/NearestInterpolation.h"

#include "dspl/infra/Assert.h"

namespace DSPL {

namespace {

template <typename V>
void ComputeBorderT(V& border, const V& x) {
    const Int32 n = x.GetSize();
    border.Resize(n - 1);
    for (Int32 i = 0; i + 1 < n; ++i) border[i] = (x[i] + x[i + 1]) * 0.5f;
}

// Expects yi already sized to xi, and n - 1 borders. With x = 0, 1, 2, 3 the borders are 0.5, 1.5,
// 2.5: v = 1.5 steps k from 2 down to 1 and takes y[2], while v = 2.5 also takes y[2], through the
// equality branch.
template <typename V>
void NearestT(V& yi, const V& y, const V& xi, const V& b) {
    const Int32 n = y.GetSize(), m = xi.GetSize();
    for (Int32 i = 0; i < m; ++i) {
        const auto v = xi[i];
        if (v < b[0]) {
            yi[i] = y[0];
        } else if (v > b[n - 2]) {
            yi[i] = y[n - 1];
        } else if (v == b[n - 2]) {
            yi[i] = y[n - 2];
        } else {
            Int32 k = n - 2;
            while (k >= 0 && v < b[k]) --k;
            DSPL_ASSERT(k>=0 && k<=y.GetSize()-2);
            yi[i] = y[k + 1];
        }
    }
}

}  // namespace

NearestInterpolation::NearestInterpolation() = default;
NearestInterpolation::~NearestInterpolation() = default;

DSPLErrorCode NearestInterpolation::ComputeBorder(VecReal32& border, const VecReal32& x, const VecReal32&) {
    ComputeBorderT(border, x);
    return DSPLErrorCode::NoError;
}

DSPLErrorCode NearestInterpolation::ComputeBorder(VecReal64& border, const VecReal64& x, const VecReal64&) {
    ComputeBorderT(border, x);
    return DSPLErrorCode::NoError;
}

DSPLErrorCode NearestInterpolation::Interpolate(VecReal32& yi, const VecReal32& x, const VecReal32& y,
                                                const VecReal32& xi) {
    DSPL_ASSERT(x.GetSize()==y.GetSize());
    DSPL_ASSERT(x.GetSize()>1);
    DSPL_ASSERT(CheckAscendingOrder(x));
    ComputeBorder(m_border32, x, y);
    yi.Resize(xi.GetSize());
    if (xi.GetSize() == 0) return DSPLErrorCode::NoError;
    NearestT(yi, y, xi, m_border32);
    return DSPLErrorCode::NoError;
}

DSPLErrorCode NearestInterpolation::Interpolate(VecReal64& yi, const VecReal64& x, const VecReal64& y,
                                                const VecReal64& xi) {
    DSPL_ASSERT(x.GetSize()==y.GetSize());
    DSPL_ASSERT(x.GetSize()>1);
    DSPL_ASSERT(CheckAscendingOrder(x));
    ComputeBorder(m_border64, x, y);
    yi.Resize(xi.GetSize());
    if (xi.GetSize() == 0) return DSPLErrorCode::NoError;
    NearestT(yi, y, xi, m_border64);
    return DSPLErrorCode::NoError;
}

}  // namespace DSPL
