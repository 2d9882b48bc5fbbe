#pragma once

// The fault matrix's rows of the functions of Align.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> AlignRows() {
    return {
        FM_S(IsAlignmentNeeded),
        FM_S(RunAlignment).LeftOut(kLongProcedure),
        FM_S(IsWarmedUp),
        FM_S(IsAligned),
        FM_S(GetMinutesForFirstAlignment),
        FM_S(GetMinutesForOtherAlignment),
    };
}

}  // namespace fault_matrix
