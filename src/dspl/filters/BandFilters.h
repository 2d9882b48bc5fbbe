#pragma once

#include "dspl/filters/FIRBaseFilter.h"

namespace DSPL {

// Hamming-windowed band filters (normalised gain in the pass band). Frequencies in Hz with
// 0 < f < fs / 2 and N >= 5, else 10002; they have no tap recommendation (10002).

class DSPL_EXPORT LowPassFilter : public FIRBaseFilter {
public:
    LowPassFilter();
    ~LowPassFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 cutoff, Real32 shape, Int32 numTaps) override;
    void SetParameters(Real32 sampleRate, Real32 cutoff, Int32 numTaps);
    static bool UnitTest(UnitTestRecorder& recorder);
};

// Even tap counts are allowed: the design then has its zero at fs / 2 and unit gain midway
// between the cut-off and fs / 2.
class DSPL_EXPORT HighPassFilter : public FIRBaseFilter {
public:
    HighPassFilter();
    ~HighPassFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 cutoff, Real32 shape, Int32 numTaps) override;
    void SetParameters(Real32 sampleRate, Real32 cutoff, Int32 numTaps);
    static bool UnitTest(UnitTestRecorder& recorder);
};

class DSPL_EXPORT BandPassFilter : public FIRBaseFilter {
public:
    BandPassFilter();
    ~BandPassFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) override;
    // rate = lower edge f1, shape = upper edge f2 (f1 < f2).
    void SetParameters(Real32 sampleRate, Real32 lowEdge, Real32 highEdge, Int32 numTaps) override;
    static bool UnitTest(UnitTestRecorder& recorder);

protected:
    Real32 m_shape;
};

}  // namespace DSPL
