#pragma once

#include <cstdio>

namespace DSPL {

// Small static helpers of the DSP library: local-time stamps for dump files and the completion
// of relative paths.
//
// Threads: every member may be called from any thread. The result buffers used when no
// destination is given are per thread, and each call on a thread overwrites the previous
// result of that thread.
class Utilities {
public:
    Utilities() = delete;

    // Buffer size a TimeStamp destination must have.
    static constexpr int TimeStampSize = 30;
    // Buffer size a GetAbsolutePathExt destination must have.
    static constexpr int PathExtSize = 256;

    // The local time in the C library's classic form, 24 characters and a newline, for example
    // "Wed Jun 30 21:49:08 1993\n". Written to `out` (at least TimeStampSize characters) or,
    // when `out` is null, to an internal buffer; returns the text. Pass a typed null
    // (static_cast<char*>(nullptr)): a bare nullptr also matches the FILE* form.
    static char* TimeStamp(char* out);
    // Writes the time stamp and an empty line to `file`; nothing when `file` is null.
    static void TimeStamp(std::FILE* file);

    // Absolute form of `path`, in memory from malloc that the caller releases with free; null
    // when `path` is null, the working directory cannot be read or memory runs out.
    // Both '/' and '\' separate components ('\' is turned into '/'). A path that starts with a
    // separator is absolute already; a relative path is completed with the current working
    // directory (its ".." steps are kept for the file system to resolve); a Windows drive path
    // ("c:\temp\x.txt") names an engineering file and maps to the engineering directory with
    // its file name kept.
    static char* GetAbsolutePath(const char* path);
    // GetAbsolutePath copied to `out` (at least PathExtSize characters) or, when `out` is null,
    // to an internal buffer; returns the destination, or null when GetAbsolutePath fails or the
    // result does not fit (nothing is written then).
    static char* GetAbsolutePathExt(const char* path, char* out);
};

}  // namespace DSPL
