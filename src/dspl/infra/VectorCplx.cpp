// Complex vectors: VecCplx32 and VecCplx64.

#include <cmath>
#include <cstdio>

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/Vector.h"
#include "dspl/infra/VectorUtils.h"

namespace DSPL {

using TL = TargetLib;

namespace {

// Largest or smallest element by squared magnitude (im*im + re*re in the element precision);
// the first of equal magnitudes wins. Max starts from 0, so all-zero elements give index 0.
template <typename C>
Int32 ExtremeMagnitudeIndex(const C* p, Int32 n, bool largest) {
    // An empty view stops here, so the Max and Min methods that index with the result need at
    // least one element.
    DSPL_ASSERT(p!=NULL && n>0);
    using R = decltype(p->re);
    Int32 index = 0;
    // R is the declared type of re, free of the const on p, so best can be reassigned. For Min the
    // first element is the seed, which also settles a one-element view without entering the loop.
    R best = largest ? R(0) : p[0].im * p[0].im + p[0].re * p[0].re;
    // Min has already used element 0 as its seed and starts at 1; Max is seeded with 0 and must
    // still look at element 0.
    for (Int32 i = largest ? 0 : 1; i < n; ++i) {
        // Comparing squares gives the same order as magnitudes without a square root. In Real32 a
        // part near 1e20 squares to infinity, and infinities tie, so the first such element is
        // kept.
        const R m = p[i].im * p[i].im + p[i].re * p[i].re;
        // The strict comparison is what keeps the first of equals. For (3,4), (0,5), (1,0) the
        // squares are 25, 25, 1: Max returns index 0 and Min returns index 2. A NaN square
        // compares false and never replaces best.
        if (largest ? (m > best) : (m < best)) {
            best = m;
            index = i;
        }
    }
    return index;
}

// Both parts within the tolerance; a NaN difference never matches.
template <typename C, typename R>
bool PartsWithin(const C& a, const C& b, R tol, R& dRe, R& dIm) {
    // The differences go back through the references so that IsEqual can print them when the match
    // fails.
    dRe = a.re - b.re;
    dIm = a.im - b.im;
    // Written as tol >= difference so that NaN yields false. A difference of exactly tol passes, a
    // negative tol matches nothing, and two equal infinities fail because their difference is NaN.
    return tol >= std::fabs(dIm) && tol >= std::fabs(dRe);
}

}  // namespace

// ---- VecCplx32 ------------------------------------------------------------------------------

VecCplx32::VecCplx32(Int32 len) { InitLength(len); }

// The base copy constructor is deleted, so the base is default-constructed by name and then
// filled. Only the view is copied: a source of capacity 100 trimmed to 10 elements gives a copy
// with capacity 10.
VecCplx32::VecCplx32(const VecCplx32& other) : BaseVector<Cplx32>() {
    InitFrom(other, TL::Copy_32fc);
}

VecCplx32::VecCplx32(const VecCplx64& other) {
    InitLength(other.GetSize());
    // An empty source leaves this vector without storage, and the conversion is not called.
    if (m_size > 0) VecUtils::Convert(*this, other);
}

VecCplx32::VecCplx32(const VecReal32& re) {
    InitLength(re.GetSize());
    for (Int32 i = 0; i < m_size; ++i) m_pBuf[i] = Cplx32(re[i], 0.0f);
}

// The sizes are compared before anything is allocated, since the kernel takes one count for both
// sources.
VecCplx32::VecCplx32(const VecReal32& re, const VecReal32& im) {
    DSPL_ASSERT(re.GetSize()==im.GetSize());
    InitLength(re.GetSize());
    // GetPtr(0) asserts on an empty view, so the guard is what lets two empty parts build an empty
    // vector.
    if (m_size >= 1) TL::RealToCplx_32f(re.GetPtr(0), im.GetPtr(0), m_pBuf, m_size);
}

// The allocator takes a count of elements; the 8 is the size of one element in bytes and is used
// only for the failure dump.
void VecCplx32::Alloc(Int32 len) { AllocWith(len, DSPLMalloc::MallocCplx32, 8, "Failed DSPLMalloc::MallocCplx32"); }

// Self-assignment is skipped, so the view and its contents stay exactly as they are.
VecCplx32& VecCplx32::operator=(const VecCplx32& rhs) {
    if (this != &rhs) VecUtils::Copy(*this, rhs, 0, -1);
    return *this;
}
// No self check is needed, because a source of another element type cannot be this object.
VecCplx32& VecCplx32::operator=(const VecCplx64& rhs) {
    VecUtils::Convert(*this, rhs);
    return *this;
}

// With len 0 or negative the size stays and the present view is overwritten; an empty view then
// remains empty.
void VecCplx32::Set(Cplx32 value, Int32 len) { FillWith(value, len, TL::Set_32fc); }

bool VecCplx32::operator==(const VecCplx32& other) const { return ElementsEqual(other); }

// The tolerance is absolute and applies to each part separately, not to the magnitude. With tol
// 0.01, (1, 2) against (1.005, 2.02) fails on the imaginary part alone. A size mismatch returns
// false without printing.
bool VecCplx32::IsEqual(const VecCplx32& other, Real32 tol) const {
    if (m_size != other.m_size) return false;
    for (Int32 i = 0; i < m_size; ++i) {
        Real32 dRe = 0;
        Real32 dIm = 0;
        if (!PartsWithin(m_pBuf[i], other.m_pBuf[i], tol, dRe, dIm)) {
            // Only the first mismatch is reported. Nine significant digits are enough to tell any
            // two distinct Real32 values apart.
            std::printf("\n ==>> Idx:%i, Vec:%.8e %.8e, Arg:%.8e %.8e, Err:%.8e %.8e, Tol:%.8e <<==", i, m_pBuf[i].re,
                        m_pBuf[i].im, other.m_pBuf[i].re, other.m_pBuf[i].im, dRe, dIm, tol);
            return false;
        }
    }
    return true;
}

void VecCplx32::Max(Cplx32& value, Int32& index) const {
    // The index counts from the start of the view, so after a Trim it is not an offset into the
    // allocation.
    index = ExtremeMagnitudeIndex(m_pBuf, m_size, true);
    value = m_pBuf[index];
}
void VecCplx32::Min(Cplx32& value, Int32& index) const {
    index = ExtremeMagnitudeIndex(m_pBuf, m_size, false);
    value = m_pBuf[index];
}
Cplx32 VecCplx32::Max() const { return m_pBuf[ExtremeMagnitudeIndex(m_pBuf, m_size, true)]; }
Cplx32 VecCplx32::Min() const { return m_pBuf[ExtremeMagnitudeIndex(m_pBuf, m_size, false)]; }
// Mean and Sum pass the size on unchecked; the kernel writes into a value-initialised result that
// Reduce returns.
Cplx32 VecCplx32::Mean() const { return Reduce<Cplx32>(TL::Mean_32fc); }
Cplx32 VecCplx32::Sum() const { return Reduce<Cplx32>(TL::Sum_32fc); }

// The operand comes first and this view second in the kernel call, so this view is the one
// overwritten. Both views must have the same size.
void VecCplx32::Add(const VecCplx32& other) { ApplyInPlace(other, TL::Add_32fc_I); }
void VecCplx32::Sub(const VecCplx32& other) { ApplyInPlace(other, TL::Sub_32fc_I); }
void VecCplx32::Mul(const VecCplx32& other) { ApplyInPlace(other, TL::Mul_32fc_I); }
void VecCplx32::Div(const VecCplx32& other) { ApplyInPlace(other, TL::Div_32fc_I); }
void VecCplx32::Add(Cplx32 c) { ApplyConstInPlace(c, TL::AddC_32fc_I); }
void VecCplx32::Sub(Cplx32 c) { ApplyConstInPlace(c, TL::SubC_32fc_I); }
void VecCplx32::Mul(Cplx32 c) { ApplyConstInPlace(c, TL::MulC_32fc_I); }
void VecCplx32::Div(Cplx32 c) { ApplyConstInPlace(c, TL::DivC_32fc_I); }
// Both parts scaled: the view taken as 2n reals.
void VecCplx32::Mul(Real32 c) { TL::MulC_32f_I(c, reinterpret_cast<Real32*>(m_pBuf), 2 * m_size); }

void VecCplx32::Sub(const VecCplx32& other, Int32 ofsSrc, Int32 ofsOther, Int32 len) {
    // Both ranges must lie inside their views. With ofsSrc 2, ofsOther 0 and len 3, elements 0 to
    // 2 of other are subtracted from elements 2 to 4 here, which needs a size of at least 5.
    DSPL_ASSERT(ofsSrc + len <= m_size && ofsOther + len <= other.m_size);
    DSPL_ASSERT(ofsSrc>=0 && ofsOther>=0);
    TL::Sub_32fc_I(other.m_pBuf + ofsOther, m_pBuf + ofsSrc, len);
}

void VecCplx32::Import(const Real32* pSrcReal, const Real32* pSrcImag, Int32 len) {
    DSPL_ASSERT(pSrcReal!=NULL && pSrcImag!=NULL);
    // Resize may free the present allocation before the kernel reads, so the sources must not
    // point into this vector's storage.
    Resize(len);
    TL::RealToCplx_32f(pSrcReal, pSrcImag, m_pBuf, len);
}
void VecCplx32::Import(const Real64* pSrcReal, const Real64* pSrcImag, Int32 len) {
    DSPL_ASSERT(pSrcReal!=NULL && pSrcImag!=NULL);
    Resize(len);
    for (Int32 i = 0; i < len; ++i) {
        // Each part is narrowed to Real32 on its own, so digits beyond that precision are lost.
        m_pBuf[i] = Cplx32(static_cast<Real32>(pSrcReal[i]), static_cast<Real32>(pSrcImag[i]));
    }
}
void VecCplx32::Import(const VecReal32& re, const VecReal32& im) {
    DSPL_ASSERT(re.GetSize()==im.GetSize());
    // GetPtr(0) asserts a non-empty view, so unlike the two-part constructor this import needs at
    // least one element.
    Import(re.GetPtr(0), im.GetPtr(0), re.GetSize());
}
// The loop never takes the start pointer of re, so an empty source is accepted and leaves an empty
// view.
void VecCplx32::Import(const VecReal32& re) {
    Resize(re.GetSize());
    for (Int32 i = 0; i < m_size; ++i) m_pBuf[i] = Cplx32(re[i], 0.0f);
}
void VecCplx32::Import(const VecCplx64& src) { *this = src; }
void VecCplx32::Import(const Cplx32* pSrc, Int32 len) { ImportArray(pSrc, len, TL::Copy_32fc); }
void VecCplx32::Import(const Real32* pSrc, Int32 len) {
    // The cast relies on Cplx32 being two adjacent Real32 values, real part first. A len of 3
    // reads six floats.
    ImportArray(reinterpret_cast<const Cplx32*>(pSrc), len, TL::Copy_32fc);
}

void VecCplx32::Export(Real32* pDestReal, Real32* pDestImag, Int32 len) const {
    // The destinations are raw arrays that are never resized; each must have room for len values.
    DSPL_ASSERT(pDestReal!=NULL && pDestImag!=NULL && len<=m_size);
    TL::Real_32fc(m_pBuf, pDestReal, len);
    TL::Imag_32fc(m_pBuf, pDestImag, len);
}
void VecCplx32::Export(Real64* pDestReal, Real64* pDestImag, Int32 len) const {
    DSPL_ASSERT(pDestReal!=NULL && pDestImag!=NULL && len<=m_size);
    for (Int32 i = 0; i < len; ++i) {
        pDestReal[i] = m_pBuf[i].re;
        pDestImag[i] = m_pBuf[i].im;
    }
}
void VecCplx32::Export(Cplx32* pDest, Int32 len) const {
    DSPL_ASSERT(pDest!=NULL && len<=m_size);
    TL::Copy_32fc(m_pBuf, pDest, len);
}

void VecCplx32::GetReal(VecReal32& dst) const {
    // The destination takes this view's size by the resize rule, losing any earlier narrowing.
    // GetPtr(0) then asserts that it is not empty.
    dst.Resize(m_size);
    TL::Real_32fc(m_pBuf, dst.GetPtr(0), m_size);
}
void VecCplx32::GetImag(VecReal32& dst) const {
    dst.Resize(m_size);
    TL::Imag_32fc(m_pBuf, dst.GetPtr(0), m_size);
}

// ---- VecCplx64 ------------------------------------------------------------------------------

VecCplx64::VecCplx64(Int32 len) { InitLength(len); }

VecCplx64::VecCplx64(const VecCplx64& other) : BaseVector<Cplx64>() {
    InitFrom(other, TL::Copy_64fc);
}

VecCplx64::VecCplx64(const VecCplx32& other) {
    InitLength(other.GetSize());
    if (m_size > 0) VecUtils::Convert(*this, other);
}

VecCplx64::VecCplx64(const VecReal64& re) {
    InitLength(re.GetSize());
    for (Int32 i = 0; i < m_size; ++i) m_pBuf[i] = Cplx64(re[i], 0.0);
}

VecCplx64::VecCplx64(const VecReal64& re, const VecReal64& im) {
    DSPL_ASSERT(re.GetSize()==im.GetSize());
    InitLength(re.GetSize());
    if (m_size >= 1) TL::RealToCplx_64f(re.GetPtr(0), im.GetPtr(0), m_pBuf, m_size);
}

// One element is 16 bytes, twice that of VecCplx32; here too the number serves only the failure
// dump.
void VecCplx64::Alloc(Int32 len) { AllocWith(len, DSPLMalloc::MallocCplx64, 16, "Failed DSPLMalloc::MallocCplx64"); }

VecCplx64& VecCplx64::operator=(const VecCplx64& rhs) {
    if (this != &rhs) VecUtils::Copy(*this, rhs, 0, -1);
    return *this;
}
VecCplx64& VecCplx64::operator=(const VecCplx32& rhs) {
    VecUtils::Convert(*this, rhs);
    return *this;
}

void VecCplx64::Set(Cplx64 value, Int32 len) { FillWith(value, len, TL::Set_64fc); }

bool VecCplx64::operator==(const VecCplx64& other) const { return ElementsEqual(other); }

// Same test as in VecCplx32, with the differences taken in Real64; a size mismatch is again
// silent.
bool VecCplx64::IsEqual(const VecCplx64& other, Real64 tol) const {
    if (m_size != other.m_size) return false;
    for (Int32 i = 0; i < m_size; ++i) {
        Real64 dRe = 0;
        Real64 dIm = 0;
        if (!PartsWithin(m_pBuf[i], other.m_pBuf[i], tol, dRe, dIm)) {
            // Seventeen significant digits identify a Real64 value uniquely.
            std::printf("\n ==>> Idx:%i, Vec:%.16le %.16le, Arg:%.16le %.16le, Err:%.16le %.16le, Tol:%.16le <<==", i,
                        m_pBuf[i].re, m_pBuf[i].im, other.m_pBuf[i].re, other.m_pBuf[i].im, dRe, dIm, tol);
            return false;
        }
    }
    return true;
}

void VecCplx64::Max(Cplx64& value, Int32& index) const {
    index = ExtremeMagnitudeIndex(m_pBuf, m_size, true);
    value = m_pBuf[index];
}
void VecCplx64::Min(Cplx64& value, Int32& index) const {
    index = ExtremeMagnitudeIndex(m_pBuf, m_size, false);
    value = m_pBuf[index];
}
Cplx64 VecCplx64::Max() const { return m_pBuf[ExtremeMagnitudeIndex(m_pBuf, m_size, true)]; }
Cplx64 VecCplx64::Min() const { return m_pBuf[ExtremeMagnitudeIndex(m_pBuf, m_size, false)]; }
Cplx64 VecCplx64::Mean() const { return Reduce<Cplx64>(TL::Mean_64fc); }
Cplx64 VecCplx64::Sum() const { return Reduce<Cplx64>(TL::Sum_64fc); }

void VecCplx64::Add(const VecCplx64& other) { ApplyInPlace(other, TL::Add_64fc_I); }
void VecCplx64::Sub(const VecCplx64& other) { ApplyInPlace(other, TL::Sub_64fc_I); }
void VecCplx64::Mul(const VecCplx64& other) { ApplyInPlace(other, TL::Mul_64fc_I); }
void VecCplx64::Div(const VecCplx64& other) { ApplyInPlace(other, TL::Div_64fc_I); }
void VecCplx64::Add(Cplx64 c) { ApplyConstInPlace(c, TL::AddC_64fc_I); }
void VecCplx64::Sub(Cplx64 c) { ApplyConstInPlace(c, TL::SubC_64fc_I); }
void VecCplx64::Mul(Cplx64 c) { ApplyConstInPlace(c, TL::MulC_64fc_I); }
void VecCplx64::Div(Cplx64 c) { ApplyConstInPlace(c, TL::DivC_64fc_I); }
// A real factor scales both parts alike, so the view is treated as 2n reals: (1, 2) times 3
// becomes (3, 6).
void VecCplx64::Mul(Real64 c) { TL::MulC_64f_I(c, reinterpret_cast<Real64*>(m_pBuf), 2 * m_size); }

void VecCplx64::Import(const Real64* pSrcReal, const Real64* pSrcImag, Int32 len) {
    DSPL_ASSERT(pSrcReal!=NULL && pSrcImag!=NULL);
    Resize(len);
    TL::RealToCplx_64f(pSrcReal, pSrcImag, m_pBuf, len);
}
void VecCplx64::Import(const Real32* pSrcReal, const Real32* pSrcImag, Int32 len) {
    DSPL_ASSERT(pSrcReal!=NULL && pSrcImag!=NULL);
    Resize(len);
    // Widening to Real64 is exact, so no rounding happens here.
    for (Int32 i = 0; i < len; ++i) m_pBuf[i] = Cplx64(pSrcReal[i], pSrcImag[i]);
}
void VecCplx64::Import(const VecReal64& re, const VecReal64& im) {
    DSPL_ASSERT(re.GetSize()==im.GetSize());
    Import(re.GetPtr(0), im.GetPtr(0), re.GetSize());
}
void VecCplx64::Import(const VecReal64& re) {
    Resize(re.GetSize());
    for (Int32 i = 0; i < m_size; ++i) m_pBuf[i] = Cplx64(re[i], 0.0);
}
void VecCplx64::Import(const VecCplx32& src) { *this = src; }
void VecCplx64::Import(const Cplx64* pSrc, Int32 len) { ImportArray(pSrc, len, TL::Copy_64fc); }
// Here len counts complex elements, not reals: pSrc must hold 2 * len values ordered real,
// imaginary.
void VecCplx64::Import(const Real64* pSrc, Int32 len) {
    ImportArray(reinterpret_cast<const Cplx64*>(pSrc), len, TL::Copy_64fc);
}

void VecCplx64::Export(Real64* pDestReal, Real64* pDestImag, Int32 len) const {
    DSPL_ASSERT(pDestReal!=NULL && pDestImag!=NULL && len<=m_size);
    TL::Real_64fc(m_pBuf, pDestReal, len);
    TL::Imag_64fc(m_pBuf, pDestImag, len);
}
void VecCplx64::Export(Cplx64* pDest, Int32 len) const {
    DSPL_ASSERT(pDest!=NULL && len<=m_size);
    // Copies from the start of the view, so elements trimmed off the front are not exported.
    TL::Copy_64fc(m_pBuf, pDest, len);
}

void VecCplx64::GetReal(VecReal64& dst) const {
    dst.Resize(m_size);
    TL::Real_64fc(m_pBuf, dst.GetPtr(0), m_size);
}
void VecCplx64::GetImag(VecReal64& dst) const {
    dst.Resize(m_size);
    TL::Imag_64fc(m_pBuf, dst.GetPtr(0), m_size);
}

}  // namespace DSPL
