#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "acquisition/AudioProcessing.h"
#include "acquisition/CircularBuffer.h"
#include "acquisition/Consumer.h"
#include "acquisition/DataFrame.h"
#include "oxv/Types.h"

namespace OXV_API {

// The audio output sink. The library opens no sound device: every operation is a no-op sink.
class AudioPlay {
public:
    void Start() {}
    void Stop() {}
    void Input(short* /*samples*/, unsigned short /*count*/) {}

private:
    std::mutex _mutex;
};

// The receiver of data frames for the audio path: keeps the demodulation settings (mode, mute,
// frequency offset, callbacks, hardware parameters), gathers IF samples while audio is enabled
// and offers demodulated samples from an output ring of 16384 samples. It takes every frame,
// whatever its descriptor id.
//
// The IF samples are gathered straight into processing blocks of 448,000 samples (4 ms at
// 112 MS/s): 14 block slots, about the 800 frames of IF the consumer may hold. The worker takes
// the oldest full block, prepares the processing object for the current mode, tuning and
// frequency offset (the wanted signal sits at the digital IF plus the offset), hands it the
// block and moves the audio samples it has ready (128 a block, 32 kS/s) into the output ring
// (when they fit), the player (unless muted) and the data callback; the debug callback then
// gets the frames accepted and the frame-counter gaps.
//
// When the worker cannot keep up, whole blocks are dropped here and nowhere else: a frame that
// finds no free slot makes room by dropping the oldest waiting block (BlocksDropped counts
// them). StartAudio sets the processing up first (after a stop it rebuilds its tables, tens of
// milliseconds) and only then turns gathering on, holding delivery just until the worker runs;
// a frame that reaches CopyFrame while the hold is set is not taken. Delivery is never held
// after that, so the producer and the other consumers never wait for audio, and the frame
// counters seen here are those of the frames delivered: a jump counted here is one the frames
// themselves carry. A block
// that does not follow on from the one before (a block dropped, a frame-counter jump, a clear)
// is marked, so the processing restarts its filters and gives silence for it: a jump in the
// counters discards the part-filled block, so every block handed on is contiguous IF.
//
// Lifecycle: inactive --StartAudio--> active (worker running, frames gathered) --StopAudio-->
// inactive. The destructor stops audio and joins the worker.
//
// Threads:
// - producer thread: CopyFrame, under `_activeMutex` then `_ifRingMutex`; it copies one frame
//   (16 KB) under the lock and never waits for the worker; StartAudio sets `_active`, empties
//   the slots, zeroes the counters and sets the hold under both locks in one step;
// - the worker (processAudio): sleeps on `_ifRingChanged` until a block is full, the start's
//   hold is to be released, or audio stops; it holds `_ifRingMutex` only to take a slot and to
//   give it back (the slot it works on is its own meanwhile); it alone uses the processing
//   object while active, and the callbacks run on it (outside every lock but the processing
//   object's);
// - caller threads: the settings, StartAudio, StopAudio, GetData, ClearBuffer.
// Locks, in this order: `_startStopMutex` (the worker's std::thread object) -> `_activeMutex`
// (the active state as seen by CopyFrame) -> `_ifRingMutex` (the slots, queues, counters);
// `_outputRingMutex` (the output ring) and `_hwMutex` are leaves. `_active`, `_processExited`,
// the settings and the callbacks are atomics.
class AudioConsumer : public Consumer {
public:
    static constexpr int kIfRingFrames = 800;
    static constexpr std::int64_t kIfRingSamples = std::int64_t{kIfRingFrames} * kSamplesPerFrame;  // 6,542,400
    static constexpr std::int64_t kOutputRingSamples = 16384;
    static constexpr double kMaxFrequencyOffset = 2e7;
    static constexpr std::int64_t kProcessingBlock = AudioProcessing::kInputBlock;
    static constexpr int kBlockSlots = static_cast<int>(kIfRingSamples / kProcessingBlock);  // 14

    using DataCallback = void (*)(short*, unsigned short);
    using DebugCallback = void (*)(unsigned long, unsigned long);

    explicit AudioConsumer(cConsumerCore& core);
    ~AudioConsumer() override;
    AudioConsumer(const AudioConsumer&) = delete;
    AudioConsumer& operator=(const AudioConsumer&) = delete;

    // ---- settings ----
    void SetMode(AudioDemodMode mode) { _mode.store(mode); }
    AudioDemodMode GetMode() const { return _mode.load(); }
    void SetMute(bool mute) { _mute.store(mute); }
    bool GetMute() const { return _mute.load(); }
    // 302 "Parameter Error" (offset kept) beyond +-20 MHz or not finite.
    ReturnStatus SetFrequencyOffset(double hz);
    double GetFrequencyOffset() const { return _frequencyOffset.load(); }
    void RegisterDataCallback(DataCallback callback) { _dataCallback.store(callback); }
    void RegisterDebugCallback(DebugCallback callback) { _debugCallback.store(callback); }
    void SetHwParameters(double centreFrequency, double digitalIFFrequency, double bandwidth, double adcSampleRate);
    struct HwParameters {
        double centreFrequency, digitalIFFrequency, bandwidth, adcSampleRate;
    };
    HwParameters GetHwParameters() const;

    // ---- start, stop, data ----
    // Ignored while active (or with a null processing object, which must outlive the start).
    void StartAudio(AudioProcessing* processing);
    // Ignored when not active; returns once the worker has left.
    void StopAudio();
    bool GetAudioEnabled();
    // Copies up to n samples out of the output ring; returns how many (0 for a null out).
    unsigned short GetData(short* out, unsigned short n);

    // ---- Consumer ----
    void CopyFrame(std::uint8_t* frame) override;
    void ClearBuffer(bool force) override;
    bool IsActive() override { return _active.load(); }

    // Counters of the current start (debug output, tests).
    std::uint64_t FramesAccepted();
    std::uint64_t FrameCounterGaps();
    // Samples gathered and not yet taken by the worker (full blocks waiting and the part-filled one).
    std::int64_t IfSamplesBuffered();
    // Whole blocks dropped because the worker was behind.
    std::uint64_t BlocksDropped();
    bool WorkerExited() const { return _processExited.load(); }

private:
    void AllocateRings();
    void processAudio();
    void PrepareProcessing();
    void ProcessBlock(std::int16_t* block, bool followsGap, std::uint64_t accepted, std::uint64_t gaps);
    // Under _ifRingMutex: a slot to fill (dropping the oldest waiting block when none is free),
    // and the slot queues emptied.
    int TakeSlotLocked();
    void ResetSlotsLocked();
    std::int16_t* Slot(int slot) { return _slots.get() + static_cast<std::ptrdiff_t>(slot) * kProcessingBlock; }

    AudioProcessing* _audioProcessing = nullptr;
    AudioPlay _player;
    std::thread _processThread;
    std::mutex _startStopMutex;
    std::mutex _activeMutex;
    std::mutex _ifRingMutex;
    std::mutex _outputRingMutex;
    std::condition_variable _ifRingChanged;  // with _ifRingMutex
    std::atomic<bool> _active{false};
    std::unique_ptr<std::int16_t[]> _slots;  // kBlockSlots blocks; made once, with the output ring
    std::unique_ptr<CircularBuffer<std::int16_t>> _outputRing;
    std::unique_ptr<std::int16_t[]> _outputBlock;  // the worker's
    int _outputCount = 0;                           // the worker's
    // guarded by _ifRingMutex
    int _filling = -1;           // the slot being filled, or none
    std::int64_t _fillCount = 0; // samples in it
    std::array<int, kBlockSlots> _ready{};  // full blocks, oldest at _readyHead
    int _readyHead = 0;
    int _readyCount = 0;
    std::array<int, kBlockSlots> _free{};
    int _freeCount = 0;
    std::array<bool, kBlockSlots> _followsGap{};  // per slot: input was lost just before it
    bool _gapBeforeNext = false;                   // for the next slot taken
    int _workerSlot = -1;                          // the slot the worker works on, outside the queues
    std::uint64_t _blocksDropped = 0;
    std::uint64_t _framesAccepted = 0;
    std::uint64_t _frameCounterGaps = 0;
    std::uint32_t _lastFrameCounter = 0;
    std::atomic<DataCallback> _dataCallback{nullptr};
    std::atomic<DebugCallback> _debugCallback{nullptr};
    std::atomic<AudioDemodMode> _mode{0};
    std::atomic<bool> _mute{false};
    std::atomic<double> _frequencyOffset{0.0};
    mutable std::mutex _hwMutex;  // leaf: the hardware parameters
    HwParameters _hw{0.0, 0.0, 0.0, 112e6};
    std::atomic<bool> _processExited{true};
};

}  // namespace OXV_API
