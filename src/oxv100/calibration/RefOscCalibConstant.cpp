/*
 * Holds one tuning DAC value with the temperature that belongs to it and passes the value on to
 * the hardware. Initialize must run before a block is written, as it picks the format from the
 * model. A value comes in through SetDacSetting, which measures the temperature itself, or through
 * FormatReadBuffer, which takes it from the block if present; both end in UpdateHw.
 * _temperatureKnown tells a real temperature from the 0.0 that merely fills the field.
 */
#include "oxv100/calibration/RefOscCalibConstant.h"

#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv100/HW100.h"
#include "oxv100/calibration/CalibBuffer.h"

namespace OXV100_API {

using namespace OXV_API;

RefOscCalibConstant::RefOscCalibConstant(cHW& hw, cUSBControlBase& usb) : CalibConstantBase(hw, usb) {
    _blockId = 1;
    _supportedVersion = 0;
    _name = "Reference Oscillator calibration constants";
}

void RefOscCalibConstant::Initialize() {
    const cHW100* hw = Hw100();
    _temperatureFormat = hw != nullptr && hw->IsHwOXV110B();
    // The version and _temperatureFormat must change together, since FormatWriteBuffer writes the
    // one and adds the temperature by the other.
    _supportedVersion = _temperatureFormat ? 1 : 0;
    _temperature = 0.0;
    _temperatureKnown = false;
}

ReturnStatus RefOscCalibConstant::SetDacSetting(std::uint32_t dac) {
    _dac = dac;
    RFControlBase* rf = _hw.GetRFControl();
    for (int i = 0; i < kTemperatureTries && rf != nullptr; ++i) {
        const double t = rf->ReadTemp();
        // A reading outside -100 to 100, or a NaN, fails this test and is tried again.
        if (t >= -100.0 && t <= 100.0) {
            _temperature = t;
            _temperatureKnown = true;
            _valid = true;
            return UpdateHw();
        }
    }
    return Status::kFailed;
}

ReturnStatus RefOscCalibConstant::GetDacSetting(std::uint32_t* dac) {
    if (dac == nullptr) return Status::kParameterError;
    // Without a usable constant the caller still gets a DAC value: the default from the hardware
    // limits, or 0 if there are none.
    if (OkToUse()) {
        *dac = _dac;
    } else {
        const HwLimitsStruct* limits = _hw.GetHwLimits();
        *dac = limits != nullptr ? static_cast<std::uint32_t>(limits->RefOscDacDefault) : 0u;
    }
    return Status::kOk;
}

ReturnStatus RefOscCalibConstant::SetTemperature(double t) {
    _temperature = t;
    _temperatureKnown = true;
    return Status::kOk;
}

ReturnStatus RefOscCalibConstant::GetTemperature(double* t) {
    if (t == nullptr) return Status::kParameterError;
    // A constant read from a version 0 block is usable but has no temperature, so this fails
    // although GetDacSetting succeeds.
    if (!OkToUse() || !_temperatureKnown) return Status::kFailed;
    *t = _temperature;
    return Status::kOk;
}

ReturnStatus RefOscCalibConstant::UpdateHw() {
    RFControlBase* rf = _hw.GetRFControl();
    iDAC* dac = rf != nullptr ? rf->getDAC() : nullptr;
    if (dac == nullptr) return Status::kFailed;
    dac->SetDAC(_dac);
    return Status::kOk;
}

ReturnStatus RefOscCalibConstant::FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) {
    CalibBufferWriter out;
    out.Int32(_supportedVersion);
    out.UInt32(_dac);
    if (_temperatureFormat) out.Float64(_temperature);
    return out.Release(buffer, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus RefOscCalibConstant::FormatReadBuffer(unsigned char* buffer, std::int32_t length) {
    const CalibBufferReader in(buffer, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _versionRead = version;
    // Values are parsed into locals, so a short or unknown block leaves the present constant as it
    // was.
    std::uint32_t dac = 0;
    double temperature = 0.0;
    if (version == 0) {
        if (!in.UInt32At(4, dac)) return Status::kInvalidCalibConstantFileFormat;
    } else if (version == 1) {
        if (!in.UInt32At(4, dac) || !in.Float64At(8, temperature)) return Status::kInvalidCalibConstantFileFormat;
    } else {
        return Status::kInvalidCalibConstantFileFormat;
    }
    _dac = dac;
    _temperature = temperature;
    _temperatureKnown = version == 1;
    _valid = true;
    // The result is dropped: the block was read correctly even if no DAC could be reached, and
    // UpdateHw can be called again later.
    UpdateHw();
    return Status::kOk;
}

}  // namespace OXV100_API
