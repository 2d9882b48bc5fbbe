#pragma once

// A running tracking-generator sweep retunes the instrument from a thread of its own; an
// operation that drives the same synthesizers, switches and acquisitions from the caller's
// thread (a calibration operation, a self test, a self-test capture) pauses it for its length:
// the sweep stops before the operation and runs again after it. A control call's helper: it
// runs under the caller lock, never under the hardware lock (the stop joins the sweep thread).

#include "device/DataManager.h"

namespace OXV_API {

class SweepPause {
public:
    explicit SweepPause(cDataManager& dm) : _dm(dm), _on(dm.TgSweepRunning()) {
        if (_on) (void)_dm.TgSweepStop();
    }
    ~SweepPause() {
        if (_on) (void)_dm.TgSweepRun();
    }
    SweepPause(const SweepPause&) = delete;
    SweepPause& operator=(const SweepPause&) = delete;

private:
    cDataManager& _dm;
    bool _on;
};

}  // namespace OXV_API
