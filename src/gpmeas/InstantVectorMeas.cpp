/*
 * Converts complex samples to phase, frequency or level, after a length check that throws before
 * the output is written. Phase work stays in radians and turns into degrees in the last step.
 * Intermediate results sit in member vectors, so calls on one object must not overlap.
 */
#include "gpmeas/InstantVectorMeas.h"

#include <cmath>

#include "dspl/math/MathUtils.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/utils/DSPUtils.h"

namespace DSPL {

namespace {

void Require(const VecCplx32& iq, Int32 minLen) {
    if (iq.GetSize() < minLen) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
}

}  // namespace

InstantVectorMeas::~InstantVectorMeas() = default;

void InstantVectorMeas::Phase(VecReal32& out, const VecCplx32& iq) {
    Require(iq, 1);
    DSPUtils::Phase(out, iq);
    UnitConversion::Rad2Deg(out);
}

void InstantVectorMeas::PhaseUnwrapped(VecReal32& out, const VecCplx32& iq) {
    Require(iq, 2);
    DSPUtils::Phase(m_work, iq);
    // The 2 pi thresholds below apply to radians, which is why the degree conversion waits until
    // the loop is done.
    const Real32 period = 6.2831855f, half = period / 2;
    const Int32 n = m_work.GetSize();
    out.Resize(n);
    out[0] = m_work[0];
    Real32 correction = 0.0f;
    for (Int32 i = 1; i < n; ++i) {
        const Real32 step = m_work[i] - m_work[i - 1];
        // Steps are taken between raw wrapped phases, and the correction accumulates over all
        // later samples. From 170 to -170 degrees the step is -340, so 360 is added and the output
        // reads 190.
        if (step > half) correction -= period;
        else if (step < -half) correction += period;
        out[i] = m_work[i] + correction;
    }
    UnitConversion::Rad2Deg(out);
}

void InstantVectorMeas::Frequency(VecReal32& out, const VecCplx32& iq, Real32 sampleRate) {
    Require(iq, 2);
    const Int32 n = iq.GetSize() - 1;
    m_work.Resize(n);
    m_lagReal.Resize(n);
    m_lagImag.Resize(n);
    for (Int32 i = 0; i < n; ++i) {
        const Cplx32 a = iq[i], b = iq[i + 1];
        // Real and imaginary parts of conj(a) * b, whose angle is the phase advance from a to b. A
        // 5 degree advance at sample rate 1 gives 5/360 = 0.0138889.
        m_lagReal[i] = a.re * b.re + a.im * b.im;
        m_lagImag[i] = a.re * b.im - b.re * a.im;
    }
    MathUtils::Atan2(out, m_lagImag, m_lagReal);
    out.Mul(sampleRate / 6.2831855f);
}

void InstantVectorMeas::FrequencyFiltered(VecReal32& out, const VecCplx32& iq, Real32 sampleRate) {
    Frequency(out, iq, sampleRate);
}

void InstantVectorMeas::Amplitude(VecReal32& out, const VecCplx32& iq) {
    Require(iq, 1);
    DSPUtils::Mag(m_work, iq);
    // A magnitude of 1 V is 20 mW in 50 ohm, hence 13.0103 dBm in the self test.
    UnitConversion::Volt2dBm(out, m_work);
}

bool InstantVectorMeas::UnitTest(UnitTestRecorder& recorder) {
    InstantVectorMeas m;
    VecCplx32 iq(5);
    const Real64 deg[5] = {-10, -5, 0, 5, 10};
    for (Int32 i = 0; i < 5; ++i) {
        const Real64 a = deg[i] * 3.141592653589793 / 180.0;
        iq[i] = Cplx32(static_cast<Real32>(std::cos(a)), static_cast<Real32>(std::sin(a)));
    }
    iq[2] = Cplx32(1.0f, -2.4492937e-16f);
    VecReal32 out;
    m.Amplitude(out, iq);
    recorder.AddTestRecord("InstantVectorMeas", "Amp", out.GetSize() == 5 && std::fabs(out[0] - 13.0103f) <= 2e-4f);
    m.Phase(out, iq);
    recorder.AddTestRecord("InstantVectorMeas", "Phase", out.GetSize() == 5 && std::fabs(out[1] + 5.0f) <= 1e-4f);
    m.Frequency(out, iq, 1.0f);
    const bool freq = out.GetSize() == 4 && std::fabs(out[3] - 0.0138889f) <= 1e-5f;
    recorder.AddTestRecord("InstantVectorMeas", "Freq", freq);
    return freq;
}

}  // namespace DSPL
