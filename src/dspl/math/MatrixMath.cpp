// MathUtils: matrix products, transpose, identity, inverse by the adjugate, row and column sums,
// and the determinant by Laplace expansion. Meant for the small systems of the least-squares
// fits: the inverse evaluates n^2 determinants of order n-1 and its cost grows factorially.

#include <cstddef>
#include <type_traits>
#include <vector>

#include "dspl/infra/Assert.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/Vector.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

using TL = TargetLib;

namespace {

bool SameObject(const void* a, const void* b) { return a == b; }

// Expansion along the first row. `scratch` holds the minors of every lower order one after the
// other (order k-1 uses (k-1)^2 values and k-1 row pointers), so one allocation per top-level
// call serves the whole recursion. The arithmetic order is that of the plain expansion.
Real64 Determinant(const Real64* const* rows, Int32 n, Real64* scratch, const Real64** rowScratch) {
    if (n == 0) return 1.0;
    if (n == 1) return rows[0][0];
    const Int32 m = n - 1;
    Real64* minor = scratch;
    const Real64** minorRows = rowScratch;
    for (Int32 r = 0; r < m; ++r) minorRows[r] = minor + static_cast<std::ptrdiff_t>(r) * m;
    Real64 sum = 0.0;
    for (Int32 c = 0; c < n; ++c) {
        for (Int32 r = 1; r < n; ++r) {
            Real64* out = minor + static_cast<std::ptrdiff_t>(r - 1) * m;
            Int32 k = 0;
            for (Int32 j = 0; j < n; ++j) {
                if (j != c) out[k++] = rows[r][j];
            }
        }
        const Real64 s = (c % 2 == 0) ? 1.0 : -1.0;
        const Real64 a = rows[0][c];
        const Real64 d = Determinant(minorRows, m, minor + static_cast<std::ptrdiff_t>(m) * m, minorRows + m);
        sum += (s * a) * d;
    }
    return sum;
}

// Scratch sizes for the minors of orders n-1 down to 1.
std::size_t ScratchValues(Int32 n) {
    std::size_t total = 0;
    for (Int32 k = n - 1; k >= 1; --k) total += static_cast<std::size_t>(k) * static_cast<std::size_t>(k);
    return total;
}

// Fills `minor` (m x m, m = n-1, contiguous) with src leaving out row i and column j.
void FillMinor(const MatReal64& src, Int32 n, Int32 i, Int32 j, Real64* minor) {
    Int32 k = 0;
    for (Int32 r = 0; r < n; ++r) {
        if (r == i) continue;
        const Real64* row = src[r];
        for (Int32 c = 0; c < n; ++c) {
            if (c != j) minor[k++] = row[c];
        }
    }
}

template <typename M, typename Acc>
void MatrixProduct(M& dst, const M& srcL, const M& srcR) {
    DSPL_ASSERT(srcR.GetSize()>=1);
    DSPL_ASSERT(srcL.GetSize()>=1);
    const Int32 srcNofColsL = srcL.GetCols();
    const Int32 srcNofRowsR = srcR.GetRows();
    DSPL_ASSERT(srcNofColsL == srcNofRowsR);
    if (SameObject(&dst, &srcL) || SameObject(&dst, &srcR)) {
        // The destination is resized and written while the sources are read.
        M product;
        MatrixProduct<M, Acc>(product, srcL, srcR);
        dst = product;
        return;
    }
    const Int32 rows = srcL.GetRows();
    const Int32 cols = srcR.GetCols();
    dst.Resize(rows, cols);
    for (Int32 i = 0; i < rows; ++i) {
        for (Int32 j = 0; j < cols; ++j) {
            Real64 sum = 0.0;
            for (Int32 k = 0; k < srcNofColsL; ++k) sum += static_cast<Acc>(srcL[i][k] * srcR[k][j]);
            dst[i][j] = static_cast<std::remove_reference_t<decltype(dst[i][j])>>(sum);
        }
    }
}

template <typename M>
void Transpose(M& dst, const M& src) {
    DSPL_ASSERT(src.GetSize()>=1);
    if (SameObject(&dst, &src)) {
        M transposed;
        Transpose(transposed, src);
        dst = transposed;
        return;
    }
    const Int32 rows = src.GetRows();
    const Int32 cols = src.GetCols();
    dst.Resize(cols, rows);
    for (Int32 i = 0; i < rows; ++i) {
        for (Int32 j = 0; j < cols; ++j) dst[j][i] = src[i][j];
    }
}

template <typename M, typename T>
void Identity(M& dst, Int32 size) {
    DSPL_ASSERT(size>0);
    dst.Resize(size, size);
    dst.SetZero();
    for (Int32 i = 0; i < size; ++i) dst[i][i] = static_cast<T>(1);
}

template <typename V, typename M, typename Kernel>
void MatrixTimesVector(V& dst, const M& mSrc, const V& vSrc, Kernel dot) {
    DSPL_ASSERT(mSrc.GetCols()==vSrc.GetSize());
    if (SameObject(&dst, &vSrc)) {
        const V copy(vSrc);
        MatrixTimesVector(dst, mSrc, copy, dot);
        return;
    }
    const Int32 rows = mSrc.GetRows();
    const Int32 cols = mSrc.GetCols();
    const auto* first = mSrc.GetPtr(0);  // an empty matrix stops here
    dst.Resize(rows);
    for (Int32 i = 0; i < rows; ++i) {
        dot(first + static_cast<std::ptrdiff_t>(i) * cols, vSrc.GetPtr(0), cols, &dst[i]);
    }
}

}  // namespace

Real64 d_CalcDeterminant(const Real64* const* rows, Int32 n) {
    DSPL_ASSERT(n>=0);
    if (n == 0) return 1.0;
    DSPL_ASSERT(rows!=NULL);
    if (n == 1) return rows[0][0];
    std::vector<Real64> scratch(ScratchValues(n));
    std::vector<const Real64*> rowScratch(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    return Determinant(rows, n, scratch.data(), rowScratch.data());
}

void MathUtils::Mul(VecReal32& dst, const MatReal32& mSrc, const VecReal32& vSrc) {
    MatrixTimesVector(dst, mSrc, vSrc, TL::DotProd_32f);
}
void MathUtils::Mul(VecReal64& dst, const MatReal64& mSrc, const VecReal64& vSrc) {
    MatrixTimesVector(dst, mSrc, vSrc, TL::DotProd_64f);
}

// Both forms sum in double; the single form forms each product in single precision first.
void MathUtils::Mul(MatReal32& dst, const MatReal32& srcL, const MatReal32& srcR) {
    MatrixProduct<MatReal32, Real32>(dst, srcL, srcR);
}
void MathUtils::Mul(MatReal64& dst, const MatReal64& srcL, const MatReal64& srcR) {
    MatrixProduct<MatReal64, Real64>(dst, srcL, srcR);
}

void MathUtils::Trns(MatReal32& dst, const MatReal32& src) { Transpose(dst, src); }
void MathUtils::Trns(MatReal64& dst, const MatReal64& src) { Transpose(dst, src); }

void MathUtils::Eye(MatReal32& dst, Int32 size) { Identity<MatReal32, Real32>(dst, size); }
void MathUtils::Eye(MatReal64& dst, Int32 size) { Identity<MatReal64, Real64>(dst, size); }

void MathUtils::Inv(MatReal64& dst, const MatReal64& src) {
    DSPL_ASSERT(src.GetCols()==src.GetRows() && src.GetSize()>=1);
    if (SameObject(&dst, &src)) {
        MatReal64 inverse;
        Inv(inverse, src);
        dst = inverse;
        return;
    }
    const Int32 n = src.GetRows();
    dst.Resize(n, n);

    std::vector<const Real64*> srcRows(static_cast<std::size_t>(n));
    for (Int32 i = 0; i < n; ++i) srcRows[static_cast<std::size_t>(i)] = src[i];
    // Not tested for 0: a singular source gives infinite or NaN elements, as documented.
    const Real64 det = d_CalcDeterminant(srcRows.data(), n);
    const Real64 r = 1.0 / det;

    const Int32 m = n - 1;
    std::vector<Real64> minor(static_cast<std::size_t>(m) * static_cast<std::size_t>(m));
    std::vector<const Real64*> minorRows(static_cast<std::size_t>(m));
    for (Int32 k = 0; k < m; ++k) minorRows[static_cast<std::size_t>(k)] = minor.data() + static_cast<std::ptrdiff_t>(k) * m;
    // One scratch area for every determinant of order m.
    std::vector<Real64> scratch(ScratchValues(m));
    std::vector<const Real64*> rowScratch(static_cast<std::size_t>(m) * static_cast<std::size_t>(m) + 1);

    for (Int32 i = 0; i < n; ++i) {
        for (Int32 j = 0; j < n; ++j) {
            FillMinor(src, n, i, j, minor.data());
            const Real64 d = m == 0 ? 1.0 : Determinant(minorRows.data(), m, scratch.data(), rowScratch.data());
            dst[j][i] = d * r;
            if ((i + j) % 2 != 0) dst[j][i] = -dst[j][i];
        }
    }
}

void MathUtils::Inv(MatReal32& dst, const MatReal32& src) {
    DSPL_ASSERT(src.GetCols()==src.GetRows() && src.GetSize()>=1);
    const Int32 n = src.GetRows();
    MatReal64 wide(n, n);
    for (Int32 i = 0; i < n; ++i) {
        for (Int32 j = 0; j < n; ++j) wide[i][j] = static_cast<Real64>(src[i][j]);
    }
    MatReal64 inverse;
    Inv(inverse, wide);
    dst.Resize(n, n);
    for (Int32 i = 0; i < n; ++i) {
        for (Int32 j = 0; j < n; ++j) dst[i][j] = static_cast<Real32>(inverse[i][j]);
    }
}

Real32 MathUtils::SumRow(const MatReal32& m, Int32 row) {
    if (m.GetCols() == 0) return 0.0f;
    const Real32* p = m[row];
    Real32 sum = 0.0f;
    for (Int32 j = 0; j < m.GetCols(); ++j) sum += p[j];
    return sum;
}

Real32 MathUtils::SumCol(const MatReal32& m, Int32 col) {
    if (m.GetRows() == 0) return 0.0f;
    // The row accessor does not check the column; an index outside the rows would read past them.
    DSPL_ASSERT(col>=0 && col<m.GetCols());
    Real32 sum = 0.0f;
    for (Int32 r = 0; r < m.GetRows(); ++r) sum += m[r][col];
    return sum;
}

}  // namespace DSPL
