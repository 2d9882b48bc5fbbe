#include "IFRecording.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "OXV_API.h"
#include "control/DataManager.h"

std::string RecordIFToFile(const std::string& directory, int milliseconds, int* status) {
    using OXV_API::cDataManager;
    *status = cDataManager::CheckConnection();
    if (*status != 0) return {};
    cDataManager& dm = *cDataManager::use();
    if ((*status = dm.SetStreamADCToDiskPath(directory.c_str())) != 0 ||
        (*status = dm.SetStreamADCToDiskFilenameBase("demo")) != 0 ||
        (*status = dm.SetStreamADCToDiskMaxTime(milliseconds)) != 0 ||
        (*status = dm.SetStreamADCToDiskMaxFileCount(1)) != 0 || (*status = dm.SetStreamADCToDiskEnabled(true)) != 0 ||
        (*status = DEVICE_Run()) != 0) {
        return {};
    }
    bool active = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds) + std::chrono::seconds(60);
    while (dm.GetStreamADCToDiskActive(&active) == 0 && active && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DEVICE_Stop();
    dm.SetStreamADCToDiskEnabled(false);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".zqf") return entry.path().string();
    }
    *status = 1201;  // "Failure to open ADC streaming data file"
    return {};
}
