#pragma once

#include <cstdint>
#include <vector>

namespace oxv_emu {

// One sinusoid at the instrument's RF input.
struct RfTone {
    double frequencyHz = 1e9;
    double levelDbm = -20.0;  // power into 50 ohm
    double phaseRad = 0.0;
};

// What is connected to the RF input of an emulated compact instrument. The instrument turns it
// into ADC samples through the signal path the library has set up (synthesizers, switches,
// attenuators and amplifiers, as decoded from the registers and chip words it wrote), so a tone
// shows up where the tuning puts it and at the level the path gain makes of it.
// Trigger and time-sync events still come from the description's `scene`.
struct RfScene {
    std::vector<RfTone> tones;
    // Input-referred noise density, dBm/Hz (thermal noise is -174 dBm/Hz; a real front end adds
    // its noise figure). Spread over the ADC's Nyquist band of 56 MHz.
    double noiseFloorDbmPerHz = -160.0;
};

}  // namespace oxv_emu
