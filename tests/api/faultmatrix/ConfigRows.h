#pragma once

// The fault matrix's rows of the functions of Config.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> ConfigRows() {
    return {
        FM_S(Preset),
        FM_S(SetCenterFreq, 1e9).RealTimeouts().LeftOut("pending: a fault it does not reach"),
        FM_S(GetCenterFreq).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetCenterFreqInternal, 1e9).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetTunedCenterFreq).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetMaxCenterFreq).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetMinCenterFreq).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetCenterFrequencyAtSampledIF).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetReferenceLevel).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetReferenceLevel).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetRFAttenuator).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetRFAttenuator).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetRFAttenuatorStepSize).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetAutoAttenuationMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetAutoAttenuationMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetPreampEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetPreampEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetInputEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetInputEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetNarrowFilterSelect).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetNarrowFilterSelect).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetSignalPathOptimizationMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetSignalPathOptimizationMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetExternalRefEnable).LeftOut(kSettlesForSeconds),
        FM_S(GetExternalRefEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetExternalRefFrequency).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetInternalReferenceOut),
        FM_S(GetInternalReferenceOut).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_SetFrequencyReferenceSource).LeftOut("pending: a fault it does not reach"),
        FM_S(CONFIG_GetFrequencyReferenceSource).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_DecodeFreqRefUserSettingString).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_SetFreqRefUserSetting).LeftOut("pending: a fault it does not reach"),
        FM_S(CONFIG_GetFreqRefUserSetting).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_SetValueRefOscDac),
        FM_S(CONFIG_GetValueRefOscDac).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_IncDecValueRefOscDac),
        FM_S(CONFIG_SetModeGnssFreqRefCorrection).LeftOut("pending: clean call status 302"),
        FM_S(CONFIG_GetModeGnssFreqRefCorrection).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_GetStatusGnssFreqRefCorrection).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_GetStatusGnssFreqRefCorrectionOffset).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_SetEnableGnssTimeRefAlign).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_GetEnableGnssTimeRefAlign).LeftOut("pending: its clean call sends nothing"),
        FM_S(CONFIG_GetStatusGnssTimeRefAlign).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetExternalCorrections).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetExternalCorrectionTables).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetExternalGainIndB).LeftOut("pending: its clean call sends nothing"),
        FM_S(UseAutoStepping).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
