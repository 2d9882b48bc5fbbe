/* Persistence spectrum (GLQ): the display frame record that a host reads. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "oxv/Export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One finished display frame of the persistence spectrum. The pointers point into buffers
 * held by the library and stay valid until the host hands the frame back (finish frame
 * buffer). The spectrogram fields are written only when the spectrogram is enabled. */
typedef struct {
    int32_t fftPerFrame;
    int64_t fftCount;
    int64_t frameCount;
    double timestamp;
    uint32_t acqDataStatus;
    double minSignalDuration;         /* seconds */
    bool minSignalDurationOutOfRange;
    int32_t spectrumBitmapWidth;
    int32_t spectrumBitmapHeight;
    int32_t spectrumBitmapSize;
    int32_t spectrumTraceLength;
    int32_t numSpectrumTraces;        /* up to 3 */
    bool spectrumEnabled;
    bool spectrogramEnabled;
    float* spectrumBitmap;            /* hit counts, row after row */
    float** spectrumTraces;           /* one pointer per trace, watts */
    int32_t sogramBitmapWidth;
    int32_t sogramBitmapHeight;
    int32_t sogramBitmapSize;
    int32_t sogramBitmapNumValidLines;
    uint8_t* sogramBitmap;
    double* sogramBitmapTimestampArray;
    int16_t* sogramBitmapContainTriggerArray;
} GLQ_FrameBuffer;

#ifdef __cplusplus
}
#endif
