#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv100/calibration/CalibBuffer.h"
#include "oxv100/calibration/CalibConstantBase.h"

namespace OXV100_API {

// The factory-measured amplitude response of the IF channel, one row of points per first-IF
// path (row 0 the low first IF, row 1 the high one), with the tuning under which each row was
// measured. Block 6, version 1: R rows, P points, two offsets, R 40-byte CalibFreqInfo
// records, then the R x P float response in dB.
class IFChanRespCalibConstant final : public CalibConstantBase, public DSPL::iIFChanRespCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\tn_ifChanRespCC.bin";

    IFChanRespCalibConstant(OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);

    OXV100_CALIB_STORAGE_SLOTS
    ReturnStatus FlashWrite() override { return CalibConstantBase::FlashWrite(); }
    ReturnStatus FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* buffer, std::int32_t length) override;
    bool Valid() override { return CalibConstantBase::Valid(); }
    using CalibConstantBase::Valid;
    ReturnStatus InitCalibData(std::int32_t rows, std::int32_t points) override;
    // Tunes the hardware model to rfFreq to record the tuning under which the row was measured.
    ReturnStatus SetCalibData(std::int32_t row, double rfFreq, double startFreq, double stepFreq, std::int32_t points,
                              float* data) override;
    ReturnStatus GetCalibData(std::int32_t row, double* rfFreq, double* startFreq, double* stepFreq,
                              std::int32_t* points, float** data, double* ctrFreqOffset, bool* lo1HighSide) override;
    ReturnStatus GetCalibDataByIF1Freq(bool highIF, double* rfFreq, double* startFreq, double* stepFreq,
                                       std::int32_t* points, float** data, double* ctrFreqOffset,
                                       bool* lo1HighSide) override;

    // Drops the records; the response keeps its size and content.
    void Initialize() { DeleteCCFreqInfo(); }
    void AllocCCFreqInfo(std::int32_t rows) { _info.assign(static_cast<std::size_t>(rows), CalibFreqInfo{}); }
    void DeleteCCFreqInfo() { _info.clear(); }
    std::int32_t Rows() const { return _rows; }
    std::int32_t Points() const { return _points; }

private:
    std::vector<CalibFreqInfo> _info;
    std::vector<float> _response;  // _rows x _points
    std::int32_t _rows = 1;
    std::int32_t _points = 1;
};

}  // namespace OXV100_API
