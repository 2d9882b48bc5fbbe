/* IFSTREAM_ family: the raw IF frames, unchanged, recorded to files or handed to the caller
 * block by block; and the data-transfer event callbacks of the frame transfer.
 *
 * Gated (101 "Not Connected") unless a comment says otherwise; a null output gives 302 and
 * writes nothing, unless it says "may be null". Settings change only while the stream is idle
 * (1202 otherwise). Directory and base name are used as given: the caller chooses where the
 * files go. */
#pragma once

#include "oxv/Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The enums of this header have int as their base in C++: a C caller may pass any int, and
 * the library must be able to hold and refuse it (a value outside a plain enum is undefined). */
/* Where the IF stream goes. */
typedef enum IFSOUTDEST
#ifdef __cplusplus
    : int
#endif
{
    IFSOD_CLIENT = 0,          /* the caller reads blocks of 16 frames */
    IFSOD_FILE_ZQF = 1,        /* one .zqf: 16384-byte header, then whole frames */
    IFSOD_FILE_ZQHZQA = 3,     /* .zqh header beside .zqa raw samples */
    IFSOD_FILE_MIDAS = 11,     /* one Midas BLUE .cdif */
    IFSOD_FILE_MIDAS_DET = 12  /* Midas BLUE .cdif header beside .det data */
} IFSOUTDEST;

/* File mode of the older setter: 1 one combined file, anything else split files. */
typedef enum StreamingMode
#ifdef __cplusplus
    : int
#endif
{
    StreamingModeRaw = 0,
    StreamingModeFramed = 1
} StreamingMode;

/* Description of the block of the last IFSTREAM_GetIFData (cleared at the start of every
 * call). */
typedef struct IFSTRMDATAINFO {
    uint64_t timestamp;       /* footer time stamp of the block's first frame */
    int triggerCount;         /* entries of triggerIndices, at most 32 */
    int* triggerIndices;      /* sample indices within the block (frame x 8178 + footer index);
                                 the library's list, valid until the next IFSTREAM_GetIFData */
    uint32_t acqStatus;       /* IFSTRM_STATUS_* bits */
} IFSTRMDATAINFO;

/* Bits of IFSTRMDATAINFO.acqStatus. */
#define IFSTRM_STATUS_OVERRANGE 0x0001u        /* footer flag 0x01 in a frame */
#define IFSTRM_STATUS_XFER_DISCONTINUITY 0x0002u /* set with each of the next three */
#define IFSTRM_STATUS_TIMESTAMP_GAP 0x0100u    /* a frame's time stamp is not the previous + 8178 */
#define IFSTRM_STATUS_COUNTER_GAP 0x0200u      /* a frame counter is not the previous + 1 */
#define IFSTRM_STATUS_FLAGGED_DISCONTINUITY 0x0400u /* footer flag 0x20 in a frame */

/* One caller block: 16 frames. */
#define IFSTRM_BLOCK_SAMPLES 130848 /* samples of IFSTREAM_GetIFData */
#define IFSTRM_BLOCK_BYTES 262144   /* bytes of IFSTREAM_GetIFFrames: 16 whole frames */

OXV_EXPORT ReturnStatus IFSTREAM_SetOutputConfiguration(IFSOUTDEST destination);
/* Starts (true) or stops the stream; recording starts with the first frames of DEVICE_Run.
 * A recording to files ends by itself at its file count, or at a failure it then tells: 3424
 * when a write to its files failed (a full disk, a file size limit, an I/O error; the file is
 * cut back to its last whole frame and no further file is opened), 1211 when frames kept
 * coming but none it could take (all of a stale frame descriptor) for the file's length plus
 * 200 ms, 1201 when its next file could not be opened. A file of a failed recording that holds
 * no frame is removed. The stop (false) answers that failure until the next start; 0 otherwise. */
OXV_EXPORT ReturnStatus IFSTREAM_SetEnable(bool enable);
OXV_EXPORT ReturnStatus SetStreamADCToDiskEnabled(bool enable);
/* *active is set in every case; the status is the failure that ended the recording (see
 * IFSTREAM_SetEnable) from the moment it is known until the next start, 0 otherwise. */
OXV_EXPORT ReturnStatus IFSTREAM_GetActiveStatus(bool* active);
OXV_EXPORT ReturnStatus GetStreamADCToDiskActive(bool* active);
OXV_EXPORT ReturnStatus IFSTREAM_SetDiskFileMode(StreamingMode mode);
OXV_EXPORT ReturnStatus SetStreamADCToDiskMode(StreamingMode mode);
OXV_EXPORT ReturnStatus IFSTREAM_SetDiskFilePath(const char* path);
OXV_EXPORT ReturnStatus SetStreamADCToDiskPath(const char* path);
OXV_EXPORT ReturnStatus IFSTREAM_SetDiskFilenameBase(const char* base);
OXV_EXPORT ReturnStatus SetStreamADCToDiskFilenameBase(const char* base);
/* -2: no suffix; -1: a date and time suffix; 0 or more: a counter starting there. */
OXV_EXPORT ReturnStatus IFSTREAM_SetDiskFilenameSuffix(int suffixCtl);
OXV_EXPORT ReturnStatus SetStreamADCToDiskFilenameSuffix(int suffixCtl);
/* Length of each file in ms (negative: 302). */
OXV_EXPORT ReturnStatus IFSTREAM_SetDiskFileLength(int msec);
OXV_EXPORT ReturnStatus SetStreamADCToDiskMaxTime(int msec);
OXV_EXPORT ReturnStatus IFSTREAM_SetDiskFileCount(int maxFiles);
OXV_EXPORT ReturnStatus SetStreamADCToDiskMaxFileCount(int maxFiles);
/* Size of one caller block: 261696 bytes, 130848 samples. Both outputs may be null. */
OXV_EXPORT ReturnStatus IFSTREAM_GetIFDataBufferSize(int* buffSize, int* numSamples);
/* data: int16_t[130848], the 8178 data samples of each of the next block's 16 frames, frame
 * after frame; numSamples 130848. Statuses as IFSTREAM_GetIFFrames. */
OXV_EXPORT ReturnStatus IFSTREAM_GetIFData(int16_t* data, int* numSamples, IFSTRMDATAINFO* dataInfo);
/* Both counts are set to 0 first. 1212 while the caller destination is not streaming, 1211
 * when no block arrives within 100 ms; else *data points to the next 16 whole frames (262144
 * bytes) in the library's buffer, valid until the next call or the stream's stop. */
OXV_EXPORT ReturnStatus IFSTREAM_GetIFFrames(uint8_t** data, int* numBytes, int* numFrames);
OXV_EXPORT ReturnStatus IFSTREAM_GetAcqParameters(double* bwHz_act, double* srSps, double* cfAtIfHz);
OXV_EXPORT ReturnStatus IFSTREAM_GetScalingParameters(double* scaleFactor, double* scaleFreq);
/* Three tables of *numPoints floats (Hz, dB, degrees) in the library's buffers, valid until the
 * next call; 303 while channel correction is off. */
OXV_EXPORT ReturnStatus IFSTREAM_GetEQParameters(int* numPoints, float** freq, float** ampl, float** phase);
/* Called with the new state when recording to files starts (true) or ends (false), on the
 * stream's writer thread. It may call IFSTREAM_SetEnable(false): the writer then ends by itself. */
typedef void (*IFSTREAM_StateChangeCallback)(bool active);
OXV_EXPORT ReturnStatus RegisterStreamADCStateChangeCallback(IFSTREAM_StateChangeCallback callback);

/* ---- data-transfer events ---- */

/* Called on the frame-transfer thread when reading frames from the instrument fails; return
 * true when the error is dealt with and the transfer goes on. It must not call the run, stop,
 * connect or disconnect functions. */
typedef bool (*tDataTransferEvent_FrameReadError)(void);

typedef struct DataTransferEvents {
    tDataTransferEvent_FrameReadError frameReadError;
} DataTransferEvents;

/* The record is copied; a null record clears the callbacks. */
OXV_EXPORT ReturnStatus SetDataTransferEventCallbacks(const DataTransferEvents* events);
OXV_EXPORT ReturnStatus ClearDataTransferEventCallbacks(void);

#ifdef __cplusplus
}
#endif
