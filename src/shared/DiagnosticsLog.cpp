// Limits file, log file and line formatting shared by the products' self tests.

#include "shared/DiagnosticsLog.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <vector>

#include "base/StatusCodes.h"
#include "dspl/files/WholeFile.h"

namespace OXV_API::diagnostics {

namespace fs = std::filesystem;

// Text longer than the buffer comes back cut but still terminated, so n is tested only for a
// formatting error, which gives an empty string. The caller keeps ownership of args and ends it,
// as FormatLine does.
std::string FormatLineV(const char* format, std::va_list args) {
    char text[kLineCapacity];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return {};
    return text;
}

std::string FormatLine(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = FormatLineV(format, args);
    va_end(args);
    return text;
}

// ---- limits ----

void WriteLimits(const LimitTable& limits, std::ostream& out) {
    for (const auto& [id, values] : limits) {
        out << id;
        // Digits beyond the sixth are lost on the way to the file: 1234567.8 is written as
        // 1.23457e+06, which ParseDouble reads back as 1234570.
        for (double v : values) out << ',' << v;
        out << '\n';
    }
}

namespace {

// Accepts a field only when strtol consumes all of it, so "12x" fails. errno is cleared first
// because strtol sets it on overflow but does not reset it. The range test matters where long has
// 64 bits: 3000000000 parses there but is refused. On failure out keeps its value.
bool ParseInt(const std::string& field, TestID& out) {
    if (field.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(field.c_str(), &end, 10);
    if (errno != 0 || end == field.c_str() || *end != '\0') return false;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<TestID>(value);
    return true;
}

// errno is not consulted: overflow shows up as an infinity and is refused by isfinite, while a
// number too small for a double is accepted as zero or a tiny value.
bool ParseDouble(const std::string& field, double& out) {
    if (field.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    if (end == field.c_str() || *end != '\0' || !std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace

// Tests that the stream does not name keep the limits already in the table. Whitespace ends a
// token, so "7, 1,2,3,4,5" splits into "7," and "1,2,3,4,5", and both are skipped for having too
// few fields. Fields after the sixth are ignored.
void ReadLimits(std::istream& in, LimitTable& limits) {
    std::string token;
    while (in >> token) {
        std::vector<std::string> fields;
        std::stringstream split(token);
        for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
        TestID id = 0;
        if (fields.size() < 6 || !ParseInt(fields[0], id)) continue;
        // Filled aside and stored only when every field parses, so a bad token cannot leave a test
        // with a mix of old and new limits.
        DiagnosticsBase::TestLimits values{};
        bool ok = true;
        for (std::size_t i = 0; i < values.size() && ok; ++i) ok = ParseDouble(fields[i + 1], values[i]);
        if (ok) limits[id] = values;
    }
}

// The path is stored in out before the checks, so out also changes when the directory is missing
// or of the wrong kind. fs::status follows links, so a link to a directory is accepted.
ReturnStatus VerifyDirectory(const char* directory, fs::path& out) {
    if (directory == nullptr) return Status::kParameterError;
    out = fs::path(directory);
    std::error_code ec;
    const fs::file_status st = fs::status(out, ec);
    if (ec || !fs::exists(st)) return Status::kPathDoesNotExist;
    if (!fs::is_directory(st)) return Status::kPathNotDirectory;
    return Status::kOk;
}

bool RemoveDirectoryContents(const fs::path& dir) {
    std::error_code ec;
    // symlink_status looks at the entry itself, which is how a link to a directory gets refused.
    const fs::file_status st = fs::symlink_status(dir, ec);
    if (ec || !fs::is_directory(st)) return false;
    std::vector<fs::path> entries;
    // The names are gathered before anything is deleted, because removing entries during the
    // iteration leaves it unspecified what the iterator still reports.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    // remove_all does not follow links: a link inside goes, its target stays.
    for (const fs::path& p : entries) fs::remove_all(p, ec);
    // True means that dir was a real directory; errors on single entries are not reported.
    return true;
}

// ---- time stamps ----

namespace {

struct LocalTime {
    std::tm tm{};
    long micros = 0;
};

std::optional<LocalTime> ToLocal(WallTime t) {
    if (t.micros < 0 || t.micros > 999999) return std::nullopt;
    // A time_t narrower than the seconds cannot hold them.
    const auto tt = static_cast<std::time_t>(t.seconds);
    if (static_cast<std::int64_t>(tt) != t.seconds) return std::nullopt;
    LocalTime out;
    if (localtime_r(&tt, &out.tm) == nullptr) return std::nullopt;
    out.micros = t.micros;
    return out;
}

// Expects 0 to 999999, which ToLocal has checked. The zero padding keeps the place value: 1500
// becomes ".001500".
std::string Fraction(long micros) {
    if (micros == 0) return {};
    char text[16];
    std::snprintf(text, sizeof text, ".%06ld", micros);
    return text;
}

}  // namespace

WallTime ToWallTime(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
    WallTime out{us / 1000000, static_cast<long>(us % 1000000)};
    // Division truncates toward zero, so times before the epoch leave a negative remainder. For
    // -1500000 us it gives -1 s and -500000 us, which is turned into -2 s and 500000 us.
    if (out.micros < 0) {
        out.micros += 1000000;
        --out.seconds;
    }
    return out;
}

// For example, 5 March 2024, 14:05:09 local time with 1500 microseconds gives
// "20240305T140509.001500".
std::optional<std::string> FileTimeStamp(WallTime t) {
    const auto local = ToLocal(t);
    if (!local) return std::nullopt;
    char text[64];
    if (std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &local->tm) == 0) return std::nullopt;
    return std::string(text) + Fraction(local->micros);
}

std::optional<std::string> HeaderTimeStamp(WallTime t) {
    // A fixed table keeps the month names the same whatever locale the program has set.
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto local = ToLocal(t);
    if (!local || local->tm.tm_mon < 0 || local->tm.tm_mon > 11) return std::nullopt;
    char text[80];
    std::snprintf(text, sizeof text, "%04lld-%s-%02d %02d:%02d:%02d", static_cast<long long>(local->tm.tm_year) + 1900,
                  kMonths[local->tm.tm_mon], local->tm.tm_mday, local->tm.tm_hour, local->tm.tm_min, local->tm.tm_sec);
    return std::string(text) + Fraction(local->micros);
}

// Works on bytes after cutting to 64, so a two-byte UTF-8 character turns into two underscores.
std::string SafeSerialForFileName(const std::string& serial) {
    std::string out = serial.substr(0, 64);
    for (char& c : out) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) c = '_';
    }
    // Dots pass the filter above, so the two special directory names are caught here: ".." becomes
    // "__", and an empty serial becomes "_".
    if (out.empty() || out == "." || out == "..") out.assign(out.empty() ? 1 : out.size(), '_');
    return out;
}

// ---- log ----

bool TestSetLog::Open(const fs::path& path) {
    // An earlier log is closed first, so after a failed Open no log is open, although Path()
    // already gives the new path.
    Close();
    _path = path;
    // A log grows line by line while the tests run; it is flushed per line, never synced.
    _file = DSPL::OpenProgressiveStream(path.c_str(), DSPL::ProgressiveStart::kTruncate);
    return _file != nullptr;
}

void TestSetLog::Close() {
    if (_file != nullptr) std::fclose(_file);
    // Clearing the pointer makes a second Close, such as the destructor's, do nothing.
    _file = nullptr;
}

void TestSetLog::WriteLine(const std::string& line) {
    if (_file == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), _file);
    std::fputc('\n', _file);
    // Hands the line to the operating system at once, so lines already written survive a crash of
    // the process.
    std::fflush(_file);
}

}  // namespace OXV_API::diagnostics
