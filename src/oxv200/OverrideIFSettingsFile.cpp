/*
 * Keeps a list of frequency-dependent setting overrides loaded from a text file and answers
 * lookups against it. ReadFile compares the file with the copy it last parsed and, when they
 * differ, passes each line to ProcessConfigFileCmd, which appends to _commands. A lookup runs from
 * GetOverrideValue through FindApplicableToken to IsApplicable. It sees what the last parse left,
 * so ReadFile has to be called again before an edited file takes effect.
 */
#include "oxv200/OverrideIFSettingsFile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"

namespace OXV_API {

namespace {

constexpr double kEqualWindowHz = 0.001;

// A whole field as a double; false when anything but the number is in it.
bool ParseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    // strtod stops at the first character it cannot use, so "12x" leaves end before the x and is
    // refused. Infinity and NaN are refused as well.
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

}  // namespace

std::filesystem::path OverrideIFSettingsFile::FilePath() { return DSPL::EngineeringDir::PathFor(kFileName); }

void OverrideIFSettingsFile::DefaultConfigurationSettings(bool active) {
    _active = active;
    _commands.clear();
}

void OverrideIFSettingsFile::ProcessConfigFileCmd(const char* line, std::FILE*) {
    if (line == nullptr) return;
    std::istringstream in(line);
    std::string op, freqText, token, valueText;
    if (!(in >> op >> freqText >> token >> valueText)) return;
    OverrideIFSettingsFileCommandStruct cmd;
    // Only the first character of the operator counts, so ">=" is taken as ">".
    switch (op[0]) {
    case '=': cmd.kind = 0; break;
    case '>': cmd.kind = 1; break;
    case '<': cmd.kind = 2; break;
    default: return;
    }
    double mhz = 0.0;
    if (!ParseDouble(freqText, mhz) || !ParseDouble(valueText, cmd.value)) return;
    // A token that does not fit is refused rather than cut: a cut name could match another.
    if (token.size() > kMaxTokenLength) return;
    std::memcpy(cmd.token, token.data(), token.size());
    cmd.token[token.size()] = '\0';
    // The file gives MHz and lookups use Hz: 2400.5 is stored as 2.4005e9.
    cmd.freq = mhz * 1e6;
    _commands.push_back(cmd);
}

bool OverrideIFSettingsFile::ReadFile() {
    if (!_enabled) return false;
    const std::filesystem::path path = FilePath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (_active) DefaultConfigurationSettings(false);
        // Dropping the remembered bytes makes a file that comes back with the same time and
        // content parse again.
        _haveBytes = false;
        _bytes.clear();
        return false;
    }
    // A FIFO or a device at the name fails at once instead of blocking; a directory is no file.
    std::string bytes;
    if (DSPL::ReadRegularFileText(path.c_str(), DSPL::kMaxTextFileBytes, bytes) != DSPL::ReadFileResult::kOk) {
        // A file that exists but cannot be read leaves the commands of the last parse in force.
        return false;
    }
    const std::int64_t fileTime = static_cast<std::int64_t>(st.st_mtime);
    // st_mtime has whole seconds, so the byte comparison is what catches a second edit within the
    // same second.
    if (fileTime == _fileTime && _haveBytes && bytes == _bytes) return false;
    _bytes = std::move(bytes);
    _haveBytes = true;
    _active = true;
    _fileTime = fileTime;
    _commands.clear();
    std::istringstream lines(_bytes);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '\r') continue;
        ProcessConfigFileCmd(line.c_str());
    }
    return true;
}

bool OverrideIFSettingsFile::IsApplicable(std::int32_t index, double freq) const {
    if (index < 0 || index >= GetNumCommands()) return false;
    const OverrideIFSettingsFileCommandStruct& c = _commands[static_cast<std::size_t>(index)];
    switch (c.kind) {
    case 0: return std::fabs(freq - c.freq) < kEqualWindowHz;
    case 1: return freq > c.freq;
    case 2: return freq < c.freq;
    default: return false;
    }
}

std::int32_t OverrideIFSettingsFile::FindApplicableToken(const char* token, double freq) const {
    if (token == nullptr) return -1;
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < GetNumCommands(); ++i) {
        // The scan runs to the end, so a later line wins. With "> 1000 X 1" followed by "> 2000 X
        // 2", 3000 MHz finds the second and 1500 MHz the first.
        if (::strcasecmp(_commands[static_cast<std::size_t>(i)].token, token) == 0 && IsApplicable(i, freq)) found = i;
    }
    return found;
}

bool OverrideIFSettingsFile::GetOverrideValue(const char* token, double freq, double& value) const {
    const std::int32_t i = FindApplicableToken(token, freq);
    // Without a match value is left as it was, so the caller can preload its default.
    if (i < 0) return false;
    value = _commands[static_cast<std::size_t>(i)].value;
    return true;
}

}  // namespace OXV_API
