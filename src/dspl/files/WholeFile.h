#pragma once

// Files written whole in one call and files read as a whole, the safe way round.
//
// Writing: the new contents go into a temporary file made with mkstemp in the target's own
// directory (rename only works within one file system), are written out completely and
// fsync'd, and the temporary file is then renamed over the target. A failure at any step
// removes the temporary file and leaves the old file exactly as it was: a full disk, a size
// limit or a refused write never costs the caller the good file. Because rename replaces the
// directory entry, a symbolic link at the target is replaced by the new file; the file it
// pointed to is never written.
//
// Reading: the file is opened without blocking and taken only when it is a regular file, so a
// FIFO, a device or a directory gives an error at once instead of a hang or an endless read.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace DSPL {

enum class ReplaceFileResult {
    kOk,
    // Nothing was written: the temporary file could not be made (no such directory, no
    // permission, name too long), or the target is something that must not be replaced (a
    // directory, a FIFO, a device, a socket).
    kCannotCreate,
    // Writing, syncing or renaming failed (full disk, size limit, I/O error); the target is
    // unchanged.
    kWriteFailed,
};

struct ReplaceFileOptions {
    // Permissions of the new file; a regular file being replaced keeps its own permissions
    // (and, where the process may give it, its owner) unless keepExistingMode is false.
    mode_t mode = 0644;
    bool keepExistingMode = true;
    // When set, the modification time given to the new file.
    const std::time_t* modificationTime = nullptr;
};

// Replaces the file at `path` with `size` bytes of `data` (size 0 gives an empty file).
ReplaceFileResult ReplaceFileContents(const std::filesystem::path& path, const void* data, std::size_t size,
                                      const ReplaceFileOptions& options = {});

// The same with contents made of pieces written one after the other (no copy into one buffer).
struct FilePiece {
    const void* data;
    std::size_t size;
};
ReplaceFileResult ReplaceFileContents(const std::filesystem::path& path, std::initializer_list<FilePiece> pieces,
                                      const ReplaceFileOptions& options = {});

// Opens `path` for reading when it is a regular file (links are followed); -1 otherwise, with
// errno set (EINVAL for something that is not a regular file). The descriptor is blocking
// again once checked and closes on exec. When `size` is given it receives the file's size.
int OpenRegularFileForReading(const char* path, std::uint64_t* size = nullptr);

// The same as a C stream opened "rb"; null when the path cannot be opened or is not a regular
// file.
std::FILE* OpenRegularFileStream(const char* path);

enum class ReadFileResult {
    kOk,
    kCannotOpen,  // missing, unreadable, or not a regular file
    kTooLarge,    // longer than the caller's bound (also when it grew while being read)
    kReadFailed,  // shorter than it claimed, or an I/O error
};

// Reads a regular file whole, refusing one longer than maxBytes before reading anything.
ReadFileResult ReadRegularFile(const char* path, std::size_t maxBytes, std::vector<unsigned char>& out);

// Opens `path` in place for writing (created with `mode` when missing, truncated), never
// through a symbolic link and only when it is (or becomes) a regular file: -1 for a link, a
// FIFO, a device or a directory, without blocking. For files written piece by piece, such as
// logs, where a whole-file replace does not fit.
int OpenRegularFileForWriting(const char* path, mode_t mode = 0644);

}  // namespace DSPL
