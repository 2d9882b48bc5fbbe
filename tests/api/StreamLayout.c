/* The streaming records' layout as a C compiler lays them out, for the C++ test to compare. */
#include <OXV_API.h>

#include <stddef.h>

/* Entries carry no names, so position is their only identity: a reader must list the same sizes
   and offsets in the same order. At file scope in C, const keeps external linkage, which lets
   another source file link to the array. */
const size_t oxvStreamRecordLayoutC[] = {
    sizeof(IFSTRMDATAINFO),
    offsetof(IFSTRMDATAINFO, timestamp),
    offsetof(IFSTRMDATAINFO, triggerCount),
    offsetof(IFSTRMDATAINFO, triggerIndices),
    offsetof(IFSTRMDATAINFO, acqStatus),
    sizeof(IQSTRMIQINFO),
    offsetof(IQSTRMIQINFO, timestamp),
    offsetof(IQSTRMIQINFO, triggerCount),
    offsetof(IQSTRMIQINFO, triggerIndices),
    offsetof(IQSTRMIQINFO, scaleFactor),
    offsetof(IQSTRMIQINFO, acqStatus),
    sizeof(IQSTRMFILEINFO),
    offsetof(IQSTRMFILEINFO, numberSamples),
    offsetof(IQSTRMFILEINFO, sample0Timestamp),
    offsetof(IQSTRMFILEINFO, triggerSampleIndex),
    offsetof(IQSTRMFILEINFO, triggerTimestamp),
    offsetof(IQSTRMFILEINFO, acqStatus),
    offsetof(IQSTRMFILEINFO, filenames),
    sizeof(DataTransferEvents),
    offsetof(DataTransferEvents, frameReadError),
    sizeof(IFSOUTDEST),
    sizeof(IQSOUTDEST),
    sizeof(IQSOUTDTYPE),
    sizeof(StreamingMode),
};
/* Derived from the array, so it follows added entries: 24 now, or 192 / 8 with an 8-byte size_t. */
const size_t oxvStreamRecordLayoutCCount = sizeof oxvStreamRecordLayoutC / sizeof oxvStreamRecordLayoutC[0];
