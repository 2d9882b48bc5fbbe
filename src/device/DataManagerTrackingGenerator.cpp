// The device object's tracking-generator operations. Without a hardware model they answer
// 101 "Not Connected"; while the generator is disabled 3004 "Failed"; a product without one
// answers 9901 from its hardware model.

#include "device/DataManager.h"

#include <chrono>
#include <cmath>

#include "base/HostCallback.h"
#include "base/LockDiscipline.h"
#include "interfaces/ControlRegisters.h"
#include "interfaces/ChipInterfaces.h"

namespace OXV_API {

std::atomic<void (*)()> cDataManager::s_TgEnableChanged{nullptr};

namespace {
constexpr std::int32_t kTgLockWaitUs = 20000;
constexpr int kTgLockRetunes = 5;

// Runs `op` on the hardware model while its generator is enabled (under the hardware lock,
// taken by the caller: the generator's state is read and changed by the sweep thread too).
template <typename Op>
auto WhileEnabled(Op&& op) {
    return [op = std::forward<Op>(op)](cHW& hw) -> ReturnStatus {
        if (!hw.GetTgEnabled()) {
            return Status::kFailed;
        }
        return op(hw);
    };
}
}  // namespace

// The generator getters answer from the record, as the caller's last generator call left the
// generator; in the engineering read-back mode (each answer a register read) they read the
// chips under the hardware lock instead.
template <typename FromRecord, typename FromChips>
ReturnStatus cDataManager::GeneratorGetter(FromRecord&& fromRecord, FromChips&& fromChips) {
    if (_rf && _rf->getReadbackSPIShadowRegistersEnabled()) {
        const auto hardware = HoldHardware();
        return WithProduct(_hw, std::forward<FromChips>(fromChips));
    }
    const auto settings = Settings();
    if (!settings->product) return Status::kNotConnected;
    return fromRecord(settings->applied);
}

ReturnStatus cDataManager::SetTgEnable(bool on) {
    bool changed = false;
    const ReturnStatus status = WithProduct(_hw, [&](cHW& hw) {
        const auto hardware = HoldHardware();
        if (!hw.IsTgHwPresent()) {
            return Status::kNotSupported;
        }
        if (on == hw.GetTgEnabled()) {
            return Status::kOk;
        }
        changed = true;
        // Switching moves the first LO's reference: switched on, the model re-tunes it where it
        // stands; switched off, it is re-tuned at the caller's centre with its own reference, so
        // the tuning the settings give is the one held. The frames after it are described anew.
        const ReturnStatus enabled = HardwareChange([&] {
            const ReturnStatus switched = hw.SetTgEnable(on);
            if (!on) (void)hw.SetCenterFreq(Settings()->centerFreq, false, -1);
            return switched;
        });
        RecordAppliedSettings(AppliedPart::FirstLO);
        return enabled;
    });
    // the host's callback runs without the hardware lock: it may stop a sweep, which joins
    // the sweep thread
    if (void (*callback)() = changed ? s_TgEnableChanged.load() : nullptr) {
        CallHostCallback(callback);
    }
    return status;
}

ReturnStatus cDataManager::GetTgEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    return GeneratorGetter(
        [&](const CallerSettings::Applied& a) {
            *on = a.generatorEnabled;
            return Status::kOk;
        },
        [&](cHW& hw) {
            *on = hw.GetTgEnabled();
            return Status::kOk;
        });
}

ReturnStatus cDataManager::SetTgEnableChangeCallback(void (*callback)()) {
    s_TgEnableChanged.store(callback);
    return Status::kOk;
}

ReturnStatus cDataManager::SetTgOutputLevel(double dBm) {
    const auto hardware = HoldHardware();
    const ReturnStatus status = WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.SetTgOutputLevel(dBm); }));
    RecordAppliedSettings();
    return status;
}

ReturnStatus cDataManager::SetTgOutputLevelInternal(double dBm) {
    const auto hardware = HoldHardware();
    const ReturnStatus status = WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.SetTgOutputLevelInternal(dBm); }));
    RecordAppliedSettings();
    return status;
}

ReturnStatus cDataManager::GetTgOutputLevel(double* dBm) {
    if (dBm == nullptr) {
        return Status::kParameterError;
    }
    return GeneratorGetter(
        [&](const CallerSettings::Applied& a) {
            if (!a.generatorEnabled) return Status::kFailed;
            if (a.generatorLevelStatus == Status::kOk) *dBm = a.generatorLevel;
            return a.generatorLevelStatus;
        },
        WhileEnabled([&](cHW& hw) { return hw.GetTgOutputLevel(dBm); }));
}

ReturnStatus cDataManager::SetTgBridgeSelect(TgBridgePath path) {
    const auto hardware = HoldHardware();
    const ReturnStatus status = WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.SetTgBridgeSelect(path); }));
    RecordAppliedSettings();
    return status;
}

ReturnStatus cDataManager::GetTgBridgeSelect(TgBridgePath* path) {
    if (path == nullptr) {
        return Status::kParameterError;
    }
    return GeneratorGetter(
        [&](const CallerSettings::Applied& a) {
            if (!a.generatorEnabled) return Status::kFailed;
            if (a.bridgeSelectStatus == Status::kOk) *path = a.bridgeSelect;
            return a.bridgeSelectStatus;
        },
        WhileEnabled([&](cHW& hw) { return hw.GetTgBridgeSelect(path); }));
}

ReturnStatus cDataManager::SetTgBridgeEnable(bool on) {
    const auto hardware = HoldHardware();
    const ReturnStatus status = WithProduct(_hw, WhileEnabled([&](cHW& hw) { return hw.SetTgBridgeEnable(on); }));
    RecordAppliedSettings();
    return status;
}

ReturnStatus cDataManager::GetTgBridgeEnable(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    return GeneratorGetter(
        [&](const CallerSettings::Applied& a) {
            if (!a.generatorEnabled) return Status::kFailed;
            if (a.bridgeEnableStatus == Status::kOk) *on = a.bridgeEnable;
            return a.bridgeEnableStatus;
        },
        WhileEnabled([&](cHW& hw) { return hw.GetTgBridgeEnable(on); }));
}

ReturnStatus cDataManager::SetTgFineAttenuatorLevel(double dB) {
    const auto hardware = HoldHardware();
    const ReturnStatus status = WithProduct(_hw, WhileEnabled([&](cHW& hw) {
        hw.SetTGAttenuation(dB);
        return Status::kOk;
    }));
    RecordAppliedSettings();
    return status;
}

ReturnStatus cDataManager::GetTgFineAttenuatorLevel(double* dB) {
    if (dB == nullptr) {
        return Status::kParameterError;
    }
    return GeneratorGetter(
        [&](const CallerSettings::Applied& a) {
            if (!a.generatorEnabled) return Status::kFailed;
            *dB = a.fineAttenuator;
            return Status::kOk;
        },
        WhileEnabled([&](cHW& hw) {
            hw.GetTGAttenuation(dB);
            return Status::kOk;
        }));
}

ReturnStatus cDataManager::GetTgFreq(double* freq) {
    if (freq == nullptr) {
        return Status::kParameterError;
    }
    return GeneratorGetter(
        [&](const CallerSettings::Applied& a) {
            if (!a.generatorEnabled) return Status::kFailed;
            if (a.generatorFreqStatus == Status::kOk) *freq = a.generatorFreq;
            return a.generatorFreqStatus;
        },
        WhileEnabled([&](cHW& hw) { return hw.GetTgFreq(freq); }));
}

// ---- tuning ----

ReturnStatus cDataManager::TgTuningStep(double freq) {
    const auto hardware = HoldHardware();
    _rf->openTransaction();
    _rf->ClearScratchPadQueue();
    const ReturnStatus status = _hw->SetTgFreq(freq);
    _rf->CommitScratchPadQueue();
    // The firmware waits for the generator's lock before it replies: its limit, the
    // synthesizer's lock-detect time and where the lock-detect bit sits (the generator's
    // sticky lock-loss indicator of the lock status register, which the firmware clears
    // and watches through the wait).
    _rf->WriteScratchPadU16(OXVScratchPad::LockWaitLimit, static_cast<std::uint16_t>(kTgLockWaitUs));
    iLO* lo = _rf->getTGLO();
    const unsigned detectUs = lo != nullptr ? lo->LockDetectMicroSeconds() : 0u;
    _rf->WriteScratchPadU16(OXVScratchPad::LockDetectTime, static_cast<std::uint16_t>(detectUs > 0xFFFFu ? 0xFFFFu : detectUs));
    const std::uint32_t mask = _rf->HasRegisterMap() ? _rf->GetRegisters().TG_LOCK_LOST.Mask() : 0u;
    _rf->WriteScratchPadU16(OXVScratchPad::LockWaitMask, static_cast<std::uint16_t>(mask));
    _rf->closeTransaction();
    return status;
}

ReturnStatus cDataManager::SetTgFreq(double freq) {
    const auto hardware = HoldHardware();
    const ReturnStatus status = WithProduct(_hw, WhileEnabled([&](cHW&) {
        const ReturnStatus tuned = TgTuningStep(freq);
        bool locked = false;
        WaitForTgLock(locked, freq);
        return locked ? tuned : Status::kLOLockFailed;
    }));
    RecordAppliedSettings();
    return status;
}

ReturnStatus cDataManager::WaitForTgLock(bool& locked, double freq) {
    const auto hardware = HoldHardware();
    locked = false;
    if (!_hw || !_hw->GetTgEnabled()) {
        return Status::kOk;
    }
    ReturnStatus status = _hw->CheckTgLockStatus(locked, kTgLockWaitUs);
    for (int retune = 0; !locked && retune < kTgLockRetunes; ++retune) {
        TgTuningStep(freq);
        status = _hw->CheckTgLockStatus(locked, kTgLockWaitUs);
    }
    return status;
}

// ---- sweep ----

ReturnStatus cDataManager::SetTgSweepParams(double start, double stop, std::uint32_t points, std::uint32_t dwellUs) {
    if (!std::isfinite(start) || !std::isfinite(stop) || !(stop > start)) {
        return Status::kParameterError;
    }
    _tgSweepStart = start;
    _tgSweepStop = stop;
    _tgSweepPoints = points;
    _tgSweepDwellUs = dwellUs;
    return Status::kOk;
}

ReturnStatus cDataManager::TgSweepRun() {
    std::lock_guard control(_tgSweepControlMutex);
    if (!_hw) {
        return Status::kNotConnected;
    }
    if (_tgSweepRunning.load()) {
        return Status::kOk;  // running, or ended on a point that did not lock: until a stop
    }
    if (_tgSweepThread.joinable()) {
        wait::Join(_tgSweepThread);  // a sweep that ended by itself
    }
    // points - 1 in unsigned arithmetic: 0 points gives a step of a 2^32 - 1th of the span,
    // 1 point an infinite step (the start alone every pass)
    const double step = (_tgSweepStop - _tgSweepStart) / static_cast<double>(_tgSweepPoints - 1u);
    _tgSweepRunning.store(true);
    _tgSweepThread = std::thread([this, start = _tgSweepStart, stop = _tgSweepStop, step, dwell = _tgSweepDwellUs] {
        TgSweepLoop(start, stop, step, dwell);
    });
    return Status::kOk;
}

ReturnStatus cDataManager::TgSweepStop() {
    std::lock_guard control(_tgSweepControlMutex);
    {
        // under the wake lock, so that a dwell wait cannot miss the change
        std::lock_guard wake(_tgSweepWakeMutex);
        _tgSweepRunning.exchange(false);
    }
    _tgSweepWake.notify_all();
    if (_tgSweepThread.joinable()) {
        wait::Join(_tgSweepThread);
    }
    return Status::kOk;
}

void cDataManager::TgSweepLoop(double start, double stop, double step, std::uint32_t dwellUs) {
    while (_tgSweepRunning.load()) {
        for (double f = start; f <= stop && _tgSweepRunning.load(); f += step) {
            bool locked = false;
            {
                // one step is one sequence; the dwell below is not
                const auto hardware = HoldHardware();
                // The hardware model is tuned directly, away from the caller's centre: the
                // cache stays, owed to the hardware, so that the next run (or the same centre
                // set again) retunes, also after a point that did not lock.
                MarkCentreOwed();
                HardwareChange([&] { return _hw->SetCenterFreq(f, false, -1.0); });
                WaitForLo1Lock(locked, f);
            }
            if (!locked) {
                return;  // the flag stays set: TgSweepRun does nothing until TgSweepStop
            }
            if (dwellUs != 0) {
                std::unique_lock wake(_tgSweepWakeMutex);
                wait::For(_tgSweepWake, wake, std::chrono::microseconds(dwellUs),
                          [this] { return !_tgSweepRunning.load(); });
            }
        }
    }
}

void cDataManager::SetTGCalDataEnabled(bool on) {
    const auto hardware = HoldHardware();
    if (_hw && _hw->GetTgEnabled()) {
        _hw->SetTGCalDataEnabled(on);
    }
}

bool cDataManager::GetTGCalDataEnabled() {
    const auto hardware = HoldHardware();
    return ProductValue(_hw, false, [](cHW& hw) { return hw.GetTgEnabled() && hw.GetTGCalDataEnabled(); });
}

}  // namespace OXV_API
