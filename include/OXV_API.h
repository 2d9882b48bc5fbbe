/* Public interface of libOXV_API: includes every function family. */
#pragma once

/*
 * Threads.
 * - Settings, acquisitions and data getters may be called from several threads at once: the
 *   library's locks serialise them.
 * - Connect, disconnect and reset (DEVICE_Connect, DEVICE_Disconnect, DEVICE_Reset and their
 *   twins), PLAYBACK_OpenDiskFile and SetSimMode must not overlap any other call.
 * - Callbacks run on library threads, never inside the caller's call, except the tracking
 *   generator's enable-change callback, which runs on the caller's thread inside SetTgEnable:
 *   the IF-recording state callback on the recording's writer thread; the IQ-stream file-write
 *   status callback on the stream's file-output thread; the audio data and debug callbacks on
 *   the audio thread; the data-transfer event callbacks on the frame transfer thread; the
 *   playback completed callback on the frame transfer thread and the playback position
 *   callback on the replay's position thread; the VNA callbacks on the VNA thread. The RF
 *   settings-change callback is stored but not called.
 * - Inside a callback, DEVICE_Connect, DEVICE_Disconnect, DEVICE_Reset, DEVICE_Stop,
 *   PLAYBACK_OpenDiskFile, SetSimMode, AUDIO_StopAudio and the stops of the IQ stream, the IF
 *   stream and the recordings answer 3004 and do nothing; from a VNA callback,
 *   VNA_StopMeasurement and VNA_CancelCalibration work. Keep callbacks short: the thread that calls one waits for it.
 */

#include "oxv/AuxData.h"
#include "oxv/Types.h"
#include "oxv/Device.h"
#include "oxv/Config.h"
#include "oxv/RefTime.h"
#include "oxv/Trigger.h"
#include "oxv/IQBlock.h"
#include "oxv/IFStream.h"
#include "oxv/IQStream.h"
#include "oxv/GLQBitmap.h"
#include "oxv/Align.h"
#include "oxv/Trace.h"
#include "oxv/GLQ.h"
#include "oxv/Calibration.h"
#include "oxv/Playback.h"
#include "oxv/Flash.h"
#include "oxv/Firmware.h"
#include "oxv/Synthesizer.h"
#include "oxv/HardwareAccess.h"
#include "oxv/SelfTest.h"
#include "oxv/GNSS.h"
#include "oxv/Audio.h"
#include "oxv/VnaTuning.h"
#include "oxv/TrackingGenerator.h"
#include "oxv/Vna.h"
