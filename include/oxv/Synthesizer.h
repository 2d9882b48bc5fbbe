/* Synthesizer entry points for engineering and production programs: tune the first LO (and,
 * on LO hardware revision 1, the PLL that serves it), the first LO's reference clock, the
 * second LO, the tracking-generator LO and the reference-clock generator directly, read and
 * write their registers, and tune with lock-wait retries.
 *
 * Tuning here bypasses the instrument's cached settings: the next ordinary retune, reference
 * level change or run preparation overwrites it. Keep acquisitions stopped meanwhile.
 *
 * Unless marked gated, the functions need a device object but no connection: without one a
 * status-returning function gives 101 "Not Connected" and the others their neutral value
 * (0, 0.0, false). A function whose chip the instrument lacks does nothing and returns 0
 * (0.0, false). A bool passed as int counts by its low byte; register addresses and fields
 * count by their low byte.
 *
 * A command exchange with the instrument that fails (no reply, a late, foreign or truncated
 * reply, a failure status) fails the call: a status-returning function gives 3002, even when
 * the rest of it went through. A value-returning function asks again, three times in all, and
 * then gives NaN where it returns a floating-point value, else its neutral value (0, false: a
 * register word or flag has no value the instrument cannot give), never a value built from a
 * failed reply. */
#pragma once

#include "oxv/Types.h"

/* ---- tuning and read-back ---- */
OXV_EXPORT ReturnStatus SetLOFreq(double frequency);
OXV_EXPORT double GetLOFreq(void);
OXV_EXPORT ReturnStatus LO1SetFreq(double frequency);
/* `quick` is a flag passed as int: only its low byte is read (non-zero = quick), so a C or C++
   caller may pass a bool. */
OXV_EXPORT ReturnStatus LO1SetFreqEx(int quick, double frequency, double clockFrequency);
OXV_EXPORT double LO1GetFreq(void);
OXV_EXPORT ReturnStatus SetLO2Freq(double frequency);
OXV_EXPORT double GetLO2Freq(void);
OXV_EXPORT ReturnStatus TGLOSetFreq(double frequency); /* larger series */
OXV_EXPORT double TGLOGetFreq(void);                   /* larger series */
/* Gated: 0.0 without a connection. */
OXV_EXPORT double GetTgLoTuningResolution(void);
OXV_EXPORT ReturnStatus SetTgLoTuningResolution(double resolution); /* gated */
OXV_EXPORT ReturnStatus SetLo1ClockFreqOverride(double frequency);
OXV_EXPORT double GetLo1ClockFreqOverride(void);
/* Fill up to `capacity` entries; the number written (0 for null arrays). */
OXV_EXPORT unsigned GetSupportedLO1PFDFreqs(unsigned short* codes, double* frequencies, unsigned capacity);
OXV_EXPORT ReturnStatus SetLo1PFDFreqOverride(int id);
OXV_EXPORT unsigned GetSupportedLOClockFreqs(double* frequencies, unsigned capacity);
/* `disable` is a flag passed as int: only its low byte is read (non-zero = disable), so a bool
   argument is read correctly. */
OXV_EXPORT ReturnStatus SetDisableLO1FreqOffset(int disable);
OXV_EXPORT bool GetDisableLO1FreqOffset(void); /* gated: false without a connection */
/* The LO hardware revision; -1 when unknown (no device object). */
OXV_EXPORT int GetLOHWRevision(void);

/* ---- lock indicators ---- */
OXV_EXPORT bool LO1Locked(void);
OXV_EXPORT bool LO1ClockLocked(void);
OXV_EXPORT bool LO2Locked(void);

/* ---- chip registers ---- */
OXV_EXPORT ReturnStatus LO1WriteRegister(int address, unsigned value);
OXV_EXPORT unsigned LO1ReadRegister(int address);
/* 0 for null arrays or a count below 1. */
OXV_EXPORT int LO1ReadRegisters(unsigned* addresses, unsigned* values, int count);
OXV_EXPORT ReturnStatus LO1WriteRegisterField(int field, unsigned value);
OXV_EXPORT unsigned LO1ReadRegisterField(int reg, int width, int shift);
OXV_EXPORT ReturnStatus LO1WritePendingRegisters(void);
OXV_EXPORT ReturnStatus LO1WritePendingRegister(int reg);
OXV_EXPORT ReturnStatus LO1GetRawVcoSettings(unsigned* first, unsigned* second); /* 302 for null */
/* The PLL of LO hardware revision 1: the register, then pending registers 8 down to 0. */
OXV_EXPORT ReturnStatus SetLOPLLRegister(int address, unsigned value);
OXV_EXPORT unsigned GetLOPLLRegister(int address);
OXV_EXPORT ReturnStatus SetLo1ClockRegister(int address, unsigned value);
OXV_EXPORT unsigned GetLo1ClockRegister(int address);
OXV_EXPORT ReturnStatus SetLO2Register(unsigned value, unsigned index);
OXV_EXPORT unsigned GetLO2Register(int index);
OXV_EXPORT ReturnStatus SetRefPLLRegister(unsigned word);
OXV_EXPORT unsigned GetRefPLLRegister(int address);

/* ---- tuning with lock-wait retries ----
 * Each tries up to six times and returns the number of the attempt that locked (1 to 6).
 * `vcoSettings`, when not null, holds 18 bytes: three per attempt (LO hardware revision 1
 * and the tracking generator only). Without a device object: 0.
 * LO1SetFreqAndWaitForLockEx: `mode` chooses the LO1 clock frequency when `clockFrequency` is
 * 0 (0 single-conversion plan, 1 doubled plan, other values both); -6 when no attempt locked;
 * a negative frequency on LO hardware revision 1 clears the VCO table and returns 0. */
OXV_EXPORT int LO1SetFreqAndWaitForLockEx(int mode, char* vcoSettings, double frequency, double clockFrequency);
OXV_EXPORT int LMX2594_LO1SetFreqAndWaitForLock(int mode, double frequency, double clockFrequency);
OXV_EXPORT int LO1SetFreqAndWaitForLock(char* vcoSettings, double frequency);
/* -1 when no attempt locked; a negative frequency clears the VCO table and returns 0. */
OXV_EXPORT int TGSetFreqAndWaitForLock(char* vcoSettings, double frequency);
OXV_EXPORT int Lo2SetFreqAndWaitForLock(double frequency);     /* -6 when none locked */
OXV_EXPORT int Lo1ClockSetFreqAndWaitForLock(double frequency); /* -6 when none locked */
/* Derive and save the VCO tuning table (larger series); true when both succeeded. */
OXV_EXPORT bool LO1VCOCalibration(void);
OXV_EXPORT bool TGVCOCalibration(void);
