/*
 * Turns fixed blocks of real 16-bit IF into 16-bit audio. AudioProcessor is the signal chain: mix
 * and decimate in one pass, an optional fine mix, further decimation, band limit, demodulation, DC
 * removal and an output filter. AudioProcessing runs that chain on its own thread: Prepare builds
 * the tables and starts the worker, Apply hands over one block, and GetOutputData drains the audio
 * queue. One mutex guards the input and first stage, a second the later stages and the queue, so a
 * new block can be loaded while the previous one is demodulated. Where both are needed, the
 * first-stage mutex is taken first.
 */
#include "acquisition/AudioProcessing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/LockDiscipline.h"
#include "dspl/infra/Assert.h"
#include "dspl/math/MathUtils.h"
#include "dspl/utils/DSPUtils.h"

namespace OXV_API {

namespace {

// A symmetric low-pass of `taps` coefficients with the given end and centre values and a DC
// gain of 1: a Hamming-windowed design whose cut-off puts its centre near `centre`, with the
// ends and the centre then set and the other taps scaled so that the sum is 1.
DSPL::VecReal32 DesignLowPass(int taps, double first, double centre) {
    DSPL::VecReal64 design;
    DSPL::DSPUtils::LowPass(design, centre / 2.0, taps);
    const int mid = taps / 2;
    double rest = 0.0;
    for (int i = 1; i < taps - 1; ++i) {
        if (i != mid) rest += design[i];
    }
    // With first = 0.1, centre = 0.4 and rest = 0.8 the scale is 0.5: the inner taps then sum to
    // 0.4, and 0.4 + 0.2 + 0.4 = 1. The tap count must be odd, as in every call here, for taps / 2
    // to be the true middle.
    const double scale = (1.0 - 2.0 * first - centre) / rest;
    DSPL::VecReal32 out(taps);
    for (int i = 0; i < taps; ++i) {
        double v = design[i] * scale;
        if (i == 0 || i == taps - 1) v = first;
        if (i == mid) v = centre;
        out[i] = static_cast<float>(v);
    }
    return out;
}

// One centre tap, so the filter just delays by a sample and scales by 0.99. It serves mode 3,
// whose demodulator reads phase steps, which a constant scale leaves alone.
DSPL::VecReal32 AllPass() {
    DSPL::VecReal32 out(3);
    out[0] = 0.0f;
    out[1] = 0.99f;
    out[2] = 0.0f;
    return out;
}

void CopyTaps(DSPL::VecReal32& dst, const DSPL::VecReal32& src) {
    dst.Resize(src.GetSize());
    for (int i = 0; i < src.GetSize(); ++i) dst[i] = src[i];
}

// The final stage's rate cutters: 8 MS/s to 320 kS/s passing +-140 kHz (wide FM), and
// 320 kS/s to 64 kS/s passing +-24 kHz.
const DSPL::VecReal32& FinalWideTaps() {
    static const DSPL::VecReal32 taps = [] {
        DSPL::VecReal32 t;
        // The cut-off is a fraction of the stage's input rate (0.0175 here), so the passband in Hz
        // holds for 8 MS/s and moves with any other rate.
        DSPL::DSPUtils::LowPass(t, 140e3f / 8e6f, 201);
        return t;
    }();
    return taps;
}
const DSPL::VecReal32& FinalNarrowTaps() {
    static const DSPL::VecReal32 taps = [] {
        DSPL::VecReal32 t;
        DSPL::DSPUtils::LowPass(t, 24e3f / 320e3f, 63);
        return t;
    }();
    return taps;
}

// Profiling timers of the audio code (the filter worker restarts the first one per block).
Timer gAudioProfileTimers[3];

}  // namespace

namespace AudioCoeffs {
// The length is tied to kStage1History + 1, which Setup asserts; it must also fit in the padded
// taps of the kernel.
const DSPL::VecReal32& Stage1Coeffs() {
    static const DSPL::VecReal32 taps = DesignLowPass(41, 0.000172858, 0.0579999);
    return taps;
}
const DSPL::VecReal32& BwLimFilter_8kHz() {
    static const DSPL::VecReal32 taps = DesignLowPass(121, 0.0009, 0.1409);
    return taps;
}
const DSPL::VecReal32& BwLimFilter_13kHz() {
    static const DSPL::VecReal32 taps = DesignLowPass(101, -0.0005, 0.2269);
    return taps;
}
const DSPL::VecReal32& BwLimFilter_75kHz() {
    static const DSPL::VecReal32 taps = DesignLowPass(81, 0.0009, 0.2565);
    return taps;
}
const DSPL::VecReal32& FIRAllPass() {
    static const DSPL::VecReal32 taps = AllPass();
    return taps;
}
const DSPL::VecReal32& OutputFilter_3kHz() {
    static const DSPL::VecReal32 taps = DesignLowPass(121, 0.0009, 0.1097);
    return taps;
}
const DSPL::VecReal32& OutputFilter_10kHz() {
    static const DSPL::VecReal32 taps = DesignLowPass(151, -0.0012, 0.0721);
    return taps;
}
}  // namespace AudioCoeffs

// ---- AudioProcessor ----

AudioProcessor::MixingFrequency AudioProcessor::_CalcClosestMixingFrequency(double f, double rate, int maxLength) {
    // Finds a mixing frequency near f whose table holds a whole number of periods, so that it can
    // be repeated without a phase jump. For f = 3 MHz, rate = 112 MHz and maxLength = 100, 2.68
    // periods round to 3 and the length becomes 112, giving exactly 3 MHz. As this shows, the
    // length can exceed maxLength; below half a period the count is held at 1 and the table grows
    // further.
    MixingFrequency out;
    const double r = std::fabs(f) / rate;
    // Written as a negated comparison so that NaN is turned away together with frequencies too
    // near zero. Callers test length > 0 before using a result.
    if (!(r >= 1e-15)) return out;
    const double periods = std::max(1.0, DSPL::MathUtils::Round(static_cast<double>(maxLength) * r));
    const double length = DSPL::MathUtils::Round(periods / r);
    if (!(length >= 1.0) || length > 2e9) return out;
    out.periods = static_cast<int>(periods);
    out.length = static_cast<int>(length);
    out.normalised = periods / length * (f < 0 ? -1.0 : 1.0);
    out.mixing = rate * out.normalised;
    return out;
}

AudioProcessor::AudioProcessor() {
    // The first two coefficients add up to zero, which cancels a constant. Frequency demodulation
    // turns a tuning error into just such a constant.
    _dcBlocker.SetTaps(1.0f, -1.0f, -0.9991f);
}

// Must run before Setup, which reads these values. The block has to be a multiple of the
// decimation so that no samples are left over between blocks: 448,000 / 14 = 32,000.
void AudioProcessor::SetParams(double frequency, double adcSampleRate, int inputBlock) {
    DSPL_ASSERT(inputBlock > 0 && inputBlock % kDecimation == 0);
    _frequency = frequency;
    _adcSampleRate = adcSampleRate;
    _decimatedRate = DSPL::MathUtils::Round(adcSampleRate / kDecimation);
    _inputBlock = inputBlock;
    _outputBlock = inputBlock / kDecimation;
}

void AudioProcessor::GetParams(double* decimatedRateNominal, double* decimatedRate, int* decimation,
                               int* outputBlock) const {
    if (decimatedRateNominal) *decimatedRateNominal = kNominalDecimatedRate;
    if (decimatedRate) *decimatedRate = _decimatedRate;
    if (decimation) *decimation = kDecimation;
    if (outputBlock) *outputBlock = _outputBlock;
}

// Rebuilds the mixing tables and the first stage on each call, but the channel filters only when
// the mode changes (each time for mode 5). The later stages are cleared only when those filters
// were replaced or the block size changed, so retuning within a mode keeps their memory.
bool AudioProcessor::Setup(AudioDemodMode mode) {
    _decimatorI.SetParams(AudioCoeffs::Stage1Coeffs(), kDecimation, 0);
    _decimatorQ.SetParams(AudioCoeffs::Stage1Coeffs(), kDecimation, 0);
    _SetupMixing();
    // the fused stage's taps g[k] = h[k] exp(+j w k), reversed so that tap j meets x[14 m + j]
    {
        const DSPL::VecReal32& h = AudioCoeffs::Stage1Coeffs();
        const int taps = h.GetSize();
        DSPL_ASSERT(taps == kStage1History + 1 && taps <= AudioKernels::kPaddedTaps);
        std::fill(std::begin(_stage1Re), std::end(_stage1Re), 0.0f);
        std::fill(std::begin(_stage1Im), std::end(_stage1Im), 0.0f);
        for (int k = 0; k < taps; ++k) {
            // The taps carry the opposite sign to the mixing table, as moving the mix behind the
            // filter requires. Tap k = 0 lands at index 40 and meets buffer sample 14 m + 40,
            // which is block sample 14 m behind the 40 history samples; ApplyMixDecimate therefore
            // turns output m by the table entry for block sample 14 m.
            const double angle = 2.0 * std::numbers::pi * _mix1Normalised * static_cast<double>(k);
            _stage1Re[taps - 1 - k] = static_cast<float>(h[k] * std::cos(angle));
            _stage1Im[taps - 1 - k] = static_cast<float>(h[k] * std::sin(angle));
        }
        // Layout: 40 history samples, the block, then slack for the padded taps. For a block of
        // 448,000 the last window starts at 447,986 and ends at index 448,033, inside the buffer.
        // The zeros make the first block start from silence.
        _stage1In.assign(static_cast<std::size_t>(kStage1History + _inputBlock + AudioKernels::kPaddedTaps), 0.0f);
        _stage1Loaded = false;
    }
    bool replaced = false;
    if (mode != _currentMode || mode == 5) {
        const DSPL::VecReal32* bandLimit = &AudioCoeffs::BwLimFilter_8kHz();
        const DSPL::VecReal32* output = &AudioCoeffs::OutputFilter_10kHz();
        // The value is also a switch: ApplyFinal takes 1280 to mean that the channel stays at the
        // wide rate, and anything else that the second decimator runs. Modes without a case here
        // keep these three defaults.
        int narrow = 256;
        switch (mode) {
            case 1:
                bandLimit = &AudioCoeffs::BwLimFilter_13kHz();
                output = &AudioCoeffs::OutputFilter_3kHz();
                break;
            case 2:
                bandLimit = &AudioCoeffs::BwLimFilter_75kHz();
                narrow = 1280;
                break;
            case 3:
                bandLimit = &AudioCoeffs::FIRAllPass();
                narrow = 1280;
                break;
            case 4:
                output = &AudioCoeffs::OutputFilter_3kHz();
                break;
            default:
                break;
        }
        CopyTaps(_bandLimitCoeffs, *bandLimit);
        CopyTaps(_outputCoeffs, *output);
        _bandLimitFilter = std::make_unique<DSPL::SFIRFilter>(_bandLimitCoeffs);
        _outputFilter = std::make_unique<DSPL::SFIRFilter>(_outputCoeffs);
        _narrowBandBlock = narrow;
        replaced = true;
    }
    _currentMode = mode;
    if (replaced || _finalInputBlock != _inputBlock) {
        _finalInputBlock = _inputBlock;
        _finalWide.Resize(1280);
        _finalWide.SetZero();
        for (auto& v : _finalNarrow) {
            v.Resize(_narrowBandBlock);
            v.SetZero();
        }
        for (auto& v : _finalReal) {
            v.Resize(_narrowBandBlock);
            v.SetZero();
        }
        _finalWorkA.assign(258'000, 0);
        _finalWorkB.assign(10'840, 0);
        _finalPhase = 0;
        _dcBlocker.m_state = 0.0f;
        _rcLowPass.m_state = 0.0f;
        _fmPrevious = DSPL::Cplx32(0.0f, 0.0f);
        _wideDecimator.SetParams(FinalWideTaps(), kWideDecimation, 0);
        _narrowDecimator.SetParams(FinalNarrowTaps(), kNarrowDecimation, 0);
    }
    return true;
}

// Splits the tuning into a coarse mix at the ADC rate and, when the table frequency misses the
// target, a fine mix at the decimated rate that removes the rest.
void AudioProcessor::_SetupMixing() {
    const double f = std::max(_frequency, 0.0);
    MixingFrequency mix1 = _CalcClosestMixingFrequency(f, _adcSampleRate, kMaxMixTableLength);
    double residual = f - mix1.mixing;
    bool secondMix = true;
    // Less than a quarter of a hertz is left as it is. The length test keeps a frequency that has
    // no table from passing as an exact hit. For the next case, a 40 Hz remainder would need
    // 200,000 entries for one period at 8 MS/s, while 200 Hz needs 40,000.
    if (std::fabs(residual) < 0.25 && mix1.length > 0) {
        secondMix = false;
    } else if (std::fabs(residual) < 100.0) {
        // too close to mix out at 8 MS/s with a table of sensible length: move the first mix
        // 200 Hz up and let the second take the 200 Hz back
        mix1 = _CalcClosestMixingFrequency(f + 200.0, _adcSampleRate, kMaxMixTableLength);
        residual = f - mix1.mixing;
    }
    _mix1Frequency = mix1.mixing;
    _mix1Normalised = mix1.normalised;
    _mix1Periods = mix1.periods;
    _mix1Phase = 0;
    if (mix1.length > 0) {
        DSPL::VecCplx32 table;
        // The negated frequency makes the table turn the signal down to zero. _mix1Sin thus
        // already carries the minus sign, and its users must not negate it again.
        DSPL::MathUtils::Expj_EP(table, mix1.length, -mix1.normalised, 0.0);
        _mix1Cos.Resize(mix1.length);
        _mix1Sin.Resize(mix1.length);
        for (int n = 0; n < mix1.length; ++n) {
            _mix1Cos[n] = table[n].re;
            _mix1Sin[n] = table[n].im;
        }
    } else {
        // Empty tables are the sign for no first mix; the methods that use them test the size.
        _mix1Cos.Resize(0);
        _mix1Sin.Resize(0);
    }
    _mix2Phase = 0;
    _mix2Frequency = 0.0;
    _mix2Periods = 0;
    _mix2Table.Resize(0);
    if (secondMix) {
        // The remainder can be negative, after the 200 Hz shift for instance; the sign travels in
        // the normalised frequency.
        const MixingFrequency mix2 = _CalcClosestMixingFrequency(residual, _decimatedRate, kMaxMixTableLength);
        if (mix2.length > 0) {
            _mix2Frequency = mix2.mixing;
            _mix2Periods = mix2.periods;
            DSPL::MathUtils::Expj_EP(_mix2Table, mix2.length, -mix2.normalised, 0.0);
        }
    }
}

// The two-step form of the first stage, followed by ApplyDecimationFIR for each branch. It
// advances the same _mix1Phase as ApplyMixDecimate, so running both on one stream would move the
// phase twice.
void AudioProcessor::ApplyMix1(const float* samples, int count, DSPL::VecReal32& i, DSPL::VecReal32& q) {
    if (samples == nullptr || count != _inputBlock) return;
    i.Resize(count);
    q.Resize(count);
    float* pi = i.GetPtr(0);
    float* pq = q.GetPtr(0);
    const int length = _mix1Cos.GetSize();
    if (length == 0) {
        std::copy_n(samples, count, pi);
        std::copy_n(samples, count, pq);
        return;
    }
    const float* c = _mix1Cos.GetPtr(0);
    const float* s = _mix1Sin.GetPtr(0);
    int phase = _mix1Phase;
    int done = 0;
    while (done < count) {
        // one run up to the table's end, without a modulo per sample
        const int run = std::min(count - done, length - phase);
        for (int n = 0; n < run; ++n) {
            pi[done + n] = samples[done + n] * c[phase + n];
            pq[done + n] = samples[done + n] * s[phase + n];
        }
        done += run;
        // With length 112, phase 100 and 50 samples, the runs are 12 and 38 and the next block
        // starts at phase 38.
        phase = (phase + run) % length;
    }
    _mix1Phase = phase;
}

// Each branch has its own decimator because the filter history belongs to one stream. An input
// that is not a multiple of the decimation leaves out unchanged.
void AudioProcessor::ApplyDecimationFIR(int branch, DSPL::VecReal32& in, DSPL::VecReal32& out) {
    if (in.GetSize() <= 0 || in.GetSize() % kDecimation != 0) return;
    (branch == 0 ? _decimatorI : _decimatorQ).Apply(out, in);
}

// Converts the block into the space behind the history, so the caller's samples are no longer
// needed on return. A block of the wrong size is ignored, and the next ApplyMixDecimate then gives
// an empty output.
void AudioProcessor::LoadInput(const short* samples, int count) {
    if (samples == nullptr || count != _inputBlock || _stage1In.size() < static_cast<std::size_t>(kStage1History + count)) {
        return;
    }
    AudioKernels::ToFloat(samples, count, _stage1In.data() + kStage1History);
    _stage1Loaded = true;
}

// Uses up the loaded block: a second call without LoadInput yields nothing, and so cannot shift
// the phase or the history twice.
void AudioProcessor::ApplyMixDecimate(DSPL::VecCplx32& out) {
    if (!_stage1Loaded) {
        out.Resize(0);
        return;
    }
    _stage1Loaded = false;
    out.Resize(_outputBlock);
    DSPL::Cplx32* y = out.GetPtr(0);
    AudioKernels::DotDecimate(_stage1In.data(), kDecimation, _outputBlock, _stage1Re, _stage1Im, y);
    // each kept output turned by the mixing table at its own input index
    const int length = _mix1Cos.GetSize();
    if (length > 0) {
        const float* c = _mix1Cos.GetPtr(0);
        const float* s = _mix1Sin.GetPtr(0);
        int phase = _mix1Phase;
        for (int m = 0; m < _outputBlock; ++m) {
            const float re = y[m].re, im = y[m].im;
            y[m] = DSPL::Cplx32(re * c[phase] - im * s[phase], re * s[phase] + im * c[phase]);
            // A table can be shorter than the step, so one subtraction may not be enough: length 9
            // and phase 5 go to 19, 10, then 1.
            phase += kDecimation;
            while (phase >= length) phase -= length;
        }
        // The next block begins _inputBlock samples later; with length 900 and phase 0, 448,000
        // samples leave phase 700.
        _mix1Phase = static_cast<int>((static_cast<std::int64_t>(_mix1Phase) + _inputBlock) % length);
    }
    // the block's last samples are the next block's history
    std::copy_n(_stage1In.data() + _inputBlock, kStage1History, _stage1In.data());
}

// Forgets earlier samples after lost input. Just the history part of the first-stage buffer is
// zeroed, so a block already loaded behind it survives; the worker relies on this, calling it
// between LoadInput and ApplyMixDecimate. Mixing phases and the DC blocker's state stay as they
// are.
void AudioProcessor::ResetStreams() {
    std::fill_n(_stage1In.data(), std::min<std::size_t>(kStage1History, _stage1In.size()), 0.0f);
    _decimatorI.Flush();
    _decimatorQ.Flush();
    _wideDecimator.Flush();
    _narrowDecimator.Flush();
    if (_bandLimitFilter) _bandLimitFilter->Flush();
    if (_outputFilter) _outputFilter->Flush();
    _fmPrevious = DSPL::Cplx32(0.0f, 0.0f);
}

// Works in place and carries its phase from block to block; an empty table means the first mix was
// close enough.
void AudioProcessor::ApplyMix2(DSPL::VecCplx32& block) {
    const int length = _mix2Table.GetSize();
    const int count = block.GetSize();
    if (length == 0 || count == 0) return;
    DSPL::Cplx32* b = block.GetPtr(0);
    const DSPL::Cplx32* t = _mix2Table.GetPtr(0);
    int phase = _mix2Phase;
    int done = 0;
    while (done < count) {
        const int run = std::min(count - done, length - phase);
        for (int n = 0; n < run; ++n) b[done + n] = b[done + n] * t[phase + n];
        done += run;
        phase = (phase + run) % length;
    }
    _mix2Phase = phase;
}

// Takes the mixed block to audio samples. Wide modes stay at 320 kS/s and keep every 10th result,
// the others go on to 64 kS/s and keep every 2nd, so 32,000 inputs give 128 outputs either way.
void AudioProcessor::ApplyFinal(DSPL::VecCplx32& in, DSPL::VecReal32& out) {
    // 250 input samples make one audio sample in every mode
    constexpr int kPerAudioSample = kWideDecimation * 10;
    if (in.GetSize() <= 0 || in.GetSize() % kPerAudioSample != 0 || !_bandLimitFilter || !_outputFilter) {
        out.Resize(0);
        return;
    }
    const bool narrow = _narrowBandBlock != 1280;
    _wideDecimator.Apply(_finalWide, in);
    DSPL::VecCplx32* channel = &_finalWide;
    double rate = _decimatedRate / kWideDecimation;
    int keepEvery = 10;
    if (narrow) {
        _narrowDecimator.Apply(_finalNarrow[0], _finalWide);
        channel = &_finalNarrow[0];
        rate /= kNarrowDecimation;
        keepEvery = 2;
    }
    DSPL::VecCplx32& limited = narrow ? _finalNarrow[1] : _finalWide;
    _bandLimitFilter->Apply(limited, *channel, false);
    const int n = limited.GetSize();
    DSPL::VecReal32& demod = _finalReal[0];
    demod.Resize(n);
    if (_currentMode >= 0 && _currentMode <= 3) {
        // Turns radians per sample into Hz: at 64 kS/s a step of pi / 8 is 4000 Hz. Steps are
        // unambiguous up to half the rate.
        const double toHz = rate / (2.0 * 3.14159265358979323846);
        DSPL::Cplx32 previous = _fmPrevious;
        for (int k = 0; k < n; ++k) {
            const DSPL::Cplx32 z = limited[k];
            // z times the conjugate of the previous sample: its angle is the phase step
            const float re = z.re * previous.re + z.im * previous.im;
            const float im = z.im * previous.re - z.re * previous.im;
            demod[k] = static_cast<float>(std::atan2(im, re) * toHz);
            previous = z;
        }
        // Kept for the next block, whose first phase step spans the block boundary.
        _fmPrevious = previous;
    } else if (_currentMode == 4) {
        // The envelope includes the carrier level as a constant, which the DC blocker then takes
        // out.
        for (int k = 0; k < n; ++k) demod[k] = std::hypot(limited[k].re, limited[k].im);
    } else {
        demod.SetZero();
    }
    _dcBlocker.Apply(_finalReal[1], demod);
    _outputFilter->Apply(_finalReal[2], _finalReal[1], false);
    // Samples are dropped only after the output filter has narrowed the band.
    out.Resize(n / keepEvery);
    for (int k = 0; k < out.GetSize(); ++k) out[k] = _finalReal[2][k * keepEvery];
}

// ---- AudioProcessing ----

AudioProcessing::AudioProcessing() = default;

AudioProcessing::~AudioProcessing() { StopWorker(); }

// Can be called before each block: while the worker runs, an unchanged mode and frequency return
// at once. The comparison uses the clamped frequency, so repeating a request above the limit
// causes no restart. Any other call joins the worker, rebuilds, and discards pending input and
// unread audio.
int AudioProcessing::Prepare(AudioDemodMode mode, double span, double adcSampleRate, double frequency,
                             int& outputSamples) {
    _span = span;
    _adcSampleRate = adcSampleRate;
    // NaN becomes 0 like any frequency below the range
    const double clamped = frequency > kMaxFrequency ? kMaxFrequency : (frequency > 0.0 ? frequency : 0.0);
    outputSamples = kOutputSamples;
    if (_running.load() && mode == _mode && clamped == _frequency) {
        return _inputBlockSize;
    }
    _mode = mode;
    _frequency = clamped;
    // The worker must be gone before the processor is touched; the locks below then keep out Apply
    // and GetOutputData on other threads.
    StopWorker();
    _inputBlockSize = kInputBlock;
    _stage1Block = kInputBlock / AudioProcessor::kDecimation;
    _stage2Block = 1280;
    _narrowBandBlock = (mode == 2 || mode == 3) ? 1280 : 256;
    {
        std::lock_guard stage1(_stage1Mutex);
        _processor.SetParams(clamped, adcSampleRate, kInputBlock);
        _processor.Setup(mode);
        _inputPending = false;
        _restartPending = false;
        std::lock_guard stage2(_stage2Mutex);
        _silentBlocks = 0;
        _complexBlock.Resize(_stage1Block);
        _finalOut.Resize(kOutputSamples);
        _audioOut.clear();
        _audioOut.reserve(static_cast<std::size_t>(kMaxQueuedOutput));
    }
    _agcResetBlock.Resize(kOutputSamples);
    _agcResetBlock.SetZero();
    // Runs before the thread starts because the gain state has no lock of its own. The silent
    // block leaves the peak at its floor of 10 and the audio clock at 4000 us.
    AutoGainControl(_agcResetBlock, true);
    // Set before the thread exists; a worker that found it false would leave at once.
    _running.store(true);
    _thread = std::thread([this] { _FilterAndDecimate_Thread(); });
    ++_workerStarts;
    return _inputBlockSize;
}

// Audio already queued stays readable until the next Prepare clears it.
void AudioProcessing::Stop() {
    _mode = 5;
    StopWorker();
}

// The flag changes under the mutex so that a thread between testing its condition and going to
// sleep cannot miss the wake-up. It must be called with neither stage mutex held, since the worker
// may need both before it can leave.
void AudioProcessing::StopWorker() {
    {
        std::lock_guard stage1(_stage1Mutex);
        _running.store(false);
    }
    _inputReady.notify_all();
    wait::Join(_thread);
}

void AudioProcessing::_FilterAndDecimate_Thread() {
    for (;;) {
        std::unique_lock stage1(_stage1Mutex);
        wait::Until(_inputReady, stage1, [this] { return !_running.load() || _inputPending; });
        // A stop wins over a pending block, which is then not processed.
        if (!_running.load()) return;
        gAudioProfileTimers[0].start();
        const bool restart = _restartPending;
        _restartPending = false;
        if (restart) _processor.ResetStreams();
        _processor.ApplyMixDecimate(_complexBlock);
        // Cleared only now because the first stage reads the very buffer that LoadInput
        // overwrites.
        _inputPending = false;
        std::lock_guard stage2(_stage2Mutex);
        stage1.unlock();
        _inputReady.notify_all();  // Apply may load the next block
        _processor.ApplyMix2(_complexBlock);
        _processor.ApplyFinal(_complexBlock, _finalOut);
        const int produced = _finalOut.GetSize();
        if (produced <= 0) continue;
        if (static_cast<int>(_audioOut.size()) + produced > kMaxQueuedOutput) {
            // nobody takes the audio: keep the newest
            _audioOut.erase(_audioOut.begin(), _audioOut.begin() + produced);
        }
        // The count includes the current block. Silent blocks still queue their full number of
        // samples, so the audio keeps its timing, and they bypass the gain control, so the
        // filters' start cannot raise its peak.
        if (restart) _silentBlocks = kRestartSilentBlocks;
        if (_silentBlocks > 0) {
            // the blocks after lost input carry the filters' start: silence instead
            --_silentBlocks;
            _audioOut.insert(_audioOut.end(), static_cast<std::size_t>(produced), short{0});
            continue;
        }
        const float gain = AutoGainControl(_finalOut, false) * _volume.load();
        for (int k = 0; k < produced; ++k) {
            // The gain follows a sudden rise slowly, so clipping does occur: from the floor, a
            // block swinging +-1000 moves the peak to 507.5, and at volume 1 the gain of about
            // 94.6 would give 94,600. The limit also keeps the rounded value within a short.
            const float v = std::clamp(_finalOut[k] * gain, -32767.0f, 32767.0f);
            _audioOut.push_back(static_cast<short>(std::lrint(v)));
        }
    }
}

// Holds the caller until the first stage is free, so at most one block waits while another is
// demodulated. A stop ends the wait and the block is dropped without notice, as is one of the
// wrong size.
void AudioProcessing::Apply(short* samples, int count, bool followsGap) {
    if (samples == nullptr || count != _inputBlockSize) return;
    std::unique_lock stage1(_stage1Mutex);
    // the worker must have taken the previous block before the next one is loaded
    wait::Until(_inputReady, stage1, [this] { return !_running.load() || !_inputPending; });
    if (!_running.load()) return;
    _processor.LoadInput(samples, count);
    _inputPending = true;
    _restartPending = _restartPending || followsGap;
    stage1.unlock();
    _inputReady.notify_all();
}

// count is the room on entry and the number copied on return. It does not wait for audio to be
// made, but can wait for the lock while a block is demodulated.
void AudioProcessing::GetOutputData(short* out, int& count) {
    if (out == nullptr) {
        count = 0;
        return;
    }
    std::lock_guard stage2(_stage2Mutex);
    const int n = std::clamp(count, 0, static_cast<int>(_audioOut.size()));
    std::copy_n(_audioOut.begin(), n, out);
    _audioOut.erase(_audioOut.begin(), _audioOut.begin() + n);
    count = n;
}

// Returns a gain that brings the tracked peak-to-peak level to 48,000: a steady swing of +-1000
// measures 2000, gets a gain of 24 and comes out at +-24,000.
float AudioProcessing::AutoGainControl(DSPL::VecReal32& block, bool reset) {
    if (reset) {
        _agcPeak = 0.0f;
        _timer.start();
        _agcHoldUntil = 0;
        _agcClockUs = 0;
    }
    const float m = block.GetSize() > 0 ? block.Max() + std::fabs(block.Min()) : 0.0f;
    // the time of the audio, not of the host: how fast blocks are processed (a loaded host,
    // a backlog worked off) must not change what comes out
    const std::int64_t t = _agcClockUs;
    _agcClockUs += static_cast<std::int64_t>(block.GetSize()) * 1'000'000 / kAudioRate;
    // A louder block closes a quarter of the distance and holds the level for 20 ms. After that it
    // falls by a tenth about every 5 ms: a peak seen at 4000 us is first reduced at 28,000 us, the
    // first 4 ms step past 24,000.
    if (m > _agcPeak) {
        _agcHoldUntil = t + 20000;
        _agcPeak += (m - _agcPeak) * 0.25f;
    } else if (t > _agcHoldUntil) {
        _agcHoldUntil += 5000;
        _agcPeak *= 0.9f;
    }
    // The floor caps the gain at 4800, so silence is not divided by zero; the negated test sends
    // NaN there too.
    if (!(_agcPeak >= 10.0f)) _agcPeak = 10.0f;
    return 48000.0f / _agcPeak;
}

}  // namespace OXV_API
