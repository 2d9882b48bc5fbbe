// Block FIR (output windows, every operand combination against a plain convolution) and the
// first-order filters (responses against their analytic transfer functions, state carried
// across calls).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dspl/filters/FIRFilter.h"
#include "dspl/filters/FirstOrderIIRFilter.h"
#include "dspl/filters/FirstOrderRCLowPass.h"
#include "dspl/infra/Vector.h"

using namespace DSPL;

namespace {

using C = std::complex<double>;

// Compares the block FIR with a double-precision convolution and the first-order recursive filters
// with their transfer functions. Random operands are kept as complex doubles, converted to the
// vector type under test, filtered, and measured against the reference by largest error. The block
// FIR is called with the taps as an argument, while the recursive filters carry m_state from one
// Apply to the next. Tests of the latter therefore zero m_state wherever a run must start afresh.
std::vector<C> RandomValues(Int32 n, unsigned seed, bool complex) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<C> v(static_cast<std::size_t>(n));
    // Values are rounded to float before being stored as double, so the conversions below lose
    // nothing and the reference convolution sees exactly the filter's operands.
    for (C& x : v) x = C(static_cast<float>(dist(gen)), complex ? static_cast<float>(dist(gen)) : 0.0f);
    return v;
}

VecReal32 ToReal32(const std::vector<C>& v) {
    VecReal32 r(static_cast<Int32>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) r[static_cast<Int32>(i)] = static_cast<Real32>(v[i].real());
    return r;
}
VecCplx32 ToCplx32(const std::vector<C>& v) {
    VecCplx32 r(static_cast<Int32>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
        r[static_cast<Int32>(i)] = Cplx32(static_cast<Real32>(v[i].real()), static_cast<Real32>(v[i].imag()));
    return r;
}

// Window of the full convolution: Ns values from Nc / 2 (trim) or from 0.
std::vector<C> ReferenceWindow(const std::vector<C>& h, const std::vector<C>& x, bool trim) {
    const std::size_t nc = h.size(), ns = x.size();
    std::vector<C> full(nc + ns - 1);
    for (std::size_t i = 0; i < nc; ++i)
        for (std::size_t j = 0; j < ns; ++j) full[i + j] += h[i] * x[j];
    // The full result has nc + ns - 1 values. With 7 taps and 64 samples that is 70, and trimming
    // keeps indices 3 to 66. The window stays inside for one or more taps, because nc / 2 never
    // exceeds nc - 1.
    const std::size_t offset = trim ? nc / 2 : 0;
    return std::vector<C>(full.begin() + static_cast<std::ptrdiff_t>(offset),
                          full.begin() + static_cast<std::ptrdiff_t>(offset + ns));
}

template <typename V>
double MaxError(const V& y, const std::vector<C>& ref) {
    // A fatal ASSERT needs a function returning void, so a wrong size is recorded here without
    // stopping the test.
    EXPECT_EQ(static_cast<std::size_t>(y.GetSize()), ref.size());
    double e = 0.0;
    for (Int32 i = 0; i < y.GetSize(); ++i) {
        // The constexpr branch is needed because real elements have no re and im members; the
        // branch not taken is not instantiated.
        C v;
        if constexpr (std::is_same_v<V, VecReal32>) v = C(y[i]);
        else v = C(y[i].re, y[i].im);
        e = std::max(e, std::abs(v - ref[static_cast<std::size_t>(i)]));
    }
    return e;
}

}  // namespace

TEST(FIRFilter, EveryOperandCombinationMatchesTheConvolutionWindow) {
    // One object serves the whole test, so changes of tap count, element type and trim must leave
    // nothing behind that alters a later result.
    FIRFilter filter;
    for (bool trim : {false, true}) {
        for (Int32 nc : {1, 2, 7, 30}) {
            const Int32 ns = 64;
            const auto hr = RandomValues(nc, 1, false), hc = RandomValues(nc, 2, true);
            const auto xr = RandomValues(ns, 3, false), xc = RandomValues(ns, 4, true);
            SCOPED_TRACE(testing::Message() << "taps " << nc << " trim " << trim);
            VecReal32 yr;
            filter.Apply(yr, ToReal32(hr), ToReal32(xr), trim);
            EXPECT_LT(MaxError(yr, ReferenceWindow(hr, xr, trim)), 1e-5);
            VecCplx32 y;
            filter.Apply(y, ToReal32(hr), ToCplx32(xc), trim);
            EXPECT_LT(MaxError(y, ReferenceWindow(hr, xc, trim)), 1e-5);
            filter.Apply(y, ToCplx32(hc), ToCplx32(xc), trim);
            EXPECT_LT(MaxError(y, ReferenceWindow(hc, xc, trim)), 1e-5);
            filter.Apply(y, ToCplx32(hc), ToReal32(xr), trim);
            EXPECT_LT(MaxError(y, ReferenceWindow(hc, xr, trim)), 1e-5);

            VecReal64 h64(nc);
            for (Int32 i = 0; i < nc; ++i) h64[i] = hr[static_cast<std::size_t>(i)].real();
            VecCplx64 x64(ns), y64;
            for (Int32 i = 0; i < ns; ++i) x64[i] = Cplx64(xc[static_cast<std::size_t>(i)].real(), xc[static_cast<std::size_t>(i)].imag());
            // The double-precision path gets the same operands and is held to 1e-12 instead of
            // 1e-5, which would expose an intermediate step in single precision.
            filter.Apply(y64, h64, x64, trim);
            const auto ref = ReferenceWindow(hr, xc, trim);
            ASSERT_EQ(y64.GetSize(), ns);
            for (Int32 i = 0; i < ns; ++i)
                EXPECT_LT(std::abs(C(y64[i].re, y64[i].im) - ref[static_cast<std::size_t>(i)]), 1e-12);
        }
    }
}

TEST(FIRFilter, DelayTapsShowTheOutputWindow) {
    FIRFilter filter;
    const auto x = RandomValues(10, 5, true);
    const VecCplx32 src = ToCplx32(x);
    VecCplx32 y;
    const Real32 delay[3] = {0.0f, 1.0f, 0.0f};
    VecReal32 taps;
    taps.Import(delay, 3);
    // Three taps give a trim offset of 3 / 2 = 1, which cancels the one-sample delay, so the
    // output equals the input exactly. Untrimmed, the output starts with a zero and the last input
    // sample drops out.
    filter.Apply(y, taps, src, true);
    EXPECT_TRUE(y == src);
    filter.Apply(y, taps, src, false);
    ASSERT_EQ(y.GetSize(), 10);
    EXPECT_EQ(y[0], Cplx32(0, 0));
    for (Int32 i = 1; i < 10; ++i) EXPECT_EQ(y[i], src[i - 1]);

    // The first tap is left at zero. Multiplying a + jb by j gives -b + ja, which checks the sign
    // of the cross terms.
    VecCplx32 jTap(2);
    jTap[1] = Cplx32(0, 1);
    filter.Apply(y, jTap, src, false);
    EXPECT_EQ(y[0], Cplx32(0, 0));
    for (Int32 i = 1; i < 10; ++i) EXPECT_EQ(y[i], Cplx32(-src[i - 1].im, src[i - 1].re));
}

// ---- first-order filters ---------------------------------------------------------------------

namespace {

// Steady-state response at omega measured through linearity: the responses yc to cos(wn) and
// ys to sin(wn) form yc + j ys = H(e^jw) e^jwn once the transient has died away.
template <typename Run>
C MeasuredResponse(double omega, Int32 n, Run run) {
    VecReal32 xc(n), xs(n);
    for (Int32 i = 0; i < n; ++i) {
        xc[i] = static_cast<Real32>(std::cos(omega * i));
        xs[i] = static_cast<Real32>(std::sin(omega * i));
    }
    // The two runs combine as one complex exponential only if both start from the same state, so
    // the callback must reset the filter.
    const VecReal32 yc = run(xc), ys = run(xs);
    const Int32 last = n - 1;
    // Multiplying by the conjugate exponential removes the input's phase at the last sample and
    // leaves H. Since just that sample is used, n must outlast the transient.
    return C(yc[last], ys[last]) * std::exp(C(0, -omega * last));
}

}  // namespace

TEST(FirstOrderIIRFilter, DcBlockerFollowsItsTransferFunction) {
    FirstOrderIIRFilter f;
    // The third tap is the denominator coefficient with its sign, so the pole lies at +0.9991.
    // Over 60000 samples the transient shrinks to about e^-54.
    f.SetTaps(1.0f, -1.0f, -0.9991f);
    for (double omega : {0.0005, 0.003, 0.03, 0.5, 2.0, 3.1}) {
        const C z1 = std::exp(C(0, -omega));
        const C expected = (1.0 - z1) / (1.0 - static_cast<double>(0.9991f) * z1);
        const C got = MeasuredResponse(omega, 60000, [&](const VecReal32& x) {
            f.m_state = 0.0f;
            VecReal32 y;
            f.Apply(y, x);
            return y;
        });
        EXPECT_NEAR(std::abs(got), std::abs(expected), 2e-3 * std::abs(expected)) << omega;
        EXPECT_NEAR(std::arg(got), std::arg(expected), 2e-3) << omega;
    }
}

TEST(FirstOrderRCLowPass, LowPassFollowsItsTransferFunction) {
    FirstOrderRCLowPass f;
    f.ComputeFilterCoefficients(0.5f, 48.0f);  // time constant 24 samples
    // The input gain is k, not 1 - exp(-k), so the gain at zero frequency is slightly above one:
    // 0.041667 / 0.040811, about 1.021.
    const double k = 1.0 / 24.0;
    for (double omega : {0.0, 0.01, 0.0417, 0.2, 1.0, 3.0}) {
        const C expected = k / (1.0 - std::exp(-k) * std::exp(C(0, -omega)));
        const C got = MeasuredResponse(omega, 4000, [&](const VecReal32& x) {
            f.m_state = 0.0f;
            VecReal32 y;
            VecReal32 in(x);
            f.Apply(y, in);
            return y;
        });
        EXPECT_NEAR(std::abs(got), std::abs(expected), 1e-4 * std::abs(expected)) << omega;
        if (omega > 0) {
            EXPECT_NEAR(std::arg(got), std::arg(expected), 1e-4) << omega;
        }
    }
}

TEST(FirstOrderFilters, StateRunsOnAcrossCalls) {
    VecReal32 x(1000);
    for (Int32 i = 0; i < 1000; ++i) x[i] = static_cast<Real32>(std::sin(0.37 * i) + 0.5);
    VecReal32 first, second, whole;
    VecReal32 a(x), b(x);
    a.Truncate(0, 401);
    b.Truncate(401, 599);

    FirstOrderIIRFilter iir;
    iir.SetTaps(1.0f, -1.0f, -0.9991f);
    iir.Apply(whole, x);
    // The whole run left its final state behind. Without this reset the split run would start from
    // it and differ from the first sample on.
    iir.m_state = 0.0f;
    iir.Apply(first, a);
    // No reset here: the second block must continue from the state left by sample 400, and the
    // comparison is exact, not within a tolerance.
    iir.Apply(second, b);
    for (Int32 i = 0; i < 1000; ++i) ASSERT_EQ(whole[i], i < 401 ? first[i] : second[i - 401]) << i;

    FirstOrderRCLowPass rc;
    rc.ComputeFilterCoefficients(2.0f, 10.0f);
    rc.Apply(whole, x);
    rc.m_state = 0.0f;
    rc.Apply(first, a);
    rc.Apply(second, b);
    for (Int32 i = 0; i < 1000; ++i) ASSERT_EQ(whole[i], i < 401 ? first[i] : second[i - 401]) << i;

    // The same factors again change nothing, the state included.
    const Real32 state = rc.m_state, pole = rc.m_negPole;
    rc.ComputeFilterCoefficients(2.0f, 10.0f);
    EXPECT_EQ(rc.m_state, state);
    EXPECT_EQ(rc.m_negPole, pole);

    VecReal32 empty, out;
    iir.Apply(out, empty);
    EXPECT_EQ(out.GetSize(), 0);
}

TEST(FirstOrderRCLowPass, UnconfiguredPassesInputThrough) {
    FirstOrderRCLowPass rc;
    // The values pass through one object in turn, so an exact match also shows that no earlier
    // sample leaks into a later output.
    for (Real32 v : {1.5f, -3.25f, 0.0f, 1e30f}) EXPECT_EQ(rc.Apply(v), v);
}
