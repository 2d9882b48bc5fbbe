#pragma once

// The fault matrix's rows of the functions of GLQBitmap.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> GLQBitmapRows() {
    return {
        FM_V(NormalizeDensity, _, 256),
        FM_V(MapDensityDataToColorRange, _, _, 256),
        FM_V(MapHitDataToColorRange, _, _, 256),
        FM_V(StretchBitmap),
        FM_V(Destroy).LeftOut(kReplacesTheDeviceObject),
        FM_V(SimulateGLQOgramTraces, _, _, 256),
    };
}

}  // namespace fault_matrix
