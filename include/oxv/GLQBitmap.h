/* Helpers for hosts that draw persistence (GLQ) bitmaps: density scaling, mapping of float
 * densities and 16-bit hit counts onto the full 16-bit colour-index range, a bitmap stretch
 * entry, release of the helpers' scratch storage, and synthetic spectrogram lines for display
 * tests. They work on caller-owned arrays and keep no device state. A length below 1 or a null
 * array makes a call do nothing. */
#pragma once

#include "oxv/Types.h"

/* data[i] *= factor for i < length. */
OXV_EXPORT void NormalizeDensity(float* data, int length, float factor);

/* dst[i] = (src[i] - lo) / (hi - lo) scaled to 0 .. 65535 (rounded to nearest, saturated):
 * lo gives 0, halfway 32768, hi and above 65535, below lo 0. With hi == lo every value above lo
 * gives 65535 and the others 0. Shares one scratch buffer with Destroy: calls from several
 * threads are serialised. */
OXV_EXPORT void MapDensityDataToColorRange(const float* src, uint16_t* dst, int length, float lo, float hi);

/* lo and hi are fractions of the full 16-bit count range: counts from 65535 lo to 65535 hi are
 * spread over 0 .. 65535, counts below give 0 and counts above saturate at 65535. */
OXV_EXPORT void MapHitDataToColorRange(const uint16_t* src, uint16_t* dst, int length, float lo, float hi);

/* Bitmap stretching is not provided: the destination is left unchanged. */
OXV_EXPORT void StretchBitmap(const uint8_t* src, int srcWidth, int srcHeight, int srcStep, int srcRoiX,
                              int srcRoiY, int srcRoiWidth, int srcRoiHeight, uint8_t* dst, int dstWidth,
                              int dstHeight, int dstStep, int dstRoiX, int dstRoiY, double xFactor, double yFactor,
                              double xShift, double yShift, double xCenter, double yCenter, int interpolation);

/* Releases the helpers' scratch storage; later calls allocate it again. */
OXV_EXPORT void Destroy(void);

/* Allocates numBuffers arrays of bufferLength int16 values (buffers[b]; the caller releases each
 * with the array form of delete) and fills each with linesPerBuffer lines of lineLength values:
 * 20 scale log10|sin| over ten humps per line, as counts of 2^-16 (rounded, saturated), the
 * pattern sliding by one point per line back and forth across the line. Lines that do not fit
 * into bufferLength are not written; the rest of each array is zero. */
OXV_EXPORT void SimulateGLQOgramTraces(int16_t** buffers, int numBuffers, int bufferLength, int linesPerBuffer,
                                       int lineLength, float scale);
