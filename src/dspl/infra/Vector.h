#pragma once

#include <cstddef>
#include <cstring>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/DSPLMalloc.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class UnitTestRecorder;
class VecInt32;

// Storage of every typed vector: one owned 64-byte-aligned allocation of m_capacity elements
// and a view of m_size elements starting at m_pBuf inside it. Only the view is the vector's
// value.
//
// Resize rule: growing beyond the capacity frees the allocation and allocates exactly the new
// size, zero-filled (old contents are gone); anything else keeps the allocation, resets the view
// to its start and writes nothing, so work vectors can be re-sized call after call for free.
// Truncate and Trim narrow the view in place without copying.
//
// Not synchronised: one writer or several readers at a time.
template <typename T>
class BaseVector {
public:
    BaseVector() : m_pMem(NULL), m_capacity(0), m_pBuf(NULL), m_size(0) {}
    virtual ~BaseVector() { Release(); }
    // Copies are deep and belong to the leaf classes; a copy of the bare storage would free
    // the same allocation twice.
    BaseVector(const BaseVector&) = delete;
    BaseVector& operator=(const BaseVector&) = delete;

    // Only a leaf class knows its allocator.
    virtual void Alloc(Int32 len) {
        (void)len;
        DSPL_THROW(DSPLErrorCode::UnexpectedSoftwareError);
    }

    Int32 GetSize() const { return m_size; }

    // Start of the view at idx; the start of an empty view is a programming error.
    T* GetPtr(Int32 idx) const {
        DSPL_ASSERT(idx>=0 && idx<m_size);
        return m_pBuf + idx;
    }

    T& operator[](Int32 i) {
        DSPL_ASSERT(m_pBuf!=NULL && i>=0 && i<m_size);
        return m_pBuf[i];
    }
    T operator[](Int32 i) const {
        DSPL_ASSERT(m_pBuf!=NULL && i>=0 && i<m_size);
        return m_pBuf[i];
    }

    T GetLastValue() const {
        DSPL_ASSERT(m_pBuf!=NULL && m_size>0);
        return m_pBuf[m_size - 1];
    }

    void SetZero() {
        if (m_size > 0) {
            DSPL_ASSERT(m_pBuf!=NULL);
            std::memset(static_cast<void*>(m_pBuf), 0, static_cast<std::size_t>(m_size) * sizeof(T));
        }
    }

    void Resize(Int32 len) {
        // A negative size would leave a view that later fills and copies run wild on.
        DSPL_ASSERT(len>=0);
        if (len > m_capacity) {
            Release();
            Alloc(len);  // throws with the vector released
            m_capacity = len;
            m_size = len;
            m_pBuf = m_pMem;
            SetZero();
        } else {
            m_size = len;
            m_pBuf = m_pMem;
        }
    }

    // Narrows the view to len elements from offset (len -1: to the end). Offset 0 with length 0
    // keeps the whole view.
    bool Truncate(Int32 offset, Int32 len = -1) {
        DSPL_ASSERT(offset>=0 && offset<m_size);
        if (len == -1) len = m_size - offset;
        DSPL_ASSERT(offset+len<=m_size);
        return Trim(offset, offset + len - 1);
    }

    // Narrows the view to elements begIdx to endIdx inclusive (endIdx -1: the last element).
    bool Trim(Int32 begIdx, Int32 endIdx) {
        if (endIdx == -1) endIdx = m_size - 1;
        DSPL_ASSERT(begIdx>=0 && begIdx<m_size && begIdx <= endIdx);
        DSPL_ASSERT(endIdx>=0 && endIdx<m_size);
        m_pBuf += begIdx;
        m_size = endIdx - begIdx + 1;
        return true;
    }

    // Capacity of the owned allocation (for tests and diagnostics).
    Int32 GetCapacity() const { return m_capacity; }

protected:
    void Release() {
        DSPLMalloc::Delete(m_pMem);
        m_pMem = NULL;
        m_pBuf = NULL;
        m_capacity = 0;
        m_size = 0;
    }

    // Construction with a length: exactly len zeroed elements, or no storage for 0.
    void InitLength(Int32 len) {
        DSPL_ASSERT(len>=0);
        if (len == 0) return;
        Alloc(len);
        m_capacity = len;
        m_size = len;
        m_pBuf = m_pMem;
        SetZero();
    }

    // Construction from another vector: its length, filled by one kernel call (src, dst, n).
    template <typename S, typename Kernel>
    void InitFrom(const BaseVector<S>& other, Kernel kernel) {
        InitLength(other.GetSize());
        if (m_size > 0) kernel(other.GetPtr(0), m_pBuf, m_size);
    }

    // Body of the leaf classes' Alloc: exactly len elements into m_pMem; on failure the
    // allocation-failure dump, then 11001.
    void AllocWith(Int32 len, T* (*allocator)(Int32), Int32 elementSize, const char* message) {
        DSPL_ASSERT(len>=0);
        if (len == 0) return;
        m_pMem = allocator(len);
        if (m_pMem == NULL) {
            DSPLMalloc::MallocErrorDump(len, elementSize, message);
            DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
        }
    }

    // Building blocks of the leaf classes, each handing the view to one kernel. Kernels reject
    // a count below 1 themselves, so empty views stop there.

    // Set(value, len): len >= 1 resizes first; otherwise the present view is filled.
    template <typename Kernel>
    void FillWith(T value, Int32 len, Kernel kernel) {
        if (len >= 1) Resize(len);
        if (m_size > 0) kernel(value, m_pBuf, m_size);
    }

    // this[i] = this[i] op other[i].
    template <typename Kernel>
    void ApplyInPlace(const BaseVector& other, Kernel kernel) {
        DSPL_ASSERT(m_size==other.m_size);
        kernel(other.m_pBuf, m_pBuf, m_size);
    }

    // this[i] = this[i] op c.
    template <typename Kernel, typename C>
    void ApplyConstInPlace(C c, Kernel kernel) {
        kernel(c, m_pBuf, m_size);
    }

    template <typename R, typename Kernel>
    R Reduce(Kernel kernel) const {
        R result{};
        kernel(m_pBuf, m_size, &result);
        return result;
    }

    template <typename Kernel>
    void ExtremeInWindow(T& value, Int32& index, Int32 windowStart, Int32 windowLength, Kernel kernel) const {
        DSPL_ASSERT(windowStart>=0);
        DSPL_ASSERT(windowLength>=0);
        DSPL_ASSERT(windowStart+windowLength<=m_size);
        kernel(m_pBuf + windowStart, windowLength, &value, &index);
        index += windowStart;
    }

    template <typename R, typename Kernel>
    R ExtremeInWindow(Int32 windowStart, Int32 windowLength, Kernel kernel) const {
        DSPL_ASSERT(windowStart>=0);
        DSPL_ASSERT(windowLength>=0);
        DSPL_ASSERT(windowStart+windowLength<=m_size);
        R result{};
        kernel(m_pBuf + windowStart, windowLength, &result);
        return result;
    }

    // Exact element comparison (NaN != NaN, +0 == -0), never a byte comparison.
    bool ElementsEqual(const BaseVector& other) const {
        if (m_size != other.m_size) return false;
        for (Int32 i = 0; i < m_size; ++i) {
            if (!(m_pBuf[i] == other.m_pBuf[i])) return false;
        }
        return true;
    }

    // Import(pSrc, len): sized by the resize rule, then filled by one kernel call.
    template <typename S, typename Kernel>
    void ImportArray(const S* pSrc, Int32 len, Kernel kernel) {
        DSPL_ASSERT(pSrc!=NULL);
        Resize(len);
        kernel(pSrc, m_pBuf, len);
    }

    // Export(pDest, len) through one kernel call.
    template <typename D, typename Kernel>
    void ExportArray(D* pDest, Int32 len, Kernel kernel) const {
        DSPL_ASSERT(pDest!=NULL && len <=m_size);
        kernel(m_pBuf, pDest, len);
    }

    // Export(pDest, len) element by element with a value conversion; accepts len 0.
    template <typename D>
    void ExportConverted(D* pDest, Int32 len) const {
        DSPL_ASSERT(pDest!=NULL && len <=m_size);
        for (Int32 i = 0; i < len; ++i) pDest[i] = static_cast<D>(m_pBuf[i]);
    }

    T* m_pMem;
    Int32 m_capacity;
    T* m_pBuf;
    Int32 m_size;
};

class VecReal64;
class VecCplx64;

class DSPL_EXPORT VecReal32 : public BaseVector<Real32> {
public:
    VecReal32() = default;
    explicit VecReal32(Int32 len);
    VecReal32(const VecReal32& other);
    explicit VecReal32(const VecReal64& other);
    ~VecReal32() override = default;
    void Alloc(Int32 len) override;

    VecReal32& operator=(const VecReal32& rhs);
    VecReal32& operator=(const VecReal64& rhs);
    VecReal32& operator=(const VecInt32& rhs);

    void Set(Real32 value, Int32 len);
    void Ramp(Int32 len, Real32 offset, Real32 slope);

    bool operator==(const VecReal32& other) const;
    bool operator!=(const VecReal32& other) const { return !(*this == other); }
    bool IsEqual(const VecReal32& other, Real32 tol) const;

    void Max(Real32& value, Int32& index) const;
    void Min(Real32& value, Int32& index) const;
    void Max(Real32& value, Int32& index, Int32 windowStart, Int32 windowLength) const;
    void Min(Real32& value, Int32& index, Int32 windowStart, Int32 windowLength) const;
    Real32 Max() const;
    Real32 Min() const;
    Real32 Max(Int32 windowStart, Int32 windowLength) const;
    Real32 Min(Int32 windowStart, Int32 windowLength) const;
    Real32 Mean() const;
    Real32 Sum() const;
    Real32 StdDev() const;

    void Add(const VecReal32& other);
    void Sub(const VecReal32& other);
    void Mul(const VecReal32& other);
    void Div(const VecReal32& other);
    void Add(Real32 c);
    void Sub(Real32 c);
    void Mul(Real32 c);
    void Div(Real32 c);

    void Import(const Real32* pSrc, Int32 len);
    void Import(const Real64* pSrc, Int32 len);
    void Import(const VecReal64& src);
    void Import(const VecInt32& src);
    void Export(Real32* pDest, Int32 len) const;
    void Export(Real64* pDest, Int32 len) const;

    // Text listings, dumps and imports.
    void Dump(Int32 count) const;
    void Dump(const char* path, bool announce) const;
    void Import(const char* path, bool skipFirst);
    void Import(const char* path, Int32 totalCol, Int32 colNum);

    // Binary vector files: a 108-byte typed header and the raw elements (VectorStorage.cpp).
    void Store(const char* fileName) const;
    void StoreNoHeader(const char* fileName) const;
    void Load(const char* fileName);
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool SimpleLeakTest(UnitTestRecorder& recorder);
};

class DSPL_EXPORT VecReal64 : public BaseVector<Real64> {
public:
    VecReal64() = default;
    explicit VecReal64(Int32 len);
    VecReal64(const VecReal64& other);
    explicit VecReal64(const VecReal32& other);
    ~VecReal64() override = default;
    void Alloc(Int32 len) override;

    VecReal64& operator=(const VecReal64& rhs);
    VecReal64& operator=(const VecReal32& rhs);
    VecReal64& operator=(const VecInt32& rhs);

    void Set(Real64 value, Int32 len);
    void Ramp(Int32 len, Real64 offset, Real64 slope);

    bool operator==(const VecReal64& other) const;
    bool operator!=(const VecReal64& other) const { return !(*this == other); }
    // Unlike the other vectors, sizes must match ("m_size==other.m_size").
    bool IsEqual(const VecReal64& other, Real64 tol) const;

    void Max(Real64& value, Int32& index) const;
    void Min(Real64& value, Int32& index) const;
    void Max(Real64& value, Int32& index, Int32 windowStart, Int32 windowLength) const;
    void Min(Real64& value, Int32& index, Int32 windowStart, Int32 windowLength) const;
    Real64 Max() const;
    Real64 Min() const;
    Real64 Max(Int32 windowStart, Int32 windowLength) const;
    Real64 Min(Int32 windowStart, Int32 windowLength) const;
    Real64 Mean() const;
    Real64 Sum() const;
    Real64 StdDev() const;

    void Add(const VecReal64& other);
    void Sub(const VecReal64& other);
    void Mul(const VecReal64& other);
    void Div(const VecReal64& other);
    void Add(Real64 c);
    void Sub(Real64 c);
    void Mul(Real64 c);
    void Div(Real64 c);

    void Import(const Real64* pSrc, Int32 len);
    void Import(const Real32* pSrc, Int32 len);
    void Import(const VecReal32& src);
    void Import(const VecInt32& src);
    void Export(Real64* pDest, Int32 len) const;

    void Dump(Int32 count) const;
    void Dump(const char* path, bool announce) const;
    void Import(const char* path, bool skipFirst);
    void Import(const char* path, Int32 totalCol, Int32 colNum);

    // Binary vector files: a 108-byte typed header and the raw elements (VectorStorage.cpp).
    void Store(const char* fileName) const;
    void StoreNoHeader(const char* fileName) const;
    void Load(const char* fileName);
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

class DSPL_EXPORT VecCplx32 : public BaseVector<Cplx32> {
public:
    VecCplx32() = default;
    explicit VecCplx32(Int32 len);
    VecCplx32(const VecCplx32& other);
    explicit VecCplx32(const VecCplx64& other);
    explicit VecCplx32(const VecReal32& re);
    VecCplx32(const VecReal32& re, const VecReal32& im);
    ~VecCplx32() override = default;
    void Alloc(Int32 len) override;

    VecCplx32& operator=(const VecCplx32& rhs);
    VecCplx32& operator=(const VecCplx64& rhs);

    void Set(Cplx32 value, Int32 len);

    bool operator==(const VecCplx32& other) const;
    bool operator!=(const VecCplx32& other) const { return !(*this == other); }
    bool IsEqual(const VecCplx32& other, Real32 tol) const;

    // Extremes by magnitude; the first of equal magnitudes wins.
    void Max(Cplx32& value, Int32& index) const;
    void Min(Cplx32& value, Int32& index) const;
    Cplx32 Max() const;
    Cplx32 Min() const;
    Cplx32 Mean() const;
    Cplx32 Sum() const;

    void Add(const VecCplx32& other);
    void Sub(const VecCplx32& other);
    void Mul(const VecCplx32& other);
    void Div(const VecCplx32& other);
    void Add(Cplx32 c);
    void Sub(Cplx32 c);
    void Mul(Cplx32 c);
    void Div(Cplx32 c);
    void Mul(Real32 c);
    void Sub(const VecCplx32& other, Int32 ofsSrc, Int32 ofsOther, Int32 len);

    void Import(const Real32* pSrcReal, const Real32* pSrcImag, Int32 len);
    void Import(const Real64* pSrcReal, const Real64* pSrcImag, Int32 len);
    void Import(const VecReal32& re, const VecReal32& im);
    void Import(const VecReal32& re);
    void Import(const VecCplx64& src);
    void Import(const Cplx32* pSrc, Int32 len);
    // pSrc holds len interleaved (real, imaginary) pairs.
    void Import(const Real32* pSrc, Int32 len);
    void Export(Real32* pDestReal, Real32* pDestImag, Int32 len) const;
    void Export(Real64* pDestReal, Real64* pDestImag, Int32 len) const;
    void Export(Cplx32* pDest, Int32 len) const;

    void GetReal(VecReal32& dst) const;
    void GetImag(VecReal32& dst) const;

    void Dump(Int32 count) const;
    void Dump(const char* path, bool announce) const;
    void Import(const char* path, bool skipFirst);

    // Binary vector files: a 108-byte typed header and the raw elements (VectorStorage.cpp).
    void Store(const char* fileName) const;
    void StoreNoHeader(const char* fileName) const;
    void Load(const char* fileName);
    // The header's three caller-defined floats.
    void Store(const char* fileName, Real32 user1, Real32 user2, Real32 user3) const;
    // Elements start .. start + count - 1 of the file's payload.
    void Load(const char* fileName, Int32 start, Int32 count);
    // The header alone: its element count and user floats; the vector is not touched.
    void Load(const char* fileName, Int32& length, Real32& user1, Real32& user2, Real32& user3);
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

class DSPL_EXPORT VecCplx64 : public BaseVector<Cplx64> {
public:
    VecCplx64() = default;
    explicit VecCplx64(Int32 len);
    VecCplx64(const VecCplx64& other);
    explicit VecCplx64(const VecCplx32& other);
    explicit VecCplx64(const VecReal64& re);
    VecCplx64(const VecReal64& re, const VecReal64& im);
    ~VecCplx64() override = default;
    void Alloc(Int32 len) override;

    VecCplx64& operator=(const VecCplx64& rhs);
    VecCplx64& operator=(const VecCplx32& rhs);

    void Set(Cplx64 value, Int32 len);

    bool operator==(const VecCplx64& other) const;
    bool operator!=(const VecCplx64& other) const { return !(*this == other); }
    bool IsEqual(const VecCplx64& other, Real64 tol) const;

    void Max(Cplx64& value, Int32& index) const;
    void Min(Cplx64& value, Int32& index) const;
    Cplx64 Max() const;
    Cplx64 Min() const;
    Cplx64 Mean() const;
    Cplx64 Sum() const;

    void Add(const VecCplx64& other);
    void Sub(const VecCplx64& other);
    void Mul(const VecCplx64& other);
    void Div(const VecCplx64& other);
    void Add(Cplx64 c);
    void Sub(Cplx64 c);
    void Mul(Cplx64 c);
    void Div(Cplx64 c);
    void Mul(Real64 c);

    void Import(const Real64* pSrcReal, const Real64* pSrcImag, Int32 len);
    void Import(const Real32* pSrcReal, const Real32* pSrcImag, Int32 len);
    void Import(const VecReal64& re, const VecReal64& im);
    void Import(const VecReal64& re);
    void Import(const VecCplx32& src);
    void Import(const Cplx64* pSrc, Int32 len);
    void Import(const Real64* pSrc, Int32 len);
    void Export(Real64* pDestReal, Real64* pDestImag, Int32 len) const;
    void Export(Cplx64* pDest, Int32 len) const;

    void GetReal(VecReal64& dst) const;
    void GetImag(VecReal64& dst) const;

    void Dump(Int32 count) const;
    void Dump(const char* path, bool announce) const;
    void Import(const char* path, bool skipFirst);

    // Binary vector files: a 108-byte typed header and the raw elements (VectorStorage.cpp).
    void Store(const char* fileName) const;
    void StoreNoHeader(const char* fileName) const;
    void Load(const char* fileName);
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
