#pragma once

#include <cstdio>
#include <memory>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Types.h"

namespace DSPL {

// A C stream closed on scope exit, with the checked operations that the DSP file readers and
// writers need: every read must deliver the bytes asked for, every seek must land inside the
// file as it was measured at open, and the failures become the library's file error codes.
// Offsets are 64-bit throughout.
class CheckedFile {
public:
    CheckedFile() = default;
    // Opens `path` for reading through the file door (a regular file only, never blocking);
    // 13001 when it cannot be opened or is not a regular file.
    static CheckedFile ForReading(const char* path);
    // Adopts an open stream (null allowed).
    explicit CheckedFile(std::FILE* file) : m_file(file) {}

    std::FILE* get() const { return m_file.get(); }
    // Hands the stream over without closing it.
    std::FILE* Release() { return m_file.release(); }
    explicit operator bool() const { return m_file != nullptr; }
    // Closes now; false when the close reported an error (buffered data not written).
    bool Close();

    // Size of the file in bytes (the position is kept); 13002 when it cannot be measured.
    Int64 Size() const;
    // Absolute seek; 13002 when it fails.
    void Seek(Int64 offset) const;
    // Reads exactly `bytes`; 13002 on a short read.
    void Read(void* dst, Int64 bytes) const;
    // Writes exactly `bytes`; 13003 on a short write.
    void Write(const void* src, Int64 bytes) const;

    // The same checks on a stream owned elsewhere.
    static void Seek(std::FILE* file, Int64 offset);
    static void Read(std::FILE* file, void* dst, Int64 bytes);

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> m_file;
};

}  // namespace DSPL
