#pragma once

// The fault matrix's rows of the functions of Audio.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> AudioRows() {
    return {
        FM_S(AUDIO_StartAudio).After([] { (void)AUDIO_StopAudio(); }),
        FM_S(AUDIO_StopAudio),
        FM_S(AUDIO_Running),
        FM_S(AUDIO_GetData, _, 256),
        FM_S(AUDIO_RegisterDataCallback),
        FM_S(AUDIO_RegisterDebugCallback),
        FM_S(AUDIO_SetMode),
        FM_S(AUDIO_GetMode),
        FM_S(AUDIO_SetVolume),
        FM_S(AUDIO_GetVolume),
        FM_S(AUDIO_SetMute),
        FM_S(AUDIO_GetMute),
        FM_S(AUDIO_SetFrequencyOffset),
        FM_S(AUDIO_GetFrequencyOffset),
        FM_S(RF_RegisterSettingsChangedCallback),
    };
}

}  // namespace fault_matrix
