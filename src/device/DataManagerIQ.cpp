// The device object's IQ data access: the last record of the IQ-block consumer as IQ samples,
// header, acquisition information and raw IF samples, and the record-size limits. While a
// swept-IQ configuration is present the samples, header and information come from the swept
// IQ result of the step expected next instead.
//
// The callers' data getters never wait for each other: each passes the data gate (no
// disconnect under way, the gate free) or answers 303 "Data Not Ready" at once; behind a
// control call that changes what they read they wait their turn, bounded; the measurement
// thread's reads wait for the gate, bounded. The IQ conversion runs on
// the reading thread inside the gate and outside the hardware lock: the record's settings and
// channel correction are copied under that lock when the record is taken.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "acquisition/IQConsumer.h"
#include "base/LockDiscipline.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "device/DataManager.h"
#include "dspl/infra/Vector.h"
#include "gpmeas/source/DigitalSource.h"
#include "measurements/MeasurementDevice.h"
#include "oxv/IQStream.h"

// Exported for the host, which alone writes it; the run preparation reads it.
int gIQSEnableCtl = 0;

namespace OXV_API {

namespace {

// Runs `op` inside the data gate (DataGate.h), or answers 303 when a disconnect is under way
// or the gate is not to be had: a caller's read waits its turn behind a control call only; a
// read on the measurement thread (DataGateWaitScope), or with `wait`, waits for any holder,
// bounded.
template <typename Op>
ReturnStatus ThroughDataGate(const std::atomic<bool>& disconnecting, DataGate& gate, Op&& op,
                             bool wait = DataGateWaitScope::Active()) {
    const DataGate::ReadPass pass = gate.Read(disconnecting, wait);
    if (!pass.Had()) return Status::kDataNotReady;
    try {
        return op();
    } catch (...) {
        return Status::kDataNotReady;
    }
}

// The digital source's output rate for an IQ bandwidth, or 0 when no plan can be made.
double IQSampleRateOf(double ifFrequency, double bandwidth, double adcRate) {
    if (!PlannableIQBandwidth(bandwidth, adcRate)) return 0.0;
    DSPL::DigitalSource source;
    source.SetSource(std::isfinite(ifFrequency) ? ifFrequency : 0.0, 2.0 * bandwidth, adcRate);
    source.SetParameters(0.0, bandwidth);
    return source.GetSampFreq();
}

// Length of each wait for a swept result: the wait ends as soon as one is queued, so this
// only bounds how late a stop is noticed (a wait of 0 would spin a caller's core).
constexpr int kSweptResultWaitMs = 1;
constexpr auto kSweptReadyPoll = std::chrono::microseconds(100);

// The status of a held swept result whose step failed (its retries exhausted, its data
// missing or refused by the processing), or 0 for one that carries a record. An overrange is
// reported with the record, not instead of it.
ReturnStatus FailureOf(const std::unique_ptr<IQResult>& result) {
    if (!result || result->status == Status::kOk || result->status == Status::kErrorADCOverrange) return Status::kOk;
    return result->status;
}

}  // namespace

bool cDataManager::HoldSweptIQResult(bool* takenNow) {
    if (takenNow != nullptr) *takenNow = false;
    if (!_sweptIQResult) {
        SweptIQGetResult(kSweptResultWaitMs);
        if (!_sweptIQResult) return false;
        if (takenNow != nullptr) *takenNow = true;
    }
    _sweptIQResultInUse = true;
    return true;
}

std::optional<double> cDataManager::ExpectedSweptIQFrequency() const {
    if (!_iqAcqConfig || _sweptIQIndex >= _iqAcqConfig->frequencies.size()) return std::nullopt;
    return _iqAcqConfig->frequencies[_sweptIQIndex];
}

bool cDataManager::SweptIQResultIsExpected() const {
    const std::optional<double> expected = ExpectedSweptIQFrequency();
    return _sweptIQResult && expected && _sweptIQResult->centerFrequency == *expected;
}

void cDataManager::PublishRecordSettings() noexcept {
    if (!_recordSettingsChanged) return;
    try {
        auto now = std::make_shared<RecordSettings>();
        now->descriptorId = _descriptorId;
        now->centerFreq = _centerFreq.Get();
        now->digitalIF = _hw ? _hw->GetDigitalIFFreq() : 0.0;
        // the bandwidth the records were set up with: a bandwidth set since applies to the next
        // run (0 before any set-up: the reads take the caller's)
        now->iqBandwidth = _runIQBandwidth;
        // In simulation the run preparation keeps the recording's path gain here.
        now->pathGain = _totalPathGain;
        if (_iqConsumer) now->correction = _iqConsumer->CorrectionForRecord();
        std::shared_ptr<const RecordSettings> published = std::move(now);
        {
            std::lock_guard lock(_publishedRecordMutex);
            _publishedRecordSettings.swap(published);
        }
        _recordSettingsChanged = false;
    } catch (...) {
        // out of memory: the copy stays owed to the next release
    }
}

cDataManager::RecordSettingsOfRecord cDataManager::SettingsOfIQRecord() {
    RecordSettingsOfRecord result;
    std::shared_ptr<const RecordSettings> published;
    {
        std::lock_guard lock(_publishedRecordMutex);
        published = _publishedRecordSettings;
    }
    if (published && !(published->iqBandwidth > 0.0)) {
        // no record set up for a run yet: the caller's bandwidth
        auto withBandwidth = std::make_shared<RecordSettings>(*published);
        withBandwidth->iqBandwidth = Settings()->iqBandwidth;
        published = std::move(withBandwidth);
    }
    const std::optional<std::uint16_t> id = _iqConsumer->RecordDescriptorId();
    if (!id) {
        // frames taken whatever their id: the settings in force
        result.settings = published ? *published : RecordSettings{};
        return result;
    }
    if (published && published->descriptorId == *id) {
        _lastRecordSettings = *published;  // the record's, kept for a read after a change
        result.settings = _lastRecordSettings;
        return result;
    }
    if (_lastRecordSettings && _lastRecordSettings->descriptorId == *id) {
        result.settings = _lastRecordSettings;
        return result;
    }
    // the descriptor in force, its settings not published yet: they come with the release
    result.pending = *id == _descriptorInForce.load();
    return result;
}

ReturnStatus cDataManager::GetIQData(DSPL::VecCplx32& data, int length) {
    return ThroughDataGate(_disconnecting, _dataGate, [&] {
        // no record is of a start that failed, nor is an older one its record
        if (const ReturnStatus failed = _failedAcquisition.load(); failed != Status::kOk) return failed;
        if (_iqAcqConfig) {
            if (length < 0) return Status::kParameterError;
            if (!HoldSweptIQResult(nullptr)) return Status::kOk;  // nothing came: output untouched
            // a failed step answers its failure: NaN samples with 0 would pass for a record
            if (const ReturnStatus failure = FailureOf(_sweptIQResult); failure != Status::kOk) return failure;
            if (!SweptIQResultIsExpected()) {
                // a result of another step: a record of NaN rather than another step's data
                const float nan = std::numeric_limits<float>::quiet_NaN();
                data.Resize(length);
                for (int i = 0; i < length; ++i) data[i] = DSPL::Cplx32(nan, nan);
                return Status::kOk;
            }
            const DSPL::VecCplx32& samples = _sweptIQResult->iqSamples;
            if (length > samples.GetSize()) return Status::kParameterError;  // more than the record holds
            data.Resize(length);
            for (int i = 0; i < length; ++i) data[i] = samples[i];
            return Status::kOk;
        }
        // The record is converted and corrected with the settings and the correction it was
        // taken with, published when they came in force (the hardware lock is not taken); the
        // conversion needs neither that lock nor the hardware model, so getters and retunes of
        // other threads go on beside it. A record from the IQ stream is not corrected here.
        const RecordSettingsOfRecord record = SettingsOfIQRecord();
        if (record.pending) return Status::kDataNotReady;  // the record stays for the next read
        if (!record.settings) {
            // The settings changed after the record was taken and before anything asked for
            // it: they are gone, so the record is dropped and the next one taken.
            _iqConsumer->ClearBuffer(true);
            return Status::kDataNotReady;
        }
        const RecordSettings* settings = &*record.settings;
        return _iqConsumer->GetIQData(data, length, settings->digitalIF, settings->iqBandwidth,
                                      _deviceSettings.adcSamplingFreq, settings->pathGain, settings->correction);
    });
}

// The step advance changes the held swept result and the step index, which the data reads
// read inside the gate: it passes the gate too, waiting for it (bounded) from any thread, so
// that an advance is not lost to another thread's read.
ReturnStatus cDataManager::FinishedIQData() {
    return ThroughDataGate(_disconnecting, _dataGate, [&] { return FinishedSweptIQData(); }, true);
}

ReturnStatus cDataManager::WaitForIQDataReady(int timeoutMs, bool* ready) {
    if (ready == nullptr) return Status::kParameterError;
    return ThroughDataGate(_disconnecting, _dataGate, [&] {
        if (const ReturnStatus failed = _failedAcquisition.load(); failed != Status::kOk) return failed;
        IQConsumer& consumer = *_iqConsumer;
        if (_simulation) consumer.SetActive(true);
        if (_iqAcqConfig) return WaitForSweptIQDataReady(timeoutMs, ready);
        // Waits on the consumer's data-ready signal in short slices rather than spinning, so a
        // waiting caller does not hold a processor; a time-out of 0 looks once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        // A record is ready once its settings are known: those of a descriptor just handed out
        // are published when the hardware change that handed it out lets the lock go. A record
        // whose settings were replaced before anything asked for it is never reported ready (the
        // read that follows could not convert it): it is dropped here, as the read would drop
        // it, and the wait goes on for the next one.
        const auto recordReady = [&] {
            if (!consumer.DataReady()) return false;
            const RecordSettingsOfRecord record = SettingsOfIQRecord();  // kept for a read after a change
            if (record.pending) return false;
            if (!record.settings) {
                consumer.ClearBuffer(true);
                return false;
            }
            return true;
        };
        bool isReady = recordReady();
        while (!isReady && consumer.GetErrorCode() == 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (consumer.DataReady()) {
                wait::Sleep(DataGate::kPoll);  // its settings to come
            } else {
                consumer.WaitForOutDataReady(static_cast<int>(std::min<std::int64_t>(left.count(), 5)));
            }
            isReady = recordReady();
        }
        *ready = isReady;
        return static_cast<ReturnStatus>(consumer.GetErrorCode());
    });
}

ReturnStatus cDataManager::GetIQHeader(IQHeader* header) {
    if (header == nullptr) return Status::kParameterError;
    return ThroughDataGate(_disconnecting, _dataGate, [&] {
        if (const ReturnStatus failed = _failedAcquisition.load(); failed != Status::kOk) return failed;
        if (_iqAcqConfig) {
            bool takenNow = false;
            if (!HoldSweptIQResult(&takenNow)) return Status::kOk;
            const IQResult& r = *_sweptIQResult;
            IQHeader h;
            const ReturnStatus failure = FailureOf(_sweptIQResult);
            if (failure == Status::kOk && SweptIQResultIsExpected()) {
                h.centerFrequency = r.centerFrequency;
                h.iqBandwidth = r.iqBandwidth;
                h.acqFlags = static_cast<std::uint16_t>(r.sampleHeader[0]);
                h.timestamp = r.sampleHeader[1];
                h.frameCounter = static_cast<std::uint32_t>(r.sampleHeader[2]);
                h.trigger1Index = static_cast<std::uint16_t>(r.sampleHeader[2] >> 32);
                h.trigger2Index = static_cast<std::uint16_t>(r.sampleHeader[2] >> 48);
                h.timeSyncIndex = static_cast<std::uint16_t>(r.sampleHeader[3]);
            } else {
                h.centerFrequency = ExpectedSweptIQFrequency().value_or(0.0);
            }
            *header = h;
            if (failure != Status::kOk) return failure;  // the step's centre, the rest 0
            return takenNow && r.status == Status::kErrorADCOverrange ? Status::kErrorADCOverrange : Status::kOk;
        }
        // kept: a data read after a change converts with this copy
        const std::optional<RecordSettings> settings = SettingsOfIQRecord().settings;
        if (!settings) return Status::kDataNotReady;  // header untouched
        const ReturnStatus status = _iqConsumer->GetIQHeader(header);
        if (status == Status::kOk) {
            header->centerFrequency = settings->centerFreq;
            header->iqBandwidth = settings->iqBandwidth;
        }
        return status;
    });
}

ReturnStatus cDataManager::GetIQAcqInfo(IQBLK_ACQINFO* info) {
    if (info == nullptr) return Status::kParameterError;
    return ThroughDataGate(_disconnecting, _dataGate, [&] {
        if (const ReturnStatus failed = _failedAcquisition.load(); failed != Status::kOk) return failed;
        if (_iqAcqConfig) {
            if (!HoldSweptIQResult(nullptr)) {
                info->sample0Timestamp = 0;
                info->triggerSampleIndex = 0;
                info->triggerTimestamp = 0;
                info->acqStatus = static_cast<std::uint32_t>(Status::kDataNotReady);
                return Status::kOk;
            }
            if (const ReturnStatus failure = FailureOf(_sweptIQResult); failure != Status::kOk) {
                info->sample0Timestamp = 0;
                info->triggerSampleIndex = 0;
                info->triggerTimestamp = 0;
                info->acqStatus = static_cast<std::uint32_t>(failure);
                return failure;
            }
            if (SweptIQResultIsExpected()) {
                info->sample0Timestamp = _sweptIQResult->recordStartTimeStamp;
                info->triggerSampleIndex = _sweptIQResult->triggerIndex;
                info->triggerTimestamp = _sweptIQResult->triggerTimeStamp;
                info->acqStatus = _sweptIQResult->acquisitionStatus;
            }
            return Status::kOk;
        }
        return _iqConsumer->GetIQAcqInfo(info);
    });
}

ReturnStatus cDataManager::WaitForSweptIQDataReady(int timeoutMs, bool* ready) {
    // Ready once a result is held or queued; polled in short sleeps up to the time-out (a
    // time-out of 0 looks once).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        SweptConsumer* consumer = getSweptConsumer();
        if (consumer != nullptr) {
            if (const ReturnStatus error = consumer->GetErrorCode(); error != 0) {
                *ready = false;
                return error;
            }
        }
        if (_iqSweptController->IsStopped() || consumer == nullptr) {
            *ready = false;
            return Status::kOk;
        }
        if (_sweptIQResult || _iqSweptController->ResultQueue().ElementsInBuffer() > 0) {
            *ready = true;
            return Status::kOk;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            *ready = false;
            return Status::kOk;
        }
        wait::Sleep(kSweptReadyPoll);
    }
}

ReturnStatus cDataManager::GetIQSampleRate(double* rate) {
    if (rate == nullptr) return Status::kParameterError;
    // the caller's bandwidth at the digital IF of the caller's tuning, whatever the instrument
    // is tuned to for an operation or a trace step meanwhile
    const auto settings = Settings();
    const double bandwidth = settings->steppedIQBandwidth > 0.0 ? settings->steppedIQBandwidth : settings->iqBandwidth;
    const double sampleRate = IQSampleRateOf(settings->applied.digitalIF, bandwidth, _deviceSettings.adcSamplingFreq);
    if (!(sampleRate > 0.0)) return Status::kParameterError;
    *rate = sampleRate;
    return Status::kOk;
}

std::uint32_t cDataManager::RoundMaxAcquisitionSamples(std::int64_t n) {
    if (n <= 0) return 0;
    const std::int64_t step = n < 10000 ? 10 : n < 100000 ? 100 : 1000;
    const std::int64_t rounded = (n + 1) / step * step;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(rounded, std::numeric_limits<std::uint32_t>::max()));
}

ReturnStatus cDataManager::GetMaxAcquisitionSamples(std::uint32_t* count) {
    if (count == nullptr) return Status::kParameterError;
    *count = 0;
    double rate = 0.0;
    const ReturnStatus status = GetIQSampleRate(&rate);
    if (status != Status::kOk) return status;
    *count = RoundMaxAcquisitionSamples(
        static_cast<std::int64_t>(std::ceil(IQConsumer::GetIQRecordMaximumTimeLength() * rate)));
    return Status::kOk;
}

ReturnStatus cDataManager::GetIFSamples(float* out, int start, int length) {
    // Not gated: raw samples for diagnostics, read while a getter may hold the gate.
    try {
        // a recording's samples carry the recorded scale (the run preparation keeps it here)
        const double scale = _totalPathGain;
        return _iqConsumer->GetIFSamples(out, start, length, scale);
    } catch (...) {
        return Status::kDataNotReady;
    }
}

ReturnStatus cDataManager::SetupIQConsumerForRun() {
    IQConsumer& consumer = *_iqConsumer;
    const double bandwidth = _iqBandwidth.Get();
    const double adcRate = _deviceSettings.adcSamplingFreq;
    const double digitalIF = _hw ? _hw->GetDigitalIFFreq() : 0.0;
    if (!(IQSampleRateOf(digitalIF, bandwidth, adcRate) > 0.0)) return Status::kParameterError;
    _runIQBandwidth = bandwidth;
    MarkRecordSettingsChanged();
    DSPL::DigitalSource plan;
    plan.SetSource(digitalIF, 2.0 * bandwidth, adcRate);
    plan.SetParameters(0.0, bandwidth);
    _iqSampleRate = plan.GetSampFreq();

    ChannelCorrectionBase* correction = _calibration ? _calibration->GetCurrentChannelCorrectionDsp() : nullptr;
    std::int64_t extraIQ = 0;
    std::int64_t preChargeIQ = 0;
    if (correction != nullptr) {
        correction->SetIQDataParams(_iqSampleRate, bandwidth);
        if (Settings()->correctionFilter) {
            extraIQ = std::max<std::int32_t>(correction->GetNumberExtraIQSamples(), 0);
            preChargeIQ = std::max<std::int32_t>(correction->GetNumberPreChargeSamples(), 0);
        }
    }
    consumer.SetChannelCorrectionDsp(correction);
    _iqStreamConsumer->SetChannelCorrectionDsp(correction);
    const auto caller = Settings();
    consumer.SetTriggerMode(caller->triggerMode == 1);
    consumer.SetTriggerPositionPercent(caller->triggerPositionPercent);

    // the host's process-wide choice of the IQ-block source, when it made one
    if (const int control = gIQSEnableCtl; control != 0) IQStreamEnable(control == 2);
    const std::int64_t length = AcquisitionInForce().recordLength;
    // A stream record is held whole in memory: one longer than the longest record the frames
    // can hold goes to the frame path, which refuses it below (0 stops a previous stream record).
    const bool streamable = length <= INT32_MAX &&
                            static_cast<double>(length) <= IQConsumer::GetIQRecordMaximumTimeLength() * _iqSampleRate;
    if (consumer.IQStreamStart(streamable ? static_cast<int>(length) : 0)) return Status::kOk;
    // IQ sample k is centred on IF sample preCharge + D k; the correction's own pre-charge
    // samples come first. The trigger falls on IQ sample length x position / 100.
    const double decimation = adcRate / _iqSampleRate;
    std::int64_t iqSamples = 0;
    if (__builtin_add_overflow(length, extraIQ, &iqSamples)) return Status::kParameterError;
    // saturated at INT64_MAX when the record cannot be counted in IF samples
    const std::int64_t adcSamples = plan.GetRequiredOrigDataLen(iqSamples);
    if (adcSamples > std::int64_t{INT32_MAX} * kSamplesPerFrame) return Status::kParameterError;
    const double triggerIQ =
        static_cast<double>(length) * caller->triggerPositionPercent / 100.0 + static_cast<double>(preChargeIQ);
    const auto preTrigger =
        static_cast<std::int64_t>(std::llround(plan.GetPreChargeTime() + triggerIQ * decimation));
    consumer.SetDataFramesRequested(static_cast<int>(FramesForAdcSamples(adcSamples)));
    const ReturnStatus status = consumer.SetADcLength(adcSamples, preTrigger);
    if (status != Status::kOk) return status;
    consumer.SetDecimationFactor(decimation);
    consumer.SetIQLength(length);
    consumer.ClearBuffer(false);
    return Status::kOk;
}

ReturnStatus cDataManager::IQStreamEnable(bool enable) {
    _iqConsumer->IQStreamEnable(enable);
    return Status::kOk;
}

}  // namespace OXV_API
