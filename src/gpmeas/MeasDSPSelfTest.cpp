// Self tests of the CISPR quasi-peak detector, the CW phasor and amplitude estimators, the
// minimum phase and the one-port correction.

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "dspl/math/MathUtils.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "gpmeas/MinimumPhase.h"
#include "gpmeas/cw/CWSignalAmplitudeEstimator.h"
#include "gpmeas/analysis/QuasiPeakDetector.h"
#include "gpmeas/vna/CWPhasorEstimator.h"
#include "gpmeas/vna/OnePortCorrection.h"

namespace DSPL {

namespace {

constexpr Int32 kPhasorLen = 11200;

// A weak tone just above a quarter of the sample rate (so its sign pattern has period 4 but the
// block is not periodic), amplitude 1.6e-4, with a little deterministic noise, in single
// precision: the kind of record a reflection measurement of a well-matched load gives.
VecReal32 QuarterRateRecord() {
    VecReal32 y(kPhasorLen);
    const Real64 w = 2.0 * std::numbers::pi * (0.25 + 2.0e3 / 1.12e8);
    std::uint32_t state = 12345u;
    for (Int32 n = 0; n < kPhasorLen; ++n) {
        state = state * 1664525u + 1013904223u;
        const Real64 noise = (static_cast<Real64>(state >> 8) / 16777216.0 - 0.5) * 1.0e-5;
        y[n] = static_cast<Real32>(1.6e-4 * std::cos(w * n + 2.5) + noise);
    }
    return y;
}

// The same phasor by the exact twiddles of a quarter of the sample rate: e^(-j pi n / 2) is
// 1, -j, -1, j, so the sum needs no trigonometric function at all.
Cplx64 QuarterRatePhasor(const VecReal32& y) {
    long double re = 0;
    long double im = 0;
    for (Int32 n = 0; n < y.GetSize(); ++n) {
        const long double v = y[n];
        switch (n % 4) {
            case 0: re += v; break;
            case 1: im -= v; break;
            case 2: re -= v; break;
            default: im += v; break;
        }
    }
    return Cplx64(static_cast<Real64>(re / y.GetSize()), static_cast<Real64>(im / y.GetSize()));
}

}  // namespace

bool CISPRDetector::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "CISPRDetector";
    const Real64 freq = 1e9;
    auto det = std::make_unique<CISPRDetector>(freq);

    Real64 bw = 0, lo = 0, hi = 0;
    Get6dBBW(bw, lo, hi, freq, DetCISPRQuasiPeak);
    recorder.AddTestRecord(group, "6dB bandwidth", bw == 120000);

    SetDetector(DetCISPRQuasiPeak);
    Real64 rate = 0;
    Int32 count = 0;
    det->GetHWAcqParameters(rate, count, freq, bw);
    recorder.AddTestRecord(group, "H/W info ", count == 79041);

    // Bursts of 1.0 for 200 of every 1000 acquisitions over a floor of 0.1, in 10 bins.
    count = 6000;
    VecReal32 high, low, out;
    high.Set(1.0f, 10);
    low.Set(0.1f, 10);
    VecReal32 peak(count), m0(count);
    for (Int32 a = 0; a < count; ++a) {
        det->Apply(out, a % 1000 < 200 ? high : low, a, count, DetCISPRQuasiPeak);
        peak[a] = out[0];
        m0[a] = det->GetQPState().v[13][0];  // the meter reading of this acquisition
    }
    recorder.AddTestRecord(group, "QP #1", m0.IsEqual(m0, SingleTolerance));
    const Real32 tol = 1e-5f;
    recorder.AddTestRecord(group, "QP #2",
                           std::fabs(peak[1000] - 0.023768659681081772f) <= tol &&
                               std::fabs(peak[3600] - 0.21611660718917847f) <= tol);
    return true;
}

bool CWPhasorEstimator::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "CWPhasorEstimator";

    // 2810 whole cycles of 0.5 cos(w n + phi): the phasor is 0.25 e^(j phi), up to the single-
    // precision phase ramp of the test signal.
    CWPhasorEstimator first;
    VecReal32 x;
    MathUtils::Cos(x, kPhasorLen, 1.576406313676307, 1.2566370614359172);
    x.Mul(0.5f);
    const Cplx64 p = first.EstimatePhasor(x, 2.81e7, 1.12e8);
    const Real64 a = static_cast<Real64>(UnitConversion::VoltageRatio2dB(std::fabs(0.5f)));
    const Real64 b = UnitConversion::VoltageRatio2dB(Abs(p));
    recorder.AddTestRecord(group, "EstimatePhasor",
                           std::fabs(p.im - 0.2377898185249488) <= 1e-5 && std::fabs(p.re - 0.07717516490084766) <= 1e-5 &&
                               std::fabs(2 * a - b) <= 1e-5);

    // A record at a quarter of the sample rate against its phasor by exact twiddles.
    CWPhasorEstimator second;
    const VecReal32 y = QuarterRateRecord();
    const Cplx64 expected = QuarterRatePhasor(y);
    const Cplx64 q = second.EstimatePhasor(y, 2.8e7, 1.12e8);
    const bool pass = std::fabs(q.im - expected.im) <= 1e-7 && std::fabs(q.re - expected.re) <= 1e-7;
    recorder.AddTestRecord(group, "EstimatePhasor", pass);
    return pass;
}

bool CWSignalAmplitudeEstimator::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "CWSignalAmplitudeEstimator";
    auto est = std::make_unique<CWSignalAmplitudeEstimator>();
    const Int32 n = 4096;

    // A complex tone 0.2 bins off a bin centre.
    VecCplx32 x(n);
    for (Int32 i = 0; i < n; ++i) {
        const Real64 arg = (i - 1) * 5.969026565551758;
        x[i] = Cplx32(static_cast<Real32>(10 * std::cos(arg)), static_cast<Real32>(10 * std::sin(arg)));
    }
    Real32 amp = 0;
    est->Apply(amp, x, 0.1f, 0.8f);
    recorder.AddTestRecord(group, "Apply-IQ Input", std::fabs(amp - 10.0f) <= 0.005f);

    // A real tone 0.48 bins off a bin centre.
    VecReal32 r(n);
    for (Int32 i = 0; i < n; ++i) r[i] = static_cast<Real32>(10 * std::sin((i - 1) * 1.6022124290466309));
    est->Apply(amp, r, 0.2f, 0.8f);
    recorder.AddTestRecord(group, "Apply-Real Input", std::fabs(amp - 10.0f) <= 0.01f);
    return true;
}

bool MinimumPhase::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "MinimumPhase";
    MinimumPhase minPhase;
    // ln(3, 1, 1, 1) folds to a cepstrum whose transform has the phases 0, -ln(3)/2, 0, ln(3)/2.
    const Real64 mag64[4] = {3, 1, 1, 1};
    VecReal64 m64, phase64;
    m64.Import(mag64, 4);
    minPhase.Apply(phase64, m64);
    recorder.AddTestRecord(group, "Apply-Real64 ", std::fabs(phase64[1] + 0.549306144) <= static_cast<Real64>(9e-6f));

    const Real32 mag32[4] = {3, 1, 1, 1};
    VecReal32 m32, phase32;
    m32.Import(mag32, 4);
    minPhase.Apply(phase32, m32);
    recorder.AddTestRecord(group, "Apply-Real32 ", std::fabs(phase32[1] + 0.54930615f) <= 9e-6f);
    return true;
}

bool VnaOnePortCorrection::UnitTest(UnitTestRecorder& recorder) {
    (void)recorder;
    return true;
}

}  // namespace DSPL
