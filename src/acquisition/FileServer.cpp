/*
 * Builds the names of streaming files and opens them, one data file or a data and header pair per
 * call, until the sequence reaches its maximum count. The setters store the directory, base name,
 * suffix mode and format, and OpenNewDiskFile joins them into a name each time it is called.
 * Settings survive ResetForNewSequence, which zeroes only the file count. One lock guards the
 * instance pointer and another the fields.
 */
#include "acquisition/FileServer.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>

#include "base/StatusCodes.h"
#include "dspl/files/WholeFile.h"
#include "shared/SafeName.h"

namespace OXV_API {

namespace {
constexpr ReturnStatus kOpenFailed = 1201;  // "Failure to open ADC streaming data file"
}

std::unique_ptr<FileServer> FileServer::s_FileServer;
std::mutex FileServer::s_instanceMutex;

// The lock covers creating the instance, not using the returned reference: DestroyInstance ends
// its validity, and a later call builds a new instance with default settings.
FileServer& FileServer::use() {
    std::lock_guard lock(s_instanceMutex);
    if (!s_FileServer) s_FileServer.reset(new FileServer());
    return *s_FileServer;
}

void FileServer::DestroyInstance() {
    std::lock_guard lock(s_instanceMutex);
    s_FileServer.reset();
}

ReturnStatus FileServer::SetPath(const char* path) {
    if (path == nullptr) return Status::kParameterError;
    const std::size_t length = std::strlen(path);
    // Leaves room for the added slash and the terminating zero: the longest path accepted is 4094
    // bytes, 4096 with both.
    if (length + 1 >= kMaxPathBytes) return Status::kParameterError;
    std::lock_guard lock(_mutex);
    _path.assign(path, length);
    _path += '/';
    return Status::kOk;
}

ReturnStatus FileServer::SetBaseFileName(const char* name) {
    if (name == nullptr) return Status::kParameterError;
    // The scan stops at 256 bytes, one past the limit, so an overlong name measures as too long
    // without being read to its end.
    const std::size_t length = strnlen(name, kMaxNameBytes + 1);
    // The base becomes part of a file name inside the directory that was set: a separator or
    // ".." would put the recording somewhere else.
    if (!IsSafeName(std::string_view(name, length), kMaxNameBytes)) return Status::kParameterError;
    std::lock_guard lock(_mutex);
    _baseName.assign(name, length);
    return Status::kOk;
}

ReturnStatus FileServer::SetFilenameSuffix(int mode) {
    std::lock_guard lock(_mutex);
    _suffixMode = mode;
    return Status::kOk;
}

void FileServer::SetMaximumAutoSaveFileCount(std::uint32_t count) {
    std::lock_guard lock(_mutex);
    _maximumCount = count;
}

void FileServer::SetDiskFileFormat(bool versioned, bool midas, bool split) {
    std::lock_guard lock(_mutex);
    _versioned = versioned;
    _midas = midas;
    _split = split;
}

void FileServer::SetClock(ClockFunction clock) {
    std::lock_guard lock(_mutex);
    _clock = std::move(clock);
}

void FileServer::ResetForNewSequence() {
    std::lock_guard lock(_mutex);
    _filesOpened = 0;
}

int FileServer::SuffixMode() const {
    std::lock_guard lock(_mutex);
    return _suffixMode;
}

std::string FileServer::LastDataFileName() const {
    std::lock_guard lock(_mutex);
    return _lastData;
}

std::string FileServer::LastHeaderFileName() const {
    std::lock_guard lock(_mutex);
    return _lastHeader;
}

// Advances the counter in numbered mode: mode 7 yields "-00007" and leaves 8, and 99999 is
// followed by 0. Any negative mode other than kNoSuffix gives a time stamp.
std::string FileServer::SuffixText() {
    char text[64];
    if (_suffixMode >= 0) {
        std::snprintf(text, sizeof text, "-%05d", _suffixMode % 100000);
        _suffixMode = (_suffixMode + 1) % 100000;
        return text;
    }
    if (_suffixMode == kNoSuffix) return {};
    // The device's current time; when it has none (no device time yet), the system clock, so
    // the name still tells when the file was made.
    std::int64_t seconds = 0;
    std::uint64_t nanoseconds = 0;
    // The clock runs with _mutex held, so it must not call back into this object. The nanosecond
    // limit keeps the milliseconds to three digits.
    if (!_clock || _clock(&seconds, &nanoseconds) != Status::kOk || nanoseconds > 999'999'999u) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        seconds = ns / 1'000'000'000;
        nanoseconds = static_cast<std::uint64_t>(ns % 1'000'000'000);
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        std::memset(&local, 0, sizeof local);
    }
    // The strftime result excludes the terminating zero, so the milliseconds are appended right at
    // it; they are truncated, 987,654,321 ns giving ".987".
    const std::size_t n = std::strftime(text, sizeof text, "-%Y.%m.%d.%H.%M.%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03u", static_cast<unsigned>(nanoseconds / 1'000'000u));
    return text;
}

ReturnStatus FileServer::OpenNewDiskFile(FILE** dataFile, FILE** headerFile, bool* nullFile) {
    if (dataFile == nullptr || headerFile == nullptr) return kOpenFailed;
    *dataFile = nullptr;
    *headerFile = nullptr;
    std::lock_guard lock(_mutex);
    // Counted before anything is opened, so a refused name or failed open also uses up a place.
    // With a maximum of 10, the eleventh call returns kOk with null outputs and leaves the suffix
    // counter alone.
    const std::int32_t taken = _filesOpened++;
    if (static_cast<std::uint32_t>(taken) >= _maximumCount) return Status::kOk;  // sequence complete

    const std::string suffix = SuffixText();
    // A match anywhere in the base name sets the flag, which only informs the caller: the files
    // are still opened below.
    const bool isNull = _baseName.find("nullfile") != std::string::npos;
    if (nullFile != nullptr) *nullFile = isNull;

    const char* dataExtension = _midas ? (_split ? ".det" : ".cdif") : (_split ? ".zqa" : ".zqf");
    const char* headerExtension = _midas ? ".cdif" : ".zqh";
    const std::string stem = _path + _baseName + suffix;
    const std::string dataName = stem + dataExtension;
    const std::string headerName = _split ? stem + headerExtension : std::string{};
    // Refused rather than cut: a shortened name could point at another file.
    const auto fits = [](const std::string& name) {
        // The last component includes suffix and extension, so a base name that SetBaseFileName
        // accepted at full length is still refused here.
        if (name.size() + 1 > kMaxPathBytes) return false;
        const std::size_t slash = name.find_last_of('/');
        const std::size_t last = slash == std::string::npos ? name.size() : name.size() - slash - 1;
        return last <= kMaxNameBytes;
    };
    if (!fits(dataName) || (_split && !fits(headerName))) return Status::kParameterError;

    // Opened in place and emptied (a repeated name overwrites), never through a link, and only
    // as a regular file, so that a FIFO at the name fails at once instead of blocking the start.
    FILE* data = DSPL::OpenProgressiveStream(dataName.c_str(), DSPL::ProgressiveStart::kTruncate);
    // Combined formats share one stream, so the caller must close it only once.
    FILE* header = data;
    if (data != nullptr && _split) {
        header = DSPL::OpenProgressiveStream(headerName.c_str(), DSPL::ProgressiveStart::kTruncate);
    }
    if (data == nullptr || header == nullptr) {
        // The data file is closed but stays on disk, already emptied; both outputs remain null.
        if (data != nullptr) std::fclose(data);
        return kOpenFailed;
    }
    _lastData = dataName;
    _lastHeader = _split ? headerName : dataName;
    *dataFile = data;
    *headerFile = header;
    return Status::kOk;
}

}  // namespace OXV_API
