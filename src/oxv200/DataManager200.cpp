/*
 * Reads and sets the first LO's frequency through the hardware objects and switches between the
 * internal and external reference. SetExternalRefEnable selects the source, sets the mode of CGen,
 * then has waitForRefLock poll until the lock flag settles, the time runs out or a transfer fails.
 * The requested state and the length of the wait are remembered afterwards. Clock and sleep can be
 * replaced through _hooks, which all timing here goes through.
 */
#include "oxv200/DataManager200.h"

#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"
#include "usb/ExchangeWatch.h"

namespace OXV200_API {

DataManager200::DataManager200(OXV_API::RFControlBase& rf, OXV_API::cHW& hw) : _rf(rf), _hw(hw) {}

double DataManager200::GetLO1Freq() {
    // LO hardware revision 1 is served by the object from getPLL(), other revisions by the one
    // from getLO1(); if that object is absent the answer is 0.
    OXV_API::iLO* lo = _rf.QueryLOHWRevision() == 1 ? _rf.getPLL() : _rf.getLO1();
    return lo != nullptr ? lo->GetLOFreq() : 0.0;
}

void DataManager200::SetLO1Freq(double freq) { (void)_hw.SetLO1Freq(freq); }
void DataManager200::SetLO1Freq(double lo1, double cf, bool flag) { (void)_hw.SetLO1Freq(lo1, cf, flag); }

ReturnStatus DataManager200::GetExternalRefEnable(bool* enabled) {
    if (enabled == nullptr) return OXV_API::Status::kParameterError;
    *enabled = _extRefEnabled;
    return OXV_API::Status::kOk;
}

std::int64_t DataManager200::ElapsedMs(std::chrono::steady_clock::time_point t0) const {
    const auto now = _hooks.now ? _hooks.now() : std::chrono::steady_clock::now();
    // The cast cuts to whole milliseconds, so 2.9 ms counts as 2.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count();
}

void DataManager200::Sleep(std::uint32_t ms) {
    if (_hooks.sleep) {
        _hooks.sleep(ms);
    } else {
        _rf.SynchronizedSleep(ms);
    }
}

// A poll whose read fails ends the wait at once, as not locked: a flag that was not read says
// nothing, and polling on over a failing link would only spin.
bool DataManager200::waitForRefLock(std::int64_t* elapsedMs) {
    const auto t0 = _hooks.now ? _hooks.now() : std::chrono::steady_clock::now();
    // Created before the first poll so that it covers every read of the wait; each flag is used
    // only after failed() has been asked.
    const OXV_API::ExchangeFailureWatch reads;
    const auto failed = [&] {
        if (!reads.Failed()) return false;
        *elapsedMs = ElapsedMs(t0);
        return true;
    };
    while (true) {
        bool set = _rf.RefClkLockedSticky();
        Sleep(1);
        if (failed()) return false;
        // A clear flag is what counts as locked here. One clear read is not enough: the flag must
        // read clear again after at least kClearForMs, otherwise polling starts over.
        if (!set) {
            const std::int64_t e1 = ElapsedMs(t0);
            do {
                Sleep(1);
                if (failed()) return false;
            } while (ElapsedMs(t0) - e1 < kClearForMs);
            set = _rf.RefClkLockedSticky();
            if (failed()) return false;
            if (!set) {
                *elapsedMs = ElapsedMs(t0);
                return true;
            }
        }
        // The limit is checked only at the end of a round, so the wait can run somewhat past
        // kLockTimeoutMs, and a lock found in that last round still counts.
        const std::int64_t e = ElapsedMs(t0);
        if (e > kLockTimeoutMs) {
            *elapsedMs = e;
            return false;
        }
    }
}

ReturnStatus DataManager200::SetExternalRefEnable(bool on) {
    // The first call goes through even if the selection already matches, because this class has
    // not yet set the CGen mode or waited for lock.
    if (!_firstCall && _rf.GetExtRefSelect() == on) return OXV_API::Status::kOk;
    _rf.SetExtRefSelect(on);
    OXV_API::iCGen* cgen = _rf.getCGen();
    ReturnStatus status = OXV_API::Status::kOk;
    std::int64_t elapsed = 0;
    const OXV_API::ExchangeFailureWatch exchanges;
    if (!on) {
        if (cgen != nullptr) cgen->SetIntMode();
        (void)waitForRefLock(&elapsed);
    } else {
        (void)_rf.RefClkLockedSticky();  // a first read, not judged
        _rf.SetExtRefSelect(true);
        if (cgen != nullptr) cgen->SetExtMode();
        // Only the external reference reports a missing lock; for the internal one the wait's
        // result is dropped and just a failed transfer is reported.
        if (!waitForRefLock(&elapsed)) status = OXV_API::Status::kLOLockFailed;
    }
    // a switch or a lock that could not be judged: the link failed, not the reference
    if (exchanges.Failed()) status = OXV_API::Status::kTransferError;
    _firstCall = false;
    // Recorded whatever the status, so GetExternalRefEnable answers the last state requested here,
    // not proof of a lock.
    _extRefEnabled = on;
    _lastLockMs = elapsed;
    return status;
}

}  // namespace OXV200_API
