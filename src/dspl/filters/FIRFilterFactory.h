#pragma once

#include "dspl/filters/FIRBaseFilter.h"

namespace DSPL {

// Makes a pulse-shaping filter from its type id (no taps yet: SetParameters comes next).
class DSPL_EXPORT FIRFilterFactory {
public:
    // A new filter that the caller owns and deletes; null for ids 0, 8, 9 and 11. Ids without
    // a class (5, 7, 10, 22, negative or above 24) throw 10002.
    static FIRBaseFilter* MakeFilter(FIRFilterType type);
};

}  // namespace DSPL
