#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "interfaces/DiagnosticsBase.h"

// What every product's self tests share: the five limits per test and their CSV file, the
// per-test-set log file with its time-stamped name, and the bounded formatting of trace and
// result lines.
namespace OXV_API::diagnostics {

inline constexpr std::size_t kLineCapacity = 304;  // a formatted trace line: at most 303 characters
inline constexpr const char* kLimitsFileName = "EST_Limits.csv";

// printf-style, cut to 303 characters.
std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatLineV(const char* format, std::va_list args);

// ---- limits ----
using LimitTable = std::map<TestID, DiagnosticsBase::TestLimits>;
inline bool ValidLimitIndex(std::int32_t index) { return index >= 0 && index < 5; }
// The most a limits file can hold: a line per test id in use (far below 4096), each of six
// numbers of at most 40 characters. A larger file is not a limits file.
inline constexpr std::size_t kMaxLimitsFileBytes = 4096 * 256;
// One line per test in ascending id order: "id,l0,l1,l2,l3,l4" in the stream's default
// floating-point form (six significant digits).
void WriteLimits(const LimitTable& limits, std::ostream& out);
// Reads whitespace-separated tokens "id,l0,l1,l2,l3,l4"; a token whose id is not a whole
// decimal number or that holds fewer than six fields (or a value that is not a finite number:
// nan, inf and out-of-range values such as 1e999 are not limits) is skipped. Every good token
// replaces that test's five limits.
void ReadLimits(std::istream& in, LimitTable& limits);

// 0 when `directory` names an existing directory (out = its path), 3703 when it does not
// exist or its status cannot be read, 3702 when it is something else; 302 for null.
ReturnStatus VerifyDirectory(const char* directory, std::filesystem::path& out);

// Removes everything inside `dir` without following links (a link inside is removed as a
// link). `dir` itself stays; when it is a link or not a directory nothing is removed and
// false is returned.
bool RemoveDirectoryContents(const std::filesystem::path& dir);

// ---- time stamps ----
// A wall-clock time: seconds since the epoch and microseconds (0-999999).
struct WallTime {
    std::int64_t seconds = 0;
    long micros = 0;
};
WallTime ToWallTime(std::chrono::system_clock::time_point t);
// Local time of `t` as YYYYMMDDTHHMMSS (file names) or YYYY-Mon-DD HH:MM:SS (headers), each
// followed by "." and six-digit microseconds when these are not zero; nullopt when the time
// cannot be converted to a local calendar time.
std::optional<std::string> FileTimeStamp(WallTime t);
std::optional<std::string> HeaderTimeStamp(WallTime t);

// A serial number as one file-name component: characters outside [A-Za-z0-9_.-] become '_',
// at most 64 characters, and never empty, "." or "..".
std::string SafeSerialForFileName(const std::string& serial);

// The log of one test set: a text file opened for writing (its name carries the time stamp;
// an existing regular file of that name is emptied, a link, FIFO or directory there is refused),
// each line flushed as it is written. Not thread-safe (one caller at a time).
class TestSetLog {
public:
    TestSetLog() = default;
    ~TestSetLog() { Close(); }
    TestSetLog(const TestSetLog&) = delete;
    TestSetLog& operator=(const TestSetLog&) = delete;

    bool Open(const std::filesystem::path& path);
    void Close();
    bool IsOpen() const { return _file != nullptr; }
    const std::filesystem::path& Path() const { return _path; }
    // Writes the line and a newline and flushes; nothing when no log is open.
    void WriteLine(const std::string& line);

private:
    std::filesystem::path _path;
    std::FILE* _file = nullptr;
};

}  // namespace OXV_API::diagnostics
