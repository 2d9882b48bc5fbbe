// Calibration-config blocks: the instrument's store of numbered data blocks (block 0 is the
// product information), moved page by page in flash mode behind a CRC-16 header.

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "base/StatusCodes.h"
#include "usb/ExchangeWatch.h"
#include "usb/USBController.h"

namespace OXV_API {

namespace {

constexpr int kPageBytes = 256;
constexpr int kPageWords = kPageBytes / 2;
// The largest accepted block takes 39,063 pages, so page numbers on a read fit the command's
// 16-bit word and the length fits an int.
constexpr std::uint32_t kMaxBlockBytes = 10000000;

// Builds the table for the bit-reflected CRC-16 with polynomial 0xA001, one entry per byte value.
// For 0x80, seven plain shifts bring the bit down to 1 and the eighth step gives 0xA001.
constexpr std::array<std::uint16_t, 256> MakeArcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
        }
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> kArcTable = MakeArcTable();

// Packs 256 bytes into 128 words, low byte first: 0x34, 0x12 becomes 0x1234. ReadBlockData unpacks
// in the same order, and the two must stay in step. The caller's buffer must hold a full page.
void AddPage(ControlPacket& packet, const unsigned char* bytes) {
    for (int i = 0; i < kPageWords; ++i) {
        packet.AddWord(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
}

}  // namespace

// Starts from 0 and applies no final inversion; a length of 0 or less gives 0. The single byte
// 0x80 gives 0xA001. Stored headers carry this value, so a change here would make existing blocks
// fail their check on reading.
std::uint16_t cUSBController::CalcCRC(int length, const unsigned char* data) {
    std::uint16_t crc = 0;
    for (int i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kArcTable[(crc ^ data[i]) & 0xFF]);
    }
    return crc;
}

// ---- block commands ----

bool cUSBController::EraseBlockData(OXVBlock::BlockID id) {
    // The public block methods take the device mutex first and the exchange mutex second; keep
    // that order, since the reverse could deadlock. CalConfigWrite and CalConfigRead hold both
    // while they call these commands, so both locks must allow the same thread to take them again.
    ScopedGlobalMutex scoped(deviceMutex, "EraseBlockData");
    std::lock_guard lock(_exchangeMutex);
    ControlPacket packet = NewPacket(ControlCommandId::EraseBlockData);
    packet.AddWord(static_cast<std::uint16_t>(id));
    return SendSimple(packet);
}

bool cUSBController::WriteBlockDataHeader(OXVBlock::BlockID id, std::uint16_t crc, std::uint32_t length) {
    ScopedGlobalMutex scoped(deviceMutex, "WriteBlockDataHeader");
    std::lock_guard lock(_exchangeMutex);
    ControlPacket packet = NewPacket(ControlCommandId::WriteBlockDataHeader);
    packet.AddWord(static_cast<std::uint16_t>(id));
    packet.AddWord(crc);
    // The length goes out low word first: 70,000 (0x11170) is sent as 0x1170, then 0x0001.
    // ReadBlockDataHeader joins the halves in the same order.
    packet.AddWord(static_cast<std::uint16_t>(length & 0xFFFF));
    packet.AddWord(static_cast<std::uint16_t>(length >> 16));
    return SendSimple(packet);
}

bool cUSBController::ReadBlockDataHeader(OXVBlock::BlockID id, std::uint16_t* crc, std::uint32_t* length) {
    ScopedGlobalMutex scoped(deviceMutex, "ReadBlockDataHeader");
    std::lock_guard lock(_exchangeMutex);
    ControlPacket packet = NewPacket(ControlCommandId::ReadBlockDataHeader);
    packet.AddWord(static_cast<std::uint16_t>(id));
    if (!SendSimple(packet)) {
        return false;  // an absent block, or a failed exchange (noted by xferPacket)
    }
    // The header is three data words, CRC, low length and high length, so a reply needs at least 8
    // valid words. Without this check, words left from the request could be taken for header
    // fields.
    if (!packet.Holds(kReplyDataWord + 3)) {
        if (_usb && _usb->IsOpen()) NoteFailedExchange();  // a reply too short for the header
        return false;
    }
    if (crc != nullptr) *crc = packet.GetWord(kReplyDataWord);
    if (length != nullptr) {
        *length = static_cast<std::uint32_t>(packet.GetWord(kReplyDataWord + 2)) << 16 | packet.GetWord(kReplyDataWord + 1);
    }
    return true;
}

bool cUSBController::WriteBlockData(OXVBlock::BlockID id, int page, const unsigned char* data256) {
    ScopedGlobalMutex scoped(deviceMutex, "WriteBlockData");
    std::lock_guard lock(_exchangeMutex);
    if (data256 == nullptr) {
        return false;
    }
    ControlPacket packet = NewPacket(ControlCommandId::WriteBlockData);
    packet.AddWord(static_cast<std::uint16_t>(id));
    packet.AddWord(static_cast<std::uint16_t>(page));
    // Data shorter than 256 bytes must be padded by the caller, as _lCalConfigWrite does for its
    // last page.
    AddPage(packet, data256);
    return SendSimple(packet);
}

bool cUSBController::ReadBlockData(OXVBlock::BlockID id, int page, unsigned char* data256) {
    ScopedGlobalMutex scoped(deviceMutex, "ReadBlockData");
    std::lock_guard lock(_exchangeMutex);
    if (data256 == nullptr) {
        return false;
    }
    ControlPacket packet = NewPacket(ControlCommandId::ReadBlockData);
    packet.AddWord(static_cast<std::uint16_t>(id));
    packet.AddWord(static_cast<std::uint16_t>(page));
    // A full page needs 133 valid reply words, 5 before the data and 128 of data. The check comes
    // before the first store, so a failed read leaves the caller's buffer unchanged.
    if (!SendSimple(packet) || !packet.Holds(kReplyDataWord + kPageWords)) {
        return false;
    }
    for (int i = 0; i < kPageWords; ++i) {
        const std::uint16_t w = packet.GetWord(kReplyDataWord + i);
        data256[2 * i] = static_cast<unsigned char>(w & 0xFF);
        data256[2 * i + 1] = static_cast<unsigned char>(w >> 8);
    }
    return true;
}

// ---- whole blocks ----

ReturnStatus cUSBController::CalConfigWrite(OXVBlock::BlockID id, int length, const unsigned char* data) {
    ScopedGlobalMutex scoped(deviceMutex, "CalConfigWrite");
    std::lock_guard lock(_exchangeMutex);
    // The arguments are checked in _lCalConfigWrite, after this switch, so a bad id or length
    // still causes a change to flash mode and back.
    if (!ChangeControllerMode(FlashMode)) {
        return ControlStatus::kChangingToFlashMode;
    }
    const ReturnStatus status = _lCalConfigWrite(id, length, data);
    // Run mode is requested whether or not the write succeeded, so a failed write does not by
    // itself leave the controller in flash mode. If this switch fails, its status hides the result
    // of the write.
    if (!ChangeControllerMode(RunMode)) {
        return ControlStatus::kChangingToRunMode;
    }
    return status;
}

ReturnStatus cUSBController::CalConfigRead(OXVBlock::BlockID id, int* length, unsigned char** data) {
    ScopedGlobalMutex scoped(deviceMutex, "CalConfigRead");
    std::lock_guard lock(_exchangeMutex);
    if (length == nullptr || data == nullptr) {
        return ControlStatus::kParameterError;
    }
    *data = nullptr;
    if (!ChangeControllerMode(FlashMode)) {
        return ControlStatus::kChangingToFlashMode;
    }
    // Once the buffer is allocated the caller owns it, even if the status is a data read, CRC or
    // run mode error. It comes from new[], so it is released with delete[] whenever *data is not
    // null.
    const ReturnStatus status = _lCalConfigRead(id, length, data);
    if (!ChangeControllerMode(RunMode)) {
        return ControlStatus::kChangingToRunMode;
    }
    return status;
}

// Expects flash mode, which CalConfigWrite sets up. The order is erase, full pages, padded last
// page, header. A failure stops at once with the status of that step, and the old content is not
// restored.
ReturnStatus cUSBController::_lCalConfigWrite(OXVBlock::BlockID id, int length, const unsigned char* data) {
    std::lock_guard lock(_exchangeMutex);
    if (id < 0 || id > OXVBlock::kLastBlock || length <= 0 || data == nullptr) {
        return ControlStatus::kParameterError;
    }
    // The CRC covers only the caller's bytes, not the padding of the last page; _lCalConfigRead
    // checks the same range.
    const std::uint16_t crc = CalcCRC(length, data);
    if (!EraseBlockData(id)) {
        return ControlStatus::kCalConfigErase;
    }
    const int fullPages = length / kPageBytes;
    for (int page = 0; page < fullPages; ++page) {
        if (!WriteBlockData(id, page, data + static_cast<std::size_t>(page) * kPageBytes)) {
            return ControlStatus::kCalConfigDataWrite;
        }
    }
    const int rest = length % kPageBytes;
    // For 600 bytes, pages 0 and 1 are full and page 2 carries the remaining 88 bytes followed by
    // 168 bytes of 0xFF. An exact multiple of 256 sends no extra page.
    if (rest != 0) {
        std::array<unsigned char, kPageBytes> last;
        last.fill(0xFF);
        std::memcpy(last.data(), data + static_cast<std::size_t>(fullPages) * kPageBytes, static_cast<std::size_t>(rest));
        if (!WriteBlockData(id, fullPages, last.data())) {
            return ControlStatus::kCalConfigDataWrite;
        }
    }
    // the header goes last: an interrupted write leaves a block without a valid header
    if (!WriteBlockDataHeader(id, crc, static_cast<std::uint32_t>(length))) {
        return ControlStatus::kCalConfigHeaderWrite;
    }
    return ControlStatus::kOk;
}

// Expects flash mode, like the write. If it fails before the buffer is allocated, *length and
// *data keep their old values, which is why CalConfigRead clears *data beforehand.
ReturnStatus cUSBController::_lCalConfigRead(OXVBlock::BlockID id, int* length, unsigned char** data) {
    std::lock_guard lock(_exchangeMutex);
    if (length == nullptr || data == nullptr) {
        return ControlStatus::kParameterError;
    }
    std::uint16_t crc = 0;
    std::uint32_t stored = 0;
    if (!ReadBlockDataHeader(id, &crc, &stored)) {
        return ControlStatus::kCalConfigHeaderRead;
    }
    // The length comes from the device, so it is limited before it sizes an allocation.
    if (stored == 0 || stored > kMaxBlockBytes) {
        return ControlStatus::kCalConfigFileSize;
    }
    // Rounded up to whole pages, because ReadBlockData stores 256 bytes each time and would run
    // past a buffer of just the stored length. 600 bytes give 855 / 256 = 3 pages, or 768 bytes.
    const int pages = static_cast<int>((stored + kPageBytes - 1) / kPageBytes);
    auto* buffer = new (std::nothrow) unsigned char[static_cast<std::size_t>(pages) * kPageBytes];
    if (buffer == nullptr) {
        return ControlStatus::kMemoryAllocation;
    }
    *data = buffer;  // the caller's from here on, whatever follows
    *length = static_cast<int>(stored);
    for (int page = 0; page < pages; ++page) {
        if (!ReadBlockData(id, page, buffer + static_cast<std::size_t>(page) * kPageBytes)) {
            return ControlStatus::kCalConfigDataRead;
        }
    }
    // Only the stored length is checked, so the padding behind it does not matter. On a mismatch
    // the caller still receives the data.
    if (CalcCRC(static_cast<int>(stored), buffer) != crc) {
        return ControlStatus::kCrcError;
    }
    return ControlStatus::kOk;
}

}  // namespace OXV_API
