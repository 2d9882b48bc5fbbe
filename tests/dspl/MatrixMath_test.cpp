// Matrix members of MathUtils and d_CalcDeterminant.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "dspl/math/MathUtils.h"
#include "support/TempDir.h"

using namespace DSPL;

namespace {

// Import gets only a bare pointer and the shape, so the list must hold rows * cols values in
// row-major order; a shorter one would be read past its end.
MatReal64 Make(Int32 rows, Int32 cols, std::vector<Real64> values) {
    MatReal64 m;
    m.Import(values.data(), rows, cols);
    return m;
}

MatReal32 Make32(Int32 rows, Int32 cols, std::vector<Real32> values) {
    MatReal32 m;
    m.Import(values.data(), rows, cols);
    return m;
}

// d_CalcDeterminant takes a table of row pointers and one dimension, so m must be square. The
// pointers lead into m's own storage and serve only for this call.
Real64 Determinant(const MatReal64& m) {
    std::vector<const Real64*> rows;
    for (Int32 i = 0; i < m.GetRows(); ++i) rows.push_back(m[i]);
    return d_CalcDeterminant(rows.data(), m.GetRows());
}

// max |a - b| over the elements; shapes must agree.
Real64 MaxDiff(const MatReal64& a, const MatReal64& b) {
    // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and do not
    // compile in a function that returns one. After a mismatch the loops still run over a's shape.
    EXPECT_EQ(a.GetRows(), b.GetRows());
    EXPECT_EQ(a.GetCols(), b.GetCols());
    Real64 worst = 0.0;
    for (Int32 i = 0; i < a.GetRows(); ++i) {
        for (Int32 j = 0; j < a.GetCols(); ++j) worst = std::max(worst, std::fabs(a[i][j] - b[i][j]));
    }
    return worst;
}

MatReal64 Identity(Int32 n) {
    MatReal64 eye;
    MathUtils::Eye(eye, n);
    return eye;
}

// Diagonally dominant, so well conditioned; deterministic.
MatReal64 WellConditioned(Int32 n) {
    MatReal64 m(n, n);
    for (Int32 i = 0; i < n; ++i) {
        // The n - 1 other elements of a row are sines, at most 1 in magnitude each, so the
        // diagonal outweighs their sum. For n = 3 the diagonal is 4, 5, 6 against at most 2.
        for (Int32 j = 0; j < n; ++j) m[i][j] = i == j ? n + 1.0 + i : std::sin(1.0 + i * 7 + j * 3);
    }
    return m;
}

}  // namespace

TEST(MatrixDeterminant, KnownValues) {
    // By hand: 1 * 4 - 2 * 3 = -2.
    EXPECT_EQ(Determinant(Make(2, 2, {1, 2, 3, 4})), -2.0);
    EXPECT_EQ(Determinant(Identity(3)), 1.0);
    EXPECT_EQ(Determinant(Make(1, 1, {-7.5})), -7.5);
    // With size 0 there is no row to read, so a null table is allowed, and the result is the empty
    // product, 1.
    EXPECT_EQ(d_CalcDeterminant(nullptr, 0), 1.0);  // the empty matrix
    // Triangular: the product of the diagonal.
    EXPECT_EQ(Determinant(Make(3, 3, {2, 9, -4, 0, 3, 8, 0, 0, -5})), -30.0);
    // Vandermonde: product over i < j of (x_j - x_i).
    const Real64 x[] = {1, 2, 4, 7, 11};
    MatReal64 v(5, 5);
    Real64 expected = 1.0;
    for (Int32 i = 0; i < 5; ++i) {
        for (Int32 j = 0; j < 5; ++j) v[i][j] = std::pow(x[i], j);
        // Starting j at i + 1 takes each pair once, as later minus earlier, which fixes the sign.
        // Here the product is (1*3*6*10) * (2*5*9) * (3*7) * 4 = 1360800.
        for (Int32 j = i + 1; j < 5; ++j) expected *= x[j] - x[i];
    }
    // The tolerance is relative: 1e-9 of 1360800 allows an error of about 0.0014, as the powers
    // reach 11^4 = 14641 and elimination or expansion may round.
    EXPECT_NEAR(Determinant(v), expected, 1e-9 * std::fabs(expected));
    // Swapping two rows flips the sign.
    EXPECT_EQ(Determinant(Make(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 1})), -1.0);
}

TEST(MatrixInverse, SmallCasesByHand) {
    MatReal64 inv;
    // The same destination goes on to take 2x2 results below, so it has to adopt the shape of each
    // source.
    MathUtils::Inv(inv, Make(1, 1, {4}));
    EXPECT_EQ(inv[0][0], 0.25);

    // The determinant is 2 * 2 - 1 * 1 = 3 and the cofactors are 2 and -1, hence the thirds. They
    // have no exact binary form, so the check allows 1e-15 instead of asking for equality.
    MathUtils::Inv(inv, Make(2, 2, {2, 1, 1, 2}));
    EXPECT_LT(MaxDiff(inv, Make(2, 2, {2.0 / 3, -1.0 / 3, -1.0 / 3, 2.0 / 3})), 1e-15);

    // A non-symmetric case shows the transpose of the cofactors: inv([[1,2],[3,4]]) = [[-2,1],[1.5,-0.5]].
    MathUtils::Inv(inv, Make(2, 2, {1, 2, 3, 4}));
    EXPECT_LT(MaxDiff(inv, Make(2, 2, {-2, 1, 1.5, -0.5})), 1e-15);
}

TEST(MatrixInverse, ProductWithTheSourceIsTheIdentity) {
    // The trace adds n to a failure message, since all sizes share the same checks.
    for (Int32 n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        const MatReal64 a = WellConditioned(n);
        MatReal64 inv, left, right;
        MathUtils::Inv(inv, a);
        // Both orders are multiplied out, so the result is checked as a right and as a left
        // inverse.
        MathUtils::Mul(left, a, inv);
        MathUtils::Mul(right, inv, a);
        EXPECT_LT(MaxDiff(left, Identity(n)), 1e-14);
        EXPECT_LT(MaxDiff(right, Identity(n)), 1e-14);
    }
}

TEST(MatrixInverse, SinglePrecisionTwiceReturnsTheSource) {
    const MatReal32 a = Make32(4, 4, {1.80f, 2.88f, 2.05f, -0.89f, 5.25f, -2.95f, -0.95f, -3.80f, 1.58f, -2.69f, -2.90f,
                                      -1.04f, -1.11f, -0.66f, -0.59f, 0.80f});
    MatReal32 inv, back;
    MathUtils::Inv(inv, a);
    MathUtils::Inv(back, inv);
    // Two single-precision inversions each add rounding error, so the way back is compared with a
    // tolerance, not for equality.
    EXPECT_TRUE(back.IsEqual(a, 9e-6f));
    MatReal32 self(a);
    // The zero tolerance below demands the same elements as the call with a separate destination;
    // overwriting the source before it is fully used would change them.
    MathUtils::Inv(self, self);  // the same object as destination and source
    EXPECT_TRUE(self.IsEqual(inv, 0.0f));
}

TEST(MatrixInverse, SingularSourceGivesNonFiniteElementsWithoutFailure) {
    MatReal64 inv;
    // Rows 0 and 1 are equal, so the determinant is zero. The test asks only that some element is
    // infinite or NaN, not which one, and that the call returns normally.
    MathUtils::Inv(inv, Make(3, 3, {1, 2, 3, 1, 2, 3, 4, 5, 6}));
    bool allFinite = true;
    for (Int32 i = 0; i < 3; ++i) {
        for (Int32 j = 0; j < 3; ++j) allFinite = allFinite && std::isfinite(inv[i][j]);
    }
    EXPECT_FALSE(allFinite);
}

TEST(MatrixInverse, NonSquareOrEmptySourceIsAPreconditionViolation) {
    // The statement runs in a child process, so the abort does not end the test run. The expected
    // text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH({ MatReal64 d; MathUtils::Inv(d, Make(2, 3, {1, 2, 3, 4, 5, 6})); },
                 "src.GetCols\\(\\)==src.GetRows\\(\\) && src.GetSize\\(\\)>=1");
    // Both matrices are empty, so 0 columns equal 0 rows and the square test passes; the size
    // condition is the one that must stop the call.
    EXPECT_DEATH({ MatReal32 d; MatReal32 e; MathUtils::Inv(d, e); }, "src.GetSize\\(\\)>=1");
}

TEST(MatrixProduct, ShapesAndValues) {
    MatReal64 p;
    // The inner product: 1 * 4 + 2 * 5 + 3 * 6 = 32.
    MathUtils::Mul(p, Make(1, 3, {1, 2, 3}), Make(3, 1, {4, 5, 6}));
    ASSERT_EQ(p.GetRows(), 1);
    ASSERT_EQ(p.GetCols(), 1);
    EXPECT_EQ(p[0][0], 32.0);

    // Here p grows from 1x1 to 3x2. Element [i][j] is left[i] * right[j], for example [2][0] = 3 *
    // 10 = 30.
    MathUtils::Mul(p, Make(3, 1, {1, 2, 3}), Make(1, 2, {10, -1}));  // outer product
    EXPECT_EQ(MaxDiff(p, Make(3, 2, {10, -1, 20, -2, 30, -3})), 0.0);

    // (A B)^T = B^T A^T.
    const MatReal64 a = Make(2, 3, {1, -2, 0.5, 4, 3, -1});
    const MatReal64 b = Make(3, 4, {2, 0, 1, -1, 1, 1, 0, 3, -2, 5, 1, 1});
    MatReal64 ab, abT, aT, bT, bTaT;
    MathUtils::Mul(ab, a, b);
    MathUtils::Trns(abT, ab);
    MathUtils::Trns(aT, a);
    MathUtils::Trns(bT, b);
    MathUtils::Mul(bTaT, bT, aT);
    // Both sides are 4x2. All elements are small multiples of 0.5, so the products and sums are
    // exact and a difference of 0 can be demanded.
    EXPECT_EQ(MaxDiff(abT, bTaT), 0.0);

    // The destination may be a source: A A.
    MatReal64 sq = Make(2, 2, {1, 2, 3, 4});
    // Writing straight into the source would go wrong at the second element: with [0][0] already
    // 7, it would become 7 * 2 + 2 * 4 = 22 instead of 1 * 2 + 2 * 4 = 10.
    MathUtils::Mul(sq, sq, sq);
    EXPECT_EQ(MaxDiff(sq, Make(2, 2, {7, 10, 15, 22})), 0.0);

    EXPECT_DEATH({ MatReal64 d; MathUtils::Mul(d, Make(2, 3, {1, 2, 3, 4, 5, 6}), Make(2, 3, {1, 2, 3, 4, 5, 6})); },
                 "srcNofColsL == srcNofRowsR");
    EXPECT_DEATH({ MatReal64 d; MatReal64 e; MathUtils::Mul(d, e, Make(1, 1, {1})); }, "srcL.GetSize\\(\\)>=1");
}

TEST(MatrixProduct, SinglePrecisionSumsInDouble) {
    // 1e8 + 1 - 1e8 loses the 1 in a single-precision running sum, not in a double one.
    const MatReal32 l = Make32(1, 3, {1e8f, 1.0f, -1e8f});
    // Multiplying by ones makes the product the plain running sum of l's elements, in order. Near
    // 1e8 neighbouring single-precision values lie 8 apart.
    const MatReal32 r = Make32(3, 1, {1.0f, 1.0f, 1.0f});
    MatReal32 p;
    MathUtils::Mul(p, l, r);
    EXPECT_EQ(p[0][0], 1.0f);
}

TEST(MatrixProduct, MatrixTimesVector) {
    const MatReal64 m = Make(3, 2, {1, 2, 3, 4, 5, 6});
    VecReal64 out;
    VecReal64 v(2);
    // With (1, -1) each result is column 0 minus column 1: 1 - 2, 3 - 4 and 5 - 6.
    v[0] = 1;
    v[1] = -1;
    MathUtils::Mul(out, m, v);
    ASSERT_EQ(out.GetSize(), 3);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[1], -1.0);
    EXPECT_EQ(out[2], -1.0);

    // Square matrix applied to its own destination vector.
    MatReal32 rot = Make32(2, 2, {0, -1, 1, 0});
    VecReal32 x(2);
    x[0] = 3;
    x[1] = 4;
    // The quarter turn maps (3, 4) to (-4, 3). Storing x[0] = -4 before the second row is summed
    // would make x[1] -4 as well.
    MathUtils::Mul(x, rot, x);
    EXPECT_EQ(x[0], -4.0f);
    EXPECT_EQ(x[1], 3.0f);

    EXPECT_DEATH({ VecReal64 d; VecReal64 w(3); MathUtils::Mul(d, m, w); }, "mSrc.GetCols\\(\\)==vSrc.GetSize\\(\\)");
}

TEST(MatrixShapes, TransposeIdentityAndSums) {
    const MatReal64 a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    MatReal64 t;
    MathUtils::Trns(t, a);
    ASSERT_EQ(t.GetRows(), 3);
    ASSERT_EQ(t.GetCols(), 2);
    for (Int32 i = 0; i < 2; ++i) {
        for (Int32 j = 0; j < 3; ++j) EXPECT_EQ(t[j][i], a[i][j]);
    }
    MatReal64 self = a;
    // In place, the shape changes from 2x3 to 3x2 and the flat order from 1 2 3 4 5 6 to 1 4 2 5 3
    // 6, so swapping pairs across the diagonal would not do.
    MathUtils::Trns(self, self);
    EXPECT_EQ(MaxDiff(self, t), 0.0);

    MatReal32 eye(5, 5);
    eye.Add(7.0f);  // stale contents must be cleared
    // The destination shrinks from 5x5 to 3x3, and the elements off the diagonal must be written
    // too, not just the ones.
    MathUtils::Eye(eye, 3);
    for (Int32 i = 0; i < 3; ++i) {
        for (Int32 j = 0; j < 3; ++j) EXPECT_EQ(eye[i][j], i == j ? 1.0f : 0.0f);
    }
    MathUtils::Eye(eye, 1);
    EXPECT_EQ(eye[0][0], 1.0f);
    EXPECT_DEATH(MathUtils::Eye(eye, 0), "Assertion `size>0' failed");

    const MatReal32 m = Make32(2, 3, {1, 2, 3, 4, 5, 6});
    // Row 1 is 4 + 5 + 6 = 15 and column 2 is 3 + 6 = 9; both indices count from 0.
    EXPECT_EQ(MathUtils::SumRow(m, 1), 15.0f);
    EXPECT_EQ(MathUtils::SumCol(m, 2), 9.0f);
    // Row 1 of a 3x0 matrix is a valid index with nothing to add, so the sum is 0. Only an index
    // outside the shape, as in the death checks below, is an error.
    EXPECT_EQ(MathUtils::SumRow(MatReal32(3, 0), 1), 0.0f);
    EXPECT_EQ(MathUtils::SumCol(MatReal32(0, 3), 1), 0.0f);
    EXPECT_DEATH(MathUtils::SumRow(m, 2), "i>=0 && i<m_row");
    EXPECT_DEATH(MathUtils::SumCol(m, 3), "col>=0 && col<m.GetCols\\(\\)");
}

TEST(MatrixInverseTimingReport, WritesTheFixedReportLayout) {
    oxv_test::TempDir dir;
    const std::string path = (dir.path() / "inv.txt").string();
    MathUtils::MatrixInverseTimingTest(path.c_str());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string report = text.str();

    // A reverse search limited to position 0 can match only at the start, so the result 0 means
    // that the report begins with this text.
    EXPECT_EQ(report.rfind("INPUT:\n  2.000000   1.000000 \n  1.000000   2.000000 \nINVERSE:\n"
                           "  0.666667  -0.333333 \n -0.333333   0.666667 \nPRODUCT:\n",
                           0),
              0u)
        << report.substr(0, 200);
    for (int n = 2; n <= 6; ++n) {
        // Only the part up to the loop count is matched, because the measured time that follows
        // differs from run to run.
        const std::string timing = "TIMING:\nMatDim:" + std::to_string(n) + "x" + std::to_string(n) + "  Loops:10000  ";
        EXPECT_NE(report.find(timing), std::string::npos) << n;
    }
    // Every residual is tiny: two blanks and no marker.
    const std::regex residual("Sum\\(abs\\(PROD-EYE\\)\\): [0-9.]+e[-+][0-9]+  \n");
    // One residual line is expected for each size from 2 to 6, five in all. The pattern ends in
    // two blanks and a newline, so a line with a marker would not be counted.
    EXPECT_EQ(std::distance(std::sregex_iterator(report.begin(), report.end(), residual), std::sregex_iterator()), 5);
    EXPECT_EQ(report.find("UH-OH"), std::string::npos);

    // A file that cannot be created: nothing happens.
    const std::string bad = (dir.path() / "missing" / "inv.txt").string();
    // The parent directory does not exist, so the file cannot be opened; the call must return
    // without an exception and leave no file.
    MathUtils::MatrixInverseTimingTest(bad.c_str());
    EXPECT_FALSE(std::filesystem::exists(bad));
}
