/*
 * Holds bit matrices one byte per element and converts them to and from byte buffers, 16-bit
 * symbols and text files. Constructors and imports fix the shape first and then fill the storage;
 * integer sources go row by row through WriteSymbol, which the integer Export reverses. Fills,
 * copies and the two-operand logic treat the matrix as one contiguous block for the TargetLib
 * kernels, each behind a size test, because an empty shape has no buffer to pass.
 */
#include "dspl/infra/BitVector.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dspl/files/CheckedFile.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/math/MathUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

using TL = TargetLib;

namespace {

// Any byte other than 0, 1 or 255 aborts here, so both Dump forms need contents that pass
// Validate.
char BitChar(Bit x) {
    DSPL_ASSERT(BitVector::IsValidBit(x));
    return x == 0 ? '0' : (x == 1 ? '1' : 'x');
}

}  // namespace

BitVector::BitVector(Int32 rows, Int32 cols) {
    // A negative product stops at Alloc's "len>=0".
    InitShape(rows, cols);
    // MallocBit returns uninitialised memory, so the zeros have to be written.
    if (m_size > 0) TL::Set_8u(0, m_pBuf, m_size);
}

BitVector::BitVector(const BitVector& other) : BaseMatrix<unsigned char>() {
    InitShape(other.m_row, other.m_col);
    if (m_size > 0) TL::Copy_8u(other.m_pBuf, m_pBuf, m_size);
}

BitVector::BitVector(const VecInt16& src, Int32 codeWordLen) {
    InitShape(src.GetSize(), codeWordLen);
    // The size test keeps WriteSymbol away from rows without storage when codeWordLen is 0.
    for (Int32 r = 0; r < m_row && m_size > 0; ++r) WriteSymbol(r, src[r], codeWordLen);
}

BitVector& BitVector::operator=(const BitVector& other) {
    // Dealloc below would release the very buffer that is to be copied.
    if (this == &other) return *this;
    Dealloc();
    InitShape(other.m_row, other.m_col);
    if (m_size > 0) TL::Copy_8u(other.m_pBuf, m_pBuf, m_size);
    return *this;
}

void BitVector::Alloc(Int32 len) { AllocBlocks(len, DSPLMalloc::MallocBit); }

void BitVector::Reshape(Int32 rows, Int32 cols) {
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass for an
    // empty shape.
    if (static_cast<Int64>(rows) * cols == 0) {
        Dealloc();
        // The shape is kept without storage, so 0 x 8 and 0 x 2 still differ in the shape
        // assertions.
        m_row = rows;
        m_col = cols;
        return;
    }
    Resize(rows, cols);
}

// Value 6 in 3 columns: k = 0 puts 0 in column 2, k = 1 puts 1 in column 1, k = 2 puts 1 in column
// 0, giving 1 1 0.
void BitVector::WriteSymbol(Int32 row, Int16 value, Int32 codeWordLen) {
    const Int32 val = value;
    DSPL_ASSERT(val < MathUtils::Pow2Integer(codeWordLen));
    // A negative value gives its two's-complement low bits.
    const UInt32 bits = static_cast<UInt32>(val);
    Bit* p = (*this)[row];
    // Shifting a 32-bit value by 32 or more is undefined, so columns beyond the 32 low bits get 0.
    for (Int32 k = 0; k < codeWordLen; ++k) p[codeWordLen - 1 - k] = static_cast<Bit>(k < 32 ? (bits >> k) & 1u : 0u);
}

bool BitVector::Validate() const {
    for (Int32 i = 0; i < m_size; ++i) {
        if (!IsValidBit(m_pBuf[i])) return false;
    }
    return true;
}

void BitVector::And(const BitVector& other) {
    DSPL_ASSERT(m_row==other.m_row && m_col==other.m_col);
    if (m_size > 0) TL::And_8u_I(other.m_pBuf, m_pBuf, m_size);
}
void BitVector::Or(const BitVector& other) {
    DSPL_ASSERT(m_row==other.m_row && m_col==other.m_col);
    if (m_size > 0) TL::Or_8u_I(other.m_pBuf, m_pBuf, m_size);
}
// Meant for 0 and 1: an undetermined 255 combined with 1 gives 254, which Validate rejects.
void BitVector::Xor(const BitVector& other) {
    DSPL_ASSERT(m_row==other.m_row && m_col==other.m_col);
    if (m_size > 0) TL::Xor_8u_I(other.m_pBuf, m_pBuf, m_size);
}

namespace {

template <typename Kernel>
void Combine(BitVector& dst, const BitVector& src1, const BitVector& src2, Kernel kernel) {
    DSPL_ASSERT(src1.GetCols()==src2.GetCols() && src1.GetRows()==src2.GetRows());
    // dst may be one of the sources: the kernels work element by element.
    const Int32 rows = src1.GetRows();
    const Int32 cols = src1.GetCols();
    // Replacing dst while it is a source would destroy an operand before the kernel reads it. A
    // dst that is a source already has the common shape.
    if (&dst != &src1 && &dst != &src2) {
        dst = BitVector(rows, cols);
    }
    if (src1.GetSize() > 0) kernel(src1.GetPtr(0), src2.GetPtr(0), dst.GetPtr(0), src1.GetSize());
}

}  // namespace

void BitVector::And(BitVector& dst, const BitVector& src1, const BitVector& src2) { Combine(dst, src1, src2, TL::And_8u); }
void BitVector::Or(BitVector& dst, const BitVector& src1, const BitVector& src2) { Combine(dst, src1, src2, TL::Or_8u); }
void BitVector::Xor(BitVector& dst, const BitVector& src1, const BitVector& src2) { Combine(dst, src1, src2, TL::Xor_8u); }

void BitVector::Not() {
    for (Int32 i = 0; i < m_size; ++i) {
        // Tested value by value, since an Xor with 1 would turn 255 into 254.
        if (m_pBuf[i] == 0) m_pBuf[i] = 1;
        else if (m_pBuf[i] == 1) m_pBuf[i] = 0;
    }
}

void BitVector::Not(BitVector& dst, const BitVector& src) {
    if (&dst != &src) dst = src;
    dst.Not();
}

void BitVector::Set(Bit b) {
    DSPL_ASSERT(IsValidBit(b));
    if (m_size > 0) TL::Set_8u(b, m_pBuf, m_size);
}

// The bytes are not checked; Validate does that. pSrc must not point into this vector, whose
// storage Reshape may replace before the copy.
void BitVector::Import(Bit* pSrc, Int32 rows, Int32 cols) {
    DSPL_ASSERT(pSrc!=NULL);
    Reshape(rows, cols);
    if (m_size > 0) TL::Copy_8u(pSrc, m_pBuf, m_size);
}

void BitVector::Import(const VecInt16& src, Int32 srcCodeLen, Int32 srcCodeOffset, Int32 srcCodeWordLen) {
    DSPL_ASSERT(srcCodeLen >0 && srcCodeOffset>=0 && srcCodeLen+srcCodeOffset<=src.GetSize());
    Reshape(srcCodeLen, srcCodeWordLen);
    if (m_size <= 0) return;
    for (Int32 r = 0; r < srcCodeLen; ++r) WriteSymbol(r, src[srcCodeOffset + r], srcCodeWordLen);
}

void BitVector::Import(const VecInt16& src, Int32 srcCodeWordLen) {
    // An empty src stops at the srcCodeLen assertion of the other overload, whereas the
    // constructor takes one.
    Import(src, src.GetSize(), 0, srcCodeWordLen);
}

// Runs in three stages: collect the tokens, check count and values, then reshape and store.
// Nothing before the last stage touches the vector.
void BitVector::Import(const char* path, Int32 cols, bool hasIndex) {
    CheckedFile file = CheckedFile::ForReading(path);
    if (cols < 1) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);

    // Whitespace-separated decimal integers up to the first token that is not one; line breaks
    // carry no meaning.
    std::vector<long> values;
    std::string token;
    // Integers per text row, for example 5 for 4 columns with an index; 64 bits keep the added 1
    // from overflowing.
    const Int64 group = static_cast<Int64>(cols) + (hasIndex ? 1 : 0);
    bool more = true;
    while (more) {
        token.clear();
        int c = std::fgetc(file.get());
        while (c != EOF && std::isspace(c)) c = std::fgetc(file.get());
        while (c != EOF && !std::isspace(c)) {
            token.push_back(static_cast<char>(c));
            c = std::fgetc(file.get());
        }
        if (token.empty()) break;
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old ERANGE would end the list
        // early.
        errno = 0;
        const long v = std::strtol(token.c_str(), &end, 10);
        // The whole token must convert: 12a ends the list without an error, and so does the x that
        // Dump prints; an undetermined bit is read from -1.
        if (end == token.c_str() || *end != '\0' || errno == ERANGE) break;
        values.push_back(v);
        if (c == EOF) more = false;
    }
    // fgetc returns EOF for a read error too; without this test a broken read would pass for a
    // shorter file.
    if (std::ferror(file.get())) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);

    // The division drops an incomplete last row: 11 values in groups of 5 give 2 rows.
    const Int64 rows = static_cast<Int64>(values.size()) / group;
    if (rows == 0 || rows * cols > INT32_MAX) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    for (Int64 r = 0; r < rows; ++r) {
        // Starts at 1 with an index and at 0 without, so the index may hold any number.
        for (Int64 j = group - cols; j < group; ++j) {
            const long v = values[static_cast<std::size_t>(r * group + j)];
            if (v != 0 && v != 1 && v != -1) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
        }
    }
    file.Close();

    Reshape(static_cast<Int32>(rows), cols);
    for (Int64 r = 0; r < rows; ++r) {
        Bit* p = (*this)[static_cast<Int32>(r)];
        for (Int64 j = 0; j < cols; ++j) {
            // Masking turns -1 into 255, the undetermined bit.
            p[j] = static_cast<Bit>(values[static_cast<std::size_t>(r * group + (group - cols) + j)] & 0xFF);
        }
    }
}

// len counts rows, not bytes: on a 4 x 2 matrix, len = 3 copies 6 bytes, and pDest must have room
// for them.
void BitVector::Export(Bit* pDest, Int32 len) const {
    DSPL_ASSERT(pDest!=NULL && len <=m_row);
    const Int64 n = static_cast<Int64>(len) * m_col;
    if (n > 0) TL::Copy_8u(m_pBuf, pDest, static_cast<Int32>(n));
}

void BitVector::Export(VecInt16& dst, Int32 len) const {
    DSPL_ASSERT(m_size >0);
    DSPL_ASSERT(len>=0 && len <=m_row);
    dst.Resize(len);
    for (Int32 r = 0; r < len; ++r) {
        const Bit* p = (*this)[r];
        UInt16 v = 0;
        // A row 1 1 0 builds v as 1, 3, 6. A 255 counts as 1, and beyond 16 columns only the last
        // 16 remain.
        for (Int32 j = 0; j < m_col; ++j) v = static_cast<UInt16>((v << 1) | (p[j] & 1u));
        dst[r] = static_cast<Int16>(v);
    }
}

bool BitVector::IsEqual(const BitVector& other) const { return ElementsEqual(other); }

void BitVector::Dump(Int32 n) const {
    auto row = [this](Int32 r) {
        std::printf("\n");
        const Bit* p = (*this)[r];
        for (Int32 j = 0; j < m_col; ++j) std::printf("%c ", BitChar(p[j]));
    };
    if (m_size <= 0) return;
    // With 10 rows, n = 3 prints rows 0 to 2 and 7 to 9, while n = 5 prints all, so no row appears
    // twice.
    if (2 * static_cast<Int64>(n) < m_row) {
        for (Int32 r = 0; r < n; ++r) row(r);
        std::printf("\n.................");
        for (Int32 r = m_row - n; r < m_row; ++r) row(r);
    } else {
        for (Int32 r = 0; r < m_row; ++r) row(r);
    }
}

void BitVector::Dump(const char* path, bool withIndex, bool verbose) const {
    if (path == nullptr) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    // Written whole beside the target and renamed over it: a failed dump keeps the old file.
    FileSave save(path);
    if (!save) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    std::FILE* out = save.Stream();
    for (Int32 r = 0; r < m_row && m_size > 0; ++r) {
        // A file written with the index must be imported with hasIndex true, or the row numbers
        // are read as bits.
        if (withIndex && std::fprintf(out, "%3d ", r) < 0) DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
        const Bit* p = (*this)[r];
        for (Int32 j = 0; j < m_col; ++j) {
            if (std::fprintf(out, "%c ", BitChar(p[j])) < 0) DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
        }
        if (std::fputc('\n', out) == EOF) DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
    }
    // Stream output is buffered, so a write failure may show only here.
    if (save.Commit() != ReplaceFileResult::kOk) DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
    if (verbose) std::printf("\n====%s saved", path);
}

// ---- self test ------------------------------------------------------------------------------

bool BitVector::UnitTest(UnitTestRecorder& recorder) {
    const char* name = "BitVector";
    BitVector ref(4, 2);
    // These rows are the two-bit patterns of 1, 3, 2 and 0, the symbols used below, so every route
    // must reproduce ref.
    const Bit rows[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (Int32 r = 0; r < 4; ++r) {
        ref[r][0] = rows[r][0];
        ref[r][1] = rows[r][1];
    }

    recorder.AddTestRecord(name, "Validate", ref.Validate());

    BitVector copy(ref);
    recorder.AddTestRecord(name, "Copy bit", copy.IsEqual(ref));

    VecInt16 symbols(4);
    symbols[0] = 1;
    symbols[1] = 3;
    symbols[2] = 2;
    symbols[3] = 0;
    BitVector fromInt(symbols, 2);
    recorder.AddTestRecord(name, "Copy int", fromInt.IsEqual(ref));

    BitVector imported(0, 0);
    imported.Import(symbols, 2);
    recorder.AddTestRecord(name, "Import int", imported.IsEqual(ref));

    // A 1 x 2 source makes the assignment change the shape as well as the contents.
    BitVector a(1, 2);
    a[0][0] = 0;
    a[0][1] = 1;
    BitVector b(ref);
    b = a;
    recorder.AddTestRecord(name, "Assign", b.IsEqual(a));

    BitVector ones(4, 2);
    ones.Set(1);
    BitVector zeros(4, 2);
    zeros.Set(0);
    BitVector t1(ref);
    t1.And(zeros);
    recorder.AddTestRecord(name, "And/Set", t1.IsEqual(zeros));

    BitVector t2(ref);
    t2.Or(ones);
    recorder.AddTestRecord(name, "Or", t2.IsEqual(ones));

    BitVector t3(ref);
    BitVector t4(ref);
    t3.Xor(ones);
    t4.Not();
    recorder.AddTestRecord(name, "XOr/Not", t3.IsEqual(t4));

    Bit buffer[8] = {0};
    ref.Export(buffer, 4);
    BitVector fromBytes(0, 0);
    fromBytes.Import(buffer, 4, 2);
    recorder.AddTestRecord(name, "Import/Export Data", fromBytes.IsEqual(ref));

    // A relative path, so the test needs a writable working directory.
    const char* scratch = "BitVectTest.txt";
    ref.Dump(scratch, false, false);
    BitVector fromFile(0, 0);
    fromFile.Import(scratch, 2, false);
    recorder.AddTestRecord(name, "Import/Export File", fromFile.IsEqual(ref));
    unlink(scratch);
    // Returned whatever the outcome; failures show only in the recorder.
    return true;
}

}  // namespace DSPL
