#pragma once

#include <cstdint>
#include <memory>

#include "measurements/swept/SweptTypes.h"

namespace OXV_API {

// One announced swept acquisition: its descriptor, its trigger bookkeeping and a byte ring
// sized for exactly its frames. The ring's capacity is numFrames * 16384 + 1 bytes, so a full
// ring holds numFrames frames. Its storage is not cleared (only bytes the frames wrote are
// read), and may be an earlier acquisition's (the consumer hands a spent ring on, so a long
// narrow step does not map, clear and fault in a new ring of up to gigabytes every step).
//
// Threads: none inside; the swept consumer reaches it under its lock, or alone once it has
// taken it out of its lists.
class SweptAcquisition {
public:
    // The pre-trigger length must be smaller than the ring (the consumer checks it first).
    // `spare` (of `spareBytes`) is used as the ring when it is large enough.
    SweptAcquisition(std::uint32_t numFrames, std::uint32_t frameId, SweptAcquisitionConfig&& config,
                     std::unique_ptr<std::uint8_t[]> spare = nullptr, std::uint64_t spareBytes = 0);

    SweptConsumerFrameDescriptor& GetFrameDescriptor() { return _frameDescriptor; }
    const SweptConsumerFrameDescriptor& GetFrameDescriptor() const { return _frameDescriptor; }
    const SweptAcquisitionConfig& Config() const { return _frameDescriptor.GetAcquisitionConfig(); }
    const SweptTrigger& Trigger() const { return _sweptTrigger; }

    std::uint64_t GetFrameBufferMaxSize() const { return _capacity - 1; }
    std::uint64_t GetFrameBufferSize() const { return _size; }
    std::uint64_t GetNoErrorFrameBufferSize() const { return _sweptTrigger.GetNumBytesCaptured(); }

    // Adds `length` bytes (one frame). False when the frame does not fit the acquisition.
    bool AddRange(const std::uint8_t* bytes, std::uint64_t length);
    bool IsAcquisitionComplete() const;
    bool DeleteBuffer();

    // Moves the samples of the acquisition into `out` (the ring is consumed). An acquisition
    // whose ring does not cover the requested samples (one given up after its retries) is
    // delivered with no samples and flag 0x20, so that it reads as invalid data. Always true.
    bool GetSweptSampleData(SweptSampleData& out, double scale, std::uint64_t* firstFrameTimeStamp = nullptr);
    // A point that was not acquired carries the status that says why; 0 otherwise.
    void SetUnacquiredStatus(ReturnStatus status) { _unacquiredStatus = status; }
    ReturnStatus GetUnacquiredStatus() const { return _unacquiredStatus; }
    // OR of the footer flags of every frame held; the ring is not changed.
    void GetRecentSweptSampleStatus(std::uint16_t& status) const;
    // Gives up the ring's storage (of `bytes`) for another acquisition; this one holds nothing
    // afterwards and must not be given frames.
    std::unique_ptr<std::uint8_t[]> TakeRing(std::uint64_t& bytes);

private:
    void DropOldestFrame();
    void ReadFrame(std::uint8_t* out);

    SweptConsumerFrameDescriptor _frameDescriptor;
    SweptTrigger _sweptTrigger;
    std::uint64_t _capacity;
    std::uint64_t _bufferBytes;  // >= _capacity
    std::unique_ptr<std::uint8_t[]> _frameBuffer;
    std::uint64_t _read = 0;
    std::uint64_t _write = 0;
    std::uint64_t _size = 0;
    ReturnStatus _unacquiredStatus = 0;
};

}  // namespace OXV_API
