// The device object's tuning, reference-level and signal-path settings. Settings are cached
// here and reach the hardware through the product hardware model, either at once or at the
// next run (dirty caches).

#include <cmath>

#include "interfaces/CalibrationBaseConstants.h"
#include "interfaces/ChipInterfaces.h"
#include "device/DataManager.h"
#include "dspl/math/UnitConversion.h"

namespace OXV_API {

namespace {
// Both series report 70 degrees C as their maximum operating temperature.
constexpr double kMaxOperatingTemperature = 70.0;
}  // namespace

double cDataManager::GetTotalPathGain(bool refresh) {
    if (refresh) {
        const auto hardware = HoldHardware();
        CalibrationBaseConstants* constants = _calibration ? _calibration->GetCalibConstants() : nullptr;
        _totalPathGain = DSPL::UnitConversion::dB2VoltageRatio(constants != nullptr ? constants->TotalPathGain() : 0.0);
    }
    return _totalPathGain;
}

namespace {
// A signal-path getter's answer from the record: 101 before the product objects exist.
template <typename T, typename Read>
ReturnStatus FromRecord(const CallerSettings& s, T* out, Read&& read) {
    if (out == nullptr) return Status::kParameterError;
    if (!s.product) return Status::kNotConnected;
    *out = read(s);
    return Status::kOk;
}
}  // namespace

// The settings getters read the published record: they never wait for a tuning.
ReturnStatus cDataManager::GetCenterFreq(double* freq) {
    if (freq == nullptr) {
        return Status::kParameterError;
    }
    *freq = Settings()->centerFreq;
    return Status::kOk;
}

ReturnStatus cDataManager::GetReferenceLevel(double* level) {
    if (level == nullptr) {
        return Status::kParameterError;
    }
    *level = Settings()->referenceLevel;
    return Status::kOk;
}

ReturnStatus cDataManager::SetExternalRefEnable(bool enabled) {
    // Not under the hardware lock: the switch waits for the reference to lock (and for the
    // GNSS thread); its own register writes take the lock where they tune.
    return CONFIG_SetFrequencyReferenceSource(enabled ? 1 : 3);
}

ReturnStatus cDataManager::GetExternalRefEnable(bool* enabled) {
    // the source's own getter, which waits for no tuning
    if (enabled == nullptr) {
        return Status::kParameterError;
    }
    *enabled = false;
    FREQREF_SOURCE source = 0;
    const ReturnStatus status = CONFIG_GetFrequencyReferenceSource(&source);
    *enabled = status == Status::kOk && source == 1;
    return status;
}

ReturnStatus cDataManager::GetAdcSamplingFreq(double& freq) const {
    freq = _deviceSettings.adcSamplingFreq;
    return Status::kOk;
}

ReturnStatus cDataManager::SetPreampEnable(bool on) {
    const auto hardware = HoldHardware();
    if (_hw && on == Settings()->preamp && on == _hw->GetPreampSelect()) {
        return Status::kOk;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetPreampSelect(on);
        _referenceLevel.markAsDirty();
        // what the model holds, as last applied
        _settings.Edit([&](CallerSettings& s) { s.preamp = hw.GetPreampSelect(); });
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetPreampEnable(bool* on) {
    return FromRecord(*Settings(), on, [](const CallerSettings& s) { return s.preamp; });
}

ReturnStatus cDataManager::SetInputEnable(bool on) {
    const auto hardware = HoldHardware();
    // Only the larger series has the switch; the compact's input stays on.
    if (_rf->GetProduct() != ProductOXV200 || on == Settings()->inputEnable) {
        return Status::kOk;
    }
    // The switch is written at once: frames taken after it are of another signal path, and get
    // a descriptor of their own, so that no record or stream block mixes the two.
    const ReturnStatus status = HardwareChange([&] {
        _rf->SetInputEnable(on);
        return Status::kOk;
    });
    if (status != Status::kOk) return status;  // a write the instrument did not take is not the setting
    _settings.Edit([&](CallerSettings& s) { s.inputEnable = on; });
    return Status::kOk;
}

ReturnStatus cDataManager::GetInputEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    *on = Settings()->inputEnable;
    return Status::kOk;
}

ReturnStatus cDataManager::GetRFAttenuatorStepSize(float* step) {
    return FromRecord(*Settings(), step, [](const CallerSettings& s) { return s.applied.attenuatorStep; });
}

ReturnStatus cDataManager::GetRFAttenuator(double* dB) {
    return FromRecord(*Settings(), dB, [](const CallerSettings& s) { return s.ReportedAttenuation(); });
}

// The attenuation setters change the model's level plan; the reference level, applied at once
// or by the next run, writes it to the instrument.
ReturnStatus cDataManager::SetRFAttenuator(double dB) {
    const auto hardware = HoldHardware();
    return WithProduct(_hw, [&](cHW& hw) {
        if (hw.GetUserAttenuation() != dB) {
            hw.SetUserAttenuation(dB);
            if (!hw.GetAutoAttenuationMode()) {
                _referenceLevel.markAsDirty();
            }
        }
        _settings.Edit([&](CallerSettings& s) { s.userAttenuation = hw.GetUserAttenuation(); });
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetAutoAttenuationMode(bool* on) {
    return FromRecord(*Settings(), on, [](const CallerSettings& s) { return s.autoAttenuation; });
}

ReturnStatus cDataManager::SetAutoAttenuationMode(bool on) {
    const auto hardware = HoldHardware();
    return WithProduct(_hw, [&](cHW& hw) {
        if (hw.GetAutoAttenuationMode() != on) {
            hw.SetAutoAttenuationMode(on);
            _referenceLevel.markAsDirty();
        }
        _settings.Edit([&](CallerSettings& s) { s.autoAttenuation = hw.GetAutoAttenuationMode(); });
        RecordAppliedSettings();
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetSignalPathOptimizationMode(SPO_MODE* mode) {
    return FromRecord(*Settings(), mode, [](const CallerSettings& s) { return s.spoMode; });
}

ReturnStatus cDataManager::SetSignalPathOptimizationMode(SPO_MODE mode) {
    const auto hardware = HoldHardware();
    if (_hw && mode == Settings()->spoMode && mode == _hw->GetSignalPathOptimizationMode()) {
        return Status::kOk;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetSignalPathOptimizationMode(mode);
        _settings.Edit([&](CallerSettings& s) { s.spoMode = mode; });
        _referenceLevel.markAsDirty();
        return Status::kOk;
    });
}

ReturnStatus cDataManager::IsOverTemperature(bool* over) {
    // RF control holds its lock across the sensor's exchanges: no hardware lock, as for the
    // temperature itself
    if (over == nullptr) {
        return Status::kParameterError;
    }
    const double temperature = ReadTemp();
    if (!IsSensorReading(temperature)) {
        return Status::kTransferError;  // no reading: neither "over" nor "not over" is known
    }
    *over = temperature >= kMaxOperatingTemperature;
    return Status::kOk;
}

ReturnStatus cDataManager::SetReferenceLevelInternal(double level) {
    const auto hardware = HoldHardware();
    _referenceLevel.Set(level);
    if (!_referenceLevel.isDirty()) {
        return Status::kOk;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        const ReturnStatus status = hw.SetReferenceLevel(level);
        _refLevelPending = false;
        _referenceLevel.markAsValid();
        return status;
    });
}

// What the instrument is tuned to: the hardware model while no sequence holds it; during one
// (which never waits here), the tuning of the caller's settings as last applied.
ReturnStatus cDataManager::GetTunedCenterFreq(double* freq) {
    if (freq == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        HardwareHold hardware(_descriptorMutex, std::try_to_lock);
        if (!hardware.owns_lock()) {
            *freq = Settings()->applied.tunedCentre;
            return Status::kOk;
        }
        return hw.GetTunedCenterFreq(freq);
    });
}

ReturnStatus cDataManager::GetCenterFrequencyAtSampledIF(double* freq) {
    if (freq == nullptr) {
        return Status::kParameterError;
    }
    // Never waits for a tuning (the IF writer asks at each file roll-over): the hardware model
    // is read when the hardware lock is free, else the digital IF of the caller's settings as
    // last applied answers.
    return WithProduct(_hw, [&](cHW& hw) {
        HardwareHold hardware(_descriptorMutex, std::try_to_lock);
        *freq = hardware.owns_lock() ? hw.GetDigitalIFFreq() : Settings()->applied.digitalIF;
        return Status::kOk;
    });
}

ReturnStatus cDataManager::SetRFLFPathSelection(RFLFPathSelectionType selection) {
    const auto hardware = HoldHardware();
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetRFLFPathSelection(selection);
        _settings.Edit([&](CallerSettings& s) { s.rfLfPath = hw.GetRFLFPathSelection(); });
        return Status::kOk;
    });
}

RFLFPathSelectionType cDataManager::DEBUG_GetRFLFPathSelection() {
    const auto settings = Settings();
    return settings->product ? settings->rfLfPath : kRFLFPathAuto;
}

ReturnStatus cDataManager::SetNarrowFilterSelect(bool on) {
    const auto hardware = HoldHardware();
    return WithProduct(_hw, [&](cHW& hw) {
        ReturnStatus status = Status::kOk;
        if (_rf->GetProduct() == ProductOXV200 && on != hw.GetNarrowFilterSelect()) {
            // The larger series' model writes the filter switches at once: the frames after them
            // are of another signal path and get a descriptor of their own.
            status = HardwareChange([&] {
                hw.SetNarrowFilterSelect(on);
                return Status::kOk;
            });
        }
        _settings.Edit([&](CallerSettings& s) { s.narrowFilter = hw.GetNarrowFilterSelect(); });
        return status;
    });
}

ReturnStatus cDataManager::GetNarrowFilterSelect(bool* on) {
    return FromRecord(*Settings(), on, [](const CallerSettings& s) { return s.narrowFilter; });
}

ReturnStatus cDataManager::SetInternalReferenceOut(bool on) {
    const auto hardware = HoldHardware();
    const std::uint64_t failedWrites = _rf->FailedWritePackets();
    _rf->SetInternalReferenceOut(on);
    if (_rf->FailedWritePackets() != failedWrites) return Status::kTransferError;
    _settings.Edit([&](CallerSettings& s) { s.internalReferenceOut = on; });
    return Status::kOk;
}

ReturnStatus cDataManager::GetInternalReferenceOut(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    *on = Settings()->internalReferenceOut;
    return Status::kOk;
}

std::int64_t cDataManager::GetLastElapsedExtRefLockTimeMilliseconds() {
    // Before a product is set up nothing has been locked: the product interface's default.
    return _dmProduct ? _dmProduct->GetLastElapsedExtRefLockTimeMilliseconds() : 0;
}

ReturnStatus cDataManager::GetExternalRefFrequency(double* hz) {
    if (hz == nullptr) {
        return Status::kParameterError;
    }
    // what the clock generator measured when the source was last set (a product without a
    // measuring clock generator answers the interface's default, 0.0)
    const auto settings = Settings();
    *hz = settings->applied.externalRefFrequency;
    return settings->applied.externalRefStatus;
}

ReturnStatus cDataManager::SetCorrectionFilterEnable(bool on) {
    _settings.Edit([&](CallerSettings& s) { s.correctionFilter = on; });
    return Status::kOk;
}

ReturnStatus cDataManager::GetCorrectionFilterEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    // answered with or without product objects
    *on = Settings()->correctionFilter;
    return Status::kOk;
}

namespace {
ReturnStatus Report(double* out, double value) {
    if (out == nullptr) {
        return Status::kParameterError;
    }
    *out = value;
    return Status::kOk;
}
}  // namespace

ReturnStatus cDataManager::GetMaxSpan(double* hz) { return Report(hz, _deviceSettings.maxSpan); }
ReturnStatus cDataManager::GetMinSpan(double* hz) { return Report(hz, _deviceSettings.minSpan); }
ReturnStatus cDataManager::GetMaxCenterFreq(double* hz) { return Report(hz, _deviceSettings.maxCenterFreq); }
ReturnStatus cDataManager::GetMinCenterFreq(double* hz) { return Report(hz, _deviceSettings.minCenterFreq); }
ReturnStatus cDataManager::GetMaxIQSampleRate(double* hz) { return Report(hz, _deviceSettings.adcSamplingFreq / 2.0); }

void cDataManager::SetLO1Freq(double freq) const {
    if (_dmProduct) {
        _dmProduct->SetLO1Freq(freq);
    }
}

void cDataManager::SetLO1Freq(double lo1, double rf, bool quick) const {
    if (_dmProduct) {
        _dmProduct->SetLO1Freq(lo1, rf, quick);
    }
}

double cDataManager::GetLO1Freq() {
    return ProductValue(_dmProduct, 0.0, [](DataManagerProduct& product) { return product.GetLO1Freq(); });
}

}  // namespace OXV_API
