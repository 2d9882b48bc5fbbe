/*
 * Keeps a matrix of measured gains, one row per attenuator setting and one column per frequency,
 * and answers gains relative to its first row. A calibration run calls Initialize, then
 * InitCalibData to size and clear the tables, then SetCalibData for the rows. CalcGainTable
 * derives _relative from the result, and the write methods and FormatReadBuffer call it
 * themselves. Gain_dB picks two neighbouring rows and two neighbouring columns and interpolates
 * between those four values. In this class _valid is set by FormatReadBuffer and cleared by
 * Initialize and InitCalibData.
 */
#include "oxv100/calibration/RFPathRFAttenCalibConstant.h"

#include <algorithm>

#include "interfaces/HW.h"
#include "oxv100/calibration/CalibBuffer.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {
// Six 32-bit fields: version, two counts and three array offsets.
constexpr std::int32_t kHeaderBytes = 24;
constexpr std::array<double, 9> kCalSettings = {0, 2, 6, 10, 14, 18, 22, 26, 31};
// Entries pair by index with kCalSettings: setting 10, at index 3, goes with level -21 here and
// -15 in the other table.
constexpr std::array<double, 9> kLevelsDefaultTable = {-31, -31, -31, -21, -21, -13, -13, -5, -5};
constexpr std::array<double, 9> kLevelsOther = {-25, -25, -25, -15, -15, -7, -7, 1, 1};
}  // namespace

RFPathRFAttenCalibConstant::RFPathRFAttenCalibConstant(cHW& hw, cUSBControlBase& usb) : CalibConstantBase(hw, usb) {
    _blockId = 4;
    _supportedVersion = 0;
    _name = "RF signal path RF attenuator calibration constants";
}

void RFPathRFAttenCalibConstant::Initialize() {
    // A single frequency keeps Cols() at 1, so Gain_dB answers -atten until a table with at least
    // two frequencies is in place.
    _freqs.assign(1, 0.0);
    _settings.resize(kNumSettings, 0.0f);
    _measured.assign(static_cast<std::size_t>(kNumSettings), 0.0f);
    _relative.assign(static_cast<std::size_t>(kNumSettings), 0.0f);
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    const bool defaultTable = limits != nullptr && limits->DefaultTable != 0;
    _settingsRecord.settings = kCalSettings;
    _settingsRecord.signalLevels = defaultTable ? kLevelsDefaultTable : kLevelsOther;
    _valid = false;
}

// Initialize must have run first, because the settings copied here come from _settingsRecord,
// which it fills. Earlier measurements are dropped even if the frequency list is unchanged.
ReturnStatus RFPathRFAttenCalibConstant::InitCalibData(std::int32_t count, double* freqs) {
    if (count < 1 || freqs == nullptr) return Status::kParameterError;
    _valid = false;
    _freqs.assign(freqs, freqs + count);
    _settings.resize(kNumSettings);
    for (std::size_t i = 0; i < kCalSettings.size(); ++i) _settings[i] = static_cast<float>(_settingsRecord.settings[i]);
    _measured.assign(static_cast<std::size_t>(kNumSettings) * _freqs.size(), 0.0f);
    _relative.assign(_measured.size(), 0.0f);
    return Status::kOk;
}

// Stores one setting's gains from column 0 up; with a count below Cols() the remaining columns
// keep their values. _relative is not touched, so the new row has no effect on Gain_dB until
// CalcGainTable runs.
ReturnStatus RFPathRFAttenCalibConstant::SetCalibData(std::int32_t row, std::int32_t count, float* gains) {
    if (row < 0 || row >= Rows() || count < 1 || count > Cols() || gains == nullptr) return Status::kParameterError;
    for (std::int32_t f = 0; f < count; ++f) Measured(row, f) = gains[f];
    return Status::kOk;
}

ReturnStatus RFPathRFAttenCalibConstant::GetCalibData(std::int32_t row, std::int32_t* count, float** gains,
                                                      double** freqs) {
    if (row < 0 || row >= Rows() || count == nullptr || gains == nullptr || freqs == nullptr) {
        return Status::kParameterError;
    }
    // The caller gets the gains as measured, not those relative to row 0.
    const auto begin = _measured.begin() + static_cast<std::ptrdiff_t>(row) * Cols();
    *gains = NewArray<float>(std::vector<float>(begin, begin + Cols()));
    *freqs = NewArray<double>(_freqs);
    *count = Cols();
    return Status::kOk;
}

ReturnStatus RFPathRFAttenCalibConstant::GetSignalLevelForCal(std::int32_t index, float* level) {
    if (level == nullptr || index < 0 || index >= kNumSettings) return Status::kParameterError;
    *level = static_cast<float>(_settingsRecord.signalLevels[static_cast<std::size_t>(index)]);
    return Status::kOk;
}

// Finds the two rows around a setting, so _settings must ascend. 12 lies between 10 and 14 and
// gives rows 3 and 4; a value equal to a setting matches the lower pair first, so 10 gives rows 2
// and 3. Below the table the first pair is used, above it the last. With fewer than two rows hi
// names a row that does not exist, so callers must check Rows() before using it.
void RFPathRFAttenCalibConstant::ConvertSettingToCalibSettings(double atten, std::int32_t& lo, std::int32_t& hi) const {
    const std::int32_t s = Rows();
    if (s < 2 || atten < _settings[0]) {
        lo = 0;
        hi = 1;
        return;
    }
    for (std::int32_t i = 1; i < s; ++i) {
        if (_settings[static_cast<std::size_t>(i - 1)] <= atten && atten <= _settings[static_cast<std::size_t>(i)]) {
            lo = i - 1;
            hi = i;
            return;
        }
    }
    lo = s - 2;
    hi = s - 1;
}

std::int32_t RFPathRFAttenCalibConstant::GetFreqIndex(double freq) const {
    const std::int32_t n = Cols();
    if (n <= 1 || freq < _freqs[1]) return 0;
    // Searches down from the top for the highest frequency not above the request: among 1e9, 2e9
    // and 3e9, a request of 2.5e9 gives index 1. The negated test sends a NaN request down to 0.
    std::int32_t i = n - 1;
    while (i > 0 && !(_freqs[static_cast<std::size_t>(i)] <= freq)) --i;
    return i;
}

void RFPathRFAttenCalibConstant::GetFreqIndexes(double freq, std::int32_t& lo, std::int32_t& hi) const {
    lo = GetFreqIndex(freq);
    // The last column has no upper neighbour, so the pair moves down by one: with three columns,
    // index 2 becomes the pair 1 and 2. A single column would give -1, so callers need at least
    // two.
    if (lo == Cols() - 1) lo = Cols() - 2;
    hi = lo + 1;
}

void RFPathRFAttenCalibConstant::CalcGainTable() {
    _relative.assign(_measured.size(), 0.0f);
    const std::int32_t f = Cols();
    // A matrix that does not fit its axes leaves zeros instead of being read past its end.
    if (_measured.size() != static_cast<std::size_t>(Rows()) * _freqs.size()) return;
    for (std::int32_t s = 0; s < Rows(); ++s) {
        for (std::int32_t c = 0; c < f; ++c) {
            // Each column is referred to its own row 0, which cancels the gain common to all
            // settings at that frequency. With -1.0 in row 0 and -11.2 in row 3, the relative gain
            // of row 3 is -10.2.
            _relative[static_cast<std::size_t>(s * f + c)] = Measured(s, c) - Measured(0, c);
        }
    }
}

double RFPathRFAttenCalibConstant::Gain_dB(double atten, double freq) {
    // Both interpolations need two points; the tables must agree with their axes.
    if (!OkToUse() || Rows() < 2 || Cols() < 2 ||
        _relative.size() != static_cast<std::size_t>(Rows()) * _freqs.size()) {
        // The nominal answer: 10 dB of attenuation is a gain of -10 dB.
        return -atten;
    }
    std::int32_t lo = 0, hi = 1, a = 0, b = 1;
    ConvertSettingToCalibSettings(atten, lo, hi);
    GetFreqIndexes(freq, a, b);
    const double fa = _freqs[static_cast<std::size_t>(a)];
    const double fb = _freqs[static_cast<std::size_t>(b)];
    // Frequency comes first, within each row, then attenuation between the two results. For 12 dB,
    // with -10.2 found at setting 10 and -14.0 at 14, the answer is halfway, -12.1.
    const double gLo = LinearInterpolation(fa, fb, static_cast<double>(Relative(lo, a)), static_cast<double>(Relative(lo, b)), freq);
    const double gHi = LinearInterpolation(fa, fb, static_cast<double>(Relative(hi, a)), static_cast<double>(Relative(hi, b)), freq);
    return LinearInterpolation(static_cast<double>(_settings[static_cast<std::size_t>(lo)]),
                               static_cast<double>(_settings[static_cast<std::size_t>(hi)]), gLo, gHi, atten);
}

ReturnStatus RFPathRFAttenCalibConstant::FlashWrite() {
    CalcGainTable();
    return CalibConstantBase::FlashWrite();
}

ReturnStatus RFPathRFAttenCalibConstant::FileWrite(char* path) {
    CalcGainTable();
    return CalibConstantBase::FileWrite(path);
}

ReturnStatus RFPathRFAttenCalibConstant::FileWrite() {
    CalcGainTable();
    return FileWriteDefault(CCBinaryFilename);
}

ReturnStatus RFPathRFAttenCalibConstant::FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) {
    const std::int32_t s = Rows(), f = Cols();
    if (s < 1 || f < 1 || _measured.size() != static_cast<std::size_t>(s) * _freqs.size()) {
        return Status::kMismatchedCalibConstantSize;
    }
    CalibBufferWriter out;
    out.Int32(_supportedVersion);
    out.Int32(s);
    out.Int32(f);
    out.Int32(kHeaderBytes);
    out.Int32(kHeaderBytes + 4 * s);
    // With 9 settings and 2 frequencies the settings start at byte 24, the frequencies at 60 and
    // the matrix at 76, and the block ends at 148.
    out.Int32(kHeaderBytes + 4 * s + 8 * f);
    out.Floats(_settings);
    out.Doubles(_freqs);
    out.Floats(_measured);
    return out.Release(buffer, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus RFPathRFAttenCalibConstant::FormatReadBuffer(unsigned char* buffer, std::int32_t length) {
    const CalibBufferReader in(buffer, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    // Recorded before the check, so the number of an unsupported version is kept too.
    _versionRead = version;
    if (version != 0) return Status::kInvalidCalibConstantFileFormat;
    _valid = false;
    std::int32_t s = 0, f = 0, settingsOffset = 0, freqsOffset = 0, matrixOffset = 0;
    std::vector<float> settings, measured;
    std::vector<double> freqs;
    // The row count comes from the block and need not be kNumSettings, which is why the lookups go
    // by Rows(). The matrix size is multiplied in 64 bits because the product of two 32-bit counts
    // can overflow.
    if (!in.Int32At(4, s) || !in.Int32At(8, f) || !in.Int32At(12, settingsOffset) || !in.Int32At(16, freqsOffset) ||
        !in.Int32At(20, matrixOffset) || s < 1 || f < 1 || !in.Floats(settingsOffset, s, settings) ||
        !in.Doubles(freqsOffset, f, freqs) || !in.Floats(matrixOffset, static_cast<std::int64_t>(s) * f, measured)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    // Swapped only after all three arrays were read, so the matrix and its axes come from the same
    // block.
    _settings.swap(settings);
    _freqs.swap(freqs);
    _measured.swap(measured);
    CalcGainTable();
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV100_API
