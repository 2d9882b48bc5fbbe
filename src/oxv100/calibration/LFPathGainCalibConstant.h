#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv100/calibration/CalibConstantBase.h"

namespace OXV100_API {

// The direct low-frequency path below 22 MHz: the true gain of every LF VGA setting relative
// to its 0 dB setting, and the path gain against frequency for one VGA setting of each of the
// amplifier's two gain modes. Without usable data the lookups answer the driver's nominal gain
// and the default LF path gain. Block 2, version 0: N settings, K = 2 VGA ids, F frequencies,
// five array offsets, then N float actual settings, N float gains, K int32 ids, F double
// frequencies and the K x F float path-gain matrix.
class LFPathGainCalibConstant final : public CalibConstantBase, public DSPL::iLFPathGainCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\tn_lfspGainCC.bin";
    static constexpr double MinGain = -11.0;
    static constexpr double MaxGain = 34.0;
    static constexpr std::int32_t kNumVgaIds = 46;
    static constexpr std::int32_t kNumFreqVgaIds = 2;
    // Entry of the 0 dB setting, the reference of the relative table.
    static constexpr std::int32_t kZeroDbEntry = 11;

    struct CalibSettings {
        double bandwidth = 40e6;
        std::int32_t capturePoints = 32768;
        std::array<double, kNumVgaIds> signalLevels{};
    };

    LFPathGainCalibConstant(OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);

    OXV100_CALIB_STORAGE_SLOTS
    ReturnStatus FlashWrite() override { return CalibConstantBase::FlashWrite(); }
    ReturnStatus FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* buffer, std::int32_t length) override;
    double VgaGain_dB(double setting) override;
    double PathGain_dB(double vgaSetting, double freq) override;
    using DSPL::iLFPathGainCalibConstant::PathGain_dB;
    bool Valid() override { return CalibConstantBase::Valid(); }
    using CalibConstantBase::Valid;
    ReturnStatus SetCalibData(std::int32_t count, float* gains) override;
    using DSPL::iLFPathGainCalibConstant::SetCalibData;
    ReturnStatus SetCalibDataByFreq(std::int32_t vgaId, std::int32_t count, float* gains) override;
    ReturnStatus GetCalibDataByFreqVgaIdList(std::int32_t* count, std::int32_t** ids) override;
    ReturnStatus GetCalibDataByFreq(std::int32_t vgaId, std::int32_t* count, float** gains, double** freqs) override;
    ReturnStatus GetCalibDataByFreqFromGain(bool lowGain, std::int32_t* count, float** gains,
                                            double** freqs) override;

    // Fills the settings record and shrinks the path-gain matrix to 1 x 1; also clears valid,
    // so that a later failed read cannot leave a valid constant over the shrunken matrix.
    void Initialize();
    ReturnStatus InitData(std::int32_t count, std::int32_t ids, std::int32_t* idList, std::int32_t freqCount,
                          double* freqs);
    using DSPL::iLFPathGainCalibConstant::InitData;
    ReturnStatus GetCalibData(std::int32_t* count, float** gains);
    using DSPL::iLFPathGainCalibConstant::GetCalibData;
    ReturnStatus GetCalibDataByFreqFromIndex(std::int32_t row, std::int32_t* count, float** gains, double** freqs);
    ReturnStatus GetSignalSourceLevel(std::int32_t vgaId, float* level);
    using DSPL::iLFPathGainCalibConstant::GetSignalSourceLevel;
    const CalibSettings& GetCalibSettings() const { return _settingsRecord; }
    float GetActualDeviceSetting(double setting) const;
    static bool IsValidVgaId(std::int32_t id) { return id >= 0 && id < kNumVgaIds; }
    static double MapVgaIdToSetting(std::int32_t id) { return id + MinGain; }
    std::int32_t MapVgaIdByFreqToIndex(std::int32_t vgaId) const;
    // Index of the entry whose actual setting lies within 0.001 dB of the actual gain of
    // `setting`, or -1; `nearest` receives the closest entry.
    std::int32_t FindCalibSettingIndex(double setting, std::int32_t* nearest) const;
    double CalcVgaGain_dB(double setting) const;
    void CalcVgaGainTable();

private:
    std::int32_t Cols() const { return static_cast<std::int32_t>(_freqs.size()); }
    std::int32_t MatrixRows() const { return _freqs.empty() ? 0 : static_cast<std::int32_t>(_pathGain.size() / _freqs.size()); }

    std::vector<float> _actualSettings;
    std::vector<float> _measured;
    std::vector<float> _relative;
    std::vector<std::int32_t> _vgaIds;
    std::vector<double> _freqs;
    std::vector<float> _pathGain;  // rows x F, row-major
    CalibSettings _settingsRecord;
};

}  // namespace OXV100_API
