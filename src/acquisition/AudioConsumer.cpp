#include "acquisition/AudioConsumer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/StatusCodes.h"

namespace OXV_API {

AudioConsumer::AudioConsumer(cConsumerCore& core) : Consumer(core) {
    if (_core.allocateBuffersAtConstruction.load()) {
        AllocateRings();
    }
}

AudioConsumer::~AudioConsumer() {
    StopAudio();
    _dataCallback.store(nullptr);
    _debugCallback.store(nullptr);
}

void AudioConsumer::AllocateRings() {
    {
        std::lock_guard lock(_ifRingMutex);
        if (!_ifRing) {
            _ifRing = std::make_unique<CircularBuffer<std::int16_t>>(kIfRingSamples);
            _workArea = std::make_unique_for_overwrite<std::uint8_t[]>(kWorkAreaBytes);
        }
    }
    std::lock_guard lock(_outputRingMutex);
    if (!_outputRing) {
        _outputRing = std::make_unique<CircularBuffer<std::int16_t>>(kOutputRingSamples);
        _outputBlock = std::make_unique<std::int16_t[]>(kOutputRingSamples);
    }
}

ReturnStatus AudioConsumer::SetFrequencyOffset(double hz) {
    if (!std::isfinite(hz) || std::fabs(hz) > kMaxFrequencyOffset) {
        return Status::kParameterError;
    }
    _frequencyOffset.store(hz);
    return Status::kOk;
}

void AudioConsumer::SetHwParameters(double centreFrequency, double digitalIFFrequency, double bandwidth,
                                    double adcSampleRate) {
    std::lock_guard lock(_hwMutex);
    _hw = HwParameters{centreFrequency, digitalIFFrequency, bandwidth, adcSampleRate};
}

AudioConsumer::HwParameters AudioConsumer::GetHwParameters() const {
    std::lock_guard lock(_hwMutex);
    return _hw;
}

void AudioConsumer::StartAudio(AudioProcessing* processing) {
    std::lock_guard startStop(_startStopMutex);
    if (_active.load() || processing == nullptr) return;
    AllocateRings();
    {
        std::lock_guard active(_activeMutex);
        _active.store(true);
    }
    {
        std::lock_guard ring(_ifRingMutex);
        _ifRing->Clear();
        _framesAccepted = 0;
        _frameCounterGaps = 0;
        _lastFrameCounter = 0;
        // delivery stays held until the worker has looked at the ring
        SetOutDataReady(true);
    }
    SetDataFramesRequested(kIfRingFrames);
    _audioProcessing = processing;
    _audioProcessing->Start();
    _player.Start();
    _processExited.store(false);
    _processThread = std::thread([this] { processAudio(); });
}

void AudioConsumer::StopAudio() {
    std::lock_guard startStop(_startStopMutex);
    if (!_active.load()) return;
    {
        std::lock_guard active(_activeMutex);
        _active.store(false);
    }
    {
        std::lock_guard ring(_ifRingMutex);  // the worker sees the flag before it waits again
    }
    _ifRingChanged.notify_all();
    if (_processThread.joinable()) _processThread.join();
    if (_audioProcessing != nullptr) _audioProcessing->Stop();
    _player.Stop();
}

bool AudioConsumer::GetAudioEnabled() {
    std::lock_guard active(_activeMutex);
    return _active.load();
}

unsigned short AudioConsumer::GetData(short* out, unsigned short n) {
    if (out == nullptr || n == 0) return 0;
    std::lock_guard lock(_outputRingMutex);
    if (!_outputRing) return 0;
    const auto count = static_cast<unsigned short>(std::min<std::int64_t>(n, _outputRing->Used()));
    if (count > 0) _outputRing->Take(out, count);
    return count;
}

void AudioConsumer::ClearBuffer(bool) {
    {
        std::lock_guard ring(_ifRingMutex);
        if (_ifRing) _ifRing->Clear();
    }
    _ifRingChanged.notify_all();
}

void AudioConsumer::CopyFrame(std::uint8_t* frame) {
    std::lock_guard active(_activeMutex);
    if (!_active.load()) return;
    std::lock_guard ring(_ifRingMutex);
    if (!_ifRing) return;
    if (_ifRing->Used() < _ifRing->Capacity() - std::int64_t{kFooterOffset}) {
        ++_framesAccepted;
        if (_ifRing->Free() > std::int64_t{kSamplesPerFrame}) {
            std::int16_t samples[kSamplesPerFrame];
            std::memcpy(samples, frame, kFooterOffset);  // little-endian words at byte 0
            _ifRing->Add(samples, kSamplesPerFrame);
        }
        const std::uint32_t counter = Footer::FrameCounter(frame);
        if (_lastFrameCounter != 0 && counter > _lastFrameCounter + 1) {
            _frameCounterGaps += counter - _lastFrameCounter;
        }
        _lastFrameCounter = counter;
        return;
    }
    // full: hold delivery until the worker sees room again (set under the ring lock, so the
    // worker cannot miss it between its check and its wait)
    SetOutDataReady(true);
    _ifRingChanged.notify_one();
}

void AudioConsumer::processAudio() {
    const std::int64_t resumeBelow = kIfRingSamples + 1 - (kSamplesPerFrame + 1);  // 6,534,222
    std::unique_lock ring(_ifRingMutex);
    while (_active.load()) {
        _ifRingChanged.wait(ring, [&] {
            return !_active.load() || (DataReady() && _ifRing->Used() < resumeBelow);
        });
        if (!_active.load()) break;
        SetOutDataReady(false);  // delivery resumes
    }
    ring.unlock();
    _processExited.store(true);
}

std::uint64_t AudioConsumer::FramesAccepted() {
    std::lock_guard ring(_ifRingMutex);
    return _framesAccepted;
}

std::uint64_t AudioConsumer::FrameCounterGaps() {
    std::lock_guard ring(_ifRingMutex);
    return _frameCounterGaps;
}

std::int64_t AudioConsumer::IfSamplesBuffered() {
    std::lock_guard ring(_ifRingMutex);
    return _ifRing ? _ifRing->Used() : 0;
}

}  // namespace OXV_API
