#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/CircularBuffer2.h"
#include "acquisition/Consumer.h"
#include "acquisition/DataFrame.h"
#include "acquisition/IFStreamHost.h"
#include "base/LockDiscipline.h"
#include "shared/MidasHeader.h"
#include "shared/OXVVersionedHeaderFile.h"

namespace OXV_API {

// Where the IF stream goes.
using IFSOUTDEST = int;
namespace IFDestination {
inline constexpr IFSOUTDEST kClient = 0;
inline constexpr IFSOUTDEST kFramed = 1;        // one .zqf: header, then whole frames
inline constexpr IFSOUTDEST kHeaderAndRaw = 3;  // .zqh beside .zqa of raw samples
inline constexpr IFSOUTDEST kMidas = 11;        // one .cdif
inline constexpr IFSOUTDEST kMidasSplit = 12;   // .cdif beside .det
}  // namespace IFDestination

// The block record of GetIFData.
struct IFSTRMDATAINFO {
    std::uint64_t timestamp;  // of the block's first sample
    int triggerCount;
    int* triggerIndices;  // sample positions within the block
    std::uint32_t acqStatus;
};

namespace IFStreamStatus {
inline constexpr std::uint32_t kOverrange = 0x1;
inline constexpr std::uint32_t kDiscontinuity = 0x2;
inline constexpr std::uint32_t kTimestampGap = 0x100;
inline constexpr std::uint32_t kCounterGap = 0x200;
inline constexpr std::uint32_t kFlaggedDiscontinuity = 0x400;
}  // namespace IFStreamStatus

// The IF stream consumer: the raw IF frames, unchanged, either to disk files (framed .zqf with
// the IF header, .zqh + raw .zqa, or Midas .cdif / .cdif + .det) as sequences limited by time
// and count, or to the client in blocks of 16 frames. The producer hands it frames through
// CopyFrame into a 128 MiB frame ring; a writer thread of its own moves blocks from the ring to
// disk, so a slow disk never stalls the producer.
//
// Lifecycle: idle --StartStreaming 0--> streaming (file: writer thread running; client: reads)
// --StopStreaming, or the writer itself when no further file opens or the recording fails-->
// idle. Settings change only while idle (1202 otherwise).
//
// A recording to file ends by itself, with a failure that EndStatus (and so its stop and the
// active-status getter) answers until the next start, when
// - a write to its file fails (full disk, size limit, I/O error): the file is cut back to its
//   last whole frame and closed, no further file is opened (kRecordingWriteFailed);
// - frames keep arriving but none is valid (all of a stale frame descriptor) when the file's
//   time limit (record time + 200 ms) is up (kRecordingGotNoValidFrames);
// - the next file of the sequence cannot be opened or described (that status).
// A file of a failed recording that holds no frame is removed. The state-change callback
// reports true at the first block and false at the writer's end in every case.
//
// Threads:
// - producer thread: CopyFrame (never waits for the disk; for recorded-file sources it waits
//   for room at most 1 s, giving up early on a stop request);
// - writer thread (WriteToDiskThread): the file loop; owns the FILE pointers, the per-file
//   start values and `_bytesWritten` while it runs (StartStreaming sets them before the thread
//   starts, and joins the previous writer before it touches them); it calls the host's
//   state-change callback holding none of this consumer's locks, so a control call made from
//   the callback never waits on a lock that a caller's start or stop holds;
// - callers' threads: setters, getters, StartStreaming, StopStreaming, client reads (one
//   reader at a time: the client buffer, last time stamp / counter and trigger array belong
//   to it).
// Locks, in this order: `_startStopMutex` (held by StartStreaming for its duration, never by
// the writer; a start first tests the streaming flag, so a second start answers 1202 at once
// instead of waiting) -> `_threadMutex` (the std::thread object: joined and replaced only
// under it; a start or stop joins a writer that may be in its state-change callback) ->
// `_triggerMutex` (the trigger test and ring write of CopyFrame against the clearing of ring
// and triggered flag) -> the ring's own lock. The settings fields are written only while idle
// under `_settingsMutex` (a leaf lock); the streaming flag, stop request, end status,
// triggered flag and counters are atomics.
class FileConsumer : public Consumer {
public:
    static constexpr std::uint32_t kRingBytes = 0x8000000;  // 8192 frames, about 0.6 s
    static constexpr std::uint32_t kClientFrames = 16;
    static constexpr std::uint32_t kClientSamples = kClientFrames * kSamplesPerFrame;      // 130848
    static constexpr std::uint32_t kClientSampleBytes = kClientSamples * 2;                // 261696
    static constexpr std::uint32_t kClientBlockBytes = kClientFrames * kDataFrameBytes;    // 262144
    static constexpr int kMaxTriggerIndices = 32;
    // The writer's wait for a block: short, so that a file whose frames stop being valid ends
    // close to its time limit and a stop is seen promptly.
    static constexpr std::int64_t kWriterReadTimeoutMs = 20;
    static constexpr std::int64_t kClientReadTimeoutMs = 100;

    // `host` must outlive the consumer (asserted non-null).
    FileConsumer(cConsumerCore& core, IFStreamHost* host, std::uint32_t framesPerDiskBlock);
    ~FileConsumer() override;

    // ---- Consumer ----
    void CopyFrame(std::uint8_t* frame) override;
    void ClearBuffer(bool force) override;
    bool IsActive() override { return _streaming.load(); }

    virtual ReturnStatus StartStreaming();
    virtual ReturnStatus StopStreaming();
    // Whether the calling thread is the writer thread (its state-change callback runs there).
    bool OnWriterThread() const;
    // 0, or the failure that ended the last recording to file by itself (see the class
    // comment); cleared by the next start.
    ReturnStatus EndStatus() const { return _endStatus.load(); }

    // ---- settings (1202 while streaming) ----
    ReturnStatus SetOutputConfiguration(IFSOUTDEST destination);
    ReturnStatus SetStreamingMode(int mode);
    ReturnStatus SetPath(const char* path);
    ReturnStatus SetBaseFileName(const char* name);
    ReturnStatus SetFilenameSuffix(int mode);
    ReturnStatus SetMaximumAutoSaveFileCount(int count);
    ReturnStatus SetMaximumRecordTime(std::int64_t milliseconds);
    ReturnStatus RegisterStreamADCStateChangeCallback(void (*callback)(bool));
    ReturnStatus SetTriggerMode(std::int32_t mode);
    std::int32_t GetTriggerMode() const { return _triggerMode.load(); }
    bool IsStreaming() const { return _streaming.load(); }

    // ---- parameters ----
    ReturnStatus GetAcqParameters(double* bandwidth, double* sampleRate, double* ifCenter);
    ReturnStatus GetScalingParameters(double* scale, double* ifFrequency);
    // Tables valid until the next call; 303 when channel correction is off or inconsistent.
    ReturnStatus GetEQParameters(int* count, float** frequencies, float** amplitudes, float** phases);

    // ---- client reads ----
    ReturnStatus GetIFFrames(std::uint8_t** data, int* bytes, int* frames);
    ReturnStatus GetIFData(std::int16_t* samples, int* count, IFSTRMDATAINFO* info);
    static ReturnStatus GetIFDataBufferSize(int* bytes, int* samples);

    // Counters of the current (or last) start.
    struct Counters {
        std::uint32_t received, queued, flagged, dropped, invalid, gaps;
    };
    Counters GetCounters() const;

private:
    void WriteToDiskThread();
    bool StopStreamingToThisFileAndCleanUp();
    // Writer thread: the recording ends with `status` (the first failure is kept).
    void EndWithFailure(ReturnStatus status);
    // Writer thread, a failed Midas file: finalized as far as the disk allows, then cut back
    // to its data.
    void FinalizeMidasOnFullDisk();
    // Removes the files last opened (after they were closed).
    void RemoveLastFiles();
    // false when a file's buffered data or sync did not reach the disk
    bool StopStreamingAndCleanUp();
    // 0, or the status the header fill threw.
    ReturnStatus InitializeHeader();
    void FinalizeHeader();
    void PatchStartValues();
    bool WriteBlock(std::uint8_t* block, std::size_t frames, std::uint64_t* written);
    bool AnyFrameTrouble() const;
    void CallStateChange(bool active);

    IFStreamHost* const _host;
    const std::uint32_t _framesPerDiskBlock;

    // settings: written by the setters while idle, guarded by _settingsMutex; StartStreaming
    // copies them into _run, which the writer thread reads
    std::mutex _settingsMutex;
    IFSOUTDEST _destination = IFDestination::kFramed;
    bool _toClient = false, _toFile = true, _versioned = true, _midas = false, _split = false, _framed = true;
    std::int64_t _timeLimitUs = 1'000'000;
    std::int64_t _recordTimeMs = 1;
    std::atomic<std::int32_t> _triggerMode{0};  // 1: triggered
    std::atomic<void (*)(bool)> _stateChange{nullptr};
    struct RunSettings {
        bool toFile = true, versioned = true, midas = false, split = false, framed = true;
        std::int64_t recordTimeMs = 1;
        std::int64_t timeLimitUs = 1'000'000;
    };
    RunSettings _run;  // written by StartStreaming before the streaming flag is set
    std::atomic<bool> _gateOnTrigger{false};  // to file in trigger mode 1: frames wait for a trigger

    std::unique_ptr<CircularBuffer2<std::uint8_t>> _ring;
    // writer-thread state (see the class comment)
    FILE* _dataFile = nullptr;
    FILE* _headerFile = nullptr;
    bool _nullFile = false;
    std::uint64_t _startTimestamp = 0;
    std::int64_t _startSec = 0;
    std::uint64_t _startNsec = 0;
    std::uint64_t _bytesWritten = 0;
    std::unique_ptr<OXVVersionedHeaderFile> _header;
    std::unique_ptr<MidasHeader> _midasHeader;
    std::vector<std::uint8_t> _block;

    std::thread _writer;
    std::atomic<std::thread::id> _writerId{};

    std::atomic<std::uint32_t> _received{0}, _queued{0}, _flagged{0}, _dropped{0}, _invalid{0}, _gaps{0};
    // producer thread; reset between files by the writer thread
    std::atomic<std::uint32_t> _lastFrameCounter{0};
    std::atomic<bool> _streaming{false};
    std::atomic<bool> _stopRequest{false};
    std::atomic<ReturnStatus> _endStatus{0};
    // frames that passed validation (queued or left out waiting for a trigger): the writer
    // tells a stream of only stale frames from one that has stopped
    std::atomic<std::uint32_t> _valid{0};
    bool _triggered = false;  // guarded by _triggerMutex

    OwnedMutex _startStopMutex;  // knows its holder: a start that waits for the writer is seen waiting for it
    std::mutex _threadMutex;
    std::mutex _triggerMutex;

    // client side (one reader thread)
    std::unique_ptr<std::uint8_t[]> _clientBuffer;
    std::uint64_t _clientLastTimestamp = 0;
    std::uint32_t _clientLastCounter = 0;
    int _triggerIndices[kMaxTriggerIndices] = {};

    std::vector<float> _eqFrequencies, _eqAmplitudes, _eqPhases;
};

}  // namespace OXV_API
