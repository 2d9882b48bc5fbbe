#pragma once

#include <atomic>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "acquisition/DataFrame.h"
#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"
#include "usb/DataManagerBase.h"
#include "interfaces/HardwareLock.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/DSPLException.h"
#include "measurements/swept/SweptConsumer.h"
#include "measurements/swept/UniquePtrCB.h"

namespace OXV_API {

// The processor interface of a swept acquisition: turns one complete acquisition into a result.
// ResultType has the fields `status` (ReturnStatus) and `flags` (u16).
template <typename AcquisitionConfigType, typename ResultType>
class SweptProcessorBase {
public:
    explicit SweptProcessorBase(DataManagerBase& dataManager) : m_dataManager(dataManager) {}
    virtual ~SweptProcessorBase() = default;
    SweptProcessorBase(const SweptProcessorBase&) = delete;
    SweptProcessorBase& operator=(const SweptProcessorBase&) = delete;

    virtual ReturnStatus ProcessResult(const AcquisitionConfigType& config, std::unique_ptr<SweptAcquisitionData>& data,
                                       ResultType& result) = 0;
    virtual ReturnStatus ResetProcessor() = 0;
    // Marks a failed result with the point its acquisition was made for (from the data's
    // measurement configuration), so that the reader can tell "this point failed" from "a
    // result of another point". Results without a point keep their defaults.
    virtual void DescribeFailedPoint(const SweptAcquisitionData&, ResultType&) {}

    // Waits for the next complete acquisition and processes it. 3014 when the consumer is
    // missing, failed or stopped; 3004 for missing or invalid data (the flags of what arrived
    // are in the result all the same).
    // Called on the processing thread only. The data object of one call is kept for the next
    // while the consumer runs, so its sample sets reuse their storage (a narrow step's set is
    // hundreds of megabytes: allocated, cleared and faulted in afresh it costs more than the
    // processing); it goes once the consumer stops.
    ReturnStatus ProcessData(const AcquisitionConfigType& config, ResultType& result) {
        std::unique_ptr<SweptAcquisitionData> data = std::move(m_recycled);
        const ReturnStatus status = ProcessNextData(config, result, data);
        if (status != Status::kSweptConsumerNotActive) m_recycled = std::move(data);
        return status;
    }

protected:
    DataManagerBase& m_dataManager;

private:
    ReturnStatus ProcessNextData(const AcquisitionConfigType& config, ResultType& result,
                                 std::unique_ptr<SweptAcquisitionData>& data) {
        result.flags = 0;
        SweptConsumer* consumer = m_dataManager.getSweptConsumer();
        if (consumer == nullptr || consumer->GetErrorCode() != 0 || !consumer->WaitForData(data)) {
            return Status::kSweptConsumerNotActive;
        }
        const bool active = consumer->IsActive();
        if (active && data && !(data->GetStatus() == Status::kOk && data->IsValid())) {
            DescribeFailedPoint(*data, result);
        }
        if (active && data && data->GetStatus() != Status::kOk) return data->GetStatus();
        if (active && data && data->IsValid()) {
            // the processing thread must outlive a record the DSP rejects
            try {
                return ProcessResult(config, data, result);
            } catch (const DSPL::DSPLException&) {
                return Status::kDsplError;
            } catch (const std::exception&) {
                return Status::kFailed;
            }
        }
        if (data) result.flags = static_cast<std::uint16_t>(result.flags | data->CombinedFlags());
        return active ? Status::kFailed : Status::kSweptConsumerNotActive;
    }

    std::unique_ptr<SweptAcquisitionData> m_recycled;  // processing thread only
};

// The engine of a swept acquisition: an acquiring thread walks the frequency list, tunes,
// announces each acquisition to the swept consumer and answers its retry requests; a
// processing thread turns complete acquisitions into results and queues them. The derived
// class supplies the instrument-specific steps (InitConsumer ... ResetControllerImplementation).
// AcquisitionConfigType has `frequencies` (std::vector<double>) and Reset().
//
// Lifecycle: idle (after construction and StopAcquisitions) -> StartAcquisitions -> running
// (both threads working) -> StopAcquisitions -> idle. StartAcquisitions returns once both
// threads run, or with the failing status of InitConsumer / InitControllerImplementation and
// both threads idle. The derived class's destructor calls ShutdownThreads() before its own
// members go.
//
// Threads: callers call Start/Stop/ResetController and read the result queue, from more than
// one thread at a time (the VNA measurement's worker starts and cancels its own sweeps while a
// caller's stop or a disconnect cancels them); the acquiring thread owns `_history`,
// `_acquisitionId`, `_waitForLockEveryStep` and `_savedWaitForLock`; the processing thread
// owns the processor while running.
// Locks: `_controlLock` serialises StartAcquisitions and StopAcquisitions for their whole
// call, so that a stop's clean-up (the processor's reset, `_history`, `_config`, the result
// queue) never meets a run another caller started in the meantime; it guards `_consumer`
// for the callers. `_lock` (the controller lock) guards `_config`, `_startIndex`,
// `_stepsPerCommit`, the idle flags and `_startStatus` while they change; `_stopped` and
// `_exit` are atomics read without it. The configuration and the processor are touched by a
// caller only while both threads are idle and `_controlLock` is held. Lock order:
// `_controlLock`, then the controller lock, then the consumer's lock (StopAcquisitions calls
// the consumer's Stop under it); the result queue's lock is a leaf. No thread works while
// holding the controller lock; the library threads never take `_controlLock`.
template <typename ProcessorType, typename ResultType, typename AcquisitionConfigType>
class SweptController {
public:
    using HistoryEntry = std::tuple<unsigned int, int, double>;  // frequency index, acquisition id, frequency

    SweptController(DataManagerBase& dataManager, int maximumQueueSize)
        : _dataManager(dataManager),
          _processor(dataManager),
          _resultQueue(static_cast<unsigned long>(maximumQueueSize > 0 ? maximumQueueSize : 1)) {
        _acquiringThread = std::thread([this] { AcquireData(_config); });
        _processingThread = std::thread([this] { ProcessData(_config); });
    }
    virtual ~SweptController() { ShutdownThreads(); }
    SweptController(const SweptController&) = delete;
    SweptController& operator=(const SweptController&) = delete;

    virtual ReturnStatus InitConsumer() = 0;
    virtual ReturnStatus AcquireDataAtFrequencyImplementation(std::uint32_t frequencyIndex, double frequency,
                                                              bool newBatch, bool commit,
                                                              const AcquisitionConfigType& config,
                                                              std::uint16_t retryStatus) = 0;
    virtual ReturnStatus PrepareForAcquisitionAtFrequencyImplementation(double frequency,
                                                                        const AcquisitionConfigType& config) = 0;
    virtual ReturnStatus InitControllerImplementation(const AcquisitionConfigType& config) = 0;
    virtual ReturnStatus ResetControllerImplementation() = 0;

    // 302 without a swept consumer or with an empty frequency list or a zero steps per commit.
    ReturnStatus StartAcquisitions(const AcquisitionConfigType& config, int startIndex, std::uint32_t stepsPerCommit = 1) {
        SweptConsumer* consumer = _dataManager.getSweptConsumer();
        if (consumer == nullptr || config.frequencies.empty() || stepsPerCommit == 0) return Status::kParameterError;
        const std::lock_guard control(_controlLock);
        std::unique_lock lock(_lock);
        if (!_stopped.load()) return Status::kParameterError;  // already running
        _consumer = consumer;
        _config = config;
        _stepsPerCommit = stepsPerCommit;
        _startIndex = startIndex < 0 ? 0u : static_cast<std::uint32_t>(startIndex);
        _startStatus.reset();
        _stopped.store(false);
        _stateCondition.notify_all();
        wait::Until(_stateCondition, lock, [this] { return (!_acquiringIdle && !_processingIdle) || _startStatus; });
        return _startStatus ? *_startStatus : Status::kOk;
    }

    void StopAcquisitions() {
        const std::lock_guard control(_controlLock);
        SweptConsumer* consumer = _consumer;
        // a paused consumer would keep the acquiring thread waiting
        if (consumer != nullptr) consumer->ResumeConsumer();
        std::unique_lock lock(_lock);
        _stopped.store(true);
        if (consumer != nullptr) consumer->Stop();
        _stateCondition.notify_all();
        wait::Until(_stateCondition, lock, [this] { return _processingIdle && _acquiringIdle; });
        lock.unlock();
        if (consumer != nullptr) consumer->Reset();
        _processor.ResetProcessor();
        _resultQueue.Clear();
        _history.clear();
        _config.Reset();
    }

    ReturnStatus ResetController() {
        const ReturnStatus status = ResetControllerImplementation();
        assert(status == Status::kOk);
        return status;
    }

    bool IsStopped() const { return _stopped.load(); }
    UniquePtrCB<ResultType>& ResultQueue() { return _resultQueue; }
    ProcessorType& Processor() { return _processor; }

    static std::uint32_t ComputeFramesNeeded(std::int64_t numSamples) {
        assert(numSamples > 0);
        return static_cast<std::uint32_t>((numSamples + kSamplesPerFrame - 1) / kSamplesPerFrame);
    }
    static double ComputeMicroSecondsFromNumSamples(std::int64_t numSamples) {
        assert(numSamples > 0);
        return static_cast<double>(numSamples) * 1e6 / kAdcSampleRate;
    }
    static std::int64_t ComputeNumSamplesFromMicroSeconds(double microseconds) {
        assert(microseconds > 0);
        return static_cast<std::int64_t>(microseconds * 1e-6 * kAdcSampleRate + 0.5);
    }

protected:
    // Ends both threads; safe to call more than once. Derived destructors call it first so
    // that no thread reaches a slot of a half-destroyed object.
    void ShutdownThreads() {
        {
            std::lock_guard lock(_lock);
            _exit.store(true);
        }
        _stateCondition.notify_all();
        wait::Join(_processingThread);
        wait::Join(_acquiringThread);
    }

    typename std::deque<HistoryEntry>::iterator FindAcquisitionConfigInHistory(std::uint32_t acquisitionId) {
        for (auto it = _history.begin(); it != _history.end(); ++it) {
            if (static_cast<std::uint32_t>(std::get<1>(*it)) == acquisitionId) return it;
        }
        return _history.end();
    }

    ReturnStatus AcquireDataAtFrequency(std::uint32_t frequencyIndex, bool newBatch, bool commit,
                                        const AcquisitionConfigType& config, std::uint16_t retryStatus,
                                        double frequency) {
        _history.emplace_back(frequencyIndex, _acquisitionId, frequency);
        ReturnStatus status = Status::kFailed;
        // the acquiring thread must outlive a step that fails unexpectedly
        try {
            status = AcquireDataAtFrequencyImplementation(frequencyIndex, frequency, newBatch, commit, config, retryStatus);
        } catch (const std::bad_alloc&) {
            status = Status::kMemoryAllocation;
        } catch (const DSPL::DSPLException&) {
            status = Status::kDsplError;
        } catch (const std::exception&) {
            status = Status::kFailed;
        }
        ++_acquisitionId;
        if (commit) _dataManager.getHW().SetIsWaitForLockNeeded(_savedWaitForLock);
        return status;
    }

    SweptConsumer* Consumer() const { return _consumer; }
    DataManagerBase& DataManager() { return _dataManager; }
    std::int32_t CurrentAcquisitionId() const { return _acquisitionId; }
    const std::deque<HistoryEntry>& History() const { return _history; }

private:
    ReturnStatus InitController(const AcquisitionConfigType& config) { return InitControllerImplementation(config); }

    // Waits idle until started (true) or told to exit (false).
    bool IdleWait(bool& idleFlag, bool acquiring) {
        std::unique_lock lock(_lock);
        idleFlag = true;
        _stateCondition.notify_all();
        wait::Until(_stateCondition, lock, [&] {
            // the processing thread starts once the acquiring thread has set the run up
            return _exit.load() || (!_stopped.load() && (acquiring || !_acquiringIdle));
        });
        return !_exit.load();
    }

    void SetRunning(bool& idleFlag) {
        std::lock_guard lock(_lock);
        idleFlag = false;
        _stateCondition.notify_all();
    }

    void AcquireData(const AcquisitionConfigType& config) {
        while (IdleWait(_acquiringIdle, true)) {
            SweptConsumer* consumer = _consumer;
            ReturnStatus status = consumer != nullptr ? InitConsumer() : Status::kParameterError;
            if (status == Status::kOk) {
                _history.clear();
                status = InitController(config);
            }
            if (status != Status::kOk || !consumer->IsActive()) {
                // report the failure to the start handshake and go back to idle
                if (consumer != nullptr && status == Status::kOk) status = Status::kSweptConsumerNotActive;
                if (consumer != nullptr) consumer->Reset();
                std::lock_guard lock(_lock);
                _stopped.store(true);
                _startStatus = status;
                _stateCondition.notify_all();
                continue;
            }
            cHW& hw = _dataManager.getHW();
            _waitForLockEveryStep = true;
            _savedWaitForLock = hw.GetIsWaitForLockNeeded();
            SetRunning(_acquiringIdle);
            {
                // steps batch their writes into the step that commits, across their holds
                const RfBatchAcrossHolds batch;
                Sweep(config, *consumer);
            }
            {
                // a batch left open by the last step closes under the hardware lock
                const auto hardware = HoldHardwareOf(_dataManager);
                _dataManager.getRF().closeTransaction();
            }
            hw.SetIsWaitForLockNeeded(_savedWaitForLock);
        }
    }

    void Sweep(const AcquisitionConfigType& config, SweptConsumer& consumer) {
        cHW& hw = _dataManager.getHW();
        const std::uint32_t count = static_cast<std::uint32_t>(config.frequencies.size());
        bool firstStep = true;
        std::uint32_t stepsInBatch = 0;
        std::uint32_t i = _startIndex < count ? _startIndex : 0;
        while (!_stopped.load() && consumer.IsActive()) {
            for (; i < count && !_stopped.load(); ++i) {
                // the consumer has everything up to its last valid acquisition: forget older steps
                const auto found = FindAcquisitionConfigInHistory(consumer.GetLastValidReceivedAcquisitionID());
                if (found != _history.end()) _history.erase(_history.begin(), found);

                bool newBatch = false;
                if (auto request = consumer.GetRetryAcquisitionID()) {
                    const ReturnStatus retried = RetryAcquisitions(request, config, i);
                    stepsInBatch = 0;
                    if (retried != Status::kOk) continue;
                    newBatch = true;
                } else {
                    newBatch = stepsInBatch == 0;
                }
                const double frequency = config.frequencies[i];
                const bool commit = firstStep || stepsInBatch + 1 >= _stepsPerCommit;
                const ReturnStatus status = PrepareForAcquisitionAtFrequencyImplementation(frequency, config);
                if (!_stopped.load() && status == Status::kOk) {
                    if (!newBatch) {
                        AcquireDataAtFrequency(i, false, commit, config, 0, frequency);
                    } else if (consumer.WaitForProcessingReady() && !_stopped.load()) {
                        _savedWaitForLock = hw.GetIsWaitForLockNeeded();
                        hw.SetIsWaitForLockNeeded(commit ? true : _waitForLockEveryStep);
                        // lost or spoiled acquisitions come back as retry requests
                        AcquireDataAtFrequency(i, true, commit, config, 0, frequency);
                    }
                }
                stepsInBatch = commit ? 0 : stepsInBatch + 1;
                if (firstStep) {
                    if (_dataManager.getRF().SupportsWaitForFrames() && consumer.RequestedFrames() <= 30) {
                        _waitForLockEveryStep = false;
                    } else {
                        _waitForLockEveryStep = true;
                        _stepsPerCommit = 1;
                    }
                }
                firstStep = false;
            }
            i = 0;
        }
    }

    // Re-acquires the failed acquisition and every later one in the history, each as its own
    // committed batch; `frequencyIndex` ends at the index after the last one acquired.
    ReturnStatus RetryAcquisitions(std::optional<SweptAcquisitionRetryInfo> request, const AcquisitionConfigType& config,
                                   std::uint32_t& frequencyIndex) {
        if (!request) return Status::kFailed;
        SweptConsumer& consumer = *_consumer;
        cHW& hw = _dataManager.getHW();
        const std::uint32_t count = static_cast<std::uint32_t>(config.frequencies.size());
        ReturnStatus status = Status::kFailed;
        while (request) {
            const auto found = FindAcquisitionConfigInHistory(request->acquisitionId);
            if (found == _history.end()) {
                // too old to repeat: drop it
                consumer.ResetRetryAcquisitionID();
                request = consumer.GetRetryAcquisitionID();
                status = Status::kOk;
                continue;
            }
            _acquisitionId = static_cast<std::int32_t>(request->acquisitionId);
            const std::vector<HistoryEntry> retryList(found, _history.end());
            _history.clear();
            if (!consumer.WaitForProcessingReady()) status = Status::kTimeoutError;
            {
                const auto hardware = HoldHardwareOf(_dataManager);
                _dataManager.getRF().closeTransaction();
            }
            const std::uint16_t retryStatus = request->status;
            request.reset();
            bool first = true;
            for (const HistoryEntry& entry : retryList) {
                const std::uint32_t k = std::get<0>(entry);
                const double frequency = std::get<2>(entry);
                status = PrepareForAcquisitionAtFrequencyImplementation(frequency, config);
                if (!_stopped.load() && status == Status::kOk) {
                    if (!consumer.WaitForProcessingReady()) {
                        status = Status::kTimeoutError;
                    } else if (!_stopped.load()) {
                        _savedWaitForLock = hw.GetIsWaitForLockNeeded();
                        hw.SetIsWaitForLockNeeded(true);
                        status = AcquireDataAtFrequency(k, true, true, config, first ? retryStatus : 0, frequency);
                    }
                }
                first = false;
                request = consumer.GetRetryAcquisitionID();
                if (request || status != Status::kOk) break;
                frequencyIndex = k + 1;
            }
            if (count > 0) frequencyIndex %= count;
        }
        return status;
    }

    void ProcessData(const AcquisitionConfigType& config) {
        while (IdleWait(_processingIdle, false)) {
            SetRunning(_processingIdle);
            while (!_stopped.load()) {
                auto result = std::make_unique<ResultType>();
                result->status = _processor.ProcessData(config, *result);
                // a full queue is waited on in 1 ms slices so that a stop is noticed promptly
                while (!_stopped.load() && _resultQueue.Write(result, 1) != 0) {
                }
            }
        }
    }

    DataManagerBase& _dataManager;
    std::int32_t _acquisitionId = 0;
    std::uint32_t _startIndex = 0;
    std::atomic<bool> _stopped{true};
    std::atomic<bool> _exit{false};
    bool _processingIdle = true;
    bool _acquiringIdle = true;
    std::optional<ReturnStatus> _startStatus;
    bool _waitForLockEveryStep = true;
    bool _savedWaitForLock = true;
    SweptConsumer* _consumer = nullptr;
    ProcessorType _processor;
    AcquisitionConfigType _config;
    std::uint32_t _stepsPerCommit = 1;
    std::mutex _controlLock;
    std::mutex _lock;
    std::condition_variable _stateCondition;
    UniquePtrCB<ResultType> _resultQueue;
    std::deque<HistoryEntry> _history;
    std::thread _acquiringThread;
    std::thread _processingThread;
};

}  // namespace OXV_API
