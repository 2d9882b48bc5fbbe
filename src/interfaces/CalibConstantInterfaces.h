#pragma once

#include <cstdint>
#include <string>

#include "base/StatusCodes.h"
#include "interfaces/ProductTypes.h"

// What correction, hardware and calibration code may ask of one calibration constant. Each
// concrete constant derives from its storage base and from exactly one of these interfaces;
// the product's constant set (CalibrationBaseConstants) hands out pointers to them.
//
// Every operation has a harmless default, so a product overrides only what it has:
// status operations answer 9901 "Command is not supported by this instrument.", predicates
// false, gains 0.0 dB, counts 0, and setters without a result do nothing. Arrays handed back
// through float** or double** are allocated with array new by the constant and released by
// the caller with array delete.
//
// The interfaces live in namespace DSPL with the rest of the calibration data's consumers but
// sit here, beside the product interfaces, because they speak the device's status codes and
// configuration types (the DSP library itself stays free of device types).
//
// Threads: none of their own; a constant belongs to the calibration object that owns its set.

namespace DSPL {

class VecReal32;
class VecReal64;
class MatReal32;
class MatReal64;

using OXV_API::ReturnStatus;

// The four storage operations every stored constant has.
#define OXV_CALIB_STORAGE_DEFAULTS                                                     \
    virtual ReturnStatus FlashRead() { return OXV_API::Status::kNotSupported; }        \
    virtual ReturnStatus FlashWrite() { return OXV_API::Status::kNotSupported; }       \
    virtual ReturnStatus FileRead(char*) { return OXV_API::Status::kNotSupported; }    \
    virtual ReturnStatus FileWrite(char*) { return OXV_API::Status::kNotSupported; }

// The two configuration mappings of the RF path configuration (3 and 4 switch flags).
#define OXV_CALIB_MAPCONFIG_DEFAULTS                                                                    \
    virtual ReturnStatus MapConfig(OXV_API::ConfigType, bool&, bool&, bool&) {                          \
        return OXV_API::Status::kNotSupported;                                                          \
    }                                                                                                   \
    virtual ReturnStatus MapConfig(OXV_API::ConfigType, bool&, bool&, bool&, bool&) {                   \
        return OXV_API::Status::kNotSupported;                                                          \
    }

#define OXV_NS return OXV_API::Status::kNotSupported;

// Interfaces hold no state and are not copied.
#define OXV_CALIB_INTERFACE(name)        \
public:                                  \
    name() = default;                    \
    virtual ~name() = default;           \
    name(const name&) = delete;          \
    name& operator=(const name&) = delete;

class iIFChanRespCalibConstant {
    OXV_CALIB_INTERFACE(iIFChanRespCalibConstant)
    virtual ReturnStatus InitCalibData(std::int32_t, std::int32_t) { OXV_NS }
    virtual ReturnStatus SetCalibData(std::int32_t, double, double, double, std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, double*, double*, double*, std::int32_t*, float**, double*,
                                      bool*) { OXV_NS }
    virtual ReturnStatus GetCalibDataByIF1Freq(bool, double*, double*, double*, std::int32_t*, float**, double*,
                                               bool*) { OXV_NS }
    virtual ReturnStatus GetIFChRespCalDiffMaxToCenter(std::int32_t, double*) { OXV_NS }
    virtual bool Valid() { return false; }
    OXV_CALIB_STORAGE_DEFAULTS
};

class iIFChanRespNormCalibConstant {
    OXV_CALIB_INTERFACE(iIFChanRespNormCalibConstant)
    virtual void SetCalibSize(std::int32_t, std::int32_t) {}
    virtual ReturnStatus SetCalibData(std::int32_t, VecReal32&, double, double, double, double, bool) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, double**, float**) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, double**, float**, double*, double*, double*,
                                      double*, bool*) { OXV_NS }
    virtual ReturnStatus MapConfig(double, bool&, bool&, bool&) { OXV_NS }
    virtual ReturnStatus MapConfig(OXV_API::ConfigType, bool&, bool&, bool&, bool&) { OXV_NS }
    virtual bool OkToUse() const { return false; }
    OXV_CALIB_STORAGE_DEFAULTS
};

class iLFPathGainCalibConstant {
    OXV_CALIB_INTERFACE(iLFPathGainCalibConstant)
    virtual ReturnStatus InitData(OXV_API::LFSPCALID, std::int32_t, double, std::int32_t, double*) { OXV_NS }
    virtual double VgaGain_dB(double) { return 0.0; }
    virtual double RFAttn1_dB(bool, float, double) { return 0.0; }
    virtual double RFAttn10_dB(bool, bool, double) { return 0.0; }
    virtual double RFAttn20_dB(bool, bool, double) { return 0.0; }
    virtual double PathGain_dB(std::int32_t, double) { return 0.0; }
    virtual double PathGain_dB(double, double) { return 0.0; }
    virtual ReturnStatus AdjustedGain(double*) { OXV_NS }
    virtual ReturnStatus GetSignalSourceLevel(OXV_API::LFSPCALID, std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus SetCalibData(OXV_API::LFSPCALID, std::int32_t, std::int32_t, float*, double*) { OXV_NS }
    virtual ReturnStatus GetCalibData(OXV_API::LFSPCALID, std::int32_t, std::int32_t*, float**, double**,
                                      double**) { OXV_NS }
    virtual ReturnStatus GetCalibData(OXV_API::LFSPCALID, bool, std::int32_t, std::int32_t*, float**, double**,
                                      double**) { OXV_NS }
    virtual ReturnStatus SetCalibData(std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus SetCalibDataByFreq(std::int32_t, std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus GetCalibDataByFreqVgaIdList(std::int32_t*, std::int32_t**) { OXV_NS }
    virtual ReturnStatus GetCalibDataByFreq(std::int32_t, std::int32_t*, float**, double**) { OXV_NS }
    virtual ReturnStatus GetCalibDataByFreqFromGain(bool, std::int32_t*, float**, double**) { OXV_NS }
    virtual bool Valid() { return false; }
    OXV_CALIB_STORAGE_DEFAULTS
};

class iRefOscCalibConstant {
    OXV_CALIB_INTERFACE(iRefOscCalibConstant)
    virtual ReturnStatus SetDacSetting(std::uint32_t) { OXV_NS }
    virtual ReturnStatus GetDacSetting(std::uint32_t*) { OXV_NS }
    OXV_CALIB_STORAGE_DEFAULTS
};

class iRFPathGainCalibConstant {
    OXV_CALIB_INTERFACE(iRFPathGainCalibConstant)
    virtual double Gain_dB(bool, bool, bool, double) { return 0.0; }
    virtual double Gain_dB(OXV_API::ConfigType, double) { return 0.0; }
    virtual double IF1PathAGain_dB() { return 0.0; }
    virtual bool IsNvHeaderVer0() { return false; }
    virtual void SetIF1PathAGain() {}
    virtual ReturnStatus InitFreqData(std::int32_t, double*) { OXV_NS }
    virtual ReturnStatus SetCalibData(OXV_API::ConfigType, std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus GetCalibData(OXV_API::ConfigType, std::int32_t*, float**, double**) { OXV_NS }
    OXV_CALIB_MAPCONFIG_DEFAULTS
    // No configuration (4) for any combination: never a valid table index.
    virtual OXV_API::ConfigType MapConfig(bool, bool, bool) { return OXV_API::kConfigNone; }
    virtual bool IsValidId(std::int32_t) { return false; }
    virtual ReturnStatus GetSignalSourceLevel(OXV_API::ConfigType, float*) { OXV_NS }
    virtual bool Valid() { return false; }
    virtual bool GetBandStartEndFreq(double, double&, double&) { return false; }
    OXV_CALIB_STORAGE_DEFAULTS
};

class iRFPathGainNormCalibConstant {
    OXV_CALIB_INTERFACE(iRFPathGainNormCalibConstant)
    virtual double Gain_dB(std::int32_t) { return 0.0; }
    virtual double GetInternalAlignmentAbsoluteLevel_dBm(bool, bool) { return 0.0; }
    virtual ReturnStatus InitCalibData(std::int32_t) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, double*, float*, float*, float*) { OXV_NS }
    virtual ReturnStatus SetCalibData(std::int32_t, double, float, float, float) { OXV_NS }
    OXV_CALIB_MAPCONFIG_DEFAULTS
    virtual ReturnStatus SetNormData(std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus SetHeadroomData(float, float) { OXV_NS }
    virtual ReturnStatus GetHeadroomData(float&, float&) { OXV_NS }
    virtual void SetStartupTemperature(double) {}
    virtual void SetAlignedTemperature(double) {}
    OXV_CALIB_STORAGE_DEFAULTS
};

class iRFPathIFVGACalibConstant {
    OXV_CALIB_INTERFACE(iRFPathIFVGACalibConstant)
    virtual double Gain_dB(double) { return 0.0; }
    virtual ReturnStatus InitCalibData(std::int32_t) { OXV_NS }
    virtual ReturnStatus SetCalibData(std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t*, float**) { OXV_NS }
    OXV_CALIB_MAPCONFIG_DEFAULTS
    virtual bool IsValidId(std::int32_t) { return false; }
    OXV_CALIB_STORAGE_DEFAULTS
};

// Compact series only; it has no FlashRead slot.
class iRFPathRFAttenCalibConstant {
    OXV_CALIB_INTERFACE(iRFPathRFAttenCalibConstant)
    virtual double Gain_dB(double, double) { return 0.0; }
    virtual ReturnStatus FlashWrite() { OXV_NS }
    virtual ReturnStatus FileRead(char*) { OXV_NS }
    virtual ReturnStatus FileWrite(char*) { OXV_NS }
};

// ---- the larger series' constants (implemented with that series) ----

class iHDRNormConstant {
    OXV_CALIB_INTERFACE(iHDRNormConstant)
    virtual void SetNormSize(std::int32_t, std::int32_t) {}
    virtual ReturnStatus SetNormData(std::int32_t, VecReal32&, VecReal32&, double, double, double, double, bool) {
        OXV_NS
    }
    virtual ReturnStatus GetNormData(std::int32_t, std::int32_t*, double**, float**) { OXV_NS }
    virtual ReturnStatus GetNormData(std::int32_t, std::int32_t*, double**, float**, float**) { OXV_NS }
    virtual ReturnStatus GetNormData(std::int32_t, std::int32_t*, double**, float**, double*, double*, double*,
                                     double*, bool*) { OXV_NS }
    virtual bool Valid() { return false; }
    virtual bool OkToUse() const { return false; }
};

class iHighPhaseCalibConstant {
    OXV_CALIB_INTERFACE(iHighPhaseCalibConstant)
    virtual void SetCalibSize(std::int32_t, std::int32_t) {}
    virtual ReturnStatus SetCalibData(std::int32_t, VecReal32&, VecReal32&, double, double, double, double, bool) {
        OXV_NS
    }
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, double**, float**) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, double**, float**, float**) { OXV_NS }
    virtual ReturnStatus SetCenterFreq(double) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, double**, float**, double*, double*, double*,
                                      double*, bool*) { OXV_NS }
    virtual bool Valid() { return false; }
    virtual ReturnStatus MapConfig(double, bool&, bool&, bool&) { OXV_NS }
    virtual ReturnStatus MapConfig(OXV_API::ConfigType, bool&, bool&, bool&, bool&) { OXV_NS }
    virtual bool OkToUse() const { return false; }
    OXV_CALIB_STORAGE_DEFAULTS
};

class iPRBSNormCalibConstant {
    OXV_CALIB_INTERFACE(iPRBSNormCalibConstant)
    virtual void SetCalibSize(std::int32_t, std::int32_t) {}
    virtual ReturnStatus SetCalibData(std::int32_t, VecReal32&, VecReal32&, double, double, double, double, bool) {
        OXV_NS
    }
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, double**, float**) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, double**, float**, float**) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, double**, float**, double*, double*, double*,
                                      double*, bool*) { OXV_NS }
    virtual bool Valid() { return false; }
    virtual ReturnStatus MapConfig(double, bool&, bool&, bool&) { OXV_NS }
    virtual ReturnStatus MapConfig(OXV_API::ConfigType, bool&, bool&, bool&, bool&) { OXV_NS }
    virtual bool OkToUse() const { return false; }
    OXV_CALIB_STORAGE_DEFAULTS
};

// The first LO's output-power table (the front end's twin has the same slots).
#define OXV_LO1_OUTPUT_POWER_SLOTS                                                               \
    virtual ReturnStatus InitCalibData() { OXV_NS }                                              \
    virtual ReturnStatus SetCalibData(std::int32_t, double*, std::int32_t*, std::int32_t*) { OXV_NS } \
    virtual ReturnStatus SaveCalData() { OXV_NS }                                                \
    virtual ReturnStatus RecallCalData() { OXV_NS }                                              \
    virtual ReturnStatus GetValid(bool*) { OXV_NS }                                              \
    virtual ReturnStatus SetValid(bool) { OXV_NS }                                               \
    virtual ReturnStatus GetOutputLevel(double, std::int32_t&, std::int32_t&) { OXV_NS }         \
    OXV_CALIB_STORAGE_DEFAULTS                                                                   \
    virtual bool Valid() { return false; }

class iLo1OutputPowerCalibConstant {
    OXV_CALIB_INTERFACE(iLo1OutputPowerCalibConstant)
    OXV_LO1_OUTPUT_POWER_SLOTS
};

class iLo1MFCOutputPowerCalibConstant {
    OXV_CALIB_INTERFACE(iLo1MFCOutputPowerCalibConstant)
    OXV_LO1_OUTPUT_POWER_SLOTS
};

class iVcoCalibConstant {
    OXV_CALIB_INTERFACE(iVcoCalibConstant)
    virtual ReturnStatus InitCalibData(std::int32_t, double*) { OXV_NS }
    virtual ReturnStatus SetCalibData(std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t*, float*, double*) { OXV_NS }
    virtual std::int32_t GetNumFrequencies() { return 0; }
    virtual std::int32_t GetNumSettings() { return 0; }
    OXV_CALIB_STORAGE_DEFAULTS
};

class iLo1VcoFreqOverrideCalibConstant {
    OXV_CALIB_INTERFACE(iLo1VcoFreqOverrideCalibConstant)
    virtual ReturnStatus ExportCSV(std::string) { OXV_NS }
    virtual ReturnStatus ImportCSV(std::string) { OXV_NS }
    virtual ReturnStatus SaveCalData() { OXV_NS }
    virtual ReturnStatus RecallCalData() { OXV_NS }
    virtual ReturnStatus GetValid(bool*) { OXV_NS }
    virtual ReturnStatus SetValid(bool) { OXV_NS }
    OXV_CALIB_STORAGE_DEFAULTS
    virtual bool Valid() { return false; }
    virtual std::int32_t GetNumFreqs() { return 0; }
    virtual ReturnStatus GetTableEntry(std::int32_t, double&, double&, double&, std::int32_t&) { OXV_NS }
};

class iRFChanRespCalibConstant {
    OXV_CALIB_INTERFACE(iRFChanRespCalibConstant)
    virtual ReturnStatus InitCalibData(bool, std::int32_t, double*, std::int32_t, double*) { OXV_NS }
    virtual ReturnStatus SetCalibData(std::int32_t, std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus GetCalibData(VecReal64&, VecReal64&, MatReal32&, MatReal32&) { OXV_NS }
    virtual bool Valid() { return false; }
    OXV_CALIB_STORAGE_DEFAULTS
    // The default leaves the vector as it is.
    virtual ReturnStatus GetRFFreqs(VecReal64&) { OXV_NS }
};

class iRFPathIFAttenCalibConstant {
    OXV_CALIB_INTERFACE(iRFPathIFAttenCalibConstant)
    virtual double Gain_dB(double) { return 0.0; }
    virtual double CalcDeltaMaxToDefault(double) { return 0.0; }
    virtual ReturnStatus SetCalibData(std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t*, float**) { OXV_NS }
    OXV_CALIB_MAPCONFIG_DEFAULTS
    OXV_CALIB_STORAGE_DEFAULTS
};

class iRFPathRF1dBAttenCalibConstant {
    OXV_CALIB_INTERFACE(iRFPathRF1dBAttenCalibConstant)
    virtual double Gain_dB(bool, double, double) { return 0.0; }
    virtual ReturnStatus InitCalibData(bool, std::int32_t, double*) { OXV_NS }
    virtual ReturnStatus GetSignalLevelForCal(std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus SetCalibData(std::int32_t, std::int32_t, float*, double*) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, float**, double**, double**) { OXV_NS }
    virtual ReturnStatus GetCalibData(std::int32_t, bool, std::int32_t*, float**, double**, double**) { OXV_NS }
    OXV_CALIB_MAPCONFIG_DEFAULTS
    virtual bool IsValidId(std::int32_t) { return false; }
    OXV_CALIB_STORAGE_DEFAULTS
    virtual bool Valid() { return false; }
};

// The 10 dB and 20 dB attenuator tables share their slots.
#define OXV_RF_STEP_ATTEN_SLOTS                                                                          \
    virtual double Gain_dB(bool, bool, double) { return 0.0; }                                           \
    virtual ReturnStatus InitCalibData(bool, std::int32_t, double*) { OXV_NS }                           \
    virtual ReturnStatus GetSignalLevelForCal(std::int32_t, float*) { OXV_NS }                           \
    virtual ReturnStatus SetCalibData(std::int32_t, std::int32_t, float*, double*) { OXV_NS }            \
    virtual ReturnStatus GetCalibData(std::int32_t, std::int32_t*, float**, double**, double**) { OXV_NS } \
    OXV_CALIB_MAPCONFIG_DEFAULTS                                                                         \
    virtual bool IsValidId(std::int32_t) { return false; }                                               \
    OXV_CALIB_STORAGE_DEFAULTS

class iRFPathRF10dBAttenCalibConstant {
    OXV_CALIB_INTERFACE(iRFPathRF10dBAttenCalibConstant)
    OXV_RF_STEP_ATTEN_SLOTS
};

class iRFPathRF20dBAttenCalibConstant {
    OXV_CALIB_INTERFACE(iRFPathRF20dBAttenCalibConstant)
    OXV_RF_STEP_ATTEN_SLOTS
};

class iTGFlatnessCalibConstant {
    OXV_CALIB_INTERFACE(iTGFlatnessCalibConstant)
    virtual double Gain_dB(double, double, std::int32_t&, std::int32_t&, std::int32_t&) { return 0.0; }
    virtual ReturnStatus InitCalData(double, double, double, std::int32_t*) { OXV_NS }
    virtual ReturnStatus GetCalData(std::int32_t*, float**, double**) { OXV_NS }
    virtual ReturnStatus SetCalData(std::int32_t, float*) { OXV_NS }
    virtual ReturnStatus GetAttenData(OXV_API::TGCALID, std::int32_t*, std::int32_t**) { OXV_NS }
    virtual ReturnStatus SetAttenData(OXV_API::TGCALID, std::int32_t, std::int32_t*) { OXV_NS }
    virtual ReturnStatus SaveCalData() { OXV_NS }
    virtual ReturnStatus RecallCalData() { OXV_NS }
    virtual ReturnStatus GetFrequency(double*) { OXV_NS }
    virtual ReturnStatus SetHWConfiguration() { OXV_NS }
    virtual ReturnStatus GetValid(bool*) { OXV_NS }
    virtual ReturnStatus SetValid(bool) { OXV_NS }
};

class iVNAOnePortCalibConstant {
    OXV_CALIB_INTERFACE(iVNAOnePortCalibConstant)
    // The calibration standard measured.
    enum VNA1P_STDID : std::int32_t {};

    virtual ReturnStatus InitCalibData(std::int32_t, std::int32_t, double*) { OXV_NS }
    virtual ReturnStatus SetConfiguration(double, double) { OXV_NS }
    virtual ReturnStatus SetConfiguration(OXV_API::VNASrcPowerLevel, double, double) { OXV_NS }
    virtual ReturnStatus SetConfiguration(OXV_API::VNASrcPowerLevel, const OXV_API::VNASrcPowerLevelHwSettings&) {
        OXV_NS
    }
    virtual ReturnStatus SetCalibData(OXV_API::VNASrcPowerLevel, VNA1P_STDID, std::int32_t, double*, double*,
                                      double*) { OXV_NS }
    virtual ReturnStatus SaveCalData() { OXV_NS }
    virtual ReturnStatus RecallCalData() { OXV_NS }
    virtual ReturnStatus GetValid(bool*) { OXV_NS }
    virtual ReturnStatus SetValid(bool) { OXV_NS }
    OXV_CALIB_STORAGE_DEFAULTS
    virtual bool Valid() { return false; }
};

#undef OXV_RF_STEP_ATTEN_SLOTS
#undef OXV_LO1_OUTPUT_POWER_SLOTS
#undef OXV_CALIB_INTERFACE
#undef OXV_NS
#undef OXV_CALIB_MAPCONFIG_DEFAULTS
#undef OXV_CALIB_STORAGE_DEFAULTS

}  // namespace DSPL
