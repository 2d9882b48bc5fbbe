#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace oxv_emu {

// One sinusoid in the IF signal. The offset is relative to the IF centre frequency, so a tone
// at offset 0 sits in the middle of the band the library mixes down.
struct Tone {
    double offsetHz = 0.0;
    double amplitude = 0.1;  // peak, as a fraction of ADC full scale (1.0 = 32767)
    double phaseRad = 0.0;
};

// Peak amplitude (fraction of full scale) of a sinusoid whose power is `dbfs` relative to a
// full-scale sinusoid.
inline double AmplitudeFromDbfs(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// What the ADC sees, in device time (112 MHz sample ticks, the footer time-stamp unit).
struct Scene {
    double ifCenterHz = 28e6;
    std::vector<Tone> tones;
    double noiseRms = 0.0;  // Gaussian noise, fraction of full scale
    std::uint32_t noiseSeed = 1;

    // Trigger events (footer flag 0x80, second one in a frame 0x100), at absolute device
    // time stamps: the listed instants, plus every `triggerPeriod` ticks from
    // `triggerOffset` when the period is not 0.
    std::vector<std::uint64_t> triggerTimes;
    std::uint64_t triggerPeriod = 0;
    std::uint64_t triggerOffset = 0;

    // Time-sync (1PPS) events, footer flag 0x40: every `ppsPeriod` ticks from `ppsOffset`
    // when not 0 (112000000 for a real pulse per second).
    std::uint64_t ppsPeriod = 0;
    std::uint64_t ppsOffset = 0;

    // When set, replaces tones and noise: fills `count` samples starting at device time
    // `firstSample`. Runs on the USB event thread under the instrument's lock.
    std::function<void(std::uint64_t firstSample, std::int16_t* out, std::size_t count)> custom;
};

}  // namespace oxv_emu
