#pragma once

#include <array>
#include <cstdint>

#include "shared/FlashTransport.h"
#include "oxv/Types.h"
#include "shared/FlashDevice.h"

namespace OXV_API {

// Two small items kept in the last 256 KiB of the instrument's main flash so that a write cut
// short at any point leaves the previous value readable: a blob of up to 65,280 bytes and a
// 64-bit time stamp. Each is kept in two banks that alternate, with a generation counter and
// CRC-32 checks; a read takes the newest bank that checks out. Placement (S = first sub-sector
// of the last 256 KiB):
//   time-stamp bank 1   sub-sector S       (first page only: marker, 15 slot states, 15 slots)
//   time-stamp bank 2   sub-sector S + 16
//   blob bank 1         sub-sectors S + 32 to S + 47: header page, then up to 255 data pages
//   blob bank 2         sub-sectors S + 48 to S + 63
// A blob update erases and writes the bank that does not hold the newest blob, its header page
// last: until that header validates with data matching its CRC, the other bank stays newest.
//
// Threads: each public operation holds `deviceMutex` for its whole run and brackets its flash
// work with the controller's flash mode and run mode; the images below are rebuilt from flash
// by every operation, so nothing but the placement carries over between calls. One caller at
// a time.
class Strongbox {
public:
    static constexpr unsigned kMaxBlobLength = 65280;
    static constexpr unsigned kMaxBlobPages = 255;
    static constexpr uint32_t kBlobMagic = 0x5342F238;
    static constexpr unsigned kSlots = 15;
    static constexpr uint8_t kTimestampMarker = 't';
    static constexpr uint8_t kSlotUsed = 0xEA;
    static constexpr uint8_t kSlotEmpty = 0xFF;
    static constexpr uint32_t kMaxCounter = 0xFFFFFFFF;

    Strongbox(FlashTransport& controller, FlashDevice& flash, unsigned flashSizeMiB);
    // Without a controller (a simulated flash device): no mode changes; `productGeneration` is
    // what the controller would report (FlashTransport::kProductCompact or kProductLarger).
    Strongbox(FlashDevice& flash, unsigned flashSizeMiB, int productGeneration);

    // 302 for a null pointer or a length above 65,280 (nothing touched).
    ReturnStatus UpdateBlob(const char* data, unsigned length);
    // In: *length is the capacity of `out`, at least 65,280 (else 302); out: the blob's length,
    // 0 when there is none.
    ReturnStatus ReadBlob(char* out, unsigned* length);
    ReturnStatus UpdateTimestamp(uint64_t value);
    // 0 when none was written.
    ReturnStatus ReadTimestamp(uint64_t* value);
    // Erases both blob banks and both time-stamp banks.
    ReturnStatus Clear();

    static unsigned NumBlobFlashPages(unsigned length) { return (length + 255) / 256; }
    static unsigned NumBlobSubSectors(unsigned pages) { return (pages + 16) / 16; }
    static unsigned PageAddress(unsigned subSector) { return 16 * subSector; }

    // Placement, bank 1 or 2.
    uint32_t TimestampSubSector(int bank) const;
    uint32_t BlobSubSector(int bank) const;
    uint16_t TimestampPage(int bank) const;
    uint16_t BlobHeaderPage(int bank) const;

private:
    int Index(int bank) const;
    void Init(int bank);
    void Init();
    ReturnStatus ReadBlobFlashHeaders();
    bool ValidateBlobHeader(int bank) const;
    bool ValidateBlobContents(int bank) const;
    ReturnStatus ReadBlobData(int bank);
    ReturnStatus GetNewestBlob(int* bank);
    void PrepareBlobFlashImage(int bank, const char* data, unsigned length, uint32_t counter);
    ReturnStatus CommitBlobFlashImage(int bank);
    ReturnStatus ReadTimestampFlashPages();
    bool ValidateTimestampSlot(int bank, unsigned slot) const;
    void GetLatestTimestampCounter(int bank, uint32_t* counter, uint64_t* value) const;
    int FindEmptyTimestampSlot(int bank) const;
    ReturnStatus GetNewestTimestamp(int* bank, uint32_t* counter, uint64_t* value);
    ReturnStatus UpdateTimestampFlashImage(int bank, uint64_t value, uint32_t counter);

    uint32_t BlobCounter(int bank) const;
    uint32_t HeaderU32(int bank, unsigned offset) const;
    void SetHeaderU32(int bank, unsigned offset, uint32_t value);

    // Runs `work` between flash mode and run mode (3006 / 3007 as the mode changes fail).
    template <typename Work>
    ReturnStatus InFlashMode(Work&& work);

    FlashTransport* m_controller;  // null: no mode changes
    FlashDevice& m_flash;
    int m_product;
    uint32_t m_timestampSubSector[2];
    uint32_t m_blobSubSector[2];
    uint16_t m_timestampPage[2];
    uint16_t m_blobHeaderPage[2];
    std::array<std::array<uint8_t, kMaxBlobLength>, 2> m_blob;
    std::array<std::array<uint8_t, 256>, 2> m_blobHeader;
    std::array<std::array<uint8_t, 256>, 2> m_timestamps;
    uint32_t m_blobCounter[2] = {0, 0};  // 0 for a header that does not validate
};

}  // namespace OXV_API
