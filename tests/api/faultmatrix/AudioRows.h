#pragma once

// The fault matrix's rows of the functions of Audio.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> AudioRows() {
    return {
        // The audio demodulates the IQ data of a run: its start is the run's.
        Row("AUDIO_StartAudio",
            [] {
                ReturnStatus s = AUDIO_StartAudio();
                if (s == 0) s = DEVICE_Run();
                return Answer{s, {}};
            })
            .After([] {
                (void)DEVICE_Stop();
                (void)AUDIO_StopAudio();
            })
            .Start(SceneInIQBlock),
        FM_S(AUDIO_StopAudio).SendsNothing(kAudioInLibrary),
        FM_S(AUDIO_Running).SendsNothing(kPublishedGetter),
        FM_S(AUDIO_GetData, _, 256).StatusOnly().SendsNothing(kAudioInLibrary),
        FM_S(AUDIO_RegisterDataCallback).SendsNothing(kCallback),
        FM_S(AUDIO_RegisterDebugCallback).SendsNothing(kCallback),
        FM_S(AUDIO_SetMode).SendsNothing(kAudioInLibrary),
        FM_S(AUDIO_GetMode).SendsNothing(kPublishedGetter),
        FM_S(AUDIO_SetVolume).SendsNothing(kAudioInLibrary),
        FM_S(AUDIO_GetVolume).SendsNothing(kPublishedGetter),
        FM_S(AUDIO_SetMute).SendsNothing(kAudioInLibrary),
        FM_S(AUDIO_GetMute).SendsNothing(kPublishedGetter),
        FM_S(AUDIO_SetFrequencyOffset).SendsNothing(kAudioInLibrary),
        FM_S(AUDIO_GetFrequencyOffset).SendsNothing(kPublishedGetter),
        FM_S(RF_RegisterSettingsChangedCallback).SendsNothing(kCallback),
    };
}

}  // namespace fault_matrix
