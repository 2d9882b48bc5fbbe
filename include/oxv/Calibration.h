/* Calibration entry points: the factory and engineering calibration steps of both series.
 * A production station drives each constant's table in small steps: put the hardware in the
 * state of one calibration point (..._SetHWConfiguration...), ask which signal to apply
 * (..._GetSignalLevel...), measure (CAL_GP_GetAdcAveragePowerRaw), hand a row to the constant
 * (..._Set...Data), store it (..._Save...).
 *
 * Unless marked ungated, every function gives 101 "Not Connected" without a connected
 * instrument, 302 "Parameter Error" for a null pointer, and 9901 "Command is not supported by
 * this instrument." for a step the connected series lacks (marked below "compact series" or
 * "larger series"). A bool passed as int counts by its low byte.
 *
 * Arrays returned through pointer-to-pointer outputs are allocated with malloc and released
 * by the caller with free(); the first int* output of the same call gives their element count
 * (the band tables: CAL_GP_GetNumFreqBands; the RF channel-response frequencies:
 * CAL_RFCR_GetNumRFFreqs). On failure the output pointer is set to NULL.
 *
 * The steps drive the instrument: while a spectrum trace runs, a step (any of them but the
 * warm-up switch, Set_CAL_Warmup) waits for that trace's end and runs between two traces; 3004
 * with nothing done when the trace applies no step for 10 s. A measurement takes one plain
 * record with the device's IQ settings, the stepped list set aside. */
#pragma once

#include "oxv/Types.h"

/* Records of the larger series' calibration steps (opaque here). */
typedef struct VNA_OnePortCal_CalKitInfo VNA_OnePortCal_CalKitInfo;
typedef struct VNA_OnePortCal_HwConfig VNA_OnePortCal_HwConfig;

/* One entry of a VCO tuning table (CAL_LO1VCO_GetTuningTable, CAL_TGVCO_GetTuningTable): the
 * VCO a synthesizer chose at one grid frequency. 3 bytes, no padding. */
typedef struct VcoBandTableEntry {
    uint8_t core;     /* VCO core */
    uint8_t band;     /* VCO band (capacitor code) */
    uint8_t biasCode; /* VCO bias (amplitude) code */
} VcoBandTableEntry;

/* ---- process-wide calibration mode and functions with logic of their own ---- */

/* Ungated. The mode a connection gives its calibration object (false at load); takes effect
 * at the next DEVICE_Connect. */
OXV_EXPORT bool GetCalibMode(void);
OXV_EXPORT void SetCalibMode(bool mode);
/* Ungated (101 without a device object): while set, running does not re-apply the reference
 * level. */
OXV_EXPORT ReturnStatus SetBypassRefLevelBeforeRun(bool bypass);
/* Ungated (101 without a device object): names and versions of the calibration-constant files,
 * into caller buffers (the compact series lists 7 entries of 100 characters each). */
OXV_EXPORT ReturnStatus GetCalibConstantFilesVersion(char** names, char** versions, int* count);
OXV_EXPORT ReturnStatus GetCalibConstantFilesErrorString(char* text, int capacity);
/* Ungated: a gain in dB from the calibration constants (kind 0 to 8); 0.0 for another kind,
 * without a device object, or when the connected series lacks the kind's constant. */
OXV_EXPORT double GetCalGainData(int kind, double setting, double frequency);
/* Ungated (101 without a device object); larger series. */
OXV_EXPORT ReturnStatus CAL_GP_ConfigureNormSource(int configuration);
OXV_EXPORT ReturnStatus CAL_GP_EnablePeakPowerAveraging(int enable);
OXV_EXPORT ReturnStatus CAL_GP_EnablePeakPowerWideSearch(int enable);
/* Compact series: runs calibration test `test` (1 to 18; another number does nothing and gives
 * 0); the other arguments are not used. The tests change the instrument's stored data. */
OXV_EXPORT ReturnStatus TestCalibration(int test, int second, double a, double b);

/* RF signal-path steps by calibration id: 0 and 1 the 1 dB step attenuator, 2 and 3 the 20 dB
 * attenuator, 4 and 5 the 10 dB attenuator (larger series). Another id gives -1 "Not
 * Implemented", with nothing changed. CAL_RFSP_SetHWConfiguration of a known id first sets the
 * reference-level bypass (which stays set). */
OXV_EXPORT ReturnStatus CAL_RFSP_InitData(int id, int ignored, int count, double* frequencies);
OXV_EXPORT ReturnStatus CAL_RFSP_SetHWConfiguration(int id, int step);
OXV_EXPORT ReturnStatus CAL_RFSP_GetSignalLevel(int id, int step, float* level);
OXV_EXPORT ReturnStatus CAL_RFSP_SetData(int id, int row, int count, float* values, double* frequencies);
OXV_EXPORT ReturnStatus CAL_RFSP_GetData(int id, int row, int* count, float** values, double** frequencies,
                                         double** extra);
OXV_EXPORT ReturnStatus CAL_RFSP_SaveData(int id);
OXV_EXPORT ReturnStatus CAL_RFSP_RecallData(int id);

/* First-LO output level without the extended forms' last argument (larger series). */
OXV_EXPORT ReturnStatus CAL_LO1Level_SetOutputPower(double frequency, int level);
OXV_EXPORT ReturnStatus CAL_LO1Level_SaveCalData(int count, double* frequencies, int* levels);
OXV_EXPORT ReturnStatus CAL_LO1Level_GetCalData(int* count, double** frequencies, int** levels);
OXV_EXPORT ReturnStatus CAL_LO1Level_GetOutputLevel(double frequency, int* level);
OXV_EXPORT ReturnStatus CAL_LO1MFCLevel_SetOutputPower(double frequency, int level);
OXV_EXPORT ReturnStatus CAL_LO1MFCLevel_SaveCalData(int count, double* frequencies, int* levels);
OXV_EXPORT ReturnStatus CAL_LO1MFCLevel_GetCalData(int* count, double** frequencies, int** levels);
OXV_EXPORT ReturnStatus CAL_LO1MFCLevel_GetOutputLevel(double frequency, int* level);
OXV_EXPORT ReturnStatus CAL_LO1RefFreq_Export(char* path);
OXV_EXPORT ReturnStatus CAL_LO1RefFreq_Import(char* path);

/* Compact series: subtracts the LF VGA gain of the last LF set-up from a measured power. */
OXV_EXPORT ReturnStatus CalLFSP_AdjustLFGainPower(float* power);
OXV_EXPORT ReturnStatus CalGP_GetAdcAveragePowerRaw(float* power);
/* Zips the calibration files of the instrument's file system into a new archive in the
 * directory `name` and copies its path (3211 "errorBufferLengthTooSmall" when it does not fit
 * with its terminator; nothing copied). */
OXV_EXPORT ReturnStatus CAL_ArchiveFiles(char* name, char* archivePath, int capacity);

/* ---- steps that hand their arguments to the calibration object ---- */
/* General measurement and band tables */
OXV_EXPORT ReturnStatus CAL_GP_GetAdcPeakPowerWithCorrection(float*); /* larger series */
OXV_EXPORT ReturnStatus CAL_GP_GetAdcPeakPower(float*);
OXV_EXPORT ReturnStatus CAL_GP_GetAdcAveragePowerRaw(float*);
OXV_EXPORT ReturnStatus CAL_GP_GetAdcAveragePowerRawWithAmpl(float*, int*, int*);
OXV_EXPORT ReturnStatus CAL_GP_SetAdcAveragePowerNumPoints(int);
OXV_EXPORT ReturnStatus CAL_GP_SetADCOverloadLevel(double, float); /* larger series */
OXV_EXPORT ReturnStatus CAL_GP_GetADCOverloadLevel(double, float*); /* larger series */
OXV_EXPORT ReturnStatus CAL_GP_SetTestVersion(char*); /* larger series */
OXV_EXPORT ReturnStatus Get_CAL_Warmup(bool*);
OXV_EXPORT ReturnStatus Set_CAL_Warmup(int);
OXV_EXPORT ReturnStatus CAL_GP_SelectSignalPath(int);
OXV_EXPORT ReturnStatus CAL_GP_MFC_CSOWriteCalData(const char*); /* larger series */
OXV_EXPORT ReturnStatus CAL_CopyMFCAdjustData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_GP_GetNumFreqBands(int*); /* larger series */
OXV_EXPORT ReturnStatus CAL_GP_GetFreqBandTable(double**); /* larger series */
OXV_EXPORT ReturnStatus CAL_GP_GetUserFreqBandTable(double**); /* larger series */
OXV_EXPORT ReturnStatus CAL_GP_GetAdjustFreqBandTable(double**); /* larger series */
OXV_EXPORT ReturnStatus CalGP_GetAdcAveragePowerRawWithAmpl(float*, int*, int*);
OXV_EXPORT ReturnStatus CalGP_SetAdcAveragePowerNumPoints(int);
OXV_EXPORT ReturnStatus CalGP_SelectSignalPath(int);

/* VNA one-port calibration */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_InitCalData(int, int, double*, VNA_OnePortCal_CalKitInfo*); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_MeasureStandard(int, int); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_GetHWConfiguration(VNA_OnePortCal_HwConfig*, int); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_SetHWConfiguration(int); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_SetCalData(int, int, int, double*, double*, double*); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_GetCalData(int, int, int*, double**, double**, double**); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_GetCalFreqs(int*, double**); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_GetStandardCalData(int, int, int*, double**, double**, double**, double**); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_SaveCalData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_RecallCalData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_SetFrequency(double); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_MeasureReflectionCoefficient(double*, double*); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_GPTestStep(int, double, double, double, double); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_GetNumFreq_Test(int, int*); /* larger series */
OXV_EXPORT ReturnStatus CAL_VNA_OnePort_GetCalibKitInfo(VNA_OnePortCal_CalKitInfo*); /* larger series */

/* Reference oscillator */
OXV_EXPORT ReturnStatus CAL_ReferenceOscillator_SetDacSetting(unsigned int);
OXV_EXPORT ReturnStatus CAL_ReferenceOscillator_GetDacSetting(unsigned int*);
OXV_EXPORT ReturnStatus CAL_ReferenceOscillator_SaveDacSetting(void);
OXV_EXPORT ReturnStatus CAL_ReferenceOscillator_RecallDacSetting(void);
OXV_EXPORT ReturnStatus CalReferenceOscillator_CalibrateDacSetting(unsigned int*); /* compact series */
OXV_EXPORT ReturnStatus CalReferenceOscillator_SetDacSetting(unsigned int);
OXV_EXPORT ReturnStatus CalReferenceOscillator_GetDacSetting(unsigned int*);
OXV_EXPORT ReturnStatus CalReferenceOscillator_GetTemperature(double*); /* compact series */
OXV_EXPORT ReturnStatus CalReferenceOscillator_SaveDacSetting(void);
OXV_EXPORT ReturnStatus CalReferenceOscillator_RecallDacSetting(void);

/* VCO tuning tables. GetTuningTable: *count holds on entry the number of entries the array
 * has room for and on return the number of entries of the table (a derived LO1 table has 5361,
 * or 10201 with the microwave front end; a tracking-generator table 3801; a table read from
 * flash may differ). A table larger than the room gives 302 "Parameter Error" with nothing
 * copied and *count set to the entries needed, so a first call with *count = 0 sizes the array. */
OXV_EXPORT ReturnStatus CAL_LO1VCO_DeriveTuningTable(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1VCO_GetTuningTable(int*, VcoBandTableEntry*); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1VCO_SaveTuningTable(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1VCO_RecallTuningTable(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGVCO_DeriveTuningTable(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGVCO_GetTuningTable(int*, VcoBandTableEntry*); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGVCO_SaveTuningTable(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGVCO_RecallTuningTable(void); /* larger series */

/* LF signal path */
OXV_EXPORT ReturnStatus CAL_LFSP_InitData(int, int, int, int, double*); /* larger series */
OXV_EXPORT ReturnStatus CAL_LFSP_SetHWConfiguration(int, int); /* larger series */
OXV_EXPORT ReturnStatus CAL_LFSP_GetSignalLevel(int, int, float*); /* larger series */
OXV_EXPORT ReturnStatus CAL_LFSP_SetData(int, int, int, float*, double*); /* larger series */
OXV_EXPORT ReturnStatus CAL_LFSP_GetData(int, int, int*, float**, double**, double**); /* larger series */
OXV_EXPORT ReturnStatus CAL_LFSP_SaveData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_LFSP_RecallData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_LFSP_AdjustLFGainPower(int, float*);
OXV_EXPORT ReturnStatus CalLFSP_InitLFVgaData(int, int, int*, int, double*); /* compact series */
OXV_EXPORT ReturnStatus CalLFSP_SetHWConfigurationForLFVgaCal(int); /* compact series */
OXV_EXPORT ReturnStatus CalLFSP_GetSignalLevelForLFVgaCal(int, float*); /* compact series */
OXV_EXPORT ReturnStatus CalLFSP_SetLFVgaLevelData(int, float*); /* compact series */
OXV_EXPORT ReturnStatus CalLFSP_SetLFVgaLevelDataByFreq(int, int, float*); /* compact series */
OXV_EXPORT ReturnStatus CalLFSP_GetLFVgaLevelData(int*, float**); /* compact series */
OXV_EXPORT ReturnStatus CalLFSP_GetLFVgaLevelDataByFreqVgaIdList(int*, int**); /* compact series */
OXV_EXPORT ReturnStatus CalLFSP_GetLFVgaLevelDataByFreq(int, int*, float**, double**); /* compact series */
OXV_EXPORT ReturnStatus CalLFSP_SaveLFVgaData(void); /* compact series */
OXV_EXPORT ReturnStatus CalLFSP_RecallLFVgaData(void); /* compact series */

/* RF signal path of the compact series (IF VGA, RF attenuator, RF gain) */
OXV_EXPORT ReturnStatus CalRFSP_SetHWConfigurationForIFVgaCal(int); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_GetSignalLevelForIFVgaCal(int, float*); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_InitIFVgaData(int); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_SetIFVgaData(int, float*); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_GetIFVgaData(int*, float**); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_SaveIFVgaData(void); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_RecallIFVgaData(void); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_SetHWConfigurationForRFAttenuatorCal(int); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_GetSignalLevelForRFAttenuatorCal(int, float*); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_InitRFAttenuatorData(int, double*); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_SetRFAttenuatorData(int, int, float*); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_GetRFAttenuatorData(int, int*, float**, double**); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_SaveRFAttenuatorData(void); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_RecallRFAttenuatorData(void); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_SetHWConfigurationForRFGainCal(int); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_GetSignalLevelForRFGainCal(int, float*); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_InitRFGainData(int, double*); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_AdjustRFGainPower(float*); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_SetRFGainData(int, int, float*); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_GetRFGainData(int, int*, float**, double**); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_SaveRFGainData(void); /* compact series */
OXV_EXPORT ReturnStatus CalRFSP_RecallRFGainData(void); /* compact series */

/* IF gain and IF attenuator normalisation of the larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm_IFVGA_Calibrate(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm_IFVGA_Normalize(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPIFVGANorm_GetCalData(int*, float**); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSP_SaveData_IFVGA(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSP_RecallData_IFVGA(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm_IFAtten_Calibrate(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm_IFAtten_Normalize(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPIFAttenNorm_GetCalData(int*, float**); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSP_SaveData_IFAtten(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSP_RecallData_IFAtten(void); /* larger series */

/* IF and RF channel response */
OXV_EXPORT ReturnStatus CAL_IFCR_InitChRespData(int, int);
OXV_EXPORT ReturnStatus CAL_IFCR_SetHWConfiguration(int); /* larger series */
OXV_EXPORT ReturnStatus CAL_IFCR_SetChRespData(int, double, double, double, int, float*);
OXV_EXPORT ReturnStatus CAL_IFCR_GetChRespData(int, double*, double*, double*, int*, float**, double*, bool*);
OXV_EXPORT ReturnStatus CAL_IFCR_SaveChRespData(void);
OXV_EXPORT ReturnStatus CAL_IFCR_RecallChRespData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFCR_GetNumRFFreqs(int*); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFCR_GetRFFreqs(double**); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFCR_InitRFChRespData(int, int, double*, int, double*); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFCR_SetRFChRespData(int, int, float*); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFCR_SaveChRespData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFCR_RecallChRespData(void); /* larger series */
OXV_EXPORT ReturnStatus CalIFCR_InitChRespData(int, int);
OXV_EXPORT ReturnStatus CalIFCR_SetChRespData(int, double, double, double, int, float*);
OXV_EXPORT ReturnStatus CalIFCR_GetChRespData(int, double*, double*, double*, int*, float**, double*, bool*);
OXV_EXPORT ReturnStatus CalIFCR_SaveChRespData(void);
OXV_EXPORT ReturnStatus CalIFCR_Recall_ChRespData(void); /* larger series */

/* Tracking-generator flatness */
OXV_EXPORT ReturnStatus CAL_TGFlat_InitCalData(int, double*); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_SetHWConfiguration(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_GetCalData(int*, double**, int**, int**, int**, float*); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_SetCalData(int, double*, int*, int*, int*, float); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_GetAttenData(int, int*, int**); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_SetAttenData(int, int, int*); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_SaveCalData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_RecallCalData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_SetDAC(unsigned short); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_SetOutputPower(int); /* larger series */
OXV_EXPORT ReturnStatus CAL_TGFlat_SetAttenuator(int); /* larger series */

/* First-LO output level and reference frequency */
OXV_EXPORT ReturnStatus CAL_LO1Level_SetOutputPowerEx(double, int, int); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1Level_SaveCalDataEx(int, double*, int*, int*); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1Level_GetCalDataEx(int*, double**, int**, int**); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1Level_GetOutputLevelEx(double, int*, int*); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1Level_ForceMinPowerLevelAndUpdateCalibrationFile(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1MFCLevel_SetOutputPowerEx(double, int, int); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1MFCLevel_SaveCalDataEx(int, double*, int*, int*); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1MFCLevel_GetCalDataEx(int*, double**, int**, int**); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1MFCLevel_GetOutputLevelEx(double, int*, int*); /* larger series */
OXV_EXPORT ReturnStatus CAL_LO1RefFreq_GetNumFreqPoints(int*); /* larger series */

/* Normalisations of the larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm200_InitCalData(int); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm200_SetHWConfiguration(int, int); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm200_GetSignalLevel(float*); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm200_SetCalData(int, double, float, float, float); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm200_GetCalData(int, double*, float*, float*, float*); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm200_SaveCalData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm200_RecallCalData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm200_Normalize(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_PRBSNorm200_Calibrate(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_PRBSNorm200_GetCalData(int, int*, double**, float**, float**); /* larger series */
OXV_EXPORT ReturnStatus CAL_PRBSNorm200_SaveCalData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_PRBSNorm200_RecallCalData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_PRBSNorm200_Normalize(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_HighPhase200_Calibrate(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_HighPhase200_SetCenterFreq(double); /* larger series */
OXV_EXPORT ReturnStatus CAL_HighPhase200_GetCalData(int, int*, double**, float**, float**); /* larger series */
OXV_EXPORT ReturnStatus CAL_HighPhase200_SaveCalData(void); /* larger series */
OXV_EXPORT ReturnStatus CAL_HighPhase200_RecallCalData(void); /* larger series */

/* Normalisations of the compact series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm100_Calibrate(void); /* compact series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm100_GetCalData(int, int*, double**, float**); /* compact series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm100_SaveCalData(void); /* compact series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm100_RecallCalData(void); /* compact series */
OXV_EXPORT ReturnStatus CAL_RFSPNorm100_Normalize(void); /* compact series */
OXV_EXPORT ReturnStatus CAL_IFCRNorm100_Calibrate(void); /* compact series */
OXV_EXPORT ReturnStatus CAL_IFCRNorm100_GetCalData(int, int*, double**, float**); /* compact series */
OXV_EXPORT ReturnStatus CAL_IFCRNorm100_SaveCalData(void); /* compact series */
OXV_EXPORT ReturnStatus CAL_IFCRNorm100_RecallCalData(void); /* compact series */
OXV_EXPORT ReturnStatus CAL_IFCRNorm100_Normalize(void); /* compact series */
