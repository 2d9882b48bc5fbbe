#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "usb/CyusbConfig.h"
#include "interfaces/UsbDevice.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_config_descriptor;

namespace OXV_API {

class cUSBController;

// The instrument's USB controller over libusb-1.0, with a private libusb context and an event
// thread of its own while a device is open.
//
// Threads and locks:
// - Open, Close, Reset, RebootDevice, GetDeviceCount and TransferData run on the callers'
//   threads, serialised by the USB controller's exchange lock; the identity getters likewise.
// - BeginDataTransfer, WaitForTransfer, CancelTransfer run on the frame source's (producer)
//   thread; the completions run on the event thread and touch only their own OVERLAPPED.
// - The event thread is started by Open and stopped and joined by Close (and the destructor):
//   it only calls libusb's event handling, at most 100 ms per call, while `_eventThreadRun`.
// - `_mapsMutex` guards the three endpoint maps (time-out, last error, abort requested); it is
//   a leaf lock. `_selected.open` and `_eventThreadRun` are atomics, read from any thread.
// Failures of the configuration file, of libusb and of opening raise UsbDeviceError.
class cUsbDeviceCypress : public cUsbDevice {
public:
    // Reads the configuration file, creates the libusb context (messages: errors only).
    explicit cUsbDeviceCypress(cUSBController* owner = nullptr);
    ~cUsbDeviceCypress() override;
    cUsbDeviceCypress(const cUsbDeviceCypress&) = delete;
    cUsbDeviceCypress& operator=(const cUsbDeviceCypress&) = delete;

    void* GetDeviceHandle() override;
    int GetDeviceCount() override;
    bool Open(int index = 0) override;
    void Close() override;
    bool Reset() override;
    bool IsOpen() const override;
    void RebootDevice() override;
    std::uint16_t GetVendorID() override;
    std::uint16_t GetProductID() override;
    std::wstring GetSerialNumber() override;
    std::wstring GetProduct() override;
    bool UsbSpeed3Supported() override;
    tUsbEndpoint GetBulkInEndpoint() override;
    tUsbEndpoint GetInterruptInEndpoint() override;
    tUsbEndpoint GetInterruptOutEndpoint() override;
    UsbTransfer* BeginDataTransfer(tUsbEndpoint endpoint, unsigned char* buffer, long length,
                                   OVERLAPPED* overlapped) override;
    bool FinishDataTransfer(tUsbEndpoint endpoint, unsigned char* buffer, long& length, OVERLAPPED* overlapped,
                            UsbTransfer* transfer) override;
    bool TransferData(tUsbEndpoint endpoint, unsigned char* buffer, long& length) override;
    bool WaitForTransfer(tUsbEndpoint endpoint, OVERLAPPED* overlapped, unsigned long milliseconds) override;
    void SetEndpointTimeout(tUsbEndpoint endpoint, unsigned long milliseconds) override;
    unsigned long GetEndpointTimeout(tUsbEndpoint endpoint) override;
    long GetEndpointUsbdStatus(tUsbEndpoint endpoint) override;
    long GetEndpointNtStatus(tUsbEndpoint endpoint) override;
    void AbortEndpoint(tUsbEndpoint endpoint) override;
    unsigned long GetEndpointLastError(tUsbEndpoint endpoint) override;
    void AllocateTransfer(OVERLAPPED& overlapped) override;
    bool CancelTransfer(OVERLAPPED& overlapped) override;
    void FreeTransfer(OVERLAPPED& overlapped) override;

    // The accepted ids read from the configuration file.
    const std::vector<VPD>& AcceptedIds() const { return _config.ids; }
    // Number of USB devices of any kind seen by the last enumeration.
    int DevicesSeen() const { return _devicesSeen; }

    // The device that is open or was last opened.
    struct cyusbdev {
        libusb_device* device = nullptr;
        libusb_device_handle* handle = nullptr;
        libusb_config_descriptor* config = nullptr;
        std::atomic<bool> open{false};
        std::uint16_t vid = 0;
        std::uint16_t pid = 0;
        std::uint8_t busAddress = 0;
        std::string serialNumber;
        std::string product;
        tUsbEndpoint interruptIn = 0;
        tUsbEndpoint interruptOut = 0;
        tUsbEndpoint bulkIn = 0;
        tUsbEndpoint bulkOut = 0;  // recorded, not used

        void Open(libusb_device* dev, std::mutex& mapsMutex, std::map<tUsbEndpoint, unsigned long>& timeouts,
                  std::map<tUsbEndpoint, unsigned long>& lastErrors, std::map<tUsbEndpoint, bool>& aborts);
        void Release();  // releases interface 0, closes the handle, frees the descriptor
    };

private:
    bool Accepted(std::uint16_t vid, std::uint16_t pid) const;
    int renumerate(int index, bool open);
    void StartEventThread();
    void StopEventThread();
    void EventLoop();

    CyusbConfig _config;
    int _devicesSeen = 0;
    cyusbdev selectedDevice;
    libusb_context* _context = nullptr;
    std::atomic<bool> _eventThreadRun{false};
    std::thread _eventThread;
    std::mutex _mapsMutex;
    std::map<tUsbEndpoint, unsigned long> _timeouts;
    std::map<tUsbEndpoint, unsigned long> _lastErrors;
    std::map<tUsbEndpoint, bool> _aborts;
};

}  // namespace OXV_API
