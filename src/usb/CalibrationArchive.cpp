/*
 * Chooses the calibration file names that fit a unit's hardware and copies those files off its
 * flash file system. The archive step wraps the file system's work in a switch to flash mode and
 * back.
 */
#include "usb/CalibrationArchive.h"

#include <algorithm>

#include "shared/FlashFileSystem.h"

namespace OXV_API {

std::vector<std::string> CalibrationArchiveNames(const CalibrationArchiveUnit& unit) {
    std::vector<std::string> names = {
        "wd_lo1OutputPowerCC.wdt", "wd_lo1VcoCC.bin",        "wd_refOscCC.bin",
        "wd_rfspGainNormCC.bin",   "wd_rfspIFAttenCC.bin",   "wd_rfspIFVGACC.bin",
        "wd_prbsNormCalCC.bin",    "wd_rfspRF1dBAttenCC.bin", "wd_ifChanRespCC.bin",
        "wd_rfspRF20dBAttenCC.bin", "wd_lfspGainCC.bin",     "wd_rfChanRespCC.bin",
    };
    // Appends in the order given and skips names already listed, so overlapping options cannot
    // produce duplicates.
    const auto add = [&names](std::initializer_list<const char*> more) {
        for (const char* name : more) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
        }
    };
    // Exactly 4 GHz does not qualify. A 6 GHz unit with a tracking generator and no other option
    // gets 12 + 1 + 3 = 16 names.
    if (unit.maxCenterFreq > 4e9) add({"wd_prbsHighCalCC.bin"});
    if (unit.trackingGenerator) add({"wd_tgVcoCC.bin", "wd_tgFlatnessCC.bin", "wd_vnaOnePortCC.bin"});
    if (unit.microwaveFrontEnd) {
        add({"zr_MFCGainConfig_A.csv", "zr_MFCGainConfig_B.csv", "zr_MFCGainConfig_C.csv", "zr_MFCGainConfig_D.csv",
             "zr_MFCGainConfig_E.csv", "wd_rfspRF10dBAttenCC.bin"});
    }
    if (unit.boardVersion > 10) add({"wd_lo1VcoFreqOverride.bin"});
    return names;
}

ReturnStatus ArchiveCalibrationFiles(const std::function<bool(USBControllerMode)>& changeMode,
                                     FlashFileSystem* fileSystem, const std::string& directory,
                                     const std::vector<std::string>& names, std::string& report, std::string* archivePath) {
    // Cleared before the early returns, so a failure there cannot leave an older report behind.
    report.clear();
    if (fileSystem == nullptr) return Status::kNotMounted;
    if (!changeMode(FlashMode)) return Status::kChangingToFlashMode;
    const ReturnStatus status = fileSystem->Archive(directory, names, report, archivePath);
    // Run mode is restored even when archiving failed.
    if (!changeMode(RunMode)) return Status::kChangingToRunMode;
    return status;
}

}  // namespace OXV_API
