#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "interfaces/ProductTypes.h"
#include "oxv100/calibration/CalibBuffer.h"
#include "oxv100/calibration/CalibConstantBase.h"

namespace OXV100_API {

// The IF channel response measured at the factory with the internal alignment source, one row
// per first-IF path, with the measurement settings (which depend on the frequency plan).
// Block 8, version 1: R rows (2), P points, two offsets, R 40-byte records, R x P floats.
//
// Point order: reading a buffer reverses the points of every row, while writing stores the
// rows in memory order. A row stored as p0 .. pn is therefore handed out as pn .. p0, and
// reading a block and saving it again stores it reversed. Stored constants rely on this
// order, so it is kept as it is.
class IFChanRespNormCalibConstant final : public CalibConstantBase, public DSPL::iIFChanRespNormCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\tn_ifChanRespNormCC.bin";
    static constexpr std::int32_t kRows = 2;

    struct CalibSettings {
        double bandwidth = 40e6;
        std::int32_t recordLength = 1121;
        std::int32_t spectrumLength = 1121;
        std::int32_t firstBin = 30;
        std::int32_t lastBin = 530;
        std::int32_t points = 501;
        std::int32_t blocksAveraged = 20000;
        std::uint8_t twentyDbAtten = 1;
        std::uint8_t preamp = 1;
        std::uint8_t meAmp = 1;
        double rfAttenuation = 0.0;
        double ifVgaGain = 20.0;
        double alignFreqRow0 = 2.16e9;
        double alignFreqRow1 = 1.28e9;
    };

    IFChanRespNormCalibConstant(OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);

    OXV100_CALIB_STORAGE_SLOTS
    // 102 "Incompatible Firmware" on FPGA images that cannot hold the constant.
    ReturnStatus FlashWrite() override;
    ReturnStatus FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* buffer, std::int32_t length) override;
    void SetCalibSize(std::int32_t rows, std::int32_t points) override;
    ReturnStatus SetCalibData(std::int32_t row, DSPL::VecReal32& data, double rfFreq, double startFreq, double stepFreq,
                              double ctrFreqOffset, bool lo1HighSide) override;
    ReturnStatus GetCalibData(std::int32_t row, std::int32_t* points, double** freqs, float** data) override;
    using DSPL::iIFChanRespNormCalibConstant::GetCalibData;
    ReturnStatus GetCalibData(std::int32_t row, std::int32_t* points, double** freqs, float** data, double* rfFreq,
                              double* startFreq, double* stepFreq, double* ctrFreqOffset, bool* lo1HighSide,
                              OXV_API::FirstIFPathType* path);
    // The base's usability (the interface's slot keeps its "no" default).
    using CalibConstantBase::OkToUse;

    void Initialize() { _usingFreqPlanRev0 = false; }
    const CalibSettings& GetCalibSettings() const { return _settingsRecord; }
    // Stores the plan flag and sets the alignment frequencies of both rows; returns them.
    std::pair<double, double> UsingFreqPlanRev0(bool rev0);
    bool IsUsingFreqPlanRev0() const { return _usingFreqPlanRev0; }
    std::int32_t Rows() const { return _rows; }
    std::int32_t Points() const { return _points; }

private:
    std::vector<CalibFreqInfo> _info;
    std::vector<float> _response;  // _rows x _points
    std::int32_t _rows = 0;
    std::int32_t _points = 0;
    bool _usingFreqPlanRev0 = false;
    CalibSettings _settingsRecord;
};

}  // namespace OXV100_API
