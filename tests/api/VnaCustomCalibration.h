#pragma once

// A custom one-port calibration of three points (100, 200 and 300 MHz) with zero raw data, as
// the library's own writer stores it: the starting point of the tests that need a good file.

#include "measurements/vna/VNACalibration.h"

namespace capi_test {

inline OXV_API::cVNACalibration ThreePointCustomCalibration() {
    OXV_API::cVNACalibration cal;
    cal.header.creationTime = 1700000000;
    cal.header.calibrationType = 1;
    cal.header.sourcePowerLevel = 1;
    cal.header.customFrequencyCount = 3;
    cal.data.raw.frequencies.Resize(3);
    for (int i = 0; i < 3; ++i) cal.data.raw.frequencies[i] = 1e8 * (i + 1);
    cal.data.raw.real.Resize(3, 3);
    cal.data.raw.real.SetZero();
    cal.data.raw.imaginary.Resize(3, 3);
    cal.data.raw.imaginary.SetZero();
    cal.data.raw.standardIds = {OXV_API::VNA1P_OPEN, OXV_API::VNA1P_SHORT, OXV_API::VNA1P_LOAD};
    return cal;
}

}  // namespace capi_test
