// Binary files of the floating-point vectors: a 108-byte typed header followed by the elements
// exactly as they lie in memory (machine byte order), or the elements alone.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <initializer_list>
#include <utility>

#include "dspl/files/CheckedFile.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

namespace {

struct VectorFileHeader {
    char text[64];
    UInt8 eofMark;
    UInt8 pad1[3];
    Int32 version;
    Int32 type;
    Int32 length;  // elements, not bytes
    Real32 user1;
    Real32 user2;
    Real32 user3;
    UInt8 reserved[15];
    UInt8 pad2;
};
static_assert(sizeof(VectorFileHeader) == 108);
static_assert(offsetof(VectorFileHeader, version) == 68 && offsetof(VectorFileHeader, type) == 72 &&
              offsetof(VectorFileHeader, length) == 76 && offsetof(VectorFileHeader, user1) == 80);

constexpr Int32 kFileVersion = 1;
constexpr Int64 kHeaderBytes = sizeof(VectorFileHeader);

// Type code and text pattern of each vector class.
template <typename V>
struct FileKind;
template <>
struct FileKind<VecCplx64> {
    static constexpr Int32 code = 100;
    static constexpr const char* text = "VecCplx64, length=%d";
};
template <>
struct FileKind<VecReal64> {
    static constexpr Int32 code = 101;
    static constexpr const char* text = "VecReal64, length=%d";
};
template <>
struct FileKind<VecCplx32> {
    static constexpr Int32 code = 102;
    static constexpr const char* text = "VecCplx32, length=%d";
};
template <>
struct FileKind<VecReal32> {
    static constexpr Int32 code = 103;
    static constexpr const char* text = "VecReal32, length=%d";
};

template <typename V>
constexpr Int64 ElementBytes() {
    return static_cast<Int64>(sizeof(std::remove_reference_t<decltype(*std::declval<V&>().GetPtr(0))>));
}

template <typename V>
FilePiece Payload(const V& v) {
    if (v.GetSize() <= 0) return {nullptr, 0};
    return {v.GetPtr(0), static_cast<std::size_t>(ElementBytes<V>() * v.GetSize())};
}

// The file is replaced whole: a failed store (full disk, size limit) leaves the old file.
void ReplaceWith(const char* fileName, std::initializer_list<FilePiece> pieces) {
    if (fileName == nullptr || *fileName == '\0') DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    switch (ReplaceFileContents(fileName, pieces)) {
        case ReplaceFileResult::kOk: return;
        case ReplaceFileResult::kCannotCreate: DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
        default: DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
    }
}

template <typename V>
void StoreWithHeader(const V& v, const char* fileName, Real32 user1, Real32 user2, Real32 user3) {
    VectorFileHeader header;
    std::memset(&header, 0, sizeof header);
    std::snprintf(header.text, sizeof header.text, FileKind<V>::text, v.GetSize());
    header.eofMark = 0x1A;
    header.version = kFileVersion;
    header.type = FileKind<V>::code;
    header.length = v.GetSize();
    header.user1 = user1;
    header.user2 = user2;
    header.user3 = user3;
    ReplaceWith(fileName, {FilePiece{&header, static_cast<std::size_t>(kHeaderBytes)}, Payload(v)});
}

template <typename V>
void StorePayload(const V& v, const char* fileName) {
    ReplaceWith(fileName, {Payload(v)});
}

// Opens the file and reads and checks its header: version (13004), type (13005), a length
// that is not negative and whose payload the file really holds (13002). The user floats are
// handed out before the checks. Returns the open file, positioned after the header.
template <typename V>
CheckedFile OpenChecked(const char* fileName, VectorFileHeader& header, Int64& payloadBytesPresent,
                        Real32* user1 = nullptr, Real32* user2 = nullptr, Real32* user3 = nullptr) {
    // Only a regular file: a FIFO or a device would block or never end.
    CheckedFile file = CheckedFile::ForReading(fileName);
    const Int64 size = file.Size();
    file.Read(&header, kHeaderBytes);
    if (user1 != nullptr) *user1 = header.user1;
    if (user2 != nullptr) *user2 = header.user2;
    if (user3 != nullptr) *user3 = header.user3;
    if (header.version != kFileVersion) DSPL_THROW(DSPLErrorCode::FileVersionError);
    if (header.type != FileKind<V>::code) DSPL_THROW(DSPLErrorCode::FileTypeError);
    payloadBytesPresent = size - kHeaderBytes;
    if (header.length < 0 || static_cast<Int64>(header.length) * ElementBytes<V>() > payloadBytesPresent)
        DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    return file;
}

// Every failure leaves the vector empty (its allocation may be kept).
template <typename V>
void LoadWhole(V& v, const char* fileName) {
    v.Resize(0);
    VectorFileHeader header;
    Int64 present = 0;
    CheckedFile file = OpenChecked<V>(fileName, header, present);
    v.Resize(header.length);
    try {
        if (header.length > 0) file.Read(v.GetPtr(0), ElementBytes<V>() * header.length);
    } catch (...) {
        v.Resize(0);
        throw;
    }
}

}  // namespace

// ---- whole-vector store and load -------------------------------------------------------------

void VecReal32::Store(const char* fileName) const { StoreWithHeader(*this, fileName, 0, 0, 0); }
void VecReal64::Store(const char* fileName) const { StoreWithHeader(*this, fileName, 0, 0, 0); }
void VecCplx32::Store(const char* fileName) const { StoreWithHeader(*this, fileName, 0, 0, 0); }
void VecCplx64::Store(const char* fileName) const { StoreWithHeader(*this, fileName, 0, 0, 0); }

void VecCplx32::Store(const char* fileName, Real32 user1, Real32 user2, Real32 user3) const {
    StoreWithHeader(*this, fileName, user1, user2, user3);
}

void VecReal32::StoreNoHeader(const char* fileName) const { StorePayload(*this, fileName); }
void VecReal64::StoreNoHeader(const char* fileName) const { StorePayload(*this, fileName); }
void VecCplx32::StoreNoHeader(const char* fileName) const { StorePayload(*this, fileName); }
void VecCplx64::StoreNoHeader(const char* fileName) const { StorePayload(*this, fileName); }

void VecReal32::Load(const char* fileName) { LoadWhole(*this, fileName); }
void VecReal64::Load(const char* fileName) { LoadWhole(*this, fileName); }
void VecCplx32::Load(const char* fileName) { LoadWhole(*this, fileName); }
void VecCplx64::Load(const char* fileName) { LoadWhole(*this, fileName); }

// ---- VecCplx32: ranged and header-only load -------------------------------------------------

void VecCplx32::Load(const char* fileName, Int32 start, Int32 count) {
    Resize(0);
    VectorFileHeader header;
    Int64 present = 0;
    CheckedFile file = OpenChecked<VecCplx32>(fileName, header, present);
    if (start < 0 || count < 0) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    constexpr Int64 bytes = ElementBytes<VecCplx32>();
    if (static_cast<Int64>(start) + count > header.length) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    file.Seek(kHeaderBytes + bytes * start);
    Resize(count);
    try {
        if (count > 0) file.Read(GetPtr(0), bytes * count);
    } catch (...) {
        Resize(0);
        throw;
    }
}

void VecCplx32::Load(const char* fileName, Int32& length, Real32& user1, Real32& user2, Real32& user3) {
    VectorFileHeader header;
    Int64 present = 0;
    OpenChecked<VecCplx32>(fileName, header, present, &user1, &user2, &user3);
    length = header.length;
}

}  // namespace DSPL
