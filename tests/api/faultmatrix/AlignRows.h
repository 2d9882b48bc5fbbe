#pragma once

// The fault matrix's rows of the functions of Align.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> AlignRows() {
    return {
        FM_S(IsAlignmentNeeded).SendsNothingOn(Larger, kAlignmentState),
        FM_S(RunAlignment).LeftOut(kLongProcedure),
        FM_S(IsWarmedUp).SendsNothing(kAlignmentState),
        FM_S(IsAligned).SendsNothing(kAlignmentState),
        FM_S(GetMinutesForFirstAlignment).SendsNothing(kLibraryOnly),
        FM_S(GetMinutesForOtherAlignment).SendsNothing(kLibraryOnly),
    };
}

}  // namespace fault_matrix
