/*
 * Keeps the IF channel response as one flat array of rows by points, beside one tuning record per
 * row, and converts both to and from the stored block. New data comes in through InitCalibData,
 * which fixes the size, followed by SetCalibData for each row; a stored block replaces size,
 * records and response together. The records can be absent while the size remains, which is the
 * state after Initialize, so the methods check the record count as well as _rows.
 */
#include "oxv100/calibration/IFChanRespCalibConstant.h"

#include "interfaces/HW.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {
// Five 32-bit integers: version, rows, points, offset of the records and offset of the response.
constexpr std::int32_t kHeaderBytes = 20;
}

// The single zero matches the initial size of 1 row by 1 point. No records exist yet, so
// FormatWriteBuffer refuses until some are allocated.
IFChanRespCalibConstant::IFChanRespCalibConstant(cHW& hw, cUSBControlBase& usb)
    : CalibConstantBase(hw, usb), _response(1, 0.0f) {
    _blockId = 6;
    _supportedVersion = 1;
    _name = "IF channel response calibration constants";
}

ReturnStatus IFChanRespCalibConstant::InitCalibData(std::int32_t rows, std::int32_t points) {
    if (rows <= 0 || points <= 0) return Status::kParameterError;
    // The old data is about to be replaced by zeros. SetCalibData does not raise the flag again; a
    // successful FlashWrite or FormatReadBuffer does.
    _valid = false;
    AllocCCFreqInfo(rows);
    _rows = rows;
    _points = points;
    _response.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(points), 0.0f);
    return Status::kOk;
}

ReturnStatus IFChanRespCalibConstant::SetCalibData(std::int32_t row, double rfFreq, double startFreq,
                                                   double stepFreq, std::int32_t points, float* data) {
    // The row is tested against both counts because _info may be empty while _rows is still
    // positive. The point count has to equal the one given to InitCalibData, or the copy would run
    // into the next row.
    if (row < 0 || row >= static_cast<std::int32_t>(_info.size()) || row >= _rows || rfFreq < 0.0 ||
        startFreq < 0.0 || stepFreq < 0.0 || points <= 0 || points != _points || data == nullptr) {
        return Status::kParameterError;
    }
    // Has to precede GetFreqSettings, as the offset and LO side stored below are those that result
    // from tuning to rfFreq. The hardware model stays tuned there afterwards.
    _hw.SetCenterFreq(rfFreq, false, -1.0);
    const FreqSettingsStruct* fs = _hw.GetFreqSettings();
    CalibFreqInfo& info = _info[static_cast<std::size_t>(row)];
    info.RFFreq = rfFreq;
    info.StartFreq = startFreq;
    info.StepFreq = stepFreq;
    info.CtrFreqOffset = fs != nullptr ? fs->CenterFreqOffset : 0.0;
    info.LO1HighSide = fs != nullptr ? fs->LO1HighSide : 0;
    // Rows lie one after the other: with 501 points, row 1 starts at index 501.
    std::copy(data, data + points, _response.begin() + static_cast<std::ptrdiff_t>(row) * _points);
    return Status::kOk;
}

ReturnStatus IFChanRespCalibConstant::GetCalibData(std::int32_t row, double* rfFreq, double* startFreq,
                                                   double* stepFreq, std::int32_t* points, float** data,
                                                   double* ctrFreqOffset, bool* lo1HighSide) {
    if (rfFreq == nullptr || startFreq == nullptr || stepFreq == nullptr || points == nullptr || data == nullptr ||
        ctrFreqOffset == nullptr || lo1HighSide == nullptr) {
        return Status::kParameterError;
    }
    // With the records dropped, a row inside the kept size answers kFailed, meaning no data, while
    // a row outside it is still a parameter error.
    if (_info.empty()) return row >= 0 && row < _rows ? Status::kFailed : Status::kParameterError;
    if (row < 0 || row >= _rows || row >= static_cast<std::int32_t>(_info.size())) return Status::kParameterError;
    const CalibFreqInfo& info = _info[static_cast<std::size_t>(row)];
    *rfFreq = info.RFFreq;
    *startFreq = info.StartFreq;
    *stepFreq = info.StepFreq;
    *ctrFreqOffset = info.CtrFreqOffset;
    *lo1HighSide = info.LO1HighSide != 0;
    // The caller gets its own copy of the row, made with array new, and has to release it. _valid
    // is not consulted, so rows can be read back before they are stored.
    const auto begin = _response.begin() + static_cast<std::ptrdiff_t>(row) * _points;
    *data = NewArray<float>(std::vector<float>(begin, begin + _points));
    *points = _points;
    return Status::kOk;
}

ReturnStatus IFChanRespCalibConstant::GetCalibDataByIF1Freq(bool highIF, double* rfFreq, double* startFreq,
                                                            double* stepFreq, std::int32_t* points, float** data,
                                                            double* ctrFreqOffset, bool* lo1HighSide) {
    return GetCalibData(highIF ? 1 : 0, rfFreq, startFreq, stepFreq, points, data, ctrFreqOffset, lo1HighSide);
}

ReturnStatus IFChanRespCalibConstant::FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) {
    // Without records (after Initialize, before a read or InitCalibData) there is nothing to store.
    if (_info.empty() || static_cast<std::int32_t>(_info.size()) != _rows ||
        _response.size() != static_cast<std::size_t>(_rows) * static_cast<std::size_t>(_points)) {
        return Status::kMismatchedCalibConstantSize;
    }
    CalibBufferWriter out;
    out.Int32(_supportedVersion);
    out.Int32(_rows);
    out.Int32(_points);
    out.Int32(kHeaderBytes);
    // The response follows the records directly: with 2 rows of 40 bytes it starts at 20 + 80 =
    // 100.
    out.Int32(kHeaderBytes + kCalibFreqInfoBytes * _rows);
    for (const CalibFreqInfo& info : _info) WriteCalibFreqInfo(out, info);
    out.Floats(_response);
    return out.Release(buffer, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus IFChanRespCalibConstant::FormatReadBuffer(unsigned char* buffer, std::int32_t length) {
    const CalibBufferReader in(buffer, length);
    // Cleared before the first check, so a refused buffer leaves the constant invalid, although
    // the earlier records and response stay in memory.
    _valid = false;
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _versionRead = version;
    if (version != 1) return Status::kInvalidCalibConstantFileFormat;
    std::int32_t rows = 0, points = 0, infoOffset = 0, responseOffset = 0;
    // The order matters: the counts are known to be positive before Fits uses them, and the
    // records are known to lie inside the buffer before a vector of that many rows is allocated
    // below.
    bool ok = in.Int32At(4, rows) && in.Int32At(8, points) && in.Int32At(12, infoOffset) &&
              in.Int32At(16, responseOffset) && rows >= 1 && points >= 1 && in.Fits(infoOffset, rows, kCalibFreqInfoBytes);
    std::vector<CalibFreqInfo> info(ok ? static_cast<std::size_t>(rows) : 0);
    for (std::int32_t r = 0; ok && r < rows; ++r) {
        ok = ReadCalibFreqInfo(in, infoOffset + static_cast<std::int64_t>(r) * kCalibFreqInfoBytes, info[static_cast<std::size_t>(r)]);
    }
    std::vector<float> response;
    // The product is formed in 64 bits, because two large 32-bit counts could overflow before the
    // reader compares them with the buffer.
    ok = ok && in.Floats(responseOffset, static_cast<std::int64_t>(rows) * points, response);
    if (!ok) return Status::kInvalidCalibConstantFileFormat;
    // Members change only after the whole buffer has been parsed, so size, records and response
    // stay consistent with each other.
    _info.swap(info);
    _response.swap(response);
    _rows = rows;
    _points = points;
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV100_API
