// Coax calibration-kit model against closed forms (delayed ideal short, capacitive open) and
// against the input impedance of a terminated transmission line.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "dspl/infra/Vector.h"
#include "dspl/selftest/VectorOf.h"
#include "gpmeas/vna/VNACoaxCalKitCorrection.h"

using namespace DSPL;

namespace {

using C = std::complex<double>;
constexpr double kPi = std::numbers::pi;

VecReal64 Freqs(std::initializer_list<double> v) { return selftest::VectorOf<VecReal64>(v); }

C ToStd(Cplx64 v) { return C(v.re, v.im); }

// Reflection against 50 ohm of a line (impedance zc, propagation gl = gamma * length)
// terminated by zl: Zin = zc (zl + zc tanh gl) / (zc + zl tanh gl).
C ThroughLine(C zl, C zc, C gl) {
    const C t = std::tanh(gl);
    const C zin = std::isinf(zl.imag()) ? zc / t : zc * (zl + zc * t) / (zc + zl * t);
    return (zin - 50.0) / (zin + 50.0);
}

}  // namespace

TEST(CoaxKit, DelayedIdealShort) {
    VNACoaxCalKitCorrection kit;
    kit.m_calKitInfo.m_shortOffsetDelay = 10e-12;
    VecCplx64 rc;
    kit.ComputeShortReflectionCoefficient(rc, Freqs({1e9}));
    ASSERT_EQ(rc.GetSize(), 1);
    EXPECT_NEAR(rc[0].re, -0.9921147, 1e-7);
    EXPECT_NEAR(rc[0].im, 0.1253332, 1e-7);
    EXPECT_NEAR(Abs(rc[0]), 1.0, 1e-15);
    EXPECT_NEAR(Arg(rc[0]) * 180 / kPi, 172.8, 1e-9);
}

TEST(CoaxKit, CapacitiveOpen) {
    VNACoaxCalKitCorrection kit;
    kit.m_calKitInfo.m_openC0 = 1e-15;
    VecCplx64 rc;
    const VecReal64 f = Freqs({1e9, 5e9, 2e10});
    kit.ComputeOpenReflectionCoefficient(rc, f);
    for (Int32 i = 0; i < f.GetSize(); ++i) {
        // G = (1 - j w C 50) / (1 + j w C 50): unit magnitude, phase -2 atan(w C 50).
        const double wc50 = 2 * kPi * f[i] * 1e-15 * 50;
        EXPECT_NEAR(Abs(rc[i]), 1.0, 1e-14);
        EXPECT_NEAR(Arg(rc[i]), -2 * std::atan(wc50), 1e-14);
    }
    EXPECT_NEAR(Arg(rc[0]) * 180 / kPi, -0.036, 5e-4);

    // No capacitance at all is the ideal open.
    kit.m_calKitInfo.m_openC0 = 0;
    kit.ComputeOpenReflectionCoefficient(rc, f);
    for (Int32 i = 0; i < f.GetSize(); ++i) EXPECT_EQ(rc[i], Cplx64(1, 0));
}

TEST(CoaxKit, EmptyFrequencyListGivesEmptyResults) {
    VNACoaxCalKitCorrection kit;
    kit.m_calKitInfo.m_openC0 = 1e-15;
    kit.m_calKitInfo.m_openC3 = 1e-45;
    VecCplx64 open(3), shrt(3);
    kit.ComputeOpenReflectionCoefficient(open, VecReal64());
    kit.ComputeShortReflectionCoefficient(shrt, VecReal64());
    EXPECT_EQ(open.GetSize(), 0);
    EXPECT_EQ(shrt.GetSize(), 0);
}

// A lossless offset of any impedance before a lossless termination keeps all the power.
TEST(CoaxKit, LosslessOffsetKeepsUnitMagnitude) {
    const VecReal64 f = Freqs({1e8, 1.3e9, 7e9, 1.8e10});
    for (double delay : {0.0, 3e-12, 47e-12, 250e-12}) {
        VNACoaxCalKitCorrection kit;
        kit.m_calKitInfo.m_shortOffsetZ0 = 40;
        kit.m_calKitInfo.m_shortOffsetDelay = delay;
        kit.m_calKitInfo.m_openOffsetZ0 = 55;
        kit.m_calKitInfo.m_openOffsetDelay = delay;
        kit.m_calKitInfo.m_openC0 = 30e-15;
        kit.m_calKitInfo.m_openC1 = 2e-27;
        VecCplx64 shrt, open;
        kit.ComputeShortReflectionCoefficient(shrt, f);
        kit.ComputeOpenReflectionCoefficient(open, f);
        for (Int32 i = 0; i < f.GetSize(); ++i) {
            EXPECT_NEAR(Abs(shrt[i]), 1.0, 1e-13) << delay << " " << f[i];
            EXPECT_NEAR(Abs(open[i]), 1.0, 1e-13) << delay << " " << f[i];
            if (delay == 0) {
                EXPECT_EQ(shrt[i], Cplx64(-1, 0)) << f[i];
            }
        }
    }
}

// The whole model against a transmission line of the model's Zc and gamma*length terminated
// by the model's reactance, for lossy offsets, polynomial reactances and offset impedances
// other than 50 ohm; a lossy line also reflects less than all the power.
TEST(CoaxKit, AgreesWithTerminatedLine) {
    VNACoaxCalKitCorrection kit;
    VNACoaxCalKitCorrection::VNACoaxCalKitInfo& k = kit.m_calKitInfo;
    k.m_shortOffsetDelay = 31.8e-12;
    k.m_shortOffsetZ0 = 49.5;
    k.m_shortOffsetLoss = 2.36e9 / std::sqrt(1e9);
    k.m_shortL0 = 2.08e-12;
    k.m_shortL1 = -140e-24;
    k.m_shortL2 = 7.8e-33;
    k.m_shortL3 = -0.1e-42;
    k.m_openOffsetDelay = 29.2e-12;
    k.m_openOffsetZ0 = 50.3;
    k.m_openOffsetLoss = 2.2e9 / std::sqrt(1e9);
    k.m_openC0 = 49.4e-15;
    k.m_openC1 = -310e-27;
    k.m_openC2 = 23.1e-36;
    k.m_openC3 = -0.16e-45;
    const VecReal64 f = Freqs({3e5, 1e8, 1e9, 4.5e9, 9e9, 1.8e10});
    VecCplx64 shrt, open;
    kit.ComputeShortReflectionCoefficient(shrt, f);
    kit.ComputeOpenReflectionCoefficient(open, f);
    for (Int32 i = 0; i < f.GetSize(); ++i) {
        const double fi = f[i], w = 2 * kPi * fi;
        const auto line = [&](double delay, double loss, double z0) {
            const C zc = z0 + C(1, -1) * loss / (4 * kPi * std::sqrt(fi));
            const double alpha = std::sqrt(fi) * loss * delay / (2 * z0);
            return std::pair<C, C>(zc, C(alpha, w * delay + alpha));
        };
        const double l = k.m_shortL0 + k.m_shortL1 * fi + k.m_shortL2 * fi * fi + k.m_shortL3 * fi * fi * fi;
        const double c = k.m_openC0 + k.m_openC1 * fi + k.m_openC2 * fi * fi + k.m_openC3 * fi * fi * fi;
        const auto [zcS, glS] = line(k.m_shortOffsetDelay, k.m_shortOffsetLoss, k.m_shortOffsetZ0);
        const auto [zcO, glO] = line(k.m_openOffsetDelay, k.m_openOffsetLoss, k.m_openOffsetZ0);
        const C wantS = ThroughLine(C(0, w * l), zcS, glS);
        const C wantO = ThroughLine(C(0, -1 / (w * c)), zcO, glO);
        EXPECT_LT(std::abs(ToStd(shrt[i]) - wantS), 1e-12) << fi;
        EXPECT_LT(std::abs(ToStd(open[i]) - wantO), 1e-12) << fi;
        EXPECT_LT(Abs(shrt[i]), 1.0) << fi;
        EXPECT_LT(Abs(open[i]), 1.0) << fi;
    }
}

TEST(CoaxKit, HelperOutputsAreSizedToTheirInputs) {
    VecReal64 x(2);
    VNACoaxCalKitCorrection::ComputeCalibrationReactance(x, Freqs({1e9, 2e9, 3e9}), 1, 2e-9, 3e-18, 4e-27);
    ASSERT_EQ(x.GetSize(), 3);
    EXPECT_DOUBLE_EQ(x[1], 1 + 4 + 12 + 32);
    VNACoaxCalKitCorrection::CplxArray z{C(50, 0), C(0, 0), C(100, 0)}, rc;
    VNACoaxCalKitCorrection::ComputeLoadReflectionCoefficient(rc, z);
    ASSERT_EQ(rc.size(), 3u);
    EXPECT_EQ(rc[0], C(0, 0));
    EXPECT_EQ(rc[1], C(-1, 0));
    EXPECT_NEAR(rc[2].real(), 1.0 / 3.0, 1e-16);
}
