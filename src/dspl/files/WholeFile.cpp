#include "dspl/files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace DSPL {

namespace {

// The temporary file's name is ".<target>.XXXXXX"; a long target name is cut so that the
// temporary name still fits one path component.
constexpr std::size_t kMaxTemporaryStem = 200;

bool WriteAllBytes(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t ReadUpToBytes(int fd, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Checks that an open descriptor is a regular file and makes it blocking; closes it otherwise.
int KeepIfRegular(int fd, std::uint64_t* size) {
    struct stat st {};
    const bool measured = ::fstat(fd, &st) == 0;
    if (!measured || !S_ISREG(st.st_mode) || st.st_size < 0) {
        const int error = measured ? EINVAL : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

}  // namespace

ReplaceFileResult ReplaceFileContents(const std::filesystem::path& path, const void* data, std::size_t size,
                                      const ReplaceFileOptions& options) {
    return ReplaceFileContents(path, {FilePiece{data, size}}, options);
}

ReplaceFileResult ReplaceFileContents(const std::filesystem::path& path, std::initializer_list<FilePiece> pieces,
                                      const ReplaceFileOptions& options) {
    for (const FilePiece& piece : pieces) {
        if (piece.size > 0 && piece.data == nullptr) return ReplaceFileResult::kCannotCreate;
    }
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return ReplaceFileResult::kCannotCreate;
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) directory = ".";

    mode_t mode = options.mode;
    bool keepOwner = false;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        // A link is replaced by the new file; anything else that is not a regular file stays.
        if (S_ISREG(existing.st_mode)) {
            if (options.keepExistingMode) {
                mode = existing.st_mode & 0777;
                keepOwner = existing.st_uid != ::geteuid() || existing.st_gid != ::getegid();
            }
        } else if (!S_ISLNK(existing.st_mode)) {
            return ReplaceFileResult::kCannotCreate;
        }
    } else if (errno != ENOENT) {
        return ReplaceFileResult::kCannotCreate;
    }

    std::string temporary = (directory / ("." + name.substr(0, kMaxTemporaryStem) + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return ReplaceFileResult::kCannotCreate;
    // The owner of the replaced file stays where we may give it (a privileged process saving
    // a user's file); otherwise the file becomes ours. The mode is set after, as a change of
    // owner can clear it.
    if (keepOwner) (void)::fchown(fd, existing.st_uid, existing.st_gid);
    bool ok = ::fchmod(fd, mode) == 0;
    for (const FilePiece& piece : pieces) {
        if (ok) ok = WriteAllBytes(fd, static_cast<const unsigned char*>(piece.data), piece.size);
    }
    if (ok && options.modificationTime != nullptr) {
        // A time that cannot be set leaves the write time: the contents are what matter.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {*options.modificationTime, 0}};
        (void)::futimens(fd, times);
    }
    // The data must be on the disk before the name points at it, or a crash could leave an
    // empty file where the good one was.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temporary.c_str());
        return ReplaceFileResult::kWriteFailed;
    }
    return ReplaceFileResult::kOk;
}

int OpenRegularFileForReading(const char* path, std::uint64_t* size) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    return KeepIfRegular(fd, size);
}

std::FILE* OpenRegularFileStream(const char* path) {
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

ReadFileResult ReadRegularFile(const char* path, std::size_t maxBytes, std::vector<unsigned char>& out) {
    out.clear();
    std::uint64_t size = 0;
    const int fd = OpenRegularFileForReading(path, &size);
    if (fd < 0) return ReadFileResult::kCannotOpen;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (size > maxBytes) return ReadFileResult::kTooLarge;
    out.resize(static_cast<std::size_t>(size));
    if (ReadUpToBytes(fd, out.data(), out.size()) != out.size()) {
        out.clear();
        return ReadFileResult::kReadFailed;
    }
    unsigned char extra = 0;
    // A file that grew since it was measured is longer than what was checked.
    if (ReadUpToBytes(fd, &extra, 1) != 0) {
        out.clear();
        return ReadFileResult::kTooLarge;
    }
    return ReadFileResult::kOk;
}

int OpenRegularFileForWriting(const char* path, mode_t mode) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK: a FIFO without a reader fails instead of blocking; the type check follows.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    if (KeepIfRegular(fd, nullptr) < 0) return -1;
    // Truncated only once it is known to be a regular file.
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace DSPL
