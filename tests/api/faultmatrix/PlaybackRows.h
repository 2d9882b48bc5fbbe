#pragma once

// The fault matrix's rows of the functions of Playback.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> PlaybackRows() {
    return {
        FM_S(PLAYBACK_OpenDiskFile).LeftOut(kReplacesTheDeviceObject),
        FM_S(PLAYBACK_HasReplayCompleted).LeftOut("pending: its clean call sends nothing"),
        FM_S(PLAYBACK_RegisterPositionCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(PLAYBACK_RegisterCompletedCallback).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
