#pragma once

// The fault matrix's rows of the functions of TrackingGenerator.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> TrackingGeneratorRows() {
    return {
        FM_S(TRKGEN_GetHwInstalled),
        FM_S(TRKGEN_SetEnable),
        FM_S(TRKGEN_GetEnable),
        FM_S(SetTgEnableChangeCallback),
        FM_S(TRKGEN_SetBridgeSelect),
        FM_S(TRKGEN_GetBridgeSelect),
        FM_S(TRKGEN_SetOutputLevel),
        FM_S(TRKGEN_GetOutputLevel),
        FM_S(SetTgOutputLevelInternal),
        FM_S(SetTgFreq, 1e9),
        FM_S(GetTgFreq),
        FM_S(GetTgLoLocked),
        FM_S(SetTgBridgeEnable),
        FM_S(GetTgBridgeEnable),
        FM_S(SetTgFineAttenuatorLevel),
        FM_S(GetTgFineAttenuatorLevel),
        FM_S(SetTgSweepParams, 1e9, 1.1e9, 11, 100),
        FM_S(TgSweepRun).DoneRegardless(SweepRuns).After([] { (void)TgSweepStop(); }),
        FM_S(TgSweepStop).DoneRegardless(SweepStopped).Before([] { (void)TgSweepRun(); }),
        FM_S(SetEnableVnaMode),
        FM_S(GetEnableVnaMode),
        FM_S(SetTGVNASelect),
        FM_V(GetTGVNASelect),
        FM_S(SetTGMBHBSourceHighbandSelect),
        FM_V(GetTGMBHBSourceHighbandSelect),
        FM_S(SetTGBandHighbandSelect),
        FM_V(GetTGBandHighbandSelect),
        FM_S(SetTGDAC),
        FM_V(GetTGDAC),
        FM_S(SetDisableTgOutput),
        FM_S(TGLOWritePendingRegisters),
        FM_S(TGLOWritePendingRegister),
        FM_S(TGLOWriteRegister),
        FM_S(TGLOWriteRegisterField),
        FM_V(TGLOReadRegister),
        FM_S(TGLOGetRawVcoSettings),
    };
}

}  // namespace fault_matrix
