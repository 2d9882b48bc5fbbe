#pragma once

#include "oxv/Types.h"

namespace OXV_API {

// The USB controller's modes: flash and block commands are taken only in flash mode.
enum USBControllerMode : int { RunMode = 0, FlashMode = 1 };

// The instrument's two flashes: the main flash and the microwave front end's flash.
enum FlashDeviceType : int { SystemFlash = 0, MFCFlash = 1 };

// What flash storage needs of the instrument: page reads, writes and erases, and the switch
// between run and flash mode. The USB controller (usb/USBController.h) provides it; flash storage
// sits below the USB layer and reaches the instrument only through this. The controller's own
// documentation says which thread may call what.
class FlashTransport {
public:
    // Product values (GetProductValue).
    static constexpr int kProductCompact = 0;
    static constexpr int kProductLarger = 1;

    virtual ~FlashTransport() = default;

    virtual int GetProductValue() const = 0;
    virtual bool ChangeControllerMode(USBControllerMode mode) = 0;
    virtual bool SupportsLargePackets() const = 0;
    // `words` receives 128 words.
    virtual ReturnStatus ReadFlashPage(unsigned short page, unsigned short* words, int wordCount,
                                       FlashDeviceType device) = 0;
    // Main flash, 3072-byte packets only; `words` holds pageCount x 128.
    virtual ReturnStatus ReadFlashPages(unsigned short firstPage, unsigned short* words, int pageCount) = 0;
    // Up to 256 bytes at the page's start.
    virtual ReturnStatus WriteFlashPage(unsigned short page, const unsigned char* data, int byteLength,
                                        FlashDeviceType device) = 0;
    // Sub-sectors first to last inclusive.
    virtual ReturnStatus EraseFlashSubSectors(unsigned short first, unsigned short last, FlashDeviceType device) = 0;
};

}  // namespace OXV_API
