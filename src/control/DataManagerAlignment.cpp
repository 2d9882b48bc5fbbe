// The device object's alignment state and its alignment entry.

#include "control/DataManager.h"

namespace OXV_API {

ReturnStatus cDataManager::RunAlignment() {
    // Without a calibration object this yields 101, which is stored like any other failure and
    // makes IsAligned report false.
    const ReturnStatus status = WithProduct(_calibration, [](CalibrationBase& cal) { return cal.RunAlignment(); });
    _lastAlignmentStatus = status;
    // After a failed run the temperature and time keep their earlier values; only the status
    // changes.
    if (status == Status::kOk) {
        _lastAlignedTemperature = ReadTemp();
        _timeOfLastAlignment = std::chrono::system_clock::now();
    }
    return status;
}

// Reports the stored outcome without asking the instrument. The status starts as kFailed, so the
// answer is false until a success is stored.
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

namespace OXV_API {

namespace {
// Whole minutes from `then` to now on the system clock, rounded to the nearest minute.
int MinutesSince(std::chrono::system_clock::time_point then) {
    // Half a minute is added because duration_cast truncates: 89 s becomes 119 s and gives 1, 90 s
    // becomes 120 s and gives 2.
    const auto elapsed = std::chrono::system_clock::now() - then + std::chrono::seconds(30);
    return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(elapsed).count());
}
}  // namespace

int cDataManager::ComputeMinutesFromLastAlignment() const { return MinutesSince(_timeOfLastAlignment); }

int cDataManager::ComputeMinutesFromDeviceInitialization() const { return MinutesSince(_timeOfInitialization); }

ReturnStatus cDataManager::IsWarmedUp(bool* warm) {
    if (warm == nullptr) {
        return Status::kParameterError;
    }
    // Stays 0 without a calibration object, so a device initialized just now already counts as
    // warm (0 >= 0).
    int minutes = 0;
    if (_calibration) {
        _calibration->GetMinutesForFirstAlignment(&minutes);
    }
    *warm = ComputeMinutesFromDeviceInitialization() >= minutes;
    return Status::kOk;
}

ReturnStatus cDataManager::IsDueForOtherAlignment(bool* due) {
    if (due == nullptr) {
        return Status::kParameterError;
    }
    // Until a time is stored, the last alignment lies at the clock's epoch, so the elapsed minutes
    // exceed any ordinary interval.
    int minutes = 0;
    if (_calibration) {
        _calibration->GetMinutesForOtherAlignment(&minutes);
    }
    *due = ComputeMinutesFromLastAlignment() >= minutes;
    return Status::kOk;
}

// While _alignedWhileWarm is false, the warm-up time since initialization decides; once it is
// true, the interval since the last alignment does. Both calls get a valid pointer, so their
// statuses can be ignored.
bool cDataManager::IsDueForTimeAlignment() {
    bool due = false;
    if (_alignedWhileWarm) {
        IsDueForOtherAlignment(&due);
    } else {
        IsWarmedUp(&due);
    }
    return due;
}

ReturnStatus cDataManager::IsAlignmentNeeded(bool* needed) {
    if (needed == nullptr) {
        return Status::kParameterError;
    }
    // Must come before the status test below, since the initial kFailed would otherwise make a
    // simulated device ask for alignment.
    if (_simulation) {
        *needed = false;
        return Status::kOk;
    }
    bool temperature = false;
    IsTemperatureAlignmentNeeded(&temperature);  // a product without the check leaves it false
    *needed = temperature || IsDueForTimeAlignment() || _lastAlignmentStatus != Status::kOk;
    return Status::kOk;
}

}  // namespace OXV_API
