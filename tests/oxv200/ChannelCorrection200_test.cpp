// The larger series' channel correction: response estimation, the correction filter and its
// application, checked against hand-built responses and independent evaluations of the taps.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

#include "dspl/filters/SFIRFilter.h"
#include "gpmeas/ChannelCorrectionFilter.h"
#include "oxv200/correction/ChannelCorrection.h"
#include "oxv200/correction/NormCorrections200.h"
#include "shared/ExternalCorrectionBase.h"
#include "support/LFInverseResponse.h"

using namespace OXV200_API;
using DSPL::VecCplx32;
using DSPL::VecReal64;

namespace {

// Drives a channel correction engine with calibration grids small enough to work out by hand, then
// checks the responses it estimates, the filter it designs and the samples it returns. Most tests
// start from IFEngine, which loads a synthetic bow, sets rate, bandwidth and centre, and switches
// the correction on. A test then changes one setting, asks for an estimate or an application, and
// compares the getters with values computed here. TapResponse and Tone supply the independent side
// of those comparisons, and both assume the sample rate kFs. Getters of the response are read
// after an estimating call, because setters alone are not expected to refresh them.
constexpr double kFs = 56e6;
constexpr double kBw = 40e6;

// An external correction of a dB slope per GHz around a level, counting its queries.
class SlopeCorrection : public OXV_API::ExternalCorrectionBase {
public:
    // The slope pivots at 1 GHz: with level 2 and slope 4, a query at 1.25 GHz gives 2 + 4 x 0.25
    // = 3 dB.
    SlopeCorrection(double level, double dBPerGHz) : level(level), slope(dBPerGHz) {}
    OXV_API::ReturnStatus Get(VecReal64& values, const VecReal64& freqs) override {
        // Counts calls, not frequencies, so a test can tell a cached external response from one
        // that was asked for again.
        ++queries;
        // The output takes the length of the query, so a caller may pass in an empty vector.
        values.Resize(freqs.GetSize());
        for (int i = 0; i < freqs.GetSize(); ++i) values[i] = level + slope * (freqs[i] - 1e9) / 1e9;
        return 0;
    }
    double level, slope;
    int queries = 0;
};

// The offset grid: n points spacing d around 0; the response a gentle bow in dB.
void Grid(int n, double d, VecReal64& freqs, VecReal64& resp, double calFreq = 1.26e9) {
    freqs.Resize(n);
    resp.Resize(n);
    for (int i = 0; i < n; ++i) {
        // The division is an integer one. For n = 201 the middle index is 100 and x runs over +-50
        // MHz at 0.5 MHz; for n = 200 it is 99 and the grid runs from -49.5 to +50 MHz, which has
        // no symmetric centre.
        const double x = (i - (n - 1) / 2) * d;
        freqs[i] = calFreq + x;
        // The linear term makes the bow lopsided, 1.8 dB at +30 MHz but 1.2 dB at -30 MHz, so a
        // response reversed in frequency is distinguishable. At the centre the value is exactly 0
        // dB.
        resp[i] = 1.5 * (x / 30e6) * (x / 30e6) + 0.3 * x / 30e6;
    }
}

struct IFEngine {
    explicit IFEngine(int n = 201, double d = 0.5e6) {
        VecReal64 f, r;
        Grid(n, d, f, r);
        // The code is stored rather than asserted, since GoogleTest's fatal assertions cannot be
        // used in a constructor. Tests that depend on a good load check status themselves.
        status = cc.SetCalChannelResp(false, f, r, 1.26e9, 0.0);
        cc.SetIQDataParams(kFs, kBw);
        // At 1 GHz a SlopeCorrection returns exactly its level, which keeps the expected external
        // factors simple.
        cc.SetCtrFreqHz(1e9);
        cc.SetCtrFreqOffset(0.0);
        cc.EnableChannelResponseCorrection(true);
    }
    ChannelCorrection cc;
    OXV_API::ReturnStatus status = 0;
};

// The taps' response at f (Hz), the centre tap at time 0.
std::complex<double> TapResponse(const DSPL::VecCplx64& taps, double f) {
    const int n = taps.GetSize();
    // Whole for an odd number of taps, which the formula needs: 113 taps give h = 56 and times
    // from -56 to +56 samples.
    const int h = (n - 1) / 2;
    std::complex<double> sum = 0.0;
    for (int k = 0; k < n; ++k) {
        // Counting time from k - h takes out the filter's constant delay. Counted from k = 0, the
        // phase would carry a ramp of h samples and the phase check against 0 would fail.
        sum += std::complex<double>(taps[k].re, taps[k].im) * std::polar(1.0, -2.0 * std::numbers::pi * f * (k - h) / kFs);
    }
    return sum;
}

// A complex tone of amplitude 1. Its steps are taken at kFs whatever rate the engine is set to, so
// 1 MHz means one turn per 56 samples.
VecCplx32 Tone(int n, double f) {
    VecCplx32 v(n);
    for (int i = 0; i < n; ++i) {
        v[i] = DSPL::Cplx32(float(std::cos(2 * std::numbers::pi * f * i / kFs)),
                            float(std::sin(2 * std::numbers::pi * f * i / kFs)));
    }
    return v;
}

}  // namespace

TEST(ChannelCorrection200, FilterInvertsTheEstimatedResponseInTheBand) {
    IFEngine e;
    ASSERT_EQ(e.status, 0);
    ASSERT_EQ(e.cc.EstimateFilterCoefficients(), DSPL::DSPLErrorCode::NoError);
    DSPL::VecCplx64 taps;
    e.cc.GetCorrectionFilterCoeffients(taps);
    // A wrong length must stop the test here, as the later evaluation takes its centre tap from
    // the count.
    ASSERT_EQ(taps.GetSize(), 113) << "fs / 0.5 MHz = 112, even: 113 taps";
    const VecReal64& f = e.cc.GetResponseFreqHz();
    const VecReal64& m = e.cc.GetResponseMagDb();
    const VecReal64& p = e.cc.GetResponsePhaseRad();
    // Dividing by the response at 0 Hz removes any overall gain of the taps, leaving the shape to
    // be compared.
    const std::complex<double> h0 = TapResponse(taps, 0.0);
    for (int i = 0; i < f.GetSize(); ++i) {
        // 0.45 x 40 MHz = 18 MHz, so points in the outermost 2 MHz on either side of the +-20 MHz
        // band are not judged.
        if (std::fabs(f[i]) > 0.45 * kBw) continue;
        // Corrected response: the instrument's times the filter's, flat relative to 0 Hz.
        const std::complex<double> h = TapResponse(taps, f[i]) / h0;
        // Turns dB and radians into a complex factor; the divisor 20 treats the level as an
        // amplitude, so 6 dB is about a factor of 2.
        const std::complex<double> instrument = std::polar(std::pow(10.0, m[i] / 20.0), p[i]);
        const std::complex<double> corrected = h * instrument;
        EXPECT_NEAR(20 * std::log10(std::abs(corrected)), 0.0, 0.05) << f[i];
        EXPECT_NEAR(std::arg(corrected), 0.0, 0.02) << f[i];
    }
}

TEST(ChannelCorrection200, TapCountFollowsTheGridSpacing) {
    // The count is fs / d, raised to an odd number and held within 101 and 1001. 56 MHz / 0.4 MHz
    // = 140 gives 141; a spacing of 1 MHz would give 57 and is raised to 101; 50 kHz would give
    // 1121 and is cut to 1001.
    const std::vector<std::pair<double, int>> cases = {{0.5e6, 113}, {0.56e6, 101}, {0.4e6, 141},
                                                       {0.1e6, 561}, {1e6, 101},    {50e3, 1001}};
    for (const auto& [d, taps] : cases) {
        // Rounding up and then doubling plus one keeps the grid odd and at least +-50 MHz wide.
        // For 0.56 MHz it is 2 x 90 + 1 = 181 points.
        const int n = 2 * int(std::ceil(50e6 / d)) + 1;
        IFEngine e(n, d);
        ASSERT_EQ(e.cc.EstimateFilterCoefficients(), DSPL::DSPLErrorCode::NoError) << d;
        DSPL::VecCplx64 t;
        e.cc.GetCorrectionFilterCoeffients(t);
        EXPECT_EQ(t.GetSize(), taps) << d;
    }
}

TEST(ChannelCorrection200, ApplyThresholdsPreChargeAndConvolution) {
    IFEngine e;
    // At the threshold (with the sample rate of such a bandwidth): no filter, no pre-charge, the
    // input scaled by the gain.
    constexpr double kNarrowFs = kFs / 1024;
    // 40 kHz itself still belongs to the unfiltered side; the next case, 1 Hz higher, does not.
    e.cc.SetIQDataParams(kNarrowFs, 40000.0);
    EXPECT_EQ(e.cc.GetNumberPreChargeSamples(), 0);
    const VecCplx32 in = Tone(3000, 1e6);
    VecCplx32 out;
    ASSERT_EQ(e.cc.Apply(out, in), 0);
    ASSERT_EQ(out.GetSize(), 3000);
    // The input is float, so the gain is narrowed first and a small tolerance covers the rounding.
    EXPECT_NEAR(out[17].re, float(e.cc.GetGain()) * in[17].re, 1e-6);

    // Just above, correction off: the first 1001 samples are dropped, nothing filtered.
    e.cc.SetIQDataParams(kNarrowFs, 40001.0);
    e.cc.EnableChannelResponseCorrection(false);
    EXPECT_EQ(e.cc.GetNumberPreChargeSamples(), 1001);
    ASSERT_EQ(e.cc.Apply(out, in), 0);
    // With the filter off, the samples go at the start alone: 3000 - 1001 = 1999 remain. The
    // filtering case below also loses 1001 at the end.
    EXPECT_EQ(out.GetSize(), 3000 - 1001);

    // Filtering: the record without both pre-charges, equal to the direct convolution.
    e.cc.SetIQDataParams(kFs, kBw);
    e.cc.EnableChannelResponseCorrection(true);
    ASSERT_EQ(e.cc.Apply(out, in), 0);
    // 3000 - 2002 = 998 samples, so 997 below is the last valid output index.
    ASSERT_EQ(out.GetSize(), 3000 - 2002);
    DSPL::VecCplx64 taps;
    e.cc.GetCorrectionFilterCoeffients(taps);
    const int h = (taps.GetSize() - 1) / 2;
    // The first, an inner and the last output sample, so a shift or a fault at either end of the
    // record shows.
    for (int j : {0, 123, 997}) {
        const int at = 1001 + j;  // output sample j is input sample 1001 + j
        std::complex<double> sum = 0.0;
        for (int k = 0; k < taps.GetSize(); ++k) {
            // With h = 56, output 0 draws on inputs 945 to 1057 and output 997 on 1942 to 2054,
            // all inside the 3000 samples. Adding h makes the centre tap meet the sample at the
            // same time as the output.
            const int i = at + h - k;
            // The taps are rounded to float before the sum, so the reference uses single-precision
            // taps with a double-precision accumulation.
            sum += std::complex<double>(float(taps[k].re), float(taps[k].im)) * std::complex<double>(in[i].re, in[i].im);
        }
        EXPECT_NEAR(out[j].re, sum.real(), 2e-5) << j;
        EXPECT_NEAR(out[j].im, sum.imag(), 2e-5) << j;
    }

    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
    ASSERT_EQ(e.cc.GetChannelFilter(filter), 0);
    EXPECT_TRUE(filter->IsCorrectionNeeded());
    // The filter object reports half its own length, 56 here, not the fixed 1001 that the engine's
    // Apply removes.
    EXPECT_EQ(filter->GetNumPreChargeSamples(), h);
}

TEST(ChannelCorrection200, NoCalibrationDataPassesThrough) {
    ChannelCorrection cc;
    // The bandwidth is well above the 40 kHz threshold, so it is the lack of calibration data that
    // yields the pass-through.
    cc.SetIQDataParams(kFs, kBw);
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
    ASSERT_EQ(cc.GetChannelFilter(filter), 0);
    // The concrete type is needed for GetScale; the null check after it keeps a different type
    // from being dereferenced.
    auto* f = dynamic_cast<OXV_API::ChannelCorrectionFilter*>(filter.get());
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->IsCorrectionNeeded());
    EXPECT_EQ(f->GetNumPreChargeSamples(), 0);
    EXPECT_EQ(f->GetScale(), 1.0f);
    const VecCplx32 in = Tone(100, 1e6);
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, in), 0);
    // 100 samples are fewer than one pre-charge of 1001, so the full length shows that nothing was
    // cut.
    EXPECT_EQ(out.GetSize(), 100);
}

TEST(ChannelCorrection200, EstimationRecomputesOnlyWhatChanged) {
    IFEngine e;
    auto ext = std::make_shared<SlopeCorrection>(2.0, 4.0);
    e.cc.SetExternalCorrection(ext);
    bool changed = false;
    // The flag is an output of the call: it reports whether the stored response was rebuilt, while
    // the return value reports errors.
    ASSERT_EQ(e.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
    EXPECT_TRUE(changed) << "the first call always recomputes";
    EXPECT_EQ(ext->queries, 1);
    // Nothing was set in between, so this repeat must leave the response as it is.
    ASSERT_EQ(e.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
    EXPECT_FALSE(changed);

    const VecReal64 before = e.cc.GetResponseMagDb();
    for (double offset : {1e6, -2.5e6, 3e6}) {
        e.cc.SetCtrFreqOffset(offset);
        ASSERT_EQ(e.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
        EXPECT_TRUE(changed);
        // The external response over the offset grid at 1 GHz: -(2 + 4 x / 1e9), centre -2 dB; at
        // the shifted grid the centre sample lies `offset` away: v = -4 offset / 1e9.
        const double centreDb = -2.0;
        // The external response enters negated. For an offset of 1 MHz v is -0.004 dB, so the
        // factor is 10^(2/20) x 10^(0.004/20), about 1.2589 x 1.00046 = 1.2595.
        const double v = -4.0 * offset / 1e9;
        EXPECT_NEAR(e.cc.GetExternalCentreFactor(), std::pow(10.0, -centreDb / 20) * std::pow(10.0, -v / 20), 1e-9);
    }
    EXPECT_EQ(ext->queries, 1) << "an offset change does not ask the external correction again";
    // Marks the external data as stale; the query itself is counted after the next estimate.
    e.cc.UpdateExternalCorrection();
    ASSERT_EQ(e.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
    EXPECT_EQ(ext->queries, 2);

    // A flip alone: magnitude reversed, phase reversed and negated.
    e.cc.SetCtrFreqOffset(0.0);
    // Settles the return to offset 0 first, so that the flip is the one change the next call sees.
    ASSERT_EQ(e.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
    // Taken by value, because the values from before the flip must outlast the estimate that
    // follows it.
    const VecReal64 m1 = e.cc.GetResponseMagDb(), p1 = e.cc.GetResponsePhaseRad();
    // Passing false is expected to count as a change, so the engine must have started with the
    // flip on.
    e.cc.SetChannelCorrectionFlip(false);
    ASSERT_EQ(e.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
    EXPECT_TRUE(changed);
    const VecReal64& m2 = e.cc.GetResponseMagDb();
    const VecReal64& p2 = e.cc.GetResponsePhaseRad();
    const int n = m1.GetSize();
    ext->slope = 0.0;  // the query is past; only the symmetry of the grid matters below
    // Eleven points, 0 to 200 in steps of 20, each compared with its mirror image: index 20 with
    // index 180.
    for (int i = 0; i < n; i += 20) {
        EXPECT_NEAR(m2[i], m1[n - 1 - i], 1e-9) << i;
        EXPECT_NEAR(p2[i], -p1[n - 1 - i], 1e-9) << i;
    }
    (void)before;
}

TEST(ChannelCorrection200, HighbandUsesOnlyTheRippleOfTheNormalization) {
    // A normalization whose magnitude difference is a pure tilt: outside the highband it is
    // corrected, inside only its ripple (none) counts.
    IFNormCorrection norm;
    VecReal64 f, b, pd, dev;
    // 915 points from -25 to +25 MHz: the 914 gaps share the 50 MHz.
    f.Ramp(915, -25e6, 50e6 / 914);
    b.Resize(915);
    // A straight line of 2 dB per 25 MHz, or 0.08 dB per MHz, which passes through 0 dB at the
    // centre.
    for (int i = 0; i < 915; ++i) b[i] = 2.0 * f[i] / 25e6;
    pd.Set(0.0, 915);
    dev.Set(0.0, 915);
    norm.SetNormData(f, b, pd, dev);
    struct Case {
        double centre;
        bool highband;
    };
    // The cases pin both edges of the highband: 4.0005 GHz is inside and 4.0004 GHz outside, while
    // 7.5005 GHz is already outside again.
    for (const Case& c : {Case{4.0005e9, true}, Case{7.5005e9, false}, Case{4.0004e9, false}}) {
        IFEngine plain, normalized;
        // Both engines get the same centre, so that the normalization is the sole difference
        // between their responses.
        for (IFEngine* e : {&plain, &normalized}) e->cc.SetCtrFreqHz(c.centre);
        // The engine is handed an address; norm is declared outside the loop and so outlives both
        // engines.
        normalized.cc.SetIFNormCorrection(&norm);
        normalized.cc.EnableChannelResponseNormalization(true);
        bool changed = false;
        ASSERT_EQ(plain.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
        ASSERT_EQ(normalized.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
        const VecReal64& m0 = plain.cc.GetResponseMagDb();
        const VecReal64& m1 = normalized.cc.GetResponseMagDb();
        // 10 MHz from the centre, well inside the smoothing's edges.
        const int i = 100 + 20;
        const double difference = m1[i] - m0[i];
        if (c.highband) {
            EXPECT_NEAR(difference, 0.0, 1e-6) << c.centre;
        } else {
            // 10 MHz x 0.08 dB per MHz = 0.8 dB. The sign is left open and the tolerance leaves
            // room for the smoothing.
            EXPECT_NEAR(std::fabs(difference), 0.8, 0.05) << c.centre;
        }
    }
}

TEST(ChannelCorrection200, RFTableRowsAreChosenByTheTruncatedMegahertz) {
    IFEngine e;
    VecReal64 offsets, rf;
    offsets.Ramp(101, -50e6, 1e6);
    rf.Resize(2);
    rf[0] = 1000e6;
    rf[1] = 1001e6;
    // One row per RF frequency and one column per offset, matching the lengths of rf and offsets.
    DSPL::MatReal64 table(2, 101);
    for (int j = 0; j < 101; ++j) {
        // The two rows have opposite slopes, so the sign of the end-to-end difference tells which
        // row was used.
        table[0][j] = 0.02 * (j - 50);   // rising
        table[1][j] = -0.02 * (j - 50);  // falling
    }
    ASSERT_EQ(e.cc.SetRFChannelResponseCal(false, offsets, rf, table), 0);
    e.cc.EnableRFPathCorrection(true);
    e.cc.SetRFConfigIdx(0);
    e.cc.SetCtrFreqHz(1000.9e6);  // nearest whole MHz 1001, truncated 1000
    bool changed = false;
    ASSERT_EQ(e.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
    const VecReal64& a = e.cc.GetRFResponseDb();
    ASSERT_EQ(a.GetSize(), 201);
    // The table's 101 offsets are brought onto the 201 points of the IF grid. The rising row spans
    // -1 to +1 dB, hence +2 dB; the falling row would give -2 dB.
    EXPECT_NEAR(a[200] - a[0], 0.02 * 100, 1e-9) << "the rising row of 1000 MHz";

    DSPL::MatReal64 wrong(3, 101);
    EXPECT_EQ(e.cc.SetRFChannelResponseCal(true, offsets, rf, wrong), 3008) << "rows do not match the RF axis";
}

TEST(ChannelCorrection200, LFThreePointsGiveTheFineGridAlone) {
    ChannelCorrection cc;
    VecReal64 f(3), r(3);
    f[0] = 1e3;
    f[1] = 2e3;
    f[2] = 5e3;
    r[0] = -1.0;
    r[1] = -1.2;
    r[2] = -2.0;
    ASSERT_EQ(cc.SetCalChannelResp(true, f, r, 0.0, 0.0), 0);
    cc.SetCtrFreqHz(2.4e3);
    bool changed = false;
    ASSERT_EQ(cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
    const VecReal64& g = cc.GetResponseFreqHz();
    // The points mirrored around 0 and filled at 1 kHz run from -5 to +5 kHz, which makes 11, with
    // 0 Hz at index 5.
    ASSERT_EQ(g.GetSize(), 11);
    EXPECT_EQ(g[0], -5e3);
    EXPECT_EQ(g[10], 5e3);
    EXPECT_NEAR(cc.GetResponseMagDb()[5], -1.5, 1e-9) << "0 Hz is 0.5 dB below the first point";
    // 2.4 kHz lies nearest to the 2 kHz point, leaving an offset of 400 Hz.
    EXPECT_DOUBLE_EQ(cc.GetCtrFreqOffset(), 2.4e3 - 2e3) << "offset from the nearest grid point";
}

// The LF inverse response over the mirrored LF grid (+-1 to +-20 MHz in 1 MHz steps, 1 kHz steps
// within +-5 kHz): which grid points it spans where the band's edges (centre +- half the
// bandwidth + 3 MHz) fall on, between or beyond them, its centre offset, magnitude, phase and
// centre level. A grid wholly above the band is refused before anything is stored.
TEST(ChannelCorrection200, LFInverseResponseSpansTheBand) {
    VecReal64 f(23), r(23);
    f[0] = 1e3;
    f[1] = 2e3;
    f[2] = 5e3;
    // Starts at f[3] = 1 MHz and ends at f[22] = 20 MHz.
    for (int i = 3; i < 23; ++i) f[i] = (i - 2) * 1e6;
    // A curve without symmetry in level between neighbouring points: at 10 MHz it is -0.5 - 1 - 1
    // = -2.5 dB, at 20 MHz -6.5 dB, so a wrong grid point gives a wrong level.
    for (int i = 0; i < 23; ++i) r[i] = -0.5 - 0.1 * f[i] / 1e6 - 0.01 * (f[i] / 1e6) * (f[i] / 1e6);
    struct Case {
        const char* what;
        double ctr, bw;
        oxv_test::LFInverseSpan span;
        bool refused;
    };
    // Each span follows from the centre +- (bw / 2 + 3 MHz), widened outward to grid points and
    // limited to the grid. For 10.3 MHz and 4 MHz the edges are 5.3 and 15.3 MHz, which gives 5 to
    // 16 MHz, and the nearest centre point is 10 MHz.
    for (const Case& c : {Case{"edges on grid points", 10e6, 4e6, {5e6, 15e6, 10e6}, false},
                          Case{"centre between grid points", 10.3e6, 4e6, {5e6, 16e6, 10e6}, false},
                          Case{"no point at or below the lower edge", -18e6, 4e6, {-20e6, -13e6, -18e6}, false},
                          Case{"no point at or above the upper edge", 18e6, 4e6, {13e6, 20e6, 18e6}, false},
                          Case{"the whole grid inside the band", 0.0, 50e6, {-20e6, 20e6, 0.0}, false},
                          Case{"the whole grid below the band", 40e6, 4e6, {-20e6, 20e6, 20e6}, false},
                          Case{"the whole grid above the band", -40e6, 4e6, {}, true}}) {
        ChannelCorrection cc;
        ASSERT_EQ(cc.SetCalChannelResp(true, f, r, 0.0, 0.0), 0);
        cc.SetCtrFreqHz(c.ctr);
        cc.SetIQDataParams(1.25 * c.bw, c.bw);
        const DSPL::DSPLErrorCode rc = cc.EstimateFilterCoefficients();
        if (c.refused) {
            EXPECT_EQ(rc, DSPL::DSPLErrorCode::InvalidInputParameter) << c.what;
            // Sizes of 0 show that the refusal came before any part of the inverse response was
            // written.
            EXPECT_EQ(cc.GetInverseFreqHz().GetSize(), 0) << c.what;
            continue;
        }
        EXPECT_EQ(rc, DSPL::DSPLErrorCode::NoError) << c.what;
        const VecReal64& g = cc.GetResponseFreqHz();
        const VecReal64& m = cc.GetResponseMagDb();
        // 11 points from -5 to +5 kHz plus 20 on each side at 1 to 20 MHz make 51.
        ASSERT_EQ(g.GetSize(), 51);
        oxv_test::ExpectLFInverse(g, m, cc.GetResponsePhaseRad(), c.ctr, c.span,
                                  {cc.GetInverseFreqHz(), cc.GetInverseMagDb(), cc.GetInversePhaseRad(),
                                   cc.GetCtrFreqOffset()},
                                  c.what);
        // The level at the centre is kept as it is.
        if (cc.GetCtrFreqOffset() == 0.0) {
            const int at = oxv_test::IndexOf(g, c.ctr);
            ASSERT_GE(at, 0);
            // A level of 0 would satisfy the next check with either sign, so it is ruled out
            // first.
            EXPECT_NE(m[at], 0.0);
            EXPECT_DOUBLE_EQ(cc.GetLFCentreDb(), -m[at]) << c.what;
        }
    }
}

TEST(ChannelCorrection200, HDRWithoutDataGivesZerosOfThePreviousLength) {
    IFEngine e;
    bool changed = false;
    // This estimate with real data sets the length of 201 that the HDR estimate is to keep.
    ASSERT_EQ(e.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
    HDRNormCorrection hdr;
    e.cc.SetHDRNormCorrection(&hdr);
    e.cc.SetHDRMode(true);
    // A shift of 1 Hz is a change of setting, which calls for a new estimate.
    e.cc.SetCtrFreqOffset(1.0);
    ASSERT_EQ(e.cc.EstimateChannelResponse(changed), DSPL::DSPLErrorCode::NoError);
    ASSERT_EQ(e.cc.GetResponseMagDb().GetSize(), 201);
    // The calibration bow is about 3.67 dB at -50 MHz, so zeros at the ends cannot be left over
    // from the first estimate.
    for (int i = 0; i < 201; i += 50) EXPECT_EQ(e.cc.GetResponseMagDb()[i], 0.0);
}

TEST(ChannelCorrection200, DamagedGridsAreErrorsNeverAborts) {
    VecReal64 f, r;
    {
        ChannelCorrection cc;
        Grid(200, 0.5e6, f, r);
        EXPECT_EQ(cc.SetCalChannelResp(false, f, r, 1.26e9, 0.0), 3008) << "even offset grid";
        EXPECT_FALSE(cc.HasCalibrationData());
    }
    {
        ChannelCorrection cc;
        Grid(201, 0.5e6, f, r);
        // Two equal frequencies break the strictly rising order and leave an interval of zero
        // width.
        f[7] = f[6];
        EXPECT_EQ(cc.SetCalChannelResp(false, f, r, 1.26e9, 0.0), 3008) << "unordered grid";
    }
    {
        ChannelCorrection cc;
        VecReal64 lf(2), lr(2);
        lf[0] = 1e3;
        lf[1] = 2e3;
        lr.Set(0.0, 2);
        EXPECT_EQ(cc.SetCalChannelResp(true, lf, lr, 0, 0), 3008) << "two LF points";
        VecReal64 even(3), er(3);
        even[0] = 1e3;
        even[1] = 2e3;
        even[2] = 5.5e3;  // 12 fine points: an even grid
        er.Set(0.0, 3);
        EXPECT_EQ(cc.SetCalChannelResp(true, even, er, 0, 0), 3008) << "even LF grid";
    }
    // What only shows with the run's settings: the data pass uncorrected with 3008.
    struct Case {
        const char* what;
        int n;
        double d, fs, bw;
    };
    // The first grid reaches +-5 MHz where the band needs +-20 MHz, the second has 30 MHz of rate
    // for 40 MHz of band, and the third has one grid point within +-25 kHz. Its 50 kHz is still
    // above the 40 kHz threshold, so a filter is called for.
    for (const Case& c : {Case{"grid narrower than the band", 21, 0.5e6, kFs, kBw},
                          Case{"band wider than the sample rate", 201, 0.5e6, 30e6, kBw},
                          Case{"too few points in the band", 201, 0.5e6, kFs, 50e3}}) {
        IFEngine e(c.n, c.d);
        ASSERT_EQ(e.status, 0) << c.what;
        e.cc.SetIQDataParams(c.fs, c.bw);
        const VecCplx32 in = Tone(5000, 1e5);
        VecCplx32 out;
        EXPECT_EQ(e.cc.Apply(out, in), 3008) << c.what;
        // The failed call still fills the output, cut at both ends as if filtered: 2998 samples,
        // starting at input 1001.
        EXPECT_EQ(out.GetSize(), 5000 - 2002) << c.what;
        EXPECT_EQ(out[0].re, in[1001].re) << c.what << ": uncorrected";
        std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
        EXPECT_EQ(e.cc.GetChannelFilter(filter), 3008) << c.what;
        EXPECT_EQ(filter, nullptr);
    }
    // The recorded-stream operations of the compact series.
    IFEngine e;
    DSPL::VecReal32 v;
    EXPECT_EQ(e.cc.SetRawInverseChannelResp(false, v, v, v), 9901);
    // IFEngine switched the correction on, yet it reads as off after the refused call.
    EXPECT_FALSE(e.cc.IsChannelResponseCorrectionEnabled());
}

TEST(ChannelCorrection200, HighbandPhaseNeedsTheIdealLength) {
    ChannelCorrection cc;
    VecReal64 f, p;
    f.Ramp(915, -20e6, 40e6 / 914);
    p.Set(0.0, 915);
    cc.SetHighbandPhaseCal(f, f, p, 4.5e9, 0.0);
    EXPECT_TRUE(cc.HighbandPhaseAvailable());
    VecReal64 empty;
    // Empty vectors replace the accepted data instead of being ignored, so availability can be
    // withdrawn.
    cc.SetHighbandPhaseCal(empty, empty, empty, 0.0, 0.0);
    EXPECT_FALSE(cc.HighbandPhaseAvailable()) << "an unusable constant clears it";
}

TEST(ChannelCorrection200, TraceCorrectionAndRawInverse) {
    IFEngine e;
    // A trace of 20 points that starts at -10 MHz and steps by 1 MHz.
    e.cc.SetGLQParams(-10e6, 1e6, 20, false, 0);
    VecReal64 factor;
    ASSERT_EQ(e.cc.GetTraceCorrectionFactor(factor), 0);
    ASSERT_EQ(factor.GetSize(), 20);
    // Centre at -10 MHz + ((20 - 1) / 2) x 1 MHz = -1 MHz, where the factor is 1.
    EXPECT_NEAR(factor[9], 1.0, 1e-9);
    e.cc.EnableChannelResponseCorrection(false);
    ASSERT_EQ(e.cc.GetTraceCorrectionFactor(factor), 0);
    // With the correction off even the first point, 9 MHz from the trace's centre point, has a
    // factor of 1.
    EXPECT_EQ(factor[0], 1.0);

    DSPL::VecReal32 rf, rm, rp;
    ASSERT_EQ(e.cc.GetRawInverseChannelResp(rf, rm, rp), 0);
    ASSERT_EQ(rf.GetSize(), 201);
    // Index 100 is offset 0 on the 201-point grid, so the raw axis is shifted by 28 MHz. Floats of
    // this size are 2 Hz apart, so the tolerance admits just the exact value.
    EXPECT_NEAR(rf[100], 28e6, 1.0) << "offsets from the digital IF";
}

TEST(ChannelCorrection200, HDRDesignUsesTheNormalizationDataWindowed) {
    HDRNormCorrection hdr;
    VecReal64 f, m, p;
    // Supplies the frequency axis; magnitude and phase are then overwritten with zeros of the same
    // length, a flat response.
    hdr.GetIdealRef(f, m, p);
    m.Set(0.0, f.GetSize());
    p.Set(0.0, f.GetSize());
    ASSERT_EQ(hdr.SetNormData(f, m, p), 0);
    ChannelCorrection cc;
    cc.SetHDRNormCorrection(&hdr);
    cc.EnableHDRChannelResponseCorrection(true);
    cc.UpdateHDRNormData();
    cc.SetHDRMode(true);
    cc.EnableChannelResponseCorrection(true);
    cc.SetCtrFreqHz(1e9);
    cc.SetCtrFreqOffset(23e6);  // the band's place within the HDR data
    // The ratio of rate to bandwidth, 1.4, is the same as for kFs and kBw.
    cc.SetIQDataParams(2.8e6, 2e6);
    ASSERT_EQ(cc.EstimateFilterCoefficients(), DSPL::DSPLErrorCode::NoError);
    DSPL::VecCplx64 taps;
    cc.GetCorrectionFilterCoeffients(taps);
    const int n = taps.GetSize();
    ASSERT_EQ(n % 2, 1);
    const int h = (n - 1) / 2;
    // The edge taps are judged relative to this one, so the filter's overall gain does not matter.
    const double centre = std::hypot(taps[h].re, taps[h].im);
    EXPECT_LT(std::hypot(taps[0].re, taps[0].im), 1e-3 * centre) << "Blackman-Harris edges";
    EXPECT_LT(std::hypot(taps[n - 1].re, taps[n - 1].im), 1e-3 * centre);
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
    ASSERT_EQ(cc.GetChannelFilter(filter), 0);
    EXPECT_TRUE(filter->IsCorrectionNeeded());
}

// The correction copied for a record (GetRecordCorrection) gives the samples Apply gives, in
// every set-up; the engine moving on after the copy (a new external gain) leaves the copy as
// it was.
TEST(ChannelCorrection200, RecordCorrectionGivesTheSamplesOfApply) {
    struct Case {
        const char* name;
        double fs, bandwidth;
        bool correction;
        double externalGainDb;
        double centreOffset;  // other than 0: a gain other than 1
        int length;
    };
    const Case cases[] = {
        {"filter", kFs, kBw, true, 0.0, 0.0, 6000},
        {"filter, external gain", kFs, kBw, true, 6.0, 0.0, 6000},
        {"filter, centre offset", kFs, kBw, true, 0.0, 5e6, 6000},
        {"narrow band", kFs / 1024, 40000.0, true, 0.0, 0.0, 3000},
        {"narrow band, centre offset", kFs / 1024, 40000.0, true, 0.0, 5e6, 3000},
        {"correction off", kFs, kBw, false, 0.0, 0.0, 3000},
        {"correction off, centre offset", kFs, kBw, false, 0.0, 5e6, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IFEngine e;
        ASSERT_EQ(e.status, 0);
        e.cc.SetIQDataParams(c.fs, c.bandwidth);
        e.cc.EnableChannelResponseCorrection(c.correction);
        e.cc.SetExternalGain(c.externalGainDb);
        e.cc.SetCtrFreqOffset(c.centreOffset);
        const VecCplx32 in = Tone(c.length, 1.3e6);
        std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> copy;
        // The copy is taken before the first Apply, so it has to obtain an up-to-date correction
        // without relying on that call.
        ASSERT_EQ(e.cc.GetRecordCorrection(copy), 0);
        ASSERT_NE(copy, nullptr);
        VecCplx32 applied;
        ASSERT_EQ(e.cc.Apply(applied, in), 0);
        if (c.centreOffset != 0.0) {
            ASSERT_NE(e.cc.GetGain(), 1.0) << "a case of a gain other than 1";
        }
        // 20 dB is a factor of 10 in amplitude; a copy that still looked at the engine's gain
        // would miss the recorded samples by far.
        e.cc.SetExternalGain(20.0);
        // Starts out null and stays owned by the caller, which passes it to the copy's Apply.
        std::unique_ptr<DSPL::SFIRFilter> engine;
        VecCplx32 corrected;
        ASSERT_EQ(copy->Apply(corrected, in, engine), 0);
        ASSERT_EQ(corrected.GetSize(), applied.GetSize());
        // Without this, two empty outputs would pass the loop below unchecked.
        ASSERT_GT(applied.GetSize(), 0);
        for (int i = 0; i < applied.GetSize(); ++i) {
            // Exact equality of the floats is required, so both routes must perform the same
            // arithmetic in the same order.
            ASSERT_EQ(corrected[i].re, applied[i].re) << i;
            ASSERT_EQ(corrected[i].im, applied[i].im) << i;
        }
    }
    ChannelCorrection empty;  // no calibration data: the record as it came
    empty.SetIQDataParams(kFs, kBw);
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> copy;
    ASSERT_EQ(empty.GetRecordCorrection(copy), 0);
    EXPECT_FALSE(copy->IsCorrectionNeeded());
    EXPECT_EQ(copy->GetNumPreChargeSamples(), 0);
}
