#pragma once

// The fault matrix's rows of the functions of Vna.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> VnaRows() {
    return {
        FM_S(VNA_RegisterCalibrationStatusCallback),
        FM_S(VNA_RegisterCalibrationCompleteCallback),
        FM_S(VNA_RegisterMeasurementFrequencyCallback),
        FM_S(VNA_RegisterMeasurementDistanceCallback),
        FM_S(VNA_RegisterMeasurementCompleteCallback),
        FM_S(VNA_GetFreqResolution),
        FM_S(VNA_GetMinMaxFreq),
        FM_S(VNA_GetCalDeltaTempLimit),
        FM_S(VNA_DTFSetup_GetResultsByDistanceReq, _, 1e9, _, 5e6),
        FM_S(VNA_DTFSetup_GetResultsByBandwidthLimit, _, 1e9, _, 5e6),
        FM_S(VNA_DTFSetup_GetMinMaxValuesReq),
        FM_S(VNA_DTFSetup_SetMinMaxDistValues),
        FM_S(VNA_DTFSetup_SetMinMaxBandwidthValues, 1e9, 1.1e9),
        FM_S(VNA_InitializeCalibration),
        FM_S(VNA_CalibrateStandard),
        FM_S(VNA_CancelCalibration),
        FM_S(VNA_Calibration_GetCalFreqs),
        FM_S(VNA_InitializeMeasurement),
        FM_S(VNA_StartMeasureReflectionCoef),
        FM_S(VNA_StopMeasurement),
        FM_S(VNA_FactoryCalibration_Exists),
        FM_S(VNA_FactoryCalibration_GetDateTime),
        FM_S(VNA_CreateCalibration).StatusOnly(),
        FM_S(VNA_DestroyCalibration),
        FM_S(VNA_ReadCalibration),
        FM_S(VNA_WriteCalibration),
        FM_S(VNA_Calibration_GetSoftwareVersion),
        FM_S(VNA_Calibration_GetNomenclature),
        FM_S(VNA_Calibration_GetSerialNumber),
        FM_S(VNA_Calibration_GetUser),
        FM_S(VNA_Calibration_SetUser),
        FM_S(VNA_Calibration_GetNotes),
        FM_S(VNA_Calibration_SetNotes),
        FM_S(VNA_Calibration_GetType),
        FM_S(VNA_Calibration_GetDateTime),
        FM_S(VNA_Calibration_GetTemperature),
        FM_S(VNA_Calibration_GetSourcePowerLevel),
        FM_S(VNA_Calibration_GetFrequencyInfo),
        FM_S(VNA_Calibration_GetCalKitData),
        FM_S(VNA_Calibration_SetCalKitData),
    };
}

}  // namespace fault_matrix
