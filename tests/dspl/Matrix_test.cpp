/*
 * Checks how the matrix class stores its elements, one flat row-major block with a table of row
 * pointers and a capacity that may exceed the size, and how resizing, arithmetic, comparison,
 * copying, import and export act on it. Make fills a matrix from a flat list and Flat reads it
 * back through the row pointers, so comparing the two also covers the row table. Errors take two
 * forms: division by zero and failed allocation throw DSPLException, while broken preconditions
 * stop at an assertion and are gathered in the last test.
 */
#include "dspl/infra/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/Vector.h"
#include "support/DeathCases.h"
#include "support/TempDir.h"

using namespace DSPL;

namespace {

MatReal64 Make(Int32 rows, Int32 cols, std::vector<Real64> values) {
    MatReal64 m;
    m.Import(values.data(), rows, cols);
    return m;
}

// Walks the current shape, not the capacity, so elements left over in the storage after a
// shrinking Resize do not show up.
std::vector<Real64> Flat(const MatReal64& m) {
    std::vector<Real64> out;
    for (Int32 r = 0; r < m.GetRows(); ++r) {
        for (Int32 c = 0; c < m.GetCols(); ++c) out.push_back(m[r][c]);
    }
    return out;
}

}  // namespace

TEST(Matrix, ShapeWithoutElementsOwnsNoStorage) {
    MatReal64 m(3, 0);
    EXPECT_EQ(m.GetRows(), 3);
    EXPECT_EQ(m.GetCols(), 0);
    EXPECT_EQ(m.GetSize(), 0);
    EXPECT_EQ(m.GetCapacity(), 0);
    EXPECT_TRUE(m == MatReal64(3, 0));
    // Both matrices hold no elements, yet they differ, because the shapes are compared as well.
    EXPECT_FALSE(m == MatReal64(0, 3));
}

TEST(Matrix, RowTableAddressesRowMajorElements) {
    MatReal32 m(2, 2);
    m.SetZero();
    for (Int32 i = 0; i < 4; ++i) EXPECT_EQ(*m.GetPtr(i), 0.0f);
    // Element [1][0] lies at flat index 1 * 2 + 0 = 2, which the two checks below reach through
    // GetPtr.
    m[1][0] = 5;
    EXPECT_EQ(*m.GetPtr(2), 5.0f);
    EXPECT_EQ(m[1], m.GetPtr(2));
}

// Resizing within the capacity and row count reinterprets the flat elements; a larger row
// count needs a longer row table and reallocates.
TEST(Matrix, ResizeReinterpretsOrReallocates) {
    MatReal64 m = Make(3, 2, {1, 2, 3, 4, 5, 6});
    // Kept to show that the next Resize reuses the block instead of moving it.
    const Real64* storage = m.GetPtr(0);
    m.Resize(2, 3);
    EXPECT_EQ(m.GetPtr(0), storage);
    EXPECT_EQ(Flat(m), (std::vector<Real64>{1, 2, 3, 4, 5, 6}));
    // With 3 columns [1][0] is flat index 3, value 4; with the former 2 columns it was index 2,
    // value 3. The row table must therefore be rebuilt even when the storage stays.
    EXPECT_EQ(m[1][0], 4);
    m.Resize(1, 2);
    EXPECT_EQ(m.GetCapacity(), 6);
    EXPECT_EQ(Flat(m), (std::vector<Real64>{1, 2}));
    m.Resize(3, 2);  // 3 rows > 1: new storage and row table
    EXPECT_EQ(m.GetRows(), 3);
    EXPECT_EQ(m.GetSize(), 6);
    for (Int32 r = 0; r < 3; ++r) {
        for (Int32 c = 0; c < 2; ++c) m[r][c] = r * 10 + c;  // every row is writable
    }
    EXPECT_EQ(Flat(m), (std::vector<Real64>{0, 1, 10, 11, 20, 21}));
}

TEST(Matrix, ElementWiseArithmeticAndDivisionByZero) {
    MatReal64 a = Make(1, 2, {1, 2});
    // The product is taken element by element, 1 * 3 and 2 * 4; it is not a matrix product, which
    // two 1x2 matrices do not have.
    a *= Make(1, 2, {3, 4});
    EXPECT_EQ(Flat(a), (std::vector<Real64>{3, 8}));
    // From {3, 8} the steps give {4, 9}, then {3, 8}, then {1.5, 4}.
    a += 1.0;
    a -= Make(1, 2, {1, 1});
    a /= 2.0;
    EXPECT_EQ(Flat(a), (std::vector<Real64>{1.5, 4}));

    MatReal64 b = Make(1, 2, {1, 0});
    try {
        b /= Make(1, 2, {0, 2});
        ADD_FAILURE() << "expected 12001";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::DivideByZeroError);
    }
    // The matrix division finishes before it throws: 1 / 0 is stored as infinity and 0 / 2 as 0,
    // so the caller finds b changed.
    EXPECT_EQ(Flat(b), (std::vector<Real64>{std::numeric_limits<Real64>::infinity(), 0}));

    MatReal32 c(1, 2);
    c[0][0] = 1;
    c[0][1] = 0;
    // Dividing by a zero scalar, in contrast, throws before any element is touched, and c keeps
    // its 1 and 0.
    EXPECT_THROW(c /= 0.0f, DSPLException);
    EXPECT_EQ(c[0][0], 1.0f);
    EXPECT_EQ(c[0][1], 0.0f);
}

TEST(Matrix, ComparisonNeedsEqualShapes) {
    const MatReal64 a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    const MatReal64 b = Make(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a.IsEqual(b, 1.0));
    // The last elements differ by exactly 0.5, so the tolerance is inclusive.
    EXPECT_TRUE(a.IsEqual(Make(2, 3, {1, 2, 3, 4, 5, 6.5}), 0.5));
    EXPECT_FALSE(a.IsEqual(Make(2, 3, {1, 2, 3, 4, 5, 6.5}), 0.25));
    EXPECT_FALSE(a.IsEqual(a, -1.0));  // a negative tolerance matches nothing
    MatReal64 n(a);
    n[0][0] = std::numeric_limits<Real64>::quiet_NaN();
    // A NaN is unequal to itself, so a matrix that holds one does not equal its own copy. The next
    // check shows that values count, not bits: 0.0 equals -0.0.
    EXPECT_FALSE(n == MatReal64(n));
    EXPECT_TRUE(Make(1, 1, {0.0}) == Make(1, 1, {-0.0}));
}

TEST(Matrix, CopiesAndAssignmentsAreDeepAndTakeTheSourceShape) {
    const MatReal64 src = Make(1, 2, {7, 8});
    MatReal64 dst = Make(2, 3, {1, 2, 3, 4, 5, 6});
    dst = src;
    EXPECT_EQ(dst.GetRows(), 1);
    EXPECT_EQ(dst.GetCols(), 2);
    EXPECT_EQ(dst.GetCapacity(), 2);  // always reallocated to the source's size
    dst[0][0] = 0;
    EXPECT_EQ(src[0][0], 7);
    // Self-assignment must keep the elements, although assignment otherwise replaces the
    // destination's storage.
    dst = dst;
    EXPECT_EQ(Flat(dst), (std::vector<Real64>{0, 8}));
    MatReal32 f(2, 2);
    f.SetZero();
    MatReal32 g(f);
    g[1][1] = 3;
    EXPECT_EQ(f[1][1], 0.0f);
}

TEST(Matrix, ImportsAndExport) {
    MatReal64 m = Make(2, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    VecReal64 v(3);
    v.Set(-1, 3);
    // The vector fills row 1 from column 0 and may be shorter than the row; the last two elements,
    // 8 and 9, stay.
    m.Import(1, v);
    EXPECT_EQ(Flat(m), (std::vector<Real64>{0, 1, 2, 3, 4, -1, -1, -1, 8, 9}));

    VecReal64 all;
    // Ten values from 100 in steps of 1, as many as the 2x5 matrix holds, so [1][4] at flat index
    // 9 becomes 109.
    all.Ramp(10, 100, 1);
    m.Import(all);
    EXPECT_EQ(m[1][4], 109);
    Real64 out[3] = {};
    m.Export(out, 3);
    EXPECT_EQ(out[2], 102);

    MatReal32 f;
    VecReal32 row(2);
    row[1] = 4;
    // The temporary vector lives until the end of the full statement, so its data is valid
    // throughout the import.
    f.Import(std::vector<Real32>{1, 2, 3, 4}.data(), 2, 2);
    f.Import(0, row);
    EXPECT_EQ(f[0][1], 4.0f);
    EXPECT_EQ(f[1][0], 3.0f);
}

TEST(Matrix, AllocationFailureThrowsWithoutDump) {
    oxv_test::TempDir dir;
    // Points the engineering directory at the temporary one, so that a dump file, if written
    // there, would be found by the check below. The setting outlives this scope and is cleared at
    // the end.
    EngineeringDir::Set(dir.path());
    try {
        MatReal64 m(16384, 16384);  // 2^28 elements: beyond the allocator's limit
        ADD_FAILURE() << "expected 11001";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::MemoryAllocationError);
    }
    MatReal64 m(2, 2);
    EXPECT_THROW(m.Resize(16384, 16384), DSPLException);
    EXPECT_EQ(m.GetSize(), 0);  // no elements, but the requested shape
    EXPECT_EQ(m.GetRows(), 16384);
    // After the failed Resize the matrix has a shape but no elements, so it needs a successful
    // Resize before SetZero.
    m.Resize(2, 2);  // usable again
    m.SetZero();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "DSPLMemoryAllocError.txt"));
    EngineeringDir::Set({});
}

using MatrixDeathTest = testing::Test;

TEST_F(MatrixDeathTest, PreconditionsStopAtTheirAssertions) {
    // Each case pairs a pattern for the assertion text with the call that must trigger it. The
    // last three separate the size checks: -2 * 3 = -6 is a negative length; -2 * -3 = 6 passes
    // that check and is caught by the sign of the dimensions; 65537 * 65537 = 4295098369 does not
    // fit in 32 bits and would wrap to 131073.
    const std::vector<oxv_test::DeathCase> cases = {
        {"m_pBuf!=__null && i>=0 && i<m_row", [] { MatReal64 m(3, 0); m[0]; }},
        {"m_pBuf!=__null && i>=0 && i<m_row", [] { MatReal64 m(2, 2); m[2]; }},
        {"m_size > 0", [] { MatReal64 m(2, 2); m.Resize(0, 5); }},
        {"idx>=0 && idx<m_size", [] { MatReal32 m(2, 2); m.GetPtr(4); }},
        {"m_pBuf!=__null", [] { MatReal32 m; m.SetZero(); }},
        {"rhs.m_pBuf !=__null", [] { MatReal64 a(1, 1); a = MatReal64(); }},
        {"m_row==other.m_row && m_col==other.m_col", [] { MatReal64 a(2, 3); a.Add(MatReal64(3, 2)); }},
        {"row<m_row", [] { MatReal64 a(2, 3); a.Import(2, VecReal64(1)); }},
        {"src.GetSize\\(\\)<=m_col", [] { MatReal64 a(2, 3); a.Import(0, VecReal64(4)); }},
        {"m_row\\*m_col==src.GetSize\\(\\)", [] { MatReal64 a(2, 3); a.Import(VecReal64(5)); }},
        {"pDest!=__null && len <=m_size", [] { MatReal64 a(1, 1); Real64 out[2]; a.Export(out, 2); }},
        {"len>=0", [] { MatReal64 a(-2, 3); }},
        {"rows>0 && cols>0", [] { MatReal64 a(-2, -3); }},
        {"size==static_cast<Int32>\\(size\\)", [] { MatReal64 a(65537, 65537); }},
    };
    oxv_test::ExpectEachDies(cases);
}
