/*
 * Keeps a table of output-level codes by frequency, converts it to and from its stored body, and
 * answers lookups by band, without interpolation. A table arrives through SetCalibData or
 * FormatReadBuffer; both drop _valid first and check the frequencies in a local vector before
 * touching the stored rows, so GetOutputLevel can scan them without checking their order. A forced
 * manufacturing level bypasses both the table and _valid until a new table is stored or the
 * constant is written. The two concrete classes add a description and a flash file name, and one
 * of them can also rewrite the low end of its table.
 */
#include "oxv200/calibration/Lo1OutputPowerCalibConstants.h"

#include "oxv200/calibration/CalibTables.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
// Five int32 fields: the format, the row count and three array offsets. The frequencies follow
// directly.
constexpr std::int32_t kHeaderBytes = 20;

template <typename T>
T* NewCopy(const std::vector<T>& values) {
    // An empty vector still yields one zeroed element. The caller releases the array with
    // delete[].
    T* out = new T[values.empty() ? 1 : values.size()]();
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i];
    return out;
}
}  // namespace

template <class Interface>
Lo1OutputPowerTable<Interface>::Lo1OutputPowerTable(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _formatVersion = 1;
}

template <class Interface>
ReturnStatus Lo1OutputPowerTable<Interface>::GetValid(bool* valid) {
    if (valid == nullptr) return Status::kParameterError;
    *valid = CalibConstantBase::Valid();
    return Status::kOk;
}

template <class Interface>
ReturnStatus Lo1OutputPowerTable<Interface>::SetValid(bool valid) {
    CalibConstantBase::Valid(valid);
    return Status::kOk;
}

template <class Interface>
ReturnStatus Lo1OutputPowerTable<Interface>::GetOutputLevel(double frequency, std::int32_t& power,
                                                            std::int32_t& auxiliary) {
    // Tested before _valid because SetManufacturingOutputLevel clears _valid; in the other order a
    // forced level would be answered with kCalConfigurationInvalid.
    if (_override) {
        power = _overridePower;
        auxiliary = _overrideAuxiliary;
        return Status::kOk;
    }
    if (!_valid) return Status::kCalConfigurationInvalid;
    if (_frequencies.empty()) return Status::kParameterError;
    // Row 0 is the starting answer, so the scan begins at the second edge. An edge belongs to the
    // row it opens: with rows at 1, 2 and 3 GHz, 1.9 GHz takes row 0, 2 GHz takes row 1 and 5 GHz
    // takes row 2.
    std::size_t row = 0;
    for (std::size_t i = 1; i < _frequencies.size(); ++i) {
        if (frequency < _frequencies[i]) break;
        row = i;
    }
    power = _power[row];
    auxiliary = _auxiliary[row];
    return Status::kOk;
}

template <class Interface>
ReturnStatus Lo1OutputPowerTable<Interface>::SetCalibData(std::int32_t n, double* frequencies, std::int32_t* power,
                                                          std::int32_t* auxiliary) {
    // A refused call returns before the stored arrays change, so the old rows and any forced level
    // stay and only _valid is lost.
    _valid = false;
    if (n < 1 || frequencies == nullptr || power == nullptr) return Status::kParameterError;
    std::vector<double> f(frequencies, frequencies + n);
    if (!StrictlyAscending(f)) return Status::kParameterError;
    SetStartTemperature();
    SetGlobalHeader();
    _frequencies.swap(f);
    _power.assign(power, power + n);
    _hasAuxiliary = auxiliary != nullptr;
    if (_hasAuxiliary) {
        _auxiliary.assign(auxiliary, auxiliary + n);
    } else {
        // Zeros keep _auxiliary as long as _frequencies; GetOutputLevel indexes it without asking
        // _hasAuxiliary, and FormatWriteBuffer refuses unequal lengths.
        _auxiliary.assign(static_cast<std::size_t>(n), 0);
    }
    // Without this the forced level would go on hiding the new rows.
    _override = false;
    _valid = true;
    return Status::kOk;
}

template <class Interface>
ReturnStatus Lo1OutputPowerTable<Interface>::GetCalibData(std::int32_t* n, double** frequencies, std::int32_t** power,
                                                          std::int32_t** auxiliary) {
    // Everything is checked before the first copy is made, so a refused call leaves the caller
    // nothing to release.
    if (!_valid || _frequencies.empty() || n == nullptr || frequencies == nullptr || power == nullptr ||
        (_hasAuxiliary && auxiliary == nullptr)) {
        return Status::kParameterError;
    }
    *frequencies = NewCopy(_frequencies);
    *power = NewCopy(_power);
    if (_hasAuxiliary) *auxiliary = NewCopy(_auxiliary);
    *n = Rows();
    return Status::kOk;
}

template <class Interface>
ReturnStatus Lo1OutputPowerTable<Interface>::SetManufacturingOutputLevel(double /*frequency*/, std::int32_t power,
                                                                         std::int32_t auxiliary) {
    // Clear drops only _valid; the rows stay in memory behind the forced level. The frequency is
    // ignored, as one pair of codes serves the whole range.
    Clear();
    _override = true;
    _overridePower = power;
    _overrideAuxiliary = auxiliary;
    return Status::kOk;
}

template <class Interface>
ReturnStatus Lo1OutputPowerTable<Interface>::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const std::int32_t n = Rows();
    if (_power.size() != _frequencies.size() || _auxiliary.size() != _frequencies.size()) {
        return Status::kMismatchedCalibConstantSize;
    }
    // A row takes 8 bytes of frequency and 4 of power code, plus 4 when there is an auxiliary
    // code: 10 rows make 20 + 160 = 180 bytes with auxiliary codes and 140 without.
    const std::size_t expected = static_cast<std::size_t>(kHeaderBytes) + std::size_t(n) * (_hasAuxiliary ? 16 : 12);
    CalibBufferWriter out;
    out.Int32(_hasAuxiliary ? 1 : 0);
    out.Int32(n);
    out.Int32(kHeaderBytes);
    // For 10 rows the three offsets are 20, 100 and 140. The last is written even without
    // auxiliary codes, where it equals the length of the body.
    out.Int32(kHeaderBytes + 8 * n);
    out.Int32(kHeaderBytes + 12 * n);
    out.Doubles(_frequencies);
    out.Int32s(_power);
    if (_hasAuxiliary) out.Int32s(_auxiliary);
    if (out.Size() != expected) return Status::kCalConfigFileSize;
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    // A successful write also ends a forced level, so lookups go back to the stored rows.
    _valid = true;
    _override = false;
    return Status::kOk;
}

template <class Interface>
ReturnStatus Lo1OutputPowerTable<Interface>::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    std::int32_t n = 0, freqsAt = 0, powerAt = 0, auxAt = 0;
    std::vector<double> frequencies;
    std::vector<std::int32_t> power, auxiliary;
    // The order of the tests matters: the count and offsets must have been read, and a negative
    // count refused, before they are used to fetch the arrays. The auxiliary offset must be
    // present even in version 0, which does not follow it.
    if (version < 0 || version > 1 || !in.Int32At(4, n) || n < 0 || !in.Int32At(8, freqsAt) ||
        !in.Int32At(12, powerAt) || !in.Int32At(16, auxAt) || !in.Doubles(freqsAt, n, frequencies) ||
        !in.Int32s(powerAt, n, power)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    if (version == 1) {
        if (!in.Int32s(auxAt, n, auxiliary)) return Status::kInvalidCalibConstantFileFormat;
    } else {
        auxiliary.assign(static_cast<std::size_t>(n), 0);
    }
    // Parsing has gone into locals so far, so a refused body leaves the previous rows in place,
    // though no longer valid.
    if (!StrictlyAscending(frequencies)) return Status::kCalConfigurationInvalid;
    _frequencies.swap(frequencies);
    _power.swap(power);
    _auxiliary.swap(auxiliary);
    _hasAuxiliary = version == 1;
    _override = false;
    _valid = true;
    return Status::kOk;
}

// The member definitions are in this file, so both instantiations must be made here; the header's
// extern declarations stop other units from making their own.
template class Lo1OutputPowerTable<DSPL::iLo1OutputPowerCalibConstant>;
template class Lo1OutputPowerTable<DSPL::iLo1MFCOutputPowerCalibConstant>;

Lo1OutputPowerCalibConstant::Lo1OutputPowerCalibConstant(DataManagerBase& device, cHW& hw)
    : Lo1OutputPowerTable(device, hw) {
    _description = "LO1 Output Power calibration constants";
    SetFlashBinaryFilename(CCBinaryFilename);
}

ReturnStatus Lo1OutputPowerCalibConstant::ForceMinPowerLevelAndUpdateCalibrationFile() {
    // Needed besides the lookup below, which succeeds on a forced level even when the table is not
    // valid.
    if (!CalibConstantBase::Valid()) return Status::kCalConfigurationInvalid;
    std::int32_t power = 0, auxiliary = 0;
    // Read before SetCalibData replaces the rows this code comes from.
    const ReturnStatus found = GetOutputLevel(kMinPowerEdge, power, auxiliary);
    if (found != Status::kOk) return found;
    std::vector<double> frequencies = {4.62e9, kMinPowerEdge};
    std::vector<std::int32_t> codes = {-4, power};
    for (std::size_t i = 0; i < _frequencies.size(); ++i) {
        // Strictly above, because the edge is already in the list and a second row at it would
        // fail the ascending check. Rows at 4.5, 4.65 and 5 GHz with codes 1, 2 and 3 become (4.62
        // GHz, -4), (4.701 GHz, 2) and (5 GHz, 3).
        if (_frequencies[i] > kMinPowerEdge) {
            frequencies.push_back(_frequencies[i]);
            codes.push_back(_power[i]);
        }
    }
    const ReturnStatus stored =
        SetCalibData(static_cast<std::int32_t>(frequencies.size()), frequencies.data(), codes.data(), nullptr);
    if (stored != Status::kOk) return stored;
    return FlashWrite();
}

Lo1MFCOutputPowerCalibConstant::Lo1MFCOutputPowerCalibConstant(DataManagerBase& device, cHW& hw)
    : Lo1OutputPowerTable(device, hw) {
    _description = "LO1 MFC Output Power calibration constants";
    SetFlashBinaryFilename(CCBinaryFilename);
}

}  // namespace OXV200_API
