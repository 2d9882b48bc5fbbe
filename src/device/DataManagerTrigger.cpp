// The device object's trigger settings: each change goes to the places that act on it (RF
// control's trigger registers inside one register transaction, the producer's trigger flags,
// the consumers that wait for a trigger). The IF power thresholds are written by run
// preparation from the stored level.

#include <cmath>

#include "acquisition/FileConsumer.h"
#include "acquisition/IQConsumer.h"
#include "acquisition/Producer.h"
#include "device/DataManager.h"
#include "usb/USBController.h"
#include "dspl/math/UnitConversion.h"

namespace OXV_API {

namespace {
// Squared ADC amplitude to the FPGA's IF power accumulator scale.
constexpr double kIFPowerRegisterScale = 0.228237044531852;
constexpr double kAdcAmplitudePerVolt = 8192.0;
constexpr std::uint32_t kDefaultMaxIFPowerTriggerLevel = 0x1FFFFFF;  // a 25-bit field in both series
}  // namespace

ReturnStatus cDataManager::SetTriggerMode(TriggerMode mode) {
    if (mode == Settings()->triggerMode) {
        return Status::kOk;
    }
    const bool triggered = mode == 1;
    if (_iqConsumer) _iqConsumer->SetTriggerMode(triggered);
    if (_fileConsumer) _fileConsumer->SetTriggerMode(mode);
    if (Producer* producer = _usb ? _usb->GetProducer() : nullptr) producer->SetTriggered(triggered);
    if (_iqStreamConsumer) _iqStreamConsumer->SetTriggered(triggered);
    _rf->openTransaction();
    _rf->SetTriggerMode(triggered ? 1u : 0u);
    _rf->closeTransaction();
    _settings.Edit([&](CallerSettings& s) { s.triggerMode = mode; });
    return Status::kOk;
}

ReturnStatus cDataManager::GetTriggerMode(TriggerMode* mode) {
    if (mode == nullptr) {
        return Status::kParameterError;
    }
    *mode = Settings()->triggerMode;
    return Status::kOk;
}

ReturnStatus cDataManager::SetTriggerSource(TriggerSource source) {
    const auto settings = Settings();
    if (source == settings->triggerSource) {
        return Status::kOk;
    }
    if (Producer* producer = _usb ? _usb->GetProducer() : nullptr) producer->SetTimeTriggerSource(source == 2);
    _rf->openTransaction();
    if (source == 2) {
        // The time trigger is the producer's; the hardware trigger is left idle.
        _rf->SetTriggerTransition(0);
    } else {
        _rf->SetTriggerSource(source);
        _rf->SetTriggerTransition(settings->triggerTransition);
    }
    _rf->closeTransaction();
    _settings.Edit([&](CallerSettings& s) { s.triggerSource = source; });
    return Status::kOk;
}

ReturnStatus cDataManager::GetTriggerSource(TriggerSource* source) {
    if (source == nullptr) {
        return Status::kParameterError;
    }
    *source = Settings()->triggerSource;
    return Status::kOk;
}

ReturnStatus cDataManager::SetTriggerTransition(TriggerTransition transition) {
    if (transition == Settings()->triggerTransition) {
        return Status::kOk;
    }
    _rf->openTransaction();
    _rf->SetTriggerTransition(transition);
    _rf->closeTransaction();
    _settings.Edit([&](CallerSettings& s) { s.triggerTransition = transition; });
    return Status::kOk;
}

ReturnStatus cDataManager::GetTriggerTransition(TriggerTransition* transition) {
    if (transition == nullptr) {
        return Status::kParameterError;
    }
    *transition = Settings()->triggerTransition;
    return Status::kOk;
}

ReturnStatus cDataManager::SetIFPowerTriggerLevel(double dBm) {
    _settings.Edit([&](CallerSettings& s) { s.ifPowerTriggerLevel = dBm; });
    return Status::kOk;
}

ReturnStatus cDataManager::GetIFPowerTriggerLevel(double* dBm) {
    if (dBm == nullptr) {
        return Status::kParameterError;
    }
    *dBm = Settings()->ifPowerTriggerLevel;
    return Status::kOk;
}

ReturnStatus cDataManager::SetTriggerPositionPercent(double percent) {
    // Outside 0..100 (NaN included) the request is ignored, and still answered with 0.
    if (percent >= 0.0 && percent <= 100.0) {
        _settings.Edit([&](CallerSettings& s) { s.triggerPositionPercent = percent; });
        if (_iqConsumer) _iqConsumer->SetTriggerPositionPercent(percent);
    }
    return Status::kOk;
}

ReturnStatus cDataManager::GetTriggerPositionPercent(double* percent) {
    if (percent == nullptr) {
        return Status::kParameterError;
    }
    *percent = Settings()->triggerPositionPercent;
    return Status::kOk;
}

ReturnStatus cDataManager::ForceTrigger() {
    // the producer marks the first frame of its next batch
    if (Producer* producer = _usb ? _usb->GetProducer() : nullptr) producer->ForceTrigger();
    return Status::kOk;
}

ReturnStatus cDataManager::SetTriggerTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t repeatNsec) {
    std::int64_t nowSec = 0;
    std::uint64_t nowNsec = 0;
    REFTIME_GetCurrentTime(&nowSec, &nowNsec, nullptr);
    if (sec == 0) {
        sec = nowSec;
        nsec = 0;
    }
    Producer* producer = _usb ? _usb->GetProducer() : nullptr;
    if (producer == nullptr || !producer->SetTriggerTime(static_cast<std::time_t>(sec), nsec, repeatNsec)) {
        return Status::kParameterError;  // a time the producer refused is not armed, nor reported
    }
    _settings.Edit([&](CallerSettings& s) {
        s.triggerTimeSec = sec;
        s.triggerTimeNsec = nsec;
        s.triggerRepeatNsec = repeatNsec;
    });
    return Status::kOk;
}

ReturnStatus cDataManager::GetTriggerTime(std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* repeatNsec) {
    const auto settings = Settings();
    if (sec != nullptr) *sec = settings->triggerTimeSec;
    if (nsec != nullptr) *nsec = settings->triggerTimeNsec;
    if (repeatNsec != nullptr) *repeatNsec = settings->triggerRepeatNsec;
    return Status::kOk;
}

int cDataManager::CalcIFPowerTriggerRegValue(double levelDbm, double pathGain) {
    const double v = DSPL::UnitConversion::dBm2Volt(levelDbm) / pathGain * kAdcAmplitudePerVolt;
    const double r = v * v * kIFPowerRegisterScale;
    std::uint32_t max = _rf->GetMaxIFPowerTriggerLevel();
    if (max == 0) {
        max = kDefaultMaxIFPowerTriggerLevel;
    }
    // A NaN (a zero or NaN path gain) cannot be a register value: the threshold goes to the
    // top, where it never fires, rather than to 0, where it always would.
    if (std::isnan(r) || r > static_cast<double>(max)) {
        return static_cast<int>(max);
    }
    if (r < 0.0) {
        return 0;
    }
    return static_cast<int>(r);
}

}  // namespace OXV_API
