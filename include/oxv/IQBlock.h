/* IQBLK_ family: one block of IQ samples at a time. Set the IQ bandwidth and record length,
 * IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady, then fetch the block in one of three layouts
 * with its header and acquisition information. Gated (101 "Not Connected") unless a comment
 * says "ungated"; a null output or a negative count gives 302 and writes nothing. */
#pragma once

#include "oxv/Types.h"

/* One IQ pair: I then Q. */
typedef struct Cplx32 {
    float i;
    float q;
} Cplx32;

/* Header of the last IQ block. */
typedef struct IQHeader {
    double centerFreq;        /* Hz */
    double bandwidth;         /* Hz */
    uint16_t acqFlags;        /* OR of the footer flags of the block's frames */
    uint64_t timestamp;       /* device time stamp of the first sample */
    uint32_t frameCounter;    /* footer counter of the first frame */
    uint16_t triggerIndex;    /* 0 when there is none */
    uint16_t secondaryIndex;  /* 0 when absent */
    uint16_t timeSyncIndex;   /* 0 when absent */
} IQHeader;

/* Timing and status of the last IQ block. Time stamps are device time (112e6 ticks per
 * second). */
typedef struct IQBLK_ACQINFO {
    uint64_t sample0Timestamp;   /* first IQ sample: the trigger time stamp less the pre-trigger
                                    part of the record in ADC samples */
    uint64_t triggerSampleIndex; /* the IQ sample at the trigger position */
    uint64_t triggerTimestamp;   /* the trigger instant */
    uint32_t acqStatus;          /* IQBLK_STAT_ bits */
} IQBLK_ACQINFO;

/* Bits of IQBLK_ACQINFO.acqStatus. */
enum {
    IQBLK_STAT_INPUT_OVERRANGE = 0x1, /* the ADC clipped during the record */
    IQBLK_STAT_FREQREF_UNLOCKED = 0x2, /* an oscillator lost lock */
    IQBLK_STAT_ACQ_SYS_ERROR = 0x4, /* a lock fault of the acquisition system */
    IQBLK_STAT_DATA_XFER_ERROR = 0x8 /* the record is not continuous */
};

/* Stepped IQ sweep mode (int32): 1 continuous sweeping. */
typedef int32_t SweptIQMode;

OXV_EXPORT ReturnStatus IQBLK_GetMaxIQBandwidth(double* maxBandwidth);
OXV_EXPORT ReturnStatus GetMaxIQBandwidth(double* maxBandwidth);
OXV_EXPORT ReturnStatus IQBLK_GetMinIQBandwidth(double* minBandwidth);
OXV_EXPORT ReturnStatus GetMinIQBandwidth(double* minBandwidth);
/* Outside the limits: the nearest limit is set and 302 returned. */
OXV_EXPORT ReturnStatus IQBLK_SetIQBandwidth(double iqBandwidth);
/* The same without the range check. */
OXV_EXPORT ReturnStatus SetIQBandwidth(double iqBandwidth);
OXV_EXPORT ReturnStatus IQBLK_GetIQBandwidth(double* iqBandwidth);
OXV_EXPORT ReturnStatus GetIQBandwidth(double* iqBandwidth);
OXV_EXPORT ReturnStatus IQBLK_GetIQSampleRate(double* iqSampleRate);
OXV_EXPORT ReturnStatus GetIQSampleRate(double* iqSampleRate);
OXV_EXPORT ReturnStatus IQBLK_GetMaxIQRecordLength(int* maxSamples);
OXV_EXPORT ReturnStatus GetMaxAcquisitionSamples(uint32_t* maxSamples);
OXV_EXPORT ReturnStatus IQBLK_SetIQRecordLength(int recordLength);
OXV_EXPORT ReturnStatus SetIQRecordLength(int64_t recordLength);
OXV_EXPORT ReturnStatus IQBLK_GetIQRecordLength(int* recordLength);
/* Ungated, process-wide IQ-block buffer time in seconds (1 to 9; default 2.25): outside, the
 * nearest limit is stored and 302 returned. */
OXV_EXPORT ReturnStatus IQBLK_SetIQRecordMaximumTimeLength(double seconds);
OXV_EXPORT ReturnStatus IQBLK_GetIQRecordMaximumTimeLength(double* seconds);

OXV_EXPORT ReturnStatus IQBLK_AcquireIQData(void);
/* ready is set to false first (also when not connected). */
OXV_EXPORT ReturnStatus IQBLK_WaitForIQDataReady(int timeoutMsec, bool* ready);
OXV_EXPORT ReturnStatus WaitForIQDataReady(int timeoutMsec, bool* ready);
OXV_EXPORT ReturnStatus IQBLK_FinishedIQData(void);
OXV_EXPORT ReturnStatus FinishedIQData(void);
OXV_EXPORT ReturnStatus IQBLK_GetIQAcqInfo(IQBLK_ACQINFO* acqInfo);
OXV_EXPORT ReturnStatus GetIQAcqInfo(IQBLK_ACQINFO* acqInfo);
OXV_EXPORT ReturnStatus GetIQHeader(IQHeader* header);

/* iqData: float[2 x reqLength], I and Q interleaved. outLength (set to 0 first) receives the
 * pairs delivered, at most reqLength. */
OXV_EXPORT ReturnStatus IQBLK_GetIQData(float* iqData, int* outLength, int reqLength);
/* iData, qData: float[reqLength] each. */
OXV_EXPORT ReturnStatus IQBLK_GetIQDataDeinterleaved(float* iData, float* qData, int* outLength, int reqLength);
/* iqData: Cplx32[reqLength]. */
OXV_EXPORT ReturnStatus IQBLK_GetIQDataCplx(Cplx32* iqData, int* outLength, int reqLength);
/* Older forms: startIndex must be 0 and the whole length must be delivered, else 302. */
OXV_EXPORT ReturnStatus GetIQData(float* iqData, int startIndex, int length);
OXV_EXPORT ReturnStatus GetIQDataDeinterleaved(float* iData, float* qData, int startIndex, int length);
OXV_EXPORT ReturnStatus GetIQDataCplx(Cplx32* iqData, int startIndex, int length);

/* IQ blocks are taken from the IQ stream while enabled. */
OXV_EXPORT ReturnStatus IQBLK_IQStreamEnable(bool enable);
/* Raw IF samples (float[count]) of the stored frames from firstIndex; 303 without frames. */
OXV_EXPORT ReturnStatus GetIFSamples(float* samples, int firstIndex, int count);
OXV_EXPORT ReturnStatus SetSweptIQMode(SweptIQMode mode);
OXV_EXPORT ReturnStatus GetSweptIQMode(SweptIQMode* mode);
