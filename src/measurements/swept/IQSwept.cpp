/*
 * Acquires IQ records one frequency step at a time and turns the samples of each step into a
 * finished IQ result. For a step the controller prepares the hardware, tells the consumer how many
 * frames to collect, then writes the pause or frame count that ends the step. The measurement
 * config travels with the acquisition data and gives the processor the rates, bandwidth, trigger
 * position and correction filter it works from. Acquisition settings are cached per frequency
 * under `_cacheLock`, so a repeated step can reuse them. The cache must be sized by
 * InitControllerImplementation before the first step, because a step index beyond it is refused.
 */
#include "measurements/swept/IQSwept.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "acquisition/DataFrame.h"
#include "interfaces/HardwareLock.h"

namespace OXV_API {

// Takes ownership of the filter. The ADC sample rate goes to the base class, and ProcessResult
// reads it back as m_sampleRate.
IQMeasurementConfig::IQMeasurementConfig(double centerFrequency, double tgFrequency, double digitalIFFrequency,
                                         double iqBandwidth, double referenceLevel, double adcSampleRate,
                                         std::int64_t recordLength, double decimation,
                                         std::unique_ptr<ChannelCorrectionFilterBase> filter,
                                         std::chrono::system_clock::time_point timePoint, double triggerPosition,
                                         double rfAttenuation, bool preampOn)
    : MeasurementConfigBase(centerFrequency, adcSampleRate),
      m_tgFrequency(tgFrequency),
      m_digitalIFFrequency(digitalIFFrequency),
      m_iqBandwidth(iqBandwidth),
      m_referenceLevel(referenceLevel),
      m_recordLength(recordLength),
      m_decimation(decimation),
      m_triggerPosition(triggerPosition),
      m_rfAttenuation(rfAttenuation),
      m_preampOn(preampOn),
      m_channelCorrectionFilter(std::move(filter)),
      m_timePoint(timePoint) {}

// The filter is held by unique_ptr, so a copy gets its own clone and two configs never share one.
// A source without a filter gives a copy without one.
IQMeasurementConfig::IQMeasurementConfig(const IQMeasurementConfig& other)
    : MeasurementConfigBase(other),
      m_tgFrequency(other.m_tgFrequency),
      m_digitalIFFrequency(other.m_digitalIFFrequency),
      m_iqBandwidth(other.m_iqBandwidth),
      m_referenceLevel(other.m_referenceLevel),
      m_recordLength(other.m_recordLength),
      m_decimation(other.m_decimation),
      m_triggerPosition(other.m_triggerPosition),
      m_rfAttenuation(other.m_rfAttenuation),
      m_preampOn(other.m_preampOn),
      // Clone() does not change the filter; its interface just predates const
      m_channelCorrectionFilter(other.m_channelCorrectionFilter
                                    ? const_cast<ChannelCorrectionFilterBase&>(*other.m_channelCorrectionFilter).Clone()
                                    : nullptr),
      m_timePoint(other.m_timePoint) {}

// ---- processor ----

IQSweptProcessor::IQSweptProcessor(DataManagerBase& dataManager) : SweptProcessorBase(dataManager) {}
IQSweptProcessor::~IQSweptProcessor() = default;

// Returns the power of the samples about their mean, in dBm across 50 ohms, taking the samples as
// volts. Removing the mean first keeps a DC offset out of the result. For samples alternating
// between +1 and -1 the mean is 0 and the power 1, so 1 / 50 * 1000 = 20 mW, about 13 dBm. An
// empty record gives minus infinity, as does one of all zeros through log10(0).
double IQSweptProcessor::ComputeADCPower(const DSPL::VecReal32& samples) {
    const DSPL::Int32 n = samples.GetSize();
    if (n <= 0) return -std::numeric_limits<double>::infinity();
    double mean = 0.0;
    for (DSPL::Int32 i = 0; i < n; ++i) mean += samples[i];
    mean /= n;
    double power = 0.0;
    for (DSPL::Int32 i = 0; i < n; ++i) {
        const double d = samples[i] - mean;
        power += d * d;
    }
    power /= n;
    return 10.0 * std::log10(power / 50.0 * 1000.0);
}

// Fills in only the tuning values, so a point without samples can still be told apart by
// frequency. The result is left untouched when the data carries no IQ measurement config.
void IQSweptProcessor::DescribeFailedPoint(const SweptAcquisitionData& data, IQResult& result) {
    const auto* measurement = dynamic_cast<const IQMeasurementConfig*>(data.GetMeasConfig());
    if (measurement == nullptr) return;
    result.centerFrequency = measurement->m_centerFrequency;
    result.tgFrequency = measurement->m_tgFrequency;
    result.iqBandwidth = measurement->m_iqBandwidth;
}

// Builds the result from sample set 0 of the step. The frequencies and bandwidth are written
// before the later checks, so a failure after that point still leaves them in the result.
// `m_source` and `m_streamingFilter` are members used by each call, so one processor can work on
// only one step at a time.
ReturnStatus IQSweptProcessor::ProcessResult(const IQControllerAcquisitionConfig&,
                                             std::unique_ptr<SweptAcquisitionData>& data, IQResult& result) {
    const auto* measurement = dynamic_cast<const IQMeasurementConfig*>(data ? data->GetMeasConfig() : nullptr);
    if (measurement == nullptr) return Status::kFailed;
    result.centerFrequency = measurement->m_centerFrequency;
    result.tgFrequency = measurement->m_tgFrequency;
    result.iqBandwidth = measurement->m_iqBandwidth;
    SweptSampleData* set = data->FindSweptSampleData(0);
    ChannelCorrectionFilterBase* filter = measurement->m_channelCorrectionFilter.get();
    if (set == nullptr || filter == nullptr) return Status::kFailed;

    result.sampleHeader[0] = set->flags;
    result.sampleHeader[1] = set->startTimeStamp;
    // Three fields share this word: the frame counter from bit 0, the first trigger index from bit
    // 32 and the second from bit 48. Values 5, 2 and 1 give 0x0001000200000005. A field wider than
    // its slot would run into the next one.
    result.sampleHeader[2] = static_cast<std::uint64_t>(set->frameCounter) |
                             (static_cast<std::uint64_t>(set->firstTrigger1Index) << 32) |
                             (static_cast<std::uint64_t>(set->firstTrigger2Index) << 48);
    result.sampleHeader[3] = set->timeSyncIndex;
    // Adds to flags already set in the result instead of replacing them; only the low 16 bits are
    // kept.
    result.flags = static_cast<std::uint16_t>(result.flags | set->flags);

    // The negated comparisons also reject NaN. The sample rate must be strictly above twice the
    // bandwidth: 40 MHz needs more than 80 MHz, and exactly 80 MHz fails.
    if (!(measurement->m_iqBandwidth > 0.0) || !(measurement->m_sampleRate > 2.0 * measurement->m_iqBandwidth)) {
        return Status::kFailed;
    }
    m_source.SetSource(measurement->m_digitalIFFrequency, 2.0 * measurement->m_iqBandwidth, measurement->m_sampleRate);
    m_source.SetParameters(0.0, measurement->m_iqBandwidth);
    DSPL::VecCplx32 record;
    if (filter->IsCorrectionNeeded()) {
        DSPL::VecCplx32 raw;
        m_source.Apply(raw, set->sweptSampleData, true, 0.0);
        filter->Apply(record, raw, m_streamingFilter);
    } else {
        m_source.Apply(record, set->sweptSampleData, true, 0.0);
    }
    // A record length of zero or less keeps the whole record, and a shorter record is not padded.
    // The cut comes before the trigger calculation, which uses the final sample count.
    if (measurement->m_recordLength > 0 && record.GetSize() > measurement->m_recordLength) {
        record.Truncate(0, static_cast<DSPL::Int32>(measurement->m_recordLength));
    }
    result.iqSamples = record;

    // The trigger position is a percentage of the record. With 1000 samples at 25 percent the
    // trigger index is 250; at a decimation of 4 the record starts 250 * 4 = 1000 timestamp counts
    // before the trigger.
    const double n = static_cast<double>(result.iqSamples.GetSize());
    const double beforeTrigger = n * measurement->m_triggerPosition / 100.0;
    result.triggerIndex = static_cast<std::uint64_t>(std::llround(beforeTrigger));
    result.triggerTimeStamp = set->triggerTimeStamp;
    result.recordStartTimeStamp =
        set->triggerTimeStamp - static_cast<std::uint64_t>(std::llround(beforeTrigger * measurement->m_decimation));

    // Condenses the footer flags into four status bits, with the three lock faults sharing 0x4.
    // Overrange together with a discontinuity gives 0x9. These conditions are only reported: the
    // call still returns kOk.
    const std::uint64_t flags = set->flags;
    std::uint32_t status = 0;
    if (flags & FooterFlag::kAdcOverrange) status |= 0x1;
    if (flags & FooterFlag::kOscUnlock) status |= 0x2;
    if (flags & (FooterFlag::kLockFault1 | FooterFlag::kLockFault2 | FooterFlag::kLockFault3)) status |= 0x4;
    if (flags & FooterFlag::kDiscontinuity) status |= 0x8;
    result.acquisitionStatus = status;
    return Status::kOk;
}

// ---- controller ----

IQSweptController::IQSweptController(DataManagerBase& dataManager) : IQSweptControllerBase(dataManager, 10) {}

// The threads must stop here, while this class's members and overrides still exist; once the base
// destructor runs they are gone.
IQSweptController::~IQSweptController() { ShutdownThreads(); }

// A mode other than the two listed leaves the step untriggered.
bool IQSweptController::IsAcquisitionTriggerEnabled(std::uint32_t frequencyIndex, std::int32_t mode) {
    switch (mode) {
        case IQSweptTriggerFirstStep:
            return frequencyIndex == 0;
        case IQSweptTriggerEveryStep:
            return true;
        default:
            return false;
    }
}

ReturnStatus IQSweptController::InitConsumer() {
    SweptConsumer* consumer = Consumer();
    if (consumer == nullptr) return Status::kParameterError;
    return consumer->Init({0});
}

// Gives each frequency a slot. Slots that already exist keep their entries, so a changed setup
// needs a reset to drop them.
ReturnStatus IQSweptController::InitControllerImplementation(const IQControllerAcquisitionConfig& config) {
    std::lock_guard lock(_cacheLock);
    _cache.resize(config.frequencies.size());
    return Status::kOk;
}

// Leaves no slots at all, so steps are refused with kParameterError until the controller is
// initialised again.
ReturnStatus IQSweptController::ResetControllerImplementation() {
    std::lock_guard lock(_cacheLock);
    _cache.clear();
    return Status::kOk;
}

// Only records the request; the next step does the clearing before it looks at its entry. A step
// checks its entry and restores from it under separate locks, so clearing directly from here could
// remove the entry in between.
void IQSweptController::SetResetAcquisitionCache() {
    std::lock_guard lock(_cacheLock);
    if (!_cache.empty()) _resetCacheRequested.store(true);
}

// Empties the slots but keeps their number, so step indexes stay valid.
void IQSweptController::ResetAqcquisitionCache() {
    std::lock_guard lock(_cacheLock);
    for (auto& entry : _cache) entry.reset();
}

std::size_t IQSweptController::CacheSize() {
    std::lock_guard lock(_cacheLock);
    return _cache.size();
}

bool IQSweptController::HasCacheEntry(std::uint32_t frequencyIndex) {
    std::lock_guard lock(_cacheLock);
    return frequencyIndex < _cache.size() && _cache[frequencyIndex] != nullptr;
}

// Fills a fresh acquisition, or returns false before changing it when a length is out of range.
// The ADC length must be at least 1, while the pre-trigger length may be 0; both must stay below
// the int32 maximum because they are narrowed here. The path gain is read at this moment and
// cached with the scale, so a restored step uses the gain from when its entry was made.
bool IQSweptController::InitAcquisitionConfig(SweptAcquisitionConfig& acquisition,
                                              std::unique_ptr<IQMeasurementConfig> measurement,
                                              std::uint32_t frequencyIndex, const IQControllerAcquisitionConfig& config,
                                              std::int64_t adcLength, std::int64_t preTriggerAdcLength) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (adcLength <= 0 || adcLength >= kMax || preTriggerAdcLength < 0 || preTriggerAdcLength >= kMax) return false;
    acquisition.acquisitionId = static_cast<std::uint32_t>(CurrentAcquisitionId());
    acquisition.measurementConfig = std::move(measurement);
    acquisition.preTriggerLength = static_cast<std::uint32_t>(preTriggerAdcLength);
    acquisition.NumSamplesFromOffset = static_cast<std::int32_t>(adcLength);
    acquisition.offset = 0;
    acquisition.sampleIndex = 0;
    acquisition.scale = DataManager().GetTotalPathGain(true) / 32767.0;
    acquisition.triggerEnabled = IsAcquisitionTriggerEnabled(frequencyIndex, config.triggerMode);
    return true;
}

// The slot must hold an entry, which the caller has checked. The acquisition id and measurement
// are the current ones; only the lengths, offset, scale and trigger choice come from the cache.
void IQSweptController::RestoreAcquisitionConfigFromCache(std::uint32_t frequencyIndex,
                                                          std::unique_ptr<IQMeasurementConfig> measurement,
                                                          SweptAcquisitionConfig& acquisition) {
    acquisition.acquisitionId = static_cast<std::uint32_t>(CurrentAcquisitionId());
    acquisition.measurementConfig = std::move(measurement);
    std::lock_guard lock(_cacheLock);
    const SweptAcquisitionConfig& cached = *_cache[frequencyIndex];
    acquisition.NumSamplesFromOffset = cached.NumSamplesFromOffset;
    acquisition.preTriggerLength = cached.preTriggerLength;
    acquisition.offset = cached.offset;
    acquisition.scale = cached.scale;
    acquisition.sampleIndex = cached.sampleIndex;
    acquisition.triggerEnabled = cached.triggerEnabled;
}

// Only the offset moves, so the step collects one more frame and loses no samples. An acquisition
// of exactly four frames is left as it is.
void IQSweptController::AdjustAcquisitionLengthForWaitForFrames(SweptAcquisitionConfig& acquisition,
                                                                std::int64_t adcLength) {
    // When the instrument counts frames itself, the first frame of a longer acquisition may
    // still carry the previous settings: skip it.
    if (adcLength > 4 * static_cast<std::int64_t>(kSamplesPerFrame)) acquisition.offset += kSamplesPerFrame;
}

// Sizes the queue to the number of acquisitions that fit the time budget, between 1 and 10. A time
// of a quarter of the budget gives 4. Zero is handled apart to avoid dividing by it.
void IQSweptController::ResizeResultQueue(std::uint32_t microseconds) {
    _lastAcquisitionTime.store(microseconds);
    long size = microseconds == 0 ? 10 : std::lround(_queueTimeBudget / microseconds);
    size = std::clamp(size, 1L, 10L);
    ResultQueue().SetMaxSize(static_cast<unsigned long>(size));
}

ReturnStatus IQSweptController::AcquireDataAtFrequencyImplementation(std::uint32_t i, double f, bool, bool commit,
                                                                     const IQControllerAcquisitionConfig& config,
                                                                     std::uint16_t retryStatus) {
    if (i >= CacheSize() || i >= config.iqBandwidths.size()) return Status::kParameterError;
    SweptConsumer* consumer = Consumer();
    if (consumer == nullptr) return Status::kParameterError;
    // The step's tuning, its correction and the writes that end it (its frame count or pause)
    // are one sequence: a caller's retune or level change in between would be measured as this
    // step's record. Held until the step's writes are queued, never across the trigger wait.
    // Writes left queued for a later step's commit still reach the instrument before any
    // other thread's (RF control sends them first): a caller's change made after this step
    // runs after its frames, and the caches it was worked out from hold what the unit holds.
    auto hardware = HoldHardwareOf(DataManager());
    RFControlBase& rf = DataManager().getRF();
    cHW& hw = DataManager().getHW();
    // Early returns restore the transaction state found (a batch of earlier steps stays open
    // for its committing step); a step that commits sends the batch, failed or not.
    RFTransactionScope transaction(rf);
    const auto fail = [&](ReturnStatus status) {
        if (commit) {
            transaction.Release();
            rf.closeTransaction();
        }
        return status;
    };
    SweptAcquisitionConfig acquisition;
    const bool waitForLock = hw.GetIsWaitForLockNeeded();
    // The exchange consumes a request once, and it has to come before the lookup below or the step
    // would reuse a stale entry.
    if (_resetCacheRequested.exchange(false)) ResetAqcquisitionCache();

    std::unique_ptr<IQMeasurementConfig> measurement;
    bool cached = false;
    {
        // Works on a clone, so the cache keeps its own config whatever the preparation does with
        // this one.
        std::lock_guard lock(_cacheLock);
        if (_cache[i] && _cache[i]->measurementConfig) {
            if (auto* m = dynamic_cast<IQMeasurementConfig*>(_cache[i]->measurementConfig.get())) {
                measurement.reset(m->Clone());
                cached = true;
            }
        }
    }
    std::int64_t adcLength = 0;
    std::int64_t preTriggerAdcLength = 0;
    bool newConfig = true;
    ReturnStatus status = DataManager().PrepareHwForSweptIQAcquisition(
        measurement, adcLength, preTriggerAdcLength, newConfig, f, config.iqBandwidths[i], config.recordLength,
        retryStatus);
    if (status != Status::kOk) return fail(status);

    if (newConfig || !cached) {
        if (!InitAcquisitionConfig(acquisition, std::move(measurement), i, config, adcLength, preTriggerAdcLength)) {
            return fail(Status::kParameterError);
        }
        std::lock_guard lock(_cacheLock);
        // Stored before the frame skip below is applied. Otherwise a restored offset would already
        // contain the skip and grow by another frame on each repeat.
        _cache[i] = std::make_unique<SweptAcquisitionConfig>(acquisition);
    } else {
        RestoreAcquisitionConfigFromCache(i, std::move(measurement), acquisition);
        adcLength = acquisition.NumSamplesFromOffset;
        preTriggerAdcLength = acquisition.preTriggerLength;
    }
    if (!waitForLock) AdjustAcquisitionLengthForWaitForFrames(acquisition, adcLength);

    const std::uint32_t frames = ComputeFramesNeeded(static_cast<std::int64_t>(acquisition.offset) +
                                                     acquisition.NumSamplesFromOffset);
    // Read now because the acquisition is moved away on the next line.
    const bool triggered = acquisition.triggerEnabled;
    consumer->SetCurrentFrameInfo(frames, std::move(acquisition));
    // From here the step sends or batches its writes itself.
    transaction.Release();

    // A triggered step sends its batch at once, even when it does not commit, since the wait needs
    // the instrument set up. The hardware lock is dropped first so that other threads are not held
    // up for as long as the trigger takes. A failed wait still goes through the closing writes
    // before kDataNotReady is returned.
    if (triggered) {
        rf.closeTransaction();
        if (hardware.owns_lock()) hardware.unlock();
        if (!consumer->WaitForTrigger()) status = Status::kDataNotReady;
        if (waitForLock || commit) rf.closeTransaction();
        return status;
    }
    // the acquisition time of one frame more than needed, microseconds
    const auto t = static_cast<std::uint32_t>((frames + 1) * 1e6 / kAdcSampleRate * kSamplesPerFrame);
    // The queue is resized only when the step time differs from the last one.
    if (t != _lastAcquisitionTime.load()) ResizeResultQueue(t);
    // The instrument's frame count is 16 bits wide: a step that needs more frames waits for its
    // acquisition with a timed pause instead (sent at once, as a step with a lock wait is);
    // a clipped count would step on before the acquisition is complete, every sweep.
    if (waitForLock || frames > kMaxCountedFrames) {
        // A committing step pauses 100 microseconds less and adds a hardware sync: 350 becomes a
        // pause of 250 plus the sync. At 100 or below the full pause is kept, as the unsigned
        // subtraction would reach zero or wrap.
        const bool shortened = commit && t > 100;
        rf.PauseMicroseconds(shortened ? t - 100 : t);
        if (shortened) rf.SyncHardwareCommit();
        rf.closeTransaction();
    } else {
        // the instrument counts the frames itself before it steps on
        rf.WriteScratchPadU16(OXVScratchPad::SweptIQ, static_cast<std::uint16_t>(frames));
        // Without a commit the frame count stays in the batch, to be sent with a later step.
        if (commit) rf.closeTransaction();
    }
    return status;
}

}  // namespace OXV_API
