/* GLQ_ family: the persistence spectrum computed from the IF data while the device runs:
 * hit-count bitmaps, up to three traces and a spectrogram with its high-resolution lines,
 * handed out one finished display frame at a time (GLQ_GetFrameBuffer ... GLQ_FinishFrameBuffer).
 * Gated (101 "Not Connected"); a null output or a value outside its table gives 302; the
 * processing's own refusals of a setting reach the caller as the device reports them. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "oxv/Export.h"
#include "oxv/Trace.h"
#include "oxv/Types.h"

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

/* GLQ trace kinds (int32): 0 average, 1 maximum, 2 maximum hold, 3 minimum, 4 minimum hold. */
typedef int32_t TraceType;
enum { TraceTypeAverage = 0, TraceTypeMax = 1, TraceTypeMaxHold = 2, TraceTypeMin = 3, TraceTypeMinHold = 4 };

/* The persistence settings in force: the flags as last configured, the bitmap size, trace
 * points (bitmap width x trace points per bitmap point), decay factor per frame and the RBW
 * that the transform length gives. */
typedef struct GLQ_SettingsInfo {
    bool spectrumEnabled;
    bool spectrogramEnabled;
    int bitmapWidth;
    int bitmapHeight;
    int traceLength;
    float decayFactor;
    double actualRBW; /* Hz */
} GLQ_SettingsInfo;

typedef struct GLQ_SogramSettingsInfo {
    int bitmapWidth;
    int bitmapHeight;
    double sogramTraceLineTime;  /* seconds per high-resolution line */
    double sogramBitmapLineTime; /* seconds per bitmap line */
} GLQ_SogramSettingsInfo;

OXV_EXPORT ReturnStatus GLQ_SetEnable(bool enable);
OXV_EXPORT ReturnStatus SetGLQEnabled(bool enable);
OXV_EXPORT ReturnStatus GLQ_GetEnable(bool* enable);
OXV_EXPORT ReturnStatus GetGLQEnabled(bool* enable);
/* verticalUnit 0 .. 3 (dBm, watts, volts, amperes); non-finite values -> 302. */
OXV_EXPORT ReturnStatus GLQ_SetParameters(double span, double rbw, int bitmapWidth, int tracePtsPerPixel,
                                          VerticalUnitType verticalUnit, double verticalTop, double verticalBottom,
                                          bool infinitePersistence, double persistenceTimeSec,
                                          bool showOnlyTrigFrames);
/* trace 0 .. 2. */
OXV_EXPORT ReturnStatus GLQ_SetSpectrumTraceType(int trace, TraceType traceType);
OXV_EXPORT ReturnStatus GLQ_Configure(bool enableSpectrum, bool enableSpectrogram);
OXV_EXPORT ReturnStatus GLQ_GetSettings(GLQ_SettingsInfo* settings);
/* The RBW range for a span at 112 MS/s; the maximum is never above 5 MHz. */
OXV_EXPORT ReturnStatus GLQ_GetRBWRange(double span, double* minRBW, double* maxRBW);
OXV_EXPORT ReturnStatus GLQ_FindRBWRange(double span, double* minRBW, double* maxRBW);
OXV_EXPORT ReturnStatus GLQ_Reset(void);
OXV_EXPORT ReturnStatus GLQ_ResetGLQ(void);
OXV_EXPORT ReturnStatus GLQ_GetFrameInfo(int64_t* frameCount, int64_t* fftCount);
OXV_EXPORT ReturnStatus GLQ_SetSogramParameters(double timePerBitmapLine, double timeResolution, double powerMax,
                                                double powerMin);
/* average, maximum or minimum (0, 1, 3). */
OXV_EXPORT ReturnStatus GLQ_SetSogramTraceType(TraceType traceType);
OXV_EXPORT ReturnStatus GLQ_GetSogramSettings(GLQ_SogramSettingsInfo* settings);
OXV_EXPORT ReturnStatus GLQ_GetSogramHiResLineCount(int* lineCount);
OXV_EXPORT ReturnStatus GLQ_GetSogramHiResLineCountLatest(int* lineCount);
OXV_EXPORT ReturnStatus GLQ_GetSogramHiResLineTriggered(bool* triggered, int lineIndex);
OXV_EXPORT ReturnStatus GLQ_GetSogramHiResLineTimestamp(double* timestamp, int lineIndex);
/* Copies at most numPoints points of line lineIndex from firstPoint into lineData (16-bit
 * counts; dBm = count x scale); dataLength receives the points copied. */
OXV_EXPORT ReturnStatus GLQ_GetSogramHiResLine(int16_t* lineData, int* dataLength, int lineIndex, double* scale,
                                               int firstPoint, int numPoints);
/* 303 "Data Not Ready" while no finished frame is there. */
OXV_EXPORT ReturnStatus GLQ_GetFrameBuffer(GLQ_FrameBuffer* frameBuffer);
OXV_EXPORT ReturnStatus GLQ_FinishFrameBuffer(void);
OXV_EXPORT ReturnStatus GLQ_IsFrameBufferAvailable(bool* available);
OXV_EXPORT ReturnStatus GLQ_WaitForDataReady(int timeoutMsec, bool* ready);
OXV_EXPORT ReturnStatus WaitForGLQDataReady(int timeoutMsec, bool* ready);

#ifdef __cplusplus
}
#endif
