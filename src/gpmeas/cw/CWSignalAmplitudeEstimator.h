#pragma once

#include <memory>

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/WindowedPsd.h"

namespace DSPL {

class UnitTestRecorder;

// Amplitude of the strongest CW tone inside a search window of a flat-top-windowed linear
// magnitude spectrum. The input is analysed over its largest power-of-two prefix. The window
// sums to 1, so a complex tone A e^(jwn) reads A and a real tone A cos(wn + phi) reads A/2 in
// each of its two bins (the real forms double the peak): the result is the tone's linear
// amplitude in the units of the samples, within a fraction of a percent even between bins.
//
// Search window: complex input over the whole centred spectrum (element N/2 is 0 Hz), real
// input over its positive-frequency half (0 Hz up to the last bin below half the sample rate);
// given as fractions (start = floor(offsetRatio M), length = floor(lengthRatio M), M the
// number of bins searched) or, for real input, in bins. The window must lie inside the M bins
// and hold at least one.
//
// The spectrum object is kept while the power-of-two length stays the same. One thread at a
// time per object.
class CWSignalAmplitudeEstimator {
public:
    CWSignalAmplitudeEstimator() = default;
    virtual ~CWSignalAmplitudeEstimator() = default;
    CWSignalAmplitudeEstimator(const CWSignalAmplitudeEstimator&) = delete;
    CWSignalAmplitudeEstimator& operator=(const CWSignalAmplitudeEstimator&) = delete;

    void Apply(Real32& peak, const VecCplx32& src, Real32 searchOffsetRatio, Real32 searchLengthRatio);
    // The two ratios sum to at most 1 (+ SingleTolerance).
    void Apply(Real32& peak, const VecReal32& src, Real32 searchOffsetRatio, Real32 searchLengthRatio);
    void Apply(Real32& peak, const VecReal32& src, Int32 offset, Int32 length);

    // The searched part of the last spectrum (diagnostics).
    const VecReal32& GetSearchedSpectrum() const { return m_magSpectrum; }

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    // Makes (or keeps) the flat-top spectrum object of length n, linear output.
    void PrepareSpectrum(Int32 n);
    void RealSpectrum(const VecReal32& src);
    Real32 WindowPeak(Int32 start, Int32 length);

    VecCplx32 m_cplxData;
    VecReal32 m_realData;
    VecReal32 m_magSpectrum;
    std::unique_ptr<Spectrum> m_pSpectrum;
};

}  // namespace DSPL
