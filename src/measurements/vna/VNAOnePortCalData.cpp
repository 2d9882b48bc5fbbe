/*
 * Holds one one-port calibration: hardware configuration, calibration kit, raw readings with one
 * matrix row per standard and one column per frequency, and a measured flag per row. A new
 * calibration starts with SetCalibInitData, which sizes and zeroes the matrices, and is then
 * filled one standard at a time by SetCalibData until IsValid answers true. A finished one is
 * loaded whole through SetCal or SetRawCalibData. All three loading paths recompute the kit's open
 * and short reflection coefficients, because these depend on both the kit and the frequency list.
 */
#include "measurements/vna/VNAOnePortCalData.h"

#include <algorithm>
#include <cmath>

#include "base/StatusCodes.h"
#include "measurements/vna/VNACalibration.h"

namespace OXV_API {

// Drops the readings and the flags, so IsValid turns false. The hardware configuration stays, and
// GetNumAdcSamples goes on answering from it.
void VNAOnePortCalData::ClearCalibData() {
    _raw.Clear();
    _measured.clear();
}

bool VNAOnePortCalData::IsValid() const {
    // all_of is true for an empty range, so without the empty test an object that holds no
    // calibration would count as valid.
    return !_measured.empty() && std::all_of(_measured.begin(), _measured.end(), [](bool b) { return b; });
}

ReturnStatus VNAOnePortCalData::GetNumAdcSamples(int& samples) const {
    // The output is written even when the answer is an error; a count of zero or less means no
    // usable configuration has been set.
    samples = _hwConfig.ifSamplesPerFreq;
    return samples > 0 ? Status::kOk : Status::kParameterError;
}

void VNAOnePortCalData::SetCalKitCorrection(const VNA_OnePortCal_CalKitInfo& kit, const DSPL::VecReal64& frequencies) {
    auto& m = _kitModel.m_calKitInfo;
    // The kit gives its values in scaled units and the model takes them unscaled: an offset delay
    // of 30 becomes 3e-11 s. Each higher polynomial coefficient has its own power of ten, so the
    // factors are not interchangeable.
    m.m_shortOffsetDelay = kit.shortOffsetDelay * 1e-12;
    m.m_shortOffsetZ0 = kit.shortOffsetZ0;
    m.m_shortOffsetLoss = kit.shortOffsetLoss;
    m.m_shortL0 = kit.shortL0 * 1e-12;
    m.m_shortL1 = kit.shortL1 * 1e-24;
    m.m_shortL2 = kit.shortL2 * 1e-33;
    m.m_shortL3 = kit.shortL3 * 1e-42;
    m.m_openOffsetDelay = kit.openOffsetDelay * 1e-12;
    m.m_openOffsetZ0 = kit.openOffsetZ0;
    m.m_openOffsetLoss = kit.openOffsetLoss;
    // The kit's openL0 to openL3 carry the open's capacitance coefficients despite their names,
    // hence the femto-based factors here against the pico-based ones of the short.
    m.m_openC0 = kit.openL0 * 1e-15;
    m.m_openC1 = kit.openL1 * 1e-27;
    m.m_openC2 = kit.openL2 * 1e-36;
    m.m_openC3 = kit.openL3 * 1e-45;
    // Must follow the assignments above, since the model computes from the kit values just stored
    // in it.
    _kitModel.ComputeOpenReflectionCoefficient(_openRC, frequencies);
    _kitModel.ComputeShortReflectionCoefficient(_shortRC, frequencies);
    _kitSet = true;
}

ReturnStatus VNAOnePortCalData::SetCalibData(VNA1P_STDID standard, int count, const double* real,
                                             const double* imaginary, double temperature) {
    // The standard's value is used directly as the row index, so it must lie inside the rows
    // allocated for this calibration. The count must match the stored frequency list, which can
    // differ in length from the list the caller first requested. A refused call changes nothing.
    if (real == nullptr || imaginary == nullptr || standard < 0 || standard > VNA1P_LOAD ||
        standard >= _raw.real.GetRows() || standard >= _raw.imaginary.GetRows() ||
        static_cast<std::size_t>(standard) >= _raw.standardIds.size() || count != _raw.frequencies.GetSize() ||
        count != _raw.real.GetCols() || count != _raw.imaginary.GetCols()) {
        return Status::kParameterError;
    }
    for (int i = 0; i < count; ++i) {
        _raw.real[standard][i] = real[i];
        _raw.imaginary[standard][i] = imaginary[i];
    }
    _raw.standardIds[static_cast<std::size_t>(standard)] = standard;
    // One temperature serves the whole calibration: each standard stored overwrites the one
    // before, so the last measured standard decides it.
    _raw.temperature = _lastMeasurementTemperature = temperature;
    _raw.temperatureValid = true;
    if (static_cast<std::size_t>(standard) < _measured.size()) _measured[static_cast<std::size_t>(standard)] = true;
    return Status::kOk;
}

ReturnStatus VNAOnePortCalData::GetCalibData(DSPL::VecReal64& frequencies, DSPL::MatReal64& real,
                                             DSPL::MatReal64& imaginary, double& temperature) const {
    frequencies = _raw.frequencies;
    CopyMatrix(real, _raw.real);
    CopyMatrix(imaginary, _raw.imaginary);
    temperature = _raw.temperature;
    return Status::kOk;
}

ReturnStatus VNAOnePortCalData::GetCalTemperature(double& temperature) const {
    temperature = _raw.temperature;
    return Status::kOk;
}

ReturnStatus VNAOnePortCalData::GetCalibFreqs(DSPL::VecReal64& frequencies) const {
    frequencies = _raw.frequencies;
    return Status::kOk;
}

ReturnStatus VNAOnePortCalData::GetCalKitCorrectionRC(DSPL::VecCplx64& open, DSPL::VecCplx64& shortRC) const {
    open = _openRC;
    shortRC = _shortRC;
    return Status::kOk;
}

ReturnStatus VNAOnePortCalData::SetCal(const cVNACalibration& calibration) {
    _hwConfig = calibration.data.hwConfig;
    _kit = calibration.data.kit;
    _raw = calibration.data.raw;
    _lastMeasurementTemperature = _raw.temperature;
    // A calibration loaded this way is taken as complete: every row is flagged as measured without
    // looking at the readings.
    _measured.assign(_raw.standardIds.size(), true);
    SetCalKitCorrection(_kit, _raw.frequencies);
    return Status::kOk;
}

// The measured flags are not part of the exported data; loading the result through SetRawCalibData
// flags every standard as measured.
void VNAOnePortCalData::GetCalibInitData(VNA_OnePortCal_Data& out) const {
    out.hwConfig = _hwConfig;
    out.kit = _kit;
    out.raw = _raw;
}

ReturnStatus VNAOnePortCalData::SetRawCalibData(const VNA_OnePortCal_Data& data) {
    _hwConfig = data.hwConfig;
    _kit = data.kit;
    _raw = data.raw;
    _measured.assign(_raw.standardIds.size(), true);
    SetCalKitCorrection(_kit, _raw.frequencies);
    return Status::kOk;
}

ReturnStatus VNAOnePortCalData::SetCalibInitData(const VNA_OnePortCal_Data& data) {
    if (_port == nullptr) return Status::kFailed;
    DSPL::VecReal64 frequencies;
    const int n = data.raw.frequencies.GetSize();
    // The port returns the list that is really used, and everything below is sized from it rather
    // than from the request. Members are assigned only after the checks pass, so a failure leaves
    // the earlier calibration intact.
    const ReturnStatus status =
        _port->VNAOnePortInsertBandEdgeCalFreqs(n, n > 0 ? data.raw.frequencies.GetPtr(0) : nullptr, frequencies);
    if (status != Status::kOk) return status;
    if (frequencies.GetSize() < 1 || data.raw.standardIds.empty() || data.raw.standardIds.size() > 3) {
        return Status::kParameterError;
    }
    _raw.frequencies = frequencies;
    _raw.standardIds = data.raw.standardIds;
    _raw.temperature = data.raw.temperature;
    _raw.temperatureValid = true;
    const int rows = static_cast<int>(_raw.standardIds.size());
    // Zero until a standard is measured.
    _raw.real.Resize(rows, frequencies.GetSize());
    _raw.real.SetZero();
    _raw.imaginary.Resize(rows, frequencies.GetSize());
    _raw.imaginary.SetZero();
    // Clears the flags of any earlier calibration, so IsValid stays false until SetCalibData has
    // stored every row.
    _measured.assign(_raw.standardIds.size(), false);
    _hwConfig = data.hwConfig;
    _kit = data.kit;
    SetCalKitCorrection(_kit, _raw.frequencies);
    return Status::kOk;
}

// Rounds a non-negative value up to a multiple of b, which must be positive: 7 and 5 give 5 * (11
// / 5) = 10, and 10 stays 10. The sum is formed in 64 bits so that it can't overflow before the
// division.
std::int32_t VNAOnePortCalData::RoundUp(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(b * ((static_cast<std::int64_t>(a) + b - 1) / b));
}

// Surrounds each frequency with up to three points on either side, 100 kHz apart on a 100 kHz
// grid: 1 GHz gets 999.7 to 1000.3 MHz if limits and neighbours leave room. The input must ascend
// for the output to ascend. The limits apply to the added points only; the given frequencies are
// always kept.
void VNAOnePortCalData::VNAOnePortGetCalPaddedFreqs(DSPL::VecReal64& out, const DSPL::VecReal64& frequencies,
                                                    double lower, double upper) {
    const int n = frequencies.GetSize();
    std::vector<double> written;
    // At most seven entries per frequency: itself and six added points.
    written.reserve(static_cast<std::size_t>(n) * 7);
    for (int i = 0; i < n; ++i) {
        const double f = frequencies[i];
        const double next = i + 1 < n ? frequencies[i + 1] : upper;
        if (!std::isfinite(f)) {
            written.push_back(f);  // no grid around a frequency that is not one
            continue;
        }
        // Whole hertz in 64 bits: frequencies beyond 2^31 Hz are ordinary here. The bound only
        // keeps the conversion defined; no instrument comes near it.
        constexpr double kBound = 1e15;
        const auto hz = static_cast<std::int64_t>(std::clamp(f, -kBound, kBound));
        constexpr std::int64_t kGrid = 100000;
        // Integer division rounds up to the next grid point; a frequency already on the grid keeps
        // its value.
        const double e = static_cast<double>(kGrid * ((hz + kGrid - 1) / kGrid));
        for (double d : {-0.3e6, -0.2e6, -0.1e6}) {
            const double last = written.empty() ? lower : written.back();
            // Strictly above the last point written, so neighbours share their padding without
            // duplicates: after 1000 MHz has written up to 1000.3, 1000.4 MHz adds nothing below
            // itself. A NaN as the last entry makes the comparison false, and the lower points are
            // left out.
            if (e + d > last) written.push_back(e + d);
        }
        written.push_back(f);
        for (double d : {0.1e6, 0.2e6, 0.3e6}) {
            // Stops short of the next given frequency, which writes itself in its own turn; after
            // the last one the upper limit takes that role and is itself excluded.
            if (e + d < next) written.push_back(e + d);
        }
    }
    out.Resize(static_cast<int>(written.size()));
    for (int i = 0; i < out.GetSize(); ++i) out[i] = written[static_cast<std::size_t>(i)];
}

}  // namespace OXV_API
