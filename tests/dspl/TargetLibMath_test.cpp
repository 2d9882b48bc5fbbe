// Element-wise mathematics, complex-number, reordering and sorting kernels.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "dspl/infra/TargetLib.h"

using namespace DSPL;

namespace {

// Checks the element-wise mathematics, complex, reordering and sorting kernels against hand-worked
// values, the standard library or a property such as a round trip. Many tests chain calls, feeding
// the output of one kernel to the next or changing an array in place, so later expectations depend
// on the earlier steps. Single-precision results get a tolerance unless the exact value is part of
// the contract, as for zeros, infinities and sorted data.
constexpr Real64 kPi = std::numbers::pi;

TEST(TargetLibMath, WorkedValues) {
    const Real32 e[] = {0, 1, 2};
    Real32 p[3];
    TargetLib::Pow10_32f(e, p, 3);
    // 10 to the power 0 must be exactly 1, while the other powers may differ by a few units in the
    // last place.
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], 10.0f);
    EXPECT_FLOAT_EQ(p[2], 100.0f);
    const Real64 ed[] = {-3, 0.5};
    Real64 pd[2];
    TargetLib::Pow10_64f(ed, pd, 2);
    EXPECT_DOUBLE_EQ(pd[0], 1e-3);
    EXPECT_DOUBLE_EQ(pd[1], std::sqrt(10.0));

    // The one-element double exponential that underflows yields the smallest normal value.
    const Real64 big = -1000;
    Real64 r = 1;
    TargetLib::Exp_64f(&big, &r, 1);
    // The expected value equals DBL_MIN. The true exp(-1000) is about 1e-434, far below even the
    // smallest subnormal Real64.
    EXPECT_EQ(r, 2.2250738585072014e-308);
    const Real64 one = 1;
    TargetLib::Exp_64f(&one, &r, 1);
    EXPECT_DOUBLE_EQ(r, std::exp(1.0));
    const Real64 minusInf = -std::numeric_limits<Real64>::infinity();
    TargetLib::Exp_64f(&minusInf, &r, 1);  // exactly 0, not an underflow
    EXPECT_EQ(r, 0.0);

    // The same three inputs serve the logarithm and the root: zero gives minus infinity for the
    // logarithm, 100 gives 2 and 10, and -1 gives NaN for both.
    const Real32 x[] = {0.0f, 100.0f, -1.0f};
    Real32 y[3];
    TargetLib::Log10_32f(x, y, 3);  // outside the domain: IEEE values, no stop
    EXPECT_EQ(y[0], -std::numeric_limits<Real32>::infinity());
    EXPECT_FLOAT_EQ(y[1], 2.0f);
    EXPECT_TRUE(std::isnan(y[2]));
    TargetLib::Sqrt_32f(x, y, 3);
    EXPECT_EQ(y[1], 10.0f);
    EXPECT_TRUE(std::isnan(y[2]));

    // -8 has the real cube root -2, but 1.0 / 3.0 is not exactly one third and counts as a
    // non-integral exponent, so NaN is expected.
    const Real64 pw[] = {2, -8, 9}, ex[] = {10, 1.0 / 3.0, 0.5};
    Real64 out[3];
    TargetLib::Pow_64f(pw, ex, out, 3);
    EXPECT_EQ(out[0], 1024);
    EXPECT_TRUE(std::isnan(out[1]));  // negative base, non-integral exponent
    EXPECT_EQ(out[2], 3);
    // Powx_64f applies one exponent to the whole array; the integral 2 makes the negative base
    // valid: (-8)^2 = 64.
    TargetLib::Powx_64f(pw, 2, out, 3);
    EXPECT_EQ(out[1], 64);
}

TEST(TargetLibMath, FunctionsAgreeWithTheStandardLibrary) {
    const std::vector<Real64> xs = {-3.0, -0.5, 0.0, 0.3, 1.0, 2.5};
    const Int32 n = static_cast<Int32>(xs.size());
    std::vector<Real64> out(n);
    // Narrowing 0.3 to Real32 shifts the input slightly. The single-precision tolerance below
    // covers that as well as the kernel's own error.
    std::vector<Real32> xf(xs.begin(), xs.end()), outf(n);
    // Each row pairs both precisions of a kernel with one Real64 reference. The lambdas capture
    // nothing, so they convert to plain function pointers.
    struct Fn { const char* name; void (*k64)(const Real64*, Real64*, Int32); void (*k32)(const Real32*, Real32*, Int32); Real64 (*ref)(Real64); };
    const Fn fns[] = {
        {"Cos", TargetLib::Cos_64f, TargetLib::Cos_32f, [](Real64 v) { return std::cos(v); }},
        {"Sin", TargetLib::Sin_64f, TargetLib::Sin_32f, [](Real64 v) { return std::sin(v); }},
        {"Atan", TargetLib::Atan_64f, TargetLib::Atan_32f, [](Real64 v) { return std::atan(v); }},
        {"Exp", TargetLib::Exp_64f, TargetLib::Exp_32f, [](Real64 v) { return std::exp(v); }},
        {"Erf", TargetLib::Erf_64f, TargetLib::Erf_32f, [](Real64 v) { return std::erf(v); }},
        {"Abs", TargetLib::Abs_64f, TargetLib::Abs_32f, [](Real64 v) { return std::fabs(v); }},
        {"Sqr", TargetLib::Sqr_64f, TargetLib::Sqr_32f, [](Real64 v) { return v * v; }},
    };
    for (const Fn& f : fns) {
        f.k64(xs.data(), out.data(), n);
        f.k32(xf.data(), outf.data(), n);
        for (Int32 i = 0; i < n; ++i) {
            EXPECT_DOUBLE_EQ(out[i], f.ref(xs[i])) << f.name << "(" << xs[i] << ")";
            // The tolerance is absolute for results up to 1 and relative above: exp(2.5) is about
            // 12.2, which allows about 2.4e-5.
            EXPECT_NEAR(outf[i], f.ref(xs[i]), 2e-6 * std::max(1.0, std::fabs(f.ref(xs[i])))) << f.name;
        }
    }
    // The first four points cover the four quadrants. The last lies on the negative real axis,
    // where a positive zero for y selects +pi.
    const Real32 yy[] = {1, 1, -1, -1, 0}, xx[] = {1, -1, -1, 1, -1};
    Real32 at[5];
    TargetLib::Atan2_32f(yy, xx, at, 5);
    EXPECT_FLOAT_EQ(at[0], kPi / 4);
    EXPECT_FLOAT_EQ(at[1], 3 * kPi / 4);
    EXPECT_FLOAT_EQ(at[2], -3 * kPi / 4);
    EXPECT_FLOAT_EQ(at[3], -kPi / 4);
    EXPECT_FLOAT_EQ(at[4], kPi);
    // In-place forms.
    std::vector<Real64> v = {-4, 9};
    // The order matters: Abs turns -4 into 4 before the root is taken, which would otherwise give
    // NaN. The values then go from 4, 9 to 2, 3 and back.
    TargetLib::Abs_64f_I(v.data(), 2);
    TargetLib::Sqrt_64f_I(v.data(), 2);
    TargetLib::Sqr_64f_I(v.data(), 2);
    EXPECT_EQ(v, (std::vector<Real64>{4, 9}));
}

TEST(TargetLibMath, ComplexSquareAndPrincipalRoot) {
    // The second and fourth inputs differ only in the sign of the zero imaginary part, which
    // selects the side of the branch cut: the roots are 2j and -2j. For the first, (1 + 2j)
    // squared is 1 - 4 + 4j = -3 + 4j.
    const Cplx64 z[] = {{1, 2}, {-4, 0}, {0, 2}, {-4, -0.0}};
    Cplx64 sq[4], rt[4];
    TargetLib::Sqr_64fc(z, sq, 4);
    EXPECT_EQ(sq[0], Cplx64(-3, 4));
    TargetLib::Sqrt_64fc(z, rt, 4);
    EXPECT_EQ(rt[1], Cplx64(0, 2));
    EXPECT_NEAR(rt[2].re, 1, 1e-15);
    EXPECT_NEAR(rt[2].im, 1, 1e-15);
    EXPECT_EQ(rt[3], Cplx64(0, -2));  // below the branch cut
    // Round trip: the root squared is the input.
    Cplx32 w[] = {{3, -7}, {-0.5f, 0.25f}};
    Cplx32 r[2];
    TargetLib::Sqrt_32fc(w, r, 2);
    // Squares the roots in place while w still holds the original input for the comparison. The
    // later in-place root overwrites w, so it must come last.
    TargetLib::Sqr_32fc_I(r, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(r[i].re, w[i].re, 1e-5);
        EXPECT_NEAR(r[i].im, w[i].im, 1e-5);
    }
    TargetLib::Sqrt_32fc_I(w, 2);
    // The principal root has a non-negative real part.
    EXPECT_GE(w[0].re, 0);
}

TEST(TargetLibCplx, MagnitudePhaseAndPolarForms) {
    // The last two elements probe the range: 1e30 squared is 1e60, beyond Real32, and 1e-30
    // squared is 1e-60, which becomes 0, yet both magnitudes are representable.
    const Cplx32 z[] = {{3, 4}, {-1, 0}, {0, -2}, {1e30f, 1e30f}, {1e-30f, 1e-30f}};
    Real32 mag[5], magSqr[5], ph[5];
    TargetLib::Mag_32fc(z, mag, 5);
    TargetLib::MagSqr_32fc(z, magSqr, 5);
    TargetLib::Phase_32fc(z, ph, 5);
    EXPECT_EQ(mag[0], 5);
    EXPECT_EQ(magSqr[0], 25);
    EXPECT_EQ(mag[1], 1);
    EXPECT_FLOAT_EQ(mag[3], 1.41421356e30f);  // no overflow of the squares
    EXPECT_FLOAT_EQ(mag[4], 1.41421356e-30f);  // no underflow either
    EXPECT_FLOAT_EQ(ph[1], kPi);
    EXPECT_FLOAT_EQ(ph[2], -kPi / 2);

    Real32 m2[5], p2[5];
    TargetLib::CartToPolar_32fc(z, m2, p2, 5);
    for (int i = 0; i < 5; ++i) {
        // Exact equality: the combined kernel must return the same bits of magnitude and phase as
        // the separate ones.
        EXPECT_EQ(m2[i], mag[i]);
        EXPECT_EQ(p2[i], ph[i]);
    }
    Cplx32 back[3];
    // Only the first three elements go back, as an absolute tolerance of 1e-6 would mean nothing
    // at 1e30.
    TargetLib::PolarToCart_32fc(m2, p2, back, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(back[i].re, z[i].re, 1e-6);
        EXPECT_NEAR(back[i].im, z[i].im, 1e-6);
    }
    // 1e200 squared overflows Real64 too, so this kernel must also avoid forming the plain
    // squares.
    const Real64 re[] = {3, 1e200}, im[] = {4, 1e200};
    Real64 md[2];
    TargetLib::Mag_64f(re, im, md, 2);
    EXPECT_EQ(md[0], 5);
    EXPECT_DOUBLE_EQ(md[1], std::sqrt(2.0) * 1e200);
    const Cplx64 zd[] = {{0, 1}};
    Real64 pd;
    TargetLib::Phase_64fc(zd, &pd, 1);
    EXPECT_DOUBLE_EQ(pd, kPi / 2);

    const Real64 phases[] = {0, kPi / 2, kPi};
    Cplx64 e[3];
    TargetLib::Expj_64f(phases, e, 3);
    // kPi / 2 is not exactly pi / 2, so its cosine is about 6e-17 and not 0.
    EXPECT_NEAR(e[1].re, 0, 1e-16);
    EXPECT_EQ(e[1].im, 1);
    EXPECT_EQ(e[2].re, -1);
}

// The single-precision magnitude takes a fast path and redoes out-of-range elements in double:
// a long array mixing ordinary, zero, tiny, huge and NaN elements, at several misalignments.
TEST(TargetLibCplx, MagnitudeOfMixedRangesMatchesDoubleReference) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<Real32> dist(-100, 100);
    std::vector<Cplx32> z(300);
    for (auto& c : z) c = Cplx32(dist(gen), dist(gen));
    z[3] = Cplx32(0, 0);
    // The magnitude is 5e-25, but the squares near 1e-49 fall below the smallest subnormal Real32.
    z[17] = Cplx32(3e-25f, -4e-25f);
    z[40] = Cplx32(-3e25f, 4e25f);
    z[41] = Cplx32(2e38f, 1e38f);  // squares overflow Real32, the magnitude does not
    z[90] = Cplx32(std::nanf(""), 1);
    z[200] = Cplx32(0, -1e-40f);  // subnormal part
    // The special elements lie at indices 3 to 200, so each offset still includes them, at a
    // different position within the loop. The largest offset reads up to index 291 of 300.
    for (int offset = 0; offset < 3; ++offset) {
        const Int32 len = 290;
        std::vector<Real32> m(len);
        TargetLib::Mag_32fc(z.data() + offset, m.data(), len);
        for (Int32 i = 0; i < len; ++i) {
            const Cplx32 c = z[offset + i];
            const Real64 ref = std::hypot(static_cast<Real64>(c.re), static_cast<Real64>(c.im));
            // NaN fails any nearness test, so it needs its own branch.
            if (std::isnan(ref)) {
                ASSERT_TRUE(std::isnan(m[i])) << i;
            } else {
                // The tolerance scales with the result. For the zero element it is 0, so the
                // magnitude there must be exact.
                ASSERT_NEAR(m[i], ref, 1.5 * std::numeric_limits<Real32>::epsilon() * ref) << i << " offset " << offset;
            }
        }
    }
}

TEST(TargetLibCplx, PartsConjugateAndReversal) {
    const Cplx32 z[] = {{1, 2}, {3, 4}};
    Cplx32 cf[2];
    // Reverses the order and negates the imaginary parts: 1 + 2j, 3 + 4j becomes 3 - 4j, 1 - 2j.
    TargetLib::ConjFlip_32fc(z, cf, 2);
    EXPECT_EQ(cf[0], Cplx32(3, -4));
    EXPECT_EQ(cf[1], Cplx32(1, -2));

    Real32 f3[] = {1, 2, 3};
    // With an odd length the middle element has no partner and must stay in place.
    TargetLib::Flip_32f_I(f3, 3);
    EXPECT_EQ(std::vector<Real32>(f3, f3 + 3), (std::vector<Real32>{3, 2, 1}));
    Real64 f4[] = {1, 2, 3, 4}, g4[4];
    TargetLib::Flip_64f(f4, g4, 4);
    EXPECT_EQ(std::vector<Real64>(g4, g4 + 4), (std::vector<Real64>{4, 3, 2, 1}));
    Cplx64 c3[] = {{1, 0}, {2, 0}, {3, 1}};
    TargetLib::Flip_64fc_I(c3, 3);
    EXPECT_EQ(c3[0], Cplx64(3, 1));
    // Works on the array already reversed above, so the first element is 3 + 1j before its sign
    // changes.
    TargetLib::Conj_64fc_I(c3, 3);
    EXPECT_EQ(c3[0], Cplx64(3, -1));

    const Real32 re[] = {1, 2}, im[] = {-1, -2};
    Cplx32 joined[2];
    TargetLib::RealToCplx_32f(re, im, joined, 2);
    EXPECT_EQ(joined[1], Cplx32(2, -2));
    Real32 r[2], i[2];
    TargetLib::Real_32fc(joined, r, 2);
    TargetLib::Imag_32fc(joined, i, 2);
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(i[1], -2);
}

TEST(TargetLibCplx, IndexSortsAreStableAndReportOriginalPositions) {
    // index[k] is the place in the input from which sorted[k] came. The two 2.5 values stand at 0
    // and 4 and keep that order in both directions, so the descending result is not simply the
    // ascending one reversed.
    struct Case { std::vector<Real64> in; bool ascending; std::vector<Real64> sorted; std::vector<Int32> index; };
    const Case cases[] = {
        {{3, 1, 2}, true, {1, 2, 3}, {1, 2, 0}},
        {{2.5, -1.5, 88.1, 10.2, 2.5}, true, {-1.5, 2.5, 2.5, 10.2, 88.1}, {1, 0, 4, 3, 2}},
        {{2.5, -1.5, 88.1, 10.2, 2.5}, false, {88.1, 10.2, 2.5, 2.5, -1.5}, {2, 3, 0, 4, 1}},
        {{7}, true, {7}, {0}},
    };
    for (const Case& c : cases) {
        const Int32 n = static_cast<Int32>(c.in.size());
        std::vector<Real64> d(c.in);
        std::vector<Real32> f(c.in.begin(), c.in.end());
        // Conversion to Int32 truncates the fractions: 2.5, -1.5, 88.1 becomes 2, -1, 88. The
        // order of the elements survives, so the same index table still applies.
        std::vector<Int32> s(c.in.begin(), c.in.end());
        std::vector<Int32> id(n), ifl(n), is(n);
        if (c.ascending) {
            TargetLib::SortIndexAscend_64f(d.data(), id.data(), n);
            TargetLib::SortIndexAscend_32f(f.data(), ifl.data(), n);
            TargetLib::SortIndexAscend_32s(s.data(), is.data(), n);
        } else {
            TargetLib::SortIndexDescend_64f(d.data(), id.data(), n);
            TargetLib::SortIndexDescend_32f(f.data(), ifl.data(), n);
            TargetLib::SortIndexDescend_32s(s.data(), is.data(), n);
        }
        EXPECT_EQ(d, c.sorted);
        EXPECT_EQ(id, c.index);
        EXPECT_EQ(ifl, c.index);
        // The expected integers are found through the index table and then truncated in the same
        // way.
        for (Int32 k = 0; k < n; ++k) EXPECT_EQ(s[k], static_cast<Int32>(c.in[c.index[k]]));
    }
}

TEST(TargetLibCplx, SortsPutNaNLastAndSurviveLargeInputs) {
    std::vector<Real32> v = {2, std::nanf(""), -1, std::nanf(""), 0};
    TargetLib::SortAscend_32f(v.data(), 5);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[2], 2);
    EXPECT_TRUE(std::isnan(v[3]) && std::isnan(v[4]));
    // Sorting again in the other direction starts with the NaNs already at the end, and they must
    // stay there.
    TargetLib::SortDescend_32f(v.data(), 5);
    EXPECT_EQ(v[0], 2);
    EXPECT_TRUE(std::isnan(v[4]));

    std::mt19937 gen(1);
    std::vector<Real64> big(5000);
    // Only 1000 distinct numbers fill 5000 places, so there are many ties, and roughly one element
    // in seven is NaN. NaN is the hard part: a plain less-than does not order it consistently.
    for (auto& x : big) x = (gen() % 7 == 0) ? std::nan("") : static_cast<Real64>(gen() % 1000);
    std::vector<Int32> idx(big.size());
    // The sort works in place, so a copy is needed to check the indices afterwards.
    std::vector<Real64> orig(big);
    TargetLib::SortIndexDescend_64f(big.data(), idx.data(), static_cast<Int32>(big.size()));
    for (std::size_t k = 0; k < big.size(); ++k) {
        const Real64 o = orig[idx[k]];
        // NaN does not equal itself, so a matching pair of NaNs has to be accepted explicitly.
        EXPECT_TRUE(o == big[k] || (std::isnan(o) && std::isnan(big[k])));
        // This also proves that NaN comes last: a number straight after a NaN would fail, since
        // NaN >= number is false.
        if (k > 0 && !std::isnan(big[k])) {
            EXPECT_GE(big[k - 1], big[k]);
        }
    }
    std::vector<Int32> ints = {5, -3, 9, 0};
    TargetLib::SortDescend_32s(ints.data(), 4);
    EXPECT_EQ(ints, (std::vector<Int32>{9, 5, 0, -3}));
    TargetLib::SortAscend_32s(ints.data(), 4);
    EXPECT_EQ(ints, (std::vector<Int32>{-3, 0, 5, 9}));
}

TEST(TargetLibMathDeathTest, ProgrammingErrorsStop) {
    Real32 a[2] = {1, 2};
    // Pow10_32f must not be given the same array as source and destination; other kernels offer
    // separate _I forms for in-place work.
    EXPECT_DEATH(TargetLib::Pow10_32f(a, a, 2), "src!=dst");
    Real64 m[4] = {};
    // The call is expected to stop the program instead of returning, with "false" in the error
    // output.
    EXPECT_DEATH(TargetLib::Invert_m_64f(m, 2, 2, m, m, 16, 16, 16), "false");
}

}  // namespace
