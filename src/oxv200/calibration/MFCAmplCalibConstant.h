#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace OXV_API {
class DataManagerBase;
}

namespace OXV200_API {

// One table of MFC CW gain calibration results, read from comma-separated text: a data line is
// the frequency in GHz followed by gains in dB (entry k of a row is field k + 1 of its line);
// lines holding "#" are comments (kept), a line holding "FREQ" is the header. With subtraction
// every field from field 2 on is taken relative to field 2. The table is usable with more than
// ten data lines whose frequencies strictly ascend.
class CWCalTable {
public:
    CWCalTable() = default;

    // Reads a local file; a file that cannot be opened reads as empty. Returns OkToUse().
    bool Initialize(const std::string& path, bool subtractColumn2);
    // The same for a file of the main flash file system, through its on-disk cache; any failure
    // to find it leaves the table as it was and answers false.
    bool InitializeFromFlash(OXV_API::DataManagerBase& device, const std::string& flashName, bool subtractColumn2);
    bool OkToUse() const { return _usable; }
    // Entry `entry` at `frequency` (Hz), linear between rows and held at the ends; 0 when the
    // table is unusable or the row holds no such entry.
    double Gain_dB(double frequency, std::int32_t entry) const;
    bool AddComments(std::FILE* file, const char* prefix) const;

    std::int32_t Count() const { return _count; }
    const std::vector<std::string>& Comments() const { return _comments; }

private:
    static double Entry(const std::vector<double>& row, std::int32_t entry);

    std::vector<std::vector<double>> _rows;
    std::vector<double> _frequencies;
    std::vector<std::string> _comments;
    bool _usable = false;
    std::int32_t _count = 0;
};

// The five MFC CW gain tables of an instrument with the microwave front end: A (no
// pre-amplifier, 0-9 dB), B (pre-amplifier, 0-9 dB), C (no pre-amplifier, 10-29 dB), D (no
// pre-amplifier, 30-51 dB), E (pre-amplifier, 10-41 dB). Usable only when all five are.
class MFCAmplCalibConstant {
public:
    static constexpr const char* kDescription = "MFC Amplitude calibration constants";

    MFCAmplCalibConstant() = default;

    bool Initialize(OXV_API::DataManagerBase& device, bool relative);
    bool OkToUse() const { return _usable; }
    // Gain of the MFC path at `frequency` with the given RF attenuation (sign ignored); 0 when
    // unusable or beyond the tables' attenuation ranges.
    double Gain_dB(double frequency, bool preamp, double attenuation) const;
    // Name and "0" (usable) or "MISSING"; each written within its capacity (at least 1).
    void GetNameAndVersion(char* name, char* version, std::int32_t nameCapacity, std::int32_t versionCapacity) const;
    // Appends the description and a newline when unusable, within `capacity` bytes of `text`.
    void AppendError(char* text, std::int32_t capacity) const;

    const CWCalTable& Table(char which) const;

private:
    CWCalTable _tableA;
    CWCalTable _tableB;
    CWCalTable _tableC;
    CWCalTable _tableD;
    CWCalTable _tableE;
    bool _usable = false;
};

}  // namespace OXV200_API
