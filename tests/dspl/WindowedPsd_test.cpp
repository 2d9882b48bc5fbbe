// Windowed magnitude spectrum: the worked dB values, tone amplitudes on and off bin, the real
// and the (re, im) paths against the complex one, the shift for odd and even N, units, and
// allocation-free repeated calls.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dspl/infra/DSPLMalloc.h"
#include "dspl/transforms/WindowedPsd.h"

using namespace DSPL;

namespace {

VecCplx32 Tone(Int32 n, double bins, double amplitude) {
    VecCplx32 x(n);
    for (Int32 i = 0; i < n; ++i) {
        const double a = 2 * M_PI * bins * i / n;
        x[i] = Cplx32(float(amplitude * std::cos(a)), float(amplitude * std::sin(a)));
    }
    return x;
}

}  // namespace

TEST(Spectrum, WorkedValuesOfARamp) {
    VecCplx32 x(7);
    for (Int32 k = 0; k < 7; ++k) x[k] = Cplx32(float(k), 0);
    Spectrum s(7, WinBlackmanHarris, 0.0f);
    VecReal32 out;
    s.Apply(out, x);
    const float expect[7] = {-21.392347f, -2.0568686f, 7.8001766f, 10.881152f, 7.8001766f, -2.0568686f, -21.392347f};
    ASSERT_EQ(out.GetSize(), 7);
    for (Int32 i = 0; i < 7; ++i) EXPECT_NEAR(out[i], expect[i], 9e-6) << i;
    // The centre is 0 Hz: the windowed mean. The periodic window is symmetric about 3.5 apart
    // from its first coefficient w0 (at n = 0), so the mean is 3.5 (1 - w0).
    EXPECT_NEAR(out[3], 20 * std::log10(3.5 * (1 - 1.52043e-5)), 1e-4);
    // The one-argument constructor is the same Blackman-Harris spectrum.
    VecReal32 out2;
    Spectrum(7).Apply(out2, x);
    EXPECT_TRUE(out == out2);
}

TEST(Spectrum, ComplexToneOnBinShowsItsAmplitudeAtTheShiftedIndex) {
    for (Int32 n : {64, 65}) {
        const Int32 k = 5;
        Spectrum s(n, WinBlackmanHarris, 0.0f);
        s.m_outputUnit = PowerUnit_Linear;
        VecReal32 out;
        s.Apply(out, Tone(n, k, 0.8));
        const Int32 centre = n / 2;  // 0 Hz
        const Int32 at = (k + centre) % n;
        EXPECT_NEAR(out[at], 0.8, 1e-5) << n;
        for (Int32 i = 0; i < n; ++i) {
            // Four bins away the Blackman-Harris side lobes (-92 dB) are all that is left.
            if (std::abs(i - at) >= 4) {
                EXPECT_LT(out[i], 0.8 * 3e-5) << n << " " << i;
            }
        }
        // A negative frequency lands below the centre.
        s.Apply(out, Tone(n, -3, 1.0));
        EXPECT_NEAR(out[centre - 3], 1.0, 1e-5) << n;
    }
}

TEST(Spectrum, FlatTopKeepsTheAmplitudeBetweenBins) {
    const Int32 n = 256;
    Spectrum s(n, WinFlatTop, 0.0f);
    s.m_outputUnit = PowerUnit_Linear;
    VecReal32 out;
    for (double offset : {0.0, 0.25, 0.5}) {
        s.Apply(out, Tone(n, 20 + offset, 2.0));
        float peak = 0;
        for (Int32 i = 0; i < n; ++i) peak = std::max(peak, out[i]);
        EXPECT_NEAR(peak, 2.0, 2.0 * 0.002) << offset;  // flat-top scallop loss below 0.02 dB
    }
}

TEST(Spectrum, RealPathAndArrayPathAgreeWithTheComplexPath) {
    const Int32 n = 100;
    Spectrum s(n, WinHann, 0.0f);
    s.m_outputUnit = PowerUnit_Linear;
    VecReal32 re(n), im(n), zero(n);
    for (Int32 i = 0; i < n; ++i) {
        re[i] = float(std::cos(2 * M_PI * 7 * i / n) * 3.0 + 0.25 * std::sin(0.37 * i));
        im[i] = float(0.5 * std::sin(1.3 * i));
    }
    VecReal32 fromReal, fromComplex, fromArrays, fromComplexIm;
    s.Apply(fromReal, re);
    s.Apply(fromComplex, VecCplx32(re, zero));
    for (Int32 i = 0; i < n; ++i) EXPECT_NEAR(fromReal[i], fromComplex[i], 1e-5) << i;
    // A real tone A cos shows A/2 at +f and -f.
    EXPECT_NEAR(fromReal[n / 2 + 7], 1.5, 0.02);
    EXPECT_NEAR(fromReal[n / 2 - 7], 1.5, 0.02);

    s.Apply(fromArrays, re.GetPtr(0), im.GetPtr(0));
    s.Apply(fromComplexIm, VecCplx32(re, im));
    EXPECT_TRUE(fromArrays == fromComplexIm);

    // dB output is 20 log10 of the linear one.
    VecReal32 db;
    s.m_outputUnit = PowerUnit_dB;
    s.Apply(db, re);
    for (Int32 i = 0; i < n; ++i) EXPECT_NEAR(db[i], 20 * std::log10(fromReal[i]), 1e-4) << i;
}

TEST(Spectrum, RepeatedBlocksAllocateNothing) {
    Spectrum s(512, WinBlackmanHarris, 0.0f);
    const VecCplx32 x = Tone(512, 9.5, 1.0);
    VecReal32 out;
    s.Apply(out, x);
    const Int64 before = detail::SystemAllocationCount();
    for (int i = 0; i < 10; ++i) s.Apply(out, x);
    EXPECT_EQ(detail::SystemAllocationCount(), before);
}

TEST(SpectrumDeath, Preconditions) {
    VecCplx32 x(8);
    VecReal32 out;
    EXPECT_DEATH(Spectrum(1), "size >1");
    EXPECT_DEATH(Spectrum(16).Apply(out, x), "src.GetSize\\(\\)==m_size");
    EXPECT_DEATH(
        {
            Spectrum s(8);
            s.m_outputUnit = PowerUnit_dBm;
            s.Apply(out, x);
        },
        "Assertion `0' failed");
}
