#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "oxv/Types.h"

namespace OXV_API {

// The client's frame-read-error callback: true means the client dealt with the error and the
// source goes on.
using tDataTransferEvent_FrameReadError = bool (*)();

// The client's data-transfer callbacks (the exported record's first member is the one the
// frame sources call).
struct DataTransferEvents {
    tDataTransferEvent_FrameReadError frameReadError = nullptr;
};

// A batch of frames in one contiguous buffer, with a data-valid flag.
class IFrame {
public:
    IFrame(std::uint32_t frameCount, std::uint32_t bytesPerFrame)
        : _frameCount(frameCount), _capacity(frameCount), _bytesPerFrame(bytesPerFrame) {}
    virtual ~IFrame() = default;
    IFrame(const IFrame&) = delete;
    IFrame& operator=(const IFrame&) = delete;

    virtual std::uint8_t* Payload() = 0;
    virtual bool IsDataValid() const { return _dataValid.load(std::memory_order_acquire); }
    virtual void SetDataValid(bool valid) { _dataValid.store(valid, std::memory_order_release); }

    // The frames the batch holds now; a file source that read short holds fewer than its
    // capacity. Set by the source on the producer thread only.
    std::uint32_t GetFrameCount() const { return _frameCount; }
    std::uint32_t GetFrameCapacity() const { return _capacity; }
    void SetFrameCount(std::uint32_t count) { _frameCount = count < _capacity ? count : _capacity; }
    std::uint32_t GetBytesPerFrame() const { return _bytesPerFrame; }
    std::uint8_t* FrameAt(std::uint32_t k) { return Payload() + static_cast<std::size_t>(k) * _bytesPerFrame; }

private:
    std::uint32_t _frameCount;
    std::uint32_t _capacity;
    std::uint32_t _bytesPerFrame;
    std::atomic<bool> _dataValid{false};
};

// A heap batch (the file source's).
class BasicFrame : public IFrame {
public:
    BasicFrame(std::uint32_t frameCount, std::uint32_t bytesPerFrame)
        : IFrame(frameCount, bytesPerFrame),
          _buffer(new std::uint8_t[static_cast<std::size_t>(frameCount) * bytesPerFrame]()) {}
    std::uint8_t* Payload() override { return _buffer.get(); }

private:
    std::shared_ptr<std::uint8_t[]> _buffer;
};

// Where the producer takes its batches from (the instrument over USB, or a recorded file).
// Every call runs on the producer thread. `error` and `status` are out-values that only ever
// get set (a lost instrument); the producer turns them into its disconnected state.
class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    // `running` is the producer's run state; the source watches it while it waits.
    virtual void StartBuffering(const std::atomic<bool>* running) = 0;
    virtual void StopBuffering() = 0;
    // The batch whose turn it is, or null when none could be had.
    virtual IFrame* GetFrames(bool& error, ReturnStatus& status, tDataTransferEvent_FrameReadError callback) = 0;
    // Gives the batch back to the source.
    virtual void ReleaseFrames(IFrame* frame, bool& error, ReturnStatus& status,
                               tDataTransferEvent_FrameReadError callback) = 0;
};

// What a file source that skips recording between records adds (the file-paced producer
// uses it): the skip as whole frames, and the jump over it.
class ISkippingFrameSource {
public:
    virtual ~ISkippingFrameSource() = default;
    virtual std::uint64_t SkipFrameCount() const = 0;
    virtual void FastForward() = 0;
};

// Paces the delivery of batches.
class IThrottle {
public:
    virtual bool BlockUntilNextFrameDelivery() = 0;
    virtual ~IThrottle() = default;
};

// Never waits.
class WideOpenThrottle : public IThrottle {
public:
    bool BlockUntilNextFrameDelivery() override { return true; }
};

// One delivery per period on the microsecond performance counter; a period of 0 ticks or less
// never waits. Deliveries keep to absolute deadlines (first call + k periods), so the rate does
// not drift with the time a wait overshoots, and a delivery late by a scheduling delay (on a
// busy machine these often exceed one 1.17 ms period, and reach tens of ms) is made up by the
// next ones. A delivery kResyncPeriods or more late (a stalled process) starts a new schedule
// from now instead of bursting to catch up. The wait sleeps until shortly before the deadline and spins only the
// last kSpinMicroseconds, so a replay does not hold a processor. The first call returns at
// once. One thread (the producer's) calls it.
class SubMillisecondTimedThrottle : public IThrottle {
public:
    static constexpr std::int64_t kSpinMicroseconds = 100;
    static constexpr std::int64_t kResyncPeriods = 128;  // about 150 ms of real-time replay

    explicit SubMillisecondTimedThrottle(double periodSec);
    bool BlockUntilNextFrameDelivery() override;
    std::int64_t PeriodTicks() const { return _periodTicks; }

private:
    std::int64_t _periodTicks;
    std::int64_t _nextDelivery = 0;  // 0: no delivery yet
};

}  // namespace OXV_API
