/*
 * Lists the fault matrix's rows for the LO, tracking generator LO and reference PLL calls. Most
 * setters and register writes are left free to reach the instrument, while many getters are marked
 * SendsNothing because they answer from the driver's shadow, a table or what was read at connect.
 * Lock checks, register reads and the calls that set a frequency and wait for lock are wrapped in
 * AsksAgain. Where units differ, SendsNothingOn narrows the exception to the compact or to one
 * board.
 */
#pragma once

// The fault matrix's rows of the functions of Synthesizer.h.

#include <vector>

#include "EngineeringReads.h"

namespace fault_matrix {

inline std::vector<Row> SynthesizerRows() {
    // The unit exceptions are not interchangeable. LO1ReadRegister answers from the shadow on
    // Compact and Board8, yet LO1ClockLocked sends nothing on Compact and Board9, for want of that
    // clock. LO1ReadRegisterField uses the shadow on every unit, though LO1ReadRegister does so
    // only on those two. Check each row's own reason before copying an exception to a neighbour.
    return {
        FM_S(SetLOFreq, 1e9),
        FM_V(GetLOFreq).SendsNothing(kDriverShadow),
        FM_S(LO1SetFreq, 1e9),
        FM_S(LO1SetFreqEx, _, 1e9),
        FM_V(LO1GetFreq).SendsNothing(kDriverShadow),
        FM_S(SetLO2Freq, 1e9),
        FM_V(GetLO2Freq).SendsNothing(kDriverShadow),
        FM_S(TGLOSetFreq, 1e9).SendsNothingOn(Compact, kNoChipOnUnit),
        FM_V(TGLOGetFreq).SendsNothing(kDriverShadow),
        FM_V(GetTgLoTuningResolution).SendsNothing(kHardwareModelSetting),
        FM_S(SetTgLoTuningResolution).SendsNothing(kHardwareModelSetting),
        FM_S(SetLo1ClockFreqOverride, 1e9),
        AsksAgain(FM_V(GetLo1ClockFreqOverride)).SendsNothingOn(Compact, kNoChipOnUnit),
        FM_V(GetSupportedLO1PFDFreqs, _, _, 256).SendsNothing(kDriverTable),
        FM_S(SetLo1PFDFreqOverride),
        FM_V(GetSupportedLOClockFreqs, _, 256).SendsNothing(kDriverTable),
        FM_S(SetDisableLO1FreqOffset).SendsNothingOn(Compact, kNoChipOnUnit).SendsNothingOn(Board9, kNoChipOnUnit),
        FM_V(GetDisableLO1FreqOffset).SendsNothing(kDriverShadow),
        FM_V(GetLOHWRevision).SendsNothing(kReadAtConnect),
        AsksAgain(FM_V(LO1Locked)),
        AsksAgain(FM_V(LO1ClockLocked)).SendsNothingOn(Compact, kNoLO1Clock).SendsNothingOn(Board9, kNoLO1Clock),
        AsksAgain(FM_V(LO2Locked)),
        FM_S(LO1WriteRegister),
        AsksAgain(FM_V(LO1ReadRegister)).SendsNothingOn(Compact, kDriverShadow).SendsNothingOn(Board8, kDriverShadow),
        AsksAgain(FM_V(LO1ReadRegisters, _, _, 1)).SendsNothingOn(Compact, kDriverShadow).SendsNothingOn(Board8, kDriverShadow),
        FM_S(LO1WriteRegisterField),
        FM_V(LO1ReadRegisterField).SendsNothing(kDriverShadow),
        FM_S(LO1WritePendingRegisters),
        FM_S(LO1WritePendingRegister),
        FM_S(LO1GetRawVcoSettings),
        FM_S(SetLOPLLRegister).SendsNothingOn(Compact, kNoChipOnUnit).SendsNothingOn(Board9, kNoChipOnUnit),
        FM_V(GetLOPLLRegister).SendsNothing(kDriverShadow),
        FM_S(SetLo1ClockRegister).SendsNothingOn(Compact, kNoChipOnUnit).SendsNothingOn(Board9, kNoChipOnUnit),
        FM_V(GetLo1ClockRegister).SendsNothing(kDriverShadow),
        FM_S(SetLO2Register),
        FM_V(GetLO2Register).SendsNothing(kDriverShadow),
        FM_S(SetRefPLLRegister),
        AsksAgain(FM_V(GetRefPLLRegister)),
        AsksAgain(FM_V(LO1SetFreqAndWaitForLockEx, _, _, 1e9)),
        AsksAgain(FM_V(LMX2594_LO1SetFreqAndWaitForLock, _, 1e9)),
        AsksAgain(FM_V(LO1SetFreqAndWaitForLock, _, 1e9)),
        AsksAgain(FM_V(TGSetFreqAndWaitForLock, _, 1e9)),
        AsksAgain(FM_V(Lo2SetFreqAndWaitForLock, 1e9)),
        AsksAgain(FM_V(Lo1ClockSetFreqAndWaitForLock, 1e9)),
        FM_V(LO1VCOCalibration).LeftOut(kLongProcedure),
        FM_V(TGVCOCalibration).LeftOut(kLongProcedure),
    };
}

}  // namespace fault_matrix
