#pragma once

#include <cstddef>
#include <cstdint>

namespace OXV_API {

// One data frame as the instrument sends it (and as a recorded IF file holds it): 16384 bytes,
// little-endian: 8178 signed 16-bit IF samples taken at 112 MS/s, then a 28-byte footer.
inline constexpr std::size_t kDataFrameBytes = 16384;
inline constexpr std::uint32_t kSamplesPerFrame = 8178;
inline constexpr std::size_t kFooterOffset = 16356;  // = kSamplesPerFrame * 2
inline constexpr std::size_t kFooterBytes = 28;
inline constexpr double kAdcSampleRate = 112e6;       // time-stamp ticks per second
inline constexpr double kFramePeriodSec = kSamplesPerFrame / kAdcSampleRate;
static_assert(kFooterOffset + kFooterBytes == kDataFrameBytes);
static_assert(kFooterOffset == kSamplesPerFrame * sizeof(std::int16_t));

// The footer as a record (what the GLQ consumer keeps per frame). Frames are never read by
// casting to it: the Footer accessors below read the bytes at their documented offsets.
struct DataFrameFooter {
    std::uint32_t reserved = 0;
    std::uint16_t eventData = 0;
    std::uint16_t descriptorId = 0;
    std::uint32_t frameCounter = 0;
    std::uint16_t trigger2Index = 0;
    std::uint16_t trigger1Index = 0;
    std::uint16_t timeSyncIndex = 0;
    std::uint16_t flags = 0;
    std::uint64_t timestamp = 0;
};

// Flag bits of the footer's `flags` word.
namespace FooterFlag {
inline constexpr std::uint16_t kAdcOverrange = 0x0001;
inline constexpr std::uint16_t kOscUnlock = 0x0002;
inline constexpr std::uint16_t kLockFault1 = 0x0004;
inline constexpr std::uint16_t kLockFault2 = 0x0008;
inline constexpr std::uint16_t kLockFault3 = 0x0010;
inline constexpr std::uint16_t kDiscontinuity = 0x0020;
inline constexpr std::uint16_t kTimeSync = 0x0040;
inline constexpr std::uint16_t kTrigger1 = 0x0080;
inline constexpr std::uint16_t kTrigger2 = 0x0100;
inline constexpr std::uint16_t kEventData = 0x0200;
inline constexpr std::uint16_t kBadFrame1 = 0x0400;
inline constexpr std::uint16_t kBadFrame2 = 0x0800;
// Frames a swept acquisition must not use.
inline constexpr std::uint16_t kSweptBadFrameMask = 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0400 | 0x0800;
}  // namespace FooterFlag

// Reads and patches the footer fields of a frame (`frame` points at byte 0 of the frame), with
// explicit little-endian byte offsets so nothing depends on the host's layout or alignment.
namespace Footer {

// Offsets within the frame.
inline constexpr std::size_t kReserved = kFooterOffset + 0;
inline constexpr std::size_t kEventData = kFooterOffset + 4;
inline constexpr std::size_t kDescriptorId = kFooterOffset + 6;
inline constexpr std::size_t kFrameCounter = kFooterOffset + 8;
inline constexpr std::size_t kTrigger2Index = kFooterOffset + 12;
inline constexpr std::size_t kTrigger1Index = kFooterOffset + 14;
inline constexpr std::size_t kTimeSyncIndex = kFooterOffset + 16;
inline constexpr std::size_t kFlags = kFooterOffset + 18;
inline constexpr std::size_t kTimestamp = kFooterOffset + 20;

inline std::uint16_t Get16(const std::uint8_t* frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] | (frame[at + 1] << 8));
}
inline std::uint32_t Get32(const std::uint8_t* frame, std::size_t at) {
    return static_cast<std::uint32_t>(frame[at]) | (static_cast<std::uint32_t>(frame[at + 1]) << 8) |
           (static_cast<std::uint32_t>(frame[at + 2]) << 16) | (static_cast<std::uint32_t>(frame[at + 3]) << 24);
}
inline std::uint64_t Get64(const std::uint8_t* frame, std::size_t at) {
    return static_cast<std::uint64_t>(Get32(frame, at)) | (static_cast<std::uint64_t>(Get32(frame, at + 4)) << 32);
}
inline void Put16(std::uint8_t* frame, std::size_t at, std::uint16_t v) {
    frame[at] = static_cast<std::uint8_t>(v);
    frame[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* frame, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) frame[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(std::uint8_t* frame, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) frame[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t EventData(const std::uint8_t* f) { return Get16(f, kEventData); }
inline std::uint16_t DescriptorId(const std::uint8_t* f) { return Get16(f, kDescriptorId); }
inline std::uint32_t FrameCounter(const std::uint8_t* f) { return Get32(f, kFrameCounter); }
inline std::uint16_t Trigger2Index(const std::uint8_t* f) { return Get16(f, kTrigger2Index); }
inline std::uint16_t Trigger1Index(const std::uint8_t* f) { return Get16(f, kTrigger1Index); }
inline std::uint16_t TimeSyncIndex(const std::uint8_t* f) { return Get16(f, kTimeSyncIndex); }
inline std::uint16_t Flags(const std::uint8_t* f) { return Get16(f, kFlags); }
inline std::uint64_t Timestamp(const std::uint8_t* f) { return Get64(f, kTimestamp); }

inline void SetTrigger1Index(std::uint8_t* f, std::uint16_t v) { Put16(f, kTrigger1Index, v); }
inline void SetTimeSyncIndex(std::uint8_t* f, std::uint16_t v) { Put16(f, kTimeSyncIndex, v); }
inline void SetFlags(std::uint8_t* f, std::uint16_t v) { Put16(f, kFlags, v); }
inline void SetTimestamp(std::uint8_t* f, std::uint64_t v) { Put64(f, kTimestamp, v); }

// The whole footer as a record.
inline DataFrameFooter Read(const std::uint8_t* f) {
    DataFrameFooter r;
    r.reserved = Get32(f, kReserved);
    r.eventData = EventData(f);
    r.descriptorId = DescriptorId(f);
    r.frameCounter = FrameCounter(f);
    r.trigger2Index = Trigger2Index(f);
    r.trigger1Index = Trigger1Index(f);
    r.timeSyncIndex = TimeSyncIndex(f);
    r.flags = Flags(f);
    r.timestamp = Timestamp(f);
    return r;
}

}  // namespace Footer

}  // namespace OXV_API
