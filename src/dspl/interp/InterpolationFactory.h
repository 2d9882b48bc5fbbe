#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class Interpolation;
class UnitTestRecorder;

// Interpolation method by number.
enum InterpolationType : Int32 {
    LinearInterpolationType = 0,
    SplineInterpolationType = 1,       // natural cubic spline by default
    NearestInterpolationType = 2,
    CubicHermiteInterpolationType = 3,
};

// Makes an interpolator from an InterpolationType value.
class InterpolationFactory {
public:
    InterpolationFactory();
    virtual ~InterpolationFactory();

    // A new interpolator of the given type; the caller owns it (delete through Interpolation).
    // Another value is a programming error stopped by an assertion.
    Interpolation* MakeInterpolation(InterpolationType type);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    InterpolationType m_interpolationType;
};

}  // namespace DSPL
