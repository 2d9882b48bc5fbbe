// AUDIO_ family and the settings-change callback: forwards to the device object's audio
// operations.

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "oxv/Audio.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunGated;
namespace Status = OXV_API::Status;

}  // namespace

// Starting and stopping drive the same device operation with opposite flags, but only the stop is
// refused up front inside a host callback.
ReturnStatus AUDIO_StartAudio() {
    return RunGated([](cDataManager& dm) { return dm.SetAudioEnabled(true); });
}

// The callback check comes ahead of the gate, so a stop made inside a callback gets that refusal
// even when no instrument is connected.
ReturnStatus AUDIO_StopAudio() {
    // from inside a callback (the audio worker's own among them) it would join that thread
    return OXV_API::RunGatedOutsideCallback([](cDataManager& dm) { return dm.SetAudioEnabled(false); });
}

OXV_GATED_GETTER(AUDIO_Running, bool, dm.GetAudioEnabled(out))

ReturnStatus AUDIO_GetData(int16_t* data, uint16_t inSize, uint16_t* outSize) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // inSize is unsigned, so the test refuses exactly 0. A refused call leaves data and
        // *outSize as they were, so the caller must look at the status before reading *outSize.
        if (data == nullptr || outSize == nullptr || inSize < 1) return Status::kParameterError;
        return dm.GetAudioData(data, inSize, outSize);
    });
}

// The pointer is handed on without a null check, so what a null callback means is settled by the
// device object.
ReturnStatus AUDIO_RegisterDataCallback(AUDIO_DataCallback callback) {
    return RunGated([&](cDataManager& dm) { return dm.RegisterAudioDataCallback(callback); });
}

ReturnStatus AUDIO_RegisterDebugCallback(AUDIO_DebugCallback callback) {
    return RunGated([&](cDataManager& dm) { return dm.RegisterAudioDebugCallback(callback); });
}

// The volume and frequency-offset setters below refuse NaN and infinities with 302 before the
// device object sees them; for the mode and mute types the macro compiles that test away.
OXV_GATED_SETTER(AUDIO_SetMode, AudioDemodMode, dm.SetAudioMode(value))
OXV_GATED_GETTER(AUDIO_GetMode, AudioDemodMode, dm.GetAudioMode(out))
OXV_GATED_SETTER(AUDIO_SetVolume, float, dm.SetAudioVolume(value))
OXV_GATED_GETTER(AUDIO_GetVolume, float, dm.GetAudioVolume(out))
OXV_GATED_SETTER(AUDIO_SetMute, bool, dm.SetAudioMute(value))
OXV_GATED_GETTER(AUDIO_GetMute, bool, dm.GetAudioMute(out))
OXV_GATED_SETTER(AUDIO_SetFrequencyOffset, double, dm.SetAudioFrequencyOffset(value))
OXV_GATED_GETTER(AUDIO_GetFrequencyOffset, double, dm.GetAudioFrequencyOffset(out))

OXV_TWIN(ReturnStatus, AUDIO_Start, AUDIO_StartAudio, (), ())
OXV_TWIN(ReturnStatus, AUDIO_Stop, AUDIO_StopAudio, (), ())
OXV_TWIN(ReturnStatus, AUDIO_GetEnable, AUDIO_Running, (bool* enable), (enable))

// Ungated: a device object that exists takes the callback, connected or not.
ReturnStatus RF_RegisterSettingsChangedCallback(RF_SettingsChangedCallback callback) {
    return OXV_API::RunBoundary([&]() -> ReturnStatus {
        // use() is reached only once exists() has said yes, so this call answers 101 without a
        // device object.
        if (!cDataManager::exists()) return Status::kNotConnected;
        return cDataManager::use()->RegisterRFSettingsChangeCallback(callback);
    });
}
