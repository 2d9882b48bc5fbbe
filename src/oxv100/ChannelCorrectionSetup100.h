#pragma once

#include <cstdint>

#include "base/StatusCodes.h"
#include "interfaces/ProductTypes.h"

namespace OXV_API {
class CalibrationBaseConstants;
}

namespace OXV100_API {

class ChannelCorrection;

// The compact calibration's four channel-correction engines, indexed by ChannelCorrectionType.
enum : std::int32_t {
    kCCRFHighFirstIF = 0,  // RF path, first IF path 1
    kCCRFLowFirstIF = 1,   // RF path, the other first IF
    kCCLFHighGain = 2,     // LF path, LF gain stage in its high-gain mode
    kCCLFOther = 3,        // LF path otherwise
    kNumChannelCorrections = 4,
};

// Loads engine `type` from the constant set (the compact calibration's
// SetChannelCorrectionParameterFromCalibConst):
// - RF types 0 and 1: the IF channel response of the first IF (type 0: path 1) when that
//   constant is valid (correction switched on), and the RF path gain table of configurations
//   0 to 3 when that constant is valid and its rows agree;
// - LF types 2 and 3: the LF path gain's response by frequency (type 3: the other gain
//   mode) when that constant is valid (correction switched on).
// Counts and arrays handed out by the constants are checked before use and released here.
// Returns 0; 302 for another type; the constant's status when its read fails; 3008 when the
// engine refuses the data (it then runs without correction).
ReturnStatus SetChannelCorrectionParameterFromCalibConst(ChannelCorrection& engine, std::int32_t type,
                                                         OXV_API::CalibrationBaseConstants& constants);

// The engine that serves the current signal path.
std::int32_t SelectChannelCorrectionIndex(bool lfPath, bool lfHighGainMode, OXV_API::FirstIFPathType firstIFPath);

// The ADC capture length of the compact calibration's power measurements for a requested
// point count: the smallest power of two not below it; 0 for counts of 1 or less (302) or
// beyond the largest record the device takes.
std::int64_t AdcCaptureLength(std::int64_t points);

}  // namespace OXV100_API
