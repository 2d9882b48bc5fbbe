// Firmware and FPGA programming entry points. Each call builds a USB controller of its own,
// opens the instrument by its device index, does its work and closes it again; the device
// object is never used, so a blank or broken instrument can be programmed.
//
// Images are read whole and checked before anything is erased: a file that cannot be read
// leaves the flash as it was, and an image larger than its region is refused instead of running
// into the next region (or wrapping the 16-bit page number to page 0).

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/LockDiscipline.h"
#include "usb/UsbIds.h"
#include "api/Boundary.h"
#include "dspl/files/WholeFile.h"
#include "api/FirmwareProgramming.h"
#include "base/StatusTexts.h"
#include "usb/USBController.h"
#include "oxv/Firmware.h"

namespace {

using OXV_API::cUSBController;
using OXV_API::RunBoundary;
namespace Status = OXV_API::Status;


constexpr std::uint32_t kPageBytes = 256;
constexpr std::uint32_t kPagesPerSubSector = 16;
// The page number travels in 16 bits: no flash is addressed beyond page 65535.
constexpr std::uint32_t kPageLimit = 65536;
// Device sizes in pages: main flash of the compact (4 MiB) and larger (16 MiB) series, the
// front end's flash (2 MiB).
constexpr std::uint32_t kCompactMainPages = (4u << 20) / kPageBytes;
constexpr std::uint32_t kLargerMainPages = (16u << 20) / kPageBytes;
constexpr std::uint32_t kMfcPages = (2u << 20) / kPageBytes;

// Regions (sub-sectors, both included) and their first pages.
struct Region {
    std::uint16_t firstSubSector;
    std::uint16_t lastSubSector;
    OXV_API::FlashDeviceType device;
    std::uint32_t FirstPage() const { return firstSubSector * kPagesPerSubSector; }
    std::uint64_t Bytes() const {
        return std::uint64_t{lastSubSector - firstSubSector + 1u} * kPagesPerSubSector * kPageBytes;
    }
};
constexpr Region kFx3Region{0, 127, OXV_API::SystemFlash};
constexpr Region kFpgaRegion{128, 383, OXV_API::SystemFlash};
constexpr Region kMfcFpgaRegion{0, 127, OXV_API::MFCFlash};

// A bit file's header is at most the first field and four keyed fields of 16-bit length, the
// keys, the marker word and the data length.
constexpr std::uint64_t kMaxBitHeaderBytes = 2 + 65535 + 2 + 5 * (1 + 2 + 65535) + 4;

std::atomic<long long> g_pauseMs{1000};

void Pause() {
    const long long ms = g_pauseMs.load();
    if (ms > 0) OXV_API::wait::Sleep(std::chrono::milliseconds(ms));
}

// Reads the regular file at `path` whole: 3003 when it cannot be opened or read or is not a
// regular file (a FIFO or device never blocks the call), 302 when it is longer than
// `maxBytes`.
ReturnStatus ReadImage(const char* path, std::uint64_t maxBytes, std::vector<unsigned char>& out) {
    const auto bound = static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes, SIZE_MAX));
    switch (DSPL::ReadRegularFile(path, bound, out)) {
        case DSPL::ReadFileResult::kOk: return Status::kOk;
        case DSPL::ReadFileResult::kTooLarge: return Status::kParameterError;
        case DSPL::ReadFileResult::kCannotOpen:
        case DSPL::ReadFileResult::kReadFailed: break;
    }
    return Status::kOpeningFile;
}

// The controller of one programming call: the device is opened on construction (a failed open
// shows as failing commands) and closed on destruction.
class TemporaryController {
public:
    explicit TemporaryController(int index) : _opened(_controller.Open(index)) {}
    ~TemporaryController() { _controller.Close(); }
    TemporaryController(const TemporaryController&) = delete;
    TemporaryController& operator=(const TemporaryController&) = delete;

    cUSBController* operator->() { return &_controller; }
    // Pages of the main flash of the opened instrument; the 16-bit page limit when the kind is
    // not known.
    std::uint32_t MainFlashPages() {
        if (!_opened || _controller.getUSB() == nullptr) return kPageLimit;
        switch (cUSBController::getProductFromId(_controller.getUSB()->GetProductID())) {
            case cUSBController::kProductCompact: return kCompactMainPages;
            case cUSBController::kProductLarger: return kLargerMainPages;
            default: return kPageLimit;
        }
    }

private:
    cUSBController _controller;
    bool _opened;
};

// Erase steps of the main-flash regions: flash mode, (pause,) erase, run mode. A failed mode
// change is a write failure; a failed return to run mode replaces the erase's status.
ReturnStatus EraseMainRegion(int index, const Region& region, bool pause) {
    TemporaryController usb(index);
    if (!usb->ChangeControllerMode(OXV_API::FlashMode)) return Status::kFlashWriteFailure;
    if (pause) Pause();
    const ReturnStatus erased = usb->EraseFlashSubSectors(region.firstSubSector, region.lastSubSector, region.device);
    if (!usb->ChangeControllerMode(OXV_API::RunMode)) return Status::kFlashWriteFailure;
    return erased;
}

// The front end's flash is reached without a mode change.
ReturnStatus EraseMfcRegion(int index) {
    TemporaryController usb(index);
    return usb->EraseFlashSubSectors(kMfcFpgaRegion.firstSubSector, kMfcFpgaRegion.lastSubSector,
                                     kMfcFpgaRegion.device);
}

// Writes `bytes` in pages from `firstPage` of the main flash, in flash mode. The controller
// goes back to run mode also after a failed page (best effort; the page's status is returned).
ReturnStatus WriteMainPages(TemporaryController& usb, std::uint32_t firstPage, const std::vector<unsigned char>& bytes) {
    if (!usb->ChangeControllerMode(OXV_API::FlashMode)) return Status::kFlashWriteFailure;
    std::uint32_t page = firstPage;
    for (std::size_t at = 0; at < bytes.size(); at += kPageBytes, ++page) {
        const std::size_t n = std::min<std::size_t>(kPageBytes, bytes.size() - at);
        const ReturnStatus status = usb->WriteFlashPage(static_cast<unsigned short>(page), bytes.data() + at,
                                                        static_cast<int>(n), OXV_API::SystemFlash);
        if (status != Status::kOk) {
            (void)usb->ChangeControllerMode(OXV_API::RunMode);
            return status;
        }
    }
    (void)usb->ChangeControllerMode(OXV_API::RunMode);
    return Status::kOk;
}

// The configuration data of a bit file, checked: 4203 for a header that does not check.
ReturnStatus ConfigurationData(const std::vector<unsigned char>& file, std::uint32_t& offset, std::uint32_t& length) {
    int dataLength = 0;
    const ReturnStatus status = decodeFPGABitFile(reinterpret_cast<const char*>(file.data()),
                                                  static_cast<std::uint32_t>(file.size()), &offset, &dataLength);
    if (status != Status::kOk) return status;
    length = static_cast<std::uint32_t>(dataLength);
    return Status::kOk;
}

// Bytes a configuration occupies in flash: an odd length is padded to whole 16-bit words.
std::uint64_t PaddedLength(std::uint32_t length) { return (std::uint64_t{length} + 1) & ~std::uint64_t{1}; }

// Writes `length` configuration bytes from `data` in pages from `firstPage` of the front end's
// flash, the two bytes of every 16-bit word exchanged. An odd last byte is paired with 0xFF (the
// erased value), so the flash holds 0xFF and then that byte.
ReturnStatus WriteMfcPages(TemporaryController& usb, std::uint32_t firstPage, const unsigned char* data,
                           std::uint32_t length) {
    std::uint32_t page = firstPage;
    std::array<unsigned char, kPageBytes> buffer{};
    for (std::uint32_t at = 0; at < length; at += kPageBytes, ++page) {
        const std::uint32_t n = std::min(kPageBytes, length - at);
        buffer.fill(0xFF);
        std::memcpy(buffer.data(), data + at, n);
        const std::uint32_t words = (n + 1) / 2;
        for (std::uint32_t w = 0; w < words; ++w) std::swap(buffer[2 * w], buffer[2 * w + 1]);
        const ReturnStatus status = usb->WriteFlashPage(static_cast<unsigned short>(page), buffer.data(),
                                                        static_cast<int>(2 * words), OXV_API::MFCFlash);
        if (status != Status::kOk) return status;
    }
    return Status::kOk;
}

// A front-end bit file read and checked: its data must fit between `firstPage` and `endPage`.
ReturnStatus ReadMfcImage(const char* path, std::uint32_t firstPage, std::uint32_t endPage,
                          std::vector<unsigned char>& file, std::uint32_t& offset, std::uint32_t& length) {
    const std::uint64_t room = std::uint64_t{endPage - firstPage} * kPageBytes;
    ReturnStatus status = ReadImage(path, room + kMaxBitHeaderBytes, file);
    if (status != Status::kOk) return status;
    status = ConfigurationData(file, offset, length);
    if (status != Status::kOk) return status;
    return PaddedLength(length) <= room ? Status::kOk : Status::kParameterError;
}

bool ValidFirstPage(int firstPage, std::uint32_t endPage) {
    return firstPage >= 0 && static_cast<std::uint32_t>(firstPage) < endPage;
}

std::uint16_t BigEndian16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

namespace OXV_API {

void SetProgrammingPausesForTesting(std::chrono::milliseconds pause) { g_pauseMs.store(pause.count()); }

}  // namespace OXV_API

// ---- search and boot loader ----

ReturnStatus SearchAvailableFX3Devices(int deviceIndexes[FX3_MAX_DEVICES],
                                       wchar_t serialNumbers[FX3_MAX_DEVICES][FX3_SERIAL_LEN],
                                       wchar_t productStrings[FX3_MAX_DEVICES][FX3_PRODUCT_LEN], int* count) {
    return RunBoundary([&]() -> ReturnStatus {
        if (OXV_API::AnyNull(deviceIndexes, serialNumbers, productStrings, count)) return Status::kParameterError;
        cUSBController usb;
        const cUSBController::DeviceList devices = usb.SearchAvailableFX3Devices();
        *count = static_cast<int>(std::min<std::size_t>(devices.size(), INT_MAX));
        const std::size_t filled = std::min<std::size_t>(devices.size(), FX3_MAX_DEVICES);
        for (std::size_t i = 0; i < filled; ++i) {
            const auto& [index, serial, product] = devices[i];
            deviceIndexes[i] = index;
            const std::size_t s = std::min<std::size_t>(serial.size(), FX3_SERIAL_LEN - 1);
            std::wmemset(serialNumbers[i], L'\0', FX3_SERIAL_LEN);
            std::wmemcpy(serialNumbers[i], serial.data(), s);
            // at most 15 characters; the rest of the entry is zero, so every entry ends
            const std::size_t p = std::min<std::size_t>(product.size(), 15);
            std::wmemset(productStrings[i], L'\0', FX3_PRODUCT_LEN);
            std::wmemcpy(productStrings[i], product.data(), p);
        }
        return Status::kOk;
    });
}

ReturnStatus NumCypressBootLoadersRunning(int* count) {
    return RunBoundary([&]() -> ReturnStatus {
        if (count == nullptr) return Status::kParameterError;
        cUSBController usb;
        *count = usb.NumBootLoadersRunning();
        return Status::kOk;
    });
}

ReturnStatus DownloadFW(const char* path, char* message) {
    return RunBoundary([&]() -> ReturnStatus {
        if (OXV_API::AnyNull(path, message)) return Status::kParameterError;
        cUSBController usb;
        usb.SetFirmwareEntryWait(std::chrono::milliseconds(g_pauseMs.load()));
        std::string file(path);
        const ReturnStatus status = usb.DownloadFW(file.data(), message);
        if (status != Status::kOk) {
            const char* text = OXV_API::StatusText(status);
            const std::size_t n = std::min<std::size_t>(std::strlen(text), FX3_MESSAGE_LEN - 1);
            std::memcpy(message, text, n);
            message[n] = '\0';
        }
        return status;
    });
}

// ---- erase and reload ----

ReturnStatus EraseFX3(int deviceIndex) {
    return RunBoundary([&] { return EraseMainRegion(deviceIndex, kFx3Region, false); });
}

ReturnStatus EraseFPGA(int deviceIndex) {
    return RunBoundary([&] { return EraseMainRegion(deviceIndex, kFpgaRegion, true); });
}

ReturnStatus EraseFPGA_MFC(int deviceIndex) {
    return RunBoundary([&] { return EraseMfcRegion(deviceIndex); });
}

ReturnStatus ResetFPGA(int deviceIndex) {
    return RunBoundary([&]() -> ReturnStatus {
        TemporaryController usb(deviceIndex);
        if (!usb->ChangeControllerMode(OXV_API::FlashMode)) return Status::kFlashWriteFailure;
        Pause();
        const ReturnStatus configured = usb->ConfigureFPGA();
        if (!usb->ChangeControllerMode(OXV_API::RunMode)) return Status::kFlashWriteFailure;
        return configured;
    });
}

// ---- page programming ----

ReturnStatus programFlashPages(int firstPage, const char* path, int deviceIndex) {
    return RunBoundary([&]() -> ReturnStatus {
        if (path == nullptr || !ValidFirstPage(firstPage, kPageLimit)) return Status::kParameterError;
        const auto first = static_cast<std::uint32_t>(firstPage);
        std::vector<unsigned char> image;
        const ReturnStatus read = ReadImage(path, std::uint64_t{kPageLimit - first} * kPageBytes, image);
        if (read != Status::kOk) return read;
        TemporaryController usb(deviceIndex);
        const std::uint32_t endPage = usb.MainFlashPages();
        if (first >= endPage || image.size() > std::uint64_t{endPage - first} * kPageBytes) {
            return Status::kParameterError;
        }
        return WriteMainPages(usb, first, image);
    });
}

ReturnStatus programFlashPages_MFC(int firstPage, const char* path, int deviceIndex) {
    return RunBoundary([&]() -> ReturnStatus {
        if (path == nullptr || !ValidFirstPage(firstPage, kMfcPages)) return Status::kParameterError;
        const auto first = static_cast<std::uint32_t>(firstPage);
        std::vector<unsigned char> file;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        const ReturnStatus read = ReadMfcImage(path, first, kMfcPages, file, offset, length);
        if (read != Status::kOk) return read;
        TemporaryController usb(deviceIndex);
        return WriteMfcPages(usb, first, file.data() + offset, length);
    });
}

// Check, erase, write: nothing is erased unless the image is readable and fits.
ReturnStatus ProgramFX3(const char* path, int deviceIndex) {
    return RunBoundary([&]() -> ReturnStatus {
        if (path == nullptr) return Status::kParameterError;
        std::vector<unsigned char> image;
        ReturnStatus status = ReadImage(path, kFx3Region.Bytes(), image);
        if (status != Status::kOk) return status;
        status = EraseMainRegion(deviceIndex, kFx3Region, false);
        if (status != Status::kOk) return status;
        TemporaryController usb(deviceIndex);
        return WriteMainPages(usb, kFx3Region.FirstPage(), image);
    });
}

ReturnStatus ProgramFPGA(const char* path, int deviceIndex) {
    return RunBoundary([&]() -> ReturnStatus {
        if (path == nullptr) return Status::kParameterError;
        std::vector<unsigned char> image;
        ReturnStatus status = ReadImage(path, kFpgaRegion.Bytes(), image);
        if (status != Status::kOk) return status;
        status = EraseMainRegion(deviceIndex, kFpgaRegion, true);
        if (status != Status::kOk) return status;
        TemporaryController usb(deviceIndex);
        return WriteMainPages(usb, kFpgaRegion.FirstPage(), image);
    });
}

ReturnStatus ProgramFPGA_MFC(const char* path, int deviceIndex) {
    return RunBoundary([&]() -> ReturnStatus {
        if (path == nullptr) return Status::kParameterError;
        std::vector<unsigned char> file;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        const std::uint32_t endPage = kMfcFpgaRegion.FirstPage() + static_cast<std::uint32_t>(kMfcFpgaRegion.Bytes() / kPageBytes);
        ReturnStatus status = ReadMfcImage(path, kMfcFpgaRegion.FirstPage(), endPage, file, offset, length);
        if (status != Status::kOk) return status;
        status = EraseMfcRegion(deviceIndex);
        if (status != Status::kOk) return status;
        TemporaryController usb(deviceIndex);
        return WriteMfcPages(usb, kMfcFpgaRegion.FirstPage(), file.data() + offset, length);
    });
}

// ---- bit-file header ----

ReturnStatus decodeFPGABitFile(const char* contents, std::uint32_t length, std::uint32_t* dataOffset,
                               int* dataLength) {
    return RunBoundary([&]() -> ReturnStatus {
        if (OXV_API::AnyNull(contents, dataOffset, dataLength)) return Status::kParameterError;
        // Every position is checked against limit = length - 100 before its key and length are
        // read, so the reads stay at least 95 bytes inside the buffer; 64-bit sums never wrap.
        if (length < 100) return Status::kMfcFileFormat;
        const auto* b = reinterpret_cast<const unsigned char*>(contents);
        const std::uint64_t limit = length - 100u;
        const std::uint64_t first = BigEndian16(b);
        if (first + 2 > limit || b[first + 4] != 'a') return Status::kMfcFileFormat;
        std::uint64_t p = first + 7 + BigEndian16(b + first + 5);
        if (p > limit || b[p] != 'b') return Status::kMfcFileFormat;
        for (const unsigned char key : {'c', 'd', 'e'}) {
            p = p + 3 + BigEndian16(b + p + 1);
            if (p > limit || b[p] != key) return Status::kMfcFileFormat;
        }
        const std::uint64_t n = std::uint64_t{b[p + 1]} << 24 | std::uint64_t{b[p + 2]} << 16 |
                                std::uint64_t{b[p + 3]} << 8 | b[p + 4];
        if (n > static_cast<std::uint64_t>(INT_MAX)) return Status::kMfcFileFormat;
        *dataLength = static_cast<int>(n);
        *dataOffset = static_cast<std::uint32_t>(p + 5);
        return p + 5 + n == length ? Status::kOk : Status::kMfcFileFormat;
    });
}
