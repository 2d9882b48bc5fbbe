#pragma once

// The records that travel with one swept acquisition: its description (what the consumer
// needs to collect it), the trigger bookkeeping while it fills, one delivered sample set, and
// the group of sample sets the processing thread receives.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/StatusCodes.h"
#include "dspl/infra/Vector.h"

namespace OXV_API {

// The measurement-specific description that travels with an acquisition to its processor.
class MeasurementConfigBase {
public:
    MeasurementConfigBase() = default;
    MeasurementConfigBase(double centerFrequency, double sampleRate)
        : m_centerFrequency(centerFrequency), m_sampleRate(sampleRate) {}
    virtual ~MeasurementConfigBase() = default;
    // A new owned copy of the most-derived object.
    virtual MeasurementConfigBase* Clone() const = 0;

    double m_centerFrequency = -1.0;  // Hz
    double m_sampleRate = -1.0;       // samples/s

protected:
    MeasurementConfigBase(const MeasurementConfigBase&) = default;
    MeasurementConfigBase& operator=(const MeasurementConfigBase&) = default;
};

// One acquisition as the swept consumer needs it. Copies clone the measurement configuration;
// a move takes it over and leaves the source in the initial state.
struct SweptAcquisitionConfig {
    SweptAcquisitionConfig() = default;
    SweptAcquisitionConfig(const SweptAcquisitionConfig& other) { *this = other; }
    SweptAcquisitionConfig(SweptAcquisitionConfig&& other) noexcept { *this = std::move(other); }
    SweptAcquisitionConfig& operator=(const SweptAcquisitionConfig& other);
    SweptAcquisitionConfig& operator=(SweptAcquisitionConfig&& other) noexcept;
    virtual ~SweptAcquisitionConfig() = default;

    // Every field back to its initial value (the measurement configuration is destroyed).
    void Init() { *this = SweptAcquisitionConfig(); }

    std::uint32_t acquisitionId = 0xFFFFFFFFu;  // several acquisitions (one per sample index) share one id
    std::unique_ptr<MeasurementConfigBase> measurementConfig;
    std::int32_t offset = 0;  // samples skipped at the start when no trigger was found
    std::int32_t NumSamplesFromOffset = 0;
    std::uint32_t preTriggerLength = 0;  // samples buffered before a trigger is taken
    double scale = 0.0;                  // applied to every int16 sample on delivery
    std::uint16_t sampleIndex = 0xFFFF;
    bool triggerEnabled = false;
};

// The hardware's frame-descriptor id of an announced acquisition and its configuration.
class SweptConsumerFrameDescriptor {
public:
    SweptConsumerFrameDescriptor() = default;
    SweptConsumerFrameDescriptor(std::uint32_t frameId, SweptAcquisitionConfig&& config)
        : m_frameId(frameId), m_config(std::move(config)) {}

    std::uint32_t GetFrameId() const { return m_frameId; }
    SweptAcquisitionConfig& GetAcquisitionConfig() { return m_config; }
    const SweptAcquisitionConfig& GetAcquisitionConfig() const { return m_config; }

private:
    std::uint32_t m_frameId = 0xFFFF;
    SweptAcquisitionConfig m_config;
};

// Trigger and time-sync bookkeeping of one acquisition while frames arrive. Indices count IF
// samples from the first frame the acquisition's ring holds.
class SweptTrigger {
public:
    SweptTrigger() = default;
    SweptTrigger(bool triggerEnabled, std::uint32_t preTrigLength, std::uint32_t offset)
        : m_triggerEnabled(triggerEnabled), m_preTrigFilled(!triggerEnabled), m_offset(offset),
          m_preTrigLength(preTrigLength) {}

    // `frame` is a whole 16384-byte frame; only its footer is read.
    void AddFrame(const std::uint8_t* frame);
    void RemoveFrame() { m_captured -= kSamples; }
    void ClearFrames();

    bool IsPreTrigFilled() const { return !m_triggerEnabled || m_preTrigFilled; }
    bool IsTriggerFound() const {
        return !m_triggerEnabled || m_firstTrigger1 || m_firstTrigger2 || m_firstTimeSync;
    }
    std::uint32_t GetNumSamplesCaptured() const { return m_captured; }
    // Bytes of the clean frames counted: samples and footers.
    std::uint64_t GetNumBytesCaptured() const;
    std::uint32_t GetPreTrigLength() const { return m_preTrigLength; }
    std::optional<std::uint32_t> GetFirstTrigger1Index() const { return m_firstTrigger1; }
    std::optional<std::uint32_t> GetFirstTrigger2Index() const { return m_firstTrigger2; }
    std::optional<std::uint32_t> GetFirstTimeSyncIndex() const { return m_firstTimeSync; }

    // A frame a swept acquisition cannot use (lock, continuity or transfer faults).
    static bool IsBadFrame(std::uint16_t flags);

private:
    static constexpr std::uint32_t kSamples = 8178;
    bool m_triggerEnabled = false;
    bool m_preTrigFilled = false;
    std::uint32_t m_offset = 0;
    std::uint32_t m_preTrigLength = 0;
    std::uint32_t m_captured = 0;
    std::optional<std::uint32_t> m_firstTrigger1;
    std::optional<std::uint32_t> m_firstTrigger2;
    std::optional<std::uint32_t> m_firstTimeSync;
};

// One delivered sample set. The four leading words are copied as they are into results.
struct SweptSampleData {
    std::uint64_t flags = 0;            // OR of the footer flags read, plus 0x20 for a continuity gap
    std::uint64_t startTimeStamp = 0;   // ADC ticks
    std::uint32_t frameCounter = 0;     // of the first frame
    std::uint16_t firstTrigger1Index = 0;
    std::uint16_t firstTrigger2Index = 0;
    std::uint64_t timeSyncIndex = 0;
    std::uint64_t triggerTimeStamp = 0;
    DSPL::VecReal32 sweptSampleData;
};

// What the processing thread receives: one sample set per sample index of an acquisition id.
class SweptAcquisitionData {
public:
    SweptAcquisitionData(std::unique_ptr<MeasurementConfigBase> config, const std::vector<std::uint16_t>& indices) {
        SetConfiguration(std::move(config), indices);
    }
    virtual ~SweptAcquisitionData() = default;

    void SetConfiguration(std::unique_ptr<MeasurementConfigBase> config, const std::vector<std::uint16_t>& indices);
    MeasurementConfigBase* GetMeasConfig() const { return m_config.get(); }
    // Position of a sample index in the list; a missing index is a programming error.
    std::size_t GetSampleDataIndex(std::uint16_t sampleIndex) const;
    SweptSampleData& GetSweptSampleData(std::uint16_t sampleIndex) {
        return m_sampleData[GetSampleDataIndex(sampleIndex)];
    }
    // The sample set of an index, or null when the index is not in the list.
    SweptSampleData* FindSweptSampleData(std::uint16_t sampleIndex);
    // OR of the flags of every sample set.
    std::uint64_t CombinedFlags() const {
        std::uint64_t flags = 0;
        for (const SweptSampleData& d : m_sampleData) flags |= d.flags;
        return flags;
    }
    void UpdateValid();
    bool IsValid() const { return m_valid; }
    // Non-zero for a point that was never acquired: why (its samples are empty).
    ReturnStatus GetStatus() const { return m_status; }
    void SetStatus(ReturnStatus status) { m_status = status; }

private:
    std::vector<std::uint16_t> m_sampleIndices;
    std::unique_ptr<MeasurementConfigBase> m_config;
    std::vector<SweptSampleData> m_sampleData;
    bool m_valid = false;
    ReturnStatus m_status = 0;
};

// A pending request to acquire an acquisition id again.
struct SweptAcquisitionRetryInfo {
    std::uint32_t acquisitionId = 0;
    std::uint16_t status = 0;  // OR of the footer flags buffered for the failed acquisition
};

struct SweptAcquisitionRetryStatus {
    std::uint32_t previousRetryAcquisitionId = 0xFFFFFFFFu;
    std::uint32_t retryCount = 0;
    std::uint32_t maximumRetries = 5;

    bool IsRetryValid() const { return retryCount < maximumRetries; }
    void SetPreviousRetryAcquisitionID(std::uint32_t id) {
        previousRetryAcquisitionId = id;
        retryCount = 0;
    }
};

}  // namespace OXV_API
