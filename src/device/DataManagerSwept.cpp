// The device object's swept-IQ and VNA operations: the swept-IQ configuration and current
// result it keeps, the per-step hardware preparation the controllers' acquiring threads call,
// the start, cancel and result hand-out, and the VNA counterparts.

#include "device/DataManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "base/LockDiscipline.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "measurements/swept/IQTriggerConfig.h"

namespace OXV_API {

namespace {
constexpr std::int32_t kSweptLockWaitUs = 20000;
constexpr int kSweptLockRetunes = 5;
// Frame flags of the previous acquisition that make the larger series test the LO lock.
constexpr std::uint16_t kLockTestFlags = 0x0004 | 0x0400;
constexpr std::uint32_t kCompactStepPauseUs = 73;
constexpr std::uint16_t kPauseCommitThresholdUs = 100;
constexpr int kVnaResultWaitMs = 1000;
// Every step yields a result (a failed one too) within its acquisition time (at most 65.5 ms),
// its settling and its retries: this long without any means the result is lost, and the
// reader gets a failure instead of waiting for ever.
constexpr auto kVnaResultLost = std::chrono::seconds(20);
constexpr auto kVnaReadyPoll = std::chrono::microseconds(100);

// A stepped list the unit can tune and plan: every centre finite, from 0 up to the largest
// centre plus half the largest IQ bandwidth (the software spectrum's own plans reach that far),
// every bandwidth within the unit's IQ bandwidths. Anything else would reach the per-step
// plans, which cannot be made for it.
bool StepListUsable(const DeviceSettings& limits, const double* centres, const double* bandwidths,
                    std::uint32_t count) {
    const double highestCentre = limits.maxCenterFreq + 0.5 * limits.maxSpan;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double f = centres[i];
        const double bw = bandwidths[i];
        if (!std::isfinite(f) || f < 0.0 || f > highestCentre) return false;
        if (!std::isfinite(bw) || bw < limits.minSpan || bw > limits.maxSpan) return false;
    }
    return true;
}

// The step list holds an int-sized length; a longer one stays too long for every step (each
// refuses it) instead of wrapping to another length.
std::int32_t SweptRecordLength(std::int64_t length) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max()));
}

TgBridgePath VnaBridgePathFor(std::uint16_t selection) {
    if (selection == 0) return 0;
    if (selection == 1) return 2;
    return 3;  // bridge off
}
}  // namespace

// ---- swept IQ: configuration ----

// Whether the stepped list in force is a spectrum trace's (set with the trace's own acquisition)
// rather than the caller's: the device object is the one of the process, and the list changes
// under the caller lock and the data reads' lock only.
static bool g_sweptListOfTrace = false;

void cDataManager::PublishExpectedStep() {
    double bandwidth = 0.0;
    // a trace's steps are the trace's: the rate getter keeps answering the caller's settings
    if (_iqAcqConfig && !g_sweptListOfTrace && _sweptIQIndex < _iqAcqConfig->iqBandwidths.size()) {
        bandwidth = _iqAcqConfig->iqBandwidths[_sweptIQIndex];
    }
    if (Settings()->steppedIQBandwidth != bandwidth) {
        _settings.Edit([&](CallerSettings& s) { s.steppedIQBandwidth = bandwidth; });
    }
}

ReturnStatus cDataManager::SweptIQSetConfig(bool enable, sAutoSteppingInfo* info) {
    // the rate getter follows the list's step, whichever way this call ends
    struct Publish {
        cDataManager& dm;
        ~Publish() { dm.PublishExpectedStep(); }
    } publish{*this};
    // The list and the held result are what the data reads read: they change under the data
    // reads' lock, taken after the acquisitions are cancelled (the cancel waits for the swept
    // thread, which never takes it).
    DataGate::ControlHold data(_dataGate, std::defer_lock);
    if (enable && info != nullptr) {
        if (!info->newList) data.lock();
        _sweptIQConfigChanged = info->newList;
        if (!info->newList) {
            if (!_iqAcqConfig) {
                return Status::kParameterError;
            }
            _iqAcqConfig->recordLength = SweptRecordLength(SweptListRecordLength());
            return Status::kOk;
        }
        const TriggerMode callerTrigger = Settings()->triggerMode;
        _sweptIQContinuous = _sweptIQMode == 1 && callerTrigger != 1;
        SweptIQCancelAcquisitions();
        data.lock();
        const std::int32_t triggerMode = callerTrigger != 0 ? IQSweptTriggerFirstStep : IQSweptTriggerNever;
        if (_iqAcqConfig && (_iqAcqConfig->triggerMode != 0) != (callerTrigger == 1)) {
            _iqSweptController->ResetController();
        }
        _sweptIQResult.reset();
        _sweptIQResultInUse = false;
        _iqAcqConfig.emplace();
        {
            const auto hardware = HoldHardware();
            g_sweptListOfTrace = _traceAcquisition.has_value();
        }
        // a count without lists would read through null pointers, and an unusable list is
        // refused whole: no steps then, which answers like an empty list
        if (info->count > 0 && info->frequencies != nullptr && info->bandwidths != nullptr &&
            StepListUsable(_deviceSettings, info->frequencies, info->bandwidths, info->count)) {
            _iqAcqConfig->frequencies.assign(info->frequencies, info->frequencies + info->count);
            _iqAcqConfig->iqBandwidths.assign(info->bandwidths, info->bandwidths + info->count);
        }
        _iqAcqConfig->recordLength = SweptRecordLength(SweptListRecordLength());
        _iqAcqConfig->reserved = 0;
        _iqAcqConfig->triggerMode = triggerMode;
        _sweptIQIndex = 0;
        if (_iqAcqConfig->frequencies.empty()) {
            _iqAcqConfig.reset();
            _sweptIQConfigChanged = false;
            return Status::kParameterError;
        }
        return Status::kOk;
    }
    if (!_iqAcqConfig && _iqSweptController->IsStopped()) {
        // No list in force and no stepped acquisition running: nothing to turn off. The swept
        // consumer is shared with the stepped spectrum, whose trace a cancel here would cut.
        data.lock();
        _sweptIQConfigChanged = false;
        _sweptIQContinuous = false;
        return Status::kOk;
    }
    SweptIQCancelAcquisitions();
    data.lock();
    _iqSweptController->ResetController();
    _sweptIQResult.reset();
    _sweptIQIndex = 0;
    _iqAcqConfig.reset();
    _sweptIQConfigChanged = false;
    _sweptIQResultInUse = false;
    _sweptIQContinuous = false;
    return Status::kOk;
}

// ---- swept IQ: per-step preparation (the IQ controller's acquiring thread) ----

ReturnStatus cDataManager::PrepareHwForSweptIQAcquisition(std::unique_ptr<IQMeasurementConfig>& config,
                                                          std::int64_t& adcSamples, std::int64_t& preTriggerSamples,
                                                          bool& changed, double centerFreq, double iqBandwidth,
                                                          std::int64_t recordLength, std::uint16_t frameFlags) {
    if (!_hw) {
        return Status::kNotConnected;
    }
    std::lock_guard lock(_descriptorMutex);
    InvalidateHwDescriptor();
    _iqBandwidth.Set(iqBandwidth);
    _iqBandwidth.markAsValid();
    _centerFreq.Set(centerFreq);
    if (_centerFreq.isDirty()) {
        _hw->SetCenterFreq(centerFreq, false, _simulation ? _recordedIFCenterFreq : -1.0);
        _refLevelPending = true;
        _centerFreq.markAsValid();
    }

    ReturnStatus loStatus = Status::kOk;
    const bool larger = _rf->GetProduct() == ProductOXV200;
    if (!larger || (frameFlags & kLockTestFlags) != 0) {
        if (larger) {
            _rf->closeTransaction();  // the queued tuning goes out before the lock is read
        }
        bool locked = false;
        _hw->CheckLo1LockStatus(locked, kSweptLockWaitUs);
        for (int retune = 0; !locked && retune < kSweptLockRetunes; ++retune) {
            _hw->SetCenterFreq(centerFreq, false, -1.0);
            _hw->CheckLo1LockStatus(locked, kSweptLockWaitUs);
        }
        loStatus = locked ? Status::kOk : Status::kLOLockFailed;
    }

    SetupBeforeRun();

    ReturnStatus tgStatus = Status::kOk;
    double tgFreq = centerFreq;
    if (_hw->GetTgEnabled()) {
        tgStatus = _hw->GetTgFreq(&tgFreq);
    }
    if (tgStatus == Status::kOk) {
        double triggerPosition = 0.0;
        double attenuation = 0.0;
        bool preamp = false;
        GetTriggerPositionPercent(&triggerPosition);
        GetRFAttenuator(&attenuation);
        GetPreampEnable(&preamp);
        const double referenceLevel = _referenceLevel.Get();
        changed = !(config && config->m_timePoint == _timeOfLastAlignment && config->m_recordLength == recordLength &&
                    config->m_triggerPosition == triggerPosition && config->m_centerFrequency == centerFreq &&
                    config->m_iqBandwidth == iqBandwidth && config->m_referenceLevel == referenceLevel &&
                    config->m_rfAttenuation == attenuation && config->m_preampOn == preamp);
        if (changed) {
            const double digitalIF = _hw->GetDigitalIFFreq();
            const double adcRate = _deviceSettings.adcSamplingFreq;
            const IQTriggerConfig trigger(digitalIF, iqBandwidth, adcRate);
            _iqSampleRate = trigger.GetIQSampleRate();
            std::unique_ptr<ChannelCorrectionFilterBase> filter;
            ChannelCorrectionBase* dsp = _calibration ? _calibration->GetCurrentChannelCorrectionDsp() : nullptr;
            if (dsp != nullptr) {
                dsp->SetIQDataParams(_iqSampleRate, iqBandwidth);
                dsp->GetChannelFilter(filter);
            }
            IQTriggerConfigData data;
            if (Settings()->correctionFilter && filter) {
                data.extraIQSamples = filter->GetNumExtraSamples();
                data.preChargeSamples = filter->GetNumPreChargeSamples();
            }
            data.triggerPosition = triggerPosition;
            data.recordLength = recordLength;
            if (!trigger.SetIQTriggerConfig(data, adcSamples, preTriggerSamples)) {
                tgStatus = Status::kParameterError;  // no plan for this bandwidth or length
            } else {
                config = std::make_unique<IQMeasurementConfig>(
                    centerFreq, tgFreq, digitalIF, iqBandwidth, referenceLevel, adcRate, recordLength,
                    trigger.GetIFToIQDecimation(), std::move(filter), _timeOfLastAlignment, triggerPosition,
                    attenuation, preamp);
            }
        }
    }

    if (!larger) {
        _rf->PauseMicroseconds(kCompactStepPauseUs);
    }
    AdvanceDescriptor();
    return tgStatus != Status::kOk ? tgStatus : loStatus;
}

// ---- swept IQ: start, cancel, results ----

ReturnStatus cDataManager::SweptIQStartAcquisitions(IQControllerAcquisitionConfig& config, int startIndex) {
    if (_sweptIQContinuous && !_sweptIQConfigChanged && !_iqSweptController->IsStopped()) {
        if (SweptConsumer* consumer = getSweptConsumer()) {
            consumer->ResumeConsumer();
        }
        return Status::kOk;
    }
    if (!_sweptIQConfigChanged && !_iqSweptController->IsStopped()) {
        // acquisitions of the list in force are running: the next run takes their next result
        return Status::kOk;
    }
    _sweptIQResult.reset();
    _sweptIQResultInUse = false;
    if (getSweptConsumer() == nullptr) {
        _sweptIQConfigChanged = false;
        return Status::kParameterError;
    }
    const std::uint32_t lookAhead = _rf->SupportsWaitForFrames() ? IQSweptController::kStepsPerCommitWaitForFrames : 1u;
    const ReturnStatus status = _iqSweptController->StartAcquisitions(config, startIndex, lookAhead);
    _sweptIQConfigChanged = false;
    return status;
}

ReturnStatus cDataManager::SweptIQGetNumResultsInQueue(std::uint32_t& count) {
    count = static_cast<std::uint32_t>(_iqSweptController->ResultQueue().ElementsInBuffer());
    return Status::kOk;
}

ReturnStatus cDataManager::SweptIQCancelAcquisitions() {
    const bool sweeping = _iqAcqConfig.has_value() || !_iqSweptController->IsStopped();
    _iqSweptController->StopAcquisitions();
    // Swept steps tune the hardware away from the centre frequency: the next run retunes.
    // Without swept acquisitions nothing moved, and a caller that tuned the hardware model
    // itself between runs (the factory calibration steps) keeps its tuning.
    if (sweeping) MarkCentreOwed();
    return Status::kOk;
}

ReturnStatus cDataManager::SweptIQGetResult(int waitMs) {
    _sweptIQResult.reset();
    _sweptIQResultInUse = false;
    if (_iqSweptController->IsStopped()) {
        return Status::kSweptConsumerNotActive;
    }
    auto& queue = _iqSweptController->ResultQueue();
    const long wait = waitMs > 0 ? waitMs : 0;
    for (;;) {
        if (_sweptIQResult) {
            return _sweptIQResult->status;
        }
        if (_iqSweptController->IsStopped()) {
            return Status::kFailed;
        }
        // Read wakes a writer waiting for room itself
        queue.Read(_sweptIQResult, wait);
    }
}

ReturnStatus cDataManager::FinishedSweptIQData() {
    if (!_iqAcqConfig || !_sweptIQResultInUse) {
        return Status::kOk;
    }
    _sweptIQResultInUse = false;
    const auto& steps = _iqAcqConfig->frequencies;
    // A result of a later step waits for its index; one that is this step's, or that belongs
    // to no step at all (a failure that never knew its point), is used up: held on, it would
    // answer for every later step.
    if (_sweptIQResult) {
        const double f = _sweptIQResult->centerFrequency;
        const bool thisStep = _sweptIQIndex < steps.size() && f == steps[_sweptIQIndex];
        if (thisStep || std::find(steps.begin(), steps.end(), f) == steps.end()) _sweptIQResult.reset();
    }
    ++_sweptIQIndex;
    if (_sweptIQIndex >= steps.size()) {
        _sweptIQIndex = 0;
    }
    PublishExpectedStep();
    return Status::kOk;
}

cDataManager::SweptIQAlignmentHold cDataManager::TakeSweptIQForAlignment() {
    SweptIQAlignmentHold hold;
    hold.iqRecordLength = Settings()->iqRecordLength;
    {
        // an operation between two traces measures at the caller's settings
        const auto hardware = HoldHardware();
        hold.trace = std::move(_traceAcquisition);
        _traceAcquisition.reset();
    }
    hold.index = _sweptIQIndex;
    if (_iqAcqConfig) {
        // the cancel waits for the swept thread, which never takes the data reads' lock; the
        // list and the held result then change under it, as the data reads read them
        SweptIQCancelAcquisitions();
        const DataGate::ControlHold data(_dataGate);
        hold.config = std::move(_iqAcqConfig);
        _iqAcqConfig.reset();
        hold.result = std::move(_sweptIQResult);
        hold.resultInUse = _sweptIQResultInUse;
        _sweptIQResultInUse = false;
        PublishExpectedStep();
    }
    return hold;
}

void cDataManager::RestoreSweptIQAfterAlignment(SweptIQAlignmentHold&& hold) {
    const DataGate::ControlHold data(_dataGate);
    _settings.Edit([&](CallerSettings& s) { s.iqRecordLength = hold.iqRecordLength; });
    {
        const auto hardware = HoldHardware();
        if (!_traceAcquisition) _traceAcquisition = hold.trace;
    }
    if (hold.config) {
        _iqAcqConfig = std::move(hold.config);
        _sweptIQResult = std::move(hold.result);
        _sweptIQResultInUse = hold.resultInUse;
        _sweptIQIndex = hold.index;
        // the acquisitions were cancelled: the next run starts them again
        _sweptIQConfigChanged = true;
        PublishExpectedStep();
    }
}

void cDataManager::SetSweptIQListAside(bool aside) {
    if (aside) {
        if (_sweptIQAsideDepth++ == 0) _sweptIQAside = TakeSweptIQForAlignment();
        return;
    }
    if (_sweptIQAsideDepth == 0 || --_sweptIQAsideDepth != 0 || !_sweptIQAside) return;
    SweptIQAlignmentHold hold = std::move(*_sweptIQAside);
    _sweptIQAside.reset();
    hold.iqRecordLength = Settings()->iqRecordLength;  // as the capture left it
    RestoreSweptIQAfterAlignment(std::move(hold));
}

void cDataManager::StopSweptControllers() {
    if (_vnaSweptController) {
        _vnaSweptController->StopAcquisitions();
        _vnaSweptController->ResetController();
    }
    if (_iqSweptController) {
        _iqSweptController->StopAcquisitions();
        _iqSweptController->ResetController();
    }
}

ReturnStatus cDataManager::SweptIQSetSweepMode(SweptIQMode mode) {
    _sweptIQMode = mode;
    return Status::kOk;
}

ReturnStatus cDataManager::SweptIQGetSweepMode(SweptIQMode& mode) {
    mode = _sweptIQMode;
    return Status::kOk;
}

ReturnStatus cDataManager::SetEnableVnaMode(bool on) {
    const auto hardware = HoldHardware();
    const ReturnStatus status = WithProduct(_hw, [&](cHW& hw) {
        hw.SetEnableVnaMode(on);
        return Status::kOk;
    });
    RecordAppliedSettings();
    return status;
}

ReturnStatus cDataManager::GetEnableVnaMode(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    const auto settings = Settings();
    if (!settings->product) return Status::kNotConnected;
    *on = settings->applied.vnaMode;
    return Status::kOk;
}

// ---- VNA ----

ReturnStatus cDataManager::WaitForVNADataReady(int timeoutMs, bool* ready) {
    if (ready == nullptr) {
        return Status::kParameterError;
    }
    const DataGate::ReadPass gate = _dataGate.Read(_disconnecting, false);
    SweptConsumer* consumer = getSweptConsumer();
    if (!gate.Had() || _disconnecting.load() || consumer == nullptr) {
        return Status::kDataNotReady;
    }
    // polled with short sleeps rather than spinning a caller's core for the whole time-out
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    while (!consumer->DataReady() && consumer->GetErrorCode() == 0 && std::chrono::steady_clock::now() < deadline) {
        wait::Sleep(kVnaReadyPoll);
    }
    const bool isReady = consumer->DataReady();
    if (const ReturnStatus error = consumer->GetErrorCode(); error != 0) {
        return error;
    }
    *ready = isReady;
    return Status::kOk;
}

ReturnStatus cDataManager::SetVnaFrequency(double freq, TgBridgePath path) {
    if (!_hw) {
        return Status::kNotConnected;
    }
    const auto hardware = HoldHardware();
    _rf->openTransaction();
    SetupBeforeRun();
    ReturnStatus status = Status::kOk;
    {
        InvalidateHwDescriptor();
        status = _hw->SetVnaFrequency(freq, path);
        AdvanceDescriptor();
    }
    _rf->closeTransaction();
    _refLevelPending = true;
    return status;
}

ReturnStatus cDataManager::AcquireVNAData(std::vector<std::unique_ptr<SweptAcquisitionConfig>>& configs,
                                          std::uint16_t firstPause, std::uint16_t stepPause, int frameInfo) {
    if (configs.empty() || frameInfo < 0) {
        return Status::kParameterError;
    }
    if (!_hw) {
        return Status::kNotConnected;
    }
    SweptConsumer* consumer = getSweptConsumer();
    const auto hardware = HoldHardware();
    _rf->openTransaction();
    SetupBeforeRun();
    if (firstPause != 0) {
        _rf->WriteScratchPadU16(OXVScratchPad::Pause, firstPause);
    }
    ReturnStatus status = Status::kOk;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        {
            InvalidateHwDescriptor();
            status = _hw->SetVnaBridgePath(VnaBridgePathFor(configs[i] ? configs[i]->sampleIndex : 0xFFFF));
            AdvanceDescriptor();
        }
        if (configs[i]) {
            consumer->SetCurrentFrameInfo(static_cast<std::uint32_t>(frameInfo), std::move(*configs[i]));
        }
        if (i + 1 == configs.size() && stepPause > kPauseCommitThresholdUs) {
            _rf->WriteScratchPadU16(OXVScratchPad::Pause, static_cast<std::uint16_t>(stepPause - kPauseCommitThresholdUs));
            _rf->SyncHardwareCommit();
        } else {
            _rf->WriteScratchPadU16(OXVScratchPad::Pause, stepPause);
        }
    }
    _rf->closeTransaction();
    return status;
}

ReturnStatus cDataManager::VNAStartAcquisitions(DSPL::VecReal64& frequencies, int adcSamplesPerPoint,
                                                std::uint16_t initialDelay, VNA_WindowType window) {
    if (frequencies.GetSize() <= 0 || getSweptConsumer() == nullptr) {
        return Status::kParameterError;
    }
    VNAControllerAcquisitionConfig config;
    config.frequencies.reserve(static_cast<std::size_t>(frequencies.GetSize()));
    for (DSPL::Int32 i = 0; i < frequencies.GetSize(); ++i) {
        config.frequencies.push_back(frequencies[i]);
    }
    config.adcSamplesPerPoint = adcSamplesPerPoint;
    config.initialAcquisitionDelay = initialDelay;
    config.window = static_cast<std::int32_t>(window);
    return _vnaSweptController->StartAcquisitions(config, 0, 1);
}

ReturnStatus cDataManager::VNACancelAcquisitions() {
    _vnaSweptController->StopAcquisitions();
    _vnaSweptController->ResetController();
    return Status::kOk;
}

ReturnStatus cDataManager::VNAComputeVnaResult(std::uint16_t& flags, double& freq, double& tgFreq,
                                               DSPL::Cplx64& ratio) {
    if (_vnaSweptController->IsStopped()) {
        return Status::kSweptConsumerNotActive;
    }
    std::unique_ptr<VNAResult> result;
    const auto lostAt = std::chrono::steady_clock::now() + kVnaResultLost;
    while (!result) {
        if (_vnaSweptController->ResultQueue().Read(result, kVnaResultWaitMs) != 0) {
            if (_vnaSweptController->IsStopped()) return Status::kFailed;
            if (std::chrono::steady_clock::now() >= lostAt) return Status::kTimeoutError;
        }
    }
    flags = result->flags;
    freq = result->centerFrequency;
    tgFreq = result->tgFrequency;
    ratio = result->ratio;
    return result->status;
}

ReturnStatus cDataManager::VNAGetNumResultsInQueue(std::uint32_t& count) {
    count = static_cast<std::uint32_t>(_vnaSweptController->ResultQueue().ElementsInBuffer());
    return Status::kOk;
}

ReturnStatus cDataManager::VNAGetMinMaxFreq(double* minFreq, double* maxFreq) {
    if (minFreq == nullptr || maxFreq == nullptr) {
        return Status::kParameterError;
    }
    *minFreq = _deviceSettings.vnaMinFreq;
    *maxFreq = _deviceSettings.vnaMaxFreq;
    return Status::kOk;
}

ReturnStatus cDataManager::VNAGetFreqResolution(double* resolution) {
    if (resolution == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        *resolution = hw.GetTgLoTuningResolution();
        return Status::kOk;
    });
}

}  // namespace OXV_API
