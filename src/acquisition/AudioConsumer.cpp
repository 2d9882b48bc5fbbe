#include "acquisition/AudioConsumer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/HostCallback.h"
#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"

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
        if (!_slots) {
            _slots = std::make_unique_for_overwrite<std::int16_t[]>(static_cast<std::size_t>(kBlockSlots) *
                                                                    static_cast<std::size_t>(kProcessingBlock));
            ResetSlotsLocked();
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
    // Set the processing up before gathering starts: after a stop it builds its mixing tables
    // afresh, which takes tens of milliseconds, and delivery must not be held that long.
    _audioProcessing = processing;
    PrepareProcessing();
    _audioProcessing->Start();
    _player.Start();
    {
        // active, emptied and held in one step, so no frame of before is counted in this start
        std::lock_guard active(_activeMutex);
        std::lock_guard ring(_ifRingMutex);
        ResetSlotsLocked();
        _gapBeforeNext = false;
        _blocksDropped = 0;
        _framesAccepted = 0;
        _frameCounterGaps = 0;
        _lastFrameCounter = 0;
        // delivery stays held until the worker has looked at the ring
        SetOutDataReady(true);
        _active.store(true);
    }
    SetDataFramesRequested(kIfRingFrames);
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
    wait::Join(_processThread);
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
        if (_slots) {
            ResetSlotsLocked();
            // what comes next no longer follows on from what the worker had
            if (_framesAccepted > 0) _gapBeforeNext = true;
        }
    }
    _ifRingChanged.notify_all();
}

void AudioConsumer::ResetSlotsLocked() {
    // every slot free but the one the worker is working on: it gives that one back itself
    _freeCount = 0;
    for (int slot = 0; slot < kBlockSlots; ++slot) {
        if (slot != _workerSlot) _free[static_cast<std::size_t>(_freeCount++)] = slot;
    }
    _readyHead = 0;
    _readyCount = 0;
    _filling = -1;
    _fillCount = 0;
}

int AudioConsumer::TakeSlotLocked() {
    int slot;
    if (_freeCount > 0) {
        slot = _free[static_cast<std::size_t>(--_freeCount)];
    } else {
        // the worker is behind: drop the oldest waiting block; the one after it no longer
        // follows on from what the worker had
        slot = _ready[static_cast<std::size_t>(_readyHead)];
        _readyHead = (_readyHead + 1) % kBlockSlots;
        --_readyCount;
        ++_blocksDropped;
        if (_readyCount > 0) _followsGap[static_cast<std::size_t>(_ready[static_cast<std::size_t>(_readyHead)])] = true;
        else _gapBeforeNext = true;
    }
    _followsGap[static_cast<std::size_t>(slot)] = _gapBeforeNext;
    _gapBeforeNext = false;
    return slot;
}

void AudioConsumer::CopyFrame(std::uint8_t* frame) {
    std::lock_guard active(_activeMutex);
    if (!_active.load()) return;
    std::lock_guard ring(_ifRingMutex);
    // The producer tests the hold before the call, outside this lock: a frame it let through
    // just before the start set the hold must not be counted, or the frames held back after it
    // would look like a counter jump.
    if (!_slots || DataReady()) return;
    ++_framesAccepted;
    const std::uint32_t counter = Footer::FrameCounter(frame);
    if (_lastFrameCounter != 0 && counter > _lastFrameCounter + 1) {
        _frameCounterGaps += counter - _lastFrameCounter;
        // frames were lost before this one: the part-filled block goes, the next starts here
        _fillCount = 0;
        if (_filling >= 0) _followsGap[static_cast<std::size_t>(_filling)] = true;
        else _gapBeforeNext = true;
    }
    _lastFrameCounter = counter;
    // the samples are little-endian words at byte 0
    const std::uint8_t* src = frame;
    std::int64_t left = kSamplesPerFrame;
    bool blockDone = false;
    while (left > 0) {
        if (_filling < 0) {
            _filling = TakeSlotLocked();
            _fillCount = 0;
        }
        const std::int64_t n = std::min(left, kProcessingBlock - _fillCount);
        std::memcpy(Slot(_filling) + _fillCount, src, static_cast<std::size_t>(n) * sizeof(std::int16_t));
        _fillCount += n;
        src += n * static_cast<std::int64_t>(sizeof(std::int16_t));
        left -= n;
        if (_fillCount == kProcessingBlock) {
            _ready[static_cast<std::size_t>((_readyHead + _readyCount) % kBlockSlots)] = _filling;
            ++_readyCount;
            _filling = -1;
            _fillCount = 0;
            blockDone = true;
        }
    }
    if (blockDone) _ifRingChanged.notify_one();
}

void AudioConsumer::PrepareProcessing() {
    const HwParameters hw = GetHwParameters();
    int outputSamples = 0;
    // the processing object restarts nothing while mode and frequency stay the same
    _audioProcessing->Prepare(_mode.load(), hw.bandwidth, hw.adcSampleRate,
                              hw.digitalIFFrequency + _frequencyOffset.load(), outputSamples);
}

void AudioConsumer::processAudio() {
    std::unique_lock ring(_ifRingMutex);
    while (_active.load()) {
        _ifRingChanged.wait(ring, [&] { return !_active.load() || DataReady() || _readyCount > 0; });
        if (!_active.load()) break;
        if (DataReady()) SetOutDataReady(false);  // the start's hold: delivery begins
        if (_readyCount == 0) continue;
        const int slot = _ready[static_cast<std::size_t>(_readyHead)];
        _readyHead = (_readyHead + 1) % kBlockSlots;
        --_readyCount;
        const bool followsGap = _followsGap[static_cast<std::size_t>(slot)];
        const std::uint64_t accepted = _framesAccepted;
        const std::uint64_t gaps = _frameCounterGaps;
        _workerSlot = slot;
        ring.unlock();
        ProcessBlock(Slot(slot), followsGap, accepted, gaps);
        ring.lock();
        _workerSlot = -1;
        _free[static_cast<std::size_t>(_freeCount++)] = slot;
    }
    ring.unlock();
    _processExited.store(true);
}

void AudioConsumer::ProcessBlock(std::int16_t* block, bool followsGap, std::uint64_t accepted, std::uint64_t gaps) {
    PrepareProcessing();  // follows a mode, offset or tuning change
    _audioProcessing->Apply(block, static_cast<int>(kProcessingBlock), followsGap);
    int count = static_cast<int>(kOutputRingSamples);
    _audioProcessing->GetOutputData(_outputBlock.get(), count);
    _outputCount = count;
    if (_outputCount > 0) {
        {
            std::lock_guard out(_outputRingMutex);
            // a caller that does not read loses the newest block, not the ring's order
            if (_outputRing->Free() >= _outputCount) _outputRing->Add(_outputBlock.get(), _outputCount);
        }
        if (!_mute.load()) _player.Input(_outputBlock.get(), static_cast<unsigned short>(_outputCount));
        if (DataCallback callback = _dataCallback.load()) {
            CallHostCallback(callback, _outputBlock.get(), static_cast<unsigned short>(_outputCount));
        }
    }
    if (DebugCallback callback = _debugCallback.load()) {
        CallHostCallback(callback, static_cast<unsigned long>(accepted), static_cast<unsigned long>(gaps));
    }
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
    return std::int64_t{_readyCount} * kProcessingBlock + _fillCount;
}

std::uint64_t AudioConsumer::BlocksDropped() {
    std::lock_guard ring(_ifRingMutex);
    return _blocksDropped;
}

}  // namespace OXV_API
