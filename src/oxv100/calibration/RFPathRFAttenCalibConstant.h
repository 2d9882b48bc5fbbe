#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv100/calibration/CalibConstantBase.h"

namespace OXV100_API {

// The RF step attenuator's measured loss at nine calibration settings over a list of
// frequencies; answers the true gain (negative) of any attenuation at any frequency by
// interpolating in both, or -attenuation without usable data. Block 4, version 0: S settings,
// F frequencies, the three array offsets, then S float settings, F double frequencies and the
// S x F float matrix row by row.
class RFPathRFAttenCalibConstant final : public CalibConstantBase, public DSPL::iRFPathRFAttenCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\tn_rfspRFAttenCC.bin";
    static constexpr std::int32_t kNumSettings = 9;

    struct CalibSettings {
        double bandwidth = 40e6;
        std::int32_t capturePoints = 8000;
        std::uint8_t twentyDbAtten = 0;
        std::uint8_t preamp = 0;
        std::uint8_t meAmp = 0;
        double ifVgaGain = 20.0;
        std::array<double, kNumSettings> settings{};
        std::array<double, kNumSettings> signalLevels{};
    };

    RFPathRFAttenCalibConstant(OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);

    // Every write derives the relative table from the measured one first, so that the gains
    // answered afterwards follow the data just written, whatever the destination.
    ReturnStatus FileRead(char* path) override { return CalibConstantBase::FileRead(path); }
    ReturnStatus FileWrite(char* path) override;
    ReturnStatus FlashRead() override { return CalibConstantBase::FlashRead(); }
    ReturnStatus FileRead() { return FileReadDefault(CCBinaryFilename); }
    ReturnStatus FileWrite();
    ReturnStatus FlashWrite() override;
    ReturnStatus FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* buffer, std::int32_t length) override;
    double Gain_dB(double atten, double freq) override;

    // Puts the defaults in place: one frequency, 1 x 9 tables. Also clears valid, so that a
    // later failed read cannot leave a valid constant over the shrunken tables.
    void Initialize();
    ReturnStatus InitCalibData(std::int32_t count, double* freqs);
    ReturnStatus SetCalibData(std::int32_t row, std::int32_t count, float* gains);
    ReturnStatus GetCalibData(std::int32_t row, std::int32_t* count, float** gains, double** freqs);
    ReturnStatus GetSignalLevelForCal(std::int32_t index, float* level);
    void ConvertSettingToCalibSettings(double atten, std::int32_t& lo, std::int32_t& hi) const;
    std::int32_t GetFreqIndex(double freq) const;
    void GetFreqIndexes(double freq, std::int32_t& lo, std::int32_t& hi) const;
    void CalcGainTable();
    const CalibSettings& GetCalibSettings() const { return _settingsRecord; }

private:
    std::int32_t Rows() const { return static_cast<std::int32_t>(_settings.size()); }
    std::int32_t Cols() const { return static_cast<std::int32_t>(_freqs.size()); }
    float& Measured(std::int32_t s, std::int32_t f) { return _measured[static_cast<std::size_t>(s) * _freqs.size() + static_cast<std::size_t>(f)]; }
    float Relative(std::int32_t s, std::int32_t f) const { return _relative[static_cast<std::size_t>(s) * _freqs.size() + static_cast<std::size_t>(f)]; }

    std::vector<float> _settings;
    std::vector<double> _freqs;
    std::vector<float> _measured;  // S x F, row-major
    std::vector<float> _relative;  // S x F, row-major
    CalibSettings _settingsRecord;
};

}  // namespace OXV100_API
