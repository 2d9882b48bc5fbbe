/*
 * Wraps FirCore in two streaming filters, one giving an output per input and one keeping every
 * m_downFactor-th output. Setting taps releases the old state, configures the core, stores the
 * taps and zeroes the histories. Each Apply path then checks sizes, sizes dst and passes raw
 * pointers plus the matching history to the core, which does the arithmetic. Taps have to be set
 * first, because the workers assert that m_coeffLen is positive.
 */
#include "dspl/filters/SFIRFilter.h"

#include "dspl/infra/Assert.h"

namespace DSPL {

namespace {

// A one-tap filter has an empty history with no element 0 to point at, so the core receives a null
// pointer for it.
template <typename V>
auto DataOrNull(V& v) -> decltype(v.GetPtr(0)) {
    return v.GetSize() > 0 ? v.GetPtr(0) : nullptr;
}

template <typename V>
void ResetHistory(V& delay, Int32 len) {
    delay.Resize(len);
    delay.SetZero();
}

}  // namespace

// ---- SFIRFilter ------------------------------------------------------------------------------

SFIRFilter::SFIRFilter() : m_coeffLen(0), m_isCplxCoeff(false) {}

SFIRFilter::SFIRFilter(const VecReal32& taps) : SFIRFilter() { SetTaps(taps); }

SFIRFilter::SFIRFilter(const VecCplx32& taps) : SFIRFilter() { SetTaps(taps); }

SFIRFilter::~SFIRFilter() { ReleaseResources(); }

void SFIRFilter::ReleaseResources() {
    m_coeffLen = 0;
    m_isCplxCoeff = false;
    m_core.Release();
    FreeVectorStorage(m_realTaps);
    FreeVectorStorage(m_cplxTaps);
    FreeVectorStorage(m_delayRe);
    FreeVectorStorage(m_delayCplx);
}

void SFIRFilter::SetTaps(const VecReal32& taps) {
    ReleaseResources();
    const Int32 numcoeffs = taps.GetSize();
    DSPL_ASSERT(numcoeffs>0);
    m_core.Configure(taps.GetPtr(0), numcoeffs, 1, 0, FirCore::Method::Auto);
    m_realTaps = taps;
    m_isCplxCoeff = false;
    // Real taps serve real and complex data, so both histories are sized here. The complex
    // overload sizes only m_delayCplx, since ApplyReal asserts against complex taps.
    ResetHistory(m_delayRe, numcoeffs - 1);
    ResetHistory(m_delayCplx, numcoeffs - 1);
    // Set last: if a step above throws, m_coeffLen is still 0 from ReleaseResources and the
    // workers go on refusing data.
    m_coeffLen = numcoeffs;
}

void SFIRFilter::SetTaps(const VecCplx32& taps) {
    ReleaseResources();
    const Int32 numcoeffs = taps.GetSize();
    DSPL_ASSERT(numcoeffs>0);
    m_core.Configure(taps.GetPtr(0), numcoeffs, FirCore::Method::Auto);
    m_cplxTaps = taps;
    m_isCplxCoeff = true;
    ResetHistory(m_delayCplx, numcoeffs - 1);
    m_coeffLen = numcoeffs;
}

void SFIRFilter::Flush() {
    m_delayRe.SetZero();
    m_delayCplx.SetZero();
}

void SFIRFilter::ApplyReal(VecReal32& dst, const VecReal32& src, VecReal32& delay, bool trim) {
    DSPL_ASSERT(m_coeffLen>0);
    DSPL_ASSERT(src.GetSize() > 0);
    DSPL_ASSERT(!m_isCplxCoeff);
    DSPL_ASSERT(delay.GetSize() == m_coeffLen - 1);
    const Int32 n = src.GetSize();
    if (trim) DSPL_ASSERT(n >= m_coeffLen);
    // In place, dst already has n elements and still holds the input to be read, so it must not be
    // resized.
    if (&dst != &src) dst.Resize(n);
    m_core.RunReal(src.GetPtr(0), n, dst.GetPtr(0), DataOrNull(delay));
    // With 5 taps and 100 inputs this keeps outputs 4 to 99, which is 96 values. None of them
    // depends on the history left by earlier blocks.
    if (trim) dst.Trim(m_coeffLen - 1, n - 1);
}

void SFIRFilter::ApplyCplx(VecCplx32& dst, const VecCplx32& src, bool trim) {
    DSPL_ASSERT(m_coeffLen>0);
    DSPL_ASSERT(src.GetSize() > 0);
    const Int32 n = src.GetSize();
    if (trim) DSPL_ASSERT(n >= m_coeffLen);
    if (&dst != &src) dst.Resize(n);
    m_core.RunCplx(src.GetPtr(0), n, dst.GetPtr(0), DataOrNull(m_delayCplx));
    if (trim) dst.Trim(m_coeffLen - 1, n - 1);
}

void SFIRFilter::Apply(VecReal32& dst, const VecReal32& src, bool trim) {
    DSPL_ASSERT(!m_isCplxCoeff);
    ApplyReal(dst, src, m_delayRe, trim);
}

void SFIRFilter::Apply(VecReal32& inout, bool trim) { Apply(inout, inout, trim); }

void SFIRFilter::Apply(VecCplx32& dst, const VecCplx32& src, bool trim) { ApplyCplx(dst, src, trim); }

void SFIRFilter::Apply(VecCplx32& inout, bool trim) { ApplyCplx(inout, inout, trim); }

// ---- SFIRFilterDec ---------------------------------------------------------------------------

SFIRFilterDec::SFIRFilterDec() : m_coeffLen(0), m_downFactor(0), m_downPhase(0) {}

SFIRFilterDec::SFIRFilterDec(const VecReal32& taps, Int32 downFactor, Int32 downPhase) : SFIRFilterDec() {
    SetParams(taps, downFactor, downPhase);
}

SFIRFilterDec::~SFIRFilterDec() { ReleaseResources(); }

void SFIRFilterDec::ReleaseResources() {
    m_coeffLen = 0;
    m_core.Release();
    FreeVectorStorage(m_taps);
    FreeVectorStorage(m_delayRe);
    FreeVectorStorage(m_delayCplx);
}

void SFIRFilterDec::SetParams(const VecReal32& taps, Int32 downFactor, Int32 downPhase) {
    ReleaseResources();
    const Int32 numcoeffs = taps.GetSize();
    DSPL_ASSERT(numcoeffs>0);
    DSPL_ASSERT(downFactor>1);
    // A factor of 4 with phase -1 becomes phase 3, so outputs are taken at inputs 3, 7, 11 and so
    // on.
    if (downPhase < 0) downPhase = downFactor - 1;
    DSPL_ASSERT(downPhase >= 0 && downPhase<downFactor);
    m_core.Configure(taps.GetPtr(0), numcoeffs, downFactor, downPhase, FirCore::Method::Auto);
    m_taps = taps;
    m_downFactor = downFactor;
    m_downPhase = downPhase;
    ResetHistory(m_delayRe, numcoeffs - 1);
    ResetHistory(m_delayCplx, numcoeffs - 1);
    m_coeffLen = numcoeffs;
}

void SFIRFilterDec::Flush() {
    m_delayRe.SetZero();
    m_delayCplx.SetZero();
}

void SFIRFilterDec::ApplyReal(VecReal32& dst, const VecReal32& src, VecReal32& delay) {
    // m_downFactor is 0 until SetParams has run, so this check has to stand before the modulo
    // below.
    DSPL_ASSERT(m_coeffLen > 0);
    DSPL_ASSERT(src.GetSize() > 0);
    DSPL_ASSERT((src.GetSize() % m_downFactor) == 0);
    DSPL_ASSERT(delay.GetSize() == m_coeffLen - 1);
    const Int32 n = src.GetSize();
    const Int32 k = n / m_downFactor;
    const bool inPlace = &dst == &src;
    if (!inPlace && dst.GetSize() != k) dst.Resize(k);
    m_core.RunReal(src.GetPtr(0), n, dst.GetPtr(0), DataOrNull(delay));
    // The core needs all n inputs, so an in-place vector is shortened only after the run. With 12
    // samples and a factor of 4, k is 3 and elements 0 to 2 remain.
    if (inPlace) dst.Trim(0, k - 1);
}

void SFIRFilterDec::Apply(VecReal32& dst, const VecReal32& src) { ApplyReal(dst, src, m_delayRe); }

void SFIRFilterDec::Apply(VecCplx32& dst, const VecCplx32& src) {
    DSPL_ASSERT(m_coeffLen > 0);
    DSPL_ASSERT(src.GetSize() > 0);
    DSPL_ASSERT((src.GetSize() % m_downFactor) == 0);
    const Int32 n = src.GetSize();
    const Int32 k = n / m_downFactor;
    const bool inPlace = &dst == &src;
    if (!inPlace && dst.GetSize() != k) dst.Resize(k);
    // The complex path uses the same real-tap core with its own history, so a real stream on this
    // object is not disturbed.
    m_core.RunCplx(src.GetPtr(0), n, dst.GetPtr(0), DataOrNull(m_delayCplx));
    if (inPlace) dst.Trim(0, k - 1);
}

}  // namespace DSPL
