/*
 * Turns the failures of C stream calls into the library's file exceptions. The member Seek and
 * Read forward to the static forms, which also serve borrowed streams; Size and the transfers need
 * an open stream, while Close accepts an empty object.
 */
#include "dspl/files/CheckedFile.h"

#include "dspl/files/WholeFile.h"

#include <sys/types.h>

namespace DSPL {

CheckedFile CheckedFile::ForReading(const char* path) {
    CheckedFile file(OpenRegularFileStream(path));
    if (!file) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    return file;
}

bool CheckedFile::Close() {
    // Released before closing, so the deleter cannot close the stream a second time even if fclose
    // fails; closing again returns true.
    std::FILE* f = m_file.release();
    return f == nullptr || std::fclose(f) == 0;
}

Int64 CheckedFile::Size() const {
    std::FILE* f = m_file.get();
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    const off_t end = ftello(f);
    // Returns to the saved position, so measuring between two reads does not disturb them.
    if (end < 0 || fseeko(f, here, SEEK_SET) != 0) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    return static_cast<Int64>(end);
}

void CheckedFile::Seek(std::FILE* file, Int64 offset) {
    if (offset < 0 || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
}

void CheckedFile::Read(std::FILE* file, void* dst, Int64 bytes) {
    // Must precede the cast to size_t, which would turn -1 into a huge count.
    if (bytes < 0) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    if (bytes == 0) return;
    if (std::fread(dst, 1, static_cast<std::size_t>(bytes), file) != static_cast<std::size_t>(bytes))
        DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
}

void CheckedFile::Seek(Int64 offset) const { Seek(m_file.get(), offset); }

void CheckedFile::Read(void* dst, Int64 bytes) const { Read(m_file.get(), dst, bytes); }

void CheckedFile::Write(const void* src, Int64 bytes) const {
    if (bytes < 0) DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
    if (bytes == 0) return;
    if (std::fwrite(src, 1, static_cast<std::size_t>(bytes), m_file.get()) != static_cast<std::size_t>(bytes))
        DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
}

}  // namespace DSPL
