/*
 * Loads five CSV gain tables from flash and answers a gain in dB for a frequency, a pre-amplifier
 * state and an attenuation. Each CWCalTable parses one file into frequencies with a row of gains
 * beside each, and interpolates linearly between neighbouring rows. MFCAmplCalibConstant chooses
 * the table from the pre-amplifier state and the rounded attenuation, and the column from that
 * attenuation. Initialize has to run first, and a single table that fails to load makes the whole
 * set answer 0 dB.
 */
#include "oxv200/calibration/MFCAmplCalibConstant.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dspl/files/WholeFile.h"
#include "usb/DataManagerBase.h"
#include "shared/StringConversion.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

// An empty or non-numeric field gives 0.
double ParseNumber(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

// Copies at most capacity - 1 bytes and then terminates: "MISSING" fits a capacity of 8, while a
// capacity of 5 leaves "MISS".
void CopyText(char* out, std::int32_t capacity, const char* text) {
    if (out == nullptr || capacity <= 0) return;
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(capacity) - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

bool CWCalTable::Initialize(const std::string& path, bool subtractColumn2) {
    // Emptied first so that a repeated call replaces the table instead of adding to it.
    _rows.clear();
    _frequencies.clear();
    _comments.clear();
    // A file that cannot be read (missing, not a regular file, beyond the bound) gives an empty,
    // unusable table.
    std::string text;
    (void)DSPL::ReadRegularFileText(path.c_str(), DSPL::kMaxTextFileBytes, text);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A '#' anywhere turns the whole line into a comment, kept for AddComments to print.
        if (line.find('#') != std::string::npos) {
            _comments.push_back(line);
            continue;
        }
        if (line.find("FREQ") != std::string::npos) continue;
        std::vector<double> row;
        double reference = 0.0;
        std::size_t from = 0;
        for (std::int32_t i = 0;; ++i) {
            const std::size_t comma = line.find(',', from);
            double v = ParseNumber(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (i == 0) {
                // The file's frequencies are scaled by 1e9 and rounded to whole numbers, so 2.4 is
                // stored as 2400000000. Gain_dB compares its argument with these values and needs
                // the same unit.
                _frequencies.push_back(std::round(v * 1e9));
            } else {
                // Entry k of a row is field k + 1 of the line. Field 2 is the reference,
                // subtracted from itself and from later fields; field 1 is handled while the
                // reference is still 0 and so stays as read. With subtraction, the line
                // "1,5,10,9.5" gives the row 5, 0, -0.5.
                if (i == 2) reference = v;
                if (subtractColumn2) v -= reference;
                row.push_back(v);
            }
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        // One row is stored for each frequency, so the same index serves both vectors.
        _rows.push_back(std::move(row));
    }
    _count = static_cast<std::int32_t>(std::min<std::size_t>(_frequencies.size(), INT_MAX));
    bool ascending = true;
    for (std::size_t i = 1; i < _frequencies.size(); ++i) {
        // Written as a negated comparison so that equal neighbours and NaN are refused too.
        // Besides the order, a usable table needs at least 11 rows.
        if (!(_frequencies[i] > _frequencies[i - 1])) ascending = false;
    }
    // Interpolation assumes ascending frequencies; a table without them is not used at all.
    _usable = _count > 10 && ascending;
    return _usable;
}

bool CWCalTable::InitializeFromFlash(DataManagerBase& device, const std::string& flashName, bool subtractColumn2) {
    std::vector<wchar_t> path(PATH_MAX + 1, L'\0');
    if (device.RetrievePathToFlashFile(SystemFlash, path.data(), static_cast<int>(path.size()), flashName.c_str()) !=
        Status::kOk) {
        return false;
    }
    // Ensures a terminator for the wstring built from this buffer, even if the path filled it
    // completely.
    path.back() = L'\0';
    return Initialize(wstring2string(std::wstring(path.data())), subtractColumn2);
}

double CWCalTable::Entry(const std::vector<double>& row, std::int32_t entry) {
    if (entry < 0 || static_cast<std::size_t>(entry) >= row.size()) return 0.0;
    return row[static_cast<std::size_t>(entry)];
}

double CWCalTable::Gain_dB(double frequency, std::int32_t entry) const {
    if (!_usable) return 0.0;
    const std::size_t n = _frequencies.size();
    // Outside the table the nearest end row is held, not extrapolated.
    if (frequency <= _frequencies.front()) return Entry(_rows.front(), entry);
    if (frequency >= _frequencies.back()) return Entry(_rows.back(), entry);
    // Stops at the first row at or above the frequency; starting from 1 guarantees a lower
    // neighbour at i - 1.
    std::size_t i = 1;
    while (i < n - 1 && _frequencies[i] < frequency) ++i;
    const std::vector<double>& lo = _rows[i - 1];
    const std::vector<double>& hi = _rows[i];
    // A row too short for the entry answers 0 rather than a half-made line.
    if (entry < 0 || static_cast<std::size_t>(entry) >= lo.size() || static_cast<std::size_t>(entry) >= hi.size()) {
        return 0.0;
    }
    const double g0 = lo[static_cast<std::size_t>(entry)];
    const double g1 = hi[static_cast<std::size_t>(entry)];
    // With 10 dB at 1e9 and 12 dB at 2e9, a frequency of 1.5e9 gives 11 dB. The divisor cannot be
    // zero, because a usable table strictly ascends.
    return g0 + (g1 - g0) / (_frequencies[i] - _frequencies[i - 1]) * (frequency - _frequencies[i - 1]);
}

bool CWCalTable::AddComments(std::FILE* file, const char* prefix) const {
    if (file == nullptr) return true;
    for (const std::string& line : _comments) std::fprintf(file, "%s%s\n", prefix != nullptr ? prefix : "", line.c_str());
    return true;
}

bool MFCAmplCalibConstant::Initialize(DataManagerBase& device, bool relative) {
    // Each result goes into its own variable, so one failure does not keep the remaining tables
    // from loading, as chaining the calls with && would. The relative option reaches only B and E,
    // the tables read with the pre-amplifier on.
    const bool a = _tableA.InitializeFromFlash(device, "zr_MFCGainConfig_A.csv", false);
    const bool b = _tableB.InitializeFromFlash(device, "zr_MFCGainConfig_B.csv", relative);
    const bool c = _tableC.InitializeFromFlash(device, "zr_MFCGainConfig_C.csv", false);
    const bool d = _tableD.InitializeFromFlash(device, "zr_MFCGainConfig_D.csv", false);
    const bool e = _tableE.InitializeFromFlash(device, "zr_MFCGainConfig_E.csv", relative);
    _usable = a && b && c && d && e;
    return _usable;
}

double MFCAmplCalibConstant::Gain_dB(double frequency, bool preamp, double attenuation) const {
    if (!_usable || std::isnan(attenuation)) return 0.0;
    const double rounded = std::round(std::fabs(attenuation));  // halves away from zero
    // Keeps the conversion below within the int32 range; an infinite attenuation ends here too.
    if (rounded > 1000.0) return 0.0;
    const auto c = static_cast<std::int32_t>(rounded);
    // Each table starts at entry 1 for its lowest attenuation: 9 dB reads entry 10 of B, while 9.5
    // dB rounds to 10 and reads entry 1 of E. The sign has been dropped, so -10 reads the same
    // entry as 10.
    if (preamp) {
        if (c <= 9) return _tableB.Gain_dB(frequency, c + 1);
        if (c <= 41) return _tableE.Gain_dB(frequency, c - 9);
        return 0.0;
    }
    // Without the pre-amplifier three tables share the range: 0 to 9 in A, 10 to 29 in C and 30 to
    // 51 in D, where 30 reads entry 1 and 51 reads entry 22.
    if (c <= 9) return _tableA.Gain_dB(frequency, c + 1);
    if (c <= 29) return _tableC.Gain_dB(frequency, c - 9);
    if (c <= 51) return _tableD.Gain_dB(frequency, c - 29);
    return 0.0;
}

void MFCAmplCalibConstant::GetNameAndVersion(char* name, char* version, std::int32_t nameCapacity,
                                             std::int32_t versionCapacity) const {
    CopyText(name, nameCapacity, kDescription);
    CopyText(version, versionCapacity, _usable ? "0" : "MISSING");
}

void MFCAmplCalibConstant::AppendError(char* text, std::int32_t capacity) const {
    if (_usable || text == nullptr || capacity <= 0) return;
    const std::size_t used = strnlen(text, static_cast<std::size_t>(capacity));
    // No terminator was found within the capacity, so there is no known end to append to and the
    // buffer is left as it is.
    if (used >= static_cast<std::size_t>(capacity)) return;
    const std::string add = std::string(kDescription) + "\n";
    // Only the space behind the existing text is offered: with a capacity of 100 and 40 bytes
    // used, 60 remain, terminator included.
    CopyText(text + used, static_cast<std::int32_t>(static_cast<std::size_t>(capacity) - used), add.c_str());
}

const CWCalTable& MFCAmplCalibConstant::Table(char which) const {
    switch (which) {
        case 'B': return _tableB;
        case 'C': return _tableC;
        case 'D': return _tableD;
        case 'E': return _tableE;
        // Any other letter, not just 'A', answers table A.
        default: return _tableA;
    }
}

}  // namespace OXV200_API
