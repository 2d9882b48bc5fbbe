#pragma once

// The fault matrix's rows of the functions of Trigger.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> TriggerRows() {
    constexpr const char* kKeptSetting = "reads the setting the library keeps";
    return {
        FM_S(TRIG_SetTriggerMode).Before([] { (void)TRIG_SetTriggerMode(TriggerMode(1)); }),
        FM_S(TRIG_GetTriggerMode).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetTriggerSource).Before([] { (void)TRIG_SetTriggerSource(TriggerSource(1)); }),
        FM_S(TRIG_GetTriggerSource).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetTriggerTransition).LeftOut("pending: a fault it does not reach"),
        FM_S(TRIG_GetTriggerTransition).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetIFPowerTriggerLevel).LeftOut("pending: its clean call sends nothing, even after another level"),
        FM_S(TRIG_GetIFPowerTriggerLevel).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetTriggerPositionPercent).LeftOut("pending: its clean call sends nothing"),
        FM_S(TRIG_GetTriggerPositionPercent).SendsNothing(kKeptSetting),
        FM_S(TRIG_ForceTrigger).LeftOut("pending: its clean call sends nothing"),
        FM_S(TRIG_SetTriggerTime),
        FM_S(TRIG_GetTriggerTime).SendsNothing(kKeptSetting),
        FM_S(TRIG_SetTriggerEachStitch).SendsNothing("only passes the gate"),
    };
}

}  // namespace fault_matrix
