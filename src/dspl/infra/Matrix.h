#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/DSPLMalloc.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class UnitTestRecorder;
class VecReal32;
class VecReal64;

// Row-major two-dimensional storage: one aligned element block (m_pMem, m_capacity elements;
// m_pBuf == m_pMem, never an offset view) plus an owned table of row pointers from the heap,
// so that element (i, j) is M[i][j]. A shape whose product is 0 owns no storage and no row
// table but keeps its row and column counts. Elements are never initialised by construction
// or resizing.
//
// Resize keeps the storage when the new size fits the capacity and the row count does not
// grow (the table may be too short otherwise); the elements then stay in flat order.
//
// Not synchronised: one thread at a time.
template <typename T>
class BaseMatrix {
public:
    BaseMatrix() : m_pMem(NULL), m_capacity(0), m_pBuf(NULL), m_size(0), m_ppRow(NULL), m_row(0), m_col(0) {}
    virtual ~BaseMatrix() { Dealloc(); }
    // Copies are deep and belong to the leaf classes.
    BaseMatrix(const BaseMatrix&) = delete;
    BaseMatrix& operator=(const BaseMatrix&) = delete;

    // Only a leaf class knows its allocator.
    virtual void Alloc(Int32 len) {
        (void)len;
        DSPL_THROW(DSPLErrorCode::UnexpectedSoftwareError);
    }

    // Frees both blocks and zeroes every field, the shape included.
    void Dealloc() {
        delete[] m_ppRow;
        DSPLMalloc::Delete(m_pMem);
        m_pMem = NULL;
        m_capacity = 0;
        m_pBuf = NULL;
        m_size = 0;
        m_ppRow = NULL;
        m_row = 0;
        m_col = 0;
    }

    // Row pointer; the column index of M[i][j] is not checked.
    T*& operator[](Int32 i) {
        DSPL_ASSERT(m_pBuf!=NULL && i>=0 && i<m_row);
        DSPL_ASSERT(m_ppRow[i]!=NULL);
        return m_ppRow[i];
    }
    const T* operator[](Int32 i) const {
        DSPL_ASSERT(m_pBuf!=NULL && i>=0 && i<m_row);
        DSPL_ASSERT(m_ppRow[i]!=NULL);
        return m_ppRow[i];
    }

    // Flat element idx.
    T* GetPtr(Int32 idx) const {
        DSPL_ASSERT(idx>=0 && idx<m_size);
        return m_pBuf + idx;
    }

    Int32 GetRows() const { return m_row; }
    Int32 GetCols() const { return m_col; }
    Int32 GetSize() const { return m_size; }
    Int32 GetCapacity() const { return m_capacity; }

    void SetZero() {
        DSPL_ASSERT(m_pBuf!=NULL);
        std::memset(static_cast<void*>(m_pBuf), 0, static_cast<std::size_t>(m_size) * sizeof(T));
    }

    void Resize(Int32 rows, Int32 cols) {
        m_size = ShapeSize(rows, cols);
        DSPL_ASSERT(m_size > 0);
        // Two negative counts give a positive product but no valid row table.
        DSPL_ASSERT(rows>0 && cols>0);
        if (m_capacity < m_size || m_row < rows) {
            Dealloc();
            m_row = rows;
            m_col = cols;
            m_size = ShapeSize(rows, cols);
            AllocStorage();
        } else {
            m_row = rows;
            m_col = cols;
            m_pBuf = m_pMem;
            SetupPoints();
        }
    }

    // Rebuilds the row pointers for the current shape.
    void SetupPoints() {
        DSPL_ASSERT(m_pBuf!=NULL);
        m_ppRow[0] = m_pBuf;
        for (Int32 i = 1; i < m_row; ++i) m_ppRow[i] = m_ppRow[i - 1] + m_col;
    }

protected:
    // rows x cols; a product beyond the Int32 range would wrap to a block smaller than the
    // row table describes.
    static Int32 ShapeSize(Int32 rows, Int32 cols) {
        const Int64 size = static_cast<Int64>(rows) * cols;
        DSPL_ASSERT(size==static_cast<Int32>(size));
        return static_cast<Int32>(size);
    }

    // Shape set: allocates m_size elements and the row table through the leaf's Alloc. On an
    // allocation failure the matrix keeps its shape but reports no elements.
    void AllocStorage() {
        try {
            Alloc(m_size);
        } catch (...) {
            m_size = 0;
            throw;
        }
        m_pBuf = m_pMem;
        m_capacity = m_size;
        SetupPoints();
    }

    // Construction with a shape; a product of 0 gives no storage.
    void InitShape(Int32 rows, Int32 cols) {
        m_row = rows;
        m_col = cols;
        m_size = ShapeSize(rows, cols);
        if (m_size == 0) return;
        // A negative product stops at the leaf's "len>=0"; two negative counts here.
        if (m_size > 0) DSPL_ASSERT(rows>0 && cols>0);
        try {
            AllocStorage();
        } catch (...) {
            Dealloc();
            throw;
        }
    }

    // Leaf Alloc body: element block and row table, 11001 when either fails.
    void AllocBlocks(Int32 len, T* (*allocator)(Int32)) {
        DSPL_ASSERT(len>=0);
        if (len == 0) return;
        m_pMem = allocator(len);
        if (m_pMem == NULL) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
        m_ppRow = new (std::nothrow) T*[static_cast<std::size_t>(m_row > 0 ? m_row : 1)];
        if (m_ppRow == NULL) {
            DSPLMalloc::Delete(m_pMem);
            m_pMem = NULL;
            DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
        }
    }

    // Building blocks of the leaf classes, each handing the elements to one kernel. Kernels
    // reject a count below 1 themselves, so matrices without storage stop there.

    template <typename Kernel>
    void CopyConstruct(const BaseMatrix& other, Kernel copy) {
        InitShape(other.m_row, other.m_col);
        if (m_size > 0) copy(other.m_pBuf, m_pBuf, m_size);
    }

    // Deep copy that always reallocates, even when the capacity would suffice.
    template <typename Kernel>
    void AssignFrom(const BaseMatrix& rhs, Kernel copy) {
        DSPL_ASSERT(rhs.m_pBuf !=NULL);
        if (this == &rhs) return;
        Dealloc();
        m_row = rhs.m_row;
        m_col = rhs.m_col;
        m_size = rhs.m_size;
        AllocStorage();
        copy(rhs.m_pBuf, m_pBuf, m_size);
    }

    // Exact comparison, element by element (NaN != NaN, +0 == -0).
    bool ElementsEqual(const BaseMatrix& other) const {
        if (m_row != other.m_row || m_col != other.m_col) return false;
        if (m_size <= 0) return true;
        for (Int32 i = 0; i < m_size; ++i) {
            if (!(m_pBuf[i] == other.m_pBuf[i])) return false;
        }
        return true;
    }

    // |this - other| <= tolerance for every element; a NaN difference never matches.
    bool ElementsWithin(const BaseMatrix& other, T tolerance) const {
        if (m_row != other.m_row || m_col != other.m_col) return false;
        if (m_size <= 0) return true;
        for (Int32 i = 0; i < m_size; ++i) {
            // In the element precision; integer elements (the bit matrix) in a wider type.
            using D = std::conditional_t<std::is_integral_v<T>, Int64, T>;
            const D d = static_cast<D>(m_pBuf[i]) - static_cast<D>(other.m_pBuf[i]);
            if (!((d < 0 ? -d : d) <= static_cast<D>(tolerance))) return false;
        }
        return true;
    }

    template <typename Kernel>
    void ApplyInPlace(const BaseMatrix& other, Kernel kernel) {
        DSPL_ASSERT(m_row==other.m_row && m_col==other.m_col);
        kernel(other.m_pBuf, m_pBuf, m_size);
    }

    template <typename Kernel>
    void ApplyConstInPlace(T c, Kernel kernel) {
        kernel(c, m_pBuf, m_size);
    }

    template <typename Kernel>
    void ImportArray(const T* pSrc, Int32 rows, Int32 cols, Kernel copy) {
        DSPL_ASSERT(pSrc!=NULL);
        Resize(rows, cols);
        copy(pSrc, m_pBuf, m_size);
    }

    // The vector goes to the start of the row; the rest of the row is kept.
    template <typename Vec, typename Kernel>
    void ImportRow(Int32 row, const Vec& src, Kernel copy) {
        DSPL_ASSERT(row<m_row);
        DSPL_ASSERT(src.GetSize()<=m_col);
        copy(src.GetPtr(0), (*this)[row], src.GetSize());
    }

    template <typename Vec, typename Kernel>
    void ImportVector(const Vec& src, Kernel copy) {
        DSPL_ASSERT(m_row*m_col==src.GetSize());
        copy(src.GetPtr(0), m_pBuf, m_size);
    }

    template <typename Kernel>
    void ExportArray(T* pDest, Int32 len, Kernel copy) const {
        DSPL_ASSERT(pDest!=NULL && len <=m_size);
        copy(m_pBuf, pDest, len);
    }

    T* m_pMem;
    Int32 m_capacity;
    T* m_pBuf;
    Int32 m_size;
    T** m_ppRow;
    Int32 m_row;
    Int32 m_col;
};

class MatReal32 : public BaseMatrix<Real32> {
public:
    MatReal32() = default;
    MatReal32(Int32 rows, Int32 cols);
    MatReal32(const MatReal32& other);
    ~MatReal32() override = default;
    void Alloc(Int32 len) override;

    // Deep copy, always reallocating; the source must own storage.
    MatReal32& operator=(const MatReal32& rhs);

    bool operator==(const MatReal32& other) const;
    bool operator!=(const MatReal32& other) const { return !(*this == other); }
    bool IsEqual(const MatReal32& other, Real32 tolerance) const;

    // Element-wise in place; the other matrix has the same shape.
    void Add(const MatReal32& other);
    void Sub(const MatReal32& other);
    void DotMul(const MatReal32& other);
    void Div(const MatReal32& other);
    void Add(Real32 c);
    void Sub(Real32 c);
    void Mul(Real32 c);
    void Div(Real32 c);
    MatReal32& operator+=(const MatReal32& other) { Add(other); return *this; }
    MatReal32& operator-=(const MatReal32& other) { Sub(other); return *this; }
    MatReal32& operator*=(const MatReal32& other) { DotMul(other); return *this; }
    MatReal32& operator/=(const MatReal32& other) { Div(other); return *this; }
    MatReal32& operator+=(Real32 c) { Add(c); return *this; }
    MatReal32& operator-=(Real32 c) { Sub(c); return *this; }
    MatReal32& operator*=(Real32 c) { Mul(c); return *this; }
    MatReal32& operator/=(Real32 c) { Div(c); return *this; }

    // Reshapes to rows x cols and copies that many elements in row-major order.
    void Import(const Real32* pSrc, Int32 rows, Int32 cols);
    // Copies the vector to the start of one row; the rest of the row is kept.
    void Import(Int32 row, const VecReal32& src);
    // Fills the whole matrix in row-major order from a vector of rows x cols elements.
    void Import(const VecReal32& src);
    void Export(Real32* pDest, Int32 len) const;

    void Dump(Int32 count) const;
    void Dump(const char* path) const;
    void DumpCSV(const char* path, bool transpose) const;

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool SimpleLeakTest(UnitTestRecorder& recorder);
};

class MatReal64 : public BaseMatrix<Real64> {
public:
    MatReal64() = default;
    MatReal64(Int32 rows, Int32 cols);
    MatReal64(const MatReal64& other);
    ~MatReal64() override = default;
    void Alloc(Int32 len) override;

    MatReal64& operator=(const MatReal64& rhs);

    bool operator==(const MatReal64& other) const;
    bool operator!=(const MatReal64& other) const { return !(*this == other); }
    bool IsEqual(const MatReal64& other, Real64 tolerance) const;

    void Add(const MatReal64& other);
    void Sub(const MatReal64& other);
    void DotMul(const MatReal64& other);
    void Div(const MatReal64& other);
    void Add(Real64 c);
    void Sub(Real64 c);
    void Mul(Real64 c);
    void Div(Real64 c);
    MatReal64& operator+=(const MatReal64& other) { Add(other); return *this; }
    MatReal64& operator-=(const MatReal64& other) { Sub(other); return *this; }
    MatReal64& operator*=(const MatReal64& other) { DotMul(other); return *this; }
    MatReal64& operator/=(const MatReal64& other) { Div(other); return *this; }
    MatReal64& operator+=(Real64 c) { Add(c); return *this; }
    MatReal64& operator-=(Real64 c) { Sub(c); return *this; }
    MatReal64& operator*=(Real64 c) { Mul(c); return *this; }
    MatReal64& operator/=(Real64 c) { Div(c); return *this; }

    void Import(const Real64* pSrc, Int32 rows, Int32 cols);
    void Import(Int32 row, const VecReal64& src);
    void Import(const VecReal64& src);
    void Export(Real64* pDest, Int32 len) const;

    void Dump(Int32 count) const;
    void Dump(const char* path) const;
    void DumpCSV(const char* path, bool transpose) const;

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
