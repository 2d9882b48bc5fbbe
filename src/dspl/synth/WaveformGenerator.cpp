/*
 * Evaluates closed-form pulse shapes one time value at a time, and hands windows and random
 * numbers to TargetLib once the destination has been sized. The Gaussian shapes work in double
 * precision and round at the end. The sinc-based pulses first build whole vectors of arguments,
 * send them through SincOf to Sinc, then combine the results, so the zero-argument case is dealt
 * with in one place.
 */
#include "dspl/synth/WaveformGenerator.h"

#include <cmath>

#include "dspl/infra/Assert.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

namespace {

constexpr Real32 kPi32 = 3.14159265358979323846f;
constexpr Real32 kHalfPi32 = 1.57079632679489661923f;
constexpr Real32 kQuarterPi32 = 0.78539816339744830962f;
constexpr Real32 kSincTolerance = 9e-6f;

// sinc of every element of `arg` (single precision, tolerance 9e-6) into a new vector.
VecReal32 SincOf(const VecReal32& arg) {
    VecReal32 out;
    WaveformGenerator::Sinc(out, arg, kSincTolerance);
    return out;
}

}  // namespace

void WaveformGenerator::GaussianPulse(VecReal32& dst, Real32 bt, const VecReal32& t) {
    const Int32 len = t.GetSize();
    dst.Resize(len);
    const Real64 b = bt;
    // For bt = 0.3, k is about -2.563 and c about 0.903, which is the value at t = 0.
    const Real64 k = b * (9.869604401089358 * b) * -2.0 / 0.693147180559945;  // -2 pi^2 B^2 / ln 2
    const Real64 c = std::sqrt(9.064720283654392) * b;                      // sqrt(2 pi / ln 2) B
    for (Int32 i = 0; i < len; ++i) {
        const Real64 ti = t[i];
        dst[i] = static_cast<Real32>(c * MathUtils::Exp(k * ti * ti));
    }
}

void WaveformGenerator::ConvGauss(VecReal32& dst, Real32 width, Real32 spread, const VecReal32& t) {
    const Int32 len = t.GetSize();
    DSPL_ASSERT(len>0);
    dst.Resize(len);
    // The limit is 20 standard deviations, measured from the centre of the rectangle and not from
    // its edges.
    const Real32 cut = width * spread * 20.0f;
    const Real64 T = width;
    const Real64 factor = 1.0 / (T * 1.414213562373095 * spread);  // 1 / (sqrt 2 sigma)
    const Real64 half = T / 2;
    const Real64 scale = 1.0 / (2 * T);
    for (Int32 i = 0; i < len; ++i) {
        if (t[i] <= -cut || t[i] >= cut) {
            dst[i] = 0.0f;
            continue;
        }
        const Real64 ti = t[i];
        // a and b are the distances to the rectangle's two edges in units of sqrt 2 sigma. The
        // result is (erf(b) - erf(a)) / 2T: with width 1, spread 0.25 and t = 0 they are -1.414
        // and 1.414, giving 0.9545.
        const Real64 a = (ti - half) * factor;
        const Real64 b = (ti + half) * factor;
        // The arrangement that subtracts no two nearly equal values in each region.
        Real64 v;
        // Erf is odd, so the three forms are equal in exact arithmetic; each passes only arguments
        // of zero or more.
        if (ti <= -half) {
            v = MathUtils::Erf(-a) - MathUtils::Erf(-b);
        } else if (ti <= half) {
            v = MathUtils::Erf(-a) + MathUtils::Erf(b);
        } else {
            v = MathUtils::Erf(b) - MathUtils::Erf(a);
        }
        dst[i] = static_cast<Real32>(v * scale);
    }
}

void WaveformGenerator::IntegralConvGauss(VecReal32& dst, Real32 width, Real32 spread, const VecReal32& t) {
    const Int32 len = t.GetSize();
    DSPL_ASSERT(len>0);
    dst.Resize(len);
    const Real32 cut = width * spread * 10.0f;
    const Real64 T = width;
    const Real64 s = spread;
    const Real64 sigma = s * T;
    const Real64 rootTwoSigma = static_cast<Real64>(1.4142135f) * sigma;
    const Real64 twoSigmaSqr = 2 * sigma * sigma;
    // This is sigma / (T sqrt(2 pi)), in which the width cancels.
    const Real64 gaussFactor = s / MathUtils::Sqrt(6.283185307179586);
    for (Int32 i = 0; i < len; ++i) {
        if (t[i] <= -cut) {
            dst[i] = 0.0f;
            continue;
        }
        if (t[i] >= cut) {
            dst[i] = 1.0f;
            continue;
        }
        const Real64 ti = t[i];
        const Real64 a = ti + T / 2;
        const Real64 b = ti - T / 2;
        const Real64 erfA = MathUtils::Erf(a / rootTwoSigma);
        const Real64 erfB = MathUtils::Erf(b / rootTwoSigma);
        // At t = 0, b = -a, so the two exponentials cancel and the erf terms add up to exactly one
        // half, the midpoint of the rise.
        const Real64 v = (1 + erfB) / 2 + (ti / T + 0.5) * (erfA - erfB) / 2 +
                         gaussFactor * (MathUtils::Exp(-a * a / twoSigmaSqr) - MathUtils::Exp(-b * b / twoSigmaSqr));
        dst[i] = static_cast<Real32>(v);
    }
}

void WaveformGenerator::IntegralConvRect(VecReal32& dst, Real32 width, const VecReal32& t) {
    const Int32 len = t.GetSize();
    DSPL_ASSERT(len>0);
    dst.Resize(len);
    const Real32 half = width / 2;
    for (Int32 i = 0; i < len; ++i) {
        const Real32 ti = t[i];
        // The outer cases give exact 0 and 1 with no rounding from the ramp; width 2 and t = 0.5
        // give 0.75. A zero width never reaches the division and yields a step, with 0 at t = 0.
        dst[i] = ti <= -half ? 0.0f : (ti >= half ? 1.0f : ti / width + 0.5f);
    }
}

// Splits cos(pi r x) / (1 - (2 r x)^2), with r the roll-off and x = t / symbolTime, into two
// shifted sincs. Where 2 r x is 1 or -1 the quotient would be 0/0, but here one sinc argument just
// becomes zero. At t = 0 both shifted sincs are 2/pi, and the factor pi/4 brings the peak to 1.
void WaveformGenerator::RaisedCosinePulse(VecReal32& dst, Real32 rollOff, Real32 symbolTime, const VecReal32& t) {
    const Int32 len = t.GetSize();
    dst.Resize(len);
    if (len == 0) return;
    VecReal32 x(len), a(len), b(len), c(len);
    for (Int32 i = 0; i < len; ++i) {
        x[i] = t[i] / symbolTime;
        a[i] = kPi32 * x[i];
        b[i] = (2 * rollOff * x[i] + 1) * kHalfPi32;
        c[i] = (2 * rollOff * x[i] - 1) * kHalfPi32;
    }
    const VecReal32 sa = SincOf(a), sb = SincOf(b), sc = SincOf(c);
    for (Int32 i = 0; i < len; ++i) dst[i] = sa[i] * (sb[i] + sc[i]) * kQuarterPi32;
}

void WaveformGenerator::RootRaisedCosinePulse(VecReal32& dst, Real32 rollOff, Real32 symbolTime,
                                              const VecReal32& t) {
    const Int32 len = t.GetSize();
    dst.Resize(len);
    if (len == 0) return;
    const Real32 alpha = rollOff;
    VecReal32 a(len), b(len), c(len);
    for (Int32 i = 0; i < len; ++i) {
        const Real32 x = t[i] / symbolTime;
        a[i] = kPi32 * (1 - alpha) * x;
        b[i] = kPi32 * (alpha * x + 0.25f);
        c[i] = kPi32 * (alpha * x - 0.25f);
    }
    const VecReal32 sa = SincOf(a), sb = SincOf(b), sc = SincOf(c);
    const Real32 gain = static_cast<Real32>(MathUtils::Sqrt(1.0 / symbolTime));
    for (Int32 i = 0; i < len; ++i) {
        const Real32 x = t[i] / symbolTime;
        const Real32 cb = std::cos(kPi32 * (x + 0.25f));
        const Real32 cc = std::cos(kPi32 * (x - 0.25f));
        dst[i] = ((1 - alpha) * sa[i] + alpha * (sb[i] * cb + sc[i] * cc)) * gain;
    }
}

void WaveformGenerator::SincPulse(VecReal32& dst, Real32 cutoff, const VecReal32& t) {
    const Int32 len = t.GetSize();
    dst.Resize(len);
    if (len == 0) return;
    VecReal32 arg(len);
    // t = 0 needs no special case, since Sinc returns 1 there.
    for (Int32 i = 0; i < len; ++i) arg[i] = 2 * kPi32 * cutoff * t[i];
    const VecReal32 s = SincOf(arg);
    for (Int32 i = 0; i < len; ++i) dst[i] = 2 * cutoff * s[i];
}

void WaveformGenerator::Sinc(VecReal32& dst, const VecReal32& x, Real32 tolerance) {
    DSPL_ASSERT(tolerance>0);
    const Int32 len = x.GetSize();
    dst.Resize(len);
    // A tolerance of 9e-6 gives a bound of about 0.181, where the omitted term x^4/120 equals the
    // tolerance. Being above zero, the bound also keeps x = 0 away from the division below.
    const Real32 bound = std::sqrt(std::sqrt(120.0f * tolerance));
    for (Int32 i = 0; i < len; ++i) {
        const Real32 xi = x[i];
        if (-bound < xi && xi < bound) {
            dst[i] = 1.0f - xi * xi / 6.0f;
        } else {
            dst[i] = static_cast<Real32>(MathUtils::Sin(static_cast<Real64>(xi)) / xi);
        }
    }
}

// Unlike the single-precision overload, this one asserts that the input is not empty.
void WaveformGenerator::Sinc(VecReal64& dst, const VecReal64& x, Real64 tolerance) {
    DSPL_ASSERT(tolerance>0);
    const Int32 len = x.GetSize();
    DSPL_ASSERT(len>0);
    dst.Resize(len);
    const Real64 bound = std::sqrt(std::sqrt(120.0 * tolerance));
    for (Int32 i = 0; i < len; ++i) {
        const Real64 xi = x[i];
        dst[i] = (-bound < xi && xi < bound) ? 1.0 - xi * xi / 6.0 : MathUtils::Sin(xi) / xi;
    }
}

void WaveformGenerator::KaiserWindow(VecReal32& dst, Int32 len, Real32 beta) {
    // Comes before GetPtr(0), which needs a first element to point at.
    DSPL_ASSERT(len>0);
    dst.Resize(len);
    TargetLib::GenKaiserWin_32f(dst.GetPtr(0), len, beta);
}

void WaveformGenerator::KaiserWindow(VecReal64& dst, Int32 len, Real32 beta) {
    DSPL_ASSERT(len>0);
    dst.Resize(len);
    TargetLib::GenKaiserWin_64f(dst.GetPtr(0), len, beta);
}

void WaveformGenerator::RandUniform(VecReal32& dst, Int32 len, Real32 low, Real32 high, UInt32& seed) {
    DSPL_ASSERT(len>0);
    dst.Resize(len);
    // The seed goes in by address so that the generator can write the advanced value back to the
    // caller.
    TargetLib::RandUniform_Direct_32f(dst.GetPtr(0), len, low, high, &seed);
}

void WaveformGenerator::RandGauss(VecReal32& dst, Int32 len, Real32 mean, Real32 stdDev, UInt32& seed) {
    DSPL_ASSERT(len>0);
    dst.Resize(len);
    TargetLib::RandGauss_Direct_32f(dst.GetPtr(0), len, mean, stdDev, &seed);
}

}  // namespace DSPL
