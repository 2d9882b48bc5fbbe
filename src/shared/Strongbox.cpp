/*
 * Keeps one blob and one 64-bit time stamp in the last 256 KiB of a flash chip, each in two banks,
 * so that an update writes the bank that does not hold the current value. The update, read and
 * clear calls take the device mutex and do their flash work inside InFlashMode; the helpers below
 * them take no lock and rely on that. Page images held as members are scratch space, loaded from
 * flash again by each read or update. The bank with the highest valid counter is current, and
 * counter 0 means nothing valid was found.
 */
#include "shared/Strongbox.h"

#include <algorithm>
#include <cstring>

#include "dspl/infra/Assert.h"
#include "shared/Checksum.h"
#include "base/StatusCodes.h"
#include "shared/FlashTimestamp.h"
#include "shared/GlobalMutex.h"

namespace OXV_API {

using namespace FlashStatus;

namespace {

// Blob header page offsets.
constexpr unsigned kOffCounter = 0;
constexpr unsigned kOffLength = 8;
constexpr unsigned kOffBlobCrc = 12;
constexpr unsigned kOffDataPages = 16;
constexpr unsigned kOffSubSectors = 20;
constexpr unsigned kOffMagic = 24;
constexpr unsigned kOffHeaderPage = 32;
constexpr unsigned kOffFirstSubSector = 36;
constexpr unsigned kOffTime = 40;
// The CRC fills the last four bytes of the 256-byte header page and covers the 252 bytes before
// it.
constexpr unsigned kOffHeaderCrc = 252;

// Time-stamp page: marker at 0, slot states at 1 to 15, slots of 16 bytes from 16.
constexpr unsigned kSlotBase = 16;
// A slot holds its counter at 0, the value at 4 and a CRC of those 12 bytes at 12. Fifteen slots
// from byte 16 end exactly at 256.
constexpr unsigned kSlotSize = 16;

// Fields are stored low byte first whatever the host's byte order: 0x01020304 is kept as 04 03 02
// 01.
uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void StoreU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t LoadU64(const uint8_t* p) {
    return static_cast<uint64_t>(LoadU32(p)) | static_cast<uint64_t>(LoadU32(p + 4)) << 32;
}
void StoreU64(uint8_t* p, uint64_t v) {
    StoreU32(p, static_cast<uint32_t>(v));
    StoreU32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace

Strongbox::Strongbox(FlashTransport& controller, FlashDevice& flash, unsigned flashSizeMiB)
    : Strongbox(flash, flashSizeMiB, controller.GetProductValue()) {
    // Set only after the delegated constructor has finished; that one just fills the images in
    // memory, so it needs no mode change.
    m_controller = &controller;
}

Strongbox::Strongbox(FlashDevice& flash, unsigned flashSizeMiB, int productGeneration)
    : m_controller(nullptr), m_flash(flash), m_product(productGeneration) {
    // Sub-sector number where the last 256 KiB start. For 16 MiB this is (16777216 - 262144) /
    // 4096 = 4032, which puts the time stamp banks at 4032 and 4048 and the blob banks at 4064 and
    // 4080. Each bank spans 16 sub-sectors, or 64 KiB.
    const uint32_t first = static_cast<uint32_t>((static_cast<uint64_t>(flashSizeMiB) * 1048576 - 262144) / 4096);
    for (int i = 0; i < 2; ++i) {
        m_timestampSubSector[i] = first + 16 * i;
        m_blobSubSector[i] = first + 32 + 16 * i;
        m_timestampPage[i] = static_cast<uint16_t>(PageAddress(m_timestampSubSector[i]));
        m_blobHeaderPage[i] = static_cast<uint16_t>(PageAddress(m_blobSubSector[i]));
    }
    Init();
}

// Banks are numbered 1 and 2 so that 0 can mean "no bank" and 3 - bank gives the other one; the
// arrays start at 0.
int Strongbox::Index(int bank) const {
    DSPL_ASSERT(bank == 1 || bank == 2);
    return bank - 1;
}

uint32_t Strongbox::TimestampSubSector(int bank) const { return m_timestampSubSector[Index(bank)]; }
uint32_t Strongbox::BlobSubSector(int bank) const { return m_blobSubSector[Index(bank)]; }
uint16_t Strongbox::TimestampPage(int bank) const { return m_timestampPage[Index(bank)]; }
uint16_t Strongbox::BlobHeaderPage(int bank) const { return m_blobHeaderPage[Index(bank)]; }

uint32_t Strongbox::HeaderU32(int bank, unsigned offset) const {
    return LoadU32(m_blobHeader[Index(bank)].data() + offset);
}

void Strongbox::SetHeaderU32(int bank, unsigned offset, uint32_t value) {
    StoreU32(m_blobHeader[Index(bank)].data() + offset, value);
}

uint32_t Strongbox::BlobCounter(int bank) const { return m_blobCounter[Index(bank)]; }

// Resets the images of one bank in memory, blob and time stamp alike, without touching flash. The
// 0xFF fill matches erased flash, so bytes that are not set later look unprogrammed.
void Strongbox::Init(int bank) {
    const int i = Index(bank);
    m_blob[i].fill(0xFF);
    m_blobHeader[i].fill(0);
    SetHeaderU32(bank, kOffMagic, kBlobMagic);
    StoreU64(m_blobHeader[i].data() + kOffTime, FlashTimestamp::Now());
    SetHeaderU32(bank, kOffHeaderPage, m_blobHeaderPage[i]);
    SetHeaderU32(bank, kOffFirstSubSector, m_blobSubSector[i]);
    m_timestamps[i].fill(0xFF);
    m_timestamps[i][0] = kTimestampMarker;
    m_blobCounter[i] = 0;
}

void Strongbox::Init() {
    Init(1);
    Init(2);
}

// Runs work between the two mode changes. The way back to run mode is tried even when work failed,
// and if it fails its status replaces the one from work, so a caller can get an error although the
// flash operation itself succeeded. Without a controller work runs directly.
template <typename Work>
ReturnStatus Strongbox::InFlashMode(Work&& work) {
    if (m_controller != nullptr && !m_controller->ChangeControllerMode(FlashMode)) return kChangingToFlashMode;
    ReturnStatus status = work();
    if (m_controller != nullptr && !m_controller->ChangeControllerMode(RunMode)) status = kChangingToRunMode;
    return status;
}

// ---- blob ----

bool Strongbox::ValidateBlobHeader(int bank) const {
    // The limits on length and pages protect the later reads into m_blob, which take both numbers
    // from this header. The stored page address must be this bank's own, so a header belonging to
    // the other bank is refused even with a correct CRC.
    const auto& h = m_blobHeader[Index(bank)];
    const uint32_t length = LoadU32(h.data() + kOffLength);
    const uint32_t pages = LoadU32(h.data() + kOffDataPages);
    return LoadU32(h.data() + kOffMagic) == kBlobMagic && length <= kMaxBlobLength &&
           LoadU32(h.data() + kOffHeaderPage) == BlobHeaderPage(bank) && pages <= kMaxBlobPages &&
           pages == NumBlobFlashPages(length) &&
           Checksum::ComputeCRC32(kOffHeaderCrc, h.data(), 0) == LoadU32(h.data() + kOffHeaderCrc);
}

// Call only after the header has validated and ReadBlobData has filled the image: the length comes
// from the header and bounds the bytes read here.
bool Strongbox::ValidateBlobContents(int bank) const {
    const int i = Index(bank);
    const uint32_t length = HeaderU32(bank, kOffLength);
    return Checksum::ComputeCRC32(length, m_blob[i].data(), 0) == HeaderU32(bank, kOffBlobCrc);
}

ReturnStatus Strongbox::ReadBlobFlashHeaders() {
    for (int bank = 1; bank <= 2; ++bank) {
        Init(bank);
        const int i = Index(bank);
        const ReturnStatus status =
            m_flash.ReadFlashPage(BlobHeaderPage(bank), reinterpret_cast<char*>(m_blobHeader[i].data()));
        if (status != kOk) return status;
        // A header that fails validation counts as 0, which removes the bank from the choice in
        // GetNewestBlob.
        m_blobCounter[i] = ValidateBlobHeader(bank) ? HeaderU32(bank, kOffCounter) : 0;
    }
    return kOk;
}

// The data starts on the page after the header page. The rest of the image keeps the 0xFF that
// Init put there.
ReturnStatus Strongbox::ReadBlobData(int bank) {
    const int i = Index(bank);
    const unsigned pages = HeaderU32(bank, kOffDataPages);  // at most 255, checked with the header
    return m_flash.ReadFlashPages(BlobHeaderPage(bank) + 1u, reinterpret_cast<char*>(m_blob[i].data()), pages * 256);
}

// Picks the bank by header counter first and reads contents only for the candidate. With counters
// 5 and 6 bank 2 is tried, and bank 1 is used if the contents of bank 2 fail their CRC. Success
// with bank 0 means there is no blob to return.
ReturnStatus Strongbox::GetNewestBlob(int* bank) {
    *bank = 0;
    ReturnStatus status = ReadBlobFlashHeaders();
    if (status != kOk) return status;
    if (BlobCounter(1) == 0 && BlobCounter(2) == 0) return kOk;
    const int preferred = BlobCounter(1) >= BlobCounter(2) ? 1 : 2;
    status = ReadBlobData(preferred);
    if (status != kOk) return status;
    if (ValidateBlobContents(preferred)) {
        *bank = preferred;
        return kOk;
    }
    const int other = 3 - preferred;
    // With no second bank to fall back on, a blob with damaged contents is reported as no blob;
    // two valid headers with damaged contents are an error.
    if (BlobCounter(other) == 0) return kOk;
    status = ReadBlobData(other);
    if (status != kOk) return status;
    if (!ValidateBlobContents(other)) return kPlaceholderError;
    *bank = other;
    return kOk;
}

// Builds the complete bank image in memory. Init clears this bank's m_blobCounter too, so the
// caller has to work out the new counter beforehand.
void Strongbox::PrepareBlobFlashImage(int bank, const char* data, unsigned length, uint32_t counter) {
    Init(bank);
    const int i = Index(bank);
    const unsigned pages = NumBlobFlashPages(length);
    SetHeaderU32(bank, kOffLength, length);
    SetHeaderU32(bank, kOffCounter, counter);
    SetHeaderU32(bank, kOffDataPages, pages);
    SetHeaderU32(bank, kOffSubSectors, NumBlobSubSectors(pages));
    if (length > 0) std::memcpy(m_blob[i].data(), data, length);
    // The contents CRC lies within the range of the header CRC, so it must be stored first.
    SetHeaderU32(bank, kOffBlobCrc, Checksum::ComputeCRC32(length, m_blob[i].data(), 0));
    SetHeaderU32(bank, kOffHeaderCrc, Checksum::ComputeCRC32(kOffHeaderCrc, m_blobHeader[i].data(), 0));
}

ReturnStatus Strongbox::CommitBlobFlashImage(int bank) {
    const int i = Index(bank);
    unsigned count = HeaderU32(bank, kOffSubSectors);
    // For this product a count of 4 or more becomes 16, the whole bank, so the erase still ends at
    // the bank's boundary.
    if (m_product == FlashTransport::kProductLarger && count >= 4) count = 16;
    // The header page is in the first sub-sector, so this erase also invalidates the bank until
    // its new header is written.
    ReturnStatus status = m_flash.EraseSubSectorRange(BlobSubSector(bank), count);
    if (status != kOk) return status;
    status = m_flash.WriteFlashPages(BlobHeaderPage(bank) + 1u, reinterpret_cast<const char*>(m_blob[i].data()),
                                     HeaderU32(bank, kOffLength));
    if (status != kOk) return status;
    // Last: only a complete header makes this bank the newest.
    return m_flash.WriteFlashPage(BlobHeaderPage(bank), reinterpret_cast<const char*>(m_blobHeader[i].data()));
}

ReturnStatus Strongbox::UpdateBlob(const char* data, unsigned length) {
    // A length of 0 is accepted and stores an empty blob, but data must still not be null.
    if (data == nullptr || length > kMaxBlobLength) return kParameterError;
    ScopedGlobalMutex lock(deviceMutex, "UpdateBlob");
    return InFlashMode([&]() -> ReturnStatus {
        int newest = 0;
        const ReturnStatus status = GetNewestBlob(&newest);
        if (status != kOk) return status;
        // Writing goes to the bank that is not current, so a failure on the way leaves the old
        // blob readable. An empty flash starts with bank 1.
        const int target = newest == 0 ? 1 : 3 - newest;
        // Counter 0 marks a bank that does not validate, so the counter cannot wrap: after the
        // highest one the banks start again at 1, the old bank erased once the new one is
        // complete (until then the old value stays the one read).
        const bool restart = newest != 0 && BlobCounter(newest) == kMaxCounter;
        const uint32_t counter = newest == 0 || restart ? 1 : BlobCounter(newest) + 1;
        PrepareBlobFlashImage(target, data, length, counter);
        const ReturnStatus committed = CommitBlobFlashImage(target);
        if (committed != kOk || !restart) return committed;
        return m_flash.EraseSubSector(BlobSubSector(newest));
    });
}

// On entry *length is the capacity of out, which must hold the largest blob whatever the stored
// size. On return it is the size copied; 0 with kOk means either no blob or an empty one.
ReturnStatus Strongbox::ReadBlob(char* out, unsigned* length) {
    if (out == nullptr || length == nullptr || *length < kMaxBlobLength) return kParameterError;
    ScopedGlobalMutex lock(deviceMutex, "ReadBlob");
    return InFlashMode([&]() -> ReturnStatus {
        *length = 0;
        int newest = 0;
        const ReturnStatus status = GetNewestBlob(&newest);
        if (status != kOk || newest == 0) return status;
        const uint32_t size = HeaderU32(newest, kOffLength);
        std::memcpy(out, m_blob[Index(newest)].data(), size);
        *length = size;
        return kOk;
    });
}

// ---- time stamp ----

ReturnStatus Strongbox::ReadTimestampFlashPages() {
    // Init also wipes the blob images, so nothing prepared there survives a time stamp operation.
    for (int bank = 1; bank <= 2; ++bank) {
        Init(bank);
        const ReturnStatus status =
            m_flash.ReadFlashPage(TimestampPage(bank), reinterpret_cast<char*>(m_timestamps[Index(bank)].data()));
        if (status != kOk) return status;
    }
    return kOk;
}

// Marker, slot state and CRC must all agree, so a slot whose write was cut short is ignored.
bool Strongbox::ValidateTimestampSlot(int bank, unsigned slot) const {
    const auto& page = m_timestamps[Index(bank)];
    const uint8_t* s = page.data() + kSlotBase + kSlotSize * slot;
    return page[0] == kTimestampMarker && page[1 + slot] == kSlotUsed &&
           Checksum::ComputeCRC32(12, s, 0) == LoadU32(s + 12);
}

// Slots are compared by counter, not by position. A counter of 0 on return means the page has no
// valid slot.
void Strongbox::GetLatestTimestampCounter(int bank, uint32_t* counter, uint64_t* value) const {
    *counter = 0;
    *value = 0;
    const auto& page = m_timestamps[Index(bank)];
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if (!ValidateTimestampSlot(bank, slot)) continue;
        const uint8_t* s = page.data() + kSlotBase + kSlotSize * slot;
        const uint32_t c = LoadU32(s);
        if (c > *counter) {
            *counter = c;
            *value = LoadU64(s + 4);
        }
    }
}

// Returns -1 when the page is full or lacks its marker; UpdateTimestampFlashImage answers both
// cases with an erase.
int Strongbox::FindEmptyTimestampSlot(int bank) const {
    const auto& page = m_timestamps[Index(bank)];
    if (page[0] != kTimestampMarker) return -1;
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        const uint8_t* s = page.data() + kSlotBase + kSlotSize * slot;
        // Every byte must read erased: programming only clears bits, so a slot with any byte
        // already programmed (a write cut short) would store the new value damaged.
        const bool erased = std::all_of(s, s + kSlotSize, [](uint8_t b) { return b == 0xFF; });
        if (page[1 + slot] == kSlotEmpty && erased) return static_cast<int>(slot);
    }
    return -1;
}

ReturnStatus Strongbox::GetNewestTimestamp(int* bank, uint32_t* counter, uint64_t* value) {
    *bank = 0;
    *counter = 0;
    *value = 0;
    const ReturnStatus status = ReadTimestampFlashPages();
    if (status != kOk) return status;
    uint32_t c1 = 0;
    uint32_t c2 = 0;
    uint64_t v1 = 0;
    uint64_t v2 = 0;
    GetLatestTimestampCounter(1, &c1, &v1);
    GetLatestTimestampCounter(2, &c2, &v2);
    if (c1 == 0 && c2 == 0) return kOk;
    // Equal counters resolve to bank 1, as they do for the blob.
    if (c1 < c2) {
        *bank = 2;
        *counter = c2;
        *value = v2;
    } else {
        *bank = 1;
        *counter = c1;
        *value = v1;
    }
    return kOk;
}

// Adds a slot to the bank's page image, which must already hold what is in flash. As updates
// alternate between banks with 15 slots each, a bank normally needs an erase only once in 30
// updates.
ReturnStatus Strongbox::UpdateTimestampFlashImage(int bank, uint64_t value, uint32_t counter) {
    int slot = FindEmptyTimestampSlot(bank);
    if (slot < 0) {
        const ReturnStatus status = m_flash.EraseSubSector(TimestampSubSector(bank));
        if (status != kOk) return status;
        // The image still shows the old full page; Init brings it in line with the erased flash
        // and sets the marker again.
        Init(bank);
        slot = FindEmptyTimestampSlot(bank);
        if (slot < 0) return kPlaceholderError;
    }
    auto& page = m_timestamps[Index(bank)];
    uint8_t* s = page.data() + kSlotBase + kSlotSize * static_cast<unsigned>(slot);
    page[1 + slot] = kSlotUsed;
    StoreU32(s, counter);
    StoreU64(s + 4, value);
    StoreU32(s + 12, Checksum::ComputeCRC32(12, s, 0));
    // The whole page is written, but the older slots are programmed with the bytes they already
    // hold and so do not change.
    return m_flash.WriteFlashPage(TimestampPage(bank), reinterpret_cast<const char*>(page.data()));
}

ReturnStatus Strongbox::UpdateTimestamp(uint64_t value) {
    ScopedGlobalMutex lock(deviceMutex, "UpdateTimestamp");
    Init();
    return InFlashMode([&]() -> ReturnStatus {
        int newest = 0;
        uint32_t counter = 0;
        uint64_t current = 0;
        const ReturnStatus status = GetNewestTimestamp(&newest, &counter, &current);
        if (status != kOk) return status;
        // The bank without the current value is the target, so even when it has to be erased the
        // latest time stamp stays in the other one.
        const int target = newest == 0 ? 1 : 3 - newest;
        if (newest == 0 || counter != kMaxCounter) {
            return UpdateTimestampFlashImage(target, value, newest == 0 ? 1 : counter + 1);
        }
        // After the highest counter both banks start again at 1 (counter 0 never validates):
        // the other bank is emptied and given counter 1, then the full one is erased. Until
        // that erase the old value stays the one read.
        ReturnStatus restarted = m_flash.EraseSubSector(TimestampSubSector(target));
        if (restarted != kOk) return restarted;
        Init(target);
        restarted = UpdateTimestampFlashImage(target, value, 1);
        if (restarted != kOk) return restarted;
        return m_flash.EraseSubSector(TimestampSubSector(newest));
    });
}

// When no valid slot exists the result is kOk with *value at 0.
ReturnStatus Strongbox::ReadTimestamp(uint64_t* value) {
    if (value == nullptr) return kParameterError;
    ScopedGlobalMutex lock(deviceMutex, "ReadTimestamp");
    return InFlashMode([&]() -> ReturnStatus {
        *value = 0;
        int bank = 0;
        uint32_t counter = 0;
        return GetNewestTimestamp(&bank, &counter, value);
    });
}

// Stops at the first erase that fails, leaving the remaining areas as they were. The blob banks
// are erased over all 16 sub-sectors, the time stamp banks only over the one that holds their
// single page.
ReturnStatus Strongbox::Clear() {
    ScopedGlobalMutex lock(deviceMutex, "Clear");
    return InFlashMode([&]() -> ReturnStatus {
        ReturnStatus status = m_flash.EraseSubSectorRange(BlobSubSector(1), 16);
        if (status == kOk) status = m_flash.EraseSubSectorRange(BlobSubSector(2), 16);
        if (status == kOk) status = m_flash.EraseSubSector(TimestampSubSector(1));
        if (status == kOk) status = m_flash.EraseSubSector(TimestampSubSector(2));
        return status;
    });
}

}  // namespace OXV_API
