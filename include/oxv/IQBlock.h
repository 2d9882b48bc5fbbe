/* IQBLK_ family: records of one acquired IQ block. */
#pragma once

#include "oxv/Types.h"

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
