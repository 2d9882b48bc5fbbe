/* AUDIO_ family: audio demodulated from the IF data around the centre frequency.
 *
 * Every function is gated: 101 "Not Connected" without an instrument. A null output pointer,
 * a mode outside 0..5 or a request of fewer than 1 sample gives 302 "Parameter Error". */
#pragma once

#include "oxv/Types.h"

/* The demodulation mode: 0 .. 4 the demodulator's modes, 5 none. */
typedef int32_t AudioDemodMode;

typedef void (*AUDIO_DataCallback)(int16_t* samples, uint16_t count);
typedef void (*AUDIO_DebugCallback)(uint64_t first, uint64_t second);

OXV_EXPORT ReturnStatus AUDIO_StartAudio(void);
OXV_EXPORT ReturnStatus AUDIO_StopAudio(void);
OXV_EXPORT ReturnStatus AUDIO_Running(bool* running);
/* Up to `inSize` samples into `data`; `*outSize` the number delivered. */
OXV_EXPORT ReturnStatus AUDIO_GetData(int16_t* data, uint16_t inSize, uint16_t* outSize);
OXV_EXPORT ReturnStatus AUDIO_RegisterDataCallback(AUDIO_DataCallback callback);
OXV_EXPORT ReturnStatus AUDIO_RegisterDebugCallback(AUDIO_DebugCallback callback);
OXV_EXPORT ReturnStatus AUDIO_SetMode(AudioDemodMode mode);
OXV_EXPORT ReturnStatus AUDIO_GetMode(AudioDemodMode* mode);
OXV_EXPORT ReturnStatus AUDIO_SetVolume(float volume);
OXV_EXPORT ReturnStatus AUDIO_GetVolume(float* volume);
OXV_EXPORT ReturnStatus AUDIO_SetMute(bool mute);
OXV_EXPORT ReturnStatus AUDIO_GetMute(bool* mute);
/* Hz from the centre frequency. */
OXV_EXPORT ReturnStatus AUDIO_SetFrequencyOffset(double freqOffsetHz);
OXV_EXPORT ReturnStatus AUDIO_GetFrequencyOffset(double* freqOffsetHz);

/* Twins of AUDIO_StartAudio, AUDIO_StopAudio and AUDIO_Running. */
OXV_EXPORT ReturnStatus AUDIO_Start(void);
OXV_EXPORT ReturnStatus AUDIO_Stop(void);
OXV_EXPORT ReturnStatus AUDIO_GetEnable(bool* enable);

/* Stores the host's settings-change callback (101 without a device object; 0 otherwise). */
typedef void (*RF_SettingsChangedCallback)(const char* name, double value);
OXV_EXPORT ReturnStatus RF_RegisterSettingsChangedCallback(RF_SettingsChangedCallback callback);
