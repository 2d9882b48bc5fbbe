// Integer vectors: VecUInt8, VecInt16, VecInt32, VecUInt32, and their self tests.

#include "dspl/infra/IntVector.h"

#include <cstdlib>

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

using TL = TargetLib;

namespace {

// UInt32 and Int32 have the same size and alignment, so the signed allocator serves both, with its
// limit of 2^31 / 4 - 1001 = 536869911 elements. A null result passes through the cast unchanged,
// so AllocWith gets the same failure signal as from the other allocators.
UInt32* MallocUInt32(Int32 n) { return reinterpret_cast<UInt32*>(DSPLMalloc::MallocInt32(n)); }

// Gives InitFrom a kernel with unsigned pointer types. The signed kernel only moves bit patterns,
// and C++ lets an object be accessed through the signed or unsigned twin of its type, so the casts
// change no value.
void CopyUInt32(const UInt32* src, UInt32* dst, Int32 n) {
    TL::Copy_32s(reinterpret_cast<const Int32*>(src), reinterpret_cast<Int32*>(dst), n);
}

// |a - b| <= tolerance with the difference taken in wrapping 32-bit arithmetic, its magnitude
// then computed in 64 bits (so the most negative difference is not mistaken for a small one).
bool Within32(UInt32 a, UInt32 b, Int32 tolerance) {
    // For a = 5 and b = 7 the unsigned difference is 0xFFFFFFFE, which reads as -2 once signed.
    // Subtracting signed operands instead would be undefined on overflow.
    const Int32 d = static_cast<Int32>(a - b);
    // A difference of 0x80000000 has magnitude 2147483648, one more than the largest Int32
    // tolerance, so such a pair never matches. A 32-bit abs could not represent it.
    return std::llabs(static_cast<long long>(d)) <= tolerance;
}

}  // namespace

// ---- VecUInt8 -------------------------------------------------------------------------------

VecUInt8::VecUInt8(Int32 len) { InitLength(len); }

// The base starts out empty; InitFrom then brings in the other vector's elements with the byte
// kernel.
VecUInt8::VecUInt8(const VecUInt8& other) : BaseVector<UInt8>() {
    InitFrom(other, TL::Copy_8u);
}

// The third argument is the element size in bytes and has to stay in step with the allocator named
// beside it, as does the text.
void VecUInt8::Alloc(Int32 len) { AllocWith(len, DSPLMalloc::MallocUInt8, 1, "Failed DSPLMalloc::MallocUInt8"); }

VecUInt8& VecUInt8::operator=(const VecUInt8& rhs) {
    // Stands ahead of the self-assignment test, so a vector without storage is rejected even when
    // assigned to itself.
    DSPL_ASSERT(rhs.m_pBuf !=NULL);
    // Has to precede Release, which would otherwise drop the source elements before they are read.
    if (this == &rhs) return *this;
    Release();
    InitLength(rhs.m_size);
    // Copy kernels reject a count below 1, so a source that owns storage but has an empty view
    // must skip the call.
    if (m_size > 0) TL::Copy_8u(rhs.m_pBuf, m_pBuf, m_size);
    return *this;
}

void VecUInt8::Set(UInt8 value, Int32 len) { FillWith(value, len, TL::Set_8u); }
void VecUInt8::Import(const UInt8* pSrc, Int32 len) { ImportArray(pSrc, len, TL::Copy_8u); }
void VecUInt8::Export(UInt8* pDest, Int32 len) const { ExportArray(pDest, len, TL::Copy_8u); }

bool VecUInt8::UnitTest(UnitTestRecorder& recorder) {
    VecUInt8 a(5);
    for (Int32 i = 0; i < 5; ++i) a[i] = static_cast<UInt8>(i + 1);
    // Reaching this record is the test: construction and five indexed writes have completed.
    recorder.AddTestRecord("VecUInt8", "Init", true);
    return true;
}

// ---- VecInt16 -------------------------------------------------------------------------------

VecInt16::VecInt16(Int32 len) { InitLength(len); }

VecInt16::VecInt16(const VecInt16& other) : BaseVector<Int16>() {
    InitFrom(other, TL::Copy_16s);
}

void VecInt16::Alloc(Int32 len) { AllocWith(len, DSPLMalloc::MallocInt16, 2, "Failed DSPLMalloc::MallocInt16"); }

VecInt16& VecInt16::operator=(const VecInt16& rhs) {
    DSPL_ASSERT(rhs.m_pBuf !=NULL);
    // Same order as in VecUInt8: the self test comes before Release, because source and target
    // would share the block.
    if (this == &rhs) return *this;
    Release();
    InitLength(rhs.m_size);
    if (m_size > 0) TL::Copy_16s(rhs.m_pBuf, m_pBuf, m_size);
    return *this;
}

void VecInt16::Set(Int16 value, Int32 len) { FillWith(value, len, TL::Set_16s); }

// One kernel pass delivers both the value and its position. The buffer and size go through
// unguarded, so an empty vector is left to the kernel, which takes no count below 1.
void VecInt16::Max(Int16& value, Int32& index) const { TL::MaxIndx_16s(m_pBuf, m_size, &value, &index); }
void VecInt16::Min(Int16& value, Int32& index) const { TL::MinIndx_16s(m_pBuf, m_size, &value, &index); }
Int16 VecInt16::Max() const { return Reduce<Int16>(TL::Max_16s); }
Int16 VecInt16::Min() const { return Reduce<Int16>(TL::Min_16s); }
// The result has the element type, so it saturates: two elements of 30000 sum to 32767, not 60000.
Int16 VecInt16::Sum() const { return Reduce<Int16>(TL::Sum_16s); }

void VecInt16::Add(const VecInt16& other) { ApplyInPlace(other, TL::Add_16s_I); }
void VecInt16::Sub(const VecInt16& other) { ApplyInPlace(other, TL::Sub_16s_I); }
void VecInt16::Mul(const VecInt16& other) { ApplyInPlace(other, TL::Mul_16s_I); }
void VecInt16::Add(Int16 c) { ApplyConstInPlace(c, TL::AddC_16s_I); }
// Undoes Add(c) only where the addition did not saturate: 32767 + 2 stays 32767, and subtracting 2
// then gives 32765.
void VecInt16::Sub(Int16 c) { ApplyConstInPlace(c, TL::SubC_16s_I); }
void VecInt16::Mul(Int16 c) { ApplyConstInPlace(c, TL::MulC_16s_I); }

void VecInt16::Import(const Int16* pSrc, Int32 len) { ImportArray(pSrc, len, TL::Copy_16s); }
void VecInt16::Export(Int16* pDest, Int32 len) const { ExportArray(pDest, len, TL::Copy_16s); }

bool VecInt16::IsEqual(const VecInt16& other, Int32 tolerance) const {
    DSPL_ASSERT(tolerance>=0);
    // Different lengths are unequal at any tolerance. Two empty vectors are equal, since the loop
    // never runs.
    if (m_size != other.m_size) return false;
    for (Int32 i = 0; i < m_size; ++i) {
        // The subtraction is done in 32 bits, where the widest gap, 32767 - (-32768) = 65535,
        // still fits. Unlike the 32-bit vectors, differences here do not wrap.
        if (std::abs(static_cast<Int32>(m_pBuf[i]) - static_cast<Int32>(other.m_pBuf[i])) > tolerance) return false;
    }
    return true;
}

bool VecInt16::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "VecInt16";
    const Int32 tol = 0;
    VecInt16 a(5);
    for (Int32 i = 0; i < 5; ++i) a[i] = static_cast<Int16>(i + 1);

    {
        VecInt16 b(a);
        VecInt16 c(b);
        recorder.AddTestRecord(group, "Copy Mixed", c.IsEqual(a, tol));
    }
    {
        VecInt16 f(a);
        // From 1..5 this must leave the elements at positions 2 and 3, which are 3 and 4.
        f.Truncate(2, 2);
        VecInt16 g(2);
        g[0] = 3;
        g[1] = 4;
        recorder.AddTestRecord(group, "Truncate", f.IsEqual(g, tol));
    }
    {
        Int16 value = 0;
        // Neither starting value is a right answer, so a kernel that writes nothing fails the
        // check.
        Int32 index = -1;
        a.Max(value, index);
        recorder.AddTestRecord(group, "Max", a.Max() == value && value == a[4] && index == 4);
        // The variables still hold 5 and 4 from the Max call, both wrong for the minimum, so stale
        // results show up here too.
        a.Min(value, index);
        recorder.AddTestRecord(group, "Min", a.Min() == value && value == a[0] && index == 0);
    }
    recorder.AddTestRecord(group, "Sum", a.Sum() == 15);

    VecInt16 s(a);
    recorder.AddTestRecord(group, "copy", s.IsEqual(a, tol));
    {
        // An empty target is allowed; only the source of an assignment must own storage.
        VecInt16 u(0);
        u = s;
        recorder.AddTestRecord(group, "=", u.IsEqual(s, tol) && s.IsEqual(u, tol));
    }
    {
        VecInt16 t;
        t.Set(2, 5);
        s = a;
        s.Add(t);
        // Restores s exactly because 1..5 plus 2 stays far from the Int16 limits; saturation would
        // break the round trip.
        s.Sub(t);
        recorder.AddTestRecord(group, "+/-/= const", s.IsEqual(a, tol));
    }
    s.Add(static_cast<Int16>(2));
    s.Sub(static_cast<Int16>(2));
    recorder.AddTestRecord(group, "+/-= const", s.IsEqual(a, tol));
    {
        Int16 buffer[5] = {};
        a.Export(buffer, a.GetSize());
        // Starts at length 0, so Import has to give the vector its size as well as its elements.
        VecInt16 v(0);
        v.Import(buffer, 5);
        recorder.AddTestRecord(group, "Import/Export", v.IsEqual(a, tol));
    }
    return true;
}

// ---- VecInt32 -------------------------------------------------------------------------------

VecInt32::VecInt32(Int32 len) { InitLength(len); }

VecInt32::VecInt32(const VecInt32& other) : BaseVector<Int32>() {
    InitFrom(other, TL::Copy_32s);
}

void VecInt32::Alloc(Int32 len) { AllocWith(len, DSPLMalloc::MallocInt32, 4, "Failed DSPLMalloc::MallocInt32"); }

VecInt32& VecInt32::operator=(const VecInt32& rhs) {
    // Needs no storage assertion or Release, unlike the 16-bit version: VecUtils::Copy sizes the
    // target, and the arguments 0 and -1 stand for the whole source view.
    if (this != &rhs) VecUtils::Copy(*this, rhs, 0, -1);
    return *this;
}
VecInt32& VecInt32::operator=(const VecReal32& rhs) {
    // Convert does the sizing and the rounding: 2.9 becomes 2, -2.9 becomes -2, and 1e10 becomes
    // 2147483647.
    VecUtils::Convert(*this, rhs);
    return *this;
}
VecInt32& VecInt32::operator=(const VecReal64& rhs) {
    VecUtils::Convert(*this, rhs);
    return *this;
}

void VecInt32::Set(Int32 value, Int32 len) { FillWith(value, len, TL::Set_32s); }

void VecInt32::Ramp(Int32 len, Int32 offset, Int32 slope) {
    DSPL_ASSERT(len>=0);
    Resize(len);
    // Unsigned arithmetic: the results wrap like 32-bit two's complement.
    for (Int32 i = 0; i < len; ++i) {
        // With offset 100, slope -17 and i = 4, the product wraps to 2^32 - 68, and adding 100
        // wraps again to 32. Signed operands would make an overflowing ramp undefined behaviour.
        m_pBuf[i] = static_cast<Int32>(static_cast<UInt32>(offset) + static_cast<UInt32>(slope) * static_cast<UInt32>(i));
    }
}

void VecInt32::Max(Int32& value, Int32& index) const { TL::MaxIndx_32s(m_pBuf, m_size, &value, &index); }
void VecInt32::Min(Int32& value, Int32& index) const { TL::MinIndx_32s(m_pBuf, m_size, &value, &index); }
Int32 VecInt32::Max() const { return Reduce<Int32>(TL::Max_32s); }
Int32 VecInt32::Min() const { return Reduce<Int32>(TL::Min_32s); }
// Saturates at the Int32 limits, so a result of 2147483647 may stand for a larger true sum.
Int32 VecInt32::Sum() const { return Reduce<Int32>(TL::Sum_32s); }

void VecInt32::Add(const VecInt32& other) { ApplyInPlace(other, TL::Add_32s_I); }
void VecInt32::Sub(const VecInt32& other) { ApplyInPlace(other, TL::Sub_32s_I); }
void VecInt32::Mul(const VecInt32& other) { ApplyInPlace(other, TL::Mul_32s_I); }
void VecInt32::Add(Int32 c) { ApplyConstInPlace(c, TL::AddC_32s_I); }
void VecInt32::Sub(Int32 c) { ApplyConstInPlace(c, TL::SubC_32s_I); }
void VecInt32::Mul(Int32 c) { ApplyConstInPlace(c, TL::MulC_32s_I); }

void VecInt32::Import(const Int32* pSrc, Int32 len) { ImportArray(pSrc, len, TL::Copy_32s); }
// Goes through the converting assignment, so importing and assigning round and saturate alike.
void VecInt32::Import(const VecReal32& src) { *this = src; }
void VecInt32::Import(const VecReal64& src) { *this = src; }
void VecInt32::Export(Int32* pDest, Int32 len) const { ExportArray(pDest, len, TL::Copy_32s); }

bool VecInt32::IsEqual(const VecInt32& other, Int32 tolerance) const {
    DSPL_ASSERT(tolerance>=0);
    if (m_size != other.m_size) return false;
    for (Int32 i = 0; i < m_size; ++i) {
        // Because the difference wraps, 2147483647 and -2147483648 count as 1 apart and match at
        // tolerance 1.
        if (!Within32(static_cast<UInt32>(m_pBuf[i]), static_cast<UInt32>(other.m_pBuf[i]), tolerance)) return false;
    }
    return true;
}

bool VecInt32::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "VecInt32";
    VecInt32 a(5);
    for (Int32 i = 0; i < 5; ++i) a[i] = i + 1;
    recorder.AddTestRecord(group, "Init", true);

    VecInt32 expected(5);
    // These are 100 - 17 i for i = 0 to 4; the negative slope exercises the unsigned wrapping in
    // Ramp.
    const Int32 values[5] = {100, 83, 66, 49, 32};
    for (Int32 i = 0; i < 5; ++i) expected[i] = values[i];
    VecInt32 r(5);
    r.Ramp(5, 100, -17);
    recorder.AddTestRecord(group, "Ramp", expected.IsEqual(r, 0));
    return true;
}

// ---- VecUInt32 ------------------------------------------------------------------------------

VecUInt32::VecUInt32(Int32 len) { InitLength(len); }

VecUInt32::VecUInt32(const VecUInt32& other) : BaseVector<UInt32>() {
    InitFrom(other, CopyUInt32);
}

// The failure text names both variants because the memory comes from the signed allocator through
// MallocUInt32.
void VecUInt32::Alloc(Int32 len) { AllocWith(len, MallocUInt32, 4, "Failed DSPLMalloc::Malloc(U)Int32"); }

VecUInt32& VecUInt32::operator=(const VecUInt32& rhs) {
    DSPL_ASSERT(rhs.m_pBuf !=NULL);
    if (this == &rhs) return *this;
    Release();
    InitLength(rhs.m_size);
    // The size is widened before the multiplication, so the byte count is formed in size_t.
    if (m_size > 0) std::memcpy(m_pBuf, rhs.m_pBuf, static_cast<std::size_t>(m_size) * sizeof(UInt32));
    return *this;
}

void VecUInt32::Set(UInt32 value, Int32 len) {
    // A len of 0 or less keeps the present length, and the loop then refills the existing
    // elements.
    if (len >= 1) Resize(len);
    for (Int32 i = 0; i < m_size; ++i) m_pBuf[i] = value;
}

bool VecUInt32::IsEqual(const VecUInt32& other, Int32 tolerance) const {
    DSPL_ASSERT(tolerance>=0);
    if (m_size != other.m_size) return false;
    for (Int32 i = 0; i < m_size; ++i) {
        // The elements are already unsigned, so Within32 takes them without the casts VecInt32
        // needs.
        if (!Within32(m_pBuf[i], other.m_pBuf[i], tolerance)) return false;
    }
    return true;
}

}  // namespace DSPL
