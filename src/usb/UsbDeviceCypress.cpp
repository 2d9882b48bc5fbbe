/*
 * Drives one USB instrument through libusb: it lists the attached devices, opens one by its index
 * among the accepted ids, and moves data over its endpoints. Commands and replies go through
 * blocking interrupt transfers, while bulk data is submitted asynchronously and completed on an
 * event thread that runs from Open to Close. The completion callback reports through atomics in
 * the caller's OVERLAPPED, which the caller then polls. Time-outs, last errors and abort flags are
 * kept per endpoint in maps under _mapsMutex. A transfer block has to be allocated before it is
 * submitted, and freed only when it is no longer in flight.
 */
#include "usb/UsbDeviceCypress.h"

#include <libusb.h>

#include <chrono>
#include <memory>

#include "base/LockDiscipline.h"
#include "usb/UsbDeviceError.h"
#include "dspl/infra/Assert.h"

namespace OXV_API {

// Owned by the OVERLAPPED that points to it: AllocateTransfer creates it together with the native
// transfer, and FreeTransfer releases both.
struct UsbTransfer {
    libusb_transfer* native = nullptr;
};

// TransferData stores libusb's negative codes with the sign flipped, so a time-out of -7 is kept
// as 7. This ties that value to the constant callers compare with.
static_assert(kUsbErrorTimeout == static_cast<unsigned long>(-LIBUSB_ERROR_TIMEOUT));

namespace {

constexpr unsigned int kInterruptInTimeoutMs = 500;
constexpr unsigned int kInterruptOutTimeoutMs = 100;
constexpr unsigned long kDiscoveredTimeoutMs = 4000;
// 100000 microseconds, that is 100 ms: the longest one pass of the event loop waits when nothing
// happens.
constexpr long kEventWaitUs = 100000;
constexpr int kStringBufferBytes = 256;

// Converts char by char, which is right only for ASCII; the descriptor call in AsciiString
// delivers nothing else.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string AsciiString(libusb_device_handle* handle, std::uint8_t index) {
    // In a device descriptor, string index 0 means that there is no such string. A failed read
    // gives an empty string too, so a missing product name does not prevent opening.
    if (index == 0) {
        return {};
    }
    unsigned char buffer[kStringBufferBytes] = {};
    const int n = libusb_get_string_descriptor_ascii(handle, index, buffer, sizeof buffer);
    if (n <= 0) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Completion of an asynchronous bulk transfer, on the event thread: only the transfer's own
// control block is touched, `done` last so that a waiter that sees it sees everything.
void LIBUSB_CALL TransferCompleted(libusb_transfer* transfer) {
    auto* ov = static_cast<OVERLAPPED*>(transfer->user_data);
    ov->status.store(transfer->status, std::memory_order_relaxed);
    // Bytes that arrived before a time-out, cancellation or error are not reported; the length is
    // then 0.
    ov->actualLength.store(transfer->status == LIBUSB_TRANSFER_COMPLETED ? transfer->actual_length : 0,
                           std::memory_order_relaxed);
    ov->active.store(false, std::memory_order_release);
    ov->done.store(true, std::memory_order_release);
}

struct DeviceListDeleter {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

}  // namespace

cUsbDeviceCypress::cUsbDeviceCypress(cUSBController* /*owner*/) : _config(ReadCyusbConfig()) {
    const int r = libusb_init(&_context);
    if (r != LIBUSB_SUCCESS) {
        _context = nullptr;
        // The destructor does not run after a throw from here, but nothing has been acquired that
        // would need it.
        throw UsbDeviceError("libusb_iit: " + std::to_string(r));
    }
    libusb_set_option(_context, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_ERROR);
}

cUsbDeviceCypress::~cUsbDeviceCypress() {
    // Stops the event thread and closes the handle first, because both use the context that is
    // about to be shut down.
    Close();
    if (_context != nullptr) {
        libusb_exit(_context);
    }
}

bool cUsbDeviceCypress::Accepted(std::uint16_t vid, std::uint16_t pid) const {
    for (const VPD& id : _config.ids) {
        if (id.vid == vid && id.pid == pid) return true;
    }
    return false;
}

// Counts the accepted devices and, when `open` is set, opens the one at `index` among them. With a
// hub, accepted A, a mouse and accepted B on the bus, index 1 opens B and the result is 2. An
// index beyond the last accepted device can pass through without opening anything, which Open
// detects afterwards.
int cUsbDeviceCypress::renumerate(int index, bool open) {
    libusb_device** raw = nullptr;
    const ssize_t n = libusb_get_device_list(_context, &raw);
    if (n < 0) {
        throw UsbDeviceError("No USB devices detected or available");
    }
    // Frees the list on every exit, including the throws below. An opened handle holds its own
    // reference to its device.
    const std::unique_ptr<libusb_device*, DeviceListDeleter> list(raw);
    _devicesSeen = static_cast<int>(n);
    if (n < index) {
        throw UsbDeviceError("Attempting to open USB device " + std::to_string(index) +
                             " which does not seem to exist.  Count of devices detected" + std::to_string(n));
    }
    int count = 0;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor desc;
        const int r = libusb_get_device_descriptor(list.get()[i], &desc);
        if (r < 0) {
            throw UsbDeviceError(" Failed to get USB active device configuration descriptor: libusb error=" +
                                 std::to_string(r));
        }
        if (!Accepted(desc.idVendor, desc.idProduct)) continue;
        if (open && count == index) {
            selectedDevice.Open(list.get()[i], _mapsMutex, _timeouts, _lastErrors, _aborts);
        }
        // The loop goes on after the chosen device is opened, so the result is the full count.
        ++count;
    }
    return count;
}

// Opens the device, claims interface 0, then reads its descriptors and finds its endpoints. A
// failure at any stage throws and leaves the object closed, with handle and device null.
void cUsbDeviceCypress::cyusbdev::Open(libusb_device* dev, std::mutex& mapsMutex,
                                       std::map<tUsbEndpoint, unsigned long>& timeouts,
                                       std::map<tUsbEndpoint, unsigned long>& lastErrors,
                                       std::map<tUsbEndpoint, bool>& aborts) {
    int r = libusb_open(dev, &handle);
    if (r != LIBUSB_SUCCESS) {
        handle = nullptr;
        throw UsbDeviceError(libusb_error_name(r));
    }
    device = libusb_get_device(handle);
    open = true;
    // Undone by hand on failure, because Release also gives back interface 0, which is not held
    // yet.
    if (libusb_claim_interface(handle, 0) != LIBUSB_SUCCESS) {
        libusb_close(handle);
        handle = nullptr;
        device = nullptr;
        open = false;
        throw UsbDeviceError("Failure to claim Velmorant USB interface.  Is another application using it?");
    }
    try {
        libusb_device_descriptor desc;
        r = libusb_get_device_descriptor(dev, &desc);
        if (r < 0) {
            throw UsbDeviceError("libusb_get_device_descriptor: " + std::to_string(r));
        }
        vid = desc.idVendor;
        pid = desc.idProduct;
        busAddress = libusb_get_device_address(dev);
        serialNumber = AsciiString(handle, desc.iSerialNumber);
        product = AsciiString(handle, desc.iProduct);

        r = libusb_get_config_descriptor(dev, 0, &config);
        if (r < 0) {
            // Keeps Release, called from the catch block, from freeing a descriptor that was never
            // delivered.
            config = nullptr;
            throw UsbDeviceError("libusb_get_device_descriptor: " + std::to_string(r));
        }
        // The endpoint accessors read these maps under the same mutex, possibly from other
        // threads. Unwinding releases it before the catch block runs.
        std::lock_guard lock(mapsMutex);
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& iface = config->interface[i];
            for (int a = 0; a < iface.num_altsetting; ++a) {
                const libusb_interface_descriptor& alt = iface.altsetting[a];
                for (int e = 0; e < alt.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                    const tUsbEndpoint address = ep.bEndpointAddress;
                    // Each opening resets the endpoint's entries, so time-outs, errors and abort
                    // flags set earlier for the same address do not carry over.
                    timeouts[address] = kDiscoveredTimeoutMs;
                    lastErrors[address] = 0;
                    aborts[address] = false;
                    const int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
                    const bool in = (address & LIBUSB_ENDPOINT_IN) != 0;
                    // Direction is the top bit of the address, type the low two bits of the
                    // attributes: address 0x81 with type 3 becomes interruptIn, 0x02 with type 2
                    // bulkOut. If several endpoints share a kind, the last one found across all
                    // interfaces and alternate settings wins.
                    if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
                        (in ? interruptIn : interruptOut) = address;
                    } else if (type == LIBUSB_TRANSFER_TYPE_BULK) {
                        (in ? bulkIn : bulkOut) = address;
                    }
                }
            }
        }
    } catch (...) {
        Release();
        throw;
    }
}

// May be called repeatedly, since each resource is nulled once freed. The interface goes back
// while the handle is still open. Ids, strings and endpoint addresses keep their last values, so
// they say nothing about whether a device is open.
void cUsbDeviceCypress::cyusbdev::Release() {
    if (handle != nullptr) {
        libusb_release_interface(handle, 0);
        libusb_close(handle);
        handle = nullptr;
    }
    if (config != nullptr) {
        libusb_free_config_descriptor(config);
        config = nullptr;
    }
    device = nullptr;
    open = false;
}

void* cUsbDeviceCypress::GetDeviceHandle() { return selectedDevice.handle; }

int cUsbDeviceCypress::GetDeviceCount() { return renumerate(0, false); }

// Returns true or throws. Closing first makes it usable for reopening, and the event thread starts
// only once there is an open device.
bool cUsbDeviceCypress::Open(int index) {
    Close();
    renumerate(index, true);
    if (!selectedDevice.open) {
        throw UsbDeviceError("selected device not opened");
    }
    StartEventThread();
    return true;
}

// The event thread ends before the handle is closed, so it never handles events for a closed
// device. It also no longer delivers completions after that, so bulk transfers should be cancelled
// and seen as done before this call.
void cUsbDeviceCypress::Close() {
    StopEventThread();
    selectedDevice.Release();
}

void cUsbDeviceCypress::StartEventThread() {
    // Set before the thread exists; otherwise the loop could find it false and end at once.
    _eventThreadRun = true;
    _eventThread = std::thread(&cUsbDeviceCypress::EventLoop, this);
}

void cUsbDeviceCypress::StopEventThread() {
    // Cleared before the interrupt below: in the other order the loop could wake, still see true
    // and start another full wait. The joinable test makes stopping without a running thread
    // harmless.
    _eventThreadRun = false;
    if (_eventThread.joinable()) {
        libusb_interrupt_event_handler(_context);  // return from the current 100 ms wait now
        wait::Join(_eventThread);
    }
}

void cUsbDeviceCypress::EventLoop() {
    while (_eventThreadRun) {
        timeval tv{0, kEventWaitUs};
        libusb_handle_events_timeout_completed(_context, &tv, nullptr);
    }
}

bool cUsbDeviceCypress::Reset() {
    if (selectedDevice.handle == nullptr) {
        return false;
    }
    // False can also mean that the device had to enumerate again; the handle is then no longer
    // valid and the device has to be opened anew.
    return libusb_reset_device(selectedDevice.handle) == LIBUSB_SUCCESS;
}

bool cUsbDeviceCypress::IsOpen() const { return selectedDevice.open; }

void cUsbDeviceCypress::RebootDevice() {
    if (selectedDevice.handle == nullptr) {
        return;
    }
    unsigned char answer = 0;
    // the instrument restarts; whatever the request reports does not matter
    libusb_control_transfer(selectedDevice.handle, 0x80, 0x80, 0, 0, &answer, 1, 1000);
}

std::uint16_t cUsbDeviceCypress::GetVendorID() { return selectedDevice.vid; }
std::uint16_t cUsbDeviceCypress::GetProductID() { return selectedDevice.pid; }

std::wstring cUsbDeviceCypress::GetSerialNumber() {
    // The stored string survives Close, so the running event thread serves as the sign that a
    // device is open.
    return _eventThreadRun ? Widen(selectedDevice.serialNumber) : std::wstring();
}

std::wstring cUsbDeviceCypress::GetProduct() { return _eventThreadRun ? Widen(selectedDevice.product) : std::wstring(); }

bool cUsbDeviceCypress::UsbSpeed3Supported() {
    // A USB 2 link cannot carry the frame stream. A host that does not report the speed is
    // given the benefit of the doubt.
    if (selectedDevice.device == nullptr) return true;
    const int speed = libusb_get_device_speed(selectedDevice.device);
    // libusb orders its speed values upwards, so this accepts SuperSpeed and faster and turns down
    // high speed and below.
    return speed == LIBUSB_SPEED_UNKNOWN || speed >= LIBUSB_SPEED_SUPER;
}

tUsbEndpoint cUsbDeviceCypress::GetBulkInEndpoint() { return selectedDevice.bulkIn; }
tUsbEndpoint cUsbDeviceCypress::GetInterruptInEndpoint() { return selectedDevice.interruptIn; }
tUsbEndpoint cUsbDeviceCypress::GetInterruptOutEndpoint() { return selectedDevice.interruptOut; }

// Submits one bulk transfer and returns at once; buffer and `ov` must stay valid until it
// completes. The return value is ov->xf in every case, so a refusal shows only in submitError and
// status. `done` is neither cleared before the submission nor set on a refusal: the caller resets
// it beforehand and checks submitError before waiting.
UsbTransfer* cUsbDeviceCypress::BeginDataTransfer(tUsbEndpoint endpoint, unsigned char* buffer, long length,
                                                  OVERLAPPED* ov) {
    DSPL_ASSERT(endpoint);
    DSPL_ASSERT(buffer);
    DSPL_ASSERT(ov);
    DSPL_ASSERT(ov->xf);
    ov->submitError.store(0, std::memory_order_relaxed);
    if (selectedDevice.handle == nullptr) {
        // a device that was closed under the caller: the submission fails like a vanished one
        ov->status.store(kUsbTransferNoDevice, std::memory_order_relaxed);
        ov->submitError.store(LIBUSB_ERROR_NO_DEVICE, std::memory_order_relaxed);
        ov->active.store(false, std::memory_order_release);
        return ov->xf;
    }
    libusb_transfer* transfer = ov->xf->native;
    libusb_fill_bulk_transfer(transfer, selectedDevice.handle, static_cast<unsigned char>(endpoint), buffer,
                              static_cast<int>(length), TransferCompleted, ov,
                              static_cast<unsigned int>(ov->timeoutMs));
    const int r = libusb_submit_transfer(transfer);
    // Busy means that this transfer is already in flight. Its state is left alone because its own
    // completion will still report the outcome.
    if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_BUSY) {
        ov->status.store(r == LIBUSB_ERROR_NO_DEVICE ? kUsbTransferNoDevice : kUsbTransferError,
                         std::memory_order_relaxed);
        ov->submitError.store(r, std::memory_order_relaxed);
        // Stored last with release order, so a thread that reads `active` as false with acquire
        // order also sees status and submitError.
        ov->active.store(false, std::memory_order_release);
    }
    return ov->xf;
}

bool cUsbDeviceCypress::FinishDataTransfer(tUsbEndpoint, unsigned char*, long&, OVERLAPPED*, UsbTransfer*) {
    // Nothing is left to collect: TransferCompleted has already put status and length into the
    // OVERLAPPED. True therefore does not mean that the transfer succeeded.
    return true;
}

// `length` is the buffer's size on entry and the number of bytes moved on return, 0 after any
// failure. The time-out is a fixed one per direction, 500 ms in and 100 ms out, not the value kept
// by SetEndpointTimeout.
bool cUsbDeviceCypress::TransferData(tUsbEndpoint endpoint, unsigned char* buffer, long& length) {
    DSPL_ASSERT(endpoint);
    DSPL_ASSERT(buffer);
    const long room = length;
    length = 0;
    if (selectedDevice.handle == nullptr) {
        // the endpoints outlive Close; a command on a closed device fails instead of crashing
        return false;
    }
    unsigned int timeout = 0;
    if (endpoint == selectedDevice.interruptIn) {
        timeout = kInterruptInTimeoutMs;
    } else if (endpoint == selectedDevice.interruptOut) {
        timeout = kInterruptOutTimeoutMs;
    } else if (endpoint == selectedDevice.bulkIn) {
        DSPL_ASSERT(false);  // bulk data never travel through the synchronous path
    } else {
        // An endpoint that is none of the known ones counts as success with a length of 0, and
        // nothing is transferred.
        return true;
    }
    int transferred = 0;
    // A wait for the instrument of up to the endpoint's time-out: under the hardware lock only
    // inside the exchange's bounded reply wait (cUSBController::Exchange).
    lockdiscipline::CheckMayWait(std::source_location::current());
    const int r = libusb_interrupt_transfer(selectedDevice.handle, static_cast<unsigned char>(endpoint), buffer,
                                            static_cast<int>(room), &transferred, timeout);
    length = r == LIBUSB_SUCCESS ? transferred : 0;
    {
        // the command channel tells a reply that is late from a device that is gone
        std::lock_guard lock(_mapsMutex);
        _lastErrors[endpoint] = r == LIBUSB_SUCCESS ? 0ul : static_cast<unsigned long>(-r);
    }
    return r == LIBUSB_SUCCESS;
}

// Tells whether the transfer has finished, not whether it went well; that is in ov->status. A wait
// of 0 ms is a single look without polling. The acquire loads pair with the release store in
// TransferCompleted, so once `done` is seen, status and length are valid.
bool cUsbDeviceCypress::WaitForTransfer(tUsbEndpoint, OVERLAPPED* ov, unsigned long milliseconds) {
    if (ov->done.load(std::memory_order_acquire) || milliseconds == 0) {
        return ov->done.load(std::memory_order_acquire);
    }
    // Polls without sleeping so a completed batch is seen at once; yielding keeps an
    // oversubscribed machine usable.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(milliseconds);
    while (!ov->done.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() - start >= limit) break;
        wait::Yield();
    }
    // Read once more, so that a completion arriving just as the limit passes still counts.
    return ov->done.load(std::memory_order_acquire);
}

void cUsbDeviceCypress::SetEndpointTimeout(tUsbEndpoint endpoint, unsigned long milliseconds) {
    std::lock_guard lock(_mapsMutex);
    _timeouts[endpoint] = milliseconds;
}

unsigned long cUsbDeviceCypress::GetEndpointTimeout(tUsbEndpoint endpoint) {
    std::lock_guard lock(_mapsMutex);
    // An address not seen before is added with a time-out of 0, so this read can change the map
    // and needs the lock for that as well.
    return _timeouts[endpoint];
}

long cUsbDeviceCypress::GetEndpointUsbdStatus(tUsbEndpoint) { return 0; }
long cUsbDeviceCypress::GetEndpointNtStatus(tUsbEndpoint) { return 0; }

void cUsbDeviceCypress::AbortEndpoint(tUsbEndpoint endpoint) {
    std::lock_guard lock(_mapsMutex);
    _aborts[endpoint] = true;
}

unsigned long cUsbDeviceCypress::GetEndpointLastError(tUsbEndpoint endpoint) {
    std::lock_guard lock(_mapsMutex);
    const auto it = _lastErrors.find(endpoint);
    // Uses find, so asking about an unknown endpoint gives 0, as for no error, and adds no entry.
    return it == _lastErrors.end() ? 0 : it->second;
}

// Does nothing when a transfer block is already attached, so it can be called before each use.
// BeginDataTransfer requires the block to be there.
void cUsbDeviceCypress::AllocateTransfer(OVERLAPPED& ov) {
    if (ov.xf == nullptr) {
        ov.xf = new UsbTransfer{libusb_alloc_transfer(0)};
    }
}

// True means only that cancellation was requested. The transfer ends later through
// TransferCompleted, and until `done` is set its buffer and control block are still in use.
bool cUsbDeviceCypress::CancelTransfer(OVERLAPPED& ov) {
    return ov.xf != nullptr && libusb_cancel_transfer(ov.xf->native) == LIBUSB_SUCCESS;
}

// Must not be called while the transfer is in flight, because libusb would still be using the
// freed memory. Nulling the pointer makes a second call harmless and lets AllocateTransfer create
// a new block.
void cUsbDeviceCypress::FreeTransfer(OVERLAPPED& ov) {
    if (ov.xf != nullptr) {
        libusb_free_transfer(ov.xf->native);
        delete ov.xf;
        ov.xf = nullptr;
    }
}

}  // namespace OXV_API
