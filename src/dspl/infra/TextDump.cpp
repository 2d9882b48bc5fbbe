// Console listings, text file dumps and text imports of the vectors and matrices. The formats
// carry no header, version or checksum; they are engineering aids, read and written with the C
// library's formatted input and output.

#include "dspl/infra/TextDump.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

std::string TextFilePath(const char* path) {
    // A missing name is a file that cannot be opened, not a programming error.
    if (path == NULL) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    const bool drivePrefix = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    const bool windowsStyle = drivePrefix || std::strchr(path, '\\') != NULL;
    if (windowsStyle || std::strchr(path, '/') == NULL) return EngineeringDir::PathFor(path).string();
    return path;
}

namespace {

constexpr const char* kSeparator = "\n.................";
constexpr const char* kSeparatorReal64 = "\n.............................";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file to import; a FIFO, a device or a directory cannot be opened (it would block or
// read as an empty file).
File OpenForImport(const std::string& path) {
    File f(OpenRegularFileStream(path.c_str()));
    if (!f) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    return f;
}

// Lists n items: all of them, or the first and last `count` around a separator line when
// 2 count < n. An empty container lists nothing. line(i, head) writes item i; head is true
// for the items before the separator.
template <typename Line>
void ListItems(Int32 n, Int32 count, const char* separator, Line line) {
    if (n <= 0) return;
    if (2 * static_cast<Int64>(count) < n) {
        for (Int64 i = 0; i < count; ++i) line(static_cast<Int32>(i), true);
        std::printf("%s", separator);
        for (Int64 i = static_cast<Int64>(n) - count; i < n; ++i) line(static_cast<Int32>(i), false);
    } else {
        for (Int32 i = 0; i < n; ++i) line(i, false);
    }
}

// Writes a file line by line as a whole-file save (a failed write keeps the previous file; a
// link at the name is replaced, not followed), then announces it on standard output when asked.
template <typename Writer>
void WriteTextFile(const char* path, bool announce, Writer write) {
    const std::string file = TextFilePath(path);
    FileSave save(file);
    if (!save) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    write(save.Stream());
    if (save.Commit() != ReplaceFileResult::kOk) DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
    if (announce) std::printf("\n====%s saved", file.c_str());
}

// One record of `fields` values of scan type S; true when every value converted.
template <typename S>
bool ReadRecord(std::FILE* f, Int32 fields, S* v) {
    int got = 0;
    if constexpr (std::is_same_v<S, float>) {
        if (fields == 1) got = std::fscanf(f, "%f", &v[0]);
        if (fields == 2) got = std::fscanf(f, "%f %f", &v[0], &v[1]);
        if (fields == 3) got = std::fscanf(f, "%f %f %f", &v[0], &v[1], &v[2]);
    } else if constexpr (std::is_same_v<S, double>) {
        if (fields == 1) got = std::fscanf(f, "%lf", &v[0]);
        if (fields == 2) got = std::fscanf(f, "%lf %lf", &v[0], &v[1]);
        if (fields == 3) got = std::fscanf(f, "%lf %lf %lf", &v[0], &v[1], &v[2]);
    } else {
        static_assert(std::is_same_v<S, int>);
        if (fields == 1) got = std::fscanf(f, "%d", &v[0]);
        if (fields == 2) got = std::fscanf(f, "%d %d", &v[0], &v[1]);
    }
    return got == fields;
}

// Text import: counts the complete records from the start of the file (stopping at the first
// incomplete one), sizes the vector to that count by the resize rule, then reads the records
// again and stores each with store(k, values). A file that lost records between the two passes
// leaves the vector at the records actually read.
template <typename S, typename V, typename Store>
void ImportRecords(V& vec, const char* path, Int32 fields, Store store) {
    File f = OpenForImport(TextFilePath(path));
    S v[3] = {};
    Int32 count = 0;
    while (count < INT32_MAX && ReadRecord(f.get(), fields, v)) ++count;
    vec.Resize(count);
    std::rewind(f.get());
    Int32 k = 0;
    while (k < count && ReadRecord(f.get(), fields, v)) store(k++, v);
    if (k < count) vec.Resize(k);
}

}  // namespace

// ---- Real vectors ---------------------------------------------------------------------------

void VecReal32::Dump(Int32 count) const {
    ListItems(m_size, count, kSeparator, [&](Int32 i, bool) { std::printf("\n [%2d]= %g", i, m_pBuf[i]); });
}

void VecReal32::Dump(const char* path, bool announce) const {
    WriteTextFile(path, announce, [&](std::FILE* f) {
        for (Int32 i = 0; i < m_size; ++i) std::fprintf(f, "%10d        %.20f\n", i, m_pBuf[i]);
    });
}

void VecReal32::Import(const char* path, bool skipFirst) {
    const Int32 keep = skipFirst ? 1 : 0;
    ImportRecords<float>(*this, path, skipFirst ? 2 : 1, [&](Int32 k, const float* v) { m_pBuf[k] = v[keep]; });
}

void VecReal32::Import(const char* path, Int32 totalCol, Int32 colNum) {
    DSPL_ASSERT(totalCol==1||totalCol==2||totalCol==3);
    DSPL_ASSERT(colNum<totalCol);
    const Int32 keep = (colNum >= 1 && colNum < totalCol) ? colNum : 0;
    ImportRecords<float>(*this, path, totalCol, [&](Int32 k, const float* v) { m_pBuf[k] = v[keep]; });
}

void VecReal64::Dump(Int32 count) const {
    ListItems(m_size, count, kSeparatorReal64, [&](Int32 i, bool) { std::printf("\n [%2d]= %g", i, m_pBuf[i]); });
}

void VecReal64::Dump(const char* path, bool announce) const {
    WriteTextFile(path, announce, [&](std::FILE* f) {
        for (Int32 i = 0; i < m_size; ++i) std::fprintf(f, "%10d        %.16g\n", i, m_pBuf[i]);
    });
}

void VecReal64::Import(const char* path, bool skipFirst) {
    const Int32 keep = skipFirst ? 1 : 0;
    ImportRecords<double>(*this, path, skipFirst ? 2 : 1, [&](Int32 k, const double* v) { m_pBuf[k] = v[keep]; });
}

void VecReal64::Import(const char* path, Int32 totalCol, Int32 colNum) {
    DSPL_ASSERT(totalCol==1||totalCol==2||totalCol==3);
    DSPL_ASSERT(colNum<totalCol);
    const Int32 keep = (colNum >= 1 && colNum < totalCol) ? colNum : 0;
    ImportRecords<double>(*this, path, totalCol, [&](Int32 k, const double* v) { m_pBuf[k] = v[keep]; });
}

// ---- Complex vectors ------------------------------------------------------------------------

void VecCplx32::Dump(Int32 count) const {
    ListItems(m_size, count, kSeparator,
              [&](Int32 i, bool) { std::printf("\n [%2d]= %g  %g ", i, m_pBuf[i].re, m_pBuf[i].im); });
}

void VecCplx32::Dump(const char* path, bool announce) const {
    WriteTextFile(path, announce, [&](std::FILE* f) {
        for (Int32 i = 0; i < m_size; ++i) std::fprintf(f, "%10d    %.20f  %.20f\n", i, m_pBuf[i].re, m_pBuf[i].im);
    });
}

void VecCplx32::Import(const char* path, bool skipFirst) {
    const Int32 first = skipFirst ? 1 : 0;
    ImportRecords<float>(*this, path, skipFirst ? 3 : 2,
                         [&](Int32 k, const float* v) { m_pBuf[k] = Cplx32(v[first], v[first + 1]); });
}

void VecCplx64::Dump(Int32 count) const {
    // The head of a shortened listing has one blank between the parts.
    ListItems(m_size, count, kSeparator, [&](Int32 i, bool head) {
        if (head) {
            std::printf("\n [%2d]= %g %g ", i, m_pBuf[i].re, m_pBuf[i].im);
        } else {
            std::printf("\n [%2d]= %g  %g ", i, m_pBuf[i].re, m_pBuf[i].im);
        }
    });
}

void VecCplx64::Dump(const char* path, bool announce) const {
    WriteTextFile(path, announce, [&](std::FILE* f) {
        for (Int32 i = 0; i < m_size; ++i) std::fprintf(f, "%10d    %.16g  %.16g\n", i, m_pBuf[i].re, m_pBuf[i].im);
    });
}

void VecCplx64::Import(const char* path, bool skipFirst) {
    const Int32 first = skipFirst ? 1 : 0;
    ImportRecords<double>(*this, path, skipFirst ? 3 : 2,
                          [&](Int32 k, const double* v) { m_pBuf[k] = Cplx64(v[first], v[first + 1]); });
}

// ---- Integer vectors ------------------------------------------------------------------------

void VecUInt8::Dump(Int32 count) const {
    ListItems(m_size, count, kSeparator, [&](Int32 i, bool) { std::printf("\n [%2d]= %d", i, m_pBuf[i]); });
}

void VecInt16::Dump(Int32 count) const {
    ListItems(m_size, count, kSeparator, [&](Int32 i, bool) { std::printf("\n [%2d]= %d", i, m_pBuf[i]); });
}

void VecInt16::Dump(const char* path, bool announce) const {
    WriteTextFile(path, announce, [&](std::FILE* f) {
        for (Int32 i = 0; i < m_size; ++i) std::fprintf(f, "%10d        %d\n", i, m_pBuf[i]);
    });
}

void VecInt16::Import(const char* path, bool skipFirst) {
    const Int32 keep = skipFirst ? 1 : 0;
    ImportRecords<int>(*this, path, skipFirst ? 2 : 1,
                       [&](Int32 k, const int* v) { m_pBuf[k] = static_cast<Int16>(v[keep]); });
}

void VecInt32::Dump(Int32 count) const {
    ListItems(m_size, count, kSeparator, [&](Int32 i, bool) { std::printf("\n [%2d]= %d", i, m_pBuf[i]); });
}

void VecInt32::Dump(const char* path, bool announce) const {
    WriteTextFile(path, announce, [&](std::FILE* f) {
        for (Int32 i = 0; i < m_size; ++i) std::fprintf(f, "%d\n", m_pBuf[i]);
    });
}

void VecInt32::Import(const char* path, bool skipFirst) {
    const Int32 keep = skipFirst ? 1 : 0;
    ImportRecords<int>(*this, path, skipFirst ? 2 : 1, [&](Int32 k, const int* v) { m_pBuf[k] = v[keep]; });
}

void VecUInt32::Dump(Int32 count) const {
    ListItems(m_size, count, kSeparator, [&](Int32 i, bool) { std::printf("\n [%2d]= %u", i, m_pBuf[i]); });
}

void VecUInt32::Dump(const char* path, bool announce) const {
    WriteTextFile(path, announce, [&](std::FILE* f) {
        for (Int32 i = 0; i < m_size; ++i) std::fprintf(f, "%u\n", m_pBuf[i]);
    });
}

void VecUInt32::Import(const char* path, bool skipFirst) {
    const Int32 keep = skipFirst ? 1 : 0;
    ImportRecords<int>(*this, path, skipFirst ? 2 : 1,
                       [&](Int32 k, const int* v) { m_pBuf[k] = static_cast<UInt32>(v[keep]); });
}

// ---- Matrices -------------------------------------------------------------------------------

namespace {

// Elements through the flat block: a matrix without columns has rows but no storage.
template <typename T>
void ListMatrix(const T* buf, Int32 rows, Int32 cols, Int32 count) {
    ListItems(rows, count, kSeparator, [&](Int32 r, bool) {
        std::printf("\n");
        for (Int32 c = 0; c < cols; ++c) std::printf("%g ", static_cast<double>(buf[r * cols + c]));
    });
}

template <typename T>
void WriteMatrix(const char* path, const T* buf, Int32 rows, Int32 cols) {
    WriteTextFile(path, true, [&](std::FILE* f) {
        for (Int32 r = 0; r < rows; ++r) {
            for (Int32 c = 0; c < cols; ++c) std::fprintf(f, "%g ", static_cast<double>(buf[r * cols + c]));
            std::fprintf(f, "\n");
        }
    });
}

template <typename T>
void WriteMatrixCSV(const char* path, const T* buf, Int32 rows, Int32 cols, bool transpose) {
    WriteTextFile(path, true, [&](std::FILE* f) {
        const Int32 lines = transpose ? cols : rows;
        const Int32 items = transpose ? rows : cols;
        for (Int32 l = 0; l < lines; ++l) {
            for (Int32 i = 0; i < items; ++i) {
                const T value = transpose ? buf[i * cols + l] : buf[l * cols + i];
                std::fprintf(f, "%g, ", static_cast<double>(value));
            }
            std::fprintf(f, "\n");
        }
    });
}

}  // namespace

// Rows listed: all of them, unless the matrix lost its storage while keeping a shape (then
// none, as there are no elements to show).
#define DSPL_LISTED_ROWS ((m_pBuf != NULL || m_col == 0) ? m_row : 0)

void MatReal32::Dump(Int32 count) const { ListMatrix(m_pBuf, DSPL_LISTED_ROWS, m_col, count); }
void MatReal32::Dump(const char* path) const { WriteMatrix(path, m_pBuf, DSPL_LISTED_ROWS, m_col); }
void MatReal32::DumpCSV(const char* path, bool transpose) const {
    WriteMatrixCSV(path, m_pBuf, DSPL_LISTED_ROWS, m_col, transpose);
}

void MatReal64::Dump(Int32 count) const { ListMatrix(m_pBuf, DSPL_LISTED_ROWS, m_col, count); }
void MatReal64::Dump(const char* path) const { WriteMatrix(path, m_pBuf, DSPL_LISTED_ROWS, m_col); }
void MatReal64::DumpCSV(const char* path, bool transpose) const {
    WriteMatrixCSV(path, m_pBuf, DSPL_LISTED_ROWS, m_col, transpose);
}

#undef DSPL_LISTED_ROWS

}  // namespace DSPL
