/*
 * Runs one reusable USB transfer with its own buffer: submit, wait, read the length, clear, submit
 * again. Two states are kept apart: `active` says a waiter still has something to wait for, while
 * `_submitted` with `done` tells whether the device may still use the buffer. Refilling and
 * destruction go by the second, so giving up on a wait does not release the buffer.
 */
#include "acquisition/usb/OverlappedIO.h"

#include <chrono>
#include <thread>

#include "base/LockDiscipline.h"

namespace OXV_API {

namespace {

std::atomic<int> g_nextOverlappedId{1};

// Spinning covers one batch period at the real-time rate (1.17 ms) with room to spare; past it
// the source is idle and polls at a pace that costs next to nothing.
constexpr auto kSpinBudget = std::chrono::milliseconds(3);
constexpr auto kIdlePoll = std::chrono::microseconds(200);

}  // namespace

OverlappedIO::OverlappedIO(cUsbDevice& device, tUsbEndpoint endpoint, std::size_t bytes, long waitTimeoutMs)
    : _buffer(new std::uint8_t[bytes]()), _bytes(bytes), _endpoint(endpoint), _device(device),
      _waitTimeoutMs(waitTimeoutMs) {
    _ov.id = g_nextOverlappedId.fetch_add(1);
    _ov.timeoutMs = kLibusbTimeoutMs;
    _device.AllocateTransfer(_ov);
}

OverlappedIO::~OverlappedIO() {
    // A cancelled transfer still has to complete, so the wait stands between the cancel and the
    // free.
    if (InFlight()) {
        _device.CancelTransfer(_ov);
        WaitUntilCompleted();
    }
    _device.FreeTransfer(_ov);
}

bool OverlappedIO::InFlight() const { return _submitted && !_ov.done.load(std::memory_order_acquire); }

// Only waits, up to the timeout, and cancels nothing; false means the transfer is still with the
// device.
bool OverlappedIO::WaitUntilCompleted() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_waitTimeoutMs);
    while (InFlight()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        wait::Sleep(kIdlePoll);
    }
    return true;
}

bool OverlappedIO::BeginTransfer() {
    if (InFlight() && !WaitUntilCompleted()) {
        // The previous submission (one a rescue gave up on) is still with the device: refilling
        // it would race with its completion. It stays submitted, as a busy resubmission would.
        _ov.active.store(true, std::memory_order_release);
        // The completion may have landed between the failed wait and the store above. Without this
        // second look `active` would stay set with no further completion to clear it.
        if (_ov.done.load(std::memory_order_acquire)) _ov.active.store(false, std::memory_order_release);
        return true;
    }
    // The state is reset before submitting, because the completion can arrive before
    // BeginDataTransfer returns and a later reset would erase its result.
    _ov.done.store(false, std::memory_order_relaxed);
    _ov.abortRequested.store(false, std::memory_order_relaxed);
    _ov.status.store(kUsbTransferCompleted, std::memory_order_relaxed);
    _ov.actualLength.store(0, std::memory_order_relaxed);
    _ov.active.store(true, std::memory_order_release);
    _ov.timeoutMs = kLibusbTimeoutMs;
    _transfer = _device.BeginDataTransfer(_endpoint, _buffer.get(), static_cast<long>(_bytes), &_ov);
    if (_ov.submitError.load(std::memory_order_relaxed) != 0) {
        _submitted = false;
        return false;
    }
    _submitted = true;
    // Inactive with `done` set is a transfer that completed at once, which counts as success.
    if (!_ov.active.load(std::memory_order_acquire) && !_ov.done.load(std::memory_order_acquire)) {
        return false;  // refused without completing
    }
    return true;
}

void OverlappedIO::AbortTransfer() {
    // The exchange lets one cancel through per submission, however often this is called. It does
    // not wait for the completion.
    if (InFlight() && !_ov.abortRequested.exchange(true)) {
        _device.CancelTransfer(_ov);
    }
}

bool OverlappedIO::WaitForTransfer(const std::atomic<bool>* running) {
    if (!_ov.active.load(std::memory_order_acquire)) return true;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(_waitTimeoutMs);
    for (;;) {
        // Completion is tested before the stop flag and the deadline, so a finished transfer is
        // reported even when the run has just ended. On false the transfer remains submitted.
        if (_device.WaitForTransfer(_endpoint, &_ov, 0) || !_ov.active.load(std::memory_order_acquire)) return true;
        if (running != nullptr && !running->load(std::memory_order_acquire)) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // A batch arriving after 1.17 ms is caught while yielding; after 3 ms each round sleeps
        // 200 microseconds, which also sets how soon a stop is noticed.
        if (now - start < kSpinBudget) {
            wait::Yield();
        } else {
            wait::Sleep(kIdlePoll);
        }
    }
}

bool OverlappedIO::FinishTransfer(long& length) {
    length = _ov.actualLength.load(std::memory_order_acquire);
    return true;
}

// Leaves `done` and `_submitted` untouched, so a transfer still with the device keeps counting as
// in flight and BeginTransfer waits for it.
void OverlappedIO::ClearTransfer() {
    _ov.active.store(false, std::memory_order_release);
    _ov.status.store(kUsbTransferCompleted, std::memory_order_relaxed);
    _ov.abortRequested.store(false, std::memory_order_relaxed);
    _ov.actualLength.store(0, std::memory_order_relaxed);
}

}  // namespace OXV_API
