// The measurement manager: run control and acquisition settings between the callers and the
// device, and the measurement thread that steps a software measurement through its
// acquisitions.

#include "measurements/MeasurementManager.h"

#include <chrono>
#include <limits>

#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"

namespace OXV_API {

namespace {
thread_local int tDataGateWaits = 0;
}  // namespace

DataGateWaitScope::DataGateWaitScope() { ++tDataGateWaits; }
DataGateWaitScope::~DataGateWaitScope() { --tDataGateWaits; }
bool DataGateWaitScope::Active() { return tDataGateWaits > 0; }

MeasurementManager::MeasurementManager() = default;

MeasurementManager::~MeasurementManager() { Exit(); }

void MeasurementManager::Initialize(MeasurementDevice* device) {
    Exit();  // a thread of an earlier binding ends first
    _device = device;
    _exit = false;
    {
        std::lock_guard lock(_wakeMutex);
        _wake = false;
        _wakeMeasurement = nullptr;
    }
    _stopRequest = true;
    _measurementActive = false;
    {
        std::lock_guard lock(_completionMutex);
        _completed = false;
        _completionStatus = Status::kOk;
        _failureUntold = false;
    }
    _idle = true;

    SpectrumMeas::Limits limits;
    if (_device != nullptr) {
        _device->GetMinCenterFreq(&limits.minCenterFreq);
        _device->GetMaxCenterFreq(&limits.maxCenterFreq);
        _device->GetMaxSpan(&limits.maxAcqSpan);
        _device->GetMaxIQSampleRate(&limits.maxIQSampleRate);
    }
    limits.maxSpan = limits.maxCenterFreq;
    limits.minSpan = kMinSpan;
    limits.maxTraceLength = kMaxTraceLength;
    limits.minTraceLength = kMinTraceLength;
    limits.maxRBW = kMaxRbw;
    limits.minRBW = kMinRbw;
    limits.maxVBW = kMaxRbw;
    limits.minVBW = kMinRbw;
    // the spectrum's axis is about the device's centre as the caller's settings give it (a
    // replay's included)
    _spectrum.Bind(_device, [device = _device] {
        double centre = 0.0;
        if (device != nullptr) (void)device->GetCenterFreq(&centre);
        return centre;
    });
    _spectrum.Initialize(limits);
}

ReturnStatus MeasurementManager::Preset() {
    _spectrum.SetDefault();
    _spectrum.Enable(false);
    return Status::kOk;
}

// ---- acquisition settings: the device's record of the caller's settings ----

ReturnStatus MeasurementManager::SetCenterFreq(double hz) {
    return _device != nullptr ? _device->SetCenterFreqUser(hz) : Status::kNotConnected;
}

ReturnStatus MeasurementManager::SetCenterFreqInternal(double hz) {
    return _device != nullptr ? _device->SetCenterFreqInternal(hz) : Status::kNotConnected;
}

ReturnStatus MeasurementManager::SetIQBandwidth(double hz) {
    return _device != nullptr ? _device->SetIQBandwidth(hz) : Status::kNotConnected;
}

ReturnStatus MeasurementManager::SetIQRecordLength(std::int64_t samples) {
    return _device != nullptr ? _device->SetIQRecordLength(samples) : Status::kNotConnected;
}

ReturnStatus MeasurementManager::GetCenterFreq(double* hz) {
    if (hz == nullptr) return Status::kParameterError;
    return _device != nullptr ? _device->GetCenterFreq(hz) : Status::kNotConnected;
}

ReturnStatus MeasurementManager::GetIQBandwidth(double* hz) {
    if (hz == nullptr) return Status::kParameterError;
    return _device != nullptr ? _device->GetIQBandwidth(hz) : Status::kNotConnected;
}

ReturnStatus MeasurementManager::GetIQRecordLength(std::int64_t* samples) {
    if (samples == nullptr) return Status::kParameterError;
    return _device != nullptr ? _device->GetIQRecordLength(samples) : Status::kNotConnected;
}

// ---- run control ----

ReturnStatus MeasurementManager::Run(RunStartMode mode) {
    if (_device == nullptr) return Status::kNotConnected;
    if (MeasurementBase* measurement = GetCurrentMeasurement()) {
        std::unique_lock wake(_wakeMutex);
        // A trace under way (or woken) keeps its plan to its end. Made of the settings in force,
        // it answers this request too; settings that need another plan wait for its end: the
        // plan is made and given to the device here, between two traces, never by the thread.
        bool free = _idle.load() && !_wake;
        if (!free && _spectrum.PlanChanged()) {
            if (!WaitBetweenTraces(wake)) return Status::kFailed;
            free = true;
        }
        {
            std::lock_guard lock(_completionMutex);
            if (free && _failureUntold) {
                // the trace an earlier Run started failed, and nobody has been told yet
                _failureUntold = false;
                return _completionStatus;
            }
            _completed = false;
            _completionStatus = Status::kOk;
        }
        _measurementActive = true;
        _stopRequest = false;
        if (free) {
            const ReturnStatus status = _spectrum.Setup();
            if (status != Status::kOk) return status;
        }
        if (!_thread.joinable()) _thread = std::thread([this] { processMeasurement(); });
        if (free) {
            _wake = true;
            _wakeMeasurement = measurement;
            _wakeCondition.notify_all();
        }
        return Status::kOk;
    }
    if (_measurementActive) {
        // A sweep still running (the measurement was disabled meanwhile) ends first, and the
        // stepped configuration it gave the device goes, so the plain run acquires IQ blocks.
        _stopRequest = true;
        WaitForIdle();
        _spectrum.Reset();
        _measurementActive = false;
    }
    // the plain run acquires at the caller's settings, which no trace ever changed
    _device->EndTraceAcquisition();
    _stopRequest = false;
    return _device->Run(mode);
}

void MeasurementManager::WaitForIdle() {
    if (!_thread.joinable()) return;
    for (;;) {
        {
            std::lock_guard lock(_wakeMutex);
            if (_idle.load() && !_wake) return;
        }
        wait::Sleep(std::chrono::milliseconds(1));
    }
}

ReturnStatus MeasurementManager::Stop() {
    _stopRequest = true;
    {
        std::lock_guard lock(_completionMutex);
        _failureUntold = false;
    }
    MeasurementBase* measurement = GetCurrentMeasurement();
    if (_measurementActive) WaitForIdle();
    if (measurement != nullptr) measurement->Reset();
    return _device != nullptr ? _device->Stop() : Status::kNotConnected;
}

ReturnStatus MeasurementManager::EndDisabledTraces() {
    if (_device == nullptr) return Status::kNotConnected;
    if (GetCurrentMeasurement() != nullptr || !_measurementActive) return Status::kOk;
    _stopRequest = true;
    WaitForIdle();
    _spectrum.Reset();
    _measurementActive = false;
    _stopRequest = false;
    _device->EndTraceAcquisition();
    return _device->Stop();
}

bool MeasurementManager::WaitBetweenTraces(std::unique_lock<std::mutex>& wake) {
    if (!_thread.joinable()) return true;
    const auto between = [this] { return _exit.load() || (_idle.load() && !_wake); };
    while (!between()) {
        // the trace goes on as long as it applies steps; one that stops applying them is not
        // waited for
        const std::uint64_t steps = _stepsApplied;
        if (!wait::For(_idleCondition, wake, std::chrono::milliseconds(kTraceStallMs),
                       [&] { return between() || _stepsApplied != steps; })) {
            return false;
        }
    }
    return true;
}

ReturnStatus MeasurementManager::AtTraceBoundary(const std::function<ReturnStatus()>& change) {
    {
        std::unique_lock wake(_wakeMutex);
        if (!WaitBetweenTraces(wake)) return Status::kFailed;
    }
    return change();
}

ReturnStatus MeasurementManager::GetIQData(DSPL::VecCplx32& record, int length) {
    return _device != nullptr ? _device->GetIQData(record, length) : Status::kNotConnected;
}

ReturnStatus MeasurementManager::FinishedIQData() {
    return _device != nullptr ? _device->FinishedIQData() : Status::kNotConnected;
}

// ---- the measurement thread ----

void MeasurementManager::processMeasurement() {
    // a caller polling the IQ data beside a trace does not end the trace's reads with 303
    const DataGateWaitScope waitsForDataGate;
    for (;;) {
        MeasurementBase* measurement = nullptr;
        {
            std::unique_lock lock(_wakeMutex);
            _idle = true;
            while (!_exit.load() && !_wake) {
                wait::For(_wakeCondition, lock, std::chrono::milliseconds(kIdleWaitMs),
                          [this] { return _exit.load() || _wake; });
            }
            if (_exit.load()) return;
            _idle = false;
            _wake = false;
            measurement = _wakeMeasurement;
        }
        if (measurement == nullptr) continue;
        bool completed = false;
        ReturnStatus status = Status::kOk;
        try {
            status = Measure(*measurement, completed);
        } catch (...) {
            MeasurementBase::LogError(__FILE__, __func__, __LINE__, "measurement failed");
            status = Status::kFailed;
        }
        EndMeasurement(completed, status);
    }
}

ReturnStatus MeasurementManager::Measure(MeasurementBase& measurement, bool& completed) {
    MeasurementDevice& device = *_device;
    ReturnStatus status = measurement.SetupForFirstAcqusition();
    if (status != Status::kOk) return status;
    const std::int64_t acquisitions = measurement.GetAcqSettings().numAcqs;
    for (;;) {
        const MeasurementAcqSettings acq = measurement.GetAcqSettings();
        if (acquisitions <= 1) {
            // one acquisition: the trace's own acquisition is set here (several: the stepped
            // acquisition tunes); a changed one starts from a stopped transfer
            bool changed = false;
            status = device.SetTraceAcquisition(acq.centerFreq, acq.iqBandwidth, acq.recordLength, &changed);
            if (status != Status::kOk) return status;
            if (changed && (status = device.Stop()) != Status::kOk) return status;
        }
        if ((status = device.Run(0)) != Status::kOk) return status;
        bool ready = false;
        while (!_stopRequest.load() && !_exit.load() && !ready) {
            if ((status = device.WaitForIQDataReady(kWaitSliceMs, &ready)) != Status::kOk) return status;
        }
        if (!ready) return Status::kOk;  // stopped
        IQHeader header;
        if ((status = device.GetIQHeader(&header)) != Status::kOk) return status;
        DSPL::VecCplx32 record;
        if ((status = device.GetIQData(record, static_cast<int>(acq.recordLength))) != Status::kOk) return status;
        if ((status = measurement.Apply(header, record)) != Status::kOk) return status;
        {
            std::lock_guard wake(_wakeMutex);
            ++_stepsApplied;
        }
        _idleCondition.notify_all();
        if ((status = device.FinishedIQData()) != Status::kOk) return status;
        if (measurement.IsMeasCompleted()) {
            completed = true;
            return Status::kOk;
        }
        measurement.SetupForNextAcqusition();
        if (_stopRequest.load()) return Status::kOk;
    }
}

void MeasurementManager::EndMeasurement(bool completed, ReturnStatus status) {
    {
        std::lock_guard wake(_wakeMutex);
        _idle = true;
        NotifyMeasCompleted(completed, status);
    }
    _idleCondition.notify_all();
}

void MeasurementManager::NotifyMeasCompleted(bool completed, ReturnStatus status) {
    std::lock_guard lock(_completionMutex);
    _completed = completed;
    _completionStatus = status;
    _failureUntold = status != Status::kOk;
    _completion.notify_all();
}

ReturnStatus MeasurementManager::WaitForMeasurementCompleted(int timeoutMs, bool* ready) {
    if (ready == nullptr) return Status::kParameterError;
    std::unique_lock lock(_completionMutex);
    wait::For(_completion, lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
              [this] { return _completed || _completionStatus != Status::kOk; });
    *ready = _completed;
    if (_completionStatus != Status::kOk) _failureUntold = false;
    return _completionStatus;
}

ReturnStatus MeasurementManager::SPECTRUM_WaitForDataReady(int timeoutMs, bool* ready) {
    if (ready == nullptr) return Status::kParameterError;
    if (!_spectrum.Enable()) {
        *ready = false;
        return Status::kMeasurementNotEnabled;
    }
    return WaitForMeasurementCompleted(timeoutMs, ready);
}

void MeasurementManager::Exit() {
    {
        std::lock_guard lock(_wakeMutex);
        _exit = true;
        _wakeCondition.notify_all();
        _idleCondition.notify_all();
    }
    wait::Join(_thread);
}

}  // namespace OXV_API
