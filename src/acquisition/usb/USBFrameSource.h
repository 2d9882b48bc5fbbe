#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/Frame.h"
#include "acquisition/usb/USBFrame.h"

namespace OXV_API {

// The live frame source: a ring of 48 batches of 16 frames kept in flight on the instrument's
// bulk-in endpoint, so the instrument never waits for the host (the ring covers 56 ms).
// Each batch cycles: submitted, completed, handed to the consumers, released (submitted
// again). The ring runs from StartBuffering to StopBuffering, once per run: StopBuffering
// cancels every transfer in flight and reaps each completion, and the frames held in
// completed batches are dropped with them, so the next run begins with frames of its own.
//
// Failures end the acquisition through the error flag and status given to GetFrames and
// ReleaseFrames: ten failed waits in a row on one batch give 3103, a refused submission 3104
// (unless the client's callback takes it over), a failed finish 3106. The client's
// frame-read-error callback can rescue up to 8 failed waits in a row; a rescued batch comes
// back not valid.
//
// Threads: every operation runs on the producer thread (construction, StopBuffering and the
// destructor after it was stopped); completions arrive on the USB device's event thread and
// touch only their own batch's OVERLAPPED block. `s_bufferMutex`, shared by all USB frame
// sources of the process, is held by ReleaseFrames (a leaf lock). The counters and the cursor
// belong to the producer thread.
class USBFrameSource : public IFrameSource {
public:
    static constexpr int kBatches = 48;
    static constexpr std::uint32_t kFramesPerBatch = 16;
    static constexpr long kDefaultWaitTimeoutMs = 4000;
    static constexpr int kMaxFailedWaits = 10;
    static constexpr int kMaxRescues = 8;

    USBFrameSource(cUsbDevice& device, tUsbEndpoint endpoint);
    ~USBFrameSource() override;

    void StartBuffering(const std::atomic<bool>* running) override;
    void StopBuffering() override;
    IFrame* GetFrames(bool& error, ReturnStatus& status, tDataTransferEvent_FrameReadError callback) override;
    void ReleaseFrames(IFrame* frame, bool& error, ReturnStatus& status,
                       tDataTransferEvent_FrameReadError callback) override;

    int RescueCount() const { return _rescues; }
    int Cursor() const { return _cursor; }
    USBFrame& Batch(int i) { return *_batches[static_cast<std::size_t>(i)]; }

    // Test hook: the wait for one batch (4000 ms), for sources built from now on.
    static void SetWaitTimeoutForTesting(long milliseconds);

private:
    IFrame* FinishFailure(bool& error, ReturnStatus& status);

    cUsbDevice& _device;
    tUsbEndpoint _endpoint;
    std::vector<std::unique_ptr<USBFrame>> _batches;
    int _cursor = 0;
    const std::atomic<bool>* _running = nullptr;
    int _rescues = 0;
    int _finishFailures = 0;
    std::chrono::steady_clock::time_point _finishFailureWindow{};

    static std::mutex s_bufferMutex;
};

}  // namespace OXV_API
