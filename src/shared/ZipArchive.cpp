/*
 * Builds zip archives through libzip, one entry at a time, and reads whole files into memory. An
 * entry's bytes gather in a buffer on the handle: zip_entry_open names the entry, zip_entry_write
 * and zip_entry_fwrite append to it, and zip_entry_close hands the buffer to libzip without
 * copying. libzip compresses and writes only when zip_close runs, so added entries stay in memory
 * until then and write errors show up there. zip_create and ZipFile run this sequence for their
 * callers.
 */
#include "shared/ZipArchive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dspl/files/WholeFile.h"
#include "shared/FileDescriptorIO.h"

namespace OXV_API {

// Inside this namespace plain zip_t is this handle; libzip's type and its functions of the same
// name need the leading `::`. Between calls entrySize never exceeds entryCapacity, and both are 0
// while entryData is null.
struct zip_t {
    ::zip_t* archive = nullptr;
    std::string path;
    int level = 6;
    bool entryOpen = false;
    std::string entryName;
    // The open entry's bytes, from malloc: libzip takes them over when the entry is added.
    char* entryData = nullptr;
    std::size_t entrySize = 0;
    std::size_t entryCapacity = 0;
};

namespace {

constexpr std::uint64_t kMaxEntryBytes = 0xFFFFFFFFull;  // no Zip64
constexpr zip_int64_t kMaxEntries = 65535;

// Also ends a successful add: entryData is null by then, so the free does nothing and only the
// entry's state is reset.
void DropEntry(zip_t* zip) {
    std::free(zip->entryData);
    zip->entryData = nullptr;
    zip->entrySize = 0;
    zip->entryCapacity = 0;
    zip->entryName.clear();
    zip->entryOpen = false;
}

// The end-of-central-directory record of an archive without entries. libzip removes the file
// of an archive left empty; an empty archive is still an archive.
bool WriteEmptyArchive(const std::string& path) {
    // Four bytes are given; the language sets the other 18 to zero.
    static const unsigned char kEmpty[22] = {0x50, 0x4B, 0x05, 0x06};
    return DSPL::ReplaceFileContents(path, kEmpty, sizeof kEmpty) == DSPL::ReplaceFileResult::kOk;
}

// A regular file opened for reading (a FIFO or device is refused without blocking), with its
// status for the size and modification time.
int OpenRegularFile(const char* path, struct stat* st) {
    const int fd = DSPL::OpenRegularFileForReading(path);
    if (fd < 0) return -1;
    // The status comes from the descriptor, not the path, so it describes the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, st) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// libzip opens the archive's path itself. What stands there is checked first: a FIFO, device
// or directory is never handed to it (an archive libzip reads could block on a FIFO), a link
// is replaced by the new archive, and an archive to be appended to must be a regular file.
bool ArchivePathUsable(const char* path, bool append) {
    struct stat st {};
    // A path where nothing exists yet is fine, since libzip creates the file; other lstat
    // failures, such as a denied directory, refuse it.
    if (::lstat(path, &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    if (!append) return true;
    const int fd = DSPL::OpenRegularFileForReading(path);
    if (fd < 0) return errno == ENOENT;  // a dangling link: a new archive replaces it
    ::close(fd);
    return true;
}

}  // namespace

zip_t* zip_open(const char* path, int level, int append) {
    if (path == nullptr || *path == 0) return nullptr;
    if (level < 0) level = 6;
    // Higher bits are ignored: 0x16 passes as level 6, while 11 to 15 are refused.
    if ((level & 0xF) > 10) return nullptr;
    if (!ArchivePathUsable(path, append != 0)) return nullptr;
    int error = 0;
    ::zip_t* archive = ::zip_open(path, append ? ZIP_CREATE : (ZIP_CREATE | ZIP_TRUNCATE), &error);
    if (archive == nullptr) return nullptr;
    auto* zip = new zip_t;
    zip->archive = archive;
    zip->path = path;
    zip->level = level & 0xF;
    return zip;
}

int zip_close(zip_t* zip) {
    if (zip == nullptr) return 0;
    DropEntry(zip);
    // Counted before closing, because a successful zip_close frees libzip's handle.
    const bool empty = ::zip_get_num_entries(zip->archive, 0) == 0;
    int result = 0;
    // A failed zip_close leaves libzip's handle allocated, so it has to be discarded or it would
    // leak. Our own handle is freed either way, and the caller must not use it again.
    if (::zip_close(zip->archive) != 0) {
        ::zip_discard(zip->archive);
        result = -1;
    } else if (empty && !WriteEmptyArchive(zip->path)) {
        result = -1;
    }
    delete zip;
    return result;
}

int zip_entry_open(zip_t* zip, const char* name) {
    if (zip == nullptr || name == nullptr || *name == 0 || zip->entryOpen) return -1;
    // With 65,534 entries one more is accepted; with 65,535 the next is refused, which keeps the
    // count within the 16-bit field of a plain zip.
    if (::zip_get_num_entries(zip->archive, 0) >= kMaxEntries) return -1;
    zip->entryName = name;
    zip->entrySize = 0;
    zip->entryOpen = true;
    return 0;
}

int zip_entry_write(zip_t* zip, const void* data, std::size_t size) {
    if (zip == nullptr) return -1;
    if (data == nullptr || size == 0) return 0;
    if (!zip->entryOpen) return -1;
    // The sum is made in 64 bits, so it cannot wrap before the comparison where size_t has 32.
    if (static_cast<std::uint64_t>(zip->entrySize) + size > kMaxEntryBytes) return -1;
    const std::size_t needed = zip->entrySize + size;
    if (needed > zip->entryCapacity) {
        // Doubling keeps many small appends cheap. A first write of 65,536 bytes doubles 4096 four
        // times and fits exactly.
        std::size_t capacity = zip->entryCapacity ? zip->entryCapacity : 4096;
        while (capacity < needed) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(zip->entryData, capacity));
        // realloc leaves the old block valid on failure, so the entry keeps the bytes it had and
        // stays open.
        if (grown == nullptr) return -1;
        zip->entryData = grown;
        zip->entryCapacity = capacity;
    }
    std::memcpy(zip->entryData + zip->entrySize, data, size);
    zip->entrySize = needed;
    return 0;
}

int zip_entry_close(zip_t* zip, long time) {
    if (zip == nullptr || !zip->entryOpen) return -1;
    // The final 1 lets libzip release the buffer with free(), which is why it must come from
    // malloc or realloc. An entry without any writes passes null and size 0 and becomes an empty
    // file.
    zip_source_t* source = ::zip_source_buffer(zip->archive, zip->entryData, zip->entrySize, 1);
    if (source == nullptr) {
        DropEntry(zip);
        return -1;
    }
    // Must be cleared before any DropEntry below, or the bytes would be freed twice.
    zip->entryData = nullptr;  // the source owns the bytes now
    // No overwrite flag is given, so a name already in the archive makes the add fail. The source
    // then still belongs to this function and has to be freed here.
    const zip_int64_t index = ::zip_file_add(zip->archive, zip->entryName.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        ::zip_source_free(source);
        DropEntry(zip);
        return -1;
    }
    const zip_uint64_t at = static_cast<zip_uint64_t>(index);
    const bool stored = zip->level == 0;
    const zip_uint32_t level = stored ? 0 : static_cast<zip_uint32_t>(zip->level > 9 ? 9 : zip->level);
    const std::time_t stamp = time != 0 ? static_cast<std::time_t>(time) : std::time(nullptr);
    // If either setting fails, the entry just added is deleted again, so it does not reach the
    // archive with the wrong method or time.
    if (::zip_set_file_compression(zip->archive, at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, level) != 0 ||
        ::zip_file_set_mtime(zip->archive, at, stamp, 0) != 0) {
        ::zip_delete(zip->archive, at);
        DropEntry(zip);
        return -1;
    }
    DropEntry(zip);
    return 0;
}

int zip_entry_fwrite(zip_t* zip, const char* filePath, long* time) {
    if (zip == nullptr || filePath == nullptr || !zip->entryOpen) return -1;
    struct stat st {};
    const int fd = OpenRegularFile(filePath, &st);
    if (fd < 0) {
        DropEntry(zip);
        return -1;
    }
    char buffer[65536];
    int result = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is repeated, not taken for an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = -1;
            break;
        }
        if (n == 0) break;
        // zip_entry_write leaves the entry open when it fails; the cleanup after the loop drops
        // it, so no truncated file can be added.
        if (zip_entry_write(zip, buffer, static_cast<std::size_t>(n)) != 0) {
            result = -1;
            break;
        }
    }
    ::close(fd);
    if (result != 0) {
        DropEntry(zip);
        return -1;
    }
    if (time != nullptr) *time = static_cast<long>(st.st_mtime);
    return 0;
}

int zip_create(const char* archivePath, const char* paths[], std::size_t count) {
    if (archivePath == nullptr || *archivePath == 0) return -1;
    if (count > 0 && paths == nullptr) return -1;
    zip_t* zip = zip_open(archivePath, 6, 0);
    if (zip == nullptr) return -1;
    int result = 0;
    for (std::size_t i = 0; i < count && result == 0; ++i) {
        if (paths[i] == nullptr) {
            result = -1;
            break;
        }
        const std::string path = paths[i];
        std::string base;
        // Paths of slashes alone, and the empty path, take the name "/". Otherwise "logs/a.txt"
        // gives "a.txt", and "logs/" gives an empty name, which zip_entry_open refuses.
        if (path.find_first_not_of('/') == std::string::npos) {
            base = "/";
        } else {
            const auto slash = path.find_last_of('/');
            base = slash == std::string::npos ? path : path.substr(slash + 1);
        }
        long time = 0;
        // Two paths with the same base name collide in zip_entry_close, so the second one ends the
        // loop with -1.
        if (zip_entry_open(zip, base.c_str()) != 0 || zip_entry_fwrite(zip, path.c_str(), &time) != 0 ||
            zip_entry_close(zip, time) != 0) {
            result = -1;
        }
    }
    // Closed after a failed path too: this writes the entries already added and frees the handle.
    if (zip_close(zip) != 0) return -1;
    return result;
}

int zip_extract(const char* archivePath, const char* directory, int (*onEntry)(const char*, void*), void* arg) {
    (void)onEntry;
    (void)arg;
    // The directory is only checked for null and length; no file is created in it.
    if (archivePath == nullptr || directory == nullptr || std::strlen(directory) >= 32767) return -1;
    // Read from a descriptor the door opened: a regular file only, never blocking on a FIFO.
    const int fd = DSPL::OpenRegularFileForReading(archivePath);
    if (fd < 0) return -1;
    int error = 0;
    ::zip_t* archive = ::zip_fdopen(fd, 0, &error);
    if (archive == nullptr) {
        ::close(fd);  // left open by a failed zip_fdopen
        return -1;
    }
    ::zip_discard(archive);  // closes fd
    return 0;
}

void* readEntireFile(const char* path, std::size_t* size, long* time) {
    if (path == nullptr) return nullptr;
    struct stat st {};
    const int fd = OpenRegularFile(path, &st);
    if (fd < 0) return nullptr;
    const auto total = static_cast<std::size_t>(st.st_size);
    // At least one byte is requested, so an empty file gives a non-null buffer and null keeps
    // meaning failure.
    char* buffer = static_cast<char*>(std::malloc(total ? total : 1));
    const std::size_t done = buffer != nullptr ? ReadUpTo(fd, buffer, total) : 0;
    ::close(fd);
    // A file that shrank after fstat gives fewer bytes than its size and counts as unreadable. The
    // caller's size and time are then left untouched.
    if (buffer == nullptr || done != total) {
        std::free(buffer);
        return nullptr;
    }
    if (size) *size = total;
    if (time) *time = static_cast<long>(st.st_mtime);
    return buffer;
}

ZipFile::ZipFile(std::string path, bool createNew) : m_createNew(createNew), m_path(std::move(path)) {}

// The result of Close() is lost here; a caller who needs to know that the archive was written
// calls Close() first.
ZipFile::~ZipFile() {
    Close();
}

bool ZipFile::Add(std::string filePath, std::string entryName) {
    if (!m_open) {
        // An Add after Close() opens the path again with the same createNew, so true starts a
        // fresh archive in place of the one written before.
        m_zip = zip_open(m_path.c_str(), 6, m_createNew ? 0 : 1);
        if (m_zip == nullptr) return false;
        m_open = true;
    }
    long time = 0;
    if (zip_entry_open(m_zip, entryName.c_str()) != 0) return false;
    if (zip_entry_fwrite(m_zip, filePath.c_str(), &time) != 0) return false;  // entry dropped
    return zip_entry_close(m_zip, time) == 0;
}

bool ZipFile::Close() {
    if (!m_open) return true;
    const int result = zip_close(m_zip);
    m_zip = nullptr;
    m_open = false;
    return result == 0;
}

int ZipFile::ExtractAll(std::string directory) {
    // Pending entries exist only in memory until the archive is closed, so it is written before it
    // is opened for reading.
    Close();
    return zip_extract(m_path.c_str(), directory.c_str(), nullptr, nullptr);
}

}  // namespace OXV_API
