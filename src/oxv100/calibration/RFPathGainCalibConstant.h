#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "interfaces/ProductTypes.h"
#include "oxv100/calibration/CalibConstantBase.h"

namespace OXV100_API {

// The RF path's gain (input to ADC, at 0 dB RF attenuation and the 0 dB IF VGA setting)
// against frequency for the four RF configurations, with the band table it was measured
// under, so that a lookup interpolates only between calibration points of the same band.
// Without usable data the gain is the configuration's default gain. Block 5, version 1
// (version 0 is read too and marks a unit calibrated under the first frequency plan): a
// 40-byte header, B band rows of 40 bytes, F double frequencies, 4 x F float gains.
class RFPathGainCalibConstant final : public CalibConstantBase, public DSPL::iRFPathGainCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\tn_rfspGainCC.bin";
    static constexpr std::int32_t kNumConfigs = 4;

    struct CalibSettings {
        double bandwidth = 40e6;
        std::int32_t capturePoints = 8000;
        double rfAttenuation = 0.0;
        double ifVgaGain = 20.0;
        std::array<double, kNumConfigs> signalLevels{};
        std::array<double, kNumConfigs> defaultGains{};
    };

    RFPathGainCalibConstant(OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);

    OXV100_CALIB_STORAGE_SLOTS
    ReturnStatus FlashWrite() override { return CalibConstantBase::FlashWrite(); }
    ReturnStatus FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* buffer, std::int32_t length) override;
    double Gain_dB(bool inputAtten, bool preamp, bool meAmp, double freq) override;
    double Gain_dB(OXV_API::ConfigType config, double freq) override;
    double IF1PathAGain_dB() override { return _if1PathAGain; }
    bool IsNvHeaderVer0() override { return _nvHeaderVer0; }
    void SetIF1PathAGain() override;
    ReturnStatus InitFreqData(std::int32_t count, double* freqs) override;
    ReturnStatus SetCalibData(OXV_API::ConfigType config, std::int32_t count, float* gains) override;
    ReturnStatus GetCalibData(OXV_API::ConfigType config, std::int32_t* count, float** gains, double** freqs) override;
    ReturnStatus MapConfig(OXV_API::ConfigType config, bool& inputAtten, bool& preamp, bool& meAmp) override;
    using DSPL::iRFPathGainCalibConstant::MapConfig;
    OXV_API::ConfigType MapConfig(bool inputAtten, bool preamp, bool meAmp) override;
    ReturnStatus GetSignalSourceLevel(OXV_API::ConfigType config, float* level) override;
    bool Valid() override { return CalibConstantBase::Valid(); }
    using CalibConstantBase::Valid;
    bool GetBandStartEndFreq(double freq, double& start, double& stop) override;

    void Initialize();
    const CalibSettings& GetCalibSettings() const { return _settingsRecord; }
    static bool IsValidRFSPGainId(std::int32_t id) { return id >= 0 && id <= 3; }
    static bool IsValidConfig(OXV_API::ConfigType config) { return static_cast<std::uint32_t>(config) < 4u; }
    double DefaultGain(OXV_API::ConfigType config, double freq);
    double DefaultGain(bool inputAtten, bool preamp, bool meAmp, double freq);
    std::int32_t GetFreqIndex(double freq) const;
    bool GetFreqBandIndex(double freq, std::int32_t& first, std::int32_t& last);
    std::int32_t FindFreqBandSwitchIF1Path() const;
    // Synthetic data for an uncalibrated unit: default gains falling 0.5 dB per GHz.
    void DefaultData();
    bool InterpolateGain(std::int32_t first, std::int32_t last, OXV_API::ConfigType config, double freq,
                         double& gain) const;
    static bool InterpolateGain(DSPL::VecReal64& x, DSPL::VecReal64& y, double freq, double& gain);
    const std::vector<OXV_API::RfBandDescriptorType>& BandTable() const { return _bands; }

private:
    std::vector<OXV_API::RfBandDescriptorType> _bands;
    std::vector<double> _freqs;
    std::array<std::vector<double>, kNumConfigs> _gains;
    double _if1PathAGain = 0.0;
    bool _nvHeaderVer0 = false;
    CalibSettings _settingsRecord;
};

}  // namespace OXV100_API
