#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "acquisition/ConsumerCore.h"

namespace OXV_API {

// A receiver of data frames: the producer thread hands it frames one CopyFrame call at a time.
class IConsumer {
public:
    virtual ~IConsumer() = default;
    virtual void SetErrorCode(int code) = 0;
    virtual int GetErrorCode() = 0;
    virtual void DropInvalidFrames(bool drop) = 0;
    // Whether a frame carries the settings in force (or ids are not checked).
    virtual bool ValidateFrameHeader(const std::uint8_t* frame) = 0;
    virtual void SetDataFramesRequested(int frames) = 0;
    virtual int RequestedFrames() = 0;
    // `frame` is one 16384-byte frame, valid only during the call.
    virtual void CopyFrame(std::uint8_t* frame) = 0;
    virtual void ClearBuffer(bool force) = 0;
    virtual bool IsActive() = 0;
    virtual bool DataReady() = 0;
    virtual void ResetProcessingCompleteFlag() = 0;
    virtual void SignalProcessingComplete() = 0;
    virtual bool IsProcessingComplete() = 0;
    virtual bool WaitForProcessingCompleteSignal(int milliseconds) = 0;
};

// The shared base of every consumer: error code, frame-id filtering, requested frame count,
// data-ready flag and the processing-complete handshake. CopyFrame, ClearBuffer and IsActive
// are the consumer's own.
//
// Threads: the producer thread calls CopyFrame, ValidateFrameHeader, RequestedFrames,
// DataReady, GetErrorCode and IsActive; everything else runs on caller or worker threads.
// `_errorCode`, `_framesRequested`, `_outDataReady` and `_dropInvalidFrames` are atomics read
// without a lock. `_processingMutex` guards `_processingComplete`; `_outDataReadyMutex` only
// pairs with `_outDataReadyCondition` for consumers that wait on it. Both are leaf locks.
class Consumer : public IConsumer {
public:
    explicit Consumer(cConsumerCore& core);

    void SetErrorCode(int code) override { _errorCode.store(code, std::memory_order_seq_cst); }
    int GetErrorCode() override { return _errorCode.load(std::memory_order_seq_cst); }
    void DropInvalidFrames(bool drop) override { _dropInvalidFrames.store(drop); }
    bool DropsInvalidFrames() const { return _dropInvalidFrames.load(); }
    bool ValidateFrameHeader(const std::uint8_t* frame) override;
    // A new value clears the buffer first (the frames gathered so far are lost); the same
    // value changes nothing.
    void SetDataFramesRequested(int frames) override;
    int RequestedFrames() override { return _framesRequested.load(std::memory_order_seq_cst); }
    bool DataReady() override { return _outDataReady.load(std::memory_order_seq_cst); }
    void ResetProcessingCompleteFlag() override;
    void SignalProcessingComplete() override;
    bool IsProcessingComplete() override;
    // Waits up to `milliseconds` (monotonic clock) for the signal and consumes it: true when
    // it came in time (or was already there).
    bool WaitForProcessingCompleteSignal(int milliseconds) override;

    // Sets the data-ready flag; setting it true wakes every waiter.
    void SetOutDataReady(bool ready);
    // Waits up to `milliseconds` for the data-ready flag; returns it.
    bool WaitForOutDataReady(int milliseconds);

    cConsumerCore& Core() { return _core; }

protected:
    cConsumerCore& _core;
    std::atomic<bool> _dropInvalidFrames{true};
    std::atomic<int> _errorCode{0};
    std::atomic<int> _framesRequested{0};

private:
    std::mutex _processingMutex;
    std::condition_variable _processingCondition;
    bool _processingComplete = true;  // guarded by _processingMutex
    std::atomic<bool> _outDataReady{false};
    std::mutex _outDataReadyMutex;
    std::condition_variable _outDataReadyCondition;
};

}  // namespace OXV_API
