// The software spectrum measurement: settings and their checks, the plan of tuning steps, the
// device's stepped configuration and the per-record processing.

#include "measurements/SweptTraceMeasurement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/StatusCodes.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/IntVector.h"
#include "dspl/math/UnitConversion.h"
#include "gpmeas/analysis/SteppedPsd.h"
#include "measurements/MeasurementDevice.h"
#include "measurements/swept/IQSwept.h"

namespace OXV_API {

// One plan: what the thread reads while it sweeps.
struct SpectrumMeas::Plan {
    // Step list, point offsets and actual values, filled by SetupSteppedSpectrumSettings and left
    // unchanged while the thread sweeps.
    InternalSettings internal;
    UserSettings user;  // the settings the plan was made from (trace choice, detectors, unit)
    // Set up together with `internal` by one planning call: Apply passes it step indexes of that
    // plan, so the two must be replaced together.
    std::unique_ptr<DSPL::SteppedSpectrum> engine;
    // Private to the measurement thread during a sweep. Apply copies it to `_traces` after the
    // last step, so GetTrace keeps returning the previous sweep until then.
    std::array<DSPL::VecReal32, 3> work;  // the sweep in progress
    // Scratch that Apply1 fills once per record and Apply2 reads once for each enabled trace.
    DSPL::VecReal32 stepSpectrum;
    DSPL::VecReal32 stepPoints;
    std::uint64_t timestamp = 0;
    // The acquisition flags of the sweep's records so far, ORed together.
    std::uint16_t status = 0;
};

// ---- span table ----

void SpanSampleRateConversion::Initialize(double maxSpan, double maxSampleRate) {
    // Span and rate are halved together, so each entry keeps the ratio of the two maxima. With 40
    // MHz and 56 MS/s, entry 1 is 20 MHz at 28 MS/s and entry 2 is 10 MHz at 14 MS/s.
    for (int k = 0; k < kEntries; ++k) {
        _span[static_cast<std::size_t>(k)] = maxSpan / std::ldexp(1.0, k);
        _rate[static_cast<std::size_t>(k)] = maxSampleRate / std::ldexp(1.0, k);
    }
}

void SpanSampleRateConversion::GetSpanSampleRate(double span, double& acqSpan, double& acqSampleRate) const {
    // The spans fall with the index, so the entry before the first one that is too small is the
    // narrowest that still covers `span`. With entries of 40, 20 and 10 MHz, 15 MHz stops at k = 2
    // and takes 20 MHz; exactly 20 MHz takes the 20 MHz entry too. A span above the table gets
    // entry 0, and the sweep then needs several steps; one that no entry falls below gets the last
    // entry.
    std::size_t index = kEntries - 1;
    for (std::size_t k = 1; k < kEntries; ++k) {
        if (_span[k] < span) {
            index = k - 1;
            break;
        }
    }
    acqSpan = _span[index];
    acqSampleRate = _rate[index];
}

// ---- construction and settings ----

SpectrumMeas::SpectrumMeas() : _queryEngine(std::make_unique<DSPL::SteppedSpectrum>()) {}

// Defined here because destroying the owned Plan needs its complete type, which only this file
// has.
SpectrumMeas::~SpectrumMeas() = default;

// The device is kept as a plain pointer and must outlive its use here. `userCenterFreq` is called
// anew at each query, so a centre the caller changes later is seen without another Bind.
void SpectrumMeas::Bind(MeasurementDevice* device, std::function<double()> userCenterFreq) {
    _device = device;
    _userCenterFreq = std::move(userCenterFreq);
}

void SpectrumMeas::Initialize(const Limits& limits) {
    _limits = limits;
    _conversion.Initialize(limits.maxAcqSpan, limits.maxIQSampleRate);
    // Takes `_userMutex` itself and preserves the enabled flag, so the flag is cleared afterwards
    // under a separate lock.
    SetDefault();
    {
        std::lock_guard user(_userMutex);
        _user.enabled = false;
    }
    // With no plan left, Setup must build one before it configures the device; the `changed` flag
    // that SetDefault has just set makes it do so.
    _active.reset();
    _deviceStepping = false;
    _currentStep = 0;
    _completed = false;
    std::lock_guard lock(_traceMutex);
    // Until a first sweep completes, GetTrace returns zeros at the default trace length.
    for (auto& trace : _traces) trace.assign(static_cast<std::size_t>(UserSettings{}.traceLength), 0.0f);
    _traceTimestamp = 0;
    _traceStatus = 0;
}

void SpectrumMeas::Enable(bool on) {
    {
        std::lock_guard lock(_userMutex);
        _user.enabled = on;
        // Set even when `on` equals the present state, so the next Run makes a new plan and first
        // waits for a trace under way to end.
        _user.changed = true;
    }
    // without the spectrum the device acquires at the caller's settings again
    if (!on && _device != nullptr) _device->EndTraceAcquisition();
}

// Resets the caller's settings but not whether the spectrum is enabled, nor the centre the last
// plan was made for. An active plan stays in place until the next Setup replaces it.
void SpectrumMeas::SetDefault() {
    std::lock_guard lock(_userMutex);
    const bool enabled = _user.enabled;
    const double lastCenter = _user.lastCenterFreq;
    _user = UserSettings{};
    _user.enabled = enabled;
    _user.lastCenterFreq = lastCenter;
    _user.changed = true;
}

// Without a bound source the centre is 0 Hz, and ValidateFreqRange then refuses any positive span.
double SpectrumMeas::GetCurrentUserCenterFreq() const { return _userCenterFreq ? _userCenterFreq() : 0.0; }

// The start may not lie below 0 Hz, while the stop may pass the highest centre by half the table's
// maximum span. With a highest centre of 6.2 GHz and 40 MHz, the stop may reach 6.22 GHz
// inclusive.
bool SpectrumMeas::ValidateFreqRange(double centre, double span) const {
    if (centre - span / 2.0 < 0.0) return false;
    return centre + span / 2.0 <= _limits.maxCenterFreq + _conversion.GetMaxSpan() / 2.0;
}

ReturnStatus SpectrumMeas::SetSettings(const Spectrum_Settings& s) {
    // NaN would pass both comparisons, hence the separate finite test. All checks come before the
    // first store, so a refused call leaves the earlier settings whole.
    const auto outside = [](double v, double lo, double hi) { return !std::isfinite(v) || v < lo || v > hi; };
    if (outside(s.span, _limits.minSpan, _limits.maxSpan)) return Status::kParameterError;
    if (outside(s.rbw, _limits.minRBW, _limits.maxRBW)) return Status::kParameterError;
    if (s.enableVBW && outside(s.vbw, _limits.minVBW, _limits.maxVBW)) return Status::kParameterError;
    if (s.window < 0 || s.window > 5 || s.verticalUnit < 0 || s.verticalUnit > 4) return Status::kParameterError;
    // An odd count puts a point exactly on the centre: of 801 points, number 400 counted from 0.
    if (s.traceLength < _limits.minTraceLength || s.traceLength > _limits.maxTraceLength || s.traceLength % 2 == 0)
        return Status::kTraceLengthError;
    if (s.rbw > std::min(_conversion.GetMaxSpan(), s.span)) return Status::kSpanLessThanRbw;
    // Judged against the centre at this moment. The centre can move afterwards without a call
    // here, so planning repeats the check.
    if (!ValidateFreqRange(GetCurrentUserCenterFreq(), s.span)) return Status::kFreqOutOfRange;
    // Taken only now, so the centre callback, which asks the device, runs without this lock.
    std::lock_guard lock(_userMutex);
    _user.span = s.span;
    _user.rbw = s.rbw;
    _user.vbwEnabled = s.enableVBW;
    // a disabled VBW keeps the stored one: it is what the caller gets back
    if (s.enableVBW || (std::isfinite(s.vbw) && s.vbw >= _limits.minVBW && s.vbw <= _limits.maxVBW)) _user.vbw = s.vbw;
    _user.traceLength = s.traceLength;
    _user.window = s.window;
    _user.verticalUnit = s.verticalUnit;
    _user.changed = true;
    return Status::kOk;
}

// Plans the settings afresh instead of reading the active plan, so the actual values match the
// settings and centre in force now, even beside a sweep of an older plan.
ReturnStatus SpectrumMeas::GetSettings(Spectrum_Settings* s) {
    if (s == nullptr) return Status::kParameterError;
    try {
        UserSettings user;
        {
            // A copy, so that `_userMutex` is not held during the planning.
            std::lock_guard lock(_userMutex);
            user = _user;
        }
        InternalSettings internal;
        CalcAcqSettings(user.span, internal.acqSpan, internal.acqSampleRate);
        ReturnStatus status = Status::kOk;
        {
            // Callers share this one query engine; a sweep uses the engine of its own plan and
            // needs no such lock.
            std::lock_guard query(_queryMutex);
            status = SetupSteppedSpectrumSettings(true, GetCurrentUserCenterFreq(), user, internal, *_queryEngine);
        }
        // The caller's own settings are still returned below, together with the failure status.
        if (status != Status::kOk) internal = InternalSettings{};  // no result: the derived fields are 0
        s->span = user.span;
        s->rbw = user.rbw;
        s->enableVBW = user.vbwEnabled;
        s->vbw = user.vbw;
        s->traceLength = user.traceLength;
        s->window = user.window;
        s->verticalUnit = user.verticalUnit;
        s->actualStartFreq = internal.actualStartFreq;
        s->actualStopFreq = internal.actualStopFreq;
        s->actualFreqStepSize = internal.actualFreqStep;
        s->actualRBW = internal.actualRBW;
        s->actualVBW = internal.actualVBW;
        s->actualNumIQSamples = internal.actualNumIQSamples;
        return status;
    } catch (...) {
        return Status::kFailed;
    }
}

ReturnStatus SpectrumMeas::SetTraceType(SpectrumTraces trace, bool enabled, SpectrumDetectors detector) {
    if (trace < 0 || trace > 2 || detector < 0 || detector > 3) return Status::kParameterError;
    std::lock_guard lock(_userMutex);
    _user.traces[static_cast<std::size_t>(trace)] = TraceSetting{enabled, detector};
    // The plan holds its own copy of the trace choice, so a sweep under way keeps the old one and
    // the next Run plans again.
    _user.changed = true;
    return Status::kOk;
}

ReturnStatus SpectrumMeas::GetTraceType(SpectrumTraces trace, bool* enabled, SpectrumDetectors* detector) const {
    if (enabled == nullptr || detector == nullptr || trace < 0 || trace > 2) return Status::kParameterError;
    std::lock_guard lock(_userMutex);
    *enabled = _user.traces[static_cast<std::size_t>(trace)].enabled;
    *detector = _user.traces[static_cast<std::size_t>(trace)].detector;
    return Status::kOk;
}

ReturnStatus SpectrumMeas::GetLimits(Spectrum_Limits* limits) const {
    if (limits == nullptr) return Status::kParameterError;
    limits->maxSpan = _limits.maxSpan;
    limits->minSpan = _limits.minSpan;
    limits->maxRBW = _limits.maxRBW;
    limits->minRBW = _limits.minRBW;
    limits->maxVBW = _limits.maxVBW;
    limits->minVBW = _limits.minVBW;
    limits->maxTraceLength = _limits.maxTraceLength;
    limits->minTraceLength = _limits.minTraceLength;
    return Status::kOk;
}

ReturnStatus SpectrumMeas::GetTrace(SpectrumTraces trace, int maxPoints, float* buffer, int* outPoints) {
    if (maxPoints <= 0 || buffer == nullptr || outPoints == nullptr || trace < 0 || trace > 2)
        return Status::kParameterError;
    std::lock_guard lock(_traceMutex);
    const std::vector<float>& source = _traces[static_cast<std::size_t>(trace)];
    // A buffer smaller than the trace gets its first points only; `outPoints` tells how many were
    // written.
    const std::size_t count = std::min(static_cast<std::size_t>(maxPoints), source.size());
    if (count > 0) std::memcpy(buffer, source.data(), count * sizeof(float));
    *outPoints = static_cast<int>(count);
    return Status::kOk;
}

ReturnStatus SpectrumMeas::GetTraceInfo(Spectrum_TraceInfo* info) {
    if (info == nullptr) return Status::kParameterError;
    // The same lock covers the points, timestamp and flags when Apply publishes a sweep, so both
    // values read here belong to one sweep.
    std::lock_guard lock(_traceMutex);
    info->timestamp = _traceTimestamp;
    info->acqDataStatus = _traceStatus;
    return Status::kOk;
}

DSPL::WindowType SpectrumMeas::ConvertToDsplWindowType(int window) {
    // Indexed by the caller's window code, so the order is part of the interface. SetSettings
    // admits 0 to 5; another code falls back to the first entry.
    static constexpr DSPL::WindowType kWindows[] = {DSPL::WinKaiser, DSPL::WinMil6dB, DSPL::WinBlackmanHarris,
                                                    DSPL::WinRect,   DSPL::WinFlatTop, DSPL::WinHann};
    return window >= 0 && window <= 5 ? kWindows[window] : DSPL::WinKaiser;
}

DSPL::DetectorType SpectrumMeas::ConvertToDsplDetectorType(int detector) {
    static constexpr DSPL::DetectorType kDetectors[] = {DSPL::DetPlusPeak, DSPL::DetMinusPeak, DSPL::DetRMS,
                                                        DSPL::DetSample};
    return detector >= 0 && detector <= 3 ? kDetectors[detector] : DSPL::DetPlusPeak;
}

const SpectrumMeas::InternalSettings& SpectrumMeas::ActivePlanForTesting() const {
    // Static, so the returned reference stays valid without a plan. A reference into an active
    // plan lasts only until Adopt or Initialize replaces it.
    static const InternalSettings kNone;
    return _active ? _active->internal : kNone;
}

int SpectrumMeas::GetNumTuningSteps() const { return _active ? _active->internal.numTuningSteps : 0; }

// ---- the plan ----

ReturnStatus SpectrumMeas::SetupSteppedSpectrumSettings(bool query, double centre, const UserSettings& user,
                                                        InternalSettings& internal,
                                                        DSPL::SteppedSpectrum& engine) const {
    // Zero tells the engine that no VBW is wanted, and keeps a stored but disabled value out of
    // the checks.
    const double vbw = user.vbwEnabled ? user.vbw : 0.0;
    if (!std::isfinite(user.span) || !std::isfinite(user.rbw) || !std::isfinite(vbw) || !std::isfinite(centre) ||
        !(user.span > 0.0) || !(user.rbw > 0.0) || vbw < 0.0 || user.traceLength < 3 || user.traceLength % 2 == 0)
        return Status::kParameterError;
    if (!ValidateFreqRange(centre, user.span)) return Status::kFreqOutOfRange;
    // the engine asserts these: limits from a device that gives no usable table end here
    if (!(internal.acqSpan > 0.0) || !(internal.acqSampleRate > internal.acqSpan) || !(_limits.maxRBW > 0.0))
        return Status::kFailed;

    DSPL::VecReal64 freqs, spans;
    DSPL::VecInt32 samples, traces;
    double rbwActual = 0.0, vbwActual = 0.0;
    double rbw = user.rbw;
    const DSPL::WindowType window = ConvertToDsplWindowType(user.window);
    // The engine may give a wider RBW than requested. If it exceeds the limit, the request shrinks
    // by the same ratio and planning repeats: with a 10 MHz limit, a 10 MHz request that yields
    // 12.5 MHz is retried at 8 MHz. The round limit ends a search that does not settle.
    for (int round = 0;; ++round) {
        engine.Init(freqs, spans, samples, traces, rbwActual, vbwActual, user.span, centre, rbw, window,
                    user.traceLength, internal.acqSpan, internal.acqSampleRate, 0, DSPL::DetPlusPeak, query, vbw, 0,
                    false);
        // Sweeps are computed in dBm, the unit from which ConvertUnit starts.
        if (!query) engine.m_powerUnit = DSPL::PowerUnit_dBm;
        if (!(rbwActual > _limits.maxRBW)) break;
        if (round == kMaxRbwReductions || !std::isfinite(rbwActual)) return Status::kFailed;
        rbw /= rbwActual / _limits.maxRBW;
    }
    const int steps = freqs.GetSize();
    // The code below reads entry 0 and indexes all four lists by step, so they must have equal
    // lengths and at least one entry.
    if (steps < 1 || spans.GetSize() != steps || samples.GetSize() != steps || traces.GetSize() != steps)
        return Status::kFailed;
    internal.centerFreq = centre;
    internal.actualStartFreq = centre - 0.5 * user.span;
    internal.actualStopFreq = centre + 0.5 * user.span;
    // N points span N - 1 intervals: 40 MHz over 801 points gives 50 kHz. The length check above
    // keeps the divisor above zero.
    internal.actualFreqStep = user.span / (user.traceLength - 1);
    internal.actualRBW = rbwActual;
    internal.actualVBW = vbwActual;
    // The first step's count; SetSweptConfig gives the device this one record length for the whole
    // list.
    internal.actualNumIQSamples = samples[0];
    internal.numTuningSteps = steps;
    internal.steps.resize(static_cast<std::size_t>(steps));
    internal.startIndex.resize(static_cast<std::size_t>(steps), 0);
    // Each step's offset is the sum of the point counts before it: counts of 267, 267 and 267 give
    // 0, 267 and 534.
    int start = 0;
    for (int i = 0; i < steps; ++i) {
        internal.steps[static_cast<std::size_t>(i)] = TuningStepStruct{freqs[i], spans[i], samples[i]};
        internal.startIndex[static_cast<std::size_t>(i)] = start;
        start += traces[i];
    }
    return Status::kOk;
}

ReturnStatus SpectrumMeas::SetSweptConfig(bool enable, const InternalSettings& internal) {
    if (_device == nullptr) return Status::kNotConnected;
    if (!enable) {
        _deviceStepping = false;
        return _device->SweptIQSetConfig(false, nullptr);
    }
    // `info` only points into these vectors, so they are filled completely before data() is taken
    // and must live until SweptIQSetConfig returns.
    std::vector<double> freqs, bandwidths;
    for (const TuningStepStruct& step : internal.steps) {
        freqs.push_back(step.centerFreq);
        bandwidths.push_back(step.iqBandwidth);
    }
    sAutoSteppingInfo info;
    info.newList = true;
    info.count = static_cast<std::uint32_t>(freqs.size());
    info.frequencies = freqs.data();
    info.bandwidths = bandwidths.data();
    // the steps' bandwidth and record length are the trace's, never the caller's
    ReturnStatus status =
        _device->SetTraceAcquisition(internal.centerFreq, internal.acqSpan, internal.actualNumIQSamples, nullptr);
    if (status == Status::kOk) status = _device->SweptIQSetConfig(true, &info);
    // Records that the device holds a list of ours. Reset and a later one-step plan drop the list
    // only when this is set.
    _deviceStepping = status == Status::kOk;
    return status;
}

ReturnStatus SpectrumMeas::Adopt(std::unique_ptr<Plan> plan) {
    // Frees the previous plan and its engine. Apply works through a reference to the active plan,
    // so this may run only while the measurement thread is idle.
    _active = std::move(plan);
    return Status::kOk;
}

// Every sweep of several steps starts from a fresh stepped configuration at its first step
// (the device may hold results of an earlier sweep or stand mid-list after a stop); a plan of
// one step drops a stepped configuration an earlier plan left, so the device acquires plain
// IQ blocks again.
ReturnStatus SpectrumMeas::StopForFirstAcquisition() {
    if (!_active || _device == nullptr) return Status::kFailed;
    if (_active->internal.numTuningSteps > 1) {
        ReturnStatus status = SetSweptConfig(true, _active->internal);
        if (status != Status::kOk) return status;
        SweptIQMode mode = 0;
        status = _device->SweptIQGetSweepMode(mode);
        // Measure stops the transfer itself only for a one-step trace, so a stepped one has to be
        // stopped here, before the thread's first Run.
        if (status == Status::kOk && mode == 0) status = _device->Stop();
        return status;
    }
    return _deviceStepping ? SetSweptConfig(false, _active->internal) : Status::kOk;
}

bool SpectrumMeas::PlanChanged() const {
    // Must stay the same test as in Setup, since Run uses it to decide whether to wait for the
    // trace under way. It reads `_user` without the lock, so call it only from the serialised
    // callers' side.
    return _user.changed || GetCurrentUserCenterFreq() != _user.lastCenterFreq;
}

ReturnStatus SpectrumMeas::Setup() {
    try {
        const double centre = GetCurrentUserCenterFreq();
        std::unique_ptr<Plan> plan;
        if (_user.changed || centre != _user.lastCenterFreq) {
            // Built apart from the active plan and adopted only once planning succeeds.
            plan = std::make_unique<Plan>();
            plan->engine = std::make_unique<DSPL::SteppedSpectrum>();
            plan->user = _user;
            CalcAcqSettings(_user.span, plan->internal.acqSpan, plan->internal.acqSampleRate);
            const ReturnStatus status =
                SetupSteppedSpectrumSettings(false, centre, _user, plan->internal, *plan->engine);
            // A refused plan leaves the centre and the change pending: the old plan was made for
            // other settings and must not run in its place.
            if (status != Status::kOk) return status;
            std::lock_guard lock(_userMutex);
            _user.lastCenterFreq = centre;
            _user.changed = false;
        }
        if (plan) Adopt(std::move(plan));
        // Runs even when the plan is unchanged, because each sweep needs the device back at its
        // first step. If it fails, the plan stays and the next Setup tries the device again.
        return StopForFirstAcquisition();
    } catch (...) {
        return Status::kFailed;
    }
}

ReturnStatus SpectrumMeas::Reset() {
    // The plan itself is kept, so a Run with unchanged settings sends the same list again without
    // planning.
    if (_deviceStepping && _active) SetSweptConfig(false, _active->internal);
    return Status::kOk;
}

void SpectrumMeas::ClearResults() {
    if (!_active) return;
    // Sized from the plan's copy of the settings, not from `_user`, which a caller may change
    // during the sweep.
    for (DSPL::VecReal32& trace : _active->work) trace.Resize(_active->user.traceLength);
}

ReturnStatus SpectrumMeas::SetupForFirstAcqusition() {
    if (!_active) return Status::kFailed;
    ClearResults();
    // Apply matches records to steps by this index alone, so each sweep has to begin at 0.
    _currentStep = 0;
    _completed = false;
    return Status::kOk;
}

void SpectrumMeas::SetupForNextAcqusition() {
    const int steps = _active ? _active->internal.numTuningSteps : 0;
    // Wraps after the last step: with 3 steps the index runs 0, 1, 2, 0.
    _currentStep = _currentStep + 1 < steps ? _currentStep + 1 : 0;
}

MeasurementAcqSettings SpectrumMeas::GetAcqSettings() {
    MeasurementAcqSettings a;
    if (!_active || _active->internal.steps.empty()) return a;
    if (_currentStep < 0 || _currentStep >= static_cast<int>(_active->internal.steps.size())) _currentStep = 0;
    const TuningStepStruct& step = _active->internal.steps[static_cast<std::size_t>(_currentStep)];
    a.centerFreq = step.centerFreq;
    a.iqBandwidth = step.iqBandwidth;
    // Measure chooses its path by this count: up to 1 it sets the trace acquisition itself, above
    // that it relies on the list SetSweptConfig installed.
    a.numAcqs = _active->internal.numTuningSteps;
    a.acqSpan = _active->internal.acqSpan;
    a.acqSampleRate = _active->internal.acqSampleRate;
    a.recordLength = step.recordLength;
    return a;
}

namespace {
// Converts in place from dBm; unit 0 leaves the points as they are.
void ConvertUnit(DSPL::VecReal32& points, int unit) {
    switch (unit) {
        case 1: DSPL::UnitConversion::dBm2Watt(points, points); break;
        case 2: DSPL::UnitConversion::dBm2Volt(points, points); break;
        case 3:
            DSPL::UnitConversion::dBm2uA(points, points);
            // Scales microamperes to amperes: 2500 becomes 0.0025.
            for (DSPL::Int32 i = 0; i < points.GetSize(); ++i) points[i] = static_cast<float>(points[i] / 1e6);
            break;
        case 4: DSPL::UnitConversion::dBm2dBmV(points, points); break;
        default: break;
    }
}
}  // namespace

ReturnStatus SpectrumMeas::Apply(IQHeader header, DSPL::VecCplx32& record) {
    try {
        if (!_active) return Status::kFailed;
        Plan& plan = *_active;
        // The record carries no step number that is checked here, so records must arrive in the
        // order of the step list.
        const int step = _currentStep;
        if (step < 0 || step >= plan.internal.numTuningSteps) return Status::kFailed;
        // the engine needs exactly the planned samples: a short record is not a spectrum
        if (record.GetSize() != plan.internal.steps[static_cast<std::size_t>(step)].recordLength)
            return Status::kDataNotReady;
        // The trace takes the time of its first record, and flags of an earlier sweep are dropped.
        if (step == 0) {
            plan.timestamp = header.timestamp;
            plan.status = 0;
        }
        // A flag raised in any step marks the whole trace: 0x1 in one step and 0x4 in another give
        // 0x5.
        plan.status = static_cast<std::uint16_t>(plan.status | header.acqFlags);
        // The costly part common to all traces runs once per record; each trace's own detector is
        // applied in Apply2.
        plan.engine->Apply1(plan.stepSpectrum, record, step, DSPL::DetPlusPeak);
        const int start = plan.internal.startIndex[static_cast<std::size_t>(step)];
        for (std::size_t t = 0; t < 3; ++t) {
            if (!plan.user.traces[t].enabled) continue;
            plan.engine->Apply2(plan.stepPoints, plan.stepSpectrum, step,
                                ConvertToDsplDetectorType(plan.user.traces[t].detector));
            ConvertUnit(plan.stepPoints, plan.user.verticalUnit);
            DSPL::VecReal32& trace = plan.work[t];
            // Clipped so that the copy cannot run past the trace: at offset 534 of 801 points, a
            // step that delivers 300 writes 267.
            const int count = std::min(plan.stepPoints.GetSize(), trace.GetSize() - start);
            if (count > 0) std::memcpy(trace.GetPtr(start), plan.stepPoints.GetPtr(0), sizeof(float) * count);
        }
        if (step == plan.internal.numTuningSteps - 1) {
            // Points, timestamp and flags change under one lock, so a reader never meets a
            // half-published sweep.
            std::lock_guard lock(_traceMutex);
            for (std::size_t t = 0; t < 3; ++t) {
                const DSPL::VecReal32& work = plan.work[t];
                _traces[t].assign(work.GetSize() > 0 ? work.GetPtr(0) : nullptr,
                                  work.GetSize() > 0 ? work.GetPtr(0) + work.GetSize() : nullptr);
            }
            _traceTimestamp = plan.timestamp;
            _traceStatus = plan.status;
            // Set after the traces are stored: Measure reports completion only once this is set,
            // so a caller woken by it finds the new sweep in GetTrace.
            _completed = true;
        }
        return Status::kOk;
    } catch (...) {
        // Any exception becomes a status, which Measure returns and which ends the trace as
        // failed.
        return Status::kFailed;
    }
}

}  // namespace OXV_API
