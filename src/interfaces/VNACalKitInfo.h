#pragma once

#include <cstdint>

#include "interfaces/ProductTypes.h"

namespace OXV_API {

// The calibration-kit description of a one-port VNA calibration, as the calibration functions
// exchange it with the host: the short and open standards' fourteen model values, a fifteenth
// value and a tail that is carried unchanged. Units: delays in ps, impedances in ohm; the
// short's inductance polynomial in 1e-12 H, 1e-24 H/Hz, 1e-33 H/Hz^2, 1e-42 H/Hz^3; the
// open's capacitance polynomial in 1e-15 F, 1e-27 F/Hz, 1e-36 F/Hz^2, 1e-45 F/Hz^3.
struct VNA_OnePortCal_CalKitInfo {
    static constexpr int kModelValues = 14;

    double shortOffsetDelay = 0.0;
    double shortOffsetZ0 = 0.0;
    double shortOffsetLoss = 0.0;
    double shortL0 = 0.0;
    double shortL1 = 0.0;
    double shortL2 = 0.0;
    double shortL3 = 0.0;
    double openOffsetDelay = 0.0;
    double openOffsetZ0 = 0.0;
    double openOffsetLoss = 0.0;
    double openL0 = 0.0;
    double openL1 = 0.0;
    double openL2 = 0.0;
    double openL3 = 0.0;
    double extra = 0.0;
    unsigned char tail[1024] = {};

    // Model value i (0-13) in record order.
    double& Model(int i) { return this->*Field(i); }
    double Model(int i) const { return this->*Field(i); }

private:
    static double VNA_OnePortCal_CalKitInfo::*Field(int i) {
        static constexpr double VNA_OnePortCal_CalKitInfo::*kFields[kModelValues] = {
            &VNA_OnePortCal_CalKitInfo::shortOffsetDelay, &VNA_OnePortCal_CalKitInfo::shortOffsetZ0,
            &VNA_OnePortCal_CalKitInfo::shortOffsetLoss,  &VNA_OnePortCal_CalKitInfo::shortL0,
            &VNA_OnePortCal_CalKitInfo::shortL1,          &VNA_OnePortCal_CalKitInfo::shortL2,
            &VNA_OnePortCal_CalKitInfo::shortL3,          &VNA_OnePortCal_CalKitInfo::openOffsetDelay,
            &VNA_OnePortCal_CalKitInfo::openOffsetZ0,     &VNA_OnePortCal_CalKitInfo::openOffsetLoss,
            &VNA_OnePortCal_CalKitInfo::openL0,           &VNA_OnePortCal_CalKitInfo::openL1,
            &VNA_OnePortCal_CalKitInfo::openL2,           &VNA_OnePortCal_CalKitInfo::openL3,
        };
        return kFields[i];
    }
};
static_assert(sizeof(VNA_OnePortCal_CalKitInfo) == 1144, "the host exchanges the record as 1144 bytes");

// The instrument settings a one-port VNA calibration was made with; a measurement that uses
// the calibration applies the same.
struct VNA_OnePortCal_HwConfig {
    double acquisitionParameter = 0.0;  // 40e6 for calibrations made by the VNA measurement
    std::int32_t ifSamplesPerFreq = 0;
    double referenceLevel = 0.0;        // dBm
    double tgOutputLevel = 0.0;         // dBm
    bool autoAttenuation = false;
    double rfAttenuation = 0.0;         // dB
    bool preamp = false;
};

}  // namespace OXV_API
