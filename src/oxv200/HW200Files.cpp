// The larger series' hardware model: the engineering override files and the settings dump.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "oxv200/HW200.h"

namespace OXV200_API {

namespace {

constexpr std::int32_t kMaxMfcBandAttenuation = 9;

// The comma-separated fields of a line as base-10 integers: leading blanks allowed, a field
// without digits reads 0, text after the digits is ignored, values beyond int32 saturate.
std::vector<std::int32_t> IntegerFields(const std::string& line) {
    std::vector<std::int32_t> fields;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = line.find(',', begin);
        const std::string field = line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const long v = std::strtol(field.c_str(), nullptr, 10);
        fields.push_back(static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return fields;
}

// The text of an engineering override file; false when it is missing, unreadable, not a
// regular file (these are read at connect: a FIFO there must not stall it) or beyond the bound.
bool ReadOverrideText(const std::filesystem::path& path, std::string& text) {
    return DSPL::ReadRegularFileText(path.c_str(), DSPL::kMaxTextFileBytes, text) == DSPL::ReadFileResult::kOk;
}

// Rows of an override CSV: every line without '#', split into integer fields.
std::vector<std::vector<std::int32_t>> ReadCsvRows(const std::filesystem::path& path) {
    std::vector<std::vector<std::int32_t>> rows;
    std::string text;
    if (!ReadOverrideText(path, text)) return rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find('#') != std::string::npos) continue;
        rows.push_back(IntegerFields(line));
    }
    return rows;
}

// One unsigned decimal number (digits, optionally '.' and digits) at `p`; advances past it.
bool TakeNumber(const std::string& s, std::size_t& p, std::string& out) {
    const std::size_t start = p;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
    if (p == start) return false;
    if (p + 1 < s.size() && s[p] == '.' && std::isdigit(static_cast<unsigned char>(s[p + 1]))) {
        ++p;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
    }
    out = s.substr(start, p - start);
    return true;
}

bool TakeSpace(const std::string& s, std::size_t& p) {
    const std::size_t start = p;
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    return p > start;
}

}  // namespace

// ---- IF gain override table ----

bool IFGainSettingsOverrideTable::Initialize(const std::filesystem::path& path, std::uint8_t boardVersion) {
    _rows.clear();
    for (std::vector<std::int32_t>& row : ReadCsvRows(path)) {
        if (row.size() == kColumns && row[kColumns - 1] == boardVersion) _rows.push_back(std::move(row));
    }
    _loaded = !_rows.empty();
    return _loaded;
}

bool IFGainSettingsOverrideTable::GetOverride(double cf, double refLevel, double attenuation, bool preamp,
                                              double& ifAtten, double& ifVga) const {
    if (!_loaded) return false;
    const double f = std::trunc(cf / 1e6);
    bool matched = false;
    for (const std::vector<std::int32_t>& r : _rows) {
        if (r[1] < f && f <= r[2] && r[3] < refLevel && refLevel <= r[4] && r[5] < attenuation &&
            attenuation <= r[6] && r[7] == (preamp ? 1 : 0)) {
            ifAtten = r[8];
            ifVga = r[9];
            matched = true;
        }
    }
    return matched;
}

// ---- MFC band attenuation overrides ----

bool cHW200::ReadMfcBandAttenuationOverrideFile(const std::filesystem::path& path) {
    _mfcBandAttenOverrides.clear();
    for (const std::vector<std::int32_t>& row : ReadCsvRows(path)) {
        if (row.size() == 2) _mfcBandAttenOverrides.emplace_back(row[0], row[1]);
    }
    return !_mfcBandAttenOverrides.empty();
}

bool cHW200::GetMfcBandAttenuationOverride(std::uint32_t code, std::uint8_t& attenuation) const {
    for (const auto& [rowCode, rowAtten] : _mfcBandAttenOverrides) {
        if (static_cast<std::uint32_t>(rowCode) == code && rowAtten >= 0 && rowAtten <= kMaxMfcBandAttenuation) {
            attenuation = static_cast<std::uint8_t>(rowAtten);
            return true;
        }
    }
    return false;
}

// ---- LO1 reference override file ----

bool cHW200::ReadRefOverrideFile() {
    _refFreqOverrideTable = DefaultRefFreqOverrideTable();
    std::string text;
    if (!ReadOverrideText(DSPL::EngineeringDir::PathFor(RefOverrideTableFileName), text)) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // "<LO1 MHz> <reference MHz> <range MHz> ..." with unsigned decimal numbers; other
        // lines are comments. Each number is taken whole (decimals included).
        std::size_t p = 0;
        std::string numbers[3];
        TakeSpace(line, p);
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            ok = TakeNumber(line, p, numbers[i]) && (i == 2 || TakeSpace(line, p));
        }
        if (!ok) continue;
        double values[3] = {};
        for (int i = 0; i < 3; ++i) {
            errno = 0;
            values[i] = std::strtod(numbers[i].c_str(), nullptr);
            if (errno == ERANGE) return true;  // rows read so far stay
        }
        RefFreqOverrideParams row;
        row.refFreqMHz = values[1];
        row.rangeMHz = values[2];
        _refFreqOverrideTable[values[0]] = row;
    }
    return true;
}

// ---- settings dump ----

void cHW200::DumpSettings() {
    std::ostringstream out;
    const OXV_API::FreqSettingsStruct& f = _freqSettings;
    const OXV_API::SignalPathSettingsStruct& s = _signalPathSettings;
    out << std::setprecision(10);
    out << "CenterFreq:         " << f.CenterFreq << '\n'
        << "TunedCenterFreq:    " << f.TunedCenterFreq << '\n'
        << "LFPath:             " << int{f.LFPath != 0} << '\n'
        << "FilterBand:         " << f.FilterBand << '\n'
        << "Lo1RfOuputSelected: " << f.Lo1RfOuputSelected << '\n'
        << "LO1HighSide:        " << int{f.LO1HighSide != 0} << '\n'
        << "RFPathSelected:     " << f.RFPathSelected << '\n'
        << "LO1Freq:            " << f.LO1Freq << '\n'
        << "IF1Freq:            " << f.IF1Freq << '\n'
        << "DigitalIFFreq:      " << f.DigitalIFFreq << '\n'
        << '\n'
        << "RefLevel:           " << s.RefLevel << '\n'
        << "20dBAttenEnable:    " << int{s.Atten20dBEnable != 0} << '\n'
        << "PreampEnable:       " << int{s.PreampEnable != 0} << '\n'
        << "MEAmpEnable:        " << int{s.MEAmpEnable != 0} << '\n'
        << "RFAttenSetting:     " << s.RFAttenSetting << '\n'
        << "MFC10dBAttenEnable: " << int{s.MFC10dBAttenEnable != 0} << '\n'
        << "IFVGASetting:       " << s.IFVGASetting << '\n'
        << "LFVGASetting:       " << s.LFVGASetting << '\n';
    // Rewritten at every retune and of use only while the process runs: saved whole, unsynced.
    (void)DSPL::ReplaceFileText(DSPL::EngineeringDir::PathFor(DumpSettingsFileName), out.str(),
                                DSPL::ReplaceFileOptions{.durability = DSPL::SaveDurability::kScratch});
}

}  // namespace OXV200_API
