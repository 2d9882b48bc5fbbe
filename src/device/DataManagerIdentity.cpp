// The device object's identity, version and status-text operations.

#include <cstring>

#include "base/StatusTexts.h"
#include "device/DataManager.h"
#include "device/RevisionInfo.h"
#include "shared/OXVVersionedHeaderFile.h"
#include "shared/StringConversion.h"
#include "version/Version.h"

namespace OXV_API {

// Uses no state of the device object, so the text is the same with or without an instrument.
const char* cDataManager::GetErrorString(ReturnStatus status) { return StatusText(status); }

double cDataManager::ReadTemp() { return _rf->ReadTemp(); }

// The number comes from the USB object and not from the revision information that the identity
// calls below use. It is cast as it is, so callers should allow for a value with no matching
// enumerator.
ReturnStatus cDataManager::GetProduct(Product_e& product) {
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

// The identity and versions come from the revision information: the connected unit's, or
// the recording's during playback. No instrument to ask is 3801, a failed exchange 3002.
namespace {
// Runs read on the information and turns the outcome into a status, so that nothing thrown leaves
// the operations below. Their lambdas assign to the caller's variables only after the getter has
// returned, so a getter that throws leaves those variables unchanged.
template <typename F>
ReturnStatus FromRevisionInfo(AbstractRevisionInfo* info, F&& read) {
    if (info == nullptr) {
        return Status::kCannotRetrieveErrorInfo;
    }
    try {
        read(*info);
        return Status::kOk;
    } catch (ReturnStatus status) {
        return status;  // the live variant's reason: no set-up instrument, a failed read
    } catch (...) {
        // Anything else thrown, such as std::bad_alloc while a string is built, ends as the same
        // status as a missing information object.
        return Status::kCannotRetrieveErrorInfo;
    }
}
}  // namespace

// The version arrives with the minor number first: elements {3, 1} give major 1 and minor 3.
ReturnStatus cDataManager::GetFirmwareVersion(std::uint8_t* major, std::uint8_t* minor) {
    if (major == nullptr || minor == nullptr) {
        return Status::kParameterError;
    }
    return FromRevisionInfo(getRevisionInfo(), [&](AbstractRevisionInfo& info) {
        const auto version = info.FirmwareVersion();
        *major = version[1];
        *minor = version[0];
    });
}

// The element order is that of the firmware version: index 1 is the major number, index 0 the
// minor.
ReturnStatus cDataManager::GetFPGAVersion(std::uint8_t* major, std::uint8_t* minor) {
    if (major == nullptr || minor == nullptr) {
        return Status::kParameterError;
    }
    return FromRevisionInfo(getRevisionInfo(), [&](AbstractRevisionInfo& info) {
        const auto version = info.FPGAVersion();
        *major = version[1];
        *minor = version[0];
    });
}

ReturnStatus cDataManager::GetHWVersion(std::uint8_t* version) {
    if (version == nullptr) {
        return Status::kParameterError;
    }
    return FromRevisionInfo(getRevisionInfo(), [&](AbstractRevisionInfo& info) { *version = info.HWVersion(); });
}

// This wide-string form does the actual query; the narrow one further down converts its result.
ReturnStatus cDataManager::GetDeviceSerialNumber(std::wstring* serial) {
    if (serial == nullptr) {
        return Status::kParameterError;
    }
    return FromRevisionInfo(getRevisionInfo(), [&](AbstractRevisionInfo& info) { *serial = info.DeviceSerialNumber(); });
}

ReturnStatus cDataManager::GetDeviceNomenclature(std::wstring* nomenclature) {
    if (nomenclature == nullptr) {
        return Status::kParameterError;
    }
    return FromRevisionInfo(getRevisionInfo(), [&](AbstractRevisionInfo& info) { *nomenclature = info.DeviceNomenclature(); });
}

// The address of a std::wstring selects the wide overload, so this is no recursion. The text is
// converted only on success, and on failure the caller's string stays as it was.
ReturnStatus cDataManager::GetDeviceSerialNumber(std::string* serial) {
    if (serial == nullptr) {
        return Status::kParameterError;
    }
    std::wstring wide;
    const ReturnStatus status = GetDeviceSerialNumber(&wide);
    if (status == Status::kOk) {
        *serial = wstring2string(wide);
    }
    return status;
}

// Works like the narrow serial number: query through the wide overload, convert on success, and
// otherwise leave the caller's string alone.
ReturnStatus cDataManager::GetDeviceNomenclature(std::string* nomenclature) {
    if (nomenclature == nullptr) {
        return Status::kParameterError;
    }
    std::wstring wide;
    const ReturnStatus status = GetDeviceNomenclature(&wide);
    if (status == Status::kOk) {
        *nomenclature = wstring2string(wide);
    }
    return status;
}

// The version belongs to the header file class, not to an instrument or an opened recording, so
// neither is needed to ask for it.
VersionTriple cDataManager::GetCurrentStreamingVersion() { return OXVVersionedHeaderFile::_currentVersion; }

}  // namespace OXV_API
