/*
 * Lists the VNA calls for the fault matrix. Each row is either marked SendsNothing, with the
 * reason the library can answer by itself, or LeftOut with a note on why. The SendsNothing rows
 * fall into callbacks, limits and ranges the library holds, the distance-to-fault set-up and
 * calibration records. Some of them also name a different clean answer for the compact.
 */
#pragma once

// The fault matrix's rows of the functions of Vna.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> VnaRows() {
    // Callbacks, calibration records (made, read and written as files) and the distance-to-fault
    // set-up are the library's own; only calibrating and measuring reach the instrument.
    constexpr const char* kCallbacks = "the callbacks are kept by the library";
    // Covers the whole life of a record, from create and destroy through file reads and writes to
    // its single fields. VNA_CreateCalibration is the one row here that also has StatusOnly.
    constexpr const char* kCalRecord = "a calibration record of the library's own";
    // The two GetResults rows take the same inputs, 10.0, 1e9, 0.7 and 5e6, and answer 9901 on the
    // compact. The three min and max rows have no such exception, so the compact is expected to
    // answer them as the other units do.
    constexpr const char* kDtf = "the distance-to-fault set-up is computed in the library";
    // SendsNothing and CleanAnswersOn state separate things: VNA_GetMinMaxFreq sends nothing on
    // any unit, yet its clean status is 9901 on the compact. A row moved from LeftOut to
    // SendsNothing needs its clean status considered as well, since several of the left-out calls
    // answer 302 or 9901 even without a fault.
    return {
        FM_S(VNA_RegisterCalibrationStatusCallback).SendsNothing(kCallbacks),
        FM_S(VNA_RegisterCalibrationCompleteCallback).SendsNothing(kCallbacks),
        FM_S(VNA_RegisterMeasurementFrequencyCallback).SendsNothing(kCallbacks),
        FM_S(VNA_RegisterMeasurementDistanceCallback).SendsNothing(kCallbacks),
        FM_S(VNA_RegisterMeasurementCompleteCallback).SendsNothing(kCallbacks),
        FM_S(VNA_GetFreqResolution).SendsNothing("answers the generator's tuning step the library holds").CleanAnswersOn(Compact, 9901, kNotSupported),
        FM_S(VNA_GetMinMaxFreq).SendsNothing("answers the measurement range the library holds").CleanAnswersOn(Compact, 9901, kNotSupported),
        FM_S(VNA_GetCalDeltaTempLimit).SendsNothing("a limit the library holds"),
        FM_S(VNA_DTFSetup_GetResultsByDistanceReq, 10.0, 1e9, 0.7, 5e6).SendsNothing(kDtf).CleanAnswersOn(Compact, 9901, kNotSupported),
        FM_S(VNA_DTFSetup_GetResultsByBandwidthLimit, 10.0, 1e9, 0.7, 5e6).SendsNothing(kDtf).CleanAnswersOn(Compact, 9901, kNotSupported),
        FM_S(VNA_DTFSetup_GetMinMaxValuesReq).SendsNothing(kDtf),
        FM_S(VNA_DTFSetup_SetMinMaxDistValues).SendsNothing(kDtf),
        FM_S(VNA_DTFSetup_SetMinMaxBandwidthValues, 1e9, 1.1e9).SendsNothing(kDtf),
        FM_S(VNA_InitializeCalibration).LeftOut("pending: clean call status 302"),
        FM_S(VNA_CalibrateStandard).LeftOut("pending: clean call status 302"),
        FM_S(VNA_CancelCalibration).LeftOut("pending: its clean call sends nothing"),
        FM_S(VNA_Calibration_GetCalFreqs).SendsNothing(kCalRecord),
        FM_S(VNA_InitializeMeasurement).LeftOut("pending: clean call status 302"),
        FM_S(VNA_StartMeasureReflectionCoef).LeftOut("pending: clean call status 9901"),
        FM_S(VNA_StopMeasurement).LeftOut("pending: clean call status 9901"),
        FM_S(VNA_FactoryCalibration_Exists).SendsNothing("answers from the factory calibration the library holds"),
        FM_S(VNA_FactoryCalibration_GetDateTime).LeftOut("pending: clean call status 302"),
        FM_S(VNA_CreateCalibration).StatusOnly().SendsNothing(kCalRecord),
        FM_S(VNA_DestroyCalibration).SendsNothing(kCalRecord),
        FM_S(VNA_ReadCalibration).SendsNothing(kCalRecord),
        FM_S(VNA_WriteCalibration).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetSoftwareVersion).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetNomenclature).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetSerialNumber).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetUser).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_SetUser).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetNotes).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_SetNotes).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetType).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetDateTime).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetTemperature).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetSourcePowerLevel).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetFrequencyInfo).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_GetCalKitData).SendsNothing(kCalRecord),
        FM_S(VNA_Calibration_SetCalKitData).SendsNothing(kCalRecord),
    };
}

}  // namespace fault_matrix
