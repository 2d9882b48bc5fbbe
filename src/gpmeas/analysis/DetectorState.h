#pragma once

// Filter state shared by the CISPR and the EMC detectors (two independent classes that model
// the same measuring-receiver detectors): the quasi-peak charge/discharge detector with its
// critically damped two-stage meter, and the RMS-average meter. Each holds one value per
// frequency bin; the owner serialises use (one thread at a time).

#include <array>

#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

// b0, b1, a0, a1 of a first-order recursive filter y = b0 x + b1 xPrev - a1 yPrev (a0 = 1).
using IIRCoef = std::array<Real32, 4>;

// Coefficients for time constant tau and step T (seconds), alpha = exp(-T / tau) computed in
// double and rounded to single precision:
// charge (and meter) b0 = 1 - alpha, b1 = 0, a1 = -alpha; discharge b0 = alpha, b1 = -alpha,
// a1 = -alpha (with a zero-input memory this decays the held value by alpha per step).
void QPChargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T);
void QPDischargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T);
inline void QPChargeCoef(IIRCoef& c, Real64 tau, Real64 T) { QPChargeCoef(c[0], c[1], c[2], c[3], tau, T); }
inline void QPDischargeCoef(IIRCoef& c, Real64 tau, Real64 T) { QPDischargeCoef(c[0], c[1], c[2], c[3], tau, T); }
// The three quasi-peak filters for step T: charge and meter stages charge-type, discharge
// discharge-type.
inline void QPFilterCoefs(IIRCoef& charge, IIRCoef& discharge, IIRCoef& meter, Real64 chargeTime,
                          Real64 dischargeTime, Real64 meterTime, Real64 T) {
    QPChargeCoef(charge, chargeTime, T);
    QPDischargeCoef(discharge, dischargeTime, T);
    QPChargeCoef(meter, meterTime, T);
}

// floor(x) + add as an acquisition count; counts beyond Int32 saturate, NaN and negatives give 0.
Int32 AcqCount(Real64 x, Int32 add);

// y = b0 x + b1 xPrev - a1 yPrev in single precision (a0 unused); out = yMem = y, xMem = x.
inline void FirstOrderStep(Real32& out, Real32& xMem, Real32& yMem, Real32 b0, Real32 b1, Real32 a0, Real32 a1,
                           Real32 x, Real32 xPrev, Real32 yPrev) {
    (void)a0;
    const Real32 y = b0 * x + b1 * xPrev - a1 * yPrev;
    out = y;
    yMem = y;
    xMem = x;
}

// The 14 per-bin vectors of the quasi-peak detector, in this order.
struct QuasiPeakState {
    static constexpr int kCount = 14;
    std::array<VecReal32, kCount> v;

    VecReal32& c_in() { return v[0]; }
    VecReal32& c_out() { return v[1]; }
    VecReal32& d_in() { return v[2]; }
    VecReal32& d_out() { return v[3]; }
    VecReal32& m1_in() { return v[4]; }
    VecReal32& m1_out() { return v[5]; }
    VecReal32& m2_in() { return v[6]; }
    VecReal32& m2_out() { return v[7]; }
    VecReal32& q() { return v[8]; }
    VecReal32& h() { return v[9]; }
    VecReal32& s() { return v[10]; }
    VecReal32& m1() { return v[11]; }
    VecReal32& peak() { return v[12]; }
    VecReal32& last() { return v[13]; }

    // Every vector sized len and zeroed.
    void Reset(Int32 len);
    // Bins the state holds (0 before the first Reset).
    Int32 Bins() const { return v[0].GetSize(); }
    // Copies every vector of other (storage reused when large enough).
    void CopyFrom(const QuasiPeakState& other);

    // One detector step per bin: charge when the input exceeds the last output, else discharge
    // from the held value; two meter stages; dst = the highest meter reading since Reset.
    // The state must hold as many bins as src.
    void Step(VecReal32& dst, const VecReal32& src, const IIRCoef& charge, const IIRCoef& discharge,
              const IIRCoef& meter);
};

// RMS-average meter: squares summed over blocks of `blockSize` acquisitions, each finished
// block's RMS passed through two first-order meter stages and a peak hold. Between blocks the
// output is the running sum of squares; the sum restarts after each block.
struct RmsAverageState {
    static constexpr int kCount = 6;
    // work, sum, output, meter memory 1, meter memory 2, hold
    std::array<VecReal32, kCount> v;

    VecReal32& work() { return v[0]; }
    VecReal32& sum() { return v[1]; }
    VecReal32& out() { return v[2]; }
    VecReal32& mem1() { return v[3]; }
    VecReal32& mem2() { return v[4]; }
    VecReal32& hold() { return v[5]; }

    // Work, sum and output sized len and zeroed; with `all` also the memories and the hold.
    void Reset(Int32 len, bool all);
    void CopyFrom(const RmsAverageState& other);
    // One acquisition; blockSize > 0.
    void Step(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 blockSize, Int32 blockCount,
              const IIRCoef& meter);
};

}  // namespace DSPL
