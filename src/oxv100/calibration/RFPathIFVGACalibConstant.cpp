/*
 * Keeps the measured gain of each IF VGA setting and answers gain changes relative to the 0 dB
 * setting. Gains arrive from a calibration run through SetCalibData or from a stored block through
 * FormatReadBuffer; both fill _settings and _measured, call CalcGainTable to rebuild _relative,
 * and set _valid last. Gain_dB interpolates in _relative, so a change to _measured shows only
 * after CalcGainTable has run. InitCalibData clears _valid when a new calibration starts.
 */
#include "oxv100/calibration/RFPathIFVGACalibConstant.h"

#include "interfaces/HW.h"
#include "oxv100/calibration/CalibBuffer.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {
// Four 32-bit fields: version, count and the two array offsets.
constexpr std::int32_t kHeaderBytes = 16;
}

RFPathIFVGACalibConstant::RFPathIFVGACalibConstant(cHW& hw, cUSBControlBase& usb) : CalibConstantBase(hw, usb) {
    _blockId = 3;
    _supportedVersion = 0;
    _name = "RF signal path IF-VGA calibration constants";
}

void RFPathIFVGACalibConstant::NominalSettings() {
    _settings.resize(kNumSettings);
    for (std::int32_t i = 0; i < kNumSettings; ++i) _settings[static_cast<std::size_t>(i)] = static_cast<float>(i - 11);
}

void RFPathIFVGACalibConstant::Initialize() {
    _measured.resize(kNumSettings, 0.0f);
    _relative.resize(kNumSettings, 0.0f);
    NominalSettings();
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    const double level = limits != nullptr && limits->DefaultTable != 0 ? -21.0 : -15.0;
    for (std::int32_t i = 0; i < kNumSettings; ++i) {
        _settingsRecord.signalLevels[static_cast<std::size_t>(i)] = level;
        _settingsRecord.settings[static_cast<std::size_t>(i)] = static_cast<double>(i - 11);
    }
}

ReturnStatus RFPathIFVGACalibConstant::InitCalibData(std::int32_t) {
    _valid = false;
    return Status::kOk;
}

ReturnStatus RFPathIFVGACalibConstant::SetCalibData(std::int32_t count, float* gains) {
    if (count != kNumSettings || gains == nullptr) return Status::kParameterError;
    _measured.assign(gains, gains + count);
    NominalSettings();
    CalcGainTable();
    _valid = true;
    return Status::kOk;
}

ReturnStatus RFPathIFVGACalibConstant::GetCalibData(std::int32_t* count, float** gains) {
    if (count == nullptr || gains == nullptr) return Status::kParameterError;
    *gains = NewArray<float>(_measured);
    *count = static_cast<std::int32_t>(_measured.size());
    return Status::kOk;
}

ReturnStatus RFPathIFVGACalibConstant::GetSignalLevelForCal(std::int32_t index, float* level) {
    if (level == nullptr || index < 0 || index >= kNumSettings) return Status::kParameterError;
    *level = static_cast<float>(_settingsRecord.signalLevels[static_cast<std::size_t>(index)]);
    return Status::kOk;
}

// Looks for the first setting above the request and returns the one before it, so _settings must
// ascend. In the nominal table 2.5 stops at index 14 (3 dB) and gives 13 (2 dB). A request below
// the table gives 0, one at or above its top gives the last index, and an empty table gives -1.
std::int32_t RFPathIFVGACalibConstant::GetSettingIndex(double setting) const {
    const auto n = static_cast<std::int32_t>(_settings.size());
    for (std::int32_t i = 1; i < n; ++i) {
        if (setting < _settings[static_cast<std::size_t>(i)]) return i - 1;
    }
    return n - 1;
}

void RFPathIFVGACalibConstant::CalcGainTable() {
    const std::size_t n = _settings.size();
    _relative.assign(n, 0.0f);
    // Tables that do not match leave every relative gain at zero; the return also keeps the -1 of
    // an empty table from being used as an index.
    if (n == 0 || _measured.size() != n) return;
    // The reference is looked up rather than fixed at index 11, because settings read from a block
    // may differ from the nominal ones.
    const float r = _measured[static_cast<std::size_t>(GetSettingIndex(0.0))];
    for (std::size_t i = 0; i < n; ++i) _relative[i] = _measured[static_cast<std::size_t>(GetSettingIndex(_settings[i]))] - r;
}

double RFPathIFVGACalibConstant::Gain_dB(double setting) {
    const auto n = static_cast<std::int32_t>(_settings.size());
    if (!OkToUse() || n < 2 || static_cast<std::int32_t>(_relative.size()) != n) return setting;
    std::int32_t i = GetSettingIndex(setting);
    // The top setting has no upper neighbour, so the last pair serves: a request of 20 finds index
    // 31, which becomes 30, and the line runs from 19 to 20 dB.
    if (i >= n - 1) i = n - 2;
    const auto a = static_cast<std::size_t>(i);
    return LinearInterpolation(_settings[a], _settings[a + 1], _relative[a], _relative[a + 1],
                               static_cast<float>(setting));
}

ReturnStatus RFPathIFVGACalibConstant::FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) {
    if (_settings.size() != static_cast<std::size_t>(kNumSettings) || _measured.size() != _settings.size()) {
        return Status::kMismatchedCalibConstantSize;
    }
    CalibBufferWriter out;
    out.Int32(_supportedVersion);
    out.Int32(kNumSettings);
    out.Int32(kHeaderBytes);
    // The settings start at byte 16 and the gains at 16 + 4 * 32 = 144, so the block ends at 272.
    // _relative is not stored, since reading derives it again.
    out.Int32(kHeaderBytes + 4 * kNumSettings);
    out.Floats(_settings);
    out.Floats(_measured);
    return out.Release(buffer, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus RFPathIFVGACalibConstant::FormatReadBuffer(unsigned char* buffer, std::int32_t length) {
    const CalibBufferReader in(buffer, length);
    std::int32_t version = 0, count = 0, settingsOffset = 0, gainsOffset = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _versionRead = version;
    if (version != 0 || !in.Int32At(4, count) || count != kNumSettings) return Status::kInvalidCalibConstantFileFormat;
    // A wrong version or count has returned by now with the present tables and _valid as they
    // were; a failure from here on leaves the constant unusable.
    _valid = false;
    std::vector<float> settings, measured;
    if (!in.Int32At(8, settingsOffset) || !in.Int32At(12, gainsOffset) || !in.Floats(settingsOffset, count, settings) ||
        !in.Floats(gainsOffset, count, measured)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    // Both arrays have been read in full before either is swapped in, so settings and gains of two
    // blocks never mix.
    _settings.swap(settings);
    _measured.swap(measured);
    CalcGainTable();
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV100_API
