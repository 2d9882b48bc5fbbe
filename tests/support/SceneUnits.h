#pragma once

// The two emulated units the end-to-end scenarios run on, and the scene they all see: one tone
// of -20 dBm 100 kHz above the 1 GHz centre the scenarios tune to. Header-only.

#include <string>

#include "emulator/Fixture.h"

namespace oxv_test::scene {

enum class Unit { Compact, Larger };

constexpr double kCentre = 1e9;
constexpr double kToneHz = 1.0001e9;
constexpr double kToneDbm = -20.0;

inline std::string Name(Unit unit) { return unit == Unit::Compact ? "compact" : "larger"; }

// A compact unit, or a larger one (7.5 GHz, with generator, board 8), with the scene at its
// input; the serial numbers keep each program's units apart in the calibration cache.
inline oxv_emu::InstrumentDescription Describe(Unit unit, const char* compactSerial, const char* largerSerial) {
    oxv_emu::InstrumentDescription d = unit == Unit::Compact
                                           ? oxv_emu::Compact(compactSerial)
                                           : oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 8, largerSerial);
    d.rfScene = oxv_emu::RfScene{{{kToneHz, kToneDbm, 0.3}}, -160.0};
    return d;
}

}  // namespace oxv_test::scene
