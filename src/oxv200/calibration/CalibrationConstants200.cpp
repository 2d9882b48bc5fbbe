/*
 * Reads the calibration constants from the device once, during construction, then answers three
 * kinds of question from them: which applicable constants are unusable, which format version each
 * has, and what the analog path's total gain is for the present settings. Both file reports share
 * one hardware-dependent list, which differs only in order. The read order matters, because the
 * gain normalization supplies overload levels, headroom and a temperature to other parts, and the
 * 10 dB attenuator data decides how the MFC tables are initialized. The gain calculation takes
 * current settings from the hardware object on each call and lets the configuration file override
 * the result.
 */
#include "oxv200/calibration/CalibrationConstants200.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "shared/ConfigFile.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

// Above this maximum centre frequency the instrument has the highband and its phase constant.
constexpr double kHighbandMaxCenterFreq = 4e9;
// Coefficient of the 10 dB attenuator's calibration-temperature adjustment, dB per degree.
constexpr float kTenDbTemperatureCoefficient = 0.09f;

// Copies text into a buffer of `capacity` bytes, cut to fit and always terminated.
void CopyBounded(char* out, std::int32_t capacity, const std::string& text) {
    // Checked before the subtraction below: a capacity of 0 would give -1, which becomes a huge
    // size once cast.
    if (out == nullptr || capacity <= 0) return;
    // One byte is kept for the terminator, so a capacity of 4 turns "MISSING" into "MIS".
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The MFC tables have no constant object behind them, so their entry carries a null pointer and is
// judged by the tables' own state instead.
bool Usable(const CalibrationConstants200::ListedConstant& entry, const MFCAmplCalibConstant& mfc) {
    if (entry.mfcTables) return mfc.OkToUse();
    return entry.constant != nullptr && entry.constant->Valid();
}

}  // namespace

// Members are only bound to the device and hardware here. Reading waits for the body, when every
// member exists, because the reads pass data from one constant to another.
CalibrationConstants200::CalibrationConstants200(DataManagerBase& device, cHW& hw)
    : _device(device),
      _hw(hw),
      _ifVga(device, hw),
      _ifAtten(device, hw),
      _refOsc(device, hw),
      _rf1dB(device, hw),
      _rf20dB(device, hw),
      _rf10dB(device, hw),
      _ifChanResp(device, hw),
      _rfChanResp(device, hw),
      _lfPathGain(device, hw),
      _gainNorm(device, hw),
      _prbsNorm(device, hw),
      _highPhase(device, hw),
      _tgFlatness(device, hw),
      _lo1Vco(device, hw),
      _tgVco(device, hw),
      _vnaOnePort(device, hw),
      _lo1OutputPower(device, hw),
      _lo1MfcOutputPower(device, hw),
      _lo1VcoFreqOverride(device, hw) {
    ReadAll();
}

void CalibrationConstants200::ReadAll() {
    // The overload table belongs to the set being built.
    CalibConstantBase::ResetADCOverloadTable();

    // Each outcome shows later in the constant's validity and in the file lists.
    _refOsc.FlashRead();
    _rf1dB.FlashRead();
    _rf20dB.FlashRead();
    _rf10dB.FlashRead();
    _ifVga.FlashRead();
    _ifAtten.FlashRead();
    _ifChanResp.FlashRead();
    _rfChanResp.FlashRead();
    _lfPathGain.FlashRead();
    // If this read fails, the headrooms keep their defaults of 4 dB (RF) and 3 dB (LF) and no
    // overload level is set from here.
    if (_gainNorm.FlashRead() == Status::kOk) {
        for (std::int32_t point = 0; point < 2; ++point) {
            double frequency = 0.0;
            float overload = 0.0f;
            float reference = 0.0f;
            float normalization = 0.0f;
            // Only frequency and overload are used; the other two outputs just satisfy the call. A
            // point that fails is skipped without affecting the other.
            if (_gainNorm.GetCalibData(point, &frequency, &overload, &reference, &normalization) == Status::kOk) {
                CalibConstantBase::SetADCOverloadLevel(frequency, overload);
            }
        }
        float lf = 0.0f;
        float rf = 0.0f;
        if (_gainNorm.GetHeadroomData(lf, rf) == Status::kOk) {
            _lfHeadroom = static_cast<double>(lf);
            _rfHeadroom = static_cast<double>(rf);
        }
    }

    _prbsNorm.FlashRead();
    _highPhase.FlashRead();
    _tgFlatness.FlashRead();
    _lo1Vco.FlashRead();
    _tgVco.FlashRead();
    _vnaOnePort.FlashRead();
    _lo1OutputPower.FlashRead();
    _lo1MfcOutputPower.FlashRead();
    _lo1VcoFreqOverride.FlashRead();

    // Both calls must stay after the flash reads: the first depends on what the 10 dB table
    // contains, the second on the stop temperature held by the gain normalization.
    _mfcAmpl.Initialize(_device, _rf10dB.HasPreampDataAbove7500MHz());
    _rf10dB.AdjustForCalibrationTemperatureDifference(_gainNorm.StopTemperature(), kTenDbTemperatureCoefficient);
}

// Entries point at this object's members, so a list must not outlive it. All constants are read
// whatever the hardware; applicability is decided only here.
std::vector<CalibrationConstants200::ListedConstant> CalibrationConstants200::Listed(bool versionOrder) const {
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    // Stands in when the hardware gives no limits, so the conditions below can be evaluated
    // without null checks.
    const HwLimitsStruct none{};
    const HwLimitsStruct& l = limits != nullptr ? *limits : none;
    const std::int32_t board = l.BoardVersion;
    const bool mfc = l.MfcHwPresent != 0;

    auto built = [](const CalibConstantBase& c) { return ListedConstant{c.Description(), &c, false}; };

    std::vector<ListedConstant> out;
    if (board > 6) out.push_back(built(_lo1OutputPower));
    // Board 9 and boards above 10 exclude each other, so at most one of these two entries appears.
    // That makes the longest list 19 entries, the value of kMaxListedConstants, which must grow
    // with any addition here.
    if (mfc && board == 9) out.push_back(built(_lo1MfcOutputPower));
    if (board > 10) out.push_back(built(_lo1VcoFreqOverride));
    out.push_back(built(_lo1Vco));
    if (versionOrder) {
        out.push_back(built(_ifVga));
        out.push_back(built(_ifAtten));
    }
    out.push_back(built(_refOsc));
    out.push_back(built(_rf1dB));
    out.push_back(built(_rf20dB));
    if (mfc) {
        out.push_back(built(_rf10dB));
        out.push_back(ListedConstant{MFCAmplCalibConstant::kDescription, nullptr, true});
    }
    if (!versionOrder) {
        out.push_back(built(_ifVga));
        out.push_back(built(_ifAtten));
    }
    out.push_back(built(_ifChanResp));
    out.push_back(built(_rfChanResp));
    out.push_back(built(_lfPathGain));
    out.push_back(built(_gainNorm));
    out.push_back(built(_prbsNorm));
    // The comparison is strict: a maximum of exactly 4 GHz leaves the high phase constant out.
    if (l.MaxCenterFreq > kHighbandMaxCenterFreq) out.push_back(built(_highPhase));
    if (l.TgHwPresent != 0) {
        out.push_back(built(_tgFlatness));
        out.push_back(built(_tgVco));
        out.push_back(built(_vnaOnePort));
    }
    return out;
}

// A valid file of version 3 gives "3"; a present but rejected file of version 5, where 4 is the
// newest accepted, gives "5 (INVALID, EXPECTED <= 4)".
std::string CalibrationConstants200::VersionText(const CalibConstantBase& constant) {
    if (constant.Valid()) return std::to_string(constant.FileFormatVersion());
    if (!constant.IsCalFlashFilePresent()) return "MISSING";
    return std::to_string(constant.FileFormatVersion()) + " (INVALID, EXPECTED <= " +
           std::to_string(constant.FormatVersion()) + ")";
}

ReturnStatus CalibrationConstants200::GetCalibConstantFilesErrorString(char* text, std::int32_t capacity) {
    if (text == nullptr || capacity <= 0) return Status::kParameterError;
    text[0] = '\0';
    if (_device.GetPlaybackMode()) return Status::kOk;
    std::string list;
    for (const ListedConstant& entry : Listed(false)) {
        if (Usable(entry, _mfcAmpl)) continue;
        list += entry.description;
        list += '\n';
    }
    CopyBounded(text, capacity, list);
    return Status::kOk;
}

ReturnStatus CalibrationConstants200::GetCalibConstantFilesVersion(char** names, char** versions,
                                                                   std::int32_t* count) {
    return GetCalibConstantFilesVersion(names, kMaxListedConstants, kNameCapacity, versions, kVersionCapacity, count);
}

// Works in two passes: the first checks every entry and prepares its text, the second writes, so a
// failure halfway leaves the caller's buffers and count untouched.
ReturnStatus CalibrationConstants200::GetCalibConstantFilesVersion(char** names, std::int32_t entries,
                                                                   std::int32_t nameCapacity, char** versions,
                                                                   std::int32_t versionCapacity, std::int32_t* count) {
    if (names == nullptr || versions == nullptr || count == nullptr) return Status::kParameterError;
    const std::vector<ListedConstant> list = Listed(true);
    const auto n = static_cast<std::int32_t>(list.size());
    if (entries < n) return Status::kParameterError;

    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (std::int32_t i = 0; i < n; ++i) {
        const ListedConstant& entry = list[static_cast<std::size_t>(i)];
        std::string version;
        if (entry.mfcTables) {
            // The MFC tables have no format version to report, so usable ones are shown as "0".
            version = _mfcAmpl.OkToUse() ? "0" : "MISSING";
        } else {
            version = entry.constant != nullptr ? VersionText(*entry.constant) : "MISSING";
        }
        // Equality also fails, since the terminator needs a byte. Negative capacities are raised
        // to 0 before the cast, which would otherwise make them huge and let every text pass.
        if (names[i] == nullptr || versions[i] == nullptr ||
            std::strlen(entry.description) >= static_cast<std::size_t>(std::max(nameCapacity, 0)) ||
            version.size() >= static_cast<std::size_t>(std::max(versionCapacity, 0))) {
            return Status::kParameterError;
        }
        texts.push_back(std::move(version));
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        CopyBounded(names[i], nameCapacity, list[k].description);
        // The rest of a version entry is zero, as the fixed-size records callers compare expect.
        std::memset(versions[i], 0, static_cast<std::size_t>(versionCapacity));
        CopyBounded(versions[i], versionCapacity, texts[k]);
    }
    *count = n;
    return Status::kOk;
}

// Starts from the normalization gain and subtracts the contribution of each stage in the active
// path. A bypassed reference level or missing settings return 0 before the configured override is
// considered.
double CalibrationConstants200::TotalPathGain() {
    if (_device.GetBypassRefLevelBeforeRun()) return 0.0;
    const FreqSettingsStruct* fs = _hw.GetFreqSettings();
    const SignalPathSettingsStruct* sp = _hw.GetSignalPathSettings();
    if (fs == nullptr || sp == nullptr) return 0.0;
    ConfigFile* file = _hw.GetConfigFile();
    const ConfigFileSettings settings = file != nullptr ? file->GetFileSettings() : ConfigFileSettings{};

    const bool preamp = sp->PreampEnable != 0;
    const bool lfPath = fs->LFPath != 0;
    const bool atten20 = sp->Atten20dBEnable != 0;
    const bool mfc10 = sp->MFC10dBAttenEnable != 0;
    double norm = _gainNorm.Gain_dB(preamp, lfPath ? 0 : 1);
    // The normalization is dropped only when the file explicitly switches it off; a file that
    // doesn't mention it changes nothing.
    if (file != nullptr && settings.applyGainNormGiven && !settings.applyGainNormOn) norm = 0.0;
    // Whole MHz, halves upward: the attenuator tables are measured on a MHz grid.
    const double f = std::floor(fs->TunedCenterFreq / 1e6 + 0.5) * 1e6;

    double total = 0.0;
    if (lfPath) {
        // The low-frequency path uses the requested centre frequency unrounded, not the tuned one
        // rounded above.
        const double c = fs->CenterFreq;
        const double a1 = _lfPathGain.RFAttn1_dB(preamp, static_cast<float>(sp->RFAttenSetting), c);
        const double a20 = atten20 ? _lfPathGain.RFAttn20_dB(preamp, true, c) : 0.0;
        const double a10 = mfc10 ? _lfPathGain.RFAttn10_dB(preamp, true, c) : 0.0;
        total = norm - (a1 + a20 + a10);
    } else {
        double m = 0.0;
        double r1 = 0.0;
        double r20 = 0.0;
        double r10 = 0.0;
        const bool mfcHw = _hw.IsMfcHwPresent();
        if (mfcHw && _hw.IsBandDescriptorMFC(static_cast<FilterBandType>(fs->FilterBand))) {
            // One lookup covers the combined attenuation: a setting of 5 with both fixed
            // attenuators on asks for 35 dB. r1 and r20 therefore stay 0, or they would be counted
            // twice.
            const double attenuation = sp->RFAttenSetting + (mfc10 ? 10.0 : 0.0) + (atten20 ? 20.0 : 0.0);
            m = _mfcAmpl.Gain_dB(f, preamp, attenuation);
            r10 = _rf10dB.Gain_dB(_rf10dB.HasPreampDataAbove7500MHz() && preamp, mfc10, f);
        } else {
            if (mfcHw) {
                // The 10 dB stage contributes even when switched off, so it is looked up with its
                // state, whereas the 1 dB table is consulted only for a setting above 0.
                r10 = _rf10dB.Gain_dB(preamp, mfc10, f);
                if (sp->RFAttenSetting > 0.0) r1 = _rf1dB.Gain_dB(preamp, sp->RFAttenSetting, f);
            } else {
                r1 = _rf1dB.Gain_dB(preamp, sp->RFAttenSetting, f);
            }
            if (atten20) r20 = _rf20dB.Gain_dB(preamp, true, f);
        }
        const double v = _ifVga.Gain_dB(sp->IFVGASetting);
        const double i = _ifAtten.Gain_dB(sp->IFAttenSetting);
        // With norm 1.5, r1 10, r20 20 and the rest 0, the total is -28.5 dB.
        total = norm - (m + r1 + r20 + r10 + v + i);
    }
    // A configured total replaces the calculated one entirely, normalization included.
    if (settings.totalPathGainGiven) return settings.totalPathGain;
    return total;
}

double CalibrationConstants200::TGGainCorrection(double freq, double level, std::int32_t& loPower,
                                                 std::int32_t& attenuation, std::int32_t& dac) {
    return _tgFlatness.Gain_dB(freq, level, loPower, attenuation, dac);
}

}  // namespace OXV200_API
