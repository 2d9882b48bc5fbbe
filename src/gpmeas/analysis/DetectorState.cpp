/*
 * Advances two per-bin detector models by one acquisition at a time, both built on the same
 * first-order recursion. The quasi-peak model picks charge or discharge for each bin, then runs
 * two meter stages and a peak hold. The RMS-average model sums squares and touches its meter and
 * hold only when a block ends. Reset must size the vectors before Step, because Step indexes them
 * through raw pointers, and the coefficients must come from the functions here, since the steps
 * rely on their form.
 */
#include "gpmeas/analysis/DetectorState.h"

#include <cmath>
#include <limits>

#include "dspl/infra/Assert.h"
#include "dspl/infra/VectorUtils.h"

namespace DSPL {

// alpha is computed in double and rounded once; b0 = 1 - alpha is then exact in single
// precision, so the charge and meter stages have a DC gain of exactly 1.
void QPChargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T) {
    // For T = tau / 10 alpha is 0.9048 and b0 is 0.0952, so a constant input of 1 gives 0.0952,
    // then 0.1813, and approaches 1.
    const Real32 alpha = static_cast<Real32>(std::exp(-T / tau));
    b0 = 1.0f - alpha;
    b1 = 0.0f;
    a0 = 1.0f;
    a1 = -alpha;
}

void QPDischargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T) {
    const Real32 alpha = static_cast<Real32>(std::exp(-T / tau));
    // With both memories zero the first step gives alpha * held. From then on b0 and b1 cancel for
    // an unchanged held value and only alpha * yPrev remains: held 1 and alpha 0.5 give 0.5, 0.25,
    // 0.125.
    b0 = alpha;
    b1 = -alpha;
    a0 = 1.0f;
    a1 = -alpha;
}

Int32 AcqCount(Real64 x, Int32 add) {
    const Real64 n = std::floor(x) + add;
    // Both clamps precede the cast because converting an out-of-range double to Int32 is
    // undefined. An x of 2.7 with add 1 gives 3; an x of -4.2 with add 1 gives 0.
    if (!(n < static_cast<Real64>(std::numeric_limits<Int32>::max()))) return std::numeric_limits<Int32>::max();
    if (!(n > 0.0)) return 0;
    return static_cast<Int32>(n);
}

void QuasiPeakState::Reset(Int32 len) {
    for (VecReal32& x : v) {
        x.Resize(len);
        // Zeroed outputs make the first positive input charge its bin, and the peak hold starts
        // from 0.
        x.SetZero();
    }
}

void QuasiPeakState::CopyFrom(const QuasiPeakState& other) {
    for (int i = 0; i < kCount; ++i) VecUtils::Copy(v[i], other.v[i], 0, -1);
}

void QuasiPeakState::Step(VecReal32& dst, const VecReal32& src, const IIRCoef& charge, const IIRCoef& discharge,
                          const IIRCoef& meter) {
    const Int32 n = src.GetSize();
    DSPL_ASSERT(Bins()==n);
    dst.Resize(n);
    // An empty vector has no element 0 to point at.
    if (n == 0) return;
    Real32* cIn = c_in().GetPtr(0);
    Real32* cOut = c_out().GetPtr(0);
    Real32* dIn = d_in().GetPtr(0);
    Real32* dOut = d_out().GetPtr(0);
    Real32* m1In = m1_in().GetPtr(0);
    Real32* m1Out = m1_out().GetPtr(0);
    Real32* m2In = m2_in().GetPtr(0);
    Real32* m2Out = m2_out().GetPtr(0);
    Real32* qv = q().GetPtr(0);
    Real32* hv = h().GetPtr(0);
    Real32* sv = s().GetPtr(0);
    Real32* m1v = m1().GetPtr(0);
    Real32* pk = peak().GetPtr(0);
    Real32* lastv = last().GetPtr(0);
    const Real32* x = src.GetPtr(0);
    Real32* out = dst.GetPtr(0);
    for (Int32 k = 0; k < n; ++k) {
        Real32 sk = 0.0f;
        // An input equal to the last output counts as discharge, so a steady level is not charged
        // further.
        if (x[k] > qv[k]) {
            // The previous values are passed by value, so the step uses the old memories although
            // the same elements are overwritten through the references.
            FirstOrderStep(sk, cIn[k], cOut[k], charge[0], charge[1], charge[2], charge[3], x[k], cIn[k], cOut[k]);
            qv[k] = sk;
            hv[k] = sk;
            // Clears the discharge memory so that the next decay begins at alpha times the new
            // held value instead of continuing the previous decay.
            dIn[k] = 0.0f;
            dOut[k] = 0.0f;
        } else {
            // Decay from the last charged value; charging later resumes from the decayed value.
            FirstOrderStep(sk, dIn[k], dOut[k], discharge[0], discharge[1], discharge[2], discharge[3], hv[k], dIn[k],
                           dOut[k]);
            cIn[k] = 0.0f;
            // Hands the decayed value to the charge filter as its previous output. hv is left
            // alone, because the decay recursion needs the same held input at each step.
            cOut[k] = sk;
            qv[k] = sk;
        }
        sv[k] = sk;
        FirstOrderStep(m1v[k], m1In[k], m1Out[k], meter[0], meter[1], meter[2], meter[3], sk, m1In[k], m1Out[k]);
        Real32 r = 0.0f;
        FirstOrderStep(r, m2In[k], m2Out[k], meter[0], meter[1], meter[2], meter[3], m1v[k], m2In[k], m2Out[k]);
        // Keeps the meter reading before the peak hold, which out no longer shows once the reading
        // falls.
        lastv[k] = r;
        if (r > pk[k]) {
            pk[k] = r;
        } else {
            r = pk[k];
        }
        out[k] = r;
    }
}

void RmsAverageState::Reset(Int32 len, bool all) {
    for (int i = 0; i < kCount; ++i) {
        // Entries 3 to 5 carry the meter across blocks and survive a partial reset. They also keep
        // their old length, so a change of len needs all = true.
        if (i >= 3 && !all) continue;
        v[i].Resize(len);
        v[i].SetZero();
    }
}

void RmsAverageState::CopyFrom(const RmsAverageState& other) {
    for (int i = 0; i < kCount; ++i) VecUtils::Copy(v[i], other.v[i], 0, -1);
}

void RmsAverageState::Step(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 blockSize, Int32 blockCount,
                           const IIRCoef& meter) {
    DSPL_ASSERT(blockSize>0);
    const Int32 n = src.GetSize();
    DSPL_ASSERT(sum().GetSize()==n && hold().GetSize()==n);
    if (n == 0) {
        dst.Resize(0);
        return;
    }
    Real32* s = sum().GetPtr(0);
    const Real32* x = src.GetPtr(0);
    for (Int32 k = 0; k < n; ++k) s[k] += x[k] * x[k];
    // With blockSize 4 and blockCount 2, acquisitions 3 and 7 finish a block; 11 does not, since
    // 11 / 4 = 2 is no longer below the count.
    const bool blockDone = (acqIdx % blockSize) == blockSize - 1 && acqIdx / blockSize < blockCount;
    if (!blockDone) {
        VecUtils::Copy(dst, sum(), 0, -1);
        return;
    }
    Real32* w = work().GetPtr(0);
    Real32* o = out().GetPtr(0);
    Real32* y1 = mem1().GetPtr(0);
    Real32* y2 = mem2().GetPtr(0);
    Real32* hv = hold().GetPtr(0);
    const Real32 inv = 1.0f / static_cast<Real32>(blockSize);
    for (Int32 k = 0; k < n; ++k) {
        w[k] = std::sqrt(s[k] * inv);
        Real32 xMem = 0.0f;
        // The meter coefficients have b1 = 0, so no previous input is stored: 0 is passed and xMem
        // is discarded. y1 serves as both output and memory of the first stage, and feeds the
        // second.
        FirstOrderStep(y1[k], xMem, y1[k], meter[0], meter[1], meter[2], meter[3], w[k], 0.0f, y1[k]);
        FirstOrderStep(o[k], xMem, y2[k], meter[0], meter[1], meter[2], meter[3], y1[k], 0.0f, y2[k]);
        if (o[k] > hv[k]) hv[k] = o[k];
        s[k] = 0.0f;
    }
    VecUtils::Copy(dst, hold(), 0, -1);
}

}  // namespace DSPL
