/*
 * Looks up the gain of the LF signal path in two tables: VGA gain per setting and path gain per
 * frequency. The data arrives either as a stored block through FormatReadBuffer, which marks it
 * valid, or from a measurement: InitData sizes the arrays, then SetCalibData and
 * SetCalibDataByFreq fill them, and FormatWriteBuffer packs them into a block. The measurement
 * route does not set the valid flag itself. VgaGain_dB and PathGain_dB read the tables and fall
 * back to nominal values when OkToUse refuses or no entry fits.
 */
#include "oxv100/calibration/LFPathGainCalibConstant.h"

#include <algorithm>
#include <cmath>

#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/interp/CubicHermiteInterpolation.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv100/HW100.h"
#include "oxv100/calibration/CalibBuffer.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {
constexpr std::int32_t kHeaderBytes = 36;
constexpr double kSettingMatch_dB = 0.001;
}  // namespace

LFPathGainCalibConstant::LFPathGainCalibConstant(cHW& hw, cUSBControlBase& usb) : CalibConstantBase(hw, usb) {
    _blockId = 2;
    _supportedVersion = 0;
    _name = "LF signal path gain calibration constants";
}

void LFPathGainCalibConstant::Initialize() {
    const double lfPathGain = _hw.GetDefaultComponentsGain().LFPathGain;
    const double level0 = std::trunc(cHW100::ADcFullScalePowerFiftyOhm() - 12.0 - lfPathGain + 2.0);
    for (std::int32_t id = 0; id < kNumVgaIds; ++id) {
        _settingsRecord.signalLevels[static_cast<std::size_t>(id)] = level0 - 10.0 * id;
    }
    _pathGain.assign(1, 0.0f);
    _valid = false;
}

// Asks the gain driver which gain belongs to the setting; without RF control or an LF gain driver
// the setting itself is the answer, so the table lookups still work.
float LFPathGainCalibConstant::GetActualDeviceSetting(double setting) const {
    RFControlBase* rf = _hw.GetRFControl();
    iGain* gain = rf != nullptr ? rf->getLFGain() : nullptr;
    return static_cast<float>(gain != nullptr ? gain->GetGainFromSetting(setting) : setting);
}

// Must run before the setters, which check their counts against the sizes made here. The order of
// idList matters: GetCalibDataByFreqFromGain and PathGain_dB take row 0 for low gain and row 1 for
// high gain by position, not by id.
ReturnStatus LFPathGainCalibConstant::InitData(std::int32_t count, std::int32_t ids, std::int32_t* idList,
                                               std::int32_t freqCount, double* freqs) {
    if (count <= 0 || ids != kNumFreqVgaIds || idList == nullptr || freqs == nullptr || freqCount <= 0) {
        return Status::kParameterError;
    }
    _valid = false;
    _actualSettings.assign(static_cast<std::size_t>(count), 0.0f);
    _measured.assign(static_cast<std::size_t>(count), 0.0f);
    _relative.assign(static_cast<std::size_t>(count), 0.0f);
    _freqs.assign(freqs, freqs + freqCount);
    _pathGain.assign(static_cast<std::size_t>(kNumFreqVgaIds) * _freqs.size(), 0.0f);
    _vgaIds.assign(idList, idList + ids);
    return Status::kOk;
}

ReturnStatus LFPathGainCalibConstant::SetCalibData(std::int32_t count, float* gains) {
    // The relative table needs the 0 dB entry.
    if (count < 1 || count != static_cast<std::int32_t>(_measured.size()) || gains == nullptr ||
        count <= kZeroDbEntry) {
        return Status::kParameterError;
    }
    // Entry i stands for setting i - 11, so entry 0 is -11 dB, entry 11 is 0 dB and entry 45 is 34
    // dB.
    for (std::int32_t i = 0; i < count; ++i) _actualSettings[static_cast<std::size_t>(i)] = GetActualDeviceSetting(i + MinGain);
    _measured.assign(gains, gains + count);
    CalcVgaGainTable();
    return Status::kOk;
}

ReturnStatus LFPathGainCalibConstant::GetCalibData(std::int32_t* count, float** gains) {
    if (count == nullptr || gains == nullptr) return Status::kParameterError;
    *gains = NewArray<float>(_measured);
    *count = static_cast<std::int32_t>(_measured.size());
    return Status::kOk;
}

// Writes the row of one VGA id, found by its place in the id list. A count below the number of
// frequencies changes just the first entries and leaves the rest of the row as it was.
ReturnStatus LFPathGainCalibConstant::SetCalibDataByFreq(std::int32_t vgaId, std::int32_t count, float* gains) {
    if (vgaId < 0 || count < 0 || count > Cols() || gains == nullptr || _vgaIds.empty()) return Status::kParameterError;
    const std::int32_t row = MapVgaIdByFreqToIndex(vgaId);
    // Initialize leaves a single matrix element, so with 5 frequencies MatrixRows is 1 / 5 = 0 and
    // the write is refused instead of running past the end.
    if (row < 0 || row >= MatrixRows()) return Status::kParameterError;
    for (std::int32_t i = 0; i < count; ++i) _pathGain[static_cast<std::size_t>(row * Cols() + i)] = gains[i];
    return Status::kOk;
}

ReturnStatus LFPathGainCalibConstant::GetCalibDataByFreqVgaIdList(std::int32_t* count, std::int32_t** ids) {
    if (count == nullptr || ids == nullptr) return Status::kParameterError;
    *ids = NewArray<std::int32_t>(_vgaIds);
    *count = static_cast<std::int32_t>(_vgaIds.size());
    return Status::kOk;
}

// Gives -1 for an unknown id; the callers' row checks turn it into kParameterError.
std::int32_t LFPathGainCalibConstant::MapVgaIdByFreqToIndex(std::int32_t vgaId) const {
    const auto it = std::find(_vgaIds.begin(), _vgaIds.end(), vgaId);
    return it == _vgaIds.end() ? -1 : static_cast<std::int32_t>(it - _vgaIds.begin());
}

ReturnStatus LFPathGainCalibConstant::GetCalibDataByFreq(std::int32_t vgaId, std::int32_t* count, float** gains,
                                                         double** freqs) {
    return GetCalibDataByFreqFromIndex(MapVgaIdByFreqToIndex(vgaId), count, gains, freqs);
}

ReturnStatus LFPathGainCalibConstant::GetCalibDataByFreqFromGain(bool lowGain, std::int32_t* count, float** gains,
                                                                 double** freqs) {
    return GetCalibDataByFreqFromIndex(lowGain ? 0 : 1, count, gains, freqs);
}

ReturnStatus LFPathGainCalibConstant::GetCalibDataByFreqFromIndex(std::int32_t row, std::int32_t* count,
                                                                  float** gains, double** freqs) {
    const auto k = std::min(static_cast<std::int32_t>(_vgaIds.size()), MatrixRows());
    if (row < 0 || row >= k || count == nullptr || gains == nullptr || freqs == nullptr) {
        return Status::kParameterError;
    }
    const auto begin = _pathGain.begin() + static_cast<std::ptrdiff_t>(row) * Cols();
    *gains = NewArray<float>(std::vector<float>(begin, begin + Cols()));
    *freqs = NewArray<double>(_freqs);
    *count = Cols();
    return Status::kOk;
}

ReturnStatus LFPathGainCalibConstant::GetSignalSourceLevel(std::int32_t vgaId, float* level) {
    if (!IsValidVgaId(vgaId) || level == nullptr) return Status::kParameterError;
    *level = static_cast<float>(_settingsRecord.signalLevels[static_cast<std::size_t>(vgaId)]);
    return Status::kOk;
}

// Compares gains as the driver reports them, so two settings with the same driver gain find the
// same entry. An empty table gives -1 for both results; on a tie the lower index wins.
std::int32_t LFPathGainCalibConstant::FindCalibSettingIndex(double setting, std::int32_t* nearest) const {
    const double actual = GetActualDeviceSetting(setting);
    std::int32_t found = -1, best = -1;
    double bestDistance = 0.0;
    for (std::size_t i = 0; i < _actualSettings.size(); ++i) {
        const double d = std::fabs(static_cast<double>(_actualSettings[i]) - actual);
        if (best < 0 || d < bestDistance) {
            best = static_cast<std::int32_t>(i);
            bestDistance = d;
        }
        if (found < 0 && d <= kSettingMatch_dB) found = static_cast<std::int32_t>(i);
    }
    if (nearest != nullptr) *nearest = best;
    return found;
}

// Does not ask OkToUse, so it also answers from freshly set data that is not marked valid.
double LFPathGainCalibConstant::CalcVgaGain_dB(double setting) const {
    const double actual = GetActualDeviceSetting(setting);
    const std::int32_t i = FindCalibSettingIndex(setting, nullptr);
    if (i < 0 || static_cast<std::size_t>(i) >= _relative.size()) return actual;
    return _relative[static_cast<std::size_t>(i)];
}

double LFPathGainCalibConstant::VgaGain_dB(double setting) {
    if (!OkToUse()) return GetActualDeviceSetting(setting);
    return CalcVgaGain_dB(setting);
}

void LFPathGainCalibConstant::CalcVgaGainTable() {
    // With 20.5 at the 0 dB entry and 30.3 at entry 21, entry 21 becomes 9.8. A table too short to
    // hold the reference stays at zeros.
    _relative.assign(_measured.size(), 0.0f);
    if (_measured.size() <= static_cast<std::size_t>(kZeroDbEntry)) return;
    const float r = _measured[static_cast<std::size_t>(kZeroDbEntry)];
    for (std::size_t i = 0; i < _measured.size(); ++i) _relative[i] = _measured[i] - r;
}

double LFPathGainCalibConstant::PathGain_dB(double vgaSetting, double freq) {
    RFControlBase* rf = _hw.GetRFControl();
    iGain* gain = rf != nullptr ? rf->getLFGain() : nullptr;
    const std::int32_t row = gain != nullptr && gain->IsHighGainModeGain(vgaSetting) ? 1 : 0;
    const double defaultGain = _hw.GetDefaultComponentsGain().LFPathGain;
    const std::int32_t n = Cols();
    // A matrix without the selected row (or without frequencies) is not usable.
    if (!OkToUse() || n < 1 || row >= MatrixRows()) return defaultGain;
    const float* g = _pathGain.data() + static_cast<std::size_t>(row) * _freqs.size();
    if (freq < _freqs[0]) return g[0];
    std::int32_t first = 0, last = 0;
    // Picks up to four points around freq for the interpolation. Below the second frequency these
    // are the first three, at or above the last frequency the last two.
    if (n == 1 || freq < _freqs[1]) {
        first = 0;
        last = std::min(2, n - 1);
    } else if (freq >= _freqs[static_cast<std::size_t>(n - 1)]) {
        first = std::max(n - 2, 0);
        last = n - 1;
    } else {
        // gIndex ends at the first frequency above freq, which puts two points on either side.
        // With 6 frequencies and freq between entries 2 and 3, gIndex is 3 and the window is 1 to
        // 4; between entries 4 and 5 it is cut to 3 to 5.
        std::int32_t gIndex = 2;
        while (gIndex < n && !(_freqs[static_cast<std::size_t>(gIndex)] > freq)) ++gIndex;
        first = std::max(gIndex - 2, 0);
        last = std::min(gIndex + 1, n - 1);
    }
    if (first == last) return g[first];
    DSPL::VecReal64 x(last - first + 1), y(last - first + 1);
    for (std::int32_t i = first; i <= last; ++i) {
        x[i - first] = _freqs[static_cast<std::size_t>(i)];
        y[i - first] = g[i];
    }
    DSPL::CubicHermiteInterpolation interp;
    double result = 0.0;
    // Frequencies from a block need not be ascending; such a table is not usable.
    if (interp.InterpolateChecked(result, x, y, freq) != DSPL::DSPLErrorCode::NoError) return defaultGain;
    return result;
}

ReturnStatus LFPathGainCalibConstant::FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) {
    const auto n = static_cast<std::int32_t>(_actualSettings.size());
    const auto k = static_cast<std::int32_t>(_vgaIds.size());
    const std::int32_t f = Cols();
    // Refuses arrays of unequal size, because the offsets below are computed from the counts
    // alone.
    if (static_cast<std::int32_t>(_measured.size()) != n || k != kNumFreqVgaIds || f < 1 ||
        _pathGain.size() != static_cast<std::size_t>(k) * _freqs.size()) {
        return Status::kMismatchedCalibConstantSize;
    }
    CalibBufferWriter out;
    out.Int32(_supportedVersion);
    out.Int32(n);
    out.Int32(k);
    out.Int32(f);
    // With N = 46, K = 2 and F = 10 the five arrays start at bytes 36, 220, 404, 412 and 492; the
    // order of the writes below must match these offsets.
    out.Int32(kHeaderBytes);
    out.Int32(kHeaderBytes + 4 * n);
    out.Int32(kHeaderBytes + 8 * n);
    out.Int32(kHeaderBytes + 8 * n + 4 * k);
    out.Int32(kHeaderBytes + 8 * n + 4 * k + 8 * f);
    out.Floats(_actualSettings);
    out.Floats(_measured);
    out.Int32s(_vgaIds);
    out.Doubles(_freqs);
    out.Floats(_pathGain);
    return out.Release(buffer, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus LFPathGainCalibConstant::FormatReadBuffer(unsigned char* buffer, std::int32_t length) {
    const CalibBufferReader in(buffer, length);
    std::int32_t version = 0, k = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _versionRead = version;
    if (version != 0 || !in.Int32At(8, k) || k != kNumFreqVgaIds) return Status::kInvalidCalibConstantFileFormat;
    // From here on a failure leaves the constant invalid, while a block refused above leaves the
    // earlier data and its valid flag in place.
    _valid = false;
    std::int32_t n = 0, f = 0, o[5] = {};
    std::vector<float> actual, measured, pathGain;
    std::vector<std::int32_t> ids;
    std::vector<double> freqs;
    bool ok = in.Int32At(4, n) && in.Int32At(12, f);
    for (int i = 0; i < 5 && ok; ++i) ok = in.Int32At(16 + 4 * i, o[i]);
    // The relative table needs the 0 dB entry; the path gain at least one frequency.
    ok = ok && n > kZeroDbEntry && f >= 1 && in.Floats(o[0], n, actual) && in.Floats(o[1], n, measured) &&
         in.Int32s(o[2], k, ids) && in.Doubles(o[3], f, freqs) &&
         in.Floats(o[4], static_cast<std::int64_t>(k) * f, pathGain);
    if (!ok) return Status::kInvalidCalibConstantFileFormat;
    // The arrays are replaced after every part has been read, so a damaged block cannot leave a
    // mix of old and new tables.
    _actualSettings.swap(actual);
    _measured.swap(measured);
    _vgaIds.swap(ids);
    _freqs.swap(freqs);
    _pathGain.swap(pathGain);
    // The relative table is not part of the block and has to be rebuilt from the new gains.
    CalcVgaGainTable();
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV100_API
