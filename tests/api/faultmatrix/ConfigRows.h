/*
 * Describes how the configuration calls behave when an exchange with the unit fails. A row without
 * a SendsNothing mark expects its clean call to reach the unit, as Preset and SetReferenceLevel
 * do. The getters here answer from what the library holds, either published settings or values
 * read at connect, and so send nothing. Setters divide into those that transfer at once and those
 * that only stage a value, and for some of them this depends on the unit: SetInputEnable is staged
 * on the compact but sends on the larger units.
 */
#pragma once

// The fault matrix's rows of the functions of Config.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

// The value in Before must differ from the row's argument: SetCenterFreq goes to 2e9 first, so the
// call to 1e9 is a real change, while repeating 1e9 could leave nothing to send. State that
// outlives a row is put back in After, as the GNSS row does with the reference source, because
// later rows use the same unit. A clean call may also have a non-zero status on one series:
// GetExternalRefFrequency answers 3010 on the larger units. When a setter starts or stops sending,
// its SendsNothing mark has to change with it.
inline std::vector<Row> ConfigRows() {
    // Each setter's Before sets another value, so that every call changes what is in force.
    return {
        FM_S(Preset),
        FM_S(SetCenterFreq, 1e9).Before([] { (void)SetCenterFreq(2e9); }).RealTimeouts(),
        FM_S(GetCenterFreq).SendsNothing(kPublishedGetter),
        FM_S(SetCenterFreqInternal, 1e9).Before([] { (void)SetCenterFreqInternal(2e9); }).SendsNothing(kStaged),
        FM_S(GetTunedCenterFreq).SendsNothing(kPublishedGetter),
        FM_S(GetMaxCenterFreq).SendsNothing(kReadAtConnect),
        FM_S(GetMinCenterFreq).SendsNothing(kReadAtConnect),
        FM_S(GetCenterFrequencyAtSampledIF).SendsNothing(kPublishedGetter),
        FM_S(SetReferenceLevel, -10.0).Before([] { (void)SetReferenceLevel(0.0); }),
        FM_S(GetReferenceLevel).SendsNothing(kPublishedGetter),
        FM_S(SetRFAttenuator, -10.0).Before([] { (void)SetRFAttenuator(0.0); }).SendsNothing(kStaged),
        FM_S(GetRFAttenuator).SendsNothing(kPublishedGetter),
        FM_S(GetRFAttenuatorStepSize).SendsNothing(kReadAtConnect),
        FM_S(SetAutoAttenuationMode, false).Before([] { (void)SetAutoAttenuationMode(true); }).SendsNothing(kStaged),
        FM_S(GetAutoAttenuationMode).SendsNothing(kPublishedGetter),
        FM_S(SetPreampEnable, true).Before([] { (void)SetPreampEnable(false); }).SendsNothing(kStaged),
        FM_S(GetPreampEnable).SendsNothing(kPublishedGetter),
        FM_S(SetInputEnable, false).Before([] { (void)SetInputEnable(true); }).SendsNothingOn(Compact, kStaged),
        FM_S(GetInputEnable).SendsNothing(kPublishedGetter),
        FM_S(SetNarrowFilterSelect, true).Before([] { (void)SetNarrowFilterSelect(false); }).SendsNothingOn(Compact, kStaged),
        FM_S(GetNarrowFilterSelect).SendsNothing(kPublishedGetter),
        FM_S(GetSignalPathOptimizationMode).SendsNothing(kPublishedGetter),
        FM_S(SetSignalPathOptimizationMode, 1).Before([] { (void)SetSignalPathOptimizationMode(0); }).SendsNothing(kStaged),
        FM_S(SetExternalRefEnable).LeftOut(kSettlesForSeconds),
        FM_S(GetExternalRefEnable).SendsNothing(kPublishedGetter),
        FM_S(GetExternalRefFrequency).SendsNothing(kPublishedGetter)
            .CleanAnswersOn(Larger, 3010, "no external reference is applied to the unit"),
        FM_S(SetInternalReferenceOut, true).Before([] { (void)SetInternalReferenceOut(false); }),
        FM_S(GetInternalReferenceOut).SendsNothing(kPublishedGetter),
        FM_S(CONFIG_SetFrequencyReferenceSource)
            .LeftOut("polls the reference's lock for as long as it takes: its exchanges (up to 180,000) differ in "
                     "number from call to call"),
        FM_S(CONFIG_GetFrequencyReferenceSource).SendsNothing(kPublishedGetter),
        FM_S(CONFIG_DecodeFreqRefUserSettingString).SendsNothing(kLibraryOnly),
        FM_S(CONFIG_SetFreqRefUserSetting)
            .SendsNothingOn(Larger, "the larger unit sends the user setting when it changes: the same one again sends nothing"),
        FM_S(CONFIG_GetFreqRefUserSetting).SendsNothing(kPublishedGetter),
        FM_S(CONFIG_SetValueRefOscDac),
        FM_S(CONFIG_GetValueRefOscDac).SendsNothing(kPublishedGetter),
        FM_S(CONFIG_IncDecValueRefOscDac),
        // A correction mode exists while GNSS is the reference source: selected before the
        // call, the internal reference put back after it.
        FM_S(CONFIG_SetModeGnssFreqRefCorrection, GFRM_FREQTRACK)
            .Before([] { (void)CONFIG_SetFrequencyReferenceSource(FRS_GNSS); })
            .After([] { (void)CONFIG_SetFrequencyReferenceSource(FRS_INTERNAL); })
            .SendsNothing("selects the GNSS handler's correction mode in the library"),
        FM_S(CONFIG_GetModeGnssFreqRefCorrection).SendsNothing(kPublishedGetter),
        FM_S(CONFIG_GetStatusGnssFreqRefCorrection).SendsNothing(kPublishedGetter),
        FM_S(CONFIG_GetStatusGnssFreqRefCorrectionOffset).SendsNothing(kPublishedGetter),
        FM_S(CONFIG_SetEnableGnssTimeRefAlign).SendsNothing(kStaged),
        FM_S(CONFIG_GetEnableGnssTimeRefAlign).SendsNothing(kPublishedGetter),
        FM_S(CONFIG_GetStatusGnssTimeRefAlign).SendsNothing(kPublishedGetter),
        FM_S(SetExternalCorrections).SendsNothing(kLibraryOnly),
        FM_S(SetExternalCorrectionTables).SendsNothing(kLibraryOnly),
        FM_S(SetExternalGainIndB).SendsNothing(kLibraryOnly),
        FM_S(UseAutoStepping).SendsNothing(kStaged),
    };
}

}  // namespace fault_matrix
