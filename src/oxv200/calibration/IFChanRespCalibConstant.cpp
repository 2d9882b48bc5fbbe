/*
 * Holds the amplitude response across the IF band, with the settings of each measurement in a
 * record and its values in the table row of the same number, and converts both to and from the
 * stored body. New data comes in through InitCalibData, which sizes records and table, and then
 * SetCalibData for each record, before FormatWriteBuffer serialises it. FormatReadBuffer goes the
 * other way, marks the data valid and sets the record count that GetIFChRespCalDiffMaxToCenter
 * depends on. Records and table are separate members, so their row counts have to stay equal.
 */
#include "interfaces/HardwareLock.h"
#include "usb/DataManagerBase.h"
#include "oxv200/calibration/IFChanRespCalibConstant.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "interfaces/HW.h"
#include "shared/CalibBuffer.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

// Five int32 words: version, record count, points per record, offset of the records and offset of
// the responses. A further header word would shift both offsets and the reader's fixed positions.
constexpr std::int32_t kHeaderBytes = 20;

}  // namespace

IFChanRespCalibConstant::IFChanRespCalibConstant(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _formatVersion = 1;
    _description = "IF channel response calibration constants";
    SetFlashBinaryFilename(CCBinaryFilename);
}

// Replaces all records with default ones and leaves the response table alone. A negative count is
// clamped to 0, since the cast to size_t would turn it into a huge size.
void IFChanRespCalibConstant::AllocCCFreqInfo(std::int32_t count) {
    _records.assign(static_cast<std::size_t>(std::max(count, 0)), Record{});
}

// Returns a copy. An index outside the records gives a default Record (40 MHz bandwidth, 32768
// points, the rest zero), so the result alone does not tell a bad index from an untouched record.
IFChanRespCalibConstant::Record IFChanRespCalibConstant::GetCalibSettings(std::int32_t record) const {
    if (record < 0 || record >= RecordCount()) return Record{};
    return _records[static_cast<std::size_t>(record)];
}

ReturnStatus IFChanRespCalibConstant::InitCalibData(std::int32_t count, std::int32_t points) {
    // Refused before anything is touched, so a bad count leaves the earlier data and its validity
    // as they were.
    if (count < 1 || points < 1) return Status::kParameterError;
    _valid = false;
    SetStartTemperature();
    AllocCCFreqInfo(count);
    float overload = 0.0f;
    CalibConstantBase::GetADCOverloadLevel(112e6, overload);
    for (Record& r : _records) r.ADCOverloadLevel = static_cast<double>(overload);

    // RF attenuation, IF gain, IF attenuation of the two measurements, by board.
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    // Without hardware limits the board counts as 0 and takes the last of the three branches
    // below.
    const std::int32_t board = limits != nullptr ? limits->BoardVersion : 0;
    const bool mfc = MfcHwPresent();
    using Settings = std::array<double, 3>;
    std::array<Settings, 2> s{};
    if (board > 9 && mfc) {
        s = {Settings{13, 20, 11}, Settings{10, 20, 21}};
    } else if (board > 9) {
        s = {Settings{17, 20, 11}, Settings{15, 20, 21}};
    } else {
        s = {Settings{10, 12, 13}, Settings{10, 12, 29}};
    }
    // Bounded by both sizes: with one record only the first set is used, and with three the third
    // record keeps zero attenuation and gain.
    for (std::size_t i = 0; i < 2 && i < _records.size(); ++i) {
        _records[i].RFAttenuation = s[i][0];
        _records[i].IFGain = s[i][1];
        _records[i].IFAttenuation = s[i][2];
    }
    _responses.Resize(count, points);
    return Status::kOk;
}

ReturnStatus IFChanRespCalibConstant::SetCalibData(std::int32_t record, double centre, double start, double step,
                                                   std::int32_t points, float* data) {
    // The negated comparisons also refuse NaN, which a plain "less than zero" test would let
    // through. The row is checked against the table as well, because AllocCCFreqInfo can resize
    // the records alone.
    if (record < 0 || record >= RecordCount() || record >= _responses.Rows() || !(centre >= 0.0) ||
        !(start >= 0.0) || !(step >= 0.0) || points < 1 || points != _responses.Cols() || data == nullptr) {
        return Status::kParameterError;
    }
    SetGlobalHeader();
    {
        const auto hardware = HoldHardwareOf(_device);  // a tuning of its own
        _hw.SetCenterFreq(centre, true, -1.0);
    }
    // Has to follow SetCenterFreq: the offset and LO1 side stored below are those of the tuning
    // just made.
    const FreqSettingsStruct* fs = _hw.GetFreqSettings();
    Record& r = _records[static_cast<std::size_t>(record)];
    r.CenterFreq = centre;
    r.StartFreq = start;
    r.StepFreq = step;
    r.TuningOffset = fs != nullptr ? fs->CenterFreqOffset : 0.0;
    r.LO1HighSide = fs != nullptr && fs->LO1HighSide != 0;
    for (std::int32_t i = 0; i < points; ++i) _responses.At(record, i) = data[i];
    return Status::kOk;
}

ReturnStatus IFChanRespCalibConstant::GetCalibData(std::int32_t record, double* centre, double* start, double* step,
                                                   std::int32_t* points, float** data, double* offset,
                                                   bool* lo1HighSide) {
    if (centre == nullptr || start == nullptr || step == nullptr || points == nullptr || data == nullptr ||
        offset == nullptr || lo1HighSide == nullptr) {
        return Status::kParameterError;
    }
    // Tested before the index, so an object without records reports kFailed and not a parameter
    // error.
    if (_records.empty()) return Status::kFailed;
    if (record < 0 || record >= RecordCount() || record >= _responses.Rows()) return Status::kParameterError;
    // The point count handed out below is the width of the table, not Record::Points.
    const Record& r = _records[static_cast<std::size_t>(record)];
    *centre = r.CenterFreq;
    *start = r.StartFreq;
    *step = r.StepFreq;
    *offset = r.TuningOffset;
    *lo1HighSide = r.LO1HighSide;
    *points = _responses.Cols();
    *data = NewArray<float>(&_responses.At(record, 0), static_cast<std::size_t>(_responses.Cols()));
    return Status::kOk;
}

ReturnStatus IFChanRespCalibConstant::GetIFChRespCalDiffMaxToCenter(std::int32_t record, double* difference) {
    if (record < 0 || record > 1 || difference == nullptr) return Status::kParameterError;
    if (!_cacheFilled && _recordsRead >= 1) {
        for (std::int32_t k = 0; k < std::min(_recordsRead, 2) && Valid(); ++k) {
            double centre = 0, start = 0, step = 0, offset = 0;
            std::int32_t points = 0;
            float* raw = nullptr;
            bool high = false;
            const ReturnStatus status = GetCalibData(k, &centre, &start, &step, &points, &raw, &offset, &high);
            // Leaves the cache unfilled, so the next call computes again.
            if (status != Status::kOk) return status;
            // Takes over the array from GetCalibData, so it is freed on each pass of the loop.
            const std::unique_ptr<float[]> values(raw);
            // The point nearest the IF centre (the first of equal distance) against the maximum.
            std::int32_t nearest = 0;
            double best = std::numeric_limits<double>::infinity();
            float maximum = values[0];
            for (std::int32_t i = 0; i < points; ++i) {
                // Distance in MHz from the IF centre, which is centre plus tuning offset. With
                // start 90 MHz, step 5 MHz, five points, centre 100 MHz and offset 0 the distances
                // are 10, 5, 0, 5, 10, so point 2 is nearest.
                const double distance = std::fabs(start + i * step - centre - offset) / 1e6;
                if (distance < best) {
                    best = distance;
                    nearest = i;
                }
                maximum = std::max(maximum, values[static_cast<std::size_t>(i)]);
            }
            // If the response is 0.0 dB at the nearest point and peaks at 0.5 dB elsewhere, the
            // stored excess is 0.5. It is 0 when the peak lies at the centre.
            _diffMaxToCenter[static_cast<std::size_t>(k)] =
                static_cast<double>(maximum) - static_cast<double>(values[static_cast<std::size_t>(nearest)]);
        }
        _cacheFilled = true;
    }
    *difference = _diffMaxToCenter[static_cast<std::size_t>(record)];
    return Status::kOk;
}

ReturnStatus IFChanRespCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const std::int32_t c = RecordCount();
    const std::int32_t p = c > 0 ? _responses.Cols() : 0;
    // Catches records resized without their table, which would otherwise give a body whose counts
    // and data disagree.
    if (c > 0 && _responses.Rows() != c) return Status::kMismatchedCalibConstantSize;
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(c);
    out.Int32(p);
    out.Int32(kHeaderBytes);
    // The responses follow the last record: for two records at 20 + 2 * 88 = 196.
    out.Int32(kHeaderBytes + kRecordBytes * c);
    for (const Record& r : _records) {
        out.Float64(r.IQBandwidth);
        out.Int32(r.Points);
        // Pads the int32 so that the eight doubles start at byte 16 of the record. They end at 80,
        // where the LO1 byte and its 7 bytes of padding complete the 88.
        out.Zeros(4);
        for (double v : {r.RFAttenuation, r.IFGain, r.IFAttenuation, r.ADCOverloadLevel, r.CenterFreq, r.StartFreq,
                         r.StepFreq, r.TuningOffset}) {
            out.Float64(v);
        }
        out.UInt8(r.LO1HighSide ? 1 : 0);
        out.Zeros(7);
    }
    if (c > 0) out.Floats(_responses.Data());
    return out.Release(body, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus IFChanRespCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    // Cleared first, so each failing return below leaves the object invalid.
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    std::int32_t c = 0, p = 0, recordsAt = 0, responsesAt = 0;
    if (version != _formatVersion || !in.Int32At(4, c) || !in.Int32At(8, p) || !in.Int32At(12, recordsAt) ||
        !in.Int32At(16, responsesAt) || c < 0 || (c > 0 && p < 1) || !in.Fits(recordsAt, c, kRecordBytes)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    std::vector<float> responses;
    // The product is formed in 64 bits, since two large int32 counts from the body could overflow
    // before the reader checks the size.
    if (!in.Floats(responsesAt, static_cast<std::int64_t>(c) * p, responses)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    // Parsed into a local list, so a body that fails halfway does not replace the records held so
    // far.
    std::vector<Record> records(static_cast<std::size_t>(c));
    for (std::int32_t k = 0; k < c; ++k) {
        const std::int64_t at = recordsAt + static_cast<std::int64_t>(kRecordBytes) * k;
        Record& r = records[static_cast<std::size_t>(k)];
        std::uint8_t high = 0;
        std::array<double*, 8> doubles = {&r.RFAttenuation, &r.IFGain,    &r.IFAttenuation, &r.ADCOverloadLevel,
                                          &r.CenterFreq,    &r.StartFreq, &r.StepFreq,      &r.TuningOffset};
        bool ok = in.Float64At(at, r.IQBandwidth) && in.Int32At(at + 8, r.Points) && in.UInt8At(at + 80, high);
        // Same order and positions as in FormatWriteBuffer; the two lists have to be changed
        // together.
        for (std::size_t i = 0; i < doubles.size() && ok; ++i) ok = in.Float64At(at + 16 + 8 * std::int64_t(i), *doubles[i]);
        if (!ok) return Status::kInvalidCalibConstantFileFormat;
        r.LO1HighSide = high != 0;
    }
    _records.swap(records);
    if (c > 0) {
        _responses.Assign(c, p, std::move(responses));
    } else {
        // Back to the 1 x 1 table of a new object, as there are no responses to keep.
        _responses = CalTable<float>(1, 1);
    }
    // Set only by a read, so an object filled just by InitCalibData and SetCalibData keeps
    // reporting the default difference.
    _recordsRead = c;
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV200_API
