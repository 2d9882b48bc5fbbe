#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/CircularBuffer.h"
#include "acquisition/Consumer.h"
#include "acquisition/DataFrame.h"
#include "dspl/infra/Vector.h"

namespace DSPL {
class GLQProcessing;
}

namespace OXV_API {

// Feeds the persistence-spectrum engine (DSPL::GLQProcessing) with IF samples. The producer
// appends each accepted frame's samples to a sample ring and its footer to a footer ring; a
// worker thread takes one step's worth of samples at a time (the step interval is the engine's
// block spacing, cut to the ring length), passes the first N_td of them with the time stamp and
// the OR of the footer flags of the frames the step spans to GLQProcessing::Apply, and skips
// the rest of the interval.
//
// Flow control: a frame that does not fit is dropped and the data-ready flag is set, which
// stops delivery (Producer); the worker then empties both rings, clears the flag and starts
// afresh from the next frame delivered.
//
// Lifecycle: inactive --StartGLQ--> active (worker running) --EndGLQ--> inactive. The rings are
// made once (at construction when the consumer core asks for it, else at the first start) and
// kept until destruction. The destructor ends a running worker and joins it.
//
// Threads:
// - producer thread: CopyFrame (and the base class's queries);
// - the worker (processGLQ): the steps; it sleeps on `_wake` while the ring holds less than a
//   step, so an idle or starved worker costs no CPU;
// - caller threads: StartGLQ, EndGLQ, ClearBuffer, GLQFrameReady, GetGLQEnabled, and the
//   queries SamplesBuffered and AwaitingSamples (both take `_mutex`).
// Locks, in this order: `_startStopMutex` (the worker's std::thread object and the processing
// pointer: StartGLQ and EndGLQ hold it for their whole run) -> `_mutex` (both rings,
// `_freshStart`, `_wantedSamples`) -> the engine's own lock (GetSettings, Apply; taken only
// without `_mutex` held). `_active` is atomic; `_leftoverSamples` and the current footer
// belong to the worker.
class GLQConsumer : public Consumer {
public:
    static constexpr int kRingFrames = 2000;
    static constexpr std::int64_t kRingSamples = std::int64_t{kRingFrames} * kSamplesPerFrame;  // 16,356,000
    // The longest step: the ring's capacity less one frame and one slot (16,347,822 samples).
    static constexpr std::int64_t kMaxStepSamples = kRingSamples + 1 - (kSamplesPerFrame + 1);
    // The float nearest 1 / 32767: full-scale samples to +-1.
    static constexpr float kSampleScale = static_cast<float>(1.0 / 32767.0);

    GLQConsumer(cConsumerCore& core, bool simulated);
    ~GLQConsumer() override;
    GLQConsumer(const GLQConsumer&) = delete;
    GLQConsumer& operator=(const GLQConsumer&) = delete;

    // Ignored while active (or with a null engine). Empties the rings, requests frames, stores
    // the engine (not owned: it must outlive the worker) and starts the worker.
    void StartGLQ(DSPL::GLQProcessing* processing);
    // Ends the worker and joins it: true when it was running and has been joined; false when
    // not active, or when called on the worker itself (it cannot join itself; it stops after
    // its current step).
    bool EndGLQ();
    bool GetGLQEnabled() const { return _active.load(); }
    // Whether the engine has a finished frame buffer (false without an engine).
    bool GLQFrameReady();

    // ---- Consumer ----
    void CopyFrame(std::uint8_t* frame) override;
    void ClearBuffer(bool force) override;
    bool IsActive() override { return _active.load(); }

    // Counters since construction (tests and benchmarks): steps handed to the engine and frames
    // dropped because the ring was full.
    std::uint64_t StepCount() const { return _steps.load(); }
    std::uint64_t OverflowCount() const { return _overflows.load(); }
    // Footers the worker took whose frame counter does not follow the previous one's, with no
    // discontinuity flag to explain it (within a run of steps; a fresh start begins anew).
    std::uint64_t FooterCounterBreaks() const { return _footerBreaks.load(); }
    // Samples held by the sample ring.
    std::int64_t SamplesBuffered();
    // Whether the worker sleeps waiting for a step's samples that the ring does not hold yet:
    // every whole step delivered so far has been taken. (What is left may be up to a step; a
    // step follows the engine's measured processing time, so its size depends on the machine.)
    bool AwaitingSamples();

private:
    void AllocateRings();
    void processGLQ();
    // One step of `n` samples of which the first `m` are passed on. Returns false when the
    // worker should go back to waiting (not enough samples, a stop, an overflow to handle).
    bool RunStep(std::int64_t n, std::int32_t m);

    std::mutex _startStopMutex;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;          // CopyFrame -> worker: a step's samples are there
    std::condition_variable _room;          // worker -> CopyFrame (paced replay): room was made
    DSPL::GLQProcessing* _glqProcessing = nullptr;
    std::unique_ptr<CircularBuffer<std::int16_t>> _sampleRing;
    std::unique_ptr<CircularBuffer<DataFrameFooter>> _footerRing;
    std::atomic<bool> _active{false};
    bool _freshStart = true;                // guarded by _mutex: the next step takes its first footer
    std::int64_t _wantedSamples = 0;        // guarded by _mutex: what the waiting worker needs
    std::uint64_t _leftoverSamples = 0;     // worker
    DataFrameFooter _currentFooter{};       // worker: the frame in which the next step begins
    const bool _simulated;
    std::atomic<std::uint64_t> _steps{0};
    std::atomic<std::uint64_t> _overflows{0};
    std::atomic<std::uint64_t> _footerBreaks{0};
    std::atomic<std::thread::id> _workerId{};
    // Worker scratch.
    std::vector<std::int16_t> _raw;
    DSPL::VecReal32 _block;
};

}  // namespace OXV_API
