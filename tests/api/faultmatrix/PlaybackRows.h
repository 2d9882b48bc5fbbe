#pragma once

// The fault matrix's rows of the functions of Playback.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> PlaybackRows() {
    constexpr const char* kReplayState = "the replay's state and callbacks are the library's";
    return {
        FM_S(PLAYBACK_OpenDiskFile).LeftOut(kReplacesTheDeviceObject),
        FM_S(PLAYBACK_HasReplayCompleted).SendsNothing(kReplayState),
        FM_S(PLAYBACK_RegisterPositionCallback).SendsNothing(kReplayState),
        FM_S(PLAYBACK_RegisterCompletedCallback).SendsNothing(kReplayState),
    };
}

}  // namespace fault_matrix
