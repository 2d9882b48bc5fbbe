#pragma once

#include <cstdint>
#include <string>

#include "interfaces/CalibrationBaseConstants.h"
#include "oxv100/calibration/IFChanRespCalibConstant.h"
#include "oxv100/calibration/IFChanRespNormCalibConstant.h"
#include "oxv100/calibration/LFPathGainCalibConstant.h"
#include "oxv100/calibration/RFPathGainCalibConstant.h"
#include "oxv100/calibration/RFPathGainNormCalibConstant.h"
#include "oxv100/calibration/RFPathIFVGACalibConstant.h"
#include "oxv100/calibration/RFPathRFAttenCalibConstant.h"
#include "oxv100/calibration/RefOscCalibConstant.h"

namespace OXV_API {
class DataManagerBase;
}

namespace OXV100_API {

// The compact series' eight calibration constants: loaded from the instrument's
// calibration-config blocks when the calibration object initialises (with the default files
// as a fallback on request), reported when missing, and combined into the total path gain of
// the current hardware settings (RF input to ADC, negated).
//
// Threads: none; owned and used by the compact calibration object under the device object's
// serialisation.
class CalibrationConstants100 final : public OXV_API::CalibrationBaseConstants {
public:
    static constexpr std::int32_t kNumListedConstants = 7;
    // The buffers GetCalibConstantFilesVersion(names, versions, count) writes: kNumListedConstants
    // entries of these capacities (terminator included). Longer texts are cut to fit.
    static constexpr std::int32_t kNameCapacity = 100;
    static constexpr std::int32_t kVersionCapacity = 100;

    CalibrationConstants100(const OXV_API::DataManagerBase& device, OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);

    DSPL::iRFPathGainCalibConstant* GetRFPathGainCalibConstant() override { return &_rfPathGain; }
    DSPL::iRFPathIFVGACalibConstant* GetRFPathIFVGACalibConstant() override { return &_ifVga; }
    DSPL::iRefOscCalibConstant* GetRefOscCalibConstant() override { return &_refOsc; }
    DSPL::iRFPathRFAttenCalibConstant* GetRFPathRFAttenCalibConstant() override { return &_rfAtten; }
    DSPL::iIFChanRespCalibConstant* GetIFChanRespCalibConstant() override { return &_ifChanResp; }
    DSPL::iLFPathGainCalibConstant* GetLFPathGainCalibConstant() override { return &_lfPathGain; }
    DSPL::iRFPathGainNormCalibConstant* GetRFPathGainNormCalibConstant() override { return &_rfPathGainNorm; }
    DSPL::iIFChanRespNormCalibConstant* GetIFChanRespNormCalibConstant() override { return &_ifChanRespNorm; }

    // The concrete constants, for the product's own calibration, alignment and set-up code.
    RFPathGainCalibConstant& RFPathGain() { return _rfPathGain; }
    RFPathIFVGACalibConstant& IFVGA() { return _ifVga; }
    RefOscCalibConstant& RefOsc() { return _refOsc; }
    RFPathRFAttenCalibConstant& RFAtten() { return _rfAtten; }
    IFChanRespCalibConstant& IFChanResp() { return _ifChanResp; }
    LFPathGainCalibConstant& LFPathGain() { return _lfPathGain; }
    RFPathGainNormCalibConstant& RFPathGainNorm() { return _rfPathGainNorm; }
    IFChanRespNormCalibConstant& IFChanRespNorm() { return _ifChanRespNorm; }

    // Puts every constant's defaults in place and reads them from the store (falling back to
    // the default files, and restoring the blocks from them, when restoreFromFiles is set).
    // Reports only the IF channel response normalization's outcome.
    ReturnStatus Initialize(bool restoreFromFiles);
    // The names of the constants that are not valid, one a line; empty in playback.
    ReturnStatus GetCalibConstantFilesErrorString(char* text, std::int32_t capacity) override;
    // Names and versions of the seven stored constants into kNumListedConstants caller buffers
    // each (kNameCapacity and kVersionCapacity bytes); `count` receives 7.
    ReturnStatus GetCalibConstantFilesVersion(char** names, char** versions, std::int32_t* count) override;
    // The same with the caller's own capacities.
    ReturnStatus GetCalibConstantFilesVersion(char** names, std::int32_t nameCapacity, char** versions,
                                              std::int32_t versionCapacity, std::int32_t* count);
    static std::string GetCalibConstantFileVersionString(const CalibConstantBase& constant);
    double TotalPathGain() override;

private:
    // The seven constants the reports list, in their order.
    CalibConstantBase* Listed(std::int32_t i);

    const OXV_API::DataManagerBase& _device;
    OXV_API::cHW& _hw;
    RFPathGainCalibConstant _rfPathGain;
    RFPathIFVGACalibConstant _ifVga;
    RefOscCalibConstant _refOsc;
    RFPathRFAttenCalibConstant _rfAtten;
    IFChanRespCalibConstant _ifChanResp;
    LFPathGainCalibConstant _lfPathGain;
    RFPathGainNormCalibConstant _rfPathGainNorm;
    IFChanRespNormCalibConstant _ifChanRespNorm;
};

}  // namespace OXV100_API
