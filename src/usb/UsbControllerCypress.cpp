/*
 * Finds a USB chip that is running its boot loader and loads a firmware image into its RAM through
 * libusb control transfers. The libusb context is created on first use and lives until
 * destruction, while the device handle lasts for one download at most. A download parses the image
 * first, opens a boot device if none is open, sends the sections and the start request, and then
 * closes the handle whatever the outcome. There is no locking here, so calls must not overlap.
 */
#include "usb/UsbControllerCypress.h"

#include <libusb.h>

#include <algorithm>
#include <thread>

#include "base/LockDiscipline.h"
#include "usb/Fx3BootImage.h"
#include "usb/UsbIds.h"
#include "base/StatusCodes.h"

namespace OXV_API {

namespace {

constexpr std::uint8_t kVendorHostToDevice = 0x40;
constexpr std::uint8_t kRequestFirmware = 0xA0;
constexpr std::size_t kMaxChunkBytes = 4096;
constexpr unsigned int kRequestTimeoutMs = 1000;

bool IsBootDevice(libusb_device* device) {
    libusb_device_descriptor d{};
    return libusb_get_device_descriptor(device, &d) == LIBUSB_SUCCESS && d.idVendor == UsbIds::kBootVendorId &&
           d.idProduct == UsbIds::kBootProductId;
}

}  // namespace

cUsbControllerCypress::~cUsbControllerCypress() {
    // The handle must be closed before the context it belongs to is shut down.
    CloseHandle();
    if (_context != nullptr) libusb_exit(_context);
}

bool cUsbControllerCypress::EnsureContext() {
    if (_context != nullptr) return true;
    if (libusb_init(&_context) != LIBUSB_SUCCESS) {
        // A null context makes the next call try the initialisation again.
        _context = nullptr;
        return false;
    }
    libusb_set_option(_context, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_ERROR);
    return true;
}

void cUsbControllerCypress::CloseHandle() {
    if (_handle != nullptr) {
        libusb_close(_handle);
        _handle = nullptr;
    }
}

// A failed listing gives a negative n: the loop does not run and the result is 0, the same as with
// no device attached.
int cUsbControllerCypress::NumBootLoadersRunning() {
    if (!EnsureContext()) return 0;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(_context, &list);
    int count = 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (IsBootDevice(list[i])) ++count;
    }
    if (list != nullptr) libusb_free_device_list(list, 1);
    return count;
}

bool cUsbControllerCypress::OpenBootLoader() {
    CloseHandle();
    if (!EnsureContext()) return false;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(_context, &list);
    for (ssize_t i = 0; i < n && _handle == nullptr; ++i) {
        // A boot device that refuses to open does not end the search; the loop moves on to the
        // next one. An opened handle keeps its own reference to the device, so the list can be
        // freed afterwards.
        if (IsBootDevice(list[i]) && libusb_open(list[i], &_handle) != LIBUSB_SUCCESS) {
            _handle = nullptr;
        }
    }
    if (list != nullptr) libusb_free_device_list(list, 1);
    return _handle != nullptr;
}

ReturnStatus cUsbControllerCypress::DownloadFirmware(char* path, USB_FW_DOWNLOAD_MEDIA_e) {
    _checksum = 0;
    Fx3BootImage image;
    ReturnStatus status = Fx3BootImage::Load(path, image);
    if (status == Status::kOk) {
        status = (_handle != nullptr || OpenBootLoader()) ? Send(image) : Status::kTransferError;
    }
    // The device leaves the bus to run its firmware (or stays a boot device after a failure):
    // either way this handle is done.
    CloseHandle();
    return status;
}

// Sends each section in order and stops at the first transfer that is refused or short. A section
// of 10000 bytes goes out as 4096, 4096 and 1808. For load address 0x40012340 the request's value
// is 0x2340 and its index 0x4001.
ReturnStatus cUsbControllerCypress::Send(const Fx3BootImage& image) {
    for (const Fx3BootImage::Section& section : image.sections) {
        std::uint32_t address = section.address;
        for (std::size_t done = 0; done < section.length;) {
            const std::size_t chunk = std::min(kMaxChunkBytes, section.length - done);
            // libusb takes a non-const buffer for both directions; this request only reads it.
            auto* data = const_cast<unsigned char*>(image.bytes.data() + section.offset + done);
            const int r = libusb_control_transfer(_handle, kVendorHostToDevice, kRequestFirmware,
                                                  static_cast<std::uint16_t>(address & 0xFFFF),
                                                  static_cast<std::uint16_t>(address >> 16), data,
                                                  static_cast<std::uint16_t>(chunk), kRequestTimeoutMs);
            if (r != static_cast<int>(chunk)) return Status::kTransferError;
            // Adds little-endian 32-bit words, so the bytes 01 02 03 04 count as 0x04030201, and
            // the sum wraps at 32 bits. Each step reads four bytes, which requires section lengths
            // that are multiples of 4; full chunks of 4096 keep that alignment.
            for (std::size_t i = 0; i < chunk; i += 4) {
                _checksum += static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
                             static_cast<std::uint32_t>(data[i + 2]) << 16 |
                             static_cast<std::uint32_t>(data[i + 3]) << 24;
            }
            address += static_cast<std::uint32_t>(chunk);
            done += chunk;
        }
    }
    // Blocks the calling thread, and with it any lock the owner holds, for the whole wait.
    wait::Sleep(_entryWait);
    // The chip jumps to the firmware as it takes this request and may drop off the bus before
    // it acknowledges: an error here says nothing about the download.
    libusb_control_transfer(_handle, kVendorHostToDevice, kRequestFirmware,
                            static_cast<std::uint16_t>(image.entryAddress & 0xFFFF),
                            static_cast<std::uint16_t>(image.entryAddress >> 16), nullptr, 0, kRequestTimeoutMs);
    return Status::kOk;
}

}  // namespace OXV_API
