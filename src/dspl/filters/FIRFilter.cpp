/*
 * Filters a block by computing its full linear convolution with the taps and then cutting out a
 * window as long as the input. Complex operands are split into real and imaginary parts, convolved
 * as real vectors, and joined again in dst before the cut. The member vectors are scratch space
 * that each call overwrites, so their contents carry no meaning from one call to the next.
 */
#include "dspl/filters/FIRFilter.h"

#include "dspl/infra/Assert.h"
#include "dspl/infra/TargetLib.h"

namespace DSPL {

namespace {

void Conv(VecReal32& dst, const VecReal32& a, const VecReal32& b) {
    DSPL_ASSERT(a.GetSize()>0 && b.GetSize()>0);
    // Sized before the pointer is taken, because the library call writes straight into dst's
    // storage.
    dst.Resize(a.GetSize() + b.GetSize() - 1);
    TargetLib::Conv_32f(a.GetPtr(0), a.GetSize(), b.GetPtr(0), b.GetSize(), dst.GetPtr(0));
}

void Conv(VecReal64& dst, const VecReal64& a, const VecReal64& b) {
    DSPL_ASSERT(a.GetSize()>0 && b.GetSize()>0);
    dst.Resize(a.GetSize() + b.GetSize() - 1);
    TargetLib::Conv_64f(a.GetPtr(0), a.GetSize(), b.GetPtr(0), b.GetSize(), dst.GetPtr(0));
}

// Narrows the full convolution (Nc + Ns - 1 values) to the Ns values of the output window.
template <typename V>
void KeepWindow(V& dst, Int32 nc, Int32 ns, bool trim) {
    // With 5 taps and 10 samples the full result has 14 values; trim keeps indices 2 to 11,
    // otherwise 0 to 9 remain.
    const Int32 offset = trim ? nc / 2 : 0;
    dst.Trim(offset, offset + ns - 1);
}

}  // namespace

void FIRFilter::Apply(VecReal32& dst, const VecReal32& coef, const VecReal32& src, bool trim) {
    Conv(dst, coef, src);
    // The source length is read after dst has been resized, so dst and src have to be different
    // vectors. The same holds for the other forms.
    KeepWindow(dst, coef.GetSize(), src.GetSize(), trim);
}

void FIRFilter::Apply(VecCplx32& dst, const VecReal32& coef, const VecCplx32& src, bool trim) {
    DSPL_ASSERT(coef.GetSize() < src.GetSize());
    src.GetReal(m_rePart);
    src.GetImag(m_imPart);
    // Real taps never mix the two parts, so two real convolutions are enough.
    Conv(m_rePartFiltered, coef, m_rePart);
    Conv(m_imPartFiltered, coef, m_imPart);
    DSPL_ASSERT(m_rePartFiltered.GetSize() == m_imPartFiltered.GetSize());
    dst.Import(m_rePartFiltered, m_imPartFiltered);
    KeepWindow(dst, coef.GetSize(), src.GetSize(), trim);
}

void FIRFilter::Apply(VecCplx64& dst, const VecReal64& coef, const VecCplx64& src, bool trim) {
    DSPL_ASSERT(coef.GetSize() < src.GetSize());
    // The double-precision form has its own work vectors and leaves the single-precision ones
    // alone.
    src.GetReal(m_rePart64);
    src.GetImag(m_imPart64);
    Conv(m_rePartFiltered64, coef, m_rePart64);
    Conv(m_imPartFiltered64, coef, m_imPart64);
    DSPL_ASSERT(m_rePartFiltered64.GetSize() == m_imPartFiltered64.GetSize());
    dst.Import(m_rePartFiltered64, m_imPartFiltered64);
    KeepWindow(dst, coef.GetSize(), src.GetSize(), trim);
}

void FIRFilter::Apply(VecCplx32& dst, const VecCplx32& coef, const VecCplx32& src, bool trim) {
    DSPL_ASSERT(coef.GetSize() < src.GetSize());
    VecReal32 cr, ci, partial;
    coef.GetReal(cr);
    coef.GetImag(ci);
    src.GetReal(m_rePart);
    src.GetImag(m_imPart);
    // re = cr*re - ci*im, im = cr*im + ci*re
    Conv(m_rePartFiltered, cr, m_rePart);
    Conv(partial, ci, m_imPart);
    // Has to come before the next use of partial, which overwrites this product. For tap 1 + 2j
    // and sample 3 + 4j the real part is 3 - 8 = -5.
    m_rePartFiltered.Sub(partial);
    Conv(m_imPartFiltered, cr, m_imPart);
    Conv(partial, ci, m_rePart);
    // Completes the imaginary part with the second cross product: 1 * 4 + 2 * 3 = 10 for the same
    // pair.
    m_imPartFiltered.Add(partial);
    DSPL_ASSERT(m_rePartFiltered.GetSize() == m_imPartFiltered.GetSize());
    dst.Import(m_rePartFiltered, m_imPartFiltered);
    KeepWindow(dst, coef.GetSize(), src.GetSize(), trim);
}

void FIRFilter::Apply(VecCplx32& dst, const VecCplx32& coef, const VecReal32& src, bool trim) {
    DSPL_ASSERT(coef.GetSize() < src.GetSize());
    VecReal32 cr, ci;
    coef.GetReal(cr);
    coef.GetImag(ci);
    // A real input has no imaginary part, so the cross products vanish and each tap part yields
    // one output part.
    Conv(m_rePartFiltered, cr, src);
    Conv(m_imPartFiltered, ci, src);
    DSPL_ASSERT(m_rePartFiltered.GetSize() == m_imPartFiltered.GetSize());
    dst.Import(m_rePartFiltered, m_imPartFiltered);
    KeepWindow(dst, coef.GetSize(), src.GetSize(), trim);
}

}  // namespace DSPL
