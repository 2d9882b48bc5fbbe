#pragma once

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Interface of every interpolator and, at the same time, the piecewise-linear interpolator.
// A call gets the table (abscissas x, values y) and the points xi, and writes yi (vector forms:
// sized to xi). No table is kept between calls; the scratch vectors only grow.
//
// Tables: at least two points, x strictly ascending, as many values as abscissas. Violating
// this in code of the DSP library is a programming error stopped by an assertion (the cubic
// Hermite form throws 10002 for unordered abscissas). Tables that come from outside (flash,
// calibration files) go through the checked entries InterpolateChecked, which verify the table
// first (CheckTable) and return 10002 (InvalidInputParameter), leaving yi untouched, instead.
//
// Beyond the table the end segments are extended. A NaN point gives a NaN result.
// One thread at a time per object (the scratch vectors are written on every call).
class Interpolation {
public:
    Interpolation();
    virtual ~Interpolation();
    Interpolation(const Interpolation&) = delete;
    Interpolation& operator=(const Interpolation&) = delete;

    virtual DSPLErrorCode Interpolate(VecReal32& yi, const VecReal32& x, const VecReal32& y, const VecReal32& xi);
    virtual DSPLErrorCode Interpolate(VecReal64& yi, const VecReal64& x, const VecReal64& y, const VecReal64& xi);
    // One point through the object's own vector form of the same precision.
    virtual DSPLErrorCode Interpolate(Real32& yi, const VecReal32& x, const VecReal32& y, Real32 xi);
    virtual DSPLErrorCode Interpolate(Real64& yi, const VecReal64& x, const VecReal64& y, const Real64& xi);

    // NoError for a usable table: equal sizes, at least two points, finite and strictly
    // ascending abscissas; otherwise InvalidInputParameter.
    static DSPLErrorCode CheckTable(const VecReal32& x, const VecReal32& y);
    static DSPLErrorCode CheckTable(const VecReal64& x, const VecReal64& y);

    // CheckTable, then the interpolation of this object's kind.
    DSPLErrorCode InterpolateChecked(VecReal32& yi, const VecReal32& x, const VecReal32& y, const VecReal32& xi);
    DSPLErrorCode InterpolateChecked(VecReal64& yi, const VecReal64& x, const VecReal64& y, const VecReal64& xi);
    DSPLErrorCode InterpolateChecked(Real32& yi, const VecReal32& x, const VecReal32& y, Real32 xi);
    DSPLErrorCode InterpolateChecked(Real64& yi, const VecReal64& x, const VecReal64& y, const Real64& xi);

    // True when every x[i] < x[i+1]; fewer than two elements are ascending.
    static bool CheckAscendingOrder(const VecReal32& x);
    static bool CheckAscendingOrder(const VecReal64& x);

    // slope[i] = (y[i+1] - y[i]) / (x[i+1] - x[i]), n - 1 values.
    DSPLErrorCode ComputeSlope(VecReal32& slope, const VecReal32& x, const VecReal32& y);
    DSPLErrorCode ComputeSlope(VecReal64& slope, const VecReal64& x, const VecReal64& y);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

protected:
    VecReal64 m_xi64;
    VecReal64 m_yi64;
    VecReal32 m_xi32;
    VecReal32 m_yi32;
    VecReal64 m_slope64;
    VecReal32 m_slope32;
};

}  // namespace DSPL
