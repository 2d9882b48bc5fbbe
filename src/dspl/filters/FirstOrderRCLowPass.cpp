/*
 * Derives a gain and pole from two factors and applies them sample by sample; the block form calls
 * the scalar one, so both advance the same state.
 */
#include "dspl/filters/FirstOrderRCLowPass.h"

#include <cmath>

namespace DSPL {

void FirstOrderRCLowPass::ComputeFilterCoefficients(Real32 a, Real32 b) {
    if (a == m_a && b == m_b) return;
    m_a = a;
    m_b = b;
    m_gain = 1.0f / (a * b);
    // Stored negated, so the subtraction in Apply adds: a b = 10 gives about -0.905.
    m_negPole = static_cast<Real32>(-std::exp(-static_cast<Real64>(m_gain)));
}

Real32 FirstOrderRCLowPass::Apply(Real32 x) {
    const Real32 y = m_gain * x - m_negPole * m_state;
    m_state = y;
    return y;
}

void FirstOrderRCLowPass::Apply(VecReal32& dst, VecReal32& src) {
    const Int32 n = src.GetSize();
    if (&dst != &src) dst.Resize(n);
    if (n == 0) return;
    const Real32* x = src.GetPtr(0);
    Real32* y = dst.GetPtr(0);
    for (Int32 i = 0; i < n; ++i) y[i] = Apply(x[i]);
}

}  // namespace DSPL
