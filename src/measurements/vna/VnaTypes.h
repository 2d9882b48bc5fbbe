#pragma once

// Records of the one-port VNA and the device services the VNA measurement uses.

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/ProductTypes.h"
#include "interfaces/VNACalKitInfo.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "oxv/Types.h"

namespace OXV_API {

// Calibration standards.
enum VNA1P_STDID : std::int32_t {
    VNA1P_OPEN = 0,
    VNA1P_SHORT = 1,
    VNA1P_LOAD = 2,
};

// 0 full (the hardware range on a fixed grid), 1 custom (the caller's frequency list).
enum VNAUserCalType : std::int32_t {
    VNA_USER_CAL_FULL = 0,
    VNA_USER_CAL_CUSTOM = 1,
};

// Which calibration a measurement uses: 0 none, 1 factory, 2 user.
enum VNAMsmtCalType : std::int32_t {
    VNA_MSMT_CAL_NONE = 0,
    VNA_MSMT_CAL_FACTORY = 1,
    VNA_MSMT_CAL_USER = 2,
};

struct VNA_OnePortCal_RCData {
    DSPL::VecReal64 frequencies;  // Hz
    DSPL::MatReal64 real;         // one row per standard, one column per frequency
    DSPL::MatReal64 imaginary;
    std::vector<VNA1P_STDID> standardIds;
    double temperature = -1.0;    // degrees C
    bool temperatureValid = false;

    VNA_OnePortCal_RCData() = default;
    VNA_OnePortCal_RCData(const VNA_OnePortCal_RCData& other) { *this = other; }
    VNA_OnePortCal_RCData& operator=(const VNA_OnePortCal_RCData& other);
    void Clear();
};

struct VNA_OnePortCal_Data {
    VNA_OnePortCal_HwConfig hwConfig;
    VNA_OnePortCal_CalKitInfo kit;
    VNA_OnePortCal_RCData raw;
};

// Copies a matrix of any shape, empty included.
void CopyMatrix(DSPL::MatReal64& to, const DSPL::MatReal64& from);

// What the VNA measurement needs of the device object, its hardware model and its calibration
// object. The device object's implementation (DeviceVnaPort) forwards each to the operation of
// the same meaning; tests stand in a double of the swept VNA acquisition.
//
// Threads: called on the caller's thread and on the VNA worker thread, one at a time per
// VNA measurement (its operations never overlap the worker's device calls).
class VnaDevicePort {
public:
    virtual ~VnaDevicePort() = default;

    // ---- hardware model ----
    virtual double GetTgLoTuningResolution() = 0;
    virtual double RoundTgFreqForVNA(double frequency) = 0;
    virtual ReturnStatus VNAOnePortInsertBandEdgeCalFreqs(std::int32_t n, const double* frequencies,
                                                          DSPL::VecReal64& out) = 0;
    virtual ReturnStatus GetVNAFreqBandRange(DSPL::MatReal64& bands) = 0;
    virtual ReturnStatus GetVNAHwSourcePowerLevelSettings(VNASrcPowerLevel level, VNASrcPowerLevelHwSettings& s) = 0;

    // ---- device object ----
    virtual double ReadTemp() = 0;
    virtual ReturnStatus VNAGetMinMaxFreq(double& minFreq, double& maxFreq) = 0;
    virtual ReturnStatus VNAStartAcquisitions(DSPL::VecReal64& frequencies, int adcSamplesPerPoint) = 0;
    virtual ReturnStatus VNACancelAcquisitions() = 0;
    virtual ReturnStatus VNAComputeVnaResult(std::uint16_t& flags, double& frequency, double& actualFrequency,
                                             DSPL::Cplx64& ratio) = 0;
    virtual ReturnStatus VNAGetNumResultsInQueue(std::uint32_t& count) = 0;
    // The bridge, generator and receiver settings of a VNA measurement, and their release.
    virtual ReturnStatus SetHwConfiguration(const VNA_OnePortCal_HwConfig& config) = 0;
    virtual ReturnStatus UnSelectVNAPath() = 0;
    // The instrument's API version, model name and serial number for a new calibration.
    virtual void GetIdentity(std::string& softwareVersion, std::string& nomenclature, std::string& serial) = 0;

    // ---- calibration object: the factory calibration ----
    virtual ReturnStatus FactoryCalIsValid(VNASrcPowerLevel level, bool& valid) = 0;
    virtual ReturnStatus FactoryCalGetData(VNASrcPowerLevel level, DSPL::VecReal64& frequencies,
                                           DSPL::MatReal64& real, DSPL::MatReal64& imaginary,
                                           DSPL::MatReal64& temperature) = 0;
    virtual ReturnStatus FactoryCalGetKit(VNA_OnePortCal_CalKitInfo& kit) = 0;
    virtual ReturnStatus FactoryCalGetHwConfig(VNA_OnePortCal_HwConfig& config, VNASrcPowerLevel level) = 0;
    // When the factory calibration was made (seconds since the epoch), 0 when not known.
    virtual std::int64_t FactoryCalDateTime() { return 0; }
};

}  // namespace OXV_API
