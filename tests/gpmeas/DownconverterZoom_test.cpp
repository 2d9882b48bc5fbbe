// Digital IQ down-converter and digital zoom against independent computations: a direct
// double-precision evaluation of the converter's formula (also the self test's gold file),
// block-versus-whole processing, tone level and frequency after conversion, the zoom's worked
// design and tone levels, and the refusals of caller input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/VectorUtils.h"
#include "gpmeas/source/DigitalIQDownconverter.h"
#include "gpmeas/source/IQDownconverterKernels.h"
#include "gpmeas/analysis/DigitalZoom.h"
#include "support/RandomSignals.h"
#include "support/SelfTest.h"

using namespace DSPL;

namespace {

constexpr double kPi = 3.141592653589793;

// Only DSPLException is caught, so an exception of another type escapes and fails the whole test.
// The checks here are non-fatal, which lets a loop over several bad inputs report each of them;
// what names the case in the output.
template <typename F>
void ExpectInvalid(F&& f, const char* what) {
    try {
        f();
        ADD_FAILURE() << what << ": accepted";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::InvalidInputParameter) << what;
    }
}

// The 0.33 cycles/sample cosine lies 0.01 above the centre used by the tests, 2e9 / 6.25e9 = 0.32,
// so it lands in the pass band. The 0.05 one lies 0.27 away and has to be filtered out at D = 4.
// The same seed gives the same samples, so a block can be rebuilt for a comparison.
VecReal32 TestInput(Int32 n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    VecReal32 x(n);
    for (Int32 i = 0; i < n; ++i)
        x[i] = static_cast<Real32>(0.25 * std::cos(2 * kPi * 0.33 * i + 0.4) + 0.1 * std::sin(2 * kPi * 0.05 * i) +
                                   noise(gen));
    return x;
}

// The converter's formula evaluated directly in double precision: taps sinc(pi m / D) times a
// Kaiser window (beta 6, Bessel function of the standard library) summing to 2, sample k
// mixed by exp(j w (k + (L - 1) / 2 + offset)), output m = sum_j h[j] mixed[m D + j].
std::vector<std::complex<double>> Reference(const VecReal32& x, double centre, double rate, long long d,
                                            long long offset = 0) {
    // L is odd, so the middle tap h falls on a whole sample: d = 4 gives L = 81 and h = 40, the
    // delay the design test expects from the converter.
    const long long L = 20 * d + 1, h = (L - 1) / 2;
    std::vector<double> taps(L);
    double sum = 0.0;
    for (long long k = 0; k < L; ++k) {
        const double t = kPi * static_cast<double>(k - h) / static_cast<double>(d);
        // The middle tap would be 0 / 0, hence the separate value 1.
        const double s = t == 0.0 ? 1.0 : std::sin(t) / t;
        // u runs from -1 at the first tap to 1 at the last. The max below keeps rounding from
        // putting a negative number under the square root at the ends.
        const double u = 2.0 * static_cast<double>(k) / static_cast<double>(L - 1) - 1.0;
        taps[k] = s * std::cyl_bessel_i(0.0, 6.0 * std::sqrt(std::max(0.0, 1.0 - u * u))) / std::cyl_bessel_i(0.0, 6.0);
        sum += taps[k];
    }
    // A real cosine of amplitude a is two complex tones of a / 2, and the filter keeps one of
    // them. Taps summing to 2 bring that one back to amplitude a.
    for (double& t : taps) t *= 2.0 / sum;
    // The product n * ratio reaches about 1.3e9 cycles in the long-stream test, where a double has
    // few digits left for the fraction. Where long double is wider, it keeps them.
    const long double ratio = static_cast<long double>(centre) / static_cast<long double>(rate);
    std::vector<std::complex<double>> mixed(x.GetSize());
    for (Int32 k = 0; k < x.GetSize(); ++k) {
        const long double n = static_cast<long double>(k + h + offset);
        // Whole cycles don't change the phase, so they are removed before the cast to double,
        // while the fraction still has its digits. The minus sign moves the centre frequency down
        // to 0 Hz.
        const double cycles = static_cast<double>(-std::fmod(n * ratio, 1.0L));
        mixed[k] = static_cast<double>(x[k]) * std::polar(1.0, 2 * kPi * cycles);
    }
    std::vector<std::complex<double>> out;
    // An output exists only where all L taps lie on input samples. With 1000 samples and d = 4, m
    // runs from 0 to (1000 - 81) / 4 = 229, which is 230 outputs; an input shorter than L gives an
    // empty result.
    for (long long m = 0; m * d + L <= x.GetSize(); ++m) {
        std::complex<double> acc = 0.0;
        // The taps are applied without reversing them; they are symmetric about h, so this equals
        // a convolution.
        for (long long j = 0; j < L; ++j) acc += taps[j] * mixed[m * d + j];
        out.push_back(acc);
    }
    return out;
}

void ExpectMatches(const VecCplx32& got, const std::vector<std::complex<double>>& ref, double tol) {
    // The sizes are compared first because the loop indexes ref by the size of got. A fatal
    // failure leaves this helper but not the calling test.
    ASSERT_EQ(static_cast<std::size_t>(got.GetSize()), ref.size());
    for (Int32 i = 0; i < got.GetSize(); ++i) {
        ASSERT_NEAR(got[i].re, ref[i].real(), tol) << i;
        ASSERT_NEAR(got[i].im, ref[i].imag(), tol) << i;
    }
}

struct Design {
    Real64 rate = 0, delay = 0;
    Int32 inputs = 0;
};

// Returns what SetParameters reports for a request: output rate, input samples to supply, and
// delay in input samples. With query true the numbers are computed but no design is stored, so a
// following Apply still has nothing to work with.
Design Configure(DigitalIQDownconverter& c, double centre, double rate, double span, Int32 outputs, bool query) {
    Design d;
    c.SetParameters(d.rate, d.inputs, d.delay, centre, rate, span, outputs, query);
    return d;
}

}  // namespace

TEST(DigitalIQDownconverter, InnerProductKernelMatchesPlainAndDoubleOnUnalignedData) {
    // The longest case reads 2 * 1281 = 2562 floats starting at skew 3, so up to 2565; the 8 extra
    // floats cover that.
    const std::vector<float> taps = oxv_test::RandomRealValues<float>(2 * 1281 + 8, 21);
    const std::vector<float> line = oxv_test::RandomRealValues<float>(2 * 1281 + 8, 22);
    // Lengths 7, 8 and 9 exercise a remainder just below and above 8 pairs, while 81 and 1281 are
    // the filter lengths 20 D + 1 for D = 4 and D = 64.
    for (Int32 L : {1, 7, 8, 9, 81, 1281}) {
        for (Int32 skew : {0, 1, 3}) {  // float offsets: 4-byte aligned only
            const float* c = taps.data() + skew;
            const float* x = line.data() + skew;
            double re = 0.0, im = 0.0;
            for (Int32 k = 0; k < L; ++k) {
                // The kernel forms two separate real sums, one over the even floats and one over
                // the odd floats. It is not a complex product, and its length argument counts
                // floats, hence 2 * L.
                re += static_cast<double>(c[2 * k]) * x[2 * k];
                im += static_cast<double>(c[2 * k + 1]) * x[2 * k + 1];
            }
            Real32 r1 = 0, i1 = 0, r2 = 0, i2 = 0;
            iqdc::Dot(c, x, 2 * L, r1, i1);
            iqdc::plain::Dot(c, x, 2 * L, r2, i2);
            // The allowance grows with the square root of L, as accumulated rounding roughly does:
            // 4e-6 for one pair, 3.6e-5 for 81.
            const double tol = 1e-6 * std::sqrt(static_cast<double>(L)) * 4;
            EXPECT_NEAR(r1, re, tol) << iqdc::KernelName() << " L " << L << " skew " << skew;
            EXPECT_NEAR(i1, im, tol) << iqdc::KernelName() << " L " << L << " skew " << skew;
            EXPECT_NEAR(r2, re, tol) << "plain L " << L;
            EXPECT_NEAR(i2, im, tol) << "plain L " << L;
        }
    }
}

TEST(DigitalIQDownconverter, DesignRulesAndRefusals) {
    DigitalIQDownconverter c;
    const Real64 minSpan = c.GetMinRequiredSpan(6.25e9);
    // The limit equals 6.25e9 / 2^23. At that span D is 2^22, whose output rate of 1490.1 is at
    // least span / 0.8 = 931.3; 2^23 would give just 745.06.
    EXPECT_NEAR(minSpan, 745.06, 0.01);
    const Design q = Configure(c, 2e9, 6.25e9, minSpan, 49980, true);  // D = 2^22
    EXPECT_EQ(q.rate, 6.25e9 / 4194304.0);
    EXPECT_EQ(q.inputs, 2147483647);  // 2^22 x 50,000 saturates
    EXPECT_EQ(q.delay, 10.0 * 4194304.0);
    VecCplx32 out;
    EXPECT_EQ(c.Apply(out, TestInput(100, 1)), 10002);  // the query designed nothing

    const Design d = Configure(c, 2e9, 6.25e9, 1e9, 49980, false);
    EXPECT_EQ(d.rate, 1.5625e9);
    // The input count is D * (outputs + 20), the 20 covering the filter's length: 4 * (49980 + 20)
    // = 200000. D is 4 because 1e9 / 0.8 = 1.25e9 still fits under 1.5625e9, while D = 8 would
    // leave 0.78125e9.
    EXPECT_EQ(d.inputs, 200000);
    EXPECT_EQ(d.delay, 40.0);
    EXPECT_EQ(c.GetDecimation(), 4);
    EXPECT_EQ(c.GetFilterLength(), 81);

    struct Bad { double centre, rate, span; Int32 outputs; const char* what; };
    const Bad bad[] = {
        {2e9, 6.25e9, 0.81 * 6.25e9, 10, "span above 0.8 x rate"},
        {2e9, 6.25e9, 6.25e9, 10, "span equal to the rate"},
        {2e9, 6.25e9, 590.0, 10, "filter above 2^27 - 1 taps (D = 2^23)"},
        {0.0, 6.25e9, 1e9, 10, "zero centre"},
        {2e9, NAN, 1e9, 10, "NaN rate"},
        {2e9, INFINITY, 1e9, 10, "infinite rate"},
        {2e9, 6.25e9, 1e9, -1, "negative output count"},
    };
    for (const Bad& b : bad) {
        // A bad request has to be refused by a query as well as by a real design, so each row runs
        // both ways. For the 590 Hz row D = 2^23 would need 20 * 2^23 + 1 = 167772161 taps, above
        // the limit of 134217727.
        for (bool query : {true, false}) ExpectInvalid([&] { Configure(c, b.centre, b.rate, b.span, b.outputs, query); }, b.what);
    }
    EXPECT_EQ(c.GetFilterLength(), 81);  // the refusals kept the design
    // A stored design whose input count exceeds 32 bits: saturated, also when asked again.
    DigitalIQDownconverter big;
    // D is 16384 here, so the count would be 16384 * 200020 = 3277127680, more than an Int32
    // holds. The second round repeats identical parameters and must report the same clipped value,
    // not a wrapped one.
    for (int round = 0; round < 2; ++round) {
        const Design b = Configure(big, 2e9, 6.25e9, 0.8 * 6.25e9 / 16384, 200000, false);
        EXPECT_EQ(b.inputs, 2147483647) << round;
        EXPECT_EQ(b.delay, 163840.0);
    }
    ExpectInvalid([&] { c.GetMinRequiredSpan(0.0); }, "zero rate");
}

TEST(DigitalIQDownconverter, OutputEqualsDirectEvaluationForAnySplit) {
    for (long long dec : {4LL, 64LL}) {
        // A span of exactly 0.8 * rate / dec is the widest that decimation dec can carry, so the
        // design must pick dec itself.
        const double rate = 6.25e9, centre = 2e9, span = 0.8 * rate / static_cast<double>(dec);
        DigitalIQDownconverter c;
        Configure(c, centre, rate, span, 100, false);
        ASSERT_EQ(c.GetDecimation(), dec);
        // One full filter, 57 more steps and 3 spare samples: for dec = 4 that is 312 samples and
        // 58 outputs, with the spare ones too few for another output.
        const Int32 n = static_cast<Int32>(20 * dec + 1 + 57 * dec + 3);
        const VecReal32 x = TestInput(n, 5);
        VecCplx32 whole;
        ASSERT_EQ(c.Apply(whole, x), 0);
        ExpectMatches(whole, Reference(x, centre, rate, dec), 2e-6);

        // Blocks of varying sizes (some shorter than D, which may yield nothing) give the same.
        const Int32 sizes[] = {static_cast<Int32>(20 * dec + 1), 1, 3, 2, static_cast<Int32>(dec), 7, 400, 1, 999};
        // Without the flush the first block would continue the stream of the whole-block run, with
        // its history and phase. The first size equals L because a shorter block right after a
        // flush is refused.
        c.Flush();
        VecCplx32 joined, part;
        Int32 pos = 0;
        for (Int32 k = 0; pos < n; ++k) {
            // The sizes repeat in turn and the last block is cut to what remains, so the blocks
            // cover x exactly once and in order.
            const Int32 len = std::min(sizes[k % 9], n - pos);
            VecReal32 block;
            VecUtils::Copy(block, x, pos, len);
            ASSERT_EQ(c.Apply(part, block), 0);
            VecUtils::Append(joined, part);
            pos += len;
        }
        ASSERT_EQ(joined.GetSize(), whole.GetSize());
        EXPECT_TRUE(joined.IsEqual(whole, 1e-6f)) << dec;
    }
}

TEST(DigitalIQDownconverter, RealToneBecomesComplexToneOfTheSameAmplitude) {
    DigitalIQDownconverter c;
    const Design d = Configure(c, 2e9, 6.25e9, 1e9, 0, false);
    // The tone sits 156.25 MHz above the centre, well inside the 1 GHz span, at a tenth of the
    // output rate.
    const double a = 0.7, f = 2e9 + 0.1 * d.rate;
    VecReal32 x(4000);
    for (Int32 i = 0; i < 4000; ++i) x[i] = static_cast<Real32>(a * std::cos(2 * kPi * f / 6.25e9 * i + 0.3));
    VecCplx32 out;
    ASSERT_EQ(c.Apply(out, x), 0);
    ASSERT_GT(out.GetSize(), 900);
    for (Int32 i = 0; i < out.GetSize(); ++i) {
        // The first output is checked too: outputs start once the filter is full, so there is no
        // settling ramp to skip.
        ASSERT_NEAR(20.0 * std::log10(Abs(out[i]) / a), 0.0, 0.01) << i;
        if (i > 0) {  // + 0.1 cycle per output sample
            const std::complex<double> z1(out[i].re, out[i].im), z0(out[i - 1].re, out[i - 1].im);
            // Multiplying by the conjugate of the previous sample gives the phase step directly,
            // about 0.628 rad, so no phase unwrapping is needed.
            ASSERT_NEAR(std::arg(z1 * std::conj(z0)), 2 * kPi * 0.1, 1e-3) << i;
        }
    }
}

TEST(DigitalIQDownconverter, StreamStateAndRefusedBlocks) {
    DigitalIQDownconverter c;
    VecCplx32 out;
    EXPECT_EQ(c.Apply(out, TestInput(100, 2)), 10002);  // no design
    Configure(c, 2e9, 6.25e9, 1e9, 10, false);
    const VecReal32 x = TestInput(1000, 3);
    VecCplx32 whole;
    ASSERT_EQ(c.Apply(whole, x), 0);
    EXPECT_EQ(whole.GetSize(), 230);

    c.Flush();
    VecReal32 head, tail;
    // One sample short of the 81 taps, the largest block that must be refused. The empty block
    // after it is accepted even in this state.
    VecUtils::Copy(head, x, 0, 80);
    EXPECT_EQ(c.Apply(out, head), 10002);  // shorter than L after a flush
    EXPECT_EQ(c.Apply(out, VecReal32()), 0);  // an empty block gives nothing
    EXPECT_EQ(out.GetSize(), 0);
    VecUtils::Copy(head, x, 0, 500);
    VecUtils::Copy(tail, x, 500, 500);
    VecCplx32 a, b, joined;
    // This gives 105 outputs and uses up 420 samples; the 80 left over join the 500 of the tail to
    // give 125 more, 230 in total as for the whole block.
    ASSERT_EQ(c.Apply(a, head), 0);  // the refused block changed nothing
    // The same parameters again keep the stream going; a change restarts it.
    Configure(c, 2e9, 6.25e9, 1e9, 10, false);
    ASSERT_EQ(c.Apply(b, tail), 0);
    VecUtils::Concat(joined, a, b);
    EXPECT_TRUE(joined.IsEqual(whole, 1e-6f));
    // Just the output count differs, yet this counts as a change. The old stream had 80 samples
    // left, so 10 more would have reached the 81 taps had the history survived; the refusal shows
    // that it was dropped.
    Configure(c, 2e9, 6.25e9, 1e9, 11, false);
    EXPECT_EQ(c.Apply(out, VecReal32(10)), 10002);  // the redesign flushed: 10 samples cannot fill it
}

TEST(DigitalIQDownconverter, StreamContinuesExactlyPastTwoToThe31Samples) {
    DigitalIQDownconverter c;
    Configure(c, 2e9, 6.25e9, 1e9, 10, false);
    const long long offset = (1LL << 31) - 500;  // the stream crosses 2^31 inside the block
    // Moves the sample counters without feeding samples, so the filter still starts empty and the
    // outputs line up with a Reference of this block alone. Sample 500 of the block has stream
    // index 2^31, where a 32-bit counter would wrap.
    c.AdvanceStreamCountersForTest(offset);
    const VecReal32 x = TestInput(1200, 9);
    VecCplx32 out;
    ASSERT_EQ(c.Apply(out, x), 0);
    ExpectMatches(out, Reference(x, 2e9, 6.25e9, 4, offset), 2e-6);
    // A rate that is not a simple fraction of the centre: the phase still follows exactly.
    Configure(c, 1.234567e9, 6.25e9, 1e9, 10, false);
    // The changed centre restarted the stream, so the counters advance from zero again, to
    // 6442449444. With 2e9 the phase repeated every 25 samples (0.32 = 8 / 25) and could hide a
    // slip; this centre has no such short period.
    c.AdvanceStreamCountersForTest(offset * 3);
    ASSERT_EQ(c.Apply(out, x), 0);
    ExpectMatches(out, Reference(x, 1.234567e9, 6.25e9, 4, offset * 3), 2e-6);
}

namespace {

// The self test's data files where its relative paths lead from the working directory
// <root>/run/here: the input (index, sample) and the gold output (index, re, im) of the direct
// evaluation.
void WriteConverterData(const std::filesystem::path& root) {
    // The data goes below root/run, two levels above the working directory run/a/b that the test
    // enters. Both paths have to change together.
    const auto dir = root / "run" / "GPMeasDSP" / "source" / "testdata";
    std::filesystem::create_directories(dir);
    const VecReal32 x = TestInput(1000, 11);
    FILE* f = std::fopen((dir / "VData.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Nine significant digits bring a 32-bit float back exactly, so the self test reads the same
    // samples the gold output was computed from.
    for (Int32 i = 0; i < x.GetSize(); ++i) std::fprintf(f, "%d %.9g\n", i, x[i]);
    std::fclose(f);
    const auto gold = Reference(x, 2e9, 6.25e9, 4);
    f = std::fopen((dir / "VDataIQCvtGold.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (std::size_t i = 0; i < gold.size(); ++i) std::fprintf(f, "%zu %.12g %.12g\n", i, gold[i].real(), gold[i].imag());
    std::fclose(f);
}

}  // namespace

TEST(DigitalIQDownconverterSelfTest, RunsOnGeneratedDataAndFailsWithoutIt) {
    oxv_test::TempDir root;
    const auto cwd = root.path() / "run" / "a" / "b";
    std::filesystem::create_directories(cwd);
    oxv_test::ScopedWorkingDir inside(cwd);
    // This run has to come before the data is written: it shows that missing files raise an error
    // instead of passing with nothing checked.
    try {
        UnitTestRecorder r;
        DigitalIQDownconverter::UnitTest(r);
        ADD_FAILURE() << "ran without its data files";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::ErrorOpeningFile);
    }
    WriteConverterData(root.path());
    OXV_EXPECT_SELF_TEST_CASES(DSPL::DigitalIQDownconverter::UnitTest, 7);
}

// ---- digital zoom ------------------------------------------------------------------------------

namespace {

VecCplx32 ZoomBlock(Int32 n, std::initializer_list<std::pair<double, double>> tones) {
    VecCplx32 b(n);
    for (Int32 i = 0; i < n; ++i) {
        std::complex<double> s = 0.0;
        for (const auto& t : tones) s += t.second * std::polar(1.0, 2 * kPi * (t.first - 1e9) / 2.5e7 * i);
        b[i] = Cplx32(static_cast<Real32>(s.real()), static_cast<Real32>(s.imag()));
    }
    return b;
}

}  // namespace

TEST(DigitalZoom, WorkedDesignAndToneLevels) {
    DigitalZoom z(1e9, 1e7, 2.5e7);
    const Int32 n = z.SetParameters(1.003e9, 1e6, 1000, WinBlackmanHarris, 0);
    EXPECT_EQ(n, 48086);
    EXPECT_EQ(z.GetNumStages(), 3);
    EXPECT_TRUE(z.GetUseLastStage());
    // Three halvings take 2.5e7 to 3.125e6 and the last stage halves once more. The 1001 output
    // points are span / RBW + 1, both ends included.
    EXPECT_EQ(z.GetDecimatedSampleRate(), 1.5625e6);
    EXPECT_EQ(z.GetCztInLen(), 2969);
    EXPECT_EQ(z.GetCztOutLen(), 1001);
    const VecCplx32 block = ZoomBlock(n, {{999e6, 0.5}, {1002.56e6, 1.0}, {1003.45e6, 1.0}, {1002.9e6, 0.01}});
    VecReal32 spec;
    Real64 bin = 0.0;
    z.Apply(spec, bin, block);
    ASSERT_EQ(spec.GetSize(), 1001);
    EXPECT_EQ(bin, 1000.0);
    // Bin m at 1.0025e9 + 1000 m: the tones at bins 950, 60 and 400, the 999 MHz one outside.
    EXPECT_NEAR(spec[950], 0.0, 0.1);
    EXPECT_NEAR(spec[60], 0.0, 0.1);
    // Levels are in dB relative to amplitude 1, so the 0.01 tone reads 20 log10(0.01) = -40.
    EXPECT_NEAR(spec[400], -40.0, 0.1);
    EXPECT_LT(spec[700], -80.0);  // far from every tone: window side lobes and filter leakage only

    // A new centre alone: same size, no new design, the tones move by 100 bins.
    const Int32 designs = z.GetDesignCount();
    // The band now starts at 1.0026e9, so 1003.45 MHz falls on bin 850 and 1002.9 MHz on bin 300.
    // The tone at 1002.56 MHz is now below the first bin.
    EXPECT_EQ(z.SetParameters(1.0031e9, 1e6, 1000, WinBlackmanHarris, 0), n);
    EXPECT_EQ(z.GetDesignCount(), designs);
    z.Apply(spec, bin, block);
    EXPECT_NEAR(spec[850], 0.0, 0.1);
    EXPECT_NEAR(spec[300], -40.0, 0.1);

    // The band edge: 1e-6 of slack is accepted, more is refused with -1 and the design kept.
    EXPECT_GT(z.SetParameters(1.0045e9 + 1e-6, 1e6, 1000, WinBlackmanHarris, 0), 0);
    EXPECT_EQ(z.SetParameters(1.0045e9 + 1e-5, 1e6, 1000, WinBlackmanHarris, 0), -1);
    EXPECT_EQ(z.SetParameters(1.0045e9 + 1e-6, 2e6, 1000, WinBlackmanHarris, 0), -1);
    EXPECT_EQ(z.GetCztInLen(), 2969);
    z.Apply(spec, bin, block);  // still the accepted design
    EXPECT_EQ(spec.GetSize(), 1001);
}

TEST(DigitalZoom, StageCountsAndRefusals) {
    DigitalZoom z;
    ExpectInvalid([&] { z.SetParameters(1e9, 1e6, 1000, WinHann, 0); }, "no source");
    z.SetSource(1e9, 1e7, 2.5e7);
    z.SetParameters(1e9, 1e7, 1e4, WinHann, 0);  // the whole source span: no last stage
    EXPECT_FALSE(z.GetUseLastStage());
    EXPECT_EQ(z.GetNumStages(), 0);
    z.SetParameters(1e9, 3e6, 1e3, WinHann, 0);  // x = 4.17: 2 stages, 3e6 / 6.25e6 > 0.4
    EXPECT_EQ(z.GetNumStages(), 2);
    EXPECT_FALSE(z.GetUseLastStage());
    const Int32 n = z.SetParameters(1e9, 3e6, 1e3, WinHann, 0);
    const VecCplx32 block = ZoomBlock(n, {{1.0005e9, 0.5}});
    VecReal32 spec;
    Real64 bin = 0.0;
    z.Apply(spec, bin, block);
    Real32 peak = 0.0f;
    Int32 at = 0;
    spec.Max(peak, at);
    // Bin 0 lies half a span below the centre, at 0.9985e9, so the peak must appear 2 MHz above
    // it, to within one bin.
    EXPECT_NEAR(1e9 - 1.5e6 + at * bin, 1.0005e9, bin);
    EXPECT_NEAR(peak, 20.0 * std::log10(0.5), 0.1);

    ExpectInvalid([&] { z.SetParameters(1e9, 1e6, 0.0, WinHann, 0); }, "zero RBW");
    ExpectInvalid([&] { z.SetParameters(1e9, 1e6, 2e6, WinHann, 0); }, "RBW above the span");
    // A span of 1e6 at this RBW would need about 1e12 points.
    ExpectInvalid([&] { z.SetParameters(1e9, 1e6, 1e-6, WinHann, 0); }, "lengths beyond Int32");
    ExpectInvalid([&] { z.SetParameters(1e9, 1e6, 1000, static_cast<WindowType>(42), 0); }, "unknown window");
    ExpectInvalid([&] { z.Apply(spec, bin, VecCplx32(n - 1)); }, "wrong block size");
    ExpectInvalid([&] { z.SetSource(1e9, 3e7, 2.5e7); }, "span above the rate");
    ExpectInvalid([&] { DigitalZoom(1e6, 1e7, 2.5e7); }, "band below 0 Hz");
    z.SetSource(1e9, 1e7, 5e7);  // a new source drops the design
    // The block still has the length the old design asked for, so the refusal comes from the
    // dropped design and not from the size.
    ExpectInvalid([&] { z.Apply(spec, bin, block); }, "Apply after a new source");
}

TEST(DigitalZoom, HalfBandStageEqualsDirectConvolution) {
    DigitalZoom z;
    for (Int32 taps : {27, 51}) {
        const Real32* packed = taps == 27 ? DigitalZoom::halfBandFilterCoefs : DigitalZoom::halfBandLastFilterCoefs;
        const Int32 h = (taps - 1) / 2;
        std::vector<double> full(taps, 0.0);  // the table expanded to every tap
        full[h] = packed[0];
        // The packed table holds the middle tap first, then one value for each odd distance 1, 3,
        // 5 and so on, used on both sides. Taps at even distances from the middle are zero and are
        // not stored.
        for (Int32 i = 1; 2 * i - 1 <= h; ++i) full[h - (2 * i - 1)] = full[h + (2 * i - 1)] = packed[i];
        // An input of exactly taps samples is the shortest giving an output, and one more sample
        // adds none. Lengths 200 and 201 differ in parity: with 27 taps they give 87 and 88
        // outputs.
        for (Int32 n : {taps, taps + 1, 200, 201}) {
            VecCplx32 src(n), dst;
            for (Int32 i = 0; i < n; ++i) src[i] = Cplx32(std::sin(0.3f * i), std::cos(1.7f * i));
            z.Decimator2(dst, src, taps, packed);
            ASSERT_EQ(dst.GetSize(), (n - 2 * h + 1) / 2) << n;
            for (Int32 k = 0; k < dst.GetSize(); ++k) {
                std::complex<double> acc = 0.0;
                for (Int32 j = 0; j < taps; ++j) acc += full[j] * std::complex<double>(src[2 * k + j].re, src[2 * k + j].im);
                ASSERT_NEAR(dst[k].re, acc.real(), 1e-6) << taps << " " << k;
                ASSERT_NEAR(dst[k].im, acc.imag(), 1e-6) << taps << " " << k;
            }
        }
    }
}

using DigitalZoomSelfTest = oxv_test::SelfTestDir;

TEST_F(DigitalZoomSelfTest, RunsWithDocumentedCaseCount) {
    OXV_EXPECT_SELF_TEST_CASES(DSPL::DigitalZoom::UnitTest, 2);
}
