#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv100/calibration/CalibConstantBase.h"

namespace OXV100_API {

// The measured gain of each of the RF path IF VGA's 32 settings (-11 to +20 dB in 1 dB steps);
// answers the true gain change, relative to the 0 dB setting, of any requested setting, or the
// setting itself when there is no usable calibration. Block 3, version 0: count N (32), the
// offsets of the settings and gains, then N float settings and N float gains.
class RFPathIFVGACalibConstant final : public CalibConstantBase, public DSPL::iRFPathIFVGACalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\tn_rfspIFVGACC.bin";
    static constexpr std::int32_t kNumSettings = 32;

    struct CalibSettings {
        double bandwidth = 40e6;
        std::int32_t capturePoints = 8000;
        std::uint8_t twentyDbAtten = 0;
        std::uint8_t preamp = 0;
        std::uint8_t meAmp = 0;
        double rfAttenuation = 0.0;
        double firstSetting = -11.0;
        std::array<double, kNumSettings> signalLevels{};
        std::array<double, kNumSettings> settings{};
    };

    RFPathIFVGACalibConstant(OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);

    OXV100_CALIB_STORAGE_SLOTS
    ReturnStatus FlashWrite() override { return CalibConstantBase::FlashWrite(); }
    ReturnStatus FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* buffer, std::int32_t length) override;
    double Gain_dB(double setting) override;
    ReturnStatus InitCalibData(std::int32_t) override;
    ReturnStatus SetCalibData(std::int32_t count, float* gains) override;
    ReturnStatus GetCalibData(std::int32_t* count, float** gains) override;

    void Initialize();
    ReturnStatus GetSignalLevelForCal(std::int32_t index, float* level);
    std::int32_t GetSettingIndex(double setting) const;
    void CalcGainTable();
    const CalibSettings& GetCalibSettings() const { return _settingsRecord; }

private:
    void NominalSettings();

    std::vector<float> _settings;
    std::vector<float> _measured;
    std::vector<float> _relative;
    CalibSettings _settingsRecord;
};

}  // namespace OXV100_API
