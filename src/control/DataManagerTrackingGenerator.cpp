// The device object's tracking-generator operations. Without a hardware model they answer
// 101 "Not Connected"; while the generator is disabled 3004 "Failed"; a product without one
// answers 9901 from its hardware model.

#include "control/DataManager.h"

namespace OXV_API {

namespace {
// Runs `op` on the hardware model while its generator is enabled.
template <typename Op>
auto WhileEnabled(Op&& op) {
    // The operation is moved or copied into the returned lambda, which therefore owns it. The
    // operations passed in below capture their method's arguments by reference, so the result has
    // to run before that method returns and must not be stored.
    return [op = std::forward<Op>(op)](cHW& hw) -> ReturnStatus {
        // Asked of the model on every call, so switching the generator off takes effect at once
        // for all the wrapped operations.
        if (!hw.GetTgEnabled()) {
            return Status::kFailed;
        }
        return op(hw);
    };
}
}  // namespace

ReturnStatus cDataManager::SetTgEnable(bool on) {
    return WithProduct(_hw, [&](cHW& hw) {
        // Presence is tested before the state, so even switching off a generator that does not
        // exist answers "not supported" rather than success.
        if (!hw.IsTgHwPresent()) {
            return Status::kNotSupported;
        }
        // No change means no hardware write and no callback.
        if (on == hw.GetTgEnabled()) {
            return Status::kOk;
        }
        const ReturnStatus status = hw.SetTgEnable(on);
        // Called after every attempted switch, even a failed one, and before the status is
        // returned. It gets no arguments, so a listener has to ask for the state itself.
        if (_tgEnableChanged != nullptr) {
            _tgEnableChanged();
        }
        return status;
    });
}

ReturnStatus cDataManager::GetTgEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    // Not wrapped in WhileEnabled, because a disabled generator is a valid answer here and not a
    // failure.
    return WithProduct(_hw, [&](cHW& hw) {
        *on = hw.GetTgEnabled();
        return Status::kOk;
    });
}

// Holds one callback: a new one replaces the old, and null turns notification off.
ReturnStatus cDataManager::SetTgEnableChangeCallback(void (*callback)()) {
    _tgEnableChanged = callback;
    return Status::kOk;
}

ReturnStatus cDataManager::SetTgOutputLevel(double dBm) {
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.SetTgOutputLevel(dBm); }));
}

ReturnStatus cDataManager::SetTgOutputLevelInternal(double dBm) {
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.SetTgOutputLevelInternal(dBm); }));
}

ReturnStatus cDataManager::GetTgOutputLevel(double* dBm) {
    // Checked before the model and the enabled state, so a null pointer gives a parameter error
    // even when not connected.
    if (dBm == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.GetTgOutputLevel(dBm); }));
}

ReturnStatus cDataManager::SetTgBridgeSelect(TgBridgePath path) {
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.SetTgBridgeSelect(path); }));
}

ReturnStatus cDataManager::GetTgBridgeSelect(TgBridgePath* path) {
    if (path == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.GetTgBridgeSelect(path); }));
}

ReturnStatus cDataManager::SetTgBridgeEnable(bool on) {
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.SetTgBridgeEnable(on); }));
}

ReturnStatus cDataManager::GetTgBridgeEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.GetTgBridgeEnable(on); }));
}

ReturnStatus cDataManager::SetTgFineAttenuatorLevel(double dB) {
    // The model's attenuation call supplies no status to pass on, so success here means only that
    // the generator was enabled and the call was made.
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) {
                           hw.SetTGAttenuation(dB);
                           return Status::kOk;
                       }));
}

ReturnStatus cDataManager::GetTgFineAttenuatorLevel(double* dB) {
    if (dB == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) {
                           hw.GetTGAttenuation(dB);
                           return Status::kOk;
                       }));
}

ReturnStatus cDataManager::GetTgFreq(double* freq) {
    if (freq == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.GetTgFreq(freq); }));
}

// Tuning with its lock wait, and the sweep, come with the tracking-generator sweep.
ReturnStatus cDataManager::SetTgFreq(double) { return Status::kNotSupported; }

ReturnStatus cDataManager::SetTgSweepParams(double start, double stop, std::uint32_t points, std::uint32_t dwellUs) {
    // Written as a negated comparison so that NaN is rejected too: stop <= start would be false
    // for NaN and let it through. Equal ends, such as 1e9 and 1e9, are also refused.
    if (!(stop > start)) {
        return Status::kParameterError;
    }
    // Stored only after the check, so a refused call leaves the previous sweep settings whole.
    _tgSweepStart = start;
    _tgSweepStop = stop;
    _tgSweepPoints = points;
    _tgSweepDwellUs = dwellUs;
    return Status::kOk;
}

ReturnStatus cDataManager::TgSweepRun() { return Status::kNotSupported; }
ReturnStatus cDataManager::TgSweepStop() { return Status::kNotSupported; }

void cDataManager::SetTGCalDataEnabled(bool on) {
    // The request is dropped, not remembered, when there is no model or the generator is off, so
    // it must be repeated after enabling.
    if (_hw && _hw->GetTgEnabled()) {
        _hw->SetTGCalDataEnabled(on);
    }
}

bool cDataManager::GetTGCalDataEnabled() {
    // False can mean no model, a disabled generator or calibration data switched off.
    return ProductValue(_hw, false, [](cHW& hw) { return hw.GetTgEnabled() && hw.GetTGCalDataEnabled(); });
}

}  // namespace OXV_API
