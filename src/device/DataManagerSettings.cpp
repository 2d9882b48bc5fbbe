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

// The settings getters read the published copies: they never wait for a tuning.
ReturnStatus cDataManager::GetCenterFreq(double* freq) {
    if (freq == nullptr) {
        return Status::kParameterError;
    }
    *freq = _centerFreq.Published();
    return Status::kOk;
}

ReturnStatus cDataManager::GetReferenceLevel(double* level) {
    if (level == nullptr) {
        return Status::kParameterError;
    }
    *level = _referenceLevel.Published();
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
    if (on == _preampEnable) {
        return Status::kOk;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetPreampSelect(on);
        _referenceLevel.markAsDirty();
        _preampEnable = on;
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetPreampEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    return SignalPathGetter([&](const ReportedSettings& r) { *on = r.preamp; },
                            [&](cHW& hw) {
                                *on = hw.GetPreampSelect();
                                return Status::kOk;
                            });
}

ReturnStatus cDataManager::SetInputEnable(bool on) {
    const auto hardware = HoldHardware();
    if (on != _inputEnable) {
        _rf->SetInputEnable(on);
        _inputEnable = on;
    }
    return Status::kOk;
}

ReturnStatus cDataManager::GetInputEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    *on = _rf->GetInputEnable();  // a register read: waits for its exchange only
    return Status::kOk;
}

ReturnStatus cDataManager::GetRFAttenuatorStepSize(float* step) {
    if (step == nullptr) {
        return Status::kParameterError;
    }
    return SignalPathGetter([&](const ReportedSettings& r) { *step = r.attenuatorStep; },
                            [&](cHW& hw) {
                                *step = hw.GetAttenuatorStepSize();
                                return Status::kOk;
                            });
}

ReturnStatus cDataManager::GetRFAttenuator(double* dB) {
    if (dB == nullptr) {
        return Status::kParameterError;
    }
    return SignalPathGetter([&](const ReportedSettings& r) { *dB = r.attenuator; },
                            [&](cHW& hw) {
                                *dB = hw.GetAutoAttenuationMode() ? hw.GetAutoAttenuation() : hw.GetUserAttenuation();
                                return Status::kOk;
                            });
}

ReturnStatus cDataManager::SetRFAttenuator(double dB) {
    const auto hardware = HoldHardware();
    return WithProduct(_hw, [&](cHW& hw) {
        if (hw.GetUserAttenuation() != dB) {
            hw.SetUserAttenuation(dB);
            if (!hw.GetAutoAttenuationMode()) {
                _referenceLevel.markAsDirty();
            }
        }
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetAutoAttenuationMode(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    return SignalPathGetter([&](const ReportedSettings& r) { *on = r.autoAttenuation; },
                            [&](cHW& hw) {
                                *on = hw.GetAutoAttenuationMode();
                                return Status::kOk;
                            });
}

ReturnStatus cDataManager::SetAutoAttenuationMode(bool on) {
    const auto hardware = HoldHardware();
    return WithProduct(_hw, [&](cHW& hw) {
        if (hw.GetAutoAttenuationMode() != on) {
            hw.SetAutoAttenuationMode(on);
            _referenceLevel.markAsDirty();
        }
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetSignalPathOptimizationMode(SPO_MODE* mode) {
    if (mode == nullptr) {
        return Status::kParameterError;
    }
    return SignalPathGetter([&](const ReportedSettings& r) { *mode = r.spoMode; },
                            [&](cHW& hw) {
                                *mode = hw.GetSignalPathOptimizationMode();
                                return Status::kOk;
                            });
}

ReturnStatus cDataManager::SetSignalPathOptimizationMode(SPO_MODE mode) {
    const auto hardware = HoldHardware();
    if (mode == _spoMode) {
        return Status::kOk;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetSignalPathOptimizationMode(mode);
        _spoMode = mode;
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

ReturnStatus cDataManager::GetTunedCenterFreq(double* freq) {
    if (freq == nullptr) {
        return Status::kParameterError;
    }
    return SignalPathGetter([&](const ReportedSettings& r) { *freq = r.tunedCentre; },
                            [&](cHW& hw) { return hw.GetTunedCenterFreq(freq); });
}

ReturnStatus cDataManager::GetCenterFrequencyAtSampledIF(double* freq) {
    if (freq == nullptr) {
        return Status::kParameterError;
    }
    // Never waits for a tuning (the IF writer asks at each file roll-over): the hardware model
    // is read when the hardware lock is free, else the copy published at the last read answers.
    return WithProduct(_hw, [&](cHW& hw) {
        HardwareHold hardware(_descriptorMutex, std::try_to_lock);
        if (!hardware.owns_lock() && std::isnan(_publishedDigitalIF.load())) hardware.lock();  // nothing published yet
        if (hardware.owns_lock()) _publishedDigitalIF.store(hw.GetDigitalIFFreq());
        *freq = _publishedDigitalIF.load();
        return Status::kOk;
    });
}

ReturnStatus cDataManager::SetRFLFPathSelection(RFLFPathSelectionType selection) {
    const auto hardware = HoldHardware();
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetRFLFPathSelection(selection);
        return Status::kOk;
    });
}

RFLFPathSelectionType cDataManager::DEBUG_GetRFLFPathSelection() {
    if (!HoldsHardwareLock()) {
        RFLFPathSelectionType selection = kRFLFPathAuto;
        (void)FromReported([&](const ReportedSettings& r) { selection = r.rfLfPath; });
        return selection;
    }
    const auto hardware = HoldHardware();
    return ProductValue(_hw, kRFLFPathAuto, [](cHW& hw) { return hw.GetRFLFPathSelection(); });
}

ReturnStatus cDataManager::SetNarrowFilterSelect(bool on) {
    const auto hardware = HoldHardware();
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetNarrowFilterSelect(on);
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetNarrowFilterSelect(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    return SignalPathGetter([&](const ReportedSettings& r) { *on = r.narrowFilter; },
                            [&](cHW& hw) {
                                *on = hw.GetNarrowFilterSelect();
                                return Status::kOk;
                            });
}

ReturnStatus cDataManager::SetInternalReferenceOut(bool on) {
    const auto hardware = HoldHardware();
    _rf->SetInternalReferenceOut(on);
    return Status::kOk;
}

ReturnStatus cDataManager::GetInternalReferenceOut(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    *on = _rf->GetInternalReferenceOut();  // a register read: waits for its exchange only
    return Status::kOk;
}

std::int64_t cDataManager::GetLastElapsedExtRefLockTimeMilliseconds() {
    // Before a product is set up nothing has been locked: the product interface's default.
    return _dmProduct ? _dmProduct->GetLastElapsedExtRefLockTimeMilliseconds() : 0;
}

ReturnStatus cDataManager::GetExternalRefFrequency(double* hz) {
    const auto hardware = HoldHardware();
    if (hz == nullptr) {
        return Status::kParameterError;
    }
    // A product without a measuring clock generator answers the interface's default, 0.0.
    iCGen* cgen = _rf ? _rf->getCGen() : nullptr;
    *hz = cgen != nullptr ? cgen->GetExtFreq() : 0.0;
    return *hz == -1.0 ? Status::kExtRefNotEnabled : Status::kOk;
}

ReturnStatus cDataManager::SetCorrectionFilterEnable(bool on) {
    const auto hardware = HoldHardware();
    _correctionFilterEnable = on;
    return Status::kOk;
}

ReturnStatus cDataManager::GetCorrectionFilterEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    if (!HoldsHardwareLock()) {
        // answered with or without product objects, as it always was
        std::unique_lock lock(_reportedMutex);
        if (_reportedValid) {
            *on = _reported.correctionFilter;
            return Status::kOk;
        }
    }
    const auto hardware = HoldHardware();
    *on = _correctionFilterEnable;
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
