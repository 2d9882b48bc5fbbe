// The USB controller's command processor: packet checks, the command table and the replies.

#include <algorithm>
#include <string>

#include "emulator/Crc.h"
#include "emulator/DeviceModel.h"
#include "emulator/Protocol.h"

namespace oxv_emu {

// Working state of one request. Process fills the request side, a handler adds data and at times
// lockRegister, and Process then builds the reply around them.
struct DeviceModel::Exchange {
    Words request;  // whole request, terminator included
    std::uint16_t sequence = 0;
    std::uint16_t command = 0;
    std::size_t payloadEnd = kRequestHeaderWords;  // index of the terminator
    Words data;                                    // reply words from word 5 on
    std::uint16_t lockRegister = 0;                // reply word 4
    std::size_t maxReplyWords = 0;

    std::size_t PayloadSize() const { return payloadEnd - kRequestHeaderWords; }
    // Does not check i, so a handler compares PayloadSize first. With an empty payload P(0) would
    // return the terminator.
    std::uint16_t P(std::size_t i) const { return request[kRequestHeaderWords + i]; }
    bool Fits(std::size_t dataWords) const { return kReplyHeaderWords + dataWords <= maxReplyWords; }
};

namespace {

std::string Num(std::size_t v) { return std::to_string(v); }

// Packs low byte first: bytes 0x34, 0x12 become 0x1234. Appends, so several pages can follow one
// another in one reply.
void PageToWords(const std::array<std::uint8_t, 256>& page, std::vector<std::uint16_t>& out) {
    for (std::size_t i = 0; i < 256; i += 2) {
        out.push_back(static_cast<std::uint16_t>(page[i] | page[i + 1] << 8));
    }
}

// Undoes PageToWords. Reads 128 words from the pointer, so the caller must have checked the
// payload size.
std::array<std::uint8_t, 256> WordsToPage(const std::uint16_t* words) {
    std::array<std::uint8_t, 256> page;
    for (std::size_t i = 0; i < 128; ++i) {
        page[2 * i] = static_cast<std::uint8_t>(words[i]);
        page[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return page;
}

}  // namespace

// Runs one request from transfer to reply. An oversized transfer is refused with no reply words
// and no entry in _commands; other bad packets still get a header with an error status and are
// recorded.
DeviceModel::Reply DeviceModel::Process(const std::uint8_t* data, std::size_t length) {
    Reply reply;
    const std::size_t maxBytes = MaxPacketBytes();
    if (length > maxBytes) {
        ProtocolError("request transfer of " + Num(length) + " bytes exceeds the " + Num(maxBytes) + "-byte packet");
        reply.accepted = false;
        return reply;
    }
    Exchange ex;
    ex.maxReplyWords = maxBytes / 2;
    // the packet runs once the pauses of the packets before it have run
    _packetClock = std::max(_frames.NextTimestamp(), _running ? _busyUntil : 0);
    _commitInPacket = false;
    ex.request.resize(length / 2);
    for (std::size_t i = 0; i < ex.request.size(); ++i) {
        ex.request[i] = static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    // Taken before the packet is checked, so even a malformed request gets its own sequence and
    // command back. Words a short transfer lacks stay 0.
    if (ex.request.size() >= 1) ex.sequence = ex.request[0];
    if (ex.request.size() >= 3) ex.command = ex.request[2];

    std::uint16_t status = kStatusMalformed;
    const std::size_t byteLength = ex.request.size() >= 2 ? ex.request[1] : 0;
    // The order of these checks matters: once the length word is known to be even, at least 8 and
    // no larger than the transfer, the terminator lookup at byteLength / 2 - 1 stays inside the
    // request.
    if (length < 8 || length % 2 != 0) {
        ProtocolError("request transfer of " + Num(length) + " bytes is too short or odd");
    } else if (byteLength < 8 || byteLength % 2 != 0 || byteLength > length) {
        ProtocolError("length word " + Num(byteLength) + " does not fit a transfer of " + Num(length) + " bytes");
    } else if (length >= kSmallPacketBytes && length != maxBytes) {
        ProtocolError("request of " + Num(byteLength) + " bytes sent as " + Num(length) +
                      " bytes instead of the full " + Num(maxBytes) + "-byte packet");
    } else if (length < kSmallPacketBytes && length != byteLength) {
        ProtocolError("request of " + Num(byteLength) + " bytes sent as " + Num(length) + " bytes");
    } else if (ex.request[byteLength / 2 - 1] != kTerminator) {
        ProtocolError("command " + Num(ex.command) + ": no terminator at the end of the packet");
    } else {
        // A full-size packet may carry padding after the terminator. Cutting it off leaves the
        // terminator last: 12 bytes give 6 words and payloadEnd 5.
        ex.request.resize(byteLength / 2);
        ex.payloadEnd = ex.request.size() - 1;
        status = Dispatch(ex);
    }
    // Handlers may overfill data, because the limit is enforced here for them. The reply shrinks
    // to its header, but whatever the command changed stays changed.
    if (!ex.Fits(ex.data.size())) {
        ProtocolError("command " + Num(ex.command) + ": reply of " + Num(kReplyHeaderWords + ex.data.size()) +
                      " words does not fit the packet");
        status = kStatusReplyTooLong;
        ex.data.clear();
    }
    constexpr auto kTicksPerUs = static_cast<std::uint64_t>(kSampleRate / 1e6);
    // A commit keeps the controller busy for the turnaround, counted in sample ticks from this
    // packet's clock; a rate of 112 MHz would make 112 ticks per microsecond. Stopped, there is
    // nothing to wait for, so the mark goes back to 0.
    _busyUntil = !_running ? 0 : _packetClock + (_commitInPacket ? kCommitTurnaroundUs * kTicksPerUs : 0);
    reply.words = {ex.sequence, 0, ex.command, status, ex.lockRegister};
    reply.words.insert(reply.words.end(), ex.data.begin(), ex.data.end());
    // Filled in last because it counts the whole reply in bytes: 5 header words and 1 data word
    // give 12.
    reply.words[1] = static_cast<std::uint16_t>(reply.words.size() * 2);
    _commands.push_back({ex.sequence, ex.command, status, std::move(ex.request), reply.words});
    return reply;
}

std::uint16_t DeviceModel::Dispatch(Exchange& ex) {
    auto expect = [&](std::size_t payloadWords) {
        if (ex.PayloadSize() == payloadWords) return true;
        ProtocolError("command " + Num(ex.command) + ": payload of " + Num(ex.PayloadSize()) + " words, expected " +
                      Num(payloadWords));
        return false;
    };
    switch (ex.command) {
        case kCmdRun:
            if (!expect(0)) return kStatusMalformed;
            if (!_running) {
                _running = true;
                ++_runEpoch;
                _packetClock = _frames.NextTimestamp();  // pauses sent while stopped have run
            }
            return kStatusOk;
        case kCmdStop:
        case kCmdAbort:
            if (!expect(0)) return kStatusMalformed;
            _running = false;
            // the pauses run out while stopped: the last id written is the one in force
            _pendingDescriptors.clear();  // the register holds the last id written
            return kStatusOk;
        case kCmdEcho:
            return expect(0) ? kStatusOk : kStatusMalformed;
        case kCmdConfigureFPGA:
            if (!expect(0)) return kStatusMalformed;
            ++_fpgaConfigurations;
            return kStatusOk;
        case kCmdGetVersion:
            if (!expect(0)) return kStatusMalformed;
            // Major in the low byte, minor in the high one: version 1.5 gives 0x0501.
            ex.data.push_back(static_cast<std::uint16_t>(_desc.fx3Major | _desc.fx3Minor << 8));
            return kStatusOk;
        case kCmdGetPOST: {
            if (!expect(0)) return kStatusMalformed;
            // One word is kept back for the count, which gives the failures sent, not the failures
            // held, when the list is cut to fit.
            const std::size_t room = ex.maxReplyWords - kReplyHeaderWords - 1;
            const std::size_t n = std::min(room, _desc.postFailures.size());
            ex.data.push_back(static_cast<std::uint16_t>(n));
            ex.data.insert(ex.data.end(), _desc.postFailures.begin(), _desc.postFailures.begin() + static_cast<std::ptrdiff_t>(n));
            return kStatusOk;
        }
        case kCmdReadRegisters:
            return CmdReadRegisters(ex);
        case kCmdWriteRegisters:
        case kCmdWriteRegistersOverlapped:
            return CmdWriteRegisters(ex);
        case kCmdWriteFlashPage:
            return CmdWriteFlashPage(ex, &_mainFlash);
        case kCmdWriteFrontEndPage:
            return CmdWriteFlashPage(ex, _frontEndFlash.get());
        case kCmdReadFlashPage:
            return CmdReadFlashPage(ex, &_mainFlash);
        case kCmdReadFrontEndPage:
            return CmdReadFlashPage(ex, _frontEndFlash.get());
        case kCmdReadFlashPages:
            return CmdReadFlashPages(ex);
        case kCmdEraseFlashSubSectors:
            return CmdEraseSubSectors(ex, &_mainFlash);
        case kCmdEraseFrontEndSubSectors:
            return CmdEraseSubSectors(ex, _frontEndFlash.get());
        case kCmdChangeControllerMode:
            if (!expect(1)) return kStatusMalformed;
            if (ex.P(0) > 1) return kStatusBadParameter;
            _flashMode = ex.P(0) == 1;
            return kStatusOk;
        case kCmdPowerSwitch:
            if (!expect(3)) return kStatusMalformed;
            _powerSwitches[ex.P(1)] = ex.P(2) != 0;
            return kStatusOk;
        case kCmdWriteBlockDataHeader:
        case kCmdReadBlockDataHeader:
        case kCmdWriteBlockData:
        case kCmdReadBlockData:
        case kCmdEraseBlockData:
            return CmdBlock(ex);
        case kCmdWaitForLOLock:
            if (!expect(2)) return kStatusMalformed;
            return LockWait(ex, ex.P(0));
        case kCmdDebugData:
            return CmdDebugData(ex);
        default:
            ProtocolError("command id " + Num(ex.command) + " is not one the controller knows");
            return kStatusUnknownCommand;
    }
}

std::uint16_t DeviceModel::LockWait(Exchange& ex, std::uint16_t mask) {
    // The firmware clears the sticky lock-loss bits it waits on, so only a loss that is still
    // there (a synthesizer that stays unlocked) counts; then every masked lock-detect bit
    // must read 1 and every masked sticky bit 0.
    const std::uint16_t sticky = mask & kLockStickyLossBits;
    // Clearing must come before the relatch, and the read after both. Read earlier, the register
    // would still show losses that have since recovered.
    _regs.Set(kRegLockStatus, static_cast<std::uint16_t>(_regs.Get(kRegLockStatus) & ~sticky));
    ApplyTgLock();
    RelatchLostLocks(sticky);
    const std::uint16_t lock = _regs.Get(kRegLockStatus);
    const std::uint16_t detect = mask & static_cast<std::uint16_t>(~kLockStickyLossBits);
    if ((lock & detect) == detect && (lock & sticky) == 0) {
        return kStatusOk;
    }
    // Set on failure alone, so reply word 4 stays 0 after a successful wait.
    ex.lockRegister = lock;
    return kStatusLockFailed;
}

std::uint16_t DeviceModel::CmdReadRegisters(Exchange& ex) {
    // The payload is a count and that many addresses, so 3 registers take 4 words. The size is
    // tested first because P(0) needs at least one word.
    if (ex.PayloadSize() < 1 || ex.PayloadSize() != 1u + ex.P(0)) {
        ProtocolError("ReadRegisters: count does not match the packet length");
        return kStatusMalformed;
    }
    const std::size_t count = ex.P(0);
    if (!ex.Fits(1 + count)) {
        return kStatusReplyTooLong;  // Process records the protocol error
    }
    ex.data.push_back(static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        ex.data.push_back(ReadRegister(ex.P(1 + i)));
    }
    return kStatusOk;
}

// Applies address and value pairs in packet order. Two scratch-pad addresses change what follows:
// one turns the next pairs into SPI words, the other asks for a lock wait once the writes are
// done.
std::uint16_t DeviceModel::CmdWriteRegisters(Exchange& ex) {
    if (ex.PayloadSize() < 1 || ex.PayloadSize() != 1u + 2u * ex.P(0)) {
        ProtocolError("WriteRegisters: count does not match the packet length");
        return kStatusMalformed;
    }
    const std::size_t count = ex.P(0);
    std::size_t chipWordsLeft = 0;
    std::uint32_t chipSelect = 0;
    bool tracked = false;
    std::uint16_t lockMask = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t address = ex.P(1 + 2 * i);
        const std::uint16_t value = ex.P(2 + 2 * i);
        if (chipWordsLeft > 0) {
            // inside a bulk-write block the pairs are chip words, not register writes
            LogSpi({chipSelect, static_cast<std::uint32_t>(address) << 16 | value, false, true});
            --chipWordsLeft;
            continue;
        }
        WriteRegister(address, value);
        const std::uint16_t base = RegisterFile::BaseAddress(address);
        if (base == ScratchPad(kSpBulkWriteHeader)) {
            // The high byte names the chip, the low byte the number of pairs that follow. 0x0503
            // selects 1 << 5 and takes 3 pairs; a low byte of 0 opens no block.
            const std::uint32_t chip = value >> 8;
            // Shifting a 32-bit value by 32 or more is undefined, so larger chip numbers select
            // nothing.
            chipSelect = chip < 32 ? (1u << chip) : 0;
            chipWordsLeft = value & 0xFF;
        } else if (base == ScratchPad(kSpLockWaitMask)) {
            // The flag is separate from the mask because 0 is a mask too. A later mask in the same
            // packet replaces this one.
            tracked = true;
            lockMask = value;
        }
    }
    // The registers and chip words handled so far stay in effect although the packet is reported
    // malformed.
    if (chipWordsLeft > 0) {
        ProtocolError("WriteRegisters: bulk-write block runs past the end of the packet");
        return kStatusMalformed;
    }
    return tracked ? LockWait(ex, lockMask) : std::uint16_t{kStatusOk};
}

// Payload: byte count, CRC, page number, then the page data. Mode and flash presence are checked
// before the size, so a command this unit cannot run gets that answer whatever its payload.
std::uint16_t DeviceModel::CmdWriteFlashPage(Exchange& ex, NorFlash* flash) {
    if (_desc.requireFlashMode && !_flashMode) return kStatusNotInFlashMode;
    if (flash == nullptr) return kStatusNotSupported;
    if (ex.PayloadSize() != 3 + kFlashPageWords) {
        ProtocolError("WriteFlashPage: payload of " + Num(ex.PayloadSize()) + " words");
        return kStatusMalformed;
    }
    if (ex.P(0) != kFlashPageBytes) return kStatusBadParameter;
    // The exact size check above guarantees the words WordsToPage reads; 3 skips the count, CRC
    // and page number.
    const auto page = WordsToPage(&ex.request[kRequestHeaderWords + 3]);
    if (_desc.checkPageCrc && FlashPageCrc(page.data(), page.size()) != ex.P(1)) {
        ProtocolError("WriteFlashPage: page CRC does not match the data");
        return kStatusCrcMismatch;
    }
    return flash->ProgramPage(ex.P(2), page) ? kStatusOk : kStatusBadParameter;
}

std::uint16_t DeviceModel::CmdReadFlashPage(Exchange& ex, NorFlash* flash) {
    if (_desc.requireFlashMode && !_flashMode) return kStatusNotInFlashMode;
    if (flash == nullptr) return kStatusNotSupported;
    if (ex.PayloadSize() != 1) {
        ProtocolError("ReadFlashPage: payload of " + Num(ex.PayloadSize()) + " words");
        return kStatusMalformed;
    }
    NorFlash::Page page;
    if (!flash->ReadPage(ex.P(0), page)) return kStatusBadParameter;
    PageToWords(page, ex.data);
    return kStatusOk;
}

std::uint16_t DeviceModel::CmdReadFlashPages(Exchange& ex) {
    if (!_desc.largePackets.value_or(false)) return kStatusNotSupported;
    if (_desc.requireFlashMode && !_flashMode) return kStatusNotInFlashMode;
    if (ex.PayloadSize() != 2) {
        ProtocolError("ReadFlashPages: payload of " + Num(ex.PayloadSize()) + " words");
        return kStatusMalformed;
    }
    const std::uint32_t first = ex.P(0);
    const std::uint32_t count = ex.P(1);
    // Both numbers come from 16-bit words, so the 32-bit sum cannot wrap (65535 + 65535 = 131070).
    // The loop below relies on this range check and does not look at ReadPage's result.
    if (count == 0 || count > kMaxPagesPerMultiRead || first + count > _mainFlash.PageCount()) {
        return kStatusBadParameter;
    }
    ex.data.push_back(_desc.flashPagesSwapped ? 1 : 0);
    for (std::uint32_t p = first; p < first + count; ++p) {
        NorFlash::Page page;
        _mainFlash.ReadPage(p, page);
        if (_desc.flashPagesSwapped) {
            // Turns each group of bytes 0 1 2 3 into 3 2 1 0; the first reply word, 1 in this
            // case, tells the host so.
            for (std::size_t i = 0; i < page.size(); i += 4) std::reverse(page.begin() + static_cast<std::ptrdiff_t>(i), page.begin() + static_cast<std::ptrdiff_t>(i + 4));
        }
        PageToWords(page, ex.data);
    }
    return kStatusOk;
}

std::uint16_t DeviceModel::CmdEraseSubSectors(Exchange& ex, NorFlash* flash) {
    if (_desc.requireFlashMode && !_flashMode) return kStatusNotInFlashMode;
    if (flash == nullptr) return kStatusNotSupported;
    if (ex.PayloadSize() != 2) {
        ProtocolError("EraseFlashSubSectors: payload of " + Num(ex.PayloadSize()) + " words");
        return kStatusMalformed;
    }
    const std::uint32_t first = ex.P(0), last = ex.P(1);
    // The range includes last, so 4 to 4 erases one sub-sector. With first no greater than last,
    // checking last bounds both.
    if (first > last || last >= flash->SubSectorCount()) return kStatusBadParameter;
    for (std::uint32_t s = first; s <= last; ++s) flash->EraseSubSector(s);
    return kStatusOk;
}

std::uint16_t DeviceModel::CmdBlock(Exchange& ex) {
    if (_desc.requireFlashMode && !_flashMode) return kStatusNotInFlashMode;
    std::size_t expected = 1;
    switch (ex.command) {
        case kCmdWriteBlockDataHeader: expected = 4; break;
        case kCmdWriteBlockData: expected = 2 + kFlashPageWords; break;
        case kCmdReadBlockData: expected = 2; break;
        default: break;
    }
    if (ex.PayloadSize() != expected) {
        ProtocolError("block command " + Num(ex.command) + ": payload of " + Num(ex.PayloadSize()) + " words");
        return kStatusMalformed;
    }
    const int id = ex.P(0);
    if (!BlockStore::ValidId(id)) return kStatusBadParameter;
    switch (ex.command) {
        case kCmdWriteBlockDataHeader:
            // The length travels low word first: P(2) = 0x0200 and P(3) = 1 make 0x00010200, or
            // 66048.
            _blocks.WriteHeader(id, {ex.P(1), static_cast<std::uint32_t>(ex.P(3)) << 16 | ex.P(2)});
            return kStatusOk;
        case kCmdReadBlockDataHeader: {
            const auto header = _blocks.ReadHeader(id);
            if (!header) return kStatusNoSuchBlock;
            ex.data = {header->crc, static_cast<std::uint16_t>(header->length), static_cast<std::uint16_t>(header->length >> 16)};
            return kStatusOk;
        }
        case kCmdWriteBlockData:
            return _blocks.WritePage(id, ex.P(1), WordsToPage(&ex.request[kRequestHeaderWords + 2])) ? kStatusOk
                                                                                                    : kStatusBadParameter;
        case kCmdReadBlockData: {
            BlockStore::Page page;
            if (!_blocks.ReadPage(id, ex.P(1), page)) return kStatusBadParameter;
            PageToWords(page, ex.data);
            return kStatusOk;
        }
        default:  // kCmdEraseBlockData
            _blocks.Erase(id);
            return kStatusOk;
    }
}

std::uint16_t DeviceModel::CmdDebugData(Exchange& ex) {
    if (ex.PayloadSize() < 2) {
        ProtocolError("debug data: payload of " + Num(ex.PayloadSize()) + " words");
        return kStatusMalformed;
    }
    const std::uint16_t selector = ex.P(1);
    const bool capture = selector == kSelectorCaptureFirst || selector == kSelectorCaptureNext;
    if (ex.PayloadSize() != (capture ? 3u : 2u)) {
        ProtocolError("debug data selector " + Num(selector) + ": payload of " + Num(ex.PayloadSize()) + " words");
        return kStatusMalformed;
    }
    // Here the selector is itself the mask of auxiliary kinds: 0x0005 asks for kinds 0 and 2.
    if (selector < 0x0100) return CmdAux(ex, selector);
    if (selector == kSelectorLogFirst || selector == kSelectorLogNext) return CmdLog(ex, selector == kSelectorLogFirst);
    if (capture) return CmdCapture(ex, selector == kSelectorCaptureFirst);
    return kStatusBadParameter;
}

// Sends at most one payload per requested kind, each as kind, word count and data, so a host
// drains a longer queue over several polls.
std::uint16_t DeviceModel::CmdAux(Exchange& ex, std::uint16_t mask) {
    ex.data = {0, 0};  // word 5 reserved, word 6 the present mask
    std::uint16_t present = 0;
    for (std::uint16_t kind = 0; kind < _aux.size(); ++kind) {
        auto& queue = _aux[kind];
        if (!(mask & (1u << kind)) || queue.empty()) continue;
        const Words& payload = queue.front().first;
        // Stops at the first payload without room, even if a later kind would fit, and leaves it
        // queued.
        if (!ex.Fits(ex.data.size() + 2 + payload.size())) break;  // the rest waits for the next poll
        ex.data.push_back(kind);
        ex.data.push_back(static_cast<std::uint16_t>(payload.size()));
        ex.data.insert(ex.data.end(), payload.begin(), payload.end());
        present = static_cast<std::uint16_t>(present | (1u << kind));
        // An entry whose flag is set stays while it is the last one, so later polls get it again.
        // The pop comes after the copy because payload refers into the queue.
        if (!(queue.front().second && queue.size() == 1)) queue.pop_front();
    }
    // Known only now, since empty queues and lack of room leave requested kinds out.
    ex.data[1] = present;
    return kStatusOk;
}

std::uint16_t DeviceModel::CmdLog(Exchange& ex, bool first) {
    if (first) _logPosition = 0;
    const std::string& text = _desc.controllerLog;
    // The inner min keeps the unsigned subtraction from wrapping if the position lies past the end
    // of the text. Once everything is sent, chars is 0 and the reply carries a word count of 0.
    const std::size_t chars = std::min(kLogChunkWords * 2, text.size() - std::min(text.size(), _logPosition));
    ex.data = {0, 0, kLogReplyTag, static_cast<std::uint16_t>((chars + 1) / 2)};
    for (std::size_t i = 0; i < chars; i += 2) {
        const auto lo = static_cast<std::uint8_t>(text[_logPosition + i]);
        // An odd last character gets a zero high byte: 5 characters go out as 3 words.
        const auto hi = i + 1 < chars ? static_cast<std::uint8_t>(text[_logPosition + i + 1]) : 0;
        ex.data.push_back(static_cast<std::uint16_t>(lo | hi << 8));
    }
    _logPosition += chars;
    return kStatusOk;
}

std::uint16_t DeviceModel::CmdCapture(Exchange& ex, bool rewind) {
    const std::size_t n = ex.P(2);
    // Refused before the rewind, so a bad size leaves the read position where it was.
    if (n == 0 || n > kMaxCaptureChunk) return kStatusBadParameter;
    if (rewind) _capturePosition = 0;
    // n + 1 counts the capture status word along with the samples, so 4 samples announce 5.
    ex.data = {0, 0, kCaptureReplyTag, static_cast<std::uint16_t>(n + 1), _regs.Get(kRegCaptureStatus)};
    for (std::size_t i = 0; i < n; ++i, ++_capturePosition) {
        // Past the end of the capture the chunk is filled with zeros and the position still
        // advances, so the reply length depends on n alone.
        ex.data.push_back(_capturePosition < _capture.size() ? static_cast<std::uint16_t>(_capture[_capturePosition]) : 0);
    }
    return kStatusOk;
}

}  // namespace oxv_emu
