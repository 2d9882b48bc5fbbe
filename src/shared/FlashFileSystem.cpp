/*
 * Keeps a small file system in a flash region together with a copy of it in a cache directory on
 * disk, so that the flash has to be read in full only when the two differ. Sync is the gate: it
 * compares the UUID in the flash header with the one in memory and reloads memory and cache on a
 * mismatch. Changes gather in m_toc and m_header with m_dirty set, until PersistToFlash writes
 * them out under a new UUID. m_fileBuffer is scratch space for one file at a time, so its contents
 * last only until the next file is read.
 */
#include "shared/FlashFileSystem.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "dspl/infra/Assert.h"
#include "shared/Checksum.h"
#include "base/StatusCodes.h"
#include "shared/FlashTimestamp.h"
#include "shared/SafeName.h"

namespace fs = std::filesystem;

namespace OXV_API {

using namespace FlashStatus;

namespace {

// Internal: pages past the last file are not erased (left by an interrupted write-back).
constexpr ReturnStatus kPagesNotErased = -3400;

constexpr unsigned kSecondsPerDay = 86400;

std::time_t NowSeconds() {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

}  // namespace

// The page counts build on one another in declaration order, so the members must stay declared in
// that order. If a sub-sector is 4 KiB, or 16 pages, a region of 1024 KiB has 256 sub-sectors and
// 4096 pages, of which 4096 - 32 = 4064 hold data. A region too small for the 32 leading pages
// gets 0 data pages rather than a wrapped count.
FlashFileSystem::FlashFileSystem(FlashDevice* device, unsigned startKiB, unsigned sizeKiB)
    : m_toc(kPageSize, kTocAreaSize, 0),
      m_device(device),
      m_startSubSector(startKiB * 1024 / FlashDevice::kSubSectorSize),
      m_subSectors(sizeKiB * 1024 / FlashDevice::kSubSectorSize),
      m_startPage(m_startSubSector * FlashDevice::kPagesPerSubSector),
      m_pages(m_subSectors * FlashDevice::kPagesPerSubSector),
      m_dataPages(m_pages > kPagesBeforeData ? m_pages - kPagesBeforeData : 0),
      m_cache(std::make_unique<FlashCacheManager>()) {
    DSPL_ASSERT(device != NULL);
    // m_toc is declared before m_dataPages and is therefore initialised first, with 0 data pages;
    // it gets its real limit here.
    m_toc = FlashTableOfContents(kPageSize, kTocAreaSize, m_dataPages);
    m_device->UpdateStartLocation(m_startSubSector, m_startPage);
    // Sized for a single file that fills the whole data area, which is the largest one the table
    // can describe.
    m_fileBuffer.resize(static_cast<size_t>(m_dataPages) * kPageSize);
    std::random_device entropy;  // /dev/urandom on this platform
    // A single 32-bit seed would allow only 2^32 different UUID sequences. A repeated UUID would
    // let an outdated cache pass for a current one.
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy(), entropy(), entropy(), entropy(), entropy()};
    m_random.seed(seed);
    Default();
}

FlashFileSystem::~FlashFileSystem() = default;

// Builds the value from the highest byte down, so the stored form is little-endian whatever the
// host uses: bytes 10 0F 00 00 give 0x0F10, or 3856. It reads m_header only; the validation
// methods use their own readers because they judge bytes not yet accepted into it.
uint32_t FlashFileSystem::Get32(unsigned offset) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | m_header[offset + i];
    return v;
}

uint64_t FlashFileSystem::Get64(unsigned offset) const {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | m_header[offset + i];
    return v;
}

void FlashFileSystem::Set32(unsigned offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) m_header[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void FlashFileSystem::Set64(unsigned offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) m_header[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A stored name of 31 characters is cut to 30 here. Writing and reading both go through this
// method, so they agree on the cache file's name.
std::string FlashFileSystem::CacheFileName(const char* name) {
    return std::string(name, strnlen(name, kMaxNameLength));
}

void FlashFileSystem::NewUuid(uint8_t* out16) {
    for (int i = 0; i < 4; ++i) {
        const uint32_t word = m_random();
        for (int b = 0; b < 4; ++b) out16[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    // Only the top bits of two bytes are fixed, the rest stay random: 0xAB in byte 6 becomes 0x4B,
    // and 0xFF in byte 8 becomes 0xBF.
    out16[6] = static_cast<uint8_t>((out16[6] & 0x0F) | 0x40);  // version 4
    out16[8] = static_cast<uint8_t>((out16[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

// Puts memory in the state of an empty file system that has not been written yet. Bytes without a
// setter here, the UUID among them, stay 0xFF like erased flash, so they cannot match a UUID made
// by NewUuid. Pending changes and the remembered caching directory are forgotten, while m_mounted
// and m_writeBackCut keep their values.
void FlashFileSystem::Default() {
    m_header.fill(0xFF);
    Set32(kOffMagic, kMagic);
    Set32(kOffHeaderSize, kHeaderSize);
    Set32(kOffZero28, 0);
    Set32(kOffDeviceType, static_cast<uint32_t>(m_device->Type()));
    Set32(kOffZero56, 0);
    Set32(kOffNextFreePage, 0);
    Set32(kOffDiscardedPages, 0);
    Set32(kOffUsedPages, 0);
    Set32(kOffPagesBeforeData, kPagesBeforeData);
    Set32(kOffBytesBeforeData, kBytesBeforeData);
    Set32(kOffDataPages, m_dataPages);
    Set32(kOffPageSize, kPageSize);
    Set32(kOffNumFiles, 0);
    Set32(kOffTocOffset, kTocOffset);
    Set64(kOffBytesAdded, 0);
    Set32(kOffWriteBackCount, 0);
    Set32(kOffZero116, 0);
    Set32(kOffTocEnd, kTocEnd);
    Set32(kOffZero124, 0);
    Set32(kOffZero128, 0);
    m_tocArea.fill(0xFF);
    m_toc.Clear();
    m_headerLoaded = false;
    m_dirty = false;
    m_cacheDirValid = false;
}

// The CRC covers bytes 4 to 255, leaving out the four bytes that hold it. An erased page already
// fails at the magic number, as it reads 0xFFFFFFFF there.
ReturnStatus FlashFileSystem::ValidateHeader(const uint8_t* page, unsigned length) {
    if (length != kHeaderSize) return kUnexpectedSize;
    uint32_t magic = 0;
    uint32_t crc = 0;
    for (int i = 3; i >= 0; --i) {
        magic = (magic << 8) | page[kOffMagic + i];
        crc = (crc << 8) | page[kOffHeaderCrc + i];
    }
    if (magic != kMagic) return kInconsistentFileSystem;
    if (Checksum::ComputeCRC32(kHeaderSize - 4, page + 4, 0) != crc) return kInconsistentFileSystem;
    return kOk;
}

// Runs on raw bytes before the header is accepted. The file count is limited first, so the product
// cannot overflow, and the table length is then at most 68 * 56 = 3808 bytes, which fits the
// 3840-byte table area. Later copies and reads rely on that bound.
bool FlashFileSystem::HeaderFitsRegion(const uint8_t* header) const {
    auto get = [header](unsigned offset) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | header[offset + i];
        return v;
    };
    const uint32_t files = get(kOffNumFiles);
    const uint32_t tocLength = get(kOffTocLength);
    return files <= kMaxFiles && tocLength == files * FlashTableOfContents::kEntrySize &&
           get(kOffNextFreePage) <= m_dataPages && get(kOffUsedPages) <= m_dataPages &&
           get(kOffDiscardedPages) <= m_dataPages;
}

bool FlashFileSystem::HeaderMatchesTable(const uint8_t* header, const FlashTableOfContents& toc) {
    auto get = [header](unsigned offset) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | header[offset + i];
        return v;
    };
    if (get(kOffNumFiles) != toc.Count()) return false;
    const uint64_t nextFree = get(kOffNextFreePage);
    std::vector<std::pair<uint64_t, uint64_t>> spans;  // [first page, end page)
    uint64_t used = 0;
    for (const tocEntry& e : toc.Entries()) {
        const uint64_t pages = FlashTableOfContents::PagesOf(e.size, kPageSize);
        // The sum is taken in 64 bits, so a huge start page in a damaged table cannot wrap round
        // and seem to lie below the next free page.
        if (e.startPage + pages > nextFree) return false;
        used += pages;
        // A file without pages is left out, since a start page inside another file's span would
        // otherwise count as an overlap.
        if (pages != 0) spans.emplace_back(e.startPage, e.startPage + pages);
    }
    if (used != get(kOffUsedPages)) return false;
    std::sort(spans.begin(), spans.end());
    // After sorting by first page, comparing neighbours is enough to find an overlap. Files on
    // pages 0 to 2 and 2 to 5 give [0,3) and [2,6), and 2 < 3 rejects the table.
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) return false;
    }
    return true;
}

// Reads the header page from the flash on each call and leaves m_header alone, so Sync can compare
// the two. A read error from the device is passed on as it is, which keeps it apart from a page
// that was read but does not validate.
ReturnStatus FlashFileSystem::GetFlashUUID(boost::uuids::uuid* uuid) {
    if (uuid == nullptr) return kBadArgument;
    char page[kHeaderSize];
    const ReturnStatus status = m_device->ReadFlashPage(m_startPage, page);
    if (status != kOk) return status;
    const auto* bytes = reinterpret_cast<const uint8_t*>(page);
    const ReturnStatus valid = ValidateHeader(bytes, kHeaderSize);
    if (valid != kOk) return valid;
    std::memcpy(uuid->data, bytes + kOffUuid, 16);
    return kOk;
}

ReturnStatus FlashFileSystem::GetCachePath(fs::path* out, bool force) {
    const std::time_t now = NowSeconds();
    // A remembered directory serves for 86399 seconds and is computed again at 86400. The test now
    // >= m_cacheDirTime covers a clock that was set back: the negative difference would otherwise
    // count as fresh until the clock had caught up.
    if (m_cacheDirValid && !force && now >= m_cacheDirTime && now - m_cacheDirTime < kSecondsPerDay) {
        if (out) *out = m_cacheDir;
        return kOk;
    }
    fs::path dir;
    const ReturnStatus status =
        m_cache->GetCachingDirectory(m_device->Type(), m_nomenclature.c_str(), m_serial.c_str(), dir);
    if (status != kOk) return status;
    m_cacheDir = dir;
    m_cacheDirTime = now;
    m_cacheDirValid = true;
    if (out) *out = m_cacheDir;
    return kOk;
}

// Sync is called without requiring a mount, because m_mounted is set only once it has succeeded.
// Any failure after the argument check leaves the object unmounted and, through Default, without a
// header.
ReturnStatus FlashFileSystem::Mount(const char* nomenclature, const char* serial, bool format) {
    if (nomenclature == nullptr || serial == nullptr) return kBadArgument;
    // Cutting at 31 characters, one more than the 30 allowed, keeps an overlong name overlong, so
    // it is refused instead of being shortened into another valid name.
    m_nomenclature = std::string(nomenclature, strnlen(nomenclature, 31));
    m_serial = std::string(serial, strnlen(serial, 31));
    // Copied before the forced GetCachePath, which overwrites m_cacheDir.
    const fs::path previousDir = m_cacheDir;
    m_mounted = false;
    ReturnStatus status = GetCachePath(nullptr, true);
    if (status == kOk) {
        // A header loaded for another caching directory does not describe this cache.
        if (m_cacheDir != previousDir) {
            Default();
            m_cacheDirValid = true;
        }
        status = Sync(format, format, false);
    }
    if (status != kOk) {
        Default();
        return status;
    }
    m_mounted = true;
    return kOk;
}

// The check comes first so that a flash that changed meanwhile is noticed before anything is
// written. In that case Sync reloads it, which clears m_dirty, and PersistToFlash then has nothing
// to do.
ReturnStatus FlashFileSystem::Commit() {
    const ReturnStatus status = Sync(false, false, true);
    if (status != kOk) return status;
    return PersistToFlash();
}

// Brings memory, cache and flash into agreement before an operation goes on. A cut write-back is
// finished before the UUID is read, because the flash may hold no valid header at that point and
// the check would stop with 3216. After that a matching UUID ends the work with a single page read
// if the header was already in memory.
ReturnStatus FlashFileSystem::Sync(bool formatNow, bool formatIfInconsistent, bool mustBeMounted) {
    if (mustBeMounted && !m_mounted) return kNotMounted;
    if (formatNow) return CreateFileSystem(true);
    if (m_writeBackCut && m_headerLoaded) {
        // what the cut write-back left on the flash is not a file system: finish it first
        m_dirty = true;
        const ReturnStatus repaired = PersistToFlash();
        if (repaired != kOk) return repaired;
    }

    boost::uuids::uuid flashUuid;
    ReturnStatus status = GetFlashUUID(&flashUuid);
    if (status != kOk) {
        if (status == kInconsistentFileSystem && formatIfInconsistent) return CreateFileSystem(true);
        return status;
    }
    // With no header in memory, the cache index is tried first. A missing or damaged index is no
    // error: m_headerLoaded stays false and the full reload below follows.
    if (!m_headerLoaded) {
        Default();
        status = UnPersistHeaderFromCache();
        if (status != kOk) return status;
    }
    if (m_headerLoaded && std::memcmp(m_header.data() + kOffUuid, flashUuid.data, 16) == 0) return kOk;

    Default();
    status = UnPersistHeaderFromFlash();
    if (status == kOk) status = UnPersistDataFilesFromFlash();
    // The index goes to the cache after the data files, so that its UUID vouches for files already
    // in place. If the reload breaks off earlier, the index on disk still carries the old UUID and
    // the next attempt reloads again.
    if (status == kOk) status = PersistHeaderToCache();
    // A reload that stopped half-way must not pass for a current cache next time.
    if (status != kOk) Default();
    return status;
}

// Each step runs only if those before it succeeded, so there is one failure path. m_toc is filled
// before the last check, and Default empties it again if that check fails; m_header is touched
// only once header and table agree.
ReturnStatus FlashFileSystem::UnPersistHeaderFromFlash() {
    char page[kHeaderSize];
    ReturnStatus status = m_device->ReadFlashPage(m_startPage, page);
    const auto* header = reinterpret_cast<const uint8_t*>(page);
    if (status == kOk) status = ValidateHeader(header, kHeaderSize);
    // Must precede the table read, because it bounds the length used for reading into area.
    if (status == kOk && !HeaderFitsRegion(header)) status = kInconsistentFileSystem;
    std::array<uint8_t, kTocAreaSize> area;
    area.fill(0xFF);
    unsigned tocLength = 0;
    if (status == kOk) {
        std::memcpy(&tocLength, header + kOffTocLength, 4);
        status = m_device->ReadFlashPages(m_startPage + 1, reinterpret_cast<char*>(area.data()), tocLength);
    }
    if (status == kOk) {
        uint32_t tocCrc = 0;
        std::memcpy(&tocCrc, header + kOffTocCrc, 4);
        if (Checksum::ComputeCRC32(tocLength, area.data(), 0) != tocCrc) status = kInconsistentFileSystem;
    }
    if (status == kOk) status = m_toc.UnPersist(area.data(), tocLength);
    if (status == kOk && !HeaderMatchesTable(header, m_toc)) status = kInconsistentFileSystem;
    if (status != kOk) {
        Default();
        return status;
    }
    std::memcpy(m_header.data(), header, kHeaderSize);
    m_tocArea = area;
    m_headerLoaded = true;
    return kOk;
}

// Needs a table already accepted by HeaderMatchesTable: each file then ends within the data pages
// and fits m_fileBuffer. A file with start page 3 is read from page 32 + 3 = 35 of the region. Its
// CRC is checked before the cache copy is written.
ReturnStatus FlashFileSystem::UnPersistDataFilesFromFlash() {
    for (const tocEntry& e : m_toc.Entries()) {
        ReturnStatus status =
            m_device->ReadFlashPages(m_startPage + kPagesBeforeData + e.startPage, m_fileBuffer.data(), e.size);
        if (status != kOk) return status;
        if (Checksum::ComputeCRC32(e.size, m_fileBuffer.data(), 0) != e.crc) return kReadErrorCRC;
        status = WriteCacheDataFile(e.name, m_fileBuffer.data(), e.size, e.time);
        if (status != kOk) return status;
    }
    return kOk;
}

// Returns kOk even when no usable index exists, so callers must look at m_headerLoaded. Only a
// failure to find the caching directory is reported as an error.
ReturnStatus FlashFileSystem::UnPersistHeaderFromCache() {
    fs::path dir;
    const ReturnStatus status = GetCachePath(&dir, false);
    if (status != kOk) return status;
    const fs::path index = dir / m_cacheIndexName;
    std::array<uint8_t, kCacheIndexSize> bytes;
    if (!FlashCacheManager::ReadFilePrefix(index, bytes.data(), kHeaderSize)) return kOk;
    if (ValidateHeader(bytes.data(), kHeaderSize) != kOk || !HeaderFitsRegion(bytes.data())) {
        Default();
        return kOk;
    }
    uint32_t tocLength = 0;
    uint32_t tocCrc = 0;
    std::memcpy(&tocLength, bytes.data() + kOffTocLength, 4);
    std::memcpy(&tocCrc, bytes.data() + kOffTocCrc, 4);
    // The first read served to learn the table length; this one fetches header and table together,
    // now that the length is known to fit.
    if (!FlashCacheManager::ReadFilePrefix(index, bytes.data(), kHeaderSize + tocLength) ||
        Checksum::ComputeCRC32(tocLength, bytes.data() + kHeaderSize, 0) != tocCrc ||
        m_toc.UnPersist(bytes.data() + kHeaderSize, tocLength) != kOk ||
        !HeaderMatchesTable(bytes.data(), m_toc)) {
        Default();
        return kOk;
    }
    std::memcpy(m_header.data(), bytes.data(), kHeaderSize);
    m_tocArea.fill(0xFF);
    std::memcpy(m_tocArea.data(), bytes.data() + kHeaderSize, tocLength);
    m_headerLoaded = true;
    return kOk;
}

// Writes 256 + 3840 = 4096 bytes, laid out like the start of the flash region. It takes the table
// from m_tocArea, not from m_toc, so that image must be up to date before the call.
ReturnStatus FlashFileSystem::PersistHeaderToCache() {
    fs::path dir;
    const ReturnStatus status = GetCachePath(&dir, false);
    if (status != kOk) return status;
    std::array<uint8_t, kCacheIndexSize> bytes;
    std::memcpy(bytes.data(), m_header.data(), kHeaderSize);
    std::memcpy(bytes.data() + kHeaderSize, m_tocArea.data(), kTocAreaSize);
    if (!FlashCacheManager::WriteFileReplacing(dir, m_cacheIndexName, bytes.data(), bytes.size(), nullptr)) {
        return kCreateCacheIndex;
    }
    return kOk;
}

ReturnStatus FlashFileSystem::WriteCacheDataFile(const char* name, const char* bytes, unsigned size, uint64_t time) {
    fs::path dir;
    const ReturnStatus status = GetCachePath(&dir, false);
    if (status != kOk) return status;
    const std::time_t modification = FlashTimestamp::ToTimeT(time);
    if (!FlashCacheManager::WriteFileReplacing(dir, CacheFileName(name), bytes, size, &modification)) {
        return kCreateCachedDataFile;
    }
    return kOk;
}

// Leaves the file in m_fileBuffer, from where PersistNewDataFilesToFlash programs it;
// PackFileSystem calls it just to prove that the file is readable. The size is compared with the
// buffer first, since the read would otherwise run past its end.
ReturnStatus FlashFileSystem::ReadDataFileFromCache(const char* name, unsigned size, unsigned crc, fs::path* pathOut) {
    if (size > m_fileBuffer.size()) return kReadFileMissing;
    fs::path dir;
    const ReturnStatus status = GetCachePath(&dir, false);
    if (status != kOk) return status;
    const fs::path file = dir / CacheFileName(name);
    if (!FlashCacheManager::ReadFilePrefix(file, m_fileBuffer.data(), size)) return kReadFileMissing;
    if (Checksum::ComputeCRC32(size, m_fileBuffer.data(), 0) != crc) return kReadErrorCRC;
    if (pathOut) *pathOut = file;
    return kOk;
}

// The return value tells whether the flash could be read; the answer itself is in ok.
ReturnStatus FlashFileSystem::PagesTakeData(unsigned dataPage, const char* bytes, unsigned size, bool* ok) {
    *ok = true;
    // Reading in chunks keeps the stack buffer at 11 * 256 = 2816 bytes. A file of 5000 bytes
    // takes 20 pages, read as 11 and then 9, and its last 120 bytes of padding are expected as
    // 0xFF.
    constexpr unsigned kChunkPages = 11;
    char current[kChunkPages * kPageSize];
    const unsigned pages = FlashTableOfContents::PagesOf(size, kPageSize);
    for (unsigned done = 0; done < pages; done += kChunkPages) {
        const unsigned n = std::min(kChunkPages, pages - done);
        const ReturnStatus status =
            m_device->ReadFlashPages(m_startPage + kPagesBeforeData + dataPage + done, current, n * kPageSize);
        if (status != kOk) return status;
        for (unsigned i = 0; i < n * kPageSize; ++i) {
            const uint64_t at = static_cast<uint64_t>(done) * kPageSize + i;
            const uint8_t wanted = at < size ? static_cast<uint8_t>(bytes[at]) : 0xFF;
            // Programming flash can turn a 1 into a 0 but not back, so each wanted 1 must still be
            // there. Over 0xF0, the value 0x30 can be written, while 0x0F cannot.
            if ((static_cast<uint8_t>(current[i]) & wanted) != wanted) {
                *ok = false;
                return kOk;
            }
        }
    }
    return kOk;
}

// Touches only entries marked pending, so files already stored stay where they are. Each one is
// read again from the cache with its CRC checked, and a damaged cache file stops the write-back
// instead of reaching the flash.
ReturnStatus FlashFileSystem::PersistNewDataFilesToFlash() {
    for (const tocEntry& e : m_toc.Entries()) {
        if (e.pending == 0) continue;
        ReturnStatus status = ReadDataFileFromCache(e.name, e.size, e.crc);
        if (status != kOk) return status;
        // Pages past the last file are erased unless an earlier write-back was cut short after
        // writing data; programming over such pages would corrupt the new file.
        bool writable = false;
        status = PagesTakeData(e.startPage, m_fileBuffer.data(), e.size, &writable);
        if (status != kOk) return status;
        if (!writable) return kPagesNotErased;
        status = m_device->WriteFlashPages(m_startPage + kPagesBeforeData + e.startPage, m_fileBuffer.data(), e.size);
        if (status != kOk) return status;
    }
    return kOk;
}

ReturnStatus FlashFileSystem::PersistToFlash() {
    if (!m_dirty) return kOk;
    // Until the new header is on the flash, the flash still holds the old UUID: keep it in
    // memory too, so that the next operation's check does not mistake the flash for changed
    // and drop the changes still waiting to be written.
    const std::array<uint8_t, kHeaderSize> before = m_header;
    NewUuid(m_header.data() + kOffUuid);
    Set64(kOffModificationTime, FlashTimestamp::Now());
    Set32(kOffWriteBackCount, Get32(kOffWriteBackCount) + 1);

    ReturnStatus status = PersistNewDataFilesToFlash();
    if (status == kPagesNotErased) {
        // Packing leads back into this method, so the UUID, time and write-back count are restored
        // first; otherwise one change would be counted as two write-backs.
        m_header = before;
        if (m_packing) return kFlashWriteFailure;  // freshly erased pages that do not read erased
        return PackFileSystem();              // rewrites the whole region, this change included
    }
    bool erasing = false;
    if (status == kOk) {
        // Set before the call, because an erase that reports failure may still have wiped part of
        // the sub-sector.
        erasing = true;
        status = m_device->EraseSubSector(m_startSubSector);
    }
    if (status == kOk) {
        unsigned crc = 0;
        unsigned length = 0;
        m_toc.GetPersistBuffer(m_tocArea.data(), &crc, &length);
        Set32(kOffTocLength, length);
        Set32(kOffTocCrc, crc);
        status = m_device->WriteFlashPages(m_startPage + 1, reinterpret_cast<const char*>(m_tocArea.data()), length);
    }
    if (status == kOk) {
        // The CRC is computed last, when the table length, table CRC and all other fields it
        // covers are final.
        Set32(kOffHeaderCrc, Checksum::ComputeCRC32(kHeaderSize - 4, m_header.data() + 4, 0));
        status = m_device->WriteFlashPage(m_startPage, reinterpret_cast<const char*>(m_header.data()));
    }
    if (status != kOk) {
        m_header = before;
        if (erasing) m_writeBackCut = true;
        return status;
    }
    m_writeBackCut = false;
    // If the index cannot be written, the flash is already up to date, but m_dirty stays set and
    // the next call writes everything back again.
    status = PersistHeaderToCache();
    m_device->Persist();
    if (status != kOk) return status;
    m_dirty = false;
    return kOk;
}

// Erases the whole region and refills it through PersistToFlash. With resetHeader the result is an
// empty file system; without it, the packed table and counters in memory are written out together
// with the files from the cache.
ReturnStatus FlashFileSystem::CreateFileSystem(bool resetHeader) {
    ReturnStatus status = m_device->EraseSubSectorRange(m_startSubSector, m_subSectors);
    if (status != kOk) {
        // A pack's erase may have cut the region in part: memory holds every file (each pending
        // again) and goes back at the next operation. A format starts from nothing anyway.
        if (!resetHeader && m_headerLoaded) {
            m_writeBackCut = true;
            m_dirty = true;
        }
        return status;
    }
    if (resetHeader) {
        Default();
        Set64(kOffCreationTime, FlashTimestamp::Now());
    }
    m_dirty = true;
    status = PersistToFlash();
    if (status != kOk) return status;
    // Default cleared this flag during a format. It must be set before the closing Sync, which
    // reads the UUID back from the flash and compares it with memory.
    m_headerLoaded = true;
    return Sync(false, false, false);
}

ReturnStatus FlashFileSystem::PackFileSystem() {
    if (!m_mounted) return kNotMounted;
    // Every file must be readable from the cache before the region is erased: after the
    // erase the cache is the only copy.
    for (const tocEntry& e : m_toc.Entries()) {
        const ReturnStatus status = ReadDataFileFromCache(e.name, e.size, e.crc);
        if (status != kOk) return status;
    }
    // Kept so that the table can be rebuilt with its old start pages if the check below fails. The
    // header counters have not changed by then, so memory is as it was.
    const std::vector<tocEntry> savedEntries = m_toc.Entries();
    const unsigned total = m_toc.Pack();
    // Without gaps, the next free page equals the number of used pages. Files of 2 and 3 pages
    // with 4 discarded pages between them end at page 9 before packing and at page 5 after it.
    if (total != Get32(kOffUsedPages)) {
        m_toc.Clear();
        for (const tocEntry& e : savedEntries) m_toc.Add(e.time, e.size, e.crc, e.name, e.startPage, e.pending);
        return kInconsistentState;
    }
    Set32(kOffNextFreePage, total);
    Set32(kOffDiscardedPages, 0);
    m_packing = true;
    const ReturnStatus status = CreateFileSystem(false);
    m_packing = false;
    return status;
}

// Discarded pages count as free here, although they lie below the next free page until a pack.
// With 100 used and 20 discarded out of 4064, the result is 3964.
unsigned FlashFileSystem::FreePages() const {
    const uint32_t used = Get32(kOffUsedPages);
    return used < m_dataPages ? m_dataPages - used : 0;
}

// Changes the table and counters in memory only; the data stays on the flash and the next free
// page does not move. The size must be the one in the entry, or the counters stop matching the
// table. Removing a 600-byte file moves 3 pages, for example used from 10 to 7 and discarded from
// 4 to 7. An unknown name changes nothing.
void FlashFileSystem::DeleteInternal(const char* name, unsigned size) {
    if (!m_toc.Delete(name)) return;
    const unsigned pages = FlashTableOfContents::PagesOf(size, kPageSize);
    // A mounted header agrees with its table, so these never go below zero; clamp anyway so
    // that no counter written back can wrap.
    auto less = [](uint32_t value, uint32_t by) { return value > by ? value - by : 0u; };
    Set32(kOffNumFiles, less(Get32(kOffNumFiles), 1));
    // Added in 64 bits and capped at the data pages, so HeaderFitsRegion still accepts the header
    // when it is loaded again.
    Set32(kOffDiscardedPages, std::min<uint64_t>(uint64_t(Get32(kOffDiscardedPages)) + pages, m_dataPages));
    Set32(kOffUsedPages, less(Get32(kOffUsedPages), pages));
    m_dirty = true;
}

}  // namespace OXV_API
