// The reference oscillator's source: the factory DAC value, the host's stored user setting, an
// external reference or GNSS discipline, and the user-setting string.

#include <cstdio>
#include <cstring>
#include <string>

#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "oxv/Config.h"

namespace OXV_API {

namespace {

constexpr FREQREF_SOURCE kInvalidSource = 999;  // INVALID_SRC

// XOR of the characters from the first up to the first '*' (or the end).
unsigned UserSettingChecksum(const char* text) {
    // The encoder passes a body ending in '*' and the decoder the whole received string; stopping
    // at '*' makes both cover the same characters, the leading '$' included.
    unsigned sum = 0;
    for (const char* p = text; *p != '\0' && *p != '*'; ++p) sum ^= static_cast<unsigned char>(*p);
    return sum & 0xFF;
}

// tm counts years from 1900 and months from 0, hence the additions: tm_mon 2 prints as 03. The
// text holds no comma, so it stays one field of the user-setting string.
std::string LocalDateText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

// The factory value comes from the calibration, or from the present DAC setting when there is no
// calibration or its read fails. The user value starts equal to it but not valid, so selecting
// source 3 then gives the factory value.
std::uint32_t cDataManager::InitializeRefOscDacSettings() {
    unsigned factory = 0;
    if (_calibration == nullptr || _calibration->ReferenceOscillatorGetDacSetting(&factory) != Status::kOk) {
        factory = GetRefOscDac(false);
    }
    _refOscFactoryDac = factory;
    _refOscUserValid = false;
    _refOscUserDate.clear();
    _freqRefSource = 0;
    _refOscUserDac = factory;
    _refOscCurrentDac.store(factory);
    return factory;
}

// With apply false the DAC keeps its value until source 3 is selected or a fall-back picks the
// user value.
ReturnStatus cDataManager::SetRefOscDacUserSetting(std::uint32_t value, bool apply) {
    _refOscUserDac = value;
    _refOscUserValid = true;
    if (apply) SetRefOscDac(value);
    return Status::kOk;
}

// A string that does not decode still returns kOk with isValid false, so callers must test
// isValid; kParameterError means a null info.
ReturnStatus cDataManager::CONFIG_DecodeFreqRefUserSettingString(const char* text, FREQREF_USER_INFO* info) {
    if (info == nullptr) return Status::kParameterError;
    *info = FREQREF_USER_INFO{};
    std::snprintf(info->datetime, sizeof info->datetime, "0000-00-00T00:00:00");
    if (text == nullptr || std::strncmp(text, "$FRU,", 5) != 0) return Status::kOk;
    char model[51] = {}, serial[51] = {}, date[51] = {};
    unsigned dac = 0;
    double temperature = 0.0;
    int checksum = 0;
    // All six fields are needed, as in $FRU,model,serial,2048,date,35.20*77. Each %50[^,] needs at
    // least one character, so an empty field ends the scan early, and its limit leaves room for
    // the terminator in 51 bytes.
    if (std::sscanf(text, "$FRU,%50[^,],%50[^,],%u,%50[^,],%lf*%d", model, serial, &dac, date, &temperature,
                    &checksum) < 6) {
        return Status::kOk;
    }
    if (checksum >= 0) {
        std::string ownModel, ownSerial;
        GetDeviceNomenclature(&ownModel);
        GetDeviceSerialNumber(&ownSerial);
        if (ownModel != model || ownSerial != serial) return Status::kOk;
        if (static_cast<unsigned>(checksum) != UserSettingChecksum(text)) return Status::kOk;
    }
    info->isValid = true;
    info->dacValue = dac;
    std::snprintf(info->datetime, sizeof info->datetime, "%s", date);
    info->temperature = temperature;
    return Status::kOk;
}

ReturnStatus cDataManager::CONFIG_SetFreqRefUserSetting(const char* text) {
    const std::time_t now = std::time(nullptr);
    std::uint32_t dac = 0;
    std::string date;
    double temperature = 0.0;
    // Null or empty text captures the present DAC value, local time and temperature as the user
    // setting. A string that does not decode returns before any stored state changes.
    if (text != nullptr && text[0] != '\0') {
        FREQREF_USER_INFO info{};
        CONFIG_DecodeFreqRefUserSettingString(text, &info);
        if (!info.isValid) return Status::kParameterError;
        dac = info.dacValue;
        date = info.datetime;
        temperature = info.temperature;
    } else {
        dac = GetRefOscDac(false);
        date = LocalDateText(now);
        temperature = ReadTemp();
    }
    SetRefOscDacUserSetting(dac, false);  // the user source applies it
    _refOscUserDate = date.substr(0, 106);
    _refOscUserTemperature = temperature;
    _refOscUserTime = now;
    return Status::kOk;
}

ReturnStatus cDataManager::CONFIG_GetFreqRefUserSetting(char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return Status::kParameterError;
    // Without a stored user setting this text is returned with kOk, so success alone does not mean
    // a setting exists.
    std::string text = "Invalid User Setting";
    if (_refOscUserValid) {
        std::string model, serial;
        GetDeviceNomenclature(&model);
        GetDeviceSerialNumber(&serial);
        char body[512];
        std::snprintf(body, sizeof body, "$FRU,%s,%s,%u,%s,%.2f*", model.c_str(), serial.c_str(),
                      GetRefOscDacUserSetting(), _refOscUserDate.c_str(), _refOscUserTemperature);
        text = body;
        text += std::to_string(UserSettingChecksum(body));
    }
    // A buffer too small for text and terminator gets an empty string and an error, not a cut-off
    // setting.
    if (text.size() + 1 > capacity) {
        out[0] = '\0';
        return Status::kParameterError;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return Status::kOk;
}

// The external reference is switched on for source 1 and off for the others, the GNSS correction
// likewise for source 2. If the chosen one cannot be enabled, a DAC value takes over, yet the call
// still returns the failure.
ReturnStatus cDataManager::CONFIG_SetFrequencyReferenceSource(FREQREF_SOURCE source) {
    if (source < 0 || source > 3) return Status::kParameterError;
    ReturnStatus external = Status::kOk;
    if (_dmProduct) external = _dmProduct->SetExternalRefEnable(source == 1);
    ReturnStatus gnss = Status::kOk;
    bool fallBack = source == 0 || source == 3;
    if (source == 1 && external != Status::kOk) {
        if (_dmProduct) _dmProduct->SetExternalRefEnable(false);
        GNSS_SetEnableFreqRefCorrection(0);
        fallBack = true;
    } else {
        gnss = GNSS_SetEnableFreqRefCorrection(source == 2 ? 1 : 0);
        if (source == 2 && gnss != Status::kOk) {
            GNSS_SetEnableFreqRefCorrection(0);
            fallBack = true;
        }
    }
    if (fallBack) {
        // The user value when there is one (asked for, or as the fall-back), else the factory value.
        // Source 0 is the factory value; 3 and the fall-backs of 1 and 2 prefer the user value.
        if (source != 0 && _refOscUserValid) {
            SetRefOscDac(_refOscUserDac);
            _freqRefSource = 3;
        } else {
            // Source 3 without a valid user value lands here too; recording 0 makes the getter
            // report the factory source, not the one asked for.
            SetRefOscDac(_refOscFactoryDac);
            _freqRefSource = 0;
        }
    }
    {
        // the external frequency the clock generator now works with, for its getter
        const auto hardware = HoldHardware();
        RecordAppliedSettings();
    }
    return external != Status::kOk ? external : gnss;
}

// The setter does not record sources 1 and 2 in _freqRefSource, so the hardware is asked first,
// and the DAC is compared only when neither is on. A failed query leaves the source at 999.
ReturnStatus cDataManager::CONFIG_GetFrequencyReferenceSource(FREQREF_SOURCE* source) {
    if (source == nullptr) return Status::kParameterError;
    *source = kInvalidSource;
    bool external = false;
    if (_dmProduct) {
        const ReturnStatus status = _dmProduct->GetExternalRefEnable(&external);
        if (status != Status::kOk) return status;
    }
    if (external) {
        *source = 1;
        return Status::kOk;
    }
    std::int32_t control = 0;
    const ReturnStatus status = GNSS_GetEnableFreqRefCorrection(&control);
    if (status != Status::kOk) return status;
    if (control != 0) {
        *source = 2;
        return Status::kOk;
    }
    const std::uint32_t dac = GetRefOscDac(false);
    // Recorded source and DAC value must both agree. With source 3 in force at 2000, storing 2100
    // without applying it gives 999.
    if (_freqRefSource == 3 && _refOscUserValid && dac == _refOscUserDac) {
        *source = 3;
    } else if (_freqRefSource == 0 && dac == _refOscFactoryDac) {
        *source = 0;
    }
    return Status::kOk;  // 999: the DAC was set by hand
}

}  // namespace OXV_API
