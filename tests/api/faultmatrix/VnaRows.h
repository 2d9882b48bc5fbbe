#pragma once

// The fault matrix's rows of the functions of Vna.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> VnaRows() {
    return {
        FM_S(VNA_RegisterCalibrationStatusCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_RegisterCalibrationCompleteCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_RegisterMeasurementFrequencyCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_RegisterMeasurementDistanceCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_RegisterMeasurementCompleteCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_GetFreqResolution).LeftOut("pending: clean call status 9901"),
        FM_S(VNA_GetMinMaxFreq).LeftOut("pending: clean call status 9901"),
        FM_S(VNA_GetCalDeltaTempLimit).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_DTFSetup_GetResultsByDistanceReq, _, 1e9, _, 5e6).LeftOut("pending: clean call status 302"),
        FM_S(VNA_DTFSetup_GetResultsByBandwidthLimit, _, 1e9, _, 5e6).LeftOut("pending: clean call status 302"),
        FM_S(VNA_DTFSetup_GetMinMaxValuesReq).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_DTFSetup_SetMinMaxDistValues).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_DTFSetup_SetMinMaxBandwidthValues, 1e9, 1.1e9).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_InitializeCalibration).LeftOut("pending: clean call status 302"),
        FM_S(VNA_CalibrateStandard).LeftOut("pending: clean call status 302"),
        FM_S(VNA_CancelCalibration).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetCalFreqs).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_InitializeMeasurement).LeftOut("pending: clean call status 302"),
        FM_S(VNA_StartMeasureReflectionCoef).LeftOut("pending: clean call status 9901"),
        FM_S(VNA_StopMeasurement).LeftOut("pending: clean call status 9901"),
        FM_S(VNA_FactoryCalibration_Exists).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_FactoryCalibration_GetDateTime).LeftOut("pending: clean call status 302"),
        FM_S(VNA_CreateCalibration).StatusOnly().LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_DestroyCalibration).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_ReadCalibration).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_WriteCalibration).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetSoftwareVersion).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetNomenclature).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetSerialNumber).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetUser).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_SetUser).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetNotes).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_SetNotes).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetType).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetDateTime).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetTemperature).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetSourcePowerLevel).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetFrequencyInfo).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetCalKitData).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_SetCalKitData).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
