#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "emulator/Scene.h"

namespace oxv_emu {

// Makes the instrument's data frames: 8178 int16 IF samples synthesised from the scene at
// consecutive device times, then the 28-byte footer (descriptor id, frame counter +1 per
// frame, time stamp +8178 per frame, trigger, time-sync and event flags).
// Not thread-safe: the owning device model serialises access.
class FrameGenerator {
public:
    FrameGenerator(Scene scene, std::uint64_t firstTimestamp, std::uint32_t firstCounter);

    void SetScene(Scene scene);
    const Scene& GetScene() const { return _scene; }

    // Writes one 16384-byte frame and advances by one frame. `extraFlags` are OR-ed into the
    // footer flags (lock faults, discontinuity). `earlier` (optional) is a scene that was in
    // force at this frame's time and has since been replaced: the frame is made from it.
    void NextFrame(std::uint8_t* out, std::uint16_t descriptorId, std::uint16_t extraFlags,
                   const Scene* earlier = nullptr);
    // Frames the device made but nobody received: counter and time move on.
    void Skip(std::uint64_t frames);

    std::uint64_t NextTimestamp() const { return _timestamp; }
    std::uint32_t NextCounter() const { return _counter; }

    // Samples of the scene at any device time (ADC captures use it too). Returns true when a
    // sample was clipped to the int16 range.
    bool Synthesize(std::uint64_t firstSample, std::int16_t* out, std::size_t count);

    // Characters carried one per frame in the footer's event data (flag 0x200).
    void QueueEventText(const std::string& text);

private:
    void BuildNoiseTable();
    bool SynthesizeFrom(const Scene& scene, std::uint64_t firstSample, std::int16_t* out, std::size_t count);

    Scene _scene;
    std::uint64_t _timestamp;
    std::uint32_t _counter;
    std::vector<float> _noise;  // unit-variance Gaussian table, indexed cyclically
    std::uint64_t _noiseState;
    std::deque<char> _eventText;
    std::vector<double> _mix;  // scratch for one frame
};

}  // namespace oxv_emu
