/*
 * Holds rows of magnitudes and phases, each with a record describing its frequency grid, and
 * converts the first row to and from a binary buffer. NormRecords does the storing, checking,
 * copying and byte layout, while the classes around it own the _valid flag that decides whether
 * data may be read out. Data enters through a setter or FormatReadBuffer and leaves as newly
 * allocated arrays or as a write buffer. The row and point counts must be set before a setter is
 * called, because Store accepts only arrays of exactly that length.
 */
#include "oxv200/calibration/PRBSNormCalibConstants.h"

#include "interfaces/HW.h"
#include "dspl/infra/Vector.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
// Five int32 values come first, 20 bytes. The record is four doubles, a flag byte and 7 bytes of
// padding, 40 in all, so the magnitudes start at byte 60.
constexpr std::int32_t kRecordOffset = 20;
constexpr std::int32_t kRecordBytes = 40;
constexpr std::int32_t kDataOffset = kRecordOffset + kRecordBytes;

// A copy for the caller (array new); one element for an empty source.
template <typename T>
T* NewCopy(const T* values, std::size_t count) {
    // The trailing parentheses zero the array, so the single element made for an empty source
    // reads as 0. The caller frees the result with delete[].
    T* out = new T[count > 0 ? count : 1]();
    for (std::size_t i = 0; i < count; ++i) out[i] = values[i];
    return out;
}
}  // namespace

// ---- NormRecords ----

void NormRecords::SetSize(std::int32_t rows, std::int32_t points) {
    if (rows < 0) rows = 0;
    if (points < 0) points = 0;
    _records.resize(static_cast<std::size_t>(rows));
    // Both tables are built before either member is assigned, so running out of memory for the
    // second cannot leave only one of them resized.
    CalTable<float> magnitudes(rows, points);
    CalTable<float> phases(rows, points);
    _magnitudes = std::move(magnitudes);
    _phases = std::move(phases);
}

ReturnStatus NormRecords::Store(std::int32_t row, const DSPL::VecReal32& magnitudes, const DSPL::VecReal32& phases,
                                const NormRecord& record) {
    // Lengths must match exactly; shorter input is not padded and longer input is not cut. A
    // refused call changes nothing.
    if (row < 0 || row >= Rows() || magnitudes.GetSize() != Points() || phases.GetSize() != Points()) {
        return Status::kParameterError;
    }
    for (std::int32_t i = 0; i < Points(); ++i) {
        _magnitudes.At(row, i) = magnitudes[i];
        _phases.At(row, i) = phases[i];
    }
    _records[static_cast<std::size_t>(row)] = record;
    return Status::kOk;
}

ReturnStatus NormRecords::Get(std::int32_t row, bool valid, std::int32_t* points, double** frequencies,
                              float** magnitudes, float** phases, NormRecord* record) const {
    if (row < 0 || row >= Rows() || points == nullptr || frequencies == nullptr || magnitudes == nullptr ||
        phases == nullptr) {
        return Status::kParameterError;
    }
    // Bad arguments are reported ahead of missing data. The flag is passed in because validity
    // belongs to the owning constant, not to these records.
    if (!valid) return Status::kFailed;
    const NormRecord& r = Record(row);
    const auto n = static_cast<std::size_t>(Points());
    std::vector<double> f(n);
    // Each frequency is computed from its index instead of by repeated addition, so rounding
    // errors do not build up. A start of 1e9 and a spacing of 1e6 give 1.003e9 at index 3.
    for (std::size_t i = 0; i < n; ++i) f[i] = r.start + static_cast<double>(i) * r.spacing;
    // The address of element 0 is taken only if there is one. The copy then runs through the whole
    // row from that address, so a row has to be contiguous in the table.
    const float* m = n > 0 ? &_magnitudes.At(row, 0) : nullptr;
    const float* p = n > 0 ? &_phases.At(row, 0) : nullptr;
    *frequencies = NewCopy(f.data(), n);
    *magnitudes = NewCopy(m, n);
    *phases = NewCopy(p, n);
    *points = Points();
    if (record != nullptr) *record = r;
    return Status::kOk;
}

void NormRecords::Write(CalibBufferWriter& out, std::int32_t version) const {
    // Only row 0 goes into the buffer. Without rows a default record and zero points are written,
    // a form that Read refuses because it needs at least one point.
    const std::int32_t p = Rows() > 0 ? Points() : 0;
    const NormRecord r = Rows() > 0 ? Record(0) : NormRecord{};
    out.Int32(version);
    out.Int32(p);
    out.Int32(kRecordOffset);
    out.Int32(kDataOffset);
    // The phases follow the magnitudes directly: with 100 points they start at 60 + 400 = 460 and
    // the buffer is 860 bytes long.
    out.Int32(kDataOffset + 4 * p);
    out.Float64(r.centre);
    out.Float64(r.start);
    out.Float64(r.spacing);
    out.Float64(r.fourth);
    out.UInt8(r.lo1HighSide ? 1 : 0);
    // Fills the record up to kRecordBytes after the one-byte flag; without it the data would start
    // before the offsets written above.
    out.Zeros(7);
    for (std::int32_t i = 0; i < p; ++i) out.Float32(_magnitudes.At(0, i));
    for (std::int32_t i = 0; i < p; ++i) out.Float32(_phases.At(0, i));
}

ReturnStatus NormRecords::Read(const CalibBufferReader& in) {
    std::int32_t p = 0, recordAt = 0, magnitudesAt = 0, phasesAt = 0;
    NormRecord r;
    std::uint8_t flag = 0;
    std::vector<float> magnitudes, phases;
    // Everything is parsed into locals, and the members change only after the last field has
    // passed, so a bad buffer leaves the old contents in place. The section positions come from
    // the buffer itself, not from the constants used for writing. The version at byte 0 is left to
    // the caller.
    if (!in.Int32At(4, p) || p < 1 || !in.Int32At(8, recordAt) || !in.Int32At(12, magnitudesAt) ||
        !in.Int32At(16, phasesAt) || !in.Fits(recordAt, 1, kRecordBytes) || !in.Float64At(recordAt, r.centre) ||
        !in.Float64At(recordAt + 8, r.start) || !in.Float64At(recordAt + 16, r.spacing) ||
        !in.Float64At(recordAt + 24, r.fourth) || !in.UInt8At(recordAt + 32, flag) ||
        !in.Floats(magnitudesAt, p, magnitudes) || !in.Floats(phasesAt, p, phases)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    r.lo1HighSide = flag != 0;
    // The result is one row of p points, whatever size was set before, and later Store calls must
    // match it.
    _records.assign(1, r);
    _magnitudes.Assign(1, p, std::move(magnitudes));
    _phases.Assign(1, p, std::move(phases));
    return Status::kOk;
}

// ---- the two stored constants ----

template <class Interface>
PRBSRecordConstant<Interface>::PRBSRecordConstant(DataManagerBase& device, cHW& hw, std::int32_t points)
    : CalibConstantBase(device, hw) {
    // Starts with one row, so data of the default length can be stored without calling
    // SetCalibSize.
    _records.SetSize(1, points);
}

template <class Interface>
void PRBSRecordConstant<Interface>::SetCalibSize(std::int32_t rows, std::int32_t points) {
    _records.SetSize(rows, points);
}

template <class Interface>
ReturnStatus PRBSRecordConstant<Interface>::SetCalibData(std::int32_t row, DSPL::VecReal32& magnitudes,
                                                         DSPL::VecReal32& phases, double centre, double start,
                                                         double spacing, double fourth, bool lo1HighSide) {
    const ReturnStatus status =
        _records.Store(row, magnitudes, phases, NormRecord{centre, start, spacing, fourth, lo1HighSide});
    // A refused store returns before the temperature, the header and _valid are touched, so
    // earlier data stays usable.
    if (status != Status::kOk) return status;
    SetStartTemperature();
    SetGlobalHeader();
    _valid = true;
    return Status::kOk;
}

template <class Interface>
ReturnStatus PRBSRecordConstant<Interface>::GetCalibData(std::int32_t row, std::int32_t* points, double** frequencies,
                                                         float** magnitudes, float** phases) {
    return _records.Get(row, _valid, points, frequencies, magnitudes, phases, nullptr);
}

template <class Interface>
ReturnStatus PRBSRecordConstant<Interface>::GetCalibData(std::int32_t row, std::int32_t* points, double** frequencies,
                                                         float** magnitudes, float** phases, double* centre,
                                                         double* start, double* spacing, double* fourth,
                                                         bool* lo1HighSide) {
    // Checked before Get allocates anything; a later failure would leave the caller with three
    // arrays to free. Get cannot check these pointers itself, as it sees only the local record.
    if (centre == nullptr || start == nullptr || spacing == nullptr || fourth == nullptr || lo1HighSide == nullptr) {
        return Status::kParameterError;
    }
    NormRecord r;
    const ReturnStatus status = _records.Get(row, _valid, points, frequencies, magnitudes, phases, &r);
    if (status != Status::kOk) return status;
    *centre = r.centre;
    *start = r.start;
    *spacing = r.spacing;
    *fourth = r.fourth;
    *lo1HighSide = r.lo1HighSide;
    return Status::kOk;
}

template <class Interface>
ReturnStatus PRBSRecordConstant<Interface>::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    CalibBufferWriter out;
    _records.Write(out, _formatVersion);
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    return Status::kOk;
}

template <class Interface>
ReturnStatus PRBSRecordConstant<Interface>::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    // Cleared first so that a failed read leaves the constant unusable, even though the older
    // values may still be stored.
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    // Kept before the comparison, so the version found is still recorded when it is refused.
    _fileFormatVersion = version;
    // Only an exact match is read; older layouts are not converted.
    if (version != _formatVersion) return Status::kInvalidCalibConstantFileFormat;
    const ReturnStatus status = _records.Read(in);
    if (status != Status::kOk) return status;
    _valid = true;
    return Status::kOk;
}

// The template's members are defined in this file, so these two instantiations are what other
// files can link against. A further interface type needs its own line here.
template class PRBSRecordConstant<DSPL::iPRBSNormCalibConstant>;
template class PRBSRecordConstant<DSPL::iHighPhaseCalibConstant>;

PRBSNormCalibConstant::PRBSNormCalibConstant(DataManagerBase& device, cHW& hw)
    : PRBSRecordConstant(device, hw, kPoints) {
    _description = "PRBS normalization calibration constants";
    // Written at the start of the buffer and demanded again on reading, so raising it makes
    // buffers stored earlier unreadable.
    _formatVersion = 2;
    SetFlashBinaryFilename(CCBinaryFilename);
}

void PRBSNormCalibConstant::MapConfig(double /*frequency*/, bool& s1, bool& s2, bool& s3, bool& s4) {
    s1 = false;
    s2 = true;
    s3 = true;
    // The only output that varies: it is true while the RF low path is not selected. The frequency
    // has no influence.
    s4 = !_hw.IsRfLowPathSelected();
}

HighPhaseCalibConstant::HighPhaseCalibConstant(DataManagerBase& device, cHW& hw)
    : PRBSRecordConstant(device, hw, kPoints) {
    _description = "Highband phase calibration constants";
    _formatVersion = 0;
    SetFlashBinaryFilename(CCBinaryFilename);
}

ReturnStatus HighPhaseCalibConstant::SetCenterFreq(double frequency) {
    // Only stores the value, without a range check, and so cannot fail.
    _settings.CenterFreq = frequency;
    return Status::kOk;
}

// ---- HDR normalization ----

ReturnStatus HDRNormConstant::SetNormData(std::int32_t row, DSPL::VecReal32& magnitudes, DSPL::VecReal32& phases,
                                          double centre, double start, double spacing, double fourth,
                                          bool lo1HighSide) {
    const ReturnStatus status =
        _records.Store(row, magnitudes, phases, NormRecord{centre, start, spacing, fourth, lo1HighSide});
    // Unlike SetCalibData, this records no temperature or header. A refused row does not clear the
    // flag, so data accepted earlier can still be read.
    if (status == Status::kOk) _valid = true;
    return status;
}

ReturnStatus HDRNormConstant::GetNormData(std::int32_t row, std::int32_t* points, double** frequencies,
                                          float** magnitudes, float** phases) {
    return _records.Get(row, _valid, points, frequencies, magnitudes, phases, nullptr);
}

ReturnStatus HDRNormConstant::GetNormData(std::int32_t row, std::int32_t* points, double** frequencies,
                                          float** magnitudes, float** phases, double* centre, double* start,
                                          double* spacing, double* fourth, bool* lo1HighSide) {
    // The same order as in GetCalibData: these pointers are tested before any array is allocated,
    // and they are written only on success.
    if (centre == nullptr || start == nullptr || spacing == nullptr || fourth == nullptr || lo1HighSide == nullptr) {
        return Status::kParameterError;
    }
    NormRecord r;
    const ReturnStatus status = _records.Get(row, _valid, points, frequencies, magnitudes, phases, &r);
    if (status != Status::kOk) return status;
    *centre = r.centre;
    *start = r.start;
    *spacing = r.spacing;
    *fourth = r.fourth;
    *lo1HighSide = r.lo1HighSide;
    return Status::kOk;
}

}  // namespace OXV200_API
