// The IF stream consumer's client side: blocks of 16 frames pulled by the caller, raw or as
// samples with a block record (time stamp, trigger positions, acquisition status).

#include <cstring>

#include "acquisition/FileConsumer.h"
#include "base/StatusCodes.h"

namespace OXV_API {

namespace {
constexpr ReturnStatus kReadTimedOut = 1211;  // "IF Streaming acquisition buffer read timed-out"
constexpr ReturnStatus kNotStreaming = 1212;  // "IF Streaming is not enabled"
}  // namespace

// Either pointer may be null when the caller wants only one figure. GetIFData fills a whole block
// on success, so its sample buffer has to hold 130848 samples, or 261696 bytes.
ReturnStatus FileConsumer::GetIFDataBufferSize(int* bytes, int* samples) {
    if (bytes != nullptr) *bytes = static_cast<int>(kClientSampleBytes);
    if (samples != nullptr) *samples = static_cast<int>(kClientSamples);
    return Status::kOk;
}

// On success the caller gets a pointer into the consumer's own buffer, which the next read
// overwrites, one made through GetIFData included. On a timeout, or with no client stream running,
// both counts are 0 and the data pointer is left as it was.
ReturnStatus FileConsumer::GetIFFrames(std::uint8_t** data, int* bytes, int* frames) {
    if (data == nullptr || bytes == nullptr || frames == nullptr) return Status::kParameterError;
    *bytes = 0;
    *frames = 0;
    // the ring exists once a stream has started; a file stream's ring belongs to its writer
    if (!_streaming.load() || _run.toFile) return kNotStreaming;
    if (_ring->Read(_clientBuffer.get(), kClientBlockBytes, kClientReadTimeoutMs) != 0) return kReadTimedOut;
    *data = _clientBuffer.get();
    *bytes = static_cast<int>(kClientBlockBytes);
    *frames = static_cast<int>(kClientFrames);
    if (_core.dataSourceMode.load() == cConsumerCore::kFileWithSkip) SignalProcessingComplete();
    return Status::kOk;
}

ReturnStatus FileConsumer::GetIFData(std::int16_t* samples, int* count, IFSTRMDATAINFO* info) {
    if (samples == nullptr || count == nullptr || info == nullptr) return Status::kParameterError;
    *count = 0;
    // Cleared before the read, so a timed-out call leaves no old record behind. The index pointer
    // refers to the member array, whose contents last only until the next call.
    std::memset(info, 0, sizeof *info);
    std::memset(_triggerIndices, 0, sizeof _triggerIndices);
    info->triggerIndices = _triggerIndices;

    std::uint8_t* block = nullptr;
    int bytes = 0, frames = 0;
    const ReturnStatus status = GetIFFrames(&block, &bytes, &frames);
    if (status != Status::kOk) return status;

    std::uint32_t acq = 0;
    for (std::uint32_t i = 0; i < kClientFrames; ++i) {
        const std::uint8_t* frame = block + static_cast<std::size_t>(i) * kDataFrameBytes;
        // Leaving out the footers packs the samples without gaps: frame 2 starts at sample 2 *
        // 8178 = 16356.
        std::memcpy(samples + static_cast<std::size_t>(i) * kSamplesPerFrame, frame, kFooterOffset);
        const std::uint64_t ts = Footer::Timestamp(frame);
        if (i == 0) info->timestamp = ts;
        // A last value of 0 means there is nothing to compare with yet. Both last values carry
        // over between calls, so a gap between two blocks is noticed at the first frame of the
        // later one.
        if (_clientLastTimestamp != 0 && ts != _clientLastTimestamp + kSamplesPerFrame) {
            acq |= IFStreamStatus::kTimestampGap | IFStreamStatus::kDiscontinuity;
        }
        const std::uint32_t counter = Footer::FrameCounter(frame);
        if (_clientLastCounter != 0 && counter != _clientLastCounter + 1) {
            acq |= IFStreamStatus::kCounterGap | IFStreamStatus::kDiscontinuity;
        }
        const std::uint16_t flags = Footer::Flags(frame);
        if (flags != 0) {
            if (flags & FooterFlag::kAdcOverrange) acq |= IFStreamStatus::kOverrange;
            if (flags & FooterFlag::kDiscontinuity) {
                acq |= IFStreamStatus::kFlaggedDiscontinuity | IFStreamStatus::kDiscontinuity;
            }
            const int base = static_cast<int>(i * kSamplesPerFrame);
            // One frame can add two positions, so it is considered only while two slots are free:
            // at 30 entries both still fit, at 31 later triggers are left out.
            if (info->triggerCount <= 30) {
                if ((flags & FooterFlag::kTrigger1) && info->triggerCount < kMaxTriggerIndices) {
                    _triggerIndices[info->triggerCount++] = base + Footer::Trigger1Index(frame);
                }
                if ((flags & FooterFlag::kTrigger2) && info->triggerCount < kMaxTriggerIndices) {
                    _triggerIndices[info->triggerCount++] = base + Footer::Trigger2Index(frame);
                }
            }
        }
        _clientLastTimestamp = ts;
        _clientLastCounter = counter;
    }
    info->acqStatus = acq;
    *count = static_cast<int>(kClientSamples);
    return Status::kOk;
}

}  // namespace OXV_API
