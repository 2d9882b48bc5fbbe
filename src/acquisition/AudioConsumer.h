#pragma once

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
// frequency offset, callbacks, hardware parameters), gathers IF samples into a ring of 800
// frames while audio is enabled and offers demodulated samples from an output ring of 16384
// samples. It takes every frame, whatever its descriptor id.
//
// On this platform the chain from the IF ring through AudioProcessing to the output ring is not
// connected: nothing drains the IF ring or fills the output ring, so GetData returns 0 and the
// data callback is never called. Flow control still works as specified: after a start the ring
// takes 799 frames, the next one sets the data-ready flag (delivery stops), and the worker
// clears the flag only once the ring holds fewer than 6,534,222 samples again.
//
// Lifecycle: inactive --StartAudio--> active (worker running, frames gathered) --StopAudio-->
// inactive. The destructor stops audio and joins the worker.
//
// Threads:
// - producer thread: CopyFrame, under `_activeMutex` then `_ifRingMutex`;
// - the worker (processAudio): releases the flow control; it sleeps on `_ifRingChanged` until
//   the flag is set and the ring has room, or audio stops;
// - caller threads: the settings, StartAudio, StopAudio, GetData, ClearBuffer.
// Locks, in this order: `_startStopMutex` (the worker's std::thread object) -> `_activeMutex`
// (the active state as seen by CopyFrame) -> `_ifRingMutex` (the IF ring, the counters);
// `_outputRingMutex` (the output ring) is a leaf. `_active`, `_processExited`, the settings
// and the callbacks are atomics.
class AudioConsumer : public Consumer {
public:
    static constexpr int kIfRingFrames = 800;
    static constexpr std::int64_t kIfRingSamples = std::int64_t{kIfRingFrames} * kSamplesPerFrame;  // 6,542,400
    static constexpr std::int64_t kOutputRingSamples = 16384;
    static constexpr std::size_t kWorkAreaBytes = 13'084'800;
    static constexpr double kMaxFrequencyOffset = 2e7;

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
    std::int64_t IfSamplesBuffered();
    bool WorkerExited() const { return _processExited.load(); }

private:
    void AllocateRings();
    void processAudio();

    AudioProcessing* _audioProcessing = nullptr;
    AudioPlay _player;
    std::thread _processThread;
    std::mutex _startStopMutex;
    std::mutex _activeMutex;
    std::mutex _ifRingMutex;
    std::mutex _outputRingMutex;
    std::condition_variable _ifRingChanged;  // with _ifRingMutex
    std::atomic<bool> _active{false};
    std::unique_ptr<CircularBuffer<std::int16_t>> _ifRing;
    std::unique_ptr<CircularBuffer<std::int16_t>> _outputRing;
    std::unique_ptr<std::uint8_t[]> _workArea;
    std::unique_ptr<std::int16_t[]> _outputBlock;
    int _outputCount = 0;
    // guarded by _ifRingMutex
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
