// Real vectors: VecReal32 and VecReal64.

#include "dspl/infra/Vector.h"

#include <cmath>
#include <cstdio>

#include "dspl/infra/IntVector.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/VectorUtils.h"

namespace DSPL {

using TL = TargetLib;

// ---- VecReal32 ------------------------------------------------------------------------------

VecReal32::VecReal32(Int32 len) { InitLength(len); }

// The base is default-constructed rather than copied from other, so the elements arrive only
// through InitFrom and the copy kernel passed to it.
VecReal32::VecReal32(const VecReal32& other) : BaseVector<Real32>() {
    InitFrom(other, TL::Copy_32f);
}

// Narrowing construction: each element goes from double to float, so digits beyond single
// precision are lost. For example, 0.1 held as a double does not survive a round trip through this
// type.
VecReal32::VecReal32(const VecReal64& other) {
    InitFrom(other, TL::Convert_64f32f);
}

void VecReal32::Alloc(Int32 len) { AllocWith(len, DSPLMalloc::MallocReal32, 4, "Failed DSPLMalloc::MallocReal32"); }

VecReal32& VecReal32::operator=(const VecReal32& rhs) {
    // Self-assignment skips the copy, so VecUtils::Copy is not asked to use one object as both
    // source and destination.
    if (this != &rhs) VecUtils::Copy(*this, rhs, 0, -1);
    return *this;
}
// The converting assignments have no self check because the source is a different vector class and
// cannot be this object.
VecReal32& VecReal32::operator=(const VecReal64& rhs) {
    VecUtils::Convert(*this, rhs);
    return *this;
}
VecReal32& VecReal32::operator=(const VecInt32& rhs) {
    VecUtils::Convert(*this, rhs);
    return *this;
}

void VecReal32::Set(Real32 value, Int32 len) { FillWith(value, len, TL::Set_32f); }

void VecReal32::Ramp(Int32 len, Real32 offset, Real32 slope) {
    DSPL_ASSERT(len>=0);
    // Resize comes before m_pBuf is read, since the kernel must write to the buffer that belongs
    // to the new length. A length of 0 still resizes the vector and then skips the kernel.
    Resize(len);
    if (len > 0) TL::VectorSlope_32f(m_pBuf, len, offset, slope);
}

// Takes no tolerance; use IsEqual when rounding differences are acceptable.
bool VecReal32::operator==(const VecReal32& other) const { return ElementsEqual(other); }

// Compares element by element and stops at the first difference outside tol. A size mismatch
// returns false without printing anything, and two empty vectors are equal because the loop never
// runs.
bool VecReal32::IsEqual(const VecReal32& other, Real32 tol) const {
    if (m_size != other.m_size) return false;
    for (Int32 i = 0; i < m_size; ++i) {
        const Real32 d = m_pBuf[i] - other.m_pBuf[i];
        // The test is negated so that NaN counts as a mismatch: tol >= NaN is false, while fabs(d)
        // > tol would let it pass. Equal infinities also fail, as their difference is NaN. The
        // bound is inclusive: with tol 0.5, 1.5 against 1.0 passes and 2.0 against 1.0 fails.
        if (!(tol >= std::fabs(d))) {
            // Reports only the first failing element on standard output. Err is the signed
            // difference, this vector minus the argument. Nine significant digits are enough to
            // identify a float exactly.
            std::printf("\n ==>> Idx:%i, Vec:%.8e, Arg:%.8e, Err:%.8e, Tol:%.8e <<==", i, m_pBuf[i], other.m_pBuf[i], d,
                        tol);
            return false;
        }
    }
    return true;
}

// The whole-vector forms call the kernel directly with the buffer and size, so an empty vector
// reaches it with length 0.
void VecReal32::Max(Real32& value, Int32& index) const { TL::MaxIndx_32f(m_pBuf, m_size, &value, &index); }
void VecReal32::Min(Real32& value, Int32& index) const { TL::MinIndx_32f(m_pBuf, m_size, &value, &index); }
// The windowed forms with an index pass the outputs by reference to ExtremeInWindow; those further
// down name a return type and use a kernel that yields the value alone.
void VecReal32::Max(Real32& value, Int32& index, Int32 windowStart, Int32 windowLength) const {
    ExtremeInWindow(value, index, windowStart, windowLength, TL::MaxIndx_32f);
}
void VecReal32::Min(Real32& value, Int32& index, Int32 windowStart, Int32 windowLength) const {
    ExtremeInWindow(value, index, windowStart, windowLength, TL::MinIndx_32f);
}
// The whole-vector results without an index all go through Reduce, so a change there affects the
// extremes, the mean, the sum and the deviation together.
Real32 VecReal32::Max() const { return Reduce<Real32>(TL::Max_32f); }
Real32 VecReal32::Min() const { return Reduce<Real32>(TL::Min_32f); }
Real32 VecReal32::Max(Int32 windowStart, Int32 windowLength) const {
    return ExtremeInWindow<Real32>(windowStart, windowLength, TL::Max_32f);
}
Real32 VecReal32::Min(Int32 windowStart, Int32 windowLength) const {
    return ExtremeInWindow<Real32>(windowStart, windowLength, TL::Min_32f);
}
Real32 VecReal32::Mean() const { return Reduce<Real32>(TL::Mean_32f); }
Real32 VecReal32::Sum() const { return Reduce<Real32>(TL::Sum_32f); }
Real32 VecReal32::StdDev() const { return Reduce<Real32>(TL::StdDev_32f); }

// The element-wise operations overwrite this vector with the result and leave other unchanged;
// keep a copy first if the old values are still needed.
void VecReal32::Add(const VecReal32& other) { ApplyInPlace(other, TL::Add_32f_I); }
void VecReal32::Sub(const VecReal32& other) { ApplyInPlace(other, TL::Sub_32f_I); }
void VecReal32::Mul(const VecReal32& other) { ApplyInPlace(other, TL::Mul_32f_I); }
void VecReal32::Div(const VecReal32& other) { ApplyInPlace(other, TL::Div_32f_I); }
void VecReal32::Add(Real32 c) { ApplyConstInPlace(c, TL::AddC_32f_I); }
void VecReal32::Sub(Real32 c) { ApplyConstInPlace(c, TL::SubC_32f_I); }
void VecReal32::Mul(Real32 c) { ApplyConstInPlace(c, TL::MulC_32f_I); }
void VecReal32::Div(Real32 c) { ApplyConstInPlace(c, TL::DivC_32f_I); }

void VecReal32::Import(const Real32* pSrc, Int32 len) { ImportArray(pSrc, len, TL::Copy_32f); }
void VecReal32::Import(const Real64* pSrc, Int32 len) { ImportArray(pSrc, len, TL::Convert_64f32f); }
// Importing from a vector is the same as assigning it, so both routes share one conversion.
void VecReal32::Import(const VecReal64& src) { *this = src; }
void VecReal32::Import(const VecInt32& src) { *this = src; }
void VecReal32::Export(Real32* pDest, Int32 len) const { ExportArray(pDest, len, TL::Copy_32f); }
// The double export goes through ExportConverted, which takes no kernel argument, unlike the
// same-type export above.
void VecReal32::Export(Real64* pDest, Int32 len) const { ExportConverted(pDest, len); }

// ---- VecReal64 ------------------------------------------------------------------------------

VecReal64::VecReal64(Int32 len) { InitLength(len); }

VecReal64::VecReal64(const VecReal64& other) : BaseVector<Real64>() {
    InitFrom(other, TL::Copy_64f);
}

// Widening is exact: every float value has a double equal to it, so converting back to VecReal32
// gives the original numbers.
VecReal64::VecReal64(const VecReal32& other) {
    InitFrom(other, TL::Convert_32f64f);
}

void VecReal64::Alloc(Int32 len) { AllocWith(len, DSPLMalloc::MallocReal64, 8, "Failed DSPLMalloc::MallocReal64"); }

VecReal64& VecReal64::operator=(const VecReal64& rhs) {
    // As in VecReal32, assigning a vector to itself leaves it untouched.
    if (this != &rhs) VecUtils::Copy(*this, rhs, 0, -1);
    return *this;
}
VecReal64& VecReal64::operator=(const VecReal32& rhs) {
    VecUtils::Convert(*this, rhs);
    return *this;
}
VecReal64& VecReal64::operator=(const VecInt32& rhs) {
    VecUtils::Convert(*this, rhs);
    return *this;
}

void VecReal64::Set(Real64 value, Int32 len) { FillWith(value, len, TL::Set_64f); }

void VecReal64::Ramp(Int32 len, Real64 offset, Real64 slope) {
    DSPL_ASSERT(len>=0);
    // The buffer is read only after the resize, and an empty ramp ends here without a kernel call.
    Resize(len);
    if (len > 0) TL::VectorSlope_64f(m_pBuf, len, offset, slope);
}

bool VecReal64::operator==(const VecReal64& other) const { return ElementsEqual(other); }

bool VecReal64::IsEqual(const VecReal64& other, Real64 tol) const {
    // Equal sizes are a precondition here, whereas VecReal32::IsEqual answers false for different
    // sizes. The loop is bounded by this vector's size alone, so a shorter argument would be read
    // past its end.
    DSPL_ASSERT(m_size==other.m_size);
    for (Int32 i = 0; i < m_size; ++i) {
        const Real64 d = m_pBuf[i] - other.m_pBuf[i];
        // Written as a negation so that a NaN difference or a NaN tolerance fails; a difference of
        // exactly tol passes.
        if (!(tol >= std::fabs(d))) {
            // Seventeen significant digits are printed, enough to tell any two different doubles
            // apart.
            std::printf("\n ==>> Idx:%i, Vec:%.16le, Arg:%.16le, Err:%.16le, Tol:%.16le <<==", i, m_pBuf[i],
                        other.m_pBuf[i], d, tol);
            return false;
        }
    }
    return true;
}

void VecReal64::Max(Real64& value, Int32& index) const { TL::MaxIndx_64f(m_pBuf, m_size, &value, &index); }
void VecReal64::Min(Real64& value, Int32& index) const { TL::MinIndx_64f(m_pBuf, m_size, &value, &index); }
void VecReal64::Max(Real64& value, Int32& index, Int32 windowStart, Int32 windowLength) const {
    ExtremeInWindow(value, index, windowStart, windowLength, TL::MaxIndx_64f);
}
void VecReal64::Min(Real64& value, Int32& index, Int32 windowStart, Int32 windowLength) const {
    ExtremeInWindow(value, index, windowStart, windowLength, TL::MinIndx_64f);
}
Real64 VecReal64::Max() const { return Reduce<Real64>(TL::Max_64f); }
Real64 VecReal64::Min() const { return Reduce<Real64>(TL::Min_64f); }
Real64 VecReal64::Max(Int32 windowStart, Int32 windowLength) const {
    return ExtremeInWindow<Real64>(windowStart, windowLength, TL::Max_64f);
}
Real64 VecReal64::Min(Int32 windowStart, Int32 windowLength) const {
    return ExtremeInWindow<Real64>(windowStart, windowLength, TL::Min_64f);
}
Real64 VecReal64::Mean() const { return Reduce<Real64>(TL::Mean_64f); }
Real64 VecReal64::Sum() const { return Reduce<Real64>(TL::Sum_64f); }
Real64 VecReal64::StdDev() const { return Reduce<Real64>(TL::StdDev_64f); }

void VecReal64::Add(const VecReal64& other) { ApplyInPlace(other, TL::Add_64f_I); }
void VecReal64::Sub(const VecReal64& other) { ApplyInPlace(other, TL::Sub_64f_I); }
void VecReal64::Mul(const VecReal64& other) { ApplyInPlace(other, TL::Mul_64f_I); }
void VecReal64::Div(const VecReal64& other) { ApplyInPlace(other, TL::Div_64f_I); }
void VecReal64::Add(Real64 c) { ApplyConstInPlace(c, TL::AddC_64f_I); }
void VecReal64::Sub(Real64 c) { ApplyConstInPlace(c, TL::SubC_64f_I); }
void VecReal64::Mul(Real64 c) { ApplyConstInPlace(c, TL::MulC_64f_I); }
void VecReal64::Div(Real64 c) { ApplyConstInPlace(c, TL::DivC_64f_I); }

void VecReal64::Import(const Real64* pSrc, Int32 len) { ImportArray(pSrc, len, TL::Copy_64f); }
// Raw float input is widened by the conversion kernel, while the overload above copies doubles as
// they are.
void VecReal64::Import(const Real32* pSrc, Int32 len) { ImportArray(pSrc, len, TL::Convert_32f64f); }
void VecReal64::Import(const VecReal32& src) { *this = src; }
void VecReal64::Import(const VecInt32& src) { *this = src; }
void VecReal64::Export(Real64* pDest, Int32 len) const { ExportArray(pDest, len, TL::Copy_64f); }

}  // namespace DSPL
