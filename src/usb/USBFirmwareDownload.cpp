// Firmware download into a USB controller that runs only its boot loader.

#include <cstring>
#include <mutex>

#include "usb/UsbControllerCypress.h"
#include "base/StatusCodes.h"
#include "usb/USBController.h"

namespace OXV_API {

namespace {

constexpr ReturnStatus kBootLoaderNotRunning = 103;
constexpr ReturnStatus kMoreThanOneBootLoader = 104;
constexpr std::size_t kMessageBytes = 100;

}  // namespace

// Created on first use and then kept. Callers hold _exchangeMutex, which stops two threads from
// both creating it. The entry wait is set while the pointer still has its concrete type, because
// cUsbController has no such setter.
cUsbController& cUSBController::BootLoader() {
    if (!_bootLoader) {
        auto cypress = std::make_unique<cUsbControllerCypress>();
        cypress->SetEntryWait(_firmwareEntryWait);
        _bootLoader = std::move(cypress);
    }
    return *_bootLoader;
}

void cUSBController::SetFirmwareEntryWait(std::chrono::milliseconds wait) {
    std::lock_guard lock(_exchangeMutex);
    // Stored as well as passed on: a boot loader object created later picks the value up in
    // BootLoader().
    _firmwareEntryWait = wait;
    if (auto* cypress = dynamic_cast<cUsbControllerCypress*>(_bootLoader.get())) cypress->SetEntryWait(wait);
}

int cUSBController::NumBootLoadersRunning() {
    std::lock_guard lock(_exchangeMutex);
    return BootLoader().NumBootLoadersRunning();
}

ReturnStatus cUSBController::DownloadFW(char* path, char* message) {
    ScopedGlobalMutex scoped(deviceMutex, "DownloadFW");
    std::lock_guard lock(_exchangeMutex);
    // Locks _exchangeMutex a second time on this thread, so that mutex has to be recursive.
    const int count = NumBootLoadersRunning();
    if (count < 1) return kBootLoaderNotRunning;
    if (count > 1) return kMoreThanOneBootLoader;
    if (!BootLoader().OpenBootLoader()) return kBootLoaderNotRunning;
    const ReturnStatus status = BootLoader().DownloadFirmware(path, USB_FW_DOWNLOAD_RAM);
    if (message != nullptr) {
        static_assert(sizeof "SUCCESSFUL" <= kMessageBytes);
        // The buffer needs at least 11 bytes: ten letters and the terminator. The early returns
        // above leave it untouched.
        std::strcpy(message, status == Status::kOk ? "SUCCESSFUL" : "FAILED");
    }
    return status;
}

}  // namespace OXV_API
