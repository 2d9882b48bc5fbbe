#include "usb/CyusbConfig.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string_view>

#include "dspl/files/WholeFile.h"
#include "usb/UsbDeviceError.h"

namespace OXV_API {
namespace {

constexpr const char* kSystemConfigPath = "/etc/cyusb.conf";

std::mutex& PathMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& PathOverride() {
    static std::string path;
    return path;
}

// strtok over one line: each call skips leading delimiters, takes the token up to the next
// delimiter and consumes that one delimiter, so the next call may use other delimiters.
// A carriage return counts as part of the line end.
class Tokens {
public:
    explicit Tokens(std::string_view line) : _line(line) {}
    std::string_view Next(std::string_view delimiters) {
        while (_pos < _line.size() && IsDelimiter(_line[_pos], delimiters)) ++_pos;
        if (_pos >= _line.size()) return {};
        const std::size_t start = _pos;
        while (_pos < _line.size() && !IsDelimiter(_line[_pos], delimiters)) ++_pos;
        const std::string_view token = _line.substr(start, _pos - start);
        if (_pos < _line.size()) ++_pos;
        return token;
    }

private:
    static bool IsDelimiter(char c, std::string_view delimiters) {
        return c == '\r' || delimiters.find(c) != std::string_view::npos;
    }
    std::string_view _line;
    std::size_t _pos = 0;
};

// Lines as fgets with a 2048-byte buffer delivers them: a longer line comes in pieces of at
// most 2047 characters, each taken as a line. The line end is not part of the text.
class LineReader {
public:
    explicit LineReader(std::istream& in) : _in(in) {}
    bool Next(std::string& line) {
        if (_rest.empty()) {
            if (!std::getline(_in, _rest)) return false;
            if (_rest.empty()) {
                line.clear();
                return true;
            }
        }
        const std::size_t n = std::min(_rest.size(), CyusbConfig::kMaxLinePiece);
        line = _rest.substr(0, n);
        _rest.erase(0, n);
        return true;
    }

private:
    std::istream& _in;
    std::string _rest;
};

bool Skipped(const std::string& line) {
    return line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos;
}

std::uint16_t Hex(std::string_view token) {
    if (token.empty()) return 0;
    const std::string text(token);
    return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

}  // namespace

CyusbConfig ParseCyusbConfig(std::istream& in, const std::string& path) {
    CyusbConfig config;
    LineReader reader(in);
    std::string line;
    while (reader.Next(line)) {
        if (Skipped(line)) continue;
        Tokens tokens(line);
        const std::string_view keyword = tokens.Next(" \t=");
        if (keyword == "LogFile") {
            config.logFile = std::string(tokens.Next(" \t"));
        } else if (keyword == "PIDFile") {
            config.pidFile = std::string(tokens.Next(" \t"));
        } else if (keyword == "<VPD>") {
            while (reader.Next(line)) {
                if (Skipped(line) || config.ids.size() >= CyusbConfig::kMaxIds) continue;
                Tokens id(line);
                const std::string_view vendor = id.Next(" \t");
                if (vendor == "</VPD>") break;
                VPD vpd;
                vpd.vid = Hex(vendor);
                vpd.pid = Hex(id.Next(" \t"));
                vpd.desc = std::string(id.Next(" \t").substr(0, CyusbConfig::kMaxDescription));
                config.ids.push_back(std::move(vpd));
            }
        } else {
            std::printf("Error in config file %s: %s \n", path.c_str(), line.c_str());
            std::fflush(stdout);
            throw UsbDeviceError("Error in config file " + path + ": " + line);
        }
    }
    return config;
}

CyusbConfig ReadCyusbConfig() {
    const std::string path = CyusbConfigPath();
    std::string text;
    // A FIFO, device or directory is as unusable as a missing file; a file past the text bound
    // is no configuration file.
    if (DSPL::ReadRegularFileText(path.c_str(), DSPL::kMaxTextFileBytes, text) != DSPL::ReadFileResult::kOk) {
        throw UsbDeviceError("Unable to open Cypress configuration file");
    }
    std::istringstream in(std::move(text));
    return ParseCyusbConfig(in, path);
}

std::string CyusbConfigPath() {
    std::lock_guard lock(PathMutex());
    return PathOverride().empty() ? std::string(kSystemConfigPath) : PathOverride();
}

void SetCyusbConfigPathForTesting(const std::string& path) {
    std::lock_guard lock(PathMutex());
    PathOverride() = path;
}

}  // namespace OXV_API
