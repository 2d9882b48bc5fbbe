/*
 * Collects the raw frames of one acquisition in a byte ring and turns them into scaled samples.
 * AddRange stores a frame and shows it to the trigger bookkeeping, which decides whether the
 * pre-trigger window still slides or the ring may fill up. Once IsAcquisitionComplete holds,
 * GetSweptSampleData drains the ring, after which TakeRing can hand the storage on. Ring positions
 * and the trigger's count are separate state: the ring may hold more than the trigger counts after
 * a bad frame, so a full ring alone does not mean a complete record.
 */
#include "measurements/swept/SweptAcquisition.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "acquisition/DataFrame.h"

namespace OXV_API {

namespace {
constexpr std::uint64_t kFrame = kDataFrameBytes;
}

SweptAcquisition::SweptAcquisition(std::uint32_t numFrames, std::uint32_t frameId, SweptAcquisitionConfig&& config,
                                   std::unique_ptr<std::uint8_t[]> spare, std::uint64_t spareBytes)
    : _frameDescriptor(frameId, std::move(config)),
      _sweptTrigger(_frameDescriptor.GetAcquisitionConfig().triggerEnabled,
                    _frameDescriptor.GetAcquisitionConfig().preTriggerLength,
                    static_cast<std::uint32_t>(std::max(0, _frameDescriptor.GetAcquisitionConfig().offset))),
      _capacity(static_cast<std::uint64_t>(numFrames) * kFrame + 1),
      _bufferBytes(_capacity) {
    // A larger spare ring is used only up to _capacity, because positions wrap there and not at
    // _bufferBytes. The true size is still kept, so that the next taker can use all of it.
    if (spare && spareBytes >= _capacity) {
        _frameBuffer = std::move(spare);
        _bufferBytes = spareBytes;
    } else {
        // never read before the frames write it: not cleared
        _frameBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(_capacity));
    }
}

std::unique_ptr<std::uint8_t[]> SweptAcquisition::TakeRing(std::uint64_t& bytes) {
    DeleteBuffer();
    bytes = _frameBuffer ? _bufferBytes : 0;
    // With a capacity of 1 the maximum size is 0, so AddRange turns down a frame before it touches
    // the storage that has been moved away.
    _capacity = 1;  // holds no frame from now on
    return std::move(_frameBuffer);
}

// Callers check that a whole frame is held first: the sizes are unsigned, and a smaller _size
// would wrap to a huge value.
void SweptAcquisition::DropOldestFrame() {
    _read = (_read + kFrame) % _capacity;
    _size -= kFrame;
}

void SweptAcquisition::ReadFrame(std::uint8_t* out) {
    const std::uint64_t n = std::min<std::uint64_t>(kFrame, _size);
    // The one extra byte of capacity makes frames straddle the end after a wrap. In a one-frame
    // ring of 16385 bytes the second frame starts at 16384, so one byte is copied from there and
    // 16383 from the front.
    const std::uint64_t first = std::min<std::uint64_t>(n, _capacity - _read);
    std::memcpy(out, _frameBuffer.get() + _read, first);
    std::memcpy(out + first, _frameBuffer.get(), n - first);
    if (n < kFrame) std::memset(out + n, 0, kFrame - n);
    _read = (_read + n) % _capacity;
    _size -= n;
}

bool SweptAcquisition::AddRange(const std::uint8_t* bytes, std::uint64_t length) {
    const std::uint64_t maxSize = GetFrameBufferMaxSize();
    // The trigger's count is tested apart from _size: a run that already fills the acquisition
    // takes no further frame, whereas a ring full of older frames can still make room.
    if (_sweptTrigger.GetNumBytesCaptured() + length > maxSize) return false;
    bool result = true;
    if (_size + length > maxSize) {
        // After a bad frame the trigger counts afresh while older frames are still held: each
        // new frame pushes the oldest one out, which realigns the ring with the clean run.
        if (_size >= kFrame) {
            DropOldestFrame();
        } else {
            result = false;
        }
    }
    if (length > 0 && length < _capacity - _size && length >= kFrame) {
        const std::uint64_t first = std::min<std::uint64_t>(length, _capacity - _write);
        std::memcpy(_frameBuffer.get() + _write, bytes, first);
        std::memcpy(_frameBuffer.get(), bytes + first, length - first);
        _write = (_write + length) % _capacity;
        _size += length;
        _sweptTrigger.AddFrame(bytes);
        if (result && !_sweptTrigger.IsTriggerFound() && _sweptTrigger.IsPreTrigFilled()) {
            // waiting for a trigger: the pre-trigger window slides by one frame
            _sweptTrigger.RemoveFrame();
            if (_size >= kFrame) {
                DropOldestFrame();
            } else {
                result = false;
            }
        }
        return result;
    }
    if (length >= kFrame) _sweptTrigger.AddFrame(bytes);
    return false;
}

// A full count is required besides the trigger, so that the samples after the trigger have arrived
// too.
bool SweptAcquisition::IsAcquisitionComplete() const {
    return _sweptTrigger.IsPreTrigFilled() && _sweptTrigger.IsTriggerFound() &&
           _sweptTrigger.GetNumBytesCaptured() == GetFrameBufferMaxSize();
}

// Empties the ring and the trigger's count but keeps the storage, so the same acquisition can fill
// again from the start.
bool SweptAcquisition::DeleteBuffer() {
    _read = 0;
    _write = 0;
    _size = 0;
    _sweptTrigger.ClearFrames();
    return true;
}

void SweptAcquisition::GetRecentSweptSampleStatus(std::uint16_t& status) const {
    status = 0;
    const std::uint64_t frames = (_size + kFrame - 1) / kFrame;
    for (std::uint64_t f = 0; f < frames; ++f) {
        // The footer's flags word of frame f, wherever the ring wraps it.
        std::array<std::uint8_t, 2> word{};
        for (std::size_t b = 0; b < 2; ++b) {
            // Each byte is wrapped by itself, since the two bytes of the word can lie on either
            // side of the ring's end.
            const std::uint64_t at = (_read + f * kFrame + Footer::kFlags + b) % _capacity;
            word[b] = _frameBuffer[at];
        }
        status = static_cast<std::uint16_t>(status | word[0] | (word[1] << 8));
    }
}

bool SweptAcquisition::GetSweptSampleData(SweptSampleData& out, double scale, std::uint64_t* firstFrameTimeStamp) {
    const SweptAcquisitionConfig& config = Config();
    const std::uint64_t numSamples = static_cast<std::uint64_t>(std::max(0, config.NumSamplesFromOffset));
    // The configured offset is the start only for a record without a trigger. With a trigger at
    // sample 20000 and a pre-trigger length of 5000, extraction starts at 15000 instead.
    std::uint64_t start = static_cast<std::uint64_t>(std::max(0, config.offset));
    const auto trigger1 = _sweptTrigger.GetFirstTrigger1Index();
    const auto trigger2 = _sweptTrigger.GetFirstTrigger2Index();
    const auto timeSync = _sweptTrigger.GetFirstTimeSyncIndex();
    out.firstTrigger1Index = trigger1 ? static_cast<std::uint16_t>(std::min<std::uint32_t>(*trigger1, 0xFFFF)) : 0;
    out.firstTrigger2Index = trigger2 ? static_cast<std::uint16_t>(std::min<std::uint32_t>(*trigger2, 0xFFFF)) : 0;
    out.timeSyncIndex = timeSync ? std::min<std::uint32_t>(*timeSync, 0xFFFF) : 0;
    if (trigger1) {
        // the trigger is never taken before the pre-trigger is buffered, so this cannot wrap
        start = *trigger1 >= _sweptTrigger.GetPreTrigLength() ? *trigger1 - _sweptTrigger.GetPreTrigLength() : 0;
    }
    const std::uint64_t startFrame = start / kSamplesPerFrame;
    const std::uint64_t startInFrame = start - startFrame * kSamplesPerFrame;

    const std::uint64_t framesHeld = (_size + kFrame - 1) / kFrame;
    // Whole frames must cover every requested sample; anything less (an acquisition given up
    // after its retries, a trigger late in the window) is delivered as no data at all.
    const bool covered = numSamples > 0 && _size % kFrame == 0 &&
                         framesHeld * kSamplesPerFrame >= start + numSamples &&
                         numSamples <= static_cast<std::uint64_t>(INT32_MAX);
    out.flags = 0;
    out.sweptSampleData.Resize(covered ? static_cast<DSPL::Int32>(numSamples) : 0);

    std::array<std::uint8_t, kDataFrameBytes> scratch{};
    std::uint64_t stored = 0;
    std::uint32_t previousCounter = 0;
    std::uint64_t previousStamp = 0;
    // Frames before the start, and those of an uncovered record, are read as well: this empties
    // the ring and gathers their flags.
    for (std::uint64_t f = 0; f < framesHeld; ++f) {
        ReadFrame(scratch.data());
        const std::uint8_t* frame = scratch.data();
        const std::uint16_t flags = Footer::Flags(frame);
        const std::uint32_t counter = Footer::FrameCounter(frame);
        const std::uint64_t stamp = Footer::Timestamp(frame);
        out.flags |= flags;
        if (f == 0) {
            // one time-stamp tick per IF sample
            out.startTimeStamp = stamp + static_cast<std::uint64_t>(std::max(0, config.offset));
            out.frameCounter = counter;
            out.triggerTimeStamp = trigger1 ? stamp + *trigger1 : stamp;
            if (firstFrameTimeStamp != nullptr) *firstFrameTimeStamp = stamp;
        } else if (f >= startFrame) {
            // A frame is compared with the one before it, even if that one lies ahead of the
            // start. The counter must rise by one and the stamp by 7178 to 9178 ticks, else
            // samples may be lacking between the two.
            if (counter != previousCounter + 1 || stamp < previousStamp + 7178 || stamp > previousStamp + 9178) {
                out.flags |= FooterFlag::kDiscontinuity;
            }
        }
        previousCounter = counter;
        previousStamp = stamp;
        if (!covered || f < startFrame || stored >= numSamples) continue;
        // A start 100 samples into its frame skips 100 there; later frames are read from 0, and
        // the last is cut to the samples still wanted.
        const std::uint64_t from = f == startFrame ? startInFrame : 0;
        const std::uint64_t n = std::min<std::uint64_t>(kSamplesPerFrame - from, numSamples - stored);
        float* dst = out.sweptSampleData.GetPtr(static_cast<DSPL::Int32>(stored));
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::size_t at = static_cast<std::size_t>(2 * (from + i));
            const auto sample = static_cast<std::int16_t>(frame[at] | (frame[at + 1] << 8));
            dst[i] = static_cast<float>(static_cast<double>(sample) * scale);
        }
        stored += n;
    }
    if (!covered) out.flags |= FooterFlag::kDiscontinuity;
    assert(!covered || stored == numSamples);
    return true;
}

}  // namespace OXV_API
