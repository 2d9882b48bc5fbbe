/*
 * Lists the alignment calls as matrix rows, each one left out with its reason given as text.
 */
#pragma once

// The fault matrix's rows of the functions of Align.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

// RunAlignment is left out for its length, the others because a clean call has no exchange to
// fault.
inline std::vector<Row> AlignRows() {
    return {
        FM_S(IsAlignmentNeeded).LeftOut("pending: its clean call sends nothing"),
        FM_S(RunAlignment).LeftOut(kLongProcedure),
        FM_S(IsWarmedUp).LeftOut("pending: its clean call sends nothing"),
        FM_S(IsAligned).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetMinutesForFirstAlignment).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetMinutesForOtherAlignment).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
