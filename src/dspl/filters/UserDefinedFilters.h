#pragma once

#include "dspl/filters/FIRBaseFilter.h"

namespace DSPL {

// Filters from a caller's pulse given at its own oversampling (samples per symbol). The working
// taps (m_cplxTaps) are the pulse resampled to fs / Rs samples per symbol; they are computed
// when both the user taps and the rates are known, in either order, and recomputed when either
// changes. IsComplexFilter() is false until the first SetUserTaps.
//
// Errors (10002): a non-positive or non-finite rate ratio, a resampled length beyond Int32, a
// tap count that cannot be grown (empty tap set), and for the integral filter a pulse whose
// integral ends at 0; the previous working taps then stay.

// FIR filter with the resampled pulse as taps; filters through the base Apply forms.
class DSPL_EXPORT UserDefinedFilter : public FIRBaseFilter {
public:
    UserDefinedFilter();
    ~UserDefinedFilter() override;
    // 1023 without user taps; otherwise SetParameters(fs, Rs, 0, 0) and the resulting count.
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    bool IsComplexFilter() override;
    void SetUserTaps(const VecCplx32& taps, Real32 rate);
    void SetUserTaps(const VecReal32& taps, Real32 rate);
    void Clear();
    // Resamples `in`, given at a samples per symbol, to b samples per symbol (sinc interpolation).
    void ComputeResampledFilterTaps(VecCplx32& out, VecCplx32& in, Real32 a, Real32 b);
    // Centred growth (zeros) or centred cut of the first oldSize taps to newSize.
    void ResizeFilterTaps(VecCplx32& taps, Int32 newSize, Int32 oldSize);
    static int UnitTest(UnitTestRecorder& recorder);

protected:
    Real32 m_userTapRate;
    VecCplx32 m_userTaps;
    bool m_userTapsSet;
    bool m_paramsSet;
    bool m_isComplex;
};

// Integral counterpart: the pulse is resampled, smoothed by a one-symbol rectangle, integrated
// and normalised to end at magnitude 1. Apply superposes that step at every non-zero sample,
// holding its final value after the pulse: dst[n] = sum over j of src[j] H(n - j + D), with
// D = round(ts fs + delay), H(m) = tap[m] inside the taps, the last tap after them, 0 before.
// Only trim = true exists; an empty block or trim = false throws 10002.
class DSPL_EXPORT IntegralUserDefinedFilter : public FIRBaseFilter {
public:
    IntegralUserDefinedFilter();
    ~IntegralUserDefinedFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    using FIRBaseFilter::Apply;
    void Apply(VecReal32& dst, const VecReal32& src, bool trim) override;
    void Apply(VecCplx32& dst, const VecCplx32& src, bool trim) override;
    bool IsIntegralFilter() override;
    bool IsComplexFilter() override;
    void SetUserTaps(const VecCplx32& taps, Real32 rate);
    void SetUserTaps(const VecReal32& taps, Real32 rate);
    void Clear();
    void ComputeResampledFilterTaps(VecCplx32& out, VecCplx32& in, Real32 a, Real32 b);
    // As UserDefinedFilter, but growth repeats the last tap (the integrated pulse keeps its
    // final value); growing an empty tap set throws 10002.
    void ResizeFilterTaps(VecCplx32& taps, Int32 newSize, Int32 oldSize);
    static int UnitTest(UnitTestRecorder& recorder);

protected:
    Real32 m_userTapRate;
    VecCplx32 m_userTaps;
    bool m_userTapsSet;
    bool m_paramsSet;
    bool m_isComplex;
};

}  // namespace DSPL
