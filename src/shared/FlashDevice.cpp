/*
 * Serves flash reads, writes and erases from one of two back ends, chosen once in the constructor:
 * the controller's USB commands, or an in-memory image kept in a file. The page and sub-sector
 * methods check the range first and then branch on m_simulate, so the Usb helpers rely on a range
 * that is already checked. Multi-page calls are built from the single-page ones, apart from reads
 * that can go out in larger batches. In simulation the image is loaded during construction and
 * saved by Persist() or on destruction; between those points changes exist in memory only.
 */
#include "shared/FlashDevice.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/Assert.h"
#include "shared/FileDescriptorIO.h"
#include "shared/FlashCacheManager.h"
#include "base/StatusCodes.h"

namespace OXV_API {

using namespace FlashStatus;

namespace {
constexpr uint32_t kMiB = 1048576;
}  // namespace

// The page and sub-sector counts are computed from m_size, so m_size has to stay declared before
// them in the class. A size of 4 MiB gives 4194304 bytes, 16384 pages and 1024 sub-sectors.
FlashDevice::FlashDevice(FlashDeviceType type, FlashTransport* controller, unsigned sizeInMiB, bool simulate)
    : m_size(sizeInMiB * kMiB),
      m_numPages(m_size / kPageSize),
      m_numSubSectors(m_size / kSubSectorSize),
      m_controller(controller),
      m_simulate(simulate),
      m_type(type) {
    DSPL_ASSERT(type == SystemFlash || type == MFCFlash);
    if (m_simulate) {
        m_imageFile = FlashCacheManager::CacheRootFor(kImageDirectory) /
                      (type == SystemFlash ? "OXV200_SystemFlash.bin" : "OXV200_MFCFlash.bin");
        m_image = std::make_unique<uint8_t[]>(m_size);
        // The fill must come before UnPersist(), which leaves the image alone when it finds no
        // usable file: a first run then starts as an erased chip.
        std::memset(m_image.get(), 0xFF, m_size);
        UnPersist();
    }
}

FlashDevice::~FlashDevice() {
    Persist();
}

ReturnStatus FlashDevice::GetFlashSize(unsigned* bytes) const {
    if (bytes == nullptr) return kParameterError;
    *bytes = m_size;
    return kOk;
}

ReturnStatus FlashDevice::GetFlashPageSize(unsigned* bytes) const {
    if (bytes == nullptr) return kParameterError;
    *bytes = kPageSize;
    return kOk;
}

ReturnStatus FlashDevice::GetFlashSubSectorSize(unsigned* bytes) const {
    if (bytes == nullptr) return kParameterError;
    *bytes = kSubSectorSize;
    return kOk;
}

ReturnStatus FlashDevice::SetOverrideProtectedRegion(bool override) {
    m_override = override;
    return kOk;
}

ReturnStatus FlashDevice::GetOverrideProtectedRegion(bool* override) const {
    if (override == nullptr) return kParameterError;
    *override = m_override;
    return kOk;
}

// Writes are checked against the page and erases against the sub-sector, and neither value is
// derived from the other here. Callers pass a matching pair, such as sub-sector 3 with page 48.
ReturnStatus FlashDevice::UpdateStartLocation(unsigned subSector, unsigned page) {
    m_startSubSector = subSector;
    m_startPage = page;
    return kOk;
}

// The sum is taken in 64 bits, so it cannot wrap for 32-bit arguments. Only the first page is
// compared with the protected region, because that region lies below m_startPage and a range
// extends upwards from its first page.
bool FlashDevice::WritableRange(uint64_t firstPage, uint64_t pageCount) const {
    if (firstPage + pageCount > m_numPages) return false;
    return m_override || firstPage >= m_startPage;
}

ReturnStatus FlashDevice::ReadFlashPage(unsigned page, char* out256) {
    if (out256 == nullptr) return kParameterError;
    if (page >= m_numPages) return kOutOfRange;
    if (m_simulate) {
        std::memcpy(out256, m_image.get() + static_cast<size_t>(page) * kPageSize, kPageSize);
        return kOk;
    }
    return UsbReadPage(page, out256);
}

ReturnStatus FlashDevice::ReadFlashPages(unsigned firstPage, char* out, unsigned byteCount) {
    if (byteCount == 0) return kOk;
    if (out == nullptr) return kParameterError;
    // The whole range is checked before the first command, so nothing is read past the chip.
    const uint64_t pages = (static_cast<uint64_t>(byteCount) + kPageSize - 1) / kPageSize;
    // The page count is rounded up, so 257 bytes need two pages to exist even though only one byte
    // of the second is returned.
    if (static_cast<uint64_t>(firstPage) + pages > m_numPages) return kOutOfRange;

    unsigned page = firstPage;
    unsigned remaining = byteCount;
    // Batched reads need the system flash because ReadFlashPages on the controller takes no device
    // type, unlike its single-page command.
    const bool multiPage = !m_simulate && m_type == SystemFlash && UsbTakesLargePackets();
    while (remaining >= kPageSize) {
        ReturnStatus status;
        unsigned n = 1;
        // A batch is worth sending from two full pages up, and holds at most 11. With batching,
        // 6000 bytes are read as 11 pages, 11 pages, one single page and a 112-byte remainder.
        if (!multiPage || remaining < 2 * kPageSize) {
            status = ReadFlashPage(page, out);
        } else {
            n = remaining >= 11 * kPageSize ? 11 : remaining / kPageSize;
            status = UsbReadPages(page, out, n);
        }
        if (status != kOk) return status;
        page += n;
        out += n * kPageSize;
        remaining -= n * kPageSize;
    }
    // Pages are read whole, so the tail goes through a scratch page; reading straight into the
    // caller's buffer would write past its end.
    if (remaining > 0) {
        char scratch[kPageSize];
        const ReturnStatus status = ReadFlashPage(page, scratch);
        if (status != kOk) return status;
        std::memcpy(out, scratch, remaining);
    }
    return kOk;
}

ReturnStatus FlashDevice::WriteFlashPage(unsigned page, const char* in256) {
    if (in256 == nullptr) return kParameterError;
    if (!WritableRange(page, 1)) return kOutOfRange;
    if (m_simulate) {
        // The copy replaces the old bytes outright, so in simulation a page need not be erased
        // before it is written.
        std::memcpy(m_image.get() + static_cast<size_t>(page) * kPageSize, in256, kPageSize);
        return kOk;
    }
    return UsbWritePage(page, in256);
}

ReturnStatus FlashDevice::WriteFlashPages(unsigned firstPage, const char* in, unsigned byteCount) {
    if (byteCount == 0) return kOk;
    if (in == nullptr) return kParameterError;
    const uint64_t pages = (static_cast<uint64_t>(byteCount) + kPageSize - 1) / kPageSize;
    if (!WritableRange(firstPage, pages)) return kOutOfRange;

    unsigned page = firstPage;
    unsigned remaining = byteCount;
    while (remaining >= kPageSize) {
        const ReturnStatus status = WriteFlashPage(page, in);
        // Stops at the first failure; pages written before it stay written.
        if (status != kOk) return status;
        ++page;
        in += kPageSize;
        remaining -= kPageSize;
    }
    // For 300 bytes, the loop writes one page and this step a second one holding the last 44 bytes
    // and 212 bytes of 0xFF.
    if (remaining > 0) {
        char last[kPageSize];
        std::memset(last, 0xFF, sizeof last);
        std::memcpy(last, in, remaining);
        return WriteFlashPage(page, last);
    }
    return kOk;
}

ReturnStatus FlashDevice::EraseSubSectorRange(unsigned firstSubSector, unsigned count) {
    // Counted in 64 bits: a 16-bit view of first + count - 1 would let a range wrap past the end.
    const uint64_t first = firstSubSector;
    if (count < 1 || first + count > m_numSubSectors) return kOutOfRange;
    if (!m_override && first < m_startSubSector) return kOutOfRange;
    if (m_simulate) {
        std::memset(m_image.get() + first * kSubSectorSize, 0xFF, static_cast<size_t>(count) * kSubSectorSize);
        return kOk;
    }
    // The controller takes the last sub-sector inclusively: first 2 with count 3 becomes 2 to 4.
    return UsbErase(firstSubSector, static_cast<unsigned>(first + count - 1));
}

ReturnStatus FlashDevice::EraseSubSector(unsigned subSector) {
    return EraseSubSectorRange(subSector, 1);
}

// Goes through the same protection check, so with a start sub-sector above 0 it returns
// kOutOfRange and erases nothing unless the override is set.
ReturnStatus FlashDevice::EraseDevice() {
    return EraseSubSectorRange(0, m_numSubSectors);
}

ReturnStatus FlashDevice::UsbReadPage(unsigned page, char* out256) {
    if (m_controller == nullptr) return kFlashReadFailure;
    // The controller fills 16-bit words, while the caller's char buffer need not be aligned for
    // them. The local array supplies the alignment and also leaves the caller's buffer untouched
    // when the read fails.
    unsigned short words[kPageSize / 2];
    const ReturnStatus status =
        m_controller->ReadFlashPage(static_cast<unsigned short>(page), words, kPageSize / 2, m_type);
    if (status == kOk) std::memcpy(out256, words, kPageSize);
    return status;
}

ReturnStatus FlashDevice::UsbReadPages(unsigned firstPage, char* out, unsigned pageCount) {
    if (m_controller == nullptr) return kFlashReadFailure;
    unsigned short words[11 * kPageSize / 2];
    // Matches the fixed size of the local buffer; raising the batch size in ReadFlashPages means
    // changing both.
    if (pageCount > 11) return kParameterError;
    const ReturnStatus status =
        m_controller->ReadFlashPages(static_cast<unsigned short>(firstPage), words, static_cast<int>(pageCount));
    if (status == kOk) std::memcpy(out, words, static_cast<size_t>(pageCount) * kPageSize);
    return status;
}

bool FlashDevice::UsbTakesLargePackets() {
    return m_controller != nullptr && m_controller->SupportsLargePackets();
}

ReturnStatus FlashDevice::UsbWritePage(unsigned page, const char* in256) {
    if (m_controller == nullptr) return kFlashWriteFailure;
    return m_controller->WriteFlashPage(static_cast<unsigned short>(page), reinterpret_cast<const unsigned char*>(in256),
                                        kPageSize, m_type);
}

ReturnStatus FlashDevice::UsbErase(unsigned firstSubSector, unsigned lastSubSector) {
    if (m_controller == nullptr) return kFlashWriteFailure;
    return m_controller->EraseFlashSubSectors(static_cast<unsigned short>(firstSubSector),
                                              static_cast<unsigned short>(lastSubSector), m_type);
}

ReturnStatus FlashDevice::Persist() {
    if (!m_simulate) return kOk;
    // A failing save is silent: the image stays in memory.
    std::error_code ec;
    // The error code overload keeps a failure from throwing, which matters because the destructor
    // calls this method.
    std::filesystem::create_directories(m_imageFile.parent_path(), ec);
    // Replaced whole, so that a failed save leaves the last good image rather than a cut one;
    // no syncs, as the image is rewritten at every write-back and only simulates the flash.
    (void)DSPL::ReplaceFileContents(m_imageFile, m_image.get(), m_size,
                                    DSPL::ReplaceFileOptions{.durability = DSPL::SaveDurability::kScratch});
    return kOk;
}

// Returns kOk even when nothing is loaded, so the status does not tell whether the image came from
// the file.
ReturnStatus FlashDevice::UnPersist() {
    if (!m_simulate) return kOk;
    // Only a regular file of exactly the image's size is an image.
    std::uint64_t size = 0;
    const int fd = DSPL::OpenRegularFileForReading(m_imageFile.c_str(), &size);
    if (fd < 0) return kOk;
    if (size == m_size) {
        // Read into a scratch copy so that a short read leaves the current image as it was.
        auto loaded = std::make_unique<uint8_t[]>(m_size);
        // The image is swapped only after a complete read, and the move frees the previous buffer.
        if (ReadUpTo(fd, loaded.get(), m_size) == m_size) m_image = std::move(loaded);
    }
    ::close(fd);
    return kOk;
}

}  // namespace OXV_API
