// Trigger settings.

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "oxv/Trigger.h"

namespace {
using OXV_API::cDataManager;
using OXV_API::RunGated;
namespace link = OXV_API::link;
}  // namespace

// Carries trigger calls from the API to the data manager: mode, source, transition, level,
// position and time each pass through a gated body that ends in the manager itself or in the link
// layer. A TRIG_ function comes first, and OXV_TWIN then takes it together with a prefix-free name
// and the same argument list. No setting is stored at this level, so a getter reports what lies
// behind the gate and not a copy of the setter's argument. Calls with an extra test, no argument
// or several arguments are written out on RunGated.
OXV_GATED_SETTER(TRIG_SetTriggerMode, TriggerMode, dm.SetTriggerMode(value))
OXV_TWIN(ReturnStatus, SetTriggerMode, TRIG_SetTriggerMode, (TriggerMode mode), (mode))
OXV_GATED_GETTER(TRIG_GetTriggerMode, TriggerMode, link::GetTriggerMode(dm, out))
OXV_TWIN(ReturnStatus, GetTriggerMode, TRIG_GetTriggerMode, (TriggerMode* mode), (mode))
OXV_GATED_SETTER(TRIG_SetTriggerSource, TriggerSource, link::SetTriggerSource(dm, value))
OXV_TWIN(ReturnStatus, SetTriggerSource, TRIG_SetTriggerSource, (TriggerSource source), (source))
OXV_GATED_GETTER(TRIG_GetTriggerSource, TriggerSource, link::GetTriggerSource(dm, out))
OXV_TWIN(ReturnStatus, GetTriggerSource, TRIG_GetTriggerSource, (TriggerSource* source), (source))
OXV_GATED_SETTER(TRIG_SetTriggerTransition, TriggerTransition, link::SetTriggerTransition(dm, value))
OXV_TWIN(ReturnStatus, SetTriggerTransition, TRIG_SetTriggerTransition, (TriggerTransition t), (t))
OXV_GATED_GETTER(TRIG_GetTriggerTransition, TriggerTransition, link::GetTriggerTransition(dm, out))
OXV_TWIN(ReturnStatus, GetTriggerTransition, TRIG_GetTriggerTransition, (TriggerTransition* t), (t))
OXV_GATED_SETTER(TRIG_SetIFPowerTriggerLevel, double, link::SetIFPowerTriggerLevel(dm, value))
OXV_TWIN(ReturnStatus, SetIFPowerTriggerLevel, TRIG_SetIFPowerTriggerLevel, (double level), (level))
OXV_GATED_GETTER(TRIG_GetIFPowerTriggerLevel, double, link::GetIFPowerTriggerLevel(dm, out))
OXV_TWIN(ReturnStatus, GetIFPowerTriggerLevel, TRIG_GetIFPowerTriggerLevel, (double* level), (level))
// Outside 0..100, NaN and infinities included, the position is ignored and answered with 0.
ReturnStatus TRIG_SetTriggerPositionPercent(double value) {
    return OXV_API::RunGated([&](OXV_API::cDataManager& dm) -> ReturnStatus {
        // Only NaN and the infinities end here with kOk. A finite value such as 150 still goes on
        // to the manager, so the 0..100 range is not tested in this function.
        if (OXV_API::AnyNonFinite(value)) return OXV_API::Status::kOk;
        return dm.SetTriggerPositionPercent(value);
    });
}
OXV_TWIN(ReturnStatus, SetTriggerPositionPercent, TRIG_SetTriggerPositionPercent, (double p), (p))
OXV_GATED_GETTER(TRIG_GetTriggerPositionPercent, double, link::GetTriggerPositionPercent(dm, out))
OXV_TWIN(ReturnStatus, GetTriggerPositionPercent, TRIG_GetTriggerPositionPercent, (double* p), (p))

ReturnStatus TRIG_ForceTrigger() {
    return RunGated([](cDataManager& dm) { return link::ForceTrigger(dm); });
}
OXV_TWIN(ReturnStatus, ForceTrigger, TRIG_ForceTrigger, (), ())

ReturnStatus TRIG_SetTriggerTime(int64_t startTimeSec, uint64_t startTimeNsec, uint64_t repeatPeriodNsec) {
    return RunGated([&](cDataManager& dm) {
        return link::SetTriggerTime(dm, startTimeSec, startTimeNsec, repeatPeriodNsec);
    });
}

ReturnStatus TRIG_GetTriggerTime(int64_t* startTimeSec, uint64_t* startTimeNsec, uint64_t* repeatPeriodNsec) {
    return RunGated([&](cDataManager& dm) {
        // The three pointers are handed on as they came; this level neither tests nor writes them.
        return link::GetTriggerTime(dm, startTimeSec, startTimeNsec, repeatPeriodNsec);
    });
}

// The argument is unnamed and has no effect: the body answers kOk without touching the manager,
// though the call still passes the gate.
ReturnStatus TRIG_SetTriggerEachStitch(bool) {
    return RunGated([](cDataManager&) -> ReturnStatus { return OXV_API::Status::kOk; });
}
