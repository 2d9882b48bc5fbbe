// Chirp-z transform against the DFT and a direct evaluation of its defining sum, tones, the
// FFT length, the unchanged-parameter shortcut and allocation-free Apply.

#include <gtest/gtest.h>

#include <cmath>

#include "TransformTestUtil.h"
#include "dspl/infra/DSPLMalloc.h"
#include "dspl/transforms/ChirpZ.h"

using namespace DSPL;
using namespace transform_test;

namespace {

// X[k] = sum x[n] exp(-j 2 pi n (f0 + k df) / fs), directly.
std::vector<CD> DirectZoom(const std::vector<CD>& x, double fs, Int32 m, double f0, double df) {
    // Reference for the zoom tests. It costs x.size() times m complex products, and X is indexed
    // by output bin, so X[k] belongs to f0 + k df.
    std::vector<CD> X(m);
    for (Int32 k = 0; k < m; ++k) {
        const double f = (f0 + k * df) / fs;
        CD acc = 0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double cyc = f * double(n);
            // Whole cycles do not change the phasor, so they are dropped before the multiplication
            // by 2 pi and the argument stays between -2 pi and 0 however large n gets. With f =
            // -0.11 and n = 10, cyc is -1.1, its floor is -2, and the remaining 0.9 cycle gives a
            // = -1.8 pi.
            const double a = -2 * M_PI * (cyc - std::floor(cyc));
            acc += x[n] * CD(std::cos(a), std::sin(a));
        }
        X[k] = acc;
    }
    return X;
}

}  // namespace

// With f0 = 0, a step of fs / n and as many bins as samples, the chirp-z grid is the DFT grid, so
// a plain DFT serves as reference.
TEST(ChirpZ, EqualsDftOnTheBinGrid) {
    for (Int32 n : {8, 63, 64, 100}) {
        const double fs = 1e6;
        ChirpZ c32(n, fs, n, 0.0, fs / n, false);
        ChirpZ c64(n, fs, n, 0.0, fs / n, true);
        const VecCplx32 x32 = RandomCplx<VecCplx32, Cplx32>(n, n);
        // The double input is widened from the float one, so both precisions transform identical
        // samples and share one reference.
        const VecCplx64 x64(x32);
        VecCplx32 y32;
        VecCplx64 y64;
        c32.Apply(y32, x32);
        c64.Apply(y64, x64);
        const auto ref = NaiveDft(ToStd(x64), -1);
        EXPECT_LT(MaxError(y32, ref), 2e-6 * n) << n;
        EXPECT_LT(MaxError(y64, ref), 1e-12 * n) << n;
    }
}

TEST(ChirpZ, ZoomMatchesTheDefiningSum) {
    // The persistence engine's shape: 833 samples onto 801 bins, here a zoom with a negative
    // start that crosses 0 Hz, and a grid finer than Fs/N.
    const Int32 n = 833, m = 801;
    // The grid runs from -3.1 MHz to -3.1e6 + 800 * 7.3e3 = 2.74 MHz, and its 7.3 kHz step
    // compares with an Fs/N of about 33.6 kHz.
    const double fs = 28e6, f0 = -3.1e6, df = 7.3e3;
    const VecCplx64 x = RandomCplx<VecCplx64, Cplx64>(n, 42);
    const auto ref = DirectZoom(ToStd(x), fs, m, f0, df);
    ChirpZ c64(n, fs, m, f0, df, true);
    VecCplx64 y;
    c64.Apply(y, x);
    ASSERT_EQ(y.GetSize(), m);
    // The error is measured against the largest bin, because small bins carry rounding from the
    // whole sum.
    EXPECT_LT(MaxError(y, ref), 1e-10 * MaxAbs(ref));
    ChirpZ c32(n, fs, m, f0, df, false);
    const VecCplx32 x32(x);
    VecCplx32 y32;
    c32.Apply(y32, x32);
    EXPECT_LT(MaxError(y32, ref), 2e-5 * MaxAbs(ref));
}

TEST(ChirpZ, OnBinToneGivesNTimesAmplitude) {
    const Int32 n = 1024, m = 801;
    const double fs = 1.0, df = fs / n, f0 = 100 * df;
    const double amplitude = 0.75;
    const Int32 bin = 317;  // tone at f0 + bin df
    VecCplx32 x(n);
    for (Int32 i = 0; i < n; ++i) {
        // The tone sits on DFT bin 100 + 317 = 417. Taking the product modulo n in integers
        // removes whole turns exactly, and the 0.3 rad offset leaves the magnitudes unchanged.
        const double a = 2 * M_PI * double((Int64{100 + bin} * i) % n) / n + 0.3;
        x[i] = Cplx32(float(amplitude * std::cos(a)), float(amplitude * std::sin(a)));
    }
    ChirpZ c(n, fs, m, f0, df, false);
    EXPECT_EQ(c.GetFFTLen(), 2048);
    VecCplx32 y;
    c.Apply(y, x);
    Int32 peak = 0;
    for (Int32 k = 0; k < m; ++k)
        if (std::hypot(y[k].re, y[k].im) > std::hypot(y[peak].re, y[peak].im)) peak = k;
    EXPECT_EQ(peak, bin);
    // On its own bin the tone adds up in phase to 1024 * 0.75 = 768; the tolerance is about 0.1.
    EXPECT_NEAR(std::hypot(y[bin].re, y[bin].im), n * amplitude, 1e-4 * n);
    for (Int32 k = 0; k < m; ++k)
        if (k != bin) {
            // The other grid points lie whole DFT bins away from the tone, where the sum cancels,
            // so what remains is rounding.
            EXPECT_LT(std::hypot(y[k].re, y[k].im), 1e-3 * n) << k;
        }
}

TEST(ChirpZ, FftLengthHoldsTheLinearConvolution) {
    struct Case {
        // The expected length is n + m - 1 rounded up to a power of two, with 2 as the minimum.
        // 1024 + 801 - 1 = 1824 gives 2048, 1024 + 1 - 1 fits 1024 exactly, and 1 + 1 - 1 = 1 is
        // raised to 2.
        Int32 n, m, fftLen;
    } cases[] = {{1024, 801, 2048}, {1024, 1, 1024}, {833, 801, 2048}, {1, 1, 2}, {2, 1, 2}, {1, 2, 2}};
    for (const Case& c : cases) {
        ChirpZ z(c.n, 1.0, c.m, 0.0, 0.01, false);
        EXPECT_EQ(z.GetFFTLen(), c.fftLen) << c.n << " " << c.m;
    }
}

TEST(ChirpZ, SingleInputSampleGivesItEverywhere) {
    for (Int32 m : {5, 1}) {  // one sample onto one bin needs the smallest FFT, not a 1-point one
        // The one sample has n = 0, so its exponent is zero on every bin and neither the start nor
        // the step frequency may show in the result.
        ChirpZ z(1, 1.0, m, 0.1, 0.07, true);
        VecCplx64 x(1), y;
        x[0] = Cplx64(0.25, -2);
        z.Apply(y, x);
        ASSERT_EQ(y.GetSize(), m);
        for (Int32 k = 0; k < m; ++k) {
            EXPECT_NEAR(y[k].re, 0.25, 1e-15);
            EXPECT_NEAR(y[k].im, -2, 1e-15);
        }
    }
}

TEST(ChirpZ, UnchangedParametersKeepEverythingAndApplyAllocatesNothing) {
    ChirpZ z;
    EXPECT_EQ(z.GetFFT(), nullptr);
    z.SetParameters(833, 28e6, 801, -1e6, 2.5e3, false);
    const FFT* fft = z.GetFFT();
    ASSERT_NE(fft, nullptr);
    EXPECT_TRUE(z.SetParameters(833, 28e6, 801, -1e6, 2.5e3, false));
    EXPECT_EQ(z.GetFFT(), fft);

    const VecCplx32 x = RandomCplx<VecCplx32, Cplx32>(833, 1);
    VecCplx32 y;
    z.Apply(y, x);
    // This copy allocates, so it has to be made before the allocation count is read. The first
    // Apply also comes earlier, which leaves y at its final size.
    VecCplx32 first(y);
    const Int64 before = detail::SystemAllocationCount();
    for (int i = 0; i < 20; ++i) {
        z.SetParameters(833, 28e6, 801, -1e6, 2.5e3, false);
        z.Apply(y, x);
    }
    EXPECT_EQ(detail::SystemAllocationCount(), before);
    EXPECT_TRUE(y == first);  // repeatable

    // A changed parameter rebuilds, and the result follows the new grid.
    z.SetParameters(833, 28e6, 801, -1e6, 3e3, false);
    z.Apply(y, x);
    EXPECT_FALSE(y == first);
    EXPECT_EQ(y.GetSize(), 801);
    // Switching precision rebuilds too.
    z.SetParameters(833, 28e6, 801, -1e6, 3e3, true);
    // The grid is the one just used in single precision, so the two results may differ by float
    // rounding alone.
    VecCplx64 y64;
    z.Apply(y64, VecCplx64(x));
    EXPECT_LT(MaxError(y64, ToStd(y)), 1e-3);
}

TEST(ChirpZDeath, Preconditions) {
    VecCplx32 x(8), y;
    VecCplx64 x64(8), y64;
    EXPECT_DEATH(ChirpZ(0, 1.0, 8, 0.0, 0.1, false), "inLen >= 1 && outLen >= 1");
    EXPECT_DEATH(ChirpZ(8, 0.0, 8, 0.0, 0.1, false), "sampFreq > 0 && stepFreq > 0");
    EXPECT_DEATH(ChirpZ(8, 1.0, 8, 0.0, -0.1, false), "sampFreq > 0 && stepFreq > 0");
    EXPECT_DEATH(ChirpZ().Apply(y, x), "in.GetSize\\(\\)==m_N");
    EXPECT_DEATH(ChirpZ(7, 1.0, 8, 0.0, 0.1, false).Apply(y, x), "in.GetSize\\(\\)==m_N");
    EXPECT_DEATH(ChirpZ(8, 1.0, 8, 0.0, 0.1, true).Apply(y, x), "!m_bDoublePrecision");
    EXPECT_DEATH(ChirpZ(8, 1.0, 8, 0.0, 0.1, false).Apply(y64, x64), "m_bDoublePrecision");
}
