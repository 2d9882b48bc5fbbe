#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// The RF path's switchable attenuators: the 1 dB-step attenuator (calibrated at 0, 7, 8 and
// 31 dB), the MFC 10 dB attenuator and the 20 dB attenuator. Each holds, pre-amplifier off and
// on, the measured path gain of every configuration at ascending frequencies (linear in
// frequency, extrapolated beyond the table) and a float64 per point (the 10 dB constant keeps
// the measurement temperature there). Without a usable calibration Gain_dB answers the nominal
// value. Readers check every count and offset against the body (3307); a frequency list that
// does not strictly ascend or a gain beyond +-100 dB is 3309.

// Body: version 1, S, N, the offsets of the settings, the frequencies, the measured tables
// (off, on) and the point tables (off, on); the sections are laid out on-table first, each
// offset naming its own section. Version 0 files (six rows: 0 dB and the 1, 2, 4, 8, 16 dB
// sections) are read in the binary-weighted form.
class RFPathRF1dBAttenCalibConstant final : public CalibConstantBase, public DSPL::iRFPathRF1dBAttenCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_rfspRF1dBAttenCC.bin";
    static constexpr std::int32_t kSettings = 4;

    struct CalibSettings {
        double IQBandwidth = 40e6;
        std::int32_t ADCPoints = 8000;
        double IFGain = 12.0;
        double IFAttenuation = 17.0;
        bool Preamp = false;
        std::array<double, kSettings> SignalLevels{};
        std::array<double, kSettings> AttenSettings{0.0, 7.0, 8.0, 31.0};
    };

    RFPathRF1dBAttenCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    bool Valid() override { return CalibConstantBase::Valid(); }
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    double Gain_dB(bool preamp, double attenuation, double frequency) override;
    ReturnStatus InitCalibData(bool preamp, std::int32_t count, double* frequencies) override;
    ReturnStatus GetSignalLevelForCal(std::int32_t configuration, float* level) override;
    ReturnStatus SetCalibData(std::int32_t configuration, std::int32_t count, float* gains, double* points) override;
    ReturnStatus GetCalibData(std::int32_t configuration, std::int32_t* count, float** gains, double** frequencies,
                              double** points) override;
    ReturnStatus GetCalibData(std::int32_t configuration, bool preamp, std::int32_t* count, float** gains,
                              double** frequencies, double** points) override;
    using DSPL::iRFPathRF1dBAttenCalibConstant::MapConfig;
    ReturnStatus MapConfig(OXV_API::ConfigType, bool& mfc10dB, bool& atten20dB, bool& preamp, bool& meAmp) override;
    bool IsValidId(std::int32_t id) override { return id >= 0 && id < kSettings; }

    CalibSettings GetCalibSettings();
    void CalcGainTable();
    double AssembleGainFromSumOfParts(bool preamp, std::int32_t column, std::int32_t setting) const;
    void SaveToCSV(const char* path, const std::vector<float>& settings, const std::vector<double>& frequencies,
                   const CalTable<float>& table);
    const CalTable<float>& MeasuredTable(bool preamp) const { return _measured[preamp ? 1 : 0]; }
    const CalTable<float>& GainTable(bool preamp) const { return _gain[preamp ? 1 : 0]; }
    const std::vector<double>& Frequencies() const { return _frequencies; }

private:
    bool _preamp = false;
    std::vector<float> _attenSettings;
    std::vector<double> _frequencies{0.0};
    std::array<CalTable<float>, 2> _measured;
    std::array<CalTable<float>, 2> _gain;
    std::array<CalTable<double>, 2> _points;
    CalibSettings _settings;
};

// What the 10 dB and 20 dB constants share: two rows (off, on), pre-amplifier off and on.
// Body: version 0, R (2), N, the offsets of the frequencies, the measured tables (off, on) and
// the point tables (off, on), then those sections in that order.
class RFStepAttenTwoStateTables : public CalibConstantBase {
public:
    static constexpr std::int32_t kRows = 2;

    struct CalibSettings {
        double IQBandwidth = 40e6;
        std::int32_t ADCPoints = 8000;
        double RFAttenuation = 0.0;
        double IFGain = 12.0;
        double IFAttenuation = 17.0;
        bool Preamp = false;
        std::array<double, kRows> SignalLevels{};
    };

    CalibSettings GetCalibSettings();
    const CalTable<float>& MeasuredTable(bool preamp) const { return _measured[preamp ? 1 : 0]; }
    const CalTable<double>& PointTable(bool preamp) const { return _points[preamp ? 1 : 0]; }
    const std::vector<double>& Frequencies() const { return _frequencies; }
    std::int32_t GetFreqIndex(double frequency) const;

protected:
    RFStepAttenTwoStateTables(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);
    // Sizes the tables for an off pass and sets the signal levels L and L + step.
    ReturnStatus InitTables(std::int32_t count, const double* frequencies, double step);
    ReturnStatus GetLevel(std::int32_t configuration, float* level) const;
    ReturnStatus StoreRow(std::int32_t configuration, std::int32_t count, const float* gains, const double* points,
                          bool zeroTail);
    ReturnStatus CopyRow(std::int32_t configuration, std::int32_t* count, float** gains, double** frequencies,
                         double** points) const;
    // Row `row`, or row 1 minus row 0 when `row` is -1, interpolated at `frequency`; false when
    // the table cannot be interpolated.
    bool Interpolate(bool preamp, std::int32_t row, double frequency, double& value) const;
    ReturnStatus WriteBody(unsigned char** body, std::int32_t* length);
    ReturnStatus ReadBody(const unsigned char* body, std::int32_t length, bool flagPreampAbove7500MHz);

    bool _preamp = false;
    std::vector<double> _frequencies{0.0};
    std::array<CalTable<float>, 2> _measured;
    std::array<CalTable<double>, 2> _points;
    CalibSettings _settings;
    bool _preampDataAbove7500MHz = false;
};

class RFPathRF10dBAttenCalibConstant final : public RFStepAttenTwoStateTables,
                                             public DSPL::iRFPathRF10dBAttenCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_rfspRF10dBAttenCC.bin";

    RFPathRF10dBAttenCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override { return WriteBody(body, length); }
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override {
        return ReadBody(body, length, true);
    }

    double Gain_dB(bool preamp, bool engaged, double frequency) override;
    ReturnStatus InitCalibData(bool preamp, std::int32_t count, double* frequencies) override;
    ReturnStatus GetSignalLevelForCal(std::int32_t configuration, float* level) override {
        return GetLevel(configuration, level);
    }
    ReturnStatus SetCalibData(std::int32_t configuration, std::int32_t count, float* gains, double* points) override {
        return StoreRow(configuration, count, gains, points, _preamp);
    }
    ReturnStatus GetCalibData(std::int32_t configuration, std::int32_t* count, float** gains, double** frequencies,
                              double** points) override {
        return CopyRow(configuration, count, gains, frequencies, points);
    }
    using DSPL::iRFPathRF10dBAttenCalibConstant::MapConfig;
    ReturnStatus MapConfig(OXV_API::ConfigType configuration, bool& mfc10dB, bool& atten20dB, bool& preamp,
                           bool& meAmp) override;
    bool IsValidId(std::int32_t id) override { return id == 0 || id == 1; }

    // Corrects the gains for the difference between each point's measurement temperature and
    // `temperature`; only for a usable constant and above 20 degrees. Always 0.
    ReturnStatus AdjustForCalibrationTemperatureDifference(double temperature, float coefficient);
    bool HasPreampDataAbove7500MHz() const { return _preampDataAbove7500MHz; }
};

class RFPathRF20dBAttenCalibConstant final : public RFStepAttenTwoStateTables,
                                             public DSPL::iRFPathRF20dBAttenCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_rfspRF20dBAttenCC.bin";

    RFPathRF20dBAttenCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override { return WriteBody(body, length); }
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override {
        return ReadBody(body, length, false);
    }

    double Gain_dB(bool preamp, bool engaged, double frequency) override;
    ReturnStatus InitCalibData(bool preamp, std::int32_t count, double* frequencies) override;
    ReturnStatus GetSignalLevelForCal(std::int32_t configuration, float* level) override {
        return GetLevel(configuration, level);
    }
    ReturnStatus SetCalibData(std::int32_t configuration, std::int32_t count, float* gains, double* points) override {
        return StoreRow(configuration, count, gains, points, false);
    }
    ReturnStatus GetCalibData(std::int32_t configuration, std::int32_t* count, float** gains, double** frequencies,
                              double** points) override {
        return CopyRow(configuration, count, gains, frequencies, points);
    }
    using DSPL::iRFPathRF20dBAttenCalibConstant::MapConfig;
    ReturnStatus MapConfig(OXV_API::ConfigType configuration, bool& mfc10dB, bool& atten20dB, bool& preamp,
                           bool& meAmp) override;
    bool IsValidId(std::int32_t id) override { return id == 0 || id == 1; }
};

}  // namespace OXV200_API
