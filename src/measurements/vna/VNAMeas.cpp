/*
 * Runs one-port calibrations and continuous sweeps on a worker thread and passes their results to
 * host callbacks. InitCalibData or InitMeas prepares the data and signal path, then RunCalibration
 * or RunMeasurement starts the worker; a new start first joins the old one. Control calls take
 * _controlMutex, while the worker never does and watches _stop instead, so a stopper may join it
 * with the mutex held. During a measurement each raw coefficient is checked against its frequency,
 * corrected, stored and sent in batches, and every finished sweep ends with the distance-to-fault
 * result and the completion callback.
 */
#include "measurements/vna/VNAMeas.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "base/HostCallback.h"
#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"
#include "dspl/infra/DSPLException.h"
#include "measurements/vna/VNACalibration.h"

namespace OXV_API {

namespace {

// Divided by the IF bandwidth, this gives the number of ADC samples per frequency.
constexpr double kAdcSampleRate = 112e6;
constexpr double kAcquisitionParameter = 40e6;
constexpr double kFullCalStep = 2.5e6;
// The number of points gathered before a delivery while the sweep is still far from its end.
constexpr int kBatch = 5;

// The VNA measurement whose worker runs on this thread (null elsewhere).
thread_local const VNAMeas* t_worker = nullptr;

double NaN() { return std::numeric_limits<double>::quiet_NaN(); }

}  // namespace

VNAMeas::VNAMeas() = default;

VNAMeas::~VNAMeas() {
    Exit();
    // Calibrations live as long as the device object; a holder (a worker, a caller) keeps its
    // own share until it lets go.
    VNACalibrationControl::clear();
}

// Also serves to replace a port: the worker uses _port without a lock, so it has to be joined
// before the old port is destroyed by the assignment. Both calibration objects are then given the
// new pointer.
void VNAMeas::Initialize(std::unique_ptr<VnaDevicePort> port) {
    std::lock_guard lock(_controlMutex);
    (void)StopAndJoin();
    _port = std::move(port);
    _measCalData.Initialize(_port.get());
    _calInProgress.Initialize(_port.get());
}

// Tells whether the caller is inside a callback of this object's worker. Such a call must not join
// the worker, which would be itself, nor wait for _controlMutex, whose holder may be joining the
// worker at that moment.
bool VNAMeas::OnWorker() const { return t_worker == this; }

void VNAMeas::Exit() {
    // Set before the mutex is taken, so that a holder waiting for the worker, such as
    // WaitForCalibrationEnd, gets released. StopAndJoin sets it again under the mutex, because a
    // start in between may have cleared it.
    _stop = true;
    if (OnWorker()) return;
    std::lock_guard lock(_controlMutex);
    (void)StopAndJoin();
}

// The caller holds _controlMutex. On success no worker is left, so its data may be changed freely;
// _stop stays true until the next start clears it.
ReturnStatus VNAMeas::StopAndJoin() {
    _stop = true;
    if (OnWorker()) return Status::kFailed;
    if (!_worker.joinable()) return Status::kOk;
    // The worker finishes the frequency in progress; an acquisition that delivers nothing more
    // would keep it waiting for good, so it is cancelled once the grace time has passed.
    const auto deadline = std::chrono::steady_clock::now() + _stopGrace;
    // Polls instead of joining at once, because a join has no time limit and would leave no chance
    // to cancel a stuck acquisition.
    while (_workerBusy && std::chrono::steady_clock::now() < deadline) {
        wait::Sleep(std::chrono::milliseconds(1));
    }
    if (_workerBusy && _port) (void)_port->VNACancelAcquisitions();
    wait::Join(_worker);
    return Status::kOk;
}

// ---- callbacks ----

ReturnStatus VNAMeas::RegisterCalibrationStatusCallback(CalibrationStatusCallback cb) {
    // The worker loads the pointer anew for each delivery, so a callback registered or cleared
    // during a run counts from the next delivery on. The same holds for the other four.
    _calStatusCb = cb;
    return Status::kOk;
}
ReturnStatus VNAMeas::RegisterCalibrationCompleteCallback(CalibrationCompleteCallback cb) {
    _calCompleteCb = cb;
    return Status::kOk;
}
ReturnStatus VNAMeas::RegisterMeasurementFrequencyCallback(MeasurementFrequencyCallback cb) {
    _freqCb = cb;
    return Status::kOk;
}
ReturnStatus VNAMeas::RegisterMeasurementDistanceCallback(MeasurementDistanceCallback cb) {
    _distCb = cb;
    return Status::kOk;
}
ReturnStatus VNAMeas::RegisterMeasurementCompleteCallback(MeasurementCompleteCallback cb) {
    _completeCb = cb;
    return Status::kOk;
}

// ---- queries ----

double VNAMeas::GetMinFreqStepSize() const { return _port ? _port->GetTgLoTuningResolution() : 0.0; }
double VNAMeas::GetVnaFreqResolution() const { return GetMinFreqStepSize(); }

ReturnStatus VNAMeas::GetCalibFreqs(DSPL::VecReal64& frequencies) {
    if (OnWorker()) return Status::kFailed;
    std::lock_guard lock(_controlMutex);
    return _calInProgress.GetCalibFreqs(frequencies);
}

ReturnStatus VNAMeas::GetNumAdcSamples(int& samples) {
    if (OnWorker()) return Status::kFailed;
    std::lock_guard lock(_controlMutex);
    return _calInProgress.GetNumAdcSamples(samples);
}

bool VNAMeas::ValidFactoryCal(VNASrcPowerLevel level) const {
    if (!_port) return false;
    bool valid = false;
    // A query that fails counts as no valid calibration, whatever it left in the flag.
    return _port->FactoryCalIsValid(level, valid) == Status::kOk && valid;
}

bool VNAMeas::GetFactoryCalDateTime(VNASrcPowerLevel level, long& when) const {
    // Cleared first, so a false return comes with 0 and not with the caller's old value.
    when = 0;
    if (!ValidFactoryCal(level)) return false;
    when = static_cast<long>(_port->FactoryCalDateTime());
    return true;
}

bool VNAMeas::IsCalTemperatureOutOfRange(double temperature) const {
    // Without a correction there is no reference temperature to drift from.
    if (_calUsed == VNA_MSMT_CAL_NONE) return false;
    double calTemperature = 0.0;
    _measCalData.GetCalTemperature(calTemperature);
    // A comparison with NaN is false, so an unreadable temperature needs its own test to be
    // reported as out of range.
    return std::fabs(temperature - calTemperature) > kCalDeltaTempLimitC || std::isnan(temperature);
}

// ---- distance-to-fault set-up ----

namespace {

bool PositiveFinite(double x) { return std::isfinite(x) && x > 0.0; }

// Hands out the wanted one of the k proposed DTF settings (the widest span when there is none)
// and makes it the process-wide set-up; the caller holds the set-up's mutex.
void ApplyDtfChoice(const VNADistanceToFaultSetup::possibleSettings& settings, int k, VNA_DTFResolution wanted,
                    double centre, double vf, bool byCoverDistance, VNA_DTFResolution* chosen, double* first,
                    double* resolution, double* cover, double* start, double* stop, int* points, int* modes) {
    using S = VNADistanceToFaultSetup;
    if (k > 0) {
        // Limits the wish to what was proposed: a wanted value of 2 with k = 2 becomes index 1,
        // which is reported as VNA_DTF_NORMAL. The caller learns of the change through chosen.
        const int index = std::clamp(static_cast<int>(wanted), 0, k - 1);
        const auto& m = settings.mode[index];
        *chosen = index == 1 ? VNA_DTF_NORMAL : index == 2 ? VNA_DTF_HIGH : VNA_DTF_FAST;
        *first = 2.5;
        *resolution = m.resolution;
        *cover = m.coverDistance;
        *points = m.points;
        *start = centre - m.span / 2.0;
        *stop = centre + m.span / 2.0;
        *modes = k;
        // The process-wide set-up must follow the setting handed out, or later distance
        // calculations would use another span.
        S::UpdateDtfUserFreqSpan(m.span);
    } else {
        *chosen = VNA_DTF_HIGH;
        *first = *resolution = *cover = 0.0;
        // With no proposal the limits of the whole frequency range are returned, and zero points
        // and modes show the caller that nothing fitted.
        S::GetFreqRange(*start, *stop);
        *points = *modes = 0;
        S::UpdateDtfUserFreqSpan(2.6e9);
    }
    S::UpdateDtfDistance(vf);
    S::SetDTFSetupTypeByCoverDistance(byCoverDistance);
}

}  // namespace

ReturnStatus VNAMeas::DTFSetup_GetResultsByDistanceReq(double distance, double centre, double vf, double bandwidth,
                                                       VNA_DTFResolution wanted, VNA_DTFResolution* chosen,
                                                       double* first, double* resolution, double* cover,
                                                       double* start, double* stop, int* points, int* modes) const {
    // Checked before anything else, because ApplyDtfChoice writes through each pointer without a
    // test.
    if (!chosen || !first || !resolution || !cover || !start || !stop || !points || !modes) {
        return Status::kParameterError;
    }
    if (!PositiveFinite(distance) || !PositiveFinite(vf) || !PositiveFinite(bandwidth)) return Status::kParameterError;
    if (!_port) return Status::kNotSupported;
    const double step = GetMinFreqStepSize();
    if (!PositiveFinite(step)) return Status::kFailed;
    using S = VNADistanceToFaultSetup;
    // The step size, the proposals and the chosen span live in shared static state, so the lock is
    // held from the first setter to the end of ApplyDtfChoice; otherwise two devices could mix
    // their values.
    std::lock_guard lock(S::Mutex());
    // Must precede the computation, which takes the step from the shared set-up and not as an
    // argument.
    S::SetFreqtepSize(step);
    double v = 0.0;
    S::CalculateCableVelocity(vf, v);
    S::possibleSettings settings;
    const int k = S::ComputeDtfSettingsByDist(settings, v, bandwidth, distance);
    ApplyDtfChoice(settings, k, wanted, centre, vf, true, chosen, first, resolution, cover, start, stop, points,
                   modes);
    return Status::kOk;
}

ReturnStatus VNAMeas::DTFSetup_GetResultsByBandwidthLimit(double distance, double centre, double vf, double bandwidth,
                                                          VNA_DTFResolution wanted, VNA_DTFResolution* chosen,
                                                          double* first, double* resolution, double* cover,
                                                          double* start, double* stop, int* points,
                                                          int* modes) const {
    if (!chosen || !first || !resolution || !cover || !start || !stop || !points || !modes) {
        return Status::kParameterError;
    }
    if (!PositiveFinite(distance) || !PositiveFinite(vf) || !PositiveFinite(bandwidth)) return Status::kParameterError;
    if (!_port) return Status::kNotSupported;
    const double r = GetVnaFreqResolution();
    if (!PositiveFinite(r)) return Status::kFailed;
    using S = VNADistanceToFaultSetup;
    std::lock_guard lock(S::Mutex());
    double v = 0.0;
    S::CalculateCableVelocity(vf, v);
    // One step covers at most 1500 m.
    S::SetFreqtepSize(r * std::trunc((std::max(r, v / 1500.0) + r / 2.0) / r));
    S::possibleSettings settings;
    const int k = S::ComputeDtfSettingsByFreq(settings, v, bandwidth);
    ApplyDtfChoice(settings, k, wanted, centre, vf, false, chosen, first, resolution, cover, start, stop, points,
                   modes);
    return Status::kOk;
}

ReturnStatus VNAMeas::DTFSetup_GetMinMaxValuesReq(double* minDist, double* maxDist, double* minSpan, double* maxSpan,
                                                  double* minCentre, double* maxCentre) const {
    if (!minDist || !maxDist || !minSpan || !maxSpan || !minCentre || !maxCentre) return Status::kParameterError;
    using S = VNADistanceToFaultSetup;
    // One lock for the three queries, so the ranges belong to the same state of the set-up.
    std::lock_guard lock(S::Mutex());
    S::GetDistanceRange(*minDist, *maxDist);
    S::GetBandwidthRange(*minSpan, *maxSpan);
    S::GetFreqRange(*minCentre, *maxCentre);
    return Status::kOk;
}

ReturnStatus VNAMeas::DTFSetup_SetMinMaxDistValues(double min, double max) const {
    // Equal limits are accepted for the distance; the bandwidth setter below demands a real
    // interval.
    if (!std::isfinite(min) || !std::isfinite(max) || min < 0.0 || max < min) return Status::kParameterError;
    return VNADistanceToFaultSetup::SetDistanceRange(min, max);
}

ReturnStatus VNAMeas::DTFSetup_SetMinMaxBandwidthValues(double fmin, double fmax) const {
    if (!std::isfinite(fmin) || !std::isfinite(fmax) || fmin < 0.0 || fmax <= fmin) return Status::kParameterError;
    return VNADistanceToFaultSetup::SetBandwidthRange(fmin, fmax);
}

// ---- frequency lists ----

ReturnStatus VNAMeas::GetFullCalFrequencies(DSPL::VecReal64& out) {
    if (!_port) return Status::kNotSupported;
    double fmin = 0.0, fmax = 0.0;
    const ReturnStatus status = _port->VNAGetMinMaxFreq(fmin, fmax);
    if (status != Status::kOk) return status;
    // Written as a negation so that NaN limits fail as well; the difference must be finite before
    // it is converted to an integer.
    if (!(fmax >= fmin) || !std::isfinite(fmax - fmin)) return Status::kFailed;
    // Both ends count, hence the + 1. A range of 10 MHz gives 5 points; 11 MHz also gives 5, and
    // the last then lies 1 MHz below fmax.
    const int n = static_cast<int>(std::floor((fmax - fmin) / kFullCalStep)) + 1;
    out.Resize(n);
    for (int i = 0; i < n; ++i) out[i] = fmin + kFullCalStep * i;
    return Status::kOk;
}

// Rewrites the caller's list in place as an even grid between its first and last entry; the inner
// values requested are not used. The result may be shorter, never longer, than the request, so
// callers must read numFreqs again.
ReturnStatus VNAMeas::RoundFrequencyListToVnaFreqResolution(VNASweepAcqInfo& request) {
    if (!_port) return Status::kNotSupported;
    const std::uint32_t n = request.numFreqs;
    if (request.freqs == nullptr || n < 2) return Status::kParameterError;
    double fmin = 0.0, fmax = 0.0;
    const ReturnStatus status = _port->VNAGetMinMaxFreq(fmin, fmax);
    if (status != Status::kOk) return status;
    const double r = GetVnaFreqResolution();
    if (!PositiveFinite(r)) return Status::kFailed;
    double* f = request.freqs;
    double first = f[0], last = f[n - 1];
    if (first == last) {
        // A zero-width request is widened by one resolution step towards the side with more room,
        // as a sweep needs two distinct ends.
        if (first - fmin > fmax - last) {
            first -= r;
        } else {
            last += r;
        }
    }
    // Rounds outwards so that the requested range stays covered: with r = 10, 103 to 147 becomes
    // 100 to 150. The device limits take precedence over the grid.
    const double start = std::max(fmin, r * std::floor(first / r));
    const double stop = std::min(fmax, r * std::ceil(last / r));
    if (!(stop > start)) return Status::kParameterError;
    if (n == 2) {
        f[0] = start;
        f[1] = stop;
        return Status::kOk;
    }
    const double step = (stop - start) / (n - 1);
    std::uint32_t written = 0;
    f[written++] = start;
    for (std::uint32_t i = 1; i + 1 < n; ++i) {
        const double v = _port->RoundTgFreqForVNA(start + i * step);
        // A point less than one step from the end would nearly repeat it, and the exact stop is
        // appended below anyway.
        if (std::fabs(v - stop) < r) break;
        // Rounding can map neighbouring points to one value. Keeping strictly rising values
        // removes those duplicates, and written can never overtake the number of entries the
        // caller provided.
        if (v != f[written - 1] && v > f[written - 1]) f[written++] = v;
    }
    f[written++] = stop;
    request.numFreqs = written;
    return Status::kOk;
}

// Trims an ascending list to the device's range from both ends, in place. Unlike the rounding
// above it leaves the surviving values as they are.
ReturnStatus VNAMeas::AdjustFrequencyListForHWFreqLimit(VNASweepAcqInfo& request) {
    if (OnWorker()) return Status::kFailed;
    if (!_port) return Status::kNotSupported;
    if (request.freqs == nullptr || request.numFreqs == 0) return Status::kParameterError;
    double fmin = 0.0, fmax = 0.0;
    const ReturnStatus status = _port->VNAGetMinMaxFreq(fmin, fmax);
    if (status != Status::kOk) return status;
    const std::uint32_t n = request.numFreqs;
    double* f = request.freqs;
    std::uint32_t begin = 0, end = n;
    while (begin < end && f[begin] < fmin) ++begin;
    while (end > begin && f[end - 1] > fmax) --end;
    const std::uint32_t left = end - begin;
    // A sweep needs two points, so a list that shrank below that is refilled: with nothing left it
    // becomes the full range. With one value v left it becomes v to fmax, or fmin to v when v is
    // fmax itself.
    if (n >= 2 && left < 2) {
        if (left == 0) {
            f[0] = fmin;
            f[1] = fmax;
        } else {
            const double v = f[begin];
            if (fmax > v) {
                f[0] = v;
                f[1] = fmax;
            } else {
                f[0] = fmin;
                f[1] = v;
            }
        }
        request.numFreqs = 2;
        return Status::kOk;
    }
    // Moves the kept part to the front. The destination lies before the source, which std::copy
    // permits for overlapping ranges.
    if (begin > 0) std::copy(f + begin, f + end, f);
    request.numFreqs = left;
    return Status::kOk;
}

// ---- signal path and configuration ----

ReturnStatus VNAMeas::GetHwConfiguration(const VNASweepAcqInfo& request, VNA_OnePortCal_HwConfig& config) {
    if (!PositiveFinite(request.ifBandwidth)) return Status::kParameterError;
    // A bandwidth of 10 kHz gives 112e6 / 10e3 = 11200 samples. Above 112 MHz the quotient
    // truncates to 0 and is refused below, as is a count too large for 32 bits.
    const double samples = std::trunc(kAdcSampleRate / request.ifBandwidth);
    if (!(samples >= 1.0) || samples > std::numeric_limits<std::int32_t>::max()) return Status::kParameterError;
    VNASrcPowerLevelHwSettings s;
    const ReturnStatus status =
        _port->GetVNAHwSourcePowerLevelSettings(static_cast<VNASrcPowerLevel>(request.srcPowerLevel), s);
    if (status != Status::kOk) return status;
    config.acquisitionParameter = kAcquisitionParameter;
    config.ifSamplesPerFreq = static_cast<std::int32_t>(samples);
    config.referenceLevel = s.referenceLevel;
    config.tgOutputLevel = s.tgOutputLevel;
    config.autoAttenuation = s.autoAttenuation;
    config.rfAttenuation = s.rfAttenuation;
    config.preamp = s.preamp;
    return Status::kOk;
}

// ---- calibration ----

ReturnStatus VNAMeas::InitCalibData(std::uint64_t handle, unsigned standards, VNASweepAcqInfo& request,
                                    const VNA_OnePortCal_CalKitInfo& kit) {
    if (OnWorker()) return Status::kFailed;
    std::lock_guard lock(_controlMutex);
    if (!_port) return Status::kNotSupported;
    if (standards < 1 || standards > 3 || request.freqs == nullptr || request.numFreqs < 2 ||
        (request.srcPowerLevel != 0 && request.srcPowerLevel != 1) || request.calType > VNA_USER_CAL_CUSTOM) {
        return Status::kParameterError;
    }
    // The worker must be gone before the calibration data is touched, because it reads
    // _calInProgress and writes into the registered calibration.
    ReturnStatus status = StopLocked();
    if (status != Status::kOk) return status;
    std::shared_ptr<cVNACalibration> cal = VNACalibrationControl::useCalibration(handle);
    if (!cal) return Status::kParameterError;
    // Changes the caller's list and count, so the custom branch below stores the rounded
    // frequencies.
    status = RoundFrequencyListToVnaFreqResolution(request);
    if (status != Status::kOk) return status;
    _userCalHandle = handle;
    cal->initialize(static_cast<VNAUserCalType>(request.calType), standards, _port.get());
    cal->header.sourcePowerLevel = request.srcPowerLevel;
    status = GetHwConfiguration(request, cal->data.hwConfig);
    if (status != Status::kOk) return status;
    status = _port->SetHwConfiguration(cal->data.hwConfig);
    if (status != Status::kOk) return status;
    // Kept for RunCalibration, which applies it again before each standard, since a measurement in
    // between may have set another path.
    _calHwConfig = cal->data.hwConfig;
    cal->data.kit = kit;
    // A custom calibration uses the caller's points. A full one ignores them and covers the
    // device's range on a fixed grid, so that it can serve different sweeps later.
    if (request.calType != VNA_USER_CAL_FULL) {
        cal->header.customFrequencyCount = static_cast<std::int32_t>(request.numFreqs);
        cal->data.raw.frequencies.Resize(static_cast<int>(request.numFreqs));
        for (std::uint32_t i = 0; i < request.numFreqs; ++i) cal->data.raw.frequencies[static_cast<int>(i)] = request.freqs[i];
    } else {
        status = GetFullCalFrequencies(cal->data.raw.frequencies);
        if (status != Status::kOk) return status;
    }
    cal->data.raw.standardIds.clear();
    // Ids are given out in enumeration order from 0, so a standard's value is also its row index.
    // RunCalibration relies on this when it compares the standard with the number of ids.
    for (unsigned j = 0; j < standards; ++j) cal->data.raw.standardIds.push_back(static_cast<VNA1P_STDID>(j));
    cal->data.raw.temperature = _port->ReadTemp();
    cal->data.raw.temperatureValid = true;
    // The worker fills this working copy; the registered calibration receives results when a
    // standard is complete.
    return _calInProgress.SetCalibInitData(cal->data);
}

ReturnStatus VNAMeas::RunCalibration(VNA1P_STDID standard) {
    if (OnWorker()) return Status::kFailed;
    std::lock_guard lock(_controlMutex);
    if (!_port) return Status::kNotSupported;
    if (standard < VNA1P_OPEN || standard > VNA1P_LOAD) return Status::kParameterError;
    // An empty list means that no calibration has been initialised.
    if (_calInProgress.Raw().frequencies.GetSize() < 1) return Status::kFailed;
    if (static_cast<std::size_t>(standard) >= _calInProgress.Raw().standardIds.size()) return Status::kParameterError;
    ReturnStatus status = StopAndJoin();
    if (status != Status::kOk) return status;
    // A failure to re-apply the configuration would calibrate the wrong path: reported.
    status = _port->SetHwConfiguration(_calHwConfig);
    if (status != Status::kOk) return status;
    _standard = standard;
    // Has to follow StopAndJoin, which leaves the flag set; otherwise the new worker would end at
    // once.
    _stop = false;
    _measurementWorker = false;
    // Set before the thread exists, so a stop that arrives at once sees a busy worker and applies
    // the grace time.
    _workerBusy = true;
    _worker = std::thread([this] { CalibrationThread(); });
    return Status::kOk;
}

// Measures one standard over all the calibration frequencies. Values gather in local vectors and
// reach _calInProgress in a single step at the end, so cancelling needs no undo.
void VNAMeas::CalibrationThread() {
    t_worker = this;
    DSPL::VecReal64 frequencies = _calInProgress.Raw().frequencies;
    const int n = frequencies.GetSize();
    int samples = 0;
    (void)_calInProgress.GetNumAdcSamples(samples);
    std::vector<double> re(static_cast<std::size_t>(n), 0.0), im(static_cast<std::size_t>(n), 0.0);
    // Collects the flags of the whole standard: once a point has gone wrong, each later status
    // callback shows it too.
    std::uint16_t running = 0;
    ReturnStatus started = _port->VNAStartAcquisitions(frequencies, samples);
    // Counts from 1 so that i / n is the finished share: point 50 of 200 reports 25 percent.
    for (int i = 1; i <= n && !_stop; ++i) {
        std::uint16_t flags = 0;
        double frequency = 0.0, actual = 0.0;
        DSPL::Cplx64 value;
        const ReturnStatus r = started == Status::kOk
                                   ? MeasureRefCoeff(flags, frequency, actual, value, frequencies[i - 1])
                                   : started;
        running |= flags;
        if (r != Status::kOk || frequency != frequencies[i - 1]) running |= kWrongResultFlag;
        re[static_cast<std::size_t>(i - 1)] = value.re;
        im[static_cast<std::size_t>(i - 1)] = value.im;
        if (auto cb = _calStatusCb.load()) CallHostCallback(cb, Status::kOk, running, static_cast<float>(100.0 * i / n));
    }
    (void)_port->VNACancelAcquisitions();
    // A cancelled standard keeps its earlier state: a partial row would pass for a measured one.
    if (!_stop) {
        _calInProgress.SetCalibData(_standard, n, re.data(), im.data(), _port->ReadTemp());
        // Looked up by handle after each standard, so the user's calibration grows as standards
        // are measured. If its handle was destroyed meanwhile, the lookup gives null and the copy
        // is skipped.
        if (std::shared_ptr<cVNACalibration> cal = VNACalibrationControl::useCalibration(_userCalHandle)) {
            _calInProgress.GetCalibInitData(cal->data);
        }
        // Called after the copy, so the host finds the new data in its calibration from within the
        // callback.
        if (auto cb = _calCompleteCb.load()) CallHostCallback(cb);
    }
    t_worker = nullptr;
    // The last access to the object by this thread, since StopAndJoin reads it as the sign that
    // the join will be short.
    _workerBusy = false;
}

// ---- measurement ----

ReturnStatus VNAMeas::StopLocked() {
    const ReturnStatus status = StopAndJoin();
    if (status != Status::kOk) return status;
    if (!_port) return Status::kOk;
    (void)_port->VNACancelAcquisitions();
    return _port->UnSelectVNAPath();
}

void VNAMeas::WaitForCalibrationEnd() {
    if (OnWorker()) return;
    std::lock_guard lock(_controlMutex);
    // A measurement worker is not waited for, because it sweeps until it is stopped and the join
    // might never return.
    if (_worker.joinable() && !_measurementWorker.load()) wait::Join(_worker);
}

ReturnStatus VNAMeas::StopMeasurement() {
    if (OnWorker()) {
        _stop = true;  // the worker ends once the callback returns
        return Status::kOk;
    }
    std::lock_guard lock(_controlMutex);
    if (!_port) {
        (void)StopAndJoin();
        return Status::kNotSupported;
    }
    (void)StopLocked();
    return Status::kOk;
}

// Chooses the calibration for the sweep: the user's when it covers the range at the same source
// power level, else the factory's when valid, else none. It reads the frequencies, power level and
// _calSource, so InitMeas must set these first.
ReturnStatus VNAMeas::DetermineMsmtCalibrationStatus(std::uint64_t handle, std::shared_ptr<cVNACalibration>& user) {
    _interpolated = false;
    if (_calSource == VNA_MSMT_CAL_USER) {
        user = VNACalibrationControl::useCalibration(handle);
        if (user && user->data.raw.frequencies.GetSize() > 0) {
            double first = 0.0, last = 0.0;
            user->GetFrequencyCalRange(first, last);
            // Points of 100 to 500 serve a sweep of 150 to 450, but not one of 50 to 450, which
            // would need values beyond the calibrated ends.
            if (first <= _firstFreq && last >= _lastFreq && user->header.sourcePowerLevel == _sourcePowerLevel) {
                _calUsed = VNA_MSMT_CAL_USER;
                DSPL::VecReal64 withEdges;
                const int n = _measFreqs.GetSize();
                // Compares with the list a calibration for exactly this sweep would hold, band
                // edges included. Inner points may differ by one resolution step, the two ends not
                // at all; any other difference marks the result as interpolated.
                bool same = _port->VNAOnePortInsertBandEdgeCalFreqs(n, _measFreqs.GetPtr(0), withEdges) == Status::kOk &&
                            withEdges.GetSize() == user->data.raw.frequencies.GetSize();
                const double r = GetVnaFreqResolution();
                for (int i = 0; same && i < withEdges.GetSize(); ++i) {
                    same = std::fabs(withEdges[i] - user->data.raw.frequencies[i]) <= r;
                }
                same = same && first == withEdges[0] && last == withEdges[withEdges.GetSize() - 1];
                _interpolated = !same;
                return Status::kOk;
            }
        }
        // Drops the share, so that a rejected calibration is not passed back to the caller.
        user.reset();
    }
    if (ValidFactoryCal(_sourcePowerLevel)) {
        _calSource = VNA_MSMT_CAL_FACTORY;
        _calUsed = VNA_MSMT_CAL_FACTORY;
    } else {
        _calSource = VNA_MSMT_CAL_NONE;
        _calUsed = VNA_MSMT_CAL_NONE;
    }
    return Status::kOk;
}

ReturnStatus VNAMeas::SetMeasCalibDataToFactoryCal(VNASrcPowerLevel level) {
    VNA_OnePortCal_Data data;
    DSPL::MatReal64 temperature;
    ReturnStatus status =
        _port->FactoryCalGetData(level, data.raw.frequencies, data.raw.real, data.raw.imaginary, temperature);
    if (status != Status::kOk) return status;
    // The first temperature element is read below and the rows become standards, so neither matrix
    // may be empty.
    if (temperature.GetRows() < 1 || temperature.GetCols() < 1 || data.raw.real.GetRows() < 1 ||
        data.raw.real.GetCols() < 1) {
        return Status::kParameterError;
    }
    status = _port->FactoryCalGetKit(data.kit);
    if (status != Status::kOk) return status;
    status = _port->FactoryCalGetHwConfig(data.hwConfig, level);
    if (status != Status::kOk) return status;
    data.raw.temperature = temperature[0][0];
    data.raw.temperatureValid = true;
    // Rows are taken as standards in enumeration order; rows past the third get no id.
    for (int i = 0; i < data.raw.real.GetRows() && i < 3; ++i) data.raw.standardIds.push_back(static_cast<VNA1P_STDID>(i));
    if (std::fabs(data.kit.shortOffsetZ0 - kNominalImpedance) > 1e-5) {
        std::swap(data.kit.shortOffsetZ0, data.kit.shortOffsetLoss);
    }
    return _measCalData.SetRawCalibData(data);
}

ReturnStatus VNAMeas::InitErrorTermsForMeasurement() {
    try {
        // Without a calibration the frequencies alone are set, and MeasureCorrectedRefCoeff skips
        // the correction.
        if (_calUsed != VNA_MSMT_CAL_NONE) {
            DSPL::MatReal64 bands;
            // The band table is optional here: if the port cannot supply it, Init receives an
            // empty matrix and the set-up goes on.
            if (_port->GetVNAFreqBandRange(bands) != Status::kOk) bands.Dealloc();
            DSPL::VecCplx64 open, shortRC;
            _measCalData.GetCalKitCorrectionRC(open, shortRC);
            const auto& raw = _measCalData.Raw();
            _correction.Init(raw.frequencies, raw.real, raw.imaginary, bands, open, shortRC);
        }
        _correction.SetMeasurementFrequencies(_measFreqs);
    } catch (const DSPL::DSPLException&) {
        return Status::kDsplError;
    }
    return Status::kOk;
}

// Prepares a sweep and fills in result, which also carries the caller's cable and window settings.
// The order matters: stop the worker, check, round the list, set the path, choose the calibration,
// compute the error terms. RunMeasurement can then be called repeatedly on this state.
ReturnStatus VNAMeas::InitMeas(VNAMsmtCtrlResultStatus& result, VNASweepAcqInfo& request, std::uint64_t handle) {
    if (OnWorker()) return Status::kFailed;
    std::lock_guard lock(_controlMutex);
    if (!_port) return Status::kNotSupported;
    // Stays false until the last step has succeeded, so RunMeasurement refuses to start on a
    // half-prepared state.
    _measInitialised = false;
    ReturnStatus status = StopLocked();
    if (status != Status::kOk) return status;
    if ((request.srcPowerLevel != 0 && request.srcPowerLevel != 1) || request.numFreqs < 2 ||
        request.freqs == nullptr || !(result.cableLossDbPer100m >= 0.0) || !std::isfinite(result.cableLossDbPer100m) ||
        result.dtfWindow < 0 || result.dtfWindow > 3) {
        return Status::kParameterError;
    }
    double fmin = 0.0, fmax = 0.0;
    status = _port->VNAGetMinMaxFreq(fmin, fmax);
    if (status != Status::kOk) return status;
    if (request.freqs[0] < fmin || request.freqs[request.numFreqs - 1] > fmax) return Status::kParameterError;
    for (std::uint32_t i = 1; i < request.numFreqs; ++i) {
        // With the two ends checked against the device limits, a rising list proves that the
        // points between lie inside too. Equal neighbours are allowed, and the negated test also
        // rejects NaN.
        if (!(request.freqs[i] >= request.freqs[i - 1])) return Status::kParameterError;
    }
    status = RoundFrequencyListToVnaFreqResolution(request);
    if (status != Status::kOk) return status;
    _measCalData.ClearCalibData();
    _correction.Reset();

    // Taken after the rounding, which may have shortened the list; the buffers and the correction
    // are sized by this count.
    const int n = static_cast<int>(request.numFreqs);
    _sourcePowerLevel = static_cast<VNASrcPowerLevel>(request.srcPowerLevel);
    _ifBandwidth = request.ifBandwidth;
    _firstFreq = request.freqs[0];
    _lastFreq = request.freqs[n - 1];
    _measFreqs.Resize(n);
    for (int i = 0; i < n; ++i) _measFreqs[i] = request.freqs[i];
    for (auto* v : {&_actualFreqs, &_real, &_imag}) {
        v->Resize(n);
        v->SetZero();
    }
    _values.Resize(n);
    _values.SetZero();
    _dtfEnabled = true;
    _calSource = handle != 0 ? VNA_MSMT_CAL_USER : VNA_MSMT_CAL_FACTORY;
    _velocityFactor = result.velocityFactor;
    _cableLoss = result.cableLossDbPer100m;
    _dtfWindow = static_cast<VNADTFMsmtWindowType>(result.dtfWindow);

    status = GetHwConfiguration(request, _hwConfig);
    if (status != Status::kOk) return status;
    _ifSamples = _hwConfig.ifSamplesPerFreq;
    status = _port->SetHwConfiguration(_hwConfig);
    if (status != Status::kOk) return status;

    std::shared_ptr<cVNACalibration> user;
    DetermineMsmtCalibrationStatus(handle, user);
    if (_calUsed == VNA_MSMT_CAL_USER) {
        status = _measCalData.SetCal(*user);
    } else if (_calUsed == VNA_MSMT_CAL_FACTORY) {
        status = SetMeasCalibDataToFactoryCal(_sourcePowerLevel);
    }
    if (status != Status::kOk) return status;
    status = InitErrorTermsForMeasurement();
    if (status != Status::kOk) return status;

    result.calibrationUsed = _calUsed;
    result.interpolated = _interpolated;
    result.temperature = _lastTemperature = _port->ReadTemp();
    // Needs the chosen calibration to be loaded already, since its temperature is the reference.
    result.tempOutOfRange = IsCalTemperatureOutOfRange(result.temperature);
    result.firstFreq = _firstFreq;
    result.lastFreq = _lastFreq;
    _dtfDsp.Initialize(_velocityFactor, _cableLoss, _dtfWindow, n, _measFreqs);
    double resolution = 0.0;
    _dtfDsp.GetDistanceParameters(result.startDistance, result.maxDistance, resolution);
    _measInitialised = true;
    return Status::kOk;
}

ReturnStatus VNAMeas::RunMeasurement() {
    if (OnWorker()) return Status::kFailed;
    std::lock_guard lock(_controlMutex);
    if (!_port) return Status::kNotSupported;
    if (!_measInitialised) return Status::kFailed;
    ReturnStatus status = StopAndJoin();
    if (status != Status::kOk) return status;
    // Started here and not on the worker, so that a failure reaches the caller as the return value
    // and no thread is created.
    status = _port->VNAStartAcquisitions(_measFreqs, _ifSamples);
    if (status != Status::kOk) return status;
    _stop = false;
    _measurementWorker = true;
    _workerBusy = true;
    _worker = std::thread([this] { MeasurementThread(); });
    return status;
}

ReturnStatus VNAMeas::MeasureRefCoeff(std::uint16_t& flags, double& frequency, double& actual, DSPL::Cplx64& value,
                                      double wanted) {
    DSPL::Cplx64 ratio;
    const ReturnStatus status = _port->VNAComputeVnaResult(flags, frequency, actual, ratio);
    if (status != Status::kOk) return status;
    value = ratio;
    // The value is passed out even when it belongs to another frequency; the status and the
    // frequency tell the caller not to take it for the wanted one.
    return frequency == wanted ? Status::kOk : Status::kDataNotReady;
}

ReturnStatus VNAMeas::MeasureCorrectedRefCoeff(int index, std::uint16_t& flags, double& frequency, double& actual,
                                               DSPL::Cplx64& value) {
    flags = 0;
    if (index >= _measFreqs.GetSize()) return Status::kFailed;
    const ReturnStatus status = MeasureRefCoeff(flags, frequency, actual, value, _measFreqs[index]);
    // Error terms are picked by index, so they fit only when the result's frequency matched, which
    // status kOk guarantees.
    if (status == Status::kOk && _calUsed != VNA_MSMT_CAL_NONE) {
        DSPL::Cplx64 corrected;
        _correction.ApplyCorrection(corrected, index, value);
        value = corrected;
    }
    return status;
}

// Delivers the points from sent up to i and moves sent on. Far from the end it waits for at least
// kBatch points and an empty result queue, so callbacks do not hold up waiting results. With n =
// 12, index 4 can deliver five points; from index 6 on (11 - 6 = 5) whatever is pending goes out
// at once.
void VNAMeas::SendMeasurementResult(int& sent, int i, int n, std::uint16_t flags) {
    const int last = std::min(i, n - 1);
    const int count = last + 1 - sent;
    const bool moreFollow = n - 1 - i > kBatch;
    if (count <= 0) return;
    if (moreFollow) {
        if (count < kBatch) return;
        std::uint32_t queued = 0;
        if (_port->VNAGetNumResultsInQueue(queued) == Status::kOk && queued > 0) return;
    }
    if (auto cb = _freqCb.load()) {
        CallHostCallback(cb, Status::kOk, flags, static_cast<float>(100.0 * (last + 1) / n), static_cast<unsigned>(count),
           _actualFreqs.GetPtr(sent), _real.GetPtr(sent), _imag.GetPtr(sent));
    }
    // Advances even when no callback is registered, so one registered later does not receive a
    // backlog.
    sent += count;
}

// Repeats the sweep until it is stopped or the acquisition ends. Each index reads results until
// one reaches its frequency, and each stored point keeps its place, with NaN where no usable value
// came.
void VNAMeas::MeasurementThread() {
    t_worker = this;
    const int n = _measFreqs.GetSize();
    while (!_stop) {
        // Lower than any real frequency, so the first point of each sweep always fetches a result.
        double resultFreq = std::numeric_limits<double>::lowest();
        DSPL::Cplx64 value;
        double actual = -1.0;
        bool sweepError = false;
        int sent = 0;
        std::uint16_t flags = 0;
        bool acquisitionEnded = false;
        for (int i = 0; i < n && !_stop; ++i) {
            const double fi = _measFreqs[i];
            ReturnStatus r = Status::kOk;
            while (fi > resultFreq && !_stop) {
                r = MeasureCorrectedRefCoeff(i, flags, resultFreq, actual, value);
                // The source will deliver nothing more: the sweep is closed as faulty and the
                // worker ends after reporting it.
                if (r == Status::kSweptConsumerNotActive) {
                    acquisitionEnded = true;
                    break;
                }
                if (r != Status::kOk) break;
                if (fi != resultFreq) flags |= kWrongResultFlag;
                if (flags & kErrorFlags) {
                    value = DSPL::Cplx64(NaN(), NaN());
                    actual = fi;
                    sweepError = true;
                }
            }
            if (acquisitionEnded) {
                sweepError = true;
                break;
            }
            // For points 10, 20 and 30, a first result at 20 means that the one for 10 was missed:
            // index 0 takes this branch.
            if (resultFreq > fi) {
                // The result belongs to a later frequency: this one has none. It is stored as
                // not-a-number so that a delivery never hands out an earlier sweep's value.
                value = DSPL::Cplx64(NaN(), NaN());
                actual = fi;
                sweepError = true;
                _actualFreqs[i] = fi;
                _values[i] = value;
                _real[i] = _imag[i] = NaN();
                continue;
            }
            if (r != Status::kOk && !(flags & kErrorFlags)) flags |= kWrongResultFlag;
            // Value and flag are brought into line: a flagged point becomes NaN, and one that is
            // already NaN marks the sweep as faulty, so the transform in EndOfSweep is not fed
            // with it.
            if ((flags & kErrorFlags) || std::isnan(value.re) || std::isnan(value.im)) {
                value = DSPL::Cplx64(NaN(), NaN());
                actual = fi;
                sweepError = true;
            }
            _actualFreqs[i] = actual;
            _values[i] = value;
            _real[i] = value.re;
            _imag[i] = value.im;
            SendMeasurementResult(sent, i, n, flags);
        }
        // A sweep that was stopped midway gets no distance or completion callback.
        if (_stop) break;
        // Runs before the exit below, so the host is still told of a sweep cut short by the end of
        // the acquisition.
        EndOfSweep(sweepError);
        if (acquisitionEnded) break;
    }
    t_worker = nullptr;
    _workerBusy = false;
}

// Closes a sweep on the worker thread: takes the temperature, computes the distance response and
// calls the host. The distance callback comes before the completion callback.
void VNAMeas::EndOfSweep(bool sweepError) {
    const double temperature = _lastTemperature = _port->ReadTemp();
    const bool outOfRange = IsCalTemperatureOutOfRange(temperature);
    const int n = _measFreqs.GetSize();
    if (_dtfEnabled) {
        // These arrays start as zeros and are freed on return, so the host must copy what it wants
        // to keep during the callback.
        auto distances = std::make_unique<double[]>(static_cast<std::size_t>(n));
        auto values = std::make_unique<double[]>(static_cast<std::size_t>(n));
        auto third = std::make_unique<double[]>(static_cast<std::size_t>(n));
        DSPL::VecReal64 axis, magnitudes;
        if (sweepError) {
            // A faulty sweep still gets its distance axis, so the host can draw it, while the
            // values are NaN instead of a transform of incomplete data.
            _dtfDsp.ComputeDtfTimeAxis(axis, VNADistanceToFaultDSP::ComputeDeltaF(_actualFreqs[0], _actualFreqs[n - 1], n),
                                       n);
            for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = third[static_cast<std::size_t>(i)] = NaN();
        } else {
            (void)_dtfDsp.ComputeDTF(_actualFreqs, _measFreqs, _values, axis, magnitudes);
            // Bounded by both sizes, as the transform may return fewer than n magnitudes; the
            // remaining entries stay 0.
            for (int i = 0; i < n && i < magnitudes.GetSize(); ++i) values[static_cast<std::size_t>(i)] = magnitudes[i];
        }
        for (int i = 0; i < n && i < axis.GetSize(); ++i) distances[static_cast<std::size_t>(i)] = axis[i];
        if (auto cb = _distCb.load()) CallHostCallback(cb, Status::kOk, static_cast<unsigned>(n), distances.get(), values.get(), third.get());
    }
    // The argument is true while the temperature is within the calibration's limit. It says
    // nothing about errors in the sweep.
    if (auto cb = _completeCb.load()) CallHostCallback(cb, !outOfRange);
}

}  // namespace OXV_API
