/* Records and settings of the IQ stream (continuous IQ to the caller or to files). */
#pragma once

#include "oxv/Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The enums of this header have int as their base in C++: a C caller may pass any int, and
 * the library must be able to hold and refuse it (a value outside a plain enum is undefined). */
/* Where the stream goes. */
typedef enum IQSOUTDEST
#ifdef __cplusplus
    : int
#endif
{
    IQSOD_CLIENT = 0,          /* the caller reads the blocks */
    IQSOD_FILE_KIQ = 1,        /* one .kiq file: XML-like header, then data */
    IQSOD_FILE_SIQ = 2,        /* one .siq file: 1024-byte header, then data */
    IQSOD_FILE_SIQ_SPLIT = 3,  /* .siqh header beside .siqd data */
    IQSOD_FILE_MIDAS = 11,     /* one .cdif file */
    IQSOD_FILE_MIDAS_DET = 12  /* .cdif header beside .det data */
} IQSOUTDEST;

/* Sample type of the I/Q pairs. */
typedef enum IQSOUTDTYPE
#ifdef __cplusplus
    : int
#endif
{
    IQSODT_SINGLE = 0,              /* float32, calibrated units */
    IQSODT_INT32 = 1,               /* int32, raw units x 256: multiply by the scale factor */
    IQSODT_INT16 = 2,               /* int16, raw units: multiply by the scale factor */
    IQSODT_SINGLE_SCALE_INT32 = 3   /* float32 scaled like int32 */
} IQSOUTDTYPE;

/* Description of the data of the last client read. */
typedef struct IQSTRMIQINFO {
    uint64_t timestamp;   /* device time stamp of the first sample read */
    int32_t triggerCount; /* 0 .. 100 */
    int32_t* triggerIndices; /* sample indices within the data read; unused entries -1 */
    double scaleFactor;   /* multiplies the samples into calibrated units (1 for float32) */
    uint32_t acqStatus;   /* IQSTRM_STATUS_* bits; the same bits since the last clear << 16 */
} IQSTRMIQINFO;

/* State of the current (or last) file recording. */
typedef struct IQSTRMFILEINFO {
    uint64_t numberSamples;      /* I/Q pairs written */
    uint64_t sample0Timestamp;   /* device time stamp of the first pair written */
    uint64_t triggerSampleIndex;
    uint64_t triggerTimestamp;
    uint32_t acqStatus;
    wchar_t** filenames;         /* [0] data file, [1] header file */
} IQSTRMFILEINFO;

/* Bits of the acquisition status (low half: the data just delivered). */
#define IQSTRM_STATUS_OVERRANGE 0x0001u
#define IQSTRM_STATUS_XFER_DISCONTINUITY 0x0002u
#define IQSTRM_STATUS_IBUFF75PCT 0x0004u
#define IQSTRM_STATUS_IBUFFOVFLOW 0x0008u
#define IQSTRM_STATUS_OBUFF75PCT 0x0010u
#define IQSTRM_STATUS_OBUFFOVFLOW 0x0020u
#define IQSTRM_STATUS_GAP_BEFORE 0x2000u
#define IQSTRM_STATUS_GAP_WITHIN 0x4000u
/* Frames flagged discontinuous by the instrument; and, while a live stream runs, data that span
 * a change of the instrument's settings (a retune or a level change from any thread: samples
 * of two tunings, or filtered across them), or were taken at a tuning that is not the caller's
 * (a generator sweep's point, an engineering tuning), at another digital IF than the stream's
 * plan, or with another channel correction than the plan's (any retune away from the tuning
 * the stream started at, or a level change that switches the signal path), until the
 * settings are back. The stream keeps its plan; data without this bit after a level change
 * are scaled to the level they were taken at and corrected for their own settings. */
#define IQSTRM_STATUS_FLAGGED_DISCONTINUITY 0x8000u
#define IQSTRM_STATUS_STICKY_SHIFT 16

#ifdef __cplusplus
}
#endif
