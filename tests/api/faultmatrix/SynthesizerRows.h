#pragma once

// The fault matrix's rows of the functions of Synthesizer.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> SynthesizerRows() {
    return {
        FM_S(SetLOFreq, 1e9),
        FM_V(GetLOFreq),
        FM_S(LO1SetFreq, 1e9),
        FM_S(LO1SetFreqEx, _, 1e9),
        FM_V(LO1GetFreq),
        FM_S(SetLO2Freq, 1e9),
        FM_V(GetLO2Freq),
        FM_S(TGLOSetFreq, 1e9),
        FM_V(TGLOGetFreq),
        FM_V(GetTgLoTuningResolution),
        FM_S(SetTgLoTuningResolution),
        FM_S(SetLo1ClockFreqOverride, 1e9),
        FM_V(GetLo1ClockFreqOverride),
        FM_V(GetSupportedLO1PFDFreqs, _, _, 256),
        FM_S(SetLo1PFDFreqOverride),
        FM_V(GetSupportedLOClockFreqs, _, 256),
        FM_S(SetDisableLO1FreqOffset),
        FM_V(GetDisableLO1FreqOffset),
        FM_V(GetLOHWRevision),
        FM_V(LO1Locked),
        FM_V(LO1ClockLocked),
        FM_V(LO2Locked),
        FM_S(LO1WriteRegister),
        FM_V(LO1ReadRegister),
        FM_V(LO1ReadRegisters, _, _, 1),
        FM_S(LO1WriteRegisterField),
        FM_V(LO1ReadRegisterField),
        FM_S(LO1WritePendingRegisters),
        FM_S(LO1WritePendingRegister),
        FM_S(LO1GetRawVcoSettings),
        FM_S(SetLOPLLRegister),
        FM_V(GetLOPLLRegister),
        FM_S(SetLo1ClockRegister),
        FM_V(GetLo1ClockRegister),
        FM_S(SetLO2Register),
        FM_V(GetLO2Register),
        FM_S(SetRefPLLRegister),
        FM_V(GetRefPLLRegister),
        FM_V(LO1SetFreqAndWaitForLockEx, _, _, 1e9),
        FM_V(LMX2594_LO1SetFreqAndWaitForLock, _, 1e9),
        FM_V(LO1SetFreqAndWaitForLock, _, 1e9),
        FM_V(TGSetFreqAndWaitForLock, _, 1e9),
        FM_V(Lo2SetFreqAndWaitForLock, 1e9),
        FM_V(Lo1ClockSetFreqAndWaitForLock, 1e9),
        FM_V(LO1VCOCalibration).LeftOut(kLongProcedure),
        FM_V(TGVCOCalibration).LeftOut(kLongProcedure),
    };
}

}  // namespace fault_matrix
