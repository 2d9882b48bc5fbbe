// Waveform generator: pulse shapes against their closed forms and defining properties (area,
// integral, zero crossings, finite removable singularities), the sinc's Taylor region, the
// Kaiser window against the Bessel function, and the seeded random vectors.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dspl/selftest/VectorOf.h"
#include "dspl/synth/WaveformGenerator.h"

using namespace DSPL;

namespace {

// Computes each point from the index instead of adding up steps, so rounding does not build. The
// cut half a step past the end keeps the end point despite rounding: Ramp(-4, 4, 0.001f) gives
// 8001 points. The step must be positive, or the loop would not end.
VecReal32 Ramp(float from, float to, float step) {
    std::vector<float> v;
    for (Int32 i = 0;; ++i) {
        const float t = from + step * float(i);
        if (t > to + step / 2) break;
        v.push_back(t);
    }
    VecReal32 out(Int32(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) out[Int32(i)] = v[i];
    return out;
}

VecReal32 Points(std::initializer_list<float> l) { return selftest::VectorOf<VecReal32>(l); }

// Plain Riemann sum, which stands for the integral only when the pulse has died out at both ends
// of the samples. The sum is kept in double so thousands of float samples lose no digits.
double Area(const VecReal32& y, float step) {
    double s = 0;
    for (Int32 i = 0; i < y.GetSize(); ++i) s += y[i];
    return s * step;
}

}  // namespace

TEST(WaveformGenerator, GaussianPulse) {
    VecReal32 y;
    WaveformGenerator::GaussianPulse(y, 0.5f, Points({0.0f, 0.4f}));
    EXPECT_NEAR(y[0], std::sqrt(2 * M_PI / std::log(2.0)) * 0.5, 1e-6);  // 1.5053
    // The factors 0.25 and 0.16 are the squares of 0.5 and 0.4. The exponent comes to about
    // -1.139, so the sample is about 0.482.
    EXPECT_NEAR(y[1], y[0] * std::exp(-2 * M_PI * M_PI * 0.25 * 0.16 / std::log(2.0)), 1e-6);
    const float step = 0.001f;
    WaveformGenerator::GaussianPulse(y, 0.5f, Ramp(-4, 4, step));
    EXPECT_NEAR(Area(y, step), 1.0, 1e-4);
}

TEST(WaveformGenerator, ConvolvedGaussian) {
    const float T = 1.0f, s = 0.3f;
    const double sigma = s * T;
    // With sigma 0.3 the range has to reach past 6, which is 20 sigma, so that the exact-zero
    // branch below is exercised on both sides.
    const VecReal32 t = Ramp(-7, 7, 0.01f);
    VecReal32 y;
    WaveformGenerator::ConvGauss(y, T, s, t);
    for (Int32 i = 0; i < t.GetSize(); ++i) {
        // Rectangle of width T and height 1/T convolved with N(0, sigma^2).
        const double x = t[i];
        const double ref = (std::erf((x + T / 2) / (std::sqrt(2.0) * sigma)) -
                            std::erf((x - T / 2) / (std::sqrt(2.0) * sigma))) / (2 * T);
        if (std::fabs(x) >= 6.0f) {
            EXPECT_EQ(y[i], 0.0f) << x;  // beyond 20 sigma: exactly 0
        } else {
            EXPECT_NEAR(y[i], ref, 1e-6) << x;
        }
    }
    VecReal32 y0;
    WaveformGenerator::ConvGauss(y0, T, s, Points({0.0f}));
    // At 0 the two erf terms are equal and opposite, so the reference reduces to a single erf,
    // about 0.904. The result goes to y0 because y still holds the ramp samples that the area and
    // slope checks need.
    EXPECT_NEAR(y0[0], std::erf(0.5 / (std::sqrt(2.0) * 0.3)), 1e-6);
    EXPECT_NEAR(Area(y, 0.01f), 1.0, 1e-4);

    // Its running integral: 0.5 at 0, monotone, exactly 0 and 1 beyond 10 sigma, and its
    // derivative is ConvGauss.
    VecReal32 integral;
    WaveformGenerator::IntegralConvGauss(integral, T, s, t);
    for (Int32 i = 1; i < t.GetSize(); ++i) {
        EXPECT_GE(integral[i], integral[i - 1] - 1e-7f) << t[i];  // monotone up to rounding
        // With sigma 0.3, 10 sigma is 3. The true integral at -3 is tiny but positive, so the
        // exact comparison demands more than closeness.
        if (t[i] <= -3.0f) {
            EXPECT_EQ(integral[i], 0.0f);
        }
        if (t[i] >= 3.0f) {
            EXPECT_EQ(integral[i], 1.0f);
        }
        // The slope between neighbours is compared with the mean of the pulse at both ends.
        // Dividing by a step of 0.01 magnifies float rounding about a hundredfold, hence a wider
        // tolerance than for the samples.
        const double slope = (integral[i] - integral[i - 1]) / (t[i] - t[i - 1]);
        EXPECT_NEAR(slope, (y[i] + y[i - 1]) / 2, 2e-3) << t[i];
    }
    WaveformGenerator::IntegralConvGauss(y0, T, s, Points({0.0f}));
    EXPECT_NEAR(y0[0], 0.5, 1e-7);
}

TEST(WaveformGenerator, IntegralOfRectangle) {
    VecReal32 y;
    WaveformGenerator::IntegralConvRect(y, 2.0f, Points({-3, -1, -0.5f, 0, 0.5f, 1, 3}));
    // A rectangle of width 2 spans -1 to 1, so inside it the integral is (t + 1) / 2, for instance
    // 0.25 at -0.5. Outside it stays at 0 or 1.
    const float expect[] = {0, 0, 0.25f, 0.5f, 0.75f, 1, 1};
    for (Int32 i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(y[i], expect[i]) << i;
}

TEST(WaveformGenerator, RaisedCosine) {
    const float alpha = 0.35f, T = 2.0f;
    const VecReal32 t = Ramp(-10, 10, 0.05f);
    VecReal32 y;
    WaveformGenerator::RaisedCosinePulse(y, alpha, T, t);
    for (Int32 i = 0; i < t.GetSize(); ++i) {
        const double x = t[i] / T;
        const double d = 1 - 4 * alpha * alpha * x * x;
        // Near |x| = 1 / (2 alpha) the cosine and d both approach 0, and their quotient loses too
        // many digits to serve as a reference.
        if (std::fabs(d) < 1e-3) continue;  // the singular points are checked below
        const double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
        EXPECT_NEAR(y[i], sinc * std::cos(M_PI * alpha * x) / d, 2e-5) << t[i];
    }
    // 1 at 0, 0 at every other multiple of T, (pi/4) sinc(pi / (2 alpha)) at T / (2 alpha).
    WaveformGenerator::RaisedCosinePulse(y, alpha, T, Points({0, T, 2 * T, -3 * T, T / (2 * alpha)}));
    EXPECT_NEAR(y[0], 1.0f, 1e-6);
    for (Int32 i = 1; i < 4; ++i) EXPECT_NEAR(y[i], 0.0f, 2e-6) << i;
    const double u = M_PI / (2 * alpha);
    // Here T / (2 alpha) is about 2.857 and u about 4.488, so the expected limit is about -0.171.
    // A plain division near this point would be close to 0/0.
    EXPECT_NEAR(y[4], M_PI / 4 * std::sin(u) / u, 1e-4);
}

TEST(WaveformGenerator, RootRaisedCosine) {
    const float alpha = 0.25f;
    for (float T : {1.0f, 4.0f}) {
        const VecReal32 t = Ramp(-6 * T, 6 * T, 0.05f * T);
        VecReal32 y;
        WaveformGenerator::RootRaisedCosinePulse(y, alpha, T, t);
        for (Int32 i = 0; i < t.GetSize(); ++i) {
            const double x = t[i] / T;
            const double d = M_PI * x * (1 - 16 * alpha * alpha * x * x);
            // d vanishes at x = 0 as well as at |4 alpha x| = 1, which for alpha 0.25 is t = T or
            // -T. Both limits have their own checks after the loop.
            if (std::fabs(d) < 1e-3) continue;
            const double ref =
                (std::sin(M_PI * (1 - alpha) * x) + 4 * alpha * x * std::cos(M_PI * (1 + alpha) * x)) / d / std::sqrt(T);
            EXPECT_NEAR(y[i], ref, 3e-5) << T << " " << t[i];
        }
        WaveformGenerator::RootRaisedCosinePulse(y, alpha, T, Points({0, T / (4 * alpha)}));
        // For alpha 0.25 the bracket is about 1.068. The second pass, with T = 4, halves it to
        // about 0.534, which pins the 1 / sqrt(T) scaling.
        EXPECT_NEAR(y[0], (1 - alpha + 4 * alpha / M_PI) / std::sqrt(T), 1e-6);
        EXPECT_TRUE(std::isfinite(y[1]));
        // The limit at |4 alpha x| = 1: alpha/sqrt(2T) ((1 + 2/pi) sin(pi/4a) + (1 - 2/pi) cos(pi/4a)).
        const double a4 = M_PI / (4 * alpha);
        // With alpha 0.25, a4 is pi, so the sine term all but vanishes and the cosine is -1. For T
        // = 1 the limit is about -0.064.
        const double lim = alpha / std::sqrt(2 * T) * ((1 + 2 / M_PI) * std::sin(a4) + (1 - 2 / M_PI) * std::cos(a4));
        EXPECT_NEAR(y[1], lim, 1e-4);
    }
}

TEST(WaveformGenerator, SincPulseAndSinc) {
    VecReal32 y;
    const float fc = 0.2f;
    WaveformGenerator::SincPulse(y, fc, Points({0, 0.3f, -1.7f, 2.5f}));
    EXPECT_FLOAT_EQ(y[0], 2 * fc);
    // Starts at 1 because the reference divides by t and would be 0/0 at the first point. The last
    // point, 2.5, is a zero crossing: 2 * 0.2 * 2.5 = 1, so the sine is taken at pi.
    for (Int32 i = 1; i < 4; ++i) {
        const double t = Points({0, 0.3f, -1.7f, 2.5f})[i];
        EXPECT_NEAR(y[i], std::sin(2 * M_PI * fc * t) / (M_PI * t), 2e-7) << t;
    }

    // Tolerance 9e-6: Taylor form inside |x| < 0.1813, sin(x)/x outside.
    const float bound = std::sqrt(std::sqrt(120 * 9e-6f));
    EXPECT_NEAR(bound, 0.1813f, 1e-4);
    VecReal32 s;
    WaveformGenerator::Sinc(s, Points({0, 0.18f, -0.18f, 0.19f, 3.0f}), 9e-6f);
    EXPECT_EQ(s[0], 1.0f);
    // The dropped term at 0.18 is about 8.7e-6, far more than EXPECT_FLOAT_EQ allows, so this
    // check tells the Taylor form from sin(x)/x. The point 0.19 does the same from the other side.
    EXPECT_FLOAT_EQ(s[1], 1 - 0.18f * 0.18f / 6);
    EXPECT_FLOAT_EQ(s[2], s[1]);
    EXPECT_FLOAT_EQ(s[3], float(std::sin(0.19) / 0.19));
    EXPECT_FLOAT_EQ(s[4], float(std::sin(3.0) / 3.0));
    WaveformGenerator::Sinc(s, VecReal32(), 9e-6f);
    EXPECT_EQ(s.GetSize(), 0);
    VecReal64 d, xd(2);
    xd[0] = 1e-3;
    xd[1] = 2.0;
    WaveformGenerator::Sinc(d, xd, 1e-12);
    // For tolerance 1e-12 the Taylor region ends near 0.0033, so 1e-3 lies inside it and 2.0
    // outside.
    EXPECT_DOUBLE_EQ(d[0], 1 - 1e-6 / 6);
    EXPECT_DOUBLE_EQ(d[1], std::sin(2.0) / 2.0);
}

TEST(WaveformGenerator, KaiserWindow) {
    for (Int32 len : {1, 2, 9, 64}) {
        VecReal32 w;
        VecReal64 w64;
        WaveformGenerator::KaiserWindow(w, len, 5.0f);
        WaveformGenerator::KaiserWindow(w64, len, 5.0f);
        ASSERT_EQ(w.GetSize(), len);
        for (Int32 i = 0; i < len; ++i) {
            // Maps the index to -1..1. A length of 1 would divide by zero, so its only sample is
            // taken as the centre, where the window is 1.
            const double r = len == 1 ? 0 : 2.0 * i / (len - 1) - 1;
            const double ref = std::cyl_bessel_i(0.0, 5.0 * std::sqrt(1 - r * r)) / std::cyl_bessel_i(0.0, 5.0);
            EXPECT_NEAR(w64[i], ref, 1e-12) << len << " " << i;
            EXPECT_NEAR(w[i], ref, 1e-6) << len << " " << i;
        }
    }
}

TEST(WaveformGenerator, SeededRandomVectors) {
    UInt32 seedA = 77, seedB = 77;
    VecReal32 a, b, c;
    WaveformGenerator::RandUniform(a, 1000, -2.0f, 3.0f, seedA);
    WaveformGenerator::RandUniform(b, 1000, -2.0f, 3.0f, seedB);
    EXPECT_TRUE(a == b);
    // seedA started equal to seedB but has been through one call already. A different vector here
    // shows that the call advances the caller's seed.
    WaveformGenerator::RandUniform(c, 1000, -2.0f, 3.0f, seedA);
    EXPECT_FALSE(a == c);
    for (Int32 i = 0; i < 1000; ++i) {
        EXPECT_GE(a[i], -2.0f);
        EXPECT_LT(a[i], 3.0f);
    }
    VecReal32 g;
    UInt32 seed = 5;
    WaveformGenerator::RandGauss(g, 20000, 1.5f, 0.5f, seed);
    // The standard error of the mean is 0.5 / sqrt(20000), about 0.0035, so 0.02 leaves more than
    // five of them. The fixed seed also makes the outcome repeatable.
    EXPECT_NEAR(g.Mean(), 1.5f, 0.02f);
    EXPECT_NEAR(g.StdDev(), 0.5f, 0.02f);
}

TEST(WaveformGeneratorDeath, Preconditions) {
    VecReal32 y, empty;
    VecReal64 y64, empty64;
    EXPECT_DEATH(WaveformGenerator::ConvGauss(y, 1, 0.3f, empty), "len>0");
    EXPECT_DEATH(WaveformGenerator::IntegralConvGauss(y, 1, 0.3f, empty), "len>0");
    EXPECT_DEATH(WaveformGenerator::IntegralConvRect(y, 1, empty), "len>0");
    // The input is empty too, yet the message must name the tolerance. With a valid tolerance the
    // float overload accepts an empty input, as tested above, while the double overload on the
    // next line dies on it.
    EXPECT_DEATH(WaveformGenerator::Sinc(y, empty, 0.0f), "tolerance>0");
    EXPECT_DEATH(WaveformGenerator::Sinc(y64, empty64, 1e-9), "len>0");
    EXPECT_DEATH(WaveformGenerator::KaiserWindow(y, 0, 1.0f), "len>0");
    UInt32 seed = 1;
    EXPECT_DEATH(WaveformGenerator::RandUniform(y, 0, 0, 1, seed), "len>0");
}
