#pragma once

// The swept IQ acquisition (auto stepping): one IQ record per step of a list of centre
// frequencies, each step with its own IQ bandwidth.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gpmeas/ChannelCorrectionFilter.h"
#include "dspl/filters/SFIRFilter.h"
#include "gpmeas/source/DigitalSource.h"
#include "measurements/swept/SweptController.h"
#include "measurements/swept/SweptTypes.h"

namespace OXV_API {

// Which steps wait for a hardware trigger.
enum IQSweptTriggerMode : std::int32_t {
    IQSweptTriggerNever = 0,
    IQSweptTriggerFirstStep = 1,  // only the step at frequency index 0 of every sweep
    IQSweptTriggerEveryStep = 2,
};

// A step list handed to the device object by the spectrum measurement.
struct sAutoSteppingInfo {
    bool newList = false;               // false: the list in force stays, only the record length follows
    std::uint32_t count = 0;            // steps
    const double* frequencies = nullptr;  // Hz, `count` of them
    const double* bandwidths = nullptr;   // Hz, `count` of them
};

struct IQControllerAcquisitionConfig {
    std::vector<double> frequencies;   // Hz, one per step
    std::vector<double> iqBandwidths;  // Hz, one per step
    std::int32_t recordLength = 0;     // IQ samples
    std::uint16_t reserved = 0;        // always 0
    std::int32_t triggerMode = IQSweptTriggerNever;

    void Reset() {
        frequencies.clear();
        iqBandwidths.clear();
        recordLength = 0;
        reserved = 0;
    }
};

// The settings under which one step's data were acquired.
struct IQMeasurementConfig : public MeasurementConfigBase {
    IQMeasurementConfig() = default;
    IQMeasurementConfig(double centerFrequency, double tgFrequency, double digitalIFFrequency, double iqBandwidth,
                        double referenceLevel, double adcSampleRate, std::int64_t recordLength, double decimation,
                        std::unique_ptr<ChannelCorrectionFilterBase> filter,
                        std::chrono::system_clock::time_point timePoint, double triggerPosition, double rfAttenuation,
                        bool preampOn);
    IQMeasurementConfig(const IQMeasurementConfig& other);
    IQMeasurementConfig& operator=(const IQMeasurementConfig&) = delete;
    IQMeasurementConfig* Clone() const override { return new IQMeasurementConfig(*this); }

    double m_tgFrequency = -1.0;
    double m_digitalIFFrequency = 0.0;
    double m_iqBandwidth = 0.0;
    double m_referenceLevel = 0.0;
    std::int64_t m_recordLength = 0;
    double m_decimation = 0.0;
    double m_triggerPosition = 0.0;
    double m_rfAttenuation = 0.0;
    bool m_preampOn = false;
    std::unique_ptr<ChannelCorrectionFilterBase> m_channelCorrectionFilter;
    std::chrono::system_clock::time_point m_timePoint{};
};

struct IQResult {
    ReturnStatus status = 0;
    std::uint16_t flags = 0;
    double centerFrequency = 0.0;
    double tgFrequency = 0.0;
    double iqBandwidth = 0.0;
    // The sample set's four leading words: flags; start time stamp; frame counter (low 32 bits)
    // with the first-trigger (bits 32-47) and second-trigger (bits 48-63) indices; time-sync index.
    std::uint64_t sampleHeader[4] = {0, 0, 0, 0};
    std::uint64_t recordStartTimeStamp = 0;
    std::uint64_t triggerIndex = 0;
    std::uint64_t triggerTimeStamp = 0;
    // bit 0: flags 0x01; bit 1: flags 0x02; bit 2: flags 0x04, 0x08 or 0x10; bit 3: flags 0x20
    std::uint32_t acquisitionStatus = 0;
    DSPL::VecCplx32 iqSamples;
};

// Turns one step's samples into its IQ record: digital down-conversion and the step's
// channel-correction filter, whose streaming state runs on between records.
//
// Threads: the controller's processing thread (ProcessResult) and a caller's thread in
// StopAcquisitions (ResetProcessor) while that thread is idle and the controller's control
// lock keeps every other caller from starting a run (SweptController.h).
class IQSweptProcessor : public SweptProcessorBase<IQControllerAcquisitionConfig, IQResult> {
public:
    explicit IQSweptProcessor(DataManagerBase& dataManager);
    ~IQSweptProcessor() override;

    ReturnStatus ProcessResult(const IQControllerAcquisitionConfig& config, std::unique_ptr<SweptAcquisitionData>& data,
                               IQResult& result) override;
    ReturnStatus ResetProcessor() override { return Status::kOk; }
    void DescribeFailedPoint(const SweptAcquisitionData& data, IQResult& result) override;

    // Power of the AC part into 50 ohms, dBm.
    static double ComputeADCPower(const DSPL::VecReal32& samples);

private:
    DSPL::DigitalSource m_source;
    std::unique_ptr<DSPL::SFIRFilter> m_streamingFilter;
};

using IQSweptControllerBase = SweptController<IQSweptProcessor, IQResult, IQControllerAcquisitionConfig>;

// The swept IQ instance of the controller framework, with a per-step cache of acquisition
// configurations that lives across runs.
//
// Threads: the acquiring thread runs the controller slots; caller threads call
// SetResetAcquisitionCache and (while idle) ResetController. `_cacheLock` guards `_cache`
// (a leaf lock); `_resetCacheRequested` is atomic; `_lastAcquisitionTime` belongs to the
// acquiring thread. Each step holds the device's hardware lock from its tuning to the writes
// that end it (then the consumer's lock and `_cacheLock` may be taken under it), and lets it go
// before it waits for a trigger.
class IQSweptController : public IQSweptControllerBase {
public:
    static constexpr std::uint32_t kStepsPerCommitWaitForFrames = 12;
    // The most frames the instrument can be told to wait for (a 16-bit scratch-pad word).
    static constexpr std::uint32_t kMaxCountedFrames = 0xFFFF;

    explicit IQSweptController(DataManagerBase& dataManager);
    ~IQSweptController() override;

    ReturnStatus InitConsumer() override;
    ReturnStatus AcquireDataAtFrequencyImplementation(std::uint32_t frequencyIndex, double frequency, bool newBatch,
                                                      bool commit, const IQControllerAcquisitionConfig& config,
                                                      std::uint16_t retryStatus) override;
    ReturnStatus PrepareForAcquisitionAtFrequencyImplementation(double, const IQControllerAcquisitionConfig&) override {
        return Status::kOk;  // tuning happens with the acquisition
    }
    ReturnStatus InitControllerImplementation(const IQControllerAcquisitionConfig& config) override;
    ReturnStatus ResetControllerImplementation() override;

    void SetResetAcquisitionCache();
    void ResetAqcquisitionCache();
    // False for lengths that do not fit the acquisition record (negative or beyond int32).
    bool InitAcquisitionConfig(SweptAcquisitionConfig& acquisition, std::unique_ptr<IQMeasurementConfig> measurement,
                               std::uint32_t frequencyIndex, const IQControllerAcquisitionConfig& config,
                               std::int64_t adcLength, std::int64_t preTriggerAdcLength);
    void RestoreAcquisitionConfigFromCache(std::uint32_t frequencyIndex, std::unique_ptr<IQMeasurementConfig> measurement,
                                           SweptAcquisitionConfig& acquisition);
    static void AdjustAcquisitionLengthForWaitForFrames(SweptAcquisitionConfig& acquisition, std::int64_t adcLength);
    void ResizeResultQueue(std::uint32_t microseconds);
    static bool IsAcquisitionTriggerEnabled(std::uint32_t frequencyIndex, std::int32_t mode);

    std::size_t CacheSize();
    bool HasCacheEntry(std::uint32_t frequencyIndex);
    std::uint32_t GetLastAcquisitionTime() const { return _lastAcquisitionTime.load(); }

private:
    std::atomic<bool> _resetCacheRequested{false};
    double _queueTimeBudget = 2000.0;  // microseconds of results the queue holds
    std::atomic<std::uint32_t> _lastAcquisitionTime{0};
    std::mutex _cacheLock;
    std::vector<std::unique_ptr<SweptAcquisitionConfig>> _cache;
};

}  // namespace OXV_API
