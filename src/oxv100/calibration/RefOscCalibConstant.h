#pragma once

#include <cstdint>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv100/calibration/CalibConstantBase.h"

namespace OXV100_API {

// The reference oscillator's tuning DAC value and, on the B model, the board temperature at
// which it was stored (which is also the calibration temperature of the RF path gain
// normalization). Block 1; version 0 (8 bytes: version, DAC) or, on the B model, version 1
// (16 bytes: version, DAC, temperature). Both versions are read on every model. Every value
// obtained is written to the DAC.
class RefOscCalibConstant final : public CalibConstantBase, public DSPL::iRefOscCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\tn_refOscCC.bin";
    // Readings of the temperature sensor before SetDacSetting gives up.
    static constexpr int kTemperatureTries = 10;

    RefOscCalibConstant(OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);

    OXV100_CALIB_STORAGE_SLOTS
    ReturnStatus FlashWrite() override { return CalibConstantBase::FlashWrite(); }
    ReturnStatus FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* buffer, std::int32_t length) override;
    ReturnStatus SetDacSetting(std::uint32_t dac) override;
    ReturnStatus GetDacSetting(std::uint32_t* dac) override;

    void Initialize();
    ReturnStatus SetTemperature(double t);
    ReturnStatus GetTemperature(double* t);
    ReturnStatus UpdateHw();

private:
    std::uint32_t _dac = 0;
    double _temperature = 0.0;
    bool _temperatureKnown = false;
    bool _temperatureFormat = false;
};

}  // namespace OXV100_API
