/*
 * Turns 32 measured levels, one for each setting of an IF stage, into gains relative to a
 * reference setting, and answers gain queries between the settings. InitCalibData prepares the
 * source levels, StoreReadings takes the measured ones, and CalcGainTable derives the gains and
 * marks the constant valid. ReadBody ends in the same CalcGainTable, because the body holds
 * settings and readings but no gains. The attenuator and VGA classes differ mainly in first
 * setting, reference and sign, which they pass to the shared base.
 */
#include "oxv200/calibration/RFPathIFCalibConstants.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
constexpr std::int32_t kHeaderBytes = 16;
}

IFStepCalibTables::IFStepCalibTables(DataManagerBase& device, cHW& hw, double firstSetting, double reference,
                                     double sign)
    : CalibConstantBase(device, hw), _reference(reference), _sign(sign) {
    _formatVersion = 0;
    for (std::int32_t i = 0; i < kSettings; ++i) {
        // Settings run in 1 dB steps: 0 to 31 for the attenuator, -11 to 20 for the VGA.
        // GetSettingIndex relies on this ascending order.
        _record.SettingValues[static_cast<std::size_t>(i)] = firstSetting + i;
        _settings.push_back(static_cast<float>(firstSetting + i));
    }
    _readings.assign(kSettings, 0.0f);
    _gain.assign(kSettings, 0.0f);
}

// Finds the last setting that is not above the request, so with the attenuator 17.4 gives index
// 17. Requests below the first setting give 0, those beyond the last give the last index, and an
// empty list gives 0.
std::int32_t IFStepCalibTables::GetSettingIndex(double setting) const {
    const auto n = static_cast<std::int32_t>(_settings.size());
    for (std::int32_t i = 1; i < n; ++i) {
        if (_settings[static_cast<std::size_t>(i)] > setting) return i - 1;
    }
    return n > 0 ? n - 1 : 0;
}

void IFStepCalibTables::CalcGainTable() {
    const std::size_t n = _settings.size();
    _gain.assign(n, 0.0f);
    // On an empty or mismatched set the gains stay 0 and _valid is left as it was.
    if (n == 0 || _readings.size() != n) return;
    const float r = _readings[static_cast<std::size_t>(GetSettingIndex(_reference))];
    for (std::size_t i = 0; i < n; ++i) {
        // With -20 dBm at the reference 17 and -21 dBm at 18, the gain at 18 is -1 dB and the gain
        // at 17 is 0.
        _gain[i] = _readings[static_cast<std::size_t>(GetSettingIndex(_settings[i]))] - r;
    }
    _valid = true;
}

double IFStepCalibTables::StepGain(double setting) {
    const auto n = static_cast<std::int32_t>(_settings.size());
    // Nominal: an attenuator loses, a VGA gains, the difference from the reference setting (the
    // sense of the measured tables, reading minus the reference reading).
    if (!OkToUse() || n < 2 || static_cast<std::int32_t>(_gain.size()) != n) return -_sign * (setting - _reference);
    std::int32_t i = GetSettingIndex(setting);
    // The last setting has no right-hand neighbour, so the final segment serves it and extends
    // beyond it.
    if (i >= n - 1) i = n - 2;
    const auto a = static_cast<std::size_t>(i);
    return LinearInterpolation(static_cast<double>(_settings[a]), static_cast<double>(_settings[a + 1]),
                               static_cast<double>(_gain[a]), static_cast<double>(_gain[a + 1]), setting);
}

void IFStepCalibTables::InitCalibData() {
    _valid = false;
    SetStartTemperature();
    float overload = 0.0f;
    if (GetADCOverloadLevel(112e6, overload) != Status::kOk) overload = 0.0f;  // table full: 0 dBm
    for (std::size_t i = 0; i < kSettings; ++i) {
        // The source level offsets the stage: with an overload level of -5 dBm, 10 dB of
        // attenuation asks for +5 dBm, while a VGA at -11 dB asks for +6 dBm.
        _record.SignalLevels[i] = static_cast<double>(overload) + _sign * _record.SettingValues[i];
    }
}

ReturnStatus IFStepCalibTables::GetSignalLevelForCal(std::int32_t index, float* level) const {
    if (index < 0 || index >= kSettings || level == nullptr) return Status::kParameterError;
    *level = static_cast<float>(_record.SignalLevels[static_cast<std::size_t>(index)]);
    return Status::kOk;
}

ReturnStatus IFStepCalibTables::StoreReadings(std::int32_t count, const float* readings) {
    if (count != kSettings || readings == nullptr) return Status::kParameterError;
    SetGlobalHeader();
    _readings.assign(readings, readings + count);
    // An earlier ReadBody may have put the settings of a body here, so they are rebuilt from the
    // measurement record that the new readings belong to.
    _settings.clear();
    for (double v : _record.SettingValues) _settings.push_back(static_cast<float>(v));
    CalcGainTable();
    return Status::kOk;
}

ReturnStatus IFStepCalibTables::CopyReadings(std::int32_t* count, float** readings) const {
    if (count == nullptr || readings == nullptr) return Status::kParameterError;
    *readings = NewArray<float>(_readings.data(), _readings.size());
    *count = static_cast<std::int32_t>(_readings.size());
    return Status::kOk;
}

ReturnStatus IFStepCalibTables::WriteBody(unsigned char** body, std::int32_t* length) {
    // The header states a fixed count of 32, so both arrays must have that length or the offsets
    // 16 and 144 would be wrong.
    if (_settings.size() != kSettings || _readings.size() != kSettings) return Status::kMismatchedCalibConstantSize;
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(kSettings);
    out.Int32(kHeaderBytes);
    out.Int32(kHeaderBytes + 4 * kSettings);
    out.Floats(_settings);
    out.Floats(_readings);
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    _valid = true;
    return Status::kOk;
}

ReturnStatus IFStepCalibTables::ReadBody(const unsigned char* body, std::int32_t length) {
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0, count = 0, settingsAt = 0, readingsAt = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    std::vector<float> settings, readings;
    if (version != 0 || !in.Int32At(4, count) || count != kSettings || !in.Int32At(8, settingsAt) ||
        !in.Int32At(12, readingsAt) || !in.Floats(settingsAt, count, settings) ||
        !in.Floats(readingsAt, count, readings)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    // The members change only after the whole body has been read; CalcGainTable then sets _valid
    // again.
    _settings.swap(settings);
    _readings.swap(readings);
    CalcGainTable();
    return Status::kOk;
}

RFPathIFAttenCalibConstant::RFPathIFAttenCalibConstant(DataManagerBase& device, cHW& hw)
    : IFStepCalibTables(device, hw, 0.0, 17.0, +1.0) {
    _description = "RF signal path IF-Atten calibration constants";
    _record.VGAGain = 12.0;
    _record.IFAttenuation = 0.0;
    SetFlashBinaryFilename(CCBinaryFilename);
}

ReturnStatus RFPathIFAttenCalibConstant::MapConfig(ConfigType, bool& a, bool& b, bool& c, bool& d) {
    a = b = c = d = false;
    return Status::kOk;
}

// Uses the raw readings without interpolation, so 17.6 dB counts as 17 dB and gives 0. When not
// usable, the nominal answer for 20 dB is 17 - 20 = -3 dB.
double RFPathIFAttenCalibConstant::CalcDeltaMaxToDefault(double setting) {
    if (!OkToUse() || _readings.size() != _settings.size() || _readings.empty()) return _reference - setting;
    return static_cast<double>(_readings[static_cast<std::size_t>(GetSettingIndex(setting))]) -
           _readings[static_cast<std::size_t>(GetSettingIndex(_reference))];
}

RFPathIFVGACalibConstant::RFPathIFVGACalibConstant(DataManagerBase& device, cHW& hw)
    : IFStepCalibTables(device, hw, -11.0, 12.0, -1.0) {
    _description = "RF signal path IF-VGA calibration constants";
    _record.VGAGain = -11.0;
    _record.IFAttenuation = 17.0;
    SetFlashBinaryFilename(CCBinaryFilename);
}

ReturnStatus RFPathIFVGACalibConstant::MapConfig(ConfigType, bool& a, bool& b, bool& c, bool& d) {
    a = b = c = d = false;
    return Status::kOk;
}

}  // namespace OXV200_API
