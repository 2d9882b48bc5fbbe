/*
 * Loads override commands from a text file and answers which of them applies to a given target,
 * chip and frequency. ReadFile replaces the whole command list when the file has changed, and the
 * lookups then work on that list. Names registered with AddKeyword are kept apart and survive a
 * reload; they translate a command's keyword into a register index for GetOverrideDetails. Most
 * lookups search from the last command back, so a later line in the file overrides an earlier one.
 */
#include "shared/OverrideLOSettingsFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <strings.h>
#include <system_error>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"

namespace OXV_API {

namespace {

constexpr std::size_t kMaxToken = 79;
constexpr std::size_t kMaxLine = 499;
constexpr double kMHz = 1e6;

bool EqualNoCase(const std::string& a, const char* b) { return b != nullptr && strcasecmp(a.c_str(), b) == 0; }

// The field as a finite number; empty, partial ("5e9x"), non-finite or overflowing text is none.
std::optional<double> Number(const std::string& field) {
    if (field.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod also takes hexadecimal, so "0x1F" gives 31.
    const double v = std::strtod(field.c_str(), &end);
    if (end == field.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The number rounded to the nearest integer when that fits the 32-bit field; none otherwise.
std::optional<std::int32_t> Rounded(double v) {
    const double r = std::nearbyint(v);
    // Written as a negated range so that NaN fails too. Registers with the top bit set must be
    // given as negative numbers: 0xFFFFFFFF is beyond the range and refused, while -1 passes.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

}  // namespace

std::filesystem::path OverrideLOSettingsFile::FilePath() {
    return DSPL::EngineeringDir::PathFor("c:\\temp\\_wendrill\\wd_lo_override.txt");
}

// A null name is stored as empty and matches no command, since parsed keywords have at least one
// character. If a name is added twice for a chip, GetKeywordIndex finds the first.
void OverrideLOSettingsFile::AddKeyword(int chipId, const char* name, int a, int b, int c, std::uint8_t index) {
    std::string text = name != nullptr ? name : "";
    if (text.size() > kMaxToken) text.resize(kMaxToken);
    m_settings.keywords.push_back({chipId, std::move(text), a, b, c, index});
}

void OverrideLOSettingsFile::DefaultConfigurationSettings(bool loaded) {
    m_settings.loaded = loaded;
    m_settings.commands.clear();
}

// Returns 1 only when contents were parsed. Removal of the file clears the commands but still
// returns 0.
int OverrideLOSettingsFile::ReadFile() {
    if (!m_enabled) return 0;
    const std::filesystem::path path = FilePath();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (m_settings.loaded) DefaultConfigurationSettings(false);
        // Without this, the same file put back with its old time would count as unchanged and its
        // commands would stay cleared.
        m_bytes.reset();
        return 0;
    }
    // Read without blocking and regular files only: what replaced the file since the check
    // above (a FIFO, a directory) is refused here. Unreadable: nothing changes.
    std::string bytes;
    if (DSPL::ReadRegularFileText(path.c_str(), DSPL::kMaxTextFileBytes, bytes) != DSPL::ReadFileResult::kOk) {
        return 0;
    }
    const auto stamp = std::filesystem::last_write_time(path, ec);
    const std::time_t time =
        ec ? 0
           : std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(stamp));
    // The time has whole-second resolution, so comparing the bytes catches a second edit within
    // the same second. Equal bytes with a new time are parsed again. An empty file counts as new
    // at first, because m_bytes is unset rather than empty.
    if (m_bytes && *m_bytes == bytes && time == m_settings.fileTime) return 0;
    m_settings.fileTime = time;
    m_settings.loaded = true;
    m_settings.commands.clear();
    Parse(bytes);
    m_bytes = std::move(bytes);
    return 1;
}

void OverrideLOSettingsFile::Parse(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        // an over-long line is read in pieces, each taken as a line of its own
        for (std::size_t piece = at; piece < end; piece += kMaxLine) {
            std::string line = bytes.substr(piece, std::min(kMaxLine, end - piece));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            ParseLine(line);
        }
        at = end + 1;
    }
}

// Takes six fields: target, comparator, two numbers, keyword, number. "sa > 5000 1 RCounter 4"
// gives value 4 on chip 1 above 5000. "cf = 100 200 OffsetLO1 1.5" gives an offset of 1500000 Hz
// between 100 and 200 MHz. Parse ignores the result, so a rejected line vanishes silently.
bool OverrideLOSettingsFile::ParseLine(const std::string& line) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string token; fields >> token;) {
        if (f.size() == 6) return false;  // exactly six fields
        f.push_back(std::move(token));
    }
    if (f.size() != 6) return false;
    if (f[0].size() > kMaxToken || f[1].size() > kMaxToken || f[4].size() > kMaxToken) return false;
    OverrideLOSettingsFileCommandStruct c;
    if (EqualNoCase(f[0], "sa")) {
        c.target = kSa;
    } else if (EqualNoCase(f[0], "tg")) {
        c.target = kTg;
    } else if (EqualNoCase(f[0], "cf")) {
        c.target = kCf;
    } else {
        return false;
    }
    // Only the first character counts. A cf line needs a valid comparator too, although Offset
    // tests the band alone.
    switch (f[1][0]) {
        case '=': c.comparator = 0; break;
        case '>': c.comparator = 1; break;
        case '<': c.comparator = 2; break;
        default: return false;
    }
    // A line whose numbers cannot be taken as written is dropped whole: a half-read command
    // would override a register with a value nobody wrote.
    const std::optional<double> first = Number(f[2]);
    const std::optional<double> second = Number(f[3]);
    const std::optional<double> last = Number(f[5]);
    if (!first || !second || !last) return false;
    c.keyword = f[4];
    if (c.target == kCf) {
        c.lowerHz = *first * kMHz;
        c.upperHz = *second * kMHz;
        c.offsetHz = *last * kMHz;
        // Finite input can still overflow in the scaling: 1e305 times 1e6 is infinite.
        if (!std::isfinite(c.lowerHz) || !std::isfinite(c.upperHz) || !std::isfinite(c.offsetHz)) return false;
    } else {
        const std::optional<std::int32_t> chipId = Rounded(*second);
        const std::optional<std::int32_t> value = Rounded(*last);
        if (!chipId || !value) return false;
        // Kept as written, without the MHz scaling of cf lines, so callers must pass f in the
        // file's unit.
        c.frequency = *first;
        c.chipId = *chipId;
        c.value = *value;
    }
    m_settings.commands.push_back(std::move(c));
    return true;
}

bool OverrideLOSettingsFile::IsApplicable(int target, int command, int chipId, double f) const {
    if (command < 0 || command >= GetNumCommands()) return false;
    const auto& c = m_settings.commands[static_cast<std::size_t>(command)];
    if (c.target != target || c.chipId != chipId) return false;
    switch (c.comparator) {
        // Equality allows for rounding: for a command at 100, f = 100.0005 matches and 100.002
        // does not. The other two comparisons exclude the limit itself.
        case 0: return std::fabs(f - c.frequency) < 0.001;
        case 1: return f > c.frequency;
        case 2: return f < c.frequency;
        default: return false;
    }
}

int OverrideLOSettingsFile::FindApplicableToken(int target, const char* keyword, int chipId, double f) const {
    // Given "sa > 100 1 RCounter 4" and then "sa > 200 1 RCounter 8", f = 300 finds the second
    // line and f = 150 falls back to the first. The returned position holds until the commands are
    // next replaced.
    for (int i = GetNumCommands() - 1; i >= 0; --i) {
        const auto& c = m_settings.commands[static_cast<std::size_t>(i)];
        if (EqualNoCase(c.keyword, keyword) && IsApplicable(target, i, chipId, f)) return i;
    }
    return -1;
}

// Returns a position in the keyword list, not the register index stored there.
int OverrideLOSettingsFile::GetKeywordIndex(int command, int chipId) const {
    if (command < 0 || command >= GetNumCommands()) return -1;
    const auto& c = m_settings.commands[static_cast<std::size_t>(command)];
    for (std::size_t k = 0; k < m_settings.keywords.size(); ++k) {
        const auto& kw = m_settings.keywords[k];
        if (kw.chipId == chipId && EqualNoCase(kw.name, c.keyword.c_str())) return static_cast<int>(k);
    }
    return -1;
}

bool OverrideLOSettingsFile::GetOverrideDetails(int target, int command, int chipId, double f, std::uint8_t& index,
                                                std::uint32_t& value) const {
    if (!IsApplicable(target, command, chipId, f)) return false;
    const int k = GetKeywordIndex(command, chipId);
    if (k < 0) return false;
    index = m_settings.keywords[static_cast<std::size_t>(k)].index;
    // A negative value becomes its 32-bit pattern: -1 gives 4294967295.
    value = static_cast<std::uint32_t>(m_settings.commands[static_cast<std::size_t>(command)].value);
    return true;
}

bool OverrideLOSettingsFile::GetPfdDetails(int target, int chipId, double f, int& rDivByTwo, int& rCounter) const {
    const int div = FindApplicableToken(target, "RDivByTwo", chipId, f);
    const int counter = FindApplicableToken(target, "RCounter", chipId, f);
    // The two values may come from different lines, but one without the other is no result and
    // leaves both outputs untouched.
    if (div < 0 || counter < 0) return false;
    rDivByTwo = m_settings.commands[static_cast<std::size_t>(div)].value;
    rCounter = m_settings.commands[static_cast<std::size_t>(counter)].value;
    return true;
}

bool OverrideLOSettingsFile::GetRefFreqDetails(int target, int chipId, double f, double& frequency) const {
    const int i = FindApplicableToken(target, "RefFrequency", chipId, f);
    if (i < 0) return false;
    // The value was rounded to an integer when parsed, so "10.4" in the file arrives as 10.
    frequency = m_settings.commands[static_cast<std::size_t>(i)].value;
    return true;
}

bool OverrideLOSettingsFile::GetPFDForCFOverrideDetails(int target, int chipId, double f, int& value) const {
    const int i = FindApplicableToken(target, "PFDOverrideCF", chipId, f);
    if (i < 0) return false;
    value = m_settings.commands[static_cast<std::size_t>(i)].value;
    return true;
}

bool OverrideLOSettingsFile::GetPFDForLO1OverrideDetails(int target, int chipId, double f, int& value) const {
    const int i = FindApplicableToken(target, "PFDOverrideLO1", chipId, f);
    if (i < 0) return false;
    value = m_settings.commands[static_cast<std::size_t>(i)].value;
    return true;
}

// Works by name alone, so the keyword need not be registered. The low 16 bits are returned: -1
// gives 65535.
bool OverrideLOSettingsFile::GetOverrideValue(const char* keyword, int target, int chipId, double f,
                                              std::uint16_t& value) const {
    const int i = FindApplicableToken(target, keyword, chipId, f);
    if (i < 0) return false;
    value = static_cast<std::uint16_t>(m_settings.commands[static_cast<std::size_t>(i)].value);
    return true;
}

bool OverrideLOSettingsFile::Offset(double f, const char* own, double& offset) const {
    for (auto it = m_settings.commands.rbegin(); it != m_settings.commands.rend(); ++it) {
        // The shared keyword competes with the specific one by position, so whichever matching
        // line comes last wins. The lower limit is excluded and the upper included, so adjoining
        // bands do not overlap: with 100 to 200 and 200 to 300 MHz, exactly 200 MHz belongs to the
        // first.
        if (it->target == kCf && (EqualNoCase(it->keyword, own) || EqualNoCase(it->keyword, "OffsetLOs")) &&
            it->lowerHz < f && f <= it->upperHz) {
            offset = it->offsetHz;
            return true;
        }
    }
    return false;
}

bool OverrideLOSettingsFile::GetLO1OffsetHz(double f, double& offset) const { return Offset(f, "OffsetLO1", offset); }
bool OverrideLOSettingsFile::GetLO2OffsetHz(double f, double& offset) const { return Offset(f, "OffsetLO2", offset); }

}  // namespace OXV_API
