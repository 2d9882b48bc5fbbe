#pragma once

// The exported colour-mapping helpers of the persistence bitmaps (NormalizeDensity,
// MapDensityDataToColorRange, MapHitDataToColorRange, StretchBitmap, Destroy) are declared in
// the public header; this header only gathers them for the library's own sources and tests.
#include "oxv/GLQBitmap.h"
