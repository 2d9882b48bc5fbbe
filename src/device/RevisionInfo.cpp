// The live and the replayed revision information.

#include "device/RevisionInfo.h"

#include "base/StatusCodes.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "device/DataManager.h"
#include "rf/RFControl.h"
#include "shared/OXVVersionedHeaderFile.h"
#include "shared/StringConversion.h"

namespace OXV_API {

namespace {
// Header group searched by every replay lookup below.
constexpr const char* kGroup = "VersionInfo";
}  // namespace

ReturnStatus AbstractRevisionInfo::GetCalibConstantFilesVersion(char** first, char** second, int* count) {
    CalibrationBase* calibration = _dm.getCalibration();
    // Either object may be absent, and then none of the outputs is written. The result comes back
    // as a status here, whereas the version getters throw theirs.
    if (calibration == nullptr || calibration->GetCalibConstants() == nullptr) return Status::kNotSupported;
    return calibration->GetCalibConstants()->GetCalibConstantFilesVersion(first, second, count);
}

// ---- live ----

std::wstring OXVVersionInfo::DeviceSerialNumber() {
    cUSBController* usb = _dm.getUSBController();
    // Without a controller the text is empty; unlike the version getters, the two text getters do
    // not throw here.
    return usb != nullptr ? usb->GetSerialNumber() : std::wstring();
}

std::wstring OXVVersionInfo::DeviceNomenclature() {
    cUSBController* usb = _dm.getUSBController();
    return usb != nullptr ? usb->GetDeviceNomenclature(true) : std::wstring();
}

AbstractRevisionInfo::TwoBytes OXVVersionInfo::FirmwareVersion() {
    cUSBController* usb = _dm.getUSBController();
    unsigned char major = 0;
    unsigned char minor = 0;
    // Checked before the read, so that a missing controller and a failed transfer give different
    // codes.
    if (usb == nullptr) throw Status::kCannotRetrieveErrorInfo;
    if (!usb->GetVersion(&major, &minor)) throw Status::kTransferError;
    // Minor goes first: version 2.5 becomes {5, 2}, which reads as 2 x 256 + 5 = 517.
    return {minor, major};
}

// The FPGA and board versions are identity registers: they need an open instrument whose
// product is set up.
namespace {
RFControl& SetUpRF(cDataManager& dm) {
    auto* rf = dynamic_cast<RFControl*>(dm.getRFPtr());
    // The cast also gives null for an RF object of another type. All three conditions must hold
    // before a register is read, so callers can use the returned reference unchecked.
    if (!dm.USBConnected() || rf == nullptr || rf->GetDefinitions() == nullptr) throw Status::kCannotRetrieveErrorInfo;
    return *rf;
}
}  // namespace

AbstractRevisionInfo::TwoBytes OXVVersionInfo::FPGAVersion() {
    RFControl& rf = SetUpRF(_dm);
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    if (!rf.ReadFWRevision(major, minor)) throw Status::kTransferError;
    return {minor, major};
}

// Has no transfer error of its own to throw: the board version comes back directly, and only
// SetUpRF refuses.
std::uint8_t OXVVersionInfo::HWVersion() { return SetUpRF(_dm).GetBoardVersion(); }

// ---- replay ----

ReplayVersionInfo::ReplayVersionInfo(std::shared_ptr<OXVVersionedHeaderFile> header, cDataManager& dm)
    : AbstractRevisionInfo(dm), _header(std::move(header)) {}

std::wstring ReplayVersionInfo::DeviceSerialNumber() {
    std::string text;
    if (!_header || !_header->RetrieveItem(kGroup, "Device_SN", &text)) return std::wstring();
    return string2wstring(text);
}

std::wstring ReplayVersionInfo::DeviceNomenclature() {
    std::string text;
    // Replay falls back to a usable model name here, while a missing serial number stays empty.
    if (!_header || !_header->RetrieveItem(kGroup, "Device_Nomenclature", &text)) return L"OXV100";
    return string2wstring(text);
}

AbstractRevisionInfo::TwoBytes ReplayVersionInfo::Triple(const char* item) const {
    VersionTriple version;
    // A null header counts as one without the item, so a replay version never throws; 0.0 stands
    // for unknown.
    if (!_header || !_header->RetrieveItem(kGroup, item, &version)) return {0, 0};
    return {version.Minor, version.Major};
}

AbstractRevisionInfo::TwoBytes ReplayVersionInfo::FirmwareVersion() { return Triple("FX3_SW_Version"); }
AbstractRevisionInfo::TwoBytes ReplayVersionInfo::FPGAVersion() { return Triple("FPGA_FW_Version"); }
// The IF header has no board version item in any version so far: 0 unless one is there.
std::uint8_t ReplayVersionInfo::HWVersion() { return Triple("HW_Version")[1]; }

}  // namespace OXV_API
