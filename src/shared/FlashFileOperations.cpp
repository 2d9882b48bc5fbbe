// The file operations of the flash file system: add, replace, remove, read, list and archive.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dspl/files/WholeFile.h"
#include "shared/Checksum.h"
#include "shared/FileDescriptorIO.h"
#include "shared/FlashFileSystem.h"
#include "base/StatusCodes.h"
#include "shared/FlashTimestamp.h"
#include "shared/GlobalMutex.h"
#include "shared/SafeName.h"
#include "shared/StringConversion.h"
#include "shared/ZipArchive.h"

namespace fs = std::filesystem;

namespace OXV_API {

using namespace FlashStatus;

namespace {

// Treats a null pointer like an empty string, so callers can test both before dereferencing the
// text.
bool Empty(const char* text) {
    return text == nullptr || *text == 0;
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 may have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Removes a file when it goes out of scope.
class TemporaryFile {
public:
    TemporaryFile() {
        std::error_code ec;
        fs::path dir = fs::temp_directory_path(ec);
        if (ec) dir = "/tmp";
        m_path = (dir / "oxv-flash-image-XXXXXX").string();
        // mkostemp replaces the trailing X characters in m_path itself, so the string then holds
        // the real name.
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        // No file was created, so the path is cleared to keep the destructor from unlinking a name
        // it does not own.
        if (m_fd < 0) m_path.clear();
    }
    ~TemporaryFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    // A copy would close the same descriptor and unlink the same file a second time.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Write(const char* data, size_t size) { return m_fd >= 0 && WriteAll(m_fd, data, size); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace

// Stores a file in three stages: check that it fits, drop a file of the same name and pack if the
// tail is too short, then write the cache file and enter it in the table and header. Up to the
// optional PersistToFlash(), the new entry lives in the cache and in memory only.
ReturnStatus FlashFileSystem::AddFileFromMemoryBuffer(const char* data, unsigned size, const char* name,
                                                      bool persist) {
    if (Empty(name) || !IsSafeName(name, kMaxNameLength)) return kBadArgument;
    if (size == 0 || static_cast<uint64_t>(size) > static_cast<uint64_t>(m_dataPages) * kPageSize) {
        return kUnsupportedFileSize;
    }
    if (data == nullptr) return kBadArgument;
    ReturnStatus status = Sync(false, false, true);
    if (status != kOk) return status;

    const unsigned pages = FlashTableOfContents::PagesOf(size, kPageSize);
    unsigned oldSize = 0;
    char oldName[32] = {};
    const unsigned oldIndex = m_toc.GetInfoByName(name, &oldSize, nullptr, nullptr, nullptr);
    // The stored spelling of the name is fetched because the removal below works on the existing
    // entry, not on the caller's text.
    if (oldIndex != 0) m_toc.GetInfoByIndex(oldIndex, nullptr, nullptr, nullptr, nullptr, nullptr, oldName);
    const unsigned oldPages = oldIndex ? FlashTableOfContents::PagesOf(oldSize, kPageSize) : 0;

    // Space and count are checked before a file of the same name is dropped, so a replacement
    // that cannot be stored leaves the old file in place.
    if (static_cast<uint64_t>(FreePages()) + oldPages < pages) return kInsufficentSpace;
    // The limit applies to new names only, as a replacement leaves the number of files unchanged.
    if (oldIndex == 0 && Get32(kOffNumFiles) >= kMaxFiles) return kTooManyFiles;

    // These copies must be taken before DeleteInternal(), so that a failed cache write can bring
    // the old entry back.
    const auto headerBefore = m_header;
    const FlashTableOfContents tocBefore = m_toc;
    const bool dirtyBefore = m_dirty;
    if (oldIndex != 0) DeleteInternal(oldName, oldSize);

    bool packed = false;
    // Files are placed in one run after the last used page, so enough free pages in total is not
    // sufficient. With 1000 data pages, the next free page at 990 and 20 pages needed, only 10
    // remain at the end and a pack is required. The min keeps the unsigned subtraction from
    // wrapping if the next free page lies beyond the data area.
    if (m_dataPages - std::min(Get32(kOffNextFreePage), m_dataPages) < pages) {
        status = PackFileSystem();
        if (status != kOk) return status;
        packed = true;
        // The total was checked above, so a tail that is still too short after packing means the
        // counters disagree with each other.
        if (m_dataPages - std::min(Get32(kOffNextFreePage), m_dataPages) < pages) return kInconsistentState;
    }

    const unsigned crc = Checksum::ComputeCRC32(size, data, 0);
    // One time value serves both the cache file and the table entry, so the two agree.
    const uint64_t now = FlashTimestamp::Now();
    // The cache file is written before the table and counters are touched, so a failure here has
    // only the removal to undo.
    status = WriteCacheDataFile(name, data, size, now);
    if (status != kOk) {
        if (!packed) {  // nothing reached the flash: undo the removal
            m_header = headerBefore;
            m_toc = tocBefore;
            m_dirty = dirtyBefore;
        }
        return status;
    }

    // Read only now, because the removal and the pack may have moved it. A file of 4 pages
    // starting at 100 moves the next free page to 104 and raises the used pages by 4.
    const unsigned start = Get32(kOffNextFreePage);
    m_toc.Add(now, size, crc, name, start, 1);
    Set32(kOffNumFiles, Get32(kOffNumFiles) + 1);
    Set32(kOffNextFreePage, start + pages);
    Set32(kOffUsedPages, Get32(kOffUsedPages) + pages);
    Set64(kOffBytesAdded, Get64(kOffBytesAdded) + size);
    // Marks the header and table as changed; without persist they stay in memory in this state.
    m_dirty = true;
    return persist ? PersistToFlash() : kOk;
}

// Reads the whole file into memory and hands it to AddFileFromMemoryBuffer(), which makes the
// remaining checks. An empty file is therefore refused there with kUnsupportedFileSize, the same
// status as one that is too large.
ReturnStatus FlashFileSystem::AddFile(const wchar_t* path, const char* name, bool persist) {
    if (path == nullptr || *path == 0 || Empty(name)) return kBadArgument;
    try {
        const fs::path file(wstring2string(path));
        std::error_code ec;
        // With the error code overload, a path that cannot be examined yields false and is
        // reported as not found instead of throwing.
        if (!fs::exists(file, ec)) return kImportFileNotFound;
        // Bounded by the data area: a larger file could never be stored.
        std::vector<unsigned char> bytes;
        switch (DSPL::ReadRegularFile(file.c_str(), static_cast<size_t>(m_dataPages) * kPageSize, bytes)) {
            case DSPL::ReadFileResult::kOk: break;
            case DSPL::ReadFileResult::kTooLarge: return kUnsupportedFileSize;
            default: return kImportFileReadError;  // unreadable, or not a regular file
        }
        return AddFileFromMemoryBuffer(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                       name, persist);
    } catch (...) {
        return kImportFileError;
    }
}

// Takes either one exact name or, when the text starts with an asterisk, a pattern that
// RemoveFiles() resolves. RemoveFiles() in turn calls this method once for each selected name.
ReturnStatus FlashFileSystem::RemoveFile(const char* name, bool persist) {
    if (Empty(name)) return kBadArgument;
    const ReturnStatus status = Sync(false, false, true);
    if (status != kOk) return status;
    if (name[0] == '*') return RemoveFiles(name, true);
    unsigned size = 0;
    if (m_toc.GetInfoByName(name, &size, nullptr, nullptr, nullptr) == 0) return kFileNotFound;
    DeleteInternal(name, size);
    return persist ? PersistToFlash() : kOk;
}

// Selects by text contained anywhere in the name, ignoring case; the part after the tilde
// excludes. "*.Cal~old" gives the inclusion ".cal" and the exclusion "old", so it removes names
// that contain ".cal" but not "old". A lone "*" leaves both parts empty and selects every file.
ReturnStatus FlashFileSystem::RemoveFiles(const char* pattern, bool persist) {
    if (Empty(pattern) || pattern[0] != '*' || std::strlen(pattern) > 100) return kBadArgument;
    const std::string lowered = Lower(pattern);
    const auto tilde = lowered.find('~');
    // The length is tilde - 1 because the text starts at index 1, after the asterisk. In
    // "*.cal~old" the tilde is at 5, which leaves the 4 characters ".cal".
    const std::string inclusion = lowered.substr(1, tilde == std::string::npos ? std::string::npos : tilde - 1);
    const std::string exclusion = tilde == std::string::npos ? std::string() : lowered.substr(tilde + 1);

    const ReturnStatus status = Sync(false, false, true);
    if (status != kOk) return status;
    // Names are copied out first, since each removal changes the table that the loop above walks
    // through.
    std::vector<std::string> selected;
    for (const tocEntry& e : m_toc.Entries()) {
        const std::string name = Lower(e.name);
        if (!inclusion.empty() && name.find(inclusion) == std::string::npos) continue;
        if (!exclusion.empty() && name.find(exclusion) != std::string::npos) continue;
        selected.push_back(e.name);
    }
    for (const std::string& name : selected) {
        const ReturnStatus removed = RemoveFile(name.c_str(), persist);
        // Stops at the first failure, with the earlier files already removed. A pattern that
        // matches nothing skips the loop and returns kOk.
        if (removed != kOk) return removed;
    }
    return kOk;
}

ReturnStatus FlashFileSystem::RetrieveFileToMemoryBuffer(char* out, unsigned outSize, unsigned* size,
                                                         const char* name) {
    if (out == nullptr || size == nullptr || Empty(name)) return kBadArgument;
    ReturnStatus status = Sync(false, false, true);
    if (status != kOk) return status;
    unsigned fileSize = 0;
    unsigned crc = 0;
    if (m_toc.GetInfoByName(name, &fileSize, nullptr, &crc, nullptr) == 0) return kFileNotFound;
    // The size is compared as a signed number, so a value above 2147483647 turns negative and is
    // refused. A buffer of exactly the file's size is enough, as no terminator is added.
    if (static_cast<int64_t>(static_cast<int>(outSize)) < static_cast<int64_t>(fileSize)) return kReadBufferTooSmall;
    char storedName[32];
    m_toc.GetInfoByIndex(m_toc.IndexNumber(name), nullptr, nullptr, nullptr, nullptr, nullptr, storedName);
    // Looks the file up under its stored name and leaves the contents in the shared m_fileBuffer,
    // which is why they are copied out before returning. The size and checksum come from the
    // table.
    status = ReadDataFileFromCache(storedName, fileSize, crc);
    if (status != kOk) return status;
    std::memcpy(out, m_fileBuffer.data(), fileSize);
    *size = fileSize;
    return kOk;
}

// Follows the same path as RetrieveFileToMemoryBuffer() through m_fileBuffer, but saves to disk.
// Anything thrown on the way, such as by the path conversion, becomes kCreateFile.
ReturnStatus FlashFileSystem::RetrieveFile(const wchar_t* path, const char* name) {
    if (path == nullptr || *path == 0 || Empty(name)) return kBadArgument;
    try {
        ReturnStatus status = Sync(false, false, true);
        if (status != kOk) return status;
        unsigned fileSize = 0;
        unsigned crc = 0;
        const unsigned index = m_toc.GetInfoByName(name, &fileSize, nullptr, &crc, nullptr);
        if (index == 0) return kFileNotFound;
        char storedName[32];
        m_toc.GetInfoByIndex(index, nullptr, nullptr, nullptr, nullptr, nullptr, storedName);
        status = ReadDataFileFromCache(storedName, fileSize, crc);
        if (status != kOk) return status;
        // A whole-file save: a failed write leaves the caller's old file as it was, and a link
        // at the path is replaced rather than written through.
        const auto saved = DSPL::ReplaceFileContents(fs::path(wstring2string(path)), m_fileBuffer.data(), fileSize);
        return saved == DSPL::ReplaceFileResult::kOk ? kOk : kCreateFile;
    } catch (...) {
        return kCreateFile;
    }
}

// Works from the table already in memory and does not call Sync(), so it needs a mounted file
// system. It builds the name of the cache file without opening that file.
ReturnStatus FlashFileSystem::RetrievePathToFlashFile(wchar_t* out, int outLength, const char* name) {
    if (!m_mounted) return kNotMounted;
    if (out == nullptr || Empty(name)) return kBadArgument;
    const unsigned index = m_toc.IndexNumber(name);
    if (index == 0) return kReadFileMissing;
    char storedName[32];
    m_toc.GetInfoByIndex(index, nullptr, nullptr, nullptr, nullptr, nullptr, storedName);
    fs::path dir;
    const ReturnStatus status = GetCachePath(&dir, false);
    if (status != kOk) return status;
    const std::wstring path = string2wstring((dir / CacheFileName(storedName)).string());
    // Asks for two characters more than the terminated string takes: a path of 40 characters needs
    // an outLength of at least 43. The negative test comes first because the cast would turn a
    // negative length into a huge one.
    if (outLength < 0 || path.size() + 2 >= static_cast<size_t>(outLength)) return kBufferLengthTooSmall;
    std::wmemcpy(out, path.c_str(), path.size() + 1);
    return kOk;
}

ReturnStatus FlashFileSystem::GetFileSize(const char* name, unsigned* size) {
    if (Empty(name) || size == nullptr) return kBadArgument;
    const ReturnStatus status = Sync(false, false, true);
    if (status != kOk) return status;
    if (m_toc.GetInfoByName(name, size, nullptr, nullptr, nullptr) == 0) return kFileNotFound;
    return kOk;
}

// A missing file is a normal answer here, kOk with false, whereas GetFileSize() returns
// kFileNotFound for it.
ReturnStatus FlashFileSystem::ExistFile(const char* name, bool* exists) {
    if (Empty(name) || exists == nullptr) return kBadArgument;
    const ReturnStatus status = Sync(false, false, true);
    if (status != kOk) return status;
    *exists = m_toc.Exist(name);
    return kOk;
}

ReturnStatus FlashFileSystem::GetNumFiles(unsigned* count) {
    if (count == nullptr) return kBadArgument;
    const ReturnStatus status = Sync(false, false, true);
    // The count comes from the header field, which AddFileFromMemoryBuffer() raises together with
    // its table entry.
    if (status != kOk) return status;
    *count = Get32(kOffNumFiles);
    return kOk;
}

// Counts whole pages, so a file that does not fill its last page uses up more of this space than
// its own size.
ReturnStatus FlashFileSystem::AvailableSpaceInBytes(unsigned* bytes) {
    if (bytes == nullptr) return kBadArgument;
    const ReturnStatus status = Sync(false, false, true);
    if (status != kOk) return status;
    *bytes = FreePages() * kPageSize;
    return kOk;
}

ReturnStatus FlashFileSystem::GetFileList(char* out, unsigned outSize) {
    if (out == nullptr || outSize < 200) return kBadArgument;
    const ReturnStatus status = Sync(false, false, true);
    if (status != kOk) return status;

    // Appends formatted text of any length: the first snprintf only measures, the second writes.
    // The piece is one byte longer for the terminator, which the resize then drops so that it does
    // not end up inside the text.
    auto format = [](std::string& text, const char* fmt, auto... args) {
        const int n = std::snprintf(nullptr, 0, fmt, args...);
        if (n <= 0) return;
        std::string piece(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(piece.data(), piece.size(), fmt, args...);
        piece.resize(static_cast<size_t>(n));
        text += piece;
    };
    std::string text;
    // The first line describes the root, with size 0 and the creation time of the file system.
    format(text, "%s|0|/\n", FlashTimestamp::ToLocalText(Get64(kOffCreationTime)).c_str());
    uint64_t total = 0;
    for (const tocEntry& e : m_toc.Entries()) {
        format(text, "%s|%d|%s\n", FlashTimestamp::ToLocalText(e.time).c_str(), static_cast<int>(e.size), e.name);
        total += e.size;
    }
    format(text, "\n\nFiles: %d (%d bytes", static_cast<int>(m_toc.Count()), static_cast<int>(total));
    if (text.size() + 2 > outSize) return kBufferLengthTooSmall;
    // The extra figures are added only when more than 160 bytes are left: with an outSize of 1000,
    // a text of 838 characters gets them and one of 839 does not.
    if (outSize - text.size() - 1 > 160) {
        format(text, ", %d bytes available, %d bytes discarded)",
               static_cast<int>(FreePages() * kPageSize),
               static_cast<int>(Get32(kOffDiscardedPages) * kPageSize));
        format(text, "\n\nLast modification: %s\n", FlashTimestamp::ToLocalText(Get64(kOffModificationTime)).c_str());
    }
    // The added text may be longer than the space tested for, so the copy is cut to leave room for
    // the terminator.
    const size_t length = std::min<size_t>(text.size(), outSize - 1);
    std::memcpy(out, text.data(), length);
    out[length] = 0;
    return kOk;
}

// Writes a zip holding each listed file from the cache plus an image of the whole chip. Required
// names that are absent go into the report and do not make the call fail.
ReturnStatus FlashFileSystem::Archive(std::string directory, std::vector<std::string> requiredNames,
                                      std::string& report, std::string* outPath) {
    // The archive passes the whole flash image (tens of megabytes) through memory several times
    // over (the image read, its entry's buffer, libzip's compression). All of it is freed, but
    // after a freed block that large the allocator serves blocks up to its raised mapping
    // threshold from its own heaps and keeps them once free: without a trim the process holds
    // the archive's peak for good. Run last, after everything below is released.
    struct TrimAfterwards {
        ~TrimAfterwards() { malloc_trim(0); }
    } trim;
    report.clear();
    try {
        const fs::path dir(directory);
        if (!fs::exists(dir)) return kArchiveDirectoryNotFound;
        if (!fs::is_directory(dir)) return kArchiveDirectoryNotWriteable;

        // Held until the method returns, so the table, the cache files and the chip image are read
        // under one lock.
        ScopedGlobalMutex lock(flashMutex, "GetNumFiles");
        ReturnStatus status = Sync(false, false, true);
        if (status != kOk) return status;

        const std::string stem = m_nomenclature + "_" + m_serial;
        fs::path archivePath;
        for (int n = 0; n < 100 && archivePath.empty(); ++n) {
            const fs::path candidate = dir / (stem + "_" + std::to_string(n) + ".zip");
            // symlink_status does not follow links, so a dangling link also counts as taken. If _0
            // and _1 exist, the archive becomes _2; when all of 0 to 99 are taken, the call fails
            // instead of overwriting one.
            if (!fs::exists(fs::symlink_status(candidate))) archivePath = candidate;
        }
        if (archivePath.empty()) return kArchiveGenerateFilename;

        ZipFile zip(archivePath.string(), true);
        std::vector<std::string> archived;
        fs::path cacheDir;
        status = GetCachePath(&cacheDir, false);
        if (status != kOk) return status;
        for (const tocEntry& e : m_toc.Entries()) {
            // The cache file's path as it is, not through a wide-character round trip that a
            // locale without the path's characters would garble.
            if (!zip.Add((cacheDir / CacheFileName(e.name)).string(), e.name)) {
                zip.Close();
                return kArchiveWriteFile;
            }
            archived.push_back(e.name);
        }

        unsigned flashSize = 0;
        m_device->GetFlashSize(&flashSize);
        std::vector<char> image(flashSize);  // std::bad_alloc is a standard exception (3427)
        // Starts at page 0 and covers the full size, including the protected region, since reads
        // are not restricted.
        status = m_device->ReadFlashPages(0, image.data(), flashSize);
        if (status != kOk) {
            zip.Close();
            return status;
        }
        {
            // The block ends before zip.Close(), and the file is deleted with it, so this relies
            // on Add() having taken the contents by then. If the file could not be created,
            // Write() returns false and the archive fails.
            TemporaryFile temporary;
            if (!temporary.Write(image.data(), image.size()) || !zip.Add(temporary.Path(), stem + ".bin")) {
                zip.Close();
                return kArchiveWriteFile;
            }
        }

        for (const std::string& name : requiredNames) {
            // Compared with the table's own name rule, not byte by byte, so required names match
            // as they would in a lookup.
            const bool present = std::any_of(archived.begin(), archived.end(), [&](const std::string& a) {
                return FlashTableOfContents::NamesEqual(a.c_str(), name.c_str());
            });
            if (!present) report += "Missing " + name + "\n";
        }
        // Closing can fail too, so its result is checked and the path is handed out only after it
        // succeeds.
        if (!zip.Close()) return kArchiveWriteFile;
        if (outPath != nullptr) *outPath = archivePath.string();
        return kOk;
    } catch (const fs::filesystem_error&) {
        return kArchiveBoost;
    } catch (const std::exception&) {
        return kArchiveStd;
    } catch (...) {
        return kArchiveGeneric;
    }
}

}  // namespace OXV_API
