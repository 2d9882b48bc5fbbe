#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace OXV_API {

// An endpoint address (bit 0x80 set for IN endpoints).
using tUsbEndpoint = unsigned int;

// A transfer object of the USB device layer. Opaque to everyone else: the device allocates,
// submits, cancels and frees it; its owner (a frame batch) only keeps the pointer.
struct UsbTransfer;

// Completion status of an asynchronous transfer (the values libusb reports).
enum UsbTransferStatus : int {
    kUsbTransferCompleted = 0,
    kUsbTransferError = 1,
    kUsbTransferTimedOut = 2,
    kUsbTransferCancelled = 3,
    kUsbTransferStall = 4,
    kUsbTransferNoDevice = 5,
    kUsbTransferOverflow = 6,
};

// GetEndpointLastError of an interrupt endpoint after a synchronous transfer (TransferData):
// 0 after success, otherwise the magnitude of the libusb error code. kUsbErrorTimeout means
// the wait ran out: a reply may still come, so a caller with a longer wait may read again.
inline constexpr unsigned long kUsbErrorTimeout = 7;

// The control block of one asynchronous bulk transfer, owned by its frame batch.
// Threads: the owner's thread submits, waits and clears; the device's event thread completes
// (writes status, actualLength, then clears `active` and sets `done` with release order).
// Every field that both touch is atomic; a reader that sees `done` (acquire) sees the
// completion's status and length.
struct _OVERLAPPED {
    int id = 0;
    std::atomic<int> status{kUsbTransferCompleted};  // of the last completion
    std::atomic<bool> active{false};                 // submitted and not yet completed
    std::atomic<bool> done{false};                   // the completion has arrived
    std::atomic<bool> abortRequested{false};
    long timeoutMs = 4000;
    std::atomic<long> actualLength{0};  // bytes received; 0 unless the status is success
    std::atomic<int> submitError{0};    // the device layer's code of a refused submission, 0 if none
    UsbTransfer* xf = nullptr;
};
using OVERLAPPED = _OVERLAPPED;

class cUsbDevice {
public:
    virtual ~cUsbDevice() = default;

    virtual void* GetDeviceHandle() = 0;  // opaque; null when closed
    virtual int GetDeviceCount() = 0;
    virtual bool Open(int index = 0) = 0;
    virtual void Close() = 0;
    virtual bool Reset() = 0;
    virtual bool IsOpen() const = 0;
    virtual void RebootDevice() = 0;
    virtual std::uint16_t GetVendorID() = 0;
    virtual std::uint16_t GetProductID() = 0;
    virtual std::wstring GetSerialNumber() = 0;
    virtual std::wstring GetProduct() = 0;
    virtual bool UsbSpeed3Supported() = 0;
    virtual tUsbEndpoint GetBulkInEndpoint() = 0;
    virtual tUsbEndpoint GetInterruptInEndpoint() = 0;
    virtual tUsbEndpoint GetInterruptOutEndpoint() = 0;
    virtual UsbTransfer* BeginDataTransfer(tUsbEndpoint endpoint, unsigned char* buffer, long length,
                                           OVERLAPPED* overlapped) = 0;
    virtual bool FinishDataTransfer(tUsbEndpoint endpoint, unsigned char* buffer, long& length,
                                    OVERLAPPED* overlapped, UsbTransfer* transfer) = 0;
    // Synchronous transfer. In: `length` bytes to send or room to receive; out: the bytes the
    // transfer actually moved (a reply may be shorter than the room given).
    virtual bool TransferData(tUsbEndpoint endpoint, unsigned char* buffer, long& length) = 0;
    virtual bool WaitForTransfer(tUsbEndpoint endpoint, OVERLAPPED* overlapped, unsigned long milliseconds) = 0;
    virtual void SetEndpointTimeout(tUsbEndpoint endpoint, unsigned long milliseconds) = 0;
    virtual unsigned long GetEndpointTimeout(tUsbEndpoint endpoint) = 0;
    virtual long GetEndpointUsbdStatus(tUsbEndpoint endpoint) = 0;
    virtual long GetEndpointNtStatus(tUsbEndpoint endpoint) = 0;
    virtual void AbortEndpoint(tUsbEndpoint endpoint) = 0;
    virtual unsigned long GetEndpointLastError(tUsbEndpoint endpoint) = 0;

    // The transfer object of a control block: allocated once by the block's owner, cancelled
    // while in flight, freed when the owner goes (after its transfer completed).
    virtual void AllocateTransfer(OVERLAPPED& overlapped) = 0;
    virtual bool CancelTransfer(OVERLAPPED& overlapped) = 0;  // false: not in flight
    virtual void FreeTransfer(OVERLAPPED& overlapped) = 0;
};

}  // namespace OXV_API
