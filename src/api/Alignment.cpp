// Alignment: whether one is due, running one, warm-up and the calibration's alignment times.

#include <source_location>

#include "api/Boundary.h"
#include "oxv/Align.h"

namespace {
using OXV_API::CalibrationBase;
using OXV_API::cDataManager;
using OXV_API::RunGated;
namespace Status = OXV_API::Status;

// A gated getter of one of the calibration's alignment times.
template <typename Query>
ReturnStatus CalibrationMinutes(int* minutes, Query query, OXV_API::ExportClass bound = {}) {
    // The gate runs before this body, so without a connected instrument the answer is 101 even for
    // a null minutes. bound is filled in by the export that calls the helper and passed on, so the
    // boundary applies that export's call class.
    return RunGated(
        [&](cDataManager& dm) -> ReturnStatus {
            CalibrationBase* calibration = dm.getCalibration();
            // A missing calibration object answers 302 here, the same as a null output; the
            // functions built on WithCalibration in Calibration.cpp answer 9901 for it instead.
            if (minutes == nullptr || calibration == nullptr) return Status::kParameterError;
            return query(*calibration, minutes);
        },
        bound);
}
}  // namespace

OXV_GATED_GETTER(IsAlignmentNeeded, bool, dm.IsAlignmentNeeded(out))
OXV_TWIN(ReturnStatus, ALIGN_GetAlignmentNeeded, IsAlignmentNeeded, (bool* needed), (needed))

ReturnStatus RunAlignment() {
    // An alignment that itself reports OK still comes back as 3002 when one of its command
    // exchanges failed, since RunGated keeps the boundary's FailTheCall rule.
    return RunGated([](cDataManager& dm) { return dm.RunAlignment(); });
}
OXV_TWIN(ReturnStatus, ALIGN_RunAlignment, RunAlignment, (), ())

OXV_GATED_GETTER(IsWarmedUp, bool, dm.IsWarmedUp(out))
OXV_TWIN(ReturnStatus, ALIGN_GetWarmupStatus, IsWarmedUp, (bool* warmedUp), (warmedUp))

OXV_GATED_GETTER(IsAligned, bool, dm.IsAligned(out))

ReturnStatus GetMinutesForFirstAlignment(int* minutes) {
    return CalibrationMinutes(minutes, [](CalibrationBase& c, int* m) { return c.GetMinutesForFirstAlignment(m); });
}

ReturnStatus GetMinutesForOtherAlignment(int* minutes) {
    return CalibrationMinutes(minutes, [](CalibrationBase& c, int* m) { return c.GetMinutesForOtherAlignment(m); });
}
