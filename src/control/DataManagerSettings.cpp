// The device object's tuning, reference-level and signal-path settings. Settings are cached
// here and reach the hardware through the product hardware model, either at once or at the
// next run (dirty caches).

#include "control/DataManager.h"

namespace OXV_API {

namespace {
// Both series report 70 degrees C as their maximum operating temperature.
constexpr double kMaxOperatingTemperature = 70.0;
}  // namespace

// The argument is ignored: the answer is whatever _totalPathGain currently holds, and the hardware
// model is not consulted.
double cDataManager::GetTotalPathGain(bool /*refresh*/) {
    // The refresh from the calibration constants comes with run preparation.
    return _totalPathGain;
}

// Tunes the model but leaves _centerFreq alone, so a caller that wants GetCenterFreq to report the
// new value has to store it itself, as SetCenterFreqUser and ResetCachedValues do.
ReturnStatus cDataManager::SetCenterFreq(double freq, bool noIQSwap, double digitalIFOverride) {
    return WithProduct(_hw, [&](cHW& hw) { return hw.SetCenterFreq(freq, noIQSwap, digitalIFOverride); });
}

// Answers from the cache, so it works without a hardware model and can report a centre that
// SetCenterFreqInternal stored but nothing has tuned to yet.
ReturnStatus cDataManager::GetCenterFreq(double* freq) {
    if (freq == nullptr) {
        return Status::kParameterError;
    }
    *freq = _centerFreq.Get();
    return Status::kOk;
}

// Tunes first and caches only on success, so after a failed tune the getter still reports the
// previous centre.
ReturnStatus cDataManager::SetCenterFreqUser(double freq) {
    const ReturnStatus status = SetCenterFreq(freq, false, -1.0);
    if (status == Status::kOk) {
        _centerFreq.Set(freq);
        _centerFreq.markAsValid();
        // The level itself has not changed, but a new centre flags it to be applied again.
        _refLevelPending = true;
    }
    return status;
}

// Changes the cached number only: no tuning takes place, and neither the valid mark nor the
// pending reference level is touched here.
ReturnStatus cDataManager::SetCenterFreqInternal(double freq) {
    _centerFreq.Set(freq);
    return Status::kOk;
}

ReturnStatus cDataManager::GetReferenceLevel(double* level) {
    if (level == nullptr) {
        return Status::kParameterError;
    }
    *level = _referenceLevel.Get();
    return Status::kOk;
}

// Needs no hardware model and does not check the level, so a rejection by the model can only show
// up when the level is applied.
ReturnStatus cDataManager::SetReferenceLevel(double level) {
    // Applied at the next run (or at once by the run-control code).
    _referenceLevel.Set(level);
    _refLevelPending = true;
    return Status::kOk;
}

ReturnStatus cDataManager::SetExternalRefEnable(bool enabled) {
    return CONFIG_SetFrequencyReferenceSource(enabled ? 1 : 3);
}

ReturnStatus cDataManager::GetExternalRefEnable(bool* enabled) {
    if (enabled == nullptr) {
        return Status::kParameterError;
    }
    *enabled = false;
    FREQREF_SOURCE source = 0;
    // Only source 1 counts as external. Source 3, which SetExternalRefEnable(false) selects, reads
    // as false, and so does a failed query, whose status is still returned.
    const ReturnStatus status = CONFIG_GetFrequencyReferenceSource(&source);
    *enabled = status == Status::kOk && source == 1;
    return status;
}

ReturnStatus cDataManager::GetAdcSamplingFreq(double& freq) const {
    freq = _deviceSettings.adcSamplingFreq;
    return Status::kOk;
}

ReturnStatus cDataManager::SetPreampEnable(bool on) {
    // Compared with the cached flag, so repeating the current setting succeeds even without a
    // hardware model.
    if (on == _preampEnable) {
        return Status::kOk;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetPreampSelect(on);
        // The level keeps its number, but the signal path it was set for has changed, so it must
        // not count as applied any more.
        _referenceLevel.markAsDirty();
        _preampEnable = on;
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetPreampEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        *on = hw.GetPreampSelect();
        return Status::kOk;
    });
}

ReturnStatus cDataManager::SetInputEnable(bool on) {
    // The switch is driven through _rf rather than the hardware model, and only when the cached
    // state differs.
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
    *on = _rf->GetInputEnable();
    return Status::kOk;
}

ReturnStatus cDataManager::GetRFAttenuatorStepSize(float* step) {
    if (step == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        *step = hw.GetAttenuatorStepSize();
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetRFAttenuator(double* dB) {
    if (dB == nullptr) {
        return Status::kParameterError;
    }
    // With automatic mode on, 10 dB automatic and 20 dB set by the user, this reports 10; with the
    // mode off it reports 20.
    return WithProduct(_hw, [&](cHW& hw) {
        *dB = hw.GetAutoAttenuationMode() ? hw.GetAutoAttenuation() : hw.GetUserAttenuation();
        return Status::kOk;
    });
}

ReturnStatus cDataManager::SetRFAttenuator(double dB) {
    return WithProduct(_hw, [&](cHW& hw) {
        if (hw.GetUserAttenuation() != dB) {
            hw.SetUserAttenuation(dB);
            // In automatic mode the user value is stored but is not the one in force, so the
            // reference level stays valid. SetAutoAttenuationMode marks it dirty when the mode is
            // later switched off.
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
    return WithProduct(_hw, [&](cHW& hw) {
        *on = hw.GetAutoAttenuationMode();
        return Status::kOk;
    });
}

ReturnStatus cDataManager::SetAutoAttenuationMode(bool on) {
    return WithProduct(_hw, [&](cHW& hw) {
        // Compares with the model's own state, not a cached copy, so this call needs a model even
        // when nothing would change.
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
    return WithProduct(_hw, [&](cHW& hw) {
        *mode = hw.GetSignalPathOptimizationMode();
        return Status::kOk;
    });
}

ReturnStatus cDataManager::SetSignalPathOptimizationMode(SPO_MODE mode) {
    if (mode == _spoMode) {
        return Status::kOk;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetSignalPathOptimizationMode(mode);
        // Cached only once a model has taken the mode; without one the old value stays, and the
        // same request is tried again next time.
        _spoMode = mode;
        _referenceLevel.markAsDirty();
        return Status::kOk;
    });
}

// The limit is inclusive: 70.0 reports true and 69.9 reports false.
ReturnStatus cDataManager::IsOverTemperature(bool* over) {
    if (over == nullptr) {
        return Status::kParameterError;
    }
    *over = ReadTemp() >= kMaxOperatingTemperature;
    return Status::kOk;
}

// Forces centre and reference level out to the hardware again, centre first. Both start dirty and
// each becomes valid only after its own write succeeds, so a failed tune leaves both dirty, and a
// failed level leaves only the level dirty.
ReturnStatus cDataManager::ResetCachedValues(double centerFreq, double referenceLevel) {
    return WithProduct(_hw, [&](cHW& hw) {
        _centerFreq.markAsDirty();
        _referenceLevel.markAsDirty();
        // The override makes the model's change-only writes go out.
        hw.SetOverride(true);
        ReturnStatus status = SetCenterFreq(centerFreq, false, -1.0);
        if (status == Status::kOk) {
            _centerFreq.Set(centerFreq);
            _centerFreq.markAsValid();
            status = hw.SetReferenceLevel(referenceLevel);
            if (status == Status::kOk) {
                _referenceLevel.Set(referenceLevel);
                _referenceLevel.markAsValid();
                // The level has just been written, so the next run need not apply it again.
                _refLevelPending = false;
            }
        }
        // Reached on failure as well, because errors are carried in status instead of returned
        // early. An early return above would leave the override on for later writes.
        hw.SetOverride(false);
        return status;
    });
}

// Does nothing, and reports nothing, without a product object.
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

// Returns 0.0 without a product object, so a caller cannot tell that case from a reported
// frequency of zero.
double cDataManager::GetLO1Freq() {
    return ProductValue(_dmProduct, 0.0, [](DataManagerProduct& product) { return product.GetLO1Freq(); });
}

}  // namespace OXV_API
