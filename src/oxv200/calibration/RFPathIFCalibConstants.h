#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// What the IF attenuator (0 to 31 dB, reference 17 dB) and IF VGA (-11 to +20 dB, reference
// 12 dB) constants share: the measured level of each of the 32 settings, turned into the gain
// relative to the reference setting (linear between settings, extrapolated beyond them); the
// nominal answer (the attenuator's reference - setting, the VGA's setting - reference) while
// not usable.
// Body: version 0, count 32, the offsets of the settings (16) and readings (144), then both
// float32 arrays. Another version or count is 3307, as is any offset beyond the body.
class IFStepCalibTables : public CalibConstantBase {
public:
    static constexpr std::int32_t kSettings = 32;

    struct CalibSettings {
        double IQBandwidth = 40e6;
        std::int32_t ADCPoints = 32000;
        std::int32_t ReadingsPerStep = 1;
        double SpareLevel = 0.0;
        double VGAGain = 0.0;
        double IFAttenuation = 0.0;
        std::array<double, kSettings> SignalLevels{};
        std::array<double, kSettings> SettingValues{};
    };

    CalibSettings GetCalibSettings() const { return _record; }
    // The measurement parameters (engineering and tests; the factory values are the defaults).
    void SetCalibSettings(const CalibSettings& settings) { _record = settings; }
    ReturnStatus GetSignalLevelForCal(std::int32_t index, float* level) const;
    std::int32_t GetSettingIndex(double setting) const;
    void CalcGainTable();
    // Marks the constant invalid, records the start temperature and fills the signal levels.
    void InitCalibData();
    const std::vector<float>& Settings() const { return _settings; }
    const std::vector<float>& Readings() const { return _readings; }
    const std::vector<float>& GainTable() const { return _gain; }

protected:
    // sign: +1 when the signal level rises with the setting (attenuator), -1 otherwise.
    IFStepCalibTables(OXV_API::DataManagerBase& device, OXV_API::cHW& hw, double firstSetting, double reference,
                      double sign);
    double StepGain(double setting);
    ReturnStatus StoreReadings(std::int32_t count, const float* readings);
    ReturnStatus CopyReadings(std::int32_t* count, float** readings) const;
    ReturnStatus WriteBody(unsigned char** body, std::int32_t* length);
    ReturnStatus ReadBody(const unsigned char* body, std::int32_t length);

    double _reference;
    double _sign;
    std::vector<float> _settings;
    std::vector<float> _readings;
    std::vector<float> _gain;
    CalibSettings _record;
};

class RFPathIFAttenCalibConstant final : public IFStepCalibTables, public DSPL::iRFPathIFAttenCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_rfspIFAttenCC.bin";

    RFPathIFAttenCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override { return WriteBody(body, length); }
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override { return ReadBody(body, length); }
    double Gain_dB(double setting) override { return StepGain(setting); }
    ReturnStatus SetCalibData(std::int32_t count, float* readings) override { return StoreReadings(count, readings); }
    ReturnStatus GetCalibData(std::int32_t* count, float** readings) override { return CopyReadings(count, readings); }
    using DSPL::iRFPathIFAttenCalibConstant::MapConfig;
    ReturnStatus MapConfig(OXV_API::ConfigType, bool& a, bool& b, bool& c, bool& d) override;
    double CalcDeltaMaxToDefault(double setting) override;
    bool IsValidId(std::int32_t id) const { return id >= 0 && id < kSettings; }
};

class RFPathIFVGACalibConstant final : public IFStepCalibTables, public DSPL::iRFPathIFVGACalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_rfspIFVGACC.bin";

    RFPathIFVGACalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override { return WriteBody(body, length); }
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override { return ReadBody(body, length); }
    double Gain_dB(double setting) override { return StepGain(setting); }
    // The alignment calls the table's own InitCalibData(); the interface form stays unsupported.
    using IFStepCalibTables::InitCalibData;
    using DSPL::iRFPathIFVGACalibConstant::InitCalibData;
    ReturnStatus SetCalibData(std::int32_t count, float* readings) override { return StoreReadings(count, readings); }
    ReturnStatus GetCalibData(std::int32_t* count, float** readings) override { return CopyReadings(count, readings); }
    using DSPL::iRFPathIFVGACalibConstant::MapConfig;
    ReturnStatus MapConfig(OXV_API::ConfigType, bool& a, bool& b, bool& c, bool& d) override;
    bool IsValidId(std::int32_t id) override { return id >= 0 && id < kSettings; }
};

}  // namespace OXV200_API
