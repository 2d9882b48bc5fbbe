#pragma once

#include "dspl/infra/Types.h"

namespace DSPL {

// The IS-95 measurement filter taps at 2, 4, 8 and 16 samples per chip, designed by
// scripts/design/is95_tables.cpp (see there for the shapes). Reference tables: symmetric
// Nyquist pulses; TX tables: symmetric; TX equaliser tables: non-linear phase.
extern const Real32 IS95ReferenceFilter2[103];
extern const Real32 IS95ReferenceFilter4[207];
extern const Real32 IS95ReferenceFilter8[415];
extern const Real32 IS95ReferenceFilter16[829];
extern const Real32 IS95complimentaryFilterTX2[81];
extern const Real32 IS95complimentaryFilterTX4[161];
extern const Real32 IS95complimentaryFilterTX8[321];
extern const Real32 IS95complimentaryFilterTX16[643];
extern const Real32 IS95complimentaryFilterTXEQ2[81];
extern const Real32 IS95complimentaryFilterTXEQ4[161];
extern const Real32 IS95complimentaryFilterTXEQ8[321];
extern const Real32 IS95complimentaryFilterTXEQ16[643];

}  // namespace DSPL
