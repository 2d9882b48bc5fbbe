/*
 * Designs resolution bandwidth filters from window functions and turns them into fixed-point
 * words. A caller first picks a power-of-two decimation for the bandwidth, then asks for taps at
 * the resulting rate; the ratio of bandwidth to half that rate selects a Gaussian or Kaiser window
 * and its shape parameter. The fixed-point forms scale the taps, quantize them to two's complement
 * and store the gain and tap count that GetProperties reports afterwards. The ZSO variants accept
 * a wider ratio range and normalise by the tap sum instead of a power of two. Designs reuse member
 * windows, so one object must not run two at once.
 */
#include "gpmeas/RBWFilter.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/math/MathUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/transforms/WindowFactory.h"

namespace DSPL {

namespace {

constexpr Int32 kDesignTaps = 40;
// The bounds compare the ratio widened to double with the widened single-precision tolerance.
constexpr Real64 kTol = static_cast<Real64>(SingleTolerance);

void Refuse() { DSPL_THROW(DSPLErrorCode::InvalidInputParameter); }

// NaN fails the first comparison, so it is refused along with zero, negative and infinite values.
bool PositiveFinite(Real64 x) { return x > 0.0 && std::isfinite(x); }

// The decimation rule shared by every form: the full rate needs 0.05 srcFreq / D < bw, a
// decimated rate 0.05 srcFreq / D <= bw.
Int64 DecimationFor(Real64 srcFreq, Real64 bw, bool fullRate) {
    if (!PositiveFinite(srcFreq) || !PositiveFinite(bw)) Refuse();
    Int64 d = 1;
    for (;;) {
        // The factor is a power of two, so its trip through single precision is exact. For 50 and
        // a bandwidth of 2.4 at full rate, 2.5 fails and 1.25 passes, giving a factor of 2.
        const Real64 edge = 0.05 * srcFreq / static_cast<Real64>(static_cast<Real32>(d));
        if (fullRate ? (edge < bw) : (edge <= bw)) return d;
        // 2^62 is the last factor tried, because doubling it would overflow Int64.
        if (d >= (Int64(1) << 62)) Refuse();  // an RBW no power of two reaches
        d *= 2;
    }
}

Real32 KaiserBeta(Real32 x) { return (1352.612f * x) * x + 2.193484f * x - 1.058893f; }

// Here h is the bandwidth over the full sample rate. The cubic term starts from zero at h = 0.3,
// so the two branches join without a jump; at h = 0.4 the result is (0.625 + 75.6) * 0.4 = 30.49.
Real32 GaussAlpha(Real32 x) {
    const Real32 h = 0.5f * x;
    if (static_cast<Real64>(h) <= 0.3) return 75.6f * h;
    const Real32 d = h - 0.3f;
    return (625.0f * ((d * d) * d) + 75.6f) * h;
}

// The order of a single-precision sum affects its rounding, and GetFPGAGain tests this sum for
// equality with a power of two, so reordering can change a design.
Real32 SumInOrder(const VecReal32& v) {
    Real32 s = 0.0f;
    for (Int32 i = 0; i < v.GetSize(); ++i) s += v[i];
    return s;
}

}  // namespace

RBWFilter::RBWFilter(Real32 bandwidth, Real32 sampleRate)
    : m_bandwidth(bandwidth),
      m_sampleRate(sampleRate),
      // The pass-through filter's properties until the first fixed-point design.
      m_numTaps(1),
      m_gaussWindow(WindowFactory::MakeWindow(WinGaussian)),
      m_kaiserWindow(WindowFactory::MakeWindow(WinKaiser)),
      m_gain(1.0f),
      m_ratioLimitWideZSO(1.0f + SingleTolerance),
      m_ratioLimitNarrowZSO(0.08f - SingleTolerance) {}

RBWFilter::~RBWFilter() = default;

// ---- limits and decimation -------------------------------------------------------------------

Real32 RBWFilter::GetMaxRBW() { return 0.4f * m_sampleRate; }

// The full rate is recognised by exact equality. With a full rate of 50 the limit is 20 there, but
// 2.5 for a source at 25.
Real32 RBWFilter::GetMaxRBW(Real32 srcFreq) { return srcFreq == m_sampleRate ? 0.4f * m_sampleRate : 0.1f * srcFreq; }

Real64 RBWFilter::GetMaxRBW(Real64 fs) { return 0.4 * fs; }

Real64 RBWFilter::GetMaxRBW(Real64 srcFreq, Real64 fullRate) {
    return srcFreq == fullRate ? 0.4 * fullRate : 0.1 * srcFreq;
}

void RBWFilter::GetDecimationFactor(Int64& decimation, Real32& outRate, Real32 srcFreq, Real32 bw) {
    const bool full = srcFreq == m_sampleRate;
    // The negated comparison also refuses a NaN bandwidth. Both outputs are written only after the
    // last possible refusal.
    if (!full && !(bw <= GetMaxRBW(srcFreq))) Refuse();
    const Int64 d = DecimationFor(srcFreq, bw, full);
    decimation = d;
    outRate = static_cast<Real32>(static_cast<Real64>(srcFreq) / static_cast<Real64>(d));
}

void RBWFilter::GetDecimationFactor(Int64& decimation, Real64& outRate, Real64 srcFreq, Real64 bw, Real64 fullRate) {
    const Int64 d = DecimationFor(srcFreq, bw, srcFreq == fullRate);
    decimation = d;
    outRate = srcFreq / static_cast<Real64>(d);
}

void RBWFilter::GetDecimationFactor(Int64& decimation, Real64& outRate, Real64 srcFreq, Real64 bw) {
    // Passing the source rate as its own full rate selects the strict comparison.
    GetDecimationFactor(decimation, outRate, srcFreq, bw, srcFreq);
}

void RBWFilter::GetMeasBW(Real32& measBW, Real32& rbwOut, Real32 rbw, Real64 fs, Real32 bwFactor) {
    Int64 d = 1;
    Real64 outRate = fs;
    GetDecimationFactor(d, outRate, fs, static_cast<Real64>(rbw));
    // A decimated rate fixes the measurement bandwidth at 0.8 of that rate and ignores bwFactor:
    // 50 with an RBW of 2 gives a rate of 25 and a bandwidth of 20.
    if (d != 1) {
        measBW = 0.8f * static_cast<Real32>(outRate);
        rbwOut = rbw;
        return;
    }
    const Real64 maxRbw = GetMaxRBW(fs);
    // Without decimation the RBW is capped instead of refused; at fs = 50, a request for 30
    // becomes 20.
    rbwOut = maxRbw >= rbw ? rbw : static_cast<Real32>(maxRbw);
    measBW = static_cast<Real32>(fs) * bwFactor;
}

// ---- shape parameters ------------------------------------------------------------------------

Real32 RBWFilter::GetKaiserPara(Real32 normFreq) {
    const Real64 x = normFreq;
    // The tolerance matters at the edges: 0.2 in single precision widens to slightly more than
    // 0.2.
    if (!(x >= 0.1 - kTol && x <= 0.2 + kTol)) Refuse();
    return KaiserBeta(normFreq);
}

Real32 RBWFilter::GetKaiserParaZSO(Real32 normFreq) {
    if (!(normFreq >= m_ratioLimitNarrowZSO && static_cast<Real64>(normFreq) <= 0.2 + kTol)) Refuse();
    return KaiserBeta(normFreq);
}

Real32 RBWFilter::GetGaussPara(Real32 normFreq) {
    const Real64 x = normFreq;
    if (!(x > 0.2 - kTol && x <= 0.8 + kTol)) Refuse();
    return GaussAlpha(normFreq);
}

Real32 RBWFilter::GetGaussParaZSO(Real32 normFreq) {
    if (!(static_cast<Real64>(normFreq) > 0.2 - kTol && normFreq <= m_ratioLimitWideZSO)) Refuse();
    return GaussAlpha(normFreq);
}

// ---- floating-point designs ------------------------------------------------------------------

void RBWFilter::Apply(VecReal32& coef, Real32 fs, Real32 bw, Int32 taps) {
    if (taps < kDesignTaps) Refuse();
    const Real32 ratio = bw / (0.5f * fs);
    const Real64 r = ratio;
    if (!(r <= 0.8 + kTol && r >= 0.1 - kTol)) Refuse();
    Window* win = nullptr;
    Real32 param = 0.0f;
    // Only the full rate may use the Gaussian, and it takes precedence where the two ranges
    // overlap around 0.2. Every other accepted ratio gets the Kaiser window.
    if (fs == m_sampleRate && r > 0.2 - kTol) {
        param = GetGaussPara(ratio);
        win = m_gaussWindow.get();
    } else {
        if (fs != m_sampleRate && !(r <= 0.2 + kTol)) Refuse();
        param = GetKaiserPara(ratio);
        win = m_kaiserWindow.get();
    }
    // The window always has 40 taps, whatever length was asked for; the rest is zero padding. For
    // 128 taps the offset is 44, so the centre lies at 44 + 19.5 = 63.5.
    win->SetParameters(kDesignTaps, param);
    win->GetCoefficients(m_protoCoef);
    if (taps == kDesignTaps) {
        coef = m_protoCoef;
        return;
    }
    coef.Resize(taps);
    coef.SetZero();
    const Int32 offset = (taps - kDesignTaps) / 2;  // centred: the delay stays (taps - 1) / 2
    for (Int32 i = 0; i < kDesignTaps; ++i) coef[offset + i] = m_protoCoef[i];
}

void RBWFilter::GetFloatCoefZSO(VecReal32& coef, Real32 fs, Real32 bw, Int32 taps) {
    if (taps < 2) Refuse();
    const Real32 ratio = bw / (0.5f * fs);
    if (!(ratio <= m_ratioLimitWideZSO && ratio >= m_ratioLimitNarrowZSO)) Refuse();
    Window* win = nullptr;
    Real32 param = 0.0f;
    if (fs == m_sampleRate && static_cast<Real64>(ratio) > 0.2 - kTol) {
        param = GetGaussParaZSO(ratio);
        win = m_gaussWindow.get();
    } else {
        param = GetKaiserParaZSO(ratio);
        win = m_kaiserWindow.get();
    }
    // Unlike Apply, this designs the window at the requested length and pads nothing.
    win->SetParameters(taps, param);
    win->GetCoefficients(coef);
}

// ---- fixed-point designs ---------------------------------------------------------------------

void RBWFilter::Apply(VecUInt32& coef, Real32 fs, Real32 bw, Int32 taps, Int32 bits) {
    if (!(taps == 40 || taps == 128) || bits < 1 || bits > 32) Refuse();
    Apply(m_paddedCoef, fs, bw, taps);  // a refused design throws before writing anything
    m_numTaps = taps;
    GetFPGAGain(m_fpgaCoef, m_gain, m_paddedCoef);
    QuantCoef(coef, m_fpgaCoef, bits);
}

void RBWFilter::GetQuantizedCoefZSO(VecUInt32& coef, Real32 fs, Real32 bw, Int32 numTaps, Int32 bits) {
    if (numTaps != 40 || bits < 1 || bits > 32) Refuse();
    VecReal32 a, b;
    GetFloatCoefZSO(a, fs, bw, numTaps);
    Real32 gain = 0.0f;
    NormalizeCoefficientsZSO(b, gain, a);
    // Stored only once the design and normalisation have succeeded, so a refusal there leaves the
    // earlier properties in place.
    m_numTaps = numTaps;
    m_gain = gain;
    QuantCoef(coef, b, bits);
}

void RBWFilter::GetFPGAGain(VecReal32& dst, Real32& gain, const VecReal32& src) {
    const Int32 n = src.GetSize();
    if (n < 1) Refuse();
    Real32 m = src[0];
    // A NaN in the first tap stays the maximum and is refused below; a later one is passed over
    // here but makes the sum NaN, which is refused as well.
    for (Int32 i = 1; i < n; ++i) m = src[i] > m ? src[i] : m;
    if (!(m > 0.0f) || !std::isfinite(m)) Refuse();
    VecReal32 out(n);
    for (Int32 i = 0; i < n; ++i) out[i] = src[i] / m;
    const Real32 s = SumInOrder(out);
    // The power of two needs a sum of at least 1 (the largest tap is 1) and at most 2^30.
    if (!(s >= 1.0f && s <= 1073741824.0f)) Refuse();
    const Int32 p = MathUtils::GetPowerOfTwoInteger_GTorEQ(static_cast<Int32>(std::ceil(s)));
    if (s == static_cast<Real32>(p)) {
        gain = static_cast<Real32>(p);
    } else {
        // The gain becomes the largest power of two not above the sum, and the taps shrink to
        // match. A sum of 11.3 gives p = 16, gain 8 and a factor of about 0.708, so no tap exceeds
        // 1.
        gain = static_cast<Real32>(p / 2);
        const Real32 scaling = gain / s;
        DSPL_ASSERT(scaling<=1+SingleTolerance);
        out.Mul(scaling);
    }
    dst = out;
}

void RBWFilter::NormalizeCoefficientsZSO(VecReal32& dst, Real32& gain, const VecReal32& src) {
    const Real32 s = SumInOrder(src);
    if (!(s != 0.0f) || !std::isfinite(s)) Refuse();
    VecReal32 out(src.GetSize());
    for (Int32 i = 0; i < src.GetSize(); ++i) out[i] = src[i] / s;
    // Summed again after the division, so the reported gain includes rounding and need not be
    // exactly 1. An empty input has sum 0 and was refused above.
    gain = SumInOrder(out);
    dst = out;
}

void RBWFilter::QuantCoef(VecUInt32& dst, const VecReal32& src, Int32 bits) {
    if (bits < 1 || bits > 32) Refuse();
    const Int64 wrap = MathUtils::Pow2Integer(static_cast<Int64>(bits));
    // Full scale is the largest positive code: with 18 bits, 1.0 becomes 131071, and -1.0 becomes
    // 262144 - 131071 = 131073.
    const Real64 scale = static_cast<Real64>(MathUtils::Pow2Integer(static_cast<Int64>(bits - 1))) - 1.0;
    const Int32 n = src.GetSize();
    VecUInt32 out(n);
    for (Int32 i = 0; i < n; ++i) {
        const Real64 x = src[i];
        // Rounding acts on the magnitude before the sign is applied, so halves go away from zero
        // and opposite taps get opposite codes.
        const Real64 mag = std::trunc(std::fabs(x) * scale + 0.5);
        // A word is a 32-bit signed value before the wrap; anything else has no code.
        if (!(mag <= 2147483647.0)) Refuse();
        const Int64 q = x > 0.0 ? static_cast<Int64>(mag) : -static_cast<Int64>(mag);
        out[i] = static_cast<UInt32>(q >= 0 ? q : q + wrap);
    }
    dst = out;
}

void RBWFilter::GetDefaultCoef(VecReal32& coef, Int32 taps) {
    if (!(taps > 1)) Refuse();
    coef.Resize(taps);
    coef.SetZero();
    // A single leading 1 passes samples unchanged and undelayed, in line with
    // GetDefaultProperties.
    coef[0] = 1.0f;
}

void RBWFilter::GetDefaultCoef(VecUInt32& coef, Int32 taps, Int32 bits) {
    if (!(taps > 1) || bits < 1 || bits > 32) Refuse();
    // This overwrites the scratch taps but not the stored gain and tap count, so GetProperties
    // still describes the last design.
    GetDefaultCoef(m_fpgaCoef, taps);
    QuantCoef(coef, m_fpgaCoef, bits);
}

void RBWFilter::GetProperties(Real32& gain, Real32& delay) {
    gain = m_gain;
    delay = static_cast<Real32>(m_numTaps - 1) * 0.5f;
}

void RBWFilter::GetDefaultProperties(Real32& gain, Real32& delay) {
    gain = 1.0f;
    delay = 0.0f;
}

// ---- self tests ------------------------------------------------------------------------------

bool RBWFilter::UnitTestGLQZeroSpan(UnitTestRecorder& recorder) {
    Real32 measBW = 0.0f, rbw = 0.0f;
    GetMeasBW(measBW, rbw, 20.0f, 50.0, 0.8f);  // 40 and 20; the case only shows the call runs
    recorder.AddTestRecord("RBWFilter", "GLQ ZeroSpan", true);
    return true;
}

bool RBWFilter::UnitTestZeroSpanOut(UnitTestRecorder& recorder) {
    RBWFilter f(40.0f, 50.0f);
    VecUInt32 words;
    Real32 gain = 0.0f, delay = 0.0f;
    // The ratios 1.0 here and 0.08 below are the two ends of the ZSO range; Apply would refuse
    // both.
    f.GetQuantizedCoefZSO(words, 50.0f, 25.0f, 40, 18);
    bool ok = words[18] == 1111u;
    f.GetProperties(gain, delay);
    ok = ok && gain == 1.0f && delay == 19.5f;
    f.GetQuantizedCoefZSO(words, 50.0f, 2.0f, 40, 18);
    ok = ok && words[18] == 7444u;
    f.GetProperties(gain, delay);
    ok = ok && gain == 1.0f && delay == 19.5f;
    recorder.AddTestRecord("RBWFilter", "Zero Span Out", ok);
    return true;
}

bool RBWFilter::UnitTest(UnitTestRecorder& recorder) {
    const char* g = "RBWFilter";
    UnitTestGLQZeroSpan(recorder);
    UnitTestZeroSpanOut(recorder);
    RBWFilter f(40.0f, 50.0f);
    Int64 d = 0;
    Real32 rate = 0.0f;
    f.GetDecimationFactor(d, rate, 25.0f, 1.0f);
    recorder.AddTestRecord(g, "DecimationFactor-I", d == 2 && rate == 12.5f);
    f.GetDecimationFactor(d, rate, 50.0f, 2.4f);
    recorder.AddTestRecord(g, "DecimationFactor-II", d == 2 && rate == 25.0f);
    VecUInt32 words;
    f.Apply(words, 50.0f, 20.0f, 40, 18);
    recorder.AddTestRecord(g, "Coef-I", words[18] == 11675u);
    // 25 is not the full rate of 50, so the ratio 2 / 12.5 = 0.16 goes to the Kaiser branch.
    f.Apply(words, 25.0f, 2.0f, 128, 32);
    auto near = [](UInt32 w, UInt32 expected) {
        // The unsigned difference wraps and is then read as signed, so words on either side of the
        // expected one are measured correctly.
        return std::abs(static_cast<Int64>(static_cast<Int32>(w - expected))) <= 2999;
    };
    recorder.AddTestRecord(g, "Coef-II w/Tol", near(words[62], 1860990591u) && near(words[63], 2032217471u));
    Real32 gain = 0.0f, delay = 0.0f;
    f.GetProperties(gain, delay);
    recorder.AddTestRecord(g, "Properties", gain == 8.0f && delay == 63.5f);
    RBWFilter wide(110.0f, 150.0f);
    // 7.5 / 32 is still above 0.2 and 7.5 / 64 is below it, so the factor is 64 and the rate
    // 2.34375.
    wide.GetDecimationFactor(d, rate, 150.0f, 0.2f);
    wide.Apply(words, rate, 0.2f, 128, 32);
    // A word below the constant wraps to a huge value and fails, so the tolerance is one-sided: 0
    // to 300 above.
    recorder.AddTestRecord(g, "Coef-WB", static_cast<UInt32>(words[62] - 979598000u) <= 300u);
    return true;
}

}  // namespace DSPL
