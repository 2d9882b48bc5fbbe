#pragma once

#include "dspl/filters/FIRBaseFilter.h"

namespace DSPL {

// Integral filters: the real Apply superposes, at every non-zero input sample, an integrated
// pulse (0 before the sample's time, rising to 1 over about a symbol), scaled by the sample:
// dst[n] = sum over i of src[i] P((n - i) Ts + ts). Only trim = true exists; an empty block or
// trim = false throws 10002. The taps (Ts P(t_n)) serve the inherited complex forms.

// P = the running integral of a one-symbol rectangle smoothed by a Gaussian of bandwidth-time
// product BT.
class DSPL_EXPORT IntegralGaussianFilter : public FIRBaseFilter {
public:
    IntegralGaussianFilter();
    ~IntegralGaussianFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    using FIRBaseFilter::Apply;
    void Apply(VecReal32& dst, const VecReal32& src, bool trim) override;
    bool IsIntegralFilter() override;
    void IntegralGaussianFilterTap(VecReal32& taps, Real32 BT, Real32 T, Real32 Ts, Int32 N);
    static int UnitTest(UnitTestRecorder& recorder);

protected:
    Real32 m_shape;
};

// P = the running integral of a one-symbol rectangle (a linear ramp over one symbol).
class DSPL_EXPORT IntegralRectFilter : public FIRBaseFilter {
public:
    IntegralRectFilter();
    ~IntegralRectFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    using FIRBaseFilter::Apply;
    void Apply(VecReal32& dst, const VecReal32& src, bool trim) override;
    bool IsIntegralFilter() override;
    void IntegralRectFilterTap(VecReal32& taps, Real32 ignored, Real32 T, Real32 Ts, Int32 N);
    static int UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
