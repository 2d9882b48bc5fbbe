/* Compiled as strict C11: the public headers must be valid C. */
#include <OXV_API.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* The records are plain C layout; bools are one byte. */
_Static_assert(sizeof(bool) == 1, "bool outputs are one byte");
/* A char array needs no alignment, so 6 * 100 gives 600 with no padding. */
_Static_assert(sizeof(DEVICE_IDINFO) == 600, "six char[100] texts");
/* Offsets catch two members changing places, which can leave the size of the record as it was. */
_Static_assert(offsetof(IQHeader, acqFlags) == 16 && offsetof(IQHeader, timestamp) == 24 &&
                   offsetof(IQHeader, frameCounter) == 32 && offsetof(IQHeader, timeSyncIndex) == 40,
               "IQHeader in field order");
/* The members take 3 * 8 + 4 = 28 bytes; alignment to eight rounds the record up to 32. */
_Static_assert(sizeof(IQBLK_ACQINFO) == 32, "three u64 and a u32");
_Static_assert(sizeof(Cplx32) == 8, "two floats");
/* The spectrum and GLQ records; tests/api/RecordLayout_test.cpp holds the same figures for C++. */
_Static_assert(offsetof(Spectrum_Settings, enableVBW) == 16 && offsetof(Spectrum_Settings, vbw) == 24 &&
                   offsetof(Spectrum_Settings, traceLength) == 32 && offsetof(Spectrum_Settings, actualStartFreq) == 48 &&
                   offsetof(Spectrum_Settings, actualNumIQSamples) == 88 && sizeof(Spectrum_Settings) == 96,
               "Spectrum_Settings in field order");
_Static_assert(offsetof(Spectrum_TraceInfo, acqDataStatus) == 8 && sizeof(Spectrum_TraceInfo) == 16, "trace info");
_Static_assert(offsetof(Spectrum_Limits, maxTraceLength) == 48 && sizeof(Spectrum_Limits) == 56, "limits");
/* An offset of 1 holds only while the member before it takes a single byte, so this also rests on
   the one-byte bool. */
_Static_assert(offsetof(GLQ_SettingsInfo, spectrogramEnabled) == 1 && offsetof(GLQ_SettingsInfo, bitmapWidth) == 4 &&
                   offsetof(GLQ_SettingsInfo, decayFactor) == 16 && offsetof(GLQ_SettingsInfo, actualRBW) == 24 &&
                   sizeof(GLQ_SettingsInfo) == 32,
               "GLQ_SettingsInfo in field order");
_Static_assert(offsetof(GLQ_SogramSettingsInfo, sogramTraceLineTime) == 8 &&
                   offsetof(GLQ_SogramSettingsInfo, sogramBitmapLineTime) == 16 && sizeof(GLQ_SogramSettingsInfo) == 24,
               "GLQ_SogramSettingsInfo in field order");
_Static_assert(offsetof(GLQ_FrameBuffer, fftCount) == 8 && offsetof(GLQ_FrameBuffer, acqDataStatus) == 32 &&
                   offsetof(GLQ_FrameBuffer, minSignalDurationOutOfRange) == 48 &&
                   offsetof(GLQ_FrameBuffer, spectrumBitmapWidth) == 52 && offsetof(GLQ_FrameBuffer, spectrumEnabled) == 72 &&
                   offsetof(GLQ_FrameBuffer, spectrumBitmap) == 80 && offsetof(GLQ_FrameBuffer, sogramBitmapWidth) == 96 &&
                   offsetof(GLQ_FrameBuffer, sogramBitmap) == 112 &&
                   offsetof(GLQ_FrameBuffer, sogramBitmapContainTriggerArray) == 128 && sizeof(GLQ_FrameBuffer) == 136,
               "GLQ_FrameBuffer in field order");
/* C leaves the width of an enum to the compiler, and these types cross the library boundary. */
_Static_assert(sizeof(TriggerMode) == 4 && sizeof(RunMode) == 4 && sizeof(REFTIME_SRC) == 4, "32-bit enums");

/* Runs with no unit connected. Each check has its own exit code, so the code names the first one
   that failed. */
int main(void) {
    char version[100];
    /* Starts at a value the call would not leave, so a zero later proves that the library wrote
       it. */
    int count = -1;
    double cf = 0.0;
    if (DEVICE_GetAPIVersion(version) != 0) return 1;
    /* An exact match: this text has to change together with the library's version. */
    if (strcmp(version, "0.13.211.0") != 0) return 2;
    if (strcmp(DEVICE_GetErrorString(101), "Not Connected") != 0) return 3;
    if (DEVICE_GetAPIVersion(NULL) != 302) return 4;
    if (DEVICE_Search(NULL, NULL, NULL, NULL) != 302) return 5;
    /* The pointer is valid, so 101 can only be about the missing connection. */
    if (CONFIG_GetCenterFreq(&cf) != 101) return 6;
    /* The null buffer would call for 302 as above; 101 shows that the connection is tested before
       the arguments, and the count is cleared even so. */
    if (IQBLK_GetIQData(NULL, &count, 16) != 101 || count != 0) return 7; /* the gate comes first */
    printf("%s\n", version);
    return 0;
}
