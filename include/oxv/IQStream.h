/* IQSTREAM_ family: IQ samples at a chosen bandwidth, continuously, to the caller or to files
 * (KIQ, SIQ, split SIQ, Midas BLUE). Set the bandwidth, the destination and sample type, the
 * buffer size or file name, IQSTREAM_Start, then DEVICE_Run; read with IQSTREAM_GetIQData or
 * watch the file with IQSTREAM_GetDiskFileWriteStatus; IQSTREAM_Stop.
 *
 * Gated (101 "Not Connected") unless a comment says "ungated"; a null output gives 302 and
 * writes nothing unless it says "may be null". The file base name is the caller's whole path
 * (directory included), used as given; the library appends only the suffix and extension. */
#pragma once

#include "oxv/IQBlock.h"
#include "oxv/IQStreamTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Process-wide switch of the run preparation, never written by the library: 0 leaves the IQ
 * block source alone; 2 makes IQ blocks come from the IQ stream; any other value makes them
 * come from the frames. */
OXV_EXPORT int gIQSEnableCtl;

OXV_EXPORT ReturnStatus IQSTREAM_GetMaxAcqBandwidth(double* maxBandwidthHz);
OXV_EXPORT ReturnStatus IQSTREAM_GetMinAcqBandwidth(double* minBandwidthHz);
/* Above the maximum: the maximum is applied and 1303 returned; below the minimum the minimum
 * is applied with the status of SetIQBandwidth; NaN: 302, nothing changes. */
OXV_EXPORT ReturnStatus IQSTREAM_SetAcqBandwidth(double bwHz_req);
OXV_EXPORT ReturnStatus IQSTREAM_GetAcqParameters(double* bwHz_act, double* srSps);
OXV_EXPORT ReturnStatus IQSTREAM_SetEnableEQ(bool enable);
/* *coefficients points to the library's copy of *count taps, valid until the next call. */
OXV_EXPORT ReturnStatus IQSTREAM_GetEQCoefficients(int* count, Cplx32** coefficients);
/* Runs count (at least 1) pairs through the equaliser in place; reset starts its state anew;
 * *delay gets its delay in samples. */
OXV_EXPORT ReturnStatus IQSTREAM_ApplyEQ_ExternalData(int count, Cplx32* samples, bool reset, double* delay);
OXV_EXPORT ReturnStatus IQSTREAM_SetOutputConfiguration(IQSOUTDEST dest, IQSOUTDTYPE dtype);
OXV_EXPORT ReturnStatus IQSTREAM_SetDiskFilenameBaseW(const wchar_t* filenameBaseW);
/* The name must be shorter than 500 characters (302 otherwise) and convertible in the current
 * locale. */
OXV_EXPORT ReturnStatus IQSTREAM_SetDiskFilenameBase(const char* filenameBase);
/* -2: no suffix; -1: a date and time suffix; 0 or more: a counter starting there. */
OXV_EXPORT ReturnStatus IQSTREAM_SetDiskFilenameSuffix(int suffixCtl);
/* ms of samples per file (negative: 302). */
OXV_EXPORT ReturnStatus IQSTREAM_SetDiskFileLength(int msec);
/* Called with true when the file output starts writing and false when it ends, on the
 * stream's file-output thread. It may call IQSTREAM_Stop: the stream then stops on a thread of
 * its own. */
typedef void (*IQSTREAM_WriteStatusCallback)(bool writing);
OXV_EXPORT ReturnStatus IQSTREAM_SetDiskFileWriteStatusCallback(IQSTREAM_WriteStatusCallback callback);
/* Pairs per client read, rounded by the stream (0 or less: its default). While the stream runs
 * it keeps the size it started with (a reader sized its buffer by it); a size set meanwhile
 * applies from the next IQSTREAM_Start, and IQSTREAM_GetIQDataBufferSize reports the size in
 * force. */
OXV_EXPORT ReturnStatus IQSTREAM_SetIQDataBufferSize(int reqSize);
OXV_EXPORT ReturnStatus IQSTREAM_GetIQDataBufferSize(int* maxSize);
/* With file output: 1302 when a file cannot be opened or its header cannot be written (a full
 * disk); the stream does not start and no file of this start is left behind. */
OXV_EXPORT ReturnStatus IQSTREAM_Start(void);
/* Stops the stream and finishes the recording's files. Answers 3424 when a write to the
 * recording last started failed (a full disk, a file size limit, an I/O error: the data file is
 * then cut back to its last whole block of samples, and a recording that got no sample into
 * its file leaves no file), until the next IQSTREAM_Start; 0 otherwise. */
OXV_EXPORT ReturnStatus IQSTREAM_Stop(void);
/* *enabled is set in every case; the status is 3424 after a failed write, as IQSTREAM_Stop. */
OXV_EXPORT ReturnStatus IQSTREAM_GetEnabled(bool* enabled);
OXV_EXPORT ReturnStatus IQSTREAM_GetEnable(bool* enabled);
OXV_EXPORT ReturnStatus IQSTREAM_SetEnableProcessing(bool enable);
OXV_EXPORT ReturnStatus IQSTREAM_GetEnableProcessing(bool* enabled);
OXV_EXPORT ReturnStatus IQSTREAM_GetProcessingReady(bool* ready);
OXV_EXPORT ReturnStatus IQSTREAM_ClearAllBuffers(void);
OXV_EXPORT ReturnStatus IQSTREAM_SetEnableOutput(bool enable);
OXV_EXPORT ReturnStatus IQSTREAM_GetEnableOutput(bool* enabled);
OXV_EXPORT ReturnStatus IQSTREAM_ClearOutputBuffer(void);
OXV_EXPORT ReturnStatus IQSTREAM_SetClientOutputLength(int msec);
OXV_EXPORT ReturnStatus IQSTREAM_SetClientOutputSamples(uint64_t samples);
OXV_EXPORT ReturnStatus IQSTREAM_WaitForIQDataReady(int timeoutMsec, bool* ready);
/* iqdata: IQSTREAM_GetIQDataBufferSize pairs of the configured sample type (float32: 8 bytes a
 * pair, int32: 8, int16: 4). *iqlen gets the pairs delivered (0 when none were ready); iqinfo
 * may be null and is filled only when pairs were delivered; its triggerIndices point to the
 * library's list, valid until the next call or the stream's stop. */
OXV_EXPORT ReturnStatus IQSTREAM_GetIQData(void* iqdata, int* iqlen, IQSTRMIQINFO* iqinfo);
/* *isComplete turns true when the recording has ended: its length reached, the stream
 * stopped, or a write to its files failed. The status tells these apart: 3424 once a write
 * failed (the recording is then shorter than asked; IQSTREAM_GetFileInfo counts the samples
 * that reached the file), until the next IQSTREAM_Start; 0 otherwise. Both outputs are still
 * written with 3424. */
OXV_EXPORT ReturnStatus IQSTREAM_GetDiskFileWriteStatus(bool* isComplete, bool* isWriting);
/* fileinfo->filenames point to the library's names, valid until the next call or the stop. */
OXV_EXPORT ReturnStatus IQSTREAM_GetFileInfo(IQSTRMFILEINFO* fileinfo);
OXV_EXPORT ReturnStatus IQSTREAM_GetDiskFileInfo(IQSTRMFILEINFO* fileinfo);
/* Ungated process-wide buffer times in seconds (defaults 0.25 input, 0.5 output), used at the
 * next start: negative restores the default; outside 0.1 to 10 the nearest limit is stored and
 * 302 returned; NaN: 302, nothing changes. */
OXV_EXPORT ReturnStatus IQSTREAM_SetInputBufferTimeLength(double seconds);
OXV_EXPORT ReturnStatus IQSTREAM_GetInputBufferTimeLength(double* seconds);
OXV_EXPORT ReturnStatus IQSTREAM_SetOutputBufferTimeLength(double seconds);
OXV_EXPORT ReturnStatus IQSTREAM_GetOutputBufferTimeLength(double* seconds);
/* Ungated, but 101 without a device object: clears the sticky (upper) half of acqStatus. */
OXV_EXPORT ReturnStatus IQSTREAM_ClearAcqStatus(void);
/* Ungated, 101 without a device object. kind 1: *record points to the stream's load record
 * (per-stage average and maximum load in percent, buffer fill maxima), valid until the device
 * object goes; any other kind: null. */
OXV_EXPORT ReturnStatus IQSTREAM_GetAcqInfo(int kind, void** record);
/* Ungated, 101 without a device object: ms the stage threads sleep when idle (negative: they
 * yield). */
OXV_EXPORT ReturnStatus IQSTREAM_SetThreadSleepControl(int control);
/* IQSTREAM_SetThreadSleepControl(1) for true, (-1) for false. */
OXV_EXPORT ReturnStatus IQSTREAM_SetThreadSleepEnable(bool enable);
/* Ungated, 101 without a device object: whether the file output drops its first block. */
OXV_EXPORT ReturnStatus IQSTREAM_SetFileWriteFirstBlockSkip(bool skip);

#ifdef __cplusplus
}
#endif
