/*
 * Supplies the fallback answers for a controller without the optional data operations: each
 * returns kNotSupported and, apart from one cleared pointer, leaves its arguments alone.
 */
#include "usb/USBControlBase.h"

#include "base/StatusCodes.h"

namespace OXV_API {

ReturnStatus cUSBControlBase::CalConfigWrite(OXVBlock::BlockID, int, const unsigned char*) {
    return ControlStatus::kNotSupported;
}

ReturnStatus cUSBControlBase::CalConfigRead(OXVBlock::BlockID, int*, unsigned char** data) {
    // Cleared so that a caller may free the pointer whatever the status, as GetDeviceNomenclature
    // does.
    if (data != nullptr) *data = nullptr;
    return ControlStatus::kNotSupported;
}

ReturnStatus cUSBControlBase::ReadAuxilliaryData(unsigned short, unsigned short, std::vector<unsigned short>&) {
    return ControlStatus::kNotSupported;
}

ReturnStatus cUSBControlBase::ReadInlineTimestamps(std::vector<unsigned long>&) { return ControlStatus::kNotSupported; }

ReturnStatus cUSBControlBase::GetCaptureADCData(short*, int, unsigned short*, bool, bool) {
    return ControlStatus::kNotSupported;
}

}  // namespace OXV_API
