#pragma once

// The fault matrix's rows of the functions of Playback.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> PlaybackRows() {
    return {
        FM_S(PLAYBACK_OpenDiskFile).LeftOut(kReplacesTheDeviceObject),
        FM_S(PLAYBACK_HasReplayCompleted),
        FM_S(PLAYBACK_RegisterPositionCallback),
        FM_S(PLAYBACK_RegisterCompletedCallback),
    };
}

}  // namespace fault_matrix
