/*
 * Computes a temperature-dependent correction to RF path gain and stores the per-band matrices
 * measured by the factory steps. The built-in tables are expanded from a few end rows; Gain_dB
 * picks a frequency range, interpolates the gain change at the aligned temperature and returns dB.
 * That path needs an aligned temperature but no stored block, while Gain_dB_old works from the
 * calibration and normalization matrices instead. Initialize has to run before SetCalibData,
 * because it fills the band centres that the columns are matched to. The model and frequency plan
 * flags choose the temperatures, ranges and gains together, so the selectors must keep agreeing.
 */
#include "oxv100/calibration/RFPathGainNormCalibConstant.h"

#include <algorithm>

#include "interfaces/HW.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "oxv100/HW100.h"
#include "oxv100/calibration/CalibBuffer.h"
#include "shared/ConfigFile.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {

// Six 32-bit integers: version, rows, columns and the three offsets, 6 x 4 = 24 bytes.
constexpr std::int32_t kHeaderBytes = 24;
using GainRow = RFPathGainNormCalibConstant::GainRow;

// Rows between two measured end rows follow the straight line between them (the gain change
// with temperature grows smoothly with frequency); the end rows are kept exactly.
template <std::size_t N>
constexpr std::array<GainRow, N> RowsBetween(const GainRow& first, const GainRow& last) {
    // With first 3.298, last 3.541 and N = 14, row 1 gets 3.298 + 0.243 x 1 / 13 = 3.317. Testing
    // i == 0 first also means that N = 1 never reaches the division by N - 1.
    std::array<GainRow, N> rows{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t t = 0; t < first.size(); ++t) {
            if (i == 0) rows[i][t] = first[t];
            else if (i == N - 1) rows[i][t] = last[t];
            else rows[i][t] = first[t] + (last[t] - first[t]) * static_cast<double>(i) / static_cast<double>(N - 1);
        }
    }
    return rows;
}

// The middle configurations lie between the attenuator configuration and the full-gain one.
template <std::size_t N>
constexpr std::array<GainRow, N> Blend(const std::array<GainRow, N>& a, const std::array<GainRow, N>& b, double w) {
    // Column 2 is the reference temperature (_referenceTemperatureIndex), where the gain change is
    // zero by definition, so it is set to exactly 0.0 rather than blended. Elsewhere w = 0 gives a
    // and w = 1 gives b: 3.298 and 3.952 at w = 1/3 give 3.516.
    std::array<GainRow, N> rows{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t t = 0; t < a[i].size(); ++t) rows[i][t] = t == 2 ? 0.0 : a[i][t] + (b[i][t] - a[i][t]) * w;
    }
    return rows;
}

// Builds the four configurations from the end rows of the first and the last one. The result is
// indexed directly by the ConfigType value, so the order of the returned elements matters.
template <std::size_t N>
constexpr std::array<std::array<GainRow, N>, 4> Configs(const GainRow& c1First, const GainRow& c1Last,
                                                        const GainRow& c4First, const GainRow& c4Last) {
    const auto c1 = RowsBetween<N>(c1First, c1Last);
    const auto c4 = RowsBetween<N>(c4First, c4Last);
    return {c1, Blend<N>(c1, c4, 1.0 / 3.0), Blend<N>(c1, c4, 2.0 / 3.0), c4};
}

}  // namespace

// The temperature tables must stay in ascending order, because FindTemperatureIndexes locates a
// segment by comparing against successive entries. Each position corresponds to the same column of
// a GainRow.
const RFPathGainNormCalibConstant::TemperatureTable RFPathGainNormCalibConstant::_rfPathTemperaturesRev0 = {
    -5.7, 15.5, 28.5, 44.0, 58.0};
const RFPathGainNormCalibConstant::TemperatureTable RFPathGainNormCalibConstant::_rfPathTemperaturesRev1 = {
    -3.672, 16.93, 34.282, 45.85, 61.3};
const RFPathGainNormCalibConstant::TemperatureTable RFPathGainNormCalibConstant::_rfPathTemperaturesRev2 = {
    -5.05, 14.91, 32.24, 43.78, 58.74};

// The ranges are contiguous and ascending, each stop equal to the next start. Gain_dB relies on
// this, since it takes the first range whose stop lies above the frequency and does not look at
// the later starts.
const std::array<RFPathGainNormCalibConstant::FreqRange, RFPathGainNormCalibConstant::NumFreqRanges>
    RFPathGainNormCalibConstant::_rfFreqRanges = {{{22e6, 700e6},
                                                   {700e6, 1.85e9},
                                                   {1.85e9, 2.7e9},
                                                   {2.7e9, 3.1e9},
                                                   {3.1e9, 3.7e9},
                                                   {3.7e9, 4.175e9},
                                                   {4.175e9, 4.225e9},
                                                   {4.225e9, 4.75e9},
                                                   {4.75e9, 4.96e9},
                                                   {4.96e9, 5.1e9},
                                                   {5.1e9, 5.695e9},
                                                   {5.695e9, 5.7e9},
                                                   {5.7e9, 5.9e9},
                                                   {5.9e9, 6.22e9}}};

// Has one range fewer than the other plan and different edges, so a range index found here is only
// meaningful with the gain table of 13 rows.
const std::array<RFPathGainNormCalibConstant::FreqRange, RFPathGainNormCalibConstant::NumFreqRangesFreqPlanRev0>
    RFPathGainNormCalibConstant::_rfFreqRangesFreqPlanRev0 = {{{22e6, 700e6},
                                                               {700e6, 1.85e9},
                                                               {1.85e9, 2.34e9},
                                                               {2.34e9, 2.42e9},
                                                               {2.42e9, 2.7e9},
                                                               {2.7e9, 3.7e9},
                                                               {3.7e9, 4.57e9},
                                                               {4.57e9, 4.63e9},
                                                               {4.63e9, 4.75e9},
                                                               {4.75e9, 4.96e9},
                                                               {4.96e9, 5.7e9},
                                                               {5.7e9, 5.805e9},
                                                               {5.805e9, 6.22e9}}};

const std::array<std::array<GainRow, RFPathGainNormCalibConstant::NumFreqRanges>, 4>
    RFPathGainNormCalibConstant::_rfPathTemperatureGainRev1 = Configs<NumFreqRanges>(
        {3.298, 1.584, 0.0, -1.417, -2.971}, {3.541, 1.679, 0.0, -1.757, -3.766},
        {3.952, 1.893, 0.0, -1.802, -3.611}, {4.317, 2.063, 0.0, -2.140, -4.389});

const std::array<std::array<GainRow, RFPathGainNormCalibConstant::NumFreqRanges>, 4>
    RFPathGainNormCalibConstant::_rfPathTemperatureGainRev2 = Configs<NumFreqRanges>(
        {2.78, 1.48, 0.0, -1.05, -2.32}, {3.10, 1.62, 0.0, -1.30, -2.95},
        {3.30, 1.70, 0.0, -1.35, -2.80}, {3.85, 1.95, 0.0, -1.75, -3.60});

const std::array<std::array<GainRow, RFPathGainNormCalibConstant::NumFreqRangesFreqPlanRev0>, 4>
    RFPathGainNormCalibConstant::_rfPathTemperatureGainFreqPlanRev0 = Configs<NumFreqRangesFreqPlanRev0>(
        {2.66, 1.09, 0.0, -1.70, -3.02}, {3.05, 1.25, 0.0, -1.95, -3.45},
        {3.20, 1.30, 0.0, -2.05, -3.50}, {3.62, 1.49, 0.0, -2.32, -3.95});

RFPathGainNormCalibConstant::RFPathGainNormCalibConstant(cHW& hw, cUSBControlBase& usb) : CalibConstantBase(hw, usb) {
    _blockId = 7;
    _supportedVersion = 0;
    _name = "RF signal path gain normalization calibration constants";
}

// Sets up the band centres and clears the alignment and temperature state. It also resets the
// frequency plan flag, so SetUsingFreqPlanRev0 has to be called after it to have effect. The
// stored matrices are left alone.
void RFPathGainNormCalibConstant::Initialize() {
    const cHW100* hw = Hw100();
    _modelB = hw != nullptr && hw->IsHwOXV110B();
    int count = 0;
    RfBandDescriptorType* table = nullptr;
    _hw.GetFreqBandTable(count, &table);
    // Entry 0 of the band table is skipped, so settings column i belongs to hardware band i + 1;
    // Gain_dB_old uses the same shift. The clamp turns an empty table into 0 centres and keeps the
    // count within the fixed array of kMaxFreqs.
    const std::int32_t n = table != nullptr ? std::clamp(count - 1, 0, kMaxFreqs) : 0;
    for (std::int32_t i = 0; i < n; ++i) {
        _settingsRecord.freqs[static_cast<std::size_t>(i)] = (table[i + 1].StartFreq + table[i + 1].EndFreq) / 2.0;
    }
    _settingsRecord.numFreqs = n;
    _aligned = false;
    _usingFreqPlanRev0 = false;
    _calibTemperature = 0.0;
    _calibTemperatureKnown = false;
}

// Stores the matrix row by row, with element (r, c) at r * cols + c, and attaches to each column
// its centre frequency and band descriptor. A failed size check leaves the earlier data in place.
ReturnStatus RFPathGainNormCalibConstant::SetCalibData(DSPL::MatReal32& data) {
    const std::int32_t rows = data.GetRows(), cols = data.GetCols();
    // Every column needs a band centre from the settings record.
    if (rows < 1 || cols < 1 || cols > _settingsRecord.numFreqs) return Status::kParameterError;
    _freqs.assign(_settingsRecord.freqs.begin(), _settingsRecord.freqs.begin() + cols);
    _calib.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < cols; ++c) _calib[static_cast<std::size_t>(r * cols + c)] = data[r][c];
    }
    _calibRows = rows;
    int count = 0;
    RfBandDescriptorType* table = nullptr;
    _hw.GetFreqBandTable(count, &table);
    // Descriptors are saved with the data so that Gain_dB_old can later check that a column was
    // measured under the same band setup. A centre outside the hardware table keeps a default
    // descriptor.
    _bands.assign(static_cast<std::size_t>(cols), RfBandDescriptorType{});
    for (std::int32_t c = 0; c < cols; ++c) {
        const std::int32_t b = _hw.GetFreqBandIndex(_freqs[static_cast<std::size_t>(c)]);
        if (table != nullptr && b >= 0 && b < count) _bands[static_cast<std::size_t>(c)] = table[b];
    }
    _valid = true;
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::GetCalibData(std::int32_t row, std::int32_t* count, double** freqs,
                                                       float** data) {
    // Before any data is loaded _calibRows is 0, so every row number is rejected here as a
    // parameter error.
    if (row < 0 || row >= _calibRows || count == nullptr || freqs == nullptr || data == nullptr) {
        return Status::kParameterError;
    }
    if (!_valid) return Status::kFailed;
    const auto cols = static_cast<std::int32_t>(_freqs.size());
    // Row r starts at r * cols in the flat matrix; with 13 columns, row 2 covers elements 26 to
    // 38.
    const auto begin = _calib.begin() + static_cast<std::ptrdiff_t>(row) * cols;
    *freqs = NewArray<double>(_freqs);
    *data = NewArray<float>(std::vector<float>(begin, begin + cols));
    *count = cols;
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::GetCalibData(DSPL::VecReal64& freqs, DSPL::MatReal32& data) {
    const auto cols = static_cast<std::int32_t>(_freqs.size());
    // The shape is verified before either output is resized, so on failure the caller's vector and
    // matrix keep their contents.
    if (!_valid || cols < 1 || _calibRows < 1 ||
        _calib.size() != static_cast<std::size_t>(_calibRows) * _freqs.size()) {
        return Status::kFailed;
    }
    freqs.Resize(cols);
    for (std::int32_t c = 0; c < cols; ++c) freqs[c] = _freqs[static_cast<std::size_t>(c)];
    data.Resize(_calibRows, cols);
    for (std::int32_t r = 0; r < _calibRows; ++r) {
        for (std::int32_t c = 0; c < cols; ++c) data[r][c] = _calib[static_cast<std::size_t>(r * cols + c)];
    }
    return Status::kOk;
}

// Keeps the normalization matrix with its own row and column counts, which may differ from those
// of the calibration matrix. It also sets _aligned, without which Gain_dB_old returns 0.0. This
// matrix is not part of the flash block.
ReturnStatus RFPathGainNormCalibConstant::SetNormData(DSPL::MatReal32& norm) {
    const std::int32_t rows = norm.GetRows(), cols = norm.GetCols();
    if (rows < 1 || cols < 1) return Status::kParameterError;
    _norm.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < cols; ++c) _norm[static_cast<std::size_t>(r * cols + c)] = norm[r][c];
    }
    _normRows = rows;
    _normCols = cols;
    _aligned = true;
    return Status::kOk;
}

// The known flag is separate because 0.0 is a legitimate temperature. Gain_dB uses this value only
// on model B.
ReturnStatus RFPathGainNormCalibConstant::SetCalibTemperature(double t) {
    _calibTemperature = t;
    _calibTemperatureKnown = true;
    return Status::kOk;
}

// Setting _aligned is what lets Gain_dB return something other than 0.0; the temperature itself is
// range-checked there, not here.
void RFPathGainNormCalibConstant::SetAlignedTemperature(double t) {
    _alignedTemperature = t;
    _aligned = true;
}

// Gives the matrix row for a configuration. The attenuator and through configurations share row 0,
// and -1 for other values makes Gain_dB_old return 0.0.
std::int32_t RFPathGainNormCalibConstant::MapConfigType2CalibIndex(ConfigType config) {
    switch (config) {
        case kConfigInputAtten:
        case kConfigThrough: return 0;
        case kConfigMEAmp: return 1;
        case kConfigPreampMEAmp: return 2;
        default: return -1;
    }
}

// Model B takes precedence over the frequency plan flag. GetFreqRangeTable, GetNumFreqRanges and
// GetTemperatureGainTableEntry follow the same precedence, and a change to one must be made in all
// of them.
const RFPathGainNormCalibConstant::TemperatureTable& RFPathGainNormCalibConstant::GetTemperatureTable() const {
    if (_modelB) return _rfPathTemperaturesRev2;
    return _usingFreqPlanRev0 ? _rfPathTemperaturesRev0 : _rfPathTemperaturesRev1;
}

const RFPathGainNormCalibConstant::FreqRange* RFPathGainNormCalibConstant::GetFreqRangeTable() const {
    return !_modelB && _usingFreqPlanRev0 ? _rfFreqRangesFreqPlanRev0.data() : _rfFreqRanges.data();
}

std::int32_t RFPathGainNormCalibConstant::GetNumFreqRanges() const {
    return !_modelB && _usingFreqPlanRev0 ? NumFreqRangesFreqPlanRev0 : NumFreqRanges;
}

const GainRow* RFPathGainNormCalibConstant::GetTemperatureGainTableEntry(ConfigType config, std::int32_t range) const {
    // The unsigned cast turns a negative configuration into a large number, so one comparison
    // rejects both ends. The range limit depends on the active plan, 13 or 14, which keeps the
    // index inside the table chosen below.
    if (static_cast<std::uint32_t>(config) >= 4u || range < 0 || range >= GetNumFreqRanges()) return nullptr;
    const auto c = static_cast<std::size_t>(config);
    const auto r = static_cast<std::size_t>(range);
    if (_modelB) return &_rfPathTemperatureGainRev2[c][r];
    return _usingFreqPlanRev0 ? &_rfPathTemperatureGainFreqPlanRev0[c][r] : &_rfPathTemperatureGainRev1[c][r];
}

// A constant in dB that Gain_dB adds when it has no calibration temperature to subtract against.
// Model B therefore gets -0.1 only while its calibration temperature is unknown.
double RFPathGainNormCalibConstant::GetTempGainOffset() const { return !_modelB && _usingFreqPlanRev0 ? 0.47 : -0.1; }

// Finds the pair of neighbouring table entries used for interpolation. A temperature equal to an
// inner entry belongs to the segment above it, and temperatures outside the table use the first or
// last segment. With the Rev1 table, 20.0 lies between 16.93 and 34.282, giving lo = 1 and hi = 2.
void RFPathGainNormCalibConstant::FindTemperatureIndexes(double t, std::int32_t& lo, std::int32_t& hi) const {
    const TemperatureTable& T = GetTemperatureTable();
    if (t < T[1]) lo = 0;
    else if (t < T[2]) lo = 1;
    else if (t < T[3]) lo = 2;
    else lo = 3;
    hi = lo + 1;
}

// Gain change in dB relative to the reference temperature. For Rev1, configuration 0, range 0 at
// 40.0 degrees, the segment runs from 34.282 (0.0) to 45.85 (-1.417), giving -1.417 x 5.718 /
// 11.568 = -0.700.
double RFPathGainNormCalibConstant::CalcGain(std::int32_t range, double t, ConfigType config) const {
    const GainRow* row = GetTemperatureGainTableEntry(config, range);
    if (row == nullptr) return 0.0;
    std::int32_t lo = 0, hi = 1;
    FindTemperatureIndexes(t, lo, hi);
    const TemperatureTable& T = GetTemperatureTable();
    const double x0 = T[static_cast<std::size_t>(lo)];
    double x1 = T[static_cast<std::size_t>(hi)];
    // Keeps the segment width above zero if a table ever holds two equal neighbouring
    // temperatures.
    if (x1 == x0) x1 += 0.001;
    const double g = LinearInterpolation(x0, x1, (*row)[static_cast<std::size_t>(lo)], (*row)[static_cast<std::size_t>(hi)], t);
    // Anchors the result at zero for the reference temperature. The present tables already hold
    // 0.0 in that column, so this matters only if a table with absolute values is added.
    return g - (*row)[_referenceTemperatureIndex];
}

double RFPathGainNormCalibConstant::Gain_dB(double freq, ConfigType config) {
    if (static_cast<std::uint32_t>(config) >= 4u || !_aligned) return 0.0;
    ConfigFile* file = _hw.GetConfigFile();
    if (file == nullptr) return 0.0;
    const ConfigFileSettings settings = file->GetFileSettings();
    // Only an explicit "off" in the configuration file disables the correction; a setting that is
    // not given leaves it on.
    if (settings.applyGainAlignGiven && !settings.applyGainAlignOn) return 0.0;
    // An aligned temperature outside -100 to 200 is treated as no reading, and no correction is
    // applied.
    if (_alignedTemperature < -100.0 || _alignedTemperature > 200.0) return 0.0;
    const FreqRange* ranges = GetFreqRangeTable();
    const std::int32_t n = GetNumFreqRanges();
    if (freq < ranges[0].start) return 0.0;
    // Starting from the last range means that a frequency at or above the final stop uses that
    // range, whereas one below the first start has already returned 0.0.
    std::int32_t range = n - 1;
    for (std::int32_t i = 0; i < n; ++i) {
        // The stop is exclusive: exactly 700 MHz fails 700e6 > 700e6 and falls into the second
        // range.
        if (ranges[i].stop > freq) {
            range = i;
            break;
        }
    }
    const double g = CalcGain(range, _alignedTemperature, config);
    // Model B is corrected for the change since calibration, so equal temperatures give 0.0. In
    // configuration 0, range 0, alignment at 43.78 and calibration at 32.24 give -1.05 - 0.0 =
    // -1.05. Otherwise the fixed offset is added to the change from the reference temperature.
    if (_modelB && _calibTemperatureKnown) return g - CalcGain(range, _calibTemperature, config);
    return g + GetTempGainOffset();
}

double RFPathGainNormCalibConstant::Gain_dB_old(double freq, ConfigType config) {
    if (!OkToUse() || !_aligned || static_cast<std::uint32_t>(config) >= 4u) return 0.0;
    ConfigFile* file = _hw.GetConfigFile();
    if (file == nullptr) return 0.0;
    const ConfigFileSettings settings = file->GetFileSettings();
    if (settings.applyGainAlignGiven && !settings.applyGainAlignOn) return 0.0;
    const std::int32_t b = _hw.GetFreqBandIndex(freq);
    int count = 0;
    RfBandDescriptorType* table = nullptr;
    _hw.GetFreqBandTable(count, &table);
    if (b < 0 || table == nullptr || b >= count) return 0.0;
    const RfBandDescriptorType& band = table[b];
    const std::int32_t row = MapConfigType2CalibIndex(config);
    // Undoes the skipped entry 0 of the band table: band 1 is column 0. Band 0 yields -1 and is
    // turned away by the check below.
    const std::int32_t column = b - 1;
    const auto cols = static_cast<std::int32_t>(_freqs.size());
    // Both cells must exist: matrices read from a file need not cover every band.
    if (row < 0 || row >= _calibRows || row >= _normRows || column < 0 || column >= _normCols ||
        _bands.size() != _freqs.size() || _calib.size() != static_cast<std::size_t>(_calibRows) * _freqs.size()) {
        return 0.0;
    }
    // The calibration column is searched for instead of computed, because the stored bands may
    // come from a flash block written under another band table. Frequency limits alone are not
    // enough; filter, LO1 side and first IF path must match too.
    for (std::int32_t i = 0; i < cols; ++i) {
        const RfBandDescriptorType& stored = _bands[static_cast<std::size_t>(i)];
        if (stored.StartFreq <= freq && freq < stored.EndFreq && stored.FilterBand == band.FilterBand &&
            stored.LO1HighSide == band.LO1HighSide && stored.FirstIFPath == band.FirstIFPath) {
            // The two matrices have different strides and possibly different column numbers, hence
            // _normCols with column for one and cols with i for the other.
            return static_cast<double>(_norm[static_cast<std::size_t>(row * _normCols + column)]) -
                   static_cast<double>(_calib[static_cast<std::size_t>(row * cols + i)]);
        }
    }
    return 0.0;
}

ReturnStatus RFPathGainNormCalibConstant::FlashWrite() {
    // The firmware check comes before the base class writes, so an incompatible unit returns
    // without starting a write.
    if (!IsWritableForNormCalibConstants()) return Status::kIncompatibleFirmware;
    return CalibConstantBase::FlashWrite();
}

ReturnStatus RFPathGainNormCalibConstant::FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) {
    const auto c = static_cast<std::int32_t>(_freqs.size());
    const std::int32_t r = _calibRows;
    // The offsets and the reader assume one frequency and one band row per column and r * c
    // floats, so inconsistent data is refused before anything is written.
    if (c < 1 || r < 1 || _bands.size() != _freqs.size() ||
        _calib.size() != static_cast<std::size_t>(r) * static_cast<std::size_t>(c)) {
        return Status::kMismatchedCalibConstantSize;
    }
    CalibBufferWriter out;
    out.Int32(_supportedVersion);
    out.Int32(r);
    out.Int32(c);
    // Three offsets from the start of the block: frequencies after the header, band rows after 8
    // bytes per column, and the matrix after a further 48 per column. With 13 columns they are 24,
    // 128 and 752. The sections below must be written in this order for the offsets to hold.
    out.Int32(kHeaderBytes);
    out.Int32(kHeaderBytes + 8 * c);
    out.Int32(kHeaderBytes + 56 * c);
    out.Doubles(_freqs);
    for (const auto& row : _bands) WriteBandRow(out, row);
    out.Floats(_calib);
    return out.Release(buffer, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus RFPathGainNormCalibConstant::FormatReadBuffer(unsigned char* buffer, std::int32_t length) {
    const CalibBufferReader in(buffer, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    // Recorded before the version is judged, so the number remains available even when the block
    // is rejected.
    _versionRead = version;
    if (version != 0) return Status::kInvalidCalibConstantFileFormat;
    // From here on a failed read leaves the constant marked invalid, although the old vectors are
    // still held.
    _valid = false;
    std::int32_t r = 0, c = 0, freqsOffset = 0, bandsOffset = 0, matrixOffset = 0;
    // The && chain stops at the first failed read. Checking that c band rows fit in the buffer
    // before the vector is sized keeps a corrupt column count from causing a huge allocation.
    bool ok = in.Int32At(4, r) && in.Int32At(8, c) && in.Int32At(12, freqsOffset) && in.Int32At(16, bandsOffset) &&
              in.Int32At(20, matrixOffset) && r >= 1 && c >= 1 && in.Fits(bandsOffset, c, kBandRowBytes);
    std::vector<double> freqs;
    std::vector<float> calib;
    std::vector<RfBandDescriptorType> bands(ok ? static_cast<std::size_t>(c) : 0);
    // The product is formed in 64 bits so that large row and column counts from the block cannot
    // overflow before the length is checked.
    ok = ok && in.Doubles(freqsOffset, c, freqs) && in.Floats(matrixOffset, static_cast<std::int64_t>(r) * c, calib);
    for (std::int32_t i = 0; ok && i < c; ++i) {
        ok = ReadBandRow(in, bandsOffset + static_cast<std::int64_t>(i) * kBandRowBytes, bands[static_cast<std::size_t>(i)]);
    }
    if (!ok) return Status::kInvalidCalibConstantFileFormat;
    // Members are replaced only after every section has been read, so frequencies, bands and
    // matrix always come from the same block.
    _freqs.swap(freqs);
    _bands.swap(bands);
    _calib.swap(calib);
    _calibRows = r;
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV100_API
