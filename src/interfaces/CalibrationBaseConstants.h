#pragma once

#include <cstdint>

#include "base/StatusCodes.h"
#include "interfaces/CalibConstantInterfaces.h"

namespace OXV_API {

// The product's set of calibration constants: one getter per kind, plus a few whole-set
// operations. A getter hands out the constant's consumer interface (owned by the set, valid
// while the set lives) or null when the product has no such constant; callers test the
// pointer. The compact series implements it in OXV100_API::CalibrationConstants100.
//
// Threads: none of its own; owned and used by the product calibration object.
class CalibrationBaseConstants {
public:
    CalibrationBaseConstants() = default;
    virtual ~CalibrationBaseConstants() = default;
    CalibrationBaseConstants(const CalibrationBaseConstants&) = delete;
    CalibrationBaseConstants& operator=(const CalibrationBaseConstants&) = delete;

// The getters in slot order: (operation, interface).
#define OXV_CALIB_CONSTANT_GETTERS(X)                                \
    X(GetRFPathGainCalibConstant, iRFPathGainCalibConstant)          \
    X(GetRFPathIFVGACalibConstant, iRFPathIFVGACalibConstant)        \
    X(GetRFPathIFAttenCalibConstant, iRFPathIFAttenCalibConstant)    \
    X(GetRefOscCalibConstant, iRefOscCalibConstant)                  \
    X(GetRFPathRFAttenCalibConstant, iRFPathRFAttenCalibConstant)    \
    X(GetRFPathRF1dBAttenCalibConstant, iRFPathRF1dBAttenCalibConstant)   \
    X(GetRFPathRF20dBAttenCalibConstant, iRFPathRF20dBAttenCalibConstant) \
    X(GetRFPathRF10dBAttenCalibConstant, iRFPathRF10dBAttenCalibConstant) \
    X(GetIFChanRespCalibConstant, iIFChanRespCalibConstant)          \
    X(GetRFChanRespCalibConstant, iRFChanRespCalibConstant)          \
    X(GetLFPathGainCalibConstant, iLFPathGainCalibConstant)          \
    X(GetRFPathGainNormCalibConstant, iRFPathGainNormCalibConstant)  \
    X(GetIFChanRespNormCalibConstant, iIFChanRespNormCalibConstant)  \
    X(GetPRBSNormCalibConstant, iPRBSNormCalibConstant)              \
    X(GetHDRNormConstant, iHDRNormConstant)                          \
    X(GetHighPhaseCalibConstant, iHighPhaseCalibConstant)            \
    X(GetTGFlatnessCalibConstant, iTGFlatnessCalibConstant)          \
    X(GetLo1VcoCalibConstant, iVcoCalibConstant)                     \
    X(GetTgVcoCalibConstant, iVcoCalibConstant)                      \
    X(GetVNAOnePortCalibConstant, iVNAOnePortCalibConstant)          \
    X(GetLo1OutputPowerCalibConstant, iLo1OutputPowerCalibConstant)  \
    X(GetLo1MFCOutputPowerCalibConstant, iLo1MFCOutputPowerCalibConstant) \
    X(GetLo1VcoFreqOverrideCalibConstant, iLo1VcoFreqOverrideCalibConstant)

#define OXV_DECLARE_CONSTANT_GETTER(name, iface) \
    virtual DSPL::iface* name() { return nullptr; }
    OXV_CALIB_CONSTANT_GETTERS(OXV_DECLARE_CONSTANT_GETTER)
#undef OXV_DECLARE_CONSTANT_GETTER

    virtual ReturnStatus GetCalibConstantFilesErrorString(char* /*text*/, std::int32_t /*capacity*/) {
        return Status::kNotSupported;
    }
    // Every product lists its constant files.
    virtual ReturnStatus GetCalibConstantFilesVersion(char** names, char** versions, std::int32_t* count) = 0;
    virtual double TotalPathGain() { return 0.0; }
    // Not used by the compact series; the outputs are left as they are.
    virtual double TGGainCorrection(double, double, std::int32_t&, std::int32_t&, std::int32_t&) { return 0.0; }
    virtual void SetADCHeadroomRFPath(double /*dB*/) {}
    virtual void SetADCHeadroomLFPath(double /*dB*/) {}
    virtual double GetADCHeadroom(bool /*lfPath*/) { return 10.0; }
};

}  // namespace OXV_API
