#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Pulse shapes sampled at given times, the Kaiser window, and random vectors. Every member
// is static and stateless (the random generators keep their state in the caller's seed), so
// any number of threads may call them on distinct vectors.
//
// The pulse functions write one value per time of `t` into `dst` (sized by the callee), with
// t in the time unit of their width or symbol-time argument, computed in double precision
// unless a member says otherwise. The convolved shapes expect t in ascending order.
class WaveformGenerator {
public:
    WaveformGenerator() = delete;

    // Gaussian pulse of bandwidth-time product bt: sqrt(2 pi / ln 2) bt exp(-2 pi^2 bt^2 t^2 / ln 2),
    // unit area.
    static void GaussianPulse(VecReal32& dst, Real32 bt, const VecReal32& t);
    // Unit-area rectangle of the given width convolved with a Gaussian of standard deviation
    // spread * width; exactly 0 beyond +-20 spread * width. t must not be empty.
    static void ConvGauss(VecReal32& dst, Real32 width, Real32 spread, const VecReal32& t);
    // Running integral of ConvGauss from -infinity: exactly 0 below -10 spread * width and
    // exactly 1 above +10 spread * width. t must not be empty.
    static void IntegralConvGauss(VecReal32& dst, Real32 width, Real32 spread, const VecReal32& t);
    // Running integral of a unit-area rectangle of the given width, in single precision.
    static void IntegralConvRect(VecReal32& dst, Real32 width, const VecReal32& t);
    // Raised-cosine and root-raised-cosine impulse responses (single-precision vector arithmetic),
    // finite at their removable singularities.
    static void RaisedCosinePulse(VecReal32& dst, Real32 rollOff, Real32 symbolTime, const VecReal32& t);
    static void RootRaisedCosinePulse(VecReal32& dst, Real32 rollOff, Real32 symbolTime, const VecReal32& t);
    // Ideal low-pass impulse response sin(2 pi fc t) / (pi t), 2 fc at t = 0.
    static void SincPulse(VecReal32& dst, Real32 cutoff, const VecReal32& t);
    // Unnormalised sinc sin(x)/x; within the bound (120 tolerance)^(1/4) of 0 the Taylor form
    // 1 - x^2/6, whose first omitted term stays below the tolerance (> 0).
    static void Sinc(VecReal32& dst, const VecReal32& x, Real32 tolerance);
    static void Sinc(VecReal64& dst, const VecReal64& x, Real64 tolerance);
    // Symmetric len-point Kaiser window with shape beta, peak 1, not normalised (len > 0).
    static void KaiserWindow(VecReal32& dst, Int32 len, Real32 beta);
    static void KaiserWindow(VecReal64& dst, Int32 len, Real32 beta);
    // len > 0 random values, uniform on [low, high) or normal; each call draws from a fresh
    // generator seeded by `seed` and then advances `seed`, so the next call differs.
    static void RandUniform(VecReal32& dst, Int32 len, Real32 low, Real32 high, UInt32& seed);
    static void RandGauss(VecReal32& dst, Int32 len, Real32 mean, Real32 stdDev, UInt32& seed);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
