/* TRKGEN_ family: the tracking generator of the larger series (output level, frequency,
 * bridge path, a stepped sweep), with the older unprefixed names, and engineering access to
 * its LO, DAC and band switches.
 *
 * The user-facing functions are gated: 101 "Not Connected" without a connected instrument,
 * 302 "Parameter Error" for a null output or a value out of range. Where the instrument has no
 * tracking generator, TRKGEN_SetEnable answers 9901 "Command is not supported by this
 * instrument.", TRKGEN_GetHwInstalled and TRKGEN_GetEnable report none and off, and the
 * functions of the output, bridge and sweep answer 3004 "Failed", as for a generator that is
 * not enabled.
 *
 * The engineering accessors need a device object but no connection (101 without one). On an
 * instrument without a tracking generator they do nothing and return 0 (getters give 0 or
 * false). Register addresses and fields count by their low byte. */
#pragma once

#include "oxv/Types.h"

/* Reflection-bridge path: 0 and 2 the bridge's two paths, 3 no bridge. */
typedef int32_t TgBridgePath;

/* ---- user-facing ---- */
/* Whether the instrument has a tracking generator (false on the compact series, status 0). */
OXV_EXPORT ReturnStatus TRKGEN_GetHwInstalled(bool* installed);
OXV_EXPORT ReturnStatus GetTgInstalled(bool* installed);
OXV_EXPORT ReturnStatus TRKGEN_SetEnable(bool enable);
OXV_EXPORT ReturnStatus SetTgEnable(bool enable);
OXV_EXPORT ReturnStatus TRKGEN_GetEnable(bool* enable);
OXV_EXPORT ReturnStatus GetTgEnable(bool* enable);
/* Called (on the thread that switched the generator) whenever the generator is switched. */
typedef void (*TgEnableChangeCallback)(void);
OXV_EXPORT ReturnStatus SetTgEnableChangeCallback(TgEnableChangeCallback callback);
OXV_EXPORT ReturnStatus TRKGEN_SetBridgeSelect(TgBridgePath path);
OXV_EXPORT ReturnStatus SetTgBridgeSelect(TgBridgePath path);
OXV_EXPORT ReturnStatus TRKGEN_GetBridgeSelect(TgBridgePath* path);
OXV_EXPORT ReturnStatus GetTgBridgeSelect(TgBridgePath* path);
/* Output level, dBm. */
OXV_EXPORT ReturnStatus TRKGEN_SetOutputLevel(double level);
OXV_EXPORT ReturnStatus SetTgOutputLevel(double level);
OXV_EXPORT ReturnStatus TRKGEN_GetOutputLevel(double* level);
OXV_EXPORT ReturnStatus GetTgOutputLevel(double* level);
OXV_EXPORT ReturnStatus SetTgOutputLevelInternal(double level);
/* Frequency, Hz. */
OXV_EXPORT ReturnStatus SetTgFreq(double frequency);
OXV_EXPORT ReturnStatus GetTgFreq(double* frequency);
OXV_EXPORT ReturnStatus GetTgLoLocked(bool* locked);
OXV_EXPORT ReturnStatus SetTgBridgeEnable(bool enable);
OXV_EXPORT ReturnStatus GetTgBridgeEnable(bool* enable);
/* Fine attenuator, dB. */
OXV_EXPORT ReturnStatus SetTgFineAttenuatorLevel(double level);
OXV_EXPORT ReturnStatus GetTgFineAttenuatorLevel(double* level);
/* A stepped sweep from start to stop (Hz; stop above start, else 302) in `points` points,
 * dwelling `dwellUs` microseconds at each; TgSweepRun starts it, TgSweepStop ends it. */
OXV_EXPORT ReturnStatus SetTgSweepParams(double start, double stop, uint32_t points, uint32_t dwellUs);
OXV_EXPORT ReturnStatus TgSweepRun(void);
OXV_EXPORT ReturnStatus TgSweepStop(void);

/* ---- engineering ---- */
OXV_EXPORT ReturnStatus SetEnableVnaMode(bool enable);
OXV_EXPORT ReturnStatus GetEnableVnaMode(bool* enable);
OXV_EXPORT ReturnStatus SetTGVNASelect(bool select);
/* The selection, also written to *select when that is not NULL. */
OXV_EXPORT bool GetTGVNASelect(bool* select);
OXV_EXPORT ReturnStatus SetTGMBHBSourceHighbandSelect(bool select);
OXV_EXPORT bool GetTGMBHBSourceHighbandSelect(void);
OXV_EXPORT ReturnStatus SetTGBandHighbandSelect(bool select);
OXV_EXPORT bool GetTGBandHighbandSelect(void);
/* The generator's level DAC: the low 16 bits of code. */
OXV_EXPORT ReturnStatus SetTGDAC(unsigned code);
OXV_EXPORT unsigned short GetTGDAC(void);
OXV_EXPORT ReturnStatus SetDisableTgOutput(bool disable);
OXV_EXPORT ReturnStatus TGLOWritePendingRegisters(void);
OXV_EXPORT ReturnStatus TGLOWritePendingRegister(int reg);
OXV_EXPORT ReturnStatus TGLOWriteRegister(int reg, uint32_t value);
OXV_EXPORT ReturnStatus TGLOWriteRegisterField(int field, uint32_t value);
OXV_EXPORT uint32_t TGLOReadRegister(int reg);
/* 302 for a null output. */
OXV_EXPORT ReturnStatus TGLOGetRawVcoSettings(uint32_t* first, uint32_t* second);
