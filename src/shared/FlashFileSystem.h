#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "oxv/Types.h"
#include "shared/FlashCacheManager.h"
#include "shared/FlashDevice.h"
#include "shared/FlashTableOfContents.h"

namespace OXV_API {

// A small flat file system in a region of an instrument's flash, mirrored in an on-disk cache
// directory (FlashCacheManager). Region layout, relative to its first page:
//   page 0        header page (256 bytes, see the offsets below)
//   pages 1-15    table of contents, 56-byte entries packed from byte 256 of the region,
//                 0xFF after the last one (at most 68 entries)
//   pages 16-31   not used
//   pages 32 on   data: each file occupies whole pages from its start page, in the order the
//                 files were written
// Reads are served from the cache; the flash is read back in full only when its header's UUID,
// renewed at every write-back, differs from the one the cache was filled with.
//
// Write-back order (PersistToFlash): pending file data to pages past the last file, then erase
// of the region's first sub-sector, then the table, then the header page, then the cache index.
// A power cut before the erase keeps the previous state (the new data pages lie unused past the
// last file; a later write-back checks such pages and packs the region rather than program over
// them). A cut between the erase and the header write leaves no valid header: every operation
// then fails with 3216 until the region is formatted. A cut after the header write is caught up
// by the next operation, which finds a new UUID and reloads the cache from flash.
//
// Names: a file name given by a caller is a safe name (SafeName.h) of at most 30 characters, so
// that it names its cache file whole; a stored table may hold 31 characters, and a table entry
// that is not a safe name makes the table inconsistent (3216).
//
// Threads: no lock of its own except the named flash mutex during Archive. Callers use one file
// system from one thread at a time, with the USB controller in flash mode.
class FlashFileSystem {
public:
    static constexpr uint32_t kMagic = 0xDADADADA;
    static constexpr unsigned kPageSize = 256;
    static constexpr unsigned kHeaderSize = 256;
    static constexpr unsigned kTocOffset = 256;
    static constexpr unsigned kTocAreaSize = 3840;
    static constexpr unsigned kTocEnd = 4096;
    static constexpr unsigned kPagesBeforeData = 32;
    static constexpr unsigned kBytesBeforeData = 8192;
    static constexpr unsigned kMaxFiles = 68;
    static constexpr unsigned kMaxNameLength = 30;
    static constexpr unsigned kCacheIndexSize = kHeaderSize + kTocAreaSize;

    // Header page offsets.
    enum HeaderOffset : unsigned {
        kOffHeaderCrc = 0,
        kOffMagic = 4,
        kOffUuid = 8,
        kOffHeaderSize = 24,
        kOffZero28 = 28,
        kOffDeviceType = 32,
        kOffCreationTime = 40,
        kOffModificationTime = 48,
        kOffZero56 = 56,
        kOffNextFreePage = 60,
        kOffDiscardedPages = 64,
        kOffUsedPages = 68,
        kOffPagesBeforeData = 72,
        kOffBytesBeforeData = 76,
        kOffDataPages = 80,
        kOffPageSize = 84,
        kOffNumFiles = 88,
        kOffTocOffset = 92,
        kOffTocLength = 96,
        kOffTocCrc = 100,
        kOffBytesAdded = 104,
        kOffWriteBackCount = 112,
        kOffZero116 = 116,
        kOffTocEnd = 120,
        kOffZero124 = 124,
        kOffZero128 = 128,
    };

    // `device` is not owned and must outlive the file system; start and size in KiB, multiples
    // of 4. Writes and erases below the region are refused by the device from now on.
    FlashFileSystem(FlashDevice* device, unsigned startKiB, unsigned sizeKiB);
    ~FlashFileSystem();
    FlashFileSystem(const FlashFileSystem&) = delete;
    FlashFileSystem& operator=(const FlashFileSystem&) = delete;

    // Nomenclature and serial number name the caching directory and the archive: safe names of
    // at most 30 characters (else the caching directory fails with 3207).
    ReturnStatus Mount(const char* nomenclature, const char* serial, bool format);
    ReturnStatus Format(const char* nomenclature, const char* serial) { return Mount(nomenclature, serial, true); }
    ReturnStatus Commit();
    ReturnStatus GetFlashUUID(boost::uuids::uuid* uuid);

    // File operations (FlashFileOperations.cpp).
    ReturnStatus AddFile(const wchar_t* path, const char* name, bool persist);
    ReturnStatus AddFileFromMemoryBuffer(const char* data, unsigned size, const char* name, bool persist);
    ReturnStatus RemoveFile(const char* name, bool persist);
    ReturnStatus RemoveFiles(const char* pattern, bool persist);
    ReturnStatus RetrieveFile(const wchar_t* path, const char* name);
    ReturnStatus RetrieveFileToMemoryBuffer(char* out, unsigned outSize, unsigned* size, const char* name);
    ReturnStatus RetrievePathToFlashFile(wchar_t* out, int outLength, const char* name);
    ReturnStatus GetFileSize(const char* name, unsigned* size);
    ReturnStatus ExistFile(const char* name, bool* exists);
    ReturnStatus GetNumFiles(unsigned* count);
    ReturnStatus AvailableSpaceInBytes(unsigned* bytes);
    ReturnStatus GetFileList(char* out, unsigned outSize);
    // Zips the cached files and a flash image into a new archive in `directory`; `outPath`, when
    // given, receives the archive's path.
    ReturnStatus Archive(std::string directory, std::vector<std::string> requiredNames, std::string& report,
                         std::string* outPath = nullptr);

    // The caching directory of the mounted instrument, recomputed (MRU.bin updated, old caches
    // pruned) when forced or when the remembered one is a day old.
    ReturnStatus GetCachePath(std::filesystem::path* out, bool force);

    bool IsMounted() const { return m_mounted; }
    bool IsDirty() const { return m_dirty; }
    const FlashTableOfContents& TableOfContents() const { return m_toc; }
    const std::array<uint8_t, kHeaderSize>& HeaderImage() const { return m_header; }
    unsigned RegionStartPage() const { return m_startPage; }
    unsigned RegionStartSubSector() const { return m_startSubSector; }
    unsigned RegionSubSectors() const { return m_subSectors; }
    unsigned DataPages() const { return m_dataPages; }

private:
    ReturnStatus Sync(bool formatNow, bool formatIfInconsistent, bool mustBeMounted);
    ReturnStatus CreateFileSystem(bool resetHeader);
    ReturnStatus PackFileSystem();
    ReturnStatus PersistToFlash();
    ReturnStatus PersistNewDataFilesToFlash();
    ReturnStatus UnPersistHeaderFromFlash();
    ReturnStatus UnPersistDataFilesFromFlash();
    ReturnStatus UnPersistHeaderFromCache();
    ReturnStatus PersistHeaderToCache();
    ReturnStatus ReadDataFileFromCache(const char* name, unsigned size, unsigned crc,
                                       std::filesystem::path* pathOut = nullptr);
    ReturnStatus WriteCacheDataFile(const char* name, const char* bytes, unsigned size, uint64_t time);
    static ReturnStatus ValidateHeader(const uint8_t* page, unsigned length);
    // Counters of a validated header that must fit this region (3216 otherwise).
    bool HeaderFitsRegion(const uint8_t* header) const;
    // The header's counters agree with the table loaded from beside it: as many files as
    // entries, used pages the sum over the files, every file below the next free page and no
    // two files sharing a page. Otherwise a later removal or addition would wrap a counter or
    // program over a stored file.
    static bool HeaderMatchesTable(const uint8_t* header, const FlashTableOfContents& toc);
    void DeleteInternal(const char* name, unsigned size);
    // Data pages not held by a file (0 rather than a wrapped count).
    unsigned FreePages() const;
    void Default();
    void NewUuid(uint8_t* out16);
    // True when the data pages from `dataPage` can be programmed with `bytes` (padded with 0xFF
    // to whole pages): each bit to be written as 1 still reads 1. Reads the flash.
    ReturnStatus PagesTakeData(unsigned dataPage, const char* bytes, unsigned size, bool* ok);

    uint32_t Get32(unsigned offset) const;
    uint64_t Get64(unsigned offset) const;
    void Set32(unsigned offset, uint32_t value);
    void Set64(unsigned offset, uint64_t value);

    static std::string CacheFileName(const char* name);

    FlashTableOfContents m_toc;
    std::array<uint8_t, kHeaderSize> m_header{};
    std::array<uint8_t, kTocAreaSize> m_tocArea{};
    FlashDevice* m_device;
    unsigned m_startSubSector;
    unsigned m_subSectors;
    unsigned m_startPage;
    unsigned m_pages;
    unsigned m_dataPages;
    std::string m_nomenclature;
    std::string m_serial;
    std::unique_ptr<FlashCacheManager> m_cache;
    std::filesystem::path m_cacheDir;
    std::time_t m_cacheDirTime = 0;
    std::mt19937 m_random;
    std::string m_cacheIndexName = "CacheIndex";
    std::vector<char> m_fileBuffer;
    bool m_mounted = false;
    bool m_headerLoaded = false;
    bool m_dirty = false;
    bool m_cacheDirValid = false;
    bool m_packing = false;  // a pack is under way: a write-back must not start another
    // A write-back failed once it had begun erasing: the flash may hold no header or table (or
    // a half-written one), while memory and the cache still hold every file. The next
    // operation writes them back before it trusts the flash again.
    bool m_writeBackCut = false;
};

}  // namespace OXV_API
