#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/StatusCodes.h"
#include "usb/USBController.h"  // USBControllerMode

namespace OXV_API {

class FlashFileSystem;

// What decides which calibration files a larger-series unit keeps in its flash file system.
struct CalibrationArchiveUnit {
    double maxCenterFreq = 0.0;
    bool trackingGenerator = false;
    bool microwaveFrontEnd = false;
    int boardVersion = 0;
};

// The calibration files such a unit should hold, each once, in archive-report order.
std::vector<std::string> CalibrationArchiveNames(const CalibrationArchiveUnit& unit);

// The archive step of the device object: flash mode (false: 3006 "Changing to Flash Mode",
// nothing done), the file system's Archive into `directory`, run mode (false: 3007 "Changing to
// Run Mode", which replaces the archive's status). Without a file system: 3402 (not mounted),
// and no mode change.
ReturnStatus ArchiveCalibrationFiles(const std::function<bool(USBControllerMode)>& changeMode,
                                     FlashFileSystem* fileSystem, const std::string& directory,
                                     const std::vector<std::string>& names, std::string& report,
                                     std::string* archivePath = nullptr);

}  // namespace OXV_API
