#include "dspl/filters/IntegralFilters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dspl/synth/WaveformGenerator.h"

namespace DSPL {

namespace {

// sqrt(ln 2) / (2 pi BT): the Gaussian's standard deviation in symbols.
Real32 Spread(Real32 bt) { return 0.8325546f / (6.2831855f * bt); }

// dst[n] = sum over i of src[i] P(t[n] - t[i] + ts), t[n] = n Ts, for a pulse P that is exactly
// 0 at and below `lo` and exactly 1 at and above `hi`. The pulse is evaluated only between
// those limits (with a margin of two samples); after them each sample's value is carried
// forward by a running sum, so a block costs L times the pulse length, not L squared.
template <typename Pulse>
void Superpose(VecReal32& dst, const VecReal32& src, Real32 ts, Real32 shift, Real64 lo, Real64 hi, Pulse pulse) {
    const Int32 len = src.GetSize();
    dst.Resize(len);
    dst.SetZero();
    std::vector<Real64> step(static_cast<size_t>(len) + 1, 0.0);  // held final values, by first index
    VecReal32 t, p;
    for (Int32 i = 0; i < len; ++i) {
        const Real32 v = src[i];
        if (v == 0.0f) continue;  // NaN is not 0
        // Window [n0, n1] around the pulse's rise; the pulse is 0 before it and 1 after it.
        Real64 a = std::floor((lo - shift) / ts) - 2.0 + i;
        Real64 b = std::ceil((hi - shift) / ts) + 2.0 + i;
        if (std::isnan(v) || std::isnan(a) || std::isnan(b)) {  // NaN reaches every output, as a full evaluation does
            a = 0;
            b = len - 1;
        }
        const Int32 n0 = static_cast<Int32>(std::clamp(a, 0.0, static_cast<Real64>(len)));
        const Int32 n1 = static_cast<Int32>(std::clamp(b, -1.0, static_cast<Real64>(len - 1)));
        if (n0 <= n1) {
            const Int32 n = n1 - n0 + 1;
            t.Resize(n);
            const Real32 ti = static_cast<Real32>(i) * ts;
            for (Int32 k = 0; k < n; ++k) t[k] = static_cast<Real32>(n0 + k) * ts - ti + shift;
            pulse(p, t);
            for (Int32 k = 0; k < n; ++k) dst[n0 + k] += v * p[k];
        }
        const Int32 first = std::max(n1 + 1, n0);
        if (first < len) step[static_cast<size_t>(first)] += v;
    }
    Real64 held = 0.0;
    for (Int32 n = 0; n < len; ++n) {
        held += step[static_cast<size_t>(n)];
        if (held != 0.0) dst[n] += static_cast<Real32>(held);
    }
}

void RequireBlock(const VecReal32& src, bool trim) {
    if (src.GetSize() <= 0 || !trim) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
}

}  // namespace

// ---- Integral Gaussian -------------------------------------------------------------------------

IntegralGaussianFilter::IntegralGaussianFilter() : FIRBaseFilter(IntegralGaussian), m_shape(0.0f) {
    m_timeShift = 0.0f;
}
IntegralGaussianFilter::~IntegralGaussianFilter() = default;

Int32 IntegralGaussianFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) {
    const Real32 bt = shape >= 0.001f ? shape : 0.001f;
    return OddTapCount(10.0f * sampleRate / (rate * bt));
}

void IntegralGaussianFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) {
    RequireTaps(numTaps);
    m_sampleRate = sampleRate;
    m_rate = rate;
    m_shape = shape;
    IntegralGaussianFilterTap(m_taps, shape, 1.0f / rate, 1.0f / sampleRate, numTaps);
    m_numTaps = numTaps;
    m_delay = static_cast<Real32>(numTaps - 1) * 0.5f;
}

void IntegralGaussianFilter::Apply(VecReal32& dst, const VecReal32& src, bool trim) {
    RequireBlock(src, trim);
    const Real32 T = 1.0f / m_rate, spread = Spread(m_shape);
    const Real64 cut = static_cast<Real64>(T * spread * 10.0f);
    Superpose(dst, src, 1.0f / m_sampleRate, m_timeShift, -cut, cut,
              [T, spread](VecReal32& p, const VecReal32& t) { WaveformGenerator::IntegralConvGauss(p, T, spread, t); });
}

bool IntegralGaussianFilter::IsIntegralFilter() { return true; }

void IntegralGaussianFilter::IntegralGaussianFilterTap(VecReal32& taps, Real32 BT, Real32 T, Real32 Ts, Int32 N) {
    VecReal32 t;
    TapTimes(t, Ts, N);
    WaveformGenerator::IntegralConvGauss(taps, T, Spread(BT), t);
    taps.Mul(Ts);
}

// ---- Integral rectangle ------------------------------------------------------------------------

IntegralRectFilter::IntegralRectFilter() : FIRBaseFilter(IntegralRect) { m_timeShift = 0.0f; }
IntegralRectFilter::~IntegralRectFilter() = default;

Int32 IntegralRectFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32) {
    return OddTapCount(10.0f * sampleRate / rate);
}

void IntegralRectFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32, Int32 numTaps) {
    RequireTaps(numTaps);
    m_sampleRate = sampleRate;
    m_rate = rate;
    IntegralRectFilterTap(m_taps, 0.0f, 1.0f / rate, 1.0f / sampleRate, numTaps);
    m_numTaps = numTaps;
    m_delay = static_cast<Real32>(numTaps - 1) * 0.5f;
}

void IntegralRectFilter::Apply(VecReal32& dst, const VecReal32& src, bool trim) {
    RequireBlock(src, trim);
    const Real32 T = 1.0f / m_rate;
    const Real64 half = static_cast<Real64>(T / 2.0f);
    Superpose(dst, src, 1.0f / m_sampleRate, m_timeShift, -half, half,
              [T](VecReal32& p, const VecReal32& t) { WaveformGenerator::IntegralConvRect(p, T, t); });
}

bool IntegralRectFilter::IsIntegralFilter() { return true; }

void IntegralRectFilter::IntegralRectFilterTap(VecReal32& taps, Real32, Real32 T, Real32 Ts, Int32 N) {
    VecReal32 t;
    TapTimes(t, Ts, N);
    WaveformGenerator::IntegralConvRect(taps, T, t);
    taps.Mul(Ts);
}

}  // namespace DSPL
