/*
 * Computes the reflection coefficients of a calibration kit's open and short standards at a list
 * of frequencies. For either standard, a cubic polynomial gives the capacitance or inductance,
 * which becomes a terminator impedance, then a reflection against 50 ohm, and last that reflection
 * is carried through the offset line. The two standards differ only in the first step and in the
 * kit fields they pass on; the line calculation is shared. Intermediate arrays run parallel to the
 * frequency vector, index for index, and the kit record is the only member state read.
 */
#include "gpmeas/vna/VNACoaxCalKitCorrection.h"

#include <cmath>
#include <numbers>

#include "dspl/infra/Assert.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

namespace {

using C = std::complex<Real64>;
constexpr Real64 kPi = std::numbers::pi;
constexpr Real64 kRefZ = 50.0;  // reference impedance of the reflection coefficients

}  // namespace

void VNACoaxCalKitCorrection::ComputeCalibrationReactance(VecReal64& out, const VecReal64& freq, Real64 c0,
                                                          Real64 c1, Real64 c2, Real64 c3) {
    const VecReal64& frequencyArray = freq;
    VecReal64& xtArray = out;
    const Int32 n = frequencyArray.GetSize();
    xtArray.Resize(n);
    // An empty frequency list skips the power calls and leaves an empty output.
    if (n > 0) {
        VecReal64 f2, f3;
        MathUtils::Pow(f2, frequencyArray, 2.0);
        MathUtils::Pow(f3, frequencyArray, 3.0);
        for (Int32 i = 0; i < n; ++i) xtArray[i] = c0 + c1 * frequencyArray[i] + c2 * f2[i] + c3 * f3[i];
    }
    DSPL_ASSERT(xtArray.GetSize() == frequencyArray.GetSize());
}

void VNACoaxCalKitCorrection::ComputeTerminatorOpenImpedance(CplxArray& z, const VecReal64& freq) const {
    const VNACoaxCalKitInfo& k = m_calKitInfo;
    VecReal64 c;
    ComputeCalibrationReactance(c, freq, k.m_openC0, k.m_openC1, k.m_openC2, k.m_openC3);
    z.resize(static_cast<std::size_t>(freq.GetSize()));
    for (Int32 i = 0; i < freq.GetSize(); ++i) {
        // This is the susceptance w C. With 50 fF at 1 GHz it is 3.14e-4 S, so the impedance is
        // about -j3183 ohm.
        const Real64 wc = 2.0 * kPi * freq[i] * c[i];
        // No capacitance is the ideal open: an infinite reactance (0 / 0 would make it NaN).
        z[static_cast<std::size_t>(i)] = wc == 0.0 ? C(0.0, -HUGE_VAL) : C(0.0, -1.0 / wc);
    }
}

void VNACoaxCalKitCorrection::ComputeTerminatorShortImpedance(CplxArray& z, const VecReal64& freq) const {
    const VNACoaxCalKitInfo& k = m_calKitInfo;
    VecReal64 l;
    ComputeCalibrationReactance(l, freq, k.m_shortL0, k.m_shortL1, k.m_shortL2, k.m_shortL3);
    z.resize(static_cast<std::size_t>(freq.GetSize()));
    for (Int32 i = 0; i < freq.GetSize(); ++i) {
        const Real64 w = 2.0 * kPi * freq[i];
        // Zero inductance gives 0 ohm, the ideal short, whose reflection is -1. With 2 pH at 10
        // GHz the result is about j0.126 ohm.
        z[static_cast<std::size_t>(i)] = C(0.0, w * l[i]);
    }
}

void VNACoaxCalKitCorrection::ComputeLoadReflectionCoefficient(CplxArray& rc, const CplxArray& z) {
    rc.resize(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) {
        // An infinite impedance reflects fully (the limit of the quotient).
        const bool infinite = std::isinf(z[i].real()) || std::isinf(z[i].imag());
        // The infinite case needs its own branch because infinity over infinity would be NaN.
        // Otherwise 0 ohm gives -1, 50 ohm gives 0 and 75 ohm gives 0.2.
        rc[i] = infinite ? C(1.0, 0.0) : (z[i] - kRefZ) / (z[i] + kRefZ);
    }
}

void VNACoaxCalKitCorrection::ComputeCoaxialZc(CplxArray& zc, const VecReal64& freq, Real64 loss, Real64 z0) {
    zc.resize(static_cast<std::size_t>(freq.GetSize()));
    for (Int32 i = 0; i < freq.GetSize(); ++i) {
        // The loss adds equal amounts to the resistance and to the negative reactance, shrinking
        // with sqrt(f). For loss 69570 and 50 ohm at 1 GHz the term is 0.175, so Zc is about
        // 50.175 - j0.175. Without loss Zc is z0.
        zc[static_cast<std::size_t>(i)] = z0 + C(1.0, -1.0) * loss / (4.0 * kPi * std::sqrt(freq[i]));
    }
}

void VNACoaxCalKitCorrection::ComputePropogationConstantForLength(CplxArray& gl, const VecReal64& freq, Real64 delay,
                                                                  Real64 loss, Real64 z0) {
    gl.resize(static_cast<std::size_t>(freq.GetSize()));
    for (Int32 i = 0; i < freq.GetSize(); ++i) {
        // z0 must not be zero here. Loss 69570, delay 30 ps and 50 ohm at 1 GHz give alpha =
        // 6.6e-4, next to a lossless phase w * delay of 0.188 rad.
        const Real64 alpha = std::sqrt(freq[i]) * loss * delay / (2.0 * z0);
        const Real64 w = 2.0 * kPi * freq[i];
        gl[static_cast<std::size_t>(i)] = C(alpha, w * delay + alpha);
    }
}

void VNACoaxCalKitCorrection::ComputeReflectionCoefficient(VecCplx64& rc, const VecReal64& freq,
                                                           const CplxArray& termRC, Real64 delay, Real64 loss,
                                                           Real64 z0) {
    const Int32 n = freq.GetSize();
    DSPL_ASSERT(termRC.size()==static_cast<std::size_t>(n));
    CplxArray zc, g1, gl;
    ComputeCoaxialZc(zc, freq, loss, z0);
    // The line impedance goes through the same quotient as a load, which gives the mismatch
    // between line and reference; a lossless 50 ohm line gives 0.
    ComputeLoadReflectionCoefficient(g1, zc);
    ComputePropogationConstantForLength(gl, freq, delay, loss, z0);
    rc.Resize(n);
    for (Int32 i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // The delay is one way, so the factor 2 covers the path to the terminator and back.
        const C e = std::exp(-2.0 * gl[k]);
        const C G1 = g1[k];
        const C GT = termRC[k];
        // Two limits help when checking changes: with zero delay e is 1 and g reduces to GT, and
        // with G1 = 0 it reduces to e * GT. In the second case a lossless 30 ps line at 1 GHz
        // turns the phase by -21.6 degrees.
        const C g = (G1 * (1.0 - e - G1 * GT) + e * GT) / (1.0 - G1 * ((1.0 - e) * GT + e * G1));
        rc[i] = Cplx64(g.real(), g.imag());
    }
}

void VNACoaxCalKitCorrection::ComputeOpenReflectionCoefficient(VecCplx64& rc, const VecReal64& freq) const {
    CplxArray z, term;
    ComputeTerminatorOpenImpedance(z, freq);
    ComputeLoadReflectionCoefficient(term, z);
    const VNACoaxCalKitInfo& k = m_calKitInfo;
    ComputeReflectionCoefficient(rc, freq, term, k.m_openOffsetDelay, k.m_openOffsetLoss, k.m_openOffsetZ0);
}

void VNACoaxCalKitCorrection::ComputeShortReflectionCoefficient(VecCplx64& rc, const VecReal64& freq) const {
    CplxArray z, term;
    ComputeTerminatorShortImpedance(z, freq);
    ComputeLoadReflectionCoefficient(term, z);
    const VNACoaxCalKitInfo& k = m_calKitInfo;
    ComputeReflectionCoefficient(rc, freq, term, k.m_shortOffsetDelay, k.m_shortOffsetLoss, k.m_shortOffsetZ0);
}

}  // namespace DSPL
