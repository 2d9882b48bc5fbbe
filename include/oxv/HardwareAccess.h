/* Hardware access for engineering, service and production-test programs: single RF path
 * switches, supplies, the normalisation source, the microwave front end ("MFC", larger series),
 * attenuators, gain stages and DACs, raw ADC data and sensors, FPGA registers, the battery
 * (larger series), the USB controller's log, and legacy logging calls that do nothing.
 *
 * What these functions set bypasses the instrument's cached settings: the next retune,
 * reference-level change or run preparation may overwrite it. Keep acquisitions stopped.
 *
 * Unless marked gated, a function needs a device object but no connection: without one a
 * status-returning function gives 101 "Not Connected" and the others their neutral value
 * (0, 0.0, false). Gated functions give 101 without a connected instrument. A function whose
 * chip the instrument lacks does nothing and returns 0 (0.0, false). 302 "Parameter Error" for
 * a null pointer or a bad value. A bool passed as int counts by its low byte; channels and
 * chip register addresses count by their low byte.
 *
 * A command exchange with the instrument that fails (no reply, a late, foreign or truncated
 * reply, a failure status) fails the call: a status-returning function gives 3002, even when
 * the rest of it went through; GetRegisterValues gives 3012 and the test-item reads 3004. A value-returning function asks again, three times in all, and
 * then gives NaN where it returns a floating-point value, else its neutral value (0, false: a
 * register word or flag has no value the instrument cannot give), never a value built from a
 * failed reply. */
#pragma once

#include "oxv/Types.h"

/* ---- RF path switches, amplifiers and filters ---- */
OXV_EXPORT ReturnStatus SetLFAmpEnable(int on);
OXV_EXPORT bool GetLFAmpEnable(void);
OXV_EXPORT ReturnStatus SetLFPathEnable(int on);
OXV_EXPORT bool GetLFPathEnable(void);
OXV_EXPORT ReturnStatus SetHighIFEnable(int on);
OXV_EXPORT bool GetHighIFEnable(void);
OXV_EXPORT ReturnStatus SetLowIFEnable(int on);
OXV_EXPORT bool GetLowIFEnable(void);
OXV_EXPORT ReturnStatus SetLO1SynthEnable(int on);
OXV_EXPORT bool GetLO1SynthEnable(void);
OXV_EXPORT ReturnStatus SetIFAmpLowPowerMode(int on);
OXV_EXPORT bool GetIFAmpLowPowerMode(void);
OXV_EXPORT ReturnStatus SetIFAmpEnable(int on);
OXV_EXPORT bool GetIFAmpEnable(void);
OXV_EXPORT ReturnStatus SetIFAmp3Enable(int on);
OXV_EXPORT bool GetIFAmp3Enable(void);
OXV_EXPORT ReturnStatus SetHBAmpEnable(int on);
OXV_EXPORT bool GetHBAmpEnable(void);
OXV_EXPORT ReturnStatus SetPreampEnableInternal(int on);
OXV_EXPORT bool GetPreampEnableInternal(void);
OXV_EXPORT ReturnStatus SetLO1ClockBypass(int on);
OXV_EXPORT bool GetLO1ClockBypass(void);
OXV_EXPORT ReturnStatus SetFreqBandSelect(int band); /* band number (low byte) */
OXV_EXPORT int GetFreqBandSelect(void);
OXV_EXPORT ReturnStatus SetDisableRefToLO1(int on);
OXV_EXPORT bool GetDisableRefToLO1(void);
OXV_EXPORT ReturnStatus SetFirstMixerEnable(int on);
OXV_EXPORT bool GetFirstMixerEnable(void);
OXV_EXPORT ReturnStatus SetFirstIFSelect(int on);
OXV_EXPORT bool GetFirstIFSelect(void);
OXV_EXPORT ReturnStatus SetLO1OutEnable(int on);
OXV_EXPORT bool GetLO1OutEnable(void);
OXV_EXPORT ReturnStatus SetLO1Power(int on);
OXV_EXPORT bool GetLO1Power(void);
OXV_EXPORT ReturnStatus SetIFPowerMode(int on);
OXV_EXPORT bool GetIFPowerMode(void);
OXV_EXPORT ReturnStatus SetIFPathEnable(int on);
OXV_EXPORT bool GetIFPathEnable(void);
OXV_EXPORT ReturnStatus SetLO2Enable(int on); /* in one register transaction */
OXV_EXPORT bool GetLO2Enable(void);
OXV_EXPORT ReturnStatus SetSecondMixerEnable(int on);
OXV_EXPORT bool GetSecondMixerEnable(void);
OXV_EXPORT ReturnStatus SetIFPathSelect(int on);
OXV_EXPORT bool GetIFPathSelect(void);
OXV_EXPORT ReturnStatus SetLO2LowFreqPowerEnable(int on);
OXV_EXPORT bool GetLO2LowFreqPowerEnable(void);
OXV_EXPORT ReturnStatus SetLO2HighFreqPowerEnable(int on);
OXV_EXPORT bool GetLO2HighFreqPowerEnable(void);
OXV_EXPORT ReturnStatus SetNarrowIFFilterInputSelectNarrow(int on);
OXV_EXPORT bool GetNarrowIFFilterInputSelectNarrow(void);
OXV_EXPORT ReturnStatus SetNarrowIFFilterOutputSelectWide(int on);
OXV_EXPORT bool GetNarrowIFFilterOutputSelectWide(void);
OXV_EXPORT ReturnStatus Set20dBAttenSelect(int on);
OXV_EXPORT bool Get20dBAttenSelect(void);
OXV_EXPORT ReturnStatus SetIF2LowSelect(int on);
OXV_EXPORT bool GetIF2LowSelect(void);
OXV_EXPORT ReturnStatus SetFilterSelect2_4(int on);
OXV_EXPORT bool GetFilterSelect2_4(void);
OXV_EXPORT ReturnStatus SetFilter2_4InSelect2(int on);
OXV_EXPORT bool GetFilter2_4InSelect2(void);
OXV_EXPORT ReturnStatus SetFilter2_4OutSelect4(int on);
OXV_EXPORT bool GetFilter2_4OutSelect4(void);
OXV_EXPORT ReturnStatus SetFilter1_3InSelect3(int on);
OXV_EXPORT bool GetFilter1_3InSelect3(void);
OXV_EXPORT ReturnStatus SetFilter1_3OutSelect1(int on);
OXV_EXPORT bool GetFilter1_3OutSelect1(void);
OXV_EXPORT ReturnStatus SetLO2RFHighbandSelect(int on);
OXV_EXPORT bool GetLO2RFHighbandSelect(void);
OXV_EXPORT ReturnStatus SetLO1RFLowbandSelect(int on);
OXV_EXPORT bool GetLO1RFLowbandSelect(void);
OXV_EXPORT ReturnStatus SetRFLowPathSelect(int on);
OXV_EXPORT bool GetRFLowPathSelect(void);
OXV_EXPORT ReturnStatus SetBridgeSwitchSelect(int on);
OXV_EXPORT bool GetBridgeSwitchSelect(void);
OXV_EXPORT ReturnStatus SetInputSwitchSelect(int on);
OXV_EXPORT bool GetInputSwitchSelect(void);
/* The first LO's output: the balun is bypassed when it is 1. */
OXV_EXPORT ReturnStatus SetLO1BalunBypass(int on);
OXV_EXPORT bool GetLO1BalunBypass(void);
OXV_EXPORT ReturnStatus SetLO2OutHighFreqPathSelect(int on);
OXV_EXPORT bool GetLO2OutHighFreqPathSelect(void);
OXV_EXPORT ReturnStatus SetLO1ClockInHighFreqPathSelect(int on);
OXV_EXPORT bool GetLO1ClockInHighFreqPathSelect(void);
OXV_EXPORT ReturnStatus SetLO1OutFilteredPathSelect(int on);
OXV_EXPORT bool GetLO1OutFilteredPathSelect(void);
OXV_EXPORT ReturnStatus SetLO1OutMFCPathSelect(int on);
OXV_EXPORT bool GetLO1OutMFCPathSelect(void);
OXV_EXPORT ReturnStatus SetLO1Clock2Disable(int on);
OXV_EXPORT bool GetLO1Clock2Disable(void);
OXV_EXPORT ReturnStatus SetNarrowTGLoopBWFilterEnable(int on);
OXV_EXPORT bool GetNarrowTGLoopBWFilterEnable(void);
OXV_EXPORT ReturnStatus SetTGCrossover(int on);
OXV_EXPORT bool GetTGCrossover(void);
OXV_EXPORT ReturnStatus SetMFCIFSW2SelectMFC(int on);
OXV_EXPORT bool GetMFCIFSW2SelectMFC(void);
OXV_EXPORT ReturnStatus Set20dBAttenEnable(int on);
OXV_EXPORT bool Get20dBAttenEnable(void);
OXV_EXPORT ReturnStatus SetMEAmpEnable(int on);
OXV_EXPORT bool GetMEAmpEnable(void);
OXV_EXPORT ReturnStatus SetMEAmpSelect(int on);
OXV_EXPORT bool GetMEAmpSelect(void);
OXV_EXPORT ReturnStatus SetPreampSelect(int on);
OXV_EXPORT bool GetPreampSelect(void);
OXV_EXPORT ReturnStatus SetNrmSourceEnable(int on);
OXV_EXPORT bool GetNrmSourceEnable(void);
OXV_EXPORT ReturnStatus SetNrmSourceSelect(int on);
OXV_EXPORT bool GetNrmSourceSelect(void);
OXV_EXPORT ReturnStatus SetLFPathPowerUp(int on);
OXV_EXPORT bool GetLFPathPowerUp(void);
OXV_EXPORT ReturnStatus SetExtRefSelect(int on);
OXV_EXPORT bool GetExtRefSelect(void);

/* ---- power supplies ---- */
OXV_EXPORT ReturnStatus Set5VEn(int on);
OXV_EXPORT bool Get5VEn(void);
OXV_EXPORT ReturnStatus Set3_3VEn(int on);
OXV_EXPORT bool Get3_3VEn(void);
OXV_EXPORT ReturnStatus Set28VoltOutputEnable(int on);
OXV_EXPORT bool Get28VoltOutputEnable(void);
OXV_EXPORT ReturnStatus Set28VoltPowerEnable(int on);
OXV_EXPORT bool Get28VoltPowerEnable(void);
/* The 28 V power, then the 28 V output. */
OXV_EXPORT ReturnStatus Set28VoltSourceEnable(int on);
OXV_EXPORT bool Get28VoltSourceEnable(void);

/* ---- normalisation source and PRBS generator ---- */
OXV_EXPORT ReturnStatus SetNorm125MHzSelect(int on);
OXV_EXPORT bool GetNorm125MHzSelect(void);
OXV_EXPORT ReturnStatus SetNorm10MHzEnable(int on);
OXV_EXPORT bool GetNorm10MHzEnable(void);
OXV_EXPORT ReturnStatus SetNormPRBSReset(int on);
OXV_EXPORT bool GetNormPRBSReset(void);
OXV_EXPORT ReturnStatus SetPRBSOutputDisable(int on);
OXV_EXPORT bool GetPRBSOutputDisable(void);
OXV_EXPORT ReturnStatus SetPRBSHiResEnable(int on);
OXV_EXPORT bool GetPRBSHiResEnable(void);
OXV_EXPORT ReturnStatus SetPRBSEnable(int on);
OXV_EXPORT bool GetPRBSEnable(void);

/* ---- microwave front end (larger series); selections are the front end's path numbers ---- */
OXV_EXPORT int GetMFCBoardRevision(void);
OXV_EXPORT bool GetMFCHardwarePresent(void);
OXV_EXPORT bool GetMFC18GHzModulePresent(void);
OXV_EXPORT ReturnStatus SetMFCPowerSuppliesEnable(int on);
OXV_EXPORT bool GetMFCPowerSuppliesEnable(void);
OXV_EXPORT ReturnStatus SetMFC10dBEnable(int on);
OXV_EXPORT bool GetMFC10dBEnable(void);
OXV_EXPORT ReturnStatus SetMFC10dBSwitchIn(int on);
OXV_EXPORT bool GetMFC10dBSwitchIn(void);
OXV_EXPORT ReturnStatus SetMFC10dBSwitchOut(int on);
OXV_EXPORT bool GetMFC10dBSwitchOut(void);
OXV_EXPORT ReturnStatus SetMFCHighBandSelect(int on);
OXV_EXPORT bool GetMFCHighBandSelect(void);
OXV_EXPORT ReturnStatus SetMFCPreampEnable(int on);
OXV_EXPORT bool GetMFCPreampEnable(void);
OXV_EXPORT ReturnStatus SetMFCMEAmpEnable(int on);
OXV_EXPORT bool GetMFCMEAmpEnable(void);
OXV_EXPORT ReturnStatus SetMFCLOAmpEnable(int on);
OXV_EXPORT bool GetMFCLOAmpEnable(void);
OXV_EXPORT ReturnStatus SetMFC20dBSwitchEnable(int on);
OXV_EXPORT bool GetMFC20dBSwitchEnable(void);
OXV_EXPORT ReturnStatus SetMFCPreampSwitchEnable(int on);
OXV_EXPORT bool GetMFCPreampSwitchEnable(void);
OXV_EXPORT ReturnStatus SetMFC20dBThruPreampSwitchOut(int32_t path);
OXV_EXPORT int32_t GetMFC20dBThruPreampSwitchOut(void);
OXV_EXPORT ReturnStatus SetMFC20dBThruPreampPath(int32_t path);
OXV_EXPORT int32_t GetMFC20dBThruPreampPath(void);
OXV_EXPORT ReturnStatus SetMfcPreselectorPath(int32_t path);
OXV_EXPORT int32_t GetMfcPreselectorPath(void);
OXV_EXPORT ReturnStatus SetMFCMidEngineAmpFilterBandSelect(int32_t select);
OXV_EXPORT int32_t GetMFCMidEngineAmpFilterBandSelect(void);
OXV_EXPORT ReturnStatus SetMfcLO1BandPath(int32_t inputFilter, int32_t x2Filter);
OXV_EXPORT ReturnStatus SetMfcLO1InputBandPath(int32_t inputFilter);
OXV_EXPORT int32_t GetMfcLO1InputBandPath(void);
OXV_EXPORT ReturnStatus SetMfcLO1X2BandPath(int32_t x2Filter);
OXV_EXPORT int32_t GetMfcLO1X2BandPath(void);
OXV_EXPORT ReturnStatus SetMFCRFAttenuatorLevel(double dB);
OXV_EXPORT double GetMFCRFAttenuatorLevel(void);
OXV_EXPORT ReturnStatus SetMFCLOControlDAC(unsigned value); /* low 16 bits */
OXV_EXPORT unsigned GetMFCLOControlDAC(void);

/* ---- attenuators, gain stages and DACs ---- */
OXV_EXPORT ReturnStatus SetIFGain(double dB);
OXV_EXPORT double GetIFGain(void);
OXV_EXPORT ReturnStatus SetLFGain(double dB);
OXV_EXPORT double GetLFGain(void);
OXV_EXPORT ReturnStatus SetIFAtten(double dB);
OXV_EXPORT double GetIFAtten(void);
OXV_EXPORT ReturnStatus SetRFAtten(double dB);
OXV_EXPORT double GetRFAtten(void);
OXV_EXPORT ReturnStatus SetRFAttenuatorLevel(double dB);
OXV_EXPORT double GetRFAttenuatorLevel(void);
OXV_EXPORT ReturnStatus SetDAC(unsigned value);
OXV_EXPORT unsigned GetDAC(void);

/* ---- reference clock ---- */
OXV_EXPORT ReturnStatus SetRefClkExt(int measure, double frequency);
OXV_EXPORT ReturnStatus SetRefClkInt(void);
OXV_EXPORT bool GetRefClkExt(void);
OXV_EXPORT bool GetRefClkLocked(void);
/* How long the last switch of the frequency reference waited for the reference clock to lock,
   in ms (the time spent trying when it did not lock; 0 before any switch). Without a device
   object: 101 "Not Connected". */
OXV_EXPORT int64_t GetLastElapsedExtRefLockTimeMilliseconds(void);

/* ---- ADC data and sensors ---- */
/* frames x 8178 raw ADC samples of the last record, truncated to 16 bits. */
OXV_EXPORT ReturnStatus DEBUG_GetADCData(int16_t* samples, int frames);
OXV_EXPORT ReturnStatus GetADCSamples(float* samples, int count, uint64_t* timestamp);
/* The data ADC's test-pattern mode (0 off, 5 checkerboard). While a spectrum trace runs, it
 * waits for that trace's end (3004 when the trace applies no step for 10 s). */
OXV_EXPORT ReturnStatus SetADCTestMode(int mode);
/* Gated: the USB controller's debug ADC capture. */
OXV_EXPORT ReturnStatus GetCaptureADCData(int16_t* samples, int count, uint16_t* words, int skipArming, int configure);
OXV_EXPORT double ReadVoltage(int channel);
OXV_EXPORT double GetDiagADC1ScaledValue(int channel);
OXV_EXPORT double GetDiagADC2ScaledValue(int channel);
OXV_EXPORT double GetDiagMFCADC1ScaledValue(int channel);
OXV_EXPORT double GetDiagMFCADC2ScaledValue(int channel);
OXV_EXPORT double GetDiagMFCADC3ScaledValue(int channel);
/* degC; -9999 when the sensor reports nothing, 0.0 when the instrument has no such sensor. */
OXV_EXPORT double GetTempSenseScaledValue(int sensor);
OXV_EXPORT double GetMFCTempSenseScaledValue(int sensor);

/* ---- trigger and IF power ---- */
OXV_EXPORT ReturnStatus SetIFPowerComputation(int on);
OXV_EXPORT bool GetIFPowerComputation(void);
OXV_EXPORT ReturnStatus SetIFPowerTriggerLevelHigh(uint32_t level);
OXV_EXPORT uint32_t GetIFPowerTriggerLevelHigh(void);
OXV_EXPORT ReturnStatus SetIFPowerTriggerLevelLow(uint32_t level);
OXV_EXPORT uint32_t GetIFPowerTriggerLevelLow(void);
OXV_EXPORT uint32_t GetIFPowerLevel(void);
OXV_EXPORT ReturnStatus SetTriggerDelay(uint32_t delay);
OXV_EXPORT uint32_t GetTriggerDelay(void);
OXV_EXPORT ReturnStatus Set1PPsEnable(int on);
OXV_EXPORT bool Get1PPsEnable(void);

/* ---- FPGA registers and device state ---- */
OXV_EXPORT ReturnStatus GetRegisterValue(uint32_t address, uint32_t* value);     /* gated */
OXV_EXPORT ReturnStatus SetRegisterValue(uint32_t address, uint32_t value);      /* gated */
/* Gated; 3012 "Failed to access hardware" when the list cannot be read. */
OXV_EXPORT ReturnStatus GetRegisterValues(uint32_t* addresses, uint32_t* values, int count, int flush);
/* Gated. Devices: 0 FPGA register, 1 data-ADC register (8-bit), 2 battery register and
 * 3 battery-charger register (read only; 8-bit register number); another device gives 302. */
OXV_EXPORT ReturnStatus DeviceGetRegisterValue(int device, uint32_t address, uint32_t* value);
OXV_EXPORT ReturnStatus DeviceSetRegisterValue(int device, uint32_t address, uint32_t value);
OXV_EXPORT uint64_t GetFPGaTimeStamp(void);
OXV_EXPORT uint32_t GetFrameID(void);
OXV_EXPORT bool CheckIfBusyGPIF(void);
OXV_EXPORT bool GetBusyInitOverride(void);
OXV_EXPORT ReturnStatus GetTestItem(uint32_t item, uint32_t* value);
OXV_EXPORT ReturnStatus GetTestItems(uint32_t* items, uint32_t* values, int count);
OXV_EXPORT ReturnStatus SetTestItem(uint32_t item, uint32_t value);
OXV_EXPORT ReturnStatus SetTestItems(uint32_t* items, uint32_t* values, int count);
OXV_EXPORT ReturnStatus ResetRF(void);
OXV_EXPORT ReturnStatus InitializeRF(void);
OXV_EXPORT ReturnStatus DEBUG_Initialize(void);
OXV_EXPORT ReturnStatus SetReadFromHWEnabled(int enable);
OXV_EXPORT bool GetReadFromHWEnabled(void);
OXV_EXPORT ReturnStatus ResetCachedValues(double centerFrequency, double referenceLevel);
OXV_EXPORT ReturnStatus SetReferenceLevelInternal(double referenceLevel);

/* ---- battery (gated; larger series) ---- */
OXV_EXPORT bool IsBatteryPresent(void);
OXV_EXPORT ReturnStatus ReadBatteryChargerRegisterValue(uint32_t reg, uint32_t* value);
OXV_EXPORT ReturnStatus ReadBatteryRegisterValue(uint32_t reg, uint32_t* value);
OXV_EXPORT ReturnStatus ReadBatteryVoltage(double* volts);
OXV_EXPORT ReturnStatus ReadBatteryCurrent(double* amps);
OXV_EXPORT ReturnStatus ReadBatteryRelativeCharge(double* percent);
OXV_EXPORT ReturnStatus ReadBatteryTemperature(double* celsius);
OXV_EXPORT ReturnStatus ReadBatteryInternalStatus(uint32_t* status);

/* ---- USB controller log ---- */
/* Gated. `capacity` at least 100 (else 302, text untouched); without a connection the text
 * reads "Not connected" and the status is 101. */
OXV_EXPORT ReturnStatus GetFX3Log(char* text, int capacity);
/* 1 when the controller counted USB link errors (its log is dumped), else 0. */
OXV_EXPORT int CheckUSBLinkErrors(void);

/* ---- legacy logging and option calls: they do nothing ---- */
OXV_EXPORT void LogMessage(const char* text);
OXV_EXPORT void LogErrorMessage(const char* text);
OXV_EXPORT void GetLogDesc(void);
OXV_EXPORT void GetLogStats(void);
OXV_EXPORT void DumpMemoryLog(void);
OXV_EXPORT void DumpLogData(void);
OXV_EXPORT void SetBypassCalibrationFiles(int on);
OXV_EXPORT int GetBypassCalibrationFiles(void);
OXV_EXPORT bool UsingOverridesLO(void);
OXV_EXPORT void SetMFCSimulation(int on);
OXV_EXPORT bool GetMFCSimulation(void);
OXV_EXPORT void SetMappedLogBit(int bit);
OXV_EXPORT void ClearMappedLogBit(int bit);
OXV_EXPORT bool IsSetMappedLogBit(int bit);
OXV_EXPORT void SetCurrentLogMask(uint32_t mask);
OXV_EXPORT uint32_t GetCurrentLogMask(void);
OXV_EXPORT void SetCurrentOptionMask(uint32_t mask);
OXV_EXPORT uint32_t GetCurrentOptionMask(void);
OXV_EXPORT void MeasureLoggerOverhead(void);
OXV_EXPORT void ResetLog(void);
OXV_EXPORT void SetDefaultLogMask(void);
