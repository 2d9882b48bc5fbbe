/*
 * Keeps the state that concrete consumers share and offers two waits with different rules. A
 * processing-complete signal is used up by the wait that sees it, so one signal releases one
 * waiter, while the data-ready flag stays set until it is cleared. Both flags change under the
 * mutex their waiter holds, so no wake-up falls between a waiter's test and its sleep.
 */
#include "acquisition/Consumer.h"

#include <chrono>

#include "acquisition/DataFrame.h"
#include "base/LockDiscipline.h"

namespace OXV_API {

Consumer::Consumer(cConsumerCore& core) : _core(core) {
    // a new consumer starts on a live source and with no stop pending
    _core.dataSourceMode = cConsumerCore::kLive;
    _core.stopRequested = false;
}

bool Consumer::ValidateFrameHeader(const std::uint8_t* frame) {
    if (!_dropInvalidFrames.load()) return true;
    return Footer::DescriptorId(frame) == _core.currentDescriptorId.load(std::memory_order_seq_cst);
}

void Consumer::SetDataFramesRequested(int frames) {
    if (frames == _framesRequested.load()) return;
    // Empties the derived class's buffer while RequestedFrames still reports the old count.
    ClearBuffer(true);
    _framesRequested.store(frames, std::memory_order_seq_cst);
}

// The flag starts out true, so a first wait without this call returns at once.
void Consumer::ResetProcessingCompleteFlag() {
    std::lock_guard lock(_processingMutex);
    _processingComplete = false;
}

void Consumer::SignalProcessingComplete() {
    {
        std::lock_guard lock(_processingMutex);
        _processingComplete = true;
    }
    _processingCondition.notify_all();
}

bool Consumer::IsProcessingComplete() {
    std::lock_guard lock(_processingMutex);
    return _processingComplete;
}

bool Consumer::WaitForProcessingCompleteSignal(int milliseconds) {
    std::unique_lock lock(_processingMutex);
    // a monotonic deadline: setting the wall clock must not cut the wait short or stretch it
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const bool signalled =
        wait::UntilTime(_processingCondition, lock, deadline, [this] { return _processingComplete; });
    // Still under the lock, so a signal arriving after a timeout is kept for the next wait.
    _processingComplete = false;  // the signal is consumed
    return signalled;
}

void Consumer::SetOutDataReady(bool ready) {
    {
        std::lock_guard lock(_outDataReadyMutex);
        _outDataReady.store(ready, std::memory_order_seq_cst);
    }
    if (ready) _outDataReadyCondition.notify_all();
}

bool Consumer::WaitForOutDataReady(int milliseconds) {
    std::unique_lock lock(_outDataReadyMutex);
    // A negative time only polls: -5 becomes 0.
    return wait::For(_outDataReadyCondition, lock, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                     [this] { return _outDataReady.load(); });
}

}  // namespace OXV_API
