#pragma once

#include "dspl/interp/Interpolation.h"

namespace DSPL {

// Nearest-neighbour interpolation. The switch points are the midpoints between neighbouring
// abscissas; a point exactly on a midpoint takes the upper neighbour, except on the last
// midpoint, where it takes the lower one. Beyond the table the end values hold.
class NearestInterpolation : public Interpolation {
public:
    NearestInterpolation();
    ~NearestInterpolation() override;

    using Interpolation::Interpolate;
    DSPLErrorCode Interpolate(VecReal32& yi, const VecReal32& x, const VecReal32& y, const VecReal32& xi) override;
    DSPLErrorCode Interpolate(VecReal64& yi, const VecReal64& x, const VecReal64& y, const VecReal64& xi) override;

    // border[i] = (x[i] + x[i+1]) * 0.5, n - 1 values.
    DSPLErrorCode ComputeBorder(VecReal32& border, const VecReal32& x, const VecReal32& y);
    DSPLErrorCode ComputeBorder(VecReal64& border, const VecReal64& x, const VecReal64& y);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

protected:
    VecReal64 m_border64;
    VecReal32 m_border32;
};

}  // namespace DSPL
