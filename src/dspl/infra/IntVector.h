#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Integer vectors: the storage and view rules of BaseVector (Vector.h) with integer element
// operations. Arithmetic and sums saturate at the limits of the element type.

// Byte buffer.
class VecUInt8 : public BaseVector<UInt8> {
public:
    VecUInt8() = default;
    explicit VecUInt8(Int32 len);
    VecUInt8(const VecUInt8& other);
    ~VecUInt8() override = default;
    void Alloc(Int32 len) override;

    // Always reallocates exactly the source's size; the source must own storage.
    VecUInt8& operator=(const VecUInt8& rhs);

    void Set(UInt8 value, Int32 len);
    void Import(const UInt8* pSrc, Int32 len);
    void Export(UInt8* pDest, Int32 len) const;

    void Dump(Int32 count) const;

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

// 16-bit sample lines.
class DSPL_EXPORT VecInt16 : public BaseVector<Int16> {
public:
    VecInt16() = default;
    explicit VecInt16(Int32 len);
    VecInt16(const VecInt16& other);
    ~VecInt16() override = default;
    void Alloc(Int32 len) override;

    // Always reallocates exactly the source's size; the source must own storage.
    VecInt16& operator=(const VecInt16& rhs);

    void Set(Int16 value, Int32 len);

    void Max(Int16& value, Int32& index) const;
    void Min(Int16& value, Int32& index) const;
    Int16 Max() const;
    Int16 Min() const;
    Int16 Sum() const;

    void Add(const VecInt16& other);
    void Sub(const VecInt16& other);
    void Mul(const VecInt16& other);
    void Add(Int16 c);
    void Sub(Int16 c);
    void Mul(Int16 c);

    void Import(const Int16* pSrc, Int32 len);
    void Export(Int16* pDest, Int32 len) const;
    bool IsEqual(const VecInt16& other, Int32 tolerance) const;

    void Dump(Int32 count) const;
    void Dump(const char* path, bool announce) const;
    void Import(const char* path, bool skipFirst);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

// Index and count vector of the library.
class DSPL_EXPORT VecInt32 : public BaseVector<Int32> {
public:
    VecInt32() = default;
    explicit VecInt32(Int32 len);
    VecInt32(const VecInt32& other);
    ~VecInt32() override = default;
    void Alloc(Int32 len) override;

    // Whole-view copy by the resize rule (capacity reused).
    VecInt32& operator=(const VecInt32& rhs);
    // Truncation toward zero, saturated to the Int32 range.
    VecInt32& operator=(const VecReal32& rhs);
    VecInt32& operator=(const VecReal64& rhs);

    void Set(Int32 value, Int32 len);
    // Element i = offset + slope i in wrapping 32-bit arithmetic.
    void Ramp(Int32 len, Int32 offset, Int32 slope);

    void Max(Int32& value, Int32& index) const;
    void Min(Int32& value, Int32& index) const;
    Int32 Max() const;
    Int32 Min() const;
    Int32 Sum() const;

    void Add(const VecInt32& other);
    void Sub(const VecInt32& other);
    void Mul(const VecInt32& other);
    void Add(Int32 c);
    void Sub(Int32 c);
    void Mul(Int32 c);

    void Import(const Int32* pSrc, Int32 len);
    void Import(const VecReal32& src);
    void Import(const VecReal64& src);
    void Export(Int32* pDest, Int32 len) const;
    bool IsEqual(const VecInt32& other, Int32 tolerance) const;

    void Dump(Int32 count) const;
    void Dump(const char* path, bool announce) const;
    void Import(const char* path, bool skipFirst);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

// Unsigned 32-bit words: storage, fill, copy, comparison and text formats.
class DSPL_EXPORT VecUInt32 : public BaseVector<UInt32> {
public:
    VecUInt32() = default;
    explicit VecUInt32(Int32 len);
    VecUInt32(const VecUInt32& other);
    ~VecUInt32() override = default;
    void Alloc(Int32 len) override;

    // Always reallocates exactly the source's size; the source must own storage.
    VecUInt32& operator=(const VecUInt32& rhs);

    void Set(UInt32 value, Int32 len);
    // Differences are taken in wrapping 32-bit arithmetic (0 and 0xFFFFFFFF are 1 apart).
    bool IsEqual(const VecUInt32& other, Int32 tolerance) const;

    void Dump(Int32 count) const;
    void Dump(const char* path, bool announce) const;
    void Import(const char* path, bool skipFirst);
};

}  // namespace DSPL
