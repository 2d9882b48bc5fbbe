// The IQ-block consumer's second record source: the in-process IQ stream, read through its
// client functions by a thread of the consumer's own.

#include <algorithm>
#include <chrono>
#include <new>

#include "acquisition/IQConsumer.h"
#include "base/LockDiscipline.h"

namespace OXV_API {

namespace {
constexpr std::uint32_t kStreamFrameCounter = 666;  // a record from the stream has no frames
constexpr int kClientDestination = 0;               // samples go to the caller
constexpr int kFloatPairs = 0;                      // 32-bit float I/Q pairs
}  // namespace

void IQConsumer::SetIQStreamSource(IQStreamSource* source) {
    std::lock_guard readLock(_readMutex);
    std::lock_guard lock(_iqStreamMutex);
    if (source == _iqStream) return;
    StopStreamLocked();
    _iqStream = source;
}

void IQConsumer::StopStreamLocked() {
    if (_iqStreamRunning && _iqStream != nullptr) _iqStream->Stop();
    _iqStreamRunning = false;
}

void IQConsumer::IQStreamEnable(bool enable) {
    _iqStreamMode = enable;
    if (enable) {
        if (!_iqStreamThreadRunning.exchange(true)) {
            wait::Join(_iqStreamThread);
            _iqStreamThread = std::thread([this] { IQStreamThreadFunction(); });
        }
        return;
    }
    if (_iqStreamThreadRunning.load()) {
        IQStreamStop();
        _iqStreamThreadRunning = false;
        wait::Join(_iqStreamThread);
    }
}

bool IQConsumer::IQStreamStart(int length) {
    std::lock_guard readLock(_readMutex);
    std::lock_guard lock(_iqStreamMutex);
    StopStreamLocked();
    // Triggered records need the frames' trigger flags, which the stream does not carry: in
    // triggered mode the record comes from the frames.
    if (!_iqStreamMode.load() || length <= 0 || _iqStream == nullptr || _triggerMode.load()) {
        _iqStreamBuffer = {};
        return false;
    }
    double bandwidth = 0.0;
    double sampleRate = 0.0;
    int blockSize = 0;
    if (_iqStream->GetAcqParameters(&bandwidth, &sampleRate) != Status::kOk || !(sampleRate > 0.0)) return false;
    _iqStream->SetOutputConfiguration(kClientDestination, kFloatPairs);
    _iqStream->SetIQDataBufferSize(1);
    if (_iqStream->GetIQDataBufferSize(&blockSize) != Status::kOk || blockSize <= 0) return false;
    _iqStreamBandwidth = bandwidth;
    _iqStreamSampleRate = sampleRate;
    const std::int64_t blocks = (static_cast<std::int64_t>(length) + blockSize - 1) / blockSize;
    // one block of room beyond the record: a short block leaves the fill off the block grid
    const std::size_t capacity = static_cast<std::size_t>((blocks + 1) * blockSize);
    try {
        if (_iqStreamBuffer.size() != capacity) {
            _iqStreamBuffer = {};
            _iqStreamBuffer.resize(capacity);
        }
    } catch (const std::bad_alloc&) {
        _iqStreamBuffer = {};
        return false;
    }
    _iqStream->SetClientOutputLength(
        static_cast<int>((static_cast<double>(length) + 2.0 * blockSize) / sampleRate * 1000.0 + 0.99));
    {
        std::lock_guard frameLock(_frameBufferMutex);
        _recordFlags = 0;
        _firstFrameCounter = kStreamFrameCounter;
        _firstTimestamp = 0;
        _recordDescriptorId.reset();  // the stream converts its blocks itself
        _recordStartOffset = 0;
        _trigger1SampleIndex = -1;
        _trigger2SampleIndex = -1;
        _timeSyncSampleIndex = -1;
        _startTriggerSampleIndex = -1;
        _iqLength = length;
        _decimationFactor = static_cast<double>(static_cast<std::int64_t>(112e6 / sampleRate + 0.1));
    }
    _iqStreamFill = 0;
    _iqStreamBlockCount = -1;
    _iqStreamRunning = true;
    _iqStream->Start();
    SetOutDataReady(false);
    return true;
}

void IQConsumer::IQStreamThreadFunction() {
    while (_iqStreamThreadRunning.load()) {
        if (DataReady()) {
            wait::Sleep(std::chrono::milliseconds(1));
            continue;
        }
        bool idle = true;
        {
            std::lock_guard lock(_iqStreamMutex);
            if (_iqStreamRunning && _iqStream != nullptr && !_iqStreamBuffer.empty()) {
                const std::int64_t room = static_cast<std::int64_t>(_iqStreamBuffer.size()) - _iqStreamFill;
                int samples = 0;
                IQStreamSource::BlockInfo info;
                if (room > 0) _iqStream->GetIQData(_iqStreamBuffer.data() + _iqStreamFill, &samples, &info);
                // a count beyond the room left is a broken source: never trust it
                if (samples > 0 && samples <= room) {
                    idle = false;
                    if (++_iqStreamBlockCount == 0) {
                        _iqStream->ClearAcqStatus();  // the first block after a start is not used
                    } else {
                        std::int64_t iqLength = 0;
                        {
                            std::lock_guard frameLock(_frameBufferMutex);
                            if (_iqStreamFill == 0) {
                                _firstTimestamp = info.timestamp;
                                _trigger1SampleIndex = static_cast<std::int64_t>(
                                    static_cast<double>(_iqLength) * _decimationFactor * _triggerPositionPercent / 100.0 +
                                    0.5);
                                _recordFlags = 0;
                            }
                            if (info.acqStatus & 0x1u) _recordFlags |= FooterFlag::kAdcOverrange;
                            // a gap, dropped output blocks, or a block the stream flags (frames
                            // flagged by the instrument, a settings change in the record)
                            if (info.acqStatus & (0x2u | 0x20u | 0x8000u)) _recordFlags |= FooterFlag::kDiscontinuity;
                            iqLength = _iqLength;
                        }
                        _iqStreamFill += samples;
                        if (_iqStreamFill >= iqLength) {
                            _iqStream->Stop();
                            _iqStreamRunning = false;
                            SetOutDataReady(true);
                        }
                    }
                }
            }
        }
        if (idle) wait::Sleep(std::chrono::milliseconds(1));
    }
}

}  // namespace OXV_API
