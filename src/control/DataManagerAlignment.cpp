// The device object's alignment state and its alignment entry.

#include "control/DataManager.h"

namespace OXV_API {

ReturnStatus cDataManager::RunAlignment() {
    const ReturnStatus status = WithProduct(_calibration, [](CalibrationBase& cal) { return cal.RunAlignment(); });
    _lastAlignmentStatus = status;
    if (status == Status::kOk) {
        _lastAlignedTemperature = ReadTemp();
        _timeOfLastAlignment = std::chrono::system_clock::now();
    }
    return status;
}

ReturnStatus cDataManager::IsAligned(bool* aligned) const {
    if (aligned == nullptr) {
        return Status::kParameterError;
    }
    *aligned = _lastAlignmentStatus == Status::kOk;
    return Status::kOk;
}

ReturnStatus cDataManager::SetLastAlignedTemperature(double celsius) {
    _lastAlignedTemperature = celsius;
    return Status::kOk;
}

ReturnStatus cDataManager::SetLastAlignmentStatus(ReturnStatus status) {
    _lastAlignmentStatus = status;
    return Status::kOk;
}

ReturnStatus cDataManager::SetTimeOfLastAlignment(std::chrono::system_clock::time_point& when) {
    _timeOfLastAlignment = when;
    return Status::kOk;
}

}  // namespace OXV_API
