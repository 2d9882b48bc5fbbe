#pragma once

#include <cstdint>

#include "base/StatusCodes.h"
#include "interfaces/ProductTypes.h"

namespace DSPL {
class VecReal64;
class MatReal64;
}  // namespace DSPL

namespace OXV_API {

class CalibrationBaseConstants;
class ConfigFile;
class RFControlBase;

// The product hardware model: through it the device core tunes the instrument, sets the
// reference level, reads the band and reference-level tables, the path delays and the product
// limits, and (larger series) drives the tracking generator and the VNA bands. The device
// object owns one per connection (OXV100_API::cHW100 or OXV200_API::cHW200).
//
// Defaults: an operation the product lacks returns 9901 "Command is not supported by this
// instrument." and changes nothing; other defaults are noted. The lock checks also report the
// lock as achieved, so that a caller waiting for a lock does not hang on a product without
// that lock detector (the tracking-generator check leaves the flag alone).
//
// Threads: called by the device object on the callers' threads and its measurement and sweep
// threads; the device object serialises hardware changes with its frame-descriptor lock, and
// RF control locks every register access.
class cHW {
public:
    cHW() = default;
    virtual ~cHW() = default;
    cHW(const cHW&) = delete;
    cHW& operator=(const cHW&) = delete;

    virtual ReturnStatus Initialize() { return Status::kNotSupported; }
    virtual ReturnStatus InitAfterCalibration() { return Status::kNotSupported; }
    virtual void SetCalibConstants(CalibrationBaseConstants*) {}
    virtual void GetDeviceSettings(DeviceSettings&) {}
    virtual ReturnStatus SetCenterFreq(double /*freq*/, bool /*noIQSwap*/, double /*digitalIFOverride*/) {
        return Status::kNotSupported;
    }
    virtual ReturnStatus SetLO1Freq(double, double, bool) { return Status::kNotSupported; }
    virtual ReturnStatus SetLO1Freq(double) { return Status::kNotSupported; }
    virtual ReturnStatus CheckLo1LockStatus(bool& locked, std::int32_t /*timeoutUs*/) {
        locked = true;
        return Status::kNotSupported;
    }
    virtual ReturnStatus CheckLo2LockStatus(bool& locked, std::int32_t) {
        locked = true;
        return Status::kNotSupported;
    }
    virtual ReturnStatus CheckLo1ClockLockStatus(bool& locked, std::int32_t) const {
        locked = true;
        return Status::kNotSupported;
    }
    virtual ReturnStatus SetReferenceLevel(double) { return Status::kNotSupported; }
    virtual ReturnStatus GetRequestedCenterFreq(double*) { return Status::kNotSupported; }
    virtual ReturnStatus GetTunedCenterFreq(double*) { return Status::kNotSupported; }
    virtual double GetLo1TuningResolution() { return 0.0; }
    virtual double GetCenterFreqOffset() { return 0.0; }
    virtual double GetLo1ClockFreqOverride() { return 0.0; }
    virtual void SetLo1ClockFreqOverride(double) {}
    virtual double GetDigitalIFFreq() { return 0.0; }
    virtual double getRFStartFreq() const { return 0.0; }
    virtual bool IsLFPathEnabled() const { return false; }
    virtual void GetRefLevelTable(int& /*count*/, RefLevelTableStruct** /*table*/) {}
    virtual void GetFreqBandTable(int& /*count*/, RfBandDescriptorType** /*table*/) {}
    virtual void UpdateRefLevelTable(RefLevelTableStruct*, std::int32_t) {}
    virtual void UpdateFreqBandTable(RfBandDescriptorType*, std::int32_t) {}
    virtual ReturnStatus GetCenterFreqSettings(double, FreqSettingsStruct&) { return Status::kNotSupported; }
    virtual void SetRFLFPathSelection(RFLFPathSelectionType) {}
    virtual RFLFPathSelectionType GetRFLFPathSelection() { return kRFLFPathAuto; }
    virtual void SetFrameDescriptor(std::uint16_t) {}
    virtual bool IsRfLowPathSelected() const { return false; }
    virtual void SetEnableVnaMode(bool) {}
    virtual bool GetEnableVnaMode() { return false; }
    virtual ReturnStatus InitVNAFreqBandTable() { return Status::kNotSupported; }
    virtual bool IsBandDescriptorMFC(FilterBandType) { return false; }
    virtual void SetIsWaitForLockNeeded(bool) {}
    virtual bool GetIsWaitForLockNeeded() { return true; }
    virtual bool GetPreampSelect() { return false; }
    virtual void SetPreampSelect(bool) {}
    virtual bool GetNarrowFilterSelect() { return false; }
    virtual void SetNarrowFilterSelect(bool) {}
    virtual float GetAttenuatorStepSize() { return 1.0f; }
    virtual double GetAutoAttenuation() { return 0.0; }
    virtual double GetUserAttenuation() { return 0.0; }
    virtual void SetUserAttenuation(double) {}
    virtual bool GetAutoAttenuationMode() { return false; }
    virtual void SetAutoAttenuationMode(bool) {}
    virtual SPO_MODE GetSignalPathOptimizationMode() { return 0; }
    virtual void SetSignalPathOptimizationMode(SPO_MODE) {}
    virtual ReturnStatus SetTgEnable(bool) { return Status::kNotSupported; }
    virtual bool GetTgEnabled() { return false; }
    virtual TgSettingsStruct* GetTgSettings() { return nullptr; }
    virtual ReturnStatus SetTgOutputLevelInternal(double) { return Status::kNotSupported; }
    virtual ReturnStatus SetTgOutputLevel(double) { return Status::kNotSupported; }
    virtual ReturnStatus GetTgOutputLevel(double*) { return Status::kNotSupported; }
    virtual ReturnStatus SetTgFreq(double) { return Status::kNotSupported; }
    virtual ReturnStatus GetTgFreq(double*) { return Status::kNotSupported; }
    virtual double GetTgLoTuningResolution() { return 0.0; }
    virtual void SetTgLoTuningResolution(double) {}
    virtual ReturnStatus CheckTgLockStatus(bool& /*locked*/, std::int32_t) { return Status::kNotSupported; }
    virtual ReturnStatus GetTGAttenuation(double*) { return Status::kNotSupported; }
    virtual ReturnStatus SetTGAttenuation(double) { return Status::kNotSupported; }
    virtual ReturnStatus GetTgBridgeEnable(bool*) { return Status::kNotSupported; }
    virtual ReturnStatus SetTgBridgeEnable(bool) { return Status::kNotSupported; }
    virtual ReturnStatus SetTgBridgeSelect(TgBridgePath) { return Status::kNotSupported; }
    virtual ReturnStatus GetTgBridgeSelect(TgBridgePath*) { return Status::kNotSupported; }
    virtual void SetTGCalDataEnabled(bool) {}
    virtual bool GetTGCalDataEnabled() { return false; }
    // Every product answers these.
    virtual RFControlBase* GetRFControl() = 0;
    virtual FreqSettingsStruct* GetFreqSettings() = 0;
    virtual std::int32_t GetFreqBandIndex(double) { return -1; }
    virtual void GetFreqBandStartEndFreqs(double, double& /*start*/, double& /*end*/) {}
    virtual SignalPathSettingsStruct* GetSignalPathSettings() = 0;
    virtual ComponentsGainStruct GetDefaultComponentsGain() = 0;
    virtual HwLimitsStruct* GetHwLimits() = 0;
    virtual bool IsHfHwPresent() { return false; }
    virtual bool IsTgHwPresent() { return false; }
    virtual bool IsMfcHwPresent() { return false; }
    virtual bool IsMfc18GHzHwPresent() { return false; }
    virtual bool IsGnssHwPresent() { return false; }
    // Path delays and timing, seconds.
    virtual double GetAnalogPathDelay(FreqSettingsStruct&) { return 0.0; }
    virtual double GetExtTrigInPathDelay(FreqSettingsStruct&) { return 0.0; }
    virtual double GetSignalPathDelay(FreqSettingsStruct&) { return 0.0; }
    virtual double GetSignalPathTimingAdjustFactor(FreqSettingsStruct&) { return 0.0; }
    virtual void UpdateFreqBandTableFreqPlanRev0() {}
    virtual void UpdateFreqBandTableToLastest() {}
    virtual ReturnStatus GetVNAFreqBandRange(DSPL::MatReal64&) { return Status::kNotSupported; }
    virtual ReturnStatus GetVNAFreqBandRange(DSPL::MatReal64&, const DSPL::VecReal64&) {
        return Status::kNotSupported;
    }
    virtual std::int32_t GetVNAFreqBandIndex(double) { return -1; }
    virtual void SetOverride(bool) {}
    virtual ReturnStatus SetVnaFrequency(double, TgBridgePath) { return Status::kNotSupported; }
    virtual ReturnStatus SetVnaBridgePath(TgBridgePath) { return Status::kNotSupported; }
    virtual ReturnStatus GetVNAHwSourcePowerLevelSettings(VNASrcPowerLevel, VNASrcPowerLevelHwSettings&) {
        return Status::kNotSupported;
    }
    virtual bool IsMinIFBWToAvoidIntergerBoundarySpur(double, double&) { return false; }
    virtual ReturnStatus VNAOnePortInsertBandEdgeCalFreqs(std::int32_t, const double*, DSPL::VecReal64&) {
        return Status::kNotSupported;
    }
    virtual ReturnStatus VNAOnePortGetBandEdgeCalFreqs(double, double, DSPL::VecReal64&) {
        return Status::kNotSupported;
    }
    virtual double RoundTgFreqForVNA(double) const { return -1.0; }

    // The engineering hardware-configuration file (shared/ConfigFile.h), attached by its
    // constructor and detached by its destructor; null when there is none.
    void SetConfigFile(ConfigFile* file) { _configFile = file; }
    ConfigFile* GetConfigFile() const { return _configFile; }

protected:
    ConfigFile* _configFile = nullptr;  // not owned
};

}  // namespace OXV_API
