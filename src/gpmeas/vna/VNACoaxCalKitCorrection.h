#pragma once

#include <complex>
#include <vector>

#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

// Model of the open and short standards of a coaxial calibration kit: a terminating reactance
// (capacitance polynomial for the open, inductance polynomial for the short) behind a lossy
// offset line. The two Compute*ReflectionCoefficient members give the standards' reflection
// coefficients against a 50 ohm reference, which the one-port correction takes as its open and
// short models.
//
// Per frequency f (w = 2 pi f) and standard (delay D, loss d, line impedance Z0):
//   terminator  ZT = -j / (w C(f)) (open) or j w L(f) (short), GT = (ZT - 50) / (ZT + 50)
//   offset line Zc = Z0 + (1 - j) d / (4 pi sqrt(f)), G1 = (Zc - 50) / (Zc + 50),
//               a = sqrt(f) d D / (2 Z0), gl = a + j (w D + a), e = exp(-2 gl)
//   standard    G = (G1 (1 - e - G1 GT) + e GT) / (1 - G1 ((1 - e) GT + e G1))
//
// Units: SI throughout (s, ohm, H and F with their per-Hz polynomial terms, Hz). The offset
// loss d enters the formulas as it is, so it is taken in ohm per second per square root of a
// hertz: d = (the usual kit offset loss in ohm/s at 1 GHz) / sqrt(1e9 Hz). A kit value quoted in
// Gohm/s at 1 GHz therefore corresponds to d = value * 1e9 / sqrt(1e9) = value * 31622.78.
// The callers pass the kit record's loss unscaled.
//
// An open without capacitance (C(f) = 0) is the ideal open, GT = +1.
//
// Frequencies must be positive (the model divides by f and sqrt(f)); nothing is checked. The
// members read the kit record and write only their outputs, so an object whose record is not
// being changed may be used by several threads at once.
class VNACoaxCalKitCorrection {
public:
    // The kit in SI units; the caller fills it before computing.
    struct VNACoaxCalKitInfo {
        Real64 m_shortOffsetDelay = 0;  // s, one way
        Real64 m_shortOffsetZ0 = 50;    // ohm
        Real64 m_shortOffsetLoss = 0;   // ohm / (s sqrt(Hz)), see above
        Real64 m_shortL0 = 0;           // H
        Real64 m_shortL1 = 0;           // H/Hz
        Real64 m_shortL2 = 0;           // H/Hz^2
        Real64 m_shortL3 = 0;           // H/Hz^3
        Real64 m_openOffsetDelay = 0;   // s, one way
        Real64 m_openOffsetZ0 = 50;     // ohm
        Real64 m_openOffsetLoss = 0;    // ohm / (s sqrt(Hz))
        Real64 m_openC0 = 0;            // F
        Real64 m_openC1 = 0;            // F/Hz
        Real64 m_openC2 = 0;            // F/Hz^2
        Real64 m_openC3 = 0;            // F/Hz^3
    };

    // One complex value per frequency.
    using CplxArray = std::vector<std::complex<Real64>>;

    VNACoaxCalKitInfo m_calKitInfo;

    void ComputeOpenReflectionCoefficient(VecCplx64& rc, const VecReal64& freq) const;
    void ComputeShortReflectionCoefficient(VecCplx64& rc, const VecReal64& freq) const;

    void ComputeTerminatorOpenImpedance(CplxArray& z, const VecReal64& freq) const;
    void ComputeTerminatorShortImpedance(CplxArray& z, const VecReal64& freq) const;

    // out[i] = c0 + c1 f + c2 f^2 + c3 f^3.
    static void ComputeCalibrationReactance(VecReal64& out, const VecReal64& freq, Real64 c0, Real64 c1, Real64 c2,
                                            Real64 c3);
    // rc[i] = (z[i] - 50) / (z[i] + 50); +1 for an infinite z[i].
    static void ComputeLoadReflectionCoefficient(CplxArray& rc, const CplxArray& z);
    static void ComputeCoaxialZc(CplxArray& zc, const VecReal64& freq, Real64 loss, Real64 z0);
    static void ComputePropogationConstantForLength(CplxArray& gl, const VecReal64& freq, Real64 delay, Real64 loss,
                                                    Real64 z0);
    // The terminator reflection termRC seen through the offset line.
    static void ComputeReflectionCoefficient(VecCplx64& rc, const VecReal64& freq, const CplxArray& termRC,
                                             Real64 delay, Real64 loss, Real64 z0);
};

}  // namespace DSPL
