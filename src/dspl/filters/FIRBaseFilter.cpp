/*
 * Holds the state that the pulse-shaping filters share and passes each block to the FIR engine
 * with the real or the complex taps. IsComplexFilter decides which tap vector counts. The Apply
 * forms throw on unsuitable sizes before the engine's own assertions can see them, and the static
 * helpers give subclasses tap times and tap counts.
 */
#include "dspl/filters/FIRBaseFilter.h"

#include <cmath>
#include <limits>

#include "dspl/filters/FIRFilter.h"

namespace DSPL {

FIRBaseFilter::FIRBaseFilter(FIRFilterType type)
    : m_pFilter(std::make_unique<FIRFilter>()),
      m_filterType(type),
      m_numTaps(0),
      m_delay(0.0f),
      m_timeShift(0.0f),
      m_sampleRate(0.0f),
      m_rate(0.0f) {}

FIRBaseFilter::~FIRBaseFilter() = default;

void FIRBaseFilter::Apply(VecReal32& dst, const VecReal32& src, bool trim) {
    // Unlike the complex forms, this one accepts a block shorter than the taps; the engine only
    // needs both to be non-empty here.
    if (IsComplexFilter() || m_taps.GetSize() == 0 || src.GetSize() == 0)
        DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_pFilter->Apply(dst, m_taps, src, trim);
}

void FIRBaseFilter::Apply(VecCplx32& dst, const VecCplx32& src, bool trim) {
    if (IsComplexFilter()) {
        // Mirrors the engine's assertion that there are fewer taps than samples, and so also
        // rejects an empty block.
        if (m_cplxTaps.GetSize() == 0 || src.GetSize() <= m_cplxTaps.GetSize())
            DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
        m_pFilter->Apply(dst, m_cplxTaps, src, trim);
    } else {
        if (m_taps.GetSize() == 0 || src.GetSize() <= m_taps.GetSize())
            DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
        m_pFilter->Apply(dst, m_taps, src, trim);
    }
}

void FIRBaseFilter::Apply(VecCplx32& dst, const VecReal32& src, bool trim) {
    if (!IsComplexFilter() || m_cplxTaps.GetSize() == 0 || src.GetSize() <= m_cplxTaps.GetSize())
        DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_pFilter->Apply(dst, m_cplxTaps, src, trim);
}

bool FIRBaseFilter::IsIntegralFilter() { return false; }
// A subclass that designs m_cplxTaps has to override this to return true, or its complex taps are
// never read.
bool FIRBaseFilter::IsComplexFilter() { return false; }
void FIRBaseFilter::SetTimeShift(Real32 shift) { m_timeShift = shift; }

void FIRBaseFilter::RequireTaps(Int32 numTaps) {
    if (numTaps < 1) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
}

void FIRBaseFilter::TapTimes(VecReal32& t, Real32 ts, Int32 numTaps) {
    RequireTaps(numTaps);
    // Centres the times on zero: with ts = 1, 5 taps run from -2 to 2 and 4 taps from -1.5 to 1.5.
    t.Ramp(numTaps, -static_cast<Real32>(numTaps - 1) * ts / 2.0f, ts);
}

Int32 FIRBaseFilter::OddTapCount(Real64 x) {
    // A zero rate gives infinity, 0/0 gives NaN; neither is a tap count.
    if (!(x >= 0.0) || !(x < static_cast<Real64>(std::numeric_limits<Int32>::max())))
        DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    // Makes even counts odd by adding one: 8.7 gives 9 and 9.2 also gives 9. The largest value let
    // through truncates to 2147483646, so setting the bit still fits.
    return static_cast<Int32>(x) | 1;
}

}  // namespace DSPL
