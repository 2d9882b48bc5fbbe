// Signal utilities against direct definitions (correlation, convolution, dot products, moving
// averages, norms on random data), round trips (wrap then unwrap, shift twice, rotate back),
// FIR designs by their frequency response, hand-worked edge cases, preconditions, and the
// exported self test.

#include "dspl/utils/DSPUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <type_traits>
#include <vector>

#include "dspl/infra/IntVector.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "support/SelfTest.h"
#include "support/RandomSignals.h"
#include "support/TempDir.h"

using namespace DSPL;
using DU = DSPUtils;

namespace {

using oxv_test::RandomCplx;
using oxv_test::RandomReal;

constexpr double kPi = std::numbers::pi;

// Builds a vector of any element type from doubles. The values are cast to that type, so 3 * kPi /
// 2 in a VecReal32 is already rounded to float. Indexing yields a reference, which has to be
// stripped before the cast.
template <typename V>
V Of(std::vector<double> values) {
    V v(static_cast<Int32>(values.size()));
    for (Int32 i = 0; i < v.GetSize(); ++i) v[i] = static_cast<std::remove_reference_t<decltype(v[0])>>(values[i]);
    return v;
}

// Widens an element to complex double, so one reference routine serves real and complex vectors.
// No overload takes a double, so VecReal64 results are compared in loops of their own.
std::complex<double> C(Cplx32 z) { return {z.re, z.im}; }
std::complex<double> C(Cplx64 z) { return {z.re, z.im}; }
std::complex<double> C(float x) { return {x, 0}; }

// Reads zero outside the vector. The direct sums can then run over whole index ranges, negative
// ones included, without treating the ends separately.
template <typename V>
std::complex<double> At(const V& v, Int64 i) {
    return i >= 0 && i < v.GetSize() ? C(v[static_cast<Int32>(i)]) : std::complex<double>(0);
}

// ---- Correlation and convolution against their definitions -------------------------------------

// dst[k] = sum over n of src1[n + k - (M - 1)] conj(src2[n]), M the longer length.
template <typename V>
std::vector<std::complex<double>> DirectXcorr(const V& a, const V& b) {
    // Lag zero sits at k = M - 1. For [1 2 3] with [2 3], M is 3: k = 1 gives 1*3 = 3, k = 2 gives
    // 8, k = 3 gives 2*2 + 3*3 = 13, and k = 4 gives 3*2 = 6. At k = 0 no samples overlap.
    const Int32 m = std::max(a.GetSize(), b.GetSize());
    std::vector<std::complex<double>> out(2 * m - 1);
    for (Int32 k = 0; k < 2 * m - 1; ++k)
        for (Int32 n = 0; n < b.GetSize(); ++n) out[k] += At(a, n + k - (m - 1)) * std::conj(At(b, n));
    return out;
}

// The size assertion leaves this helper early but not the calling test. For real vectors the
// imaginary part is zero on both sides, so the second comparison holds trivially.
template <typename V>
void ExpectNear(const V& got, const std::vector<std::complex<double>>& want, double tol) {
    ASSERT_EQ(got.GetSize(), static_cast<Int32>(want.size()));
    for (Int32 i = 0; i < got.GetSize(); ++i) {
        EXPECT_NEAR(C(got[i]).real(), want[i].real(), tol) << "index " << i;
        EXPECT_NEAR(C(got[i]).imag(), want[i].imag(), tol) << "index " << i;
    }
}

TEST(DSPUtilsCorrelation, FullCrossCorrelationMatchesDefinition) {
    // Unequal sizes appear in both orders, because the longer length sets the output size and so
    // the place of the zeros moves when the sources are swapped.
    const std::pair<Int32, Int32> sizes[] = {{2, 2}, {3, 2}, {2, 3}, {17, 5}, {5, 17}, {64, 64}, {300, 41}, {41, 300}};
    unsigned seed = 10;
    for (auto [n1, n2] : sizes) {
        SCOPED_TRACE(testing::Message() << n1 << "x" << n2);
        const VecReal32 r1 = RandomReal(n1, seed++), r2 = RandomReal(n2, seed++);
        VecReal32 rout;
        DU::CrossCorr(rout, r1, r2);
        ExpectNear(rout, DirectXcorr(r1, r2), 2e-5);

        const VecCplx32 c1 = RandomCplx(n1, seed++), c2 = RandomCplx(n2, seed++);
        VecCplx32 cout;
        DU::CrossCorr(cout, c1, c2);
        ExpectNear(cout, DirectXcorr(c1, c2), 4e-5);
    }
    // Hand-worked: lag 0 of [1 2 3] with [2 3] is 1*2 + 2*3.
    VecReal32 out;
    DU::CrossCorr(out, Of<VecReal32>({1, 2, 3}), Of<VecReal32>({2, 3}));
    EXPECT_TRUE(out == Of<VecReal32>({0, 3, 8, 13, 6}));
    VecCplx32 cout;
    VecCplx32 a(2), b(3);
    a[0] = {2, 3};
    a[1] = {1, 1};
    b[0] = {1, 1};
    b[1] = {2, 2};
    b[2] = {3, 3};
    // With M = 3, the first output is a[0] conj(b[2]) = (2 + 3j)(3 - 3j) = 15 + 3j. At the last
    // lag nothing overlaps, so it is zero although the sources are not.
    DU::CrossCorr(cout, a, b);
    ExpectNear(cout, {{15, 3}, {16, 2}, {9, 1}, {2, 0}, {0, 0}}, 1e-6);
}

TEST(DSPUtilsCorrelation, WindowedAndOneSidedMatchDefinition) {
    const VecCplx32 s1 = RandomCplx(40, 20), s2 = RandomCplx(90, 21);
    struct Row {
        Int32 dstlen, off1, off2, corrlen;
    };
    // In the last row the read of s2 ends at index 39 + 50 = 89, its final sample, so the row sits
    // exactly on the length precondition. Here the conjugate belongs to the first source, unlike
    // in the full correlation above.
    for (const Row& r : {Row{1, 0, 0, 1}, Row{4, 1, 2, 3}, Row{30, 5, 7, 33}, Row{51, 0, 0, 40}}) {
        std::vector<std::complex<double>> want(r.dstlen);
        for (Int32 n = 0; n < r.dstlen; ++n)
            for (Int32 i = 0; i < r.corrlen; ++i) want[n] += std::conj(C(s1[r.off1 + i])) * C(s2[r.off2 + i + n]);
        VecCplx32 got;
        DU::CrossCorr(got, r.dstlen, s1, r.off1, s2, r.off2, r.corrlen);
        ExpectNear(got, want, 4e-5);

        // The real overload is checked on the real parts of the same signals, with the same
        // windows.
        VecReal32 re1, re2, gotRe;
        s1.GetReal(re1);
        s2.GetReal(re2);
        std::vector<std::complex<double>> wantRe(r.dstlen);
        for (Int32 n = 0; n < r.dstlen; ++n)
            for (Int32 i = 0; i < r.corrlen; ++i) wantRe[n] += double(re1[r.off1 + i]) * re2[r.off2 + i + n];
        DU::CrossCorr(gotRe, r.dstlen, re1, r.off1, re2, r.off2, r.corrlen);
        ExpectNear(gotRe, wantRe, 2e-5);
    }

    // CrossCorr2: as many non-negative lags as dst holds, src1 zero beyond its end.
    VecCplx32 dst(60);
    // The size of dst is an input here and sets the number of lags. From lag 51 on, i + n passes
    // the 90 samples of s2, so the last lags use fewer products.
    DU::CrossCorr2(dst, s2, s1);
    std::vector<std::complex<double>> want(60);
    for (Int32 n = 0; n < 60; ++n)
        for (Int32 i = 0; i < s1.GetSize(); ++i) want[n] += std::conj(C(s1[i])) * At(s2, i + n);
    ExpectNear(dst, want, 4e-5);
}

template <typename V>
std::vector<std::complex<double>> DirectConv(const V& a, const V& b) {
    std::vector<std::complex<double>> out(a.GetSize() + b.GetSize() - 1);
    for (Int32 i = 0; i < a.GetSize(); ++i)
        for (Int32 j = 0; j < b.GetSize(); ++j) out[i + j] += C(a[i]) * C(b[j]);
    return out;
}

TEST(DSPUtilsCorrelation, ConvolutionMatchesDefinition) {
    const std::pair<Int32, Int32> sizes[] = {{1, 1}, {1, 9}, {2, 3}, {33, 7}, {500, 81}};
    unsigned seed = 30;
    for (auto [n1, n2] : sizes) {
        SCOPED_TRACE(testing::Message() << n1 << "x" << n2);
        const VecReal32 r1 = RandomReal(n1, seed++), r2 = RandomReal(n2, seed++);
        VecReal32 rout;
        DU::Conv(rout, r1, r2);
        ExpectNear(rout, DirectConv(r1, r2), 2e-5);

        // The double vectors are widened from the float ones, so the reference computed from r1
        // and r2 holds for them too, and a tolerance of 1e-12 is reachable.
        const VecReal64 d1(r1), d2(r2);
        VecReal64 dout;
        DU::Conv(dout, d1, d2);
        ASSERT_EQ(dout.GetSize(), n1 + n2 - 1);
        const auto want = DirectConv(r1, r2);
        for (Int32 i = 0; i < dout.GetSize(); ++i) EXPECT_NEAR(dout[i], want[i].real(), 1e-12);

        const VecCplx32 c1 = RandomCplx(n1, seed++), c2 = RandomCplx(n2, seed++);
        VecCplx32 cout;
        DU::Conv(cout, c1, c2);
        ExpectNear(cout, DirectConv(c1, c2), 4e-5);

        const VecCplx64 e1(c1), e2(c2);
        VecCplx64 eout;
        DU::Conv(eout, e1, e2);
        ExpectNear(eout, DirectConv(c1, c2), 1e-12);
    }
    VecReal32 out;
    DU::Conv(out, Of<VecReal32>({1, 2}), Of<VecReal32>({1, 1, 1}));
    EXPECT_TRUE(out == Of<VecReal32>({1, 3, 3, 2}));
    // The destination may be one of the sources.
    VecReal32 x = Of<VecReal32>({1, 2});
    // The result has four elements where x had two, so x must not be resized or overwritten while
    // its old samples are still needed.
    DU::Conv(x, x, Of<VecReal32>({1, 1, 1}));
    EXPECT_TRUE(x == Of<VecReal32>({1, 3, 3, 2}));
}

TEST(DSPUtilsCorrelation, DotProductsWithOffsets) {
    Real32 r = 0;
    // The second source starts at its element 1, so the sum is 1*2 - 2*3 + 3*4 = 8.
    DU::DotProd(r, Of<VecReal32>({1, -2, 3}), 0, Of<VecReal32>({1, 2, 3, 4, 5}), 1, 3);
    EXPECT_EQ(r, 8.0f);

    const VecCplx32 a = RandomCplx(50, 40), b = RandomCplx(70, 41);
    std::complex<double> want = 0;
    for (Int32 i = 0; i < 33; ++i) want += C(a[5 + i]) * C(b[20 + i]);  // no conjugation
    Cplx32 got;
    DU::DotProd(got, a, 5, b, 20, 33);
    EXPECT_NEAR(got.re, want.real(), 1e-5);
    EXPECT_NEAR(got.im, want.imag(), 1e-5);
    const VecCplx64 a64(a), b64(b);
    Cplx64 got64;
    DU::DotProd(got64, a64, 5, b64, 20, 33);
    EXPECT_NEAR(got64.re, want.real(), 1e-12);
    EXPECT_NEAR(got64.im, want.imag(), 1e-12);
    VecReal64 ar, br;
    a64.GetReal(ar);
    b64.GetReal(br);
    Real64 gotR = 0, wantR = 0;
    for (Int32 i = 0; i < 50; ++i) wantR += ar[i] * br[i + 20];
    // Offset 20 plus length 50 reaches the last of the 70 elements of br, the longest read the
    // offset allows.
    DU::DotProd(gotR, ar, 0, br, 20, 50);
    EXPECT_NEAR(gotR, wantR, 1e-12);
}

// ---- FIR designs ------------------------------------------------------------------------------------

double Gain(const VecReal64& h, double f) {
    // Magnitude of the frequency response at f, given as a fraction of the sampling rate, so 0.5
    // is the Nyquist frequency.
    std::complex<double> s = 0;
    for (Int32 k = 0; k < h.GetSize(); ++k) s += h[k] * std::polar(1.0, -2 * kPi * f * k);
    return std::abs(s);
}

TEST(DSPUtilsFirDesign, ResponsesAndCentreTaps) {
    VecReal64 lp, hp, bp;
    // Three designs of equal length. Their passbands are checked at 0 for the low pass, 0.5 for
    // the high pass and the band centre 0.25 for the band pass, where the gain must be 1 almost to
    // double precision.
    DU::LowPass(lp, 0.1, 101);
    DU::HighPass(hp, 0.3, 101);
    DU::BandPass(bp, 0.2, 0.3, 101);
    ASSERT_EQ(lp.GetSize(), 101);
    for (const VecReal64* h : {&lp, &hp, &bp})
        for (Int32 k = 0; k < 50; ++k) EXPECT_EQ((*h)[k], (*h)[100 - k]);  // linear phase
    EXPECT_NEAR(Gain(lp, 0.0), 1.0, 1e-12);
    EXPECT_NEAR(Gain(lp, 0.1), 0.5, 0.02);  // -6 dB at the cut-off of a windowed design
    EXPECT_LT(Gain(lp, 0.15), 3e-3);        // Hamming stop band: about -53 dB
    EXPECT_NEAR(Gain(hp, 0.5), 1.0, 1e-12);
    // 0.25 lies 0.05 below the cut-off, the same distance as 0.15 above the low-pass cut-off, so
    // the same stop-band limit applies.
    EXPECT_LT(Gain(hp, 0.25), 3e-3);
    EXPECT_NEAR(Gain(bp, 0.25), 1.0, 1e-12);
    EXPECT_LT(Gain(bp, 0.1), 3e-3);
    EXPECT_LT(Gain(bp, 0.4), 3e-3);

    VecReal32 taps;
    DU::LowPass(taps, 0.4f, 81);
    // Tap 40 is the centre of 81. The ideal centre taps are 2 * 0.4 = 0.8 for the low pass, 1 -
    // 0.8 = 0.2 for the high pass and 2 * (0.3 - 0.2) = 0.2 for the band pass, and the expected
    // values lie close to them.
    EXPECT_NEAR(taps[40], 0.80016383f, 9e-6f);
    DU::HighPass(taps, 0.4f, 81);
    EXPECT_NEAR(taps[40], 0.20035495f, 9e-6f);
    DU::BandPass(taps, 0.2f, 0.3f, 81);
    EXPECT_NEAR(taps[40], 0.20048665f, 9e-6f);
}

TEST(DSPUtilsFirDesignDeathTest, InvalidDesignsAreProgrammingErrors) {
    VecReal64 h;
    // The cut-off is valid, so the tap count alone stops the call; in the lines below the count is
    // valid and the frequencies are not.
    EXPECT_DEATH(DU::LowPass(h, 0.2, 4), "taps>=5");
    EXPECT_DEATH(DU::LowPass(h, 0.5, 11), "normFreq>0 && normFreq<0.5");
    EXPECT_DEATH(DU::HighPass(h, 0.0, 11), "normFreq>0 && normFreq<0.5");
    // Both edges are inside the permitted range, but they are in the wrong order.
    EXPECT_DEATH(DU::BandPass(h, 0.3, 0.2, 11), "normHighFreq>normLowFreq");
    EXPECT_DEATH(DU::BandPass(h, 0.0, 0.2, 11), "normLowFreq>0 && normLowFreq<0.5");
}

// ---- Magnitudes and norms ---------------------------------------------------------------------------

TEST(DSPUtilsMagnitude, NormsAndPowersMatchDirectSums) {
    const VecCplx32 z = RandomCplx(1001, 50);
    double sum = 0;
    // Summed in double from the float samples, so the reference adds next to no rounding of its
    // own.
    for (Int32 i = 0; i < z.GetSize(); ++i) sum += std::norm(C(z[i]));
    EXPECT_NEAR(DU::SumSqrMag(z), sum, 1e-9);
    EXPECT_NEAR(DU::Norm(z), std::sqrt(sum), 1e-9);
    EXPECT_NEAR(DU::MeanSqrMag(z), sum / 1001, 1e-12);
    EXPECT_NEAR(DU::RootMeanSqr(z), std::sqrt(sum / 1001), 1e-12);
    const VecCplx64 z64(z);
    EXPECT_NEAR(DU::MeanSqrMag(z64), sum / 1001, 1e-12);

    VecReal32 re;
    z.GetReal(re);
    double sr = 0;
    for (Int32 i = 0; i < re.GetSize(); ++i) sr += double(re[i]) * re[i];
    EXPECT_NEAR(DU::Norm(re), std::sqrt(sr), 1e-5);
    EXPECT_NEAR(DU::RootMeanSqr(re), std::sqrt(sr / 1001), 1e-6);
    EXPECT_NEAR(DU::RootMeanSqr(VecReal64(re)), std::sqrt(sr / 1001), 1e-12);
    // The peak is 5 and the mean 3, so the ratio is taken on the values themselves, not on their
    // powers.
    EXPECT_NEAR(DU::PeakToAve(Of<VecReal32>({1, 2, 3, 4, 5})), 5.0f / 3.0f, 1e-6f);

    VecReal32 mag, magSqr, db;
    DU::Mag(mag, z);
    DU::MagSqr(magSqr, z);
    VecReal32 im;
    z.GetImag(im);
    VecReal32 mag2;
    DU::Mag(mag2, re, im);
    for (Int32 i = 0; i < z.GetSize(); i += 97) {
        EXPECT_NEAR(mag[i], std::abs(C(z[i])), 1e-6);
        EXPECT_NEAR(mag2[i], std::abs(C(z[i])), 1e-6);
        EXPECT_NEAR(magSqr[i], std::norm(C(z[i])), 1e-6);
    }

    VecCplx32 two(2);
    // Element 0 keeps the value it was constructed with, which the floor of -400 dB below shows to
    // be zero. Element 1 has magnitude 1, which is exactly 0 dB.
    two[1] = {1, 0};
    DU::MagdB(db, two);
    EXPECT_NEAR(db[0], -400.0f, 1e-3f);  // zero: the floor of the scale
    EXPECT_EQ(db[1], 0.0f);
    VecReal64 db64;
    DU::MagdB(db64, VecCplx64(two));
    EXPECT_NEAR(db64[0], -400.0000234, 1e-6);
}

// ---- FFT shift, polar forms, phase -------------------------------------------------------------------

TEST(DSPUtilsPhase, FftShiftHalves) {
    VecReal32 out;
    // With five elements the first three move to the end and the last two to the front, so the
    // larger part moves back when the length is odd.
    DU::FFTShift(out, Of<VecReal32>({0, 1, 2, 3, 4}));
    EXPECT_TRUE(out == Of<VecReal32>({3, 4, 0, 1, 2}));
    DU::FFTShift(out, Of<VecReal32>({0, 1, 2, 3}));
    EXPECT_TRUE(out == Of<VecReal32>({2, 3, 0, 1}));
    DU::FFTShift(out, Of<VecReal32>({7}));
    EXPECT_TRUE(out == Of<VecReal32>({7}));
    // Element 0 (DC) lands at N/2 rounded down, for both parities; even lengths are involutions.
    for (Int32 n : {2, 3, 8, 9, 1000, 1001}) {
        VecInt32 ramp, shifted;
        // Values equal their indices, so finding 0 at n / 2 shows where the first element went.
        ramp.Ramp(n, 0, 1);
        DU::FFTShift(shifted, ramp);
        EXPECT_EQ(shifted[n / 2], 0);
        VecCplx64 c(n);
        for (Int32 i = 0; i < n; ++i) c[i] = Cplx64(i, -i);
        DU::FFTShift(c);
        EXPECT_EQ(c[n / 2], Cplx64(0, 0));
        // Two shifts restore even lengths only. For three elements, 0 1 2 becomes 2 0 1 and then 1
        // 2 0.
        if (n % 2 == 0) {
            DU::FFTShift(c);
            for (Int32 i = 0; i < n; ++i) ASSERT_EQ(c[i], Cplx64(i, -i));
        }
    }
    VecReal64 self = Of<VecReal64>({0, 1, 2});
    DU::FFTShift(self, self);
    EXPECT_TRUE(self == Of<VecReal64>({2, 0, 1}));
}

TEST(DSPUtilsPhase, PolarRoundTripAndRotation) {
    const VecCplx32 z = RandomCplx(257, 60);
    VecReal32 mag, ph, ph2;
    DU::CartToPolar(mag, ph, z);
    DU::Phase(ph2, z);
    VecCplx32 back;
    DU::PolarToCart(back, mag, ph);
    EXPECT_TRUE(back.IsEqual(z, 3e-7f));
    EXPECT_TRUE(ph.IsEqual(ph2, 3e-7f));
    for (Int32 i = 0; i < z.GetSize(); i += 31) EXPECT_NEAR(ph[i], std::arg(C(z[i])), 3e-7);

    VecCplx32 r(z);
    DU::RotatePhase(r, 1.234f);
    // The angle of the quotient is the rotation itself, and 1.234 is below pi, so no wrap can
    // enter, whereas a difference of two phases could be off by a full turn.
    for (Int32 i = 0; i < z.GetSize(); i += 31) EXPECT_NEAR(std::arg(C(r[i]) / C(z[i])), 1.234, 1e-5);
    DU::RotatePhase(r, -1.234f);
    EXPECT_TRUE(r.IsEqual(z, 3e-7f));
}

TEST(DSPUtilsPhase, MapPhaseIntoPrincipalRange) {
    // The range is closed at both ends: pi and -pi come back unchanged, although they name the
    // same angle. The large values need many turns removed, about 159155 for -1e6.
    VecReal64 v = Of<VecReal64>({3 * kPi / 2, -3 * kPi / 2, 7, kPi, -kPi, 0, 100.5, -1e6});
    const VecReal64 orig(v);
    DU::MapPhase(v);
    EXPECT_NEAR(v[0], -kPi / 2, 1e-15);
    EXPECT_NEAR(v[1], kPi / 2, 1e-15);
    EXPECT_NEAR(v[2], 7 - 2 * kPi, 1e-15);
    EXPECT_EQ(v[3], kPi);
    EXPECT_EQ(v[4], -kPi);
    for (Int32 i = 0; i < v.GetSize(); ++i) {
        EXPECT_LE(std::fabs(v[i]), kPi);
        // Mapping may change a phase by whole turns only, so the difference divided by 2 pi has to
        // be close to an integer.
        const double turns = (orig[i] - v[i]) / (2 * kPi);
        EXPECT_NEAR(turns, std::round(turns), 1e-9) << i;  // whole turns removed
    }
    VecReal32 f = Of<VecReal32>({3 * kPi / 2, 7, -100});
    DU::MapPhase(f);
    EXPECT_NEAR(f[0], -kPi / 2, 1e-6);
    EXPECT_NEAR(f[1], 7 - 2 * kPi, 1e-6);
    // 3.1415927f is the float nearest to pi and slightly larger than it, so the bound has to be
    // written in float.
    EXPECT_LE(std::fabs(f[2]), 3.1415927f);
}

// The wrapped phase of a chirp unwraps back to the chirp (up to the start value's turn).
TEST(DSPUtilsPhase, UnwrapUndoesWrapping) {
    const Int32 n = 2000;
    VecCplx64 tone(n);
    VecReal64 truth(n);
    for (Int32 i = 0; i < n; ++i) {
        // The step between neighbours grows to about 0.01 + 2e-4 * 3997 = 0.81 at the end, well
        // below pi, so the wrapped samples still determine the curve. The start value 0.5 is in
        // the principal range, which makes the result equal truth without a turn of offset.
        truth[i] = 0.5 + 0.01 * i + 2e-4 * i * i;  // steps stay below pi
        tone[i] = Cplx64(std::cos(truth[i]), std::sin(truth[i]));
    }
    VecReal64 unwrapped;
    DU::PhaseAndUnwrap(unwrapped, tone);
    EXPECT_TRUE(unwrapped.IsEqual(truth, 1e-9));

    VecReal64 wrapped;
    DU::Phase(wrapped, tone);
    // The reference phase picks the turn and is not copied: being 0.1 off still selects the right
    // one, and the result lands on truth. Samples before and after index 1500 must both be
    // corrected from there.
    DU::Unwrap(wrapped, 1500, truth[1500] + 0.1, 2 * kPi);  // reference in the middle
    EXPECT_TRUE(wrapped.IsEqual(truth, 1e-9));
}

TEST(DSPUtilsPhase, UnwrapHandWorkedCases) {
    const VecReal32 p = Of<VecReal32>({-2, -1.8, 1.7, 1.9, 2.2});
    const float t = 6.2831855f;
    const VecReal32 u = Of<VecReal32>({-2, -1.8, 1.7 - 2 * kPi, 1.9 - 2 * kPi, 2.2 - 2 * kPi});
    VecReal32 out;
    // The step from -1.8 to 1.7 is 3.5, more than half a period, so one period is subtracted there
    // and from the elements that follow.
    DU::Unwrap(out, p, t);
    EXPECT_TRUE(out.IsEqual(u, 1e-6f));
    VecReal32 inPlace(p);
    DU::Unwrap(inPlace, 1, -1.8f, t);
    EXPECT_TRUE(inPlace.IsEqual(u, 1e-6f));
    // The step of -6 adds a period and turns -3 into about 3.283. The step back of +6 takes the
    // period off again, so the last element stays at 3.
    DU::Unwrap(out, Of<VecReal32>({3, -3, 3}), t);
    EXPECT_TRUE(out.IsEqual(Of<VecReal32>({3, -3 + 2 * kPi, 3}), 1e-6f));
    // Exactly half a period apart: no correction.
    DU::Unwrap(out, Of<VecReal32>({0, 3.14159274f}), t);
    // 3.14159274f is half of the period 6.2831855f, so a step must exceed half a period to be
    // corrected.
    EXPECT_EQ(out[1], 3.14159274f);

    // The reference form removes several periods between neighbours in one step, and brings the
    // reference element itself near the reference phase.
    VecReal64 jumps = Of<VecReal64>({0.1, 0.2 + 6 * kPi, 0.3 - 4 * kPi, 0.4});
    // Element 0 is raised one turn to meet the reference. The others then move by -2, +3 and +1
    // turns, which puts all four on the same branch.
    DU::Unwrap(jumps, 0, 0.1 + 2 * kPi, 2 * kPi);
    EXPECT_TRUE(jumps.IsEqual(Of<VecReal64>({0.1 + 2 * kPi, 0.2 + 2 * kPi, 0.3 + 2 * kPi, 0.4 + 2 * kPi}), 1e-12));

    // Far-off or infinite values come back at once instead of looping.
    VecReal64 wild = Of<VecReal64>({0, 1e300, INFINITY, 0});
    // Besides returning, the call has to leave the reference element at the reference phase; the
    // test makes no demand on the values after it.
    DU::Unwrap(wild, 0, 0.0, 2 * kPi);
    EXPECT_EQ(wild[0], 0.0);
}

// ---- Sequences ---------------------------------------------------------------------------------------

TEST(DSPUtilsSequences, MovingAverageMatchesDefinition) {
    const VecReal64 x(RandomReal(40, 70));
    // Windows of 41 and 100 are longer than the 40 samples, so the whole input is kept. A window
    // of 40 fits at j = 20 alone, with 20 samples before it and 19 after.
    for (Int32 n : {1, 2, 3, 4, 7, 8, 39, 40, 41, 100}) {
        SCOPED_TRACE(n);
        VecReal64 avg;
        DU::MovingAverage(avg, x, n);
        ASSERT_EQ(avg.GetSize(), 40);
        const Int32 back = n / 2;              // samples before j in the window
        const Int32 fwd = n - 1 - back;        // samples after j
        for (Int32 j = 0; j < 40; ++j) {
            if (j - back < 0 || j + fwd > 39) {
                EXPECT_EQ(avg[j], x[j]) << j;  // no full window: kept
            } else {
                double s = 0;
                for (Int32 k = j - back; k <= j + fwd; ++k) s += x[k];
                EXPECT_NEAR(avg[j], s / n, 1e-14) << j;
            }
        }
    }
    VecReal32 ramp, avg;
    ramp.Ramp(8, 0, 1);
    // Averaging three neighbours of a ramp gives the middle one, and the two ends are kept, so the
    // ramp comes back unchanged.
    DU::MovingAverage(avg, ramp, 3);
    EXPECT_TRUE(avg.IsEqual(ramp, 1e-6f));
    DU::MovingAverage(ramp, ramp, 4);  // in place
    // The window of four covers indices 2 to 5, two before and one after, for 3.5. Samples 2 and 3
    // have already been replaced by averages at that point, so the original values must have been
    // held until they left the window.
    EXPECT_NEAR(ramp[4], (2 + 3 + 4 + 5) / 4.0f, 1e-6f);
}

TEST(DSPUtilsSequences, CumSumAndFractionalReads) {
    VecReal64 c;
    DU::CumSum(c, Of<VecReal64>({1, 2, 3, -6}));
    EXPECT_TRUE(c == Of<VecReal64>({1, 3, 6, 0}));
    VecReal32 e, ce(3);
    // An empty source has to shrink a destination that held three elements.
    DU::CumSum(ce, e);
    EXPECT_EQ(ce.GetSize(), 0);

    const VecReal32 s = Of<VecReal32>({0, 10, 20});
    EXPECT_EQ(DU::GetArbPointValue(s, 1.5), 15.0f);
    // Offset 2.5 is past the last index 2 but below the length 3, so it is accepted and continues
    // the slope: 20 + 0.5 * 10 = 25.
    EXPECT_EQ(DU::GetArbPointValue(s, 2.5), 25.0f);  // last segment extended
    EXPECT_EQ(DU::GetArbPointValue(s, 0.0), 0.0f);
}

// On samples of a straight line the trapezoidal integral is exact: (b - a)(f(a) + f(b)) / 2.
TEST(DSPUtilsSequences, IntegrateIsExactOnLines) {
    VecReal32 line;
    line.Ramp(10, 3, 0.5f);  // f(t) = 3 + 0.5 t
    auto exact = [](double a, double b) { return (b - a) * (6 + 0.5 * (a + b)) / 2; };
    // The ranges cover ends on samples and between them, both ends inside one segment (0.5 to
    // 0.75), and a range that straddles one sample (3.5 to 4.5).
    const std::pair<double, double> ranges[] = {{1.25, 7.5}, {2, 3}, {1, 9}, {0, 9}, {0.5, 0.75}, {4.2, 4.9}, {3.5, 4.5}};
    for (auto [a, b] : ranges) EXPECT_NEAR(DU::Integrate(line, a, b), exact(a, b), 1e-5) << a << ".." << b;
    // The last sample is at index 9, so the upper limit 9.5 is cut back to 9 and the result is 7 *
    // 11.5 / 2 = 40.25. Unlike the fractional read above, nothing is extrapolated.
    EXPECT_NEAR(DU::Integrate(line, 2, 9.5), exact(2, 9), 1e-5);  // up to the last sample
    EXPECT_EQ(DU::Integrate(line, 4, 4), 0.0);
}

TEST(DSPUtilsDeathTest, Preconditions) {
    VecReal32 out, empty, two(2), three(3);
    VecCplx32 cout;
    EXPECT_DEATH(DU::FFTShift(out, empty), "src.GetSize\\(\\)>0");
    EXPECT_DEATH(DU::Unwrap(out, VecReal32(1), 6.28f), "src.GetSize\\(\\) >1");
    // Index 3 is the first one past the end of a three-element vector.
    EXPECT_DEATH(DU::Unwrap(three, 3, 0.0f, 6.28f), "refIndex < size");
    EXPECT_DEATH(DU::Mag(out, two, three), "srcRe.GetSize\\(\\) == srcIm.GetSize\\(\\)");
    EXPECT_DEATH(DU::PolarToCart(cout, two, three), "srcMag.GetSize\\(\\)==srcPhase.GetSize\\(\\)");
    EXPECT_DEATH(DU::CrossCorr(out, VecReal32(1), three), "src1.GetSize\\(\\)>1 && src2.GetSize\\(\\)>1");
    // Four lags of one product each need 1 + 4 - 1 = 4 samples of the second source, and it has
    // three.
    EXPECT_DEATH(DU::CrossCorr(out, 4, three, 0, three, 0, 1), "len2-src2Offset>=corrlen\\+dstlen-1");
    EXPECT_DEATH(DU::Conv(out, empty, three), "src1.GetSize\\(\\)>0 && src2.GetSize\\(\\)>0");
    Real32 r;
    // After offset 1 the first source has two elements left, fewer than the three asked for.
    EXPECT_DEATH(DU::DotProd(r, three, 1, three, 0, 3), "src1.GetSize\\(\\)-src1Offset >= len");
    EXPECT_DEATH(DU::GetArbPointValue(three, 3.0), "offset<len");
}

class DSPUtilsSelfTest : public testing::Test {
protected:
    // Members are constructed in this order and destroyed in reverse, so the directory must be
    // declared before the working-directory guard that takes its path.
    oxv_test::TempDir m_dir;
    oxv_test::ScopedWorkingDir m_cwd{m_dir.path()};
};

TEST_F(DSPUtilsSelfTest, Passes) { OXV_EXPECT_SELF_TEST(DSPL::DSPUtils::UnitTest); }

TEST_F(DSPUtilsSelfTest, RecordsThirtyFourCases) {
    UnitTestRecorder r;
    EXPECT_TRUE(DSPUtils::UnitTest(r));
    // The count and the name of the last record fix the extent of the self test, so adding,
    // removing or reordering cases there can require a change here.
    EXPECT_EQ(r.GetNumberOfRecords(), 34);
    EXPECT_STREQ(r.GetRecords().back().subString, "FreqShift-RtoC");
}

}  // namespace
