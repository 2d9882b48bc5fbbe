#pragma once

// One complete one-port calibration as the VNA measurement uses it: configuration and kit,
// calibration frequencies, raw open/short/load readings, temperature, which standards are
// measured, and the open and short standards' reflections computed from the kit.
//
// Threads: one thread at a time (the VNA measurement's caller or its worker thread).

#include <cstdint>
#include <vector>

#include "gpmeas/vna/VNACoaxCalKitCorrection.h"
#include "measurements/vna/VnaTypes.h"

namespace OXV_API {

class cVNACalibration;

class VNAOnePortCalData {
public:
    virtual ~VNAOnePortCalData() = default;

    // The device services (band edges); not owned.
    void Initialize(VnaDevicePort* port) { _port = port; }
    void ClearCalibData();
    bool IsValid() const;
    ReturnStatus GetNumAdcSamples(int& samples) const;
    void SetCalKitCorrection(const VNA_OnePortCal_CalKitInfo& kit, const DSPL::VecReal64& frequencies);
    ReturnStatus SetCalibData(VNA1P_STDID standard, int count, const double* real, const double* imaginary,
                              double temperature);
    ReturnStatus GetCalibData(DSPL::VecReal64& frequencies, DSPL::MatReal64& real, DSPL::MatReal64& imaginary,
                              double& temperature) const;
    ReturnStatus GetCalTemperature(double& temperature) const;
    ReturnStatus GetCalibFreqs(DSPL::VecReal64& frequencies) const;
    ReturnStatus GetCalKitCorrectionRC(DSPL::VecCplx64& open, DSPL::VecCplx64& shortRC) const;
    ReturnStatus SetCal(const cVNACalibration& calibration);
    void GetCalibInitData(VNA_OnePortCal_Data& out) const;
    ReturnStatus SetRawCalibData(const VNA_OnePortCal_Data& data);
    ReturnStatus SetCalibInitData(const VNA_OnePortCal_Data& data);

    const VNA_OnePortCal_HwConfig& HwConfig() const { return _hwConfig; }
    const VNA_OnePortCal_CalKitInfo& CalKit() const { return _kit; }
    const VNA_OnePortCal_RCData& Raw() const { return _raw; }
    bool TemperatureValid() const { return _raw.temperatureValid; }
    const DSPL::VNACoaxCalKitCorrection& KitModel() const { return _kitModel; }

    static std::int32_t RoundUp(std::int32_t a, std::int32_t b);
    // Each frequency with up to three 100 kHz grid points either side (see the file).
    static void VNAOnePortGetCalPaddedFreqs(DSPL::VecReal64& out, const DSPL::VecReal64& frequencies, double lower,
                                            double upper);

private:
    VnaDevicePort* _port = nullptr;
    DSPL::VecCplx64 _openRC;
    DSPL::VecCplx64 _shortRC;
    VNA_OnePortCal_HwConfig _hwConfig{};
    VNA_OnePortCal_CalKitInfo _kit{};
    DSPL::VNACoaxCalKitCorrection _kitModel;
    bool _kitSet = false;
    VNA_OnePortCal_RCData _raw;
    std::vector<bool> _measured;
    double _lastMeasurementTemperature = 0.0;
};

}  // namespace OXV_API
