#pragma once

// The fault matrix's rows of the functions of TrackingGenerator.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> TrackingGeneratorRows() {
    return {
        FM_S(TRKGEN_GetHwInstalled).LeftOut("pending: its clean call sends nothing"),
        FM_S(TRKGEN_SetEnable).LeftOut("pending: clean call status 9901"),
        FM_S(TRKGEN_GetEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetTgEnableChangeCallback).LeftOut("pending: its clean call sends nothing"),
        FM_S(TRKGEN_SetBridgeSelect).LeftOut("pending: clean call status 3004"),
        FM_S(TRKGEN_GetBridgeSelect).LeftOut("pending: clean call status 3004"),
        FM_S(TRKGEN_SetOutputLevel).LeftOut("pending: clean call status 3004"),
        FM_S(TRKGEN_GetOutputLevel).LeftOut("pending: clean call status 3004"),
        FM_S(SetTgOutputLevelInternal).LeftOut("pending: clean call status 3004"),
        FM_S(SetTgFreq, 1e9).LeftOut("pending: clean call status 3004"),
        FM_S(GetTgFreq).LeftOut("pending: clean call status 3004"),
        FM_S(GetTgLoLocked).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetTgBridgeEnable).LeftOut("pending: clean call status 3004"),
        FM_S(GetTgBridgeEnable).LeftOut("pending: clean call status 3004"),
        FM_S(SetTgFineAttenuatorLevel).LeftOut("pending: clean call status 3004"),
        FM_S(GetTgFineAttenuatorLevel).LeftOut("pending: clean call status 3004"),
        FM_S(SetTgSweepParams, 1e9, 1.1e9, 11, 100).LeftOut("pending: its clean call sends nothing"),
        FM_S(TgSweepRun).DoneRegardless(SweepRuns).After([] { (void)TgSweepStop(); }).LeftOut("pending: its clean call sends nothing"),
        FM_S(TgSweepStop).DoneRegardless(SweepStopped).Before([] { (void)TgSweepRun(); }).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetEnableVnaMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetEnableVnaMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetTGVNASelect).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetTGVNASelect).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetTGMBHBSourceHighbandSelect).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetTGMBHBSourceHighbandSelect).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetTGBandHighbandSelect).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetTGBandHighbandSelect).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetTGDAC).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetTGDAC).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetDisableTgOutput).LeftOut("pending: its clean call sends nothing"),
        FM_S(TGLOWritePendingRegisters).LeftOut("pending: its clean call sends nothing"),
        FM_S(TGLOWritePendingRegister).LeftOut("pending: its clean call sends nothing"),
        FM_S(TGLOWriteRegister).LeftOut("pending: its clean call sends nothing"),
        FM_S(TGLOWriteRegisterField).LeftOut("pending: its clean call sends nothing"),
        FM_V(TGLOReadRegister).LeftOut("pending: its clean call sends nothing"),
        FM_S(TGLOGetRawVcoSettings).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
