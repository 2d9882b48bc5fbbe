/*
 * Runs complex transforms of one power-of-two length through FFTW plans kept in slots by
 * direction, in-place use and alignment. The public Forward and Inverse overloads check length and
 * precision, size a separate output, and hand over to Run. Run picks the slot, plans it if it is
 * empty, executes, and then applies the scale factor, since FFTW itself does not normalise.
 * Prepare and PrepareInPlace act on the same slots ahead of time.
 */
#include "dspl/transforms/FFT.h"

#include <cmath>
#include <initializer_list>

#include "dspl/infra/Assert.h"

namespace DSPL {

Real64 FftScaleFactor(FftScaleFlag flag, Int32 n, bool forward) {
    switch (flag) {
        case FftDivFwdByN: return forward ? 1.0 / n : 1.0;
        case FftDivInvByN: return forward ? 1.0 : 1.0 / n;
        case FftDivBySqrtN: return 1.0 / std::sqrt(static_cast<Real64>(n));
        case FftNoDivByAny: return 1.0;
    }
    DSPL_ASSERT(false);
    return 1.0;
}

FFT::FFT(Int32 order, bool doublePrec) : FFT(order, FftDivInvByN, AlgHintAccurate, doublePrec) {}

FFT::FFT(Int32 order, FftScaleFlag scaleFlag, DSPLAlgorithm algorithm, bool doublePrec)
    : m_order(order),
      m_fftLen(0),
      m_isDoublePrec(doublePrec),
      m_scaleFlag(scaleFlag),
      m_algorithm(algorithm),
      m_fwdScale(1.0),
      m_invScale(1.0) {
    Init();
}

void FFT::Init() {
    DSPL_ASSERT(m_order > 0 && m_order <= 26);
    // The order limit above keeps this shift within Int32: order 26 gives 67108864.
    m_fftLen = Int32{1} << m_order;
    m_fwdScale = FftScaleFactor(m_scaleFlag, m_fftLen, true);
    m_invScale = FftScaleFactor(m_scaleFlag, m_fftLen, false);
}

template <typename C>
void FFT::Run(C* in, C* out, bool forward) {
    using R = decltype(C::re);
    // Compares data addresses, not vector objects, after the caller has done any resizing. FFTW
    // may execute a plan on new arrays only if they match it in in-place use and alignment, so
    // both properties select the slot.
    const bool inPlace = in == out;
    const bool aligned =
        FftwPlan::IsAligned(reinterpret_cast<const R*>(in), reinterpret_cast<const R*>(out));
    FftwPlan& plan = PlanSlot(forward, inPlace, aligned);
    if (!plan.IsValid()) plan.MakeC2C(m_fftLen, forward, in, out, aligned);
    plan.Execute(static_cast<const C*>(in), out);
    const Real64 scale = forward ? m_fwdScale : m_invScale;
    // A factor of 1 skips the extra pass over the data.
    if (scale != 1.0) ScaleInPlace(out, m_fftLen, static_cast<R>(scale));
}

void FFT::Forward(VecCplx32& dst, const VecCplx32& in) {
    DSPL_ASSERT(in.GetSize()==m_fftLen);
    DSPL_ASSERT(!m_isDoublePrec);
    if (&dst != &in) dst.Resize(m_fftLen);  // resizing the input itself would move a narrowed view
    Run(in.GetPtr(0), dst.GetPtr(0), true);
}

void FFT::Inverse(VecCplx32& dst, const VecCplx32& in) {
    DSPL_ASSERT(in.GetSize()==m_fftLen);
    DSPL_ASSERT(!m_isDoublePrec);
    if (&dst != &in) dst.Resize(m_fftLen);  // resizing the input itself would move a narrowed view
    Run(in.GetPtr(0), dst.GetPtr(0), false);
}

void FFT::Forward(VecCplx64& dst, const VecCplx64& in) {
    DSPL_ASSERT(in.GetSize()==m_fftLen);
    DSPL_ASSERT(m_isDoublePrec);
    if (&dst != &in) dst.Resize(m_fftLen);  // resizing the input itself would move a narrowed view
    Run(in.GetPtr(0), dst.GetPtr(0), true);
}

void FFT::Inverse(VecCplx64& dst, const VecCplx64& in) {
    DSPL_ASSERT(in.GetSize()==m_fftLen);
    DSPL_ASSERT(m_isDoublePrec);
    if (&dst != &in) dst.Resize(m_fftLen);  // resizing the input itself would move a narrowed view
    Run(in.GetPtr(0), dst.GetPtr(0), false);
}

void FFT::Forward(VecCplx32& inout) {
    DSPL_ASSERT(inout.GetSize()==m_fftLen);
    DSPL_ASSERT(!m_isDoublePrec);
    Run(inout.GetPtr(0), inout.GetPtr(0), true);
}

void FFT::Inverse(VecCplx32& inout) {
    DSPL_ASSERT(inout.GetSize()==m_fftLen);
    DSPL_ASSERT(!m_isDoublePrec);
    Run(inout.GetPtr(0), inout.GetPtr(0), false);
}

void FFT::Forward(VecCplx64& inout) {
    DSPL_ASSERT(inout.GetSize()==m_fftLen);
    DSPL_ASSERT(m_isDoublePrec);
    Run(inout.GetPtr(0), inout.GetPtr(0), true);
}

void FFT::Inverse(VecCplx64& inout) {
    DSPL_ASSERT(inout.GetSize()==m_fftLen);
    DSPL_ASSERT(m_isDoublePrec);
    Run(inout.GetPtr(0), inout.GetPtr(0), false);
}

// Only the aligned slots are reset; plans for unaligned vectors stay as they are. The reset slots
// are empty on return, so the next matching transform makes its plan then. Call PrepareInPlace
// after this method, not before, or its aligned plans are dropped here.
void FFT::Prepare() {
    for (bool forward : {true, false}) {
        for (bool inPlace : {true, false}) {
            FftwPlan::MeasureC2C(m_fftLen, forward, inPlace, true, m_isDoublePrec);
            // A slot planned before the measurement is made again from it.
            PlanSlot(forward, inPlace, true).Reset();
        }
    }
}

// Fills the two slots that in-place transforms of buf will use and keeps plans already there, so a
// repeated call is cheap. A buffer of the other alignment, or an out-of-place transform, still
// plans on its first use.
void FFT::PrepareInPlace(VecCplx32& buf) {
    DSPL_ASSERT(buf.GetSize()==m_fftLen);
    DSPL_ASSERT(!m_isDoublePrec);
    Cplx32* p = buf.GetPtr(0);
    const bool aligned = FftwPlan::IsAligned(reinterpret_cast<const Real32*>(p));
    for (bool forward : {true, false}) {
        FftwPlan& plan = PlanSlot(forward, true, aligned);
        if (!plan.IsValid()) plan.MakeC2C(m_fftLen, forward, p, p, aligned);
    }
}

void FFT::PrepareInPlace(VecCplx64& buf) {
    DSPL_ASSERT(buf.GetSize()==m_fftLen);
    DSPL_ASSERT(m_isDoublePrec);
    Cplx64* p = buf.GetPtr(0);
    const bool aligned = FftwPlan::IsAligned(reinterpret_cast<const Real64*>(p));
    for (bool forward : {true, false}) {
        FftwPlan& plan = PlanSlot(forward, true, aligned);
        if (!plan.IsValid()) plan.MakeC2C(m_fftLen, forward, p, p, aligned);
    }
}

}  // namespace DSPL
