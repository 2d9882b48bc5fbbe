#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "usb/UsbController.h"
#include "interfaces/UsbDevice.h"
#include "usb/ControlPacket.h"
#include "acquisition/StreamingParameters.h"
#include "acquisition/Producer.h"
#include "usb/USBControlBase.h"
#include "oxv/Types.h"
#include "shared/FlashTransport.h"  // FlashTransport, FlashDeviceType, USBControllerMode
#include "shared/GlobalMutex.h"

namespace OXV_API {

class cDataManager;

// Power-on self-test failure codes reported by GetPOST (the device object maps the first one
// to a status). Codes outside 1 to 7 can arrive from the device; the type holds any 32-bit code.
namespace OXVPost {
enum POSTFailure : std::int32_t {
    NoFailure = 0,
    HWConfiguration = 1,
    USBPortPower = 2,
    ControlBus = 3,
    DataBus = 4,
    NotUSB3 = 5,
    MissingVoltage = 6,
    USBLink = 7,
};
}  // namespace OXVPost

// The device object's channel to one instrument: finds instruments, connects, identifies,
// reboots, starts and stops the data transfer, and carries every command packet (registers,
// calibration-config blocks, flash pages, FPGA configuration, debug and aux reads).
//
// Failures are results, never exceptions: every error raised by the USB device layer is caught
// inside the operation and counts as the failure of its step. Bool operations return false,
// status operations a ReturnStatus (texts in base/StatusTexts.cpp).
//
// Threads and locks:
// - Called from the callers' threads, from RF control (which holds its own recursive mutex
//   around each register operation), from the aux monitor's polling thread (every 100 ms) and
//   from measurement threads. The producer's thread never calls it.
// - Every operation takes `deviceMutex` ("VLM_USB_CAPTURE", a no-op on Linux) labelled with
//   its name, then `_exchangeMutex` (recursive) for its whole length, so a request and its
//   reply are never interleaved with another thread's exchange, and multi-packet operations
//   (a calibration-config block in flash mode, an ADC capture in chunks, a log read, a reboot
//   with its wait) run as one unit.
// - `_exchangeMutex` guards the command counter, the USB device (open, close, transfers,
//   endpoint time-outs), the boot-loader object, `_product`, `_replyWaitMs`, the reboot waits and
//   the cached nomenclature. The packet-size flags, the register-pair limit and the
//   wait-for-lock outcome and the unit's possible run state are atomics written under it and
//   readable without it.
// - Lock order: RF control's mutex, then `_exchangeMutex`, then the USB device layer's and the
//   producer's own locks. Never the reverse.
class cUSBController : public cUSBControlBase, public FlashTransport {
public:
    // (index, serial number, nomenclature or product string) per device.
    using DeviceList = std::vector<std::tuple<int, std::wstring, std::wstring>>;

    // Product values (getProductFromId): FlashTransport's kProductCompact and kProductLarger, or
    static constexpr int kProductNone = 3;

    // A controller without device object and producer: for one programming job (Open,
    // commands between ChangeControllerMode(FlashMode) and (RunMode), Close) or a search.
    cUSBController();
    // The device object's controller, with the producer for the given parameters (built by
    // ProducerFactory; `parameters` must be given). `host` gives the producer the device
    // object's consumer core and reference time; without one the producer moves no frames.
    cUSBController(cDataManager* deviceObject, const StreamingParameters* parameters, ProducerHost* host = nullptr);
    ~cUSBController() override;

    // ---- producer forwards ----
    // They need no exchange lock: the producer is built with the controller and lives as long
    // as it, and its own locks cover these calls. No-ops (false) without a producer.
    void RegisterConsumer(IConsumer* consumer);
    bool GetRunState();
    void SetDataTransferEventCallbacks(const DataTransferEvents* events);
    // The producer (null in a controller built without a device object).
    Producer* GetProducer() { return _producer.get(); }

    // ---- connection ----
    // Accepted instruments: (index, serial number, nomenclature). Leaves the device closed.
    virtual DeviceList Search();
    // Every attached device the USB configuration allows: (index, serial, product string).
    virtual DeviceList SearchAvailableFX3Devices();
    // 0 connected, 1 not found or not accepted, 2 not on a USB 3 link.
    virtual int Connect(int index);
    // Aborts the bulk-in endpoint, disconnects the producer, closes; returns the open flag.
    virtual bool Disconnect();
    // Opens device `index` (left open); 1 when its product requires a reset on connect.
    virtual int ResetDeviceOnConnect(int index);
    virtual bool CheckConnection();
    // Reboot request, then waits for the instrument to enumerate again. A producer running on
    // the open handle is stopped (its transfers given back) before the handle is reused.
    virtual bool Reboot(int index);
    // The device object's form of Reboot: 0, or 105 "Failed to reboot instrument".
    ReturnStatus RebootStatus(int index) { return Reboot(index) ? 0 : 105; }
    // Boot devices attached (controllers without firmware), counted by the boot-loader object.
    virtual int NumBootLoadersRunning();
    // Loads the firmware image at `path` into the one attached boot device (USBFirmwareDownload.cpp):
    // 103 "Boot loader not running" when there is none or it cannot be opened (message
    // untouched), 104 "Please connect only one boot loader" for more than one; otherwise
    // "SUCCESSFUL" or "FAILED" into `message` (at most 100 bytes with the terminator) and the
    // download's status (see cUsbController::DownloadFirmware).
    ReturnStatus DownloadFW(char* path, char* message);
    // Test hook: the boot loader's wait before it starts the loaded firmware (1 s).
    void SetFirmwareEntryWait(std::chrono::milliseconds wait);
    // Reads `frames` 16384-byte frames from the bulk-in endpoint; item i of a frame is the
    // low byte of its word i (8192 items per frame, `items` holds frames x 8192); every item
    // is also appended to "test.csv" in the engineering directory.
    virtual bool GET_DEBUG_DATA(short* items, int frames);
    // Power-on self test: at most `capacity` failure codes into `failures` and their number
    // into `*count` (never more than the reply holds).
    virtual bool GetPOST(int* count, OXVPost::POSTFailure* failures, int capacity);
    virtual bool GetVersion(unsigned char* major, unsigned char* minor);
    virtual double GetSimPathGain() { return 0.0; }
    virtual void SetSimPathGain(double) {}
    // Opens device `index`; a failed open while devices are attached resets and tries once
    // more.
    virtual bool Open(int index);
    // Closes the USB device; returns its open flag afterwards (false).
    virtual bool Close();
    virtual void IQDataRequired(bool required);
    // One request and its reply (see ControlPacket.h); `tracked` records the wait-for-lock
    // outcome. Replies of earlier requests that arrive late are recognised by their sequence
    // number and discarded (any number within the reply wait); a reply with this request's
    // sequence number but another command id, a reply that comes after the wait and one shorter
    // than its length word fail the exchange. A failure is noted for the calling thread
    // (usb/ExchangeWatch.h).
    virtual bool xferPacket(ControlPacket* packet, bool tracked);
    virtual ReturnStatus _lCalConfigRead(OXVBlock::BlockID id, int* length, unsigned char** data);

    // ---- cUSBControlBase ----
    ReturnStatus CalConfigWrite(OXVBlock::BlockID id, int length, const unsigned char* data) override;
    ReturnStatus CalConfigRead(OXVBlock::BlockID id, int* length, unsigned char** data) override;
    ReturnStatus ReadAuxilliaryData(unsigned short mask, unsigned short second,
                                    std::vector<unsigned short>& message) override;
    ReturnStatus ReadInlineTimestamps(std::vector<unsigned long>& stamps) override;
    ReturnStatus GetCaptureADCData(short* samples, int count, unsigned short* status, bool skipArming,
                                   bool configure) override;
    std::wstring GetDeviceNomenclature(bool cachedOnly) override;
    std::wstring GetSerialNumber() override;
    std::wstring GetProduct() override;
    void UpdateDeviceNomenclature() override;
    int DumpFX3Log() override { return 1; }

    // ---- identity and product table ----
    // Converts `model` to upper case in place; true for one of the accepted models.
    static bool IsAllowableDevice(std::string& model);
    static int getProductFromId(int productId);
    static bool productIsOXV(int productId);
    static bool productRequiresResetOnConnect(int productId);
    static bool productUsesFlashFileSystem(int productId);
    static bool productSupportsLogging(int productId);
    void setProduct(int productId);
    int GetProductValue() const override;  // kProductCompact, kProductLarger or kProductNone
    bool ProductUsesFlashFileSystem();
    bool ProductSupportsLogging();
    bool QuerySupportFor3072BytePackets();
    bool QuerySupportForWriteRegisterOverlapped();

    // ---- commands ----
    // Values of `count` registers (at most 506, or 1530 with 3072-byte packets; more is
    // refused without traffic). Values the reply does not hold are set to 0 and fail the read.
    bool ReadRegisters(RegAddrValuePair* pairs, int count);
    // Sends the pairs in packets of at most GetMaxRegisterPairs(); a bulk-write block (0x10F5
    // and its chip pairs) is never split across packets. False at the first failed packet.
    bool WriteRegisters(const RegAddrValuePair* pairs, int count);
    // Run starts the producer only after a good reply, but a run whose reply failed, timed out
    // or came late may have started the unit all the same: from the moment a Run is sent until
    // a Stop exchange succeeds the unit counts as possibly running (UnitMayBeRunning), whatever
    // the producer does. A connect, disconnect or reboot begins afresh (the unit is stopped or
    // gone).
    bool Run();
    bool Stop();
    bool UnitMayBeRunning() const { return _unitMayBeRunning.load(); }
    bool Abort();
    bool Echo();
    bool ChangeControllerMode(USBControllerMode mode) override;
    bool Set3_3VEn(bool on);
    bool Set5VEn(bool on);
    bool WaitForLOLock(unsigned short first, unsigned short second);

    // ---- calibration-config blocks ----
    ReturnStatus _lCalConfigWrite(OXVBlock::BlockID id, int length, const unsigned char* data);
    bool EraseBlockData(OXVBlock::BlockID id);
    bool WriteBlockDataHeader(OXVBlock::BlockID id, std::uint16_t crc, std::uint32_t length);
    bool ReadBlockDataHeader(OXVBlock::BlockID id, std::uint16_t* crc, std::uint32_t* length);
    bool WriteBlockData(OXVBlock::BlockID id, int page, const unsigned char* data256);
    bool ReadBlockData(OXVBlock::BlockID id, int page, unsigned char* data256);
    // CRC-16/ARC (polynomial 0x8005 reflected, initial 0, no final XOR).
    static std::uint16_t CalcCRC(int length, const unsigned char* data);

    // ---- flash pages, FPGA, front-end serial number ----
    // `words` receives 128 words; 3419 when the exchange fails or wordCount is not 128.
    ReturnStatus ReadFlashPage(unsigned short page, unsigned short* words, int wordCount,
                               FlashDeviceType device) override;
    // Main flash, 3072-byte packets only, at most 11 pages; `words` holds pageCount x 128.
    ReturnStatus ReadFlashPages(unsigned short firstPage, unsigned short* words, int pageCount) override;
    // Up to 256 bytes at the page's start, the rest 0xFF; an all-0xFF page sends nothing.
    ReturnStatus WriteFlashPage(unsigned short page, const unsigned char* data, int byteLength,
                                FlashDeviceType device) override;
    // Sub-sectors first to last inclusive (16 pages each).
    ReturnStatus EraseFlashSubSectors(unsigned short first, unsigned short last, FlashDeviceType device) override;
    ReturnStatus ConfigureFPGA();
    ReturnStatus SetMFCSerialNumber(const std::string& serial);
    ReturnStatus GetMFCSerialNumber(std::string& serial);
    // The page-write CRC: MSB first, generator 0x00D8, initial 0 ("abc" gives 0xA218).
    std::uint16_t FastCRC(int length, const unsigned char* data) const;

    // ---- debug reads ----
    // The controller's text log, read to its end; false below a size of 1000.
    bool GetLog(char* buffer, int size);
    ReturnStatus ReadProfilingData(std::vector<float>& intervals, int count);

    // ---- state ----
    cDataManager* MyDataManager() const { return _deviceObject; }
    GlobalMutex& getDeviceMutex() { return deviceMutex; }
    cUsbDevice* getUSB() { return _usb.get(); }
    std::int64_t GetMaxRegisterPairs() const { return _maxRegisterPairs.load(); }
    bool SupportsLargePackets() const override { return _largePackets.load(); }
    bool SupportsOverlappedWrite() const { return _overlappedWrite.load(); }
    bool GetLastWaitForLockStatus() const { return _lastWaitForLockStatus.load(); }
    std::uint16_t GetLastWaitForLockRegister() const { return _lastWaitForLockRegister.load(); }

    // Test hook: the reboot's settling wait, its limit and poll period (3 s, 30 s, 100 ms).
    void SetRebootWaits(std::chrono::milliseconds settle, std::chrono::milliseconds limit,
                        std::chrono::milliseconds poll);

protected:
    // The next sequence number; advances the command counter. Requires `_exchangeMutex`.
    std::uint16_t NextSequence();
    // A packet for `id` with the next sequence number.
    ControlPacket NewPacket(ControlCommandId id);
    // Appends the terminator and exchanges untracked.
    bool SendSimple(ControlPacket& packet);

    mutable std::recursive_mutex _exchangeMutex;
    std::atomic<bool> _lastWaitForLockStatus{false};
    std::atomic<std::uint16_t> _lastWaitForLockRegister{0};

private:
    // Raises the interrupt-IN endpoint's stored time-out and the reply wait for one command;
    // puts both back when it goes.
    class ReplyTimeoutScope;

    void initialize();
    bool OpenLocked(int index);
    bool AcceptedIds(std::uint16_t vendorId, std::uint16_t productId) const;
    int DeviceCount();
    bool WritePacket(const RegAddrValuePair* pairs, int count);
    // xferPacket's exchange; xferPacket notes its failures (usb/ExchangeWatch.h).
    bool Exchange(ControlPacket* packet, bool tracked);
    bool ReceiveReply(ControlPacket& packet, tUsbEndpoint in, std::size_t maxBytes, std::uint16_t sequence,
                      bool& staleSeen);
    ReturnStatus ReadFlashPageLocked(unsigned short page, unsigned short* words, int wordCount, FlashDeviceType device);
    ReturnStatus WriteFlashPageLocked(unsigned short page, const unsigned char* data, int byteLength,
                                      FlashDeviceType device);
    ReturnStatus EraseLocked(unsigned short first, unsigned short last, FlashDeviceType device);
    void crcInit();

    cUsbController& BootLoader();  // requires _exchangeMutex

    std::unique_ptr<Producer> _producer;
    std::unique_ptr<cUsbController> _bootLoader;  // made on first use
    std::chrono::milliseconds _firmwareEntryWait{1000};
    std::uint32_t _commandCounter = 0;  // low 16 bits are the sequence number
    std::unique_ptr<cUsbDevice> _usb;
    cDataManager* _deviceObject = nullptr;
    int _product = kProductNone;
    std::array<std::uint16_t, 256> _crcTable{};
    std::atomic<bool> _largePackets{false};
    std::atomic<std::int64_t> _maxRegisterPairs{kMaxWritePairsSmall};
    std::atomic<bool> _overlappedWrite{false};
    // Set before a Run is sent, cleared by a Stop whose exchange succeeded (written under
    // `_exchangeMutex`, readable without it).
    std::atomic<bool> _unitMayBeRunning{false};
    unsigned long _replyWaitMs = 500;
    std::chrono::milliseconds _rebootSettle{3000};
    std::chrono::milliseconds _rebootLimit{30000};
    std::chrono::milliseconds _rebootPoll{100};
};

}  // namespace OXV_API
