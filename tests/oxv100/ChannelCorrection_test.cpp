// The compact channel correction against responses known in closed form: the designed taps
// invert the calibration response in band, an impulse comes back as the taps, the FFT block
// filter equals a direct-form convolution, trace factors follow the response, caches hold, and
// damaged calibration data give a status instead of an assertion.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "gpmeas/ChannelCorrectionFilter.h"
#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/Matrix.h"
#include "oxv100/ChannelCorrection.h"
#include "oxv100/calibration/IFNormCorrection.h"
#include "shared/ExternalCorrectionBase.h"
#include "support/LFInverseResponse.h"
#include "support/RandomSignals.h"
#include "support/SelfTest.h"

using DSPL::Int32;
using DSPL::VecCplx32;
using DSPL::VecCplx64;
using DSPL::VecReal32;
using DSPL::VecReal64;
using OXV100_API::ChannelCorrection;

namespace {

constexpr double kIFCenter = 140e6;
constexpr double kTuned = 1e9;
constexpr double kSampleRate = 56e6;
constexpr double kBandwidth = 40e6;

// A smooth IF response: a tilt and a slow ripple (dB) over baseband frequency.
double RFResponseDb(double bb) { return 1.5 * bb / 25e6 + 0.5 * std::cos(2.0 * M_PI * bb / 20e6); }

// The LF response over absolute frequency: a gentle roll-off.
double LFResponseDb(double f) { return -2.0 * (f / 30e6) * (f / 30e6) + 1.0 * std::sin(f / 2e6); }

struct Grid {
    VecReal64 freqs;
    VecReal64 resp;
};

// points samples at `step` around the IF centre.
Grid RFGrid(Int32 points, double step, const std::function<double(double)>& resp = RFResponseDb) {
    Grid g{VecReal64(points), VecReal64(points)};
    const Int32 h = (points - 1) / 2;
    for (Int32 i = 0; i < points; ++i) {
        const double bb = (i - h) * step;
        g.freqs[i] = kIFCenter + bb;
        g.resp[i] = resp(bb);
    }
    return g;
}

Grid LFGrid() {
    std::vector<double> f = {1e3, 5e3, 10e3};
    for (double x = 50e3; x <= 30e6; x += 50e3) f.push_back(x);
    Grid g{VecReal64(static_cast<Int32>(f.size())), VecReal64(static_cast<Int32>(f.size()))};
    for (Int32 i = 0; i < g.freqs.GetSize(); ++i) {
        g.freqs[i] = f[static_cast<std::size_t>(i)];
        g.resp[i] = LFResponseDb(f[static_cast<std::size_t>(i)]);
    }
    return g;
}

// A flat external correction of a fixed level, or a slope; counts its queries.
class TestExternalCorrection : public OXV_API::ExternalCorrectionBase {
public:
    double levelDb = 0.0;
    double slopeDbPerHz = 0.0;
    int queries = 0;
    ReturnStatus status = 0;
    ReturnStatus Get(VecReal64& valuesDb, const VecReal64& freqsHz) override {
        ++queries;
        valuesDb.Resize(freqsHz.GetSize());
        for (Int32 i = 0; i < freqsHz.GetSize(); ++i) valuesDb[i] = levelDb + slopeDbPerHz * freqsHz[i];
        return status;
    }
};

// The RF engine tuned to kTuned with no offset, the calibration's LO side, correction on.
void SetUpRF(ChannelCorrection& cc, const Grid& g, double sampleRate = kSampleRate, double bandwidth = kBandwidth) {
    ASSERT_EQ(cc.SetCalChannelResp(false, g.freqs, g.resp, kIFCenter, 0.0, true), 0);
    cc.EnableChannelResponseCorrection(true);
    cc.SetExternalCorrection(std::make_shared<TestExternalCorrection>());
    cc.SetCtrFreqOffset(0.0);
    cc.SetLO1HighSideInjection(true);
    cc.SetCtrFreqHz(kTuned);
    cc.SetRFConfigIdx(1);
    cc.SetIQDataParams(sampleRate, bandwidth);
}

// Frequency response of centred taps (zero delay at the middle) at f for sample rate fs.
std::complex<double> TapResponse(const VecCplx64& taps, double f, double fs) {
    const Int32 h = (taps.GetSize() - 1) / 2;
    std::complex<double> acc = 0.0;
    for (Int32 i = 0; i < taps.GetSize(); ++i) {
        acc += std::complex<double>(taps[i].re, taps[i].im) * std::polar(1.0, -2.0 * M_PI * f * (i - h) / fs);
    }
    return acc;
}

VecCplx32 RandomCplx(Int32 n, unsigned seed) {
    return VecCplx32(oxv_test::RandomReal(n, seed), oxv_test::RandomReal(n, seed + 5));
}

}  // namespace

// ---- design ------------------------------------------------------------------------------------

// |H(f)| x channel response = 1 in band: the taps invert the calibration response.
TEST(ChannelCorrection, RFTapsInvertTheResponseInBand) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(501, 100e3));
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, RandomCplx(20000, 1)), 0);
    VecCplx64 taps;
    cc.GetCorrectionFilterCoeffients(taps);
    EXPECT_EQ(taps.GetSize(), 561) << "floor(56e6 / 100e3) = 560 is even: 561 taps";
    const double r0 = RFResponseDb(0.0);
    double worst = 0.0;
    for (double f = -18e6; f <= 18e6; f += 250e3) {
        const double corrected = 20.0 * std::log10(std::abs(TapResponse(taps, f, kSampleRate))) + RFResponseDb(f) - r0;
        worst = std::max(worst, std::fabs(corrected));
    }
    EXPECT_LT(worst, 0.01) << "dB off flat inside the band";
    EXPECT_NEAR(std::abs(TapResponse(taps, 0.0, kSampleRate)), 1.0, 1e-9) << "unit DC gain without an offset";
    EXPECT_DOUBLE_EQ(cc.GetDCNormalization(), 1.0);
}

// The mirrored LO side mirrors the response; the RF grid becomes baseband.
TEST(ChannelCorrection, OtherLOSideMirrorsTheResponse) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(501, 100e3));
    cc.SetLO1HighSideInjection(false);
    bool changed = false;
    ASSERT_EQ(cc.EstimateChannelResponse(changed), 0);
    EXPECT_TRUE(changed);
    const VecReal64& f = cc.GetResponseFreqHz();
    const VecReal64& m = cc.GetResponseMagDb();
    ASSERT_EQ(f.GetSize(), 501);
    EXPECT_DOUBLE_EQ(f[250], 0.0);
    for (Int32 i = 0; i < 501; i += 25) EXPECT_NEAR(m[i], RFResponseDb(-f[i]) - RFResponseDb(0.0), 1e-9) << f[i];
}

TEST(ChannelCorrection, TapCountsFollowTheGridResolution) {
    struct Case {
        bool lf;
        Int32 points;
        double step;
        double sampleRate;
        Int32 taps;
    };
    const std::vector<Case> cases = {
        {false, 11, 5e6, 56e6, 101},     // coarse grid: the minimum
        {false, 5001, 10e3, 56e6, 1001}, // fine grid: the maximum
        {false, 501, 100e3, 20e6, 201},  // k = 200 is even: 201
        {false, 501, 100e3, 20.1e6, 203},  // k = 201 is odd: 203
    };
    for (const Case& c : cases) {
        ChannelCorrection cc;
        SetUpRF(cc, RFGrid(c.points, c.step), c.sampleRate, 0.7 * c.sampleRate);
        std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
        ASSERT_EQ(cc.GetChannelFilter(filter), 0) << c.points;
        VecCplx64 taps;
        cc.GetCorrectionFilterCoeffients(taps);
        EXPECT_EQ(taps.GetSize(), c.taps) << c.points << " points at " << c.step;
        EXPECT_TRUE(filter->IsCorrectionNeeded());
        EXPECT_EQ(filter->GetNumPreChargeSamples(), (c.taps - 1) / 2);
    }
}

TEST(ChannelCorrection, LFTapsInvertTheResponseAroundTheCentre) {
    const Grid g = LFGrid();
    ChannelCorrection cc;
    ASSERT_EQ(cc.SetCalChannelResp(true, g.freqs, g.resp, 0.0, 0.0, true), 0);
    cc.EnableChannelResponseCorrection(true);
    cc.SetExternalCorrection(std::make_shared<TestExternalCorrection>());
    const double ctr = 10.02e6;
    const double fs = 14e6;
    cc.SetCtrFreqHz(ctr);
    cc.SetIQDataParams(fs, 10e6);
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, RandomCplx(20000, 2)), 0);
    // The LF estimate moves the offset to the nearest grid point (50 kHz grid).
    EXPECT_NEAR(cc.GetCtrFreqOffset(), 20e3, 1e-6);
    VecCplx64 taps;
    cc.GetCorrectionFilterCoeffients(taps);
    EXPECT_EQ(taps.GetSize(), 281) << "ceil(14e6 / 50e3) = 280 is even: 281";
    // The phase's straight line is removed, so compare magnitudes, relative to the centre.
    const double ref = 20.0 * std::log10(std::abs(TapResponse(taps, 0.0, fs)));
    double worst = 0.0;
    for (double f = -4.5e6; f <= 4.5e6; f += 100e3) {
        const double corrected = 20.0 * std::log10(std::abs(TapResponse(taps, f, fs))) - ref +
                                 LFResponseDb(ctr + f) - LFResponseDb(ctr);
        worst = std::max(worst, std::fabs(corrected));
    }
    EXPECT_LT(worst, 0.005) << "dB; a design spectrum off by one bin misses by 0.03 dB";
}

TEST(ChannelCorrection, LFTapCountRoundsUpToOdd) {
    // ceil(fs / 50 kHz) = 200 gives 201 taps on the LF path.
    const Grid g = LFGrid();
    ChannelCorrection cc;
    ASSERT_EQ(cc.SetCalChannelResp(true, g.freqs, g.resp, 0.0, 0.0, true), 0);
    cc.EnableChannelResponseCorrection(true);
    cc.SetCtrFreqHz(10e6);
    cc.SetIQDataParams(10e6, 8e6);
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
    ASSERT_EQ(cc.GetChannelFilter(filter), 0);
    VecCplx64 taps;
    cc.GetCorrectionFilterCoeffients(taps);
    EXPECT_EQ(taps.GetSize(), 201);
}

// The LF inverse response: which grid points it spans where the band's edges (centre +- half
// the bandwidth + 3 MHz) fall on, between or beyond them, its centre offset, magnitude, phase
// and centre level. A replayed response (21 points, 10 to 30 MHz, linear in dB) keeps no
// centre level; factory data keep theirs. A grid wholly above the band and a NaN centre are
// refused before anything is stored.
TEST(ChannelCorrection, LFInverseResponseSpansTheBand) {
    constexpr double kSlopeDbPerHz = 0.25e-6;
    const Int32 n = 21;
    VecReal32 rf(n), rm(n), rp(n);
    for (Int32 i = 0; i < n; ++i) {
        const float mhz = static_cast<float>(10 + i);
        rf[i] = mhz * 1e6f;
        rm[i] = 1.0f - 0.25f * mhz;              // response -1 dB + 0.25 dB/MHz
        rp[i] = -0.5f * (mhz - 20) * (mhz - 20);  // response phase a parabola
    }
    struct Case {
        const char* what;
        bool replay;
        double ctr, bw;
        oxv_test::LFInverseSpan span;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"edges on grid points", true, 20e6, 4e6, {15e6, 25e6, 20e6}, false},
        {"centre between grid points", true, 20.3e6, 4e6, {15e6, 26e6, 20e6}, false},
        {"no point at or below the lower edge", true, 12e6, 4e6, {10e6, 17e6, 12e6}, false},
        {"no point at or above the upper edge", true, 28e6, 4e6, {23e6, 30e6, 28e6}, false},
        {"the whole grid inside the band", true, 20e6, 50e6, {10e6, 30e6, 20e6}, false},
        {"the whole grid below the band", true, 40e6, 4e6, {10e6, 30e6, 30e6}, false},
        {"the whole grid above the band", true, 2e6, 4e6, {}, true},
        {"a NaN centre", true, std::numeric_limits<double>::quiet_NaN(), 4e6, {}, true},
        {"factory data", false, 10e6, 4e6, {5e6, 15e6, 10e6}, false},
    };
    for (const Case& c : cases) {
        ChannelCorrection cc;
        if (c.replay) {
            ASSERT_EQ(cc.SetRawInverseChannelResp(true, rf, rm, rp), 0);
        } else {
            const Grid g = LFGrid();
            ASSERT_EQ(cc.SetCalChannelResp(true, g.freqs, g.resp, 0.0, 0.0, true), 0);
        }
        cc.SetCtrFreqHz(c.ctr);
        cc.SetIQDataParams(1.25 * c.bw, c.bw);
        std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
        const OXV_API::ReturnStatus status = cc.GetChannelFilter(filter);
        if (c.refused) {
            EXPECT_EQ(status, OXV_API::Status::kDsplError) << c.what;
            EXPECT_EQ(cc.GetInverseFreqHz().GetSize(), 0) << c.what;
            continue;
        }
        EXPECT_EQ(status, 0) << c.what;
        const VecReal64& f = cc.GetResponseFreqHz();
        const VecReal64& m = cc.GetResponseMagDb();
        oxv_test::ExpectLFInverse(f, m, cc.GetResponsePhaseRad(), c.ctr, c.span,
                                  {cc.GetInverseFreqHz(), cc.GetInverseMagDb(), cc.GetInversePhaseRad(),
                                   cc.GetCtrFreqOffset()},
                                  c.what);
        if (c.replay) {
            EXPECT_EQ(cc.GetLFCenterDb(), 0.0) << c.what;
            // A line stays a line, wherever the centre moved the grid.
            for (Int32 i = 0; i < cc.GetInverseFreqHz().GetSize(); ++i) {
                EXPECT_NEAR(cc.GetInverseMagDb()[i], -kSlopeDbPerHz * cc.GetInverseFreqHz()[i], 1e-9) << c.what;
            }
        } else {
            const Int32 at = oxv_test::IndexOf(f, c.ctr);
            ASSERT_GE(at, 0);
            EXPECT_NE(m[at], 0.0);
            EXPECT_DOUBLE_EQ(cc.GetLFCenterDb(), -m[at]) << c.what;
        }
    }
}

// ---- application -------------------------------------------------------------------------------

// An impulse through Apply comes back as the taps; the record is framed as acquired.
TEST(ChannelCorrection, ImpulseThroughApplyReturnsTheTaps) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(501, 100e3));
    ASSERT_EQ(cc.GetNumberPreChargeSamples(), 1001);
    ASSERT_EQ(cc.GetNumberExtraIQSamples(), 2002);
    VecCplx32 in(10000 + 2002);
    in[1001 + 5000] = DSPL::Cplx32(1.0f, 0.0f);
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, in), 0);
    ASSERT_EQ(out.GetSize(), 10000);
    VecCplx64 taps;
    cc.GetCorrectionFilterCoeffients(taps);
    const Int32 h = (taps.GetSize() - 1) / 2;
    double peak = 0.0;
    for (Int32 i = 0; i < taps.GetSize(); ++i) peak = std::max(peak, std::abs(std::complex<double>(taps[i].re, taps[i].im)));
    for (Int32 i = 0; i < taps.GetSize(); ++i) {
        EXPECT_NEAR(out[5000 - h + i].re, taps[i].re, 1e-6 * peak) << i;
        EXPECT_NEAR(out[5000 - h + i].im, taps[i].im, 1e-6 * peak) << i;
    }
    EXPECT_NEAR(out[100].re, 0.0, 1e-6 * peak);
}

// The FFT block filter equals the direct form within float rounding.
TEST(ChannelCorrection, ApplyEqualsDirectConvolution) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(5001, 10e3));
    const VecCplx32 in = RandomCplx(6000 + 2002, 3);
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, in), 0);
    VecCplx64 taps;
    cc.GetCorrectionFilterCoeffients(taps);
    ASSERT_EQ(taps.GetSize(), 1001);
    const Int32 start = 500 + 1001;
    double err = 0.0;
    double peak = 0.0;
    for (Int32 k = 0; k < out.GetSize(); k += 7) {
        std::complex<double> acc = 0.0;
        for (Int32 i = 0; i < 1001; ++i) {
            const Int32 n = k + start - i;
            acc += std::complex<double>(DSPL::Cplx32(taps[i]).re, DSPL::Cplx32(taps[i]).im) *
                   std::complex<double>(in[n].re, in[n].im);
        }
        peak = std::max(peak, std::abs(acc));
        err = std::max(err, std::abs(acc - std::complex<double>(out[k].re, out[k].im)));
    }
    EXPECT_LT(err / peak, 1e-5);
}

TEST(ChannelCorrection, NarrowBandOrCorrectionOffOnlyScales) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(501, 100e3), 56e6 / 1024, 40000.0);
    EXPECT_EQ(cc.GetNumberPreChargeSamples(), 0);
    const VecCplx32 in = RandomCplx(3000, 4);
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, in), 0);
    EXPECT_TRUE(out == in) << "at exactly 40 kHz no filter, no pre-charge, DC normalization 1";

    // Above the threshold with correction off: pre-charge still dropped at the front.
    cc.SetIQDataParams(kSampleRate, kBandwidth);
    cc.EnableChannelResponseCorrection(false);
    ASSERT_EQ(cc.Apply(out, in), 0);
    ASSERT_EQ(out.GetSize(), 3000 - 1001);
    EXPECT_EQ(out[0], in[1001]);
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
    ASSERT_EQ(cc.GetChannelFilter(filter), 0);
    EXPECT_FALSE(filter->IsCorrectionNeeded());
    EXPECT_EQ(filter->GetNumPreChargeSamples(), 1001);
}

TEST(ChannelCorrection, ExternalGainScalesWithoutReestimating) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(501, 100e3), 56e6 / 1024, 30000.0);
    const VecCplx32 in = RandomCplx(100, 5);
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, in), 0);
    ASSERT_EQ(cc.Apply(out, in), 0);
    EXPECT_EQ(cc.GetEstimateCount(), 1) << "unchanged settings estimate once";
    cc.SetExternalGain(20.0 * std::log10(2.0));
    ASSERT_EQ(cc.Apply(out, in), 0);
    EXPECT_EQ(cc.GetEstimateCount(), 1) << "the external gain is a scalar";
    EXPECT_NEAR(out[7].re, in[7].re * 0.5f, 1e-6);
    cc.UpdateExternalCorrection();
    ASSERT_EQ(cc.Apply(out, in), 0);
    EXPECT_EQ(cc.GetEstimateCount(), 2);
    cc.SetCtrFreqOffset(50e3);
    ASSERT_EQ(cc.Apply(out, in), 0);
    EXPECT_EQ(cc.GetEstimateCount(), 3);
}

// A flat external level at the centre scales the record by its inverse.
TEST(ChannelCorrection, ExternalLevelAtTheCentreScales) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(501, 100e3), 56e6 / 1024, 30000.0);
    auto ext = std::make_shared<TestExternalCorrection>();
    ext->levelDb = -20.0 * std::log10(4.0);  // negated inside: a gain of 4 to undo
    cc.SetExternalCorrection(ext);
    const VecCplx32 in = RandomCplx(100, 6);
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, in), 0);
    EXPECT_NEAR(out[3].im, in[3].im * 0.25f, 1e-6);
    ext->status = OXV_API::Status::kParameterError;
    cc.UpdateExternalCorrection();
    EXPECT_EQ(cc.Apply(out, in), OXV_API::Status::kDsplError) << "a failing external correction is reported";
}

TEST(ChannelCorrection, TraceFactorFollowsTheResponse) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(501, 100e3));
    VecReal64 factor;
    EXPECT_EQ(cc.GetTraceCorrectionFactor(factor), OXV_API::Status::kParameterError) << "no bins yet";
    cc.SetGLQParams(-15e6, 30e3, 1001, true, 1);
    ASSERT_EQ(cc.GetTraceCorrectionFactor(factor), 0);
    ASSERT_EQ(factor.GetSize(), 1001);
    const double centre = -15e6 + 500 * 30e3;
    for (Int32 i = 0; i < 1001; i += 50) {
        const double bin = -15e6 + i * 30e3;
        const double expected = std::pow(10.0, -(RFResponseDb(bin) - RFResponseDb(centre)) / 10.0);
        EXPECT_NEAR(factor[i], expected, 1e-4 * expected) << bin;
    }
    cc.EnableChannelResponseCorrection(false);
    ASSERT_EQ(cc.GetTraceCorrectionFactor(factor), 0);
    EXPECT_EQ(factor[0], 1.0) << "ones with correction off";
}

TEST(ChannelCorrection, RFPathGainEntersBelow35MHzAndWithRFCorrection) {
    // A gain table rising 1 dB per MHz: the response adds the same slope over baseband.
    VecReal64 tableFreq(200);
    DSPL::MatReal64 table(4, 200);
    for (Int32 j = 0; j < 200; ++j) {
        tableFreq[j] = 1e6 * j;
        for (Int32 r = 0; r < 4; ++r) table[r][j] = 1e-6 * tableFreq[j] + r;
    }
    const Grid g = RFGrid(501, 100e3);
    struct Case {
        double tuned;
        bool rfCorrection;
        Int32 first, last;
        bool gainExpected;
    };
    const std::vector<Case> cases = {
        {20e6, false, 0, 199, true},    // below 35 MHz: always
        {100e6, false, 0, 199, false},  // above: only with RF path correction
        {100e6, true, 0, 199, true},    // the band covers the span: interpolated
        {100e6, true, 60, 110, true},   // the band ends inside the span: a fitted line
        {100e6, true, 500, -3, true},   // indexes outside the table: the whole table
    };
    for (const Case& c : cases) {
        ChannelCorrection cc;
        ASSERT_EQ(cc.SetCalChannelResp(false, g.freqs, g.resp, kIFCenter, 0.0, true, tableFreq, table), 0);
        cc.SetCtrFreqOffset(0.0);
        cc.SetLO1HighSideInjection(true);
        cc.SetCtrFreqHz(c.tuned);
        cc.SetRFConfigIdx(2);
        cc.EnableRFPathCorrection(c.rfCorrection);
        cc.SetPreselectorFreqIndexes(c.first, c.last);
        bool changed = false;
        ASSERT_EQ(cc.EstimateChannelResponse(changed), 0);
        const VecReal64& rfpg = cc.GetRFPathGainResponseDb();
        const VecReal64& mag = cc.GetResponseMagDb();
        for (Int32 i = 0; i < 501; i += 100) {
            const double bb = (i - 250) * 100e3;
            const double gain = c.gainExpected ? 1e-6 * bb : 0.0;
            EXPECT_NEAR(rfpg[i], gain, 1e-6) << c.tuned << " " << bb;
            EXPECT_NEAR(mag[i], RFResponseDb(bb) - RFResponseDb(0.0) + gain, 1e-6) << c.tuned << " " << bb;
        }
    }
}

// The latest alignment's drift enters the response when normalization is on.
TEST(ChannelCorrection, IFNormalizationEntersTheResponse) {
    const Grid g = RFGrid(501, 100e3);
    OXV100_API::IFNormCorrection norm;
    VecReal64 freqs(g.freqs), reference(501), latest(501);
    for (Int32 i = 0; i < 501; ++i) latest[i] = 0.002 * i;  // a tilt of 1 dB across the grid
    ASSERT_EQ(norm.SetCalNorm(freqs, reference, kIFCenter, 0.0, true), 0);
    ASSERT_EQ(norm.SetTemperatureNorm(freqs, latest, kIFCenter, 0.0, true), 0);

    ChannelCorrection cc;
    SetUpRF(cc, g);
    cc.SetIFNormCorrection(&norm);
    cc.EnableChannelResponseNormalization(true);
    bool changed = false;
    ASSERT_EQ(cc.EstimateChannelResponse(changed), 0);
    ASSERT_EQ(cc.EstimateChannelResponse(changed), 0);
    EXPECT_FALSE(changed);
    cc.UpdateNormData();
    ASSERT_EQ(cc.EstimateChannelResponse(changed), 0);
    EXPECT_TRUE(changed) << "new alignment data re-estimate";
    for (Int32 i = 0; i < 501; i += 50) {
        const double bb = (i - 250) * 100e3;
        EXPECT_NEAR(cc.GetResponseMagDb()[i], RFResponseDb(bb) - RFResponseDb(0.0) + 0.002 * (i - 250), 1e-9) << bb;
    }
    cc.EnableChannelResponseNormalization(false);
    cc.UpdateNormData();
    ASSERT_EQ(cc.EstimateChannelResponse(changed), 0);
    EXPECT_NEAR(cc.GetResponseMagDb()[0], RFResponseDb(-25e6) - RFResponseDb(0.0), 1e-9) << "switched off";

    // A normalization measured on another grid is an estimation failure, not an assertion.
    OXV100_API::IFNormCorrection other;
    VecReal64 shifted(freqs);
    shifted.Add(1e3);
    ASSERT_EQ(other.SetCalNorm(shifted, reference, kIFCenter, 0.0, true), 0);
    ASSERT_EQ(other.SetTemperatureNorm(shifted, latest, kIFCenter, 0.0, true), 0);
    cc.SetIFNormCorrection(&other);
    cc.EnableChannelResponseNormalization(true);
    cc.UpdateNormData();
    EXPECT_NE(cc.EstimateChannelResponse(changed), 0);
    VecCplx32 out;
    EXPECT_EQ(cc.Apply(out, RandomCplx(3000, 12)), OXV_API::Status::kDsplError);
}

// ---- damaged or missing data -------------------------------------------------------------------

TEST(ChannelCorrection, WithoutDataEverythingPassesThrough) {
    ChannelCorrection cc;
    EXPECT_EQ(cc.SetCalChannelResp(false, VecReal64(), VecReal64(), kIFCenter, 0.0, true), 0);
    EXPECT_FALSE(cc.HasFactoryData());
    cc.EnableChannelResponseCorrection(true);
    cc.SetIQDataParams(kSampleRate, kBandwidth);
    const VecCplx32 in = RandomCplx(5000, 7);
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, in), 0);
    EXPECT_TRUE(out == in);
    ASSERT_EQ(cc.Apply(out, VecCplx32()), 0);
    EXPECT_EQ(out.GetSize(), 0);
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
    ASSERT_EQ(cc.GetChannelFilter(filter), 0);
    EXPECT_FALSE(filter->IsCorrectionNeeded());
    EXPECT_EQ(filter->GetNumExtraSamples(), 0);
    VecReal32 rf, rm, rp;
    ASSERT_EQ(cc.GetRawInverseChannelResp(rf, rm, rp), 0);
    EXPECT_EQ(rf.GetSize(), 0);
    cc.SetGLQParams(0.0, 1.0, 4, true, 0);
    VecReal64 factor;
    ASSERT_EQ(cc.GetTraceCorrectionFactor(factor), 0);
    EXPECT_EQ(factor.GetSize(), 4);
    EXPECT_EQ(factor[3], 1.0);
}

// Calibration grids from flash that cannot be responses: refused with 3008, correction stays
// off and records still flow.
TEST(ChannelCorrection, DamagedCalibrationGridDisablesCorrection) {
    Grid even = RFGrid(500, 100e3);
    Grid narrow = RFGrid(31, 100e3);  // +-1.5 MHz: no band fits
    Grid unordered = RFGrid(501, 100e3);
    unordered.freqs[10] = unordered.freqs[200];
    Grid nan = RFGrid(501, 100e3);
    nan.resp[7] = std::nan("");
    Grid shortResp = RFGrid(501, 100e3);
    shortResp.resp.Resize(400);
    const std::vector<std::pair<const char*, Grid*>> cases = {
        {"even", &even}, {"narrow", &narrow}, {"unordered", &unordered}, {"nan", &nan}, {"short", &shortResp}};
    for (const auto& [name, grid] : cases) {
        ChannelCorrection cc;
        cc.EnableChannelResponseCorrection(true);
        EXPECT_EQ(cc.SetCalChannelResp(false, grid->freqs, grid->resp, kIFCenter, 0.0, true),
                  OXV_API::Status::kDsplError)
            << name;
        EXPECT_TRUE(cc.IsCalibrationRejected()) << name;
        cc.EnableChannelResponseCorrection(true);
        EXPECT_FALSE(cc.IsChannelResponseCorrectionEnabled()) << name;
        cc.SetIQDataParams(kSampleRate, kBandwidth);
        const VecCplx32 in = RandomCplx(3000, 8);
        VecCplx32 out;
        EXPECT_EQ(cc.Apply(out, in), 0) << name;
        EXPECT_TRUE(out == in) << name;
    }
    // An LF table whose mirrored grid would not ascend.
    VecReal64 f(4), r(4);
    f[0] = 1e3;
    f[1] = 2e3;
    f[2] = 3e3;
    f[3] = 4e3;
    ChannelCorrection lf;
    EXPECT_EQ(lf.SetCalChannelResp(true, f, r, 0.0, 0.0, true), OXV_API::Status::kDsplError);
}

// A grid that is sound but narrower than the band asked for: 3008, and the record is still
// delivered, uncorrected, at the record length.
TEST(ChannelCorrection, GridTooNarrowForTheBandGivesStatusAndData) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(301, 100e3));  // +-15 MHz; 40 MHz needs +-23 MHz
    const VecCplx32 in = RandomCplx(8000 + 2002, 9);
    VecCplx32 out;
    EXPECT_EQ(cc.Apply(out, in), OXV_API::Status::kDsplError);
    ASSERT_EQ(out.GetSize(), 8000);
    EXPECT_EQ(out[0], in[1001]);
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
    EXPECT_EQ(cc.GetChannelFilter(filter), OXV_API::Status::kDsplError);
    // A narrower band fits: correction resumes.
    cc.SetIQDataParams(kSampleRate / 2, 20e6);
    EXPECT_EQ(cc.Apply(out, in), 0);
}

// ---- replay of a recorded inverse response -------------------------------------------------------

TEST(ChannelCorrection, RawInverseResponseKeepsItsCentreAsScale) {
    const Int32 n = 501;
    VecReal32 f(n), m(n), p(n);
    for (Int32 i = 0; i < n; ++i) {
        f[i] = static_cast<float>(28e6 + (i - 250) * 100e3);
        m[i] = 3.0f;  // inverse magnitude: the record was 3 dB low
        p[i] = 0.0f;
    }
    ChannelCorrection cc;
    ASSERT_EQ(cc.SetRawInverseChannelResp(false, f, m, p), 0);
    EXPECT_TRUE(cc.IsRawMode());
    EXPECT_NEAR(cc.GetRawScale(), std::pow(10.0, 3.0 / 20.0), 1e-12);
    cc.EnableChannelResponseCorrection(true);
    cc.SetCtrFreqOffset(0.0);
    cc.SetIQDataParams(56e6 / 1024, 30000.0);
    const VecCplx32 in = RandomCplx(50, 10);
    VecCplx32 out;
    ASSERT_EQ(cc.Apply(out, in), 0);
    EXPECT_NEAR(out[1].re, in[1].re * std::pow(10.0, 3.0 / 20.0), 1e-5);
    VecReal32 rf, rm, rp;
    ASSERT_EQ(cc.GetRawInverseChannelResp(rf, rm, rp), 0);
    EXPECT_TRUE(rf == f && rm == m && rp == p) << "a replayed response is recorded again as it came";

    // Even-length or empty responses are refused; replay then passes data through.
    VecReal32 f2(4), m2(4), p2(4);
    EXPECT_EQ(cc.SetRawInverseChannelResp(false, f2, m2, p2), OXV_API::Status::kDsplError);
    EXPECT_FALSE(cc.IsRawMode());
    ASSERT_EQ(cc.Apply(out, in), 0);
    EXPECT_TRUE(out == in);
}

TEST(ChannelCorrection, RecordedInverseResponseOfFactoryData) {
    ChannelCorrection cc;
    SetUpRF(cc, RFGrid(501, 100e3));
    cc.SetExternalGain(2.0);
    VecReal32 f, m, p;
    ASSERT_EQ(cc.GetRawInverseChannelResp(f, m, p), 0);
    ASSERT_EQ(f.GetSize(), 501);
    EXPECT_FLOAT_EQ(f[250], 28e6f);
    for (Int32 i = 0; i < 501; i += 50) {
        const double bb = (i - 250) * 100e3;
        EXPECT_NEAR(-m[i], RFResponseDb(bb) - RFResponseDb(0.0) + 2.0, 1e-4) << bb;
    }
}

TEST(ChannelCorrection, PreChargeFollowsThePathThreshold) {
    struct Case {
        bool lf;
        double bandwidth;
        Int32 pre;
    };
    for (const Case& c : std::vector<Case>{{false, 40000.0, 0}, {false, 40001.0, 1001}, {true, 10000.0, 0},
                                           {true, 10001.0, 1001}}) {
        ChannelCorrection cc;
        const Grid g = c.lf ? LFGrid() : RFGrid(501, 100e3);
        ASSERT_EQ(cc.SetCalChannelResp(c.lf, g.freqs, g.resp, kIFCenter, 0.0, true), 0);
        cc.SetIQDataParams(1e6, c.bandwidth);
        EXPECT_EQ(cc.GetNumberPreChargeSamples(), c.pre) << c.lf << " " << c.bandwidth;
        EXPECT_EQ(cc.GetNumberExtraIQSamples(), 2 * c.pre);
    }
}

TEST(ChannelCorrection, InterfaceAnswersOfTheCompactSeries) {
    ChannelCorrection cc;
    cc.EnableChannelResponseNormalization(false);
    EXPECT_TRUE(cc.IsChannelResponseNormalizationEnabled());
    cc.EnableRFPathCorrection(true);
    EXPECT_FALSE(cc.IsChannelResponseRFCorrectionEnabled());
}

TEST(ChannelCorrection, DesignHelpers) {
    VecReal64 one(1);
    EXPECT_EQ(ChannelCorrection::FindMinimumDifference(one), 1e9);
    VecReal64 v(5);
    for (Int32 i = 0; i < 5; ++i) v[i] = i * i;
    EXPECT_EQ(ChannelCorrection::FindMinimumDifference(v), 1.0);
    Int32 lo = 0, hi = 0;
    ChannelCorrection::FindRangeIdxInside(v, 2.0, 10.0, lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 4);
    ChannelCorrection::FindRangeIdxInside(v, -1.0, 0.0, lo, hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, -1);

    // A quadratic that is zero at both grid ends is continued exactly by the tails.
    VecReal64 x(41), xin(21), yin(21), out;
    for (Int32 i = 0; i < 41; ++i) x[i] = 1e6 * (i - 20);
    for (Int32 i = 0; i < 21; ++i) {
        xin[i] = x[i + 10];
        yin[i] = 1.0 - (xin[i] / 20e6) * (xin[i] / 20e6);
    }
    ASSERT_EQ(ChannelCorrection::AnchorEdgesToZero(out, xin, yin, x, 10, 30), DSPL::DSPLErrorCode::NoError);
    for (Int32 i = 0; i < 41; ++i) EXPECT_NEAR(out[i], 1.0 - (x[i] / 20e6) * (x[i] / 20e6), 1e-9) << i;
    EXPECT_EQ(ChannelCorrection::AnchorEdgesToZero(out, xin, yin, x, 10, 29),
              DSPL::DSPLErrorCode::InvalidInputParameter);
}

class ChannelCorrectionSelfTest : public oxv_test::SelfTestDir {};

TEST_F(ChannelCorrectionSelfTest, RecordsOnePassingCase) {
    OXV_EXPECT_SELF_TEST_CASES(OXV100_API::ChannelCorrection::UnitTest, 1);
}

// ---- a record's correction, copied ------------------------------------------------------------

// A replayed inverse response with a slope, its centre 3 dB up (a raw scale other than 1).
void SetUpReplay(ChannelCorrection& cc, double sampleRate, double bandwidth) {
    const Int32 n = 501;
    VecReal32 f(n), m(n), p(n);
    for (Int32 i = 0; i < n; ++i) {
        f[i] = static_cast<float>(28e6 + (i - 250) * 100e3);
        m[i] = static_cast<float>(3.0 + 0.002 * (i - 250));
        p[i] = 0.0f;
    }
    ASSERT_EQ(cc.SetRawInverseChannelResp(false, f, m, p), 0);
    ASSERT_NE(cc.GetRawScale(), 1.0);
    cc.EnableChannelResponseCorrection(true);
    cc.SetExternalCorrection(std::make_shared<TestExternalCorrection>());
    cc.SetCtrFreqOffset(0.0);
    cc.SetIQDataParams(sampleRate, bandwidth);
}

// The correction copied for a record (GetRecordCorrection) gives the samples Apply gives, in
// every set-up: the filter and the scales are the engine's, so a record converted later with
// the copy is the record Apply would have made. After the copy the engine moves on (a new
// external gain): the copy keeps the record's scale.
TEST(ChannelCorrection, RecordCorrectionGivesTheSamplesOfApply) {
    struct Case {
        const char* name;
        std::function<void(ChannelCorrection&)> setUp;
        Int32 length;
    };
    const std::vector<Case> cases = {
        {"RF filter", [](ChannelCorrection& cc) { SetUpRF(cc, RFGrid(501, 100e3)); }, 8000},
        {"RF filter, external gain",
         [](ChannelCorrection& cc) {
             SetUpRF(cc, RFGrid(501, 100e3));
             cc.SetExternalGain(6.0);
         },
         8000},
        {"RF narrow band", [](ChannelCorrection& cc) { SetUpRF(cc, RFGrid(501, 100e3), 56e6 / 1024, 30000.0); }, 3000},
        {"RF correction off",
         [](ChannelCorrection& cc) {
             SetUpRF(cc, RFGrid(501, 100e3));
             cc.EnableChannelResponseCorrection(false);
         },
         3000},
        {"LF filter",
         [](ChannelCorrection& cc) {
             const Grid g = LFGrid();
             ASSERT_EQ(cc.SetCalChannelResp(true, g.freqs, g.resp, 0.0, 0.0, true), 0);
             cc.EnableChannelResponseCorrection(true);
             cc.SetExternalCorrection(std::make_shared<TestExternalCorrection>());
             cc.SetCtrFreqHz(10.02e6);
             cc.SetIQDataParams(14e6, 10e6);
         },
         8000},
        {"replayed response, filter", [](ChannelCorrection& cc) { SetUpReplay(cc, kSampleRate, kBandwidth); }, 8000},
        {"replayed response, narrow band", [](ChannelCorrection& cc) { SetUpReplay(cc, 56e6 / 1024, 30000.0); }, 3000},
        {"no data",
         [](ChannelCorrection& cc) {
             ASSERT_EQ(cc.SetCalChannelResp(false, VecReal64(), VecReal64(), kIFCenter, 0.0, true), 0);
             cc.EnableChannelResponseCorrection(true);
             cc.SetIQDataParams(kSampleRate, kBandwidth);
         },
         3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelCorrection cc;
        c.setUp(cc);
        const VecCplx32 in = RandomCplx(c.length, 21);
        std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> copy;
        ASSERT_EQ(cc.GetRecordCorrection(copy), 0);
        ASSERT_NE(copy, nullptr);
        VecCplx32 applied;
        ASSERT_EQ(cc.Apply(applied, in), 0);
        cc.SetExternalGain(20.0);  // the engine moves on after the copy
        std::unique_ptr<DSPL::SFIRFilter> engine;
        VecCplx32 corrected;
        ASSERT_EQ(copy->Apply(corrected, in, engine), 0);
        ASSERT_EQ(corrected.GetSize(), applied.GetSize());
        ASSERT_GT(applied.GetSize(), 0);
        for (Int32 i = 0; i < applied.GetSize(); ++i) {
            ASSERT_EQ(corrected[i].re, applied[i].re) << i;
            ASSERT_EQ(corrected[i].im, applied[i].im) << i;
        }
    }
}
