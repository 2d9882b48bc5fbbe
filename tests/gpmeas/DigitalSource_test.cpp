// The decimating digital source: the stage plans and the identities of the length functions,
// each stage against a direct convolution, streaming against whole-vector stages, block-by-block
// against one-call processing, tones through the device form (amplitude, phase, alias
// rejection), the scenarios the exported self tests rely on, and the failures.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Vector.h"
#include "gpmeas/source/DigitalSource.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

using oxv_test::RandomCplx;
using oxv_test::RandomReal;

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kAdcRate = 112e6;
constexpr double kIF = 28e6;

// Reaches the stage buffer that Decimate works on.
class Probe : public DigitalSource {
public:
    using DigitalSource::m_nStages;
    using DigitalSource::m_stageBuf;
};

// The device set-up: an IQ bandwidth taken from real IF samples at 112 MS/s.
void SetUpDevice(DigitalSource& ds, double span) {
    ds.SetSource(kIF, 2 * span, kAdcRate);
    ds.SetParameters(0, span);
}

Int64 OutLen(const DigitalSource& ds, Int64 inLen) {
    Real64 rate = 0;
    Int64 len = 0;
    ds.GetOutputParameters(rate, len, inLen);
    return len;
}

Int64 Decimation(const DigitalSource& ds) { return ds.GetRequiredOrigDataLen(2) - ds.GetRequiredOrigDataLen(1); }

// A block of in, as its own vector.
template <typename V>
V Slice(const V& in, Int32 from, Int32 len) {
    V v(len);
    for (Int32 i = 0; i < len; ++i) v[i] = in[from + i];
    return v;
}

double MaxDiff(const VecCplx32& a, const std::vector<std::complex<double>>& b) {
    double worst = 0;
    for (Int32 i = 0; i < a.GetSize(); ++i) {
        worst = std::max(worst, std::abs(std::complex<double>(a[i].re, a[i].im) - b[static_cast<std::size_t>(i)]));
    }
    return worst;
}

double MaxAbs(const VecCplx32& a) {
    double worst = 0;
    for (Int32 i = 0; i < a.GetSize(); ++i) worst = std::max(worst, std::hypot(double(a[i].re), double(a[i].im)));
    return worst;
}

// Frequency response of one stage from its packed taps (nu in cycles per input sample).
double StageResponse(const float* c, Int32 K, double nu) {
    double h = c[0];
    for (Int32 j = 1; j <= K; ++j) h += 2.0 * c[j] * std::cos(kTwoPi * nu * (2 * j - 1));
    return h;
}

// Response of the whole plan at nu cycles per input sample of the first stage.
double CascadeResponse(Int32 nStages, bool last, double nu) {
    double h = 1;
    for (Int32 s = 0; s < nStages; ++s, nu *= 2) h *= StageResponse(DigitalSource::halfBandFilterCoefs, 7, nu);
    if (last) h *= StageResponse(DigitalSource::halfBandLastFilterCoefs, 13, nu);
    return h;
}

// ---- planning ---------------------------------------------------------------------------------

struct PlanRow {
    double span;
    double rate;
    Int64 req1;
    Int32 preCharge;
    Int64 req1024;
    Int64 D;
};

// Worked by hand from the stage rules: n = floor(log2(112 / span / 2)) half-band stages, the
// narrow stage when span / (112 / 2^n) <= 0.4; each stage doubles the length and adds its taps.
const PlanRow kPlans[] = {
    {40e6, 56e6, 51, 25, 2097, 2},           {25e6, 56e6, 27, 13, 2073, 2},
    {20e6, 28e6, 127, 63, 4219, 4},          {10e6, 14e6, 279, 139, 8463, 8},
    {5e6, 7e6, 583, 291, 16951, 16},         {1e6, 1.75e6, 2407, 1203, 67879, 64},
    {1e5, 218.75e3, 13287, 6643, 537063, 512},
};

TEST(DigitalSourcePlan, DeviceBandwidthsAt112MSps) {
    for (const PlanRow& r : kPlans) {
        SCOPED_TRACE(testing::Message() << "span " << r.span);
        DigitalSource ds;
        ds.SetSource(kIF, 2 * r.span, kAdcRate);
        EXPECT_EQ(ds.SetParameters(0, r.span), r.req1 - 1);
        EXPECT_DOUBLE_EQ(ds.GetSampFreq(), r.rate);
        EXPECT_EQ(ds.GetRequiredOrigDataLen(1), r.req1);
        EXPECT_EQ(ds.GetPreChargeTime(), r.preCharge);
        EXPECT_EQ(ds.GetRequiredOrigDataLen(1024), r.req1024);
        EXPECT_EQ(Decimation(ds), r.D);
        EXPECT_DOUBLE_EQ(kAdcRate / ds.GetSampFreq(), static_cast<double>(r.D));

        // The length functions are inverse to each other, and R(m) is the fewest inputs for m.
        for (Int64 m : {1, 2, 3, 7, 100, 1024, 99999}) {
            const Int64 need = ds.GetRequiredOrigDataLen(m);
            EXPECT_EQ(OutLen(ds, need), m);
            EXPECT_EQ(OutLen(ds, need - 1), m - 1);
            EXPECT_EQ(OutLen(ds, need + r.D - 1), m);
            EXPECT_EQ(need, r.req1 + (m - 1) * r.D);
        }
        // The samples a continued record keeps start at the next output's window.
        for (Int32 n = static_cast<Int32>(r.req1); n < r.req1 + 3 * r.D + 5; ++n) {
            EXPECT_EQ(ds.GetKeepLen(n), n - r.D * OutLen(ds, n)) << n;
        }
    }
}

TEST(DigitalSourcePlan, PassThroughPlansAndPlanLifecycle) {
    DigitalSource ds;
    // The span of the source itself, and a span too wide for any stage.
    for (double span : {80e6, 50e6}) {
        ds.SetSource(kIF, 80e6, kAdcRate);
        EXPECT_EQ(ds.SetParameters(0, span), 0);
        EXPECT_EQ(ds.GetSampFreq(), kAdcRate);
        EXPECT_EQ(ds.GetRequiredOrigDataLen(777), 777);
        EXPECT_EQ(ds.GetKeepLen(777), 0);
        EXPECT_EQ(ds.GetPreChargeTime(), 0);
    }
    // Odd and even inputs of a single half-band stage keep 25 and 26 samples.
    SetUpDevice(ds, 25e6);
    EXPECT_EQ(ds.GetKeepLen(1001), 25);
    EXPECT_EQ(ds.GetKeepLen(1000), 26);

    // Same span: only the centre moves; same source: the plan survives; another source drops it.
    ds.SetSource(260, 40, 50);
    EXPECT_EQ(ds.SetParameters(260, 6.1), 78);  // two half-band stages, no narrow stage
    EXPECT_EQ(ds.GetPreChargeTime(), 39);
    EXPECT_EQ(ds.GetRequiredOrigDataLen(990), 4035);
    EXPECT_EQ(ds.SetParameters(250, 6.1), 78);
    ds.SetSource(260, 40, 50);
    EXPECT_EQ(ds.GetSampFreq(), 12.5);
    EXPECT_DEATH(
        {
            ds.SetSource(261, 40, 50);
            ds.GetSampFreq();
        },
        "m_reqSize!=-1");
}

TEST(DigitalSourcePlan, MaxSpanLimit) {
    DigitalSource ds;
    ds.SetSource(kIF, 80e6, kAdcRate);
    EXPECT_DOUBLE_EQ(ds.GetMaxSpanLimit(28e6), 22.4e6);          // d = 4
    EXPECT_DOUBLE_EQ(ds.GetMaxSpanLimit(kAdcRate / 5), 11.2e6);  // a whole d keeps the power above
    EXPECT_DOUBLE_EQ(ds.GetMaxSpanLimit(kAdcRate / 4.5), 22.4e6);  // a fractional d the one below
    EXPECT_EQ(ds.GetMaxSpanLimit(kAdcRate / 1.5), 80e6);
    EXPECT_EQ(ds.GetMaxSpanLimit(2 * kAdcRate), 80e6);
    ds.SetSource(1e9, 1e7, 2.5e7);
    const double rates[] = {2.5e7, 2.4e7, 1.25e7, 1.24e7, 6.25e6};
    const double limits[] = {1e7, 1e7, 1e7, 1e7, 5e6};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(ds.GetMaxSpanLimit(rates[i]), limits[i]) << rates[i];
}

TEST(DigitalSourcePlan, PreconditionsStopAtAssertions) {
    DigitalSource ds;
    EXPECT_DEATH(ds.SetParameters(0, 1e6), "m_origSpan != -1");
    EXPECT_DEATH(ds.SetSource(0, 0, 1e6), "origSpan>0 && origSampFreq>origSpan");
    EXPECT_DEATH(ds.SetSource(0, 2e6, 1e6), "origSpan>0 && origSampFreq>origSpan");
    ds.SetSource(0, 80e6, kAdcRate);
    EXPECT_DEATH(ds.GetRequiredOrigDataLen(1), "m_reqSize!=-1");
    EXPECT_DEATH(ds.SetParameters(0, -1e6), "baseB>1.0&&in>0.0");
    EXPECT_DEATH(ds.SetParameters(0, 0), "in>=0 && in<31");  // unboundedly many stages
    EXPECT_DEATH(ds.GetMaxSpanLimit(0), "sampleFreq>0");
    EXPECT_DEATH(ds.Decimate(-1), "nStage >=0");
}

// ---- stages -----------------------------------------------------------------------------------

TEST(DigitalSourceStages, Decimator2IsTheHalfBandConvolution) {
    Probe ds;
    const VecCplx32 x = RandomCplx(1000, 3);
    for (const auto& [taps, coefs] : {std::pair{27, DigitalSource::halfBandFilterCoefs},
                                      std::pair{51, DigitalSource::halfBandLastFilterCoefs}}) {
        // The full impulse response from the packed table: centre, odd offsets, zeros between.
        const Int32 half = (taps - 1) / 2;
        std::vector<double> h(static_cast<std::size_t>(taps), 0.0);
        h[static_cast<std::size_t>(half)] = coefs[0];
        for (Int32 j = 1; 2 * j - 1 <= half; ++j) {
            h[static_cast<std::size_t>(half + 2 * j - 1)] = h[static_cast<std::size_t>(half - 2 * j + 1)] = coefs[j];
        }
        for (Int32 n : {taps, taps + 1, taps + 2, 333, 1000}) {
            SCOPED_TRACE(testing::Message() << taps << " taps, " << n << " inputs");
            const VecCplx32 in = Slice(x, 0, n);
            VecCplx32 y;
            ds.Decimator2(y, in, taps, coefs);
            ASSERT_EQ(y.GetSize(), (n - taps + 2) / 2);
            std::vector<std::complex<double>> ref(static_cast<std::size_t>(y.GetSize()));
            for (Int32 k = 0; k < y.GetSize(); ++k) {
                for (Int32 t = 0; t < taps; ++t) ref[k] += h[t] * std::complex<double>(in[2 * k + t].re, in[2 * k + t].im);
            }
            EXPECT_LT(MaxDiff(y, ref), 1e-6);
            VecCplx32 same = in;  // in place
            ds.Decimator2(same, same, taps, coefs);
            EXPECT_TRUE(same == y);
        }
        // A quarter of the input rate sees exactly the centre tap: the symmetric pairs of
        // j^n cancel exactly.
        VecCplx32 quarter(400);
        const Cplx32 cycle[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (Int32 i = 0; i < 400; ++i) quarter[i] = cycle[i % 4];
        VecCplx32 y;
        ds.Decimator2(y, quarter, taps, coefs);
        for (Int32 k = 0; k < y.GetSize(); ++k) {
            const Cplx32 c = cycle[(half + 2 * k) % 4];
            ASSERT_EQ(y[k], Cplx32(0.5f * c.re, 0.5f * c.im)) << k;
        }
    }
}

// Streaming through the rounds of Apply gives the very samples of the whole-vector stages.
TEST(DigitalSourceStages, ApplyEqualsWholeVectorStages) {
    for (double span : {40e6, 25e6, 10e6, 1e6, 1e5}) {
        SCOPED_TRACE(testing::Message() << "span " << span);
        Probe ds;
        ds.SetSource(0, 2 * span, kAdcRate);  // no mixing: the complex form passes samples unchanged
        ds.SetParameters(0, span);
        // Many rounds of the stream for every plan.
        const Int32 n = static_cast<Int32>(std::max<Int64>(ds.GetRequiredOrigDataLen(300), 30000)) + 11;
        const VecCplx32 in = RandomCplx(n, 5);
        VecCplx32 out;
        ds.Apply(out, in, true, 0);
        ds.m_stageBuf = in;
        ds.Decimate(ds.m_nStages);
        EXPECT_EQ(out.GetSize(), OutLen(ds, n));
        EXPECT_TRUE(out == ds.m_stageBuf);
    }
}

// ---- records ----------------------------------------------------------------------------------

// One reset call over a whole input equals a reset block followed by continued blocks of
// uneven sizes; a copy taken between blocks continues identically.
TEST(DigitalSourceRecords, BlocksEqualOneCall) {
    for (double span : {40e6, 25e6, 20e6, 1e6, 1e5}) {
        SCOPED_TRACE(testing::Message() << "span " << span);
        DigitalSource ds;
        SetUpDevice(ds, span);
        const Int32 r1 = static_cast<Int32>(ds.GetRequiredOrigDataLen(1));
        const Int32 sizes[] = {r1, 2 * r1 + 7, r1 + 1, 3 * r1 + 4099, 9001 + r1};
        Int32 total = 0;
        for (Int32 s : sizes) total += s;
        const VecReal32 real = RandomReal(total, 7);
        const VecCplx32 cplx = RandomCplx(total, 8);

        VecCplx32 whole, wholeCplx;
        ds.Apply(whole, real, true, 0.3);
        ds.Apply(wholeCplx, cplx, true, 0.3);
        EXPECT_EQ(whole.GetSize(), OutLen(ds, total));

        // The mixer phase is carried in radians between calls, so the mixed samples may differ
        // by a rounding; the decimated samples (|x| <= 1) agree to a few single-precision steps.
        for (int form = 0; form < 2; ++form) {
            std::vector<Cplx32> joined;
            DigitalSource copy;
            Int32 at = 0;
            for (std::size_t b = 0; b < std::size(sizes); ++b) {
                VecCplx32 part;
                if (form == 0) ds.Apply(part, Slice(real, at, sizes[b]), b == 0, 0.3);
                else ds.Apply(part, Slice(cplx, at, sizes[b]), b == 0, 0.3);
                if (b == 2) copy = ds;
                if (b == 3) {
                    VecCplx32 fromCopy;
                    if (form == 0) copy.Apply(fromCopy, Slice(real, at, sizes[b]), false, 0);
                    else copy.Apply(fromCopy, Slice(cplx, at, sizes[b]), false, 0);
                    EXPECT_TRUE(fromCopy == part);
                }
                for (Int32 i = 0; i < part.GetSize(); ++i) joined.push_back(part[i]);
                at += sizes[b];
            }
            const VecCplx32& ref = form == 0 ? whole : wholeCplx;
            ASSERT_EQ(static_cast<Int32>(joined.size()), ref.GetSize());
            VecCplx32 j;
            j.Import(joined.data(), ref.GetSize());
            EXPECT_TRUE(j.IsEqual(ref, 2e-6f)) << "form " << form;
        }
    }
}

// Without mixing nothing is rounded differently between calls: blocks give identical samples.
TEST(DigitalSourceRecords, BlocksWithoutMixingAreExact) {
    DigitalSource ds;
    ds.SetSource(1e9, 1e7, 2.5e7);
    ds.SetParameters(1e9, 1e6);
    const Int32 total = 40000;
    const VecCplx32 in = RandomCplx(total, 9);
    VecCplx32 whole;
    ds.Apply(whole, in, true, 0);
    std::vector<Cplx32> joined;
    // Blocks of one decimation step (16) still give an output together with the kept samples.
    const Int32 cuts[] = {0, 700, 716, 740, 5000, 5017, 33333, total};
    for (std::size_t b = 0; b + 1 < std::size(cuts); ++b) {
        VecCplx32 part;
        ds.Apply(part, Slice(in, cuts[b], cuts[b + 1] - cuts[b]), b == 0, 0);
        for (Int32 i = 0; i < part.GetSize(); ++i) joined.push_back(part[i]);
    }
    ASSERT_EQ(static_cast<Int32>(joined.size()), whole.GetSize());
    for (Int32 i = 0; i < whole.GetSize(); ++i) ASSERT_EQ(joined[static_cast<std::size_t>(i)], whole[i]) << i;
}

// A real tone A cos(2 pi f0 n / fs + phi) leaves as A H exp(j (2 pi (f0 - IF) c_k / fs + phi)),
// c_k = pre-charge + D k the input sample that output k is centred on, H the (real, zero-phase)
// response of the cascade, which is 1 within 1e-4 in the band.
TEST(DigitalSourceRecords, RealToneAmplitudeAndPhase) {
    struct ToneCase {
        double span, offset, amplitude, phi;
        Int32 halfBandStages;  // the plan, from the table above
        bool narrowStage;
    };
    const ToneCase cases[] = {{40e6, 7e6, 0.8, 0.4, 0, true},    {40e6, -13e6, 1.5, -2.0, 0, true},
                              {25e6, 5e6, 1.0, 1.0, 1, false},   {20e6, -9e6, 0.25, 3.0, 1, true},
                              {1e6, 0.3e6, 1.0, -0.7, 5, true},  {1e5, -30e3, 2.0, 0.1, 9, false}};
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "span " << c.span << " offset " << c.offset);
        DigitalSource ds;
        SetUpDevice(ds, c.span);
        const Int32 m = 300;
        const Int32 n = static_cast<Int32>(ds.GetRequiredOrigDataLen(m));
        const double f0 = (kIF + c.offset) / kAdcRate;
        VecReal32 x(n);
        for (Int32 i = 0; i < n; ++i) x[i] = static_cast<float>(c.amplitude * std::cos(kTwoPi * std::fmod(f0 * i, 1.0) + c.phi));
        VecCplx32 out;
        ds.Apply(out, x, true, 0);
        ASSERT_EQ(out.GetSize(), m);

        const double D = static_cast<double>(Decimation(ds));
        const double nu = c.offset / kAdcRate;
        const double H = CascadeResponse(c.halfBandStages, c.narrowStage, nu);
        EXPECT_NEAR(H, 1.0, 1e-4);
        std::vector<std::complex<double>> expect(static_cast<std::size_t>(m));
        for (Int32 k = 0; k < m; ++k) {
            const double ck = ds.GetPreChargeTime() + D * k;
            expect[static_cast<std::size_t>(k)] = std::polar(c.amplitude * H, kTwoPi * std::fmod(nu * ck, 1.0) + c.phi);
        }
        // The image at -(f0 + IF) is rejected by >= 87 dB, the rest is single-precision rounding.
        EXPECT_LT(MaxDiff(out, expect), 6e-5 * c.amplitude);
    }
}

// Tones that the output rate folds into the kept band leave at least 85 dB below their level.
TEST(DigitalSourceRecords, AliasRejection) {
    struct AliasCase {
        double span;
        std::vector<double> tones;  // Hz, complex, at the 112 MS/s input
    };
    const AliasCase cases[] = {
        // 51-tap stage alone (56 MS/s, band +-20 MHz): 36 .. 56 MHz folds into the band.
        {40e6, {36e6, 38.5e6, 42e6, 47e6, 52e6, 55.9e6, -36e6, -44e6, -55e6}},
        // 2 half-band stages and the 51-tap stage (14 MS/s, band +-5 MHz).
        {10e6, {16e6, 19e6, 24e6, 31e6, 45e6, -17e6, -40e6, 54e6}},
    };
    for (const AliasCase& c : cases) {
        DigitalSource ds;
        ds.SetSource(0, 2 * c.span, kAdcRate);
        ds.SetParameters(0, c.span);
        const Int32 n = static_cast<Int32>(ds.GetRequiredOrigDataLen(2000));
        for (double tone : c.tones) {
            SCOPED_TRACE(testing::Message() << "span " << c.span << " tone " << tone);
            VecCplx32 x(n);
            for (Int32 i = 0; i < n; ++i) {
                const double a = kTwoPi * std::fmod(tone / kAdcRate * i, 1.0);
                x[i] = Cplx32(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
            }
            VecCplx32 out;
            ds.Apply(out, x, true, 0);
            EXPECT_LT(20 * std::log10(MaxAbs(out)), -85.0);
        }
        // And a tone in the band passes at full level.
        VecCplx32 x(n), out;
        for (Int32 i = 0; i < n; ++i) {
            const double a = kTwoPi * std::fmod(0.3 * c.span / kAdcRate * i, 1.0);
            x[i] = Cplx32(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
        }
        ds.Apply(out, x, true, 0);
        EXPECT_NEAR(MaxAbs(out), 1.0, 1e-4);
    }
}

// What the exported self tests of this class check, with their configurations.
TEST(DigitalSourceRecords, SelfTestScenarios) {
    const double w999 = -0.25132741228718347;  // 999 MHz in a 25 MS/s record centred on 1 GHz
    {
        // Five tones, of which only the one at 999 MHz (amplitude 0.5) is inside the 1 MHz span.
        DigitalSource ds;
        ds.SetSource(1e9, 1e7, 2.5e7);
        const Int32 n = ds.SetParameters(9.99e8, 1e6) + 10000;
        EXPECT_EQ(ds.GetSampFreq(), 1.5625e6);
        const double f[] = {9.95999e8, 9.95998e8, 1.00256e9, 1.00345e9};
        const double amp[] = {0.05, 0.0125, 1, 1};
        VecCplx32 in(n);
        for (Int32 i = 0; i < n; ++i) {
            Cplx32 s(static_cast<float>(0.5 * std::cos(w999 * i)), static_cast<float>(0.5 * std::sin(w999 * i)));
            for (int t = 0; t < 4; ++t) {
                const double w = kTwoPi * (f[t] - 1e9) / 2.5e7;
                s += Cplx32(static_cast<float>(amp[t] * std::cos(w * i)), static_cast<float>(amp[t] * std::sin(w * i)));
            }
            in[i] = s;
        }
        VecCplx32 out;
        ds.Apply(out, in, true, 0);
        ASSERT_EQ(out.GetSize(), OutLen(ds, n));
        VecCplx32 expect;
        expect.Set(Cplx32(0.5f, 0), out.GetSize());
        EXPECT_TRUE(out.IsEqual(expect, 1e-4f));
    }
    {
        // The 999 MHz tone in two blocks.
        DigitalSource ds;
        ds.SetSource(1e9, 1e7, 2.5e7);
        const Int32 n = ds.SetParameters(9.99e8, 1e6) + 10000;
        VecCplx32 in(n), a, b;
        for (Int32 i = 0; i < n; ++i) in[i] = Cplx32(static_cast<float>(std::cos(w999 * i)), static_cast<float>(std::sin(w999 * i)));
        ds.Apply(a, Slice(in, 0, n / 2), true, 0);
        ds.Apply(b, Slice(in, n / 2, n - n / 2), false, 0);
        ASSERT_EQ(a.GetSize() + b.GetSize(), OutLen(ds, n));
        for (const VecCplx32* v : {&a, &b}) {
            VecCplx32 one;
            one.Set(Cplx32(1, 0), v->GetSize());
            EXPECT_TRUE(v->IsEqual(one, 1e-4f));
        }
    }
    {
        // Real samples at 500 MS/s, a unit cosine at the 100 MHz source centre, in two blocks.
        DigitalSource ds;
        ds.SetSource(1e8, 4e8, 5e8);
        const Int32 n = ds.SetParameters(0, 1e7) + 10000;
        VecReal32 in(n);
        for (Int32 i = 0; i < n; ++i) in[i] = static_cast<float>(std::cos(-1.2566370614359172 * i));
        VecCplx32 a, b;
        ds.Apply(a, Slice(in, 0, n / 2), true, 0);
        ds.Apply(b, Slice(in, n / 2, n - n / 2), false, 0);
        ASSERT_EQ(a.GetSize() + b.GetSize(), OutLen(ds, n));
        for (const VecCplx32* v : {&a, &b}) {
            VecCplx32 one;
            one.Set(Cplx32(1, 0), v->GetSize());
            EXPECT_TRUE(v->IsEqual(one, 1e-4f));
        }
    }
    {
        // An impulse at the pre-charge time is the centre of output 0, which sees only the
        // centre taps (0.5 per stage); the cascade has no other response at multiples of D.
        DigitalSource ds;
        ds.SetSource(1e9, 1e7, 2.5e7);
        const Int32 l0 = ds.SetParameters(1e9, 1e6) + 10000;
        for (Int32 k = 0; k < 50; k += 7) {
            const Int32 n = l0 + k;
            VecCplx32 in(n), out;
            in[ds.GetPreChargeTime()] = Cplx32(1, 0);
            ds.Apply(out, in, true, 0);
            ASSERT_EQ(out.GetSize(), OutLen(ds, n));
            EXPECT_EQ(out[0], Cplx32(0.0625f, 0));
            for (Int32 i = 1; i < out.GetSize(); ++i) ASSERT_LT(std::hypot(out[i].re, out[i].im), 1e-7) << i;
        }
        // Four blocks of uneven size give the length of one call.
        for (Int32 k = 0; k < 50; ++k) {
            const Int32 n = l0 + k, c = n / 4;
            VecCplx32 in(n);
            for (Int32 i = 0; i < n; ++i) in[i] = Cplx32(static_cast<float>(double(i) / n), 0);
            Int64 got = 0;
            const Int32 from[] = {0, c, 2 * c, 3 * c, n};
            for (int b = 0; b < 4; ++b) {
                VecCplx32 out;
                ds.Apply(out, Slice(in, from[b], from[b + 1] - from[b]), b == 0, 0);
                got += out.GetSize();
            }
            ASSERT_EQ(got, OutLen(ds, n)) << k;
        }
    }
    {
        // Record lengths of the self test's narrow configurations.
        DigitalSource ds;
        ds.SetSource(1.5e9, 4.5e6, 5e7);
        for (double span : {4.5e6, 1e6}) {
            ds.SetParameters(1.5e9, span);
            VecCplx32 in(static_cast<Int32>(ds.GetRequiredOrigDataLen(293))), out;
            ds.Apply(out, in, true, 0);
            EXPECT_EQ(out.GetSize(), 293);
        }
    }
}

// ---- failures ---------------------------------------------------------------------------------

DSPLErrorCode ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DSPLException& e) {
        return e.GetErrorCode();
    }
    return DSPLErrorCode::NoError;
}

TEST(DigitalSourceFailures, TooShortInputs) {
    DigitalSource ds;
    SetUpDevice(ds, 25e6);  // R(1) = 27, a continued record keeps 25 or 26 samples
    VecCplx32 out;
    EXPECT_EQ(ErrorOf([&] { ds.Apply(out, VecReal32(26), true, 0); }), DSPLErrorCode::InvalidInputParameter);
    EXPECT_EQ(ErrorOf([&] { ds.Apply(out, VecCplx32(26), true, 0); }), DSPLErrorCode::InvalidInputParameter);
    EXPECT_EQ(ErrorOf([&] { ds.Apply(out, VecReal32(), true, 0); }), DSPLErrorCode::InvalidInputParameter);
    ds.Apply(out, VecReal32(27), true, 0);
    EXPECT_EQ(out.GetSize(), 1);

    // Continued: the complex form counts the 25 kept samples, the real form does not.
    ds.Apply(out, RandomCplx(27, 1), true, 0);
    ds.Apply(out, RandomCplx(2, 2), false, 0);
    EXPECT_EQ(out.GetSize(), 1);
    EXPECT_EQ(ErrorOf([&] { ds.Apply(out, VecReal32(2), false, 0); }), DSPLErrorCode::InvalidInputParameter);

    // The pass-through plan needs one sample.
    ds.SetParameters(0, 50e6);
    EXPECT_EQ(ErrorOf([&] { ds.Apply(out, VecCplx32(), true, 0); }), DSPLErrorCode::InvalidInputParameter);
    VecReal32 one(1);
    one[0] = 0.25f;
    ds.Apply(out, one, true, 0);
    ASSERT_EQ(out.GetSize(), 1);
    EXPECT_EQ(out[0], Cplx32(0.5f, 0));
}

TEST(DigitalSourceFailures, AbortRequestStopsApply) {
    DigitalSource ds;
    SetUpDevice(ds, 1e6);
    // Outside Apply the check fires at once.
    EXPECT_EQ(ErrorOf([&] { ds.CheckAbortRequest(); }), DSPLErrorCode::Abort);

    // The abort comes from another thread while Apply runs. On a loaded machine that thread
    // may not get a core before a record finishes, so a record that ends normally is retried.
    const VecReal32 in = RandomReal(4'000'000, 11);
    VecCplx32 out;
    DSPLErrorCode code = DSPLErrorCode::NoError;
    for (int attempt = 0; attempt < 20 && code == DSPLErrorCode::NoError; ++attempt) {
        std::atomic<bool> started{false}, done{false};
        std::thread aborter([&] {
            started = true;
            while (!done) ds.RequestAbort();
        });
        while (!started) std::this_thread::yield();
        code = ErrorOf([&] { ds.Apply(out, in, true, 0); });
        done = true;
        aborter.join();
    }
    EXPECT_EQ(code, DSPLErrorCode::Abort);

    // The next reset call runs normally.
    ds.Apply(out, Slice(in, 0, 100000), true, 0);
    EXPECT_EQ(out.GetSize(), OutLen(ds, 100000));
}

}  // namespace
