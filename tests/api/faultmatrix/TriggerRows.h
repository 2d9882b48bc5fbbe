/*
 * Lists the trigger calls for the fault matrix. The setters for mode, source, transition and time
 * carry no SendsNothing mark, whereas the getters and the remaining calls do, each with its
 * reason.
 */
#pragma once

// The fault matrix's rows of the functions of Trigger.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> TriggerRows() {
    constexpr const char* kKeptSetting = "reads the setting the library keeps";
    // Most setters first write another value in Before, so that the row's call is a change and not
    // a repeat: the IF power level goes from -40.0 to -30.0, the position from 50.0 to 25.0 and
    // the transition from 1 to 2. Keep the two values different when editing a row.
    return {
        FM_S(TRIG_SetTriggerMode).Before([] { (void)TRIG_SetTriggerMode(TriggerMode(1)); }),
        FM_S(TRIG_GetTriggerMode).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetTriggerSource).Before([] { (void)TRIG_SetTriggerSource(TriggerSource(1)); }),
        FM_S(TRIG_GetTriggerSource).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetTriggerTransition, TriggerTransition(2)).Before([] { (void)TRIG_SetTriggerTransition(TriggerTransition(1)); }),
        FM_S(TRIG_GetTriggerTransition).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetIFPowerTriggerLevel, -30.0)
            .Before([] { (void)TRIG_SetIFPowerTriggerLevel(-40.0); })
            .SendsNothing("a level kept in the caller's settings: the thresholds are written at the next start"),
        FM_S(TRIG_GetIFPowerTriggerLevel).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetTriggerPositionPercent, 25.0)
            .Before([] { (void)TRIG_SetTriggerPositionPercent(50.0); })
            .SendsNothing("a setting of the IQ block's record: where the library places the trigger in it"),
        FM_S(TRIG_GetTriggerPositionPercent).SendsNothing(kKeptSetting),
        FM_S(TRIG_ForceTrigger).SendsNothing("marks the first frame of the producer's next batch in the library"),
        FM_S(TRIG_SetTriggerTime),
        FM_S(TRIG_GetTriggerTime).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetTriggerEachStitch).SendsNothing("only passes the gate"),
    };
}

}  // namespace fault_matrix
