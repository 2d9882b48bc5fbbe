/*
 * Expands a macro passed in as X once per row, so that one list can yield several sets of code; on
 * its own it defines no function. A row ties a C name to an operation, and its types do two jobs:
 * they tell overloads apart and they fix how each argument is converted.
 * CalGP_GetAdcAveragePowerRaw, for example, stands with (float*) in one row and with (float*,
 * int*, int*) in others. Several C names may share an operation, as CAL_GP_SelectSignalPath and
 * CalGP_SelectSignalPath do, so the first column identifies a row and the second does not.
 */
#pragma once

// The calibration entry points that only pass their arguments on: one row per exported
// function, X(C name, CalibrationBase operation, the operation's parameter types). The exported
// definitions (Calibration.cpp) and the mapping test are generated from it; the public header
// declares the same functions with the C forms of the types (CalibrationPassThrough.h).
//
// Every row is gated (101 "Not Connected"), answers 302 for a null pointer, and returns the
// operation's status; an operation the connected product lacks answers 9901 from the base.

#include "interfaces/CalibrationBase.h"

// Parentheses keep a type list one macro argument despite its commas; OXV_CAL_PARAMS and
// OXV_CAL_ARGS unpack at most 8 types, which CAL_IFCR_GetChRespData uses up. Where a row hands out
// arrays (T** or T*&), its first int* or int& sizes them all: in CAL_PRBSNorm200_GetCalData the
// leading int is skipped and the int* counts. A row with arrays but no such output needs both
// SeparateCount and kHasSeparateCount specialised, or the count stays 0 and the caller gets null.
// Nothing separates the rows, so X must supply its own punctuation. Headings need block comments:
// after line splicing, // would swallow every later row.
#define OXV_CALIBRATION_PASS_THROUGHS(X) \
    /* General measurement and band tables */ \
    X(CAL_GP_GetAdcPeakPowerWithCorrection, CalGP_GetAdcPeakPowerWithCorrection, (float*)) \
    X(CAL_GP_GetAdcPeakPower, CalGP_GetAdcPeakPower, (float*)) \
    X(CAL_GP_GetAdcAveragePowerRaw, CalGP_GetAdcAveragePowerRaw, (float*)) \
    X(CAL_GP_GetAdcAveragePowerRawWithAmpl, CalGP_GetAdcAveragePowerRaw, (float*, int*, int*)) \
    X(CAL_GP_SetAdcAveragePowerNumPoints, CalGP_SetAdcAveragePowerNumPoints, (int)) \
    X(CAL_GP_SetADCOverloadLevel, CalGP_SetADCOverloadLevel, (double, float)) \
    X(CAL_GP_GetADCOverloadLevel, CalGP_GetADCOverloadLevel, (double, float*)) \
    X(CAL_GP_SetTestVersion, CAL_GP_SetTestVersion, (char*)) \
    X(Get_CAL_Warmup, Get_Cal_Warmup, (bool*)) \
    X(Set_CAL_Warmup, Set_Cal_Warmup, (bool)) \
    X(CAL_GP_SelectSignalPath, CalGP_SelectSignalPath, (int)) \
    X(CAL_GP_MFC_CSOWriteCalData, CalGP_MFC_CSOWriteCalData, (const char*)) \
    X(CAL_CopyMFCAdjustData, CalGP_MFC_CSOConvertCalData, ()) \
    X(CAL_GP_GetNumFreqBands, CalGP_GetNumFreqBands, (int*)) \
    X(CAL_GP_GetFreqBandTable, CalGP_GetFreqBandTable, (double**)) \
    X(CAL_GP_GetUserFreqBandTable, CalGP_GetUserFreqBandTable, (double**)) \
    X(CAL_GP_GetAdjustFreqBandTable, CalGP_GetAdjustFreqBandTable, (double**)) \
    X(CalGP_GetAdcAveragePowerRawWithAmpl, CalGP_GetAdcAveragePowerRaw, (float*, int*, int*)) \
    X(CalGP_SetAdcAveragePowerNumPoints, CalGP_SetAdcAveragePowerNumPoints, (int)) \
    X(CalGP_SelectSignalPath, CalGP_SelectSignalPath, (int)) \
    /* VNA one-port calibration */ \
    X(CAL_VNA_OnePort_InitCalData, CAL_VNA_OnePort_InitCalData, (int, int, double*, OXV_API::VNA_OnePortCal_CalKitInfo&)) \
    X(CAL_VNA_OnePort_MeasureStandard, CAL_VNA_OnePort_MeasureStandard, (OXV_API::VNASrcPowerLevel, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID)) \
    X(CAL_VNA_OnePort_GetHWConfiguration, CAL_VNA_OnePort_GetHWConfiguration, (OXV_API::VNA_OnePortCal_HwConfig&, OXV_API::VNASrcPowerLevel)) \
    X(CAL_VNA_OnePort_SetHWConfiguration, CAL_VNA_OnePort_SetHWConfiguration, (OXV_API::VNASrcPowerLevel)) \
    X(CAL_VNA_OnePort_SetCalData, CAL_VNA_OnePort_SetCalData, (OXV_API::VNASrcPowerLevel, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID, int, double*, double*, double*)) \
    X(CAL_VNA_OnePort_GetCalData, CAL_VNA_OnePort_GetCalData, (OXV_API::VNASrcPowerLevel, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID, int&, double*&, double*&, double*&)) \
    X(CAL_VNA_OnePort_GetCalFreqs, CAL_VNA_OnePort_GetCalFreqs, (int*, double**)) \
    X(CAL_VNA_OnePort_GetStandardCalData, CAL_VNA_OnePort_GetStandardCalData, (OXV_API::VNASrcPowerLevel, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID, int*, double**, double**, double**, double**)) \
    X(CAL_VNA_OnePort_SaveCalData, CAL_VNA_OnePort_SaveCalData, ()) \
    X(CAL_VNA_OnePort_RecallCalData, CAL_VNA_OnePort_RecallCalData, ()) \
    X(CAL_VNA_OnePort_SetFrequency, CAL_VNA_OnePort_SetFrequency, (double)) \
    X(CAL_VNA_OnePort_MeasureReflectionCoefficient, CAL_VNA_OnePort_MeasureReflectionCoefficient, (double*, double*)) \
    X(CAL_VNA_OnePort_GPTestStep, CAL_VNA_OnePort_GPTestStep, (OXV_API::VNATestType, double, double, double, double)) \
    X(CAL_VNA_OnePort_GetNumFreq_Test, CAL_VNA_OnePort_GetNumFreq_Test, (bool, int&)) \
    X(CAL_VNA_OnePort_GetCalibKitInfo, CAL_VNA_OnePort_GetCalibKitInfo, (OXV_API::VNA_OnePortCal_CalKitInfo&)) \
    /* Reference oscillator */ \
    X(CAL_ReferenceOscillator_SetDacSetting, ReferenceOscillatorSetDacSetting, (unsigned int)) \
    X(CAL_ReferenceOscillator_GetDacSetting, ReferenceOscillatorGetDacSetting, (unsigned int*)) \
    X(CAL_ReferenceOscillator_SaveDacSetting, ReferenceOscillatorSaveDacSetting, ()) \
    X(CAL_ReferenceOscillator_RecallDacSetting, ReferenceOscillatorRecallDacSetting, ()) \
    X(CalReferenceOscillator_CalibrateDacSetting, ReferenceOscillatorCalibrateDacSetting, (unsigned int*)) \
    X(CalReferenceOscillator_SetDacSetting, ReferenceOscillatorSetDacSetting, (unsigned int)) \
    X(CalReferenceOscillator_GetDacSetting, ReferenceOscillatorGetDacSetting, (unsigned int*)) \
    X(CalReferenceOscillator_GetTemperature, ReferenceOscillatorGetTemperature, (double*)) \
    X(CalReferenceOscillator_SaveDacSetting, ReferenceOscillatorSaveDacSetting, ()) \
    X(CalReferenceOscillator_RecallDacSetting, ReferenceOscillatorRecallDacSetting, ()) \
    /* VCO tuning tables */ \
    X(CAL_LO1VCO_DeriveTuningTable, CAL_LO1VCO_DeriveTuningTable, ()) \
    X(CAL_LO1VCO_GetTuningTable, CAL_LO1VCO_GetTuningTable, (int&, OXV_API::VcoBandTableEntry*)) \
    X(CAL_LO1VCO_SaveTuningTable, CAL_LO1VCO_SaveTuningTable, ()) \
    X(CAL_LO1VCO_RecallTuningTable, CAL_LO1VCO_RecallTuningTable, ()) \
    X(CAL_TGVCO_DeriveTuningTable, CAL_TGVCO_DeriveTuningTable, ()) \
    X(CAL_TGVCO_GetTuningTable, CAL_TGVCO_GetTuningTable, (int&, OXV_API::VcoBandTableEntry*)) \
    X(CAL_TGVCO_SaveTuningTable, CAL_TGVCO_SaveTuningTable, ()) \
    X(CAL_TGVCO_RecallTuningTable, CAL_TGVCO_RecallTuningTable, ()) \
    /* LF signal path */ \
    X(CAL_LFSP_InitData, CalLFSP_InitData, (OXV_API::LFSPCALID, bool, int, int, double*)) \
    X(CAL_LFSP_SetHWConfiguration, CalLFSP_SetHWConfiguration, (OXV_API::LFSPCALID, int)) \
    X(CAL_LFSP_GetSignalLevel, CalLFSP_GetSignalLevel, (OXV_API::LFSPCALID, int, float*)) \
    X(CAL_LFSP_SetData, CalLFSP_SetData, (OXV_API::LFSPCALID, int, int, float*, double*)) \
    X(CAL_LFSP_GetData, CalLFSP_GetData, (OXV_API::LFSPCALID, int, int*, float**, double**, double**)) \
    X(CAL_LFSP_SaveData, CalLFSP_SaveData, ()) \
    X(CAL_LFSP_RecallData, CalLFSP_RecallData, ()) \
    X(CAL_LFSP_AdjustLFGainPower, CalLFSP_AdjustLFGainPower, (bool, float*)) \
    X(CalLFSP_InitLFVgaData, CalLFSP_InitLFVgaData, (int, int, int*, int, double*)) \
    X(CalLFSP_SetHWConfigurationForLFVgaCal, CalLFSP_SetHWConfigurationForLFVgaCal, (int)) \
    X(CalLFSP_GetSignalLevelForLFVgaCal, CalLFSP_GetSignalLevelForLFVgaCal, (int, float*)) \
    X(CalLFSP_SetLFVgaLevelData, CalLFSP_SetLFVgaLevelData, (int, float*)) \
    X(CalLFSP_SetLFVgaLevelDataByFreq, CalLFSP_SetLFVgaLevelDataByFreq, (int, int, float*)) \
    X(CalLFSP_GetLFVgaLevelData, CalLFSP_GetLFVgaLevelData, (int*, float**)) \
    X(CalLFSP_GetLFVgaLevelDataByFreqVgaIdList, CalLFSP_GetLFVgaLevelDataByFreqVgaIdList, (int*, int**)) \
    X(CalLFSP_GetLFVgaLevelDataByFreq, CalLFSP_GetLFVgaLevelDataByFreq, (int, int*, float**, double**)) \
    X(CalLFSP_SaveLFVgaData, CalLFSP_SaveLFVgaData, ()) \
    X(CalLFSP_RecallLFVgaData, CalLFSP_RecallLFVgaData, ()) \
    /* RF signal path of the compact series (IF VGA, RF attenuator, RF gain) */ \
    X(CalRFSP_SetHWConfigurationForIFVgaCal, CalRFSP_SetHWConfigurationForIFVgaCal, (int)) \
    X(CalRFSP_GetSignalLevelForIFVgaCal, CalRFSP_GetSignalLevelForIFVgaCal, (int, float*)) \
    X(CalRFSP_InitIFVgaData, CalRFSP_InitIFVgaData, (int)) \
    X(CalRFSP_SetIFVgaData, CalRFSP_SetIFVgaData, (int, float*)) \
    X(CalRFSP_GetIFVgaData, CalRFSP_GetIFVgaData, (int*, float**)) \
    X(CalRFSP_SaveIFVgaData, CalRFSP_SaveIFVgaData, ()) \
    X(CalRFSP_RecallIFVgaData, CalRFSP_RecallIFVgaData, ()) \
    X(CalRFSP_SetHWConfigurationForRFAttenuatorCal, CalRFSP_SetHWConfigurationForRFAttenuatorCal, (int)) \
    X(CalRFSP_GetSignalLevelForRFAttenuatorCal, CalRFSP_GetSignalLevelForRFAttenuatorCal, (int, float*)) \
    X(CalRFSP_InitRFAttenuatorData, CalRFSP_InitRFAttenuatorData, (int, double*)) \
    X(CalRFSP_SetRFAttenuatorData, CalRFSP_SetRFAttenuatorData, (int, int, float*)) \
    X(CalRFSP_GetRFAttenuatorData, CalRFSP_GetRFAttenuatorData, (int, int*, float**, double**)) \
    X(CalRFSP_SaveRFAttenuatorData, CalRFSP_SaveRFAttenuatorData, ()) \
    X(CalRFSP_RecallRFAttenuatorData, CalRFSP_RecallRFAttenuatorData, ()) \
    X(CalRFSP_SetHWConfigurationForRFGainCal, CalRFSP_SetHWConfigurationForRFGainCal, (int)) \
    X(CalRFSP_GetSignalLevelForRFGainCal, CalRFSP_GetSignalLevelForRFGainCal, (int, float*)) \
    X(CalRFSP_InitRFGainData, CalRFSP_InitRFGainData, (int, double*)) \
    X(CalRFSP_AdjustRFGainPower, CalRFSP_AdjustRFGainPower, (float*)) \
    X(CalRFSP_SetRFGainData, CalRFSP_SetRFGainData, (int, int, float*)) \
    X(CalRFSP_GetRFGainData, CalRFSP_GetRFGainData, (int, int*, float**, double**)) \
    X(CalRFSP_SaveRFGainData, CalRFSP_SaveRFGainData, ()) \
    X(CalRFSP_RecallRFGainData, CalRFSP_RecallRFGainData, ()) \
    /* IF gain and IF attenuator normalisation of the larger series */ \
    X(CAL_RFSPNorm_IFVGA_Calibrate, CalRFSPIFVgaNorm_Calibrate, ()) \
    X(CAL_RFSPNorm_IFVGA_Normalize, CalRFSPIFVgaNorm_Normalize, ()) \
    X(CAL_RFSPIFVGANorm_GetCalData, CalRFSPIFVgaNorm_GetCalData, (int*, float**)) \
    X(CAL_RFSP_SaveData_IFVGA, CalRFSPIFVgaNorm_SaveCalData, ()) \
    X(CAL_RFSP_RecallData_IFVGA, CalRFSPIFVgaNorm_RecallCalData, ()) \
    X(CAL_RFSPNorm_IFAtten_Calibrate, CalRFSPIFAttenNorm_Calibrate, ()) \
    X(CAL_RFSPNorm_IFAtten_Normalize, CalRFSPIFAttenNorm_Normalize, ()) \
    X(CAL_RFSPIFAttenNorm_GetCalData, CalRFSPIFAttenNorm_GetCalData, (int*, float**)) \
    X(CAL_RFSP_SaveData_IFAtten, CalRFSPIFAttenNorm_SaveCalData, ()) \
    X(CAL_RFSP_RecallData_IFAtten, CalRFSPIFAttenNorm_RecallCalData, ()) \
    /* IF and RF channel response */ \
    X(CAL_IFCR_InitChRespData, CalIFCR_InitChRespData, (int, int)) \
    X(CAL_IFCR_SetHWConfiguration, CalIFCR_SetHWConfiguration, (int)) \
    X(CAL_IFCR_SetChRespData, CalIFCR_SetChRespData, (int, double, double, double, int, float*)) \
    X(CAL_IFCR_GetChRespData, CalIFCR_GetChRespData, (int, double*, double*, double*, int*, float**, double*, bool*)) \
    X(CAL_IFCR_SaveChRespData, CalIFCR_SaveChRespData, ()) \
    X(CAL_IFCR_RecallChRespData, CalIFCR_RecallChRespData, ()) \
    X(CAL_RFCR_GetNumRFFreqs, CalRFCR_GetNumRFFreqs, (int*)) \
    X(CAL_RFCR_GetRFFreqs, CalRFCR_GetRFFreqs, (double**)) \
    X(CAL_RFCR_InitRFChRespData, CalRFCR_InitRFChRespData, (bool, int, double*, int, double*)) \
    X(CAL_RFCR_SetRFChRespData, CalRFCR_SetRFChRespData, (int, int, float*)) \
    X(CAL_RFCR_SaveChRespData, CalRFCR_SaveChRespData, ()) \
    X(CAL_RFCR_RecallChRespData, CalRFCR_RecallChRespData, ()) \
    X(CalIFCR_InitChRespData, CalIFCR_InitChRespData, (int, int)) \
    X(CalIFCR_SetChRespData, CalIFCR_SetChRespData, (int, double, double, double, int, float*)) \
    X(CalIFCR_GetChRespData, CalIFCR_GetChRespData, (int, double*, double*, double*, int*, float**, double*, bool*)) \
    X(CalIFCR_SaveChRespData, CalIFCR_SaveChRespData, ()) \
    X(CalIFCR_Recall_ChRespData, CalIFCR_RecallChRespData, ()) \
    /* Tracking-generator flatness */ \
    X(CAL_TGFlat_InitCalData, CalTGFlat_InitCalData, (int, double*)) \
    X(CAL_TGFlat_SetHWConfiguration, CalTGFlat_SetHWConfiguration, ()) \
    X(CAL_TGFlat_GetCalData, CalTGFlat_GetCalData, (int*, double**, int**, int**, int**, float*)) \
    X(CAL_TGFlat_SetCalData, CalTGFlat_SetCalData, (int, double*, int*, int*, int*, float)) \
    X(CAL_TGFlat_GetAttenData, CalTGFlat_GetAttenData, (OXV_API::TGCALID, int*, int**)) \
    X(CAL_TGFlat_SetAttenData, CalTGFlat_SetAttenData, (OXV_API::TGCALID, int, int*)) \
    X(CAL_TGFlat_SaveCalData, CalTGFlat_SaveCalData, ()) \
    X(CAL_TGFlat_RecallCalData, CalTGFlat_RecallCalData, ()) \
    X(CAL_TGFlat_SetDAC, CalTGFlat_SetDAC, (unsigned short)) \
    X(CAL_TGFlat_SetOutputPower, CalTGFlat_SetOutputPower, (int)) \
    X(CAL_TGFlat_SetAttenuator, CalTGFlat_SetAttenuator, (int)) \
    /* First-LO output level and reference frequency */ \
    X(CAL_LO1Level_SetOutputPowerEx, CalLO1Level_SetOutputPower, (double, int, int)) \
    X(CAL_LO1Level_SaveCalDataEx, CalLO1Level_SaveCalData, (int, double*, int*, int*)) \
    X(CAL_LO1Level_GetCalDataEx, CalLO1Level_GetCalData, (int*, double**, int**, int**)) \
    X(CAL_LO1Level_GetOutputLevelEx, CalLO1Level_GetOutputLevel, (double, int&, int&)) \
    X(CAL_LO1Level_ForceMinPowerLevelAndUpdateCalibrationFile, CalLO1Level_ForceMinPowerLevelAndUpdateCalibrationFile, ()) \
    X(CAL_LO1MFCLevel_SetOutputPowerEx, CalLO1MFCLevel_SetOutputPower, (double, int, int)) \
    X(CAL_LO1MFCLevel_SaveCalDataEx, CalLO1MFCLevel_SaveCalData, (int, double*, int*, int*)) \
    X(CAL_LO1MFCLevel_GetCalDataEx, CalLO1MFCLevel_GetCalData, (int*, double**, int**, int**)) \
    X(CAL_LO1MFCLevel_GetOutputLevelEx, CalLO1MFCLevel_GetOutputLevel, (double, int&, int&)) \
    X(CAL_LO1RefFreq_GetNumFreqPoints, CalLO1RefFreq_GetNumFreqPoints, (int&)) \
    /* Normalisations of the larger series */ \
    X(CAL_RFSPNorm200_InitCalData, CalRFSPGainNorm200_InitCalData, (int)) \
    X(CAL_RFSPNorm200_SetHWConfiguration, CalRFSPGainNorm200_SetHWConfiguration, (bool, bool)) \
    X(CAL_RFSPNorm200_GetSignalLevel, CalRFSPGainNorm200_GetSignalLevel, (float*)) \
    X(CAL_RFSPNorm200_SetCalData, CalRFSPGainNorm200_SetCalData, (int, double, float, float, float)) \
    X(CAL_RFSPNorm200_GetCalData, CalRFSPGainNorm200_GetCalData, (int, double*, float*, float*, float*)) \
    X(CAL_RFSPNorm200_SaveCalData, CalRFSPGainNorm200_SaveCalData, ()) \
    X(CAL_RFSPNorm200_RecallCalData, CalRFSPGainNorm200_RecallCalData, ()) \
    X(CAL_RFSPNorm200_Normalize, CalRFSPGainNorm200_Normalize, ()) \
    X(CAL_PRBSNorm200_Calibrate, CalPRBSNorm200_Calibrate, ()) \
    X(CAL_PRBSNorm200_GetCalData, CalPRBSNorm200_GetCalData, (int, int*, double**, float**, float**)) \
    X(CAL_PRBSNorm200_SaveCalData, CalPRBSNorm200_SaveCalData, ()) \
    X(CAL_PRBSNorm200_RecallCalData, CalPRBSNorm200_RecallCalData, ()) \
    X(CAL_PRBSNorm200_Normalize, CalPRBSNorm200_Normalize, ()) \
    X(CAL_HighPhase200_Calibrate, CalHighPhase200_Calibrate, ()) \
    X(CAL_HighPhase200_SetCenterFreq, CalHighPhase200_SetCenterFreq, (double)) \
    X(CAL_HighPhase200_GetCalData, CalHighPhase200_GetCalData, (int, int*, double**, float**, float**)) \
    X(CAL_HighPhase200_SaveCalData, CalHighPhase200_SaveCalData, ()) \
    X(CAL_HighPhase200_RecallCalData, CalHighPhase200_RecallCalData, ()) \
    /* Normalisations of the compact series */ \
    X(CAL_RFSPNorm100_Calibrate, CalRFSPGainNorm100_Calibrate, ()) \
    X(CAL_RFSPNorm100_GetCalData, CalRFSPGainNorm100_GetCalData, (int, int*, double**, float**)) \
    X(CAL_RFSPNorm100_SaveCalData, CalRFSPGainNorm100_SaveCalData, ()) \
    X(CAL_RFSPNorm100_RecallCalData, CalRFSPGainNorm100_RecallCalData, ()) \
    X(CAL_RFSPNorm100_Normalize, CalRFSPGainNorm100_Normalize, ()) \
    X(CAL_IFCRNorm100_Calibrate, CalIFCRNorm100_Calibrate, ()) \
    X(CAL_IFCRNorm100_GetCalData, CalIFCRNorm100_GetCalData, (int, int*, double**, float**)) \
    X(CAL_IFCRNorm100_SaveCalData, CalIFCRNorm100_SaveCalData, ()) \
    X(CAL_IFCRNorm100_RecallCalData, CalIFCRNorm100_RecallCalData, ()) \
    X(CAL_IFCRNorm100_Normalize, CalIFCRNorm100_Normalize, ())
