#pragma once

// The library's one door to files named by a path. Nothing else in src/ opens a path itself
// (tests/layering/FileDoorScan_test.cpp keeps it so). Three ways in:
//
// Whole-file save (ReplaceFileContents, ReplaceFileText, FileSave), for every file written at
// once. The new contents go into a temporary file made beside the target under a random name
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0666 so that the kernel applies the umask: umask() itself
// is process-wide and would race other threads), and the temporary is renamed over the
// target. So:
//   - a symbolic link at the target is replaced by the new file; the file it pointed to is
//     never written;
//   - a FIFO, a device, a socket or a directory at the target is refused;
//   - a regular file being replaced keeps its permission bits (and, where the process may
//     give it, its owner); a new file gets 0666 less the umask, as an ordinary create would;
//   - any failure (full disk, size limit, refused write) removes the temporary and leaves the
//     old file byte for byte.
// Durable saves (the default: files the user keeps) fsync the file before the rename and the
// directory after it, so that a power cut cannot leave an empty file or lose the new name.
// Scratch saves (engineering dumps, the simulated flash image) skip both: they are rewritten
// constantly and only matter while the process runs.
//
// Progressive write (OpenProgressiveFile, OpenProgressiveStream), for files that grow while a
// stream or a test runs (recordings, logs). Opened in place, never through a link, without
// blocking, and only when it is (or becomes) a regular file; then truncated or positioned at
// its end. Never O_APPEND: recordings rewrite their header in place with pwrite at the end,
// which Linux would append on an O_APPEND descriptor. Syncing is the caller's business.
//
// Read (OpenRegularFileForReading, OpenRegularFileStream, ReadRegularFile, ReadRegularFileText),
// opened without blocking and taken only when it is a regular file, so that a FIFO, a device
// or a directory gives an error at once instead of a hang or an endless read; the whole-file
// reads refuse a file longer than the caller's bound before reading anything.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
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

enum class SaveDurability {
    kDurable,  // file and directory synced: the save survives a power cut once reported good
    kScratch,  // no syncs: rewritten often, of use only while the process runs
};

struct ReplaceFileOptions {
    SaveDurability durability = SaveDurability::kDurable;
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

// The same for text.
ReplaceFileResult ReplaceFileText(const std::filesystem::path& path, std::string_view text,
                                  const ReplaceFileOptions& options = {});

// A whole-file save written through a C stream, for writers that format as they go. The
// temporary is made on construction; Commit() puts it in place. Destroyed without a
// successful Commit(), the temporary is removed and the target is untouched.
class FileSave {
public:
    explicit FileSave(const std::filesystem::path& target, const ReplaceFileOptions& options = {});
    ~FileSave();
    FileSave(const FileSave&) = delete;
    FileSave& operator=(const FileSave&) = delete;

    // The stream on the temporary; null when it could not be made (see OpenResult()).
    std::FILE* Stream() const { return m_stream; }
    explicit operator bool() const { return m_stream != nullptr; }
    // kOk when the temporary was made, kCannotCreate otherwise.
    ReplaceFileResult OpenResult() const { return m_stream != nullptr ? ReplaceFileResult::kOk : m_openResult; }
    // Flushes, syncs (when durable) and renames over the target. A write error seen on the
    // stream at any time makes it kWriteFailed with the target unchanged.
    ReplaceFileResult Commit();

private:
    void Abandon();

    std::filesystem::path m_target;
    std::string m_temporary;
    ReplaceFileOptions m_options;
    std::FILE* m_stream = nullptr;
    ReplaceFileResult m_openResult = ReplaceFileResult::kCannotCreate;
    bool m_newFile = true;
    mode_t m_keepMode = 0;
    bool m_keepOwner = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// Where a progressive write starts.
enum class ProgressiveStart {
    kTruncate,  // an existing file is emptied (recordings, test logs: the name is reused)
    kAppend,    // positioned at the end (append logs)
};

// Opens `path` for a progressive write (created with 0666 less the umask when missing); -1 for
// a link, a FIFO, a device or a directory, without blocking, with errno set (EINVAL for
// something that is not a regular file). `readable` opens it read-write.
int OpenProgressiveFile(const char* path, ProgressiveStart start, bool readable = false);

// The same as a C stream ("wb", or "w+b" when readable); null on failure.
std::FILE* OpenProgressiveStream(const char* path, ProgressiveStart start, bool readable = false);

// Cuts a file open for a progressive write back to its first `length` bytes and puts the
// descriptor's position there, so that what a failed write left of a record goes and the file
// ends on its last whole one; false when the file could not be cut (errno set).
bool CutProgressiveFile(int fd, std::uint64_t length);

// An append log kept to a size: positioned at the end while the file holds at most
// `restartAbove` bytes, emptied first once it holds more. Null on failure, as above.
std::FILE* OpenBoundedLogStream(const char* path, std::uint64_t restartAbove);

// Whether a read follows a symbolic link at the path itself (links in the directories above
// are always followed).
enum class ReadLinks { kFollow, kRefuse };

// Opens `path` for reading when it is a regular file; -1 otherwise, with errno set (EINVAL for
// something that is not a regular file, ELOOP for a refused link). The descriptor is blocking
// again once checked and closes on exec. When `size` is given it receives the file's size.
int OpenRegularFileForReading(const char* path, std::uint64_t* size = nullptr,
                              ReadLinks links = ReadLinks::kFollow);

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

// The same into a string (text files read line by line through a std::istringstream).
ReadFileResult ReadRegularFileText(const char* path, std::size_t maxBytes, std::string& out);

// A bound for text files whose format sets none of its own (settings, tables, CSV): far above
// anything the library writes or reads in practice, far below what would exhaust memory.
inline constexpr std::size_t kMaxTextFileBytes = 64u << 20;

}  // namespace DSPL
