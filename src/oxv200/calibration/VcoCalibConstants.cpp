/*
 * Holds a three-row table of float settings over a frequency grid and converts it to and from a
 * flat binary body. Data arrive by one of two routes: InitCalibData sets the grid and SetCalibData
 * then fills in the values for FormatWriteBuffer to serialise, or FormatReadBuffer parses a stored
 * body. Both routes share _frequencies and _settings, whose column count must equal the grid
 * length. A successful format or parse ends by setting _valid.
 */
#include "oxv200/calibration/VcoCalibConstants.h"

#include <algorithm>

#include "oxv200/calibration/CalibTables.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
// The body opens with five 4-byte integers, so the first array can start at 5 x 4 = 20.
constexpr std::int32_t kHeaderBytes = 20;
}

VcoCalibTables::VcoCalibTables(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _formatVersion = 0;
}

ReturnStatus VcoCalibTables::InitCalibData(std::int32_t count, double* frequencies) {
    if (count < 1 || frequencies == nullptr) return Status::kParameterError;
    // Settings held so far do not belong to the new grid, so validity is dropped until the next
    // successful FormatWriteBuffer or FormatReadBuffer.
    _valid = false;
    _frequencies.assign(frequencies, frequencies + count);
    _settings.Resize(kSettings, count);
    return Status::kOk;
}

// Needs a preceding InitCalibData with the same count; settings must hold 3 x count floats.
ReturnStatus VcoCalibTables::SetCalibData(std::int32_t count, float* settings) {
    if (count < 1 || settings == nullptr || static_cast<std::size_t>(count) != _frequencies.size()) {
        return Status::kParameterError;
    }
    SetGlobalHeader();
    _settings.Assign(kSettings, count, std::vector<float>(settings, settings + std::size_t(kSettings) * count));
    return Status::kOk;
}

ReturnStatus VcoCalibTables::GetCalibData(std::int32_t* count, float* settings, double* frequencies) {
    if (count == nullptr || settings == nullptr || frequencies == nullptr) return Status::kParameterError;
    *count = static_cast<std::int32_t>(_frequencies.size());
    std::copy(_frequencies.begin(), _frequencies.end(), frequencies);
    std::copy(_settings.Data().begin(), _settings.Data().end(), settings);
    return Status::kOk;
}

std::int32_t VcoCalibTables::GetFreqIndex(double frequency) const { return FreqIndex(_frequencies, frequency); }

ReturnStatus VcoCalibTables::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const auto n = static_cast<std::int32_t>(_frequencies.size());
    if (_settings.Rows() != kSettings || _settings.Cols() != n) return Status::kMismatchedCalibConstantSize;
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(kSettings);
    out.Int32(n);
    out.Int32(kHeaderBytes);
    // The settings follow the 8-byte frequencies: for N = 10 they start at 20 + 80 = 100.
    out.Int32(kHeaderBytes + 8 * n);
    out.Doubles(_frequencies);
    WriteCalTable(out, _settings);
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    _valid = true;
    return Status::kOk;
}

ReturnStatus VcoCalibTables::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    // Stored before the version is judged, so it also reflects a body that is then refused.
    _fileFormatVersion = version;
    // Parsing goes into locals, so a refused body leaves the previous grid and settings in place,
    // although _valid is already false.
    std::int32_t rows = 0, n = 0, freqsAt = 0, settingsAt = 0;
    std::vector<double> frequencies;
    CalTable<float> settings;
    if (version != 0 || !in.Int32At(4, rows) || rows != kSettings || !in.Int32At(8, n) || n < 1 ||
        !in.Int32At(12, freqsAt) || !in.Int32At(16, settingsAt) || !in.Doubles(freqsAt, n, frequencies) ||
        !ReadCalTable(in, settingsAt, rows, n, settings)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    if (!StrictlyAscending(frequencies)) return Status::kCalConfigurationInvalid;
    _frequencies.swap(frequencies);
    _settings = std::move(settings);
    _valid = true;
    return Status::kOk;
}

Lo1VcoCalibConstant::Lo1VcoCalibConstant(DataManagerBase& device, cHW& hw) : VcoCalibTables(device, hw) {
    _description = "LO1 VCO preselection calibration constants";
    SetFlashBinaryFilename(CCBinaryFilename);
}

TgVcoCalibConstant::TgVcoCalibConstant(DataManagerBase& device, cHW& hw) : VcoCalibTables(device, hw) {
    _description = "TG VCO preselection calibration constants";
    SetFlashBinaryFilename(CCBinaryFilename);
}

}  // namespace OXV200_API
