/*
 * Keeps one DAC code for the reference oscillator, stores it in a body of two 32-bit words and
 * applies it to the hardware. Setting a value and successfully reading a body both end in
 * UpdateHw, so the DAC follows the stored code. A caller asking for the code gets the hardware
 * default while the constant is not usable.
 */
#include "oxv200/calibration/RefOscCalibConstant.h"

#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"

namespace OXV200_API {

using namespace OXV_API;

RefOscCalibConstant::RefOscCalibConstant(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _description = "Reference Oscillator calibration constants";
    _formatVersion = 0;
    SetFlashBinaryFilename(CCBinaryFilename);
}

ReturnStatus RefOscCalibConstant::SetDacSetting(std::uint32_t value) {
    _dacSetting = value;
    SetStartTemperature();
    SetGlobalHeader();
    _valid = true;
    UpdateHw();
    return Status::kOk;
}

ReturnStatus RefOscCalibConstant::GetDacSetting(std::uint32_t* value) {
    if (value == nullptr) return Status::kParameterError;
    if (OkToUse()) {
        *value = _dacSetting;
    } else {
        const HwLimitsStruct* limits = _hw.GetHwLimits();
        *value = limits != nullptr ? static_cast<std::uint32_t>(limits->RefOscDacDefault) : 0u;
    }
    return Status::kOk;
}

void RefOscCalibConstant::UpdateHw() {
    RFControlBase* rf = _hw.GetRFControl();
    // Without RF control or without this DAC nothing is applied and nothing is reported; the
    // storing and reading methods still return kOk.
    if (rf == nullptr || rf->getDAC() == nullptr) return;
    rf->getDAC()->SetDAC(_dacSetting, iDAC::NormalOperation);
}

ReturnStatus RefOscCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.UInt32(_dacSetting);
    return out.Release(body, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus RefOscCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    // Cleared first, so a failed parse leaves the constant invalid, while the earlier _dacSetting
    // and the hardware stay as they were.
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    std::uint32_t dac = 0;
    if (version != 0 || !in.UInt32At(4, dac)) return Status::kInvalidCalibConstantFileFormat;
    _dacSetting = dac;
    _valid = true;
    UpdateHw();
    return Status::kOk;
}

}  // namespace OXV200_API
