#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "interfaces/DataManagerProduct.h"

namespace OXV_API {
class RFControlBase;
class CalibrationBase;
}  // namespace OXV_API

namespace OXV100_API {

class cHW100;

// The compact series' part of the device object: the frequency-plan decision after
// calibration, the first LO, and the external frequency reference with its lock wait. The
// compact series must not be reset on an error.
//
// Threads: no lock of its own; the device object calls it on the callers' threads. The lock
// wait polls RF control with a short sleep between reads; the settling waits are RF control's
// synchronized sleeps (which flush pending register writes first).
class DataManager100 : public OXV_API::DataManagerProduct {
public:
    // How the external-reference waits tell time and wait; tests scale them down.
    struct WaitHooks {
        std::function<std::chrono::steady_clock::time_point()> now;  // default: steady clock
        std::function<void(std::uint32_t ms)> sleep;                  // default: RF control's synchronized sleep
    };

    // Waits of the external reference, ms.
    static constexpr std::uint32_t kExtRefSettleMs = 100;
    static constexpr std::uint32_t kIntRefSettleMs = 3000;
    static constexpr std::int64_t kExtRefLockTimeoutMs = 5000;

    DataManager100(OXV_API::RFControlBase& rf, cHW100& hw, OXV_API::CalibrationBase& calibration);

    ReturnStatus InitAfterCalibration() override { return DetermineFreqPlan(); }
    ReturnStatus AllowResetOnError(bool* allow) override;
    double GetLO1Freq() override;
    void SetLO1Freq(double freq) override;
    ReturnStatus SetExternalRefEnable(bool on) override;
    ReturnStatus GetExternalRefEnable(bool* enabled) override;
    std::int64_t GetLastElapsedExtRefLockTimeMilliseconds() override { return _lastExtRefLockMs; }

    // Chooses the band table from the RF path gain constant: the first plan ("Rev0") for units
    // calibrated with it, outside calibration mode; switches RF path correction on for the B
    // model with a valid constant.
    ReturnStatus DetermineFreqPlan();
    // Whether the first plan was chosen by the last DetermineFreqPlan.
    bool UsingFreqPlanRev0() const { return _usingFreqPlanRev0; }

    void SetWaitHooks(WaitHooks hooks);

private:
    std::chrono::steady_clock::time_point Now() const;
    void Sleep(std::uint32_t ms);

    OXV_API::RFControlBase& _rf;            // not owned
    cHW100& _hw;                            // not owned
    OXV_API::CalibrationBase& _calibration;  // not owned
    bool _extRefEnabled = false;
    bool _firstExtRefCall = true;
    std::int64_t _lastExtRefLockMs = 0;
    bool _usingFreqPlanRev0 = false;
    WaitHooks _hooks;
};

}  // namespace OXV100_API
