#pragma once

#include <cstdint>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// The factory setting of the DAC that tunes the internal reference oscillator; put into the
// hardware whenever it is stored or read. Body: int32 version 0, uint32 DAC setting.
class RefOscCalibConstant final : public CalibConstantBase, public DSPL::iRefOscCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_refOscCC.bin";

    RefOscCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    ReturnStatus SetDacSetting(std::uint32_t value) override;
    // The stored setting while usable, else the hardware default; always 0.
    ReturnStatus GetDacSetting(std::uint32_t* value) override;
    void UpdateHw();

private:
    std::uint32_t _dacSetting = 0;
};

}  // namespace OXV200_API
