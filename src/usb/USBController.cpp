/*
 * Opens, identifies, reboots and runs one instrument over USB, and sends the simple commands that
 * need no payload handling. An operation takes the exchange lock, then either drives the USB
 * device directly or builds a packet with NewPacket and sends it with SendSimple. The lock is
 * recursive because operations call one another, as Connect does with GetVersion and the
 * capability queries. Connect settles the product first and derives the packet limits from it. The
 * optional producer is kept in step with the unit: prepared before a run, started after a good
 * reply and released before the handle closes.
 */
#include "usb/USBController.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

#include "base/LockDiscipline.h"
#include "usb/UsbDeviceCypress.h"
#include "usb/UsbIds.h"
#include "base/StatusCodes.h"
#include "dspl/infra/Assert.h"
#include "shared/StringConversion.h"

namespace OXV_API {

namespace {

// Stands for a name that could not be read. In upper case it becomes "OXVXXX", which is not in
// kAllowedModels, so Search leaves such a unit out.
constexpr const wchar_t* kUnknownNomenclature = L"OXVxxx";
constexpr std::size_t kNomenclatureChars = 15;
constexpr std::size_t kSearchNomenclatureChars = 16;

// IsAllowableDevice compares whole strings after converting the model to capitals, so entries must
// be in capitals and a partial name such as "OXV211" matches nothing.
constexpr const char* kAllowedModels[] = {
    "OXV110",  "OXV110B", "OXV110B-SMA", "OXV211A", "OXV212A", "OXV221A", "OXV222A",
    "OXV211B", "OXV212B", "OXV221B",     "OXV222B", "OXV231A", "OXV232A", "OXV233A",
    "OXV234A", "OXV241A", "OXV242A",     "OXV243A", "OXV244A", "OXV231B", "OXV232B",
    "OXV233B", "OXV234B", "OXV241B",     "OXV242B", "OXV243B", "OXV244B", "OXV200P",
};
// Adding or removing a model has to change this count as well.
static_assert(std::size(kAllowedModels) == 28);

// Power switches of command 13.
constexpr std::uint16_t kSwitch3V3 = 22;
constexpr std::uint16_t kSwitch5V = 20;

}  // namespace

// ---- construction ----

cUSBController::cUSBController() { initialize(); }

cUSBController::cUSBController(cDataManager* deviceObject, const StreamingParameters* parameters, ProducerHost* host)
    : _deviceObject(deviceObject) {
    DSPL_ASSERT(parameters);
    {
        ScopedGlobalMutex scoped(deviceMutex, "cUSBController::initialize_Stream");
        _producer = ProducerFactory(deviceObject, parameters, host);
    }
    initialize();
    // The producer is built before initialize makes the USB device, so it gets the pointer only
    // now. The pointer is null when the device object could not be made.
    _producer->AttachUsbDevice(_usb.get());
}

cUSBController::~cUSBController() {
    ScopedGlobalMutex scoped(deviceMutex, "~cUSBController");
    std::lock_guard lock(_exchangeMutex);
    // The producer goes first because AttachUsbDevice gave it a plain pointer to the device, which
    // this controller owns and destroys next.
    _producer.reset();
    _usb.reset();  // closes the instrument
}

// Runs once, from either constructor. It is the one place here that creates _usb, so a failure
// leaves the pointer null from then on and the other methods have to test it before use.
void cUSBController::initialize() {
    try {
        _usb = std::make_unique<cUsbDeviceCypress>(this);
    } catch (...) {
        // no configuration file or no libusb: the controller goes on without a device
        _usb.reset();
    }
    crcInit();
    // Nothing to ask before a device is open (the connect opens one and asks then).
    if (_usb && _usb->IsOpen()) {
        Echo();
        GetDeviceNomenclature(false);
    } else {
        std::lock_guard lock(_exchangeMutex);
        _deviceNomenclature = kUnknownNomenclature;  // what a read without an answer gives
    }
}

void cUSBController::RegisterConsumer(IConsumer* consumer) {
    if (_producer) _producer->RegisterConsumer(consumer);
}

bool cUSBController::GetRunState() { return _producer && _producer->GetRunState(); }

void cUSBController::SetDataTransferEventCallbacks(const DataTransferEvents* events) {
    if (_producer) _producer->SetDataTransferEventCallbacks(events);
}

void cUSBController::SetRebootWaits(std::chrono::milliseconds settle, std::chrono::milliseconds limit,
                                    std::chrono::milliseconds poll) {
    // Reboot holds this lock through its whole wait, so new values never change a reboot in
    // progress; the call waits for it to finish.
    std::lock_guard lock(_exchangeMutex);
    _rebootSettle = settle;
    _rebootLimit = limit;
    _rebootPoll = poll;
}

// ---- product table ----

int cUSBController::getProductFromId(int productId) {
    if (productId == UsbIds::kCompactProductId) return kProductCompact;
    if (productId == UsbIds::kLargerProductId) return kProductLarger;
    return kProductNone;
}

bool cUSBController::productIsOXV(int productId) { return getProductFromId(productId) != kProductNone; }

bool cUSBController::productRequiresResetOnConnect(int productId) { return productIsOXV(productId); }

bool cUSBController::productUsesFlashFileSystem(int productId) {
    return getProductFromId(productId) == kProductLarger;
}

bool cUSBController::productSupportsLogging(int productId) { return getProductFromId(productId) == kProductLarger; }

// Caches the product for the capability queries and GetProductValue. Close and Disconnect do not
// reset it, so the value outlives the connection.
void cUSBController::setProduct(int productId) {
    std::lock_guard lock(_exchangeMutex);
    _product = getProductFromId(productId);
}

int cUSBController::GetProductValue() const {
    std::lock_guard lock(_exchangeMutex);
    return _product;
}

// Asks the open device for its id instead of using the cached _product, so the answer is false as
// soon as the device is closed.
bool cUSBController::ProductUsesFlashFileSystem() {
    std::lock_guard lock(_exchangeMutex);
    return _usb && _usb->IsOpen() && productUsesFlashFileSystem(_usb->GetProductID());
}

bool cUSBController::ProductSupportsLogging() {
    std::lock_guard lock(_exchangeMutex);
    return _usb && _usb->IsOpen() && productSupportsLogging(_usb->GetProductID());
}

bool cUSBController::IsAllowableDevice(std::string& model) {
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(model.begin(), model.end(), model.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::any_of(std::begin(kAllowedModels), std::end(kAllowedModels),
                       [&](const char* allowed) { return model == allowed; });
}

// Besides the known products this admits the boot device's id pair, so a match does not prove that
// the unit has a product value other than kProductNone.
bool cUSBController::AcceptedIds(std::uint16_t vendorId, std::uint16_t productId) const {
    if (vendorId == UsbIds::kMakerVendorId) {
        return productIsOXV(productId);
    }
    return vendorId == UsbIds::kBootVendorId && productId == UsbIds::kBootProductId;
}

// ---- connection ----

int cUSBController::DeviceCount() {
    // An enumeration error counts as no devices: OpenLocked then gives up without a reset, and
    // Reboot keeps polling until its limit.
    try {
        return _usb ? _usb->GetDeviceCount() : 0;
    } catch (...) {
        return 0;
    }
}

// Callers hold both the device mutex and the exchange lock. A thrown error and a plain false from
// the first open are treated alike, and true guarantees that _usb is not null, which callers rely
// on when they use it unchecked.
bool cUSBController::OpenLocked(int index) {
    if (!_usb) {
        return false;
    }
    try {
        if (_usb->Open(index)) return true;
    } catch (...) {
    }
    // With nothing attached a reset could not help, so the second attempt is made only when a
    // device is listed.
    if (DeviceCount() == 0) {
        return false;
    }
    try {
        _usb->Reset();
        return _usb->Open(index);
    } catch (...) {
        return false;
    }
}

bool cUSBController::Open(int index) {
    ScopedGlobalMutex scoped(deviceMutex, "Open");
    std::lock_guard lock(_exchangeMutex);
    return OpenLocked(index);
}

bool cUSBController::Close() {
    ScopedGlobalMutex scoped(deviceMutex, "Close");
    std::lock_guard lock(_exchangeMutex);
    if (!_usb) {
        return false;
    }
    _usb->Close();
    // This is the remaining open flag, not a success flag: false is the normal result, and also
    // the result without a device object.
    return _usb->IsOpen();
}

bool cUSBController::CheckConnection() {
    // Without the exchange lock: every gated getter asks this, and must not wait behind an
    // exchange in flight. The device object is made at construction and lives as long as the
    // controller; its open flag is atomic.
    return _usb && _usb->IsOpen();
}

int cUSBController::Connect(int index) {
    ScopedGlobalMutex scoped(deviceMutex, "Connect");
    std::lock_guard lock(_exchangeMutex);
    // The limits fall back to the small-packet defaults before the open, so a failed connect
    // cannot leave the previous unit's larger limits in force.
    _unitMayBeRunning = false;
    _largePackets = false;
    _overlappedWrite = false;
    _maxRegisterPairs = kMaxWritePairsSmall;
    const bool open = OpenLocked(index);
    if (_producer) {
        _producer->SetDisconnected(false, 0);
        _producer->ClearErrors();
    }
    if (!open) {
        return 1;
    }
    const std::uint16_t productId = _usb->GetProductID();
    if (!AcceptedIds(_usb->GetVendorID(), productId)) {
        return 1;
    }
    if (_usb->UsbSpeed3Supported()) {
        // Has to come before the two queries below: each returns false without any traffic unless
        // _product is kProductLarger.
        setProduct(productId);
        unsigned char major = 0, minor = 0;
        GetVersion(&major, &minor);  // the firmware answers before anything else is asked
        const bool large = QuerySupportFor3072BytePackets();
        _largePackets = large;
        // Both values come from the same answer and must change together, as WriteRegisters sizes
        // its packets by this limit.
        _maxRegisterPairs = large ? kMaxWritePairsLarge : kMaxWritePairsSmall;
        _overlappedWrite = QuerySupportForWriteRegisterOverlapped();
        return 0;
    }
    // A unit that is not on a USB 3 link is closed again, and _product keeps its earlier value.
    _usb->Close();
    return 2;
}

bool cUSBController::Disconnect() {
    ScopedGlobalMutex scoped(deviceMutex, "Disconnect");
    std::lock_guard lock(_exchangeMutex);
    _unitMayBeRunning = false;
    if (_usb) {
        // Transfers pending on the bulk-in endpoint are aborted before the producer disconnects,
        // and the handle is closed last because the producer's transfers were submitted on it. An
        // endpoint of 0 means there is none to abort.
        const tUsbEndpoint bulkIn = _usb->GetBulkInEndpoint();
        if (bulkIn != 0) _usb->AbortEndpoint(bulkIn);
    }
    if (_producer) {
        _producer->Disconnect();
    }
    if (!_usb) {
        return false;
    }
    _usb->Close();
    return _usb->IsOpen();
}

// The result 0 covers two cases, a device that could not be opened and one that needs no reset, so
// callers cannot tell them apart from it.
int cUSBController::ResetDeviceOnConnect(int index) {
    ScopedGlobalMutex scoped(deviceMutex, "ResetDeviceOnConnect");
    std::lock_guard lock(_exchangeMutex);
    if (!OpenLocked(index)) {
        return 0;
    }
    if (_usb->GetVendorID() != UsbIds::kMakerVendorId) {
        return 0;
    }
    return productRequiresResetOnConnect(_usb->GetProductID()) ? 1 : 0;
}

bool cUSBController::Reboot(int index) {
    ScopedGlobalMutex scoped(deviceMutex, "Reboot");
    std::lock_guard lock(_exchangeMutex);
    if (_producer && _usb && _usb->IsOpen()) {
        // The producer gives its transfers back while the handle they were submitted on is
        // still open: closed under them, their completions never come and a resubmission
        // would reach a released handle.
        _producer->Disconnect();
    }
    if (!OpenLocked(index)) {
        return false;
    }
    _unitMayBeRunning = false;
    // An error from the request is ignored. The result depends only on whether a device is listed
    // again after the wait.
    try {
        _usb->RebootDevice();
    } catch (...) {
    }
    _usb->Close();
    wait::Sleep(_rebootSettle);
    const auto start = std::chrono::steady_clock::now();
    // The count is tested before the limit, so even a limit of zero gets one look. The clock
    // starts after the settling wait: with the defaults the call gives up after about 3 + 30
    // seconds, and holds the exchange lock all that time. Any listed device ends the wait, not
    // just the one at this index.
    for (;;) {
        if (DeviceCount() != 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() - start >= _rebootLimit) {
            return false;
        }
        wait::Sleep(_rebootPoll);
    }
}

void cUSBController::IQDataRequired(bool required) {
    std::lock_guard lock(_exchangeMutex);
    if (_producer) _producer->IQDataRequired(required);
}

// ---- identity ----

cUSBController::DeviceList cUSBController::Search() {
    ScopedGlobalMutex scoped(deviceMutex, "Search");
    std::lock_guard lock(_exchangeMutex);
    DeviceList list;
    const int count = DeviceCount();
    for (int index = 0; index < count; ++index) {
        if (!OpenLocked(index)) {
            continue;
        }
        if (!AcceptedIds(_usb->GetVendorID(), _usb->GetProductID())) {
            continue;
        }
        const std::wstring serial = _usb->GetSerialNumber();
        const std::wstring nomenclature = GetDeviceNomenclature(false);
        // IsAllowableDevice changes its argument to capitals, so it gets a copy and the list keeps
        // the name as the instrument spells it.
        std::string model = wstring2string(nomenclature.substr(0, kSearchNomenclatureChars));
        if (IsAllowableDevice(model)) {
            list.emplace_back(index, serial, nomenclature);
        }
    }
    if (_usb) _usb->Close();
    return list;
}

// Applies no id or model filter and sends no command to the units, so devices without working
// firmware are listed too, under their USB product string.
cUSBController::DeviceList cUSBController::SearchAvailableFX3Devices() {
    ScopedGlobalMutex scoped(deviceMutex, "SearchAvailableFX3Devices");
    std::lock_guard lock(_exchangeMutex);
    DeviceList list;
    const int count = DeviceCount();
    for (int index = 0; index < count; ++index) {
        if (OpenLocked(index)) {
            list.emplace_back(index, _usb->GetSerialNumber(), _usb->GetProduct());
        }
    }
    if (_usb) _usb->Close();
    return list;
}

// The cached form sends nothing but still waits for the exchange lock. The other form reads block
// 0 and replaces the cache, with the placeholder name when the read fails.
std::wstring cUSBController::GetDeviceNomenclature(bool cachedOnly) {
    ScopedGlobalMutex scoped(deviceMutex, "GetDeviceNomenclature");
    std::lock_guard lock(_exchangeMutex);
    if (cachedOnly) {
        return _deviceNomenclature;
    }
    int length = 0;
    unsigned char* data = nullptr;
    const ReturnStatus status = CalConfigRead(OXVBlock::kProductInformation, &length, &data);
    // Takes ownership before the status is looked at, because a failed read can still hand back an
    // allocated buffer.
    const std::unique_ptr<unsigned char[]> owned(data);
    if (status == ControlStatus::kOk && data != nullptr && length > 0) {
        // The model name is the first string of the block. The search for its terminator stops at
        // 15 characters or at the block's end, so a name without one is cut there: "OXV211A"
        // followed by a zero gives 7 characters.
        const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(length), kNomenclatureChars);
        const char* text = reinterpret_cast<const char*>(data);
        _deviceNomenclature = string2wstring(std::string(text, strnlen(text, room)));
    } else {
        _deviceNomenclature = kUnknownNomenclature;
    }
    return _deviceNomenclature;
}

void cUSBController::UpdateDeviceNomenclature() { GetDeviceNomenclature(false); }

std::wstring cUSBController::GetSerialNumber() {
    std::lock_guard lock(_exchangeMutex);
    return _usb ? _usb->GetSerialNumber() : std::wstring();
}

std::wstring cUSBController::GetProduct() {
    std::lock_guard lock(_exchangeMutex);
    return _usb ? _usb->GetProduct() : std::wstring();
}

bool cUSBController::QuerySupportFor3072BytePackets() {
    std::lock_guard lock(_exchangeMutex);
    if (_product != kProductLarger) {
        return false;
    }
    // The value starts at 0 and a failed read also returns false, so without a clear yes from the
    // unit the small packets stay in use.
    RegAddrValuePair pair{kRegLargePackets, 0};
    return ReadRegisters(&pair, 1) && pair.value != 0;
}

bool cUSBController::QuerySupportForWriteRegisterOverlapped() {
    std::lock_guard lock(_exchangeMutex);
    if (_product != kProductLarger) {
        return false;
    }
    RegAddrValuePair pair{kRegOverlappedWrite, 0};
    return ReadRegisters(&pair, 1) && pair.value != 0;
}

// ---- simple commands ----

bool cUSBController::Run() {
    ScopedGlobalMutex scoped(deviceMutex, "Run");
    std::lock_guard lock(_exchangeMutex);
    if (_producer) {
        // The buffer is prepared before the command goes out, because the unit may begin sending
        // as soon as it takes the Run.
        _producer->InitializeBuffer(_usb ? _usb->GetBulkInEndpoint() : 0);
    }
    ControlPacket packet = NewPacket(ControlCommandId::Run);
    // a run whose reply is lost or late may have started the unit: only a good Stop ends that
    _unitMayBeRunning = true;
    const bool ok = SendSimple(packet);
    if (ok && _producer) {
        _producer->StartBuffering();
    }
    return ok;
}

bool cUSBController::Stop() {
    ScopedGlobalMutex scoped(deviceMutex, "Stop");
    std::lock_guard lock(_exchangeMutex);
    ControlPacket packet = NewPacket(ControlCommandId::Stop);
    const bool ok = SendSimple(packet);
    if (ok) {
        _unitMayBeRunning = false;
    }
    // The host stops taking frames even when the stop's exchange failed: the unit may have
    // stopped (only its reply was lost), and a transfer the host still counted as running would
    // keep the next start from sending its run. A unit still running takes that run afresh.
    if (_producer) {
        _producer->EndBuffering();
    }
    return ok;
}

bool cUSBController::Abort() {
    ScopedGlobalMutex scoped(deviceMutex, "Abort");
    std::lock_guard lock(_exchangeMutex);
    // Touches neither _unitMayBeRunning nor the producer, so after an abort a Stop is still needed
    // to end the run on the host side.
    ControlPacket packet = NewPacket(ControlCommandId::Abort);
    return SendSimple(packet);
}

bool cUSBController::Echo() {
    ScopedGlobalMutex scoped(deviceMutex, "Echo");
    std::lock_guard lock(_exchangeMutex);
    ControlPacket packet = NewPacket(ControlCommandId::Echo);
    return SendSimple(packet);
}

bool cUSBController::GetVersion(unsigned char* major, unsigned char* minor) {
    ScopedGlobalMutex scoped(deviceMutex, "GetVersion");
    std::lock_guard lock(_exchangeMutex);
    ControlPacket packet = NewPacket(ControlCommandId::GetVersion);
    if (!SendSimple(packet) || !packet.Holds(kReplyDataWord + 1)) {
        return false;
    }
    // The low byte is the major number and the high byte the minor one: 0x0201 reads as version
    // 1.2. Either pointer may be null.
    const std::uint16_t version = packet.GetWord(kReplyDataWord);
    if (major != nullptr) *major = static_cast<unsigned char>(version & 0xFF);
    if (minor != nullptr) *minor = static_cast<unsigned char>(version >> 8);
    return true;
}

// Bad arguments return false with the count untouched; a failed exchange returns false with the
// count at 0. True means only that the reply arrived, so callers have to look at the count for
// failures.
bool cUSBController::GetPOST(int* count, OXVPost::POSTFailure* failures, int capacity) {
    ScopedGlobalMutex scoped(deviceMutex, "GetPOST");
    std::lock_guard lock(_exchangeMutex);
    if (count == nullptr || failures == nullptr || capacity < 0) {
        return false;
    }
    *count = 0;
    ControlPacket packet = NewPacket(ControlCommandId::GetPOST);
    if (!SendSimple(packet) || !packet.Holds(kReplyDataWord + 1)) {
        return false;
    }
    const int reported = packet.GetWord(kReplyDataWord);
    // the codes follow the count word; trust neither the count beyond the reply nor beyond
    // the caller's array
    const int present = packet.GetValidWordCount() - (kReplyDataWord + 1);
    // The smallest of the three wins: with 5 reported, room for 8 and 3 code words in the reply, 3
    // codes are copied.
    const int n = std::min({reported, capacity, present});
    for (int i = 0; i < n; ++i) {
        failures[i] = static_cast<OXVPost::POSTFailure>(packet.GetWord(kReplyDataWord + 1 + i));
    }
    *count = std::max(n, 0);
    return true;
}

bool cUSBController::ChangeControllerMode(USBControllerMode mode) {
    ScopedGlobalMutex scoped(deviceMutex, "Mode");
    std::lock_guard lock(_exchangeMutex);
    // FlashMode sends 1 and another mode 0. For an open unit of the larger series the word is 1 in
    // both directions, so a return to RunMode sends 1 there as well.
    std::uint16_t word = mode == FlashMode ? 1 : 0;
    if (_usb && _usb->IsOpen() && _usb->GetProductID() == UsbIds::kLargerProductId) {
        word = 1;  // the larger series' firmware switches by itself
    }
    ControlPacket packet = NewPacket(ControlCommandId::ChangeControllerMode);
    packet.AddWord(word);
    return SendSimple(packet);
}

bool cUSBController::Set3_3VEn(bool on) {
    ScopedGlobalMutex scoped(deviceMutex, "Set3_3VEn");
    std::lock_guard lock(_exchangeMutex);
    ControlPacket packet = NewPacket(ControlCommandId::PowerSwitch);
    packet.AddWord(1);
    packet.AddWord(kSwitch3V3);
    // Switching on sends the words 1, 22, 1 and switching off 1, 22, 0; Set5VEn differs only in
    // the switch number, 20.
    packet.AddWord(on ? 1 : 0);
    return SendSimple(packet);
}

bool cUSBController::Set5VEn(bool on) {
    ScopedGlobalMutex scoped(deviceMutex, "Set5VEn");
    std::lock_guard lock(_exchangeMutex);
    ControlPacket packet = NewPacket(ControlCommandId::PowerSwitch);
    packet.AddWord(1);
    packet.AddWord(kSwitch5V);
    packet.AddWord(on ? 1 : 0);
    return SendSimple(packet);
}

bool cUSBController::WaitForLOLock(unsigned short first, unsigned short second) {
    std::lock_guard lock(_exchangeMutex);
    ControlPacket packet = NewPacket(ControlCommandId::WaitForLOLock);
    packet.AddWord(first);
    packet.AddWord(second);
    // SendSimple exchanges untracked, so the outcome is this return value and
    // GetLastWaitForLockStatus is not updated by the call.
    return SendSimple(packet);
}

}  // namespace OXV_API
