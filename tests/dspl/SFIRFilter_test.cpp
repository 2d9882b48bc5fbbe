// Streaming and decimating FIR: block invariance, agreement with a plain double-precision
// convolution, the decimation phase rule, the kernels against their plain versions, and the
// preconditions.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dspl/filters/FirKernels.h"
#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/Vector.h"
#include "dspl/infra/VectorUtils.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

using oxv_test::RandomReal;

// Checks the streaming filter SFIRFilter, the decimating filter SFIRFilterDec and the kernels
// beneath them. Seeded random signals and taps go through a filter once as a whole and once cut by
// Split. Join glues the pieces back together, and the result is compared with the whole run and
// with Reference, a direct convolution in double precision. Comparison is bit for bit where both
// runs do the same arithmetic, and within a float rounding bound where UsesFft reports the FFT
// method. A filter carries past samples from one Apply to the next, so a run that must start fresh
// needs Flush or a new filter.
VecCplx32 RandomCplx(Int32 n, unsigned seed) { return VecCplx32(RandomReal(n, seed), RandomReal(n, seed + 1000)); }

// Reference: y[n] = sum over i of h[i] x[n - i] in double precision, zero history.
std::vector<Cplx64> Reference(const std::vector<Cplx64>& h, const std::vector<Cplx64>& x) {
    // The convolution is causal with silence before sample 0. With h = {1, 2} and x = {3, 4} it
    // gives y[0] = 3 and y[1] = 1*4 + 2*3 = 10.
    std::vector<Cplx64> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        Cplx64 acc;
        // The bound i <= n stands in for the zero history. It also keeps the unsigned index n - i
        // from wrapping round to a huge value during the first outputs.
        for (std::size_t i = 0; i < h.size() && i <= n; ++i) acc += h[i] * x[n - i];
        y[n] = acc;
    }
    return y;
}

// Widening float to double is exact, so the reference works on the very taps and samples the
// filter gets. Real input becomes complex here so that one Reference serves every mix of real and
// complex.
std::vector<Cplx64> Wide(const VecReal32& v) {
    std::vector<Cplx64> w(static_cast<std::size_t>(v.GetSize()));
    for (Int32 i = 0; i < v.GetSize(); ++i) w[static_cast<std::size_t>(i)] = Cplx64(v[i]);
    return w;
}
std::vector<Cplx64> Wide(const VecCplx32& v) {
    std::vector<Cplx64> w(static_cast<std::size_t>(v.GetSize()));
    for (Int32 i = 0; i < v.GetSize(); ++i) w[static_cast<std::size_t>(i)] = Cplx64(v[i].re, v[i].im);
    return w;
}

// Splits src into consecutive blocks of the given sizes.
template <typename V>
std::vector<V> Split(const V& src, const std::vector<Int32>& sizes) {
    // The sizes have to add up to the length of src for Join to rebuild it. {100, 37, 863} copies
    // from offsets 0, 100 and 137 and ends at 1000.
    std::vector<V> parts;
    Int32 offset = 0;
    for (Int32 s : sizes) {
        parts.emplace_back();
        VecUtils::Copy(parts.back(), src, offset, s);
        offset += s;
    }
    return parts;
}

// Appends in list order, so the parts must be given in stream order. An empty list gives an empty
// vector.
template <typename V>
V Join(const std::vector<V>& parts) {
    V all;
    for (const V& p : parts) VecUtils::Append(all, p);
    return all;
}

// Compares the sizes first, so the element comparison only ever sees vectors of equal length.
template <typename V>
bool ExactlyEqual(const V& a, const V& b) {
    return a.GetSize() == b.GetSize() && a == b;
}

// Walks the length of y, so ref must be at least that long. Only the real part is compared,
// because real taps on real data leave the imaginary part of the reference at zero.
Real64 MaxError(const VecReal32& y, const std::vector<Cplx64>& ref) {
    Real64 e = 0.0;
    for (Int32 i = 0; i < y.GetSize(); ++i) e = std::max(e, std::fabs(y[i] - ref[static_cast<std::size_t>(i)].re));
    return e;
}
// Takes the larger of the real and imaginary errors rather than the modulus, which matches how
// Scale measures the reference.
Real64 MaxError(const VecCplx32& y, const std::vector<Cplx64>& ref) {
    Real64 e = 0.0;
    for (Int32 i = 0; i < y.GetSize(); ++i) {
        const Cplx64 d = Cplx64(y[i].re, y[i].im) - ref[static_cast<std::size_t>(i)];
        e = std::max(e, std::max(std::fabs(d.re), std::fabs(d.im)));
    }
    return e;
}
// Largest part magnitude of a reference output: the scale of float rounding in the result.
Real64 Scale(const std::vector<Cplx64>& ref) {
    Real64 m = 0.0;
    for (const Cplx64& v : ref) m = std::max(m, std::max(std::fabs(v.re), std::fabs(v.im)));
    return m;
}

// A size mismatch is recorded as a failure but does not stop the function, so the loop is held to
// the shorter length. The branch is chosen at compile time because real elements have no re and im
// members.
template <typename V>
Real64 MaxDiff(const V& a, const V& b) {
    EXPECT_EQ(a.GetSize(), b.GetSize());
    Real64 e = 0.0;
    for (Int32 i = 0; i < std::min(a.GetSize(), b.GetSize()); ++i) {
        if constexpr (std::is_same_v<V, VecReal32>) e = std::max<Real64>(e, std::fabs(a[i] - b[i]));
        else e = std::max<Real64>(e, std::max(std::fabs(a[i].re - b[i].re), std::fabs(a[i].im - b[i].im)));
    }
    return e;
}

// Names the taps first, then the data. Complex taps on real data have no entry because the filter
// refuses that pair, as the death test below checks.
enum class Kind { RealReal, RealTapsCplxData, CplxCplx };

struct StreamCase {
    Kind kind;
    Int32 taps;
};

// Builds the test name suffix, for example RealTapsRealData_31taps. Googletest accepts only
// letters, digits and underscores here, and each name must be unique within the suite.
std::string Name(const testing::TestParamInfo<StreamCase>& info) {
    const char* k = info.param.kind == Kind::RealReal ? "RealTapsRealData"
                    : info.param.kind == Kind::RealTapsCplxData ? "RealTapsCplxData"
                                                                : "CplxTapsCplxData";
    return std::string(k) + "_" + std::to_string(info.param.taps) + "taps";
}

// Holds the check shared by the three kinds of taps and data. It is a template on the data vector
// type, while the filter and its reference come from the test body.
class SFIRFilterStream : public testing::TestWithParam<StreamCase> {
protected:
    // One call over all data, the blocks 100 + 37 + 863, and the same blocks again after Flush.
    template <typename V>
    void CheckStream(SFIRFilter& filter, const V& x, const std::vector<Cplx64>& reference) {
        V whole, again;
        filter.Apply(whole, x, false);
        // Without this reset the first taps - 1 blocked outputs would still contain the tail of x
        // from the whole run.
        filter.Flush();
        std::vector<V> outs;
        // The sizes add up to the 1000 samples of x. The 37-sample block is shorter than the
        // history of the longer filters: 101 taps look back 100 samples, so the third block needs
        // samples from both blocks before it.
        for (const V& block : Split(x, {100, 37, 863})) {
            outs.emplace_back();
            filter.Apply(outs.back(), block, false);
        }
        const V blocked = Join(outs);
        filter.Flush();
        filter.Apply(again, x, false);

        // The bound follows the largest reference output, since float rounding grows with the size
        // of the result. A peak of 10 allows an error of 4e-5.
        const Real64 rounding = 4e-6 * Scale(reference);
        if (filter.UsesFft()) {
            // Overlap-save frames fall differently: equal up to float rounding.
            EXPECT_LT(MaxDiff(blocked, whole), rounding);
        } else {
            EXPECT_TRUE(ExactlyEqual(blocked, whole)) << "max diff " << MaxDiff(blocked, whole);
        }
        // Exact equality is right for the FFT method too, because the same call on the same data
        // from a fresh state cuts the same frames.
        EXPECT_TRUE(ExactlyEqual(again, whole)) << "Flush must restore the fresh state";
        EXPECT_LT(MaxError(whole, reference), rounding);
    }
};

TEST_P(SFIRFilterStream, BlocksEqualOneCallAndMatchReference) {
    // RandomCplx draws its imaginary part from seed + 1000, so the small distinct seeds used here
    // keep taps, data and their parts independent of each other.
    const StreamCase c = GetParam();
    const Int32 n = 1000;
    if (c.kind == Kind::RealReal) {
        const VecReal32 h = RandomReal(c.taps, 1), x = RandomReal(n, 2);
        SFIRFilter filter(h);
        CheckStream(filter, x, Reference(Wide(h), Wide(x)));
        // Pins the method choice to the tap count, so a case cannot quietly move to the other
        // method and be judged by the wrong comparison in CheckStream.
        EXPECT_EQ(filter.UsesFft(), c.taps >= FirCore::kFftMinTapsReal);
    } else if (c.kind == Kind::RealTapsCplxData) {
        const VecReal32 h = RandomReal(c.taps, 3);
        const VecCplx32 x = RandomCplx(n, 4);
        SFIRFilter filter(h);
        CheckStream(filter, x, Reference(Wide(h), Wide(x)));
    } else {
        const VecCplx32 h = RandomCplx(c.taps, 5), x = RandomCplx(n, 6);
        SFIRFilter filter(h);
        CheckStream(filter, x, Reference(Wide(h), Wide(x)));
        EXPECT_EQ(filter.UsesFft(), c.taps >= FirCore::kFftMinTapsCplx);
    }
}

// One tap needs no history at all, while 301 and 700 taps look back further than the first two
// blocks together, which hold only 137 samples.
INSTANTIATE_TEST_SUITE_P(Streams, SFIRFilterStream,
                         testing::Values(StreamCase{Kind::RealReal, 1}, StreamCase{Kind::RealReal, 31},
                                         StreamCase{Kind::RealReal, 63}, StreamCase{Kind::RealReal, 64},
                                         StreamCase{Kind::RealReal, 301}, StreamCase{Kind::RealTapsCplxData, 3},
                                         StreamCase{Kind::RealTapsCplxData, 31},
                                         StreamCase{Kind::RealTapsCplxData, 101}, StreamCase{Kind::CplxCplx, 1},
                                         StreamCase{Kind::CplxCplx, 17}, StreamCase{Kind::CplxCplx, 31},
                                         StreamCase{Kind::CplxCplx, 101}, StreamCase{Kind::CplxCplx, 700}),
                         Name);

// Streams far longer than one direct-form piece or one FFT frame, in uneven blocks, in place.
// 1001 taps: the channel correction's length, whose frames are thousands of points long. A
// second engine of the same taps frames the stream the same way (the transform size chosen by
// timing is kept per filter shape), so it gives the same outputs to the bit.
TEST(SFIRFilter, LongStreamInPlaceBlocksMatchReference) {
    // The block sizes add up to 20000. With 7 taps the filter looks back 6 samples, so after the
    // 3-sample block its history has to join samples from two blocks. The single-sample blocks
    // test the same at both ends of the stream.
    for (Int32 taps : {7, 101, 1001}) {
        const VecCplx32 h = RandomCplx(taps, 7), x = RandomCplx(20000, 8);
        SFIRFilter filter(h), twin(h);
        std::vector<VecCplx32> parts = Split(x, {1, 4095, 4097, 3, 11803, 1});
        std::vector<VecCplx32> twinParts = parts;
        for (VecCplx32& p : parts) filter.Apply(p, false);
        for (VecCplx32& p : twinParts) twin.Apply(p, false);
        const auto ref = Reference(Wide(h), Wide(x));
        EXPECT_LT(MaxError(Join(parts), ref), 4e-6 * Scale(ref)) << taps << " taps";
        EXPECT_TRUE(ExactlyEqual(Join(parts), Join(twinParts))) << taps << " taps";
    }
}

TEST(SFIRFilter, RealAndComplexStreamsKeepSeparateHistories) {
    const VecReal32 h = RandomReal(9, 9), xr = RandomReal(300, 10);
    const VecCplx32 xc = RandomCplx(300, 11);
    // The mixed filter gets real and complex blocks in turn, while the other two see one kind
    // each. If the histories were shared, the first 8 outputs of r2 and c2 would mix in samples of
    // the other stream.
    SFIRFilter mixed(h), realOnly(h), cplxOnly(h);
    std::vector<VecReal32> rParts = Split(xr, {150, 150});
    std::vector<VecCplx32> cParts = Split(xc, {150, 150});
    VecReal32 r1, r2, rAll;
    VecCplx32 c1, c2, cAll;
    mixed.Apply(r1, rParts[0], false);
    mixed.Apply(c1, cParts[0], false);
    mixed.Apply(r2, rParts[1], false);
    mixed.Apply(c2, cParts[1], false);
    realOnly.Apply(rAll, xr, false);
    cplxOnly.Apply(cAll, xc, false);
    EXPECT_TRUE(ExactlyEqual(Join(std::vector<VecReal32>{r1, r2}), rAll));
    EXPECT_TRUE(ExactlyEqual(Join(std::vector<VecCplx32>{c1, c2}), cAll));
}

TEST(SFIRFilter, TrimDropsTheFirstTapsMinusOneOutputs) {
    const VecReal32 h = RandomReal(5, 12), x = RandomReal(1000, 13);
    SFIRFilter a(h), b(h);
    VecReal32 full, trimmed;
    a.Apply(full, x, false);
    b.Apply(trimmed, x, true);
    // 5 taps need 4 earlier samples, so trimming leaves 1000 - 4 = 996 outputs. trimmed[i] is
    // full[i + 4], and the checks below test both ends of that shift.
    ASSERT_EQ(trimmed.GetSize(), 996);
    EXPECT_EQ(trimmed[0], full[4]);
    EXPECT_EQ(trimmed[995], full[999]);

    // The in-place form must shrink its own argument to the same 996 samples.
    VecReal32 inout(x);
    SFIRFilter c(h);
    c.Apply(inout, true);
    EXPECT_TRUE(ExactlyEqual(inout, trimmed));
}

TEST(SFIRFilter, ImpulseThroughRealTapsOnComplexDataStaysInItsPart) {
    const Real32 tapValues[4] = {0.5f, -1.25f, 2.0f, 0.75f};
    VecReal32 h;
    h.Import(tapValues, 4);
    // A unit impulse reads the taps out in order, followed by zeros. With the impulse in the
    // imaginary part, the taps must appear there and the real part must stay zero.
    for (bool imaginary : {false, true}) {
        SFIRFilter filter(h);
        VecCplx32 x(8), y;
        x[0] = imaginary ? Cplx32(0, 1) : Cplx32(1, 0);
        filter.Apply(y, x, false);
        for (Int32 i = 0; i < 8; ++i) {
            const Real32 tap = i < 4 ? tapValues[i] : 0.0f;
            EXPECT_EQ(y[i], imaginary ? Cplx32(0, tap) : Cplx32(tap, 0)) << i;
        }
    }
}

TEST(SFIRFilter, SingleTapScalesAndReleaseThenReuse) {
    VecReal32 h;
    h.Set(-2.5f, 1);
    SFIRFilter filter(h);
    const VecReal32 x = RandomReal(50, 14);
    VecReal32 y;
    filter.Apply(y, x, false);
    // Each output is one float product, so exact equality holds.
    for (Int32 i = 0; i < 50; ++i) EXPECT_EQ(y[i], -2.5f * x[i]);
    filter.ReleaseResources();
    EXPECT_EQ(filter.GetNumTaps(), 0);
    // The same object changes from real to complex taps. Releasing brings the tap count to 0, and
    // SetTaps has to make the filter usable again.
    filter.SetTaps(RandomCplx(40, 15));
    VecCplx32 yc;
    filter.Apply(yc, RandomCplx(10, 16), false);
    EXPECT_EQ(yc.GetSize(), 10);
}

// An output that is an exact sum of exactly representable products shows the tap order and
// the history handling without any rounding.
TEST(SFIRFilter, SmallIntegersGiveExactResultsAcrossMethods) {
    for (Int32 taps : {3, 64, 200}) {
        VecReal32 h(taps), x(700);
        // Taps run from -2 to 2 and samples from -5 to 5, so with 200 taps no sum exceeds 2000 in
        // magnitude, which float holds exactly.
        for (Int32 i = 0; i < taps; ++i) h[i] = static_cast<Real32>((i % 5) - 2);
        for (Int32 i = 0; i < 700; ++i) x[i] = static_cast<Real32>((i * 7) % 11 - 5);
        SFIRFilter filter(h);
        VecReal32 y;
        filter.Apply(y, x, false);
        const auto ref = Reference(Wide(h), Wide(x));
        // The true outputs are whole numbers, so a misplaced tap or sample that changes a result
        // moves it by at least 1. The tolerance of 1e-3 only leaves room for FFT rounding.
        for (Int32 i = 0; i < 700; ++i) ASSERT_NEAR(y[i], ref[static_cast<std::size_t>(i)].re, 1e-3) << i;
    }
}

// ---- decimating filter -----------------------------------------------------------------------

struct DecCase {
    Int32 taps;
    Int32 factor;
    Int32 phase;
};

class SFIRFilterDecStream : public testing::TestWithParam<DecCase> {};

// The kept outputs are those of the single-rate filter at phase, phase + D, ...; blocks of any
// multiple of D give the same samples as one call, to the last bit in direct form and within
// float rounding with the FFT method (long filters).
TEST_P(SFIRFilterDecStream, EqualsDownsampledFullRateAndIsBlockInvariant) {
    const DecCase c = GetParam();
    const Int32 d = c.factor;
    const Int32 phase = c.phase < 0 ? d - 1 : c.phase;
    // The blocks add up to n = 500 * d, and each is a multiple of d because Apply asserts that.
    const std::vector<Int32> blocks = {50 * d, 19 * d, 431 * d};
    const Int32 n = 500 * d;
    const VecReal32 h = RandomReal(c.taps, 20);
    const VecReal32 xr = RandomReal(n, 21);
    const VecCplx32 xc = RandomCplx(n, 22);

    SFIRFilterDec dec(h, d, c.phase);
    EXPECT_EQ(dec.GetDownPhase(), phase);

    VecReal32 wholeR, fullR, expectR;
    dec.Apply(wholeR, xr);
    ASSERT_EQ(wholeR.GetSize(), n / d);
    SFIRFilter single(h);
    single.Apply(fullR, xr, false);
    VecUtils::Downsample(expectR, fullR, d, phase);
    // The single-rate filter of a long filter rounds differently (FFT method).
    const Real64 rounding = 4e-6 * std::sqrt(static_cast<Real64>(c.taps));
    // One condition covers both filters. The decimating filter turns to the FFT at d times the tap
    // count of the single-rate one, so whenever it uses the FFT, the single-rate filter does too.
    if (single.UsesFft()) EXPECT_LT(MaxDiff(wholeR, expectR), rounding);
    else EXPECT_TRUE(ExactlyEqual(wholeR, expectR));

    VecCplx32 wholeC, fullC, expectC;
    // There is no Flush between the real and the complex run. The test relies on each kind of data
    // having its own history.
    dec.Apply(wholeC, xc);
    single.Apply(fullC, xc, false);
    VecUtils::Downsample(expectC, fullC, d, phase);
    if (single.UsesFft()) EXPECT_LT(MaxDiff(wholeC, expectC), rounding);
    else EXPECT_TRUE(ExactlyEqual(wholeC, expectC));

    // One Flush has to clear both the real and the complex history before the blocked runs start.
    dec.Flush();
    std::vector<VecReal32> partsR = Split(xr, blocks);
    std::vector<VecCplx32> partsC = Split(xc, blocks);
    // Source and destination are the same vector, and the output is d times shorter than the
    // input, so the filter must not lose samples it still has to read.
    for (VecReal32& p : partsR) dec.Apply(p, p);  // in place
    for (VecCplx32& p : partsC) {
        VecCplx32 out;
        dec.Apply(out, p);
        p = out;
    }
    EXPECT_EQ(dec.UsesFft(), c.taps >= FirCore::kFftMinTapsReal * d);
    if (dec.UsesFft()) {
        EXPECT_LT(MaxDiff(Join(partsR), wholeR), rounding);
        EXPECT_LT(MaxDiff(Join(partsC), wholeC), rounding);
    } else {
        EXPECT_TRUE(ExactlyEqual(Join(partsR), wholeR));
        EXPECT_TRUE(ExactlyEqual(Join(partsC), wholeC));
    }
}

INSTANTIATE_TEST_SUITE_P(Decimation, SFIRFilterDecStream,
                         testing::Values(DecCase{31, 2, 0}, DecCase{31, 2, 1}, DecCase{3, 5, 2}, DecCase{1, 3, 0},
                                         DecCase{101, 2, 0}, DecCase{101, 2, 1}, DecCase{40, 4, -1},
                                         DecCase{7, 8, 3}, DecCase{250, 10, 9}, DecCase{330, 10, 7},
                                         DecCase{129, 4, 3}),
                         [](const testing::TestParamInfo<DecCase>& info) {
                             // Gives names such as 40taps_D4_phaseMinus1. The minus sign is
                             // spelled out because googletest does not allow it in a test name.
                             return std::to_string(info.param.taps) + "taps_D" + std::to_string(info.param.factor) +
                                    "_phase" + (info.param.phase < 0 ? std::string("Minus1")
                                                                     : std::to_string(info.param.phase));
                         });

// A half-band's zero taps are skipped; the result still matches the reference.
TEST(SFIRFilterDec, HalfBandMatchesReference) {
    VecReal32 h(31);
    for (Int32 i = 0; i < 31; ++i) {
        const Int32 k = i - 15;
        // k counts from the centre tap, so k = 1 gives 1/pi, about 0.318, and k = 3 gives about
        // -0.106. Even k is set to zero outright because sin(M_PI) is not exactly 0 in floating
        // point. For negative odd k the remainder is -1, which still takes the sine branch.
        h[i] = k == 0 ? 0.5f : (k % 2 == 0 ? 0.0f : static_cast<Real32>(std::sin(M_PI * k / 2) / (M_PI * k)));
    }
    const VecCplx32 x = RandomCplx(4000, 23);
    SFIRFilterDec dec(h, 2, 0);
    VecCplx32 y;
    dec.Apply(y, x);
    const auto ref = Reference(Wide(h), Wide(x));
    std::vector<Cplx64> kept;
    // Keeping indices 0, 2, 4 and so on is the decimation rule for factor 2 and phase 0.
    for (std::size_t i = 0; i < ref.size(); i += 2) kept.push_back(ref[i]);
    EXPECT_LT(MaxError(y, kept), 2e-6);
}

TEST(SFIRFilterDec, PhaseMinusOneIsLastPhase) {
    const VecReal32 h = RandomReal(6, 24), x = RandomReal(1000, 25);
    SFIRFilterDec a(h, 4, -1), b(h, 4, 3);
    VecReal32 ya, yb;
    // With factor 4 both filters keep outputs 3, 7, ..., 999, which makes 1000 / 4 = 250.
    a.Apply(ya, x);
    b.Apply(yb, x);
    EXPECT_EQ(ya.GetSize(), 250);
    EXPECT_TRUE(ExactlyEqual(ya, yb));
}

using SFIRFilterDeathTest = testing::Test;

TEST_F(SFIRFilterDeathTest, PreconditionsStopAtTheirAssertions) {
    // EXPECT_DEATH runs each statement in a child process and matches the pattern against its
    // error output. The patterns quote the asserted conditions, spacing included, so rewording an
    // assertion means changing its pattern here. The first case leaves a remainder, 1001 % 4 = 1.
    const VecReal32 h = RandomReal(5, 26);
    EXPECT_DEATH(
        {
            SFIRFilterDec dec(h, 4, 0);
            VecReal32 y;
            dec.Apply(y, RandomReal(1001, 27));
        },
        "\\(src.GetSize\\(\\) % m_downFactor\\) == 0");
    EXPECT_DEATH(SFIRFilterDec(h, 1, 0), "downFactor>1");
    // Factor 3 allows phases 0 to 2, so 3 is the first value out of range.
    EXPECT_DEATH(SFIRFilterDec(h, 3, 3), "downPhase >= 0 && downPhase<downFactor");
    EXPECT_DEATH(SFIRFilter{VecReal32{}}, "numcoeffs>0");
    EXPECT_DEATH(
        {
            SFIRFilter f(RandomCplx(3, 28));
            VecReal32 y;
            f.Apply(y, RandomReal(10, 29), false);
        },
        "!m_isCplxCoeff");
    // A default-constructed filter has no taps, and Apply must stop rather than filter with
    // nothing.
    EXPECT_DEATH(
        {
            SFIRFilter f;
            VecReal32 y;
            f.Apply(y, RandomReal(10, 29), false);
        },
        "m_coeffLen>0");
}

// ---- kernels ---------------------------------------------------------------------------------

// The vectorised kernels equal their plain versions bit for bit, on unaligned arrays and
// lengths that exercise every tail.
TEST(FirKernels, VectorisedEqualsPlainBitForBit) {
    const VecReal32 data = RandomReal(3000, 30), coefRe = RandomReal(40, 31), coefIm = RandomReal(40, 32);
    for (Int32 nTerms : {0, 1, 5, 40}) {
        for (Int32 len : {1, 7, 8, 31, 32, 33, 100, 257}) {
            std::vector<const Real32*> src;
            // The offset of 1 puts the first source off alignment, and the odd step of 13 gives
            // the following ones different alignments. With nTerms = 0 the list stays empty and
            // the kernels must produce an empty sum.
            for (Int32 t = 0; t < nTerms; ++t) src.push_back(data.GetPtr(0) + 1 + 13 * t);
            // The size leaves one float in front for the misaligned start, then two floats per
            // output for the complex kernels.
            std::vector<Real32> a(2 * len + 1), b(2 * len + 1);
            firkernels::SumScaled(src.data(), coefRe.GetPtr(0), nTerms, a.data() + 1, len);
            firkernels::SumScaledPlain(src.data(), coefRe.GetPtr(0), nTerms, b.data() + 1, len);
            // The whole buffers are compared, so a write before the start or past the end by just
            // one of the kernels shows up as well. Comparing bytes also tells -0.0 from 0.0, which
            // == would not.
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(Real32))) << nTerms << " " << len;
            firkernels::SumScaledCplx(src.data(), coefRe.GetPtr(0), coefIm.GetPtr(0), nTerms, a.data() + 1, len);
            firkernels::SumScaledCplxPlain(src.data(), coefRe.GetPtr(0), coefIm.GetPtr(0), nTerms, b.data() + 1, len);
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(Real32))) << nTerms << " " << len;
        }
    }
}

}  // namespace
