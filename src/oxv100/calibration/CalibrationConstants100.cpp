/*
 * Loads the calibration constants at start-up, reports on seven of them and adds their gains up to
 * one path gain. Initialize has to run its steps in order: defaults first, then the stored blocks,
 * then the temperature that the RF gain normalization takes from the reference oscillator
 * constant. Both reports walk the constants through Listed, so they share one order. TotalPathGain
 * reads the current frequency and signal path settings from the hardware model on each call, and a
 * gain given in the configuration file takes precedence over the computed one.
 */
#include "oxv100/calibration/CalibrationConstants100.h"

#include <algorithm>
#include <cstring>

#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "shared/ConfigFile.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {

// Copies text into a buffer of `capacity` bytes, cut to fit and always terminated.
void CopyBounded(char* out, std::int32_t capacity, const std::string& text) {
    if (out == nullptr || capacity <= 0) return;
    // One byte is kept for the terminator: with capacity 5 and a text of 7 characters, n is 4 and
    // the fifth byte becomes the zero.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

CalibrationConstants100::CalibrationConstants100(const DataManagerBase& device, cHW& hw, cUSBControlBase& usb)
    : _device(device),
      _hw(hw),
      _rfPathGain(hw, usb),
      _ifVga(hw, usb),
      _refOsc(hw, usb),
      _rfAtten(hw, usb),
      _ifChanResp(hw, usb),
      _lfPathGain(hw, usb),
      _rfPathGainNorm(hw, usb),
      _ifChanRespNorm(hw, usb) {}

CalibConstantBase* CalibrationConstants100::Listed(std::int32_t i) {
    // The position here is the index of a constant in both reports. _rfPathGainNorm is not listed.
    // The number of entries has to stay equal to kNumListedConstants, since the report loops use
    // the returned pointer without a null test.
    CalibConstantBase* listed[kNumListedConstants] = {&_refOsc,     &_rfAtten,    &_ifVga,         &_rfPathGain,
                                                      &_ifChanResp, &_lfPathGain, &_ifChanRespNorm};
    return i >= 0 && i < kNumListedConstants ? listed[i] : nullptr;
}

ReturnStatus CalibrationConstants100::Initialize(bool restoreFromFiles) {
    // Has to come before the loads: _ifChanResp.Initialize, for one, drops its records and would
    // discard a block that had just been read.
    _refOsc.Initialize();
    _rfAtten.Initialize();
    _ifVga.Initialize();
    _rfPathGain.Initialize();
    _ifChanResp.Initialize();
    _lfPathGain.Initialize();
    _rfPathGainNorm.Initialize();
    _ifChanRespNorm.Initialize();

    // The file is tried only when the block cannot be read and restoring was asked for, and the
    // block is rewritten only from a file that was accepted. The outcome is not returned; a
    // constant that stays invalid shows up in GetCalibConstantFilesErrorString. The parameter is
    // generic because the FileRead without arguments belongs to the concrete classes, not to the
    // base.
    auto load = [restoreFromFiles](auto& constant) {
        if (constant.FlashRead() == Status::kOk || !restoreFromFiles) return;
        if (constant.FileRead() == Status::kOk) constant.FlashWrite();
    };
    load(_refOsc);
    load(_rfAtten);
    load(_ifVga);
    load(_rfPathGain);
    load(_ifChanResp);
    load(_lfPathGain);

    double t = 0.0;
    // Needs _refOsc to be loaded already. If it has no temperature to give, the normalization
    // keeps the one it has.
    if (_refOsc.GetTemperature(&t) == Status::kOk) _rfPathGainNorm.SetCalibTemperature(t);

    // Handled outside the lambda because its status is the result of Initialize. When the data
    // came from the file, a failing FlashWrite is reported even though the constant in memory is
    // valid by then.
    const ReturnStatus flash = _ifChanRespNorm.FlashRead();
    if (flash == Status::kOk) return Status::kOk;
    if (!restoreFromFiles) return flash;
    const ReturnStatus file = _ifChanRespNorm.FileRead();
    if (file != Status::kOk) return file;
    return _ifChanRespNorm.FlashWrite();
}

ReturnStatus CalibrationConstants100::GetCalibConstantFilesErrorString(char* text, std::int32_t capacity) {
    if (text == nullptr || capacity <= 0) return Status::kParameterError;
    text[0] = '\0';
    if (_device.GetPlaybackMode()) return Status::kOk;
    std::string list;
    for (std::int32_t i = 0; i < kNumListedConstants; ++i) {
        const CalibConstantBase* c = Listed(i);
        if (!c->Valid()) {
            list += c->Name();
            list += '\n';
        }
    }
    CopyBounded(text, capacity, list);
    return Status::kOk;
}

ReturnStatus CalibrationConstants100::GetCalibConstantFilesVersion(char** names, char** versions, std::int32_t* count) {
    return GetCalibConstantFilesVersion(names, kNameCapacity, versions, kVersionCapacity, count);
}

ReturnStatus CalibrationConstants100::GetCalibConstantFilesVersion(char** names, std::int32_t nameCapacity,
                                                                   char** versions, std::int32_t versionCapacity,
                                                                   std::int32_t* count) {
    if (names == nullptr || versions == nullptr || count == nullptr || nameCapacity <= 0 || versionCapacity <= 0) {
        return Status::kParameterError;
    }
    // Checks the whole set of pointers before the first copy, so a null entry leaves the caller's
    // buffers and count untouched.
    for (std::int32_t i = 0; i < kNumListedConstants; ++i) {
        if (names[i] == nullptr || versions[i] == nullptr) return Status::kParameterError;
    }
    for (std::int32_t i = 0; i < kNumListedConstants; ++i) {
        const CalibConstantBase* c = Listed(i);
        CopyBounded(names[i], nameCapacity, c->Name());
        CopyBounded(versions[i], versionCapacity, GetCalibConstantFileVersionString(*c));
    }
    *count = kNumListedConstants;
    return Status::kOk;
}

std::string CalibrationConstants100::GetCalibConstantFileVersionString(const CalibConstantBase& constant) {
    const std::int32_t read = constant.VersionRead();
    const std::int32_t supported = constant.SupportedVersion();
    std::string text = std::to_string(read);
    // A block with version 3 where 1 is supported gives "3 (INVALID, EXPECTED <= 1)". A constant
    // that has not parsed a version yet still holds -1 and prints as "-1".
    if (read > supported) text += " (INVALID, EXPECTED <= " + std::to_string(supported) + ")";
    return text;
}

double CalibrationConstants100::TotalPathGain() {
    const FreqSettingsStruct* fs = _hw.GetFreqSettings();
    const SignalPathSettingsStruct* sp = _hw.GetSignalPathSettings();
    ConfigFile* file = _hw.GetConfigFile();
    const ConfigFileSettings settings = file != nullptr ? file->GetFileSettings() : ConfigFileSettings{};
    // Returned with the sign it was given, without the negation used below, and before the null
    // test, so it works without hardware settings.
    if (settings.totalPathGainGiven) return settings.totalPathGain;
    if (fs == nullptr || sp == nullptr) return 0.0;
    const double freq = fs->CenterFreq;
    // The low-frequency path has its own constant and uses none of the RF terms. With a VGA gain
    // of 10 dB and a path gain of -3 dB the result is -7.
    if (fs->LFPath != 0) {
        return -(_lfPathGain.VgaGain_dB(sp->LFVGASetting) + _lfPathGain.PathGain_dB(sp->LFVGASetting, freq));
    }
    const bool inputAtten = sp->InputAttenEnable != 0;
    const bool preamp = sp->PreampEnable != 0;
    const bool meAmp = sp->MEAmpEnable != 0;
    const ConfigType config = _rfPathGain.MapConfig(inputAtten, preamp, meAmp);
    double normalization = _rfPathGainNorm.Gain_dB(freq, config);
    // Normalization is dropped only when the file explicitly switches it off; a missing file or a
    // missing entry leaves it applied.
    if (file != nullptr && settings.applyGainNormGiven && !settings.applyGainNormOn) normalization = 0.0;
    // Gains in dB add up along the path: 20, -10, 5 and a normalization of 0.5 make 15.5, returned
    // as -15.5.
    return -(_rfPathGain.Gain_dB(inputAtten, preamp, meAmp, freq) + _rfAtten.Gain_dB(sp->RFAttenSetting, freq) +
             _ifVga.Gain_dB(sp->IFVGASetting) + normalization);
}

}  // namespace OXV100_API
