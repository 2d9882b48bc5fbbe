// Root-raised-cosine, raised-cosine, Gaussian, Gaussian-rectangle, rectangular, C4FM reverse
// shaping and HDQPSK measurement filters.

#include "dspl/filters/ShapedPulseFilters.h"

#include <cmath>

#include "dspl/synth/WaveformGenerator.h"
#include "dspl/transforms/FFT.h"

namespace DSPL {

namespace {

// Shape parameters below 0.001 (or NaN) would make the recommendation explode.
Real32 ClampShape(Real32 shape) { return shape >= 0.001f ? shape : 0.001f; }

// Records the count and the midpoint of a symmetric tap set in samples: 65 taps give a delay of
// 32, and 32 taps give 15.5, halfway between the two middle taps.
void StoreDesign(Int32& numTaps, Real32& delay, Int32 n) {
    numTaps = n;
    delay = static_cast<Real32>(n - 1) * 0.5f;
}

}  // namespace

// ---- Root-raised-cosine ------------------------------------------------------------------------

RootRaisedCosineFilter::RootRaisedCosineFilter() : FIRBaseFilter(RootRaisedCosine), m_shape(0.0f) {}
RootRaisedCosineFilter::~RootRaisedCosineFilter() = default;

// The length grows with samples per symbol and shrinks with roll-off, because a small roll-off
// makes the pulse decay slowly. At 48000 samples/s, 4800 symbols/s and shape 0.2, OddTapCount
// receives 8.75 * 10 / 0.2 = 437.5.
Int32 RootRaisedCosineFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) {
    return OddTapCount(8.75f * sampleRate / (rate * ClampShape(shape)));
}

// m_shape keeps the value as given; the clamp to 0.001 applies to the recommendation only, and the
// pulse is designed with the unclamped shape.
void RootRaisedCosineFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) {
    RequireTaps(numTaps);
    m_sampleRate = sampleRate;
    m_rate = rate;
    m_shape = shape;
    RootRaisedCosineFilterTap(m_taps, shape, 1.0f / rate, 1.0f / sampleRate, numTaps);
    StoreDesign(m_numTaps, m_delay, numTaps);
}

void RootRaisedCosineFilter::RootRaisedCosineFilterTap(VecReal32& taps, Real32 alpha, Real32 T, Real32 Ts, Int32 N) {
    VecReal32 t;
    TapTimes(t, Ts, N);
    WaveformGenerator::RootRaisedCosinePulse(taps, alpha, T, t);
    // This scale makes the taps depend only on samples per symbol, not on absolute time units.
    // With T / Ts = 10 and alpha = 0.2 the centre tap is 0.1 * (0.8 + 0.8 / pi), about 0.105.
    taps.Mul(Ts / std::sqrt(T));
}

// ---- Raised-cosine -----------------------------------------------------------------------------

RaisedCosineFilter::RaisedCosineFilter() : FIRBaseFilter(RaisedCosine), m_shape(0.0f) {}
RaisedCosineFilter::~RaisedCosineFilter() = default;

// Half the factor of the root-raised-cosine, as the raised-cosine tails die away faster. The same
// 10 samples per symbol and shape 0.2 give 218.75 before OddTapCount.
Int32 RaisedCosineFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) {
    return OddTapCount(4.375f * sampleRate / (rate * ClampShape(shape)));
}

void RaisedCosineFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) {
    RequireTaps(numTaps);
    m_sampleRate = sampleRate;
    m_rate = rate;
    m_shape = shape;
    RaisedCosineFilterTap(m_taps, shape, 1.0f / rate, 1.0f / sampleRate, numTaps);
    StoreDesign(m_numTaps, m_delay, numTaps);
}

void RaisedCosineFilter::RaisedCosineFilterTap(VecReal32& taps, Real32 alpha, Real32 T, Real32 Ts, Int32 N) {
    VecReal32 t;
    TapTimes(t, Ts, N);
    WaveformGenerator::RaisedCosinePulse(taps, alpha, T, t);
    // The pulse peaks at 1 and has area T, so this scale brings the tap sum close to 1. At 10
    // samples per symbol the centre tap is 0.1.
    taps.Mul(Ts / T);
}

// ---- Gaussian ----------------------------------------------------------------------------------

GaussianFilter::GaussianFilter() : FIRBaseFilter(Gaussian), m_shape(0.0f) {}
GaussianFilter::~GaussianFilter() = default;

Int32 GaussianFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) {
    return OddTapCount(10.0f * sampleRate / (rate * ClampShape(shape)));
}

void GaussianFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) {
    RequireTaps(numTaps);
    m_sampleRate = sampleRate;
    m_rate = rate;
    m_shape = shape;
    GaussianFilterTap(m_taps, shape, 1.0f / rate, 1.0f / sampleRate, numTaps);
    StoreDesign(m_numTaps, m_delay, numTaps);
}

void GaussianFilter::GaussianFilterTap(VecReal32& taps, Real32 BT, Real32 T, Real32 Ts, Int32 N) {
    VecReal32 t;
    TapTimes(t, Ts, N);
    // BT / T turns the dimensionless product into a bandwidth in Hz: BT 0.3 at 4800 symbols/s
    // gives 1440 Hz.
    WaveformGenerator::GaussianPulse(taps, BT / T, t);
    // Multiplying by the sample spacing turns the unit area of the pulse into a tap sum near 1,
    // provided N covers the tails.
    taps.Mul(Ts);
}

// ---- Gaussian-rectangle ------------------------------------------------------------------------

GaussRectFilter::GaussRectFilter() : FIRBaseFilter(GaussRect), m_shape(0.0f) { m_timeShift = 0.0f; }
GaussRectFilter::~GaussRectFilter() = default;

Int32 GaussRectFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) {
    return OddTapCount(10.0f * sampleRate / (rate * ClampShape(shape)));
}

void GaussRectFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) {
    RequireTaps(numTaps);
    m_sampleRate = sampleRate;
    m_rate = rate;
    m_shape = shape;
    GaussRectFilterTap(m_taps, shape, 1.0f / rate, 1.0f / sampleRate, numTaps);
    StoreDesign(m_numTaps, m_delay, numTaps);
}

bool GaussRectFilter::IsIntegralFilter() { return true; }

void GaussRectFilter::GaussRectFilterTap(VecReal32& taps, Real32 BT, Real32 T, Real32 Ts, Int32 N) {
    VecReal32 t;
    TapTimes(t, Ts, N);
    // sqrt(ln 2) / (2 pi BT): the Gaussian's standard deviation in symbols.
    const Real32 spread = 0.8325546f / (6.2831855f * BT);
    // The spread is relative to T, which is passed separately. BT 0.3 gives about 0.442 symbols;
    // halving BT doubles it.
    WaveformGenerator::ConvGauss(taps, T, spread, t);
    taps.Mul(Ts);
}

// ---- Rectangular -------------------------------------------------------------------------------

RectangularFilter::RectangularFilter() : FIRBaseFilter(Rectangular) {}
RectangularFilter::~RectangularFilter() = default;

Int32 RectangularFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 /*shape*/) {
    return OddTapCount(10.0f * sampleRate / rate);
}

// There is no shape to use, so the symbol rate is passed on as the two-sided bandwidth.
void RectangularFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32 /*shape*/, Int32 numTaps) {
    SetParameters(sampleRate, rate, numTaps);
}

void RectangularFilter::SetParameters(Real32 sampleRate, Real32 bandwidth, Int32 numTaps) {
    RequireTaps(numTaps);
    m_sampleRate = sampleRate;
    m_rate = bandwidth;
    RectangularFilterTap(m_taps, bandwidth, 1.0f / sampleRate, numTaps);
    StoreDesign(m_numTaps, m_delay, numTaps);
}

void RectangularFilter::RectangularFilterTap(VecReal32& taps, Real32 W, Real32 Ts, Int32 N) {
    VecReal32 t;
    TapTimes(t, Ts, N);
    // SincPulse takes the one-sided cutoff, so the two-sided width is halved: W = 4800 passes
    // 2400. At 48000 samples/s the centre tap is then W * Ts = 0.1.
    WaveformGenerator::SincPulse(taps, W / 2.0f, t);
    taps.Mul(Ts);
}

// ---- C4FM reverse shaping ----------------------------------------------------------------------

C4FMReverseShapingFilter::C4FMReverseShapingFilter() : FIRBaseFilter(C4FMReverseShaping) {}
C4FMReverseShapingFilter::~C4FMReverseShapingFilter() = default;

Int32 C4FMReverseShapingFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 /*shape*/) {
    const Real64 x = static_cast<Real64>(20.0f * sampleRate / rate);
    // Both tests are negated so that NaN is rejected too. The 2^30 bound also keeps the doubling
    // of p below within Int32.
    if (!(x >= 0.0) || !(x < 1073741824.0)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    const Int32 m = static_cast<Int32>(x);
    if (m <= 2) return 1;
    Int32 p = 4;
    while (p < m) p *= 2;
    // One less than a power of two, which is odd and nearly fills the FFT that C4FMFilterTap
    // picks. 48000 samples/s at 4800 symbols/s gives m = 200, p = 256 and 255 taps.
    return p - 1;
}

void C4FMReverseShapingFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32 /*shape*/, Int32 numTaps) {
    RequireTaps(numTaps);
    // The FFT behind the design holds at most 2^26 points.
    if (numTaps > (1 << 26)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_sampleRate = sampleRate;
    m_rate = rate;
    C4FMFilterTap(m_taps, 1.0f / rate, 1.0f / sampleRate, numTaps);
    StoreDesign(m_numTaps, m_delay, numTaps);
}

void C4FMReverseShapingFilter::C4FMFilterTap(VecReal32& taps, Real32 T, Real32 Ts, Int32 N) {
    RequireTaps(N);
    const Real32 s = T / Ts;  // samples per symbol
    // Finds the smallest FFT of at least N points, and at least 2: N = 255 gives order 8 and L =
    // 256.
    Int32 order = 1;
    while ((1 << order) < N) ++order;
    const Int32 L = 1 << order;
    VecCplx32 H(L);
    H.SetZero();
    // The limit of sin(x) / x at zero is 1, so the DC bin is set directly instead of dividing 0 by
    // 0.
    H[0] = Cplx32(s, 0.0f);
    // x / sin x equalisation of the 4800 Hz normalised symbol shape, nothing at or above 4800 Hz.
    const Real64 delta = 4800.0 * static_cast<Real64>(s) / L;
    // Bin spacing on a scale where the symbol rate counts as 4800 Hz. With s = 10 and L = 256 it
    // is 187.5 Hz, so bins 1 to 25 are filled and bin 26, at 4875 Hz, ends the loop.
    Real64 f = delta;
    for (Int32 j = 1; j < L / 2; ++j, f += delta) {
        if (!(f < 4800.0)) break;
        const Real64 x = 3.141592653589793 * f / 4800.0;
        const Real32 v = static_cast<Real32>(static_cast<Real64>(s) * std::sin(x) / x);
        H[j] = Cplx32(v, 0.0f);
        // The mirrored bin makes the spectrum real and even, so the impulse response is real and
        // even as well; that is why only the real parts are read below.
        H[L - j] = Cplx32(v, 0.0f);
    }
    VecCplx32 h;
    FFT fft(order, false);
    fft.Inverse(h, H);
    taps.Resize(N);
    taps.SetZero();
    // Divides by samples per symbol rounded to a whole number, so s = 10.4 uses 10.
    const Real32 r = std::trunc(s + 0.5f);
    const Int32 c = (N - 1) / 2;
    taps[c] = h[0].re / r;
    // The inverse FFT puts time 0 at index 0 and negative times at the end, so h[L - k] fills the
    // left half. With N = 255, c is 127 and k stops at 126, leaving taps 0 and 254 at zero.
    for (Int32 k = 1; k <= c - 1; ++k) {
        taps[c + k] = h[k].re / r;
        taps[c - k] = h[L - k].re / r;
    }
}

// ---- HDQPSK measurement ------------------------------------------------------------------------

HDQPSKP25MeasurementFilter::HDQPSKP25MeasurementFilter() : FIRBaseFilter(HDQPSKP25Measurement), m_shape(0.8333f) {
    m_rate = 7200.0f;
}
HDQPSKP25MeasurementFilter::~HDQPSKP25MeasurementFilter() = default;

// Uses the fixed m_rate and m_shape whatever the caller passes: 48000 samples/s gives about 70
// before OddTapCount. SetParameters does not use this figure; its length is fixed.
Int32 HDQPSKP25MeasurementFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 /*rate*/, Real32 /*shape*/) {
    return m_rrcFilter.GetRecommendedTapSize(sampleRate, m_rate, m_shape);
}

void HDQPSKP25MeasurementFilter::SetParameters(Real32 sampleRate, Real32 /*rate*/, Real32 /*shape*/,
                                               Int32 /*numTaps*/) {
    constexpr Int32 kTaps = 32;
    m_rrcFilter.SetParameters(sampleRate, m_rate, m_shape, kTaps);
    m_sampleRate = sampleRate;
    m_taps = m_rrcFilter.GetTaps();
    m_numTaps = kTaps;
    // The midpoint (32 - 1) / 2 of the even-length design, lying between taps 15 and 16; it has to
    // change together with kTaps.
    m_delay = 15.5f;
}

}  // namespace DSPL
