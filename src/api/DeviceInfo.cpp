// Identity, versions, temperature, power status, frame statistics and the log entry points.

#include <algorithm>
#include <source_location>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv/Device.h"
#include "shared/StringConversion.h"
#include "usb/ExchangeWatch.h"
#include "version/Version.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
using OXV_API::RunWithDeviceObject;
namespace Status = OXV_API::Status;
namespace link = OXV_API::link;

// The text functions below take no length, so each buffer passed to them must hold at least this
// many characters. GatedText writes to the last of them even when the text is short.
constexpr std::size_t kText = DEVICE_TEXT_LEN;

// Copies at most kText - 1 characters and terminates.
void CopyText(char* destination, const std::string& text) {
    // Longer text is cut without an error. The length is taken from the string, not from a
    // terminator, so memcpy never reads past its end.
    const std::size_t n = std::min(text.size(), kText - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

// The text functions empty their buffer first, so that a caller never reads stale text.
template <typename Body>
ReturnStatus GatedText(char* text, Body&& body, OXV_API::ExportClass bound = {}) {
    // Two layers are needed: the outer boundary checks and empties the buffer, the inner gate then
    // decides whether the body runs. If the gate refuses, the caller still finds an empty string.
    // Both get the same bound value, so they use the class of the export that called GatedText;
    // left to their default, they would take GatedText's own name, which would not compile.
    return RunBoundary(
        [&]() -> ReturnStatus {
            if (text == nullptr) return Status::kParameterError;
            text[0] = '\0';
            return RunGated(
                [&](cDataManager& dm) -> ReturnStatus {
                    const ReturnStatus status = body(dm);
                    // Ends the string at the last position whatever the body did, including a body
                    // that failed halfway or filled the whole buffer.
                    text[kText - 1] = '\0';
                    return status;
                },
                bound);
        },
        bound);
}

// Numbers are printed without padding: major 2 and minor 7 give "V2.7", while minor 70 gives
// "V2.70".
void FormatVersion(char* text, unsigned major, unsigned minor) {
    std::snprintf(text, kText, "V%u.%u", major, minor);
}

// The frame-statistics text, shared by all callers of FrameStatsGetString.
char g_frameStatsText[link::kFrameStatsTextCapacity];

}  // namespace

ReturnStatus GetAPIVersion(char* apiVersion) {
    // Uses the plain boundary rather than the gate, since the text is a constant of the library
    // and no device is asked.
    return RunBoundary([&]() -> ReturnStatus {
        if (apiVersion == nullptr) return Status::kParameterError;
        CopyText(apiVersion, OXV_API::kApiVersionText);
        return Status::kOk;
    });
}
OXV_TWIN(ReturnStatus, DEVICE_GetAPIVersion, GetAPIVersion, (char* apiVersion), (apiVersion))

ReturnStatus DEVICE_GetNomenclatureW(wchar_t* nomenclature) {
    return RunBoundary([&]() -> ReturnStatus {
        if (nomenclature == nullptr) return Status::kParameterError;
        nomenclature[0] = L'\0';
        return RunGated([&](cDataManager& dm) -> ReturnStatus {
            // The fallback is returned with kOk both when the product objects are missing and when
            // reading the name fails, so a caller has to compare the text, not the status, to
            // notice it.
            std::wstring name = L"Not Set";
            if (dm.HasProductObjects()) {
                std::wstring read;
                if (dm.GetDeviceNomenclature(&read) == Status::kOk) name = read;
            }
            // Leaves room for the terminator, which then lands at index kText - 1 at the latest.
            const std::size_t n = std::min<std::size_t>(name.size(), kText - 1);
            std::wmemcpy(nomenclature, name.data(), n);
            nomenclature[n] = L'\0';
            return Status::kOk;
        });
    });
}

ReturnStatus DEVICE_GetNomenclature(char* nomenclature) {
    return GatedText(nomenclature, [&](cDataManager&) -> ReturnStatus {
        wchar_t wide[kText] = {};
        // The wide function passes its own boundary and gate again inside this one. This is why
        // the body has no use for the device object it is given.
        const ReturnStatus status = DEVICE_GetNomenclatureW(wide);
        // Copies only on success; on failure the caller keeps the empty string that GatedText put
        // there.
        if (status == Status::kOk) CopyText(nomenclature, OXV_API::wstring2string(wide));
        return status;
    });
}
OXV_TWIN(ReturnStatus, GetDeviceNomenclature, DEVICE_GetNomenclature, (char* nomenclature), (nomenclature))

ReturnStatus GetFirmwareVersion(char* fwVersion) {
    return GatedText(fwVersion, [&](cDataManager& dm) -> ReturnStatus {
        std::uint8_t major = 0, minor = 0;
        const ReturnStatus status = dm.GetFirmwareVersion(&major, &minor);
        // The bytes widen to unsigned in the call, so they are printed as numbers and not as
        // characters.
        if (status == Status::kOk) FormatVersion(fwVersion, major, minor);
        return status;
    });
}
OXV_TWIN(ReturnStatus, DEVICE_GetFWVersion, GetFirmwareVersion, (char* fwVersion), (fwVersion))

ReturnStatus GetFPGAVersion(char* fpgaVersion) {
    return GatedText(fpgaVersion, [&](cDataManager& dm) -> ReturnStatus {
        std::uint8_t major = 0, minor = 0;
        const ReturnStatus status = dm.GetFPGAVersion(&major, &minor);
        if (status == Status::kOk) FormatVersion(fpgaVersion, major, minor);
        return status;
    });
}
OXV_TWIN(ReturnStatus, DEVICE_GetFPGAVersion, GetFPGAVersion, (char* fpgaVersion), (fpgaVersion))

ReturnStatus GetHWVersion(char* hwVersion) {
    return GatedText(hwVersion, [&](cDataManager& dm) -> ReturnStatus {
        std::uint8_t version = 0;
        const ReturnStatus status = dm.GetHWVersion(&version);
        // The conversion makes the argument match %u, as a byte passed through the variable
        // arguments would arrive as an int. Version 3 gives "V3".
        if (status == Status::kOk) std::snprintf(hwVersion, kText, "V%u", unsigned{version});
        return status;
    });
}
OXV_TWIN(ReturnStatus, DEVICE_GetHWVersion, GetHWVersion, (char* hwVersion), (hwVersion))

ReturnStatus GetDeviceSerialNumber(char* serialNum) {
    return GatedText(serialNum, [&](cDataManager& dm) -> ReturnStatus {
        std::wstring serial;
        const ReturnStatus status = dm.GetDeviceSerialNumber(&serial);
        if (status == Status::kOk) CopyText(serialNum, OXV_API::wstring2string(serial));
        return status;
    });
}
OXV_TWIN(ReturnStatus, DEVICE_GetSerialNumber, GetDeviceSerialNumber, (char* serialNum), (serialNum))

ReturnStatus DEVICE_GetInfo(DEVICE_IDINFO* devInfo) {
    return RunGated([&](cDataManager&) -> ReturnStatus {
        if (devInfo == nullptr) return Status::kParameterError;
        using Getter = ReturnStatus (*)(char*);
        // The order of this list is the order of filling. Every getter here writes a text of up to
        // kText characters, so every field of the structure must have that size.
        const std::pair<Getter, char*> parts[] = {
            {DEVICE_GetNomenclature, devInfo->nomenclature}, {DEVICE_GetSerialNumber, devInfo->serialNum},
            {DEVICE_GetAPIVersion, devInfo->apiVersion},     {DEVICE_GetFWVersion, devInfo->fwVersion},
            {DEVICE_GetFPGAVersion, devInfo->fpgaVersion},   {DEVICE_GetHWVersion, devInfo->hwVersion},
        };
        for (const auto& [getter, text] : parts) {
            const ReturnStatus status = getter(text);
            // The first failure ends the call and leaves the structure partly filled. If the
            // firmware version fails, the nomenclature, serial number and API version are already
            // set, while the FPGA and hardware versions keep their previous content.
            if (status != Status::kOk) return status;
        }
        return Status::kOk;
    });
}

ReturnStatus GetMFCFPGAVersion(char* version) {
    return GatedText(version, [&](cDataManager& dm) -> ReturnStatus {
        if (!dm.getRF().QueryMfcHwPresent()) return Status::kOk;  // no front end: empty text
        // The read below returns a bare number with no status, so a failed exchange can be
        // recognised only through this watch. It has to exist before the read starts.
        const OXV_API::ExchangeFailureWatch watch;
        const double fpga = dm.getRF().GetMFCFPGAVersion();
        if (watch.Failed()) return Status::kTransferError;
        // Always three decimals: 1.25 gives "V1.250".
        std::snprintf(version, kText, "V%1.3f", fpga);
        return Status::kOk;
    });
}
OXV_TWIN(ReturnStatus, DEVICE_GetMFCFPGAVersion, GetMFCFPGAVersion, (char* version), (version))

ReturnStatus GetMFCHWVersion(char* version) {
    return GatedText(version, [&](cDataManager& dm) -> ReturnStatus {
        // GetMFCFPGAVersion answers the same condition with kOk and an empty text; here it is an
        // error, so the two cannot be handled alike by a caller.
        if (!dm.getRF().QueryMfcHwPresent()) return 4200;  // "MFC HW Not Present"
        const OXV_API::ExchangeFailureWatch watch;
        const int revision = dm.getRF().GetMFCBoardRevision();
        // Checked before formatting, so that a number from a failed exchange is never shown as a
        // revision.
        if (watch.Failed()) return Status::kTransferError;
        std::snprintf(version, kText, "V%d", revision);
        return Status::kOk;
    });
}
OXV_TWIN(ReturnStatus, DEVICE_GetMFCHWVersion, GetMFCHWVersion, (char* version), (version))

ReturnStatus GetMFCSerialNumber(char* serialNum) {
    return GatedText(serialNum, [&](cDataManager& dm) -> ReturnStatus {
        std::string serial;
        const ReturnStatus status = link::GetMFCSerialNumber(dm, &serial);
        if (status == Status::kOk) CopyText(serialNum, serial);
        return status;
    });
}
OXV_TWIN(ReturnStatus, DEVICE_GetMFCSerialNumber, GetMFCSerialNumber, (char* serialNum), (serialNum))

ReturnStatus SetMFCSerialNumber(const char* serialNum) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Needed before the next line, because building a std::string from a null pointer is
        // undefined behaviour.
        if (serialNum == nullptr) return Status::kParameterError;
        return dm.SetMFCSerialNumber(std::string(serialNum));
    });
}

double GetDeviceTemperature() {
    // This value is what the caller gets whenever no valid reading is made, be it that the gate
    // refused or that the sensor gave nothing usable.
    double celsius = DEVICE_TEMPERATURE_UNKNOWN;
    RunGated([&](cDataManager& dm) -> ReturnStatus {
        const double reading = dm.ReadTemp();
        // The caller sees only the temperature, so this status serves the boundary alone; what
        // matters to the caller is that celsius is left unchanged.
        if (!OXV_API::IsSensorReading(reading)) return Status::kTransferError;
        celsius = reading;
        return Status::kOk;
    });
    return celsius;
}

ReturnStatus DEVICE_GetOverTemperatureStatus(bool* overTemperature) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (overTemperature == nullptr) return Status::kParameterError;
        return dm.IsOverTemperature(overTemperature);
    });
}

void SetHwConfigFileEnable(bool enable) {
    RunBoundary([&]() -> ReturnStatus {
        // Without a device object the setting is dropped, not remembered for a later connect, and
        // the void result gives no hint of it.
        if (link::DeviceExists()) link::SetHwConfigFileEnable(*cDataManager::use(), enable);
        return Status::kOk;
    });
}

ReturnStatus POWER_GetStatus(POWER_StatusInfo* powerInfo) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (powerInfo == nullptr) return Status::kParameterError;
        if (!link::AuxMonitorPresent(dm)) return 3501;  // "Monitoring not available on this device"
        // Of the seven words read, the first three are used below: presence and error flags,
        // charge level, and battery state.
        std::uint16_t words[7] = {};
        const ReturnStatus status = link::ReadBatteryStatus(dm, words);
        if (status != Status::kOk) return status;
        const std::uint16_t flags = words[0];
        const std::uint16_t battery = words[2];
        // Filled in a local and copied out only at the end, so a failed read leaves the caller's
        // structure untouched. It starts zeroed, so without a battery the charge level is 0 and
        // the charging and over-temperature fields are false.
        POWER_StatusInfo info{};
        info.externalPowerConnected = (flags & 0x1) != 0;
        info.batteryPresent = (flags & 0x2) != 0;
        info.batteryHardwareError = (flags & 0x4) != 0;
        if (info.batteryPresent) {
            info.batteryChargeLevel = words[1];
            // Bit 5 set means not charging, and without external power the answer is false
            // whatever the bit says. With flags 0x3, a battery word of 0x0000 gives charging,
            // while 0x1020 gives not charging (bit 5) and over temperature (bit 12).
            info.batteryCharging = info.externalPowerConnected && (battery & (1u << 5)) == 0;
            info.batteryOverTemperature = (battery & (1u << 12)) != 0;
        }
        *powerInfo = info;
        return Status::kOk;
    });
}

// ---- frame statistics: ungated, but they need the device object ----

ReturnStatus FrameStatsEnable(int control) {
    return RunWithDeviceObject([&](cDataManager& dm) { return link::FrameStatsEnable(dm, control); });
}

ReturnStatus FrameStatsReset() {
    return RunWithDeviceObject([&](cDataManager& dm) { return link::FrameStatsReset(dm); });
}

ReturnStatus FrameStatsGetData(int* counts, uint32_t* counters, uint64_t* timeStamps, int64_t* times) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // All four arrays are required, unlike in the search functions, where a null array is
        // skipped.
        if (OXV_API::AnyNull(counts, counters, timeStamps, times)) return Status::kParameterError;
        return link::FrameStatsGetData(dm, counts, counters, timeStamps, times);
    });
}

ReturnStatus FrameStatsGetString(const char** text) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (text == nullptr) return Status::kParameterError;
        *text = g_frameStatsText;
        // Emptied before the read, so that the pointer just handed out never shows the text of an
        // earlier call if this one fails. Texts obtained by earlier callers change with it, since
        // the buffer is the same.
        g_frameStatsText[0] = '\0';
        const ReturnStatus status = link::FrameStatsGetString(dm, g_frameStatsText);
        g_frameStatsText[sizeof g_frameStatsText - 1] = '\0';
        return status;
    });
}

// ---- log ----

ReturnStatus GetLog(char* buffer, int bufferSize) {
    return RunBoundary([&]() -> ReturnStatus {
        // This must come before the cast to size_t below, which would turn a negative size into a
        // huge one.
        if (buffer == nullptr || bufferSize < DEVICE_LOG_MIN_LEN) return Status::kParameterError;
        // The connection is checked by hand instead of through RunGated, because a refusal must
        // also leave a readable text in the buffer. The caller then gets both "Not connected" and
        // the status of the check.
        const ReturnStatus gate = cDataManager::CheckConnection();
        if (gate != Status::kOk) {
            std::snprintf(buffer, static_cast<std::size_t>(bufferSize), "Not connected");
            return gate;
        }
        return link::GetLog(*cDataManager::use(), buffer, bufferSize);
    });
}

void EnableLogging(bool enable) {
    RunBoundary([&]() -> ReturnStatus {
        // Like SetHwConfigFileEnable, this does nothing when there is no device object, so it has
        // to be called again after one is created.
        if (link::DeviceExists()) link::EnableLogging(*cDataManager::use(), enable);
        return Status::kOk;
    });
}
