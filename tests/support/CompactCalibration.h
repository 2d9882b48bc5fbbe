#pragma once

// A plausible factory calibration of a compact instrument, for emulated units: calibration-config
// blocks 1 to 8 written by the library's own constant writers, holding what a factory would have
// measured on the emulated hardware (its true gains, oxv_emu::compact). With them the library's
// calibrated levels match the emulated RF scene; its nominal levels differ from them by at most
// kNominalToleranceDb.
//
// Block 0 (product information) is left to the emulator, which makes it from the unit's model
// and serial.
//
// The blocks are made once per board version on a private emulated unit and kept for the
// process. Because the emulated bus is shared, call it before the test plugs its own units
// (for instance in SetUpTestSuite), and before the library's device object exists.

#include <cstdint>
#include <map>
#include <vector>

#include "emulator/CompactRf.h"

namespace oxv_test {

// The RF switches of an RF path configuration (ConfigType 0 to 3): what the factory measures
// the path gain of, and what a calibration of the emulated unit must recover.
oxv_emu::compact::RfSwitches CompactRfSwitchesOf(int config);

inline constexpr double kNominalToleranceDb = 2.0;

const std::map<int, std::vector<std::uint8_t>>& CompactCalibrationBlocks(std::uint8_t boardVersion = 3);

}  // namespace oxv_test
