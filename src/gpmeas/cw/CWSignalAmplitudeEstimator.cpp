/*
 * Measures a tone by copying a power-of-two prefix of the input, transforming it and taking the
 * largest bin in the search window. The complex form searches the whole spectrum; the real forms
 * first cut it to the upper half and double the peak. The buffers and the spectrum object are
 * members, so each call overwrites the previous spectrum.
 */
#include "gpmeas/cw/CWSignalAmplitudeEstimator.h"

#include <cmath>

#include "dspl/infra/Assert.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

namespace {

// floor(ratio * bins) in single precision.
Int32 RatioToBins(Real32 ratio, Int32 bins) {
    // Rounds down: 0.3 of 512 bins is 153.
    return static_cast<Int32>(std::floor(ratio * static_cast<Real32>(bins)));
}

}  // namespace

void CWSignalAmplitudeEstimator::PrepareSpectrum(Int32 n) {
    if (!m_pSpectrum || m_pSpectrum->GetSize() != n) {
        m_pSpectrum.reset();
        m_pSpectrum = std::make_unique<Spectrum>(n, WinFlatTop, 0.0f);
    }
    m_pSpectrum->m_outputUnit = PowerUnit_Linear;
}

Real32 CWSignalAmplitudeEstimator::WindowPeak(Int32 start, Int32 length) {
    // Cuts the member spectrum itself down to the window, so callers must read its bin count
    // first.
    m_magSpectrum.Truncate(start, length);
    return m_magSpectrum.Max();
}

void CWSignalAmplitudeEstimator::Apply(Real32& peak, const VecCplx32& src, Real32 searchOffsetRatio,
                                       Real32 searchLengthRatio) {
    DSPL_ASSERT(src.GetSize() >0);
    // An input of 1500 samples is analysed over its first 1024.
    const Int32 n = MathUtils::GetPowerOfTwoInteger_LTorEQ(src.GetSize());
    VecUtils::Copy(m_cplxData, src, 0, n);
    PrepareSpectrum(n);
    m_pSpectrum->Apply(m_magSpectrum, m_cplxData);
    const Int32 bins = m_magSpectrum.GetSize();
    peak = WindowPeak(RatioToBins(searchOffsetRatio, bins), RatioToBins(searchLengthRatio, bins));
}

void CWSignalAmplitudeEstimator::RealSpectrum(const VecReal32& src) {
    DSPL_ASSERT(src.GetSize() >0);
    const Int32 n = MathUtils::GetPowerOfTwoInteger_LTorEQ(src.GetSize());
    VecUtils::Copy(m_realData, src, 0, n);
    PrepareSpectrum(n);
    m_pSpectrum->Apply(m_magSpectrum, m_realData);
    // The positive-frequency half: 0 Hz up to the last bin below half the sample rate.
    m_magSpectrum.Truncate(n / 2, n / 2);
}

void CWSignalAmplitudeEstimator::Apply(Real32& peak, const VecReal32& src, Real32 searchOffsetRatio,
                                       Real32 searchLengthRatio) {
    DSPL_ASSERT(searchOffsetRatio+searchLengthRatio-1.0f <=SingleTolerance);
    RealSpectrum(src);
    const Int32 bins = m_magSpectrum.GetSize();
    peak = 2.0f * WindowPeak(RatioToBins(searchOffsetRatio, bins), RatioToBins(searchLengthRatio, bins));
}

// Here offset counts bins from 0 Hz, each one sample rate / n wide; 1024 analysed samples leave
// 512 bins to search.
void CWSignalAmplitudeEstimator::Apply(Real32& peak, const VecReal32& src, Int32 offset, Int32 length) {
    RealSpectrum(src);
    peak = 2.0f * WindowPeak(offset, length);
}

}  // namespace DSPL
