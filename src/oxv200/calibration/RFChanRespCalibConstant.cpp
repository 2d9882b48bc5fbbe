/*
 * Keeps two correction tables over one grid of RF frequencies and IF offsets, moves them to and
 * from a flat binary body, and works out which RF frequencies a calibration has to measure. A
 * factory pass calls InitCalibData, which sets the grid and picks the table, and then SetCalibData
 * row by row; the other pass does the same for the other table. FormatWriteBuffer and
 * FormatReadBuffer are two sides of one layout, so a change to one needs the matching change in
 * the other. GetCalibData hands out copies without looking at _valid.
 */
#include "oxv200/calibration/RFChanRespCalibConstant.h"

#include <algorithm>
#include <cmath>

#include "interfaces/HW.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "oxv200/calibration/CalibTables.h"
#include "shared/CalibBuffer.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

// Seven 32-bit integers: the version, both counts and four section offsets. The float64 IF offsets
// begin right after them.
constexpr std::int32_t kHeaderBytes = 28;

// A table as the consumer sees it: the grid's shape, or 1 x 1 of 0 for an empty grid.
void CopyOut(const CalTable<float>& table, DSPL::MatReal32& out) {
    if (table.Rows() < 1 || table.Cols() < 1) {
        out.Resize(1, 1);
        out.SetZero();
        return;
    }
    out.Resize(table.Rows(), table.Cols());
    for (std::int32_t r = 0; r < table.Rows(); ++r) {
        for (std::int32_t c = 0; c < table.Cols(); ++c) out[r][c] = table.At(r, c);
    }
}

void CopyOut(const std::vector<double>& values, DSPL::VecReal64& out) {
    out.Resize(static_cast<DSPL::Int32>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) out[static_cast<DSPL::Int32>(i)] = values[i];
}

}  // namespace

RFChanRespCalibConstant::RFChanRespCalibConstant(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _formatVersion = 0;
    _description = "RF channel response calibration constants";
    SetFlashBinaryFilename(CCBinaryFilename);
}

ReturnStatus RFChanRespCalibConstant::InitCalibData(bool secondTable, std::int32_t offsetCount, double* offsets,
                                                    std::int32_t frequencyCount, double* frequencies) {
    if (offsetCount < 1 || frequencyCount < 1 || offsets == nullptr || frequencies == nullptr) {
        return Status::kParameterError;
    }
    // The constant stops being valid here, because the new grid may no longer agree with the
    // values already in the tables.
    _valid = false;
    _secondTable = secondTable;
    _offsets.assign(offsets, offsets + offsetCount);
    _frequencies.assign(frequencies, frequencies + frequencyCount);
    // Sizing to the shape the tables already have keeps the other pass's results.
    _first.Resize(frequencyCount, offsetCount);
    _second.Resize(frequencyCount, offsetCount);
    return Status::kOk;
}

ReturnStatus RFChanRespCalibConstant::SetCalibData(std::int32_t row, std::int32_t count, float* values) {
    CalTable<float>& table = _secondTable ? _second : _first;
    // The last condition refuses rows on a fresh object: its tables are 1 x 1 while the frequency
    // list is empty, so 1 is compared with 0. A count below the row's width is accepted, and the
    // cells after it keep their values.
    if (row < 0 || row >= table.Rows() || count < 1 || count > table.Cols() || values == nullptr ||
        static_cast<std::size_t>(table.Rows()) != _frequencies.size()) {
        return Status::kParameterError;
    }
    SetGlobalHeader();
    for (std::int32_t c = 0; c < count; ++c) table.At(row, c) = values[c];
    return Status::kOk;
}

ReturnStatus RFChanRespCalibConstant::GetCalibData(DSPL::VecReal64& offsets, DSPL::VecReal64& frequencies,
                                                   DSPL::MatReal32& first, DSPL::MatReal32& second) {
    CopyOut(_offsets, offsets);
    CopyOut(_frequencies, frequencies);
    CopyOut(_first, first);
    CopyOut(_second, second);
    return Status::kOk;
}

ReturnStatus RFChanRespCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const auto m = static_cast<std::int32_t>(_offsets.size());
    const auto n = static_cast<std::int32_t>(_frequencies.size());
    for (const CalTable<float>* t : {&_first, &_second}) {
        // With no frequencies the tables are 1 x 1 placeholders that match no grid, so shapes are
        // compared only when there are rows to store.
        if (n > 0 && (t->Rows() != n || t->Cols() != m)) return Status::kMismatchedCalibConstantSize;
    }
    const std::int32_t tableBytes = n > 0 ? 4 * n * m : 0;
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(m);
    out.Int32(n);
    out.Int32(kHeaderBytes);
    // With m = 5 and n = 2 the four sections start at 28, 68, 84 and 124, and the body ends at
    // 164. With m = 5 and n = 0 the last three offsets are all 68 and no table follows.
    out.Int32(kHeaderBytes + 8 * m);
    out.Int32(kHeaderBytes + 8 * m + 8 * n);
    out.Int32(kHeaderBytes + 8 * m + 8 * n + tableBytes);
    out.Doubles(_offsets);
    out.Doubles(_frequencies);
    if (n > 0) {
        WriteCalTable(out, _first);
        WriteCalTable(out, _second);
    }
    return out.Release(body, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus RFChanRespCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    // Cleared first, so a failed read leaves the old grid and tables in place but not marked
    // valid.
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    std::int32_t m = 0, n = 0, offsetsAt = 0, freqsAt = 0, firstAt = 0, secondAt = 0;
    // An empty frequency list is a legal body, but at least one IF offset is required.
    if (version != _formatVersion || !in.Int32At(4, m) || !in.Int32At(8, n) || !in.Int32At(12, offsetsAt) ||
        !in.Int32At(16, freqsAt) || !in.Int32At(20, firstAt) || !in.Int32At(24, secondAt) || m < 1 || n < 0) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    std::vector<double> offsets, frequencies;
    std::vector<float> first, second;
    // Multiplied in 64 bits, because the product of two counts taken from the body can exceed 32
    // bits.
    const std::int64_t cells = static_cast<std::int64_t>(n) * m;
    if (!in.Doubles(offsetsAt, m, offsets) || !in.Doubles(freqsAt, n, frequencies) ||
        !in.Floats(firstAt, cells, first) || !in.Floats(secondAt, cells, second)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    _offsets.swap(offsets);
    _frequencies.swap(frequencies);
    if (n > 0) {
        _first.Assign(n, m, std::move(first));
        _second.Assign(n, m, std::move(second));
    } else {
        // The same placeholder shape as in a new object, which FormatWriteBuffer accepts together
        // with an empty frequency list.
        _first = CalTable<float>(1, 1);
        _second = CalTable<float>(1, 1);
    }
    _valid = true;
    return Status::kOk;
}

std::vector<double> RFChanRespCalibConstant::MeasurementFrequencies(const RfBandDescriptorType* bands,
                                                                    std::int32_t count, double maxCenterFreq) {
    std::vector<double> out;
    if (bands == nullptr || count < 1) return out;
    // Band 0 is used but measured elsewhere; the list ends at the first band beyond the range.
    std::int32_t used = 1;
    while (used < count && bands[used].StartFreq + 1.0 <= maxCenterFreq) ++used;
    for (std::int32_t k = 1; k < used; ++k) {
        const double s = bands[k].StartFreq + 1e6;
        double e = bands[k].EndFreq;
        // The end is cut for the last used band alone, so the band table is expected in rising
        // order of StartFreq.
        if (k == used - 1 && e > maxCenterFreq) e = maxCenterFreq;
        const double w = e - s + 1.0;
        if (!(w > 0.0)) continue;  // a band too narrow to hold a measurement
        if (w <= 1.2e8) {
            // From s = 1001 MHz to e = 1046 MHz the division truncates to 4, giving 1001, 1011,
            // 1021 and 1031 MHz, then 1046. The last step is thus about 10 to 20 MHz; a span below
            // 10 MHz gives e alone.
            const auto points = static_cast<std::int32_t>(w / 10e6);
            for (std::int32_t j = 0; j < points; ++j) out.push_back(s + 10e6 * j);
            out.push_back(e);
            continue;
        }
        const double d = s < 7.5e9 ? 15e6 : 30e6;
        const double first = s + 30e6 + d;
        const double last = e - 30e6 - d;
        // From 1001 to 1201 MHz with d = 15 MHz, first is 1046 and last is 1156: 110 / 15 rounds
        // up to 8, so c is 9. Eight points run from 1046 to 1151 and the ninth is last itself, so
        // the closing step may be shorter than d but not longer.
        const auto c = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil((last - first) / d)) + 1);
        for (int j = 0; j < 4; ++j) out.push_back(s + 10e6 * j);
        for (std::int32_t i = 0; i < c; ++i) out.push_back(i == c - 1 ? last : first + d * i);
        for (int j = 3; j >= 1; --j) out.push_back(e - 10e6 * j);
        out.push_back(e);
    }
    return out;
}

ReturnStatus RFChanRespCalibConstant::GetRFFreqs(DSPL::VecReal64& frequencies) {
    int count = 0;
    RfBandDescriptorType* table = nullptr;
    _hw.GetFreqBandTable(count, &table);
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    // Without limits the maximum is 0, so a band 1 that starts at or above 0 Hz already lies
    // beyond the range and the list comes out empty.
    CopyOut(MeasurementFrequencies(table, count, limits != nullptr ? limits->MaxCenterFreq : 0.0), frequencies);
    return Status::kOk;
}

void RFChanRespCalibConstant::SaveToCSV(const char* path, DSPL::VecReal64& columns, DSPL::VecReal64& rows,
                                        DSPL::MatReal32& table) {
    if (table.GetRows() != rows.GetSize() || table.GetCols() != columns.GetSize()) {
        DSPL_THROW(DSPL::DSPLErrorCode::InvalidInputParameter);
    }
    // The shared dump writes a line per column of its table: hand it the transpose.
    std::vector<float> header;
    for (DSPL::Int32 c = 0; c < columns.GetSize(); ++c) header.push_back(static_cast<float>(columns[c]));
    std::vector<double> lines;
    for (DSPL::Int32 r = 0; r < rows.GetSize(); ++r) lines.push_back(rows[r]);
    CalTable<float> transposed(table.GetCols(), table.GetRows());
    for (DSPL::Int32 r = 0; r < table.GetRows(); ++r) {
        for (DSPL::Int32 c = 0; c < table.GetCols(); ++c) transposed.At(c, r) = table[r][c];
    }
    SaveCalTableToCSV(path, &header, lines, transposed);
}

}  // namespace OXV200_API
