// The exported spectrum and GLQ records have the same layout in C++ as in the C compile of the
// public header (tests/api/c_header_check.c asserts the same figures), so a C host and the
// library agree on every field.

#include <gtest/gtest.h>

#include <cstddef>

#include "OXV_API.h"

namespace {

static_assert(offsetof(Spectrum_Settings, enableVBW) == 16 && offsetof(Spectrum_Settings, vbw) == 24 &&
              offsetof(Spectrum_Settings, traceLength) == 32 && offsetof(Spectrum_Settings, actualStartFreq) == 48 &&
              offsetof(Spectrum_Settings, actualNumIQSamples) == 88 && sizeof(Spectrum_Settings) == 96);
static_assert(offsetof(Spectrum_TraceInfo, acqDataStatus) == 8 && sizeof(Spectrum_TraceInfo) == 16);
static_assert(offsetof(Spectrum_Limits, maxTraceLength) == 48 && sizeof(Spectrum_Limits) == 56);
static_assert(offsetof(GLQ_SettingsInfo, spectrogramEnabled) == 1 && offsetof(GLQ_SettingsInfo, bitmapWidth) == 4 &&
              offsetof(GLQ_SettingsInfo, decayFactor) == 16 && offsetof(GLQ_SettingsInfo, actualRBW) == 24 &&
              sizeof(GLQ_SettingsInfo) == 32);
static_assert(offsetof(GLQ_SogramSettingsInfo, sogramTraceLineTime) == 8 &&
              offsetof(GLQ_SogramSettingsInfo, sogramBitmapLineTime) == 16 && sizeof(GLQ_SogramSettingsInfo) == 24);
static_assert(offsetof(GLQ_FrameBuffer, fftCount) == 8 && offsetof(GLQ_FrameBuffer, acqDataStatus) == 32 &&
              offsetof(GLQ_FrameBuffer, minSignalDurationOutOfRange) == 48 &&
              offsetof(GLQ_FrameBuffer, spectrumBitmapWidth) == 52 && offsetof(GLQ_FrameBuffer, spectrumEnabled) == 72 &&
              offsetof(GLQ_FrameBuffer, spectrumBitmap) == 80 && offsetof(GLQ_FrameBuffer, sogramBitmapWidth) == 96 &&
              offsetof(GLQ_FrameBuffer, sogramBitmap) == 112 &&
              offsetof(GLQ_FrameBuffer, sogramBitmapContainTriggerArray) == 128 && sizeof(GLQ_FrameBuffer) == 136);

TEST(RecordLayout, TheCompileTimeChecksHold) { SUCCEED(); }

}  // namespace
