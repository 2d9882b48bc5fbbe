// The streaming channel-correction filter: output framing, streaming across records, engine
// re-use and scaling, against a direct-form convolution computed here in double precision.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "gpmeas/ChannelCorrectionFilter.h"
#include "dspl/filters/SFIRFilter.h"
#include "support/DeathCases.h"
#include "support/RandomSignals.h"

using DSPL::Cplx32;
using DSPL::Int32;
using DSPL::VecCplx32;
using OXV_API::ChannelCorrectionFilter;

namespace {

// Both parts are drawn at the same length under different seeds, so they are not the same
// sequence. Calls whose seeds are 7 apart pass the same seed for the imaginary part of one and the
// real part of the other.
VecCplx32 RandomCplx(Int32 n, unsigned seed) {
    return VecCplx32(oxv_test::RandomReal(n, seed), oxv_test::RandomReal(n, seed + 7));
}

// y[n] = sum taps[i] x[n - i] over the whole stream, zero history.
std::vector<std::complex<double>> Convolve(const VecCplx32& taps, const std::vector<Cplx32>& x) {
    // The result has one value per input sample, including the start-up part that the filter
    // drops. Callers therefore skip to the first output they expect through an offset.
    std::vector<std::complex<double>> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        std::complex<double> acc = 0.0;
        // The second condition supplies the zero history: at n = 2 with 201 taps only i = 0..2 are
        // summed. Without it the unsigned index n - i would wrap round.
        for (Int32 i = 0; i < taps.GetSize() && static_cast<std::size_t>(i) <= n; ++i) {
            acc += std::complex<double>(taps[i].re, taps[i].im) * std::complex<double>(x[n - i].re, x[n - i].im);
        }
        y[n] = acc;
    }
    return y;
}

// A std::vector lets a test append one record to another before convolving them.
std::vector<Cplx32> Values(const VecCplx32& v) {
    std::vector<Cplx32> out(static_cast<std::size_t>(v.GetSize()));
    for (Int32 i = 0; i < v.GetSize(); ++i) out[static_cast<std::size_t>(i)] = v[i];
    return out;
}

// Max |a[i] - ref[offset + i]| relative to the reference's peak.
double RelativeError(const VecCplx32& a, const std::vector<std::complex<double>>& ref, std::size_t offset, double scale) {
    // The peak is taken over the compared window only, after scaling. An empty or all-zero window
    // gives 0/0, a NaN, which fails the EXPECT_LT of the callers.
    double peak = 0.0;
    double err = 0.0;
    for (Int32 i = 0; i < a.GetSize(); ++i) {
        // Convolve knows only the taps, so the filter's scale is applied to the reference here.
        // The caller must keep offset plus the length of a within ref, as the index is not
        // checked.
        const std::complex<double> r = ref[offset + static_cast<std::size_t>(i)] * scale;
        peak = std::max(peak, std::abs(r));
        err = std::max(err, std::abs(std::complex<double>(a[i].re, a[i].im) - r));
    }
    return err / peak;
}

}  // namespace

TEST(ChannelCorrectionFilter, NoCorrectionWithoutPreChargeReturnsTheInput) {
    ChannelCorrectionFilter filter(false, 0, 1.0f);
    const VecCplx32 in = RandomCplx(1000, 1);
    VecCplx32 out;
    std::unique_ptr<DSPL::SFIRFilter> engine;
    EXPECT_EQ(filter.Apply(out, in, engine), 0);
    EXPECT_TRUE(out == in);
    EXPECT_FALSE(engine) << "no engine is made without correction";
    EXPECT_EQ(filter.GetNumExtraSamples(), 0);
}

TEST(ChannelCorrectionFilter, NoCorrectionDropsThePreChargeAndScales) {
    ChannelCorrectionFilter filter(false, 100, 0.5f);
    const VecCplx32 in = RandomCplx(1000, 2);
    VecCplx32 out;
    std::unique_ptr<DSPL::SFIRFilter> engine;
    ASSERT_EQ(filter.Apply(out, in, engine), 0);
    ASSERT_EQ(out.GetSize(), 900);
    for (Int32 i = 0; i < 900; ++i) {
        // Output 0 is input 100, which leaves 1000 - 100 = 900 outputs. Halving a float changes
        // only its exponent, so exact equality can be asked for.
        EXPECT_EQ(out[i].re, in[100 + i].re * 0.5f);
        EXPECT_EQ(out[i].im, in[100 + i].im * 0.5f);
    }
}

// 201 taps, 100 pre-charge samples: 10200 inputs give 10000 outputs from filtered index 200.
TEST(ChannelCorrectionFilter, FramesTheFilteredRecord) {
    const VecCplx32 taps = RandomCplx(201, 3);
    ChannelCorrectionFilter filter(true, 100, 2.0f, taps);
    // The extra samples are the pre-charge plus the delay of the symmetric tap span: 100 + (201 -
    // 1) / 2 = 200.
    EXPECT_EQ(filter.GetNumExtraSamples(), 200);
    EXPECT_EQ(filter.GetNumPreChargeSamples(), 100);
    const VecCplx32 in = RandomCplx(10200, 4);
    VecCplx32 out;
    std::unique_ptr<DSPL::SFIRFilter> engine;
    ASSERT_EQ(filter.Apply(out, in, engine), 0);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->UsesFft()) << "201 complex taps run on the FFT path";
    ASSERT_EQ(out.GetSize(), 10000);
    const auto ref = Convolve(taps, Values(in));
    EXPECT_LT(RelativeError(out, ref, 200, 2.0), 2e-6);
}

// The engine keeps its delay line between records: two records equal one stream.
TEST(ChannelCorrectionFilter, StreamContinuesAcrossRecords) {
    const VecCplx32 taps = RandomCplx(101, 5);
    ChannelCorrectionFilter filter(true, 50, 1.0f, taps);
    const VecCplx32 a = RandomCplx(3000, 6);
    const VecCplx32 b = RandomCplx(3000, 8);
    // The caller owns the engine and starts with an empty pointer; passing the same one to both
    // calls makes the second record follow the first, so the order of the calls matters.
    std::unique_ptr<DSPL::SFIRFilter> engine;
    VecCplx32 outA, outB;
    ASSERT_EQ(filter.Apply(outA, a, engine), 0);
    ASSERT_EQ(filter.Apply(outB, b, engine), 0);
    // The reference runs over a followed by b, so its index 3000 is the first sample of b.
    std::vector<Cplx32> stream = Values(a);
    const std::vector<Cplx32> second = Values(b);
    stream.insert(stream.end(), second.begin(), second.end());
    const auto ref = Convolve(taps, stream);
    // Record b's window starts at its own index 100 (delay 50 + pre-charge 50).
    EXPECT_LT(RelativeError(outB, ref, 3000 + 100, 1.0), 2e-6);
    EXPECT_LT(RelativeError(outA, ref, 100, 1.0), 2e-6);
}

TEST(ChannelCorrectionFilter, SharedEngineTakesTheTapsOfTheFilterThatAppliesIt) {
    const VecCplx32 tapsA = RandomCplx(101, 9);
    const VecCplx32 tapsB = RandomCplx(151, 10);
    ChannelCorrectionFilter a(true, 50, 1.0f, tapsA);
    ChannelCorrectionFilter b(true, 75, 1.0f, tapsB);
    const VecCplx32 in = RandomCplx(4000, 11);
    std::unique_ptr<DSPL::SFIRFilter> engine;
    VecCplx32 out;
    ASSERT_EQ(a.Apply(out, in, engine), 0);
    ASSERT_EQ(b.Apply(out, in, engine), 0);
    EXPECT_EQ(engine->GetNumTaps(), 151);
    ASSERT_EQ(out.GetSize(), 4000 - 150);
    // The first output is at 75 + (151 - 1) / 2 = 150, where the 151 taps reach back exactly to
    // input 0. The reference can therefore ignore the record that a filtered before.
    EXPECT_LT(RelativeError(out, Convolve(tapsB, Values(in)), 150, 1.0), 2e-6);
}

TEST(ChannelCorrectionFilter, CloneAndCopyKeepEverything) {
    const VecCplx32 taps = RandomCplx(101, 12);
    ChannelCorrectionFilter filter(true, 50, 0.25f, taps);
    // The unique_ptr owns the clone, and copy below only points into it. The cast also checks that
    // cloning through the base keeps the concrete type.
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> clone(filter.Clone());
    auto* copy = dynamic_cast<ChannelCorrectionFilter*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsCorrectionNeeded());
    EXPECT_EQ(copy->GetNumPreChargeSamples(), 50);
    EXPECT_EQ(copy->GetScale(), 0.25f);
    EXPECT_TRUE(copy->GetTaps() == taps);
}

TEST(ChannelCorrectionFilter, NanScaleIsApplied) {
    ChannelCorrectionFilter filter(false, 0, std::nanf(""));
    const VecCplx32 in = RandomCplx(10, 13);
    VecCplx32 out;
    std::unique_ptr<DSPL::SFIRFilter> engine;
    ASSERT_EQ(filter.Apply(out, in, engine), 0);
    // NaN compares unequal even to itself, so the sample is tested with isnan. The call must still
    // report success.
    EXPECT_TRUE(std::isnan(out[0].re));
}

// A record shorter than its priming has no output window: a status, not a crash.
TEST(ChannelCorrectionFilter, TooShortRecordIsRefused) {
    ChannelCorrectionFilter filter(true, 100, 1.0f, RandomCplx(201, 14));
    std::unique_ptr<DSPL::SFIRFilter> engine;
    VecCplx32 out;
    // Delay and pre-charge take 100 + 100 = 200 samples, so a record of exactly 200 would leave no
    // output and is already refused.
    EXPECT_EQ(filter.Apply(out, RandomCplx(200, 15), engine), OXV_API::Status::kParameterError);
    ChannelCorrectionFilter plain(false, 100, 1.0f);
    // Without correction only the pre-charge counts, and 99 samples are one short of it.
    EXPECT_EQ(plain.Apply(out, RandomCplx(99, 16), engine), OXV_API::Status::kParameterError);
}

TEST(ChannelCorrectionFilterDeathTest, NeededWithoutTapsIsAProgrammingError) {
    // The constructor itself must stop, before any Apply, both when the taps are left out and when
    // an empty vector is given. The patterns are regular expressions, hence the escaped
    // parentheses.
    oxv_test::ExpectEachDies({
        {"m_filterCoefficients.GetSize\\(\\) > 0", [] { ChannelCorrectionFilter f(true, 0, 1.0f); }},
        {"m_filterCoefficients.GetSize\\(\\) > 0", [] { ChannelCorrectionFilter f(true, 0, 1.0f, VecCplx32()); }},
    });
}
