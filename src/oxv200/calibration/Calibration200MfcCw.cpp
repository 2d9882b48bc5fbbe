// The factory step that moves the microwave front end's measured CW gain tables from a host
// directory into the front end's own flash file system, as one zip archive, and records the
// front end's serial number.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "dspl/files/WholeFile.h"
#include "usb/DataManagerBase.h"
#include "interfaces/RFControlBase.h"
#include "oxv200/calibration/Calibration200.h"
#include "shared/SafeName.h"
#include "shared/ZipArchive.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

constexpr const char* kConfigName = "config.txt";
constexpr const char* kLogName = "log.txt";
constexpr const char* kSerialKey = "MFC serial number";
constexpr const char* kFlashArchiveName = "zr_mfc-cw-adjust.zip";
// The serial names the archive in the host directory and is stored in the front end's
// product information: held to the flash file names' rule.
constexpr std::size_t kMaxSerialLength = 30;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

// The rest of the first line that, trimmed and upper-cased, begins with the key and "=".
std::string ReadSerial(const std::string& configPath) {
    std::string text;
    if (DSPL::ReadRegularFileText(configPath.c_str(), DSPL::kMaxTextFileBytes, text) != DSPL::ReadFileResult::kOk) {
        return std::string();
    }
    std::istringstream in(text);
    const std::string key = Upper(kSerialKey) + "=";
    std::string line;
    while (std::getline(in, line)) {
        const std::string upper = Upper(Trim(line));
        if (upper.compare(0, key.size(), key) == 0) return upper.substr(key.size());
    }
    return std::string();
}

// The band numbers the front end's tables cover.
std::vector<int> BandNumbers(int boardRevision, bool module18GHz) {
    int first = 1, last = 8;
    if (boardRevision == 0) {
        first = 5;
        last = 10;
    } else if (module18GHz) {
        last = 5;
    }
    std::vector<int> bands;
    for (int n = first; n <= last; ++n) bands.push_back(n);
    return bands;
}

}  // namespace

ReturnStatus cCalibration200::CalGP_MFC_CSOWriteCalData(const char* directory) {
    if (directory == nullptr) return Status::kParameterError;
    const std::string dir(directory);
    if (dir.size() <= 2 || (dir.back() != '/' && dir.back() != '\\')) return Status::kParameterError;

    const std::string configPath = dir + kConfigName;
    std::error_code ec;
    const std::filesystem::path logPath = dir + kLogName;
    if (std::filesystem::exists(std::filesystem::symlink_status(logPath, ec))) std::filesystem::remove(logPath, ec);

    // The serial becomes part of a path and of the front end's identity.
    const std::string serial = ReadSerial(configPath);
    if (serial.empty() || !IsSafeName(serial, kMaxSerialLength)) return Status::kParameterError;

    const std::string archivePath = dir + serial + ".zip";
    bool failed = false;
    {
        ZipFile zip(archivePath);
        if (!zip.Add(configPath, kConfigName)) {
            (void)zip.Close();
            return Status::kErrorWritingMFCCalFile;
        }
        const std::vector<int> bands = BandNumbers(_rf.GetMFCBoardRevision(), _rf.QueryMfc18GHzModulePresent());
        for (char letter = 'A'; letter <= 'E'; ++letter) {
            for (const int band : bands) {
                const std::string name = std::string("Config_") + letter + "_Band_" + std::to_string(band) + ".csv";
                // A missing table is remembered; the others are still tried.
                if (!zip.Add(dir + name, name)) failed = true;
            }
        }
        if (!zip.Close()) failed = true;
    }
    if (failed) return Status::kErrorWritingMFCCalFile;

    // Formatting empties the front end's file system: only go on with an archive that is
    // there and that the empty file system can hold.
    std::uint64_t capacity = 0;
    ReturnStatus status = _dataManager.GetFlashFileSystemCapacity(MFCFlash, &capacity);
    if (status != Status::kOk) return status;
    const std::uintmax_t size = std::filesystem::file_size(archivePath, ec);
    if (ec || size == 0 || size > capacity) return Status::kUnsupportedFileSize;

    status = _dataManager.MountFlash(MFCFlash, true);
    if (status != Status::kOk) return status;
    const std::wstring wide = std::filesystem::path(archivePath).wstring();
    status = _dataManager.AddFlashFile(MFCFlash, wide.c_str(), kFlashArchiveName, true);
    if (status != Status::kOk) return status;
    return _dataManager.SetMFCSerialNumber(serial);
}

}  // namespace OXV200_API
