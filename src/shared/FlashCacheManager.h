#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "oxv/Types.h"
#include "shared/FlashDevice.h"

namespace OXV_API {

// One record of MRU.bin: an instrument that used the calibration cache, and when.
struct instrument {
    uint64_t lastUse = 0;      // flash time stamp (FlashTimestamp.h)
    uint64_t reserved = 0;
    char nomenclature[32] = {};  // zero-terminated
    char serial[32] = {};        // zero-terminated
};
static_assert(sizeof(instrument) == 80);

// Where the on-disk mirrors of the instruments' flash file systems live, and which instruments
// used them when (MRU.bin). Layout below the cache root:
//   MRU.bin                                    the list of known instruments, newest first
//   <nomenclature>/<serial>/FactoryCal/        cache of the main flash's file system
//   <nomenclature>/<serial>/MFCFactoryCal/     cache of the front end's file system
// Caches of instruments not seen for three days are deleted once more than ten are known.
//
// Paths are built only from safe names (SafeName.h) of at most 30 characters; a record of
// MRU.bin with another name is dropped when the file is read. Nothing outside the cache root is
// created, removed or written through: components below the root that are symbolic links are
// replaced by directories, never followed, and removals stay inside the root.
//
// Threads: none, no locks; it runs on the thread of the file-system operation that needs it.
// Several processes may share MRU.bin; each write replaces the file whole (last writer wins).
class FlashCacheManager {
public:
    static constexpr std::size_t kMaxNameInPath = 30;
    static constexpr unsigned kMaxRecords = 100;
    static constexpr unsigned kKeptInstruments = 10;
    static constexpr uint32_t kFileVersion = 2;
    static constexpr uint64_t kPruneAgeSeconds = 259200;

    // The documented cache root.
    static constexpr const char* kDocumentedRoot = "/Velmorant/OXV/USB/CalibrationCache/";

    // Takes the cache root in effect now (CacheRoot()).
    FlashCacheManager();

    // The cache root: the override when one is set; else the documented root when it is an
    // existing directory we may write; else the same sub-path below the user's cache directory
    // ($XDG_CACHE_HOME when it is absolute, else $HOME/.cache).
    static std::filesystem::path CacheRoot();
    // The rule above with its inputs given (a null or relative directory counts as unset).
    static std::filesystem::path ChooseCacheRoot(const std::filesystem::path& documented, const char* xdgCacheHome,
                                                 const char* home);
    // Test hook: every manager constructed afterwards uses `root`; an empty path restores the
    // default rule.
    static void SetCacheRootOverride(const std::filesystem::path& root);
    // Another documented directory by the same rule; under a test override it is the override
    // joined with the documented directory's last component.
    static std::filesystem::path CacheRootFor(const std::filesystem::path& documented);

    ReturnStatus UnPersist();
    ReturnStatus Add(const char* nomenclature, const char* serial);
    ReturnStatus Prune();
    ReturnStatus Persist();
    // Creates a directory below the cache root with its missing parents (3207 on failure or for
    // a path outside the root); something else in its place is removed first (3205 when that
    // fails).
    ReturnStatus CreateCachePath(const std::filesystem::path& path);
    // Removes a directory tree strictly below the cache root; anything else is left alone.
    // Errors are ignored; always 0.
    ReturnStatus RemoveCachePath(const std::filesystem::path& path);
    // root / nomenclature / serial / subdirectory; 3207 for names that are not safe.
    ReturnStatus BuildCachePathName(std::filesystem::path& out, const char* nomenclature, const char* serial,
                                    const char* subdirectory) const;
    // UnPersist, Add, Prune and Persist, then the caching directory of the instrument's flash
    // device ("FactoryCal" or "MFCFactoryCal").
    ReturnStatus GetCachingDirectory(FlashDeviceType type, const char* nomenclature, const char* serial,
                                     std::filesystem::path& out);

    const std::filesystem::path& Root() const { return m_root; }
    const std::vector<instrument>& Instruments() const { return m_instruments; }

    // Writes a file in `directory` by replacing it whole (a private temporary file renamed over
    // it, mode 0644), optionally with a modification time. False when it cannot be written.
    static bool WriteFileReplacing(const std::filesystem::path& directory, const std::string& name, const void* data,
                                   std::size_t size, const std::time_t* modificationTime);
    // Reads exactly `size` bytes from the start of a regular file (never through a symbolic
    // link). False when the file cannot be opened or is shorter.
    static bool ReadFilePrefix(const std::filesystem::path& path, void* out, std::size_t size);

private:
    static std::filesystem::path RootByRule(const std::filesystem::path& documented);
    // The path relative to the root when it lies strictly below it (lexically), else empty.
    std::filesystem::path RelativeBelowRoot(const std::filesystem::path& path) const;
    void RemoveRootContents();

    std::filesystem::path m_root;
    std::string m_mruFileName = "MRU.bin";
    std::string m_factoryCal = "FactoryCal";
    std::string m_mfcFactoryCal = "MFCFactoryCal";
    std::vector<instrument> m_instruments;  // most recently used first
};

}  // namespace OXV_API
