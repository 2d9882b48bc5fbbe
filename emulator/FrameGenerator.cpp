/*
 * Produces the instrument's sample frames: 16-bit samples mixed from tones and noise, and a footer
 * with flags, event positions, counter and time stamp. NextFrame synthesizes from the current
 * scene or an earlier one passed in, fills the footer, then advances the counter by one and the
 * time stamp by a frame of samples. As the time stamp counts samples, tone phases and event
 * positions follow from absolute device time and stay continuous from frame to frame. Synthesize
 * shares the mixing buffer and noise state with NextFrame, and nothing here locks.
 */
#include "emulator/FrameGenerator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "emulator/Protocol.h"

namespace oxv_emu {
namespace {

static_assert(std::endian::native == std::endian::little, "frames are built in memory order");

// Must stay a power of two, because the noise lookup wraps its index with a bit mask.
constexpr std::size_t kNoiseTableSize = 1u << 16;
constexpr std::size_t kAnchorSpacing = 8192;  // exact phase recomputed this often

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Device times of the events of a periodic series (and a list) inside [from, from + span),
// appended in increasing order to `out`.
void EventsIn(std::uint64_t from, std::uint64_t span, const std::vector<std::uint64_t>& list,
              std::uint64_t period, std::uint64_t offset, std::vector<std::uint64_t>& out) {
    for (std::uint64_t t : list) {
        if (t >= from && t < from + span) out.push_back(t);
    }
    if (period != 0) {
        std::uint64_t t = offset;
        // Rounds up to the first event at or after `from`: with offset 100, period 1000 and from
        // 2050, two periods are added and t starts at 2100.
        if (from > offset) {
            t = offset + (from - offset + period - 1) / period * period;
        }
        for (; t < from + span; t += period) out.push_back(t);
    }
    // Sorts the whole of `out`, so the caller passes it empty; the list itself may be in any
    // order.
    std::sort(out.begin(), out.end());
}

}  // namespace

FrameGenerator::FrameGenerator(Scene scene, std::uint64_t firstTimestamp, std::uint32_t firstCounter)
    : _scene(std::move(scene)), _timestamp(firstTimestamp), _counter(firstCounter) {
    BuildNoiseTable();
}

void FrameGenerator::SetScene(Scene scene) {
    // Compared before the move overwrites the old scene. With an unchanged seed the table and
    // noise state carry on instead of starting over.
    const bool reseed = scene.noiseSeed != _scene.noiseSeed;
    _scene = std::move(scene);
    if (reseed) BuildNoiseTable();
}

void FrameGenerator::BuildNoiseTable() {
    std::mt19937_64 rng(_scene.noiseSeed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    _noise.resize(kNoiseTableSize);
    for (float& v : _noise) v = normal(rng);
    _noiseState = 0x9E3779B97F4A7C15ull ^ _scene.noiseSeed;
}

bool FrameGenerator::Synthesize(std::uint64_t firstSample, std::int16_t* out, std::size_t count) {
    return SynthesizeFrom(_scene, firstSample, out, count);
}

bool FrameGenerator::SynthesizeFrom(const Scene& scene, std::uint64_t firstSample, std::int16_t* out,
                                    std::size_t count) {
    // A custom source writes the samples itself, so no overrange is reported for it.
    if (scene.custom) {
        scene.custom(firstSample, out, count);
        return false;
    }
    if (scene.tones.empty() && scene.noiseRms <= 0.0) {
        std::fill_n(out, count, std::int16_t{0});
        return false;
    }
    _mix.assign(count, 0.0);
    constexpr std::size_t kLanes = 4;  // independent rotators, so the loop is not one long dependency chain
    for (const Tone& tone : scene.tones) {
        const long double cyclesPerSample =
            (static_cast<long double>(scene.ifCenterHz) + tone.offsetHz) / static_cast<long double>(kSampleRate);
        // Whole cycles between two samples make no difference to their values, so just the
        // fraction is kept: 1.25 cycles per sample turns by a quarter, and -0.25 by three
        // quarters.
        const double step = 2.0 * std::numbers::pi * static_cast<double>(cyclesPerSample - std::floor(cyclesPerSample));
        // Each lane produces every fourth sample, so one rotation covers four steps.
        const double rc = std::cos(kLanes * step), rs = std::sin(kLanes * step);
        // Repeated rotation gathers rounding error; starting afresh at each anchor keeps it from
        // growing over a long block.
        for (std::size_t start = 0; start < count; start += kAnchorSpacing) {
            // exact phase at each anchor, from the absolute device time
            const long double cycles = std::fmod(cyclesPerSample * static_cast<long double>(firstSample + start), 1.0L);
            const double phase = 2.0 * std::numbers::pi * static_cast<double>(cycles) + tone.phaseRad;
            double c[kLanes], s[kLanes];
            for (std::size_t j = 0; j < kLanes; ++j) {
                c[j] = std::cos(phase + static_cast<double>(j) * step);
                s[j] = std::sin(phase + static_cast<double>(j) * step);
            }
            const std::size_t end = std::min(count, start + kAnchorSpacing);
            std::size_t i = start;
            for (; i + kLanes <= end; i += kLanes) {
                for (std::size_t j = 0; j < kLanes; ++j) {
                    _mix[i + j] += tone.amplitude * c[j];
                    const double nc = c[j] * rc - s[j] * rs;
                    s[j] = c[j] * rs + s[j] * rc;
                    c[j] = nc;
                }
            }
            // Up to three samples remain when count is not a multiple of four. The lanes already
            // hold the phases for exactly these, so no further rotation is needed.
            for (std::size_t j = 0; i < end; ++i, ++j) _mix[i] += tone.amplitude * c[j];
        }
    }
    if (scene.noiseRms > 0.0) {
        // xorshift picks where in the table this block starts; cheap enough for real-time pacing
        _noiseState ^= _noiseState << 13;
        _noiseState ^= _noiseState >> 7;
        _noiseState ^= _noiseState << 17;
        const std::size_t start = static_cast<std::size_t>(_noiseState);
        for (std::size_t i = 0; i < count; ++i) {
            // The table is read as a ring, so any start value works and long blocks wrap round.
            _mix[i] += scene.noiseRms * _noise[(start + i) & (kNoiseTableSize - 1)];
        }
    }
    // round half away from zero and clip to int16, written so that it vectorises
    int clipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Amplitude 1.0 is full scale, 32767.
        double v = _mix[i] * 32767.0;
        clipped |= (v > 32767.0) | (v < -32768.0);
        // Clamped before the conversion, as an out-of-range double to int is undefined. The half
        // added next cannot leave the range either: 32767.5 truncates to 32767, while 2.5 becomes
        // 3 and -2.5 becomes -3.
        v = std::min(32767.0, std::max(-32768.0, v));
        out[i] = static_cast<std::int16_t>(static_cast<int>(v + std::copysign(0.5, v)));
    }
    return clipped != 0;
}

void FrameGenerator::NextFrame(std::uint8_t* out, std::uint16_t descriptorId, std::uint16_t extraFlags,
                               const Scene* earlier) {
    const Scene& scene = earlier != nullptr ? *earlier : _scene;
    std::int16_t samples[kSamplesPerFrame];
    std::uint16_t flags = extraFlags;
    if (SynthesizeFrom(scene, _timestamp, samples, kSamplesPerFrame)) {
        flags |= kFlagOverrange;
    }
    std::memcpy(out, samples, sizeof samples);

    std::uint8_t* footer = out + kFooterOffset;
    // Index fields without an event thus read zero; the flags tell whether an index is valid.
    std::memset(footer, 0, kFooterBytes);
    std::vector<std::uint64_t> events;
    EventsIn(_timestamp, kSamplesPerFrame, scene.triggerTimes, scene.triggerPeriod, scene.triggerOffset, events);
    if (!events.empty()) {
        flags |= kFlagTrigger1;
        // Positions are relative to the frame's first sample. The footer takes the two earliest
        // triggers, and further ones in the same frame are not reported.
        Put16(footer + kFtTrigger1Index, static_cast<std::uint16_t>(events[0] - _timestamp));
        if (events.size() > 1) {
            flags |= kFlagTrigger2;
            Put16(footer + kFtTrigger2Index, static_cast<std::uint16_t>(events[1] - _timestamp));
        }
    }
    // EventsIn appends, so leftover triggers would otherwise pass for time sync events.
    events.clear();
    EventsIn(_timestamp, kSamplesPerFrame, {}, scene.ppsPeriod, scene.ppsOffset, events);
    if (!events.empty()) {
        flags |= kFlagTimeSync;
        Put16(footer + kFtTimeSyncIndex, static_cast<std::uint16_t>(events[0] - _timestamp));
    }
    if (!_eventText.empty()) {
        flags |= kFlagEventData;
        // One character travels per frame. The cast to an unsigned byte keeps a negative char from
        // filling the upper byte with ones.
        Put16(footer + kFtEventData, static_cast<std::uint8_t>(_eventText.front()));
        _eventText.pop_front();
    }
    Put16(footer + kFtDescriptorId, descriptorId);
    Put32(footer + kFtFrameCounter, _counter);
    Put16(footer + kFtFlags, flags);
    Put64(footer + kFtTimestamp, _timestamp);
    ++_counter;
    _timestamp += kSamplesPerFrame;
}

void FrameGenerator::Skip(std::uint64_t frames) {
    // The counter wraps at 32 bits, so 0xFFFFFFFF plus 2 frames gives 1, while the time stamp
    // moves on by the same frames in 64 bits.
    _counter = static_cast<std::uint32_t>(_counter + frames);
    _timestamp += frames * kSamplesPerFrame;
}

void FrameGenerator::QueueEventText(const std::string& text) { _eventText.insert(_eventText.end(), text.begin(), text.end()); }

}  // namespace oxv_emu
