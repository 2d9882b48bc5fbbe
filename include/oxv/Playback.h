/* PLAYBACK_ family: replay a recorded IF data file (.zqf) as if it were an instrument. Once
 * a recording is open every other function works on it as on a connected instrument: run,
 * tune, acquire IQ blocks; the recording's tuning, reference level, channel correction and
 * reference time are in force. DEVICE_Disconnect ends the replay. */
#pragma once

#include "oxv/Types.h"

/* The client's callbacks: the replay position in whole percent, and the end of the replay. */
typedef void (*PLAYBACK_PositionCallback)(int position);
typedef void (*PLAYBACK_CompletedCallback)(void);

/* Ungated. Checks the range (0 <= startPercentage <= 99, startPercentage < stopPercentage <=
 * 100, a file name given; else 1209 "Invalid Playback parameter value(s)" and nothing
 * changes), then replaces any device object with a simulated one that replays `fileName`
 * from `startPercentage` to `stopPercentage` of the file: skipping `skipTimeSec` seconds of
 * the recording between IQ records when above 0, starting again at the start when `loop`,
 * and at the instrument's real rate when `realTime` (otherwise as fast as it is consumed).
 * 1206 when the file cannot be opened; 1205 when it is not a compact-series data file or its
 * header is damaged (the simulated device object then stays, with its defaults). */
OXV_EXPORT ReturnStatus PLAYBACK_OpenDiskFile(const wchar_t* fileName, int startPercentage, int stopPercentage,
                                              double skipTimeSec, bool loop, bool realTime);
/* Gated. Whether the replay reached its stop position (never while looping). */
OXV_EXPORT ReturnStatus PLAYBACK_HasReplayCompleted(bool* complete);
/* The same as PLAYBACK_HasReplayCompleted. */
OXV_EXPORT ReturnStatus PLAYBACK_GetReplayComplete(bool* complete);
/* Gated. The callback hears the whole-percent position of the replay when it changes, at
 * most once per 100 ms, on a thread of the library. Null removes it. */
OXV_EXPORT ReturnStatus PLAYBACK_RegisterPositionCallback(PLAYBACK_PositionCallback callback);
/* Gated. The callback is called once when the replay reaches its stop position (on the
 * library's data thread: it must return quickly). Null removes it. */
OXV_EXPORT ReturnStatus PLAYBACK_RegisterCompletedCallback(PLAYBACK_CompletedCallback callback);
