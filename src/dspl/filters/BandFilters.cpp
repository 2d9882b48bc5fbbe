/*
 * Turns a sample rate, edge frequencies in Hz and a tap count into real taps for three band
 * filters. Each design call first checks the tap count and the edges divided by the sample rate,
 * and writes members only after that, so rejected arguments leave the earlier design in place.
 * DSPUtils computes the taps into the base's m_taps, which the inherited Apply forms then use.
 */
#include "dspl/filters/BandFilters.h"

#include "dspl/utils/DSPUtils.h"

namespace DSPL {

namespace {

// The design routines assert these; a caller's values become 10002 instead.
bool InBand(Real32 normFreq) { return normFreq > 0.0f && normFreq < 0.5f; }

}  // namespace

LowPassFilter::LowPassFilter() : FIRBaseFilter(LowPass) {}
LowPassFilter::~LowPassFilter() = default;
Int32 LowPassFilter::GetRecommendedTapSize(Real32, Real32, Real32) { DSPL_THROW(DSPLErrorCode::InvalidInputParameter); }
void LowPassFilter::SetParameters(Real32 sampleRate, Real32 cutoff, Real32, Int32 numTaps) {
    // The shape argument is ignored. Three arguments select the non-virtual overload, so this does
    // not call itself.
    SetParameters(sampleRate, cutoff, numTaps);
}
void LowPassFilter::SetParameters(Real32 sampleRate, Real32 cutoff, Int32 numTaps) {
    // A zero sample rate gives infinity or NaN here, and both fail the range test.
    if (numTaps < 5 || !InBand(cutoff / sampleRate)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_sampleRate = sampleRate;
    m_rate = cutoff;
    m_numTaps = numTaps;
    // In samples, and fractional for even counts: 5 taps give 2, 6 taps give 2.5.
    m_delay = static_cast<Real32>(numTaps - 1) * 0.5f;
    DSPUtils::LowPass(m_taps, cutoff / sampleRate, numTaps);
}

HighPassFilter::HighPassFilter() : FIRBaseFilter(HighPass) {}
HighPassFilter::~HighPassFilter() = default;
Int32 HighPassFilter::GetRecommendedTapSize(Real32, Real32, Real32) { DSPL_THROW(DSPLErrorCode::InvalidInputParameter); }
void HighPassFilter::SetParameters(Real32 sampleRate, Real32 cutoff, Real32, Int32 numTaps) {
    SetParameters(sampleRate, cutoff, numTaps);
}
void HighPassFilter::SetParameters(Real32 sampleRate, Real32 cutoff, Int32 numTaps) {
    if (numTaps < 5 || !InBand(cutoff / sampleRate)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_sampleRate = sampleRate;
    m_rate = cutoff;
    m_numTaps = numTaps;
    m_delay = static_cast<Real32>(numTaps - 1) * 0.5f;
    DSPUtils::HighPass(m_taps, cutoff / sampleRate, numTaps);
}

BandPassFilter::BandPassFilter() : FIRBaseFilter(BandPass), m_shape(0.0f) {}
BandPassFilter::~BandPassFilter() = default;
Int32 BandPassFilter::GetRecommendedTapSize(Real32, Real32, Real32) { DSPL_THROW(DSPLErrorCode::InvalidInputParameter); }
void BandPassFilter::SetParameters(Real32 sampleRate, Real32 lowEdge, Real32 highEdge, Int32 numTaps) {
    const Real32 f1 = lowEdge / sampleRate, f2 = highEdge / sampleRate;
    // Equal edges are rejected too, since the band would have no width.
    if (numTaps < 5 || !InBand(f1) || !InBand(f2) || !(f2 > f1)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_sampleRate = sampleRate;
    // The upper edge is kept here and the lower one in m_rate, so GetRate returns the lower edge.
    m_shape = highEdge;
    m_rate = lowEdge;
    m_numTaps = numTaps;
    m_delay = static_cast<Real32>(numTaps - 1) * 0.5f;
    DSPUtils::BandPass(m_taps, f1, f2, numTaps);
}

}  // namespace DSPL
