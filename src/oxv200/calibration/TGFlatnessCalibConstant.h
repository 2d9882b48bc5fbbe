#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// Turns a requested tracking-generator output level at a frequency into the LO power code, step
// attenuation and fine-level DAC code that produce it, from codes measured at a list of
// frequencies and at anchor levels (0 dB, 10 dB down, and the -7, -8 and -30 dB step
// attenuations). A code below 1 marks a missing measurement; a frequency pair is used only when
// every code the level needs is present at both frequencies.
//
// Body: version 0, n, seven offsets (frequencies, LO power codes, DAC codes at 0 dB, 10 dB down,
// -7, -8, -30 dB), the float32 reference level, then the arrays. Counts and offsets are checked
// against the body (3307).
class TGFlatnessCalibConstant final : public CalibConstantBase, public DSPL::iTGFlatnessCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_tgFlatnessCC.bin";

    struct CalibSettings {
        double IQBandwidth = 40e6;
        std::int32_t ADCPoints = 8192;
        double RFAttenuation = 10.0;
        bool PathSwitch1 = false;
        bool PathSwitch2 = false;
        double VGAGain = 12.0;
        double IFAttenuation = 17.0;
        bool PathSwitch3 = false;
        bool PathSwitch4 = false;
    };

    TGFlatnessCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    ReturnStatus GetValid(bool* valid) override;
    ReturnStatus SetValid(bool valid) override;
    // The settings for `level` dBm at `frequency` Hz: -4, 0, 0 while not usable; -4, 0, 2000
    // when no frequency pair holds the codes the level needs.
    double Gain_dB(double frequency, double level, std::int32_t& power, std::int32_t& atten,
                   std::int32_t& dac) override;
    // An anchor id other than 0-2 is 302 and writes nothing.
    ReturnStatus GetAttenData(OXV_API::TGCALID id, std::int32_t* count, std::int32_t** codes) override;
    // An anchor id other than 0-2 changes nothing and gives 0.
    ReturnStatus SetAttenData(OXV_API::TGCALID id, std::int32_t count, std::int32_t* codes) override;

    ReturnStatus InitCalibData(std::int32_t count, double* frequencies);
    ReturnStatus SetCalibData(std::int32_t count, double* frequencies, std::int32_t* loPower, std::int32_t* dac0dB,
                              std::int32_t* dac10dBDown, float referenceLevel);
    ReturnStatus GetCalibData(std::int32_t* count, double** frequencies, std::int32_t** loPower, std::int32_t** dac0dB,
                              std::int32_t** dac10dBDown, float* referenceLevel);
    CalibSettings GetCalibSettings() const { return _settings; }

private:
    enum Code { kLoPower, kDac0dB, kDac10dBDown, kDac7dB, kDac8dB, kDac30dB, kCodes };
    bool PairUsable(double level, std::size_t i0, std::size_t i1) const;

    std::vector<double> _frequencies{0.0};
    std::array<std::vector<std::int32_t>, kCodes> _codes;
    float _referenceLevel = 0.0f;
    CalibSettings _settings;
};

}  // namespace OXV200_API
