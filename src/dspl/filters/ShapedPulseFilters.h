#pragma once

#include "dspl/filters/FIRBaseFilter.h"

namespace DSPL {

// Symbol-shaping filters designed from (sample rate fs, symbol rate or bandwidth, shape).
// Tap times t_n = -(N - 1) Ts / 2 + n Ts; recommendations are odd tap counts. Roll-off and BT
// below 0.001 (or NaN) count as 0.001 in the recommendations.

// Root-raised-cosine: taps (Ts / sqrt T) p(t_n), centre (Ts/T)(1 - a + 4a/pi).
class DSPL_EXPORT RootRaisedCosineFilter : public FIRBaseFilter {
public:
    RootRaisedCosineFilter();
    ~RootRaisedCosineFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    void RootRaisedCosineFilterTap(VecReal32& taps, Real32 alpha, Real32 T, Real32 Ts, Int32 N);
    static bool UnitTest(UnitTestRecorder& recorder);

protected:
    Real32 m_shape;
};

// Raised-cosine: taps (Ts/T) c(t_n), zero at the non-zero multiples of T.
class DSPL_EXPORT RaisedCosineFilter : public FIRBaseFilter {
public:
    RaisedCosineFilter();
    ~RaisedCosineFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    void RaisedCosineFilterTap(VecReal32& taps, Real32 alpha, Real32 T, Real32 Ts, Int32 N);
    static bool UnitTest(UnitTestRecorder& recorder);

protected:
    Real32 m_shape;
};

// Gaussian: taps Ts g(t_n), g the unit-area Gaussian of 3-dB bandwidth BT/T.
class DSPL_EXPORT GaussianFilter : public FIRBaseFilter {
public:
    GaussianFilter();
    ~GaussianFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    void GaussianFilterTap(VecReal32& taps, Real32 BT, Real32 T, Real32 Ts, Int32 N);
    static bool UnitTest(UnitTestRecorder& recorder);

protected:
    Real32 m_shape;
};

// One-symbol rectangle smoothed by a Gaussian (unit area); an integral filter.
class DSPL_EXPORT GaussRectFilter : public FIRBaseFilter {
public:
    GaussRectFilter();
    ~GaussRectFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    bool IsIntegralFilter() override;
    void GaussRectFilterTap(VecReal32& taps, Real32 BT, Real32 T, Real32 Ts, Int32 N);
    static bool UnitTest(UnitTestRecorder& recorder);

protected:
    Real32 m_shape;
};

// Ideal low-pass of two-sided width W: taps Ts W sinc(W t_n).
class DSPL_EXPORT RectangularFilter : public FIRBaseFilter {
public:
    RectangularFilter();
    ~RectangularFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    void SetParameters(Real32 sampleRate, Real32 bandwidth, Int32 numTaps);
    void RectangularFilterTap(VecReal32& taps, Real32 W, Real32 Ts, Int32 N);
    static bool UnitTest(UnitTestRecorder& recorder);
};

// C4FM reverse shaping, designed in the frequency domain (x/sin x up to 4800 Hz). The end taps
// stay 0.
class DSPL_EXPORT C4FMReverseShapingFilter : public FIRBaseFilter {
public:
    C4FMReverseShapingFilter();
    ~C4FMReverseShapingFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    void C4FMFilterTap(VecReal32& taps, Real32 T, Real32 Ts, Int32 N);
    static bool UnitTest(UnitTestRecorder& recorder);
};

// HDQPSK measurement filter: always the 32-tap root-raised-cosine design (fs, 7200, 0.8333).
class DSPL_EXPORT HDQPSKP25MeasurementFilter : public FIRBaseFilter {
public:
    HDQPSKP25MeasurementFilter();
    ~HDQPSKP25MeasurementFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) override;
    Real32 GetShape() const { return m_shape; }
    static bool UnitTest(UnitTestRecorder& recorder);

protected:
    Real32 m_shape;
    RootRaisedCosineFilter m_rrcFilter;
};

}  // namespace DSPL
