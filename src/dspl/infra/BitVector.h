#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class UnitTestRecorder;
class VecInt16;

// A block of bits as a rows x cols matrix with one byte per bit, typically one code word or
// symbol per row. Valid bit values are 0, 1 and 255 (undetermined, printed as x). The logic
// operations work bytewise on the stored values, so they are the logical ones on 0 and 1.
// Symbols are written most significant bit first: column cols - 1 - k holds bit k.
//
// Every reshaping operation (imports, the two-operand logic, assignment) writes every element;
// storage is reused when large enough. A shape whose product is 0 holds no storage.
//
// Not synchronised: one thread at a time.
class DSPL_EXPORT BitVector : public BaseMatrix<unsigned char> {
public:
    BitVector(Int32 rows, Int32 cols);
    BitVector(const BitVector& other);
    // One row per element of src, codeWordLen columns; each value below 2^codeWordLen.
    BitVector(const VecInt16& src, Int32 codeWordLen);
    ~BitVector() override = default;
    BitVector& operator=(const BitVector& other);
    void Alloc(Int32 len) override;

    static bool IsValidBit(Bit b) { return b == 0 || b == 1 || b == 255; }
    // Every element is a valid bit.
    bool Validate() const;

    // In place: this = this op other; the shapes must be equal.
    void And(const BitVector& other);
    void Or(const BitVector& other);
    void Xor(const BitVector& other);
    // dst = src1 op src2, dst reshaped to the sources' common shape.
    static void And(BitVector& dst, const BitVector& src1, const BitVector& src2);
    static void Or(BitVector& dst, const BitVector& src1, const BitVector& src2);
    static void Xor(BitVector& dst, const BitVector& src1, const BitVector& src2);
    // 0 and 1 exchanged; other values (255) kept.
    void Not();
    static void Not(BitVector& dst, const BitVector& src);
    void Set(Bit b);

    // rows x cols bytes, row by row, copied unchanged.
    void Import(Bit* pSrc, Int32 rows, Int32 cols);
    // srcCodeLen rows of srcCodeWordLen bits from src[srcCodeOffset ...].
    void Import(const VecInt16& src, Int32 srcCodeLen, Int32 srcCodeOffset, Int32 srcCodeWordLen);
    void Import(const VecInt16& src, Int32 srcCodeWordLen);
    // Text file of whitespace-separated integers, cols bits per row, each row optionally led by
    // an index that is skipped. A trailing incomplete row is ignored. Throws 13001 when the file
    // cannot be opened, 13002 when it holds no complete row or a value other than 0, 1 or -1
    // (-1 is stored as 255), and 10002 for cols below 1; the vector is unchanged then.
    void Import(const char* path, Int32 cols, bool hasIndex);

    // The first len rows (len x cols bytes).
    void Export(Bit* pDest, Int32 len) const;
    // dst[r] = row r read most significant bit first, formed in 16 bits.
    void Export(VecInt16& dst, Int32 len) const;

    // Same shape and every byte equal; two empty vectors of one shape are equal.
    bool IsEqual(const BitVector& other) const;

    // Console listing: all rows, or the first and last n around a dotted line when 2n < rows.
    void Dump(Int32 n) const;
    // One line per row ("%3d " index when withIndex, then "%c " per bit); 13001 when the file
    // cannot be opened, 13003 when it cannot be written.
    void Dump(const char* path, bool withIndex, bool verbose) const;

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    // Internal helpers stay out of the exported interface.
    // Resize that also accepts an empty shape (no storage then).
    __attribute__((visibility("hidden"))) void Reshape(Int32 rows, Int32 cols);
    __attribute__((visibility("hidden"))) void WriteSymbol(Int32 row, Int16 value, Int32 codeWordLen);
};

}  // namespace DSPL
