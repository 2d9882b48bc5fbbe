#include "acquisition/IQStreamProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interfaces/ChannelCorrectionBase.h"
#include "dspl/infra/Assert.h"
#include "dspl/math/MathUtils.h"

namespace OXV_API {

namespace {

using DSPL::MathUtils;

// Half-band tables: the even-index coefficients h[0], h[2], ... up to the one before the centre
// (the centre is 0.5, every other odd coefficient 0; the second half mirrors the first).
constexpr double HalfBandFilter_10MHz_7tap_75dB[] = {-0.03315931078258, 0.28308493854536};
constexpr double HalfBandFilter_20MHz_15tap_97dB[] = {-0.00213816743653, 0.01581421063238, -0.06604088485454,
                                                      0.30235834616607};
constexpr double HalfBandFilter_40MHz_31tap_75dB[] = {-0.00050423313576, 0.00194973053069, -0.00531547824217,
                                                      0.01196784391948,  -0.02410344557983, 0.04637695246856,
                                                      -0.09481667772055, 0.31438325329168};
constexpr double HalfBandFilter_10MHz_15tap_120dB[] = {-0.001401739618046, 0.012832240169911, -0.061338515117891,
                                                       0.299907992994262};
constexpr double HalfBandFilter_20MHz_23tap_120dB[] = {-0.000144762834648, 0.001442080236389, -0.007343546701144,
                                                       0.025989811561131,  -0.077409801626781, 0.307466182551601};
constexpr double HalfBandFilter_40MHz_39tap_95dB[] = {
    -0.00010587658295, 0.000484919288281, -0.001482345474983, 0.00363841403738,  -0.007747115889291,
    0.014979492601285, -0.027317192507943, 0.049264073469074, -0.096828096116871, 0.315105030824342};

struct HalfBandTable {
    const double* taps;
    int count;  // given coefficients; N = 4 count - 1, d = count, group delay 2 count - 1
};
// Deducing N from the array keeps the count tied to the table, so adding or removing coefficients
// changes the filter length and the delays computed from it without further edits.
template <std::size_t N>
constexpr HalfBandTable Table(const double (&t)[N]) {
    return {t, static_cast<int>(N)};
}

// A mixer table longer than this many samples (a first mixer within a few hertz of 0) is not
// built: the residual then goes to the second mixer, which moves tiny offsets to about -200 Hz.
constexpr double kMaxMixerTableLength = 8.0 * IQStreamProcessing::kMixerTableLength;

}  // namespace

// Expands the stored half into the full even-phase FIR: two given values a, b become a, b, b, a,
// which with the centre tap make a 7-tap filter. The scale multiplies the centre too, otherwise
// the two phases would no longer add up to a half-band response. The odd-phase history is cleared,
// so earlier samples do not leak into the new filter.
void IQStreamProcessing::HalfBand::Set(const double* half, int count, double scale) {
    DSPL::VecReal32 taps(2 * count);
    for (int k = 0; k < count; ++k) {
        taps[k] = static_cast<float>(half[k] * scale);
        taps[2 * count - 1 - k] = static_cast<float>(half[k] * scale);
    }
    even.SetTaps(taps);
    centre = 0.5f * static_cast<float>(scale);
    delay = count;
    history.Resize(count);
    history.SetZero();
}

// Filters and decimates by two in one pass, computing just the outputs that are kept. Even input
// samples go through the FIR, while odd ones meet a single non-zero tap, the centre, and so need a
// delay and one multiplication. The count must be even, since a trailing odd sample would be
// dropped.
void IQStreamProcessing::HalfBand::Apply(const float* in, int count, float* out) {
    const int m = count / 2;
    evenIn.Resize(m);
    oddIn.Resize(m + delay);
    float* e = evenIn.GetPtr(0);
    float* o = oddIn.GetPtr(0);
    // odd-phase sequence with the history in front: odd[m - d] is o[m]
    std::memcpy(o, history.GetPtr(0), static_cast<std::size_t>(delay) * sizeof(float));
    for (int k = 0; k < m; ++k) {
        e[k] = in[2 * k];
        o[delay + k] = in[2 * k + 1];
    }
    even.Apply(evenOut, evenIn, false);
    const float* y = evenOut.GetPtr(0);
    const float c = centre;
    // The centre tap has index 2d - 1, so output k needs input 2k - (2d - 1), which is odd sample
    // k - d; with d history values in front, that is o[k].
    for (int k = 0; k < m; ++k) out[k] = y[k] + c * o[k];
    // Keeps the last d odd samples for the next call. This also holds when m is smaller than d:
    // with m = 1 and d = 10, nine old values move down and one new one joins them.
    std::memcpy(history.GetPtr(0), o + m, static_cast<std::size_t>(delay) * sizeof(float));
}

IQStreamProcessing::IQStreamProcessing() = default;

void IQStreamProcessing::GetMinMaxAcqBandwidth(double* minimum, double* maximum) const {
    if (minimum != nullptr) *minimum = _minAcqBandwidth;
    if (maximum != nullptr) *maximum = _maxAcqBandwidth;
}

// Works out the plan for a bandwidth without touching the object's state. It follows the same
// steps as SetParams, so a change to the selection in one must be made in the other, or the
// announced plan will differ from the one that runs.
void IQStreamProcessing::PlanOf(double requestedBandwidth, double* acqBandwidth, double* outputSampleRate,
                                int* totalDecimation) {
    double b = requestedBandwidth;
    int decimation = 8192;
    if (!(b >= kMinAcqBandwidth)) {  // NaN plans the narrowest bandwidth too
        b = kMinAcqBandwidth;
    } else {
        b = std::min(b, kMaxAcqBandwidth);
        int k = 0;
        while (k < 12 && kMinAcqBandwidth * static_cast<double>(1 << k) < b) ++k;
        // k is the smallest doubling of the minimum bandwidth that covers the request. A request
        // of 3 times the minimum gives k = 2 and decimation 2048; the limit k = 12 gives 2, the
        // halving that stage 1 performs.
        decimation = 8192 >> k;
    }
    if (acqBandwidth != nullptr) *acqBandwidth = b;
    if (outputSampleRate != nullptr) *outputSampleRate = kInputSampleRate / decimation;
    if (totalDecimation != nullptr) *totalDecimation = decimation;
}

// Stores the settings and derives the plan, but builds no filters or tables; Setup has to follow
// before the new values affect the data.
bool IQStreamProcessing::SetParams(double ifFrequency, double inputSampleRate, double requestedBandwidth,
                                   double pathGain, int inputBlockSize) {
    DSPL_ASSERT(MathUtils::Round(inputSampleRate) == kInputSampleRate);
    // A multiple of 8192, the largest decimation, makes the output block a whole number of samples
    // for any plan and keeps the block length even at each halving.
    DSPL_ASSERT(inputBlockSize > 0 && inputBlockSize % 0x2000 == 0);
    _ifFrequency = ifFrequency;
    _inputSampleRate = MathUtils::Round(inputSampleRate);
    _pathGain = pathGain;
    _inputSampleBlockSize = inputBlockSize;
    double b = requestedBandwidth;
    if (!(b >= _minAcqBandwidth)) {  // NaN plans the narrowest bandwidth too
        b = _minAcqBandwidth;
        _filterBandwidth = _minAcqBandwidth;
        _totalDecimation = 8192;
    } else {
        b = std::min(b, _maxAcqBandwidth);
        int k = 0;
        while (k < 12 && _minAcqBandwidth * static_cast<double>(1 << k) < b) ++k;
        // The filter bandwidth is the power-of-two step that covers the request, while
        // _acqBandwidth keeps the clamped request itself, so the two can differ by nearly a factor
        // of two.
        _filterBandwidth = _minAcqBandwidth * static_cast<double>(1 << k);
        _totalDecimation = 8192 >> k;
    }
    _requestedBandwidth = b;
    _acqBandwidth = b;
    _outputSampleRate = kInputSampleRate / _totalDecimation;
    _outputBlockSize = _inputSampleBlockSize / _totalDecimation;
    // Close to kQuarterRateIF the coarse mix needs no multiplications, just sign changes, so stage
    // 1 takes its cheaper path and the table mixer handles the remaining offset.
    _quarterRateMode = std::fabs(_ifFrequency - kQuarterRateIF) < 1e6;
    _stage2Decimation = _totalDecimation / 2;
    return true;
}

bool IQStreamProcessing::GetParams(double* acqBandwidth, double* outputSampleRate, int* totalDecimation,
                                   int* outputBlockSize) const {
    if (acqBandwidth != nullptr) *acqBandwidth = _acqBandwidth;
    if (outputSampleRate != nullptr) *outputSampleRate = _outputSampleRate;
    if (totalDecimation != nullptr) *totalDecimation = _totalDecimation;
    if (outputBlockSize != nullptr) *outputBlockSize = _outputBlockSize;
    return true;
}

// Builds everything the stages use from the values SetParams stored. A positive coefficientScale
// goes into the stage 1 taps, and outputScale returns the factor still to be applied by the
// caller; otherwise the taps carry the full gain and outputScale is 1. The total delay is given in
// input samples.
bool IQStreamProcessing::Setup(double coefficientScale, double* outputScale, double* totalDelay) {
    // Dividing by 32767 maps a full-scale 16-bit sample to the path gain. The factor 2 makes up
    // for mixing a real signal to baseband, where half of its amplitude goes to the image that the
    // filters remove.
    _fullScaleGain = _pathGain / 32767.0 * 2.0;
    double scale = 0.0;
    double out = 1.0;
    if (coefficientScale > 0) {
        scale = coefficientScale;
        out = _fullScaleGain / coefficientScale;
    } else {
        scale = _fullScaleGain;
    }
    _stage1Decimation = 2;
    _stage2Decimation = _totalDecimation / 2;

    // The less decimation follows, the larger the share of the band that must survive stage 1, so
    // the transition has to be steeper and the filter longer.
    HalfBandTable t1 = _stage2Decimation == 1   ? Table(HalfBandFilter_40MHz_31tap_75dB)
                       : _stage2Decimation == 2 ? Table(HalfBandFilter_20MHz_15tap_97dB)
                                                : Table(HalfBandFilter_10MHz_7tap_75dB);
    for (auto& branch : _stage1) branch.Set(t1.taps, t1.count, scale);
    _stage1Delay = 2 * t1.count - 1;

    int n = 0;
    while ((1 << n) < _stage2Decimation) ++n;
    _stage2Count = n;
    _stage2Delay = 0.0;
    for (int k = 0; k < n; ++k) {
        // The last halving has the band edge closest to the new Nyquist limit and gets the longest
        // filter. Earlier ones run at higher rates, where the wanted band is relatively narrow and
        // shorter filters are enough.
        const HalfBandTable t = k == n - 1   ? Table(HalfBandFilter_40MHz_39tap_95dB)
                                : k == n - 2 ? Table(HalfBandFilter_20MHz_23tap_120dB)
                                             : Table(HalfBandFilter_10MHz_15tap_120dB);
        for (auto& branch : _stage2[k]) branch.Set(t.taps, t.count, 1.0);
        // Filter k runs at the input rate divided by 2^(k+1), so its delay is scaled back to input
        // samples. With total decimation 8 there are two filters: 11 * 2 + 19 * 4 = 98, and the 3
        // samples of stage 1 bring the sum to 101.
        _stage2Delay += (2 * t.count - 1) * static_cast<double>(1 << (k + 1));
    }

    _SetupMixing();
    _CalcEQCoefficients();
    // A single coefficient is a plain gain that stage 3 multiplies in directly, so the FIR is
    // loaded just for longer responses.
    if (_eqCoefficients.GetSize() > 1) _eqFilter.SetTaps(_eqCoefficients);
    _eqDelay = _totalDecimation * _eqPeakIndex;
    // The equaliser's share depends on equaliserEnabled at this moment; after switching it, Setup
    // must run again for the reported delay to match.
    _totalDelay = _stage1Delay + _stage2Delay + (equaliserEnabled ? _eqDelay : 0.0);
    if (outputScale != nullptr) *outputScale = out;
    if (totalDelay != nullptr) *totalDelay = _totalDelay;
    return true;
}

void IQStreamProcessing::SetChannelCorrectionDsp(ChannelCorrectionBase* dsp) {
    _channelCorrection = dsp;
    _hasChannelCorrection = dsp != nullptr;
}

// Finds a frequency near f whose table holds a whole number of cycles, so it can be repeated
// endlessly without a phase jump. For a ratio f/fs of 0.0123 and maxLength 100, cycles = 1 and
// length = round(81.3) = 81, giving 1/81 = 0.01235. The caller has to deal with the difference
// from f. A zero or NaN ratio, or a table that would be too long, returns the default result.
IQStreamProcessing::ClosestMix IQStreamProcessing::_CalcClosestMixingFrequency(double f, double fs, int maxLength) {
    ClosestMix r;
    const double ratio = std::fabs(f) / fs;
    if (!(ratio >= 1e-15)) return r;
    const double cycles = std::max(1.0, MathUtils::Round(maxLength * ratio));
    const double length = MathUtils::Round(cycles / ratio);
    if (length > kMaxMixerTableLength || length < 1.0) return r;
    r.length = static_cast<int>(length);
    r.normalised = cycles / length;
    if (f < 0) r.normalised = -r.normalised;
    r.frequency = fs * r.normalised;
    return r;
}

// Splits the frequency shift between a coarse table in stage 1 and a fine one at the output rate
// in stage 3, and leaves what neither removes in _residualFrequency.
void IQStreamProcessing::_SetupMixing() {
    // With the same IF and output rate the tables still fit, and returning here also keeps the
    // running phases, so a repeated Setup does not make the mixers jump.
    if (_ifFrequency == _mixCacheIF && _outputSampleRate == _mixCacheRate) return;
    _mix1Cos.Resize(0);
    _mix1Sin.Resize(0);
    _mix2Table.Resize(0);
    _mix1Phase = 0;
    _mix2Phase = 0;

    double f1 = 0.0, fs1 = 0.0;
    // In quarter-rate mode the table mixer runs after the first halving and sees the offset from
    // kQuarterRateIF, hence half the input rate. In the other mode it runs on the raw samples.
    if (_quarterRateMode) {
        f1 = _ifFrequency - kQuarterRateIF;
        fs1 = kInputSampleRate / 2;
    } else {
        f1 = std::max(0.0, _ifFrequency);
        fs1 = kInputSampleRate;
    }
    ClosestMix m1 = _CalcClosestMixingFrequency(f1, fs1);
    _residualFrequency = f1 - m1.frequency;
    const double tolerance = _filterBandwidth >= 10e6 ? 0.1 : 0.01;
    const bool second = !(std::fabs(_residualFrequency) < tolerance);
    // One cycle of a tiny frequency would need a very long table at the output rate. Aiming the
    // first mixer 200 Hz too high turns a residual of, say, 3 Hz into one near -200 Hz, which fits
    // a much shorter table.
    if (second && std::fabs(_residualFrequency) < 100.0) {
        // the second mixer never needs a table for a tiny frequency
        m1 = _CalcClosestMixingFrequency(f1 + 200.0, fs1);
        _residualFrequency = f1 - m1.frequency;
    }
    _mix1Frequency = m1.frequency;
    if (m1.length > 0) {
        DSPL::VecCplx32 table;
        MathUtils::Expj_EP(table, m1.length, -m1.normalised, 0.0);
        _mix1Cos.Resize(m1.length);
        _mix1Sin.Resize(m1.length);
        for (int k = 0; k < m1.length; ++k) {
            _mix1Cos[k] = table[k].re;
            _mix1Sin[k] = table[k].im;
        }
    }
    _mix2Frequency = 0.0;
    if (second) {
        const ClosestMix m2 = _CalcClosestMixingFrequency(_residualFrequency, _outputSampleRate);
        if (m2.length > 0) {
            MathUtils::Expj_EP(_mix2Table, m2.length, -m2.normalised, 0.0);
            _mix2Frequency = m2.frequency;
            _residualFrequency -= m2.frequency;
        }
    }
    _mixCacheIF = _ifFrequency;
    _mixCacheRate = _outputSampleRate;
}

// Obtains the equaliser taps by sending a unit impulse through the channel correction and
// recording the response. The impulse sits mid-buffer to leave room for response on both sides of
// it.
void IQStreamProcessing::_CalcEQCoefficients() {
    if (!_hasChannelCorrection || _channelCorrection == nullptr) return;
    constexpr int kImpulse = 10000;
    DSPL::VecCplx32 impulse(kImpulse);
    impulse[kImpulse / 2] = DSPL::Cplx32(1.0f, 0.0f);
    DSPL::VecCplx32 response;
    if (_channelCorrection->Apply(response, impulse) != 0 || response.GetSize() == 0) {
        // no usable response: no equaliser (the data pass through)
        _eqCoefficients.Resize(0);
        _eqPeakIndex = 0.0;
        return;
    }
    const int n = response.GetSize();
    float peak = 0.0f;
    for (int k = 0; k < n; ++k) peak = std::max(peak, std::hypot(response[k].re, response[k].im));
    // Values up to 0.1 % of the peak (-60 dB) are trimmed from both ends to keep the FIR short;
    // small values between the two ends stay, since dropping them would shift later taps.
    const float threshold = 0.001f * peak;
    int start = 0;
    while (start < n && !(std::hypot(response[start].re, response[start].im) > threshold)) ++start;
    if (start == n) start = 0;
    int end = n - 1;
    while (end > start && !(std::hypot(response[end].re, response[end].im) > threshold)) --end;
    _eqResponseLength = n;
    _eqTrimStart = start;
    _eqTrimEnd = end;
    const int count = end - start + 1;
    _eqCoefficients.Resize(count);
    int peakIndex = 0;
    float best = -1.0f;
    for (int k = 0; k < count; ++k) {
        _eqCoefficients[k] = response[start + k];
        const float mag = std::hypot(response[start + k].re, response[start + k].im);
        if (mag > best) {
            best = mag;
            peakIndex = k;
        }
    }
    // The position of the strongest tap within the trimmed response serves as the equaliser's
    // delay, in output samples. Among equal peaks the first one counts.
    _eqPeakIndex = count == 1 ? 0.0 : peakIndex;
}

void IQStreamProcessing::ApplyStage1(const std::int16_t* ifSamples, int count, DSPL::VecReal32& i,
                                     DSPL::VecReal32& q) {
    DSPL_ASSERT(count == _inputSampleBlockSize);  // numIfSamples == _inputSampleBlockSize
    if (_quarterRateMode) {
        _ApplyMix0HBF1Mix1(ifSamples, count, i, q);
    } else {
        _ApplyMix1HBF1(ifSamples, count, i, q);
    }
}

void IQStreamProcessing::_ApplyMix0HBF1Mix1(const std::int16_t* x, int count, DSPL::VecReal32& iOut,
                                            DSPL::VecReal32& qOut) {
    const int m = count / 2;
    HalfBand& bi = _stage1[0];
    HalfBand& bq = _stage1[1];
    bi.evenIn.Resize(m);
    bq.oddIn.Resize(m + bq.delay);
    float* e = bi.evenIn.GetPtr(0);
    float* o = bq.oddIn.GetPtr(0);
    std::memcpy(o, bq.history.GetPtr(0), static_cast<std::size_t>(bq.delay) * sizeof(float));
    float* od = o + bq.delay;
    // mixing by -fs/4 and the polyphase split in one pass (m is even: the signs continue)
    for (int k = 0; k < m; k += 2) {
        e[k] = x[2 * k];
        od[k] = -static_cast<float>(x[2 * k + 1]);
        e[k + 1] = -static_cast<float>(x[2 * k + 2]);
        od[k + 1] = x[2 * k + 3];
    }
    iOut.Resize(m);
    qOut.Resize(m);
    bi.even.Apply(iOut, bi.evenIn, false);
    float* qp = qOut.GetPtr(0);
    const float c = bq.centre;
    for (int k = 0; k < m; ++k) qp[k] = c * o[k];
    std::memcpy(bq.history.GetPtr(0), o + m, static_cast<std::size_t>(bq.delay) * sizeof(float));

    const int length = _mix1Cos.GetSize();
    if (length > 0) {
        float* ip = iOut.GetPtr(0);
        const float* cs = _mix1Cos.GetPtr(0);
        const float* sn = _mix1Sin.GetPtr(0);
        int phase = _mix1Phase;
        int k = 0;
        while (k < m) {
            // Working in runs up to the table end avoids a modulo per sample. With length 81 and
            // phase 70, the first run takes 11 samples and the next starts at phase 0.
            const int run = std::min(m - k, length - phase);
            for (int j = 0; j < run; ++j) {
                const float a = ip[k + j], b = qp[k + j];
                const float cr = cs[phase + j], ci = sn[phase + j];
                ip[k + j] = a * cr - b * ci;
                qp[k + j] = a * ci + b * cr;
            }
            k += run;
            phase = (phase + run) % length;
        }
        // The saved phase lets the next block continue the oscillation where this one stopped.
        _mix1Phase = phase;
    }
}

void IQStreamProcessing::_ApplyMix1HBF1(const std::int16_t* x, int count, DSPL::VecReal32& iOut,
                                        DSPL::VecReal32& qOut) {
    _mixI.Resize(count);
    _mixQ.Resize(count);
    float* mi = _mixI.GetPtr(0);
    float* mq = _mixQ.GetPtr(0);
    const int length = _mix1Cos.GetSize();
    if (length > 0) {
        const float* cs = _mix1Cos.GetPtr(0);
        const float* sn = _mix1Sin.GetPtr(0);
        int phase = _mix1Phase;
        int k = 0;
        while (k < count) {
            const int run = std::min(count - k, length - phase);
            for (int j = 0; j < run; ++j) {
                const float v = x[k + j];
                mi[k + j] = v * cs[phase + j];
                mq[k + j] = v * sn[phase + j];
            }
            k += run;
            phase = (phase + run) % length;
        }
        _mix1Phase = phase;
    } else {
        for (int k = 0; k < count; ++k) {
            mi[k] = x[k];
            mq[k] = 0.0f;
        }
    }
    iOut.Resize(count / 2);
    qOut.Resize(count / 2);
    _stage1[0].Apply(mi, count, iOut.GetPtr(0));
    _stage1[1].Apply(mq, count, qOut.GetPtr(0));
}

void IQStreamProcessing::ApplyStage2(int iqSelect, DSPL::VecReal32& in, DSPL::VecReal32& out) {
    DSPL_ASSERT(iqSelect == I_SEL || iqSelect == Q_SEL);  // IQsel == I_SEL || IQsel == Q_SEL
    DSPL_ASSERT(in.GetSize() == _inputSampleBlockSize / _stage1Decimation);
    _ApplyHBF2s(iqSelect, in, out);
}

void IQStreamProcessing::_ApplyHBF2s(int sel, DSPL::VecReal32& in, DSPL::VecReal32& out) {
    const int n = in.GetSize();
    if (_stage2Count == 0) {
        out.Resize(n);
        std::memcpy(out.GetPtr(0), in.GetPtr(0), static_cast<std::size_t>(n) * sizeof(float));
        return;
    }
    const float* src = in.GetPtr(0);
    int size = n;
    int which = 0;
    for (int k = 0; k < _stage2Count; ++k) {
        // Two work buffers alternate so that a filter's output is not resized over the input it is
        // reading. The last filter writes to out, which must be a different vector from in: with
        // one filter, out is resized before in is read.
        DSPL::VecReal32& dst = k == _stage2Count - 1 ? out : _stage2Work[sel][which];
        dst.Resize(size / 2);
        _stage2[k][sel].Apply(src, size, dst.GetPtr(0));
        src = dst.GetPtr(0);
        size /= 2;
        which ^= 1;
    }
}

// Works in place on one output block: fine mix first, then the equaliser, whose taps describe the
// channel around the final centre frequency. The mixer phase advances even when the equaliser is
// off.
void IQStreamProcessing::ApplyStage3(DSPL::VecCplx32& inout) {
    DSPL_ASSERT(inout.GetSize() == _inputSampleBlockSize / _totalDecimation);
    const int count = inout.GetSize();
    const int length = _mix2Table.GetSize();
    if (length > 0) {
        DSPL::Cplx32* d = inout.GetPtr(0);
        const DSPL::Cplx32* t = _mix2Table.GetPtr(0);
        int phase = _mix2Phase;
        int k = 0;
        while (k < count) {
            const int run = std::min(count - k, length - phase);
            for (int j = 0; j < run; ++j) d[k + j] = d[k + j] * t[phase + j];
            k += run;
            phase = (phase + run) % length;
        }
        _mix2Phase = phase;
    }
    if (!equaliserEnabled) return;
    const int taps = _eqCoefficients.GetSize();
    if (taps > 1) {
        _eqFilter.Apply(inout, false);
    } else if (taps == 1) {
        const DSPL::Cplx32 g = _eqCoefficients[0];
        DSPL::Cplx32* d = inout.GetPtr(0);
        for (int k = 0; k < count; ++k) d[k] = d[k] * g;
    }
}

// Equalises data supplied by the caller, and does so just while equaliserEnabled is false, when
// stage 3 leaves the shared filter unused. The delay is in samples of the given data, not input
// samples as in Setup, and is 0 if nothing was applied.
void IQStreamProcessing::ApplyEQ_ExternalData(DSPL::VecCplx32& data, bool reset, double* delay) {
    double d = 0.0;
    if (!equaliserEnabled && data.GetSize() > 0) {
        const int taps = _eqCoefficients.GetSize();
        if (taps > 1) {
            // Flushing drops the history of earlier data, so a new, unrelated record does not
            // start with the tail of the previous one; leave reset false for consecutive pieces.
            if (reset) _eqFilter.Flush();
            _eqFilter.Apply(data, false);
            d = _eqPeakIndex;
        } else if (taps == 1) {
            const DSPL::Cplx32 g = _eqCoefficients[0];
            for (int k = 0; k < data.GetSize(); ++k) data[k] = data[k] * g;
            d = _eqPeakIndex;
        }
    }
    if (delay != nullptr) *delay = d;
}

}  // namespace OXV_API
