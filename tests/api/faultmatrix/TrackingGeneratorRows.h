/*
 * Lists the tracking generator calls for the fault matrix and holds two helpers that prepare them.
 * WithGeneratorOn wraps the user-facing setters and getters: its Before comes from GeneratorOn,
 * which enables the generator and may first write a different value, and it adds the answers
 * expected on units without a generator. The lower-level accessor rows are not wrapped; most of
 * them carry their own SendsNothingOn for those units.
 */
#pragma once

// The fault matrix's rows of the functions of TrackingGenerator.h.

#include <vector>

#include "EngineeringReads.h"

namespace fault_matrix {

// The generator on, then `first` (a setter's other value, so that the row's call writes).
inline std::function<void()> GeneratorOn(std::function<void()> first = {}) {
    // Captures the callable by value because the returned function runs later, after this call's
    // parameter is gone.
    return [first] {
        (void)TRKGEN_SetEnable(true);
        // Getters pass no callable, and calling an empty std::function would throw, hence the
        // check. It runs after the enable because these setters answer 3004 while the generator is
        // off. For the output level, first writes -20.0 and the row's own call then writes -10.0,
        // a real change.
        if (first) first();
    };
}

// A user-facing generator setter or getter: on a unit with a generator it runs with the generator
// on; without one the generator is never enabled and the call answers 3004 at once.
inline Row WithGeneratorOn(Row row, std::function<void()> first = {}) {
    // Both exceptions for WithoutGenerator are needed: one gives 3004 as the status of a clean
    // call there, the other says that the call sends nothing. The enable in Before has its status
    // dropped, since on such a unit it is refused with 9901, as the TRKGEN_SetEnable row states.
    return std::move(row)
        .Before(GeneratorOn(std::move(first)))
        .CleanAnswersOn(WithoutGenerator, 3004, kGeneratorNotEnabled)
        .SendsNothingOn(WithoutGenerator, kGeneratorNotEnabled);
}

inline std::vector<Row> TrackingGeneratorRows() {
    // TRKGEN_SetEnable is not wrapped in WithGeneratorOn, because that would switch the generator
    // on before the call being examined; its Before switches it off instead, so enabling is a
    // change. Without a generator it answers 9901, not the 3004 of the wrapped calls. The three
    // select getters, such as GetTGVNASelect, are preceded by a write of true, so each read
    // follows a known setting.
    return {
        FM_S(TRKGEN_GetHwInstalled).SendsNothing(kReadAtConnect),
        FM_S(TRKGEN_SetEnable, true)
            .Before([] { (void)TRKGEN_SetEnable(false); })
            .CleanAnswersOn(WithoutGenerator, 9901, kNoGenerator)
            .SendsNothingOn(WithoutGenerator, kNoGenerator),
        FM_S(TRKGEN_GetEnable).SendsNothing(kPublishedGetter),
        FM_S(SetTgEnableChangeCallback).SendsNothing(kCallback),
        WithGeneratorOn(FM_S(TRKGEN_SetBridgeSelect, 2), [] { (void)TRKGEN_SetBridgeSelect(0); }),
        WithGeneratorOn(FM_S(TRKGEN_GetBridgeSelect).SendsNothing(kPublishedGetter)),
        WithGeneratorOn(FM_S(TRKGEN_SetOutputLevel, -10.0), [] { (void)TRKGEN_SetOutputLevel(-20.0); }),
        WithGeneratorOn(FM_S(TRKGEN_GetOutputLevel).SendsNothing(kPublishedGetter)),
        WithGeneratorOn(FM_S(SetTgOutputLevelInternal, -10.0), [] { (void)SetTgOutputLevelInternal(-20.0); }),
        WithGeneratorOn(FM_S(SetTgFreq, 1e9), [] { (void)SetTgFreq(1.1e9); }),
        WithGeneratorOn(FM_S(GetTgFreq).SendsNothing(kPublishedGetter)),
        FM_S(GetTgLoLocked).SendsNothingOn(Compact, kNoFieldOnUnit),
        WithGeneratorOn(FM_S(SetTgBridgeEnable, true), [] { (void)SetTgBridgeEnable(false); }),
        WithGeneratorOn(FM_S(GetTgBridgeEnable).SendsNothing(kPublishedGetter)),
        WithGeneratorOn(FM_S(SetTgFineAttenuatorLevel, 5.0), [] { (void)SetTgFineAttenuatorLevel(0.0); }),
        WithGeneratorOn(FM_S(GetTgFineAttenuatorLevel).SendsNothing(kPublishedGetter)),
        FM_S(SetTgSweepParams, 1e9, 1.1e9, 11, 100).SendsNothing("kept by the device object for the next sweep run"),
        FM_S(TgSweepRun).DoneRegardless(SweepRuns).After([] { (void)TgSweepStop(); })
            .LeftOut("pending: the exchanges within it are the sweep thread's first points (none on a fast run), so its own exchanges cannot be told apart yet"),
        FM_S(TgSweepStop).DoneRegardless(SweepStopped).Before([] { (void)TgSweepRun(); })
            .LeftOut("pending: the exchanges within it are the sweep thread's last points, so its own exchanges cannot be told apart yet"),
        FM_S(SetEnableVnaMode).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_S(GetEnableVnaMode).SendsNothing("answers the VNA mode the device object keeps"),
        FM_S(SetTGVNASelect).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        AsksAgain(FM_V(GetTGVNASelect)).Before([] { (void)SetTGVNASelect(true); }).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_S(SetTGMBHBSourceHighbandSelect).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        AsksAgain(FM_V(GetTGMBHBSourceHighbandSelect)).Before([] { (void)SetTGMBHBSourceHighbandSelect(true); })
            .SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_S(SetTGBandHighbandSelect).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        AsksAgain(FM_V(GetTGBandHighbandSelect)).Before([] { (void)SetTGBandHighbandSelect(true); })
            .SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_S(SetTGDAC).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_V(GetTGDAC).SendsNothing(kDriverShadow),
        FM_S(SetDisableTgOutput).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_S(TGLOWritePendingRegisters).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_S(TGLOWritePendingRegister).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_S(TGLOWriteRegister).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_S(TGLOWriteRegisterField).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
        FM_V(TGLOReadRegister).SendsNothing(kDriverShadow),
        FM_S(TGLOGetRawVcoSettings).SendsNothingOn(WithoutGenerator, kNoGeneratorAccessor),
    };
}

}  // namespace fault_matrix
