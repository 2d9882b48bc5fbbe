/*
 * Switches the frequency reference, forwards first-LO tuning and settles the frequency plan once
 * the calibration is loaded. The reference switch goes through RF control and the clock generator,
 * then waits for lock or for settling, with time and sleep taken from hooks when these are set.
 * The plan decision reads the RF path gain constant and passes its result to the hardware model,
 * the normalization constants and the calibration, so it needs the constants to be loaded first.
 */
#include "oxv100/DataManager100.h"

#include <thread>

#include "base/LockDiscipline.h"
#include "interfaces/CalibrationBase.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv100/HW100.h"
#include "oxv100/calibration/CalibrationConstants100.h"
#include "usb/ExchangeWatch.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {
// Between two reads of the reference lock detector.
constexpr auto kLockPollInterval = std::chrono::microseconds(200);
}  // namespace

DataManager100::DataManager100(RFControlBase& rf, cHW100& hw, CalibrationBase& calibration)
    : _rf(rf), _hw(hw), _calibration(calibration) {}

void DataManager100::SetWaitHooks(WaitHooks hooks) { _hooks = std::move(hooks); }

std::chrono::steady_clock::time_point DataManager100::Now() const {
    return _hooks.now ? _hooks.now() : std::chrono::steady_clock::now();
}

void DataManager100::Sleep(std::uint32_t ms) {
    if (_hooks.sleep) _hooks.sleep(ms);
    else _rf.SynchronizedSleep(ms);
}

ReturnStatus DataManager100::AllowResetOnError(bool* allow) {
    if (allow != nullptr) *allow = false;
    return Status::kOk;
}

double DataManager100::GetLO1Freq() {
    iLO* lo1 = _rf.getLO1();
    return lo1 != nullptr ? lo1->GetLOFreq() : 0.0;
}

// The LO1 and PLL drivers both get the frequency; one that is absent is skipped.
void DataManager100::SetLO1Freq(double freq) {
    if (iLO* lo1 = _rf.getLO1()) lo1->SetLOFreq(freq, 1e6, true);
    if (iLO* pll = _rf.getPLL()) pll->SetLOFreq(freq, 1e6, true);
}

ReturnStatus DataManager100::GetExternalRefEnable(bool* enabled) {
    if (enabled == nullptr) return Status::kParameterError;
    *enabled = _extRefEnabled;
    return Status::kOk;
}

ReturnStatus DataManager100::SetExternalRefEnable(bool on) {
    // The first call goes through whatever RF control reports, so the clock generator's mode and
    // the settling wait are applied at least once.
    if (!_firstExtRefCall && on == _rf.GetExtRefSelect()) return Status::kOk;
    const bool wasOn = _extRefEnabled;
    const bool first = _firstExtRefCall;
    _rf.SetExtRefSelect(on);
    ReturnStatus status = Status::kOk;
    if (on) {
        if (iCGen* cgen = _rf.getCGen()) cgen->SetExtMode();
        const auto start = Now();
        auto elapsedMs = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Now() - start).count();
        };
        // a read of the detector that fails ends the wait: polling on over a failing link would
        // only spin, and the lock cannot be judged
        const ExchangeFailureWatch reads;
        // Each pass reads the detector before it looks at the clock, so there is at least one
        // read, and a lock seen on a pass that ends after 5000 ms still counts.
        for (;;) {
            const bool locked = _rf.RefClkLocked();
            // Checked ahead of the lock value, which means nothing when its read failed.
            if (reads.Failed()) {
                _lastExtRefLockMs = elapsedMs();
                status = Status::kTransferError;
                break;
            }
            if (locked) {
                _lastExtRefLockMs = elapsedMs();
                Sleep(kExtRefSettleMs);
                break;
            }
            const std::int64_t elapsed = elapsedMs();
            if (elapsed >= kExtRefLockTimeoutMs) {
                _lastExtRefLockMs = elapsed;
                status = Status::kLOLockFailed;
                break;
            }
            wait::Sleep(kLockPollInterval);
        }
    } else {
        if (iCGen* cgen = _rf.getCGen()) cgen->SetIntMode();
        // Settling is needed after leaving the external reference, and on the first call, when the
        // earlier state is unknown.
        if (first || wasOn) Sleep(kIntRefSettleMs);
    }
    _firstExtRefCall = false;
    // Records the requested reference, also after a failed wait; the returned status tells of the
    // failure.
    _extRefEnabled = on;
    return status;
}

ReturnStatus DataManager100::DetermineFreqPlan() {
    CalibrationBaseConstants* constants = _calibration.GetCalibConstants();
    DSPL::iRFPathGainCalibConstant* pathGain =
        constants != nullptr ? constants->GetRFPathGainCalibConstant() : nullptr;
    const bool valid = pathGain != nullptr && pathGain->Valid();
    // The validity test stands before the header query and so also guards against a null constant.
    const bool rev0 = !_calibration.GetCalibrationMode() && valid && pathGain->IsNvHeaderVer0();
    if (rev0) {
        _hw.UpdateFreqBandTableFreqPlanRev0();
        pathGain->SetIF1PathAGain();
    }
    _usingFreqPlanRev0 = rev0;
    // Both normalization constants follow the plan: their tables and alignment frequencies differ.
    if (auto* compact = dynamic_cast<CalibrationConstants100*>(constants)) {
        // Passed on for either outcome, so a later run that decides against the first plan takes
        // the earlier choice back here.
        compact->RFPathGainNorm().SetUsingFreqPlanRev0(rev0);
        compact->IFChanRespNorm().UsingFreqPlanRev0(rev0);
    }
    // Also switches the correction off when the constant is not valid or the model is another one.
    _calibration.EnableRFPathCorrection(valid && _hw.IsHwOXV110B());
    return Status::kOk;
}

}  // namespace OXV100_API
