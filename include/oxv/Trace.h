/* SPECTRUM_ family: swept traces computed by the library from IQ records. Set the span about
 * the centre frequency (CONFIG_SetCenterFreq), RBW, optional VBW, window, trace length and
 * vertical unit, choose up to three traces with a detector each, enable the measurement, then
 * SPECTRUM_AcquireTrace, SPECTRUM_WaitForTraceReady and SPECTRUM_GetTrace. A span wider than
 * one acquisition is stepped across the band. Gated (101 "Not Connected"); a null output or a
 * value outside its table gives 302. */
#pragma once

#include "oxv/Types.h"

/* Trace index (int32). */
typedef int32_t SpectrumTraces;
enum { SpectrumTrace1 = 0, SpectrumTrace2 = 1, SpectrumTrace3 = 2 };

/* Detector of a trace (int32): how the spectrum points between two trace points become one. */
typedef int32_t SpectrumDetectors;
enum {
    SpectrumDetector_PosPeak = 0,
    SpectrumDetector_NegPeak = 1,
    SpectrumDetector_AverageVRMS = 2,
    SpectrumDetector_Sample = 3
};

/* Window of the spectrum (int32). */
typedef int32_t SpectrumWindows;
enum {
    SpectrumWindow_Kaiser = 0,
    SpectrumWindow_Mil6dB = 1,
    SpectrumWindow_BlackmanHarris = 2,
    SpectrumWindow_Rectangle = 3,
    SpectrumWindow_FlatTop = 4,
    SpectrumWindow_Hann = 5
};

/* Vertical unit of the trace values (int32): dBm, watts, volts and amperes into 50 ohm, dBmV. */
typedef int32_t VerticalUnitType;
enum { VerticalUnit_dBm = 0, VerticalUnit_Watt = 1, VerticalUnit_Volt = 2, VerticalUnit_Amp = 3, VerticalUnit_dBmV = 4 };

/* The measurement's settings. SPECTRUM_SetSettings reads the first seven fields; the actual
 * values are what SPECTRUM_GetSettings derives from them (all 0 when the span does not fit
 * about the centre frequency). */
typedef struct Spectrum_Settings {
    double span;            /* Hz */
    double rbw;             /* Hz */
    bool enableVBW;
    double vbw;             /* Hz */
    int traceLength;        /* points, odd, 801 .. 64001 */
    int window;             /* SpectrumWindows */
    int verticalUnit;       /* VerticalUnitType */
    double actualStartFreq; /* Hz */
    double actualStopFreq;  /* Hz */
    double actualFreqStepSize; /* Hz between trace points */
    double actualRBW;       /* Hz */
    double actualVBW;       /* Hz */
    int actualNumIQSamples; /* IQ samples of one acquisition */
} Spectrum_Settings;

typedef struct Spectrum_Limits {
    double maxSpan;
    double minSpan;
    double maxRBW;
    double minRBW;
    double maxVBW;
    double minVBW;
    int maxTraceLength;
    int minTraceLength;
} Spectrum_Limits;

/* The last complete trace's time stamp (of its first acquisition) and the OR of the
 * acquisition status flags of all its acquisitions. */
typedef struct Spectrum_TraceInfo {
    uint64_t timestamp;
    uint16_t acqDataStatus;
} Spectrum_TraceInfo;

OXV_EXPORT ReturnStatus SPECTRUM_SetEnable(bool enable);
OXV_EXPORT ReturnStatus SPECTRUM_GetEnable(bool* enable);
/* Span 40 MHz, RBW 300 kHz, VBW off (300 kHz), 801 points, Kaiser window, dBm; trace 1 on with
 * the positive peak, traces 2 and 3 off. */
OXV_EXPORT ReturnStatus SPECTRUM_SetDefault(void);
/* Checked in this order, the first failure returned and nothing stored: span, RBW, VBW (when
 * enabled), window or unit outside its table -> 302; trace length even or outside 801 .. 64001
 * -> 1101; RBW above the span -> 1103; span not fitting about the centre frequency -> 1104. */
OXV_EXPORT ReturnStatus SPECTRUM_SetSettings(Spectrum_Settings settings);
OXV_EXPORT ReturnStatus SPECTRUM_GetSettings(Spectrum_Settings* settings);
OXV_EXPORT ReturnStatus SPECTRUM_SetTraceType(SpectrumTraces trace, bool enable, SpectrumDetectors detector);
OXV_EXPORT ReturnStatus SPECTRUM_GetTraceType(SpectrumTraces trace, bool* enable, SpectrumDetectors* detector);
OXV_EXPORT ReturnStatus SPECTRUM_GetLimits(Spectrum_Limits* limits);
/* Starts one trace (DEVICE_Run); a request while a trace is in progress starts no second one.
 * When the settings changed since that trace was planned (a SPECTRUM_ setting, the centre
 * frequency), a request from another thread, or the same thread, waits for that trace's end
 * and then starts one of the new settings, so the trace the next wait reports is of the
 * settings in force at the request; 3004, with nothing started, when the trace under way
 * applies no step for 10 s (it waits for a trigger that does not come): stop it first. */
OXV_EXPORT ReturnStatus SPECTRUM_AcquireTrace(void);
/* ready is false and 1102 "Measurement not enabled" is returned at once while disabled; a
 * time-out returns 0 with ready false. */
OXV_EXPORT ReturnStatus SPECTRUM_WaitForDataReady(int timeoutMsec, bool* ready);
OXV_EXPORT ReturnStatus SPECTRUM_WaitForTraceReady(int timeoutMsec, bool* ready);
/* Copies min(maxTracePoints, trace length) points of the last complete trace; maxTracePoints
 * below 1 -> 302. */
OXV_EXPORT ReturnStatus SPECTRUM_GetTrace(SpectrumTraces trace, int maxTracePoints, float* traceData,
                                          int* outTracePoints);
OXV_EXPORT ReturnStatus SPECTRUM_GetTraceInfo(Spectrum_TraceInfo* traceInfo);
