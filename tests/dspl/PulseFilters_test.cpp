// Pulse-shaping filter family: designs against their closed forms and defining properties
// (Nyquist zero crossings, unit area, 3-dB bandwidth), the IS-95 tables against their masks,
// band filters, integral and user-defined filters against direct evaluations, the factory,
// rejected configurations, and the exported self tests.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dspl/filters/BandFilters.h"
#include "dspl/filters/DecimationFilter.h"
#include "dspl/filters/FIRFilterFactory.h"
#include "dspl/filters/IS95Filters.h"
#include "dspl/filters/IntegralFilters.h"
#include "dspl/filters/ShapedPulseFilters.h"
#include "dspl/filters/UserDefinedFilters.h"
#include "dspl/synth/WaveformGenerator.h"
#include "dspl/utils/DSPUtils.h"
#include "support/SelfTest.h"

using namespace DSPL;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Passes only when f throws a DSPLException that carries InvalidInputParameter. The ADD_FAILURE
// sits inside the try because it records a failure without leaving the function, so a call that
// returns normally is reported and the test goes on. An exception of another type is not caught
// here and ends the calling test.
void ExpectInvalid(const std::function<void()>& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::InvalidInputParameter);
    }
}

// Unit impulse used to read a filter's taps straight from its output. It relies on the sized
// constructor filling the vector with zeros, and at must lie in 0 to len - 1.
VecReal32 Impulse(Int32 len, Int32 at) {
    VecReal32 x(len);
    x[at] = 1.0f;
    return x;
}

// Copies the taps into doubles, so that the sums in Mag and Sum add no float rounding of their own
// to the quantities under test.
std::vector<double> TapsOf(const FIRBaseFilter& f) {
    std::vector<double> v;
    for (Int32 i = 0; i < f.GetTaps().GetSize(); ++i) v.push_back(f.GetTaps()[i]);
    return v;
}

// |H(f)| of real taps at f cycles per sample.
double Mag(const std::vector<double>& h, double f) {
    // The direct sum is not normalised: at f = 0 it equals the absolute sum of the taps. Tests
    // that want decibels relative to DC therefore divide by Mag(h, 0).
    double re = 0, im = 0;
    for (size_t n = 0; n < h.size(); ++n) {
        re += h[n] * std::cos(2 * kPi * f * double(n));
        im -= h[n] * std::sin(2 * kPi * f * double(n));
    }
    return std::hypot(re, im);
}

double Sum(const std::vector<double>& h) {
    double s = 0;
    for (double v : h) s += v;
    return s;
}

}  // namespace

// ---- Shaped pulse filters --------------------------------------------------------------------

TEST(ShapedPulseFilters, RootRaisedCosineCentreIsTheClosedForm) {
    RootRaisedCosineFilter f;
    f.SetParameters(20.0f, 5.0f, 0.5f, 7);
    // Seven taps put the centre at index 3, where the pulse time is zero. With rate over sampling
    // rate 5 / 20 = 0.25 and roll-off 0.5 the value is 0.25 * (0.5 + 0.6366), about 0.2842.
    EXPECT_NEAR(f.GetTaps()[3], 0.25 * (1 - 0.5 + 4 * 0.5 / kPi), 1e-6);
    EXPECT_EQ(f.GetNumTaps(), 7);
    EXPECT_FLOAT_EQ(f.GetDelay(), 3.0f);
}

TEST(ShapedPulseFilters, RootRaisedCosineSquaredIsNyquist) {
    RootRaisedCosineFilter f;
    // The recommendation for these arguments is 71, so n = 4 * 71 - 1 = 283. Four times any count
    // minus one is odd, which guarantees a centre tap, and the extra length keeps truncation error
    // well below the 1e-3 limit used for the zero crossings.
    const Int32 n = 4 * f.GetRecommendedTapSize(20.0f, 5.0f, 0.5f) - 1;  // odd, 4 samples per symbol
    f.SetParameters(20.0f, 5.0f, 0.5f, n);
    VecReal32 rc;
    DSPUtils::Conv(rc, f.GetTaps(), f.GetTaps());
    // Convolving n taps with n taps gives 2n - 1 samples with the peak at n - 1, here 282 of 565.
    // The largest offset checked, 4 * 20 = 80, stays well inside.
    const Int32 c = n - 1;
    const double peak = rc[c];
    for (Int32 k = 1; k <= 20; ++k) {
        EXPECT_LT(std::fabs(rc[c + 4 * k]) / peak, 1e-3) << k;
        EXPECT_LT(std::fabs(rc[c - 4 * k]) / peak, 1e-3) << k;
    }
}

TEST(ShapedPulseFilters, RaisedCosineIsZeroAtMultiplesOfT) {
    RaisedCosineFilter f;
    f.SetParameters(10.0f, 5.0f, 0.5f, 41);  // 2 samples per symbol
    // The centre is index 20 and a symbol is two samples, so k = 10 reaches the end taps 0 and 40.
    // With roll-off 0.5 the case k = 1 is also the point where the closed form becomes 0 / 0,
    // since 1 - (2 * 0.5 * 1)^2 = 0. The design has to use the limit there, which is zero as well.
    for (Int32 k = 1; k <= 10; ++k) {
        EXPECT_NEAR(f.GetTaps()[20 + 2 * k], 0.0f, 1e-6) << k;
        EXPECT_NEAR(f.GetTaps()[20 - 2 * k], 0.0f, 1e-6) << k;
    }
    EXPECT_NEAR(f.GetTaps()[20], 0.5f, 1e-7);
}

TEST(ShapedPulseFilters, GaussianHasUnitAreaAndItsThreeDbBandwidth) {
    GaussianFilter f;
    // The sampling rate is three times the symbol rate, so one symbol spans three samples.
    const float fs = 5.0f, rs = 1.6666666f, bt = 0.3f;
    const Int32 n = f.GetRecommendedTapSize(fs, rs, bt);
    EXPECT_EQ(n, 101);
    f.SetParameters(fs, rs, bt, n);
    const auto h = TapsOf(f);
    EXPECT_NEAR(Sum(h), 1.0, 1e-4);
    // The product bt * rs is the 3-dB frequency, 0.3 * 1.6666666 = 0.5, or 0.1 cycles per sample
    // after division by fs. Half power is 10 * log10(0.5) = -3.01 dB.
    EXPECT_NEAR(20 * std::log10(Mag(h, bt * rs / fs) / Mag(h, 0.0)), -3.01, 0.05);
}

TEST(ShapedPulseFilters, Recommendations) {
    struct Case {
        // A std::function lets lambdas of different types share one array. They capture the
        // filters by reference, so the filters must be declared before the table and outlive it.
        std::function<Int32()> call;
        Int32 expected;
    };
    RootRaisedCosineFilter rrc;
    RaisedCosineFilter rc;
    GaussianFilter g;
    GaussRectFilter gr;
    RectangularFilter rect;
    C4FMReverseShapingFilter c4;
    HDQPSKP25MeasurementFilter hd;
    // Besides plain values, the rows pin two rules. A shape of zero, NaN or a negative number
    // counts as 0.001, so those rows compare two calls instead of a literal. The HDQPSK filter
    // ignores the rate and shape passed to it and answers as a root raised cosine at rate 7200
    // with shape 0.8333.
    const Case cases[] = {
        {[&] { return rrc.GetRecommendedTapSize(20, 5, 0.5f); }, 71},
        {[&] { return rc.GetRecommendedTapSize(10, 5, 0.5f); }, 17},
        {[&] { return g.GetRecommendedTapSize(5, 1.6666666f, 0.3f); }, 101},
        {[&] { return gr.GetRecommendedTapSize(5, 1.6666666f, 0.3f); }, 101},
        {[&] { return rect.GetRecommendedTapSize(10, 4, 0); }, 25},
        {[&] { return c4.GetRecommendedTapSize(19200, 4800, 0); }, 127},
        {[&] { return c4.GetRecommendedTapSize(1000, 10000, 0); }, 1},
        {[&] { return rrc.GetRecommendedTapSize(1, 1, 0.0f); }, rrc.GetRecommendedTapSize(1, 1, 0.001f)},
        {[&] { return rrc.GetRecommendedTapSize(1, 1, NAN); }, rrc.GetRecommendedTapSize(1, 1, 0.001f)},
        {[&] { return g.GetRecommendedTapSize(1, 1, -3.0f); }, g.GetRecommendedTapSize(1, 1, 0.001f)},
        {[&] { return hd.GetRecommendedTapSize(48000, 1, 1); }, rrc.GetRecommendedTapSize(48000, 7200, 0.8333f)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].call(), cases[i].expected) << i;
}

TEST(ShapedPulseFilters, RecommendationsThatCannotBeCountedAreRejected) {
    RootRaisedCosineFilter rrc;
    C4FMReverseShapingFilter c4;
    ExpectInvalid([&] { rrc.GetRecommendedTapSize(20, 0, 0.5f); });          // zero rate
    ExpectInvalid([&] { rrc.GetRecommendedTapSize(NAN, 5, 0.5f); });         // NaN rate
    ExpectInvalid([&] { rrc.GetRecommendedTapSize(1e9f, 1e-3f, 0.5f); });    // beyond Int32
    ExpectInvalid([&] { c4.GetRecommendedTapSize(19200, 0, 0); });
    // An explicit tap count of zero is an error for this design, unlike the user-defined filters
    // below, where zero asks for the computed length.
    ExpectInvalid([&] { rrc.SetParameters(20, 5, 0.5f, 0); });
}

TEST(ShapedPulseFilters, C4FMExampleTaps) {
    C4FMReverseShapingFilter f;
    f.SetParameters(19200, 4800, 0, 127);
    const double expected[6] = {0.2947, -0.01414, -0.003288, -0.001464, -0.0008384, -0.0005513};
    for (Int32 m = 0; m < 6; ++m) {
        // Four samples per symbol and 127 taps put the centre at 63, so the table is checked at
        // whole symbols up to offset 20 on both sides. The tolerance is 0.2 percent of the value
        // plus 2e-6. For the last entry that is about 3.1e-6, and the absolute part covers the few
        // digits to which the small entries are written.
        EXPECT_NEAR(f.GetTaps()[63 + 4 * m], expected[m], 2e-3 * std::fabs(expected[m]) + 2e-6) << m;
        EXPECT_NEAR(f.GetTaps()[63 - 4 * m], expected[m], 2e-3 * std::fabs(expected[m]) + 2e-6) << m;
    }
    // The end taps are compared for exact zero, not for a small value.
    EXPECT_EQ(f.GetTaps()[0], 0.0f);
    EXPECT_EQ(f.GetTaps()[126], 0.0f);
    // With three taps both neighbours of the centre are end taps, so only the centre is left
    // nonzero. The rule of zero ends does not depend on the length.
    C4FMReverseShapingFilter small;
    small.SetParameters(19200, 4800, 0, 3);
    EXPECT_NE(small.GetTaps()[1], 0.0f);
    EXPECT_EQ(small.GetTaps()[0], 0.0f);
    EXPECT_EQ(small.GetTaps()[2], 0.0f);
}

TEST(ShapedPulseFilters, HdqpskIsTheFixedRootRaisedCosine) {
    HDQPSKP25MeasurementFilter f;
    // Rate 1, shape 2 and 101 taps are all overridden: the checks below expect the design for
    // 7200, 0.8333 and 32 taps. Only the sampling rate of 48000 has an effect.
    f.SetParameters(48000, 1, 2, 101);
    RootRaisedCosineFilter rrc;
    rrc.SetParameters(48000, 7200, 0.8333f, 32);
    EXPECT_EQ(f.GetNumTaps(), 32);
    // An even length has no centre tap, so the delay falls between two samples: (32 - 1) / 2 =
    // 15.5.
    EXPECT_FLOAT_EQ(f.GetDelay(), 15.5f);
    EXPECT_TRUE(f.GetTaps() == rrc.GetTaps());
}

TEST(ShapedPulseFilters, UntrimmedOutputKeepsTheLeadingTransientAndComplexUsesRealTaps) {
    RootRaisedCosineFilter f;
    f.SetParameters(20, 5, 0.5f, 7);
    VecReal32 out;
    // Without trimming, an impulse at sample 0 reproduces the taps from output sample 0 on, delay
    // included.
    f.Apply(out, Impulse(10, 0), false);
    for (Int32 i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(out[i], f.GetTaps()[i]);
    VecCplx32 in(10), cout;
    in[4] = Cplx32(1.0f, -2.0f);
    // Trimming removes the delay of (7 - 1) / 2 = 3 samples. The response to the impulse at 4
    // would start at 4, so it now starts at 1 and its centre tap lands on 4 again. The real taps
    // scale both parts alike, hence the factor -2 on the imaginary part.
    f.Apply(cout, in, true);
    for (Int32 k = 0; k < 7; ++k) {
        EXPECT_NEAR(cout[1 + k].re, f.GetTaps()[k], 1e-6);
        EXPECT_NEAR(cout[1 + k].im, -2 * f.GetTaps()[k], 1e-6);
    }
    VecCplx32 wrong;
    ExpectInvalid([&] { f.Apply(wrong, Impulse(10, 3), true); });  // real data into complex taps
}

// ---- IS-95 tables ----------------------------------------------------------------------------

TEST(IS95Filters, RecommendationsDelaysAndRejectedRatios) {
    IS95ReferenceFilter ref;
    IS95TXMeasurementFilter tx;
    IS95TXEQMeasurementFilter eq;
    // 4.9152e6 / 1.2288e6 is a ratio of 4, so the recommended sizes are the table lengths listed
    // below for that ratio.
    EXPECT_EQ(ref.GetRecommendedTapSize(4.9152e6f, 1.2288e6f, 0), 207);
    EXPECT_EQ(tx.GetRecommendedTapSize(4.9152e6f, 1.2288e6f, 0), 161);
    EXPECT_EQ(eq.GetRecommendedTapSize(4.9152e6f, 1.2288e6f, 0), 161);
    // Only the ratios 2, 4, 8 and 16 appear as accepted in these tests. A fractional ratio of 3.4,
    // a whole ratio of 3 and a chip rate of zero must each be refused.
    ExpectInvalid([&] { ref.GetRecommendedTapSize(3.4f, 1.0f, 0); });
    ExpectInvalid([&] { tx.SetParameters(3); });
    ExpectInvalid([&] { eq.SetParameters(1.0f, 0.0f, 0, 0); });
    const Int32 ratios[4] = {2, 4, 8, 16};
    const Int32 refLen[4] = {103, 207, 415, 829}, txLen[4] = {81, 161, 321, 643};
    for (Int32 k = 0; k < 4; ++k) {
        ref.SetParameters(ratios[k]);
        tx.SetParameters(ratios[k]);
        // The five taps requested here are not honoured: the count checked below is the full table
        // length for the ratio.
        eq.SetParameters(1.2288e6f * ratios[k], 1.2288e6f, 0, 5);
        EXPECT_EQ(ref.GetNumTaps(), refLen[k]);
        EXPECT_EQ(tx.GetNumTaps(), txLen[k]);
        EXPECT_EQ(eq.GetNumTaps(), txLen[k]);
        // The lengths are odd, so the integer division is exact: 103 taps give 51 and 643 taps
        // give 321.
        EXPECT_FLOAT_EQ(ref.GetDelay(), float((refLen[k] - 1) / 2));
        EXPECT_FLOAT_EQ(tx.GetDelay(), float((txLen[k] - 1) / 2));
    }
    // After the loop tx still holds the last ratio, 16, whose 643 taps delay by 321 samples.
    EXPECT_FLOAT_EQ(tx.GetDelay(), 321.0f);
}

// The documented properties of every table: symmetry, sums, Nyquist zeros and the magnitude
// masks relative to DC (f in multiples of the chip rate).
TEST(IS95Filters, TablesMeetTheirMasks) {
    const Int32 ratios[4] = {2, 4, 8, 16};
    for (Int32 r : ratios) {
        IS95ReferenceFilter ref;
        IS95TXMeasurementFilter tx;
        IS95TXEQMeasurementFilter eq;
        ref.SetParameters(r);
        tx.SetParameters(r);
        eq.SetParameters(r);
        const auto hr = TapsOf(ref), ht = TapsOf(tx), he = TapsOf(eq);
        // Frequencies are given in chip rates while Mag expects cycles per sample, hence the
        // division by r. At r = 4, half the chip rate becomes 0.125.
        auto db = [r](const std::vector<double>& h, double f) { return 20 * std::log10(Mag(h, f / r) / Mag(h, 0)); };
        SCOPED_TRACE(r);
        // Reference: symmetric Nyquist pulse, peak 4 / r.
        const size_t c = hr.size() / 2;
        // The reference taps must mirror exactly, whereas the TX taps further down are allowed a
        // difference of 1e-4. ASSERT stops at the first mismatch instead of reporting each tap.
        for (size_t n = 0; n < hr.size(); ++n) ASSERT_EQ(hr[n], hr[hr.size() - 1 - n]);
        EXPECT_NEAR(Sum(hr), 4.0, 0.1);
        // The sum stays near 4 for every ratio, so the peak has to shrink as the sampling gets
        // denser: 2 at r = 2 and 0.25 at r = 16, within one percent.
        EXPECT_NEAR(hr[c], 4.0 / r, 0.01 * 4.0 / r);
        // The zeros lie r samples apart. Five of them fit even the shortest table, where k * r
        // reaches 10 and 51 taps are available on each side.
        for (Int32 k = 1; k <= 5; ++k) {
            EXPECT_LT(std::fabs(hr[c + size_t(k * r)]), 0.003);
            EXPECT_LT(std::fabs(hr[c - size_t(k * r)]), 0.003);
        }
        // TX: symmetric, TX equaliser: not.
        for (size_t n = 0; n < ht.size(); ++n) ASSERT_NEAR(ht[n], ht[ht.size() - 1 - n], 1e-4);
        double asym = 0;
        for (size_t n = 0; n < he.size(); ++n) asym = std::max(asym, std::fabs(he[n] - he[he.size() - 1 - n]));
        // The sum is 0.918 at each ratio, so single taps scale about as 1 / r, and the threshold
        // for visible asymmetry scales with them.
        EXPECT_GT(asym, 0.01 / r);
        EXPECT_NEAR(Sum(ht), 0.918, 1e-4);
        EXPECT_NEAR(Sum(he), 0.918, 1e-4);
        // Half amplitude at half the chip rate, about -6 dB, is the band-edge value of a Nyquist
        // pulse.
        EXPECT_NEAR(db(hr, 0.5), -6.0, 0.5);
        // The sweep runs to r / 2 chip rates, which is half the sampling rate. The range between
        // passband and stopband, for example 0.45 to 0.6 for the reference, has no limit apart
        // from the -6 dB point above. The equaliser gets a looser stopband, -25 dB from 0.6, and
        // tightens to -50 dB from 0.7.
        for (double f = 0; f <= r / 2.0; f += 0.005) {
            if (f <= 0.45) {
                EXPECT_LT(std::fabs(db(hr, f)), 0.3) << f;
            }
            if (f >= 0.6) {
                EXPECT_LT(db(hr, f), -85) << f;
            }
            if (f <= 0.42) {
                EXPECT_GT(db(ht, f), -0.05) << f;
                EXPECT_LT(db(ht, f), 1.9) << f;
            }
            if (f <= 0.4) {
                EXPECT_GT(db(he, f), -0.05) << f;
                EXPECT_LT(db(he, f), 1.9) << f;
            }
            if (f >= 0.6) {
                EXPECT_LT(db(ht, f), -45) << f;
                EXPECT_LT(db(he, f), -25) << f;
            }
            if (f >= 0.7) {
                EXPECT_LT(db(ht, f), -55) << f;
                EXPECT_LT(db(he, f), -50) << f;
            }
        }
    }
}

// ---- Band filters ----------------------------------------------------------------------------

TEST(BandFilters, EvenHighPassHasUnitGainMidBandAndItsZeroAtHalfTheRate) {
    HighPassFilter f;
    f.SetParameters(2500000.0f, 45000.0f, 768);
    const auto h = TapsOf(f);
    const double fc = 45000.0 / 2500000.0;
    // The normalised cutoff is 0.018, so the middle of the passband is 0.5 * (0.018 + 0.5) = 0.259
    // cycles per sample. The gain is tied to 1 there because an even-length design cannot have it
    // at half the rate.
    EXPECT_NEAR(Mag(h, 0.5 * (fc + 0.5)), 1.0, 1e-6);
    // For an even symmetric filter the taps n and N - 1 - n meet with opposite signs at 0.5 cycles
    // per sample and cancel in pairs. The zero follows from the symmetry checked below.
    EXPECT_LT(Mag(h, 0.5), 1e-6);
    EXPECT_LT(20 * std::log10(Mag(h, 0.5 * fc)), -40);
    for (size_t n = 0; n < h.size(); ++n) ASSERT_EQ(h[n], h[h.size() - 1 - n]);
    // With an odd length the filter must return exactly what DSPUtils::HighPass gives for the
    // normalised cutoff 250 / 1000, with no gain correction on top.
    HighPassFilter odd;
    odd.SetParameters(1000.0f, 250.0f, 1001);
    VecReal32 direct;
    DSPUtils::HighPass(direct, 0.25f, 1001);
    EXPECT_TRUE(odd.GetTaps() == direct);
}

TEST(BandFilters, BadConfigurationsAreRejected) {
    LowPassFilter lp;
    HighPassFilter hp;
    BandPassFilter bp;
    // 600 lies above half the sampling rate of 1000. The next two calls have cutoffs below that
    // limit and fail for other reasons: a high-pass of only 4 taps, and a lower band edge of 300
    // above the upper edge of 200.
    ExpectInvalid([&] { lp.SetParameters(1000, 600, 101); });
    ExpectInvalid([&] { hp.SetParameters(1000, 100, 4); });
    ExpectInvalid([&] { bp.SetParameters(1000, 300, 200, 101); });
    ExpectInvalid([&] { bp.GetRecommendedTapSize(1000, 100, 200); });
}

// ---- Integral and user-defined filters --------------------------------------------------------

namespace {

// dst[n] = sum over i of src[i] P(n Ts - i Ts + ts), the pulse evaluated over the whole block.
VecReal32 FullSuperposition(const VecReal32& src, float ts, float shift,
                            const std::function<void(VecReal32&, const VecReal32&)>& pulse) {
    const Int32 len = src.GetSize();
    VecReal32 out(len), t(len), p;
    for (Int32 i = 0; i < len; ++i) {
        // Each nonzero sample costs a pulse evaluation over the whole block, so zeros are skipped.
        // They would add nothing to the sum.
        if (src[i] == 0.0f) continue;
        for (Int32 n = 0; n < len; ++n) t[n] = float(n) * ts - float(i) * ts + shift;
        pulse(p, t);
        for (Int32 n = 0; n < len; ++n) out[n] += src[i] * p[n];
    }
    return out;
}

}  // namespace

TEST(IntegralFilters, SuperpositionEqualsTheWholeBlockEvaluation) {
    VecReal32 src(600);
    // Nonzero samples sit on multiples of 7. Those that are also multiples of 3 get 1 and the rest
    // -0.5, so the pattern is 1, -0.5, -0.5 and repeats every 21 samples.
    for (Int32 i = 0; i < 600; i += 7) src[i] = (i % 3 == 0) ? 1.0f : -0.5f;
    // The block lasts 600 * 0.2 = 120 time units. A shift of 500 therefore puts every pulse
    // argument at 380 or later, long after the transition, even for outputs that precede their
    // source sample.
    for (float shift : {0.0f, 0.37f, -1.5f, 500.0f}) {
        IntegralGaussianFilter g;
        // The reference knows nothing of the 7 taps given here, so a match also shows that this
        // count does not cut the superposition short.
        g.SetParameters(5.0f, 1.6666666f, 0.3f, 7);
        g.SetTimeShift(shift);
        VecReal32 out;
        g.Apply(out, src, true);
        // T is the symbol time, 0.6. The constant 0.8325546 is the square root of ln 2, so k =
        // sqrt(ln 2) / (2 pi BT), about 0.4417 for BT = 0.3.
        const float T = 1.0f / 1.6666666f, k = 0.8325546f / (6.2831855f * 0.3f);
        const VecReal32 ref = FullSuperposition(src, 0.2f, shift, [&](VecReal32& p, const VecReal32& t) {
            WaveformGenerator::IntegralConvGauss(p, T, k, t);
        });
        EXPECT_TRUE(out.IsEqual(ref, 2e-5f)) << shift;
        IntegralRectFilter r;
        r.SetParameters(5.0f, 1.6666666f, 0, 7);
        r.SetTimeShift(shift);
        r.Apply(out, src, true);
        const VecReal32 refR = FullSuperposition(src, 0.2f, shift, [&](VecReal32& p, const VecReal32& t) {
            WaveformGenerator::IntegralConvRect(p, T, t);
        });
        EXPECT_TRUE(out.IsEqual(refR, 2e-5f)) << shift;
    }
}

TEST(IntegralFilters, RecommendationsZeroInputAndRejectedBlocks) {
    IntegralGaussianFilter g;
    IntegralRectFilter r;
    EXPECT_EQ(g.GetRecommendedTapSize(5, 1.6666666f, 0.3f), 101);
    EXPECT_EQ(g.GetRecommendedTapSize(5, 1.6666666f, 0), g.GetRecommendedTapSize(5, 1.6666666f, 0.001f));
    EXPECT_EQ(r.GetRecommendedTapSize(5, 1.6666666f, 0), 31);
    g.SetParameters(5, 1.6666666f, 0.3f, 7);
    VecReal32 out;
    g.Apply(out, VecReal32(50), true);
    // A block of zeros must give exact zeros of the same length, with no rounding residue.
    EXPECT_TRUE(out == VecReal32(50));
    ExpectInvalid([&] { g.Apply(out, VecReal32(), true); });
    ExpectInvalid([&] { g.Apply(out, VecReal32(5), false); });
    EXPECT_TRUE(g.IsIntegralFilter());
    EXPECT_FALSE(g.IsComplexFilter());
}

namespace {

// Rectangular pulse of 16 ones with 8 zeros on either side. At the 16 samples per symbol the tests
// pass along with it, it lasts exactly one symbol.
VecCplx32 WorkedUserPulse() {
    VecCplx32 taps(32);
    for (Int32 i = 8; i <= 23; ++i) taps[i] = Cplx32(1.0f, 0.0f);
    return taps;
}

}  // namespace

TEST(UserDefinedFilters, WorkedIntegralTapsAndStream) {
    IntegralUserDefinedFilter f;
    EXPECT_FALSE(f.IsComplexFilter());
    // Before any pulse is set the recommendation is a fixed 1023. The real length is known only
    // once both the pulse and the rates are, and then becomes 11.
    EXPECT_EQ(f.GetRecommendedTapSize(1e6f, 250e3f, 0), 1023);
    f.SetParameters(1e6f, 250e3f, 0, 0);
    f.SetUserTaps(WorkedUserPulse(), 16.0f);
    EXPECT_TRUE(f.IsComplexFilter());
    ASSERT_EQ(f.GetNumTaps(), 11);
    EXPECT_FLOAT_EQ(f.GetDelay(), 5.0f);
    // The integrated pulse climbs from 0 to 1 and is balanced about the centre tap: entries i and
    // 10 - i add up to 1, for example 0.284 + 0.716.
    const double expected[11] = {0, 0, 0.034, 0.129, 0.284, 0.5, 0.716, 0.871, 0.966, 1, 1};
    for (Int32 i = 0; i < 11; ++i) EXPECT_NEAR(f.GetComplexTaps()[i].re, expected[i], 2e-3) << i;
    VecCplx32 in(1024), out;
    for (Int32 i = 0; i < 1024; i += 4) in[i] = Cplx32(i < 512 ? 1.0f : -1.0f, 0.0f);
    f.Apply(out, in, true);
    ASSERT_EQ(out.GetSize(), 1024);
    // With the delay of 5 removed, a symbol at j meets tap 510 - j + 5, and symbols past the last
    // tap count fully. The 127 positive symbols up to 504 give 127, the one at 508 gives tap 7 or
    // 0.871, and the first negative one at 512 subtracts tap 3 or 0.129. The total is 127.742.
    EXPECT_NEAR(out[510].re, 127.74, 0.05);
    // The last positive symbol is at 508 and the first negative one at 512, so the rise and the
    // fall mirror each other about 510.
    for (Int32 n = 0; n <= 509; ++n) ASSERT_NEAR(out[509 - n].re, out[511 + n].re, 1e-3 * out[510].re) << n;
    // The real form agrees with the complex one on real input, with and without a time shift.
    for (float shift : {0.0f, 3e-6f, -2.2e-6f}) {
        f.SetTimeShift(shift);
        VecReal32 re, rout;
        in.GetReal(re);
        f.Apply(out, in, true);
        f.Apply(rout, re, true);
        for (Int32 n = 0; n < 1024; ++n) ASSERT_FLOAT_EQ(rout[n], out[n].re) << shift << " " << n;
    }
}

TEST(UserDefinedFilters, HeldSuperpositionEqualsItsDefinition) {
    IntegralUserDefinedFilter f;
    f.SetUserTaps(WorkedUserPulse(), 16.0f);
    f.SetParameters(1e6f, 250e3f, 0, 0);  // rates after the taps: same design
    ASSERT_EQ(f.GetNumTaps(), 11);
    VecReal32 src(200), out;
    for (Int32 i = 0; i < 200; i += 3) src[i] = float((i * 37) % 11) - 5.0f;
    f.SetTimeShift(-2e-6f);  // D = round(-2 + 5) = 3
    f.Apply(out, src, true);
    const Int32 D = 3, N = 11;
    for (Int32 n = 0; n < 200; ++n) {
        double ref = 0;
        for (Int32 j = 0; j < 200; ++j) {
            const Int32 m = n - j + D;
            if (m < 0 || j - D + N - 1 < 0) continue;
            // Past the last tap the response holds its final value instead of ending. For n = 10
            // the symbol at 12 uses tap 1, the one at 6 uses tap 7, the one at 0 has index 13 and
            // takes the last tap, and the one at 15 has index -2 and has not begun.
            ref += src[j] * (m < N ? f.GetComplexTaps()[m].re : f.GetComplexTaps()[N - 1].re);
        }
        ASSERT_NEAR(out[n], ref, 1e-4) << n;
    }
}

TEST(UserDefinedFilters, ResizeTapsGrowsAndCutsAboutTheCentre) {
    IntegralUserDefinedFilter iu;
    UserDefinedFilter u;
    VecCplx32 base(11);
    for (Int32 i = 0; i < 11; ++i) base[i] = Cplx32(float(i + 1), 0.0f);
    for (int kind = 0; kind < 2; ++kind) {
        VecCplx32 t(base);
        if (kind == 0) iu.ResizeFilterTaps(t, 15, 11);
        else u.ResizeFilterTaps(t, 15, 11);
        ASSERT_EQ(t.GetSize(), 15);
        EXPECT_EQ(t[0].re, 0.0f);
        EXPECT_EQ(t[1].re, 0.0f);
        for (Int32 i = 0; i < 11; ++i) EXPECT_EQ(t[2 + i].re, float(i + 1));
        // Both classes put zeros in front, but the integral filter repeats its last tap behind,
        // because its response stays at the settled value. The plain filter pads with zeros there
        // too.
        const float tail = kind == 0 ? 11.0f : 0.0f;
        EXPECT_EQ(t[13].re, tail);
        EXPECT_EQ(t[14].re, tail);
        VecCplx32 c(base);
        if (kind == 0) iu.ResizeFilterTaps(c, 7, 11);
        else u.ResizeFilterTaps(c, 7, 11);
        ASSERT_EQ(c.GetSize(), 7);
        // Going from 11 to 7 drops two taps at each end, which leaves the values 3 to 9.
        for (Int32 i = 0; i < 7; ++i) EXPECT_EQ(c[i].re, float(i + 3));
    }
    VecCplx32 empty;
    ExpectInvalid([&] { iu.ResizeFilterTaps(empty, 5, 0); });
}

TEST(UserDefinedFilters, ZeroAreaPulseIsRejectedAndKeepsTheTaps) {
    IntegralUserDefinedFilter f;
    f.SetParameters(1e6f, 250e3f, 0, 0);
    f.SetUserTaps(WorkedUserPulse(), 16.0f);
    // A separate copy is required: comparing the filter's taps with a reference to themselves
    // would succeed even after a failed call had changed them.
    const VecCplx32 before(f.GetComplexTaps());
    VecCplx32 zero(32);
    ExpectInvalid([&] { f.SetUserTaps(zero, 16.0f); });
    EXPECT_TRUE(f.GetComplexTaps() == before);
    ExpectInvalid([&] { f.SetParameters(1e6f, 0.0f, 0, 0); });  // ratio infinite
    EXPECT_TRUE(f.GetComplexTaps() == before);
}

TEST(UserDefinedFilters, ResampledTapsFollowThePulse) {
    UserDefinedFilter f;
    EXPECT_FALSE(f.IsComplexFilter());
    // Symmetric pulse: symmetric taps; resampled 2:1 an exact decimation divided by b.
    VecReal32 sym(9);
    for (Int32 i = 0; i < 9; ++i) sym[i] = float(5 - std::abs(i - 4));
    f.SetUserTaps(sym, 4.0f);
    f.SetParameters(2.0f, 1.0f, 0, 0);
    const VecCplx32& t = f.GetComplexTaps();
    ASSERT_EQ(t.GetSize() % 2, 1);
    for (Int32 i = 0; i < t.GetSize(); ++i) EXPECT_NEAR(t[i].re, t[t.GetSize() - 1 - i].re, 1e-6);
    const Int32 c = t.GetSize() / 2;
    // The pulse has 4 samples per symbol and the working rate has 2, so every second pulse sample
    // is taken: 5 at the centre, then 3. Dividing by the 2 working samples per symbol gives 2.5
    // and 1.5.
    EXPECT_NEAR(t[c].re, 5.0f / 2.0f, 1e-6);
    EXPECT_NEAR(t[c + 1].re, 3.0f / 2.0f, 1e-6);
    // Asymmetric pulse: the first working tap samples the latest part.
    VecReal32 ramp(8);
    for (Int32 i = 0; i < 8; ++i) ramp[i] = float(i + 1);
    f.SetUserTaps(ramp, 1.0f);  // rates already set: recomputed at once
    Int32 peak = 0;
    for (Int32 i = 1; i < f.GetNumTaps(); ++i)
        if (f.GetComplexTaps()[i].re > f.GetComplexTaps()[peak].re) peak = i;
    // The maximum belongs to the end of the ramp, yet it must appear in the first half of the
    // taps, because they run backwards through the pulse.
    EXPECT_LT(peak, f.GetNumTaps() / 2);
    EXPECT_NEAR(f.GetComplexTaps()[peak].re, 4.0f, 0.3f);  // the ramp's end, 8, over b = 2
    // Same rates and N = 0 again: nothing recomputed; a tap count resizes.
    const VecCplx32 keep(f.GetComplexTaps());
    f.SetParameters(2.0f, 1.0f, 0, 0);
    EXPECT_TRUE(f.GetComplexTaps() == keep);
    EXPECT_EQ(f.GetRecommendedTapSize(2.0f, 1.0f, 0), keep.GetSize());
    f.SetParameters(2.0f, 1.0f, 0, keep.GetSize() + 4);
    EXPECT_EQ(f.GetNumTaps(), keep.GetSize() + 4);
    VecCplx32 out;
    VecReal32 x(40);
    x[20] = 1.0f;
    f.Apply(out, x, true);  // real data through complex taps
    EXPECT_EQ(out.GetSize(), 40);
    VecReal32 rout;
    // The taps are complex even though the pulse was given as real, so real output is refused. The
    // integral user-defined filter, in contrast, accepts real input with real output.
    ExpectInvalid([&] { f.Apply(rout, x, true); });
}

// ---- Factory ---------------------------------------------------------------------------------

TEST(FIRFilterFactory, MakesEveryListedClass) {
    // These ids yield a null pointer without an exception, so a caller has to test the result
    // before using it.
    for (Int32 id : {0, 8, 9, 11}) EXPECT_EQ(FIRFilterFactory::MakeFilter(FIRFilterType(id)), nullptr) << id;
    for (Int32 id : {1, 2, 3, 4, 6, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24}) {
        // MakeFilter returns a raw pointer that the caller owns. A new filter has no taps and no
        // time shift until it is configured.
        std::unique_ptr<FIRBaseFilter> f(FIRFilterFactory::MakeFilter(FIRFilterType(id)));
        ASSERT_NE(f, nullptr) << id;
        EXPECT_EQ(f->GetFilterType(), id);
        EXPECT_EQ(f->GetNumTaps(), 0);
        EXPECT_EQ(f->GetTimeShift(), 0.0f);
        EXPECT_EQ(f->IsIntegralFilter(), id == 4 || id == 20 || id == 21 || id == 24) << id;
    }
    std::unique_ptr<FIRBaseFilter> rrc(FIRFilterFactory::MakeFilter(RootRaisedCosine));
    EXPECT_NE(dynamic_cast<RootRaisedCosineFilter*>(rrc.get()), nullptr);
    std::unique_ptr<FIRBaseFilter> hd(FIRFilterFactory::MakeFilter(HDQPSKP25Measurement));
    auto* h = dynamic_cast<HDQPSKP25MeasurementFilter*>(hd.get());
    ASSERT_NE(h, nullptr);
    // The fixed rate and shape are present straight after construction, before any SetParameters
    // call.
    EXPECT_EQ(h->GetRate(), 7200.0f);
    EXPECT_EQ(h->GetShape(), 0.8333f);
    for (Int32 id : {23, 24}) {
        std::unique_ptr<FIRBaseFilter> u(FIRFilterFactory::MakeFilter(FIRFilterType(id)));
        EXPECT_EQ(u->GetRecommendedTapSize(1e6f, 1e5f, 0), 1023);
        EXPECT_FALSE(u->IsComplexFilter());
    }
    // Ids without a class throw instead of returning null. From 0 to 24, four ids give null,
    // seventeen give a filter and four throw, while 25 and -1 cover both sides of the range.
    for (Int32 id : {5, 7, 10, 22, 25, -1}) ExpectInvalid([id] { FIRFilterFactory::MakeFilter(FIRFilterType(id)); });
}

// ---- Exported self tests ---------------------------------------------------------------------

using PulseFilterSelfTest = oxv_test::SelfTestDir;

// The second argument is the number of cases a self test must record, so one that silently skips
// work fails here as well.
TEST_F(PulseFilterSelfTest, AllPassWithTheirCaseCounts) {
    OXV_EXPECT_SELF_TEST_CASES(DSPL::RootRaisedCosineFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::RaisedCosineFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::GaussianFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::GaussRectFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::RectangularFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::C4FMReverseShapingFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::IS95ReferenceFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::IS95TXMeasurementFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::IS95TXEQMeasurementFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::LowPassFilter::UnitTest, 2);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::HighPassFilter::UnitTest, 2);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::BandPassFilter::UnitTest, 2);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::DecimationFilter::UnitTest, 2);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::IntegralGaussianFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::IntegralRectFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::IntegralUserDefinedFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::UserDefinedFilter::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::WaveformGenerator::UnitTest, 5);
}

// This self test is kept out of the list above because it is expected to record no cases at all.
TEST_F(PulseFilterSelfTest, HdqpskRecordsNothing) {
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::HDQPSKP25MeasurementFilter::UnitTest), 0);
}
