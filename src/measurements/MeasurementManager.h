#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "measurements/MeasurementBase.h"
#include "measurements/MeasurementDevice.h"
#include "measurements/SweptTraceMeasurement.h"
#include "shared/CachedValue.h"

namespace OXV_API {

// Runs software measurements on top of the device's IQ-block (or stepped IQ) acquisition. The
// run control and the acquisition settings of the exported functions pass through it to the
// device's record of the caller's settings. A trace acquires at its own centre, IQ bandwidth
// and record length through the device's trace acquisition (SetTraceAcquisition), which never
// becomes the caller's; a plain run ends it.
//
// Lifecycle: constructed with the device object; Initialize binds the device after connect;
// the first Run with the spectrum enabled starts the measurement thread; Exit (disconnect,
// destruction) joins it. A later Initialize binds again and a later Run starts a new thread.
//
// Threads and locks:
// - Callers' threads enter Run, Stop, the setters and getters and the waits (the host
//   serialises them, as for every device call); the measurement thread runs processMeasurement.
// - `_wakeMutex` guards `_wake` and the hand-over between a caller's Run and the thread: Run
//   waits under it (on `_idleCondition`) until the thread is between traces, then runs the
//   measurement's Setup (the new plan, and the device's stepped configuration for it) and
//   wakes the thread; the thread takes a wake, and ends a measurement (idle and completion
//   together), under it. So the plan a trace runs on is installed by a caller, under the
//   caller lock, while the thread is idle: the thread never installs a plan or configures the
//   device for one. A trace under way ends with its own plan. A Run beside it whose settings
//   need no other plan finds the trace in progress (it is then the requested one); one whose
//   settings changed waits for its end and starts a trace of the new plan. A Run never reads an
//   old completion as new.
// - `_completionMutex` guards `_completed`, `_completionStatus` and `_failureUntold` (waits on
//   `_completion`). A trace that ended in failure keeps it until it is told: by a wait, or by
//   the next Run, which answers it instead of starting (a Run beside a trace under way is
//   answered by that trace, so its failure is told however the two fall in time); a Stop
//   drops it.
// - Lock order: `_wakeMutex`, then `_completionMutex`, then the spectrum's own leaf lock.
//   The thread holds no lock while it calls the device; a caller's Run holds `_wakeMutex`
//   while Setup gives the device a stepped configuration (the thread is idle then).
// - `_stopRequest`, `_measurementActive`, `_idle` and `_exit` are atomics read without a lock.
// - The device's hardware lock comes after `_wakeMutex`: a caller's Run configures the device
//   under it, and nothing holding the hardware lock enters this object.
// - A trace of several steps reads the device's stepped configuration at every step (the step
//   list, the index of the step the next record answers for, the held result): a caller's
//   change of that configuration (UseAutoStepping; an alignment, a self test or a calibration
//   operation, which set the list aside, stop acquisitions and retune) goes through
//   AtTraceBoundary, which waits
//   on `_idleCondition` (under `_wakeMutex`) until the thread is between traces. It then makes
//   the change while the thread stays idle: only a caller's Run wakes it, and the caller lock
//   keeps that Run out until the change is done. The next trace gives the device its own list
//   again, so each trace is computed with one step plan.
// - EndDisabledTraces (a caller's, under the caller lock, as Run's plain path) waits, holding
//   no lock of this object, until the thread is idle, then drops the stepped configuration and
//   stops the device.
class MeasurementManager {
public:
    // The limits the spectrum measurement gets besides the device's.
    static constexpr double kMinSpan = 100000.0;
    static constexpr int kMaxTraceLength = 64001;
    static constexpr int kMinTraceLength = 801;
    static constexpr double kMaxRbw = 10e6;
    static constexpr double kMinRbw = 100.0;
    static constexpr int kWaitSliceMs = 1000;   // one device wait of the thread at most
    static constexpr int kIdleWaitMs = 100;     // the idle thread looks at exit this often
    // A trace that has applied no step for this long is taken as stalled (a trigger that does
    // not come, a unit that stopped sending) by a change waiting for its end.
    static constexpr int kTraceStallMs = 10000;

    MeasurementManager();
    ~MeasurementManager();
    MeasurementManager(const MeasurementManager&) = delete;
    MeasurementManager& operator=(const MeasurementManager&) = delete;

    // Binds the device (not owned) and gives the spectrum measurement its limits.
    void Initialize(MeasurementDevice* device);
    ReturnStatus Preset();

    ReturnStatus SetCenterFreq(double hz);
    ReturnStatus SetCenterFreqInternal(double hz);
    ReturnStatus SetIQBandwidth(double hz);
    ReturnStatus SetIQRecordLength(std::int64_t samples);
    ReturnStatus GetCenterFreq(double* hz);
    ReturnStatus GetIQBandwidth(double* hz);
    ReturnStatus GetIQRecordLength(std::int64_t* samples);

    SpectrumMeas* GetSpectrumMeas() { return &_spectrum; }
    MeasurementBase* GetCurrentMeasurement() { return _spectrum.Enable() ? &_spectrum : nullptr; }

    // With the spectrum enabled: a trace of the settings in force. A trace under way is that
    // trace when the settings still give its plan; otherwise the call waits for its end (3004
    // "Failed", with nothing changed, when it applies no step for kTraceStallMs) and plans and
    // starts the next. Without the spectrum: the device's own run.
    ReturnStatus Run(RunStartMode mode);
    ReturnStatus Stop();
    // Before a start of the caller's own (the IQ stream): with the spectrum disabled, a trace's
    // leftovers go (its thread ends its sweep, the stepped configuration is dropped and a
    // stepped transfer still flowing is stopped), so the start acquires at the caller's
    // settings. Nothing happens while the spectrum is enabled or when no trace ran since the
    // last plain run.
    ReturnStatus EndDisabledTraces();
    // Runs a caller's `change` of the device's stepped configuration between two traces: at
    // once when no measurement runs, else after the trace under way has ended (its thread then
    // stays idle until the caller's next Run). 3004 "Failed", with nothing changed, when that
    // trace stalls (no step applied for kTraceStallMs): a caller stops it first.
    ReturnStatus AtTraceBoundary(const std::function<ReturnStatus()>& change);
    ReturnStatus GetIQData(DSPL::VecCplx32& record, int length);
    ReturnStatus FinishedIQData();
    void NotifyMeasCompleted(bool completed, ReturnStatus status);
    ReturnStatus WaitForMeasurementCompleted(int timeoutMs, bool* ready);
    ReturnStatus SPECTRUM_WaitForDataReady(int timeoutMs, bool* ready);
    void Exit();

    bool IsMeasurementActive() const { return _measurementActive.load(); }
    bool IsIdle() const { return _idle.load(); }

private:
    void processMeasurement();
    // One measurement: status and whether it completed.
    ReturnStatus Measure(MeasurementBase& measurement, bool& completed);
    // Until the thread is idle with no wake pending (or not running).
    void WaitForIdle();
    // The same under `wake`, while the trace under way applies steps: false when it applied
    // none for kTraceStallMs.
    bool WaitBetweenTraces(std::unique_lock<std::mutex>& wake);
    // Ends a measurement: idle and the completion, under the wake mutex.
    void EndMeasurement(bool completed, ReturnStatus status);

    std::mutex _completionMutex;
    std::condition_variable _completion;
    std::mutex _wakeMutex;
    std::condition_variable _wakeCondition;
    std::condition_variable _idleCondition;  // the thread went idle or applied a step (under _wakeMutex)
    MeasurementDevice* _device = nullptr;
    SpectrumMeas _spectrum;
    std::thread _thread;
    std::atomic<bool> _stopRequest{false};
    std::atomic<bool> _measurementActive{false};
    bool _wake = false;  // guarded by _wakeMutex
    MeasurementBase* _wakeMeasurement = nullptr;  // what the woken thread runs; guarded by _wakeMutex
    std::atomic<bool> _idle{false};
    std::atomic<bool> _exit{false};
    std::uint64_t _stepsApplied = 0;  // steps applied by the thread; guarded by _wakeMutex
    ReturnStatus _completionStatus = 0;  // guarded by _completionMutex
    bool _completed = false;             // guarded by _completionMutex
    bool _failureUntold = false;         // guarded by _completionMutex
};

}  // namespace OXV_API
