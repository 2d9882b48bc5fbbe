/*
 * Lists the audio calls as matrix rows, all of them left out for now because a clean call
 * exchanges nothing with the unit, which leaves no reply to fault.
 */
#pragma once

// The fault matrix's rows of the functions of Audio.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

// A row keeps its arguments and set-up while it is left out, so they are in place once the mark is
// removed.
inline std::vector<Row> AudioRows() {
    // Starting audio is paired with a stop in After, so that a started stream does not run on into
    // later rows.
    return {
        FM_S(AUDIO_StartAudio).After([] { (void)AUDIO_StopAudio(); }).Start(SceneInIQBlock).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_StopAudio).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_Running).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_GetData, _, 256).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_RegisterDataCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_RegisterDebugCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_SetMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_GetMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_SetVolume).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_GetVolume).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_SetMute).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_GetMute).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_SetFrequencyOffset).LeftOut("pending: its clean call sends nothing"),
        FM_S(AUDIO_GetFrequencyOffset).LeftOut("pending: its clean call sends nothing"),
        FM_S(RF_RegisterSettingsChangedCallback).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
