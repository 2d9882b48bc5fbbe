#include "acquisition/GLQConsumer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/LockDiscipline.h"
#include "dspl/infra/Vector.h"
#include "gpmeas/analysis/GLQProcessing.h"

namespace OXV_API {

namespace {
constexpr double kAdcRate = 112e6;
// An idle worker looks at the engine's settings again this often: a Configure may change the
// block length or spacing while no samples arrive.
constexpr auto kIdleRecheck = std::chrono::milliseconds(10);
// Paced replay: CopyFrame waits for room this many times, this long each.
constexpr int kRoomTurns = 50;
constexpr auto kRoomWait = std::chrono::milliseconds(10);
}  // namespace

GLQConsumer::GLQConsumer(cConsumerCore& core, bool simulated) : Consumer(core), _simulated(simulated) {
    if (_core.allocateBuffersAtConstruction.load()) {
        AllocateRings();
    }
}

GLQConsumer::~GLQConsumer() { EndGLQ(); }

void GLQConsumer::AllocateRings() {
    std::lock_guard lock(_mutex);
    if (!_sampleRing) _sampleRing = std::make_unique<CircularBuffer<std::int16_t>>(kRingSamples);
    if (!_footerRing) _footerRing = std::make_unique<CircularBuffer<DataFrameFooter>>(kRingFrames);
}

void GLQConsumer::StartGLQ(DSPL::GLQProcessing* processing) {
    std::lock_guard startStop(_startStopMutex);
    if (_active.load() || processing == nullptr) return;
    // a worker that ended itself (EndGLQ on the worker) is joined before the next one starts
    wait::Join(_thread);
    AllocateRings();
    ClearBuffer(false);
    SetDataFramesRequested(2);
    SetOutDataReady(false);
    _glqProcessing = processing;
    _active.store(true);
    _thread = std::thread([this] { processGLQ(); });
}

bool GLQConsumer::EndGLQ() {
    if (std::this_thread::get_id() == _workerId.load()) {
        // the worker cannot join itself: it leaves its loop after this step, and the next
        // EndGLQ or StartGLQ from another thread joins it
        _active.store(false);
        return false;
    }
    std::lock_guard startStop(_startStopMutex);
    const bool wasActive = _active.exchange(false);
    {
        std::lock_guard lock(_mutex);  // the worker sees the flag before it waits again
    }
    _wake.notify_all();
    _room.notify_all();
    wait::Join(_thread);
    return wasActive;
}

bool GLQConsumer::GLQFrameReady() {
    std::lock_guard startStop(_startStopMutex);
    return _glqProcessing != nullptr && _glqProcessing->IsFrameBufferAvailable();
}

std::int64_t GLQConsumer::SamplesBuffered() {
    std::lock_guard lock(_mutex);
    return _sampleRing ? _sampleRing->Used() : 0;
}

bool GLQConsumer::AwaitingSamples() {
    std::lock_guard lock(_mutex);
    // the worker sets `_wantedSamples` only for as long as it waits (under this lock)
    return _sampleRing && _wantedSamples > 0 && _sampleRing->Used() < _wantedSamples;
}

void GLQConsumer::ClearBuffer(bool) {
    {
        std::lock_guard lock(_mutex);
        if (_sampleRing) _sampleRing->Clear();
        if (_footerRing) _footerRing->Clear();
        _freshStart = true;
    }
    _room.notify_all();
}

void GLQConsumer::CopyFrame(std::uint8_t* frame) {
    // the live producer keeps delivering after an end (the request stays): nothing to feed
    if (!_active.load() || !ValidateFrameHeader(frame)) return;
    std::int16_t samples[kSamplesPerFrame];
    // the frame's samples are little-endian 16-bit words at byte 0 (the host is little-endian)
    std::memcpy(samples, frame, kFooterOffset);
    std::unique_lock lock(_mutex);
    if (!_sampleRing) return;
    const int mode = _core.dataSourceMode.load();
    if (mode == cConsumerCore::kFileWithSkip || mode == cConsumerCore::kFilePaced) {
        // a recording not replayed in real time waits for the worker instead of losing frames
        for (int turn = 0; turn < kRoomTurns && _sampleRing->Free() < std::int64_t{kSamplesPerFrame} &&
                           !_core.stopRequested.load() && _active.load();
             ++turn) {
            wait::For(_room, lock, kRoomWait, [this] {
                return _sampleRing->Free() >= std::int64_t{kSamplesPerFrame} || _core.stopRequested.load() ||
                       !_active.load();
            });
        }
    }
    if (_sampleRing->Free() >= std::int64_t{kSamplesPerFrame}) {
        _sampleRing->Add(samples, kSamplesPerFrame);
        if (_footerRing->Free() > 0) _footerRing->Add(Footer::Read(frame));
        const bool wake = _wantedSamples > 0 && _sampleRing->Used() >= _wantedSamples;
        lock.unlock();
        if (wake) _wake.notify_one();
        return;
    }
    // Full: drop the frame and hold delivery until the worker has started afresh. The flag is
    // set under the ring lock so that the worker cannot miss it between its check and its wait.
    _overflows.fetch_add(1);
    SetOutDataReady(true);
    lock.unlock();
    _wake.notify_one();
}

void GLQConsumer::processGLQ() {
    _workerId.store(std::this_thread::get_id());
    // stored by StartGLQ before it started this thread
    DSPL::GLQProcessing* processing = _glqProcessing;
    const double ringSeconds = static_cast<double>(kMaxStepSamples) / kAdcRate;
    while (_active.load()) {
        if (DataReady()) {
            // the rings overflowed: discard everything and restart with the next frame
            {
                std::lock_guard lock(_mutex);
                _sampleRing->Clear();
                _footerRing->Clear();
                _freshStart = true;
                SetOutDataReady(false);
            }
            _room.notify_all();
        }
        DSPL::Int32 numTdPts = 0, numFdPts = 0, fftPerFrame = 0, bitmapWidth = 0, bitmapHeight = 0, traceLength = 0;
        DSPL::Real64 fftInterval = 0.0, fftTime = 0.0, actualRbw = 0.0;
        DSPL::GLQProcessing::AcqIntervalTypes intervalType{};
        DSPL::Real32 decay = 0.0f;
        bool spectrumOn = false, sogramOn = false;
        processing->GetSettings(numTdPts, numFdPts, fftPerFrame, fftInterval, fftTime, intervalType, decay, actualRbw,
                                bitmapWidth, bitmapHeight, traceLength, spectrumOn, sogramOn);
        const double interval = _simulated ? fftTime : processing->GetDynamicFFtInterval();
        const double stepSeconds = std::min(ringSeconds, interval);
        if (numTdPts <= 0 || !(stepSeconds > 0.0)) {
            // no plan yet: nothing to feed
            std::unique_lock lock(_mutex);
            wait::For(_wake, lock, kIdleRecheck, [this] { return !_active.load(); });
            continue;
        }
        if (_core.dataSourceMode.load() != cConsumerCore::kLive) {
            SetDataFramesRequested(static_cast<int>(std::ceil(kAdcRate * stepSeconds / kSamplesPerFrame)));
        }
        // A step never takes fewer samples than one block needs, nor more than the ring holds.
        const std::int64_t n = std::clamp(static_cast<std::int64_t>(kAdcRate * stepSeconds), std::int64_t{numTdPts},
                                          kMaxStepSamples);
        RunStep(n, numTdPts);
    }
}

bool GLQConsumer::RunStep(std::int64_t n, std::int32_t m) {
    double timeStamp = 0.0;
    double backlog = 0.0;
    std::uint16_t flags = 0;
    {
        std::unique_lock lock(_mutex);
        _wantedSamples = n;
        wait::For(_wake, lock, kIdleRecheck,
                       [&] { return !_active.load() || DataReady() || _sampleRing->Used() >= n; });
        _wantedSamples = 0;
        if (!_active.load() || DataReady() || _sampleRing->Used() < n) return false;
        if (_freshStart) {
            // the step begins in the oldest frame held
            if (!_footerRing->Take(&_currentFooter, 1)) _currentFooter = DataFrameFooter{};
            _leftoverSamples = 0;
            _freshStart = false;
        }
        timeStamp = static_cast<double>(_currentFooter.timestamp + _leftoverSamples);
        // every frame the step touches counts for its flags: the one it begins in and the k it
        // runs into (the last of which is where the next step begins)
        flags = _currentFooter.flags;
        const std::uint64_t k = (_leftoverSamples + static_cast<std::uint64_t>(n)) / kSamplesPerFrame;
        for (std::uint64_t i = 0; i < k; ++i) {
            DataFrameFooter next;
            if (!_footerRing->Take(&next, 1)) break;
            if (next.frameCounter != _currentFooter.frameCounter + 1 && (next.flags & FooterFlag::kDiscontinuity) == 0) {
                _footerBreaks.fetch_add(1, std::memory_order_relaxed);
            }
            flags = static_cast<std::uint16_t>(flags | next.flags);
            _currentFooter = next;
        }
        _leftoverSamples = (_leftoverSamples + static_cast<std::uint64_t>(n)) % kSamplesPerFrame;
        _raw.resize(static_cast<std::size_t>(m));
        _sampleRing->Take(_raw.data(), m);
        _sampleRing->Skip(n - m);
        backlog = static_cast<double>(_sampleRing->Used()) / kAdcRate;
    }
    _room.notify_all();

    DSPL::VecReal32& block = _block;
    block.Resize(m);
    float* out = block.GetPtr(0);
    for (std::int32_t i = 0; i < m; ++i) out[i] = static_cast<float>(_raw[static_cast<std::size_t>(i)]) * kSampleScale;
    try {
        // false when a Configure changed the block length since the settings were read: the
        // next step reads them again
        _glqProcessing->Apply(block, timeStamp, (flags & FooterFlag::kTrigger1) != 0, flags, backlog);
    } catch (...) {
        // an engine failure costs this block, never the worker (and with it the process)
    }
    _steps.fetch_add(1);
    if (_core.dataSourceMode.load() == cConsumerCore::kFileWithSkip) SignalProcessingComplete();
    return true;
}

}  // namespace OXV_API
