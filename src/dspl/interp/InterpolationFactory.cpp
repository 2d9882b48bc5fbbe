/*
 * Maps a type number to a newly allocated interpolator, handed out as a base class pointer.
 */
#include "dspl/interp/InterpolationFactory.h"

#include "dspl/infra/Assert.h"
#include "dspl/interp/CubicHermiteInterpolation.h"
#include "dspl/interp/Interpolation.h"
#include "dspl/interp/NearestInterpolation.h"
#include "dspl/interp/Spline.h"

namespace DSPL {

InterpolationFactory::InterpolationFactory() : m_interpolationType(LinearInterpolationType) {}
InterpolationFactory::~InterpolationFactory() = default;

Interpolation* InterpolationFactory::MakeInterpolation(InterpolationType type) {
    m_interpolationType = type;
    // There is no default case, so compilers can warn about an enumerator left out. A value
    // outside the enum falls through to the assertion, and nullptr is returned only if that lets
    // control continue.
    switch (type) {
        case LinearInterpolationType:
            return new Interpolation();
        case SplineInterpolationType:
            return new Spline();
        case NearestInterpolationType:
            return new NearestInterpolation();
        case CubicHermiteInterpolationType:
            return new CubicHermiteInterpolation();
    }
    DSPL_ASSERT(0);
    return nullptr;
}

}  // namespace DSPL
