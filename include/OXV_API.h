/* Public interface of libOXV_API: includes every function family. */
#pragma once

/*
 * Threads.
 * - Any function may be called from any thread. Functions come in four kinds:
 *   control calls (settings, starts, stops and reconfigurations, engineering and hardware
 *   access, self tests, alignment, calibration, flash, firmware and file operations) run one
 *   at a time: a control call made while another thread's control call runs waits for it to
 *   end. Long control calls (alignment, self tests, calibration, flash programming and
 *   erasing, archives, reset) therefore make the other threads' control calls wait as long.
 *   Getters (settings, states, versions, temperatures, register reads) and data reads and
 *   waits (IQ, IF, spectrum, GLQ and audio data, the readiness waits) never wait for a control
 *   call or for the instrument's tuning: a getter that reports a setting answers from the one
 *   record of the caller's settings, which is what the next acquisition uses (the values
 *   derived from it, such as the IQ sample rate and the maximum record length, too), whatever
 *   a spectrum trace, a self test, a capture or a generator sweep left on the instrument
 *   meanwhile; the generator's getters answer as the last generator call left it. Every start
 *   (DEVICE_Run, the acquisitions, the IQ and IF streams, audio, the persistence spectrum)
 *   applies the caller's settings again where an operation moved the instrument. Other
 *   getters answer with one exchange with the instrument. The engineering read-backs of the
 *   chips' own state (the synthesizers' frequencies and registers, the generator's state in
 *   the register read-back mode) wait at most for the one tuning sequence under way on
 *   another thread, never for a whole control call.
 *   The IQ block data reads (IQBLK_GetIQData and its forms, the header, the acquisition
 *   information, IQBLK_WaitForIQDataReady) answer 303 "Data Not Ready" while another thread
 *   reads IQ block data at the same time; a control call that changes what they read (a
 *   stepped list set or set aside, a self test's or calibration's capture, a disconnect)
 *   makes them wait for it instead, a few milliseconds, bounded.
 *   A function's kind is fixed when the library is built, and a function and its unprefixed
 *   twin are of one kind; the calibration getters (such as Get_CAL_Warmup) are getters like
 *   any other.
 * - Connect, disconnect and reset (DEVICE_Connect, DEVICE_Disconnect, DEVICE_Reset and their
 *   twins), PLAYBACK_OpenDiskFile and SetSimMode are control calls and must not overlap a
 *   getter or a data read on another thread.
 * - Callbacks run on library threads, never inside the caller's call, except the tracking
 *   generator's enable-change callback, which runs on the caller's thread inside SetTgEnable:
 *   the IF-recording state callback on the recording's writer thread; the IQ-stream file-write
 *   status callback on the stream's file-output thread; the audio data and debug callbacks on
 *   the audio thread; the data-transfer event callbacks on the frame transfer thread; the
 *   playback completed callback on the frame transfer thread and the playback position
 *   callback on the replay's position thread; the VNA callbacks on the VNA thread. The RF
 *   settings-change callback is stored but not called.
 * - Inside a callback, DEVICE_Connect, DEVICE_Disconnect, DEVICE_Reset, DEVICE_Stop,
 *   PLAYBACK_OpenDiskFile, SetSimMode and AUDIO_StopAudio answer 3004 and do nothing. A stop
 *   of the callback's own activity only requests the stop and returns: IFSTREAM_SetEnable(false)
 *   from the IF-recording state callback, IQSTREAM_Stop from the IQ-stream write-status
 *   callback, VNA_StopMeasurement and VNA_CancelCalibration from a VNA callback; from another
 *   callback those stops answer 3004. Any other control call inside a callback waits its turn
 *   behind the control call under way on another thread, however long that one sleeps,
 *   settles (a supply switch, an alignment) or exchanges with the instrument, and then runs.
 *   It answers 3004 instead, at once or as soon as it comes to that, exactly when the control
 *   call under way waits for the thread the callback runs on: it joins that thread or waits
 *   for it to stop, start or restart the callback's activity, or waits for a lock that thread
 *   holds, itself or through another library thread that waits so. Its turn would then never
 *   come. The calls that wait so: the stops of an activity for its callbacks' threads (a
 *   replay's stop waits for neither of its callbacks' threads); DEVICE_Stop, and
 *   ALIGN_RunAlignment, which stops the run first, for the frame transfer thread; a VNA
 *   calibration or measurement started again, and ALIGN_RunAlignment, which stops a running
 *   VNA measurement for its length and lets a VNA calibration under way end, for the VNA
 *   thread. A start of a recording, stream, audio or run already running answers at once.
 *   With the unit gone, a call inside the data-transfer error callback answers 3004 beside
 *   an alignment (which stops the run) and otherwise what it answers alone (3002 where it
 *   reaches the instrument). Keep callbacks short: the thread that calls one waits for it.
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
