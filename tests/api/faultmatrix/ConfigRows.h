#pragma once

// The fault matrix's rows of the functions of Config.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> ConfigRows() {
    return {
        FM_S(Preset),
        FM_S(SetCenterFreq, 1e9).RealTimeouts(),
        FM_S(GetCenterFreq),
        FM_S(SetCenterFreqInternal, 1e9),
        FM_S(GetTunedCenterFreq),
        FM_S(GetMaxCenterFreq),
        FM_S(GetMinCenterFreq),
        FM_S(GetCenterFrequencyAtSampledIF),
        FM_S(SetReferenceLevel),
        FM_S(GetReferenceLevel),
        FM_S(SetRFAttenuator),
        FM_S(GetRFAttenuator),
        FM_S(GetRFAttenuatorStepSize),
        FM_S(SetAutoAttenuationMode),
        FM_S(GetAutoAttenuationMode),
        FM_S(SetPreampEnable),
        FM_S(GetPreampEnable),
        FM_S(SetInputEnable),
        FM_S(GetInputEnable),
        FM_S(SetNarrowFilterSelect),
        FM_S(GetNarrowFilterSelect),
        FM_S(GetSignalPathOptimizationMode),
        FM_S(SetSignalPathOptimizationMode),
        FM_S(SetExternalRefEnable).LeftOut(kSettlesForSeconds),
        FM_S(GetExternalRefEnable),
        FM_S(GetExternalRefFrequency),
        FM_S(SetInternalReferenceOut),
        FM_S(GetInternalReferenceOut),
        FM_S(CONFIG_SetFrequencyReferenceSource),
        FM_S(CONFIG_GetFrequencyReferenceSource),
        FM_S(CONFIG_DecodeFreqRefUserSettingString),
        FM_S(CONFIG_SetFreqRefUserSetting),
        FM_S(CONFIG_GetFreqRefUserSetting),
        FM_S(CONFIG_SetValueRefOscDac),
        FM_S(CONFIG_GetValueRefOscDac),
        FM_S(CONFIG_IncDecValueRefOscDac),
        FM_S(CONFIG_SetModeGnssFreqRefCorrection),
        FM_S(CONFIG_GetModeGnssFreqRefCorrection),
        FM_S(CONFIG_GetStatusGnssFreqRefCorrection),
        FM_S(CONFIG_GetStatusGnssFreqRefCorrectionOffset),
        FM_S(CONFIG_SetEnableGnssTimeRefAlign),
        FM_S(CONFIG_GetEnableGnssTimeRefAlign),
        FM_S(CONFIG_GetStatusGnssTimeRefAlign),
        FM_S(SetExternalCorrections),
        FM_S(SetExternalCorrectionTables),
        FM_S(SetExternalGainIndB),
        FM_S(UseAutoStepping),
    };
}

}  // namespace fault_matrix
