/*
 * Shifts a band of a real sample stream to 0 Hz, low-pass filters it and keeps one complex output
 * per power-of-two group of inputs. SetParameters designs the mixer and filter and flushes; Apply
 * is then called block after block. The mixer phase, the ring of recent samples and the position
 * inside the decimation group carry over between calls, so block boundaries need not show in the
 * output. Flush starts a new stream with the same design. SetParameters throws on bad values,
 * while Apply returns an error code.
 */
#include "gpmeas/source/DigitalIQDownconverter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/synth/WaveformGenerator.h"
#include "dspl/utils/Utilities.h"
#include "gpmeas/source/IQDownconverterKernels.h"

namespace DSPL {

namespace {

constexpr Int32 kMaxFilterLength = 134217727;  // 2^27 - 1
constexpr Real64 kPi = 3.141592653589793;

void Refuse() { DSPL_THROW(DSPLErrorCode::InvalidInputParameter); }

// Clamps only at the top; the callers pass values that are not negative.
Int32 Saturated(Int64 n) {
    return n > std::numeric_limits<Int32>::max() ? std::numeric_limits<Int32>::max() : static_cast<Int32>(n);
}

}  // namespace

// An input rate of -1 marks "no design yet", which Flush tests for, and m_ready = false makes
// Apply refuse until SetParameters has succeeded.
DigitalIQDownconverter::DigitalIQDownconverter()
    : m_outputSampleRate(0.0),
      m_requiredInputSamples(0.0),
      m_delay(0.0),
      m_centerFreq(-1.0),
      m_inputSampleRate(-1.0),
      m_requiredSpan(-1.0),
      m_outputSamples(-1),
      m_filterLength(0),
      m_decimation(0),
      m_fillCount(0),
      m_phaseIndex(0),
      m_writeIndex(0),
      m_blockPhase(0),
      m_ready(false) {}

DigitalIQDownconverter::~DigitalIQDownconverter() = default;

Real64 DigitalIQDownconverter::GetMinRequiredSpan(Real64 inputSampleRate) {
    if (!(inputSampleRate > 0.0) || !std::isfinite(inputSampleRate)) Refuse();
    // At 6.25 GHz this gives about 745 Hz. SetParameters then finds a ratio near 6.7 million,
    // below its limit of 2^23.
    return inputSampleRate / 6710886.0 * 0.8;
}

void DigitalIQDownconverter::SetParameters(Real64& outSampleRate, Int32& requiredInputSamples, Real64& delay,
                                           Real64 centerFreq, Real64 inputSampleRate, Real64 requiredSpan,
                                           Int32 outputSamples, bool queryOnly) {
    // The comparisons are written positively inside the negation so that a NaN argument is refused
    // too.
    if (!(centerFreq > 0 && inputSampleRate > 0 && requiredSpan > 0 && outputSamples >= 0) ||
        !std::isfinite(centerFreq) || !std::isfinite(inputSampleRate) || !std::isfinite(requiredSpan))
        Refuse();
    if (!(requiredSpan < inputSampleRate)) Refuse();
    // Repeating the active design returns the stored results without a flush, so filter history
    // and phase survive.
    if (!queryOnly && m_ready && centerFreq == m_centerFreq && inputSampleRate == m_inputSampleRate &&
        requiredSpan == m_requiredSpan && outputSamples == m_outputSamples) {
        outSampleRate = m_outputSampleRate;
        requiredInputSamples = Saturated(static_cast<Int64>(m_requiredInputSamples));
        delay = m_delay;
        return;  // the stream in progress continues
    }
    // Everything is checked before anything is stored: a refused design keeps the old one.
    const Real64 r = std::floor(inputSampleRate / (requiredSpan / 0.8));
    // Below 1 no decimation keeps the span inside 80 % of the rate; from 2^23 on the filter
    // would exceed its length limit.
    if (!(r >= 1.0) || r >= 8388608.0) Refuse();
    // Largest power of two not above r. Example: 6.25 GHz with a 1 GHz span gives r = 5 and d = 4,
    // hence 81 taps, an output rate of 1.5625 GHz, a delay of 40 samples and, for 49,980 outputs,
    // 4 x 50,000 = 200,000 inputs.
    Int64 d = 1;
    while (d * 2 <= static_cast<Int64>(r)) d *= 2;
    // Always odd, so the filter has a centre tap and a whole-sample delay of 10 d. The largest d,
    // 2^22, gives 83,886,081 taps.
    const Int64 len = 20 * d + 1;
    if (len > kMaxFilterLength) Refuse();
    const Real64 outRate = inputSampleRate / static_cast<Real64>(d);
    // 2^22 x 49,980 outputs is far beyond 32 bits: exact here, saturated in the Int32 result.
    const Int64 required = d * (static_cast<Int64>(outputSamples) + 20);
    const Real64 dly = static_cast<Real64>(10 * d);
    outSampleRate = outRate;
    requiredInputSamples = Saturated(required);
    delay = dly;
    // A query has filled in the results by now and leaves the current design and stream untouched.
    if (queryOnly) return;

    // Cleared while members are being replaced: if an allocation throws halfway, Apply refuses the
    // half-built design, and repeating the call does not take the shortcut above.
    m_ready = false;
    m_centerFreq = centerFreq;
    m_inputSampleRate = inputSampleRate;
    m_requiredSpan = requiredSpan;
    m_outputSamples = outputSamples;
    m_decimation = d;
    m_filterLength = static_cast<Int32>(len);
    m_outputSampleRate = outRate;
    m_requiredInputSamples = static_cast<Real64>(required);
    m_delay = dly;

    // Windowed sinc, cut off at the output Nyquist frequency, in single precision.
    const Int32 L = m_filterLength;
    VecReal32 t;
    // With 81 taps this runs from -40 to 40, putting 0 on the centre tap.
    t.Ramp(L, static_cast<Real32>((1 - L) / 2), 1.0f);
    t.Mul(static_cast<Real32>(kPi / static_cast<Real64>(d)));
    WaveformGenerator::Sinc(m_coef, t, SingleTolerance);
    WaveformGenerator::KaiserWindow(m_window, L, 6.0f);
    m_coef.Mul(m_window);
    // Taps summing to 2: mixing a real signal halves its amplitude.
    Real32 sum = 0.0f;
    for (Int32 i = 0; i < L; ++i) sum += m_coef[i];
    m_coef.Div(sum / 2.0f);
    m_taps2.Resize(2 * L);
    // Each tap is stored twice because the samples are interleaved real and imaginary parts and
    // both need the same weight.
    for (Int32 i = 0; i < L; ++i) m_taps2[2 * i] = m_taps2[2 * i + 1] = m_coef[i];
    // Oscillator in cycles per sample, reduced to (-1, 1) (the phase is what matters).
    m_mixer = halfband::MixerSetup(0.0, std::fmod(-centerFreq / inputSampleRate, 1.0));

    // Must come after the delay and filter length are stored, since Flush uses both.
    Flush();
    m_ready = true;
}

// Restarts the stream but keeps the design. The ring is not cleared: a fill count of 0 makes the
// next block overwrite all of it before an output is formed.
void DigitalIQDownconverter::Flush() {
    if (m_inputSampleRate == -1.0) return;
    m_fillCount = 0;
    m_writeIndex = 0;
    m_blockPhase = 0;
    m_phaseIndex = static_cast<Int64>(m_delay);
    m_delayLine.Resize(2 * m_filterLength);
}

// Puts a freshly flushed stream where it would be after many samples, so large phase indices and
// ring starts other than 0 can be tested without feeding the data.
void DigitalIQDownconverter::AdvanceStreamCountersForTest(Int64 samples) {
    if (!m_ready || m_fillCount != 0 || samples < 0) Refuse();
    m_phaseIndex += samples;
    m_writeIndex = static_cast<Int32>(samples % m_filterLength);
}

// Only DSPLException becomes an error code, with 0 for success; other exceptions, such as a
// standard allocation failure, still reach the caller.
Int32 DigitalIQDownconverter::Apply(VecCplx32& dst, const VecReal32& srcData) {
    try {
        ApplyInternal(dst, srcData);
    } catch (const DSPLException& e) {
        return static_cast<Int32>(e.GetErrorCode());
    }
    return 0;
}

// Each sample is written twice, L slots apart, so the latest L samples can be read as one
// contiguous run, oldest first, from m_writeIndex. With L = 81, a sample at slot 5 also goes to
// slot 86, and the next run is 6 to 86.
inline void DigitalIQDownconverter::TakeSample(Cplx32 x) {
    const Int32 p = m_writeIndex;
    Cplx32* line = m_delayLine.GetPtr(0);
    line[p] = x;
    line[p + m_filterLength] = x;
    m_writeIndex = p + 1 == m_filterLength ? 0 : p + 1;
}

// The line is read as plain floats, two per sample, hence 2 L values. The taps are symmetric, so
// running from oldest to newest gives the same sum as a convolution.
inline Cplx32 DigitalIQDownconverter::MakeOutput() const {
    Real32 re = 0.0f, im = 0.0f;
    iqdc::Dot(m_taps2.GetPtr(0), reinterpret_cast<const Real32*>(m_delayLine.GetPtr(m_writeIndex)),
              2 * m_filterLength, re, im);
    return {re, im};
}

void DigitalIQDownconverter::ApplyInternal(VecCplx32& dst, const VecReal32& srcData) {
    if (!m_ready) Refuse();
    const Int32 n = srcData.GetSize();
    const Int32 L = m_filterLength;
    if (n == 0) {
        dst.Resize(0);
        return;
    }
    if (m_fillCount == 0 && n < L) Refuse();  // the first block after a flush fills the filter

    m_mixed.Resize(n);
    // The phase index is that of the block's first sample, so the oscillator continues smoothly
    // across calls.
    halfband::plain::MixReal(m_mixer, m_phaseIndex, srcData.GetPtr(0), n, 1.0f, m_mixed.GetPtr(0));
    // Upper bound: the full filter or a group left over from the last call can add one output to n
    // / D. With D = 4, 3 samples pending and n = 5, two outputs result, which is 5 / 4 + 1.
    dst.Resize(static_cast<Int32>(n / m_decimation + 1));
    const Cplx32* x = m_mixed.GetPtr(0);
    Cplx32* out = dst.GetPtr(0);
    Int32 made = 0;
    Int32 i = 0;
    if (m_fillCount == 0) {
        // The first L samples from the ring start on; the oldest stays at m_writeIndex.
        const Int32 start = m_writeIndex;
        for (; i < L; ++i) TakeSample(x[i]);
        m_writeIndex = start;
        m_fillCount = L;
        m_blockPhase = 0;
        // The first output needs L samples; after it, one follows for every D.
        out[made++] = MakeOutput();
    }
    const Int64 D = m_decimation;
    while (i < n) {
        // Samples until the current decimation block completes, or the rest of the input.
        const Int64 need = D - m_blockPhase;
        const Int32 take = static_cast<Int32>(std::min<Int64>(need, n - i));
        for (Int32 k = 0; k < take; ++k) TakeSample(x[i + k]);
        i += take;
        // An incomplete group stays counted here and is finished by the next call.
        m_blockPhase += take;
        if (m_blockPhase == D) {
            m_blockPhase = 0;
            out[made++] = MakeOutput();
        }
    }
    m_phaseIndex += n;
    // Cuts the result to the outputs really made, which may be none for a short block.
    dst.Resize(made);
}

// ---- self test -------------------------------------------------------------------------------

namespace {

// The relative path made absolute for the import (released with free).
template <typename V>
void ImportRelative(V& v, const char* path) {
    char* abs = Utilities::GetAbsolutePath(path);
    if (abs == nullptr) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    try {
        v.Import(abs, true);
    } catch (...) {
        std::free(abs);
        throw;
    }
    std::free(abs);
}

}  // namespace

// The outcome of each check goes to the recorder; the return value is true even if a check fails.
// The data files are found by relative path.
bool DigitalIQDownconverter::UnitTest(UnitTestRecorder& recorder) {
    const char* g = "DigitalIQDownconverter";
    DigitalIQDownconverter conv;
    Real64 rate = 0.0, delay = 0.0;
    Int32 inputs = 0;
    bool queried = true;
    try {
        // The smallest allowed span must be accepted. Query mode checks this without building the
        // very long filter it implies.
        const Real64 span = conv.GetMinRequiredSpan(6.25e9);
        conv.SetParameters(rate, inputs, delay, 2e9, 6.25e9, span, 49980, true);
    } catch (const DSPLException&) {
        queried = false;
    }
    recorder.AddTestRecord(g, "GetMinRequiredSpan", queried);
    conv.SetParameters(rate, inputs, delay, 2e9, 6.25e9, 1e9, 49980, false);
    recorder.AddTestRecord(g, "Parameters", inputs == 200000 && delay == 40.0);

    VecReal32 samples;
    ImportRelative(samples, "../../GPMeasDSP/source/testdata/VData.txt");
    VecCplx32 whole;
    conv.Apply(whole, samples);
    recorder.AddTestRecord(g, "Apply()-length", whole.GetSize() == 230);
    VecCplx32 gold;
    ImportRelative(gold, "../../GPMeasDSP/source/testdata/VDataIQCvtGold.txt");
    recorder.AddTestRecord(g, "Apply()-Data", gold.IsEqual(whole, SingleTolerance));

    // After the 81 samples of the first output, these splits leave 3, 2 and 1 samples in an
    // unfinished group of 4, so each way of breaking a group across two calls is covered.
    const Int32 splits[3] = {400, 399, 394};
    const char* names[3] = {"Segment data-I", "Segment data-II", "Segment data-III"};
    for (Int32 s = 0; s < 3; ++s) {
        VecReal32 first, second;
        VecUtils::Copy(first, samples, 0, splits[s]);
        VecUtils::Copy(second, samples, splits[s], samples.GetSize() - splits[s]);
        VecCplx32 a, b, joined;
        // Each split must start as a new stream to be comparable with the result of the single
        // call.
        conv.Flush();
        conv.Apply(a, first);
        conv.Apply(b, second);
        VecUtils::Concat(joined, a, b);
        recorder.AddTestRecord(g, names[s], joined.IsEqual(whole, SingleTolerance));
    }
    return true;
}

}  // namespace DSPL
