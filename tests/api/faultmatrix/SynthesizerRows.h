#pragma once

// The fault matrix's rows of the functions of Synthesizer.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> SynthesizerRows() {
    return {
        FM_S(SetLOFreq, 1e9).LeftOut("pending: a fault it does not reach"),
        FM_V(GetLOFreq).LeftOut("pending: its clean call sends nothing"),
        FM_S(LO1SetFreq, 1e9).LeftOut("pending: a fault it does not reach"),
        FM_S(LO1SetFreqEx, _, 1e9).LeftOut("pending: a fault it does not reach"),
        FM_V(LO1GetFreq).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetLO2Freq, 1e9),
        FM_V(GetLO2Freq).LeftOut("pending: its clean call sends nothing"),
        FM_S(TGLOSetFreq, 1e9).LeftOut("pending: its clean call sends nothing"),
        FM_V(TGLOGetFreq).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetTgLoTuningResolution).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetTgLoTuningResolution).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetLo1ClockFreqOverride, 1e9).LeftOut("pending: a fault it does not reach"),
        FM_V(GetLo1ClockFreqOverride).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetSupportedLO1PFDFreqs, _, _, 256).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetLo1PFDFreqOverride).LeftOut("pending: a fault it does not reach"),
        FM_V(GetSupportedLOClockFreqs, _, 256).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetDisableLO1FreqOffset).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetDisableLO1FreqOffset).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetLOHWRevision).LeftOut("pending: its clean call sends nothing"),
        FM_V(LO1Locked).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_V(LO1ClockLocked).LeftOut("pending: its clean call sends nothing"),
        FM_V(LO2Locked).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_S(LO1WriteRegister),
        FM_V(LO1ReadRegister).LeftOut("pending: its clean call sends nothing"),
        FM_V(LO1ReadRegisters, _, _, 1).LeftOut("pending: its clean call sends nothing"),
        FM_S(LO1WriteRegisterField),
        FM_V(LO1ReadRegisterField).LeftOut("pending: its clean call sends nothing"),
        FM_S(LO1WritePendingRegisters).LeftOut("pending: a fault it does not reach"),
        FM_S(LO1WritePendingRegister),
        FM_S(LO1GetRawVcoSettings),
        FM_S(SetLOPLLRegister).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetLOPLLRegister).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetLo1ClockRegister).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetLo1ClockRegister).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetLO2Register),
        FM_V(GetLO2Register).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetRefPLLRegister),
        FM_V(GetRefPLLRegister).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_V(LO1SetFreqAndWaitForLockEx, _, _, 1e9).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_V(LMX2594_LO1SetFreqAndWaitForLock, _, 1e9).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_V(LO1SetFreqAndWaitForLock, _, 1e9).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_V(TGSetFreqAndWaitForLock, _, 1e9).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_V(Lo2SetFreqAndWaitForLock, 1e9).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_V(Lo1ClockSetFreqAndWaitForLock, 1e9).LeftOut("pending: a faulted call answers 0, the row states no failure value"),
        FM_V(LO1VCOCalibration).LeftOut(kLongProcedure),
        FM_V(TGVCOCalibration).LeftOut(kLongProcedure),
    };
}

}  // namespace fault_matrix
