// The device object's run, stop and tuning: what goes into the hardware and the consumers
// before a run, and how centre frequency and reference level are retuned while frames of old
// and new settings are kept apart by the frame-descriptor id.

#include "interfaces/CalibrationBase.h"
#include "interfaces/ChannelCorrectionBase.h"
#include <algorithm>
#include <cmath>

#include "acquisition/DataFrame.h"
#include "acquisition/IQConsumer.h"
#include "acquisition/Producer.h"
#include "device/DataManager.h"
#include "usb/ExchangeWatch.h"
#include "device/ExternalCorrection.h"
#include "shared/OXVVersionedHeaderFile.h"

namespace OXV_API {

namespace {
constexpr std::uint16_t kInvalidDescriptorId = 0xFFFF;
constexpr std::uint16_t kLastDescriptorId = 0xFFFE;
// Never handed out (ids run from 1) and never stamped by the hardware over settings the host
// gave it: the consumers hold it while no frame is of known settings.
constexpr std::uint16_t kNoFramesDescriptorId = cConsumerCore::kNoFramesDescriptorId;
constexpr double kAdcRate = 112e6;
constexpr std::int32_t kLockWaitUs = 20000;
constexpr int kLockRetunes = 5;
// IF power trigger hysteresis, dB.
constexpr double kTriggerHysteresisDb = 2.0;
}  // namespace

// ---- frame descriptor ----

void cDataManager::InvalidateHwDescriptor() {
    if (_hw) {
        _hw->SetFrameDescriptor(kInvalidDescriptorId);
    }
}

void cDataManager::AdvanceDescriptor() {
    _descriptorId = _descriptorId >= kLastDescriptorId ? std::uint16_t{1} : static_cast<std::uint16_t>(_descriptorId + 1);
    if (_hw) {
        _hw->SetFrameDescriptor(_descriptorId);
    }
    // hardware first, then the consumers: nothing of the old settings is taken after this
    _consumerCore.currentDescriptorId = _descriptorId;
    _descriptorInForce.store(_descriptorId);
    MarkRecordSettingsChanged();
}

std::uint16_t cDataManager::CurrentDescriptorId() {
    const auto hardware = HoldHardware();
    return _descriptorId;
}

void cDataManager::SetDescriptorIdForTesting(std::uint16_t id) {
    const auto hardware = HoldHardware();
    _descriptorId = id;
    _descriptorInForce.store(id);
    MarkRecordSettingsChanged();
}

std::int64_t cDataManager::FramesForAdcSamples(std::int64_t adcSamples) {
    return adcSamples <= 0 ? 0 : (adcSamples + std::int64_t{kSamplesPerFrame} - 1) / std::int64_t{kSamplesPerFrame};
}

// The USB controller's run state: whether its producer moves frames. A run the producer ended
// itself (a lost instrument) counts as stopped.
bool cDataManager::TransferRunning() { return _usb && _usb->GetRunState(); }

// Whether a Stop is owed: frames flow, or a Run went out that no good Stop has answered since
// (its reply failed, timed out or came late, and the unit may run without the producer).
bool cDataManager::UnitMayBeRunning() { return TransferRunning() || (_usb && _usb->UnitMayBeRunning()); }

// ---- run and stop ----

// A start answers the first failure of its preparation, its transfer start or its swept
// acquisitions, and then leaves the unit stopped: a run whose register writes did not all
// arrive would move frames that no consumer takes as its own (the instrument stamps another
// descriptor id) and wait for ever. The next start prepares everything again.
// A start whose exchanges failed on the way fails too, whatever its steps made of the failure.
// While the last start has failed, the IQ block reads answer its failure: no record is of it.
ReturnStatus cDataManager::Run(RunStartMode mode) {
    _failedAcquisition = Status::kOk;
    const ExchangeFailureWatch exchanges;
    const ReturnStatus status = RunAndStart(mode);
    if (status != Status::kOk) {
        _failedAcquisition = status;
        return status;
    }
    if (exchanges.Failed()) {
        StopAfterFailedStart();
        _failedAcquisition = Status::kTransferError;
        return Status::kTransferError;
    }
    return Status::kOk;
}

ReturnStatus cDataManager::RunAndStart(RunStartMode mode) {
    // continuous swept IQ with nothing new to set up: the running acquisition goes on
    const bool sweptResume = _sweptIQContinuous && _iqAcqConfig && !_sweptIQConfigChanged;
    if (!sweptResume) {
        bool owed = false;
        {
            const auto hardware = HoldHardware();
            owed = _hardwareOwed;
        }
        // a tuning that failed while frames flowed: the whole preparation, from a stopped transfer
        if (owed && TransferRunning()) {
            StopAfterFailedStart();
        }
        const ReturnStatus status = PrepareForRun();
        if (status != Status::kOk) {
            StopAfterFailedStart();
            return status;
        }
    }
    if (mode != 0) {
        return Status::kOk;
    }
    ReturnStatus status = StartFrameTransfer();
    if (status == Status::kOk && _iqAcqConfig) {
        status = SweptIQStartAcquisitions(*_iqAcqConfig, static_cast<int>(_sweptIQIndex));
    }
    if (status != Status::kOk) {
        StopAfterFailedStart();
    }
    return status;
}

void cDataManager::StopAfterFailedStart() {
    if (UnitMayBeRunning()) {
        (void)_usb->Stop();  // the start's own failure is the one told
    }
}

void cDataManager::MarkHardwareOwed() {
    const auto hardware = HoldHardware();
    _hardwareOwed = true;
    // The instrument may stamp the old id, the new one or none over settings that are neither
    // the old nor the new: no frame is taken as data until a change succeeds (it hands out the
    // next id to both again).
    _consumerCore.currentDescriptorId = kNoFramesDescriptorId;
    _centerFreq.markAsDirty();
    _referenceLevel.markAsDirty();
    _refLevelPending = true;
}

std::int64_t cDataManager::SweptListRecordLength() {
    const auto hardware = HoldHardware();
    return AcquisitionInForce().recordLength;
}

TraceAcquisition cDataManager::AcquisitionInForce() const {
    TraceAcquisition a;
    if (_traceAcquisition) {
        a = *_traceAcquisition;
    } else {
        const auto settings = Settings();
        a = TraceAcquisition{settings->centerFreq, settings->iqBandwidth, settings->iqRecordLength};
    }
    if (_captureRecordLength > 0) a.recordLength = _captureRecordLength;
    return a;
}

std::int64_t cDataManager::SwapCaptureRecordLength(std::int64_t length) {
    const auto hardware = HoldHardware();
    const std::int64_t before = _captureRecordLength;
    _captureRecordLength = length > 0 ? length : 0;
    if (_simulation && _usb) _usb->IQDataRequired(AcquisitionInForce().recordLength != 0);
    return before;
}

ReturnStatus cDataManager::SetTraceAcquisition(double centerFreq, double iqBandwidth, std::int64_t recordLength,
                                               bool* changed) {
    if (!std::isfinite(centerFreq) || !PlannableIQBandwidth(iqBandwidth, _deviceSettings.adcSamplingFreq) ||
        recordLength < 0) {
        return Status::kParameterError;
    }
    const auto hardware = HoldHardware();
    const TraceAcquisition before = AcquisitionInForce();
    const bool differs = !_traceAcquisition || before.centerFreq != centerFreq || before.iqBandwidth != iqBandwidth ||
                         before.recordLength != recordLength;
    if (changed != nullptr) *changed = differs;
    _traceAcquisition = TraceAcquisition{centerFreq, iqBandwidth, recordLength};
    return Status::kOk;
}

void cDataManager::EndTraceAcquisition() {
    const auto hardware = HoldHardware();
    _traceAcquisition.reset();
}

ReturnStatus cDataManager::PrepareForRun() {
    bool freqChanged = false;
    bool glqSetUp = false;
    // the tuning, its lock wait and the calibration's selection are one sequence
    std::unique_lock hardware(_descriptorMutex);
    // What the run acquires at: the caller's record (or the trace's own acquisition). An
    // operation that left the instrument elsewhere left its cache different or owed.
    const TraceAcquisition acquisition = AcquisitionInForce();
    _centerFreq.Set(acquisition.centerFreq);
    _iqBandwidth.Set(acquisition.iqBandwidth);
    {
        const double level = Settings()->referenceLevel;
        _referenceLevel.Set(level);
        if (_referenceLevel.isDirty()) _refLevelPending = true;
    }
    // Any register packet of the preparation that the instrument did not take fails it; the
    // state it carried stays owed to the next preparation.
    const std::uint64_t failedWrites = _rf ? _rf->FailedWritePackets() : 0;
    auto writesFailed = [&] { return _rf && _rf->FailedWritePackets() != failedWrites; };
    ReturnStatus status = Status::kOk;
    if (!TransferRunning()) {
        // After a lost packet the product's change-only writes all go out again: the cache of
        // what the instrument holds may be wrong.
        struct Override {
            cHW* hw;
            explicit Override(cHW* h) : hw(h) {
                if (hw) hw->SetOverride(true);
            }
            ~Override() {
                if (hw) hw->SetOverride(false);
            }
        } override(_hardwareOwed || _overrideOwed ? _hw.get() : nullptr);
        status = HardwareChange([&] {
            if (_centerFreq.isDirty()) {
                if (_hw) {
                    _hw->SetCenterFreq(_centerFreq.Get(), false, _simulation ? _recordedIFCenterFreq : -1.0);
                }
                PassTuningToGLQAndAudio(_centerFreq.Get());
                _centerFreq.markAsValid();
                freqChanged = true;
            }
            SetupBeforeRun();
            if (_glqSpectrumEnabled || _glqSpectrogramEnabled) {
                SetupGLQBeforeRun();
                glqSetUp = true;
            }
            return Status::kOk;
        }, true);
    } else if (OwedToInstrument(acquisition.centerFreq)) {
        // Frames flow, and an operation (a generator sweep, a calibration, an engineering LO
        // setter, a trace step) left the instrument away from the caller's settings: they are
        // applied as an immediate change, under a new descriptor id.
        status = ApplyOwedTuning(freqChanged);
        if (status != Status::kOk) {
            return status;
        }
    }
    if (status != Status::kOk || writesFailed()) {
        MarkHardwareOwed();
        return status != Status::kOk ? status : Status::kTransferError;
    }
    // a swept-IQ configuration sets the records up step by step
    const ReturnStatus iqStatus = _iqAcqConfig ? Status::kOk : SetupIQConsumerForRun();
    if (iqStatus != Status::kOk) {
        return iqStatus;
    }
    if (freqChanged) {
        bool locked = false;
        WaitForLo1Lock(locked, _centerFreq.Get());
        if (writesFailed()) {
            MarkHardwareOwed();
            return Status::kTransferError;
        }
        if (!locked) {
            // owed to the hardware: the next run retunes
            _centerFreq.markAsDirty();
            return Status::kLOLockFailed;
        }
    }
    _hardwareOwed = false;
    _overrideOwed = false;
    hardware.unlock();
    if (glqSetUp && _glqConsumer) {
        // the samples of the old settings are not spectra of the new ones
        _glqConsumer->ClearBuffer(false);
    }
    return Status::kOk;
}

bool cDataManager::OwedToInstrument(double centre) {
    const auto hardware = HoldHardware();
    if (!_hw) return false;
    _centerFreq.Set(centre);
    _referenceLevel.Set(Settings()->referenceLevel);
    return _centerFreq.isDirty() || _referenceLevel.isDirty() || _overrideOwed;
}

ReturnStatus cDataManager::ApplyOwedTuning(bool& tuned) {
    const auto hardware = HoldHardware();
    tuned = false;
    if (!_hw) return Status::kNotConnected;
    const double centre = _centerFreq.Get();
    const bool centreOwed = _centerFreq.isDirty() || _overrideOwed;
    const bool levelOwed = _referenceLevel.isDirty() || _overrideOwed;
    // an operation that moved the instrument past the hardware model leaves its change-only
    // caches wrong: everything goes out again
    _hw->SetOverride(_overrideOwed);
    const std::uint64_t failedWrites = _rf->FailedWritePackets();
    const ReturnStatus status = HardwareChange(
        [&] {
            ReturnStatus result = Status::kOk;
            if (centreOwed) result = _hw->SetCenterFreq(centre, false, _simulation ? _recordedIFCenterFreq : -1.0);
            if (levelOwed) {
                const ReturnStatus level = _hw->SetReferenceLevel(_referenceLevel.Get());
                if (result == Status::kOk) result = level;
            }
            return result;
        },
        true);
    _hw->SetOverride(false);
    if (centreOwed) PassTuningToGLQAndAudio(centre);
    RefreshPathGainAfterChange();
    if (status != Status::kOk || _rf->FailedWritePackets() != failedWrites) {
        MarkHardwareOwed();
        return status != Status::kOk ? status : Status::kTransferError;
    }
    _referenceLevel.markAsValid();
    _refLevelPending = false;
    _centerFreq.markAsValid();
    _overrideOwed = false;
    tuned = centreOwed;
    return Status::kOk;
}

ReturnStatus cDataManager::ApplyOwedSettings() {
    std::unique_lock hardware(_descriptorMutex);
    // the streams, audio and the persistence spectrum are of the caller's centre, a trace's own
    // acquisition notwithstanding
    if (!OwedToInstrument(Settings()->centerFreq)) return Status::kOk;
    bool tuned = false;
    const ReturnStatus status = ApplyOwedTuning(tuned);
    if (status != Status::kOk || !tuned) return status;
    bool locked = false;
    WaitForLo1Lock(locked, _centerFreq.Get());
    if (!locked) {
        _centerFreq.markAsDirty();  // owed: the next start retunes
        return Status::kLOLockFailed;
    }
    return Status::kOk;
}

void cDataManager::SetupBeforeRun() {
    const auto hardware = HoldHardware();
    double recordedGainFactor = 0.0;
    if (_playbackHeader) {
        // the recording's values win over the caller's (they were checked when it was opened)
        double value = 0.0;
        if (_playbackHeader->RetrieveItem("InstrumentSetup", "Reference_Level", &value) && std::isfinite(value)) {
            _settings.Edit([&](CallerSettings& s) { s.referenceLevel = value; });
            _referenceLevel.Set(value);
            _referenceLevel.markAsDirty();
            _refLevelPending = true;
        }
        if (_playbackHeader->RetrieveItem("InstrumentSetup", "RF_Center_Frequency", &value) && std::isfinite(value)) {
            _settings.Edit([&](CallerSettings& s) { s.centerFreq = value; });
            _centerFreq.Set(value);
            _centerFreq.markAsDirty();
        }
        _playbackHeader->RetrieveItem("SignalPath", "Sample_Gain_Scaling_Factor", &recordedGainFactor);
    }
    if (_refLevelPending && !_bypassRefLevelBeforeRun) {
        _referenceLevel.markAsDirty();
        SetReferenceLevelInternal(_referenceLevel.Get());
    }
    if (_simulation) {
        // the recorded samples keep the recording's scale to volts; a recording without one
        // (factor 0, the header's default) is taken as unscaled
        _totalPathGain = std::isfinite(recordedGainFactor) && recordedGainFactor > 0.0 ? 32767.0 * recordedGainFactor : 1.0;
        _usb->SetSimPathGain(_totalPathGain);
    } else {
        GetTotalPathGain(true);
    }
    if (!_hw) {
        return;
    }
    FreqSettingsStruct* settings = _hw->GetFreqSettings();
    const double extTrigDelay = settings != nullptr ? _hw->GetExtTrigInPathDelay(*settings) : 0.0;
    _pathDelaySec = settings != nullptr ? _hw->GetSignalPathDelay(*settings) : 0.0;
    const auto caller = Settings();
    if (!_simulation) {
        const TriggerSource triggerSource = caller->triggerSource;
        const double triggerLevel = caller->ifPowerTriggerLevel;
        std::uint32_t triggerDelay = 0;
        if (triggerSource == 0) {
            const double samples = std::nearbyint(extTrigDelay * kAdcRate);
            triggerDelay = samples > 0.0 ? static_cast<std::uint32_t>(samples) : 0u;
        } else if (triggerSource == 1) {
            double high = triggerLevel;
            double low = triggerLevel - kTriggerHysteresisDb;
            if (caller->triggerTransition == 2) {
                low = triggerLevel;
                high = triggerLevel + kTriggerHysteresisDb;
            }
            _rf->SetIFPowerTriggerLevelHigh(static_cast<std::uint32_t>(CalcIFPowerTriggerRegValue(high, _totalPathGain)));
            _rf->SetIFPowerTriggerLevelLow(static_cast<std::uint32_t>(CalcIFPowerTriggerRegValue(low, _totalPathGain)));
        }
        _rf->SetTriggerDelay(triggerDelay);
        _rf->SetIFPowerComputation(triggerSource == 1);
    }
    // Footer time stamps, time-sync indexes and the time trigger are moved back by the delay
    // of the signal path; a replay's stamps were corrected when it was recorded, and the VNA
    // times its own steps.
    if (Producer* producer = _usb->GetProducer()) {
        // the instrument's own mode (a VNA step sets it without the caller)
        const bool correct = !_simulation && settings != nullptr && _hw && !_hw->GetEnableVnaMode();
        // a delay the producer cannot apply (negative, or a frame or more) leaves the stamps as they are
        if (!producer->SetFrameTimingAdjustFactor(correct ? _hw->GetSignalPathTimingAdjustFactor(*settings) : 0.0)) {
            producer->SetFrameTimingAdjustFactor(0.0);
        }
    }
    if (_calibration) {
        SetUpCalibrationForRun();
        if (ChannelCorrectionBase* dsp = _calibration->GetCurrentChannelCorrectionDsp()) {
            dsp->SetExternalCorrection(_externalCorrection);
        }
    }
    MarkRecordSettingsChanged();
}

void cDataManager::SetUpCalibrationForRun() {
    // the calibration turns the correction filter off where it has no correction for the tuning:
    // the getter then says so, as the next acquisition has none
    bool correction = Settings()->correctionFilter;
    _calibration->SetupBeforeRun(correction);
    if (correction != Settings()->correctionFilter) {
        _settings.Edit([&](CallerSettings& s) { s.correctionFilter = correction; });
    }
}

void cDataManager::SetupGLQBeforeRun() {
    if (!_glqProcessing) {
        return;
    }
    DSPL::Int32 numTdPts = 0, numFdPts = 0, fftPerFrame = 0, bitmapWidth = 0, bitmapHeight = 0, traceLength = 0;
    DSPL::Real64 fftInterval = 0.0, actualRbw = 0.0;
    DSPL::GLQProcessing::AcqIntervalTypes intervalType{};
    DSPL::Real32 decay = 0.0f;
    bool spectrumOn = false, sogramOn = false;
    _glqProcessing->GetSettings(numTdPts, numFdPts, fftPerFrame, fftInterval, intervalType, decay, actualRbw,
                                bitmapWidth, bitmapHeight, traceLength, spectrumOn, sogramOn);
    DSPL::VecReal64 correction;
    ChannelCorrectionBase* dsp = _calibration ? _calibration->GetCurrentChannelCorrectionDsp() : nullptr;
    FreqSettingsStruct* settings = _hw ? _hw->GetFreqSettings() : nullptr;
    if (dsp != nullptr && settings != nullptr && dsp->IsChannelResponseCorrectionEnabled()) {
        DSPL::Int32 points = 0;
        DSPL::Real64 first = 0.0, last = 0.0, step = 0.0;
        _glqProcessing->GetFreqSettings(points, first, last, step);
        const double offset = settings->CenterFreqOffset;
        double start = offset + first;
        if (!settings->LFPath) {
            start -= offset + (first + last) / 2.0;
        }
        dsp->SetGLQParams(start, step, points, settings->LO1HighSide != 0, _calibration->GetCurrentSignalPathConfig());
        if (dsp->GetTraceCorrectionFactor(correction) != Status::kOk) {
            correction.Resize(0);
        }
    }
    if (correction.GetSize() != traceLength) {
        // no correction, or one that does not fit the trace: flat
        correction.Resize(traceLength);
        for (DSPL::Int32 i = 0; i < traceLength; ++i) correction[i] = 1.0;
    }
    _glqProcessing->UpdateSignalPathGainFlatness(_totalPathGain, correction);
}

void cDataManager::PassTuningToGLQAndAudio(double centreFrequency) {
    if (!_hw) {
        return;
    }
    const double digitalIF = _hw->GetDigitalIFFreq();
    if (_glqProcessing) {
        _glqProcessing->SetFcenter(digitalIF);
    }
    if (_audioConsumer) {
        double adcRate = 112e6;
        GetAdcSamplingFreq(adcRate);
        _audioConsumer->SetHwParameters(centreFrequency, digitalIF, Settings()->iqBandwidth, adcRate);
    }
}

ReturnStatus cDataManager::StartFrameTransfer() {
    if (TransferRunning()) {
        return Status::kOk;
    }
    if (!_usb->Run()) {
        return Status::kTransferError;
    }
    return Status::kOk;
}

ReturnStatus cDataManager::Stop() {
    if (_sweptIQContinuous && _iqAcqConfig && !_sweptIQConfigChanged) {
        // continuous swept IQ only pauses: the transfer goes on
        if (SweptConsumer* consumer = getSweptConsumer()) {
            consumer->PauseConsumer();
        }
        return Status::kOk;
    }
    SweptIQCancelAcquisitions();
    // a unit that may run is sent Stop whatever the producer's state, and that exchange's
    // failure is told
    bool ok = true;
    if (UnitMayBeRunning()) {
        ok = _usb->Stop();
    }
    if (_iqConsumer) {
        // a paced replay waits on its consumers: an inactive one lets it finish
        if (_consumerCore.dataSourceMode.load() == cConsumerCore::kFilePaced) _iqConsumer->SetActive(false);
        _iqConsumer->IQStreamStop();
    }
    return ok ? Status::kOk : Status::kTransferError;
}

// ---- tuning and reference level ----

// A change applied at once reaches the frames of a running transfer: their IQ scaling must
// follow the gain the hardware now has, not the one of the last run preparation.
void cDataManager::RefreshPathGainAfterChange() {
    const auto hardware = HoldHardware();
    if (!_simulation) {
        GetTotalPathGain(true);
    }
    // A run requested while frames flow only re-arms the consumers: the channel correction of
    // the new band, path and configuration is chosen here, or the records keep the old one.
    if (TransferRunning() && _calibration) {
        SetUpCalibrationForRun();
        if (ChannelCorrectionBase* dsp = _calibration->GetCurrentChannelCorrectionDsp()) {
            dsp->SetExternalCorrection(_externalCorrection);
        }
    }
    MarkRecordSettingsChanged();
}

void cDataManager::DescribeSettingsToStream() {
    if (_iqStreamConsumer && _hw) {
        _iqStreamConsumer->SettingsInForce(
            _descriptorId, _totalPathGain, _hw->GetDigitalIFFreq(),
            IQStreamConsumer::CorrectionInputsOf(_hw->GetFreqSettings(), _hw->GetSignalPathSettings()));
    }
}

ReturnStatus cDataManager::SetCenterFreq(double freq, bool /*noIQSwap*/, double digitalIFOverride) {
    if (!_hw) {
        return Status::kNotConnected;
    }
    // the cache, the retune, the path gain and the lock wait are one sequence
    const auto hardware = HoldHardware();
    freq = ClampedCentre(freq);
    const auto before = Settings();
    const double previous = before->centerFreq;
    _settings.Edit([&](CallerSettings& s) { s.centerFreq = freq; });
    _centerFreq.Set(freq);
    if (!_centerFreq.isDirty()) {
        return Status::kOk;
    }
    const std::uint64_t failedWrites = _rf->FailedWritePackets();
    const ReturnStatus status =
        HardwareChange([&] { return _hw->SetCenterFreq(freq, false, digitalIFOverride); }, true);
    PassTuningToGLQAndAudio(freq);
    RefreshPathGainAfterChange();
    if (status != Status::kOk) {
        // The model refused the frequency and tuned nothing: keep the one in force. A lost
        // packet keeps the caller's centre. Either is owed to the hardware, so the next run
        // re-applies it.
        if (_rf->FailedWritePackets() == failedWrites) {
            _settings.Edit([&](CallerSettings& s) { s.centerFreq = previous; });
        }
        _centerFreq.markAsDirty();
        return status;
    }
    bool locked = false;
    WaitForLo1Lock(locked, freq);
    if (!locked) {
        return Status::kLOLockFailed;  // still dirty: the next run retunes
    }
    _centerFreq.markAsValid();
    return Status::kOk;
}

ReturnStatus cDataManager::SetCenterFreqUser(double freq) {
    const ReturnStatus status = SetCenterFreq(freq, false, -1.0);
    _refLevelPending = true;
    return status;
}

ReturnStatus cDataManager::TuneInstrument(double freq) {
    if (!_hw) {
        return Status::kNotConnected;
    }
    const auto hardware = HoldHardware();
    freq = ClampedCentre(freq);
    // the cache says what the instrument is tuned to: away from the record's centre, the next
    // start finds it dirty and retunes
    _centerFreq.Set(freq);
    _refLevelPending = true;
    if (!_centerFreq.isDirty()) {
        return Status::kOk;
    }
    const ReturnStatus status = HardwareChange([&] { return _hw->SetCenterFreq(freq, false, -1.0); }, true);
    RefreshPathGainAfterChange();
    if (status != Status::kOk) {
        _centerFreq.markAsDirty();
        return status;
    }
    bool locked = false;
    WaitForLo1Lock(locked, freq);
    if (!locked) {
        return Status::kLOLockFailed;  // still dirty: the next tuning goes out again
    }
    _centerFreq.markAsValid();
    return Status::kOk;
}

ReturnStatus cDataManager::SetCenterFreqInternal(double freq) {
    const auto hardware = HoldHardware();
    freq = ClampedCentre(freq);
    _settings.Edit([&](CallerSettings& s) { s.centerFreq = freq; });
    _centerFreq.Set(freq);
    _refLevelPending = true;
    return Status::kOk;
}

double cDataManager::ClampedCentre(double freq) const {
    // The larger series tunes a centre outside its range to the nearest end: the record holds
    // that one, so no getter or header names a frequency the instrument was not tuned to.
    if (!std::isfinite(freq) || !Settings()->clampsCentre) return freq;
    return std::max(_deviceSettings.minCenterFreq, std::min(_deviceSettings.maxCenterFreq, freq));
}

ReturnStatus cDataManager::SetReferenceLevel(double level) {
    if (!_hw) {
        return Status::kNotConnected;
    }
    const auto hardware = HoldHardware();
    _settings.Edit([&](CallerSettings& s) { s.referenceLevel = level; });
    _referenceLevel.Set(level);
    if (!_referenceLevel.isDirty()) {
        return Status::kOk;
    }
    const std::uint64_t failedWrites = _rf->FailedWritePackets();
    const ReturnStatus status = HardwareChange([&] { return _hw->SetReferenceLevel(level); }, true);
    RefreshPathGainAfterChange();
    _refLevelPending = true;
    if (_rf->FailedWritePackets() == failedWrites) {
        _referenceLevel.markAsValid();  // a lost packet leaves it owed (MarkHardwareOwed)
    }
    return status;
}

void cDataManager::MarkTuningDirty() {
    const auto hardware = HoldHardware();
    // moved past the hardware model: its change-only caches may no longer match the instrument
    _overrideOwed = true;
    MarkCentreOwed();
}

void cDataManager::EndInstrumentOnly(const CallerSettings& before) {
    const auto hardware = HoldHardware();
    if (!_hw) return;
    const CallerSettings::Applied& was = before.applied;
    bool renewed = false;
    _settings.Edit([&](CallerSettings& s) {
        CallerSettings::Applied& a = s.applied;
        renewed = a.digitalIF != was.digitalIF || a.tunedCentre != was.tunedCentre ||
                  a.attenuatorStep != was.attenuatorStep || a.autoAttenuation != was.autoAttenuation ||
                  a.lfPath != was.lfPath || a.pathGain != was.pathGain ||
                  a.channelResponseCorrection != was.channelResponseCorrection;
        // the settings as the getters report them
        const bool samePath = s.centerFreq == before.centerFreq && s.referenceLevel == before.referenceLevel &&
                              s.preamp == before.preamp && s.autoAttenuation == before.autoAttenuation &&
                              (s.autoAttenuation || s.userAttenuation == before.userAttenuation) &&
                              s.rfLfPath == before.rfLfPath && s.spoMode == before.spoMode &&
                              s.narrowFilter == before.narrowFilter && s.inputEnable == before.inputEnable &&
                              a.generatorEnabled == was.generatorEnabled;
        if (!renewed || !samePath) return;
        // the tuning's part only: the generator's state is the operation's to change
        a.digitalIF = was.digitalIF;
        a.tunedCentre = was.tunedCentre;
        a.attenuatorStep = was.attenuatorStep;
        a.autoAttenuation = was.autoAttenuation;
        a.lfPath = was.lfPath;
        a.pathGain = was.pathGain;
        a.channelResponseCorrection = was.channelResponseCorrection;
    });
    if (renewed) MarkTuningDirty();
}

void cDataManager::MarkCentreOwed() {
    const auto hardware = HoldHardware();
    _centerFreq.markAsDirty();
    _referenceLevel.markAsDirty();
    _refLevelPending = true;
}

ReturnStatus cDataManager::ResetCachedValues(double centerFreq, double referenceLevel) {
    const auto hardware = HoldHardware();
    return WithProduct(_hw, [&](cHW& hw) {
        _centerFreq.markAsDirty();
        _referenceLevel.markAsDirty();
        // The override makes the model's change-only writes go out.
        hw.SetOverride(true);
        ReturnStatus status = SetCenterFreq(centerFreq, false, -1.0);
        const ReturnStatus levelStatus = SetReferenceLevel(referenceLevel);
        if (status == Status::kOk) {
            status = levelStatus;
        }
        hw.SetOverride(false);
        return status;
    });
}

void cDataManager::WaitForLo1Lock(bool& locked, double freq) {
    // the lock check reads and updates the synthesizers' VCO caches
    const auto hardware = HoldHardware();
    locked = false;
    if (_simulation || !_hw) {
        locked = true;
        return;
    }
    _hw->CheckLo1LockStatus(locked, kLockWaitUs);
    for (int attempt = 0; !locked && attempt < kLockRetunes; ++attempt) {
        // the caller's tuning again (not a generator sweep's point), under a new descriptor id
        HardwareChange([&] { return _hw->SetCenterFreq(freq, false, -1.0); }, freq == _centerFreq.Get());
        _hw->CheckLo1LockStatus(locked, kLockWaitUs);
    }
}

}  // namespace OXV_API
