#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oxv/Types.h"

namespace OXVBlock {

// A calibration-config block of the instrument's block store: 0 to 19. Calibration-constant
// objects start with kNoBlock until their class sets its own id.
using BlockID = std::int32_t;
inline constexpr BlockID kProductInformation = 0;
inline constexpr BlockID kLastBlock = 19;
inline constexpr BlockID kNoBlock = 20;

// The four zero-terminated strings of the product-information block (block 0), 256 bytes each.
enum ProductInfoType : int { ModelName = 0, Product = 1, SerialNumber = 2, Options = 3 };
inline constexpr int kProductInfoStringBytes = 256;
inline constexpr int kProductInfoBytes = 4 * kProductInfoStringBytes;

}  // namespace OXVBlock

namespace OXV_API {

// The narrow view of the instrument's USB controller that the aux monitor, the calibration
// constants and the VNA code hold: the block store, the auxiliary and debug reads and the
// identity strings. The data operations answer 9901 "Command is not supported by this
// instrument." here; the USB controller (cUSBController) overrides them all.
//
// Threads: called from the callers' threads and the aux monitor's polling thread; the
// implementation serialises them (cUSBController's exchange lock). `_deviceNomenclature` is
// guarded by the implementation's exchange lock.
class cUSBControlBase {
public:
    cUSBControlBase() = default;
    virtual ~cUSBControlBase() = default;
    cUSBControlBase(const cUSBControlBase&) = delete;
    cUSBControlBase& operator=(const cUSBControlBase&) = delete;

    // Stores `length` bytes as block `id` (CRC-16 and length header); the buffer stays the
    // caller's.
    virtual ReturnStatus CalConfigWrite(OXVBlock::BlockID id, int length, const unsigned char* data);
    // Reads block `id`; on return the caller owns `*data` (array delete) whenever one was
    // allocated, also after a failure (3005 keeps the data). `*data` is null otherwise.
    virtual ReturnStatus CalConfigRead(OXVBlock::BlockID id, int* length, unsigned char** data);
    // The auxiliary status message for the events in `mask` (reply words from word 0 on). A
    // failed exchange gives 3002 and an empty message.
    virtual ReturnStatus ReadAuxilliaryData(unsigned short mask, unsigned short second,
                                            std::vector<unsigned short>& message);
    // Ten 64-bit inline time stamps.
    virtual ReturnStatus ReadInlineTimestamps(std::vector<unsigned long>& stamps);
    // `count` ADC samples (1024, 2048, 4096 or 8192) into `samples`, the capture status into
    // `*status`.
    virtual ReturnStatus GetCaptureADCData(short* samples, int count, unsigned short* status, bool skipArming,
                                           bool configure);

    // The instrument's model name; with cachedOnly false it is read again from block 0
    // ("OXVxxx" when that fails).
    virtual std::wstring GetDeviceNomenclature(bool cachedOnly) = 0;
    virtual std::wstring GetSerialNumber() = 0;
    virtual std::wstring GetProduct() = 0;
    virtual void UpdateDeviceNomenclature() = 0;
    // 1 when the controller's firmware log was dumped; 0 here.
    virtual int DumpFX3Log() { return 0; }

protected:
    std::wstring _deviceNomenclature;
};

}  // namespace OXV_API
