/*
 * Stores one-port reflection measurements for two source power levels and converts them to and
 * from a binary body. InitCalibData sizes the matrices and refills the level settings,
 * SetConfiguration may then adjust those settings, and SetCalibData fills one standard's row at a
 * time. Two kinds of validity are kept: a data flag for each level, and the flag of the whole
 * constant, which a successful write or read sets. All matrices share one shape, standards by
 * frequencies, and the row checks, getters and writer rely on it. The getters hand out copies.
 */
#include "oxv200/calibration/VNAOnePortCalibConstant.h"

#include <algorithm>

#include "interfaces/HW.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
// Writes 32 bytes. The six zeros after the two flag bytes put rfAttenuation at offset 24, an
// eight-byte boundary, where ReadSettings expects it; a change here must be made there too.
void WriteSettings(CalibBufferWriter& out, const VNASrcPowerLevelHwSettings& s) {
    out.Float64(s.referenceLevel);
    out.Float64(s.tgOutputLevel);
    out.UInt8(s.preamp ? 1 : 0);
    out.UInt8(s.autoAttenuation ? 1 : 0);
    out.Zeros(6);
    out.Float64(s.rfAttenuation);
}

// The comparison is exact: -0.0 counts as zero, while a NaN or the smallest non-zero value makes
// the table count as measured.
bool AllZero(const CalTable<double>& table) {
    return std::all_of(table.Data().begin(), table.Data().end(), [](double v) { return v == 0.0; });
}

void ToVector(const double* values, std::int32_t n, DSPL::VecReal64& out) {
    out.Resize(n);
    for (std::int32_t i = 0; i < n; ++i) out[i] = values[i];
}

void ToMatrix(const CalTable<double>& table, DSPL::MatReal64& out) {
    out = DSPL::MatReal64(table.Rows(), table.Cols());
    for (std::int32_t r = 0; r < table.Rows(); ++r) {
        for (std::int32_t c = 0; c < table.Cols(); ++c) out[r][c] = table.At(r, c);
    }
}
}  // namespace

VNAOnePortCalibConstant::VNAOnePortCalibConstant(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _description = "VNA One Port calibration constants";
    _formatVersion = 1;
    SetFlashBinaryFilename(CCBinaryFilename);
    // One column matches the single default frequency, so a new object already has the shape
    // FormatWriteBuffer demands.
    Size(kStandards, 1);
    InitHighPowerMode();
    InitLowPowerMode();
}

// Replaces the tables of both levels together, which keeps their shapes equal; earlier
// measurements are dropped.
void VNAOnePortCalibConstant::Size(std::int32_t standards, std::int32_t n) {
    for (LevelData& level : _levels) {
        for (CalTable<double>& part : level.parts) part = CalTable<double>(standards, n);
    }
}

// A calibration may be sized for fewer than three standards, so the actual row count is tested as
// well: after sizing for one standard, only row 0 passes. Level 0 can speak for both levels
// because they are sized alike.
bool VNAOnePortCalibConstant::RowOk(VNA1P_STDID standard) const {
    return standard >= 0 && standard < kStandards && standard < _levels[0].parts[kReal].Rows();
}

void VNAOnePortCalibConstant::InitHighPowerMode() {
    VNASrcPowerLevelHwSettings s;
    // The hardware model fills a local copy, so when it reports failure the level keeps the
    // settings it had.
    if (_hw.GetVNAHwSourcePowerLevelSettings(VNASrcPowerLevel(0), s) == Status::kOk) _settings.Levels[0] = s;
}

void VNAOnePortCalibConstant::InitLowPowerMode() {
    VNASrcPowerLevelHwSettings s;
    if (_hw.GetVNAHwSourcePowerLevelSettings(VNASrcPowerLevel(1), s) == Status::kOk) _settings.Levels[1] = s;
}

ReturnStatus VNAOnePortCalibConstant::GetValid(bool* valid) {
    if (valid == nullptr) return Status::kParameterError;
    *valid = CalibConstantBase::Valid();
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::SetValid(bool valid) {
    CalibConstantBase::Valid(valid);
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::InitCalibData(std::int32_t standards, std::int32_t n, const double* frequencies,
                                                    const VNA_OnePortCal_CalKitInfo& kit) {
    if (standards < 1 || standards > kStandards || n < 1 || frequencies == nullptr) return Status::kParameterError;
    _valid = false;
    SetStartTemperature();
    // Both levels' settings are overwritten here, so SetConfiguration has to come after
    // InitCalibData for its values to last.
    InitHighPowerMode();
    InitLowPowerMode();
    _frequencies.assign(frequencies, frequencies + n);
    Size(standards, n);
    _settings.CalKit = kit;
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::SetConfiguration(double tgOutputLevel, double refLevel) {
    return SetConfiguration(VNASrcPowerLevel(0), tgOutputLevel, refLevel);
}

ReturnStatus VNAOnePortCalibConstant::SetConfiguration(VNASrcPowerLevel level, double tgOutputLevel, double refLevel) {
    if (!LevelOk(level)) return Status::kParameterError;
    // Only these two fields change; the preamp and attenuation settings of the level stay as they
    // were.
    _settings.Levels[static_cast<std::size_t>(level)].tgOutputLevel = tgOutputLevel;
    _settings.Levels[static_cast<std::size_t>(level)].referenceLevel = refLevel;
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::SetConfiguration(VNASrcPowerLevel level,
                                                       const VNASrcPowerLevelHwSettings& settings) {
    if (!LevelOk(level)) return Status::kParameterError;
    _settings.Levels[static_cast<std::size_t>(level)] = settings;
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::SetCalibData(VNASrcPowerLevel level, VNA1P_STDID standard, std::int32_t n,
                                                   double* re, double* im, double* temperature) {
    if (!LevelOk(level) || !RowOk(standard) || n != NumFrequencies() || re == nullptr || im == nullptr ||
        temperature == nullptr) {
        return Status::kParameterError;
    }
    SetGlobalHeader();
    LevelData& data = _levels[static_cast<std::size_t>(level)];
    // One row is enough to set the level's data flag; standards not yet supplied remain zero in
    // the matrices.
    data.valid = true;
    const double* sources[kParts] = {re, im, temperature};
    for (std::int32_t p = 0; p < kParts; ++p) {
        CalTable<double>& part = data.parts[static_cast<std::size_t>(p)];
        for (std::int32_t i = 0; i < n; ++i) part.At(standard, i) = sources[p][i];
    }
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::GetCalibData(VNASrcPowerLevel level, VNA1P_STDID standard, std::int32_t* n,
                                                   double** re, double** im, double** temperature) {
    if (!LevelOk(level) || !RowOk(standard) || n == nullptr || re == nullptr || im == nullptr ||
        temperature == nullptr) {
        return Status::kParameterError;
    }
    const LevelData& data = _levels[static_cast<std::size_t>(level)];
    const std::int32_t count = NumFrequencies();
    // Copies one row of a matrix. The column count is limited to what the table holds, and no
    // element address is formed when there are no columns.
    const auto row = [&](Part part) {
        const CalTable<double>& table = data.parts[part];
        const std::size_t columns = static_cast<std::size_t>(std::min(count, table.Cols()));
        return NewArray<double>(columns > 0 ? &table.At(standard, 0) : nullptr, columns);
    };
    *n = count;
    *re = row(kReal);
    *im = row(kImag);
    *temperature = row(kTemp);
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::GetCalibData(VNASrcPowerLevel level, VNA1P_STDID standard,
                                                   DSPL::VecReal64& frequencies, DSPL::VecReal64& re,
                                                   DSPL::VecReal64& im, DSPL::VecReal64& temperature) {
    if (!LevelOk(level) || !RowOk(standard)) return Status::kParameterError;
    const LevelData& data = _levels[static_cast<std::size_t>(level)];
    const std::int32_t n = NumFrequencies();
    ToVector(_frequencies.data(), n, frequencies);
    // Takes n consecutive values from the start of the row, which relies on row-by-row storage and
    // on the table having one column per frequency. No validity flag is consulted here, unlike in
    // the matrix overload.
    ToVector(&data.parts[kReal].At(standard, 0), n, re);
    ToVector(&data.parts[kImag].At(standard, 0), n, im);
    ToVector(&data.parts[kTemp].At(standard, 0), n, temperature);
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::GetCalibData(VNASrcPowerLevel level, DSPL::VecReal64& frequencies,
                                                   DSPL::MatReal64& re, DSPL::MatReal64& im,
                                                   DSPL::MatReal64& temperature) {
    if (!LevelOk(level)) return Status::kParameterError;
    const LevelData& data = _levels[static_cast<std::size_t>(level)];
    // Both flags are needed: the constant can be valid while one level was never measured, as
    // after reading a version 0 body. The outputs are still untouched at this point.
    if (!CalibConstantBase::Valid() || !data.valid) return Status::kCalConfigurationInvalid;
    ToVector(_frequencies.data(), NumFrequencies(), frequencies);
    ToMatrix(data.parts[kReal], re);
    ToMatrix(data.parts[kImag], im);
    ToMatrix(data.parts[kTemp], temperature);
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::GetCalibFreqs(std::int32_t* n, double** frequencies) {
    if (n == nullptr || frequencies == nullptr) return Status::kParameterError;
    *n = NumFrequencies();
    *frequencies = NewArray<double>(_frequencies.data(), _frequencies.size());
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::GetStandardCalData(VNASrcPowerLevel level, VNA1P_STDID standard,
                                                         std::int32_t* n, double** frequencies, double** re,
                                                         double** im, double** temperature) {
    // Checked before GetCalibData allocates its three arrays; returning an error after that call
    // would leave the caller with arrays to release.
    if (frequencies == nullptr) return Status::kParameterError;
    const ReturnStatus status = GetCalibData(level, standard, n, re, im, temperature);
    if (status != Status::kOk) return status;
    *frequencies = NewArray<double>(_frequencies.data(), _frequencies.size());
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::GetFreqSettings(DSPL::VecReal64& frequencies) {
    ToVector(_frequencies.data(), NumFrequencies(), frequencies);
    return Status::kOk;
}

bool VNAOnePortCalibConstant::IsCalDataValid(VNASrcPowerLevel level) const {
    return LevelOk(level) && _levels[static_cast<std::size_t>(level)].valid;
}

ReturnStatus VNAOnePortCalibConstant::GetCalibKitInfo(VNA_OnePortCal_CalKitInfo& kit) const {
    kit = _settings.CalKit;
    return Status::kOk;
}

ReturnStatus VNAOnePortCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const std::int32_t n = NumFrequencies();
    const std::int32_t standards = _levels[0].parts[kReal].Rows();
    // The header has room for one n and one standards count, so every matrix must have that shape
    // or the offsets below would be wrong.
    for (const LevelData& level : _levels) {
        for (const CalTable<double>& part : level.parts) {
            if (part.Rows() != standards || part.Cols() != n) return Status::kMismatchedCalibConstantSize;
        }
    }
    // Computed in 64 bits so the products do not overflow an int32 before the total is compared
    // with the size written.
    const std::int64_t matrixBytes = std::int64_t(standards) * n * 8;
    const std::int64_t expected = kHeaderV1 + std::int64_t(n) * 8 + kLevels * kParts * matrixBytes;
    // Matrices follow the frequencies, three per level. With n = 2 and 3 standards each takes 48
    // bytes: the first starts at 232 + 16 = 248, the low level's real part at 248 + 3 * 48 = 392,
    // and the body ends at 536.
    auto matrixAt = [&](std::int32_t level, std::int32_t part) {
        return static_cast<std::int32_t>(kHeaderV1 + std::int64_t(n) * 8 + (level * kParts + part) * matrixBytes);
    };
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(n);
    out.Int32(standards);
    out.Int32(kHeaderV1);
    for (std::int32_t level = 0; level < kLevels; ++level) {
        for (std::int32_t part = 0; part < kParts; ++part) out.Int32(matrixAt(level, part));
        // Fills the three offsets up to 16 bytes, so the settings start at 32 for the high level
        // and at 80 for the low one, the positions FormatReadBuffer uses.
        out.Zeros(4);
        WriteSettings(out, _settings.Levels[static_cast<std::size_t>(level)]);
    }
    out.Float64(_settings.IQBandwidth);
    for (int i = 0; i < VNA_OnePortCal_CalKitInfo::kModelValues; ++i) out.Float64(_settings.CalKit.Model(i));
    out.Doubles(_frequencies);
    for (const LevelData& level : _levels) {
        for (const CalTable<double>& part : level.parts) out.Doubles(part.Data());
    }
    // Catches a header whose fields no longer add up to kHeaderV1, for example after a change in
    // the number of kit values; the offsets already written would then point to the wrong places.
    if (static_cast<std::int64_t>(out.Size()) != expected) return Status::kCalConfigFileSize;
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    // Set only once the buffer has been handed over; on the error returns above the flag keeps its
    // earlier value.
    _valid = true;
    return Status::kOk;
}

// The results of the reads are ignored because FormatReadBuffer has already checked that the body
// holds the full header, and these fields lie inside it. Bytes 18 to 23 are padding and are
// skipped.
void VNAOnePortCalibConstant::ReadSettings(const CalibBufferReader& in, std::int64_t at,
                                           VNASrcPowerLevelHwSettings& settings) {
    std::uint8_t preamp = 0, autoAttenuation = 0;
    in.Float64At(at, settings.referenceLevel);
    in.Float64At(at + 8, settings.tgOutputLevel);
    in.UInt8At(at + 16, preamp);
    in.UInt8At(at + 17, autoAttenuation);
    in.Float64At(at + 24, settings.rfAttenuation);
    settings.preamp = preamp != 0;
    settings.autoAttenuation = autoAttenuation != 0;
}

// Takes the matrix positions from the body instead of computing them. The data flag depends on the
// real and imaginary parts only, so temperatures alone do not make a level count as measured. On
// failure the level may be partly filled, which is why the caller passes a local one.
bool VNAOnePortCalibConstant::ReadLevel(const CalibBufferReader& in, std::int64_t offsetsAt, std::int32_t standards,
                                        std::int32_t n, LevelData& level) {
    for (std::int32_t part = 0; part < kParts; ++part) {
        std::int32_t at = 0;
        std::vector<double> values;
        if (!in.Int32At(offsetsAt + 4 * part, at) || !in.Doubles(at, std::int64_t(standards) * n, values)) {
            return false;
        }
        level.parts[static_cast<std::size_t>(part)].Assign(standards, n, std::move(values));
    }
    // Zeros are what a level never measured is written as.
    level.valid = !(AllZero(level.parts[kReal]) && AllZero(level.parts[kImag]));
    return true;
}

ReturnStatus VNAOnePortCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kParameterError;
    _fileFormatVersion = version;
    if (version != 0 && version != 1) {
        _valid = false;
        return Status::kInvalidCalibConstantFileFormat;
    }
    const std::int32_t header = version == 0 ? kHeaderV0 : kHeaderV1;
    // A body too short for its header returns before _valid is cleared, so the earlier calibration
    // stays usable. From the next line on, a failure leaves the constant invalid.
    if (in.Length() < header) return Status::kParameterError;
    _valid = false;

    std::int32_t n = 0, standards = 0, freqsAt = 0;
    std::vector<double> frequencies;
    if (!in.Int32At(4, n) || n < 1 || !in.Int32At(8, standards) || standards < 1 || standards > kStandards ||
        !in.Int32At(12, freqsAt) || !in.Doubles(freqsAt, n, frequencies)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    // Everything is parsed into locals and moved into the members at the end, so a bad offset
    // cannot leave matrices from one body beside frequencies from another.
    std::array<LevelData, kLevels> levels;
    // Starting from the current settings keeps what the body does not carry: NumPoints, and for
    // version 0 the low level's hardware settings.
    CalibSettings settings = _settings;
    const std::int64_t kitAt = version == 0 ? 72 : 120;
    if (!ReadLevel(in, 16, standards, n, levels[0])) return Status::kInvalidCalibConstantFileFormat;
    ReadSettings(in, 32, settings.Levels[0]);
    if (version == 0) {
        in.Float64At(64, settings.IQBandwidth);
        // Version 0 has no low level, so it gets zero matrices of the same shape. That keeps the
        // shape check in FormatWriteBuffer satisfied when the data are written again as version 1.
        for (std::int32_t p = 0; p < kParts; ++p) levels[1].parts[std::size_t(p)] = CalTable<double>(standards, n);
        levels[1].valid = false;
    } else {
        if (!ReadLevel(in, 64, standards, n, levels[1])) return Status::kInvalidCalibConstantFileFormat;
        ReadSettings(in, 80, settings.Levels[1]);
        in.Float64At(112, settings.IQBandwidth);
    }
    // The kit is the last part of either header: 72 + 14 * 8 = 184 for version 0 and 120 + 14 * 8
    // = 232 for version 1.
    for (int i = 0; i < VNA_OnePortCal_CalKitInfo::kModelValues; ++i) in.Float64At(kitAt + 8 * i, settings.CalKit.Model(i));
    _frequencies.swap(frequencies);
    _levels = std::move(levels);
    _settings = settings;
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV200_API
