#include "acquisition/usb/USBFrameSource.h"

#include <chrono>
#include <thread>

#include "base/HostCallback.h"
#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"

namespace OXV_API {

namespace {
std::atomic<long> g_waitTimeoutMs{USBFrameSource::kDefaultWaitTimeoutMs};
}  // namespace

std::mutex USBFrameSource::s_bufferMutex;

void USBFrameSource::SetWaitTimeoutForTesting(long milliseconds) {
    g_waitTimeoutMs = milliseconds > 0 ? milliseconds : kDefaultWaitTimeoutMs;
}

USBFrameSource::USBFrameSource(cUsbDevice& device, tUsbEndpoint endpoint) : _device(device), _endpoint(endpoint) {
    const long wait = g_waitTimeoutMs.load();
    _batches.reserve(kBatches);
    for (int i = 0; i < kBatches; ++i) {
        _batches.push_back(std::make_unique<USBFrame>(device, endpoint, kFramesPerBatch, wait));
    }
}

USBFrameSource::~USBFrameSource() {
    StopBuffering();  // the one bounded wait for every cancelled transfer
    // A batch still in flight after it (a device closed or lost under the run, whose
    // completions never come) is left to the device rather than waited for again, batch by
    // batch, or freed while its completion may still write it.
    for (auto& batch : _batches) {
        if (batch && batch->InFlight()) (void)batch.release();
    }
    _batches.clear();
}

void USBFrameSource::StartBuffering(const std::atomic<bool>* running) {
    _running = running;
    for (auto& batch : _batches) {
        batch->SetDataValid(false);
        batch->BeginTransfer();  // a refusal shows when its turn comes (released: 3104)
    }
    _cursor = 0;
}

void USBFrameSource::StopBuffering() {
    _rescues = 0;
    // every cancel first, so the completions are reaped together; a batch that completed
    // meanwhile is reaped likewise, its frames dropped
    for (auto& batch : _batches) batch->AbortTransfer();
    // One wait for all of them: on a device closed or lost under the run the cancelled
    // completions may never come, and a wait per batch would add up to minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_waitTimeoutMs.load());
    for (auto& batch : _batches) {
        while (batch->InFlight() && std::chrono::steady_clock::now() < deadline) {
            wait::Sleep(std::chrono::microseconds(200));
        }
        long length = 0;
        batch->FinishTransfer(length);
        batch->SetDataValid(false);
    }
    _cursor = 0;
}

IFrame* USBFrameSource::FinishFailure(bool& error, ReturnStatus& status) {
    const auto now = std::chrono::steady_clock::now();
    if (now - _finishFailureWindow > std::chrono::seconds(1)) {
        _finishFailureWindow = now;
        _finishFailures = 0;
    }
    ++_finishFailures;
    error = true;
    status = Status::kFinishTransferError;
    return nullptr;
}

IFrame* USBFrameSource::GetFrames(bool& error, ReturnStatus& status, tDataTransferEvent_FrameReadError callback) {
    USBFrame& batch = *_batches[static_cast<std::size_t>(_cursor)];
    const auto running = [this] { return _running == nullptr || _running->load(std::memory_order_acquire); };
    int tries = 0;
    for (;;) {
        if (batch.WaitForTransfer(_running)) {
            _rescues = 0;
            long length = 0;
            if (!batch.FinishTransfer(length)) return FinishFailure(error, status);
            batch.SetDataValid(length == static_cast<long>(batch.BufferBytes()));
            return &batch;
        }
        if (callback != nullptr && tries != 0 && _rescues < kMaxRescues && CallHostCallback(callback)) {
            if (!error && !running()) return nullptr;
            // the transfer given up on is cancelled, so the batch can be submitted afresh
            batch.AbortTransfer();
            batch.ClearTransfer();
            ++_rescues;
            batch.SetDataValid(false);
            return &batch;
        }
        if (!running() && !error) return nullptr;
        if (!error && tries >= kMaxFailedWaits - 1) {
            batch.AbortTransfer();
            error = true;
            status = Status::kAcquisitionTimeout;
        }
        if (error) break;
        ++tries;
    }
    _rescues = 0;
    long length = 0;
    batch.FinishTransfer(length);
    batch.SetDataValid(false);
    return &batch;
}

void USBFrameSource::ReleaseFrames(IFrame* frame, bool& error, ReturnStatus& status,
                                   tDataTransferEvent_FrameReadError callback) {
    std::lock_guard lock(s_bufferMutex);
    if (frame == nullptr) return;
    USBFrame& batch = *_batches[static_cast<std::size_t>(_cursor)];
    batch.SetDataValid(false);
    if (!batch.BeginTransfer()) {
        if (callback != nullptr && CallHostCallback(callback)) return;
        error = true;
        status = Status::kBeginTransferError;
    }
    _cursor = (_cursor + 1) % kBatches;
}

}  // namespace OXV_API
