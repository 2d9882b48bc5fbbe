/*
 * Synthesises complex baseband test signals: tones, analogue and digital modulation, and pulses.
 * GenerateSignal picks a generator by m_signalType, then applies power, frequency offset and
 * phase, and adds noise last. The PSK/QAM and FSK generators build bursts at a whole number of
 * samples per symbol and resample them to m_Fs, keeping their design between calls until m_reinit
 * asks for a new one. Random phases, data and noise each draw from a seed member of their own.
 */
#include "dspl/synth/BasebandSigGen.h"

#include <algorithm>
#include <cmath>

#include "dspl/filters/FIRFilterFactory.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/synth/ArbRateResampler.h"
#include "dspl/synth/WaveformGenerator.h"
#include "dspl/utils/DSPUtils.h"

namespace DSPL {

namespace {

constexpr Real32 kTwoPi32 = 6.2831855f;
constexpr Real64 kPi = 3.141592653589793;

void Invalid() { DSPL_THROW(DSPLErrorCode::InvalidInputParameter); }

// Guards conversions from Real64 to Int32: NaN, negative and too large values throw. The cast
// drops the fraction, so callers apply ceil or round first.
Int32 CheckedCount(Real64 x) {
    if (!(x >= 0.0) || !(x < 2147483647.0)) Invalid();
    return static_cast<Int32>(x);
}

}  // namespace

BasebandSigGen::BasebandSigGen()
    : m_signalType(CW), m_reinit(true), m_Fs(1e6), m_powerDbm(0.0), m_noiseLevelDb(-100.0), m_freqOffsetHz(0.0),
      m_randomPhase(true), m_cwFreqHz(0.0), m_modRateHz(1000.0), m_modDeviation(0.0), m_symbolRate(1e5),
      m_rolloff(0.35), m_fskDeviationHz(1e4), m_fskContinuousPhase(true), m_shapingFilterType(RootRaisedCosine),
      m_samplesPerSymbol(0.0), m_oversampling(0), m_extraSymbols(0), m_lengthFactor(1.0), m_constellationSize(0),
      m_pulseWidth(1e-5), m_pulsePeriod(1e-4), m_chirpBandwidth(0.0), m_dataSeed(3), m_phaseSeed(2), m_noiseSeed(1) {}

BasebandSigGen::~BasebandSigGen() = default;

void BasebandSigGen::SetSampleRate(Real64 fs) {
    // Written as a negated equality so that NaN counts as a change too.
    if (!(fs == m_Fs)) m_reinit = true;
    m_Fs = fs;
}

Real64 BasebandSigGen::GetPhase() {
    if (!m_randomPhase) return 0.0;
    VecReal32 v;
    WaveformGenerator::RandUniform(v, 1, 0.0f, kTwoPi32, m_phaseSeed);
    return v[0];
}

void BasebandSigGen::GenerateRandomData(VecInt32& out, Int32 M, Int32 count) {
    if (M < 1 || count < 1) Invalid();
    VecReal32 v;
    WaveformGenerator::RandUniform(v, count, 0.0f, static_cast<Real32>(M) - 1e-5f, m_dataSeed);
    out.Resize(count);
    // Truncation maps the draws to 0..M-1. The clamp covers an M so large that single precision
    // loses the 1e-5: 512 - 1e-5f rounds back to 512, and a draw at that limit would index one
    // past the end.
    for (Int32 i = 0; i < count; ++i) out[i] = std::min(static_cast<Int32>(v[i]), M - 1);
}

void BasebandSigGen::GenerateNoise(VecCplx32& out, Int32 len) {
    // The level sets the peak of each component, not its RMS: -100 dB gives uniform values within
    // ±1e-5.
    const Real32 a = static_cast<Real32>(std::pow(10.0, m_noiseLevelDb / 20.0));
    WaveformGenerator::RandUniform(m_noiseRe, len, -a, a, m_noiseSeed);
    WaveformGenerator::RandUniform(m_noiseIm, len, -a, a, m_noiseSeed);
    out.Import(m_noiseRe, m_noiseIm);
}

void BasebandSigGen::AddNoise(VecCplx32& sig) {
    GenerateNoise(m_noise, sig.GetSize());
    sig.Add(m_noise);
}

void BasebandSigGen::ScaleAndFreqAndPhaseOffset(VecCplx32& sig) {
    // A level of 10 dBm is unit gain; 0 dBm gives about 0.316.
    const Real32 g = static_cast<Real32>(std::pow(10.0, (m_powerDbm - 10.0) / 20.0));
    Real64 phi = GetPhase();
    if (m_freqOffsetHz != 0.0) {
        DSPUtils::FreqShift(sig, m_freqOffsetHz / m_Fs, &phi);
        sig.Mul(g);
    } else {
        // Without a frequency offset the phase is constant, so gain and rotation fit in one
        // complex multiplication.
        const Real32 p = static_cast<Real32>(phi);
        sig.Mul(Cplx32(g * std::cos(p), g * std::sin(p)));
    }
}

void BasebandSigGen::GenerateSignal(VecCplx32& out, Int32 len, bool addNoise) {
    if (!(m_Fs > 0.0) || !std::isfinite(m_Fs) || len < 1) Invalid();
    switch (m_signalType) {
        case CW: Generate_CW(out, len); break;
        case AM:
        case FM:
        case PM: Generate_AM_FM_PM(out, len); break;
        case BPSK:
        case QPSK:
        case PSK8:
        case PSK16:
        case QAM16:
        case QAM64:
        case QAM256: Generate_PSK_QAM(out, len); break;
        case FSK2:
        case FSK4:
        case FSK8:
        case FSK16: Generate_FSK(out, len); break;
        case Pulse:
        case ChirpPulse: Generate_Pulse(out, len); break;
        case Custom: Generate_Custom(out, len); break;
        default: Invalid();
    }
    ScaleAndFreqAndPhaseOffset(out);
    // Noise goes in after the scaling, so its level does not follow m_powerDbm or the frequency
    // offset.
    if (addNoise) AddNoise(out);
    // Reached only when the whole signal was made. If a set-up throws while the flag is set, it
    // stays set and the next call builds the design again.
    m_reinit = false;
}

void BasebandSigGen::Generate_Custom(VecCplx32&, Int32) { Invalid(); }

void BasebandSigGen::Generate_CW(VecCplx32& out, Int32 len) {
    out.Set(Cplx32(1.0f, 0.0f), len);
    if (m_cwFreqHz != 0.0) {
        Real64 phi = GetPhase();
        DSPUtils::FreqShift(out, m_cwFreqHz / m_Fs, &phi);
    }
}

void BasebandSigGen::Generate_AM_FM_PM(VecCplx32& out, Int32 len) {
    VecReal32 m(len);
    // The sign of the rate selects the waveform: zero or above gives a cosine, below zero a
    // triangle of the same rate without the sign.
    if (m_modRateHz >= 0.0) {
        const Real64 phi0 = GetPhase();
        const Real64 w = 2.0 * kPi * m_modRateHz / m_Fs;
        for (Int32 n = 0; n < len; ++n) m[n] = static_cast<Real32>(std::cos(phi0 + n * w));
    } else {
        // Triangle wave of an even period P, started at a random point of its period.
        Real64 pr = std::round(m_Fs / (-m_modRateHz));
        // The negated test catches NaN as well as periods too short for a rising and a falling
        // half.
        if (!(pr >= 2.0)) pr = 2.0;
        if (pr > 1e9) Invalid();
        Int32 P = static_cast<Int32>(pr);
        // An odd period is lengthened by one, 5 to 6, so that both halves have h samples.
        P += P % 2;
        const Int32 h = P / 2;
        const Int32 s = static_cast<Int32>(std::floor(GetPhase() * P / 6.2831855));
        for (Int32 n = 0; n < len; ++n) {
            // The sum is 64-bit because s + n can pass the Int32 range; the modulo also brings s =
            // P back to 0. For P = 4 and s = 0 the samples are -1, 0, 1, 0.
            const Int32 k = static_cast<Int32>((static_cast<Int64>(s) + n) % P);
            const Real32 ramp = -1.0f + static_cast<Real32>(k % h) * (2.0f / static_cast<Real32>(h));
            m[n] = k < h ? ramp : -ramp;
        }
    }
    out.Resize(len);
    if (m_signalType == AM) {
        // The AM deviation is a percentage: 50 makes the envelope swing between 0.5 and 1.5.
        const Real32 depth = static_cast<Real32>(m_modDeviation / 100.0);
        for (Int32 n = 0; n < len; ++n) out[n] = Cplx32(1.0f + depth * m[n], 0.0f);
    } else if (m_signalType == FM) {
        const Real64 k = 2.0 * kPi * m_modDeviation / m_Fs;
        Real64 c = 0.0;
        for (Int32 n = 0; n < len; ++n) {
            // Frequency modulation is a running sum of the message used as phase. With a deviation
            // of 1e5 Hz at 1e6 samples per second, a message value of 1 advances the phase by
            // 0.628 rad. The sum is kept in double precision to limit drift over long signals.
            c += m[n];
            const Real64 p = k * c;
            out[n] = Cplx32(static_cast<Real32>(std::cos(p)), static_cast<Real32>(std::sin(p)));
        }
    } else {
        // A deviation of zero or above is in degrees, so 90 gives pi/2; a negative one is its size
        // in radians, so -1.5 gives 1.5.
        const Real64 k = m_modDeviation >= 0.0 ? m_modDeviation * (1.0 / 360.0) * 2.0 * kPi : -m_modDeviation;
        for (Int32 n = 0; n < len; ++n) {
            const Real64 p = k * m[n];
            out[n] = Cplx32(static_cast<Real32>(std::cos(p)), static_cast<Real32>(std::sin(p)));
        }
    }
}

// Builds the points as count copies of a seed set, each turned by r against the one before. Point
// b * n + i is therefore seed i turned b times, and this order fixes which data value selects
// which point.
void BasebandSigGen::Construct_PSK_QAM_Constellation(VecCplx32& points, SignalType type, bool normalize) {
    VecCplx32 seed;
    Cplx32 r(-1.0f, 0.0f);
    Int32 count = 2;
    const Cplx32 j(0.0f, 1.0f);
    switch (type) {
        case BPSK: seed.Set(Cplx32(1.0f, 0.0f), 1); break;
        case QPSK:
            seed.Set(Cplx32(0.70710677f, 0.70710677f), 1);
            r = j;
            count = 4;
            break;
        case PSK8:
            seed.Set(Cplx32(1.0f, 0.0f), 1);
            r = Cplx32(0.70710677f, 0.70710677f);
            count = 8;
            break;
        case PSK16:
            seed.Set(Cplx32(1.0f, 0.0f), 1);
            r = Cplx32(0.9238795f, 0.38268346f);
            count = 16;
            break;
        case QAM16:
            Construct_PSK_QAM_Constellation(seed, QPSK, true);
            // QPSK scaled by the root of two lies at ±1 ±j; the shift by 2 + 2j moves it to
            // coordinates 1 and 3, one quadrant of the 16-point grid. The larger sets repeat this
            // with shifts of 4 and 8.
            seed.Mul(1.4142135f);
            seed.Add(Cplx32(2.0f, 2.0f));
            r = j;
            count = 4;
            break;
        case QAM64:
            // Taken without normalisation, because the shift by 4 fits only the grid of odd whole
            // numbers: ±1 and ±3 become 1, 3, 5 and 7.
            Construct_PSK_QAM_Constellation(seed, QAM16, false);
            seed.Add(Cplx32(4.0f, 4.0f));
            r = j;
            count = 4;
            break;
        case QAM256:
            Construct_PSK_QAM_Constellation(seed, QAM64, false);
            seed.Add(Cplx32(8.0f, 8.0f));
            r = j;
            count = 4;
            break;
        default: break;
    }
    const Int32 n = seed.GetSize();
    points.Resize(n * count);
    Cplx32 rot(1.0f, 0.0f);
    for (Int32 b = 0; b < count && n > 0; ++b) {
        for (Int32 i = 0; i < n; ++i) points[b * n + i] = seed[i] * rot;
        rot = rot * r;
    }
    // The size test avoids dividing zero by zero for a type that gave no points.
    if (normalize && points.GetSize() > 0) {
        Real64 e = 0.0;
        for (Int32 i = 0; i < points.GetSize(); ++i) e += Norm(points[i]);
        points.Mul(static_cast<Real32>(1.0 / std::sqrt(e / points.GetSize())));
    }
}

void BasebandSigGen::ResetCache() {
    m_pShapingFilter.reset();
    m_pResampler.reset();
    m_constellation = VecCplx32();
    m_noiseRe = VecReal32();
    m_noiseIm = VecReal32();
    m_noise = VecCplx32();
}

void BasebandSigGen::SetUpRates() {
    if (!(m_symbolRate > 0.0) || !std::isfinite(m_symbolRate)) Invalid();
    m_samplesPerSymbol = m_Fs / m_symbolRate;
    // Rounded up to a whole number, at least 2, so the resampler never has to raise the rate. At
    // 1e6 samples and 3e5 symbols per second, 3.33 becomes 4, the working rate is 1.2e6 and the
    // factor about 0.833.
    m_oversampling = std::max(CheckedCount(std::ceil(m_samplesPerSymbol)), 2);
    // The correction learnt by GrowUntilLong belongs to the old rates, so it starts again at 1.
    m_lengthFactor = 1.0;
    m_pResampler = std::make_unique<ArbRateResampler>(m_Fs / (m_oversampling * m_symbolRate));
}

// Calls make with a symbol count until the burst has at least len samples. The correction stays in
// m_lengthFactor, so later calls with the same design start from the larger count. Each retry
// makes a whole new burst and does not extend the last one.
template <typename Make>
void BasebandSigGen::GrowUntilLong(VecCplx32& out, Int32 len, Make make) {
    for (Int32 attempt = 0;; ++attempt) {
        Int32 N = CheckedCount(std::ceil((len / m_samplesPerSymbol + m_extraSymbols) * m_lengthFactor));
        // The block resampler needs its history on both sides: short requests get more symbols.
        const Int32 minSymbols = (2 * m_pResampler->GetHistory() + 3 + m_oversampling - 1) / m_oversampling;
        // The quotient is rounded up: a history of 46 needs 95 working samples, which at 10 per
        // symbol means 10 symbols.
        N = std::max(N, minSymbols);
        make(out, N);
        if (out.GetSize() >= len) break;
        // A resampler that gives nothing cannot be grown into a signal.
        if (out.GetSize() == 0 || attempt >= 30) Invalid();
        // The output was shorter than len, so the new factor is above 1.5: 800 samples for a
        // request of 1000 give 1.75.
        m_lengthFactor = 0.5 + static_cast<Real64>(len) / out.GetSize();
    }
    // Keeps the end of the burst; the surplus is cut from its start, where the shaping filter is
    // still filling up.
    out.Truncate(out.GetSize() - len, len);
}

void BasebandSigGen::Generate_PSK_QAM(VecCplx32& out, Int32 len) {
    // Setting up FSK drops the filter through ResetCache, so its absence also forces a rebuild
    // here.
    if (m_reinit || !m_pShapingFilter) {
        ResetCache();
        m_shapingFilterType = RootRaisedCosine;
        m_pShapingFilter.reset(FIRFilterFactory::MakeFilter(RootRaisedCosine));
        SetUpRates();
        const Real64 fw = m_oversampling * m_symbolRate;
        Int32 n = m_pShapingFilter->GetRecommendedTapSize(static_cast<Real32>(fw), static_cast<Real32>(m_symbolRate),
                                                          static_cast<Real32>(m_rolloff));
        if (n <= 200) n = 201;
        m_pShapingFilter->SetParameters(static_cast<Real32>(fw), static_cast<Real32>(m_symbolRate),
                                        static_cast<Real32>(m_rolloff), n);
        // Covers the filter's length twice over: 201 taps at 10 samples per symbol give 42
        // symbols, or 420 working samples.
        m_extraSymbols = (n / m_oversampling) * 2 + 2;
        Construct_PSK_QAM_Constellation(m_constellation, m_signalType, true);
        // The cached points carry this factor, so their amplitude is m_oversampling times the
        // normalised one.
        m_constellation.Mul(static_cast<Real32>(m_oversampling));
        m_constellationSize = m_constellation.GetSize();
    }
    GrowUntilLong(out, len, [this](VecCplx32& o, Int32 N) {
        VecInt32 d;
        GenerateRandomData(d, m_constellationSize, N);
        VecCplx32 s(N), up, filtered;
        for (Int32 i = 0; i < N; ++i) s[i] = m_constellation[d[i]];
        VecUtils::Upsample(up, s, m_oversampling, 0);
        m_pShapingFilter->Apply(filtered, up, false);
        m_pResampler->Apply(o, filtered);
    });
}

void BasebandSigGen::Generate_FSK(VecCplx32& out, Int32 len) {
    if (m_reinit || !m_pResampler) {
        ResetCache();
        SetUpRates();
        // There is no shaping filter here, so no symbols are set aside for its start-up.
        m_extraSymbols = 0;
        m_constellationSize = m_signalType == FSK2 ? 2 : m_signalType == FSK4 ? 4 : m_signalType == FSK8 ? 8 : 16;
    }
    // Tones are built at the working rate, so they are offset in cycles per working sample:
    // exact at the output rate whatever the ratio of m_Fs to the symbol rate.
    const Real64 fw = m_oversampling * m_symbolRate;
    GrowUntilLong(out, len, [this, fw](VecCplx32& o, Int32 N) {
        VecInt32 d;
        const Int32 M = m_constellationSize;
        GenerateRandomData(d, M, N);
        const Int64 total = static_cast<Int64>(N) * m_oversampling;
        // Checked before the cast below, which would otherwise cut the length of a very long
        // burst.
        if (total > 2147483647) Invalid();
        VecCplx32 burst(static_cast<Int32>(total)), seg;
        Real64 phi = GetPhase();
        for (Int32 i = 0; i < N; ++i) {
            // Spreads the M tones evenly from minus to plus the deviation: for M = 4 and 1e4 Hz
            // they are about -10000, -3333, 3333 and 10000.
            const Real64 f = m_fskDeviationHz * (2.0 * d[i] / (M - 1) - 1.0);
            // A new phase is drawn only where the tone changes; a repeated symbol carries on with
            // phi. With random phases off, the draw returns 0.
            if (!m_fskContinuousPhase && i > 0 && d[i] != d[i - 1]) phi = GetPhase();
            seg.Set(Cplx32(1.0f, 0.0f), m_oversampling);
            DSPUtils::FreqShift(seg, f / fw, &phi);
            for (Int32 k = 0; k < m_oversampling; ++k) burst[i * m_oversampling + k] = seg[k];
        }
        m_pResampler->Apply(o, burst);
    });
}

void BasebandSigGen::Generate_Pulse(VecCplx32& out, Int32 len) {
    const Real64 w = std::fabs(m_pulseWidth);
    const Real64 B = m_signalType == ChirpPulse ? m_chirpBandwidth : 0.0;
    // The sign of the width selects the edges: a positive width gets raised-cosine edges of 5
    // percent, a negative one a rectangular pulse. A width of 1e-4 s at 1e6 samples per second
    // gives 105 samples with edges of 5.
    const Real64 e = m_pulseWidth > 0.0 ? 0.05 * w : 0.0;
    const Real64 T = w + e;
    Int32 L = std::max(CheckedCount(std::round(T * m_Fs)), 1);
    // A period shorter than the pulse is stretched to the pulse length. Limiting R to len
    // afterwards makes a short request hold one period with its pulse, not just the gap before it.
    Int32 R = std::max(CheckedCount(std::round(std::max(T, m_pulsePeriod) * m_Fs)), 1);
    if (R > len) R = len;
    if (L > R) L = R;
    const Int32 K = (len + R - 1) / R;
    VecCplx32 p;
    p.Set(Cplx32(1.0f, 0.0f), L);
    if (m_signalType == ChirpPulse && B != 0.0) {
        for (Int32 n = 0; n < L; ++n) {
            const Real32 t = static_cast<Real32>(n / m_Fs);
            // The slope is halved because frequency is the derivative of phase: over T the
            // frequency then runs from -B/2 to B/2.
            const Real32 ph = kTwoPi32 * t * static_cast<Real32>(-B / 2 + (B / (2 * T)) * t);
            p[n] = Cplx32(std::cos(ph), std::sin(ph));
        }
    }
    // Raised-cosine edges; a template too short for both is given edges of half its length.
    Int32 E = CheckedCount(std::round(e * m_Fs));
    E = std::min(E, L / 2);
    for (Int32 k = 0; k < E; ++k) {
        // r rises from 0 towards 1, and the trailing edge uses 1 - r. With E = 0 the loop is
        // skipped, so the division never sees zero.
        const Real32 r = static_cast<Real32>(0.5 * (1.0 + std::cos(-kPi + k * kPi / E)));
        p[k] = p[k] * r;
        p[L - E + k] = p[L - E + k] * (1.0f - r);
    }
    out.Resize(static_cast<Int32>(std::min<Int64>(static_cast<Int64>(K) * R, 2147483647)));
    out.SetZero();
    for (Int32 k = 0; k < K; ++k) {
        if (m_randomPhase) {
            const Real32 ph = static_cast<Real32>(GetPhase());
            // The template is turned in place, so rotations add up from pulse to pulse.
            p.Mul(Cplx32(std::cos(ph), std::sin(ph)));
        }
        // Each pulse sits at the end of its period: with R = 1000 and L = 105 the first starts at
        // sample 895.
        const Int64 at = static_cast<Int64>(k) * R + (R - L);
        for (Int32 n = 0; n < L && at + n < out.GetSize(); ++n) out[static_cast<Int32>(at + n)] = p[n];
    }
    out.Truncate(0, len);
}

}  // namespace DSPL
