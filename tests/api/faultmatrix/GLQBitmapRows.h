/*
 * Lists the rows whose calls compute on arrays the caller hands in, each declared to send the unit
 * nothing; Destroy alone is left out, because calling it would replace the device object the rows
 * run against.
 */
#pragma once

// The fault matrix's rows of the functions of GLQBitmap.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> GLQBitmapRows() {
    constexpr const char* kComputation = "a computation on the caller's arrays";
    return {
        FM_V(NormalizeDensity, _, 256).SendsNothing(kComputation),
        FM_V(MapDensityDataToColorRange, _, _, 256).SendsNothing(kComputation),
        FM_V(MapHitDataToColorRange, _, _, 256).SendsNothing(kComputation),
        FM_V(StretchBitmap).SendsNothing(kComputation),
        FM_V(Destroy).LeftOut(kReplacesTheDeviceObject),
        FM_V(SimulateGLQOgramTraces, _, _, 256).SendsNothing(kComputation),
    };
}

}  // namespace fault_matrix
