#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "oxv/Types.h"

namespace OXV_API {

class cDataManager;
class OXVVersionedHeaderFile;

// The instrument's identity and versions behind one interface, so that a live instrument and
// a replayed recording answer alike. The device object holds the active one (shared) and
// hands it out through getRevisionInfo.
//
// A two-byte version is {minor, major}: read as a little-endian u16 it is major x 256 + minor.
// The live variant throws a ReturnStatus when the instrument cannot be asked (3801) or its
// answer does not come (3002); the device object returns it.
//
// Threads: none of its own; called on the callers' threads like the device object's getters.
class AbstractRevisionInfo {
public:
    using TwoBytes = std::array<std::uint8_t, 2>;

    virtual ~AbstractRevisionInfo() = default;
    virtual std::wstring DeviceSerialNumber() = 0;
    virtual std::wstring DeviceNomenclature() = 0;
    virtual TwoBytes FirmwareVersion() = 0;
    virtual TwoBytes FPGAVersion() = 0;
    virtual std::uint8_t HWVersion() = 0;
    // The versions of the calibration-constant files: the calibration object's constants
    // answer. 9901 when the device object has no calibration constants.
    virtual ReturnStatus GetCalibConstantFilesVersion(char** first, char** second, int* count);

protected:
    explicit AbstractRevisionInfo(cDataManager& dm) : _dm(dm) {}
    cDataManager& _dm;
};

// The connected instrument: the USB controller's descriptors and version reply, RF control's
// identity registers.
class OXVVersionInfo final : public AbstractRevisionInfo {
public:
    explicit OXVVersionInfo(cDataManager& dm) : AbstractRevisionInfo(dm) {}
    std::wstring DeviceSerialNumber() override;
    std::wstring DeviceNomenclature() override;
    // Both throw 3002 when the read fails; the firmware version 3801 without a controller,
    // the FPGA version 3801 without a set-up instrument.
    TwoBytes FirmwareVersion() override;
    TwoBytes FPGAVersion() override;
    std::uint8_t HWVersion() override;    // throws 3801 without a set-up instrument
};

// A replayed recording: the "VersionInfo" group of the recording's header, as the instrument
// that made it stored it. An item missing from the header, or newer than the header's own
// version, gives the default (empty serial number, "OXV100", version 0).
class ReplayVersionInfo final : public AbstractRevisionInfo {
public:
    ReplayVersionInfo(std::shared_ptr<OXVVersionedHeaderFile> header, cDataManager& dm);
    std::wstring DeviceSerialNumber() override;
    std::wstring DeviceNomenclature() override;
    TwoBytes FirmwareVersion() override;
    TwoBytes FPGAVersion() override;
    std::uint8_t HWVersion() override;

private:
    TwoBytes Triple(const char* item) const;

    std::shared_ptr<OXVVersionedHeaderFile> _header;
};

}  // namespace OXV_API
