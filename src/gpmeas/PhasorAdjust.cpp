/*
 * Rotates phasors so that measurements taken at different ticks can be compared in phase.
 * InitParam stores the reference tick, a unit-length reference phasor and the frequency; the
 * adjust methods then undo the time-dependent turn and the reference's own phase, separately or
 * together. The arithmetic is done in double precision, with the single-precision overloads
 * converting at entry and exit.
 */
#include "gpmeas/PhasorAdjust.h"

#include <cmath>

#include "dspl/infra/DSPLException.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

PhasorAdjust::PhasorAdjust(Int64 crossoverTime, Cplx64 crossoverPhasor, Real64 frequency)
    : m_frequency(0.0), m_crossoverPhasor(1.0, 0.0), m_crossoverTime(0) {
    InitParam(crossoverTime, crossoverPhasor, frequency);
}

PhasorAdjust::PhasorAdjust(Int64 crossoverTime, Cplx32 crossoverPhasor, Real64 frequency)
    : PhasorAdjust(crossoverTime, Cplx64(crossoverPhasor), frequency) {}

PhasorAdjust::~PhasorAdjust() = default;

void PhasorAdjust::InitParam(Int64 crossoverTime, Cplx64 crossoverPhasor, Real64 frequency) {
    // hypot avoids the overflow or underflow that squaring very large or small parts could cause.
    const Real64 mag = std::hypot(crossoverPhasor.re, crossoverPhasor.im);
    // Written as a negation so that NaN is refused too. The check precedes the assignments, so a
    // throw leaves the earlier reference in force.
    if (!(mag > 0.0) || !std::isfinite(mag)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_crossoverTime = crossoverTime;
    // Only the direction is kept, so adjusting never changes a phasor's magnitude: (0.5, 0.5) is
    // stored as (0.7071, 0.7071).
    m_crossoverPhasor = Cplx64(crossoverPhasor.re / mag, crossoverPhasor.im / mag);
    m_frequency = frequency;
}

Cplx64 PhasorAdjust::AdjustPhasorByCrossoverDeltaTime(Int64 time, Cplx64& phasor) {
    // The tick difference in integers first, so large time stamps lose nothing.
    const Real64 theta = -(2.0 * 3.141592653589793 * static_cast<Real64>(time - m_crossoverTime) * m_frequency);
    // A rotation by theta. Three ticks after the crossover at 0.25 cycles per tick, theta is -270
    // degrees and 1 becomes j; a time before the crossover turns the other way.
    const Real64 c = std::cos(theta), s = std::sin(theta);
    return {phasor.re * c - phasor.im * s, phasor.re * s + phasor.im * c};
}

Cplx64 PhasorAdjust::AdjustPhasorByCrossoverPhase(Cplx64& phasor) {
    const Cplx64 u = m_crossoverPhasor;
    // Complex division by u, which subtracts its phase. Dividing by d, close to 1, cancels what
    // rounding left in the unit length.
    const Real64 d = u.re * u.re + u.im * u.im;
    return {(phasor.re * u.re + phasor.im * u.im) / d, (phasor.im * u.re - phasor.re * u.im) / d};
}

Cplx64 PhasorAdjust::AdjustPhaseAll(Int64 time, Cplx64& phasor) {
    Cplx64 shifted = AdjustPhasorByCrossoverDeltaTime(time, phasor);
    return AdjustPhasorByCrossoverPhase(shifted);
}

Cplx32 PhasorAdjust::AdjustPhasorByCrossoverDeltaTime(Int64 time, Cplx32& phasor) {
    Cplx64 p(phasor);
    return Cplx32(AdjustPhasorByCrossoverDeltaTime(time, p));
}
Cplx32 PhasorAdjust::AdjustPhasorByCrossoverPhase(Cplx32& phasor) {
    Cplx64 p(phasor);
    return Cplx32(AdjustPhasorByCrossoverPhase(p));
}
Cplx32 PhasorAdjust::AdjustPhaseAll(Int64 time, Cplx32& phasor) {
    // Both rotations run in double precision, so the result is rounded to single only once.
    Cplx64 p(phasor);
    return Cplx32(AdjustPhaseAll(time, p));
}

bool PhasorAdjust::UnitTest(UnitTestRecorder& recorder) {
    const char* g = "PhasorAdjust";
    auto near = [](const Cplx64& a, Real64 re, Real64 im, Real64 tol) {
        return std::fabs(a.re - re) <= tol && std::fabs(a.im - im) <= tol;
    };
    PhasorAdjust a(98765464, Cplx64(0.5, 0.5), 0.25);
    Cplx64 one(1.0, 0.0), j(0.0, 1.0);
    recorder.AddTestRecord(g, "AdjustPhasorByCrossoverDeltaTime",
                           near(a.AdjustPhasorByCrossoverDeltaTime(98765467, one), 0.0, 1.0, 1e-5));
    recorder.AddTestRecord(g, "AdjustPhasorByCrossoverPhase",
                           near(a.AdjustPhasorByCrossoverPhase(j), 0.7071067811865476, 0.7071067811865476, 1e-7));
    const Cplx64 ref(-9.779156700112534e-6, -2.711928128584186e-5);
    PhasorAdjust b(1661965900924LL, ref, 0.25);
    Cplx64 p(-7.73580493127599e-5, -5.342706881684813e-5);
    // The tick difference is 8214255463, which leaves 3 modulo 4, so at 0.25 cycles per tick this
    // is again a multiplication by j.
    Cplx64 shifted = b.AdjustPhasorByCrossoverDeltaTime(1670180156387LL, p);
    recorder.AddTestRecord(g, "AdjustPhasorByCrossoverDeltaTime",
                           near(shifted, 5.342720097001138e-5, -7.735795804146872e-5, 1e-5));
    recorder.AddTestRecord(g, "AdjustPhasorByCrossoverPhase",
                           near(b.AdjustPhasorByCrossoverPhase(shifted), 5.464781722361508e-5, 7.650055913867545e-5, 1e-7));
    PhasorAdjust c(1661965900924LL, ref, 0.25);
    const bool all = near(c.AdjustPhaseAll(1670180156387LL, p), 5.464781722361508e-5, 7.650055913867545e-5, 1e-7);
    recorder.AddTestRecord(g, "AdjustPhaseAll", all);
    return all;
}

}  // namespace DSPL
