/* CONFIG_ family: centre frequency, reference level, RF path, frequency reference and GNSS
 * correction, external corrections and stepped IQ configuration, with the older unprefixed
 * names. Every function is gated (101 "Not Connected" and nothing written when no instrument
 * is connected) unless its comment says "ungated"; a null output gives 302 and writes
 * nothing. */
#pragma once

#include "oxv/Types.h"

/* Signal-path optimisation mode (int32), passed through to the device. */
typedef int32_t SPO_MODE;

/* Frequency reference source (int32). */
typedef int32_t FREQREF_SOURCE;
enum { FRS_INTERNAL = 0, FRS_EXTREF = 1, FRS_GNSS = 2, FRS_USER = 3 };

/* GNSS frequency-reference correction mode (int32): 0 off, 2, 3, 4 the active modes. */
typedef int32_t GFR_MODE;
enum { GFRM_OFF = 0, GFRM_FREQTRACK = 2, GFRM_PHASETRACK = 3, GFRM_HOLD = 4 };
/* Correction state (0 off, 1 acquiring, 2 frequency tracking, 3 phase tracking, 4 holding)
 * and quality, as the GNSS handler reports them. */
typedef int32_t GFR_STATE;
typedef int32_t GFR_QUALITY;

/* Length of the user-setting texts. */
#define FREQREF_USER_DATE_LEN 200    /* date text of FREQREF_USER_INFO */
#define FREQREF_USER_SETTING_LEN 400 /* capacity CONFIG_GetFreqRefUserSetting needs */

/* Decoded user setting of the reference oscillator. */
typedef struct FREQREF_USER_INFO {
    bool isValid;
    uint32_t dacValue;
    char datetime[FREQREF_USER_DATE_LEN];
    double temperature;
} FREQREF_USER_INFO;

/* One external correction table: count points of frequency (Hz) and gain (dB). */
typedef struct ExternalCorrectionTableType {
    bool enable;
    int32_t count;
    double* frequencies;
    double* gains;
} ExternalCorrectionTableType;

/* Stepped (auto-stepping) IQ acquisition: count step centre frequencies and IQ bandwidths. */
typedef struct sAutoSteppingInfo {
    bool enabled;
    int32_t count;
    double* centerFrequencies;
    double* iqBandwidths;
} sAutoSteppingInfo;

OXV_EXPORT ReturnStatus CONFIG_Preset(void);
OXV_EXPORT ReturnStatus Preset(void);

/* ---- frequency, level and RF path ---- */
OXV_EXPORT ReturnStatus CONFIG_SetCenterFreq(double cf);
OXV_EXPORT ReturnStatus SetCenterFreq(double cf);
OXV_EXPORT ReturnStatus CONFIG_GetCenterFreq(double* cf);
OXV_EXPORT ReturnStatus GetCenterFreq(double* cf);
OXV_EXPORT ReturnStatus SetCenterFreqInternal(double cf);
OXV_EXPORT ReturnStatus CONFIG_GetTunedCenterFreq(double* cf);
OXV_EXPORT ReturnStatus GetTunedCenterFreq(double* cf);
OXV_EXPORT ReturnStatus CONFIG_GetMaxCenterFreq(double* maxCF);
OXV_EXPORT ReturnStatus GetMaxCenterFreq(double* maxCF);
OXV_EXPORT ReturnStatus CONFIG_GetMinCenterFreq(double* minCF);
OXV_EXPORT ReturnStatus GetMinCenterFreq(double* minCF);
OXV_EXPORT ReturnStatus GetCenterFrequencyAtSampledIF(double* cf);
OXV_EXPORT ReturnStatus CONFIG_SetReferenceLevel(double refLevel);
OXV_EXPORT ReturnStatus SetReferenceLevel(double refLevel);
OXV_EXPORT ReturnStatus CONFIG_GetReferenceLevel(double* refLevel);
OXV_EXPORT ReturnStatus GetReferenceLevel(double* refLevel);
OXV_EXPORT ReturnStatus CONFIG_SetRFAttenuator(double value);
OXV_EXPORT ReturnStatus SetRFAttenuator(double value);
OXV_EXPORT ReturnStatus CONFIG_GetRFAttenuator(double* value);
OXV_EXPORT ReturnStatus GetRFAttenuator(double* value);
OXV_EXPORT ReturnStatus CONFIG_GetRFAttenuatorStepSize(float* step);
OXV_EXPORT ReturnStatus GetRFAttenuatorStepSize(float* step);
OXV_EXPORT ReturnStatus CONFIG_SetAutoAttenuationEnable(bool enable);
OXV_EXPORT ReturnStatus SetAutoAttenuationMode(bool enable);
OXV_EXPORT ReturnStatus CONFIG_GetAutoAttenuationEnable(bool* enable);
OXV_EXPORT ReturnStatus GetAutoAttenuationMode(bool* enable);
OXV_EXPORT ReturnStatus CONFIG_SetRFPreampEnable(bool enable);
OXV_EXPORT ReturnStatus SetPreampEnable(bool enable);
OXV_EXPORT ReturnStatus CONFIG_GetRFPreampEnable(bool* enable);
OXV_EXPORT ReturnStatus GetPreampEnable(bool* enable);
OXV_EXPORT ReturnStatus CONFIG_SetRFInputEnable(bool enable);
OXV_EXPORT ReturnStatus SetInputEnable(bool enable);
OXV_EXPORT ReturnStatus CONFIG_GetRFInputEnable(bool* enable);
OXV_EXPORT ReturnStatus GetInputEnable(bool* enable);
OXV_EXPORT ReturnStatus CONFIG_SetNarrowFilterEnable(bool enable);
OXV_EXPORT ReturnStatus SetNarrowFilterSelect(bool enable);
OXV_EXPORT ReturnStatus CONFIG_GetNarrowFilterEnable(bool* enable);
OXV_EXPORT ReturnStatus GetNarrowFilterSelect(bool* enable);
OXV_EXPORT ReturnStatus GetSignalPathOptimizationMode(SPO_MODE* mode);
OXV_EXPORT ReturnStatus SetSignalPathOptimizationMode(SPO_MODE mode);

/* ---- frequency reference ---- */
OXV_EXPORT ReturnStatus CONFIG_SetExternalRefEnable(bool exRefEn);
OXV_EXPORT ReturnStatus SetExternalRefEnable(bool exRefEn);
OXV_EXPORT ReturnStatus CONFIG_GetExternalRefEnable(bool* exRefEn);
OXV_EXPORT ReturnStatus GetExternalRefEnable(bool* exRefEn);
OXV_EXPORT ReturnStatus CONFIG_GetExternalRefFrequency(double* extFreq);
OXV_EXPORT ReturnStatus GetExternalRefFrequency(double* extFreq);
OXV_EXPORT ReturnStatus SetInternalReferenceOut(bool enable);
OXV_EXPORT ReturnStatus GetInternalReferenceOut(bool* enable);
/* Values above 3 give 302. */
OXV_EXPORT ReturnStatus CONFIG_SetFrequencyReferenceSource(FREQREF_SOURCE src);
OXV_EXPORT ReturnStatus CONFIG_GetFrequencyReferenceSource(FREQREF_SOURCE* src);
/* settingStr: NUL-terminated text. */
OXV_EXPORT ReturnStatus CONFIG_DecodeFreqRefUserSettingString(const char* settingStr, FREQREF_USER_INFO* settingInfo);
OXV_EXPORT ReturnStatus CONFIG_SetFreqRefUserSetting(const char* settingStr);
/* settingStr: char[FREQREF_USER_SETTING_LEN]. */
OXV_EXPORT ReturnStatus CONFIG_GetFreqRefUserSetting(char* settingStr);
OXV_EXPORT ReturnStatus CONFIG_SetValueRefOscDac(uint32_t dacValue);
OXV_EXPORT ReturnStatus CONFIG_GetValueRefOscDac(uint32_t* dacValue);
/* Adds or subtracts 1 (unsigned 32-bit) and sets the result. */
OXV_EXPORT ReturnStatus CONFIG_IncDecValueRefOscDac(bool increment);
OXV_EXPORT ReturnStatus CONFIG_SetModeGnssFreqRefCorrection(GFR_MODE mode);
OXV_EXPORT ReturnStatus CONFIG_GetModeGnssFreqRefCorrection(GFR_MODE* mode);
OXV_EXPORT ReturnStatus CONFIG_GetStatusGnssFreqRefCorrection(GFR_STATE* state, GFR_QUALITY* quality);
/* Each output may be null. */
OXV_EXPORT ReturnStatus CONFIG_GetStatusGnssFreqRefCorrectionOffset(double* offset1, double* offset2);
OXV_EXPORT ReturnStatus CONFIG_SetEnableGnssTimeRefAlign(bool enable);
OXV_EXPORT ReturnStatus CONFIG_GetEnableGnssTimeRefAlign(bool* enable);
OXV_EXPORT ReturnStatus CONFIG_GetStatusGnssTimeRefAlign(bool* aligned);

/* ---- corrections and stepped IQ ---- */
/* Ungated; does nothing. */
OXV_EXPORT ReturnStatus SetExternalCorrections(void);
/* Each table may be null (no table of that kind). 302, with the tables in force kept, for an
 * enabled table with points whose arrays are missing, whose values are not finite, or whose
 * frequencies are below 0 Hz or not strictly ascending. */
OXV_EXPORT ReturnStatus SetExternalCorrectionTables(ExternalCorrectionTableType* table1,
                                                    ExternalCorrectionTableType* table2,
                                                    ExternalCorrectionTableType* table3);
/* 302 for a gain that is not finite. */
OXV_EXPORT ReturnStatus SetExternalGainIndB(double gain);
/* Debug switch, false at load: when set, the external correction reads a table without its
 * extension points wherever the grid lies inside the table. Written only by a host. */
OXV_EXPORT bool ecDebugSpecial;
/* While a spectrum trace of several steps runs, it steps through the device's stepped list: a
 * call from another thread waits for that trace's end and then changes the list (the next
 * trace gives the device its own list again), so no trace mixes two step plans. 3004, with
 * nothing changed, when the trace applies no step for 10 s (it waits for a trigger that does
 * not come): stop it first. */
OXV_EXPORT ReturnStatus UseAutoStepping(bool enable, sAutoSteppingInfo* info);
