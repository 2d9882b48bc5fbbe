#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace OXV_API {

// Frame statistics of the producer, a debugging aid: counts frames and frame-counter breaks,
// optionally captures per-frame records, and at the end of a run prints and/or writes a
// summary ("framestat.txt") and the capture ("framecap.txt") in the engineering directory.
// Off while the process-wide control word is <= 0; print when (control & 2), file when
// (control & 4), capture when control >= 8.
//
// Threads: Collect runs on the producer thread; Enable, GetData, GetString, Initialize and
// Finalize on caller threads. `_mutex` guards every field (a leaf lock); the producer takes it
// once per batch only while statistics are on.
class ProducerFrameStats {
public:
    static std::atomic<int> _frameStatsControl;

    struct CaptureRecord {
        int indexInBatch;
        double clockSec;
        std::uint64_t timestamp;
        std::uint32_t frameCounter;
    };

    ProducerFrameStats(int printMask = 2, int fileMask = 4, std::string capturePath = "c:/temp/framecap.txt",
                       int captureCapacity = 28000, int captureThreshold = 8);

    static bool Enabled() { return _frameStatsControl.load(std::memory_order_relaxed) > 0; }

    // A new run: clears the counts and notes the start times; capture on when asked.
    void Initialize();
    // One frame (producer thread).
    void Collect(int indexInBatch, std::uint64_t timestamp, std::uint32_t frameCounter);
    // End of a run: summary and capture out per the masks; capture off until the next run.
    void Finalize();

    // control < 0 keeps the current control word (a reset); the statistics are cleared.
    void Enable(int control);
    // counts = {7, 2, 4} and the arrays filled, or counts[0..2] = 0 while off.
    void GetData(int* counts, std::uint32_t* u32s, std::uint64_t* u64s, std::int64_t* i64s);
    // The summary text, or empty while off.
    std::string GetString();

    std::uint32_t FrameCount();
    std::uint32_t ErrorCount();

private:
    void ClearLocked();
    void NoteTimesLocked(bool start);
    std::string SummaryLocked() const;
    static double ProcessorClockSec();

    const int _printMask;
    const int _fileMask;
    const std::string _capturePath;
    const int _captureCapacity;
    const int _captureThreshold;

    std::mutex _mutex;
    std::time_t _startWall = 0, _currentWall = 0;
    double _startClock = 0.0, _currentClock = 0.0;
    std::uint32_t _frameCount = 0;
    std::uint64_t _lastTimestamp = 0;
    std::uint32_t _lastCounter = 0;
    std::uint32_t _errorCount = 0;
    std::uint32_t _frameCountAtError = 0;
    std::uint64_t _timestampAtError = 0;
    std::uint32_t _counterSeenAtError = 0;
    std::uint32_t _counterExpectedAtError = 0;
    std::uint32_t _frameCountAtPrevGet = 0;
    std::uint32_t _errorCountAtPrevGet = 0;
    std::vector<CaptureRecord> _capture;
    int _captureCount = -1;  // -1: capture off
};

}  // namespace OXV_API
