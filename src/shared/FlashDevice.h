#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "shared/FlashTransport.h"
#include "oxv/Types.h"

namespace OXV_API {

// Page, page-range and sub-sector access to one flash chip of the instrument (the main flash or
// the microwave front end's flash) over the USB controller's flash commands, or to an image in
// memory that stands in for the chip ("simulation"), loaded from and saved to a file. The
// image is the only copy of that flash's contents (a front end of board revision 0 has no
// flash of its own), so its file lives in a stable per-user place chosen like the calibration
// cache (kImageDirectory by the cache root's rule), never in the working directory.
//
// Geometry: 256-byte pages, 4096-byte sub-sectors (sub-sector s holds pages 16 s to 16 s + 15),
// erased bytes read 0xFF. Everything below the unprotected region's start (set by the file
// system that owns the region above it) is read-only unless the override flag is set; reads are
// never restricted. Accesses beyond the chip and protection violations are 3403 and touch
// nothing; a null buffer is 302.
//
// Threads: none of its own and no lock; each USB command is serialised by the controller.
// Callers put the controller into flash mode around flash work and must not share one device
// between threads without their own lock.
class FlashDevice {
public:
    static constexpr unsigned kPageSize = 256;
    static constexpr unsigned kSubSectorSize = 4096;
    static constexpr unsigned kPagesPerSubSector = kSubSectorSize / kPageSize;
    static constexpr const char* kImageDirectory = "/Velmorant/OXV/FlashImages";

    // `controller` is not owned and not used in simulation. Another type than the two is a
    // programming error.
    FlashDevice(FlashDeviceType type, FlashTransport* controller, unsigned sizeInMiB, bool simulate);
    // In simulation the image is saved to its file.
    ~FlashDevice();
    FlashDevice(const FlashDevice&) = delete;
    FlashDevice& operator=(const FlashDevice&) = delete;

    ReturnStatus GetFlashSize(unsigned* bytes) const;
    ReturnStatus GetFlashPageSize(unsigned* bytes) const;
    ReturnStatus GetFlashSubSectorSize(unsigned* bytes) const;
    ReturnStatus SetOverrideProtectedRegion(bool override);
    ReturnStatus GetOverrideProtectedRegion(bool* override) const;
    ReturnStatus UpdateStartLocation(unsigned subSector, unsigned page);

    ReturnStatus ReadFlashPage(unsigned page, char* out256);
    ReturnStatus ReadFlashPages(unsigned firstPage, char* out, unsigned byteCount);
    ReturnStatus WriteFlashPage(unsigned page, const char* in256);
    // A remainder below a page is written as one more page padded with 0xFF.
    ReturnStatus WriteFlashPages(unsigned firstPage, const char* in, unsigned byteCount);
    ReturnStatus EraseSubSectorRange(unsigned firstSubSector, unsigned count);
    ReturnStatus EraseSubSector(unsigned subSector);
    ReturnStatus EraseDevice();

    // Simulation: save the image to / load it from its file; nothing otherwise.
    ReturnStatus Persist();
    ReturnStatus UnPersist();

    FlashDeviceType Type() const { return m_type; }
    bool IsSimulated() const { return m_simulate; }
    unsigned NumPages() const { return m_numPages; }
    unsigned NumSubSectors() const { return m_numSubSectors; }
    unsigned UnprotectedStartPage() const { return m_startPage; }
    unsigned UnprotectedStartSubSector() const { return m_startSubSector; }
    // Where the simulation image lives (empty when not simulated).
    const std::filesystem::path& ImageFile() const { return m_imageFile; }

private:
    bool WritableRange(uint64_t firstPage, uint64_t pageCount) const;

    // The controller's flash commands.
    ReturnStatus UsbReadPage(unsigned page, char* out256);
    ReturnStatus UsbReadPages(unsigned firstPage, char* out, unsigned pageCount);
    bool UsbTakesLargePackets();
    ReturnStatus UsbWritePage(unsigned page, const char* in256);
    ReturnStatus UsbErase(unsigned firstSubSector, unsigned lastSubSector);

    uint32_t m_size;
    uint32_t m_numPages;
    uint32_t m_numSubSectors;
    uint32_t m_startSubSector = 0;
    uint32_t m_startPage = 0;
    FlashTransport* m_controller;
    std::unique_ptr<uint8_t[]> m_image;
    bool m_simulate;
    bool m_override = false;
    FlashDeviceType m_type;
    std::filesystem::path m_imageFile;
};

}  // namespace OXV_API
