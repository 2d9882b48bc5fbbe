/*
 * Measures a tone by correlating the samples with stored cosine and negated sine tables and
 * dividing both sums by the block length; the tables must be built before the correlation runs.
 */
#include "gpmeas/vna/CWPhasorEstimator.h"

#include <numbers>

#include "dspl/infra/Assert.h"
#include "dspl/math/MathUtils.h"
#include "dspl/utils/DSPUtils.h"

namespace DSPL {

CWPhasorEstimator::CWPhasorEstimator() : m_N(0), m_toneFreq(0), m_sampleFreq(0) {}

CWPhasorEstimator::CWPhasorEstimator(Int32 N, Real64 toneFreq, Real64 sampleFreq)
    : m_N(N), m_toneFreq(toneFreq), m_sampleFreq(sampleFreq) {
    ComputeSinCos(N, toneFreq, sampleFreq);
}

void CWPhasorEstimator::ComputeSinCos(Int32 N, Real64 toneFreq, Real64 sampleFreq) {
    const Real64 w = toneFreq / sampleFreq * 2.0 * std::numbers::pi;
    MathUtils::Cos(m_cos, N, w, 0.0);
    MathUtils::Sin(m_negSin, N, w, 0.0);
    // The minus sign comes from e^(-j w n). For toneFreq / sampleFreq = 1/4 the tables are 1, 0,
    // -1, 0 and 0, -1, 0, 1; samples 1, 0, -1, 0 then give 2/4 = 0.5, half the amplitude.
    m_negSin.Mul(-1.0);
}

Cplx64 CWPhasorEstimator::EstimatePhasor(const VecReal32& inSamples) {
    DSPL_ASSERT(inSamples.GetSize() == m_N);
    return MakeDotProducts(inSamples);
}

Cplx64 CWPhasorEstimator::EstimatePhasor(const VecReal32& inSamples, Real64 toneFreq, Real64 sampleFreq) {
    ComputeSinCos(inSamples.GetSize(), toneFreq, sampleFreq);
    return MakeDotProducts(inSamples);
}

Cplx64 CWPhasorEstimator::MakeDotProducts(const VecReal32& inSamples) {
    const Int32 len = inSamples.GetSize();
    const VecReal64 x(inSamples);
    Real64 re = 0;
    Real64 im = 0;
    DSPUtils::DotProd(re, x, 0, m_cos, 0, len);
    DSPUtils::DotProd(im, x, 0, m_negSin, 0, len);
    return Cplx64(re / len, im / len);
}

}  // namespace DSPL
