/*
 * Runs a one-pole, one-zero recursion over a block, carrying one stored value between calls, so
 * splitting a stream into blocks does not change its output.
 */
#include "dspl/filters/FirstOrderIIRFilter.h"

namespace DSPL {

void FirstOrderIIRFilter::SetTaps(Real32 b0, Real32 b1, Real32 a1) {
    m_b0 = b0;
    m_b1 = b1;
    m_a1 = a1;
}

void FirstOrderIIRFilter::Apply(VecReal32& dst, const VecReal32& src) {
    const Int32 n = src.GetSize();
    if (&dst != &src) dst.Resize(n);
    if (n == 0) return;
    const Real32* x = src.GetPtr(0);
    Real32* y = dst.GetPtr(0);
    Real32 w1 = m_state;
    for (Int32 i = 0; i < n; ++i) {
        // x[i] is read before y[i] is written, so in-place filtering works.
        const Real32 w = x[i] - m_a1 * w1;
        y[i] = m_b0 * w + m_b1 * w1;
        w1 = w;
    }
    m_state = w1;
}

}  // namespace DSPL
