// Cross-correlation, convolution, offset dot products and the Hamming-windowed FIR designs.

#include <optional>

#include "dspl/infra/Assert.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/utils/DSPUtils.h"
#include "dspl/infra/SourceGuard.h"

namespace DSPL {

using TL = TargetLib;

// ---- Cross-correlation ----------------------------------------------------------------------------

void DSPUtils::CrossCorr(VecReal32& dst, const VecReal32& src1, const VecReal32& src2) {
    // Produces lags -(m - 1) to m - 1, with m the longer length, whichever source is longer. The
    // longer source is passed second to the kernel, and the result is put back in order when that
    // exchanges the roles.
    DSPL_ASSERT(src1.GetSize()>1 && src2.GetSize()>1);
    // Both sources are guarded before dst is resized, since dst may be either of them; from here
    // on only a and b are read.
    const SourceGuard<VecReal32> g1(dst, src1), g2(dst, src2);
    const VecReal32& a = g1.get();
    const VecReal32& b = g2.get();
    const Int32 n1 = a.GetSize(), n2 = b.GetSize();
    const Int32 m = n1 > n2 ? n1 : n2;
    // The lag range follows the longer source on both sides. Lengths 4 and 2 give 7 lags, -3 to 3,
    // of which the first two have no overlapping samples and so a sum of 0.
    dst.Resize(2 * m - 1);
    if (n1 >= n2) {
        TL::CrossCorr_32f(b.GetPtr(0), n2, a.GetPtr(0), n1, dst.GetPtr(0), 2 * m - 1, 1 - n1);
    } else {
        // Lags of src2 against src1, then reversed: for real data that is the wanted order.
        TL::CrossCorr_32f(a.GetPtr(0), n1, b.GetPtr(0), n2, dst.GetPtr(0), 2 * m - 1, 1 - n2);
        // Lag L of one order is lag -L of the other. After the exchanged call the first slot holds
        // the value wanted for lag m - 1, which belongs in the last slot.
        TL::Flip_32f_I(dst.GetPtr(0), 2 * m - 1);
    }
}

void DSPUtils::CrossCorr(VecCplx32& dst, const VecCplx32& src1, const VecCplx32& src2) {
    DSPL_ASSERT(src1.GetSize()>1 && src2.GetSize()>1);
    const SourceGuard<VecCplx32> g1(dst, src1), g2(dst, src2);
    const VecCplx32& a = g1.get();
    const VecCplx32& b = g2.get();
    const Int32 n1 = a.GetSize(), n2 = b.GetSize();
    const Int32 m = n1 > n2 ? n1 : n2;
    dst.Resize(2 * m - 1);
    if (n1 >= n2) {
        TL::CrossCorr_32fc(b.GetPtr(0), n2, a.GetPtr(0), n1, dst.GetPtr(0), 2 * m - 1, 1 - n1);
    } else {
        // The correlation with the roles exchanged is the conjugate in reverse lag order.
        VecCplx32 tmp(2 * m - 1);
        // The exchanged result goes to a separate buffer, because the next kernel reads from one
        // place and writes to another. A reversal alone, as in the real overload, would leave
        // every value conjugated.
        TL::CrossCorr_32fc(a.GetPtr(0), n1, b.GetPtr(0), n2, tmp.GetPtr(0), 2 * m - 1, 1 - n2);
        TL::ConjFlip_32fc(tmp.GetPtr(0), dst.GetPtr(0), 2 * m - 1);
    }
}

namespace {

// Lengths, offsets and counts are widened to 64 bits so that the checks themselves cannot wrap.
template <typename V, typename Kernel>
void WindowedCorr(V& dst, Int64 dstlen, const V& src1, Int64 src1Offset, const V& src2, Int64 src2Offset,
                  Int64 corrlen, Kernel kernel) {
    const Int64 len1 = src1.GetSize();
    const Int64 len2 = src2.GetSize();
    DSPL_ASSERT(len1>0 && len2>0);
    DSPL_ASSERT(dstlen>0 && corrlen>0);
    // The len1 - src1Offset form gives the samples left after the offset, and all corrlen of them
    // are used at each lag.
    DSPL_ASSERT(len1-src1Offset>=corrlen);
    // The last lag, dstlen - 1, reads furthest into src2. With corrlen = 4 and dstlen = 3, six
    // samples must remain after src2Offset.
    DSPL_ASSERT(len2-src2Offset>=corrlen+dstlen-1);
    DSPL_ASSERT(src1Offset>=0 && src2Offset>=0);
    const SourceGuard<V> g1(dst, src1), g2(dst, src2);
    dst.Resize(static_cast<Int32>(dstlen));
    // src1 supplies the fixed segment and src2 the one that slides; the final 0 is the first lag.
    // The narrowing casts fit, because the checks above bound these values by the vector sizes.
    // len2 was read before the Resize, so it still describes src2 if dst is that vector.
    kernel(g1.get().GetPtr(static_cast<Int32>(src1Offset)), static_cast<Int32>(corrlen),
           g2.get().GetPtr(static_cast<Int32>(src2Offset)), static_cast<Int32>(len2 - src2Offset), dst.GetPtr(0),
           static_cast<Int32>(dstlen), 0);
}

}  // namespace

void DSPUtils::CrossCorr(VecReal32& dst, Int32 dstlen, const VecReal32& src1, Int32 src1Offset, const VecReal32& src2,
                         Int32 src2Offset, Int32 corrlen) {
    // The Int32 arguments widen to Int64 on entry to WindowedCorr, before its checks subtract or
    // add them.
    WindowedCorr(dst, dstlen, src1, src1Offset, src2, src2Offset, corrlen, TL::CrossCorr_32f);
}

void DSPUtils::CrossCorr(VecCplx32& dst, Int32 dstlen, const VecCplx32& src1, Int32 src1Offset, const VecCplx32& src2,
                         Int32 src2Offset, Int32 corrlen) {
    WindowedCorr(dst, dstlen, src1, src1Offset, src2, src2Offset, corrlen, TL::CrossCorr_32fc);
}

void DSPUtils::CrossCorr2(VecCplx32& dst, const VecCplx32& src1, const VecCplx32& src2) {
    DSPL_ASSERT(src1.GetSize()>1 && src2.GetSize()>1 && src1.GetSize() >= src2.GetSize());
    // The size of dst is an input here: it sets the number of lags, so the caller must size dst
    // first and this method never resizes it.
    DSPL_ASSERT(dst.GetSize()>=1);
    const SourceGuard<VecCplx32> g1(dst, src1), g2(dst, src2);
    const VecCplx32& a = g1.get();
    const VecCplx32& b = g2.get();
    // src2 goes first because it is the conjugated, fixed side. src1 = {1, 2, 3} and src2 = {1, 1}
    // with four lags give {3, 5, 3, 0}, as src1 counts as 0 past its end.
    TL::CrossCorr_32fc(b.GetPtr(0), b.GetSize(), a.GetPtr(0), a.GetSize(), dst.GetPtr(0), dst.GetSize(), 0);
}

// ---- Convolution ----------------------------------------------------------------------------------

namespace {

template <typename V, typename Kernel>
void ConvReal(V& dst, const V& src1, const V& src2, Kernel kernel) {
    DSPL_ASSERT(src1.GetSize()>0 && src2.GetSize()>0);
    const SourceGuard<V> g1(dst, src1), g2(dst, src2);
    // The lengths are taken before the Resize: if dst is also a source, its size changes on the
    // next line.
    const Int32 n1 = src1.GetSize(), n2 = src2.GetSize();
    // The assertion above keeps this length at 1 or more. {1, 2} with {1, 3} gives three values,
    // {1, 5, 6}.
    dst.Resize(n1 + n2 - 1);
    kernel(g1.get().GetPtr(0), n1, g2.get().GetPtr(0), n2, dst.GetPtr(0));
}

// Four real convolutions of the parts: re = ar*br - ai*bi, im = ar*bi + ai*br.
template <typename VC, typename VR, typename Kernel>
void ConvCplx(VC& dst, const VC& src1, const VC& src2, Kernel kernel) {
    DSPL_ASSERT(src1.GetSize()>0 && src2.GetSize()>0);
    // The parts are copied into vectors of their own and dst is written only at the end, so dst
    // may be a source without a guard.
    VR ar, ai, br, bi;
    src1.GetReal(ar);
    src1.GetImag(ai);
    src2.GetReal(br);
    src2.GetImag(bi);
    VR rr, ii, ri, ir;
    ConvReal(rr, ar, br, kernel);
    ConvReal(ii, ai, bi, kernel);
    ConvReal(ri, ar, bi, kernel);
    ConvReal(ir, ai, br, kernel);
    // For one sample each, 1 + 2j and 3 + 4j: rr = 3, ii = 8, ri = 4 and ir = 6, so the result is
    // -5 + 10j.
    rr.Sub(ii);
    ri.Add(ir);
    dst.Import(rr, ri);
}

}  // namespace

void DSPUtils::Conv(VecReal32& dst, const VecReal32& src1, const VecReal32& src2) { ConvReal(dst, src1, src2, TL::Conv_32f); }
void DSPUtils::Conv(VecReal64& dst, const VecReal64& src1, const VecReal64& src2) { ConvReal(dst, src1, src2, TL::Conv_64f); }
void DSPUtils::Conv(VecCplx32& dst, const VecCplx32& src1, const VecCplx32& src2) {
    // The real vector type appears in no parameter of ConvCplx, so it can't be deduced and is
    // named here. The kernel is the real one, as the complex product is built from real parts.
    ConvCplx<VecCplx32, VecReal32>(dst, src1, src2, TL::Conv_32f);
}
void DSPUtils::Conv(VecCplx64& dst, const VecCplx64& src1, const VecCplx64& src2) {
    ConvCplx<VecCplx64, VecReal64>(dst, src1, src2, TL::Conv_64f);
}

// ---- Dot product ----------------------------------------------------------------------------------

namespace {

template <typename R, typename V, typename Kernel>
void DotProdT(R& result, const V& src1, Int32 src1Offset, const V& src2, Int32 src2Offset, Int32 len, Kernel kernel) {
    // Comparing what is left after the offset with len avoids forming offset + len, which could
    // overflow for large values.
    DSPL_ASSERT(src1.GetSize()-src1Offset >= len);
    DSPL_ASSERT(src2.GetSize()-src2Offset >= len);
    kernel(src1.GetPtr(src1Offset), src2.GetPtr(src2Offset), len, &result);
}

}  // namespace

void DSPUtils::DotProd(Real32& result, const VecReal32& src1, Int32 src1Offset, const VecReal32& src2, Int32 src2Offset,
                       Int32 len) {
    DotProdT(result, src1, src1Offset, src2, src2Offset, len, TL::DotProd_32f);
}
void DSPUtils::DotProd(Real64& result, const VecReal64& src1, Int32 src1Offset, const VecReal64& src2, Int32 src2Offset,
                       Int32 len) {
    DotProdT(result, src1, src1Offset, src2, src2Offset, len, TL::DotProd_64f);
}
void DSPUtils::DotProd(Cplx32& result, const VecCplx32& src1, Int32 src1Offset, const VecCplx32& src2, Int32 src2Offset,
                       Int32 len) {
    // Neither factor is conjugated, unlike in CrossCorr: the single pair j and j gives -1, not 1.
    DotProdT(result, src1, src1Offset, src2, src2Offset, len, TL::DotProd_32fc);
}
void DSPUtils::DotProd(Cplx64& result, const VecCplx64& src1, Int32 src1Offset, const VecCplx64& src2, Int32 src2Offset,
                       Int32 len) {
    DotProdT(result, src1, src1Offset, src2, src2Offset, len, TL::DotProd_64fc);
}

// ---- FIR design -----------------------------------------------------------------------------------

void DSPUtils::LowPass(VecReal64& dst, Real64 normFreq, Int32 taps) {
    DSPL_ASSERT(taps>=5);
    // Both limits are excluded, and 0.5 cycles per sample is half the sampling rate. A NaN edge
    // fails the comparison too.
    DSPL_ASSERT(normFreq>0 && normFreq<0.5);
    dst.Resize(taps);
    TL::FIRGenLowpassWinHamming_64f(normFreq, dst.GetPtr(0), taps);
}

void DSPUtils::HighPass(VecReal64& dst, Real64 normFreq, Int32 taps) {
    DSPL_ASSERT(taps>=5);
    DSPL_ASSERT(normFreq>0 && normFreq<0.5);
    dst.Resize(taps);
    TL::FIRGenHighpassWinHamming_64f(normFreq, dst.GetPtr(0), taps);
}

void DSPUtils::BandPass(VecReal64& dst, Real64 normLowFreq, Real64 normHighFreq, Int32 taps) {
    DSPL_ASSERT(taps>=5);
    DSPL_ASSERT(normLowFreq>0 && normLowFreq<0.5);
    DSPL_ASSERT(normHighFreq>0 && normHighFreq<0.5);
    // Equal or reversed edges would leave no band to pass, so the order is checked as well as each
    // range.
    DSPL_ASSERT(normHighFreq>normLowFreq);
    dst.Resize(taps);
    TL::FIRGenBandpassWinHamming_64f(normLowFreq, normHighFreq, dst.GetPtr(0), taps);
}

void DSPUtils::LowPass(VecReal32& dst, Real32 normFreq, Int32 taps) {
    VecReal64 design;
    // The VecReal64 argument selects the double-precision overload, so this is not a recursion.
    // Its assertions cover this form as well, and they run before dst is touched.
    LowPass(design, static_cast<Real64>(normFreq), taps);
    VecUtils::Convert(dst, design);
}

void DSPUtils::HighPass(VecReal32& dst, Real32 normFreq, Int32 taps) {
    VecReal64 design;
    HighPass(design, static_cast<Real64>(normFreq), taps);
    VecUtils::Convert(dst, design);
}

void DSPUtils::BandPass(VecReal32& dst, Real32 normLowFreq, Real32 normHighFreq, Int32 taps) {
    VecReal64 design;
    // Widening Real32 to Real64 is exact, so the order and range of the two edges are checked on
    // the values the caller passed.
    BandPass(design, static_cast<Real64>(normLowFreq), static_cast<Real64>(normHighFreq), taps);
    VecUtils::Convert(dst, design);
}

}  // namespace DSPL
