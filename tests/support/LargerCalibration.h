#pragma once

// A consistent factory calibration of an emulated larger-series unit, for end-to-end tests: the
// calibration-constant files that a factory would have measured on the unit's emulated levels
// (oxv_emu::larger::UnitFor of its serial: path deviations, 20 dB attenuator, step attenuator,
// IF VGA and IF attenuator scales, IF ripple, normalization-source levels), made with the
// library's own constant writers and stored with the library's own flash file system in the
// unit's main flash. With them the library's levels agree with the scene within a few
// hundredths of a dB; without them within the unit's deviation.
//
// The files are written on a private emulated unit of the same description (the file system is
// formatted for its model and serial) and handed back as a main-flash image for the test's own
// description. Because the emulated bus is shared, call it before the test plugs its own units
// and before the library's device object exists (for instance in SetUpTestSuite).
//
// With a tracking generator the set adds its flatness, VCO and one-port files (plausible
// values: the emulated generator has no levels). With the microwave front end it adds the
// 10 dB attenuator constant and the front end's CW gain tables ("zr_MFCGainConfig_A.csv" to
// "_E.csv"). Not covered: the LO1 output power files of board versions above 6.

#include <set>
#include <string>
#include <vector>

#include "emulator/Description.h"

namespace oxv_test {

struct LargerCalibrationOptions {
    std::set<std::string> omit;    // flash file names not written
    std::set<std::string> damage;  // flash file names written with a corrupted body
    // The LO1 VCO table; empty: three rows (3.4, 5.1, 6.8 GHz) that select no VCO.
    struct Lo1VcoRow {
        double hz;
        int core, band, bias;
    };
    std::vector<Lo1VcoRow> lo1Vco;
    // With rows, the set adds the LO1 output-power file (row start frequency, power code,
    // auxiliary code).
    struct Lo1LevelRow {
        double hz;
        int power, auxiliary;
    };
    std::vector<Lo1LevelRow> lo1OutputPower;
};

// One calibration file of the set: its flash name and the description the library lists it by
// when it is missing or damaged.
struct LargerCalibrationFile {
    std::string flashName;
    std::string description;
};

// The files of the set for a unit (by its board version and fitted options).
std::vector<LargerCalibrationFile> LargerCalibrationFiles(const oxv_emu::InstrumentDescription& unit);

// The unit's main flash with its calibration files.
oxv_emu::FlashImage LargerCalibrationImage(const oxv_emu::InstrumentDescription& unit,
                                           const LargerCalibrationOptions& options = {});

}  // namespace oxv_test
