/*
 * Holds the normalization of the IF channel response, one row per first-IF path, with the tuning
 * record of each row. In memory the points run upward in frequency, while the stored block has
 * each row reversed; FormatWriteBuffer and FormatReadBuffer do the turning, so other code does not
 * deal with the stored order. SetCalibSize has to come before SetCalibData when the number of
 * points changes, and GetCalibData refuses until a row has been set or a block has been read.
 * Writing to the instrument also depends on the FPGA revision.
 */
#include "oxv100/calibration/IFChanRespNormCalibConstant.h"

#include <algorithm>

#include "dspl/infra/Vector.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {
// Five 32-bit integers: version, rows, points and the two offsets.
constexpr std::int32_t kHeaderBytes = 20;
}

IFChanRespNormCalibConstant::IFChanRespNormCalibConstant(cHW& hw, cUSBControlBase& usb) : CalibConstantBase(hw, usb) {
    _blockId = 8;
    _supportedVersion = 1;
    _name = "IF channel response normalization calibration constants";
    _rows = kRows;
    // The starting size; data with another number of points needs SetCalibSize first. The response
    // and records are allocated to match, so the size checks hold from construction on, but _valid
    // stays false.
    _points = 501;
    _response.assign(static_cast<std::size_t>(_rows * _points), 0.0f);
    _info.assign(static_cast<std::size_t>(_rows), CalibFreqInfo{});
}

// The frequencies are kept in _settingsRecord and also returned, so the caller works with the same
// pair that was recorded.
std::pair<double, double> IFChanRespNormCalibConstant::UsingFreqPlanRev0(bool rev0) {
    _usingFreqPlanRev0 = rev0;
    _settingsRecord.alignFreqRow0 = rev0 ? 1.88e9 : 2.16e9;
    _settingsRecord.alignFreqRow1 = rev0 ? 4.2e9 : 1.28e9;
    return {_settingsRecord.alignFreqRow0, _settingsRecord.alignFreqRow1};
}

void IFChanRespNormCalibConstant::SetCalibSize(std::int32_t rows, std::int32_t points) {
    // A size below 1 is ignored without a report, and the previous size stays in force.
    if (rows < 1 || points < 1) return;
    _info.resize(static_cast<std::size_t>(rows), CalibFreqInfo{});
    const std::size_t size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(points);
    // Growing clears the response: going from 2 x 501 = 1002 to 2 x 600 = 1200 values leaves 1200
    // zeros. An equal total keeps the values as they are.
    if (size > _response.size()) _response.assign(size, 0.0f);
    else _response.resize(size);
    _rows = rows;
    _points = points;
}

ReturnStatus IFChanRespNormCalibConstant::SetCalibData(std::int32_t row, DSPL::VecReal32& data, double rfFreq,
                                                       double startFreq, double stepFreq, double ctrFreqOffset,
                                                       bool lo1HighSide) {
    // The vector has to hold exactly _points values, since the loop below reads that many and the
    // next row begins right after them.
    if (row < 0 || row >= _rows || row >= static_cast<std::int32_t>(_info.size()) || data.GetSize() != _points) {
        return Status::kParameterError;
    }
    CalibFreqInfo& info = _info[static_cast<std::size_t>(row)];
    info.RFFreq = rfFreq;
    info.StartFreq = startFreq;
    info.StepFreq = stepFreq;
    info.CtrFreqOffset = ctrFreqOffset;
    info.LO1HighSide = lo1HighSide ? 1 : 0;
    for (std::int32_t i = 0; i < _points; ++i) _response[static_cast<std::size_t>(row * _points + i)] = data[i];
    // Raised by each stored row, the first one included.
    _valid = true;
    return Status::kOk;
}

ReturnStatus IFChanRespNormCalibConstant::GetCalibData(std::int32_t row, std::int32_t* points, double** freqs,
                                                       float** data, double* rfFreq, double* startFreq,
                                                       double* stepFreq, double* ctrFreqOffset, bool* lo1HighSide,
                                                       FirstIFPathType* path) {
    if (row < 0 || row >= _rows || row >= static_cast<std::int32_t>(_info.size()) || points == nullptr ||
        freqs == nullptr || data == nullptr || rfFreq == nullptr || startFreq == nullptr || stepFreq == nullptr ||
        ctrFreqOffset == nullptr || lo1HighSide == nullptr || path == nullptr) {
        return Status::kParameterError;
    }
    // Comes after the parameter checks, so kFailed means that the arguments were fine but there is
    // no data. The outputs are not written in either case.
    if (!_valid) return Status::kFailed;
    const CalibFreqInfo& info = _info[static_cast<std::size_t>(row)];
    std::vector<double> f(static_cast<std::size_t>(_points));
    // Rebuilds the frequency axis from the record: with a start of 1000 and a step of 10, point
    // 500 lies at 6000. Multiplying by the index avoids the rounding error that repeated adding
    // would build up.
    for (std::int32_t i = 0; i < _points; ++i) f[static_cast<std::size_t>(i)] = i * info.StepFreq + info.StartFreq;
    // Both arrays handed out are fresh copies made with array new, which the caller releases;
    // later changes to the constant do not reach them.
    const auto begin = _response.begin() + static_cast<std::ptrdiff_t>(row) * _points;
    *points = _points;
    *freqs = NewArray<double>(f);
    *data = NewArray<float>(std::vector<float>(begin, begin + _points));
    *rfFreq = info.RFFreq;
    *startFreq = info.StartFreq;
    *stepFreq = info.StepFreq;
    *ctrFreqOffset = info.CtrFreqOffset;
    *lo1HighSide = info.LO1HighSide != 0;
    *path = row == 0 ? kFirstIFLow : kFirstIFHigh;
    return Status::kOk;
}

ReturnStatus IFChanRespNormCalibConstant::GetCalibData(std::int32_t row, std::int32_t* points, double** freqs,
                                                       float** data) {
    // The full overload rejects null outputs, so the unwanted values need somewhere to go. The
    // status and the ownership of the two arrays are the same as there.
    double rfFreq = 0, startFreq = 0, stepFreq = 0, ctrFreqOffset = 0;
    bool lo1HighSide = false;
    FirstIFPathType path = kFirstIFLow;
    return GetCalibData(row, points, freqs, data, &rfFreq, &startFreq, &stepFreq, &ctrFreqOffset, &lo1HighSide,
                        &path);
}

ReturnStatus IFChanRespNormCalibConstant::FlashWrite() {
    // Tested before a buffer is built or the store is touched. The same status is returned when
    // there is no RF control to ask for the revision.
    if (!IsWritableForNormCalibConstants()) return Status::kIncompatibleFirmware;
    return CalibConstantBase::FlashWrite();
}

ReturnStatus IFChanRespNormCalibConstant::FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) {
    // The response has to fill rows by points exactly, because the reader finds it through these
    // counts. Extra records would be tolerated, as only the first _rows are written.
    if (_rows < 1 || _points < 1 || static_cast<std::int32_t>(_info.size()) < _rows ||
        _response.size() != static_cast<std::size_t>(_rows) * static_cast<std::size_t>(_points)) {
        return Status::kMismatchedCalibConstantSize;
    }
    CalibBufferWriter out;
    out.Int32(_supportedVersion);
    out.Int32(_rows);
    out.Int32(_points);
    out.Int32(kHeaderBytes);
    out.Int32(kHeaderBytes + kCalibFreqInfoBytes * _rows);
    for (std::int32_t r = 0; r < _rows; ++r) WriteCalibFreqInfo(out, _info[static_cast<std::size_t>(r)]);
    // Rows are stored last point first, as factory blocks are: the reader turns them round, so
    // a save and a read give back what was saved.
    std::vector<float> stored(_response);
    // Works on the copy, so _response keeps its order. Each row is turned by itself: rows {1, 2,
    // 3} and {4, 5, 6} are stored as 3, 2, 1, 6, 5, 4.
    for (std::int32_t r = 0; r < _rows; ++r) {
        const auto begin = stored.begin() + static_cast<std::ptrdiff_t>(r) * _points;
        std::reverse(begin, begin + _points);
    }
    out.Floats(stored);
    return out.Release(buffer, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus IFChanRespNormCalibConstant::FormatReadBuffer(unsigned char* buffer, std::int32_t length) {
    const CalibBufferReader in(buffer, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _versionRead = version;
    if (version != 1) return Status::kInvalidCalibConstantFileFormat;
    // Cleared only once the version is accepted, so a buffer that is too short or of another
    // version leaves both the earlier data and its flag as they were. A failure after this point
    // keeps the data but marks it invalid.
    _valid = false;
    std::int32_t rows = 0, points = 0, infoOffset = 0, responseOffset = 0;
    // Exactly one record per first-IF path: a buffer of any other row count would leave the
    // records and the response disagreeing.
    bool ok = in.Int32At(4, rows) && in.Int32At(8, points) && in.Int32At(12, infoOffset) &&
              in.Int32At(16, responseOffset) && rows == kRows && points >= 1;
    // Sized from the fixed kRows and not from the buffer, so the allocation does not depend on a
    // count that was read. The loop is skipped when the header was refused.
    std::vector<CalibFreqInfo> info(kRows);
    for (std::int32_t r = 0; ok && r < kRows; ++r) {
        ok = ReadCalibFreqInfo(in, infoOffset + static_cast<std::int64_t>(r) * kCalibFreqInfoBytes, info[static_cast<std::size_t>(r)]);
    }
    std::vector<float> response;
    // The 64-bit product keeps a large point count from overflowing before it is checked against
    // the buffer.
    ok = ok && in.Floats(responseOffset, static_cast<std::int64_t>(rows) * points, response);
    if (!ok) return Status::kInvalidCalibConstantFileFormat;
    // Undoes the stored order before the data becomes visible: 3, 2, 1 turns back into 1, 2, 3,
    // matching the rising axis that GetCalibData computes.
    for (std::int32_t r = 0; r < rows; ++r) {
        const auto begin = response.begin() + static_cast<std::ptrdiff_t>(r) * points;
        std::reverse(begin, begin + points);
    }
    // From here nothing can fail, so records, response and size change together.
    _info.swap(info);
    _response.swap(response);
    _rows = rows;
    _points = points;
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV100_API
