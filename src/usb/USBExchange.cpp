// The command exchange and the two register commands of the USB controller.

#include <algorithm>
#include <array>
#include <chrono>

#include "base/LockDiscipline.h"
#include "usb/ExchangeWatch.h"
#include "usb/USBController.h"

namespace OXV_API {

namespace {

constexpr std::uint16_t kEcho = static_cast<std::uint16_t>(ControlCommandId::Echo);
// Every read of the interrupt-IN endpoint waits this long in the USB device layer.
constexpr unsigned long kReplySliceMs = 500;

thread_local std::uint64_t t_failedExchanges = 0;

std::uint16_t WireWord(const unsigned char* bytes, std::size_t word) {
    return static_cast<std::uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8);
}

// Pairs of the next write packet: at most `limit`, ending before a bulk-write block (0x10F5
// and the chip pairs it announces) that would not fit whole, unless the block alone is too
// long for any packet.
int PairsForPacket(const RegAddrValuePair* pairs, int remaining, int limit) {
    int n = 0;
    while (n < remaining && n < limit) {
        int step = 1;
        if ((pairs[n].addr & 0xFFFF) == kRegBulkWriteHeader) {
            step = 1 + static_cast<int>(pairs[n].value & 0xFF);
        }
        if (n + step > limit) {
            if (n > 0) return n;
            return std::min(remaining, limit);
        }
        n += step;
    }
    return std::min(n, remaining);
}

}  // namespace

std::uint64_t FailedExchangesOnThisThread() { return t_failedExchanges; }
void NoteFailedExchange() { ++t_failedExchanges; }
void RestoreFailedExchangesOnThisThread(std::uint64_t count) { t_failedExchanges = count; }

std::uint16_t cUSBController::NextSequence() {
    std::lock_guard lock(_exchangeMutex);
    return static_cast<std::uint16_t>(_commandCounter++ & 0xFFFFu);
}

ControlPacket cUSBController::NewPacket(ControlCommandId id) { return ControlPacket(NextSequence(), id); }

bool cUSBController::SendSimple(ControlPacket& packet) {
    packet.AddWord(kPacketTerminator);
    return xferPacket(&packet, false);
}

bool cUSBController::xferPacket(ControlPacket* packet, bool tracked) {
    const bool ok = Exchange(packet, tracked);
    // "No such block" in a block header read's own reply is the unit's answer (the block is
    // absent), not a failed exchange; every other failure is one.
    const bool absentBlock = packet != nullptr && packet->Holds(4) &&
                             packet->GetWord(2) == static_cast<std::uint16_t>(ControlCommandId::ReadBlockDataHeader) &&
                             packet->GetWord(3) == kReplyStatusNoSuchBlock;
    // Without an open instrument (a replay, a device object not connected) nothing was
    // exchanged: the gates answer for that, it is no failed exchange.
    const bool instrument = _usb && _usb->IsOpen();
    if (!ok && !absentBlock && instrument) NoteFailedExchange();
    return ok;
}

bool cUSBController::Exchange(ControlPacket* packet, bool tracked) {
    ScopedGlobalMutex scoped(deviceMutex, "xferPacket");
    std::lock_guard lock(_exchangeMutex);
    if (packet == nullptr) {
        return false;
    }
    const std::uint16_t sequence = packet->GetWord(0);
    const std::uint16_t command = packet->GetWord(2);
    if (command < kFirstCommandId || command > kLastCommandId || !_usb) {
        return false;
    }
    try {
        const tUsbEndpoint out = _usb->GetInterruptOutEndpoint();
        const tUsbEndpoint in = _usb->GetInterruptInEndpoint();
        if (out == 0 || in == 0) {
            return false;
        }
        const std::size_t maxBytes = _largePackets ? kLargePacketBytes : kSmallPacketBytes;
        const std::size_t byteLength = static_cast<std::size_t>(packet->GetByteLength());
        if (byteLength > maxBytes) {
            return false;
        }
        // a request of 1024 bytes or more travels as the full packet
        const std::size_t transferBytes = byteLength < kSmallPacketBytes ? byteLength : maxBytes;
        std::array<unsigned char, kLargePacketBytes> wire{};
        for (std::size_t i = 0; i < byteLength / 2; ++i) {
            const std::uint16_t w = packet->GetWord(static_cast<int>(i));
            wire[2 * i] = static_cast<unsigned char>(w & 0xFF);
            wire[2 * i + 1] = static_cast<unsigned char>(w >> 8);
        }
        // The exchange's reply wait (the request's own transfer and the reply's): a wait for the
        // instrument that a tuning sequence makes under the hardware lock, bounded by the
        // endpoints' time-outs and the reply wait.
        const BoundedWaitUnderHardwareLock replyWait("exchange reply wait");
        long sent = static_cast<long>(transferBytes);
        if (!_usb->TransferData(out, wire.data(), sent) || sent != static_cast<long>(transferBytes)) {
            packet->SetValidWordCount(0);
            return false;
        }
        bool staleSeen = false;
        if (!ReceiveReply(*packet, in, maxBytes, sequence, staleSeen)) {
            packet->SetValidWordCount(0);
            // an Echo answered only by an earlier request's reply still shows the channel alive
            return command == kEcho && staleSeen;
        }
        if (!packet->Holds(4)) {
            return false;  // no status word
        }
        if (packet->GetWord(2) != command) {
            return command == kEcho;
        }
        const std::uint16_t status = packet->GetWord(3);
        if (!tracked) {
            return status == kReplyStatusOk;
        }
        if (status == kReplyStatusOk) {
            _lastWaitForLockStatus = true;
            _lastWaitForLockRegister = 0;
            return true;
        }
        _lastWaitForLockStatus = false;
        if (status == kReplyStatusLockFailed) {
            _lastWaitForLockRegister = packet->Holds(5) ? packet->GetWord(4) : std::uint16_t{0xFFFF};
            return true;
        }
        _lastWaitForLockRegister = 0xFFFF;
        return false;
    } catch (...) {
        packet->SetValidWordCount(0);
        return false;
    }
}

// Reads replies until the one that carries `sequence` arrives. The wait is the reply wait
// (500 ms, or the stored time-out of a long operation), in slices of the device layer's own
// 500 ms; only a slice that timed out is followed by another. Replies with another sequence
// number are late answers to earlier requests whose wait ran out: they are dropped, as many
// as come within the reply wait (never taken for this request's answer). A reply that comes
// after the wait is this exchange's failure; when it arrives during a later exchange, its
// sequence number marks it stale there.
bool cUSBController::ReceiveReply(ControlPacket& packet, tUsbEndpoint in, std::size_t maxBytes,
                                  std::uint16_t sequence, bool& staleSeen) {
    const unsigned long waitMs = std::max(_replyWaitMs, kReplySliceMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int slices = static_cast<int>((waitMs + kReplySliceMs - 1) / kReplySliceMs);
    std::array<unsigned char, kLargePacketBytes> wire;
    for (;;) {
        wire.fill(0);
        long received = static_cast<long>(maxBytes);
        if (!_usb->TransferData(in, wire.data(), received)) {
            if (--slices > 0 && _usb->GetEndpointLastError(in) == kUsbErrorTimeout) {
                continue;
            }
            return false;
        }
        const std::size_t got = static_cast<std::size_t>(std::clamp<long>(received, 0, static_cast<long>(maxBytes)));
        if (got < 4) {
            return false;  // not even a sequence number and a length
        }
        if (WireWord(wire.data(), 0) != sequence) {
            staleSeen = true;
            if (std::chrono::steady_clock::now() < deadline) {
                continue;
            }
            return false;
        }
        // The reply's own length; a reply that arrived shorter than it says is broken, and its
        // words (zeros past what arrived) must not pass for data.
        const std::size_t words = WireWord(wire.data(), 1) / 2;
        if (2 * words > got) {
            return false;
        }
        std::array<std::uint16_t, ControlPacket::kMaxWords> decoded{};
        for (std::size_t i = 0; i < words; ++i) {
            decoded[i] = WireWord(wire.data(), i);
        }
        packet.SetSerializedPacket(decoded.data(), static_cast<int>(words));
        return true;
    }
}

bool cUSBController::ReadRegisters(RegAddrValuePair* pairs, int count) {
    ScopedGlobalMutex scoped(deviceMutex, "ReadRegisters");
    std::lock_guard lock(_exchangeMutex);
    if (count == 0) {
        return true;
    }
    const int limit = _largePackets ? kMaxReadRegistersLarge : kMaxReadRegistersSmall;
    if (pairs == nullptr || count < 0 || count > limit) {
        return false;
    }
    ControlPacket packet = NewPacket(ControlCommandId::ReadRegisters);
    packet.AddWord(static_cast<std::uint16_t>(count));
    for (int i = 0; i < count; ++i) {
        packet.AddWord(static_cast<std::uint16_t>(pairs[i].addr & 0xFFFF));
    }
    packet.AddWord(kPacketTerminator);
    const bool exchanged = xferPacket(&packet, false);
    // value i is reply word 6 + i; what the reply does not hold, and every value of a failed
    // exchange (an error status, another command's reply), reads as 0
    constexpr int kFirstValue = kReplyDataWord + 1;
    for (int i = 0; i < count; ++i) {
        pairs[i].value = exchanged && packet.Holds(kFirstValue + i + 1) ? packet.GetWord(kFirstValue + i) : 0u;
    }
    if (!exchanged) {
        return false;  // noted by the exchange
    }
    if (!packet.Holds(kFirstValue + count)) {
        if (_usb && _usb->IsOpen()) NoteFailedExchange();  // a reply too short for the values asked
        return false;
    }
    return true;
}

bool cUSBController::WriteRegisters(const RegAddrValuePair* pairs, int count) {
    ScopedGlobalMutex scoped(deviceMutex, "WriteRegisters");
    std::lock_guard lock(_exchangeMutex);
    if (count == 0) {
        return true;
    }
    if (pairs == nullptr || count < 0) {
        return false;
    }
    const int limit = static_cast<int>(_maxRegisterPairs.load());
    for (int start = 0; start < count;) {
        const int n = PairsForPacket(pairs + start, count - start, limit);
        if (!WritePacket(pairs + start, n)) {
            return false;
        }
        start += n;
    }
    return true;
}

bool cUSBController::WritePacket(const RegAddrValuePair* pairs, int count) {
    ControlPacket packet = NewPacket(ControlCommandId::WriteRegisters);
    packet.AddWord(static_cast<std::uint16_t>(count));
    int skip = 0;
    bool commit = false;
    bool tracked = false;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t addr = pairs[i].addr & 0xFFFF;
        packet.AddWord(static_cast<std::uint16_t>(addr));
        packet.AddWord(static_cast<std::uint16_t>(pairs[i].value & 0xFFFF));
        if (skip != 0) {
            --skip;  // a chip data pair of a bulk-write block
            continue;
        }
        if (addr == kRegHardwareCommit) {
            commit = true;
        } else if (addr == kRegBulkWriteHeader) {
            skip = static_cast<int>(pairs[i].value & 0xFF);
        } else if (addr == kRegLockWaitMask) {
            tracked = true;
        }
    }
    packet.AddWord(kPacketTerminator);
    if (_overlappedWrite && !tracked && !commit) {
        packet.SetSetCommandID(static_cast<std::uint16_t>(ControlCommandId::WriteRegistersOverlapped));
    }
    return xferPacket(&packet, tracked);
}

}  // namespace OXV_API
