#include "device/ExternalCorrection.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "device/DataManager.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Vector.h"
#include "dspl/interp/CubicHermiteInterpolation.h"

bool ecDebugSpecial = false;

namespace OXV_API {

namespace {

DSPL::VecReal64 ToVec(const std::vector<double>& v) {
    DSPL::VecReal64 out(static_cast<DSPL::Int32>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) out[static_cast<DSPL::Int32>(i)] = v[i];
    return out;
}

// The stored form of one host table (n + 2 points, MHz), or nothing when the table cannot be
// interpolated. `table` is enabled with a positive count.
std::optional<ExternalCorrection::RFExternalCorrection> StoredTable(const ExternalCorrectionTableType& table,
                                                                    double minHz, double maxHz) {
    const auto n = static_cast<std::size_t>(table.count);
    ExternalCorrection::RFExternalCorrection entry;
    entry.freqMHz.resize(n + 2);
    entry.gainDb.resize(n + 2);
    for (std::size_t i = 0; i < n; ++i) {
        entry.freqMHz[i + 1] = table.frequencies[i];
        entry.gainDb[i + 1] = table.gains[i];
    }
    const double last = table.frequencies[n - 1];
    entry.freqMHz[0] = minHz;
    entry.gainDb[0] = table.gains[0];
    entry.freqMHz[n + 1] = maxHz > last ? maxHz : last + 1e6;
    entry.gainDb[n + 1] = table.gains[n - 1];
    for (double& f : entry.freqMHz) f *= 1e-6;

    // The host's points were checked (TableUsable); the stored form is checked again so that
    // the extension points, the bounds and the change of unit keep it usable too.
    double steepest = 0.0;
    for (std::size_t i = 0; i < n + 2; ++i) {
        if (!std::isfinite(entry.freqMHz[i]) || !std::isfinite(entry.gainDb[i])) return std::nullopt;
        if (i > 0 && !(entry.freqMHz[i] > entry.freqMHz[i - 1])) return std::nullopt;
        // Points closer than the gain change can be divided by make the interpolation's slopes
        // infinite, and every value read from the table a NaN.
        if (i > 0) {
            const double slope = (entry.gainDb[i] - entry.gainDb[i - 1]) / (entry.freqMHz[i] - entry.freqMHz[i - 1]);
            if (!std::isfinite(slope)) return std::nullopt;
            steepest = std::max(steepest, std::fabs(slope));
        }
    }
    // The cubic of each interval has a third-order coefficient of up to about 8 times the
    // steepest slope over the squared width (the interpolation's slopes are at most three
    // times the steepest gain change): where that is not finite, values read inside the
    // interval are not either.
    for (std::size_t i = 1; i < n + 2; ++i) {
        const double width = entry.freqMHz[i] - entry.freqMHz[i - 1];
        if (!std::isfinite(8.0 * steepest / width / width)) return std::nullopt;
    }
    entry.enabled = true;
    return entry;
}

}  // namespace

bool ExternalCorrection::TableUsable(const ExternalCorrectionTableType* table) {
    if (table == nullptr || !table->enable || table->count <= 0) return true;
    if (table->frequencies == nullptr || table->gains == nullptr) return false;
    for (std::int32_t i = 0; i < table->count; ++i) {
        const double f = table->frequencies[i];
        if (!std::isfinite(f) || !std::isfinite(table->gains[i]) || f < 0.0) return false;
        if (i > 0 && !(f > table->frequencies[i - 1])) return false;
    }
    return true;
}

ReturnStatus ExternalCorrectionBase::Get(double& valueDb, double freqHz) {
    DSPL::VecReal64 grid(1);
    grid[0] = freqHz;
    DSPL::VecReal64 values;
    const ReturnStatus status = Get(values, grid);
    if (status == Status::kOk && values.GetSize() == 1) valueDb = values[0];
    return status;
}

ExternalCorrection::ExternalCorrection(cDataManager* dataManager)
    : _dataManager(dataManager), _tables(std::make_shared<const Tables>()) {
    Init();
}

void ExternalCorrection::Init() {
    double maxHz = 7.5e9;
    if (_dataManager != nullptr && _dataManager->GetMaxCenterFreq(&maxHz) != Status::kOk) maxHz = 7.5e9;
    std::lock_guard lock(_mutex);
    _tables = std::make_shared<const Tables>();
    _minFreqHz = -1e6;
    _maxFreqHz = maxHz;
}

void ExternalCorrection::SetMinMaxFreqHz(double minHz, double maxHz) {
    std::lock_guard lock(_mutex);
    _minFreqHz = minHz;
    _maxFreqHz = maxHz;
}

ReturnStatus ExternalCorrection::Set(ExternalCorrectionTableType* table1, ExternalCorrectionTableType* table2,
                                     ExternalCorrectionTableType* table3) {
    double minHz = 0.0;
    double maxHz = 0.0;
    {
        std::lock_guard lock(_mutex);
        minHz = _minFreqHz;
        maxHz = _maxFreqHz;
    }
    auto tables = std::make_shared<Tables>();
    const ExternalCorrectionTableType* given[kTableCount] = {table1, table2, table3};
    for (int t = 0; t < kTableCount; ++t) {
        const ExternalCorrectionTableType* table = given[t];
        if (table == nullptr || !table->enable || table->count <= 0) continue;  // disabled
        if (!TableUsable(table)) return Status::kParameterError;  // the tables in force stay
        std::optional<RFExternalCorrection> entry = StoredTable(*table, minHz, maxHz);
        if (!entry) return Status::kParameterError;  // the tables in force stay
        (*tables)[static_cast<std::size_t>(t)] = std::move(*entry);
    }
    {
        std::lock_guard lock(_mutex);
        _tables = std::move(tables);
    }
    if (_dataManager != nullptr) {
        if (CalibrationBase* calibration = _dataManager->getCalibration()) {
            calibration->NotifyChannelCorrectionAboutExternalCorrection();
        }
    }
    return Status::kOk;
}

ReturnStatus ExternalCorrection::SetExternalGain(double dB) const {
    if (_dataManager == nullptr) return Status::kNotConnected;
    CalibrationBase* calibration = _dataManager->getCalibration();
    if (calibration == nullptr) return Status::kNotConnected;
    return calibration->SetChannelCorrectionExternalGain(dB);
}

std::shared_ptr<const ExternalCorrection::Tables> ExternalCorrection::Snapshot() const {
    std::lock_guard lock(_mutex);
    return _tables;
}

ExternalCorrection::RFExternalCorrection ExternalCorrection::Entry(int table) const {
    if (table < 0 || table >= kTableCount) return {};
    return (*Snapshot())[static_cast<std::size_t>(table)];
}

bool ExternalCorrection::CreateTwoSidedFreqMagTable(int table, std::vector<double>& freq,
                                                    std::vector<double>& gain) const {
    const RFExternalCorrection entry = Entry(table);
    if (!entry.enabled) return false;
    TwoSided(entry, freq, gain);
    return true;
}

void ExternalCorrection::TwoSided(const RFExternalCorrection& entry, std::vector<double>& freq,
                                  std::vector<double>& gain) {
    // Without the lower extension point: the mirror supplies what lies below 0 Hz.
    const std::vector<double> f(entry.freqMHz.begin() + 1, entry.freqMHz.end());
    const std::vector<double> g(entry.gainDb.begin() + 1, entry.gainDb.end());
    std::vector<double> mirrorF = f;
    std::vector<double> mirrorG = g;
    if (mirrorF.front() == 0.0) {  // 0 Hz once
        mirrorF.erase(mirrorF.begin());
        mirrorG.erase(mirrorG.begin());
    }
    freq.clear();
    gain.clear();
    for (auto it = mirrorF.rbegin(); it != mirrorF.rend(); ++it) freq.push_back(-*it);
    for (auto it = mirrorG.rbegin(); it != mirrorG.rend(); ++it) gain.push_back(*it);
    freq.insert(freq.end(), f.begin(), f.end());
    gain.insert(gain.end(), g.begin(), g.end());
}

ReturnStatus ExternalCorrection::Get(DSPL::VecReal64& out, const DSPL::VecReal64& freqHz) {
    const DSPL::Int32 count = freqHz.GetSize();
    if (count % 2 != 1) return Status::kParameterError;
    DSPL::VecReal64 f(count);
    for (DSPL::Int32 i = 0; i < count; ++i) {
        if (!std::isfinite(freqHz[i])) return Status::kParameterError;
        f[i] = freqHz[i] * 1e-6;
    }
    const std::shared_ptr<const Tables> tables = Snapshot();
    DSPL::VecReal64 sum(count);
    DSPL::CubicHermiteInterpolation interpolator;
    DSPL::VecReal64 values;
    std::vector<double> x;
    std::vector<double> y;
    try {
        for (const RFExternalCorrection& entry : *tables) {
            if (!entry.enabled) continue;
            if (f[0] >= 0.0) {
                x = entry.freqMHz;
                y = entry.gainDb;
                if (ecDebugSpecial) {
                    // Inside the table the extension points are left out (at least two
                    // points stay for the interpolation).
                    if (x.size() > 2 && f[0] >= x[1]) {
                        x.erase(x.begin());
                        y.erase(y.begin());
                    }
                    if (x.size() > 2 && f[count - 1] <= x[x.size() - 2]) {
                        x.pop_back();
                        y.pop_back();
                    }
                }
            } else {
                TwoSided(entry, x, y);
            }
            interpolator.Interpolate(values, ToVec(x), ToVec(y), f);
            for (DSPL::Int32 i = 0; i < count; ++i) sum[i] += values[i];
        }
    } catch (const DSPL::DSPLException&) {
        return Status::kDsplError;
    }
    out = std::move(sum);
    return Status::kOk;
}

ReturnStatus ExternalCorrection::Get(double& out, double freqHz) { return ExternalCorrectionBase::Get(out, freqHz); }

}  // namespace OXV_API
