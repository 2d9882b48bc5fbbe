/*
 * Creates the filter object that belongs to a type id, through one switch over the known ids. The
 * result comes back as a raw base pointer without taps, so the caller has to take ownership and
 * call SetParameters before filtering.
 */
#include "dspl/filters/FIRFilterFactory.h"

#include "dspl/filters/BandFilters.h"
#include "dspl/filters/IS95Filters.h"
#include "dspl/filters/IntegralFilters.h"
#include "dspl/filters/ShapedPulseFilters.h"
#include "dspl/filters/UserDefinedFilters.h"

namespace DSPL {

FIRBaseFilter* FIRFilterFactory::MakeFilter(FIRFilterType type) {
    // Switching on the unsigned value allows labels for ids that have no enumerator, and turns
    // negative ids into large numbers that reach the default branch.
    switch (static_cast<UInt32>(type)) {
        case 0:
        case 8:
        case 9:
        // These ids yield null instead of an exception, so callers have to test the pointer before
        // using it.
        case 11: return nullptr;
        case RootRaisedCosine: return new RootRaisedCosineFilter();
        case RaisedCosine: return new RaisedCosineFilter();
        case Gaussian: return new GaussianFilter();
        case GaussRect: return new GaussRectFilter();
        case Rectangular: return new RectangularFilter();
        case IS95TXMeasurement: return new IS95TXMeasurementFilter();
        case IS95TXEQMeasurement: return new IS95TXEQMeasurementFilter();
        case IS95Reference: return new IS95ReferenceFilter();
        case C4FMReverseShaping: return new C4FMReverseShapingFilter();
        case HDQPSKP25Measurement: return new HDQPSKP25MeasurementFilter();
        case LowPass: return new LowPassFilter();
        case HighPass: return new HighPassFilter();
        case BandPass: return new BandPassFilter();
        case IntegralGaussian: return new IntegralGaussianFilter();
        case IntegralRect: return new IntegralRectFilter();
        case UserDefined: return new UserDefinedFilter();
        case IntegralUserDefined: return new IntegralUserDefinedFilter();
        default: DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    }
}

}  // namespace DSPL
