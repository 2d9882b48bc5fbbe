#pragma once

#include "dspl/infra/Types.h"

namespace DSPL {

// Scaling of the Fourier transforms. The fixed underlying type keeps the documented values;
// a value outside the four below is a programming error of the caller.
enum FftScaleFlag : Int32 {
    FftDivFwdByN = 1,    // forward scaled by 1/N, inverse unscaled
    FftDivInvByN = 2,    // forward unscaled, inverse scaled by 1/N (the default)
    FftDivBySqrtN = 4,   // both directions scaled by 1/sqrt(N)
    FftNoDivByAny = 8,   // no scaling in either direction
};

// Algorithm hint. Every transform is planned the same way (FFTW's estimate planner, which
// is exact to rounding and plans quickly at every length), so the hint only takes part in
// the identity of a cached plan.
enum DSPLAlgorithm : Int32 {
    AlgHintNone = 0,
    AlgHintFast = 1,
    AlgHintAccurate = 2,  // the default
};

// Transform types of DSPL::FT.
enum FTType : Int32 {
    FTReal32 = 0,
    FTCplx32 = 1,
    FTReal64 = 2,
    FTCplx64 = 3,
};

}  // namespace DSPL
