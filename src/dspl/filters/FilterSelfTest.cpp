// Self tests of the block FIR, the streaming and decimating FIR and the first-order filters.

#include <cmath>

#include "dspl/filters/FIRFilter.h"
#include "dspl/filters/FirstOrderIIRFilter.h"
#include "dspl/filters/FirstOrderRCLowPass.h"
#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

namespace {

// Used by the vector comparisons; the frequency response tests have their own limits in dB.
constexpr Real32 kTol = SingleTolerance;

// Each row is a real part followed by an imaginary part.
VecCplx32 CplxOf(const Real32 (*pairs)[2], Int32 n) {
    VecCplx32 v(n);
    for (Int32 i = 0; i < n; ++i) v[i] = Cplx32(pairs[i][0], pairs[i][1]);
    return v;
}

// The streaming tests' signals: taps h = 0.11, 0.3, 0.13, input x = 0 .. 19 and its halves.
struct StreamSignals {
    VecReal32 h;
    VecReal32 x, x1, x2;
    VecReal32 yRR;  // h applied to x from a zero history
    StreamSignals() {
        const Real32 taps[3] = {0.11f, 0.3f, 0.13f};
        h.Import(taps, 3);
        x.Ramp(20, 0.0f, 1.0f);
        // The halves x1 = 0 .. 9 and x2 = 10 .. 19 let the tests check that filtering in two calls
        // gives the same output as one call over x.
        VecUtils::Copy(x1, x, 0, 10);
        VecUtils::Copy(x2, x, 10, 10);
        // 0, 0.11, then 0.54 n - 0.56
        yRR.Resize(20);
        // The first two outputs reach back before the block, where the history is zero and not the
        // ramp's continuation. The closed form would wrongly give -0.56 and -0.02 for them.
        yRR[0] = 0.0f;
        yRR[1] = 0.11f;
        // Expands 0.11 n + 0.3 (n - 1) + 0.13 (n - 2); for n = 2 that is 0.22 + 0.3 = 0.52.
        for (Int32 n = 2; n < 20; ++n) yRR[n] = static_cast<Real32>(0.54 * n - 0.56);
    }
};

// Puts the same signal in both parts. Real taps treat the parts alike, so the expected complex
// output is simply the twin of the real one.
VecCplx32 Twin(const VecReal32& v) { return VecCplx32(v, v); }

// Amplitude in dB of the settled second half of a cosine response: 10 log10(2 S / N).
Real64 SettledGainDb(const VecReal32& y) {
    // The first half is skipped so that the filter's start-up transient does not count.
    const Int32 half = y.GetSize() / 2;
    Real64 s = 0.0;
    for (Int32 i = half; i < y.GetSize(); ++i) s += static_cast<Real64>(y[i]) * y[i];
    // A unit cosine has a mean square of one half, so doubling it makes unit gain come out as 0
    // dB.
    const Real32 meanPower = static_cast<Real32>(2.0 * s) / static_cast<Real32>(y.GetSize() - half);
    return 10.0 * std::log10(static_cast<Real64>(meanPower));
}

VecReal32 Cosine(Int32 n, Real32 omega) {
    VecReal32 phase, x(n);
    // Builds the phases 0, omega, 2 omega and so on; omega is in radians per sample.
    phase.Ramp(n, 0.0f, omega);
    TargetLib::Cos_32f(phase.GetPtr(0), x.GetPtr(0), n);
    return x;
}

}  // namespace

int FIRFilter::UnitTest(UnitTestRecorder& recorder) {
    FIRFilter filter;
    {
        const Real32 tapValues[2] = {1.0f, 2.0f};
        VecReal32 taps;
        taps.Import(tapValues, 2);
        const Real32 data[4][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        // Each output is x[n] + 2 x[n - 1], so the third is 3 + 2 * 2 = 7. The convolution's fifth
        // value, 8, is cut off because the output is as long as the input.
        const Real32 expected[4][2] = {{1, 1}, {4, 4}, {7, 7}, {10, 10}};
        VecCplx32 out;
        filter.Apply(out, taps, CplxOf(data, 4), false);
        recorder.AddTestRecord("FIRFilter", "Filter", out.IsEqual(CplxOf(expected, 4), kTol));
    }
    {
        const Real32 tapValues[2][2] = {{1, 2}, {2, 3}};
        const Real32 data[4][2] = {{3, 4}, {4, 5}, {5, 6}, {6, 7}};
        // The second value is (1 + 2j)(4 + 5j) + (2 + 3j)(3 + 4j) = (-6 + 13j) + (-6 + 17j) = -12
        // + 30j.
        const Real32 expected[4][2] = {{-5, 10}, {-12, 30}, {-14, 38}, {-16, 46}};
        const VecCplx32 taps = CplxOf(tapValues, 2);
        VecCplx32 out;
        filter.Apply(out, taps, CplxOf(data, 4), false);
        recorder.AddTestRecord("FIRFilter", "Filter Cplx32 Coef", out.IsEqual(CplxOf(expected, 4), kTol));

        VecReal32 realData;
        realData.Ramp(4, 1.0f, 1.0f);
        filter.Apply(out, taps, realData, false);  // exercised, not compared
    }
    return 1;
}

int SFIRFilter::UnitTest(UnitTestRecorder& recorder) {
    const StreamSignals s;
    {
        SFIRFilter filter(s.h);
        VecReal32 y, y1, y2;
        filter.Apply(y, s.x, false);
        recorder.AddTestRecord("SFIRFilter", "Filter-RR-I", y.IsEqual(s.yRR, kTol));
        // The first run leaves 18 and 19 as the latest samples. Without the flush, y1 would start
        // at 0.3 * 19 + 0.13 * 18 = 8.04 instead of 0.
        filter.Flush();
        filter.Apply(y1, s.x1, false);
        // No flush between the halves: the first output here is 0.11 * 10 + 0.3 * 9 + 0.13 * 8 =
        // 4.84, which needs the last two samples of x1.
        filter.Apply(y2, s.x2, false);
        VecUtils::Concat(y, y1, y2);
        recorder.AddTestRecord("SFIRFilter", "Filter-RR-II", y.IsEqual(s.yRR, kTol));
    }
    {
        SFIRFilter filter(s.h);
        const VecCplx32 expected = Twin(s.yRR);
        VecCplx32 y, y1, y2;
        filter.Apply(y, Twin(s.x), false);
        recorder.AddTestRecord("SFIRFilter", "Filter-CR-I", y.IsEqual(expected, kTol));
        filter.Flush();
        filter.Apply(y1, Twin(s.x1), false);
        filter.Apply(y2, Twin(s.x2), false);
        VecUtils::Concat(y, y1, y2);
        recorder.AddTestRecord("SFIRFilter", "Filter-CR-II", y.IsEqual(expected, kTol));
    }
    {
        // Twin makes each tap h[k] (1 + j), so the complex tap path is exercised with a result
        // that can be worked out by hand.
        SFIRFilter filter(Twin(s.h));
        VecReal32 reversed(s.x);
        VecUtils::Flip(reversed);
        const VecCplx32 data(s.x, reversed);
        // (1 + j)(a + j b) = (a - b) + j (a + b) with a = n, b = 19 - n.
        VecCplx32 expected(20);
        for (Int32 n = 0; n < 20; ++n) {
            Real64 re = 0.0, im = 0.0;
            // The bound k <= n leaves out samples before the start, matching a zero history. At n
            // = 0 only the first tap counts, giving 0.11 * -19 = -2.09 and 0.11 * 19 = 2.09.
            for (Int32 k = 0; k < 3 && k <= n; ++k) {
                re += s.h[k] * (2.0 * (n - k) - 19.0);
                im += s.h[k] * 19.0;
            }
            expected[n] = Cplx32(static_cast<Real32>(re), static_cast<Real32>(im));
        }
        // This Apply form filters in place, so it works on a copy and data stays intact for the
        // split run below.
        VecCplx32 v(data);
        filter.Apply(v, false);
        recorder.AddTestRecord("SFIRFilter", "Filter-CC-I", v.IsEqual(expected, kTol));

        filter.Flush();
        VecCplx32 v1, v2;
        VecUtils::Copy(v1, data, 0, 10);
        VecUtils::Copy(v2, data, 10, 10);
        filter.Apply(v1, false);
        filter.Apply(v2, false);
        VecUtils::Concat(v, v1, v2);
        recorder.AddTestRecord("SFIRFilter", "Filter-CC-II", v.IsEqual(expected, kTol));
    }
    // The decimating filter's tests run as part of this one.
    SFIRFilterDec::UnitTest(recorder);
    return 1;
}

int SFIRFilterDec::UnitTest(UnitTestRecorder& recorder) {
    const StreamSignals s;
    const auto expectReal = [&](Int32 factor, Int32 phase) {
        VecReal32 e;
        // The reference is the full-rate output, downsampled afterwards; the decimating filter has
        // to match it for the same factor and phase.
        VecUtils::Downsample(e, s.yRR, factor, phase);
        return e;
    };
    const auto expectCplx = [&](Int32 factor, Int32 phase) { return Twin(expectReal(factor, phase)); };
    const auto halvesReal = [&](SFIRFilterDec& f) {
        VecReal32 y1, y2, y;
        // Clears what earlier calls on the same filter left behind, since the expected output
        // assumes a zero history.
        f.Flush();
        f.Apply(y1, s.x1);
        f.Apply(y2, s.x2);
        VecUtils::Concat(y, y1, y2);
        return y;
    };
    const auto halvesCplx = [&](SFIRFilterDec& f) {
        VecCplx32 y1, y2, y;
        f.Flush();
        f.Apply(y1, Twin(s.x1));
        f.Apply(y2, Twin(s.x2));
        VecUtils::Concat(y, y1, y2);
        return y;
    };
    {
        SFIRFilterDec filter(s.h, 2, 0);
        VecReal32 y;
        filter.Apply(y, s.x);
        recorder.AddTestRecord("SFIRFilterDec", "Filter-RR-1", y.IsEqual(expectReal(2, 0), kTol));
        recorder.AddTestRecord("SFIRFilterDec", "Filter-RR-2", halvesReal(filter).IsEqual(expectReal(2, 0), kTol));
        // Changes factor and phase on the existing object, so the test also covers reconfiguring a
        // filter that has already run.
        filter.SetParams(s.h, 5, 2);
        filter.Apply(y, s.x);
        recorder.AddTestRecord("SFIRFilterDec", "Filter-RR-3", y.IsEqual(expectReal(5, 2), kTol));
        recorder.AddTestRecord("SFIRFilterDec", "Filter-RR-4", halvesReal(filter).IsEqual(expectReal(5, 2), kTol));
    }
    {
        SFIRFilterDec filter(s.h, 2, 1);
        VecCplx32 y;
        filter.Apply(y, Twin(s.x));
        recorder.AddTestRecord("SFIRFilterDec", "Filter-CR-1", y.IsEqual(expectCplx(2, 1), kTol));
        recorder.AddTestRecord("SFIRFilterDec", "Filter-CR-2", halvesCplx(filter).IsEqual(expectCplx(2, 1), kTol));
        // The comparison below assumes a zero history and there is no Flush in between, so it
        // relies on SetParams to start afresh.
        filter.SetParams(s.h, 4, 1);
        filter.Apply(y, Twin(s.x));
        recorder.AddTestRecord("SFIRFilterDec", "Filter-CR-3", y.IsEqual(expectCplx(4, 1), kTol));
        // Factor 5 divides the 10 samples of each half evenly. Factor 4 would not, and is tested
        // on the whole block only.
        filter.SetParams(s.h, 5, 4);
        recorder.AddTestRecord("SFIRFilterDec", "Filter-CR-4", halvesCplx(filter).IsEqual(expectCplx(5, 4), kTol));
    }
    return 1;
}

int FirstOrderIIRFilter::UnitTest(UnitTestRecorder& recorder) {
    FirstOrderIIRFilter* filter = new FirstOrderIIRFilter();
    filter->SetTaps(1.0f, -1.0f, -0.9991f);
    // Radians per sample. The first is a constant input; over the 160000 samples that are
    // measured, the others complete 23 and 400 periods, so no partial cycle distorts the mean.
    const Real32 omegas[3] = {0.0f, 0.00090320787f, 0.015707964f};
    Real64 gain[3];
    VecReal32 y;
    for (Int32 k = 0; k < 3; ++k) {
        // Each frequency starts from rest; otherwise the state left by the previous one would
        // enter the run.
        filter->m_state = 0.0f;
        filter->Apply(y, Cosine(320000, omegas[k]));
        gain[k] = SettledGainDb(y);
    }
    // Expects a high-pass shape: a constant is blocked, the second frequency sits near -3 dB and
    // the third near 0 dB. An output of exact zeros gives minus infinity, which still passes the
    // first limit.
    const bool pass = gain[0] < -60.0 && gain[1] > -3.2 && gain[1] < -2.8 && gain[2] > -0.2 && gain[2] < 0.2;
    recorder.AddTestRecord("FirstOrderIIRFilter", "Freq Resp", pass);
    delete filter;
    return 1;
}

int FirstOrderRCLowPass::UnitTest(UnitTestRecorder& recorder) {
    FirstOrderRCLowPass filter;
    filter.ComputeFilterCoefficients(7.5e-5f, 320000.0f);
    const Int32 n = 320000;

    VecReal32 x = Cosine(n, 0.0003926991f);
    VecReal32 yRef(n), y;
    // Runs the one-sample form over the signal; its output serves as the reference for the block
    // form and later for the low-frequency gain.
    for (Int32 i = 0; i < n; ++i) yRef[i] = filter.Apply(x[i]);
    // Both forms advance the same state, so it has to be reset before the block run can reproduce
    // the reference.
    filter.m_state = 0.0f;
    filter.Apply(y, x);
    recorder.AddTestRecord("FirstOrderRCLowPass", "Time Domain Output", yRef.IsEqual(y, kTol));

    const Real64 g0 = SettledGainDb(yRef);
    filter.m_state = 0.0f;
    x = Cosine(n, 0.043295074f);
    filter.Apply(y, x);
    const Real64 g1 = SettledGainDb(y);
    filter.m_state = 0.0f;
    x = Cosine(n, 0.16418749f);
    filter.Apply(y, x);
    const Real64 g2 = SettledGainDb(y);
    // Expects a low-pass shape, each gain within 0.2 dB: about 0 dB at the lowest frequency, then
    // -3 dB and -12 dB as the frequency rises.
    const bool pass = g0 > -0.2 && g0 < 0.2 && g1 > -3.2 && g1 < -2.8 && g2 > -12.2 && g2 < -11.8;
    recorder.AddTestRecord("FirstOrderRCLowPass", "Freq Resp", pass);
    return 1;
}

}  // namespace DSPL
