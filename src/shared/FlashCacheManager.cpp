/*
 * Maintains a tree of cache directories, one per instrument, below a single root, together with a
 * binary list of the instruments that used it. GetCachingDirectory drives the sequence: the list
 * is loaded, the instrument is stamped and its directories made, old entries are dropped with
 * their trees, and the list is written back. These steps share m_instruments, which Prune and
 * Persist expect sorted newest first. The root is fixed when the manager is constructed, and
 * CreateCachePath and RemoveCachePath test each path against it before they touch the disk.
 */
#include "shared/FlashCacheManager.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/Assert.h"
#include "shared/FileDescriptorIO.h"
#include "base/StatusCodes.h"
#include "shared/FlashTimestamp.h"
#include "shared/SafeName.h"

namespace fs = std::filesystem;

namespace OXV_API {

using namespace FlashStatus;

namespace {

std::mutex g_rootMutex;
fs::path g_rootOverride;  // guarded by g_rootMutex; empty: the default rule

// mkdir still applies the process umask to this mode.
constexpr mode_t kDirectoryMode = 0755;

// Stores the lowest byte first whatever the host's byte order, so 2 becomes 02 00 00 00; GetU32
// reverses it by starting at the highest byte.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// A relative value is refused because the cache would then move with the current directory.
bool AbsoluteDirectoryVariable(const char* value) {
    return value != nullptr && value[0] == '/';
}

// A path that ends in a separator has an empty filename(), which CacheRootFor would join to the
// override: "/a/b/" becomes "/a/b", whose last component is "b". A lone "/" is kept.
fs::path StripTrailingSeparators(fs::path p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

// Components of `rel` without empty ones (a trailing separator yields an empty last component).
std::vector<fs::path> Components(const fs::path& rel) {
    std::vector<fs::path> out;
    for (const auto& c : rel) {
        if (!c.empty() && c != ".") out.push_back(c);
    }
    return out;
}

// Makes `dir` and its missing ancestors (ancestors may be symbolic links: this is the root
// chosen for us, not a path built from outside input).
bool MakeDirectoryChain(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    const fs::path parent = dir.parent_path();
    // The recursion ends at an existing directory, at "/" (its own parent) or at the first
    // component of a relative path, whose parent is empty.
    if (!parent.empty() && parent != dir && !MakeDirectoryChain(parent)) return false;
    if (::mkdir(dir.c_str(), kDirectoryMode) == 0) return true;
    // Another process may create the directory between the check above and mkdir; that counts as
    // success.
    return errno == EEXIST && fs::is_directory(dir, ec);
}

}  // namespace

FlashCacheManager::FlashCacheManager() : m_root(CacheRoot()) {}

fs::path FlashCacheManager::CacheRoot() {
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        if (!g_rootOverride.empty()) return g_rootOverride;
    }
    return RootByRule(kDocumentedRoot);
}

fs::path FlashCacheManager::CacheRootFor(const fs::path& documented) {
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        if (!g_rootOverride.empty()) return g_rootOverride / StripTrailingSeparators(documented).filename();
    }
    return RootByRule(documented);
}

fs::path FlashCacheManager::RootByRule(const fs::path& documented) {
    const char* home = std::getenv("HOME");
    std::string passwdHome;
    if (!AbsoluteDirectoryVariable(home)) {
        struct passwd entry {};
        struct passwd* result = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir) {
            // pw_dir points into buffer, which ends with this block, so the text is copied to a
            // string that lives until ChooseCacheRoot has used it. If the lookup finds nothing,
            // home stays null or relative and is ignored there.
            passwdHome = result->pw_dir;
            home = passwdHome.c_str();
        }
    }
    return ChooseCacheRoot(documented, std::getenv("XDG_CACHE_HOME"), home);
}

fs::path FlashCacheManager::ChooseCacheRoot(const fs::path& documented, const char* xdgCacheHome, const char* home) {
    const fs::path documentedRoot = StripTrailingSeparators(documented);
    std::error_code ec;
    // Creating entries in a directory takes both write and search permission, hence the two flags.
    if (fs::is_directory(documentedRoot, ec) && ::access(documentedRoot.c_str(), W_OK | X_OK) == 0) {
        return documentedRoot;
    }
    // The leading separator has to go, because appending an absolute path with "/" replaces the
    // left side. With "/a/b" and the home "/home/u" the result is "/home/u/.cache/a/b".
    const fs::path subPath = documentedRoot.relative_path();
    if (AbsoluteDirectoryVariable(xdgCacheHome)) return fs::path(xdgCacheHome) / subPath;
    if (AbsoluteDirectoryVariable(home)) return fs::path(home) / ".cache" / subPath;
    return documentedRoot;  // nowhere better: creating it will fail with a status
}

void FlashCacheManager::SetCacheRootOverride(const fs::path& root) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_rootOverride = root.empty() ? fs::path() : StripTrailingSeparators(root);
}

// Works on the text of the path alone; links on disk are examined by the callers. With root "/r",
// "/r/a/../b" gives "b", while "/r" itself and "/r/../x" give an empty path, which callers take as
// a refusal.
fs::path FlashCacheManager::RelativeBelowRoot(const fs::path& path) const {
    const fs::path normal = path.lexically_normal();
    const fs::path rel = normal.lexically_relative(m_root.lexically_normal());
    const auto parts = Components(rel);
    if (parts.empty() || parts.front() == "..") return {};
    fs::path out;
    for (const auto& c : parts) {
        if (c == "..") return {};
        out /= c;
    }
    return out;
}

// Each outcome is kOk: a missing, short or unsuitable file just means that fewer or no instruments
// are known. The list is cleared first, so entries not yet persisted are lost.
ReturnStatus FlashCacheManager::UnPersist() {
    m_instruments.clear();
    // The file is read up to the longest one Persist writes; anything after that is ignored.
    constexpr std::size_t kHeadBytes = 16;
    constexpr std::size_t kRecordBytes = 80;
    // The head holds the version at 0 and the count at 4. Each record has the last use at 0, the
    // reserved value at 8, the nomenclature at 16 and the serial at 48. With 100 records that
    // makes 16 + 100 * 80 = 8016 bytes, and Persist must keep to the same layout.
    std::vector<uint8_t> bytes(kHeadBytes + std::size_t{kMaxRecords} * kRecordBytes);
    const int fd = DSPL::OpenRegularFileForReading((m_root / m_mruFileName).c_str());
    if (fd < 0) return kOk;
    // Shrinks the buffer to what was really read, so the size checks below measure the file and
    // not the allocation.
    bytes.resize(ReadUpTo(fd, bytes.data(), bytes.size()));
    ::close(fd);
    if (bytes.size() < 4) return kOk;
    const uint32_t version = GetU32(bytes.data());
    if (version < kFileVersion) {
        // An older layout of the whole cache: start afresh.
        RemoveRootContents();
        return kOk;
    }
    // A newer layout also yields an empty list, but unlike an older one it leaves the cache
    // directories in place.
    if (version > kFileVersion) return kOk;
    if (bytes.size() < kHeadBytes) return kOk;
    const uint32_t count = GetU32(bytes.data() + 4);
    if (count > kMaxRecords) return kOk;
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t at = kHeadBytes + std::size_t{i} * kRecordBytes;
        // The subtraction cannot wrap: at starts at 16, which the file is known to hold, and
        // advances only past complete records. A file of 200 bytes that claims three records
        // yields two, since only 24 bytes remain for the third.
        if (bytes.size() - at < kRecordBytes) break;
        const uint8_t* record = bytes.data() + at;
        instrument entry;
        entry.lastUse = GetU64(record);
        entry.reserved = GetU64(record + 8);
        std::memcpy(entry.nomenclature, record + 16, 32);
        std::memcpy(entry.serial, record + 48, 32);
        // A record whose names could not have come from Add would name a path we must not touch.
        if (!IsSafeNameField(entry.nomenclature, 32, kMaxNameInPath) ||
            !IsSafeNameField(entry.serial, 32, kMaxNameInPath)) {
            continue;
        }
        m_instruments.push_back(entry);
    }
    return kOk;
}

// Both names are checked before the list or the disk changes. If making a directory fails, the
// entry stays in memory, but GetCachingDirectory then returns before Persist, so the file is
// unchanged.
ReturnStatus FlashCacheManager::Add(const char* nomenclature, const char* serial) {
    if (nomenclature == nullptr || serial == nullptr || !IsSafeName(nomenclature, kMaxNameInPath) ||
        !IsSafeName(serial, kMaxNameInPath)) {
        return kCreateCachePath;
    }
    const uint64_t now = FlashTimestamp::Now();
    auto it = std::find_if(m_instruments.begin(), m_instruments.end(), [&](const instrument& e) {
        return std::strcmp(e.nomenclature, nomenclature) == 0 && std::strcmp(e.serial, serial) == 0;
    });
    if (it != m_instruments.end()) {
        it->lastUse = now;
    } else {
        instrument entry;
        entry.lastUse = now;
        // Copies at most 31 characters, so the last byte keeps its initial zero as terminator;
        // names of up to 30 characters fit whole.
        std::strncpy(entry.nomenclature, nomenclature, sizeof entry.nomenclature - 1);
        std::strncpy(entry.serial, serial, sizeof entry.serial - 1);
        m_instruments.insert(m_instruments.begin(), entry);
    }
    // Sorting is needed even after inserting at the front, because records from the file may be
    // out of order or carry stamps later than now. Being stable, it leaves a new entry ahead of
    // others with the same stamp.
    std::stable_sort(m_instruments.begin(), m_instruments.end(),
                     [](const instrument& a, const instrument& b) { return a.lastUse > b.lastUse; });

    // Both directories are made whichever flash device the request is for.
    for (const std::string* sub : {&m_factoryCal, &m_mfcFactoryCal}) {
        fs::path dir;
        ReturnStatus status = BuildCachePathName(dir, nomenclature, serial, sub->c_str());
        if (status == kOk) status = CreateCachePath(dir);
        if (status != kOk) return status;
    }
    return kOk;
}

ReturnStatus FlashCacheManager::Prune() {
    const uint64_t now = FlashTimestamp::Now();
    // 259200 * 1000000 = 259200000000, the age limit in the unit of the time stamps.
    const uint64_t age = kPruneAgeSeconds * 1000000ull;
    // Takes the oldest entry from the back and stops at the first one young enough, since those
    // before it are newer. Of 12 entries with the last three expired, two are removed and the loop
    // ends at ten.
    while (m_instruments.size() > kKeptInstruments) {
        const instrument& last = m_instruments.back();
        // The first comparison protects the unsigned subtraction: a stamp later than now, as after
        // the clock was set back, would otherwise wrap to a huge age and delete a recent cache.
        if (!(now > last.lastUse && now - last.lastUse > age)) break;
        // Must come before pop_back, which ends the life of the entry that last refers to. Only
        // the serial's directory goes; the nomenclature directory above it remains.
        RemoveCachePath(m_root / last.nomenclature / last.serial);
        m_instruments.pop_back();
    }
    return kOk;
}

ReturnStatus FlashCacheManager::Persist() {
    // The list is sorted newest first, so entries beyond the 100th, which are not written, are the
    // least recently used.
    const uint32_t count = static_cast<uint32_t>(std::min<std::size_t>(m_instruments.size(), kMaxRecords));
    // The zero fill also sets bytes 8 to 15 of the head, which no later line writes.
    std::vector<uint8_t> bytes(16 + static_cast<std::size_t>(count) * 80, 0);
    PutU32(bytes.data(), kFileVersion);
    PutU32(bytes.data() + 4, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* record = bytes.data() + 16 + static_cast<std::size_t>(i) * 80;
        PutU64(record, m_instruments[i].lastUse);
        PutU64(record + 8, m_instruments[i].reserved);
        std::memcpy(record + 16, m_instruments[i].nomenclature, 32);
        std::memcpy(record + 48, m_instruments[i].serial, 32);
    }
    if (!WriteFileReplacing(m_root, m_mruFileName, bytes.data(), bytes.size(), nullptr)) return kFileCreateMRU;
    return kOk;
}

ReturnStatus FlashCacheManager::CreateCachePath(const fs::path& path) {
    // Joining paths allocates and can throw even though the file-system calls here report through
    // error codes. filesystem_error derives from std::exception, so its handler has to come first
    // to get its own status.
    try {
        const fs::path rel = RelativeBelowRoot(path);
        if (rel.empty()) return kCreateCachePath;
        if (!MakeDirectoryChain(m_root)) return kCreateCachePath;
        fs::path current = m_root;
        for (const auto& component : Components(rel)) {
            current /= component;
            std::error_code ec;
            const fs::file_status st = fs::symlink_status(current, ec);
            // A missing component may also set ec, so the type decides: not_found goes on to
            // mkdir, and other errors end the call.
            if (ec && st.type() != fs::file_type::not_found) return kCreateCachePath;
            if (st.type() == fs::file_type::directory) continue;
            if (st.type() != fs::file_type::not_found) {
                // A file or a symbolic link where a directory belongs: remove it (a link is
                // removed itself, never its target).
                if (!fs::remove(current, ec) || ec) return kDeleteUnsuitableCachePath;
            }
            if (::mkdir(current.c_str(), kDirectoryMode) != 0) {
                // If another process was faster, its entry is accepted only when it is a real
                // directory; a link to one is refused.
                if (errno != EEXIST || fs::symlink_status(current, ec).type() != fs::file_type::directory) {
                    return kCreateCachePath;
                }
            }
        }
        return kOk;
    } catch (const fs::filesystem_error&) {
        return kCreateCachePathBoost;
    } catch (const std::exception&) {
        return kCreateCachePathStd;
    } catch (...) {
        return kCreateCachePathGen;
    }
}

ReturnStatus FlashCacheManager::RemoveCachePath(const fs::path& path) {
    const fs::path rel = RelativeBelowRoot(path);
    // Also covers the root itself, whose relative path is empty, so this call cannot delete the
    // whole cache.
    if (rel.empty()) return kOk;
    const auto parts = Components(rel);
    fs::path current = m_root;
    std::error_code ec;
    // Checks every component but the last, which is left to remove_all below.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        current /= parts[i];
        // Only through real directories: a link on the way could lead out of the root.
        if (fs::symlink_status(current, ec).type() != fs::file_type::directory) return kOk;
    }
    // remove_all removes a symbolic link itself and never descends through one.
    fs::remove_all(current / parts.back(), ec);
    return kOk;
}

// Empties the root, including the list file, but keeps the root directory. The root may itself be
// a link to a directory, and the iterator then lists its target.
void FlashCacheManager::RemoveRootContents() {
    std::error_code ec;
    if (fs::symlink_status(m_root, ec).type() == fs::file_type::not_found) return;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec)) {
        children.push_back(it->path());
    }
    for (const auto& child : children) fs::remove_all(child, ec);
}

// Only composes the path and creates nothing on disk; out is unchanged when a name is refused.
ReturnStatus FlashCacheManager::BuildCachePathName(fs::path& out, const char* nomenclature, const char* serial,
                                                   const char* subdirectory) const {
    if (nomenclature == nullptr || serial == nullptr || subdirectory == nullptr ||
        !IsSafeName(nomenclature, kMaxNameInPath) || !IsSafeName(serial, kMaxNameInPath) ||
        !IsSafeName(subdirectory, kMaxNameInPath)) {
        return kCreateCachePath;
    }
    out = m_root / nomenclature / serial / subdirectory;
    return kOk;
}

ReturnStatus FlashCacheManager::GetCachingDirectory(FlashDeviceType type, const char* nomenclature,
                                                    const char* serial, fs::path& out) {
    DSPL_ASSERT(type == SystemFlash || type == MFCFlash);
    try {
        // The order matters. UnPersist discards the list in memory, so it comes first; Add gives
        // the current instrument a fresh stamp before Prune looks for old ones; Persist then
        // records the result of both.
        ReturnStatus status = UnPersist();
        if (status == kOk) status = Add(nomenclature, serial);
        if (status == kOk) status = Prune();
        if (status == kOk) status = Persist();
        if (status != kOk) return status;
    } catch (const fs::filesystem_error&) {
        return kGetCachingDirectoryBoost;
    } catch (const std::exception&) {
        return kGetCachingDirectoryStd;
    } catch (...) {
        return kGetCachingDirectoryGen;
    }
    return BuildCachePathName(out, nomenclature, serial,
                              (type == SystemFlash ? m_factoryCal : m_mfcFactoryCal).c_str());
}

bool FlashCacheManager::WriteFileReplacing(const fs::path& directory, const std::string& name, const void* data,
                                           std::size_t size, const std::time_t* modificationTime) {
    DSPL::ReplaceFileOptions options;
    options.modificationTime = modificationTime;
    return DSPL::ReplaceFileContents(directory / name, data, size, options) == DSPL::ReplaceFileResult::kOk;
}

bool FlashCacheManager::ReadFilePrefix(const fs::path& path, void* out, std::size_t size) {
    const int fd = DSPL::OpenRegularFileForReading(path.c_str(), nullptr, DSPL::ReadLinks::kRefuse);
    if (fd < 0) return false;
    const std::size_t done = ReadUpTo(fd, out, size);
    ::close(fd);
    // A longer file passes, as only its start is wanted. On false, out may already hold part of
    // the data.
    return done == size;
}

}  // namespace OXV_API
