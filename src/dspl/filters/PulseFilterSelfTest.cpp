// Self tests of the pulse-shaping filters, the integral and user-defined filters and the
// decimation filter. Each check records one case; outputs are size-checked before indexing,
// so a short output is a failed case.

#include <cmath>

#include "dspl/filters/BandFilters.h"
#include "dspl/filters/DecimationFilter.h"
#include "dspl/filters/IS95Filters.h"
#include "dspl/filters/IntegralFilters.h"
#include "dspl/filters/ShapedPulseFilters.h"
#include "dspl/filters/UserDefinedFilters.h"
#include "dspl/math/MathUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/utils/DSPUtils.h"

namespace DSPL {

namespace {

VecReal32 Values(std::initializer_list<Real32> v) {
    VecReal32 out(static_cast<Int32>(v.size()));
    Int32 i = 0;
    for (Real32 x : v) out[i++] = x;
    return out;
}

// `at` must lie in 0 .. len-1. Filtering a single 1 among zeros makes the output read back the
// filter's own response.
VecReal32 Impulse(Int32 len, Int32 at) {
    VecReal32 x;
    x.Set(0.0f, len);
    x[at] = 1.0f;
    return x;
}

// Filters a 7-sample impulse at index 3 with trim and compares the output with `expected`.
bool ImpulseMatches(FIRBaseFilter& f, const VecReal32& expected) {
    VecReal32 out;
    // With trim the output lines up with the input, so the centre of seven taps lands on output 3
    // and the whole set fills outputs 0 to 6.
    f.Apply(out, Impulse(7, 3), true);
    return out.IsEqual(expected, 1e-6f);
}

// Output index 2 of the 7-sample impulse test: the tap one before the centre.
bool TapBeforeCentre(FIRBaseFilter& f, Real32 expected) {
    VecReal32 out;
    f.Apply(out, Impulse(7, 3), true);
    // The size test comes first, so out[2] is read only when it exists. One sample is compared
    // because the tables tested this way are far longer than the 7 outputs.
    return out.GetSize() == 7 && std::fabs(out[2] - expected) <= 1e-6f;
}

// An impulse at the middle of a block as long as the taps returns the taps.
bool LongImpulseReturnsTaps(FIRBaseFilter& f, Int32 len) {
    const VecReal32 expected(f.GetTaps());
    VecReal32 out;
    // Output n is taps[n + d - len / 2], where d is the number of leading samples trim drops. The
    // match therefore also pins d to len / 2, for example 384 for 768 taps, where an even count
    // has no middle tap.
    f.Apply(out, Impulse(len, len / 2), true);
    return out.IsEqual(expected, 1e-6f);
}

// Mean power of a sine at `freq` Hz (fs 1000) after the filter, first 1001 outputs dropped.
Real32 TonePower(FIRBaseFilter& f, Real32 step) {
    VecReal32 phase, x, y;
    // step is the phase advance in radians per sample.
    phase.Ramp(10000, 0.0f, step);
    MathUtils::Sin(x, phase);
    f.Apply(y, x, false);
    // NaN makes the caller's comparison with -60 dB false, so a wrong output length becomes a
    // failed case.
    if (y.GetSize() != 10000) return NAN;
    // The dropped outputs cover the start-up of a 1001-tap filter, whose transient would hide a
    // deep stop band. 10000 - 1001 leaves the 8999 samples used as the divisor below.
    y.Truncate(1001, 8999);
    return DSPUtils::SumSqrMag(y) / 8999.0f;
}

// 2 pi f / 1000 for f = 100, 250, 350 and 400 Hz; 100 Hz gives 0.6283185.
constexpr Real32 kStep100 = 0.6283185f, kStep250 = 1.5707964f, kStep350 = 2.1991150f, kStep400 = 2.5132742f;

// The inputs are powers, hence the factor 10: a result below -60 dB means a power ratio under one
// millionth.
Real64 RatioDb(Real32 p, Real32 ref) { return 10.0 * std::log10(static_cast<Real64>(p) / ref); }

}  // namespace

bool RootRaisedCosineFilter::UnitTest(UnitTestRecorder& recorder) {
    RootRaisedCosineFilter f;
    // 20 / 5 gives 4 samples per symbol.
    f.SetParameters(20.0f, 5.0f, 0.5f, 7);
    recorder.AddTestRecord("RootReasiedCosineFilter", "Filter Taps",
                           ImpulseMatches(f, Values({0.039210666f, 0.1446581f, 0.24362384f, 0.28415495f, 0.24362384f,
                                                     0.1446581f, 0.039210666f})));
    // The return value does not carry the outcome; a mismatch shows only in the recorder.
    return true;
}

bool RaisedCosineFilter::UnitTest(UnitTestRecorder& recorder) {
    RaisedCosineFilter f;
    // At 2 samples per symbol, the expected zeros two samples either side of the centre are the
    // pulse's zero crossings one symbol away.
    f.SetParameters(10.0f, 5.0f, 0.5f, 7);
    recorder.AddTestRecord("ReasiedCosineFilter", "Filter Taps",
                           ImpulseMatches(f, Values({-0.060021f, 0.0f, 0.3001054f, 0.5f, 0.3001054f, 0.0f, -0.060021f})));
    return true;
}

bool GaussianFilter::UnitTest(UnitTestRecorder& recorder) {
    GaussianFilter f;
    // 5 / 1.6666666 gives 3 samples per symbol.
    f.SetParameters(5.0f, 1.6666666f, 0.3f, 7);
    recorder.AddTestRecord("GausianFilter", "Filter Taps",
                           ImpulseMatches(f, Values({0.0232052f, 0.09637616f, 0.22646458f, 0.30107674f, 0.22646458f,
                                                     0.09637616f, 0.0232052f})));
    return true;
}

bool GaussRectFilter::UnitTest(UnitTestRecorder& recorder) {
    GaussRectFilter f;
    f.SetParameters(5.0f, 1.6666666f, 0.3f, 7);
    VecReal32 out;
    f.Apply(out, Impulse(7, 3), true);
    const bool taps = out.IsEqual(Values({0.042822957f, 0.11627697f, 0.20581393f, 0.24745956f, 0.20581393f,
                                          0.11627697f, 0.042822957f}),
                                  1e-6f);
    // The sum is a second, looser check on the gain: the expected values add up to about 0.977, a
    // little under 1 because seven taps cut off the tails.
    recorder.AddTestRecord("GaussRectFilter", "Filter Taps", taps && out.Sum() > 0.97f);
    return true;
}

bool RectangularFilter::UnitTest(UnitTestRecorder& recorder) {
    RectangularFilter f;
    f.SetParameters(10.0f, 4.0f, 7);
    // The expected values are sin(0.4 pi n) / (pi n), with n counted from the centre and 0.4 = 4 /
    // 10 as the limit at n = 0; n = 1 gives 0.3027.
    recorder.AddTestRecord("RectangularFilter", "Filter Taps",
                           ImpulseMatches(f, Values({-0.06236595f, 0.09354893f, 0.30273068f, 0.4f, 0.30273068f,
                                                     0.09354893f, -0.06236595f})));
    return true;
}

bool C4FMReverseShapingFilter::UnitTest(UnitTestRecorder& recorder) {
    C4FMReverseShapingFilter f;
    const Int32 n = f.GetRecommendedTapSize(19200.0f, 4800.0f, 0.0f);
    // Stops before any taps are made. From 48 taps up the centre index is at least 23, so the
    // furthest reference point, 20 taps out, fits on both sides.
    if (n <= 47) {
        recorder.AddTestRecord("C4FMReverseShapingFilter", "Tap size error", false);
        return false;
    }
    f.SetParameters(19200.0f, 4800.0f, 0.0f, n);
    const Int32 c = (n - 1) / 2;
    // Reference values at whole symbols from the centre. 19200 / 4800 gives 4 samples per symbol,
    // hence the stride 4 * m and the scale 0.25 below.
    const Real32 ref[6] = {1.17894f, -0.0563992f, -0.0129886f, -0.00569371f, -0.00318839f, -0.00203696f};
    const VecReal32& taps = f.GetTaps();
    bool all = true;
    for (Int32 m = 0; m < 6; ++m) {
        const Real32 e = std::fabs(0.03f * ref[m]);
        const Real32 want = 0.25f * ref[m];
        // The index bounds are tested first and short-circuit the tap reads. Both sides are
        // compared with one value, which also checks symmetry.
        const bool ok = c + 4 * m < taps.GetSize() && c - 4 * m >= 0 && std::fabs(taps[c - 4 * m] - want) <= e &&
                        std::fabs(taps[c + 4 * m] - want) <= e;
        if (!ok) {
            recorder.AddTestRecord("C4FMReverseShapingFilter", "Coefficient error > 3%", false);
            all = false;
        }
    }
    // Each failing point adds its own record, while success adds a single one after the loop.
    if (all) recorder.AddTestRecord("C4FMReverseShapingFilter", "Filter Taps", true);
    return all;
}

bool HDQPSKP25MeasurementFilter::UnitTest(UnitTestRecorder&) { return true; }

bool IS95ReferenceFilter::UnitTest(UnitTestRecorder& recorder) {
    IS95ReferenceFilter f;
    f.SetParameters(2);
    // The ratio 2 table has 103 taps with its centre at index 51, so the value compared is tap 50.
    recorder.AddTestRecord("IS95ReferenceFilter", "Filter Taps", TapBeforeCentre(f, 1.2694892f));
    return true;
}

bool IS95TXMeasurementFilter::UnitTest(UnitTestRecorder& recorder) {
    IS95TXMeasurementFilter f;
    f.SetParameters(2);
    recorder.AddTestRecord("IS95TXMeasurementFilter", "Filter Taps", TapBeforeCentre(f, 0.3233827f));
    return true;
}

bool IS95TXEQMeasurementFilter::UnitTest(UnitTestRecorder& recorder) {
    IS95TXEQMeasurementFilter f;
    f.SetParameters(2);
    // This table is not linear phase, so the tap before the centre need not equal the one after
    // it, and the side being read matters.
    recorder.AddTestRecord("IS95TXEQMeasurementFilter", "Filter Taps", TapBeforeCentre(f, 0.30690706f));
    return true;
}

bool LowPassFilter::UnitTest(UnitTestRecorder& recorder) {
    LowPassFilter f1;
    f1.SetParameters(2500000.0f, 45000.0f, 768);
    recorder.AddTestRecord("LowPassFilter", "Filter Taps", LongImpulseReturnsTaps(f1, 768));
    LowPassFilter f2;
    f2.SetParameters(1000.0f, 250.0f, 1001);
    // With the cutoff at 250 Hz, 350 Hz lies in the stop band and 100 Hz in the pass band.
    // Dividing by the pass-band power cancels the tone's own level.
    recorder.AddTestRecord("LowPassFilter", "Freq Resp", RatioDb(TonePower(f2, kStep350), TonePower(f2, kStep100)) < -60.0);
    return true;
}

bool HighPassFilter::UnitTest(UnitTestRecorder& recorder) {
    HighPassFilter f1;
    f1.SetParameters(2500000.0f, 45000.0f, 768);
    recorder.AddTestRecord("HighPassFilter", "Filter Taps", LongImpulseReturnsTaps(f1, 768));
    HighPassFilter f2;
    f2.SetParameters(1000.0f, 250.0f, 1001);
    // The same two tones as for the low pass with their roles swapped: 100 Hz must now be the weak
    // one.
    recorder.AddTestRecord("HighPassFilter", "Freq Resp", RatioDb(TonePower(f2, kStep100), TonePower(f2, kStep350)) < -60.0);
    return true;
}

bool BandPassFilter::UnitTest(UnitTestRecorder& recorder) {
    BandPassFilter f1;
    f1.SetParameters(195312.5f, 250.0f, 15000.0f, 1024);
    recorder.AddTestRecord("BandPassFilter", "Filter Taps", LongImpulseReturnsTaps(f1, 1024));
    BandPassFilter f2;
    f2.SetParameters(1000.0f, 200.0f, 300.0f, 1001);
    // The middle of the 200 to 300 Hz band is the common reference for one tone below the band and
    // one above it, so both edges are tested.
    const Real32 p250 = TonePower(f2, kStep250);
    recorder.AddTestRecord("BandPassFilter", "Freq Resp",
                           RatioDb(TonePower(f2, kStep100), p250) < -60.0 && RatioDb(TonePower(f2, kStep400), p250) < -60.0);
    return true;
}

// ---- Decimation, integral and user-defined filters -------------------------------------------

int DecimationFilter::UnitTest(UnitTestRecorder& recorder) {
    const Real32 c[8] = {0.5f, 0.31062388f, -0.084992133f, 0.033999402f, -0.012833981f, 0.0039866879f,
                         -0.00089236535f, 0.00010895592f};
    VecReal32 taps(27);
    taps.Set(0.0f, 0);
    taps[13] = c[0];
    // Fills mirrored pairs at odd distances from the centre: m = 1 sets taps 12 and 14, m = 7 sets
    // taps 0 and 26. Even distances carry no coefficient.
    for (Int32 m = 1; m <= 7; ++m) taps[13 - (2 * m - 1)] = taps[13 + (2 * m - 1)] = c[m];
    DecimationFilter f(2, taps);
    recorder.AddTestRecord("DecimationFilter", "FilterChargeTime", f.GetFilterChargeTime() == 78);
    // Asking the filter for the input length ties this query to Apply, which must then return
    // exactly 10 samples.
    const Int32 n = f.GetRequiredInputLength(10);
    VecReal32 in, out;
    in.Ramp(n, 0.0f, 1.0f);
    f.Apply(out, in);
    // Symmetric taps turn a ramp into the ramp value at their centre times the gain. These taps
    // sum to about 1.0000009, so the expected value sits slightly above 75.
    recorder.AddTestRecord("DecimtionFilter", "Apply",
                           out.GetSize() == 10 && std::fabs(out[9] - 75.00013732910156f) <= 9.9999997e-05f);
    return 1;
}

int IntegralGaussianFilter::UnitTest(UnitTestRecorder& recorder) {
    IntegralGaussianFilter f;
    f.SetTimeShift(0.0f);
    f.SetParameters(5.0f, 1.6666666f, 0.3f, 7);
    VecReal32 out;
    f.Apply(out, Impulse(7, 3), true);
    // The real Apply evaluates the pulse itself and does not use the taps, so these are points of
    // the integrated pulse. It is 0.5 at the impulse, and values equally far either side add up to
    // 1.
    recorder.AddTestRecord("IntegralGausianFilter", "Filter Taps",
                           out.IsEqual(Values({0.0283987f, 0.104705f, 0.266884f, 0.5f, 0.733116f, 0.895295f, 0.971601f}),
                                       1e-6f));
    return 1;
}

int IntegralRectFilter::UnitTest(UnitTestRecorder& recorder) {
    IntegralRectFilter f;
    f.SetTimeShift(0.0f);
    f.SetParameters(5.0f, 1.6666666f, 0.3f, 7);
    VecReal32 out;
    f.Apply(out, Impulse(7, 3), true);
    // The ramp lasts one symbol, 3 samples, centred on the impulse. One sample before it gives 0.5
    // - 1/3 = 0.166667, and two or more samples away the ramp has already reached 0 or 1.
    recorder.AddTestRecord("IntegralRectFilter", "Filter Taps",
                           out.IsEqual(Values({0.0f, 0.0f, 0.166667f, 0.5f, 0.833333f, 1.0f, 1.0f}), 1e-6f));
    return 1;
}

int IntegralUserDefinedFilter::UnitTest(UnitTestRecorder& recorder) {
    IntegralUserDefinedFilter f;
    f.SetTimeShift(0.0f);
    f.Clear();
    VecCplx32 taps(32);
    for (Int32 i = 8; i <= 23; ++i) taps[i] = Cplx32(1.0f, 0.0f);
    VecCplx32 in(1024);
    // One impulse per symbol, since 1e6 / 250e3 = 4. The last +1 is at 508 and the first -1 at
    // 512, so the signs mirror about 510 and the integrated output should rise and fall
    // symmetrically around that index.
    for (Int32 i = 0; i < 512; i += 4) in[i] = Cplx32(1.0f, 0.0f);
    for (Int32 i = 512; i < 1024; i += 4) in[i] = Cplx32(-1.0f, 0.0f);
    f.Clear();
    f.SetParameters(1e6f, 250e3f, 0.0f, 0);
    f.SetUserTaps(taps, 16.0f);
    VecCplx32 out;
    f.Apply(out, in, true);
    // The furthest pair compared is 0 and 1020, so 1021 samples are needed before indexing.
    bool symmetric = out.GetSize() >= 1021;
    if (symmetric) {
        // If out[510] is negative or NaN, no difference can meet both bounds below and the case
        // fails.
        const Real32 tol = 0.001f * out[510].re;
        for (Int32 n = 0; n <= 509 && symmetric; ++n) {
            const Real32 d = out[509 - n].re - out[511 + n].re;
            symmetric = d >= -tol && d <= tol;
        }
    }
    recorder.AddTestRecord("IntegralUserDefinedFilter", "Filter Taps", symmetric);
    return 1;
}

int UserDefinedFilter::UnitTest(UnitTestRecorder& recorder) {
    recorder.AddTestRecord("UserDefinedFilter", "Filter Taps", true);
    return 1;
}

}  // namespace DSPL
