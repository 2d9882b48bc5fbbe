/*
 * Stores measured levels of the RF attenuators by setting and frequency, one table per
 * pre-amplifier state, and interpolates gains from them. InitCalibData fixes the frequencies,
 * table sizes and source levels and selects the pre-amplifier state; the storing methods then fill
 * one row at a time for that state. The 1 dB class derives a separate gain table with
 * CalcGainTable, while the 10 dB and 20 dB classes share a base that interpolates the measured
 * rows directly. Writing or reading a body sets the valid flag on success, and gain queries fall
 * back to nominal values while the data is not usable.
 */
#include "oxv200/calibration/RFPathRFAttenCalibConstants.h"

#include <cmath>

#include "interfaces/HW.h"
#include "oxv200/calibration/CalibTables.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
// The limit given to CountBeyond when a body is read; a count above zero makes the read end with
// kCalConfigurationInvalid.
constexpr double kMaxGain_dB = 100.0;
// Nine 4-byte integers: version, two counts and six offsets.
constexpr std::int32_t kHeader1dB = 36;
// Eight 4-byte integers: version, two counts and five offsets.
constexpr std::int32_t kHeaderTwoState = 32;

double OverloadAt112MHz() {
    float level = 0.0f;
    // A failed lookup counts as an overload level of 0 dBm, so the source levels can still be
    // worked out.
    if (CalibConstantBase::GetADCOverloadLevel(112e6, level) != Status::kOk) level = 0.0f;
    return level;
}
}  // namespace

// ---- 1 dB ----

RFPathRF1dBAttenCalibConstant::RFPathRF1dBAttenCalibConstant(DataManagerBase& device, cHW& hw)
    : CalibConstantBase(device, hw) {
    _description = "RF signal path RF 1dB attenuator calibration constants";
    _formatVersion = 1;
    SetFlashBinaryFilename(CCBinaryFilename);
    // One-column tables give both pre-amplifier states their full set of rows before InitCalibData
    // sets the real width.
    for (int p = 0; p < 2; ++p) {
        _measured[p].Resize(kSettings, 1);
        _gain[p].Resize(kSettings, 1);
        _points[p].Resize(kSettings, 1);
    }
}

ReturnStatus RFPathRF1dBAttenCalibConstant::InitCalibData(bool preamp, std::int32_t count, double* frequencies) {
    if (count < 1 || frequencies == nullptr) return Status::kParameterError;
    // The old data stops being valid here, after the argument check, so a rejected call leaves the
    // constant as it was.
    _valid = false;
    SetStartTemperature();
    _preamp = preamp;
    _frequencies.assign(frequencies, frequencies + count);
    _attenSettings.assign(_settings.AttenSettings.begin(), _settings.AttenSettings.end());
    // Both states get the same width because they share one frequency list.
    for (int p = 0; p < 2; ++p) {
        _measured[p].Resize(kSettings, count);
        _gain[p].Resize(kSettings, count);
        _points[p].Resize(kSettings, count);
    }
    const double overload = OverloadAt112MHz();
    for (std::int32_t k = 0; k < kSettings; ++k) {
        // The source level rises with the attenuation: with an overload level of -5 dBm, a 16 dB
        // setting asks for +11 dBm.
        _settings.SignalLevels[static_cast<std::size_t>(k)] = _settings.AttenSettings[static_cast<std::size_t>(k)] + overload;
    }
    return Status::kOk;
}

ReturnStatus RFPathRF1dBAttenCalibConstant::GetSignalLevelForCal(std::int32_t configuration, float* level) {
    if (!IsValidId(configuration) || level == nullptr) return Status::kParameterError;
    double value = _settings.SignalLevels[static_cast<std::size_t>(configuration)];
    // The pre-amplifier needs a source 30 dB weaker, so +11 dBm becomes -19 dBm. The stored level
    // itself does not change, and the selection can be switched freely.
    if (_preamp) value -= 30.0;
    *level = static_cast<float>(value);
    return Status::kOk;
}

ReturnStatus RFPathRF1dBAttenCalibConstant::SetCalibData(std::int32_t configuration, std::int32_t count, float* gains,
                                                         double* points) {
    if (!IsValidId(configuration) || count < 1 || gains == nullptr) return Status::kParameterError;
    CalTable<float>& m = _measured[_preamp ? 1 : 0];
    CalTable<double>& t = _points[_preamp ? 1 : 0];
    // The count may be smaller than the table width; columns past it then keep what they held. A
    // larger one is refused, since it would write beyond the row.
    if (configuration >= m.Rows() || configuration >= t.Rows() || count > m.Cols() || count > t.Cols()) {
        return Status::kParameterError;
    }
    SetGlobalHeader();
    for (std::int32_t i = 0; i < count; ++i) {
        m.At(configuration, i) = gains[i];
        // Without points the row keeps its earlier ones, so the gains can be replaced alone.
        if (points != nullptr) t.At(configuration, i) = points[i];
    }
    return Status::kOk;
}

ReturnStatus RFPathRF1dBAttenCalibConstant::GetCalibData(std::int32_t configuration, std::int32_t* count, float** gains,
                                                         double** frequencies, double** points) {
    if (!IsValidId(configuration) || count == nullptr || gains == nullptr || frequencies == nullptr) {
        return Status::kParameterError;
    }
    const CalTable<float>& m = _measured[_preamp ? 1 : 0];
    const CalTable<double>& t = _points[_preamp ? 1 : 0];
    const std::size_t n = _frequencies.size();
    // The copies below find a row at configuration x n in the flat data, which is right only when
    // the table width equals the number of frequencies.
    if (configuration >= m.Rows() || configuration >= t.Rows() || static_cast<std::size_t>(m.Cols()) != n ||
        static_cast<std::size_t>(t.Cols()) != n) {
        return Status::kParameterError;
    }
    *frequencies = NewArray<double>(_frequencies.data(), n);
    *gains = NewArray<float>(&m.Data()[static_cast<std::size_t>(configuration) * n], n);
    // Points are optional here, unlike the other outputs.
    if (points != nullptr) *points = NewArray<double>(&t.Data()[static_cast<std::size_t>(configuration) * n], n);
    *count = static_cast<std::int32_t>(n);
    return Status::kOk;
}

ReturnStatus RFPathRF1dBAttenCalibConstant::GetCalibData(std::int32_t configuration, bool preamp, std::int32_t* count,
                                                         float** gains, double** frequencies, double** points) {
    const bool previous = _preamp;
    // The other overload picks its tables by _preamp, so the requested state is put there for the
    // call. The earlier selection comes back whether or not the call succeeds, because its early
    // returns end inside it.
    _preamp = preamp;
    const ReturnStatus status = GetCalibData(configuration, count, gains, frequencies, points);
    _preamp = previous;
    return status;
}

ReturnStatus RFPathRF1dBAttenCalibConstant::MapConfig(ConfigType, bool& mfc10dB, bool& atten20dB, bool& preamp,
                                                      bool& meAmp) {
    mfc10dB = false;
    atten20dB = false;
    // The pre-amplifier flag is an input here: meAmp follows only when it is set and the RF low
    // path is not selected.
    meAmp = preamp ? !_hw.IsRfLowPathSelected() : false;
    return Status::kOk;
}

RFPathRF1dBAttenCalibConstant::CalibSettings RFPathRF1dBAttenCalibConstant::GetCalibSettings() {
    // The selection lives in _preamp, so the record is brought up to date before it is copied out.
    _settings.Preamp = _preamp;
    return _settings;
}

// Row 0 keeps its measured value, and the other rows become the change from row 0 at the same
// frequency. With 1.0 in row 0 and -2.1 in row 3, the gain table holds 1.0 and -3.1. Gain_dB
// depends on this split between absolute and relative rows.
void RFPathRF1dBAttenCalibConstant::CalcGainTable() {
    for (int p = 0; p < 2; ++p) {
        const CalTable<float>& m = _measured[p];
        CalTable<float>& g = _gain[p];
        // Both gain tables take the size of the pre-amplifier-off table; the minimums below keep
        // the loops inside both tables should the other state differ in size.
        g.Resize(_measured[0].Rows(), _measured[0].Cols());
        const std::int32_t rows = std::min(g.Rows(), m.Rows());
        const std::int32_t cols = std::min(g.Cols(), m.Cols());
        for (std::int32_t c = 0; c < cols; ++c) {
            if (rows > 0) g.At(0, c) = m.At(0, c);
            for (std::int32_t r = 1; r < rows; ++r) g.At(r, c) = m.At(r, c) - m.At(0, c);
        }
    }
    // Set without regard to the values, so a caller that finds faulty data must clear it
    // afterwards, as FormatReadBuffer does.
    _valid = true;
}

// Adds the contribution of each attenuator section that the setting switches in: bit k of the
// setting selects row k + 1. A setting of 21 is binary 10101, so the result is row 0 plus rows 1,
// 3 and 5. The caller makes sure that there are six rows and that the setting fits in five bits.
double RFPathRF1dBAttenCalibConstant::AssembleGainFromSumOfParts(bool preamp, std::int32_t column,
                                                                 std::int32_t setting) const {
    const CalTable<float>& g = _gain[preamp ? 1 : 0];
    double value = g.At(0, column);
    for (std::int32_t k = 0; k < 5; ++k) {
        if ((setting >> k) & 1) value += g.At(k + 1, column);
    }
    return value;
}

double RFPathRF1dBAttenCalibConstant::Gain_dB(bool preamp, double attenuation, double frequency) {
    // The sign is dropped, so -10 and 10 both mean 10 dB of attenuation.
    const double a = std::fabs(attenuation);
    const CalTable<float>& g = _gain[preamp ? 1 : 0];
    const std::size_t n = _frequencies.size();
    // The nominal answer is the attenuation as a loss, so 10 dB gives -10 dB. Two frequencies are
    // the least that can be interpolated between, and a NaN attenuation comes back as NaN.
    if (!OkToUse() || std::isnan(a) || n < 2 || static_cast<std::size_t>(g.Cols()) != n) return -a;
    std::int32_t lo = 0, hi = 0;
    FreqIndexes(_frequencies, frequency, lo, hi);
    const double f0 = _frequencies[static_cast<std::size_t>(lo)];
    const double f1 = _frequencies[static_cast<std::size_t>(hi)];
    const double rounded = std::round(a);
    // The binary-weighted form needs its six rows and a setting the sections can make; anything
    // else reads as the table form.
    if (_fileFormatVersion == 0 && g.Rows() == 6 && rounded <= 31.0) {
        // This form takes whole decibels, so 12.6 dB is computed as 13 dB; the table form below
        // interpolates between settings instead.
        const auto setting = static_cast<std::int32_t>(rounded);
        return LinearInterpolation(f0, f1, AssembleGainFromSumOfParts(preamp, lo, setting),
                                   AssembleGainFromSumOfParts(preamp, hi, setting), frequency);
    }
    // Interpolation needs two settings and a gain row for each of them; otherwise the nominal loss
    // is returned.
    if (_attenSettings.size() < 2 || g.Rows() < static_cast<std::int32_t>(_attenSettings.size())) return -a;
    std::int32_t r0 = 0, r1 = 1;
    BracketSetting(_attenSettings, a, r0, r1);
    // With the MFC hardware present the result is the change from row 0 alone; without it the
    // absolute gain of row 0 is added.
    const bool relative = MfcHwPresent();
    auto x = [&](std::int32_t c) {
        // Row 0 holds an absolute gain rather than a change, so its change from itself has to be
        // entered as 0 or it would be counted twice.
        const double part = r0 == 0 ? 0.0 : static_cast<double>(g.At(r0, c));
        return relative ? part : g.At(0, c) + part;
    };
    auto y = [&](std::int32_t c) {
        const double part = g.At(r1, c);
        return relative ? part : g.At(0, c) + part;
    };
    // The gain is first interpolated over frequency at each of the two settings, then between the
    // settings. With -10.0 dB at 10 and -11.2 dB at 11, an attenuation of 10.5 gives -10.6 dB.
    const double g0 = TwoPointLine(f0, f1, x(lo), x(hi), frequency);
    const double g1 = TwoPointLine(f0, f1, y(lo), y(hi), frequency);
    return TwoPointLine(_attenSettings[static_cast<std::size_t>(r0)], _attenSettings[static_cast<std::size_t>(r1)], g0,
                        g1, a);
}

ReturnStatus RFPathRF1dBAttenCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const auto s = static_cast<std::int32_t>(_attenSettings.size());
    const auto n = static_cast<std::int32_t>(_frequencies.size());
    for (int p = 0; p < 2; ++p) {
        // The tables are written whole while the header states the counts, so a table of another
        // size would shift the sections behind it.
        if (_measured[p].Rows() != s || _measured[p].Cols() != n || _points[p].Rows() != s || _points[p].Cols() != n) {
            return Status::kMismatchedCalibConstantSize;
        }
    }
    // The gain table is not part of the body; it is derived again here so that it matches the
    // measured values being written.
    CalcGainTable();
    // The sizes are computed in 64 bits, so the products do not overflow 32 bits before the
    // offsets are narrowed for the header.
    const std::int64_t table32 = std::int64_t(s) * n * 4;
    const std::int64_t table64 = std::int64_t(s) * n * 8;
    const std::int64_t settingsAt = kHeader1dB;
    const std::int64_t freqsAt = settingsAt + 4 * s;
    // The pre-amplifier-on table comes before the off table. With 6 settings and 100 frequencies
    // the settings start at 36, the frequencies at 60, the measured tables at 860 (on) and 3260
    // (off), the points at 5660 (on) and 10460 (off), and the body ends at 15260.
    const std::int64_t measuredOnAt = freqsAt + 8 * std::int64_t(n);
    const std::int64_t measuredOffAt = measuredOnAt + table32;
    const std::int64_t pointsOnAt = measuredOffAt + table32;
    const std::int64_t pointsOffAt = pointsOnAt + table64;
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(s);
    out.Int32(n);
    out.Int32(static_cast<std::int32_t>(settingsAt));
    out.Int32(static_cast<std::int32_t>(freqsAt));
    // The header names the off table first although it lies second in the body; the reader goes by
    // these offsets and fills index 0 first.
    out.Int32(static_cast<std::int32_t>(measuredOffAt));
    out.Int32(static_cast<std::int32_t>(measuredOnAt));
    out.Int32(static_cast<std::int32_t>(pointsOffAt));
    out.Int32(static_cast<std::int32_t>(pointsOnAt));
    out.Floats(_attenSettings);
    out.Doubles(_frequencies);
    // The order must follow the offsets computed above: on before off, measured values before
    // points.
    WriteCalTable(out, _measured[1]);
    WriteCalTable(out, _measured[0]);
    WriteCalTable(out, _points[1]);
    WriteCalTable(out, _points[0]);
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    _valid = true;
    return Status::kOk;
}

ReturnStatus RFPathRF1dBAttenCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    // Versions 0 and 1 are read the same way; the stored version later decides whether Gain_dB may
    // use the binary-weighted form.
    if (version < 0 || version > 1) return Status::kInvalidCalibConstantFileFormat;
    std::int32_t s = 0, n = 0;
    std::int32_t offsets[6] = {};
    // The number of rows is bounded before it is used to size the settings and tables.
    bool ok = in.Int32At(4, s) && in.Int32At(8, n) && s >= 1 && s <= kMaxCalTableRows;
    for (int i = 0; ok && i < 6; ++i) ok = in.Int32At(12 + 4 * i, offsets[i]);
    std::vector<float> settings;
    // Locals receive the data, so a malformed body does not replace the tables already held.
    std::vector<double> frequencies;
    std::array<CalTable<float>, 2> measured;
    std::array<CalTable<double>, 2> points;
    ok = ok && in.Floats(offsets[0], s, settings) && in.Doubles(offsets[1], n, frequencies) &&
         ReadCalTable(in, offsets[2], s, n, measured[0]) && ReadCalTable(in, offsets[3], s, n, measured[1]) &&
         ReadCalTable(in, offsets[4], s, n, points[0]) && ReadCalTable(in, offsets[5], s, n, points[1]);
    if (!ok) return Status::kInvalidCalibConstantFileFormat;
    // Frequencies out of order count as one fault, added to the faults found in both measured
    // tables.
    std::int32_t faults = StrictlyAscending(frequencies) ? 0 : 1;
    faults += CountBeyond(measured[0], kMaxGain_dB) + CountBeyond(measured[1], kMaxGain_dB);
    _attenSettings.swap(settings);
    _frequencies.swap(frequencies);
    _measured = std::move(measured);
    _points = std::move(points);
    CalcGainTable();
    // This has to come after CalcGainTable, which sets _valid. Faulty data stays loaded and can be
    // inspected, but it is not marked valid.
    if (faults > 0) {
        _valid = false;
        return Status::kCalConfigurationInvalid;
    }
    _valid = true;
    return Status::kOk;
}

void RFPathRF1dBAttenCalibConstant::SaveToCSV(const char* path, const std::vector<float>& settings,
                                              const std::vector<double>& frequencies, const CalTable<float>& table) {
    SaveCalTableToCSV(path, &settings, frequencies, table);
}

// ---- 10 dB and 20 dB ----

RFStepAttenTwoStateTables::RFStepAttenTwoStateTables(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _formatVersion = 0;
    // One-column tables stand ready for both pre-amplifier states until InitTables sets the width.
    for (int p = 0; p < 2; ++p) {
        _measured[p].Resize(kRows, 1);
        _points[p].Resize(kRows, 1);
    }
}

RFStepAttenTwoStateTables::CalibSettings RFStepAttenTwoStateTables::GetCalibSettings() {
    // Copies the live selection into the record first, since the record is not updated when
    // _preamp changes.
    _settings.Preamp = _preamp;
    return _settings;
}

std::int32_t RFStepAttenTwoStateTables::GetFreqIndex(double frequency) const { return FreqIndex(_frequencies, frequency); }

// Shared by both attenuators, which differ in the step. The callers have to check the count and
// the pointer, because nothing is checked here.
ReturnStatus RFStepAttenTwoStateTables::InitTables(std::int32_t count, const double* frequencies, double step) {
    SetStartTemperature();
    _frequencies.assign(frequencies, frequencies + count);
    for (int p = 0; p < 2; ++p) {
        _measured[p].Resize(kRows, count);
        _points[p].Resize(kRows, count);
    }
    const double overload = OverloadAt112MHz();
    // The engaged state gets a source stronger by the step: with an overload level of -5 dBm and a
    // 10 dB step the levels are -5 and +5 dBm.
    _settings.SignalLevels = {overload, overload + step};
    return Status::kOk;
}

ReturnStatus RFStepAttenTwoStateTables::GetLevel(std::int32_t configuration, float* level) const {
    if ((configuration != 0 && configuration != 1) || level == nullptr) return Status::kParameterError;
    double value = _settings.SignalLevels[static_cast<std::size_t>(configuration)];
    // The same 30 dB reduction as for the 1 dB attenuator, applied to the returned value and not
    // to the stored one.
    if (_preamp) value -= 30.0;
    *level = static_cast<float>(value);
    return Status::kOk;
}

ReturnStatus RFStepAttenTwoStateTables::StoreRow(std::int32_t configuration, std::int32_t count, const float* gains,
                                                 const double* points, bool zeroTail) {
    if ((configuration != 0 && configuration != 1) || count < 1 || gains == nullptr) return Status::kParameterError;
    CalTable<float>& m = _measured[_preamp ? 1 : 0];
    CalTable<double>& t = _points[_preamp ? 1 : 0];
    // A count below the table width is accepted; zeroTail decides what happens to the remaining
    // columns.
    if (configuration >= m.Rows() || configuration >= t.Rows() || count > m.Cols() || count > t.Cols()) {
        return Status::kParameterError;
    }
    SetGlobalHeader();
    for (std::int32_t i = 0; i < count; ++i) {
        m.At(configuration, i) = gains[i];
        if (points != nullptr) t.At(configuration, i) = points[i];
    }
    if (zeroTail) {
        // Clears the unmeasured columns in the rows of the selected state, including the row of
        // the other configuration. With 80 values in a table of 100 columns, columns 80 to 99
        // become 0 in each row.
        for (std::int32_t r = 0; r < m.Rows() && r < t.Rows(); ++r) {
            for (std::int32_t c = count; c < m.Cols() && c < t.Cols(); ++c) {
                m.At(r, c) = 0.0f;
                t.At(r, c) = 0.0;
            }
        }
    }
    return Status::kOk;
}

ReturnStatus RFStepAttenTwoStateTables::CopyRow(std::int32_t configuration, std::int32_t* count, float** gains,
                                                double** frequencies, double** points) const {
    if ((configuration != 0 && configuration != 1) || count == nullptr || gains == nullptr || frequencies == nullptr) {
        return Status::kParameterError;
    }
    const CalTable<float>& m = _measured[_preamp ? 1 : 0];
    const CalTable<double>& t = _points[_preamp ? 1 : 0];
    const std::size_t n = _frequencies.size();
    // Row starts are computed as configuration x n, so the tables must be exactly as wide as the
    // frequency list.
    if (configuration >= m.Rows() || configuration >= t.Rows() || static_cast<std::size_t>(m.Cols()) != n ||
        static_cast<std::size_t>(t.Cols()) != n) {
        return Status::kParameterError;
    }
    *frequencies = NewArray<double>(_frequencies.data(), n);
    *gains = NewArray<float>(&m.Data()[static_cast<std::size_t>(configuration) * n], n);
    if (points != nullptr) *points = NewArray<double>(&t.Data()[static_cast<std::size_t>(configuration) * n], n);
    *count = static_cast<std::int32_t>(n);
    return Status::kOk;
}

// A row of 0 or more gives the measured value of that state, and a negative row gives the step
// between the states. It returns false and leaves the value alone when the tables cannot be
// interpolated, so callers can go on to their nominal answer.
bool RFStepAttenTwoStateTables::Interpolate(bool preamp, std::int32_t row, double frequency, double& value) const {
    const CalTable<float>& m = _measured[preamp ? 1 : 0];
    const std::size_t n = _frequencies.size();
    if (n < 2 || static_cast<std::size_t>(m.Cols()) != n || m.Rows() < kRows) return false;
    std::int32_t lo = 0, hi = 0;
    FreqIndexes(_frequencies, frequency, lo, hi);
    auto at = [&](std::int32_t c) {
        // With -1.0 in row 0 and -20.8 in row 1 the step is -19.8 dB. The difference is taken at
        // each frequency point before interpolating.
        return row < 0 ? static_cast<double>(m.At(1, c)) - m.At(0, c) : static_cast<double>(m.At(row, c));
    };
    value = LinearInterpolation(_frequencies[static_cast<std::size_t>(lo)], _frequencies[static_cast<std::size_t>(hi)],
                                at(lo), at(hi), frequency);
    return true;
}

ReturnStatus RFStepAttenTwoStateTables::WriteBody(unsigned char** body, std::int32_t* length) {
    const auto n = static_cast<std::int32_t>(_frequencies.size());
    for (int p = 0; p < 2; ++p) {
        // The header holds a single row count and a single frequency count for the four tables, so
        // each of them must match.
        if (_measured[p].Rows() != kRows || _measured[p].Cols() != n || _points[p].Rows() != kRows ||
            _points[p].Cols() != n) {
            return Status::kMismatchedCalibConstantSize;
        }
    }
    const std::int64_t table32 = std::int64_t(kRows) * n * 4;
    const std::int64_t table64 = std::int64_t(kRows) * n * 8;
    // The off tables come first here, unlike in the 1 dB body. With two rows and 100 frequencies
    // the frequencies start at 32, the measured tables at 832 and 1632, the points at 2432 and
    // 4032, and the body ends at 5632.
    const std::int64_t offAt = kHeaderTwoState + 8 * std::int64_t(n);
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(kRows);
    out.Int32(n);
    out.Int32(kHeaderTwoState);
    out.Int32(static_cast<std::int32_t>(offAt));
    out.Int32(static_cast<std::int32_t>(offAt + table32));
    out.Int32(static_cast<std::int32_t>(offAt + 2 * table32));
    out.Int32(static_cast<std::int32_t>(offAt + 2 * table32 + table64));
    out.Doubles(_frequencies);
    WriteCalTable(out, _measured[0]);
    WriteCalTable(out, _measured[1]);
    WriteCalTable(out, _points[0]);
    WriteCalTable(out, _points[1]);
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    _valid = true;
    return Status::kOk;
}

ReturnStatus RFStepAttenTwoStateTables::ReadBody(const unsigned char* body, std::int32_t length,
                                                 bool flagPreampAbove7500MHz) {
    // Stays false on each failing return, including the one for faulty values at the end.
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    if (version != 0) return Status::kInvalidCalibConstantFileFormat;
    std::int32_t rows = 0, n = 0;
    std::int32_t offsets[5] = {};
    // The row count is fixed because Interpolate addresses the rows by state.
    bool ok = in.Int32At(4, rows) && in.Int32At(8, n) && rows == kRows;
    for (int i = 0; ok && i < 5; ++i) ok = in.Int32At(12 + 4 * i, offsets[i]);
    std::vector<double> frequencies;
    std::array<CalTable<float>, 2> measured;
    std::array<CalTable<double>, 2> points;
    ok = ok && in.Doubles(offsets[0], n, frequencies) && ReadCalTable(in, offsets[1], rows, n, measured[0]) &&
         ReadCalTable(in, offsets[2], rows, n, measured[1]) && ReadCalTable(in, offsets[3], rows, n, points[0]) &&
         ReadCalTable(in, offsets[4], rows, n, points[1]);
    if (!ok) return Status::kInvalidCalibConstantFileFormat;
    std::int32_t faults = StrictlyAscending(frequencies) ? 0 : 1;
    faults += CountBeyond(measured[0], kMaxGain_dB) + CountBeyond(measured[1], kMaxGain_dB);
    // Looks for a pre-amplifier-on value above 0 at a frequency over 7.5 GHz; one is enough to set
    // the flag. The search has to run before the swap below, after which the local tables no
    // longer hold the new data.
    if (flagPreampAbove7500MHz) {
        for (std::int32_t r = 0; r < rows && !_preampDataAbove7500MHz; ++r) {
            for (std::int32_t c = 0; c < n; ++c) {
                if (measured[1].At(r, c) > 0.0f && frequencies[static_cast<std::size_t>(c)] > 7.5e9) {
                    _preampDataAbove7500MHz = true;
                    break;
                }
            }
        }
    }
    _frequencies.swap(frequencies);
    _measured = std::move(measured);
    _points = std::move(points);
    // The tables have been taken over by now, but _valid remains false, so a caller can look at
    // the faulty values.
    if (faults > 0) return Status::kCalConfigurationInvalid;
    _valid = true;
    return Status::kOk;
}

RFPathRF10dBAttenCalibConstant::RFPathRF10dBAttenCalibConstant(DataManagerBase& device, cHW& hw)
    : RFStepAttenTwoStateTables(device, hw) {
    _description = "RF signal path RF 10dB attenuator calibration constants";
    SetFlashBinaryFilename(CCBinaryFilename);
}

// The off pass comes first: it sets the frequencies, table sizes and source levels. The on pass
// switches just the selection, so the off readings stay in place, and it ignores its count and
// frequencies.
ReturnStatus RFPathRF10dBAttenCalibConstant::InitCalibData(bool preamp, std::int32_t count, double* frequencies) {
    _valid = false;
    if (preamp) {
        // The pre-amplifier pass reuses the frequencies of the off pass.
        if (_frequencies.size() == 1) return Status::kCalConfigurationInvalid;
        _preamp = true;
        return Status::kOk;
    }
    if (count < 1 || frequencies == nullptr) return Status::kParameterError;
    _preamp = false;
    // The 10 dB step raises the source level for the engaged state by the attenuation it has to
    // make up for.
    return InitTables(count, frequencies, 10.0);
}

double RFPathRF10dBAttenCalibConstant::Gain_dB(bool preamp, bool engaged, double frequency) {
    double value = 0.0;
    // The result is the measured value of the requested state, not the difference between the two
    // states.
    if (OkToUse() && Interpolate(preamp, engaged ? 1 : 0, frequency, value)) return value;
    // The nominal pre-amplifier gain is 20 dB, and the engaged attenuator takes 10 dB off it.
    if (preamp) return engaged ? 10.0 : 20.0;
    return engaged ? -10.0 : 0.0;
}

// The third flag is left unnamed and keeps the value that the caller passed in.
ReturnStatus RFPathRF10dBAttenCalibConstant::MapConfig(ConfigType configuration, bool& mfc10dB, bool& atten20dB, bool&,
                                                       bool& meAmp) {
    mfc10dB = configuration == 1;
    atten20dB = false;
    meAmp = false;
    return Status::kOk;
}

ReturnStatus RFPathRF10dBAttenCalibConstant::AdjustForCalibrationTemperatureDifference(double temperature,
                                                                                       float coefficient) {
    // Written as a negated comparison so that a NaN temperature is turned away along with values
    // of 20 or less. Nothing is adjusted then, and the status is still kOk.
    if (!Valid() || !OkToUse() || !(temperature > 20.0)) return Status::kOk;
    for (int p = 0; p < 2; ++p) {
        CalTable<float>& m = _measured[p];
        const CalTable<double>& t = _points[p];
        const std::int32_t rows = std::min(m.Rows(), t.Rows());
        const std::int32_t cols = std::min(m.Cols(), t.Cols());
        for (std::int32_t r = 0; r < rows; ++r) {
            for (std::int32_t c = 0; c < cols; ++c) {
                // The points serve as the temperatures at which the values were measured. A point
                // of 45, a temperature of 40 and a coefficient of 0.02 add (45 - 40) x 0.02 = 0.1.
                // The table is changed in place, so a second call on the same data adds its
                // correction on top of the first.
                m.At(r, c) += (static_cast<float>(t.At(r, c)) - static_cast<float>(temperature)) * coefficient;
            }
        }
    }
    return Status::kOk;
}

RFPathRF20dBAttenCalibConstant::RFPathRF20dBAttenCalibConstant(DataManagerBase& device, cHW& hw)
    : RFStepAttenTwoStateTables(device, hw) {
    _description = "RF signal path RF 20dB attenuator calibration constants";
    SetFlashBinaryFilename(CCBinaryFilename);
}

// Unlike the 10 dB version, each pass needs its own count and frequencies, and the argument check
// comes before _valid is cleared.
ReturnStatus RFPathRF20dBAttenCalibConstant::InitCalibData(bool preamp, std::int32_t count, double* frequencies) {
    if (count < 1 || frequencies == nullptr) return Status::kParameterError;
    _valid = false;
    _preamp = preamp;
    return InitTables(count, frequencies, 20.0);
}

double RFPathRF20dBAttenCalibConstant::Gain_dB(bool preamp, bool engaged, double frequency) {
    // The gain is defined as the change caused by engaging the attenuator, so the disengaged state
    // is 0 at any frequency.
    if (!engaged) return 0.0;
    double value = 0.0;
    // Row -1 asks Interpolate for the engaged row minus the disengaged row.
    if (OkToUse() && Interpolate(preamp, -1, frequency, value)) return value;
    // The nominal answers are 0 dB with the pre-amplifier and -19.9 dB without it.
    return preamp ? 0.0 : -19.9;
}

ReturnStatus RFPathRF20dBAttenCalibConstant::MapConfig(ConfigType configuration, bool& mfc10dB, bool& atten20dB,
                                                       bool& preamp, bool& meAmp) {
    mfc10dB = false;
    atten20dB = configuration == 1;
    // As for the 1 dB attenuator, the pre-amplifier flag is read and not written, and meAmp also
    // requires that the RF low path is not selected.
    meAmp = preamp ? !_hw.IsRfLowPathSelected() : false;
    return Status::kOk;
}

}  // namespace OXV200_API
