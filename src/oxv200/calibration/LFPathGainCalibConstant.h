#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// The gain of the LF signal path for three LF calibrations (id 0: the RF step attenuator at 0,
// 7, 8 and 31 dB; id 1: the 20 dB attenuator off/on; id 2: the MFC 10 dB attenuator off/on),
// pre-amplifier off and on, at a list of ascending frequencies; answers what each attenuator
// contributes at any frequency (linear in frequency, extrapolated beyond the table), or the
// nominal value when there is no usable calibration.
//
// Body (version 10 with MFC hardware, else 1): version, 2, N, rows of id 0 and id 1, the offsets
// of the four id-0/id-1 gain tables (float32) and four point tables (float64), the offset of the
// N frequencies; version 10 adds rows of id 2 and the offsets of its four tables. Every count
// and offset is checked against the body (3307); a frequency list that does not strictly
// ascend, or a gain beyond +-100 dB, is 3309.
class LFPathGainCalibConstant final : public CalibConstantBase, public DSPL::iLFPathGainCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_lfspGainCC.bin";
    static constexpr std::int32_t kIds = 3;

    struct HWSettings {
        double IQBandwidth = 40e6;
        std::int32_t ADCPoints = 262144;
        float RFAttenuation = 0.0f;
        bool MFC10dBAtten = false;
        bool Atten20dB = false;
        bool Preamp = false;
    };

    LFPathGainCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    bool Valid() override { return CalibConstantBase::Valid(); }
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    double RFAttn1_dB(bool preamp, float attenuation, double frequency) override;
    double RFAttn10_dB(bool preamp, bool engaged, double frequency) override;
    double RFAttn20_dB(bool preamp, bool engaged, double frequency) override;
    ReturnStatus GetSignalSourceLevel(OXV_API::LFSPCALID id, std::int32_t configuration, float* level) override;
    ReturnStatus SetCalibData(OXV_API::LFSPCALID id, std::int32_t configuration, std::int32_t count, float* gains,
                              double* points) override;
    ReturnStatus GetCalibData(OXV_API::LFSPCALID id, std::int32_t configuration, std::int32_t* count, float** gains,
                              double** frequencies, double** points) override;
    ReturnStatus GetCalibData(OXV_API::LFSPCALID id, bool preamp, std::int32_t configuration, std::int32_t* count,
                              float** gains, double** frequencies, double** points) override;
    using DSPL::iLFPathGainCalibConstant::InitData;
    using DSPL::iLFPathGainCalibConstant::SetCalibData;

    ReturnStatus InitData(OXV_API::LFSPCALID id, bool preamp, std::int32_t rows, std::int32_t columns,
                          double* frequencies);
    HWSettings GetHWSettings(OXV_API::LFSPCALID id, std::int32_t configuration);
    void SaveToCSV(const char* path, const std::vector<double>& frequencies, const CalTable<float>& table);
    void SaveToCSV(const char* path, const std::vector<double>& frequencies, const CalTable<double>& table);

    static bool IsValidCalId(std::int32_t id) { return id >= 0 && id < kIds; }
    static bool IsValidCfgId(std::int32_t id, std::int32_t configuration);
    std::int32_t GetFreqIndex(double frequency) const;
    void GetFreqIndexes(double frequency, std::int32_t& lo, std::int32_t& hi) const;
    void ConvertSettingToCalibSettings(double attenuation, std::int32_t& r0, std::int32_t& r1) const;
    static double LinearInterp(double x, double x0, double x1, double y0, double y1);
    double AssembleGainFromSumOfParts(bool preamp, std::int32_t column, std::int32_t setting) const;

    bool PreampSelected() const { return _preamp; }
    const std::vector<double>& Frequencies() const { return _frequencies; }
    const CalTable<float>& GainTable(std::int32_t id, bool preamp) const { return _gain[id][preamp ? 1 : 0]; }

private:
    // Whether the id's gain table for preamp can be interpolated over the frequencies.
    bool Interpolable(std::int32_t id, bool preamp, std::int32_t minRows) const;
    double StepDifference(std::int32_t id, bool preamp, double frequency) const;

    bool _preamp = false;
    std::array<std::array<CalTable<float>, 2>, kIds> _gain;
    std::array<std::array<CalTable<double>, 2>, kIds> _points;
    std::vector<double> _frequencies;
    std::vector<float> _attenSettings{0.0f, 7.0f, 8.0f, 31.0f};
    std::array<HWSettings, kIds> _hwSettings{};
    // The id-2 tables hold measured data (read from a file that has them, or calibrated).
    bool _id2Data = false;
};

}  // namespace OXV200_API
