/*
 * Shifts a block by a fraction of a sample, using Lagrange weights as FIR coefficients.
 * ComputeCoef finds the whole-sample shift i and the weights; Apply filters with them and adds
 * half the filter length to the reported delay.
 */
#include "dspl/synth/PhaseResampler.h"

#include <cmath>

namespace DSPL {

namespace {

void RequireDelay(Real32 d) {
    // The negated test also rejects NaN.
    if (!(d >= -1.0f && d <= 1.0f)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
}

}  // namespace

PhaseResampler::PhaseResampler() : m_numTaps(15) {}
PhaseResampler::~PhaseResampler() = default;

void PhaseResampler::ComputeCoef(VecReal32& coef, Int32& delay, Real32 d) {
    RequireDelay(d);
    const Int32 N = m_numTaps, c = (N - 1) / 2;
    coef.Resize(N);
    coef.SetZero();
    coef[c] = 1.0f;
    Int32 i = d >= 0.0f ? 1 : 0;
    Real32 b = static_cast<Real32>(i) - d;
    // Moves the evaluation point to within half a sample of the centre node, counting each whole
    // step in i. For d = 0.25, b goes from 0.75 to 6.75 and i from 1 to 7, so Apply reports 14.
    while (std::fabs(static_cast<Real32>(c) - b) > 0.5f) {
        ++i;
        b += 1.0f;
        if (i > 2 * c) DSPL_THROW(DSPLErrorCode::UnexpectedSoftwareError);
    }
    delay = i;
    // Lagrange weights of the nodes 0 .. N-1 at b.
    for (Int32 j = 0; j < N; ++j) {
        Real32 w = 1.0f;
        for (Int32 k = 0; k < N; ++k) {
            if (k == j) continue;
            w *= b - static_cast<Real32>(k);
            w /= static_cast<Real32>(j - k);
        }
        // When b falls on a node, that weight is 1 and the others 0, so d = 0 is a plain delay.
        coef[j] = w;
    }
}

void PhaseResampler::Apply(VecReal32& out, Int32& delay, const VecReal32& in, Real32 d) {
    if (in.GetSize() < 1) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    ComputeCoef(m_coef, delay, d);
    m_filter.Apply(out, m_coef, in, false);
    delay += (m_numTaps - 1) / 2;
}

void PhaseResampler::Apply(VecCplx32& out, Int32& delay, const VecCplx32& in, Real32 d) {
    if (in.GetSize() <= m_numTaps) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    ComputeCoef(m_coef, delay, d);
    m_filter.Apply(out, m_coef, in, false);
    delay += (m_numTaps - 1) / 2;
}

}  // namespace DSPL
