/*
 * Keeps gain tables of the LF signal path for three calibration ids, each with one table for
 * preamp off and one for preamp on, over a frequency list that all of them share. InitData sizes
 * the tables and sets the preamp state, which GetHWSettings, GetSignalSourceLevel and SetCalibData
 * then use to pick settings, level and table. FormatWriteBuffer and FormatReadBuffer convert
 * everything to and from the stored body, and both mark the data valid on success. The RFAttn
 * methods interpolate in the tables and fall back to nominal values when the data cannot be used.
 */
#include "oxv200/calibration/LFPathGainCalibConstant.h"

#include <cmath>

#include "oxv200/calibration/CalibTables.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
// Fourteen int32 words: version, a word the reader passes over, point count, two row counts, four
// gain offsets, four point offsets and the frequency offset.
constexpr std::int32_t kHeaderV1 = 56;
// Adds five words for id 2, its row count and four offsets: 56 + 20 = 76.
constexpr std::int32_t kHeaderV10 = 76;
// Largest row count InitData accepts for each id, and the limit for configurations.
// FormatReadBuffer does not apply it, so a table read from a body can have more rows.
constexpr std::int32_t kRowsById[LFPathGainCalibConstant::kIds] = {4, 2, 2};
constexpr double kMaxGain_dB = 100.0;
}  // namespace

// The 1 x 1 tables fail the column check in Interpolable, which asks for at least two frequencies,
// so lookups on a new object give nominal values.
LFPathGainCalibConstant::LFPathGainCalibConstant(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _description = "LF signal path gain calibration constants";
    _formatVersion = 10;
    SetFlashBinaryFilename(CCBinaryFilename);
    for (std::int32_t id = 0; id < kIds; ++id) {
        for (int p = 0; p < 2; ++p) {
            _gain[id][p].Resize(1, 1);
            _points[id][p].Resize(1, 1);
        }
    }
}

// The id is tested first because it indexes kRowsById. Id 0 has configurations 0 to 3, ids 1 and 2
// have 0 and 1.
bool LFPathGainCalibConstant::IsValidCfgId(std::int32_t id, std::int32_t configuration) {
    if (!IsValidCalId(id)) return false;
    return configuration >= 0 && configuration < kRowsById[id];
}

// ---- factory steps ----

ReturnStatus LFPathGainCalibConstant::InitData(LFSPCALID id, bool preamp, std::int32_t rows, std::int32_t columns,
                                               double* frequencies) {
    if (!IsValidCalId(id) || frequencies == nullptr) return Status::kParameterError;
    SetStartTemperature();
    _preamp = preamp;
    // Fewer rows than the limit are allowed; SetCalibData then refuses the configurations that
    // have no row.
    if (rows < 1 || rows > kRowsById[id] || columns < 1) return Status::kParameterError;
    _valid = false;
    for (int p = 0; p < 2; ++p) {
        _gain[id][p].Resize(rows, columns);
        _points[id][p].Resize(rows, columns);
    }
    // Replaces the list for all ids, not just this one. The ids have to be set up with the same
    // number of columns, or FormatWriteBuffer reports a size mismatch.
    _frequencies.assign(frequencies, frequencies + columns);
    // Lets RFAttn10_dB use the id 2 tables in place of its nominal value.
    if (id == 2) _id2Data = true;
    return Status::kOk;
}

// Never fails: an unknown id is treated as 1 and an unknown configuration as 0. The settings are
// kept in _hwSettings for that id and also returned.
LFPathGainCalibConstant::HWSettings LFPathGainCalibConstant::GetHWSettings(LFSPCALID idIn, std::int32_t configuration) {
    std::int32_t id = idIn;
    if (!IsValidCalId(id)) id = 1;
    if (!IsValidCfgId(id, configuration)) configuration = 0;
    HWSettings& s = _hwSettings[id];
    // All fields are reset first, so nothing remains from an earlier configuration. Id 1 with
    // configuration 1 then gives only the 20 dB attenuator, plus the preamp if that is on.
    s.RFAttenuation = 0.0f;
    s.MFC10dBAtten = false;
    s.Atten20dB = false;
    s.Preamp = _preamp;
    if (id == 1) s.Atten20dB = configuration != 0;
    if (id == 2) s.MFC10dBAtten = configuration != 0;
    if (id == 0) s.RFAttenuation = _attenSettings[static_cast<std::size_t>(configuration)];
    return s;
}

// Starts 10 dB below the ADC overload level, takes off 20 dB for the preamp and adds back the
// attenuation that the configuration switches in. With an overload level of 0 dBm, preamp on, id 1
// and configuration 1 this is 0 - 10 - 20 + 20 = -10 dBm.
ReturnStatus LFPathGainCalibConstant::GetSignalSourceLevel(LFSPCALID id, std::int32_t configuration, float* level) {
    if (!IsValidCfgId(id, configuration) || level == nullptr) return Status::kParameterError;
    float overload = 0.0f;
    if (GetADCOverloadLevel(10e6, overload) != Status::kOk) overload = 0.0f;  // table full: 0 dBm
    const double base = static_cast<double>(overload) - 10.0;
    const double offset = _preamp ? -20.0 : 0.0;
    double value = base + offset;
    if (id == 0) value += _attenSettings[static_cast<std::size_t>(configuration)];
    if (id == 1 && configuration == 1) value += 20.0;
    if (id == 2 && configuration == 1) value += 10.0;
    *level = static_cast<float>(value);
    return Status::kOk;
}

// Writes one row of the table for the current preamp state, so InitData has to come first, both
// for that state and for the size. A count below the column count leaves the rest of the row
// unchanged.
ReturnStatus LFPathGainCalibConstant::SetCalibData(LFSPCALID id, std::int32_t configuration, std::int32_t count,
                                                   float* gains, double* points) {
    if (!IsValidCalId(id) || configuration < 0 || gains == nullptr) return Status::kParameterError;
    CalTable<float>& g = _gain[id][_preamp ? 1 : 0];
    CalTable<double>& t = _points[id][_preamp ? 1 : 0];
    // A row or count beyond the table sized by InitData is refused, not written past.
    if (configuration >= g.Rows() || configuration >= t.Rows() || count > g.Cols() || count > t.Cols()) {
        return Status::kParameterError;
    }
    SetGlobalHeader();
    for (std::int32_t i = 0; i < count; ++i) {
        g.At(configuration, i) = gains[i];
        // Without points the gains are still stored and the row of the points table stays as it
        // was.
        if (points != nullptr) t.At(configuration, i) = points[i];
    }
    return Status::kOk;
}

ReturnStatus LFPathGainCalibConstant::GetCalibData(LFSPCALID id, std::int32_t configuration, std::int32_t* count,
                                                   float** gains, double** frequencies, double** points) {
    if (!IsValidCalId(id) || count == nullptr || gains == nullptr || frequencies == nullptr) {
        return Status::kParameterError;
    }
    const CalTable<float>& g = _gain[id][_preamp ? 1 : 0];
    const CalTable<double>& t = _points[id][_preamp ? 1 : 0];
    // The configuration is checked only for usable data. Otherwise the caller gets arrays of one
    // zero and a count of 1 with status kOk, so the status alone does not show that calibration
    // data was returned.
    if (OkToUse()) {
        const std::size_t n = _frequencies.size();
        if (configuration < 0 || configuration >= g.Rows() || configuration >= t.Rows() ||
            static_cast<std::size_t>(g.Cols()) != n || static_cast<std::size_t>(t.Cols()) != n) {
            return Status::kParameterError;
        }
        *frequencies = NewArray<double>(_frequencies.data(), n);
        *gains = NewArray<float>(&g.Data()[static_cast<std::size_t>(configuration) * n], n);
        // The rows lie one after another, so with 50 frequencies configuration 2 starts at element
        // 100. In both branches the caller receives new arrays to release with array delete.
        if (points != nullptr) *points = NewArray<double>(&t.Data()[static_cast<std::size_t>(configuration) * n], n);
        *count = static_cast<std::int32_t>(n);
    } else {
        *frequencies = new double[1]();
        *gains = new float[1]();
        if (points != nullptr) *points = new double[1]();
        *count = 1;
    }
    return Status::kOk;
}

ReturnStatus LFPathGainCalibConstant::GetCalibData(LFSPCALID id, bool preamp, std::int32_t configuration,
                                                   std::int32_t* count, float** gains, double** frequencies,
                                                   double** points) {
    // The other overload picks its table by _preamp, so the member is switched for the call and
    // put back whatever the status, keeping the state that InitData set.
    const bool previous = _preamp;
    _preamp = preamp;
    const ReturnStatus status = GetCalibData(id, configuration, count, gains, frequencies, points);
    _preamp = previous;
    return status;
}

// ---- lookups ----

std::int32_t LFPathGainCalibConstant::GetFreqIndex(double frequency) const { return FreqIndex(_frequencies, frequency); }

void LFPathGainCalibConstant::GetFreqIndexes(double frequency, std::int32_t& lo, std::int32_t& hi) const {
    FreqIndexes(_frequencies, frequency, lo, hi);
}

void LFPathGainCalibConstant::ConvertSettingToCalibSettings(double a, std::int32_t& r0, std::int32_t& r1) const {
    BracketSetting(_attenSettings, a, r0, r1);
}

// Takes x first, whereas TwoPointLine and LinearInterpolation take it last. All are doubles, so
// the compiler does not notice swapped arguments.
double LFPathGainCalibConstant::LinearInterp(double x, double x0, double x1, double y0, double y1) {
    return TwoPointLine(x0, x1, y0, y1, x);
}

// Row 0 is the gain at 0 dB and row k + 1 the gain with the section of 2^k dB alone, so each set
// bit adds the change its section makes. Setting 5 uses rows 1 and 3: with gains of 20.0, 19.0 and
// 16.1 the sum is 20.0 - 1.0 - 3.9 = 15.1. The table must have six rows, which RFAttn1_dB checks.
double LFPathGainCalibConstant::AssembleGainFromSumOfParts(bool preamp, std::int32_t column, std::int32_t setting) const {
    const CalTable<float>& t = _gain[0][preamp ? 1 : 0];
    const double base = t.At(0, column);
    double value = base;
    for (std::int32_t k = 0; k < 5; ++k) {
        if ((setting >> k) & 1) value += static_cast<double>(t.At(k + 1, column)) - base;
    }
    return value;
}

// Guards the unchecked use of the frequency list and the tables in the lookups: there must be two
// frequencies to interpolate between, a column for each frequency and the rows the caller is going
// to read.
bool LFPathGainCalibConstant::Interpolable(std::int32_t id, bool preamp, std::int32_t minRows) const {
    const CalTable<float>& t = _gain[id][preamp ? 1 : 0];
    return _frequencies.size() >= 2 && static_cast<std::size_t>(t.Cols()) == _frequencies.size() &&
           t.Rows() >= minRows;
}

double LFPathGainCalibConstant::RFAttn1_dB(bool preamp, float attenuation, double frequency) {
    // The sign of the setting does not matter: -10 and 10 give the same result. Without usable
    // data the answer is the nominal gain, -10 in both cases.
    const double a = std::fabs(static_cast<double>(attenuation));
    if (!OkToUse() || std::isnan(a) || !Interpolable(0, preamp, 2)) return -a;
    std::int32_t lo = 0, hi = 0;
    GetFreqIndexes(frequency, lo, hi);
    const double f0 = _frequencies[static_cast<std::size_t>(lo)];
    const double f1 = _frequencies[static_cast<std::size_t>(hi)];
    const CalTable<float>& t = _gain[0][preamp ? 1 : 0];
    // Only the binary-weighted form works on whole dB, so 5.4 is looked up there as 5. The table
    // form below interpolates with the unrounded value.
    const double n = std::round(a);
    // The binary-weighted form (rows: 0 dB, then the 1, 2, 4, 8 and 16 dB sections) needs its
    // six rows and a setting the sections can make; anything else reads as the table form.
    if (_fileFormatVersion == 0 && t.Rows() == 6 && n <= 31.0) {
        const auto setting = static_cast<std::int32_t>(n);
        return LinearInterpolation(f0, f1, AssembleGainFromSumOfParts(preamp, lo, setting),
                                   AssembleGainFromSumOfParts(preamp, hi, setting), frequency);
    }
    // BracketSetting returns positions in _attenSettings that serve as row numbers too, so each
    // setting needs a row.
    if (t.Rows() < static_cast<std::int32_t>(_attenSettings.size())) return -a;
    std::int32_t r0 = 0, r1 = 1;
    ConvertSettingToCalibSettings(a, r0, r1);
    // Interpolates over frequency in both bracketing rows, then between the rows over attenuation.
    // With gains of -10 and -20 at settings 10 and 20, a setting of 15 gives -15.
    const double g0 = LinearInterp(frequency, f0, f1, t.At(r0, lo), t.At(r0, hi));
    const double g1 = LinearInterp(frequency, f0, f1, t.At(r1, lo), t.At(r1, hi));
    return LinearInterp(a, _attenSettings[static_cast<std::size_t>(r0)], _attenSettings[static_cast<std::size_t>(r1)],
                        g0, g1);
}

// Gain with the attenuator engaged (row 1) less the gain without it (row 0), taken at both
// neighbouring frequencies and then interpolated. Rows of -0.5 and -20.3 dB give -19.8 dB. Callers
// check with Interpolable for two rows first.
double LFPathGainCalibConstant::StepDifference(std::int32_t id, bool preamp, double frequency) const {
    std::int32_t lo = 0, hi = 0;
    GetFreqIndexes(frequency, lo, hi);
    const CalTable<float>& t = _gain[id][preamp ? 1 : 0];
    return LinearInterpolation(_frequencies[static_cast<std::size_t>(lo)], _frequencies[static_cast<std::size_t>(hi)],
                               static_cast<double>(t.At(1, lo)) - t.At(0, lo),
                               static_cast<double>(t.At(1, hi)) - t.At(0, hi), frequency);
}

double LFPathGainCalibConstant::RFAttn20_dB(bool preamp, bool engaged, double frequency) {
    if (!engaged) return 0.0;
    if (!OkToUse() || !Interpolable(1, preamp, 2)) return preamp ? 0.0 : -20.0;
    return StepDifference(1, preamp, frequency);
}

double LFPathGainCalibConstant::RFAttn10_dB(bool preamp, bool engaged, double frequency) {
    if (!engaged) return 0.0;
    // _id2Data is needed besides the shape check: after a body without id 2, FormatReadBuffer
    // still gives those tables matching dimensions, and they would pass Interpolable without
    // holding measurements.
    if (!OkToUse() || !_id2Data || !Interpolable(2, preamp, 2)) return preamp ? 10.0 : -10.0;
    return StepDifference(2, preamp, frequency);
}

// ---- storage ----

ReturnStatus LFPathGainCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const auto n = static_cast<std::int32_t>(_frequencies.size());
    const bool mfc = MfcHwPresent();
    const std::int32_t ids = mfc ? 3 : 2;
    // Every stored table must match the frequency list and its twin, so the file reads back.
    for (std::int32_t id = 0; id < ids; ++id) {
        const std::int32_t rows = _gain[id][0].Rows();
        for (int p = 0; p < 2; ++p) {
            if (_gain[id][p].Cols() != n || _points[id][p].Cols() != n || _gain[id][p].Rows() != rows ||
                _points[id][p].Rows() != rows) {
                return Status::kMismatchedCalibConstantSize;
            }
        }
    }
    // The hardware decides the layout, not _formatVersion: without MFC the body is version 1 and
    // leaves out id 2.
    const std::int32_t version = mfc ? 10 : 1;
    std::int64_t at = mfc ? kHeaderV10 : kHeaderV1;
    // Hands out the current offset and moves on by the size of the block. The calls have to come
    // in the order in which the blocks are written below, or the offsets point at the wrong
    // tables.
    auto next = [&at](std::int64_t bytes) {
        const std::int64_t here = at;
        at += bytes;
        return static_cast<std::int32_t>(here);
    };
    auto gainBytes = [&](std::int32_t id) { return std::int64_t(_gain[id][0].Rows()) * n * 4; };
    auto pointBytes = [&](std::int32_t id) { return std::int64_t(_points[id][0].Rows()) * n * 8; };
    CalibBufferWriter out;
    out.Int32(version);
    out.Int32(2);
    out.Int32(n);
    out.Int32(_gain[0][0].Rows());
    out.Int32(_gain[1][0].Rows());
    // Preamp off first, then on. With 3 frequencies, 4 and 2 rows and version 1, the gains lie at
    // 56, 104, 152 and 176, and the points start at 200.
    for (std::int32_t id = 0; id < 2; ++id) {
        out.Int32(next(gainBytes(id)));
        out.Int32(next(gainBytes(id)));
    }
    for (std::int32_t id = 0; id < 2; ++id) {
        out.Int32(next(pointBytes(id)));
        out.Int32(next(pointBytes(id)));
    }
    std::int32_t id2[4] = {0, 0, 0, 0};
    if (mfc) {
        // Taken before the frequency offset although the header stores them after it, because the
        // id 2 tables precede the frequencies in the body.
        id2[0] = next(gainBytes(2));
        id2[1] = next(gainBytes(2));
        id2[2] = next(pointBytes(2));
        id2[3] = next(pointBytes(2));
    }
    out.Int32(next(std::int64_t(n) * 8));
    if (mfc) {
        out.Int32(_gain[2][0].Rows());
        for (std::int32_t o : id2) out.Int32(o);
    }
    for (std::int32_t id = 0; id < 2; ++id) {
        WriteCalTable(out, _gain[id][0]);
        WriteCalTable(out, _gain[id][1]);
    }
    for (std::int32_t id = 0; id < 2; ++id) {
        WriteCalTable(out, _points[id][0]);
        WriteCalTable(out, _points[id][1]);
    }
    if (mfc) {
        WriteCalTable(out, _gain[2][0]);
        WriteCalTable(out, _gain[2][1]);
        WriteCalTable(out, _points[2][0]);
        WriteCalTable(out, _points[2][1]);
    }
    out.Doubles(_frequencies);
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    // Newly measured tables become valid here, once the body has been built.
    _valid = true;
    return Status::kOk;
}

ReturnStatus LFPathGainCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    if (version < 0) return Status::kInvalidCalibConstantFileFormat;
    // Bodies below version 10 have no id 2 tables, which MFC hardware needs.
    if (MfcHwPresent() && version < 10) return Status::kInvalidCalibConstantFileFormat;
    const bool withId2 = version > 9;

    std::int32_t n = 0, rows0 = 0, rows1 = 0, rows2 = 0, freqOffset = 0;
    std::int32_t offsets[12] = {};
    // The frequency offset is at byte 52, behind the eight table offsets at 20 to 48.
    bool ok = in.Int32At(8, n) && in.Int32At(12, rows0) && in.Int32At(16, rows1) && in.Int32At(52, freqOffset);
    for (int i = 0; ok && i < 8; ++i) ok = in.Int32At(20 + 4 * i, offsets[i]);
    if (ok && withId2) {
        ok = in.Int32At(56, rows2);
        for (int i = 0; ok && i < 4; ++i) ok = in.Int32At(60 + 4 * i, offsets[8 + i]);
    }
    // Everything is read into locals, so a malformed body leaves the present tables and
    // frequencies in place, though no longer valid.
    std::vector<double> frequencies;
    std::array<std::array<CalTable<float>, 2>, kIds> gain;
    std::array<std::array<CalTable<double>, 2>, kIds> points;
    ok = ok && in.Doubles(freqOffset, n, frequencies);
    for (std::int32_t id = 0; ok && id < 2; ++id) {
        const std::int32_t rows = id == 0 ? rows0 : rows1;
        // Slots 0 to 3 hold the gain offsets and 4 to 7 the point offsets, in pairs by id. Id 1
        // therefore uses 2, 3, 6 and 7.
        ok = ReadCalTable(in, offsets[2 * id], rows, n, gain[id][0]) &&
             ReadCalTable(in, offsets[2 * id + 1], rows, n, gain[id][1]) &&
             ReadCalTable(in, offsets[4 + 2 * id], rows, n, points[id][0]) &&
             ReadCalTable(in, offsets[4 + 2 * id + 1], rows, n, points[id][1]);
    }
    if (ok && withId2) {
        ok = ReadCalTable(in, offsets[8], rows2, n, gain[2][0]) && ReadCalTable(in, offsets[9], rows2, n, gain[2][1]) &&
             ReadCalTable(in, offsets[10], rows2, n, points[2][0]) &&
             ReadCalTable(in, offsets[11], rows2, n, points[2][1]);
    }
    if (!ok) return Status::kInvalidCalibConstantFileFormat;
    if (!withId2) {
        for (int p = 0; p < 2; ++p) {
            // Gives id 2 the shape of id 1, so that its column count still matches the frequency
            // list.
            gain[2][p].Resize(rows1, n);
            points[2][p].Resize(rows1, n);
        }
    }
    // Interpolation needs neighbouring frequencies that differ and rise, so a repeated or falling
    // frequency counts as a fault, as do gains beyond the limit.
    std::int32_t faults = StrictlyAscending(frequencies) ? 0 : 1;
    for (std::int32_t id = 0; id < (withId2 ? 3 : 2); ++id) {
        for (int p = 0; p < 2; ++p) faults += CountBeyond(gain[id][p], kMaxGain_dB);
    }
    _frequencies.swap(frequencies);
    _id2Data = withId2;
    _gain = std::move(gain);
    _points = std::move(points);
    // The body was well formed but its values are not plausible: the new tables have already
    // replaced the old ones, yet _valid stays false.
    if (faults > 0) return Status::kCalConfigurationInvalid;
    _valid = true;
    return Status::kOk;
}

void LFPathGainCalibConstant::SaveToCSV(const char* path, const std::vector<double>& frequencies,
                                        const CalTable<float>& table) {
    SaveCalTableToCSV(path, nullptr, frequencies, table);
}

// Same as above for the points tables, which hold doubles where the gains are floats.
void LFPathGainCalibConstant::SaveToCSV(const char* path, const std::vector<double>& frequencies,
                                        const CalTable<double>& table) {
    SaveCalTableToCSV(path, nullptr, frequencies, table);
}

}  // namespace OXV200_API
