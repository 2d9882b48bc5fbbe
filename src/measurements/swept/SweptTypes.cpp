/*
 * Keeps the books of one swept acquisition, from its description to its delivered samples.
 * SweptAcquisitionConfig has deep copies and resetting moves, so each instance is the sole owner
 * of its measurement configuration. SweptTrigger is fed frame by frame and notes where the first
 * triggers and time sync fall, counted in samples since the last bad frame. SweptAcquisitionData
 * is configured first and then filled through its sample sets; UpdateValid has to run after the
 * filling, because SetConfiguration clears the valid flag.
 */
#include "measurements/swept/SweptTypes.h"

#include <cassert>

#include "acquisition/DataFrame.h"

namespace OXV_API {

SweptAcquisitionConfig& SweptAcquisitionConfig::operator=(const SweptAcquisitionConfig& other) {
    if (this == &other) return *this;
    acquisitionId = other.acquisitionId;
    // The clone is made before reset destroys the old object; a null source leaves this one null.
    measurementConfig.reset(other.measurementConfig ? other.measurementConfig->Clone() : nullptr);
    offset = other.offset;
    NumSamplesFromOffset = other.NumSamplesFromOffset;
    preTriggerLength = other.preTriggerLength;
    scale = other.scale;
    sampleIndex = other.sampleIndex;
    triggerEnabled = other.triggerEnabled;
    return *this;
}

SweptAcquisitionConfig& SweptAcquisitionConfig::operator=(SweptAcquisitionConfig&& other) noexcept {
    // A self-move would otherwise reach the resets below and wipe the id, counts and scale.
    if (this == &other) return *this;
    acquisitionId = other.acquisitionId;
    measurementConfig = std::move(other.measurementConfig);
    offset = other.offset;
    NumSamplesFromOffset = other.NumSamplesFromOffset;
    preTriggerLength = other.preTriggerLength;
    scale = other.scale;
    sampleIndex = other.sampleIndex;
    triggerEnabled = other.triggerEnabled;
    other.acquisitionId = 0xFFFFFFFFu;
    other.offset = 0;
    other.NumSamplesFromOffset = 0;
    other.preTriggerLength = 0;
    other.scale = 0.0;
    other.sampleIndex = 0xFFFF;
    other.triggerEnabled = false;
    return *this;
}

bool SweptTrigger::IsBadFrame(std::uint16_t flags) { return (flags & FooterFlag::kSweptBadFrameMask) != 0; }

void SweptTrigger::ClearFrames() {
    m_preTrigFilled = false;
    m_captured = 0;
    m_firstTrigger1.reset();
    m_firstTrigger2.reset();
    m_firstTimeSync.reset();
}

std::uint64_t SweptTrigger::GetNumBytesCaptured() const {
    // Widened before doubling so the product cannot overflow 32 bits. The division gives whole
    // frames: 16356 samples are two frames, hence 32712 sample bytes plus two footers.
    return static_cast<std::uint64_t>(m_captured) * 2 + (m_captured / kSamples) * kFooterBytes;
}

void SweptTrigger::AddFrame(const std::uint8_t* frame) {
    const std::uint16_t flags = Footer::Flags(frame);
    if (IsBadFrame(flags)) {
        // the acquisition counts again from the next clean frame
        ClearFrames();
        return;
    }
    const std::uint32_t captured = m_captured;
    if (!m_preTrigFilled) {
        // Tests the count before this frame is added. With offset 0 and a pre-trigger length of
        // 10000, the counts 0 and 8178 fail and the third frame, at 16356, passes. The 64-bit sum
        // cannot wrap.
        m_preTrigFilled = static_cast<std::uint64_t>(captured) >= static_cast<std::uint64_t>(m_offset) + m_preTrigLength;
    }
    if (m_triggerEnabled) {
        if (!m_firstTrigger1 && m_preTrigFilled && (flags & FooterFlag::kTrigger1) != 0) {
            // The footer position is relative to its frame; adding the count makes it relative to
            // the acquisition, so position 100 in the third frame becomes 16456.
            m_firstTrigger1 = captured + Footer::Trigger1Index(frame);
        }
        // Trigger 2 counts only once trigger 1 is known, though both may come from the same frame.
        if (m_firstTrigger1 && !m_firstTrigger2 && m_preTrigFilled && (flags & FooterFlag::kTrigger2) != 0) {
            m_firstTrigger2 = captured + Footer::Trigger2Index(frame);
        }
    }
    if (!m_firstTimeSync && m_preTrigFilled && (flags & FooterFlag::kTimeSync) != 0) {
        m_firstTimeSync = captured + Footer::TimeSyncIndex(frame);
    }
    m_captured = captured + kSamples;
}

void SweptAcquisitionData::SetConfiguration(std::unique_ptr<MeasurementConfigBase> config,
                                            const std::vector<std::uint16_t>& indices) {
    m_config = std::move(config);
    m_sampleIndices = indices;
    // Sample sets already there keep their sample storage (a reused object need not allocate
    // and clear its sets again); everything else of them starts afresh.
    m_sampleData.resize(indices.size());
    for (SweptSampleData& set : m_sampleData) {
        set.flags = 0;
        set.startTimeStamp = 0;
        set.frameCounter = 0;
        set.firstTrigger1Index = 0;
        set.firstTrigger2Index = 0;
        set.timeSyncIndex = 0;
        set.triggerTimeStamp = 0;
        set.sweptSampleData.Resize(0);
    }
    m_valid = false;
    m_status = 0;
}

std::size_t SweptAcquisitionData::GetSampleDataIndex(std::uint16_t sampleIndex) const {
    for (std::size_t i = 0; i < m_sampleIndices.size(); ++i) {
        if (m_sampleIndices[i] == sampleIndex) return i;
    }
    assert(false && "sample index not in the acquisition's list");
    return 0;
}

SweptSampleData* SweptAcquisitionData::FindSweptSampleData(std::uint16_t sampleIndex) {
    for (std::size_t i = 0; i < m_sampleIndices.size() && i < m_sampleData.size(); ++i) {
        if (m_sampleIndices[i] == sampleIndex) return &m_sampleData[i];
    }
    return nullptr;
}

void SweptAcquisitionData::UpdateValid() {
    // An empty list, or a single set without samples, makes the whole group invalid.
    bool valid = !m_sampleData.empty() && m_sampleData.size() == m_sampleIndices.size();
    for (const SweptSampleData& d : m_sampleData) {
        valid = valid && d.sweptSampleData.GetSize() > 0;
    }
    m_valid = valid;
}

}  // namespace OXV_API
