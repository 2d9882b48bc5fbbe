#pragma once

#include <chrono>
#include <cstdint>

#include "usb/UsbController.h"

struct libusb_context;
struct libusb_device_handle;

namespace OXV_API {

struct Fx3BootImage;

// The boot loader over libusb: counts and opens devices with the boot ids of UsbIds.h and
// speaks the chip's vendor request 0xA0 (host to device; value and index are the low and high
// halves of the load address): the image's sections in chunks of at most 4096 bytes, then,
// after a settling wait, the request without data that starts the firmware at its entry.
//
// Threads: none of its own; its owner serialises every call.
class cUsbControllerCypress final : public cUsbController {
public:
    cUsbControllerCypress() = default;
    ~cUsbControllerCypress() override;
    cUsbControllerCypress(const cUsbControllerCypress&) = delete;
    cUsbControllerCypress& operator=(const cUsbControllerCypress&) = delete;

    int NumBootLoadersRunning() override;
    bool OpenBootLoader() override;
    ReturnStatus DownloadFirmware(char* path, USB_FW_DOWNLOAD_MEDIA_e media) override;

    // The wait before the entry request (1 s; tests shorten it).
    void SetEntryWait(std::chrono::milliseconds wait) { _entryWait = wait; }
    // The running sum of the data words sent by the last download.
    std::uint32_t Checksum() const { return _checksum; }

private:
    bool EnsureContext();
    void CloseHandle();
    ReturnStatus Send(const Fx3BootImage& image);

    libusb_context* _context = nullptr;
    libusb_device_handle* _handle = nullptr;
    std::uint32_t _checksum = 0;
    std::chrono::milliseconds _entryWait{1000};
};

}  // namespace OXV_API
