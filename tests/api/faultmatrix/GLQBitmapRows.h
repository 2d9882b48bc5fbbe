#pragma once

// The fault matrix's rows of the functions of GLQBitmap.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> GLQBitmapRows() {
    return {
        FM_V(NormalizeDensity, _, 256).LeftOut("pending: its clean call sends nothing"),
        FM_V(MapDensityDataToColorRange, _, _, 256).LeftOut("pending: its clean call sends nothing"),
        FM_V(MapHitDataToColorRange, _, _, 256).LeftOut("pending: its clean call sends nothing"),
        FM_V(StretchBitmap).LeftOut("pending: its clean call sends nothing"),
        FM_V(Destroy).LeftOut(kReplacesTheDeviceObject),
        FM_V(SimulateGLQOgramTraces, _, _, 256).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
