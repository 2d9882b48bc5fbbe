// The device object's identity, version and status-text operations.

#include <cstring>

#include "api/StatusTexts.h"
#include "control/DataManager.h"
#include "shared/OXVVersionedHeaderFile.h"
#include "shared/StringConversion.h"
#include "version/Version.h"

namespace OXV_API {

// The text is static, so a caller may keep the pointer after this object is destroyed and must not
// free it.
const char* cDataManager::GetErrorString(ReturnStatus status) { return StatusText(status); }

// Reads through RF control, which exists from construction, so no product object is needed.
// RunAlignment stores this value after a success.
double cDataManager::ReadTemp() { return _rf->ReadTemp(); }

ReturnStatus cDataManager::GetProduct(Product_e& product) {
    // The status is kOk whatever number the controller holds, so callers must judge the product
    // value itself.
    product = static_cast<Product_e>(_usb->GetProductValue());
    return Status::kOk;
}

ReturnStatus cDataManager::GetAPIVersion(char* text) {
    if (text == nullptr) {
        return Status::kParameterError;
    }
    std::strcpy(text, kApiVersionText);
    return Status::kOk;
}

ReturnStatus cDataManager::GetFirmwareVersion(std::uint8_t* major, std::uint8_t* minor) {
    if (major == nullptr || minor == nullptr) {
        return Status::kParameterError;
    }
    // Read into locals first, so that the caller's outputs keep their old values when the
    // controller cannot supply the version.
    unsigned char ma = 0;
    unsigned char mi = 0;
    if (!_usb->GetVersion(&ma, &mi)) {
        return Status::kCannotRetrieveErrorInfo;
    }
    *major = ma;
    *minor = mi;
    return Status::kOk;
}

// The FPGA and board versions are the instrument's identity registers; they need an open
// instrument whose product is set up.
ReturnStatus cDataManager::GetFPGAVersion(std::uint8_t* major, std::uint8_t* minor) {
    if (major == nullptr || minor == nullptr) {
        return Status::kParameterError;
    }
    // The definitions are looked at only when the link is up, because || stops at the first true
    // operand. Either failure leaves both outputs untouched.
    if (!USBConnected() || _rf->GetDefinitions() == nullptr) {
        return Status::kCannotRetrieveErrorInfo;
    }
    *major = _rf->GetFWMajorRev();
    *minor = _rf->GetFWMinorRev();
    return Status::kOk;
}

ReturnStatus cDataManager::GetHWVersion(std::uint8_t* version) {
    if (version == nullptr) {
        return Status::kParameterError;
    }
    // The same condition as in GetFPGAVersion; keep the two in step, as both read identity values
    // through RF control.
    if (!USBConnected() || _rf->GetDefinitions() == nullptr) {
        return Status::kCannotRetrieveErrorInfo;
    }
    *version = _rf->GetBoardVersion();
    return Status::kOk;
}

// The wide overload does the actual read; the narrow one below calls it and converts the result.
ReturnStatus cDataManager::GetDeviceSerialNumber(std::wstring* serial) {
    if (serial == nullptr) {
        return Status::kParameterError;
    }
    *serial = _usb->GetSerialNumber();
    return Status::kOk;
}

ReturnStatus cDataManager::GetDeviceNomenclature(std::wstring* nomenclature) {
    if (nomenclature == nullptr) {
        return Status::kParameterError;
    }
    *nomenclature = _usb->GetDeviceNomenclature(true);
    return Status::kOk;
}

ReturnStatus cDataManager::GetDeviceSerialNumber(std::string* serial) {
    if (serial == nullptr) {
        return Status::kParameterError;
    }
    std::wstring wide;
    // The type of &wide selects the std::wstring overload; passing the narrow pointer on would
    // make this function call itself without end.
    const ReturnStatus status = GetDeviceSerialNumber(&wide);
    if (status == Status::kOk) {
        *serial = wstring2string(wide);
    }
    return status;
}

ReturnStatus cDataManager::GetDeviceNomenclature(std::string* nomenclature) {
    if (nomenclature == nullptr) {
        return Status::kParameterError;
    }
    std::wstring wide;
    // Overload choice works as for the serial number, and the output is written only on kOk.
    const ReturnStatus status = GetDeviceNomenclature(&wide);
    if (status == Status::kOk) {
        *nomenclature = wstring2string(wide);
    }
    return status;
}

// Comes from a static member of the header file class, so the answer does not depend on the
// connected instrument or an open recording.
VersionTriple cDataManager::GetCurrentStreamingVersion() { return OXVVersionedHeaderFile::_currentVersion; }

}  // namespace OXV_API
