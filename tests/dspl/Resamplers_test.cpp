// Arbitrary-rate, sequential and phase resamplers and the fixed-size DFT: outputs against the
// analytic signal at the interpolated times, block against streaming and chunked against one
// pass, Lagrange identities, the DFT against a double-precision direct sum and Parseval,
// rejected configurations and the exported self tests.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dspl/synth/ArbRateResampler.h"
#include "dspl/synth/DFT.h"
#include "dspl/synth/PhaseResampler.h"
#include "dspl/synth/ResamplerPolyphase.h"
#include "dspl/synth/SequentialResampler.h"
#include "support/SelfTest.h"

using namespace DSPL;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The angle is computed afresh in double for each sample and narrowed to float only at the end, so
// the phase error does not build up along the tone.
VecReal32 Tone(Int32 n, double cyclesPerSample, double phase = 0.0) {
    VecReal32 x(n);
    for (Int32 i = 0; i < n; ++i) x[i] = float(std::cos(2 * kPi * cyclesPerSample * i + phase));
    return x;
}

}  // namespace

TEST(ArbRateResampler, HistoryStatusesAndCoefficients) {
    // The history is half the window plus one sample, 45 + 1 here. Below factor 1 the half window
    // is stretched by 1 / factor: for a window of 16 at factor 0.5 it is 8 / 0.5 + 1 = 17.
    EXPECT_EQ(ArbRateResampler(1.9).GetHistory(), 46);
    EXPECT_EQ(ArbRateResampler(0.5, 16.0f, 16).GetHistory(), 17);
    ArbRateResampler up(1.0);
    up.UseAlternateResampler(true);
    // The request has no effect at factor 1.0, so the flag must still read false.
    EXPECT_FALSE(up.IsAlternateResampler());
    VecReal32 taps;
    double steps = 0;
    up.GetCoefficients(taps, steps);
    EXPECT_EQ(steps, 16.0);
    // L counts one half of the kernel including the centre: 16 steps for each of 45 samples plus
    // one, or 721. The full symmetric kernel has 2 * 721 - 1 = 1441 taps.
    const Int32 L = Int32(16.0f * 45.0f) + 1;
    ASSERT_EQ(taps.GetSize(), 2 * L - 1);
    for (Int32 i = 0; i < taps.GetSize(); ++i) ASSERT_EQ(taps[i], taps[taps.GetSize() - 1 - i]);
    // Zero fractional delay has unit gain: the taps at whole samples sum to 1.
    double s = 0;
    // The centre is at L - 1 = 720. Starting at 720 % 16 = 0 and stepping by 16 hits it and every
    // tap a whole number of samples away.
    for (Int32 i = (L - 1) % 16; i < taps.GetSize(); i += 16) s += taps[i];
    EXPECT_NEAR(s, 1.0, 1e-6);

    ResamplingPolyphase_32f* st = nullptr;
    struct Case {
        float window;
        int nStep;
        float rollf, alpha;
        Int32 status;
    } cases[] = {{90, 16, 0.0f, 6, -5}, {90, 16, 1.1f, 6, -5}, {90, 16, 0.9f, 0.5f, -5},
                 {0.1f, 16, 0.9f, 6, -5}, {90, 0, 0.9f, 6, -6}, {90, 16, 0.9f, 6, 0}};
    // Bad roll-off, alpha or window gives -5 and a bad step count gives -6. The valid row has to
    // stay last, because the state it allocates is the one used and freed below.
    for (const Case& c : cases) {
        EXPECT_EQ(ippsResamplePolyphaseInitAlloc_32f(&st, c.window, c.nStep, c.rollf, c.alpha, ippAlgHintAccurate),
                  c.status);
    }
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->flags & 1, 1);
    EXPECT_EQ(ippsResamplePolyphaseInitAlloc_32f(nullptr, 90, 16, 0.9f, 6, ippAlgHintFast), -8);
    // Time 50 lies far outside the four-sample buffer, so the following calls depend on being
    // refused for their arguments before any sample is read.
    Real64 t = 50;
    Int32 n = 0;
    float buf[4] = {};
    EXPECT_EQ(ippsResamplePolyphase_32f(st, nullptr, 4, buf, 1.0, 1.0f, &t, &n), -8);
    EXPECT_EQ(ippsResamplePolyphase_32f(st, buf, 0, buf, 1.0, 1.0f, &t, &n), -6);
    EXPECT_EQ(ippsResamplePolyphase_32f(st, buf, 4, buf, 0.0, 1.0f, &t, &n), -6);
    EXPECT_EQ(ippsResamplePolyphaseFree_32f(st), 0);
    EXPECT_EQ(ippsResamplePolyphaseFree_32f(nullptr), -8);
}

// Output k is the input at time history + k / factor: a slow tone comes out as the analytic
// tone at those times, up and down, with either kernel.
TEST(ArbRateResampler, ToneMatchesTheInterpolatedTimes) {
    for (double factor : {1.9, 1.0, 2.5, 0.7, 0.45}) {
        for (bool alternate : {false, true}) {
            ArbRateResampler r(factor);
            r.UseAlternateResampler(alternate);
            const VecReal32 x = Tone(1200, 1.0 / 16, 0.3);
            VecReal32 y;
            const Int32 h = r.Apply(y, x);
            ASSERT_GT(y.GetSize(), 100);
            // Apply returns the time of its first output, h, and the usable span excludes the
            // history on both sides and two more samples. At factor 1.9, h is 46 and n is 1106,
            // which gives about 2101 outputs.
            const Int32 n = 1200 - 2 * h - 2;
            // k / factor < n, up to the rounding of the accumulated time at the very end.
            EXPECT_NEAR(y.GetSize(), n * factor, 1.0);
            // The bandwidth-scaled kernel (below 1) has a DC gain within 1e-3 of 1.
            const double tol = (factor < 1.0 && !alternate) ? 1e-3 : 2e-4;
            for (Int32 k = 0; k < y.GetSize(); ++k) {
                const double t = h + k / factor;
                ASSERT_NEAR(y[k], std::cos(2 * kPi * t / 16 + 0.3), tol) << factor << " " << alternate << " " << k;
            }
        }
    }
}

TEST(ArbRateResampler, StreamingInPiecesEqualsOneSpan) {
    ArbRateResampler r(1.37, 20.0f, 32);
    const Int32 h = r.GetHistory();
    const VecReal32 x = Tone(600, 0.03);
    VecReal32 whole, part;
    const Real64 end = r.Apply(whole, x, h + 0.25, 400);
    Real64 t = h + 0.25;
    std::vector<float> acc;
    // Each call covers up to the next cut; it starts where the previous one left the time.
    for (Int32 cut : {130, 131, 300, 400}) {
        // A span is counted from the whole sample below t, so the fraction is dropped before the
        // subtraction. The cut from 130 to 131 makes a piece of a single input sample, and the
        // last cut ends where the one-pass call does.
        const Int32 len = h + cut - Int32(t);
        t = r.Apply(part, x, t, len);
        for (Int32 i = 0; i < part.GetSize(); ++i) acc.push_back(part[i]);
    }
    EXPECT_NEAR(t, end, 1e-9);
    ASSERT_EQ(Int32(acc.size()), whole.GetSize());
    // The samples must be identical, not merely close: splitting the span may not change the
    // fractional position used for any output.
    for (Int32 i = 0; i < whole.GetSize(); ++i) ASSERT_EQ(acc[size_t(i)], whole[i]) << i;
}

TEST(ArbRateResampler, SpansOutsideTheVectorAreRejected) {
    ArbRateResampler r(1.5, 10.0f, 16);
    const Int32 h = r.GetHistory();
    const VecReal32 x = Tone(100, 0.1);
    VecReal32 y;
    EXPECT_THROW(r.Apply(y, x, h - 1.0, 10), DSPLException);          // history before
    // The history is 10 / 2 + 1 = 6, so 88 is the longest span that fits 100 samples from time h.
    // 89 is refused here and 88 is accepted below.
    EXPECT_THROW(r.Apply(y, x, h, 100 - 2 * h + 1), DSPLException);  // history after
    EXPECT_THROW(r.Apply(y, x, -0.5, 10), DSPLException);
    EXPECT_THROW(r.Apply(y, x, h, 0), DSPLException);
    EXPECT_NO_THROW(r.Apply(y, x, h, 100 - 2 * h));
    // A block of 2h + 2 samples leaves a usable span of zero, which is an error and not an empty
    // result.
    VecReal32 shortBlock(2 * h + 2);
    EXPECT_THROW(r.Apply(y, shortBlock), DSPLException);
    EXPECT_THROW(ArbRateResampler(0.0), DSPLException);
    // The roll-off of 0 that gives status -5 at the lower level surfaces as an exception from the
    // constructor.
    EXPECT_THROW(ArbRateResampler(1.0, 90.0f, 16, 0.0f, 6.0f), DSPLException);
}

TEST(ArbRateResampler, ComplexIsTheTwoPartsAlike) {
    ArbRateResampler r(0.8);
    const VecReal32 re = Tone(300, 0.05), im = Tone(300, 0.02, 1.0);
    VecCplx32 x(re, im), y;
    VecReal32 yr, yi;
    r.Apply(y, x);
    r.Apply(yr, re);
    r.Apply(yi, im);
    ASSERT_EQ(y.GetSize(), yr.GetSize());
    for (Int32 i = 0; i < y.GetSize(); ++i) {
        ASSERT_EQ(y[i].re, yr[i]);
        ASSERT_EQ(y[i].im, yi[i]);
    }
}

TEST(SequentialResampler, ChunkPlans) {
    SequentialResampler r(2.0, 100, 25);
    EXPECT_EQ(r.GetNumChunks(), 4);
    EXPECT_EQ(r.GetLastChunkSize(), 25);
    // Planning again with 30 splits the 100 samples into 30, 30, 30 and 10. A chunk larger than
    // the source or a size of zero is refused.
    r.ComputeSeqParams(30);
    EXPECT_EQ(r.GetNumChunks(), 4);
    EXPECT_EQ(r.GetLastChunkSize(), 10);
    EXPECT_EQ(r.GetPreHistory(), 6);
    EXPECT_EQ(r.GetOutputLength(), 200);
    // Sources beyond 2^31 samples: 64-bit chunk arithmetic.
    SequentialResampler big(1.0, 5000000123LL, 1000000);
    // 5000 full chunks of 1000000 samples and a remainder of 123 make 5001 chunks.
    EXPECT_EQ(big.GetNumChunks(), 5001);
    EXPECT_EQ(big.GetLastChunkSize(), 123);
    EXPECT_EQ(big.GetOutputLength(), 5000000123LL);
    EXPECT_THROW(SequentialResampler(2.0, 100, 101), DSPLException);
    EXPECT_THROW(r.ComputeSeqParams(0), DSPLException);
}

TEST(SequentialResampler, ChunkedOutputEqualsOnePass) {
    const Int32 N = 240;
    VecReal32 s(N);
    // Three whole periods fit the 240 samples, so the signal continues smoothly where the segments
    // wrap from the end of the source to its start.
    for (Int32 k = 0; k < N; ++k) s[k] = float(std::sin(0.3 + k * 2 * kPi * 3 / N));
    for (double factor : {2.0, 0.75, 1.3}) {
        for (Int32 chunk : {25, 30, 240}) {
            SequentialResampler r(factor, N, chunk);
            std::vector<float> a;
            VecReal32 seg, o;
            for (Int32 c = 0; c < r.GetNumChunks(); ++c) {
                // The chunk size and start describe the next chunk and must be read before Apply,
                // which moves the plan forward. The first start lies before the source and wraps:
                // with a history of 6 it is _module(-6, 240) = 234.
                const Int32 n = r.GetCurrentChunkSize();
                _ExtractSegment(seg, r.GetPreHistory() + n + r.GetPostHistory(),
                                _module(Int32(r.GetNextChunkStart()) - r.GetPreHistory(), N), s);
                r.Apply(o, seg);
                for (Int32 i = 0; i < o.GetSize(); ++i) a.push_back(o[i]);
            }
            // Planning with the full length starts over with one chunk, so the same object
            // produces the reference output.
            r.ComputeSeqParams(N);
            VecReal32 w, b;
            _ExtractSegment(w, r.GetPreHistory() + N + r.GetPostHistory(), _module(-r.GetPreHistory(), N), s);
            r.Apply(b, w);
            // A chunk consumes its n samples from the floor of its first output time, so below
            // factor 1 the chunks can reach past the source end and add outputs after it.
            ASSERT_GE(Int32(a.size()), b.GetSize()) << factor << " " << chunk;
            if (factor >= 1.0) {
                ASSERT_EQ(Int32(a.size()), b.GetSize()) << factor << " " << chunk;
            }
            for (Int32 i = 0; i < b.GetSize(); ++i) ASSERT_NEAR(a[size_t(i)], b[i], 1e-6) << factor << " " << chunk;
        }
    }
}

TEST(SequentialResampler, Helpers) {
    // The result is in 0 to 99 even for a negative argument, where the built-in % would give -6.
    EXPECT_EQ(_module(-6, 100), 94);
    EXPECT_EQ(_module(100, 100), 0);
    EXPECT_EQ(_module(0, 100), 0);
    VecReal32 src, out;
    src.Ramp(40, 0.0f, 1.0f);
    // Starting at 34 of 40, the segment takes the last 6 samples and then 26 from the beginning. A
    // start equal to the length, 40, is refused below.
    _ExtractSegment(out, 32, 34, src);
    ASSERT_EQ(out.GetSize(), 32);
    for (Int32 i = 0; i < 6; ++i) EXPECT_EQ(out[i], float(34 + i));
    for (Int32 i = 6; i < 32; ++i) EXPECT_EQ(out[i], float(i - 6));
    EXPECT_THROW(_ExtractSegment(out, 3, 40, src), DSPLException);
}

TEST(PhaseResampler, CoefficientsAreLagrangeWeights) {
    PhaseResampler p;
    VecReal32 c;
    Int32 delay = 0;
    struct Case {
        float d;
        Int32 i;
    } cases[] = {{0.0f, 7}, {0.5f, 7}, {-0.5f, 6}, {1.0f, 8}, {-1.0f, 6}, {0.3f, 7}, {-0.8f, 6}};
    for (const Case& k : cases) {
        p.ComputeCoef(c, delay, k.d);
        EXPECT_EQ(delay, k.i) << k.d;
        // The 15 weights interpolate at position b, the whole delay minus the requested shift. A
        // shift of 0.5 gives 7 - 0.5 = 6.5 and -0.8 gives 6 + 0.8 = 6.8, so the listed cases all
        // stay between 6.5 and 7, near the middle of the taps.
        const double b = k.i - k.d;
        double sum = 0, cubic = 0;
        for (Int32 j = 0; j < 15; ++j) {
            sum += c[j];
            // Lagrange weights on 15 points reproduce polynomials up to degree 14, so applying
            // them to samples of a cubic must return the cubic's value at b, up to float rounding.
            cubic += c[j] * (0.5 * double(j) * j * j - 3.0 * j + 1.0);
        }
        EXPECT_NEAR(sum, 1.0, 1e-4) << k.d;
        EXPECT_NEAR(cubic, 0.5 * b * b * b - 3 * b + 1, 2e-3 * std::max(1.0, b * b * b)) << k.d;
    }
    p.ComputeCoef(c, delay, 0.0f);
    for (Int32 j = 0; j < 15; ++j) EXPECT_EQ(c[j], j == 7 ? 1.0f : 0.0f);
    VecReal32 out;
    // Shifts are limited to one sample either way: 1.0 and -1.0 work above, while 1.5 and -1.01
    // are refused.
    EXPECT_THROW(p.ComputeCoef(c, delay, 1.5f), DSPLException);
    EXPECT_THROW(p.Apply(out, delay, Tone(50, 0.1), -1.01f), DSPLException);
}

TEST(PhaseResampler, HalfSampleRoundTrip) {
    PhaseResampler p;
    const VecReal32 x = Tone(200, 1.0 / 16, 0.4);
    VecReal32 y, z;
    Int32 d1 = 0, d2 = 0;
    p.Apply(y, d1, x, 0.5f);
    EXPECT_EQ(d1, 14);
    // Output n is the input at n - 7 + 0.5. The range leaves out the start, where the 15 taps do
    // not yet overlap the signal fully.
    for (Int32 n = 20; n < 180; ++n) ASSERT_NEAR(y[n], std::cos(2 * kPi * (n - 7 + 0.5) / 16 + 0.4), 1e-4);
    y.Truncate(d1);
    p.Apply(z, d2, y, -0.5f);
    z.Truncate(d2);
    // The two half-sample shifts cancel. What remains after both trims is a whole offset of 14
    // samples into x.
    for (Int32 i = 0; i < z.GetSize(); ++i) ASSERT_NEAR(z[i], x[14 + i], 9e-5) << i;
}

TEST(DFT, MatchesADirectSumAndParseval) {
    // The lengths include the trivial 1, several primes and the composite 1027 = 13 * 79.
    for (Int32 n : {1, 3, 7, 17, 31, 97, 257, 19, 67, 1027}) {
        VecCplx32 x(n), X;
        for (Int32 i = 0; i < n; ++i) x[i] = Cplx32(float(std::sin(1.3 * i * i + 0.2)), float(std::cos(0.7 * i)));
        DFT dft(n);
        dft.Forward(X, x);
        double ex = 0, eX = 0;
        for (Int32 k = 0; k < n; ++k) {
            double re = 0, im = 0;
            for (Int32 i = 0; i < n; ++i) {
                const double a = -2 * kPi * double(k) * i / n;
                re += x[i].re * std::cos(a) - x[i].im * std::sin(a);
                im += x[i].re * std::sin(a) + x[i].im * std::cos(a);
            }
            ASSERT_NEAR(X[k].re, re, 2e-5 * n) << n << " " << k;
            ASSERT_NEAR(X[k].im, im, 2e-5 * n) << n << " " << k;
            eX += re * re + im * im;
            ex += Norm(Cplx64(x[k]));
        }
        // By Parseval the energy of the unscaled spectrum is n times that of the input, hence the
        // division by n.
        EXPECT_NEAR(eX / n, ex, 1e-4 * ex) << n;
        VecCplx32 back(X);
        dft.Inverse(back);
        // The inverse works in place and returns the input itself, so it carries the 1 / n scaling
        // while the forward transform has none.
        EXPECT_TRUE(back.IsEqual(x, 1e-5f)) << n;
    }
    DFT d3(3);
    VecCplx32 wrong(4);
    EXPECT_THROW(d3.Forward(wrong), DSPLException);
    EXPECT_THROW(DFT(0), DSPLException);
    // A length above 2^20 must select double precision.
    EXPECT_TRUE(DFT((1 << 20) + 3).IsDoublePrecision());
}

using ResamplerSelfTest = oxv_test::SelfTestDir;

TEST_F(ResamplerSelfTest, AllPassWithTheirCaseCounts) {
    OXV_EXPECT_SELF_TEST_CASES(DSPL::ArbRateResampler::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::DFT::UnitTest, 3);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::PhaseResampler::UnitTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::SequentialResampler::UnitTest, 1);
}
