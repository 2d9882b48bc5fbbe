#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "acquisition/Frame.h"
#include "acquisition/StreamingParameters.h"

namespace OXV_API {

class Producer;
class ProducerHost;

// The frames of a recorded IF data file (a 16384-byte header, then frames of 16384 bytes;
// frame k at byte (k + 1) x 16384) as the producer's frame source during playback. It reads
// batches between a start and a stop position given in percent of the file, optionally
// loops, reports the replay position to the client's position callback from a thread of its
// own, and signals the end of the replay once to the producer's host.
//
// A batch holds only the whole frames read: a read that ends inside a frame (a recording cut
// short by a crash) delivers the complete frames before it and never a partial one.
//
// Threads and locks:
// - The producer thread builds the source and calls StartBuffering, GetFrames, ReleaseFrames,
//   FastForward and UpdateCompletedPercentage; it alone touches the file, the batch, the
//   offsets and the counters. The destructor runs on the thread that destroys the source
//   (the producer thread).
// - The position thread waits for a change of the whole-percent position, calls the client's
//   callback (taken from the host each time) with the latest percentage, then sleeps 100 ms.
// - `_mutex` guards `_changed` and `_stop` and pairs with `_wake`; `_percent` is an atomic
//   written by the producer thread and read by the position thread. `_mutex` is a leaf lock
//   and is never held while the callback runs.
class FileFrameSource : public IFrameSource, public ISkippingFrameSource {
public:
    static constexpr std::uint64_t kFrameBytes = 16384;
    static constexpr std::uint64_t kHeaderBytes = 16384;
    // One frame's time: 8178 samples at 112 MS/s.
    static constexpr double kFrameSeconds = 8178.0 / 112e6;
    static constexpr auto kPositionPause = std::chrono::milliseconds(100);

    // Opens the recording named by the parameters (read only). A file that cannot be opened
    // leaves the source without one: it then delivers nothing.
    FileFrameSource(Producer* producer, const StreamingParameters* parameters, int framesPerBatch);
    ~FileFrameSource() override;
    FileFrameSource(const FileFrameSource&) = delete;
    FileFrameSource& operator=(const FileFrameSource&) = delete;

    // Opens the file again when an earlier replay closed it, and places it at the start.
    // A failure leaves the source without a file and its text in LastError().
    void StartBuffering(const std::atomic<bool>* running) override;
    void StopBuffering() override {}
    IFrame* GetFrames(bool& error, ReturnStatus& status, tDataTransferEvent_FrameReadError callback) override;
    void ReleaseFrames(IFrame* frame, bool& error, ReturnStatus& status,
                       tDataTransferEvent_FrameReadError callback) override;

    std::uint64_t SkipFrameCount() const override { return _skipCount; }
    // Moves the file position over the skip (to the end of the file when that seek fails).
    void FastForward() override;
    // Stores the whole percent of the file that `position` has reached and wakes the position
    // thread when it changed.
    void UpdateCompletedPercentage(std::uint64_t position);

    // Frames of 8178 samples in `seconds`, rounded half down (a non-finite or negative time
    // gives 0).
    static std::uint64_t computeIntegralFrameCountFromTime(double seconds);
    // Frames in `percent` of a file of `size` bytes, rounded half down.
    static std::int64_t computeIntegralFrameCountFromPercentage(double percent, std::uint64_t size);
    // The file name in the environment's character set; false when a character has no
    // equivalent there or the name holds a NUL (a name that would open another file).
    static bool NarrowFileName(const std::wstring& wide, std::string* narrow);

    // Read-only views for tests and statistics (producer thread, or after it ended).
    bool IsOpen() const { return _file != nullptr; }
    std::uint64_t FileSize() const { return _size; }
    std::uint64_t StartOffset() const { return _startOffset; }
    std::uint64_t StopOffset() const { return _stopOffset; }
    int CompletedPercentage() const { return _percent.load(); }
    std::uint64_t FramesRead() const { return _framesRead; }
    std::uint64_t Passes() const { return _passes; }
    const std::string& LastError() const { return _lastError; }

private:
    bool Open();
    void Close();
    void EndReplay(bool& error, ReturnStatus& status);
    void PositionThread();

    ProducerHost* _host;
    StreamingParameters _parameters;
    BasicFrame _batch;
    std::FILE* _file = nullptr;
    std::uint64_t _size = 0;
    std::uint64_t _startOffset = 0;
    std::uint64_t _stopOffset = 0;
    std::uint64_t _skipCount = 0;
    bool _completionSignalled = false;
    std::string _lastError;
    std::uint64_t _passes = 0;
    std::uint64_t _bytesRead = 0;
    std::uint64_t _framesRead = 0;

    std::atomic<int> _percent{0};
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _changed = false;
    bool _stop = false;
    std::thread _positionThread;
};

}  // namespace OXV_API
