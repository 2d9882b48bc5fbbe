// The device object's alignment state and its alignment entry, the temperature questions that
// decide when the next alignment is due, and the larger series' calibration archive.

#include <functional>

#include "shared/AlignmentClock.h"
#include "usb/CalibrationArchive.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "device/DataManager.h"
#include "measurements/MeasurementManager.h"
#include "measurements/vna/VNAMeas.h"

#include <utility>

namespace OXV_API {

ReturnStatus cDataManager::RunAlignment() {
    // A recording has no hardware to align.
    if (_simulation) {
        return Status::kStreamingNotSupported;
    }
    // A spectrum trace under way reads the swept-IQ list, its step index and held result at
    // every step, and the tuning and record length the alignment moves: the alignment runs
    // between two traces (3004 with nothing done when the trace stalls).
    return BetweenTraces([this] { return AlignBetweenTraces(); });
}

ReturnStatus cDataManager::BetweenTraces(const std::function<ReturnStatus()>& body) {
    return _measurementManager->AtTraceBoundary(body);
}

ReturnStatus cDataManager::AlignBetweenTraces() {
    // The alignment acquires with record lengths of its own; a swept-IQ configuration is taken
    // away meanwhile, so that no swept acquisition starts, and put back afterwards.
    const SweptListAside aside(*this);
    // A network-analyser measurement sweeps the generator and its own acquisitions beside
    // the alignment's: it is stopped for the alignment (its worker joined) and started again
    // after it.
    VNAMeas* vna = _vnaMeas.get();
    const bool vnaWasMeasuring = vna != nullptr && vna->MeasurementRunning();
    if (vnaWasMeasuring) (void)vna->StopMeasurement();
    // and a calibration of one standard under way ends first
    if (vna != nullptr) vna->WaitForCalibrationEnd();
    // Its captures set the signal path up with writes that give the frames no new descriptor,
    // and each stops the transfer when done: the first starts from a stopped transfer too, so
    // that no frame still taken at the settings before it (IQ blocks that ran until the call:
    // another level, or the overrange of its source at the caller's path) counts as its own.
    (void)Stop();
    // The alignment restores the caller's centre and reference level itself; its record
    // lengths, IQ bandwidths and trigger settings (each capture set-up asks for a free-running
    // trigger at 50 %) are its own and are put back here, and the path writes it makes around
    // the hardware model leave the instrument owed to the next start.
    const std::shared_ptr<const CallerSettings> caller = Settings();
    // The tracking generator's output reaches the input the alignment measures its references
    // at: it is off while the alignment runs and on again after it (the generator's state is the
    // instrument's, not a change of the host's: no enable-change callback is called).
    // A generator that cannot be switched off fails the alignment (nothing measured); one that
    // cannot be switched on again fails it too, the constants it measured kept.
    bool generatorWasOn = false;
    ReturnStatus status = Status::kOk;
    if (_hw) {
        const auto hardware = HoldHardware();
        generatorWasOn = _hw->IsTgHwPresent() && _hw->GetTgEnabled();
        if (generatorWasOn) status = _hw->SetTgEnable(false);
    }
    if (status == Status::kOk) {
        status = WithProduct(_calibration, [](CalibrationBase& cal) { return cal.RunAlignment(); });
    }
    if (generatorWasOn) {
        const auto hardware = HoldHardware();
        const ReturnStatus restored = _hw->SetTgEnable(true);
        if (status == Status::kOk) status = restored;
    }
    if (vnaWasMeasuring) {
        const ReturnStatus restarted = vna->RunMeasurement();
        if (status == Status::kOk) status = restarted;
    }
    _lastAlignmentStatus = status;
    if (status == Status::kOk) {
        _lastAlignedTemperature = ReadTemp();
        if (CalibrationBaseConstants* constants = _calibration->GetCalibConstants()) {
            if (DSPL::iRFPathGainNormCalibConstant* norm = constants->GetRFPathGainNormCalibConstant()) {
                norm->SetAlignedTemperature(_lastAlignedTemperature);
            }
        }
        _timeOfLastAlignment = AlignmentClockNow();
        bool warm = false;
        if (IsWarmedUp(&warm) == Status::kOk && warm) {
            _alignedWhileWarm = true;
        }
    }
    (void)SetIQRecordLength(caller->iqRecordLength);
    if (Settings()->iqBandwidth != caller->iqBandwidth) (void)SetIQBandwidth(caller->iqBandwidth);
    if (Settings()->triggerMode != caller->triggerMode) (void)SetTriggerMode(caller->triggerMode);
    if (Settings()->triggerPositionPercent != caller->triggerPositionPercent) {
        (void)SetTriggerPositionPercent(caller->triggerPositionPercent);
    }
    MarkTuningDirty();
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

namespace OXV_API {

namespace {
// Whole minutes from `then` to now on the alignment clock, rounded to the nearest minute.
int MinutesSince(std::chrono::system_clock::time_point then) {
    const auto elapsed = AlignmentClockNow() - then + std::chrono::seconds(30);
    return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(elapsed).count());
}
}  // namespace

int cDataManager::ComputeMinutesFromLastAlignment() const { return MinutesSince(_timeOfLastAlignment); }

int cDataManager::ComputeMinutesFromDeviceInitialization() const { return MinutesSince(_timeOfInitialization); }

ReturnStatus cDataManager::IsWarmedUp(bool* warm) {
    if (warm == nullptr) {
        return Status::kParameterError;
    }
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
    int minutes = 0;
    if (_calibration) {
        _calibration->GetMinutesForOtherAlignment(&minutes);
    }
    *due = ComputeMinutesFromLastAlignment() >= minutes;
    return Status::kOk;
}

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
    if (_simulation) {
        *needed = false;
        return Status::kOk;
    }
    bool temperature = false;
    IsTemperatureAlignmentNeeded(&temperature);  // a product without the check leaves it false
    *needed = temperature || IsDueForTimeAlignment() || _lastAlignmentStatus != Status::kOk;
    return Status::kOk;
}

bool cDataManager::TemperatureAlignmentDue(const std::function<double()>& readTemp, double lastAlignedCelsius,
                                           double upperCelsius, double lowerCelsius) {
    double t = readTemp();
    // A reading no sensor can give is a failed transfer: one more try.
    if (t > 1000.0 || t < -1000.0) {
        t = readTemp();
    }
    return t > lastAlignedCelsius + upperCelsius || t < lastAlignedCelsius - lowerCelsius;
}

ReturnStatus cDataManager::IsTemperatureAlignmentNeeded(bool* needed) {
    if (needed == nullptr) {
        return Status::kParameterError;
    }
    if (!_calibration) {
        return Status::kNotConnected;
    }
    double upper = 0.0;
    ReturnStatus status = _calibration->GetUpperAlignmentTempDiffCelsius(&upper);
    if (status != Status::kOk) {
        return status;
    }
    double lower = 0.0;
    status = _calibration->GetLowerAlignmentTempDiffCelsius(&lower);
    *needed = TemperatureAlignmentDue([this] { return ReadTemp(); }, _lastAlignedTemperature, upper, lower);
    return status;
}

ReturnStatus cDataManager::ArchiveCalibrationFiles(std::string directory, std::string& report,
                                                   std::string* archivePath) const {
    report.clear();
    if (_rf->GetProduct() != ProductOXV200) {
        return Status::kNotSupported;
    }
    CalibrationArchiveUnit unit;
    unit.maxCenterFreq = _deviceSettings.maxCenterFreq;
    unit.trackingGenerator = _hw && _hw->IsTgHwPresent();
    unit.microwaveFrontEnd = _rf->QueryMfcHwPresent();
    unit.boardVersion = _rf->GetBoardVersion();
    cUSBController& usb = *_usb;
    return OXV_API::ArchiveCalibrationFiles([&usb](USBControllerMode mode) { return usb.ChangeControllerMode(mode); },
                                            _systemFileSystem.get(), directory, CalibrationArchiveNames(unit), report,
                                            archivePath);
}

}  // namespace OXV_API
