#pragma once

#include <array>
#include <cstdint>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// The signal-path gain normalization: at 10 MHz and 112 MHz, pre-amplifier off and on, the level
// of the internal alignment source measured at factory calibration (reference) and at the latest
// alignment (normalization); their difference is the drift the path gain removes. Also the ADC
// overload levels, the absolute alignment-source levels and the LF/RF ADC headroom.
//
// Body (108 bytes, version 2; version 1 has no alignment-source levels or headroom): version,
// columns (2), five offsets, then five 2 x 2 float32 matrices row-major. Counts and offsets are
// checked against the body; a column count other than 2 is 3307.
class RFPathGainNormCalibConstant final : public CalibConstantBase, public DSPL::iRFPathGainNormCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_rfspGainNormCC.bin";

    struct CalibSettings {
        double IQBandwidth = 40e6;
        std::int32_t ADCPoints = 100000;
        std::int32_t Readings = 5;
        double RFAttenuation = 20.0;
        double IFGain = 12.0;
        double IFAttenuation = 17.0;
        std::array<double, 2> NormFreqs{10e6, 112e6};
        double SignalLevel = 0.0;
        double OverloadLevel112MHz = 0.0;
    };
    using Matrix = std::array<std::array<float, 2>, 2>;

    RFPathGainNormCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    ReturnStatus InitCalibData(std::int32_t count) override;
    ReturnStatus GetCalibData(std::int32_t index, double* frequency, float* overload, float* reference,
                              float* normalization) override;
    ReturnStatus SetCalibData(std::int32_t index, double frequency, float level1, float level2, float level3) override;
    using DSPL::iRFPathGainNormCalibConstant::MapConfig;
    ReturnStatus MapConfig(OXV_API::ConfigType, bool& mfc10dB, bool& atten20dB, bool& preamp, bool& meAmp) override;
    ReturnStatus SetHeadroomData(float lf, float rf) override;
    ReturnStatus GetHeadroomData(float& lf, float& rf) override;
    ReturnStatus SetNormData(std::int32_t count, float* levels) override;
    double GetInternalAlignmentAbsoluteLevel_dBm(bool lowFrequency, bool preamp) override;
    using DSPL::iRFPathGainNormCalibConstant::Gain_dB;

    double Gain_dB(bool preamp, std::int32_t index);
    ReturnStatus SetPreamp(bool preamp);
    ReturnStatus GetNormFreqs(std::int32_t* count, double** frequencies);
    // Points into the constant: the normalization row of the pre-amplifier selection.
    ReturnStatus GetNormData(std::int32_t* count, float** levels);
    CalibSettings GetCalibSettings() const { return _settings; }
    // The measurement parameters (engineering and tests; the factory values are the defaults).
    void SetCalibSettings(const CalibSettings& settings) { _settings = settings; }

    // The overload level of the pre-amplifier selection at normalization index 0 or 1.
    float OverloadLevel(std::int32_t index) const { return _overload[_preamp ? 1 : 0][index != 0 ? 1 : 0]; }
    bool PreampSelected() const { return _preamp; }

private:
    CalibSettings _settings;
    Matrix _overload{};
    Matrix _reference{};
    Matrix _normalization{};
    Matrix _sourceLevel{};
    Matrix _headroom{};
    bool _preamp = false;
};

}  // namespace OXV200_API
