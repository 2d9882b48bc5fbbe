// RBW filter designer and software zero span against closed forms (the fitted shape laws, a
// textbook Kaiser window, two's-complement codes), a direct double-precision evaluation of the
// decimate-then-filter chain, known levels, and the refusals of caller input.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "gpmeas/RBWFilter.h"
#include "gpmeas/SWZeroSpan.h"
#include "support/SelfTest.h"

using namespace DSPL;

namespace {

// Runs a callable that must throw DSPLException with InvalidInputParameter. ADD_FAILURE and
// EXPECT_EQ are non-fatal, so one accepted argument does not hide the checks after it. An
// exception of another type is not caught here and fails the whole test.
template <typename F>
void ExpectInvalid(F&& f, const char* what) {
    try {
        f();
        ADD_FAILURE() << what << ": accepted";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::InvalidInputParameter) << what;
    }
}

}  // namespace

TEST(RBWFilter, ShapeLawsAndDecimationRule) {
    RBWFilter f(40.0f, 50.0f);
    // Ratios here are 2 x bandwidth / sample rate: 20 at a rate of 50 is 0.8, and 2 at a rate of
    // 25 is 0.16.
    EXPECT_NEAR(f.GetKaiserPara(0.1f), 12.69f, 0.01f);
    EXPECT_NEAR(f.GetKaiserPara(0.2f), 53.48f, 0.01f);
    EXPECT_NEAR(f.GetGaussPara(0.2f), 7.56f, 1e-5f);
    EXPECT_NEAR(f.GetGaussPara(0.6f), 22.68f, 1e-4f);  // the two pieces meet at h = 0.3
    EXPECT_NEAR(f.GetGaussPara(0.8f), 30.49f, 0.01f);
    EXPECT_NEAR(f.GetGaussParaZSO(1.0f), 40.3f, 0.01f);
    EXPECT_NEAR(f.GetKaiserParaZSO(0.08f), 7.77f, 0.01f);
    // Both laws accept the overlap around 0.2.
    EXPECT_NO_THROW(f.GetKaiserPara(0.200005f));
    EXPECT_NO_THROW(f.GetGaussPara(0.199995f));

    struct Case { Real32 bw; Real32 fs; Real32 full; Int64 d; Real32 rate; };
    // Columns are bandwidth, input rate, full rate, expected factor and expected output rate,
    // where the output rate is fs / d. For 0.2 at 150 the factor 64 gives 2.34375, of which 0.2 is
    // about 0.085.
    const Case cases[] = {
        {1.0f, 25.0f, 50.0f, 2, 12.5f},     // decimated rate
        {2.4f, 50.0f, 50.0f, 2, 25.0f},     // full rate
        {2.5f, 50.0f, 50.0f, 2, 25.0f},     // exactly 0.05 fs: strict at full rate
        {1.25f, 25.0f, 50.0f, 1, 25.0f},    // exactly 0.05 srcFreq: not strict when decimated
        {0.2f, 150.0f, 150.0f, 64, 2.34375f},
        {20.0f, 50.0f, 50.0f, 1, 50.0f},
    };
    for (const Case& c : cases) {
        // The full rate is fixed at construction, so each case needs its own filter; the same 25
        // input counts as decimated only because the full rate is 50.
        RBWFilter r(40.0f, c.full);
        Int64 d = 0;
        Real32 rate = 0.0f;
        r.GetDecimationFactor(d, rate, c.fs, c.bw);
        EXPECT_EQ(d, c.d) << c.bw << " at " << c.fs;
        // Exact comparison works because the factors are powers of two, so the divided rates are
        // exact in single precision.
        EXPECT_EQ(rate, c.rate) << c.bw << " at " << c.fs;
    }
    // The limit is 0.1 of a decimated rate (2.5 at 25) but 0.4 of the full rate (20 at 50).
    EXPECT_EQ(f.GetMaxRBW(25.0f), 2.5f);
    EXPECT_EQ(f.GetMaxRBW(50.0f), 20.0f);
    Real32 meas = 0.0f, rbw = 0.0f;
    // The first expected width, 40, is 0.8 x 50; the second, 10, is ten times the bandwidth of 1.
    // The bandwidth itself comes back unchanged in both cases.
    RBWFilter::GetMeasBW(meas, rbw, 20.0f, 50.0, 0.8f);
    EXPECT_FLOAT_EQ(meas, 40.0f);
    EXPECT_FLOAT_EQ(rbw, 20.0f);
    RBWFilter::GetMeasBW(meas, rbw, 1.0f, 50.0, 0.8f);
    EXPECT_FLOAT_EQ(meas, 10.0f);
    EXPECT_FLOAT_EQ(rbw, 1.0f);
}

TEST(RBWFilter, FloatingPointTapsAreUnitSumSymmetricWindows) {
    RBWFilter f(40.0f, 50.0f);
    VecReal32 taps;
    // Kaiser (decimated rate, ratio 0.16) against a textbook Kaiser window in double precision.
    f.Apply(taps, 25.0f, 2.0f, 40);
    // The parameter comes from the filter's own law, so this part checks only the window shape;
    // the law is checked against constants in the test above.
    const double beta = f.GetKaiserPara(0.16f);
    std::vector<double> ref(40);
    double sum = 0.0;
    for (int i = 0; i < 40; ++i) {
        // Maps taps 0 to 39 onto -1 to 1. Both ends are exact, so the square root never sees a
        // negative argument and the end taps evaluate to I0(0) = 1 before normalising.
        const double u = 2.0 * i / 39.0 - 1.0;
        ref[i] = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - u * u));
        sum += ref[i];
    }
    for (int i = 0; i < 40; ++i) EXPECT_NEAR(taps[i], ref[i] / sum, 2e-6) << i;
    // Every design: unit sum, symmetric; 128 taps hold the 40 in the middle.
    const Real32 designs[][2] = {{50.0f, 20.0f}, {50.0f, 5.0f}, {50.0f, 3.0f}, {25.0f, 2.0f}, {25.0f, 1.3f}};
    // The ratios are 0.8, 0.2, 0.12, 0.16 and 0.104, so both the full and the decimated rate are
    // covered, near the limits of their ranges.
    for (const auto& d : designs) {
        f.Apply(taps, d[0], d[1], 128);
        double s = 0.0;
        for (int i = 0; i < 128; ++i) {
            s += taps[i];
            EXPECT_EQ(taps[i], taps[127 - i]) << d[1] << " tap " << i;
            // The 40 designed taps sit centred in 128: (128 - 40) / 2 = 44 zeros on each side,
            // leaving indices 44 to 83.
            if (i < 44 || i >= 84) {
                EXPECT_EQ(taps[i], 0.0f) << i;
            }
        }
        EXPECT_NEAR(s, 1.0, 1e-6) << d[1];
    }
}

TEST(RBWFilter, FixedPointWordsAndProperties) {
    RBWFilter f(40.0f, 50.0f);
    // The starting values differ from the expected 1 and 0, so the check also shows that both
    // outputs are written.
    Real32 gain = 0.0f, delay = -1.0f;
    f.GetProperties(gain, delay);  // the pass-through filter before any design
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(delay, 0.0f);

    VecReal32 unit(2);
    unit[0] = 1.0f;
    unit[1] = -1.0f;
    VecUInt32 words;
    f.QuantCoef(words, unit, 18);
    // Full scale is 2^(bits - 1) - 1, so 1.0 becomes 131071 in 18 bits and 2147483647 in 32 bits.
    EXPECT_EQ(words[0], 131071u);
    EXPECT_EQ(words[1], 131073u);  // 2^18 - 131071
    f.QuantCoef(words, unit, 32);
    EXPECT_EQ(words[0], 2147483647u);
    // The default set is a pass-through: full scale in the first word and zero in the last, which
    // matches the delay of 0 reported before any design.
    f.GetDefaultCoef(words, 4, 18);
    EXPECT_EQ(words[0], 131071u);
    EXPECT_EQ(words[3], 0u);

    // The FPGA gain: a power of two, no tap above 1, and the words decode to taps/gain summing
    // to 1 within the quantisation.
    f.Apply(words, 50.0f, 20.0f, 40, 18);
    EXPECT_EQ(words[18], 11675u);
    f.GetProperties(gain, delay);
    EXPECT_EQ(gain, 2.0f);
    // A symmetric filter delays by (taps - 1) / 2 samples: 19.5 for 40 taps and 63.5 for 128, the
    // zero padding included.
    EXPECT_EQ(delay, 19.5f);
    double decoded = 0.0;
    // Codes from 131072 up are negative in 18 bits and count as 0 here. The sum is the gain, 2,
    // rather than 1, and the tolerance allows one code step per tap.
    for (int i = 0; i < 40; ++i) decoded += static_cast<double>(words[i] < 131072u ? words[i] : 0) / 131071.0;
    EXPECT_NEAR(decoded, 2.0, 40.0 / 131071.0);

    f.Apply(words, 25.0f, 2.0f, 128, 32);
    // The tolerance is needed because the taps are single precision: at this size neighbouring
    // floats are 128 codes apart.
    EXPECT_NEAR(static_cast<double>(words[62]), 1860990591.0, 2999.0);
    EXPECT_NEAR(static_cast<double>(words[63]), 2032217471.0, 2999.0);
    for (int i = 0; i < 44; ++i) EXPECT_EQ(words[i], 0u);
    f.GetProperties(gain, delay);
    // The largest word is about 0.946 of full scale at gain 8; doubling the gain would push that
    // tap to about 1.89, past the limit of 1.
    EXPECT_EQ(gain, 8.0f);
    EXPECT_EQ(delay, 63.5f);

    // The ZSO designs span ratios that Apply refuses: 25 at 50 is ratio 1.0, and 2 at 50 is 0.08.
    // Their gain stays 1.
    f.GetQuantizedCoefZSO(words, 50.0f, 25.0f, 40, 18);
    EXPECT_EQ(words[18], 1111u);
    f.GetQuantizedCoefZSO(words, 50.0f, 2.0f, 40, 18);
    EXPECT_EQ(words[18], 7444u);
    f.GetProperties(gain, delay);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(delay, 19.5f);
}

TEST(RBWFilter, RefusesArgumentsOutsideTheDesignRanges) {
    RBWFilter f(40.0f, 50.0f);
    VecReal32 taps;
    VecUInt32 words;
    ExpectInvalid([&] { f.Apply(taps, 50.0f, 21.0f, 40); }, "ratio above 0.8");
    ExpectInvalid([&] { f.Apply(taps, 50.0f, 2.0f, 40); }, "ratio below 0.1");
    ExpectInvalid([&] { f.Apply(taps, 25.0f, 3.0f, 40); }, "ratio above 0.2 at a decimated rate");
    ExpectInvalid([&] { f.Apply(taps, 50.0f, 20.0f, 39); }, "fewer than 40 taps");
    ExpectInvalid([&] { f.Apply(words, 50.0f, 20.0f, 64, 18); }, "64 fixed-point taps");
    ExpectInvalid([&] { f.Apply(words, 50.0f, 20.0f, 40, 33); }, "33 bits");
    ExpectInvalid([&] { f.GetQuantizedCoefZSO(words, 50.0f, 26.0f, 40, 18); }, "ZSO ratio above 1");
    ExpectInvalid([&] { f.GetDefaultCoef(taps, 1); }, "one default tap");
    // Every ordered comparison with NaN is false, so a check that only asks whether the ratio is
    // too low or too high would let it through.
    ExpectInvalid([&] { f.GetKaiserPara(NAN); }, "NaN ratio");
    Int64 d = 0;
    Real32 rate = 0.0f;
    ExpectInvalid([&] { f.GetDecimationFactor(d, rate, 25.0f, 3.0f); }, "RBW above 0.1 x a decimated rate");
    Real64 r64 = 0.0;
    ExpectInvalid([&] { RBWFilter::GetDecimationFactor(d, r64, 50.0, 0.0); }, "zero RBW (no power of two ends)");
    // A refused design leaves the last one's properties.
    f.Apply(words, 25.0f, 2.0f, 128, 32);
    ExpectInvalid([&] { f.Apply(words, 50.0f, 2.0f, 40, 18); }, "ratio below 0.1");
    Real32 gain = 0.0f, delay = 0.0f;
    f.GetProperties(gain, delay);
    EXPECT_EQ(gain, 8.0f);
    EXPECT_EQ(delay, 63.5f);
}

namespace {

// Direct double-precision evaluation of the chain: S stages of z[i] = sum_k h[k] x[2i + 64 - k]
// (fully overlapped, every second kept), then y[n] = sum_k t[k] x[n - k] with the first 39 dropped.
std::vector<double> ZeroSpanReference(const VecCplx32& in, Int32 stages, const VecReal32& rbwTaps) {
    std::vector<std::complex<double>> x(in.GetSize());
    for (Int32 i = 0; i < in.GetSize(); ++i) x[i] = {in[i].re, in[i].im};
    for (Int32 s = 0; s < stages; ++s) {
        std::vector<std::complex<double>> z;
        // Output i needs inputs 2i to 2i + 64, so 342 samples give 139. The bound is written as a
        // sum because x.size() - 64 would wrap around for a short unsigned size.
        for (std::size_t i = 0; 2 * i + 64 < x.size(); ++i) {
            std::complex<double> acc = 0.0;
            for (int k = 0; k < 65; ++k) acc += static_cast<double>(SWZeroSpan::m_decimationFilterCoef[k]) * x[2 * i + 64 - k];
            z.push_back(acc);
        }
        x = z;
    }
    std::vector<double> mag;
    // Starting at 39 keeps n - k from going below zero and drops the filter's charge: 139 samples
    // leave 100 points.
    for (std::size_t n = 39; n < x.size(); ++n) {
        std::complex<double> acc = 0.0;
        for (int k = 0; k < 40; ++k) acc += static_cast<double>(rbwTaps[k]) * x[n - k];
        mag.push_back(std::abs(acc));
    }
    return mag;
}

}  // namespace

TEST(SWZeroSpan, ChainEqualsDirectEvaluationAndKeepsLevels) {
    struct Case { Int64 used; Int32 stages; Int32 length; };
    // In each case used x 2^stages = 4, the total factor from 50 to 12.5. Lengths are worked
    // backwards from 139 = 100 + 39, each stage turning m into 2 x (m + 32): 139, 342, 748.
    const Case cases[] = {{4, 0, 139}, {2, 1, 2 * (139 + 32)}, {1, 2, 748}};
    RBWFilter designer(40.0f, 50.0f);
    VecReal32 rbwTaps;
    // The reference uses taps from RBWFilter itself, so this test checks the chain, while the
    // design is checked in the tests above.
    designer.Apply(rbwTaps, 12.5f, 1.0f, 40);
    for (const Case& c : cases) {
        SWZeroSpan zs(40.0, 50.0);
        Int64 len = 0;
        Real64 rate = 0.0;
        ASSERT_EQ(zs.Init(len, rate, 1.0, c.used, 50.0), DSPLErrorCode::NoError);
        EXPECT_EQ(rate, 12.5);
        const Int32 n = zs.GetRequiredInputLength(100);
        EXPECT_EQ(n, c.length) << c.stages;
        // A noisy block: magnitudes against the direct evaluation.
        VecCplx32 noisy(n);
        for (Int32 i = 0; i < n; ++i)
            noisy[i] = Cplx32(std::sin(0.37f * i) + 0.2f * std::cos(2.1f * i), std::cos(0.11f * i));
        VecReal32 lin;
        // PowerUnit_Linear yields a magnitude here, not a power; the reference returns std::abs
        // without squaring.
        zs.ApplyRBW(lin, noisy, PowerUnit_Linear);
        const std::vector<double> ref = ZeroSpanReference(noisy, c.stages, rbwTaps);
        ASSERT_EQ(lin.GetSize(), 100);
        ASSERT_EQ(ref.size(), 100u);
        for (Int32 i = 0; i < 100; ++i) ASSERT_NEAR(lin[i], ref[i], 2e-6) << c.stages << " point " << i;
        // A constant phasor of amplitude A reads 20 log10 A + 10 dBm (peak volts into 50 ohm).
        const Real32 a = 0.3f;
        VecCplx32 dc(n);
        // The components 0.6 and 0.8 make the magnitude exactly a, so 0.3 should read about -0.46
        // dBm. This also requires unit gain at zero frequency through every stage.
        dc.Set(Cplx32(a * 0.6f, -a * 0.8f), n);
        VecReal32 dbm;
        zs.ApplyRBW(dbm, dc, PowerUnit_dBm);
        for (Int32 i = 0; i < 100; ++i) ASSERT_NEAR(dbm[i], 20.0 * std::log10(a) + 10.0, 1e-4) << c.stages;
    }
}

TEST(SWZeroSpan, InitRefusalsKeepTheSetting) {
    SWZeroSpan zs(40.0, 50.0);
    VecReal32 out;
    VecCplx32 block(1000);
    // Errors arrive in two ways: ApplyRBW and GetRequiredInputLength throw, while Init returns an
    // error code.
    ExpectInvalid([&] { zs.ApplyRBW(out, block, PowerUnit_dBm); }, "ApplyRBW before Init");
    Int64 len = 0;
    Real64 rate = 0.0;
    ASSERT_EQ(zs.Init(len, rate, 1.0, 1, 50.0), DSPLErrorCode::NoError);
    // The reported length is the charge in input samples: 348 samples reduce to 142, then to the
    // 39 the filter discards. Adding 4 x 100 gives the 748 needed for 100 points.
    EXPECT_EQ(len, 348);
    const Int64 bad[] = {0, -4, 8, 3};  // below 1, above D = 4, leaves 4 / 3
    for (Int64 used : bad) {
        // The sentinel shows that a refused Init leaves its output alone; the 748 below shows that
        // the earlier setting is still in force.
        len = -1;
        EXPECT_EQ(zs.Init(len, rate, 1.0, used, 50.0), DSPLErrorCode::InvalidInputParameter) << used;
        EXPECT_EQ(len, -1);
        EXPECT_EQ(zs.GetRequiredInputLength(100), 748) << used;
    }
    EXPECT_EQ(zs.Init(len, rate, 0.2, 3, 50.0), DSPLErrorCode::InvalidInputParameter);  // 16 / 3
    EXPECT_EQ(zs.Init(len, rate, 25.0, 1, 50.0), DSPLErrorCode::InvalidInputParameter);  // no design above 0.4 fs
    EXPECT_EQ(zs.GetRequiredInputLength(100), 748);
    // Stages, then none: the block length is n + 39 again.
    ASSERT_EQ(zs.Init(len, rate, 1.0, 4, 50.0), DSPLErrorCode::NoError);
    EXPECT_EQ(zs.GetRequiredInputLength(100), 139);
    // Exactly the 39 samples of the charge, which would leave no point to return.
    VecCplx32 shortBlock(39);
    ExpectInvalid([&] { zs.ApplyRBW(out, shortBlock, PowerUnit_dBm); }, "block shorter than the charge");
    VecCplx32 onePoint(zs.GetRequiredInputLength(1));
    ExpectInvalid([&] { zs.ApplyRBW(out, onePoint, PowerUnit_dBm); }, "one point (40 samples at the filter)");
    ExpectInvalid([&] { zs.GetRequiredInputLength(-1); }, "negative point count");
    // The default object discards the charge like the two-argument one.
    SWZeroSpan def;
    ASSERT_EQ(def.Init(len, rate, 1.0, 4, 50.0), DSPLErrorCode::NoError);
    VecCplx32 b(139);
    def.ApplyRBW(out, b, PowerUnit_Linear);
    EXPECT_EQ(out.GetSize(), 100);
}

using RBWZeroSpanSelfTest = oxv_test::SelfTestDir;

TEST_F(RBWZeroSpanSelfTest, RunsWithDocumentedCaseCounts) {
    // The second argument pins the number of cases, so adding or removing a case in one of these
    // self tests means updating it here.
    OXV_EXPECT_SELF_TEST_CASES(DSPL::RBWFilter::UnitTestGLQZeroSpan, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::RBWFilter::UnitTestZeroSpanOut, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::RBWFilter::UnitTest, 8);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::SWZeroSpan::UnitTest, 6);
}
