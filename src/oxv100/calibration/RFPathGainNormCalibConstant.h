#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "interfaces/ProductTypes.h"
#include "oxv100/calibration/CalibConstantBase.h"

namespace DSPL {
class MatReal32;
class VecReal64;
}

namespace OXV100_API {

// The temperature correction of the RF path gain: built-in tables give, per RF configuration
// and frequency range, the gain change at five board temperatures relative to a reference
// temperature; the correction is the table interpolated at the temperature of the last
// alignment. It also stores a per-band calibration matrix and a normalization matrix from the
// factory steps. Block 7, version 0: R rows, C frequencies, three offsets, C double
// frequencies, C band rows of 48 bytes, R x C float matrix. The constant set does not read
// the block at start-up; the correction needs only the tables and temperatures.
class RFPathGainNormCalibConstant final : public CalibConstantBase, public DSPL::iRFPathGainNormCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\tn_rfspGainNormCC.bin";
    static constexpr std::int32_t NumFreqRanges = 14;
    static constexpr std::int32_t NumFreqRangesFreqPlanRev0 = 13;
    static constexpr std::int32_t _referenceTemperatureIndex = 2;
    static constexpr std::int32_t kNumTemperatures = 5;
    static constexpr std::int32_t kMaxFreqs = 40;

    using TemperatureTable = std::array<double, kNumTemperatures>;
    using GainRow = std::array<double, kNumTemperatures>;
    struct FreqRange {
        double start;
        double stop;
    };

    static const TemperatureTable _rfPathTemperaturesRev0;
    static const TemperatureTable _rfPathTemperaturesRev1;
    static const TemperatureTable _rfPathTemperaturesRev2;
    static const std::array<FreqRange, NumFreqRanges> _rfFreqRanges;
    static const std::array<FreqRange, NumFreqRangesFreqPlanRev0> _rfFreqRangesFreqPlanRev0;
    // Per configuration 0 to 3 ("Config1" to "Config4"), one row per range.
    static const std::array<std::array<GainRow, NumFreqRanges>, 4> _rfPathTemperatureGainRev1;
    static const std::array<std::array<GainRow, NumFreqRanges>, 4> _rfPathTemperatureGainRev2;
    static const std::array<std::array<GainRow, NumFreqRangesFreqPlanRev0>, 4> _rfPathTemperatureGainFreqPlanRev0;

    struct CalibSettings {
        double bandwidth = 40e6;
        std::int32_t capturePoints = 100000;
        std::int32_t readingsPerPoint = 1;
        std::int32_t numFreqs = 0;
        std::uint8_t twentyDbAtten = 1;
        double rfAttenuation = 0.0;
        double ifVgaGain = 20.0;
        std::array<std::int32_t, 3> configs{1, 2, 3};
        std::array<double, kMaxFreqs> freqs{};
    };

    RFPathGainNormCalibConstant(OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);

    OXV100_CALIB_STORAGE_SLOTS
    // 102 "Incompatible Firmware" on FPGA images that cannot hold the constant.
    ReturnStatus FlashWrite() override;
    ReturnStatus FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* buffer, std::int32_t length) override;
    void SetStartupTemperature(double t) override { _startupTemperature = t; }
    void SetAlignedTemperature(double t) override;

    void Initialize();
    ReturnStatus SetCalibData(DSPL::MatReal32& data);
    using DSPL::iRFPathGainNormCalibConstant::SetCalibData;
    ReturnStatus GetCalibData(std::int32_t row, std::int32_t* count, double** freqs, float** data);
    // The stored frequencies and the whole calibration matrix (R x C); 3004 when not valid.
    ReturnStatus GetCalibData(DSPL::VecReal64& freqs, DSPL::MatReal32& data);
    using DSPL::iRFPathGainNormCalibConstant::GetCalibData;
    ReturnStatus SetNormData(DSPL::MatReal32& norm);
    using DSPL::iRFPathGainNormCalibConstant::SetNormData;
    ReturnStatus SetCalibTemperature(double t);
    const CalibSettings& GetCalibSettings() const { return _settingsRecord; }
    // The temperature correction in dB for the configuration at freq.
    double Gain_dB(double freq, OXV_API::ConfigType config);
    using DSPL::iRFPathGainNormCalibConstant::Gain_dB;
    // The earlier form of the correction, from the two stored matrices: the normalization of
    // freq's hardware band b (column b - 1) minus the calibration at the first stored frequency
    // whose band row holds freq on the same filter band, LO1 side and first IF. 0.0 unless the
    // constant is usable and aligned, the configuration is 0 to 3, the configuration file lets
    // gain alignment apply and both matrices reach those cells.
    double Gain_dB_old(double freq, OXV_API::ConfigType config);
    // The first frequency plan's tables; set by the product data manager.
    void SetUsingFreqPlanRev0(bool rev0) { _usingFreqPlanRev0 = rev0; }
    bool UsingFreqPlanRev0() const { return _usingFreqPlanRev0; }
    static std::int32_t MapConfigType2CalibIndex(OXV_API::ConfigType config);

    const TemperatureTable& GetTemperatureTable() const;
    const FreqRange* GetFreqRangeTable() const;
    std::int32_t GetNumFreqRanges() const;
    const GainRow* GetTemperatureGainTableEntry(OXV_API::ConfigType config, std::int32_t range) const;
    double GetTempGainOffset() const;
    void FindTemperatureIndexes(double t, std::int32_t& lo, std::int32_t& hi) const;
    double CalcGain(std::int32_t range, double t, OXV_API::ConfigType config) const;

private:
    bool Aligned() const { return _aligned; }

    std::vector<double> _freqs;
    std::vector<OXV_API::RfBandDescriptorType> _bands;
    std::vector<float> _calib;  // R x C
    std::int32_t _calibRows = 0;
    std::vector<float> _norm;
    std::int32_t _normRows = 0;
    std::int32_t _normCols = 0;
    bool _aligned = false;
    double _alignedTemperature = 0.0;
    double _startupTemperature = 30.0;
    double _calibTemperature = 0.0;
    bool _calibTemperatureKnown = false;
    bool _modelB = false;
    bool _usingFreqPlanRev0 = false;
    CalibSettings _settingsRecord;
};

}  // namespace OXV100_API
