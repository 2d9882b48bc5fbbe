/*
 * Streams one IF recording of the requested length to disk, blocks until the stream goes inactive,
 * and returns the file's path, or an empty string with a nonzero *status.
 */
#include "IFRecording.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "OXV_API.h"

std::string RecordIFToFile(const std::string& directory, int milliseconds, int* status) {
    // The chain stops at the first nonzero result, so *status keeps the failing call's code.
    if ((*status = IFSTREAM_SetOutputConfiguration(IFSOD_FILE_ZQF)) != 0 ||
        (*status = IFSTREAM_SetDiskFilePath(directory.c_str())) != 0 ||
        (*status = IFSTREAM_SetDiskFilenameBase("demo")) != 0 ||
        (*status = IFSTREAM_SetDiskFilenameSuffix(-2)) != 0 ||
        (*status = IFSTREAM_SetDiskFileLength(milliseconds)) != 0 ||
        (*status = IFSTREAM_SetDiskFileCount(1)) != 0 || (*status = IFSTREAM_SetEnable(true)) != 0) {
        return {};
    }
    if ((*status = DEVICE_Run()) != 0) {
        IFSTREAM_SetEnable(false);
        return {};
    }
    // The stream ends by itself after its one file.
    bool active = true;
    // Bounds the wait: 5000 ms of recording gives up after 65 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds) + std::chrono::seconds(60);
    while (IFSTREAM_GetActiveStatus(&active) == 0 && active && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DEVICE_Stop();
    IFSTREAM_SetEnable(false);
    // The name must match the "demo" base set above.
    const std::filesystem::path file = std::filesystem::path(directory) / "demo.zqf";
    if (std::filesystem::exists(file)) return file.string();
    *status = 1201;  // "Failure to open ADC streaming data file"
    return {};
}
