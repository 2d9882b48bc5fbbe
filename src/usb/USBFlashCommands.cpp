// Flash page, sub-sector, FPGA configuration and front-end serial-number commands.

#include <algorithm>
#include <array>
#include <cstring>

#include "base/StatusCodes.h"
#include "usb/USBController.h"
#include "shared/Checksum.h"

namespace OXV_API {

namespace {

constexpr int kPageBytes = 256;
constexpr int kPageWords = kPageBytes / 2;
// At 128 words a page, the largest read brings 11 * 128 = 1408 data words, or 2816 bytes, in one
// reply.
constexpr int kMaxPagesPerRead = 11;

// Stored time-outs of the interrupt-IN endpoint while a command runs; the reply wait follows them.
constexpr unsigned long kFlashPageTimeoutMs = 10000;
// One erase command carries a whole range of sub-sectors, hence 250 s against the 10 s of a single
// page.
constexpr unsigned long kEraseTimeoutMs = 250000;
constexpr unsigned long kConfigureFpgaTimeoutMs = 20000;

// The front end's serial-number page and the bytes it uses.
constexpr unsigned short kMfcSerialPage = 2048;
constexpr unsigned short kMfcSerialSubSector = 128;
// With 127 characters the terminating zero lands at index 127, still inside the range
// GetMFCSerialNumber searches.
constexpr std::size_t kMaxSerialChars = 127;
// The CRC-32 takes the last four bytes, 252 to 255, and covers the 252 bytes before them.
constexpr std::size_t kSerialCrcOffset = 252;
constexpr std::size_t kSerialTerminatorSearch = 129;  // bytes 0 to 128

bool ValidDevice(FlashDeviceType device) { return device == SystemFlash || device == MFCFlash; }

}  // namespace

// Puts the interrupt-IN endpoint's stored time-out and the controller's reply wait to `ms` for
// one command and back afterwards, also after a failure. Requires the exchange lock.
class cUSBController::ReplyTimeoutScope {
public:
    // _oldWait is captured in the initialiser list, before the body overwrites the controller's
    // value. Without an open USB object or an interrupt-IN endpoint, only the reply wait changes.
    ReplyTimeoutScope(cUSBController& controller, unsigned long ms) : _c(controller), _oldWait(controller._replyWaitMs) {
        _c._replyWaitMs = ms;
        if (_c._usb) {
            _in = _c._usb->GetInterruptInEndpoint();
            if (_in != 0) {
                _oldStored = _c._usb->GetEndpointTimeout(_in);
                if (_oldStored != ms) _c._usb->SetEndpointTimeout(_in, ms);
            }
        }
    }
    // _usb is tested again because it may have gone away while the command ran; _in alone only
    // tells that there was a time-out to restore.
    ~ReplyTimeoutScope() {
        _c._replyWaitMs = _oldWait;
        if (_in != 0 && _c._usb) _c._usb->SetEndpointTimeout(_in, _oldStored);
    }
    ReplyTimeoutScope(const ReplyTimeoutScope&) = delete;
    ReplyTimeoutScope& operator=(const ReplyTimeoutScope&) = delete;

private:
    cUSBController& _c;
    unsigned long _oldWait;
    // Zero means that no endpoint time-out was saved, so the destructor leaves the endpoints
    // alone.
    tUsbEndpoint _in = 0;
    unsigned long _oldStored = 0;
};

// Fills the table FastCRC indexes, so it has to run before the first page is written. Each entry
// is the CRC of one byte, worked out bit by bit from the top. For i = 1, 0x0100 becomes 0x8000
// after seven shifts; the eighth drops the top bit and XORs in 0x00D8, so entry 1 is 0x00D8. Entry
// 2 gets there one shift earlier and ends as 0x01B0.
void cUSBController::crcInit() {
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x00D8) : static_cast<std::uint16_t>(crc << 1);
        }
        _crcTable[i] = crc;
    }
}

// Takes one byte per step: the register's high byte XOR the data byte picks the table entry. The
// bytes 01 00 give 0x00D8 and then 0xD800. The register starts at 0, so a length of 0 yields 0 and
// leading zero bytes do not change the result.
std::uint16_t cUSBController::FastCRC(int length, const unsigned char* data) const {
    std::uint16_t crc = 0;
    for (int i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ _crcTable[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

// ---- pages ----

ReturnStatus cUSBController::ReadFlashPage(unsigned short page, unsigned short* words, int wordCount,
                                           FlashDeviceType device) {
    // deviceMutex comes before _exchangeMutex here and in the other public commands below; keep
    // that order, or two commands can deadlock. The work sits in a Locked variant so that the
    // serial-number methods can reuse it while they hold both.
    ScopedGlobalMutex scoped(deviceMutex, "ReadFlashPage");
    std::lock_guard lock(_exchangeMutex);
    return ReadFlashPageLocked(page, words, wordCount, device);
}

ReturnStatus cUSBController::ReadFlashPageLocked(unsigned short page, unsigned short* words, int wordCount,
                                                 FlashDeviceType device) {
    if (words == nullptr || !ValidDevice(device)) {
        return ControlStatus::kParameterError;
    }
    ReplyTimeoutScope timeout(*this, kFlashPageTimeoutMs);
    ControlPacket packet =
        NewPacket(device == MFCFlash ? ControlCommandId::ReadMFCFlashPage : ControlCommandId::ReadFlashPage);
    packet.AddWord(page);
    const bool ok = SendSimple(packet);
    // The reply comes back in the same packet object. A wordCount other than 128 counts as a read
    // failure, and `words` is written only once the reply is known to hold the full page.
    if (!ok || wordCount != kPageWords || !packet.Holds(kReplyDataWord + kPageWords)) {
        return ControlStatus::kFlashReadFailure;
    }
    for (int i = 0; i < kPageWords; ++i) {
        words[i] = packet.GetWord(kReplyDataWord + i);
    }
    return ControlStatus::kOk;
}

// Reads consecutive pages in one exchange, which needs large packets to be enabled. `words` must
// have room for pageCount * 128 entries.
ReturnStatus cUSBController::ReadFlashPages(unsigned short firstPage, unsigned short* words, int pageCount) {
    ScopedGlobalMutex scoped(deviceMutex, "ReadFlashPage");
    std::lock_guard lock(_exchangeMutex);
    if (!_largePackets || pageCount <= 0 || pageCount > kMaxPagesPerRead || words == nullptr) {
        return ControlStatus::kParameterError;
    }
    ReplyTimeoutScope timeout(*this, kFlashPageTimeoutMs);
    ControlPacket packet = NewPacket(ControlCommandId::ReadFlashPages);
    packet.AddWord(firstPage);
    packet.AddWord(static_cast<std::uint16_t>(pageCount));
    const int total = pageCount * kPageWords;
    // The first reply data word is the byte-order flag, so page data starts one word later than in
    // a single-page reply.
    constexpr int kFirstWord = kReplyDataWord + 1;
    if (!SendSimple(packet) || !packet.Holds(kFirstWord + total)) {
        return ControlStatus::kFlashReadFailure;
    }
    const bool swapped = packet.GetWord(kReplyDataWord) != 0;
    // Stepping by two never runs past the end, since `total` is a multiple of 128.
    for (int i = 0; i < total; i += 2) {
        const std::uint16_t a = packet.GetWord(kFirstWord + i);
        const std::uint16_t b = packet.GetWord(kFirstWord + i + 1);
        // Example: bytes 0 1 2 3 arrive as a = 0x0100 and b = 0x0302. Swapped, they become 0x0203
        // and 0x0001, which in low-byte-first order are the bytes 3 2 1 0. Both the two words and
        // the bytes within them change places.
        if (swapped) {
            // every 32-bit group came in the other byte order: bytes 0 1 2 3 become 3 2 1 0
            words[i] = static_cast<std::uint16_t>((b >> 8) | (b << 8));
            words[i + 1] = static_cast<std::uint16_t>((a >> 8) | (a << 8));
        } else {
            words[i] = a;
            words[i + 1] = b;
        }
    }
    return ControlStatus::kOk;
}

ReturnStatus cUSBController::WriteFlashPage(unsigned short page, const unsigned char* data, int byteLength,
                                            FlashDeviceType device) {
    ScopedGlobalMutex scoped(deviceMutex, "WriteFlashPage");
    std::lock_guard lock(_exchangeMutex);
    return WriteFlashPageLocked(page, data, byteLength, device);
}

// Pads short data with 0xFF to a full page, so the device always receives 256 bytes. Data that is
// all 0xFF, including a length of 0, returns kOk without any exchange; the caller must therefore
// have erased the page beforehand for it to read back that way.
ReturnStatus cUSBController::WriteFlashPageLocked(unsigned short page, const unsigned char* data, int byteLength,
                                                  FlashDeviceType device) {
    if (byteLength > kPageBytes || byteLength < 0 || (byteLength > 0 && data == nullptr) || !ValidDevice(device)) {
        return ControlStatus::kParameterError;
    }
    std::array<unsigned char, kPageBytes> bytes;
    bytes.fill(0xFF);
    if (byteLength > 0) {
        std::memcpy(bytes.data(), data, static_cast<std::size_t>(byteLength));
    }
    if (std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0xFF; })) {
        return ControlStatus::kOk;  // an erased page already holds it
    }
    // Computed over the padded page, not just byteLength bytes, to match the 256 bytes announced
    // and sent below.
    const std::uint16_t crc = FastCRC(kPageBytes, bytes.data());
    ReplyTimeoutScope timeout(*this, kFlashPageTimeoutMs);
    ControlPacket packet =
        NewPacket(device == MFCFlash ? ControlCommandId::WriteMFCFlashPage : ControlCommandId::WriteFlashPage);
    packet.AddWord(kPageBytes);
    packet.AddWord(crc);
    packet.AddWord(page);
    for (int i = 0; i < kPageWords; ++i) {
        // Low byte first: 0x34 followed by 0x12 is sent as 0x1234. GetMFCSerialNumber splits words
        // the same way.
        packet.AddWord(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
    return SendSimple(packet) ? ControlStatus::kOk : ControlStatus::kFlashWriteFailure;
}

ReturnStatus cUSBController::EraseFlashSubSectors(unsigned short first, unsigned short last, FlashDeviceType device) {
    ScopedGlobalMutex scoped(deviceMutex, "EraseFlashSubSectors");
    std::lock_guard lock(_exchangeMutex);
    return EraseLocked(first, last, device);
}

// Passing the same number twice names a single sub-sector, as SetMFCSerialNumber does. The order
// of `first` and `last` is not checked here, and a failed erase is reported as kFlashWriteFailure,
// like a failed write.
ReturnStatus cUSBController::EraseLocked(unsigned short first, unsigned short last, FlashDeviceType device) {
    if (!ValidDevice(device)) {
        return ControlStatus::kParameterError;
    }
    ReplyTimeoutScope timeout(*this, kEraseTimeoutMs);
    ControlPacket packet = NewPacket(device == MFCFlash ? ControlCommandId::EraseMFCFlashSubSectors
                                                        : ControlCommandId::EraseFlashSubSectors);
    packet.AddWord(first);
    packet.AddWord(last);
    return SendSimple(packet) ? ControlStatus::kOk : ControlStatus::kFlashWriteFailure;
}

ReturnStatus cUSBController::ConfigureFPGA() {
    ScopedGlobalMutex scoped(deviceMutex, "ConfigureFPGA");
    std::lock_guard lock(_exchangeMutex);
    ReplyTimeoutScope timeout(*this, kConfigureFpgaTimeoutMs);
    ControlPacket packet = NewPacket(ControlCommandId::ConfigureFPGA);
    return SendSimple(packet) ? ControlStatus::kOk : ControlStatus::kFpgaConfigurationFailed;
}

// ---- front end's serial number ----

ReturnStatus cUSBController::SetMFCSerialNumber(const std::string& serial) {
    ScopedGlobalMutex scoped(deviceMutex, "SetMFCSerialNumber");
    std::lock_guard lock(_exchangeMutex);
    // Tested before the erase, so a serial number that is too long leaves the stored one intact.
    if (serial.size() > kMaxSerialChars) {
        return ControlStatus::kParameterError;
    }
    std::array<unsigned char, kPageBytes> bytes;
    bytes.fill(0xFF);
    std::memcpy(bytes.data(), serial.data(), serial.size());
    bytes[serial.size()] = 0;
    const std::uint32_t crc = Checksum::ComputeCRC32(kSerialCrcOffset, bytes.data(), 0);
    for (std::size_t i = 0; i < 4; ++i) {
        // Low byte first: 0x11223344 is stored as 44 33 22 11. The reader reassembles it in this
        // order.
        bytes[kSerialCrcOffset + i] = static_cast<unsigned char>(crc >> (8 * i));
    }
    // From here on the old serial number is lost: if the write that follows fails, the page holds
    // no valid one.
    const ReturnStatus erased = EraseLocked(kMfcSerialSubSector, kMfcSerialSubSector, MFCFlash);
    if (erased != ControlStatus::kOk) {
        return erased;
    }
    return WriteFlashPageLocked(kMfcSerialPage, bytes.data(), kPageBytes, MFCFlash);
}

// `serial` is "unknown" on every return but the last. A CRC mismatch also returns kOk, so a caller
// has to look at the text as well as the status to tell whether a number was read.
ReturnStatus cUSBController::GetMFCSerialNumber(std::string& serial) {
    ScopedGlobalMutex scoped(deviceMutex, "GetMFCSerialNumber");
    std::lock_guard lock(_exchangeMutex);
    serial = "unknown";
    std::array<unsigned short, kPageWords> words{};
    const ReturnStatus read = ReadFlashPageLocked(kMfcSerialPage, words.data(), kPageWords, MFCFlash);
    if (read != ControlStatus::kOk) {
        return read;
    }
    std::array<unsigned char, kPageBytes> bytes;
    for (int i = 0; i < kPageWords; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
    }
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        stored |= static_cast<std::uint32_t>(bytes[kSerialCrcOffset + i]) << (8 * i);
    }
    // Length, start and final argument must match those in SetMFCSerialNumber, or no stored number
    // would ever be accepted.
    if (Checksum::ComputeCRC32(kSerialCrcOffset, bytes.data(), 0) != stored) {
        return ControlStatus::kOk;  // never written: the serial number stays unknown
    }
    const auto end = bytes.begin() + kSerialTerminatorSearch;
    const auto zero = std::find(bytes.begin(), end, 0);
    // Reached only with a matching CRC, so the page was stored this way but lacks a terminator in
    // bytes 0 to 128.
    if (zero == end) {
        return ControlStatus::kMfcFlashCorrupt;
    }
    serial.assign(bytes.begin(), zero);
    return ControlStatus::kOk;
}

}  // namespace OXV_API
