#pragma once

// The device's side of the wire formats: command packets, reply status words and the data
// frame. These are what the instrument's USB controller and FPGA implement; the library has
// its own definitions, and the emulator deliberately does not share them, so a mistake on
// one side shows up as a failed exchange instead of cancelling out.

#include <cstddef>
#include <cstdint>

namespace oxv_emu {

// ---- command packets ----
inline constexpr std::size_t kSmallPacketBytes = 1024;
inline constexpr std::size_t kLargePacketBytes = 3072;
inline constexpr std::size_t kMaxPacketWords = kLargePacketBytes / 2;
inline constexpr std::uint16_t kTerminator = 0xFFFF;
inline constexpr std::size_t kRequestHeaderWords = 3;  // sequence, byte length, command id
inline constexpr std::size_t kReplyHeaderWords = 5;    // ... status, lock register

enum Command : std::uint16_t {
    kCmdRun = 1,
    kCmdStop = 2,
    kCmdGetVersion = 3,
    kCmdReadRegisters = 4,
    kCmdWriteRegisters = 5,
    kCmdWriteFlashPage = 6,
    kCmdReadFlashPage = 7,
    kCmdAbort = 8,
    kCmdEraseFlashSubSectors = 10,
    kCmdChangeControllerMode = 11,
    kCmdPowerSwitch = 13,
    kCmdConfigureFPGA = 14,
    kCmdWriteBlockDataHeader = 16,
    kCmdReadBlockDataHeader = 17,
    kCmdWriteBlockData = 18,
    kCmdReadBlockData = 19,
    kCmdEraseBlockData = 20,
    kCmdEcho = 22,
    kCmdGetPOST = 23,
    kCmdWaitForLOLock = 24,
    kCmdDebugData = 25,
    kCmdEraseFrontEndSubSectors = 26,
    kCmdWriteFrontEndPage = 27,
    kCmdReadFrontEndPage = 28,
    kCmdReadFlashPages = 29,
    kCmdWriteRegistersOverlapped = 30,
};

// Reply status words. 0 and 29 are what the library interprets; the others are this
// firmware's own failure codes (any non-zero value is a failure to the library).
enum Status : std::uint16_t {
    kStatusOk = 0,
    kStatusMalformed = 1,        // length word, terminator or payload size wrong
    kStatusUnknownCommand = 2,   // ids 9, 12, 15, 21 and anything outside 1..30
    kStatusBadParameter = 3,     // block id, page, sub-sector, count or selector out of range
    kStatusNotInFlashMode = 4,   // flash or block command while the controller is in run mode
    kStatusCrcMismatch = 5,      // flash page write whose page CRC does not match the data
    kStatusNoSuchBlock = 6,      // block header read of a block that has none
    kStatusNotSupported = 7,     // no front-end flash, or a 3072-byte-only command
    kStatusReplyTooLong = 8,     // the reply would not fit the maximum packet
    kStatusLockFailed = 29,      // the wait for LO lock timed out (tracked write)
};

// Debug-data (command 25) selectors.
inline constexpr std::uint16_t kSelectorLogFirst = 0x0300;
inline constexpr std::uint16_t kSelectorLogNext = 0x0200;
inline constexpr std::uint16_t kSelectorCaptureFirst = 0x0C00;
inline constexpr std::uint16_t kSelectorCaptureNext = 0x0800;
inline constexpr std::uint16_t kLogReplyTag = 9;
inline constexpr std::uint16_t kCaptureReplyTag = 11;
inline constexpr std::size_t kMaxCaptureChunk = 500;
inline constexpr std::size_t kLogChunkWords = 64;

// ---- registers with device-side behaviour ----
inline constexpr std::uint16_t kSetAlias = 0x8000;
inline constexpr std::uint16_t kClearAlias = 0x4000;
inline constexpr std::uint16_t kAddressMask = 0x3FFF;
inline constexpr std::uint16_t kRegProjectCode = 0x00;
inline constexpr std::uint16_t kRegBoardIdentity = 0x01;
inline constexpr std::uint16_t kRegFirmwareRevision = 0x02;
inline constexpr std::uint16_t kRegFpgaSerial0 = 0x04;  // .. 0x07
inline constexpr std::uint16_t kRegReset = 0x10;
inline constexpr std::uint16_t kRegLockStatus = 0x16;
// Lock status bits: lock-detect bits read 1 while locked; the sticky lock-loss indicators
// (LO1 5, LO2 6, tracking generator 7, LO1 reference clock 11) read 1 once lock was lost.
inline constexpr std::uint16_t kLockTgLocked = 0x0008;
inline constexpr std::uint16_t kLockTgLost = 0x0080;
inline constexpr std::uint16_t kLockStickyLossBits = 0x08E0;
// Larger series: device-select bit of the tracking generator's synthesizer.
inline constexpr std::uint32_t kSelectTgLo = 1u << 10;
// Compact series: a hardware pause is a run of writes to register 0, 50 us each.
inline constexpr std::uint64_t kPauseWriteUs = 50;
inline constexpr std::uint16_t kRegReferenceCount = 0x18;
// Larger series: the 16-bit count of the external reference's periods a finished reference
// count leaves (read back through the clock-generator mode register).
inline constexpr std::uint16_t kRegReferenceCountValue = 0x19;
inline constexpr std::uint16_t kRegSpiCommand = 0x20;
inline constexpr std::uint16_t kRegSpiDataLow = 0x22;
inline constexpr std::uint16_t kRegSpiDataHigh = 0x23;
inline constexpr std::uint16_t kRegSpiReadLow = 0x24;
inline constexpr std::uint16_t kRegSpiReadHigh = 0x25;
inline constexpr std::uint16_t kRegMfcProbe = 0x28;
inline constexpr std::uint16_t kRegLatchControl = 0x41;
inline constexpr std::uint16_t kRegFrameDescriptor = 0x43;
inline constexpr std::uint16_t kRegFrameId0 = 0x4A;     // .. 0x4B
inline constexpr std::uint16_t kRegTimeStamp0 = 0x4C;   // .. 0x4F
inline constexpr std::uint16_t kRegIfPowerLevel0 = 0x54;  // .. 0x55
inline constexpr std::uint16_t kRegGnssControl = 0x60;
inline constexpr std::uint16_t kRegCaptureControl = 0x71;
inline constexpr std::uint16_t kRegCaptureStatus = 0x72;
inline constexpr std::uint16_t kRegMfcIdentity = 0x2800;
inline constexpr std::uint16_t kRegMfcBoard = 0x2802;
inline constexpr std::uint16_t kRegMfcFpgaVersion = 0x2804;
inline constexpr std::uint16_t kSpiReadbackFlag = 0x8000;
inline constexpr std::uint16_t kLatchTimeStamp = 0x8000;
inline constexpr std::uint16_t kLatchFrameId = 0x4000;
inline constexpr std::uint16_t kLatchIfPower = 0x2000;

// Scratch pad: register 0x1000 | id.
inline constexpr std::uint16_t kScratchPadBase = 0x1000;
inline constexpr std::uint16_t ScratchPad(std::uint16_t id) { return kScratchPadBase | id; }
inline constexpr std::uint16_t kSpHardwareCommit = 188;
inline constexpr std::uint16_t kSpPause = 195;
// Units that wait for frames (scratch pad 238 reads 1): the write stream waits until this many
// frames have been made before it applies the writes queued behind it.
inline constexpr std::uint16_t kSpFrameWait = 233;
inline constexpr std::uint16_t kSpLockWaitMask = 206;
// Larger series: the lock-status bits that latch a loss of lock (LO1, LO2, tracking generator, LO1 clock).
inline constexpr std::uint16_t kLargerLockLostBits = (1u << 5) | (1u << 6) | (1u << 7) | (1u << 11);
inline constexpr std::uint16_t kSpLargePackets = 232;
inline constexpr std::uint16_t kSpWaitForFrames = 238;
inline constexpr std::uint16_t kSpUsbLinkError = 243;
inline constexpr std::uint16_t kSpBulkWriteHeader = 245;
inline constexpr std::uint16_t kSpBulkWriteSupport = 246;
inline constexpr std::uint16_t kSpOverlappedWrite = 248;

// ---- data frames ----
inline constexpr std::size_t kFrameBytes = 16384;
inline constexpr std::size_t kSamplesPerFrame = 8178;
inline constexpr std::size_t kFooterOffset = kSamplesPerFrame * 2;  // 16356
inline constexpr std::size_t kFooterBytes = 28;
inline constexpr std::size_t kFramesPerBatch = 16;
inline constexpr std::size_t kBatchBytes = kFrameBytes * kFramesPerBatch;  // 262144
inline constexpr double kSampleRate = 112e6;

// Footer field offsets, relative to the footer start.
inline constexpr std::size_t kFtReserved = 0;
inline constexpr std::size_t kFtEventData = 4;
inline constexpr std::size_t kFtDescriptorId = 6;
inline constexpr std::size_t kFtFrameCounter = 8;
inline constexpr std::size_t kFtTrigger2Index = 12;
inline constexpr std::size_t kFtTrigger1Index = 14;
inline constexpr std::size_t kFtTimeSyncIndex = 16;
inline constexpr std::size_t kFtFlags = 18;
inline constexpr std::size_t kFtTimestamp = 20;

enum FooterFlag : std::uint16_t {
    kFlagOverrange = 0x0001,
    kFlagOscUnlock = 0x0002,
    kFlagDiscontinuity = 0x0020,
    kFlagTimeSync = 0x0040,
    kFlagTrigger1 = 0x0080,
    kFlagTrigger2 = 0x0100,
    kFlagEventData = 0x0200,
};

// ---- flash geometry ----
inline constexpr std::size_t kFlashPageBytes = 256;
inline constexpr std::size_t kFlashPageWords = 128;
inline constexpr std::size_t kPagesPerSubSector = 16;
inline constexpr std::size_t kMaxPagesPerMultiRead = 11;

// ---- calibration-config blocks ----
inline constexpr int kBlockCount = 20;
inline constexpr std::size_t kProductInfoBytes = 1024;

// ---- USB descriptors of the emulated controller ----
inline constexpr std::uint8_t kVendorRequestReboot = 0x80;
inline constexpr std::uint8_t kVendorRequestFirmware = 0xA0;

}  // namespace oxv_emu
