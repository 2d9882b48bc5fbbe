#pragma once

// The fault matrix's rows of the functions of Trigger.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> TriggerRows() {
    return {
        FM_S(TRIG_SetTriggerMode),
        FM_S(TRIG_GetTriggerMode),
        FM_S(TRIG_SetTriggerSource),
        FM_S(TRIG_GetTriggerSource),
        FM_S(TRIG_SetTriggerTransition),
        FM_S(TRIG_GetTriggerTransition),
        FM_S(TRIG_SetIFPowerTriggerLevel),
        FM_S(TRIG_GetIFPowerTriggerLevel),
        FM_S(TRIG_SetTriggerPositionPercent),
        FM_S(TRIG_GetTriggerPositionPercent),
        FM_S(TRIG_ForceTrigger),
        FM_S(TRIG_SetTriggerTime),
        FM_S(TRIG_GetTriggerTime),
        FM_S(TRIG_SetTriggerEachStitch),
    };
}

}  // namespace fault_matrix
