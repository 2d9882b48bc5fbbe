// Power-of-two FFT on random data against a plain DFT and the transform identities: round
// trip, Parseval, impulse, scaling flags, in place versus out of place, views at any alignment.

#include <gtest/gtest.h>

#include <cmath>

#include "dspl/transforms/FFT.h"
#include "TransformTestUtil.h"

using namespace DSPL;
using namespace transform_test;

namespace {

template <typename V, typename C>
struct Precision;
template <>
struct Precision<VecCplx32, Cplx32> {
    static constexpr bool kDouble = false;
    static constexpr double kEps = 1.2e-7;
};
template <>
struct Precision<VecCplx64, Cplx64> {
    static constexpr bool kDouble = true;
    static constexpr double kEps = 2.3e-16;
};

template <typename P>
class FFTTyped : public testing::Test {};
using Types = testing::Types<std::pair<VecCplx32, Cplx32>, std::pair<VecCplx64, Cplx64>>;
TYPED_TEST_SUITE(FFTTyped, Types);

template <typename V>
double Energy(const V& v) {
    double e = 0;
    for (Int32 i = 0; i < v.GetSize(); ++i) e += double(v[i].re) * v[i].re + double(v[i].im) * v[i].im;
    return e;
}

}  // namespace

TYPED_TEST(FFTTyped, MatchesDftAndRoundTripsForEveryOrderUpToTwelve) {
    using V = typename TypeParam::first_type;
    using C = typename TypeParam::second_type;
    using P = Precision<V, C>;
    for (Int32 order = 1; order <= 12; ++order) {
        FFT fft(order, P::kDouble);
        const Int32 n = fft.GetFFTLen();
        ASSERT_EQ(n, 1 << order);
        const V x = RandomCplx<V, C>(n, 100 + order);
        V X, back;
        fft.Forward(X, x);
        const auto ref = NaiveDft(ToStd(x), -1);
        // FFT rounding grows with log2 N; the reference itself is exact to double rounding.
        EXPECT_LT(MaxError(X, ref), 8 * order * P::kEps * std::sqrt(double(n))) << "order " << order;
        // Parseval: sum |x|^2 = sum |X|^2 / N.
        EXPECT_NEAR(Energy(X) / n, Energy(x), 8 * order * P::kEps * Energy(x)) << "order " << order;
        fft.Inverse(back, X);
        EXPECT_LT(MaxError(back, ToStd(x)), 8 * order * P::kEps) << "order " << order;
    }
}

TYPED_TEST(FFTTyped, ImpulseGivesPureTwiddles) {
    using V = typename TypeParam::first_type;
    using C = typename TypeParam::second_type;
    using P = Precision<V, C>;
    const Int32 n = 256, n0 = 37;
    FFT fft(8, P::kDouble);
    V x(n);
    x[n0] = C(1, 0);
    fft.Forward(x);
    for (Int32 k = 0; k < n; ++k) {
        const double a = -2 * M_PI * ((k * n0) % n) / n;
        EXPECT_NEAR(x[k].re, std::cos(a), 50 * P::kEps) << k;
        EXPECT_NEAR(x[k].im, std::sin(a), 50 * P::kEps) << k;
    }
}

TYPED_TEST(FFTTyped, InPlaceOutOfPlaceAndUnalignedViewsAgree) {
    using V = typename TypeParam::first_type;
    using C = typename TypeParam::second_type;
    using P = Precision<V, C>;
    const Int32 order = 10, n = 1 << order;
    FFT fft(order, P::kDouble);
    const V x = RandomCplx<V, C>(n, 7);
    const auto ref = NaiveDft(ToStd(x), -1);
    const double tol = 8 * order * P::kEps * std::sqrt(double(n));
    // Alternate aligned and shifted views, in place and out of place, through one object: every
    // combination needs its own plan, and none may be used for arrays it was not made for.
    for (int round = 0; round < 2; ++round) {
        for (Int32 offset : {0, 1, 2, 3}) {
            V in(n + offset), out(n + 4);
            for (Int32 i = 0; i < n; ++i) in[i + offset] = x[i];
            if (offset > 0) in.Truncate(offset);
            out.Truncate((offset + 1) % 4, n);
            fft.Forward(out, in);
            EXPECT_LT(MaxError(out, ref), tol) << "offset " << offset;
            fft.Forward(in);
            EXPECT_LT(MaxError(in, ref), tol) << "in place, offset " << offset;
            fft.Inverse(in, in);  // dst is the input: in place through the two-argument form
            EXPECT_EQ(in.GetSize(), n);
            EXPECT_LT(MaxError(in, ToStd(x)), 8 * order * P::kEps) << "offset " << offset;
        }
    }
}

TYPED_TEST(FFTTyped, ScaleFlags) {
    using V = typename TypeParam::first_type;
    using C = typename TypeParam::second_type;
    using P = Precision<V, C>;
    const Int32 order = 6, n = 64;
    const V x = RandomCplx<V, C>(n, 3);
    const auto fwd = NaiveDft(ToStd(x), -1);
    const auto inv = NaiveDft(ToStd(x), +1);
    struct Case {
        FftScaleFlag flag;
        double fwdScale, invScale;
    };
    const double root = 1 / std::sqrt(double(n));
    for (const Case& c : {Case{FftDivFwdByN, 1.0 / n, 1}, Case{FftDivInvByN, 1, 1.0 / n},
                          Case{FftDivBySqrtN, root, root}, Case{FftNoDivByAny, 1, 1}}) {
        FFT fft(order, c.flag, AlgHintAccurate, P::kDouble);
        V y;
        fft.Forward(y, x);
        std::vector<CD> expect(fwd);
        for (auto& e : expect) e *= c.fwdScale;
        EXPECT_LT(MaxError(y, expect), 64 * P::kEps * MaxAbs(expect)) << c.flag;
        fft.Inverse(y, x);
        expect = inv;
        for (auto& e : expect) e *= c.invScale;
        EXPECT_LT(MaxError(y, expect), 64 * P::kEps * MaxAbs(expect)) << c.flag;
    }
    // Flag 8 round trip returns N times the input.
    FFT raw(order, FftNoDivByAny, AlgHintAccurate, P::kDouble);
    V y, z;
    raw.Forward(y, x);
    raw.Inverse(z, y);
    std::vector<CD> expect = ToStd(x);
    for (auto& e : expect) e *= n;
    EXPECT_LT(MaxError(z, expect), 64 * P::kEps * n);
}

// Measured plans (Prepare) give the textbook transform like estimated ones, in every slot:
// in place and out of place, aligned and one element off, also in an object that had already
// planned some slots by estimate before it was prepared, and in a second object of the length.
TYPED_TEST(FFTTyped, PreparedPlansTransformInEverySlot) {
    using V = typename TypeParam::first_type;
    using C = typename TypeParam::second_type;
    using P = Precision<V, C>;
    const Int32 order = 7, n = 128;
    const V x = RandomCplx<V, C>(n + 1, 11);
    V head(n);
    for (Int32 i = 0; i < n; ++i) head[i] = x[i];
    const auto ref = NaiveDft(ToStd(head), -1);
    const double tol = 8 * order * P::kEps * MaxAbs(ref);
    FFT early(order, P::kDouble);
    V y;
    early.Forward(y, head);  // an estimated slot before Prepare
    early.Prepare();
    FFT later(order, P::kDouble);
    later.Prepare();
    for (FFT* fft : {&early, &later}) {
        for (int offset = 0; offset < 2; ++offset) {
            V buf(x);
            buf.Truncate(offset, n);
            for (Int32 i = 0; i < n; ++i) buf[i] = head[i];
            fft->Forward(y, buf);
            EXPECT_LT(MaxError(y, ref), tol) << "out of place, offset " << offset;
            fft->Forward(buf);
            EXPECT_LT(MaxError(buf, ref), tol) << "in place, offset " << offset;
            fft->Inverse(buf);
            EXPECT_LT(MaxError(buf, ToStd(head)), tol) << "round trip, offset " << offset;
        }
    }
}

TEST(FFT, LargeOrdersAreAcceptedAndTransformCorrectly) {
    // Every order 1..26 is accepted; plans are made on first use, so constructing costs nothing.
    for (Int32 order = 1; order <= 26; ++order) {
        FFT fft(order, order % 2 == 0);
        EXPECT_EQ(fft.GetFFTLen(), 1 << order);
    }
    // The largest transform CI memory allows comfortably: 2^22 points (32 MiB) in place; a
    // single tone at bin 12345 must come out at that bin only.
    const Int32 order = 22, n = 1 << order, bin = 12345;
    FFT fft(order, false);
    VecCplx32 v(n);
    for (Int32 i = 0; i < n; ++i) {
        const double a = 2 * M_PI * double((Int64{bin} * i) % n) / n;
        v[i] = Cplx32(float(std::cos(a)), float(std::sin(a)));
    }
    fft.Forward(v);
    double worst = 0;
    for (Int32 k = 0; k < n; ++k)
        if (k != bin) worst = std::max(worst, double(std::hypot(v[k].re, v[k].im)));
    EXPECT_NEAR(v[bin].re, n, 1e-5 * n);
    EXPECT_NEAR(v[bin].im, 0, 1e-5 * n);
    EXPECT_LT(worst, 1e-4 * n);
    fft.Inverse(v);
    EXPECT_NEAR(v[0].re, 1, 1e-4);
    EXPECT_NEAR(v[n - 1].im, std::sin(2 * M_PI * double((Int64{bin} * (n - 1)) % n) / n), 1e-4);
}

TEST(FFTDeath, Preconditions) {
    VecCplx32 v32(8), out32;
    VecCplx64 v64(8), out64;
    EXPECT_DEATH(FFT(0, false), "m_order > 0 && m_order <= 26");
    EXPECT_DEATH(FFT(27, true), "m_order > 0 && m_order <= 26");
    EXPECT_DEATH(FFT(4, false).Forward(out32, v32), "in.GetSize\\(\\)==m_fftLen");
    EXPECT_DEATH(FFT(4, false).Inverse(v32), "inout.GetSize\\(\\)==m_fftLen");
    EXPECT_DEATH(FFT(3, true).Forward(out32, v32), "!m_isDoublePrec");
    EXPECT_DEATH(FFT(3, false).Forward(v64), "m_isDoublePrec");
    EXPECT_DEATH(FFT(3, static_cast<FftScaleFlag>(3), AlgHintAccurate, false), "false");
}
