// Minimum phase from magnitudes: known minimum-phase FIR filters (all zeros inside the unit
// circle) must get their own phase response back from their magnitude response alone.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dspl/infra/Vector.h"
#include "gpmeas/MinimumPhase.h"

using namespace DSPL;

namespace {

using C = std::complex<double>;

// The N-point DFT of h (zero-padded) in transform order.
std::vector<C> Dft(const std::vector<double>& h, Int32 n) {
    std::vector<C> out(static_cast<std::size_t>(n));
    for (Int32 k = 0; k < n; ++k) {
        C s = 0;
        for (std::size_t m = 0; m < h.size(); ++m) s += h[m] * std::polar(1.0, -2 * std::numbers::pi * k * m / n);
        out[static_cast<std::size_t>(k)] = s;
    }
    return out;
}

double WrapDiff(double a, double b) { return std::remainder(a - b, 2 * std::numbers::pi); }

}  // namespace

TEST(MinimumPhase, KnownMinimumPhaseFirsReproduceTheirPhase) {
    struct Case {
        std::vector<double> h;
        Int32 n;
    };
    // Zeros at 0.5; at 0.5 and 0.4; a complex pair of radius 0.6 and a zero at -0.3. The odd
    // lengths have no Nyquist bin: every cepstral coefficient of the half is doubled.
    const Case cases[] = {{{1, -0.5}, 64}, {{1, -0.9, 0.2}, 256}, {{1, -0.5}, 63}, {{1, -0.3, 0.18, 0.108}, 129},
                          {{1, -0.3, 0.18, 0.108}, 512}};
    for (const Case& c : cases) {
        const std::vector<C> resp = Dft(c.h, c.n);
        VecReal64 mag(c.n), phase;
        VecReal32 mag32(c.n), phase32;
        for (Int32 k = 0; k < c.n; ++k) {
            mag[k] = std::abs(resp[static_cast<std::size_t>(k)]);
            mag32[k] = static_cast<Real32>(mag[k]);
        }
        MinimumPhase mp;
        mp.Apply(phase, mag);
        mp.Apply(phase32, mag32);
        ASSERT_EQ(phase.GetSize(), c.n);
        ASSERT_EQ(phase32.GetSize(), c.n);
        for (Int32 k = 0; k < c.n; ++k) {
            const double want = std::arg(resp[static_cast<std::size_t>(k)]);
            EXPECT_NEAR(WrapDiff(phase[k], want), 0, 1e-10) << c.n << " bin " << k;
            EXPECT_NEAR(WrapDiff(phase32[k], want), 0, 2e-5) << c.n << " bin " << k;
        }
    }
}

TEST(MinimumPhase, WorkedCases) {
    MinimumPhase mp;
    VecReal64 phase;
    VecReal64 m(4);
    m[0] = 3;
    m[1] = m[2] = m[3] = 1;
    mp.Apply(phase, m);
    const double want[4] = {0, -std::log(3.0) / 2, 0, std::log(3.0) / 2};
    for (Int32 k = 0; k < 4; ++k) EXPECT_NEAR(phase[k], want[k], 1e-15) << k;

    VecReal32 phase32, m32(4);
    m32[0] = 3;
    m32[1] = m32[2] = m32[3] = 1;
    mp.Apply(phase32, m32);
    EXPECT_NEAR(phase32[1], -0.54930615f, 9e-6f);

    // A flat response is its own minimum-phase system: zero phase.
    VecReal64 flat;
    flat.Set(2.5, 16);
    mp.Apply(phase, flat);
    for (Int32 k = 0; k < 16; ++k) EXPECT_NEAR(phase[k], 0, 1e-15) << k;
}

// The log-magnitude form is the magnitude form without the logarithm.
TEST(MinimumPhase, LogMagnitudeFormMatchesMagnitudeForm) {
    const Int32 n = 40;
    VecReal64 mag(n);
    VecCplx64 logMag(n);
    for (Int32 k = 0; k < n; ++k) {
        const double l = 0.3 * std::cos(2 * std::numbers::pi * k / n) - 0.1 * std::cos(6 * std::numbers::pi * k / n);
        mag[k] = std::exp(l);
        logMag[k] = Cplx64(l, 0);
    }
    MinimumPhase mp;
    VecReal64 a, b;
    mp.Apply(a, mag);
    mp.Apply(b, logMag);
    EXPECT_TRUE(a.IsEqual(b, 1e-14));
}
