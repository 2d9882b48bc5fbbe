/*
 * Measures one complex ratio per frequency point from two records of the same tone. The controller
 * tunes, works out the tone frequency and record length, and starts the acquisition of sample
 * indices 0 and 1; a point it cannot acquire goes through the consumer with a status instead. The
 * processor checks the flags of both records, windows them, estimates a phasor in each and divides
 * record 1 by record 0. InitConsumer comes before the first point, since it seeds the generator
 * state that IsTgBandChanged compares against.
 */
#include "measurements/swept/VNASwept.h"

#include <algorithm>
#include <cmath>

#include "dspl/transforms/WindowFactory.h"
#include "gpmeas/vna/CWPhasorEstimator.h"
#include "interfaces/HardwareLock.h"

namespace OXV_API {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Status of one record's flags: overrange, oscillator unlock, continuity gap.
ReturnStatus RecordStatus(std::uint64_t flags) {
    // The order sets the priority: a record with both overrange and a continuity gap reports the
    // overrange.
    if (flags & FooterFlag::kAdcOverrange) return Status::kErrorADCOverrange;
    if (flags & (FooterFlag::kOscUnlock | FooterFlag::kLockFault1 | FooterFlag::kLockFault2)) {
        return Status::kErrorOscUnlock;
    }
    if (flags & FooterFlag::kDiscontinuity) return Status::kDataNotReady;
    return Status::kOk;
}

// Returns a copy, so the settings stay usable after the hardware lock is released. A null pointer
// yields value-initialised settings.
TgSettingsStruct TgSnapshot(cHW& hw) {
    const TgSettingsStruct* settings = hw.GetTgSettings();
    return settings != nullptr ? *settings : TgSettingsStruct{};
}

}  // namespace

// ---- processor ----

ReturnStatus VNASweptProcessor::ResetProcessor() {
    m_window.coefficients = DSPL::VecReal32();
    // Type 0 stands for no window; ProcessResult tests it before applying the coefficients.
    m_window.type = 0;
    return Status::kOk;
}

void VNASweptProcessor::UpdateWindow(std::int32_t type, DSPL::Int32 n) {
    // Coefficients are rebuilt only when the length or the type changes, so a sweep with equal
    // record lengths computes them once.
    if (m_window.coefficients.GetSize() == n && m_window.type == type) return;
    DSPL::WindowType shape;
    switch (type) {
        case 0:
            ResetProcessor();
            return;
        case 1:
            shape = DSPL::WinBlackmanHarris;
            break;
        case 2:
            shape = DSPL::WinHamming;
            break;
        case 3:
            shape = DSPL::WinHann;
            break;
        default:
            return;  // unknown types leave the window as it is
    }
    auto window = DSPL::WindowFactory::MakeWindow(shape);
    window->SetParameters(n);
    window->GetCoefficients(m_window.coefficients);
    m_window.type = type;
}

// Gives a point without a usable ratio its place on the frequency axis. A configuration of another
// type leaves the result untouched.
void VNASweptProcessor::DescribeFailedPoint(const SweptAcquisitionData& data, VNAResult& result) {
    const auto* measurement = dynamic_cast<const VNAMeasurementConfig*>(data.GetMeasConfig());
    if (measurement == nullptr) return;
    result.centerFrequency = measurement->m_centerFrequency;
    result.tgFrequency = measurement->m_tgFrequency;
}

ReturnStatus VNASweptProcessor::ProcessResult(const VNAControllerAcquisitionConfig& config,
                                              std::unique_ptr<SweptAcquisitionData>& data, VNAResult& result) {
    const auto* measurement = dynamic_cast<const VNAMeasurementConfig*>(data ? data->GetMeasConfig() : nullptr);
    if (measurement == nullptr) return Status::kFailed;
    result.centerFrequency = measurement->m_centerFrequency;
    result.tgFrequency = measurement->m_tgFrequency;

    // Record 0 is the reference, the denominator of the ratio; record 1 is the numerator.
    SweptSampleData* sets[2] = {data->FindSweptSampleData(0), data->FindSweptSampleData(1)};
    for (SweptSampleData* set : sets) {
        if (set == nullptr) return Status::kFailed;
        // Flags are merged before the status check, so a rejected record still shows its flags in
        // the result. Record 1 is not looked at when record 0 fails.
        result.flags = static_cast<std::uint16_t>(result.flags | set->flags);
        const ReturnStatus status = RecordStatus(set->flags);
        if (status != Status::kOk) return status;
    }
    const DSPL::Int32 n = std::min(sets[0]->sweptSampleData.GetSize(), sets[1]->sweptSampleData.GetSize());
    const double sampleRate = measurement->m_sampleRate;
    const double tone = measurement->m_toneFrequency;
    // The negated comparison also rejects a NaN sample rate.
    if (n <= 0 || !(sampleRate > 0.0)) return Status::kFailed;
    for (SweptSampleData* set : sets) {
        // The window and the estimator are both built for n samples, so the longer record is cut
        // to the shorter one.
        if (set->sweptSampleData.GetSize() > n) set->sweptSampleData.Truncate(0, n);
    }

    UpdateWindow(config.window, n);
    if (m_window.type != 0) {
        for (SweptSampleData* set : sets) m_window.Apply(set->sweptSampleData);
    }
    DSPL::CWPhasorEstimator estimator(n, tone, sampleRate);
    const DSPL::Cplx64 p0 = estimator.EstimatePhasor(sets[0]->sweptSampleData);
    const DSPL::Cplx64 p1 = estimator.EstimatePhasor(sets[1]->sweptSampleData);
    const double p0Power = p0.re * p0.re + p0.im * p0.im;
    // The power is the divisor below: the negated comparison catches zero and NaN, the second test
    // infinity.
    if (!(p0Power > 0.0) || !std::isfinite(p0Power)) {
        // no reference tone: there is no ratio to give
        result.ratio = DSPL::Cplx64(0.0, 0.0);
        return Status::kFailed;
    }
    const DSPL::Cplx64 conj0(p0.re, -p0.im);
    // Multiplying by the conjugate and dividing by the power is the complex division p1 / p0.
    const DSPL::Cplx64 r = (p1 * conj0) / p0Power;

    // Remove the phase the tone advanced between the starts of the two records. The signed
    // difference keeps the sign right whichever record started first.
    const auto dt = static_cast<std::int64_t>(sets[1]->startTimeStamp - sets[0]->startTimeStamp);
    // Only the fraction of a cycle matters, and dropping whole cycles keeps the angle small for
    // cos and sin. With tone / sampleRate = 0.25 and starts at 1000 and 997, dt is -3, cycles is
    // -0.75 and the phase is +1.5 pi.
    const double cycles = std::fmod(static_cast<double>(dt) * (tone / sampleRate), 1.0);
    const double phase = -2.0 * kPi * cycles;
    const DSPL::Cplx64 e(std::cos(phase), std::sin(phase));
    result.ratio = r * e;
    return Status::kOk;
}

// ---- controller ----

bool VNASweptController::IsTgBandChanged(bool& lastFlag, LoRfOutput& lastOutput, const TgSettingsStruct& settings) {
    // Tells whether the generator changed band since the previous call, and remembers the new
    // state, so it should be called once per acquired point. Entering or leaving mixed mode counts
    // as a change; while mixed mode stays on, a different RF output does not. Outside mixed mode
    // the outputs are compared.
    if (lastFlag) {
        lastFlag = settings.MixedMode;
        lastOutput = settings.RfOutput;
        return !settings.MixedMode;
    }
    if (settings.MixedMode) {
        lastFlag = true;
        lastOutput = settings.RfOutput;
        return true;
    }
    const bool changed = settings.RfOutput != lastOutput;
    lastFlag = false;
    lastOutput = settings.RfOutput;
    return changed;
}

ReturnStatus VNASweptController::InitConsumer() {
    SweptConsumer* consumer = Consumer();
    if (consumer == nullptr) return Status::kParameterError;
    TgSettingsStruct settings{};
    {
        // The lock covers only the snapshot and is released before the consumer is initialised.
        const auto hardware = HoldHardwareOf(DataManager());
        settings = TgSnapshot(DataManager().getHW());
    }
    // Seeding from the current state means the first point gets the band change delay only if the
    // generator really moves.
    _lastTgFlag = settings.MixedMode;
    _lastLoRfOutput = settings.RfOutput;
    return consumer->Init({0, 1});
}

ReturnStatus VNASweptController::PrepareForAcquisitionAtFrequencyImplementation(double frequency,
                                                                                const VNAControllerAcquisitionConfig&) {
    return DataManager().TuneInstrument(frequency);
}

ReturnStatus VNASweptController::InitControllerImplementation(const VNAControllerAcquisitionConfig&) {
    (void)DataManager().Run(0);  // a failed start shows as missing frames, answered by retries
    return Status::kOk;
}

ReturnStatus VNASweptController::AcquireDataAtFrequencyImplementation(std::uint32_t, double frequency, bool, bool,
                                                                      const VNAControllerAcquisitionConfig& config,
                                                                      std::uint16_t) {
    // the tuning read here and the step's acquisition are one sequence
    auto hardware = HoldHardwareOf(DataManager());
    // A caller may have retuned since the step was prepared: tune the step's frequency again
    // (nothing is sent when the centre is still the step's).
    const ReturnStatus tuned = DataManager().TuneInstrument(frequency);
    cHW& hw = DataManager().getHW();
    const FreqSettingsStruct* freqSettings = hw.GetFreqSettings();
    const double digitalIF = freqSettings != nullptr ? freqSettings->DigitalIFFreq : 0.0;
    double tgFrequency = 0.0;
    (void)hw.GetTgFreq(&tgFrequency);
    const TgSettingsStruct settings = TgSnapshot(hw);
    // The tone moves with the generator's tuning error: a digital IF of 10 MHz and an output 3 Hz
    // above the request give 10000003 Hz.
    const double tone = digitalIF + (settings.OutputFreq - settings.RequestedFreq);

    std::int64_t samples = config.adcSamplesPerPoint;
    double minIFBW = -1.0;
    if (hw.IsMinIFBWToAvoidIntergerBoundarySpur(settings.IBSpurOffset, minIFBW) && minIFBW > 0.0) {
        // The bandwidth asked for to avoid the spur replaces the configured sample count, whether
        // that makes the record longer or shorter. Adding 0.5 rounds to the nearest sample.
        samples = static_cast<std::int64_t>(kAdcSampleRate / minIFBW + 0.5);
    }

    auto makeConfig = [&](std::uint16_t sampleIndex, std::int64_t numSamples) {
        SweptAcquisitionConfig c;
        c.acquisitionId = static_cast<std::uint32_t>(CurrentAcquisitionId());
        c.measurementConfig = std::make_unique<VNAMeasurementConfig>(frequency, kAdcSampleRate, tone, tgFrequency);
        c.offset = kSettlingSamples;  // the 20 us of settling are skipped
        // The settling samples are part of numSamples, so they are taken off here. An unacquired
        // point passes 0, which the clamp keeps from going negative.
        c.NumSamplesFromOffset = static_cast<std::int32_t>(std::max<std::int64_t>(numSamples - kSettlingSamples, 0));
        c.preTriggerLength = 0;
        c.scale = 1.0 / 32767.0;
        c.sampleIndex = sampleIndex;
        c.triggerEnabled = false;
        return c;
    };

    // A point outside the record limits is not acquired; its result says why.
    std::int64_t numSamples = 0;
    std::uint32_t frames = 0;
    // Starts above the limit, so a sample count that fails the range check below is rejected
    // without a test of its own.
    double totalUs = kMaxAcquisitionTimeUs + 1.0;
    if (samples > 0 && samples < (std::int64_t{1} << 40)) {
        numSamples = ComputeNumSamplesFromMicroSeconds(ComputeMicroSecondsFromNumSamples(samples) + 20.0);
        frames = ComputeFramesNeeded(numSamples);
        // Allows one frame more than needed: three needed frames are timed as four.
        totalUs = std::trunc(ComputeMicroSecondsFromNumSamples(static_cast<std::int64_t>(frames) * kSamplesPerFrame +
                                                               kSamplesPerFrame));
    }
    if (tuned != Status::kOk || totalUs > kMaxAcquisitionTimeUs) {
        // A tuning failure takes precedence over a record that is too long.
        const ReturnStatus why = tuned != Status::kOk ? tuned : Status::kParameterError;
        std::vector<SweptAcquisitionConfig> unacquired;
        // Both sample indices are described even without samples; their measurement configurations
        // carry the frequencies that DescribeFailedPoint copies.
        unacquired.push_back(makeConfig(0, 0));
        unacquired.push_back(makeConfig(1, 0));
        // the delivery waits for the consumer to drain: not under the hardware lock
        if (hardware.owns_lock()) hardware.unlock();
        if (SweptConsumer* consumer = Consumer()) consumer->DeliverUnacquired(std::move(unacquired), why);
        return why;
    }

    std::vector<std::unique_ptr<SweptAcquisitionConfig>> configs;
    configs.push_back(std::make_unique<SweptAcquisitionConfig>(makeConfig(0, numSamples)));
    configs.push_back(std::make_unique<SweptAcquisitionConfig>(makeConfig(1, numSamples)));

    // Reached only by points that are acquired, so a rejected point leaves the remembered band
    // alone and the next acquired one still gets the extra settling delay.
    const bool bandChanged = IsTgBandChanged(_lastTgFlag, _lastLoRfOutput, settings);
    const std::uint32_t delay =
        config.initialAcquisitionDelay + (bandChanged ? static_cast<std::uint32_t>(kBandChangeDelayUs) : 0u);
    // The delay is capped before narrowing: 70000 becomes 65535 instead of wrapping to 4464. The
    // hardware lock is still held, so nobody can retune between the reads above and this start.
    return DataManager().AcquireVNAData(configs, static_cast<std::uint16_t>(std::min<std::uint32_t>(delay, 0xFFFF)),
                                        static_cast<std::uint16_t>(totalUs), static_cast<int>(frames));
}

}  // namespace OXV_API
