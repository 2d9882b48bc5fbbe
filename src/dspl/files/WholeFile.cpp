#include "dspl/files/WholeFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <string>

namespace DSPL {

namespace {

// The temporary file's name is ".<target>.<16 hex digits>"; a long target name is cut so that
// the temporary name still fits one path component.
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr int kTemporaryAttempts = 64;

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

int CloseKeepingErrno(int fd, int error) {
    ::close(fd);
    errno = error;
    return -1;
}

// Checks that an open descriptor is a regular file and makes it blocking; closes it otherwise.
int KeepIfRegular(int fd, std::uint64_t* size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return CloseKeepingErrno(fd, errno);
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return CloseKeepingErrno(fd, EINVAL);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return CloseKeepingErrno(fd, errno);
    if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

std::uint64_t RandomName() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
    // No entropy yet (early boot): the clock and a counter still make clashes unlikely, and
    // O_EXCL makes a clash a retry rather than a shared file.
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now * 0x9E3779B97F4A7C15ull ^ (counter.fetch_add(1) + static_cast<std::uint64_t>(::getpid()));
}

// Where the target stands: what a save must keep of it, or why it must not be replaced.
struct TargetState {
    bool refused = false;
    bool exists = false;
    mode_t mode = 0;
    bool keepOwner = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

TargetState InspectTarget(const std::filesystem::path& path) {
    TargetState state;
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        state.refused = true;
        return state;
    }
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        // A link is replaced by the new file; anything else that is not a regular file stays.
        if (S_ISREG(existing.st_mode)) {
            state.exists = true;
            state.mode = existing.st_mode & 0777;
            state.uid = existing.st_uid;
            state.gid = existing.st_gid;
            state.keepOwner = existing.st_uid != ::geteuid() || existing.st_gid != ::getegid();
        } else if (!S_ISLNK(existing.st_mode)) {
            state.refused = true;
        }
    } else if (errno != ENOENT) {
        state.refused = true;
    }
    return state;
}

// Makes the temporary beside `path`; -1 when it cannot be made.
int CreateTemporary(const std::filesystem::path& path, std::string& temporary) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) directory = ".";
    const std::string stem = "." + path.filename().string().substr(0, kMaxTemporaryStem) + ".";
    static const char kHex[] = "0123456789abcdef";
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::uint64_t value = RandomName();
        std::string suffix(16, '0');
        for (char& c : suffix) {
            c = kHex[value & 15u];
            value >>= 4;
        }
        temporary = (directory / (stem + suffix)).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    temporary.clear();
    return -1;
}

// Gives the temporary what the replaced file had. A new file keeps what the kernel gave it.
bool ApplyTargetState(int fd, const TargetState& state) {
    if (!state.exists) return true;
    // The owner of the replaced file stays where we may give it (a privileged process saving
    // a user's file); otherwise the file becomes ours. The mode is set after, as a change of
    // owner can clear it.
    if (state.keepOwner) (void)::fchown(fd, state.uid, state.gid);
    return ::fchmod(fd, state.mode) == 0;
}

void SetModificationTime(int fd, const ReplaceFileOptions& options) {
    if (options.modificationTime == nullptr) return;
    // A time that cannot be set leaves the write time: the contents are what matter.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {*options.modificationTime, 0}};
    (void)::futimens(fd, times);
}

// Syncs the directory that holds `path`, so that its new name survives a power cut.
bool SyncDirectoryOf(const std::filesystem::path& path) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) directory = ".";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // EINVAL: the file system has no sync
    ::close(fd);
    return ok;
}

// The last steps of a save once the contents are written: data synced before the name points
// at it (or a crash could leave an empty file where the good one was), the rename, and the
// directory synced after it.
ReplaceFileResult FinishSave(bool written, const std::string& temporary, const std::filesystem::path& path,
                             const ReplaceFileOptions& options) {
    bool ok = written;
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temporary.c_str());
        return ReplaceFileResult::kWriteFailed;
    }
    if (options.durability == SaveDurability::kDurable && !SyncDirectoryOf(path)) return ReplaceFileResult::kWriteFailed;
    return ReplaceFileResult::kOk;
}

}  // namespace

ReplaceFileResult ReplaceFileContents(const std::filesystem::path& path, const void* data, std::size_t size,
                                      const ReplaceFileOptions& options) {
    return ReplaceFileContents(path, {FilePiece{data, size}}, options);
}

ReplaceFileResult ReplaceFileText(const std::filesystem::path& path, std::string_view text,
                                  const ReplaceFileOptions& options) {
    return ReplaceFileContents(path, {FilePiece{text.data(), text.size()}}, options);
}

ReplaceFileResult ReplaceFileContents(const std::filesystem::path& path, std::initializer_list<FilePiece> pieces,
                                      const ReplaceFileOptions& options) {
    for (const FilePiece& piece : pieces) {
        if (piece.size > 0 && piece.data == nullptr) return ReplaceFileResult::kCannotCreate;
    }
    const TargetState state = InspectTarget(path);
    if (state.refused) return ReplaceFileResult::kCannotCreate;
    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) return ReplaceFileResult::kCannotCreate;
    bool ok = ApplyTargetState(fd, state);
    for (const FilePiece& piece : pieces) {
        if (ok) ok = WriteAllBytes(fd, static_cast<const unsigned char*>(piece.data), piece.size);
    }
    if (ok) SetModificationTime(fd, options);
    if (ok && options.durability == SaveDurability::kDurable && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return FinishSave(ok, temporary, path, options);
}

FileSave::FileSave(const std::filesystem::path& target, const ReplaceFileOptions& options)
    : m_target(target), m_options(options) {
    const TargetState state = InspectTarget(target);
    if (state.refused) return;
    const int fd = CreateTemporary(target, m_temporary);
    if (fd < 0) return;
    if (!ApplyTargetState(fd, state)) {
        ::close(fd);
        ::unlink(m_temporary.c_str());
        return;
    }
    m_stream = ::fdopen(fd, "wb");
    if (m_stream == nullptr) {
        ::close(fd);
        ::unlink(m_temporary.c_str());
    }
}

FileSave::~FileSave() { Abandon(); }

void FileSave::Abandon() {
    if (m_stream == nullptr) return;
    std::fclose(m_stream);
    m_stream = nullptr;
    ::unlink(m_temporary.c_str());
}

ReplaceFileResult FileSave::Commit() {
    if (m_stream == nullptr) return m_openResult;
    std::FILE* stream = m_stream;
    m_stream = nullptr;
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
    const int fd = ::fileno(stream);
    if (ok) SetModificationTime(fd, m_options);
    if (ok && m_options.durability == SaveDurability::kDurable && ::fsync(fd) != 0) ok = false;
    if (std::fclose(stream) != 0) ok = false;
    // A second Commit() has nothing left to put in place.
    m_openResult = ReplaceFileResult::kWriteFailed;
    return FinishSave(ok, m_temporary, m_target, m_options);
}

int OpenProgressiveFile(const char* path, ProgressiveStart start, bool readable) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK: a FIFO without a reader fails instead of blocking; the type check follows.
    const int access = readable ? O_RDWR : O_WRONLY;
    const int fd = ::open(path, access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (KeepIfRegular(fd, nullptr) < 0) return -1;
    // Truncated or positioned only once it is known to be a regular file.
    const bool placed = start == ProgressiveStart::kTruncate ? ::ftruncate(fd, 0) == 0 : ::lseek(fd, 0, SEEK_END) >= 0;
    if (!placed) return CloseKeepingErrno(fd, errno);
    return fd;
}

std::FILE* OpenProgressiveStream(const char* path, ProgressiveStart start, bool readable) {
    const int fd = OpenProgressiveFile(path, start, readable);
    if (fd < 0) return nullptr;
    // "w" (not "a"): glibc would set O_APPEND on the descriptor for "a".
    std::FILE* file = ::fdopen(fd, readable ? "w+b" : "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

bool CutProgressiveFile(int fd, std::uint64_t length) {
    if (fd < 0 || length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
    const off_t at = static_cast<off_t>(length);
    int cut;
    do {
        cut = ::ftruncate(fd, at);
    } while (cut != 0 && errno == EINTR);
    return cut == 0 && ::lseek(fd, at, SEEK_SET) == at;
}

std::FILE* OpenBoundedLogStream(const char* path, std::uint64_t restartAbove) {
    const int fd = OpenProgressiveFile(path, ProgressiveStart::kAppend);
    if (fd < 0) return nullptr;
    // Measured on the open file, so the size judged is the size of the file written.
    struct stat st {};
    const bool placed = ::fstat(fd, &st) == 0 &&
                        (static_cast<std::uint64_t>(st.st_size) <= restartAbove ||
                         (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0));
    std::FILE* file = placed ? ::fdopen(fd, "wb") : nullptr;
    if (file == nullptr) ::close(fd);
    return file;
}

int OpenRegularFileForReading(const char* path, std::uint64_t* size, ReadLinks links) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int noFollow = links == ReadLinks::kRefuse ? O_NOFOLLOW : 0;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow);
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

namespace {

template <typename Bytes>
ReadFileResult ReadWhole(const char* path, std::size_t maxBytes, Bytes& out) {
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
    if (ReadUpToBytes(fd, reinterpret_cast<unsigned char*>(out.data()), out.size()) != out.size()) {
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

}  // namespace

ReadFileResult ReadRegularFile(const char* path, std::size_t maxBytes, std::vector<unsigned char>& out) {
    return ReadWhole(path, maxBytes, out);
}

ReadFileResult ReadRegularFileText(const char* path, std::size_t maxBytes, std::string& out) {
    return ReadWhole(path, maxBytes, out);
}

}  // namespace DSPL
