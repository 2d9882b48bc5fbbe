#pragma once

#include "dspl/filters/FIRBaseFilter.h"

namespace DSPL {

// IS-95 measurement filters: fixed tap tables chosen by the oversampling ratio (samples per
// chip, 2, 4, 8 or 16; any other ratio throws 10002). The rate arguments only pick the table.
class DSPL_EXPORT IS95ReferenceFilter : public FIRBaseFilter {
public:
    IS95ReferenceFilter();
    ~IS95ReferenceFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 chipRate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 chipRate, Real32 shape, Int32 numTaps) override;
    void SetParameters(Int32 ratio);
    static bool UnitTest(UnitTestRecorder& recorder);
};

class DSPL_EXPORT IS95TXMeasurementFilter : public FIRBaseFilter {
public:
    IS95TXMeasurementFilter();
    ~IS95TXMeasurementFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 chipRate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 chipRate, Real32 shape, Int32 numTaps) override;
    void SetParameters(Int32 ratio);
    static bool UnitTest(UnitTestRecorder& recorder);
};

class DSPL_EXPORT IS95TXEQMeasurementFilter : public FIRBaseFilter {
public:
    IS95TXEQMeasurementFilter();
    ~IS95TXEQMeasurementFilter() override;
    Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 chipRate, Real32 shape) override;
    void SetParameters(Real32 sampleRate, Real32 chipRate, Real32 shape, Int32 numTaps) override;
    void SetParameters(Int32 ratio);
    static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
