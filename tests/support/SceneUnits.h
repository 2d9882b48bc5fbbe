#pragma once

// The two emulated units the end-to-end scenarios run on, and the scene they all see: one tone
// of -20 dBm 100 kHz above the 1 GHz centre the scenarios tune to. Header-only.

#include <string>

#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "emulator/LargerLevels.h"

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

// A larger unit's levels as a healthy unit's self tests see them (the reference sources and the
// preamplifier's gain), on the emulator's levels for `serial`; answered for checks of readings.
inline oxv_emu::larger::UnitLevels SetHealthyLargerLevels(oxv_emu::Instrument& unit, const std::string& serial) {
    oxv_emu::larger::UnitLevels levels = oxv_emu::larger::UnitFor(serial);
    levels.source10MHzDbm = 7.5;
    levels.source112MHzDbm = 5.0;
    levels.preampGainDb = 25.3;
    unit.With([&](oxv_emu::DeviceModel& m) { m.SetLargerUnitLevels(levels); });
    return levels;
}

}  // namespace oxv_test::scene
