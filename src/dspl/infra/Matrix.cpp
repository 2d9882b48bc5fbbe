// Real matrices: MatReal32 and MatReal64, and their self tests.

#include "dspl/infra/Matrix.h"

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/Vector.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

using TL = TargetLib;

// ---- MatReal32 ------------------------------------------------------------------------------

MatReal32::MatReal32(Int32 rows, Int32 cols) { InitShape(rows, cols); }
// The base is default-constructed because its copy constructor is deleted. CopyConstruct runs in
// this class's own body, where the virtual Alloc already resolves to MatReal32; called from the
// base constructor it would reach the version that throws.
MatReal32::MatReal32(const MatReal32& other) : BaseMatrix<Real32>() { CopyConstruct(other, TL::Copy_32f); }
// Overwrites the block and row-table pointers without freeing them, so callers first run Dealloc
// or start from an empty matrix. The row count must be set beforehand, since it sizes the table;
// AllocStorage sets m_pBuf and the capacity afterwards.
void MatReal32::Alloc(Int32 len) { AllocBlocks(len, DSPLMalloc::MallocReal32); }

MatReal32& MatReal32::operator=(const MatReal32& rhs) {
    // The old blocks are freed before the new ones are requested, so a failed allocation loses the
    // previous elements.
    AssignFrom(rhs, TL::Copy_32f);
    return *this;
}

// Shape counts first: a 2 x 3 and a 3 x 2 matrix differ even when their six elements agree in flat
// order.
bool MatReal32::operator==(const MatReal32& other) const { return ElementsEqual(other); }
bool MatReal32::IsEqual(const MatReal32& other, Real32 tolerance) const { return ElementsWithin(other, tolerance); }

// The kernels take the operand first and the destination second. Shapes must match exactly; there
// is no broadcasting of a single row or column.
void MatReal32::Add(const MatReal32& other) { ApplyInPlace(other, TL::Add_32f_I); }
void MatReal32::Sub(const MatReal32& other) { ApplyInPlace(other, TL::Sub_32f_I); }
// Element by element, not the linear-algebra product, so two 2 x 3 matrices are valid operands.
// operator*= with a matrix lands here.
void MatReal32::DotMul(const MatReal32& other) { ApplyInPlace(other, TL::Mul_32f_I); }
void MatReal32::Div(const MatReal32& other) { ApplyInPlace(other, TL::Div_32f_I); }
void MatReal32::Add(Real32 c) { ApplyConstInPlace(c, TL::AddC_32f_I); }
void MatReal32::Sub(Real32 c) { ApplyConstInPlace(c, TL::SubC_32f_I); }
void MatReal32::Mul(Real32 c) { ApplyConstInPlace(c, TL::MulC_32f_I); }
void MatReal32::Div(Real32 c) { ApplyConstInPlace(c, TL::DivC_32f_I); }

// Resize may free the current block before the copy runs, so pSrc must not point into this matrix.
void MatReal32::Import(const Real32* pSrc, Int32 rows, Int32 cols) { ImportArray(pSrc, rows, cols, TL::Copy_32f); }
// In a 3 x 4 matrix, row 1 starts at flat element 4. The row's lower bound is checked by
// operator[], its upper bound by ImportRow.
void MatReal32::Import(Int32 row, const VecReal32& src) { ImportRow(row, src, TL::Copy_32f); }
// Never reshapes: the matrix must already have as many elements as the vector.
void MatReal32::Import(const VecReal32& src) { ImportVector(src, TL::Copy_32f); }
// A len below the matrix size copies just the leading elements in row-major order.
void MatReal32::Export(Real32* pDest, Int32 len) const { ExportArray(pDest, len, TL::Copy_32f); }

// ---- MatReal64 ------------------------------------------------------------------------------

MatReal64::MatReal64(Int32 rows, Int32 cols) { InitShape(rows, cols); }
MatReal64::MatReal64(const MatReal64& other) : BaseMatrix<Real64>() { CopyConstruct(other, TL::Copy_64f); }
void MatReal64::Alloc(Int32 len) { AllocBlocks(len, DSPLMalloc::MallocReal64); }

MatReal64& MatReal64::operator=(const MatReal64& rhs) {
    // Reallocates even for equal shapes, so row pointers obtained earlier are invalid afterwards.
    AssignFrom(rhs, TL::Copy_64f);
    return *this;
}

bool MatReal64::operator==(const MatReal64& other) const { return ElementsEqual(other); }
bool MatReal64::IsEqual(const MatReal64& other, Real64 tolerance) const { return ElementsWithin(other, tolerance); }

void MatReal64::Add(const MatReal64& other) { ApplyInPlace(other, TL::Add_64f_I); }
void MatReal64::Sub(const MatReal64& other) { ApplyInPlace(other, TL::Sub_64f_I); }
void MatReal64::DotMul(const MatReal64& other) { ApplyInPlace(other, TL::Mul_64f_I); }
void MatReal64::Div(const MatReal64& other) { ApplyInPlace(other, TL::Div_64f_I); }
void MatReal64::Add(Real64 c) { ApplyConstInPlace(c, TL::AddC_64f_I); }
void MatReal64::Sub(Real64 c) { ApplyConstInPlace(c, TL::SubC_64f_I); }
void MatReal64::Mul(Real64 c) { ApplyConstInPlace(c, TL::MulC_64f_I); }
void MatReal64::Div(Real64 c) { ApplyConstInPlace(c, TL::DivC_64f_I); }

// Unlike the two vector imports below, this one sets the shape itself.
void MatReal64::Import(const Real64* pSrc, Int32 rows, Int32 cols) { ImportArray(pSrc, rows, cols, TL::Copy_64f); }
void MatReal64::Import(Int32 row, const VecReal64& src) { ImportRow(row, src, TL::Copy_64f); }
void MatReal64::Import(const VecReal64& src) { ImportVector(src, TL::Copy_64f); }
void MatReal64::Export(Real64* pDest, Int32 len) const { ExportArray(pDest, len, TL::Copy_64f); }

// ---- Self tests -----------------------------------------------------------------------------

namespace {

// Values arrive as double so that one table serves both element types.
template <typename M>
M MakeMatrix(Int32 rows, Int32 cols, const double* values) {
    M m(rows, cols);
    for (Int32 r = 0; r < rows; ++r) {
        // Adding 0 turns the element reference into a plain value, so decltype yields Real32 or
        // Real64; without it the cast would target a reference. For r = 1, c = 2 and three columns
        // the source index is 5.
        for (Int32 c = 0; c < cols; ++c) m[r][c] = static_cast<decltype(m[0][0] + 0)>(values[r * cols + c]);
    }
    return m;
}

// The cases both matrix tests share; `mulDivName` differs between them.
template <typename M, typename T>
void RunMatrixCases(UnitTestRecorder& recorder, const char* group, const char* mulDivName, T tol) {
    const double aValues[6] = {0, 1, 2, 3, 4, 5};
    const double cValues[2] = {0, 1};
    // Holds no zero, because the Mul/Div case divides by every one of these values.
    const double eValues[6] = {1, 2, 3, 7, 8, 9};
    const M a = MakeMatrix<M>(2, 3, aValues);
    const M c = MakeMatrix<M>(1, 2, cValues);
    const M e = MakeMatrix<M>(2, 3, eValues);
    // The constant is the single-precision 0.15 in both tests.
    const T k = static_cast<T>(0.15f);

    {
        M copy(a);
        recorder.AddTestRecord(group, "Copy", copy.IsEqual(a, tol));
    }
    {
        M x(a);
        // The shape goes from 2 x 3 to 1 x 2, so IsEqual also verifies that the assignment took
        // over the row and column counts.
        x = c;
        recorder.AddTestRecord(group, "Assign", x.IsEqual(c, tol));
    }
    {
        M x(a);
        x += e;
        x -= e;
        recorder.AddTestRecord(group, "Add/Sub", x.IsEqual(a, tol));
    }
    {
        M x(a);
        x *= e;
        x /= e;
        recorder.AddTestRecord(group, mulDivName, x.IsEqual(a, tol));
    }
    {
        M x(a);
        x += k;
        // Adding and removing 0.15 can leave a rounding error, hence the comparison within tol
        // instead of operator==.
        x -= k;
        recorder.AddTestRecord(group, "Mul/Div const", x.IsEqual(a, tol));
    }
    {
        M x(a);
        x *= k;
        x /= k;
        recorder.AddTestRecord(group, "Mul/Div const", x.IsEqual(a, tol));
    }
    {
        T buffer[6] = {};
        a.Export(buffer, 6);
        // Has no storage yet, so Import must allocate the block and the row table on its way to 2
        // x 3.
        M x;
        x.Import(buffer, 2, 3);
        recorder.AddTestRecord(group, "Export/Import const", x.IsEqual(a, tol));
    }
}

}  // namespace

bool MatReal32::UnitTest(UnitTestRecorder& recorder) {
    RunMatrixCases<MatReal32, Real32>(recorder, "MatReal32", "DotMul/Div", SingleTolerance);
    return true;
}

bool MatReal64::UnitTest(UnitTestRecorder& recorder) {
    // The tolerance leaves room for double rounding on values up to 5, far tighter than single
    // precision could meet.
    RunMatrixCases<MatReal64, Real64>(recorder, "MatReal64", "Mul/Div", 3e-14);

    VecReal64 p(4);
    for (Int32 i = 0; i < 4; ++i) p[i] = i;
    VecReal64 q(p);
    // Reverses 0, 1, 2, 3 to 3, 2, 1, 0, so row 1 can be told from its neighbours by its first
    // element.
    VecUtils::Flip(q);
    MatReal64 m(3, 4);
    m.Import(0, p);
    m.Import(1, q);
    m.Import(2, p);
    // Reads 3 only if the flipped vector went to row 1; p in its place would give 0.
    recorder.AddTestRecord("MatReal64", "Import-VecReal64", m[1][0] == 3);
    return true;
}

bool MatReal32::SimpleLeakTest(UnitTestRecorder& recorder) {
    (void)recorder;
    // Allocates 10000 elements plus a table of 100 row pointers; the destructor frees both on
    // return.
    MatReal32 m(100, 100);
    return true;
}

}  // namespace DSPL
