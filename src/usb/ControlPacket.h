#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "interfaces/RFControlTypes.h"  // RegAddrValuePair

// The command packets exchanged with the instrument's USB controller: one request on the
// interrupt-OUT endpoint, one reply on the interrupt-IN endpoint, every word little-endian.
//
// Request: word 0 sequence number, word 1 byte length (header and terminator included),
// word 2 command id, payload, 0xFFFF terminator.
// Reply:   word 0 the request's sequence number, word 1 byte length, word 2 the command id,
// word 3 status (0 success, 29 the wait for LO lock failed, anything else a failure), word 4
// with status 29 the register whose wait failed, data from word 5.
namespace OXV_API {

// The command ids. The library never sends 9, 12, 15 and 21.
enum class ControlCommandId : std::uint16_t {
    Run = 1,
    Stop = 2,
    GetVersion = 3,
    ReadRegisters = 4,
    WriteRegisters = 5,
    WriteFlashPage = 6,  // main flash
    ReadFlashPage = 7,   // main flash
    Abort = 8,
    EraseFlashSubSectors = 10,  // main flash
    ChangeControllerMode = 11,
    PowerSwitch = 13,
    ConfigureFPGA = 14,
    WriteBlockDataHeader = 16,
    ReadBlockDataHeader = 17,
    WriteBlockData = 18,
    ReadBlockData = 19,
    EraseBlockData = 20,
    Echo = 22,
    GetPOST = 23,
    WaitForLOLock = 24,
    DebugData = 25,
    EraseMFCFlashSubSectors = 26,  // microwave front end's flash
    WriteMFCFlashPage = 27,
    ReadMFCFlashPage = 28,
    ReadFlashPages = 29,  // main flash, 3072-byte packets only
    WriteRegistersOverlapped = 30,
};

inline constexpr std::uint16_t kFirstCommandId = 1;
inline constexpr std::uint16_t kLastCommandId = 30;

// Packet geometry.
inline constexpr std::size_t kSmallPacketBytes = 1024;
inline constexpr std::size_t kLargePacketBytes = 3072;
inline constexpr std::uint16_t kPacketTerminator = 0xFFFF;
inline constexpr int kRequestHeaderWords = 3;
inline constexpr int kReplyDataWord = 5;  // first data word of a reply

// Reply status words the library interprets.
inline constexpr std::uint16_t kReplyStatusOk = 0;
inline constexpr std::uint16_t kReplyStatusLockFailed = 29;
// A block header read of a block the unit does not hold: an answer, not a failed exchange.
inline constexpr std::uint16_t kReplyStatusNoSuchBlock = 6;

// Register pairs per write packet, and register values per read packet (a read reply carries
// the five header words, the count and then the values, so it holds one value fewer than the
// request has room for addresses).
inline constexpr std::int64_t kMaxWritePairsSmall = 253;
inline constexpr std::int64_t kMaxWritePairsLarge = 765;
inline constexpr int kMaxReadRegistersSmall = 506;
inline constexpr int kMaxReadRegistersLarge = 1530;

// Scratch-pad registers (0x1000 | id) that the register commands look at.
inline constexpr std::uint32_t kRegHardwareCommit = 0x10BC;  // id 188: no overlapped write
inline constexpr std::uint32_t kRegLockWaitMask = 0x10CE;    // id 206: tracked exchange
inline constexpr std::uint32_t kRegLargePackets = 0x10E8;    // id 232: 3072-byte packets
inline constexpr std::uint32_t kRegBulkWriteHeader = 0x10F5;  // id 245: chip << 8 | pair count
inline constexpr std::uint32_t kRegOverlappedWrite = 0x10F8;  // id 248: command 30 supported

// One command packet, request or reply, in host word order (the exchange converts to and from
// the little-endian wire form). Not thread-safe: a packet belongs to the operation that
// builds it.
class ControlPacket {
public:
    static constexpr int kMaxWords = static_cast<int>(kLargePacketBytes / 2);  // 1536

    // Words 0 and 2 set, word 1 = 6 (the header alone), write index 3.
    ControlPacket(std::uint16_t sequence, std::uint16_t commandId);
    ControlPacket(std::uint16_t sequence, ControlCommandId commandId)
        : ControlPacket(sequence, static_cast<std::uint16_t>(commandId)) {}
    // Write index 3, then SetSerializedPacket(words, count).
    ControlPacket(const std::uint16_t* words, int count);

    // Stores the word at the write index, advances it and sets word 1 to twice the new word
    // count. A 1537th word is a programming error.
    void AddWord(std::uint16_t word);

    // Word `index` (0 to 1535; anything else is a programming error).
    std::uint16_t GetWord(int index) const;
    int GetWordLength() const { return _words[1] / 2; }
    int GetByteLength() const { return _words[1]; }
    // Word 0 in bits 0-15, word 1 in bits 16-31, word 2 in bits 32-47.
    std::uint64_t GetHeader() const;
    void SetSetCommandID(std::uint16_t id) { _words[2] = id; }

    // Copies the written words (write-index many) to `destination`.
    void GetSerializedPacket(std::uint16_t* destination) const;
    // Copies `count` words (at most 1536) over the packet from word 0 on; the write index does
    // not change.
    void SetSerializedPacket(const std::uint16_t* source, int count);
    std::uint16_t* GetSerializedPacketPtr() { return _words.data(); }
    const std::uint16_t* GetSerializedPacketPtr() const { return _words.data(); }
    int GetWriteIndex() const { return _serialMapWriteIndex; }

    // How many words from word 0 on hold data of the last thing put into the packet: the
    // request's words while it is built, the reply's words (never more than the device sent,
    // nor more than its own length word says) once an exchange copied a reply over it, 0 after
    // an exchange that got no reply. Readers of reply words check it before they read.
    int GetValidWordCount() const { return _validWords; }
    void SetValidWordCount(int words);
    bool Holds(int words) const { return words <= _validWords; }

private:
    std::array<std::uint16_t, kMaxWords> _words{};
    int _serialMapWriteIndex = kRequestHeaderWords;
    int _validWords = kRequestHeaderWords;
};

}  // namespace OXV_API
