// Convolution, cross-correlation and resampling kernels. The direct loops (short operands) and
// the transform path (long operands) are both checked against a plain Real64 reference sum.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include "dspl/infra/TargetLib.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

using oxv_test::RandomRealValues;

// Full convolution by definition: the pair (i, j) adds to c[i + j], which gives a.size() +
// b.size() - 1 outputs. The operands must not both be empty, or the unsigned size would wrap
// around. The cast makes the products Real64 before they are summed.
template <typename T>
std::vector<Real64> ReferenceConv(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<Real64> c(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += static_cast<Real64>(a[i]) * b[j];
    return c;
}

// dst[n] = sum_i conj(a[i]) b[i + n + lowLag].
std::vector<std::complex<Real64>> ReferenceCorr(const std::vector<Cplx32>& a, const std::vector<Cplx32>& b, Int32 dstLen,
                                                Int32 lowLag) {
    std::vector<std::complex<Real64>> d(dstLen);
    for (Int32 n = 0; n < dstLen; ++n)
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Signed 64-bit, because a negative lowLag can put j before the start of b; an
            // unsigned index would wrap to a huge value. Positions outside b count as zeros.
            const Int64 j = static_cast<Int64>(i) + n + lowLag;
            if (j >= 0 && j < static_cast<Int64>(b.size()))
                d[n] += std::conj(std::complex<Real64>(a[i].re, a[i].im)) * std::complex<Real64>(b[j].re, b[j].im);
        }
    return d;
}

TEST(TargetLibSignal, WorkedExamples) {
    const Real32 a[] = {2, 3}, b[] = {1, 2, 3};
    Real32 corr[5];
    // The five outputs are lags -2 to 2. Lag -2 has no overlap and gives 0; then come 3*1 = 3, 2*1
    // + 3*2 = 8, 2*2 + 3*3 = 13 and 2*3 = 6.
    TargetLib::CrossCorr_32f(a, 2, b, 3, corr, 5, -2);
    EXPECT_EQ(std::vector<Real32>(corr, corr + 5), (std::vector<Real32>{0, 3, 8, 13, 6}));
    const Real32 c[] = {1, 2}, d[] = {1, 1, 1};
    Real32 conv[4];
    TargetLib::Conv_32f(c, 2, d, 3, conv);
    EXPECT_EQ(std::vector<Real32>(conv, conv + 4), (std::vector<Real32>{1, 3, 3, 2}));
    const Real64 e[] = {1, 1, 1}, f[] = {1, 2};
    Real64 conv64[4];
    TargetLib::Conv_64f(e, 3, f, 2, conv64);  // the longer operand first
    EXPECT_EQ(std::vector<Real64>(conv64, conv64 + 4), (std::vector<Real64>{1, 3, 3, 2}));
}

// Shape table: short kernels (direct loops), long ones (transform path), unequal lengths.
TEST(TargetLibSignal, ConvolutionMatchesReference) {
    struct Shape { Int32 lenA, lenB; };
    const Shape shapes[] = {{1, 1}, {5, 300}, {300, 5}, {64, 1000}, {65, 1000}, {1000, 1000}, {3000, 700}, {4097, 129}};
    for (const Shape& s : shapes) {
        const auto a = RandomRealValues<Real32>(s.lenA, 1), b = RandomRealValues<Real32>(s.lenB, 2);
        const auto ref = ReferenceConv(a, b);
        // One element more than the result needs. It holds 99 as a guard, and the check after the
        // comparison shows whether the kernel wrote past its lenA + lenB - 1 outputs.
        std::vector<Real32> out(ref.size() + 1, 99.0f);
        TargetLib::Conv_32f(a.data(), s.lenA, b.data(), s.lenB, out.data());
        Real64 worst = 0;
        for (std::size_t k = 0; k < ref.size(); ++k) worst = std::max(worst, std::fabs(out[k] - ref[k]));
        // An output adds at most min(lenA, lenB) products, so the tolerance grows with the square
        // root of the shorter length: about 6.3e-4 for 1000 x 1000.
        EXPECT_LT(worst, 2e-5 * std::sqrt(static_cast<Real64>(std::min(s.lenA, s.lenB))))
            << s.lenA << " x " << s.lenB;
        EXPECT_EQ(out.back(), 99.0f) << "wrote past the end";

        const auto ad = RandomRealValues<Real64>(s.lenA, 3), bd = RandomRealValues<Real64>(s.lenB, 4);
        const auto refd = ReferenceConv(ad, bd);
        std::vector<Real64> outd(refd.size());
        TargetLib::Conv_64f(ad.data(), s.lenA, bd.data(), s.lenB, outd.data());
        for (std::size_t k = 0; k < refd.size(); ++k) ASSERT_NEAR(outd[k], refd[k], 1e-11) << s.lenA << " x " << s.lenB;
    }
}

TEST(TargetLibSignal, CrossCorrelationMatchesReference) {
    struct Shape { Int32 lenA, lenB, dstLen, lowLag; };
    // Lags with overlap run from -(lenA - 1) to lenB - 1. {10, 50, 61, -10} covers -10 to 50, one
    // lag too many at either end, so its first and last outputs must be zero. {800, 800, 1599,
    // -799} is exactly the full range, while {1000, 3000, 100, 1000} is a window inside it.
    const Shape shapes[] = {
        {2, 3, 5, -2}, {10, 50, 61, -10}, {10, 50, 20, 45}, {1, 1, 1, 0}, {5, 5, 3, 100},  // no overlap
        {500, 2000, 2501, -500}, {800, 800, 1599, -799}, {1000, 3000, 100, 1000}, {300, 900, 1500, -700},
    };
    for (const Shape& s : shapes) {
        // The seed comes from the lengths, so a failing shape can be rerun alone with the same
        // data.
        std::mt19937 gen(s.lenA * 7 + s.lenB);
        std::uniform_real_distribution<Real32> dist(-1, 1);
        std::vector<Cplx32> a(s.lenA), b(s.lenB);
        // The language leaves open which of the two draws is made first. That does not matter,
        // since the reference and the kernel read the same stored values.
        for (auto& z : a) z = Cplx32(dist(gen), dist(gen));
        for (auto& z : b) z = Cplx32(dist(gen), dist(gen));
        const auto ref = ReferenceCorr(a, b, s.dstLen, s.lowLag);
        const Real64 tol = 3e-5 * std::sqrt(static_cast<Real64>(s.lenA));

        std::vector<Cplx32> out(s.dstLen);
        TargetLib::CrossCorr_32fc(a.data(), s.lenA, b.data(), s.lenB, out.data(), s.dstLen, s.lowLag);
        for (Int32 n = 0; n < s.dstLen; ++n) {
            ASSERT_NEAR(out[n].re, ref[n].real(), tol) << s.lenA << " " << s.lenB << " n=" << n;
            ASSERT_NEAR(out[n].im, ref[n].imag(), tol) << s.lenA << " " << s.lenB << " n=" << n;
        }
        // Real form: the real parts only, where the conjugate changes nothing.
        std::vector<Real32> ar(s.lenA), br(s.lenB), outr(s.dstLen);
        std::vector<Cplx32> ac(s.lenA), bc(s.lenB);
        // The inner assignment fills the real array while the outer one builds its complex twin
        // with a zero imaginary part, so the complex reference also serves the real kernel.
        for (Int32 i = 0; i < s.lenA; ++i) ac[i] = Cplx32(ar[i] = a[i].re, 0);
        for (Int32 i = 0; i < s.lenB; ++i) bc[i] = Cplx32(br[i] = b[i].re, 0);
        const auto refr = ReferenceCorr(ac, bc, s.dstLen, s.lowLag);
        TargetLib::CrossCorr_32f(ar.data(), s.lenA, br.data(), s.lenB, outr.data(), s.dstLen, s.lowLag);
        for (Int32 n = 0; n < s.dstLen; ++n) ASSERT_NEAR(outr[n], refr[n].real(), tol) << "real n=" << n;
    }
}

// The transform path creates FFTW plans under the shared planner lock: many threads at once
// must each get the right result.
TEST(TargetLibSignal, ConcurrentLongConvolutionsAgree) {
    const auto a = RandomRealValues<Real32>(1500, 5), b = RandomRealValues<Real32>(1200, 6);
    std::vector<Real32> expected(2699);
    // Computed before the threads start and compared without a tolerance: the same input must give
    // equal output under contention. Accuracy itself is checked in ConvolutionMatchesReference.
    TargetLib::Conv_32f(a.data(), 1500, b.data(), 1200, expected.data());
    std::vector<std::thread> threads;
    // One slot per thread, so counting needs no lock. The slots are read only after the joins.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it. The captures by reference
        // stay valid, as the threads are joined before those variables go out of scope.
        threads.emplace_back([&, t] {
            std::vector<Real32> out(2699);
            for (int rep = 0; rep < 5; ++rep) {
                TargetLib::Conv_32f(a.data(), 1500, b.data(), 1200, out.data());
                if (out != expected) ++mismatches[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Block-by-block resampling with the phase carried equals one call over the whole signal.
TEST(TargetLibSignal, SampleDownCarriesPhaseAcrossBlocks) {
    std::vector<Real32> src(100);
    for (int i = 0; i < 100; ++i) src[i] = static_cast<Real32>(i);
    for (Int32 factor : {1, 3, 7}) {
        for (Int32 startPhase = 0; startPhase < factor; ++startPhase) {
            std::vector<Real32> whole(100);
            Int32 wholeLen = 0, phase = startPhase;
            // phase is read and written: on entry it is the index of the first sample to keep, on
            // return the same index relative to the next block. With factor 3 and phase 1, samples
            // 1, 4, ... 97 are kept, and the next would be 100, so phase becomes 0.
            TargetLib::SampleDown_32f(src.data(), 100, whole.data(), &wholeLen, factor, &phase);
            whole.resize(wholeLen);
            for (Int32 k = 0; k < wholeLen; ++k) ASSERT_EQ(whole[k], startPhase + k * factor);

            std::vector<Real32> blocks;
            phase = startPhase;
            // The blocks hold 5, 1, 34, 37 and 23 samples. Some are shorter than the factor and
            // may keep nothing: with factor 7 and phase 6 the first block only lowers the phase to
            // 1, the second lowers it to 0, and the third keeps its first sample, number 6.
            for (Int32 pos : {0, 5, 6, 40, 77}) {
                const Int32 next = pos == 0 ? 5 : pos == 5 ? 6 : pos == 6 ? 40 : pos == 40 ? 77 : 100;
                // Sized for factor 1, where the whole block is kept. Only the first len elements
                // are appended afterwards.
                std::vector<Real32> out(next - pos);
                Int32 len = -1;
                TargetLib::SampleDown_32f(src.data() + pos, next - pos, out.data(), &len, factor, &phase);
                blocks.insert(blocks.end(), out.begin(), out.begin() + len);
                ASSERT_TRUE(phase >= 0 && phase < factor);
            }
            EXPECT_EQ(blocks, whole) << "factor " << factor << " phase " << startPhase;
        }
    }
    const Cplx64 c[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
    Cplx64 out[5];
    Int32 len = 0, phase = 1;
    // Phase 1 with factor 2 keeps indices 1 and 3.
    TargetLib::SampleDown_64fc(c, 5, out, &len, 2, &phase);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(out[1], Cplx64(3, 1));
    EXPECT_EQ(phase, 0);  // the next kept sample is the first of the next block
}

TEST(TargetLibSignal, SampleUpInterleavesZeros) {
    const Real32 src[] = {1, 2, 3};
    // Filled with 42 so that the zeros must really be written by the kernel.
    std::vector<Real32> dst(9, 42.0f);
    Int32 len = 0, phase = 2;
    // The phase is the slot of the source value within its group of 3, here the last. Whole groups
    // are written, so the phase comes back unchanged.
    TargetLib::SampleUp_32f(src, 3, dst.data(), &len, 3, &phase);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(dst, (std::vector<Real32>{0, 0, 1, 0, 0, 2, 0, 0, 3}));
    EXPECT_EQ(phase, 2);
    const Cplx32 c[] = {{1, -1}};
    Cplx32 out[2];
    phase = 0;
    TargetLib::SampleUp_32fc(c, 1, out, &len, 2, &phase);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(out[0], Cplx32(1, -1));
    EXPECT_EQ(out[1], Cplx32(0, 0));
}

}  // namespace
