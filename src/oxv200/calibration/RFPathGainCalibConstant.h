#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "interfaces/ProductTypes.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// A complete RF path gain constant of the larger series: the gain of configurations 0 (through)
// and 1 (pre-amplifier) at a list of frequencies, interpolated (monotone cubic) over the points
// of the band that holds a frequency, with the band descriptors it was measured with. The
// constant set does not build it; it is kept for engineering use.
//
// Body (version 0): version, the offset of the band descriptors (40), E, the offset of the
// frequencies, F, the offset of the gains, 2, G, 0, 0, then E 48-byte descriptors, F float64
// frequencies and 2 x G float32 gains. Counts and offsets are checked against the body (3307);
// frequencies that do not strictly ascend are 3309.
class RFPathGainCalibConstant final : public CalibConstantBase, public DSPL::iRFPathGainCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\wd_rfspGainCC.bin";
    static constexpr std::int32_t kConfigurations = 2;

    struct CalibSettings {
        double IQBandwidth = 40e6;
        std::int32_t ADCPoints = 8000;
        double RFAttenuation = 0.0;
        double IFGain = 17.0;
        double IFAttenuation = 17.0;
        std::array<double, kConfigurations> SignalLevels{};
        std::array<double, kConfigurations> DefaultGains{};
        double IF1PathAGain = 0.0;
    };

    RFPathGainCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    bool Valid() override { return CalibConstantBase::Valid(); }
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    double Gain_dB(bool a, bool b, bool c, double frequency) override;
    double Gain_dB(OXV_API::ConfigType configuration, double frequency) override;
    double IF1PathAGain_dB() override { return _settings.IF1PathAGain; }
    void SetIF1PathAGain() override;
    ReturnStatus InitFreqData(std::int32_t count, double* frequencies) override;
    ReturnStatus SetCalibData(OXV_API::ConfigType configuration, std::int32_t count, float* gains) override;
    ReturnStatus GetCalibData(OXV_API::ConfigType configuration, std::int32_t* count, float** gains,
                              double** frequencies) override;
    using DSPL::iRFPathGainCalibConstant::MapConfig;
    ReturnStatus MapConfig(OXV_API::ConfigType configuration, bool& a, bool& b, bool& c) override;
    OXV_API::ConfigType MapConfig(bool a, bool b, bool c) override;
    bool IsValidId(std::int32_t id) override { return id >= 0 && id <= 3; }
    ReturnStatus GetSignalSourceLevel(OXV_API::ConfigType configuration, float* level) override;
    bool GetBandStartEndFreq(double frequency, double& start, double& stop) override;

    void DefaultData();
    double DefaultGain(OXV_API::ConfigType configuration, double frequency);
    // The band descriptor that holds `frequency` for the hardware's settings there, else the
    // nearest matching one; -1 when none matches.
    std::int32_t GetFreqBandIndex(double frequency);
    CalibSettings GetCalibSettings() const { return _settings; }
    const std::vector<OXV_API::RfBandDescriptorType>& Bands() const { return _bands; }
    const std::vector<double>& Frequencies() const { return _frequencies; }

private:
    std::vector<OXV_API::RfBandDescriptorType> _bands;
    std::vector<double> _frequencies;
    std::array<std::vector<double>, kConfigurations> _gains;
    CalibSettings _settings;
};

}  // namespace OXV200_API
