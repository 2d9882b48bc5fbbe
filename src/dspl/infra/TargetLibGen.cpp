// Generator and design kernels: ramps, phase-continuous tones, seeded random vectors,
// Hamming-windowed FIR taps and Kaiser windows.

#include <cmath>
#include <random>

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/TargetLibInternal.h"

namespace DSPL {

using namespace kernels;

namespace {

constexpr Real32 f_TWOPI = 6.2831854820251465f;  // 2 pi rounded to Real32
constexpr Real64 d_TWOPI = 6.283185307179586;
constexpr Real64 kPi = 3.141592653589793;
constexpr UInt32 kSeedIncrement = 6003;

// ---- Random numbers -------------------------------------------------------------------------
// Every call starts a fresh Mersenne twister from the caller's seed, so equal seeds give equal
// output; the caller's seed then advances, so the next call draws a different block.

// Uniform in [0, 1) with 24 or 53 random bits.
inline Real64 Unit24(std::mt19937& g) { return static_cast<Real64>(g() >> 8) * 0x1.0p-24; }
inline Real64 Unit53(std::mt19937& g) {
    const UInt32 hi = g() >> 5, lo = g() >> 6;
    return (static_cast<Real64>(hi) * 67108864.0 + static_cast<Real64>(lo)) * 0x1.0p-53;
}

template <typename T>
void Uniform(T* dst, Int32 len, T low, T high, UInt32* seed) {
    std::mt19937 g(*seed);
    const Real64 lo = low, span = static_cast<Real64>(high) - static_cast<Real64>(low);
    for (Int32 i = 0; i < len; ++i) {
        const Real64 u = sizeof(T) == 4 ? Unit24(g) : Unit53(g);
        T v = static_cast<T>(lo + span * u);
        // Rounding to T may reach the upper bound, which the interval excludes.
        if (v >= high && high > low) v = std::nextafter(high, low);
        dst[i] = v;
    }
    *seed += kSeedIncrement;
}

// Box-Muller pairs in Real64.
template <typename T>
void Gauss(T* dst, Int32 len, T mean, T stdDev, UInt32* seed) {
    std::mt19937 g(*seed);
    for (Int32 i = 0; i < len; i += 2) {
        const Real64 u1 = 1.0 - Unit53(g);  // (0, 1]: the logarithm stays finite
        const Real64 u2 = Unit53(g);
        const Real64 r = std::sqrt(-2.0 * std::log(u1));
        dst[i] = static_cast<T>(mean + stdDev * r * std::cos(d_TWOPI * u2));
        if (i + 1 < len) dst[i + 1] = static_cast<T>(mean + stdDev * r * std::sin(d_TWOPI * u2));
    }
    *seed += kSeedIncrement;
}

// ---- FIR design --------------------------------------------------------------------------------

inline Real64 Sinc(Real64 x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// Applies the Hamming window to the ideal response ideal(m), m = i - (len-1)/2, and scales the
// taps to unit magnitude response at frequency f0 (cycles per sample).
template <typename Ideal>
void HammingDesign(Real64* taps, Int32 len, Real64 f0, Ideal ideal) {
    const Real64 centre = 0.5 * (len - 1);
    // The first half is computed and mirrored, so the taps are exactly symmetric (exact linear
    // phase) rather than symmetric up to rounding.
    for (Int32 i = 0; i <= (len - 1) / 2; ++i) {
        const Real64 w = 0.54 - 0.46 * std::cos(d_TWOPI * i / (len - 1));
        taps[i] = taps[len - 1 - i] = ideal(i - centre) * w;
    }
    Real64 re = 0.0, im = 0.0;
    for (Int32 i = 0; i < len; ++i) {
        re += taps[i] * std::cos(d_TWOPI * f0 * i);
        im -= taps[i] * std::sin(d_TWOPI * f0 * i);
    }
    const Real64 gain = std::hypot(re, im);
    DSPL_ASSERT(gain>0.0);
    for (Int32 i = 0; i < len; ++i) taps[i] /= gain;
}

// ---- Kaiser window -----------------------------------------------------------------------------

// Modified Bessel function of the first kind, order 0: sum over k of ((x/2)^k / k!)^2.
Real64 BesselI0(Real64 x) {
    const Real64 q = 0.25 * x * x;
    Real64 term = 1.0, sum = 1.0;
    for (int k = 1; k < 1000; ++k) {
        term *= q / (static_cast<Real64>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

template <typename T>
void Kaiser(T* window, Int32 len, Real32 beta) {
    if (len == 1) {  // no shape to speak of; the general formula would divide by zero
        window[0] = T(1);
        return;
    }
    const Real64 b = std::fabs(static_cast<Real64>(beta));
    const Real64 m = 0.5 * (len - 1);
    const Real64 norm = BesselI0(b);
    for (Int32 i = 0; i < len; ++i) {
        const Real64 r = (i - m) / m;
        const Real64 arg = b * std::sqrt(std::fmax(0.0, 1.0 - r * r));
        window[i] = static_cast<T>(BesselI0(arg) / norm);
    }
}

}  // namespace

// ---- Ramps -----------------------------------------------------------------------------------

void TargetLib::VectorSlope_32f(Real32* dst, Int32 len, Real32 offset, Real32 slope) {
    if (len < 1) return;
    DSPL_ASSERT(dst!=NULL);
    for (Int32 i = 0; i < len; ++i) dst[i] = static_cast<Real32>(i) * slope + offset;
}

void TargetLib::VectorSlope_64f(Real64* dst, Int32 len, Real64 offset, Real64 slope) {
    if (len < 1) return;
    DSPL_ASSERT(dst!=NULL);
    for (Int32 i = 0; i < len; ++i) dst[i] = static_cast<Real64>(i) * slope + offset;
}

// ---- Tones -----------------------------------------------------------------------------------
// Each sample's phase is computed directly (offset plus index times step) and the phase carried
// between calls is reduced, so no error accumulates from sample to sample or call to call.

void TargetLib::Tone_Direct_32fc(Cplx32* dst, Int32 len, Real32 magnitude, Real32 freq, Real32* pPhase) {
    TL_REQUIRE(len, dst, pPhase);
    Real32 f = static_cast<Real32>(std::fmod(static_cast<Real64>(freq), 1.0));
    if (f < 0.0f) {
        f += 1.0f;
        if (!(f < 1.0f)) f = 0.0f;
    }
    Real32 p = static_cast<Real32>(std::fmod(static_cast<Real64>(*pPhase), static_cast<Real64>(f_TWOPI)));
    if (p < 0.0f) {
        p += f_TWOPI;
        if (!(p < f_TWOPI)) p = 0.0f;
    }
    *pPhase = p;
    freq = f;
    DSPL_ASSERT(freq>=0.0f && freq<1.0f);
    DSPL_ASSERT(*pPhase>=0.0f && *pPhase<f_TWOPI);

    WorkBuffer<Real32> phases(len);
    VectorSlope_32f(phases.get(), len, p, f_TWOPI * f);
    Expj_32f(phases.get(), dst, len);
    MulC_32f_I(magnitude, reinterpret_cast<Real32*>(dst), 2 * len);
    *pPhase = static_cast<Real32>(std::fmod(p + f * d_TWOPI * len, d_TWOPI));
}

void TargetLib::Tone_Direct_64fc(Cplx64* dst, Int32 len, Real64 magnitude, Real64 freq, Real64* pPhase) {
    TL_REQUIRE(len, dst, pPhase);
    Real64 f = std::fmod(freq, 1.0);
    if (f < 0.0) {
        f += 1.0;
        if (!(f < 1.0)) f = 0.0;
    }
    Real64 p = std::fmod(*pPhase, d_TWOPI);
    if (p < 0.0) {
        p += d_TWOPI;
        if (!(p < d_TWOPI)) p = 0.0;
    }
    *pPhase = p;
    freq = f;
    DSPL_ASSERT(freq>=0.0 && freq<1.0);
    DSPL_ASSERT(*pPhase>=0.0 && *pPhase<d_TWOPI);

    WorkBuffer<Real64> phases(len);
    VectorSlope_64f(phases.get(), len, p, d_TWOPI * f);
    Expj_64f(phases.get(), dst, len);
    MulC_64f_I(magnitude, reinterpret_cast<Real64*>(dst), 2 * len);
    *pPhase = std::fmod(p + f * d_TWOPI * len, d_TWOPI);
}

// ---- Random vectors ----------------------------------------------------------------------------

void TargetLib::RandUniform_Direct_32f(Real32* dst, Int32 len, Real32 low, Real32 high, UInt32* seed) {
    TL_REQUIRE(len, dst, seed);
    Uniform(dst, len, low, high, seed);
}

void TargetLib::RandUniform_Direct_64f(Real64* dst, Int32 len, Real64 low, Real64 high, UInt32* seed) {
    TL_REQUIRE(len, dst, seed);
    Uniform(dst, len, low, high, seed);
}

void TargetLib::RandGauss_Direct_32f(Real32* dst, Int32 len, Real32 mean, Real32 stdDev, UInt32* seed) {
    TL_REQUIRE(len, dst, seed);
    Gauss(dst, len, mean, stdDev, seed);
}

void TargetLib::RandGauss_Direct_64f(Real64* dst, Int32 len, Real64 mean, Real64 stdDev, UInt32* seed) {
    TL_REQUIRE(len, dst, seed);
    Gauss(dst, len, mean, stdDev, seed);
}

// ---- FIR design --------------------------------------------------------------------------------
// Taps of at least 5 and edges strictly inside (0, 0.5): a shorter or degenerate design has no
// meaningful frequency response to normalise.

void TargetLib::FIRGenLowpassWinHamming_64f(Real64 cutoff, Real64* taps, Int32 len) {
    TL_REQUIRE(len, taps);
    DSPL_ASSERT(len>=5 && cutoff>0.0 && cutoff<0.5);
    HammingDesign(taps, len, 0.0, [cutoff](Real64 m) { return 2.0 * cutoff * Sinc(2.0 * cutoff * m); });
}

void TargetLib::FIRGenHighpassWinHamming_64f(Real64 cutoff, Real64* taps, Int32 len) {
    TL_REQUIRE(len, taps);
    DSPL_ASSERT(len>=5 && cutoff>0.0 && cutoff<0.5);
    if (len % 2 == 1) {
        HammingDesign(taps, len, 0.5, [cutoff](Real64 m) {
            return (m == 0.0 ? 1.0 : 0.0) - 2.0 * cutoff * Sinc(2.0 * cutoff * m);
        });
        return;
    }
    // An even-length symmetric filter always has a zero at 0.5: the ideal high pass is sampled
    // at the half-sample offsets, and the gain is normalised midway between the cut-off and 0.5.
    HammingDesign(taps, len, 0.5 * (cutoff + 0.5), [cutoff](Real64 m) {
        return Sinc(m) - 2.0 * cutoff * Sinc(2.0 * cutoff * m);
    });
}

void TargetLib::FIRGenBandpassWinHamming_64f(Real64 lowEdge, Real64 highEdge, Real64* taps, Int32 len) {
    TL_REQUIRE(len, taps);
    DSPL_ASSERT(len>=5 && lowEdge>0.0 && lowEdge<highEdge && highEdge<0.5);
    HammingDesign(taps, len, 0.5 * (lowEdge + highEdge), [lowEdge, highEdge](Real64 m) {
        return 2.0 * highEdge * Sinc(2.0 * highEdge * m) - 2.0 * lowEdge * Sinc(2.0 * lowEdge * m);
    });
}

// ---- Kaiser windows ----------------------------------------------------------------------------
// Both precisions evaluate the Bessel series in Real64; the single-precision window is the
// rounded Real64 one.

void TargetLib::GenKaiserWin_64f(Real64* window, Int32 len, Real32 beta) {
    TL_REQUIRE(len, window);
    Kaiser(window, len, beta);
}

void TargetLib::GenKaiserWin_32f(Real32* window, Int32 len, Real32 beta) {
    TL_REQUIRE(len, window);
    Kaiser(window, len, beta);
}

}  // namespace DSPL
