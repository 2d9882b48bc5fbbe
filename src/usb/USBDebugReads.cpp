// Debug-data reads (aux status message, controller log, ADC capture chunks), the
// register-based inline time stamps and profiling data, and the raw debug frame read.

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/StatusCodes.h"
#include "usb/USBController.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"

namespace OXV_API {

namespace {

// Selector words of the debug-data command and the tags of their replies.
constexpr std::uint16_t kSelectorLogFirst = 0x0300;
constexpr std::uint16_t kSelectorLogNext = 0x0200;
constexpr std::uint16_t kSelectorCaptureFirst = 0x0C00;
constexpr std::uint16_t kSelectorCaptureNext = 0x0800;
constexpr std::uint16_t kLogTag = 9;
constexpr std::uint16_t kCaptureTag = 11;
// Word positions counted from the start of the reply packet. Both reply kinds share the tag and
// count words; log text then begins at word 9, while a capture reply puts its status there and its
// samples from word 10.
constexpr int kTagWord = 7;
constexpr int kCountWord = 8;
constexpr int kLogTextWord = 9;
constexpr int kCaptureStatusWord = 9;
constexpr int kCaptureSampleWord = 10;
// Larger captures are split: 1024 samples are read as 500, 500 and 24.
constexpr int kMaxCaptureChunk = 500;
// A log that has not ended after this many parts is not read further.
constexpr int kMaxLogRequests = 65536;
constexpr int kMinLogBuffer = 1000;

constexpr std::uint32_t kRegCaptureControl = 0x0071;
constexpr std::uint32_t kRegCaptureStatus = 0x0072;
constexpr std::uint32_t kCaptureStart = 6;
constexpr std::uint32_t kRegInlineTimestamps = 0x1100;
constexpr int kInlineTimestamps = 10;
constexpr std::uint32_t kRegProfiling = 0x1200;
constexpr float kTicksToMicroseconds = 0.020833332f;  // 1/48 in single precision

constexpr int kDebugFrameBytes = 16384;
constexpr int kDebugItemsPerFrame = 8192;
constexpr long kDebugFrameWaitMs = 10000;

// Returns -1 for a count other than these four, which the caller turns into a parameter error
// before taking a lock or touching the instrument.
int Log2OfCaptureCount(int count) {
    switch (count) {
        case 1024: return 10;
        case 2048: return 11;
        case 4096: return 12;
        case 8192: return 13;
        default: return -1;
    }
}

// b - a on a 16-bit counter that may have wrapped once.
int TickDifference(std::uint32_t a, std::uint32_t b) {
    int d = static_cast<int>(b) - static_cast<int>(a);
    // From 65530 to 10 the plain difference is -65520, and adding 65536 gives the 16 ticks that
    // passed. The result holds only for spans below 65536 ticks, about 1365 microseconds.
    if (b < a) d += 65536;
    return d;
}

}  // namespace

// On success the message is the whole reply, header words included, not just the words after the
// header. It is empty after a failure, so old content never survives a call.
ReturnStatus cUSBController::ReadAuxilliaryData(unsigned short mask, unsigned short second,
                                                std::vector<unsigned short>& message) {
    ScopedGlobalMutex scoped(deviceMutex, "ReadAuxilliaryData");
    std::lock_guard lock(_exchangeMutex);
    message.clear();
    try {
        ControlPacket packet = NewPacket(ControlCommandId::DebugData);
        // The mask goes second, in the position where the log and capture requests carry their
        // selector.
        packet.AddWord(second);
        packet.AddWord(mask);
        // A failed exchange (no reply, a late or foreign one, an error status) gives no
        // message: its words are not the instrument's status.
        if (!SendSimple(packet)) {
            return ControlStatus::kTransferError;
        }
        const int words = packet.GetValidWordCount();
        message.assign(packet.GetSerializedPacketPtr(), packet.GetSerializedPacketPtr() + words);
    } catch (...) {
        message.clear();
        return ControlStatus::kTransferError;
    }
    return ControlStatus::kOk;
}

// Collects the log part by part until the instrument answers with an empty one. A product without
// logging yields true and an empty string, so true alone does not mean that text was read.
bool cUSBController::GetLog(char* buffer, int size) {
    if (buffer == nullptr || size < kMinLogBuffer) {
        return false;
    }
    ScopedGlobalMutex scoped(deviceMutex, "GetLog");
    // Held across the whole loop so that no other thread's command falls between two parts.
    // SendSimple takes the same mutex again further down, so it has to stay recursive.
    std::lock_guard lock(_exchangeMutex);
    buffer[0] = 0;
    if (!ProductSupportsLogging()) {
        return true;
    }
    int room = size - 2;  // keeps room for the closing 16-bit zero
    char* position = buffer;
    std::uint16_t selector = kSelectorLogFirst;
    for (int request = 0; request < kMaxLogRequests; ++request) {
        ControlPacket packet = NewPacket(ControlCommandId::DebugData);
        packet.AddWord(0);
        packet.AddWord(selector);
        selector = kSelectorLogNext;
        // The length is checked before words 7 and 8 are read, because a reply may be shorter than
        // its layout.
        if (!SendSimple(packet) || !packet.Holds(kCountWord + 1) || packet.GetWord(kTagWord) != kLogTag) {
            return false;
        }
        const int n = packet.GetWord(kCountWord);
        if (n == 0) {
            position[0] = 0;
            position[1] = 0;
            return true;
        }
        if (!packet.Holds(kLogTextWord + n)) {
            return false;  // the count claims more text than the reply carries
        }
        // Setting room to 0 also drops every later part, even one small enough to fit, so the kept
        // text has no gap. With size 1000, room is 998: a 300-word part leaves 398, a second one
        // does not fit, and from then on nothing is stored.
        if (room < 2 * n) {
            room = 0;  // the rest of the log is read and dropped
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const std::uint16_t w = packet.GetWord(kLogTextWord + i);
            // The low byte comes first: word 0x4241 becomes the characters "AB".
            position[2 * i] = static_cast<char>(w & 0xFF);
            position[2 * i + 1] = static_cast<char>(w >> 8);
        }
        position += 2 * n;
        room -= 2 * n;
    }
    return false;
}

// The samples array must hold count entries. Chunks are copied as they arrive, so a failure in a
// later chunk leaves the earlier samples already written.
ReturnStatus cUSBController::GetCaptureADCData(short* samples, int count, unsigned short* status, bool skipArming,
                                               bool configure) {
    const int log2 = Log2OfCaptureCount(count);
    if (log2 < 0 || samples == nullptr || status == nullptr) {
        return ControlStatus::kParameterError;
    }
    ScopedGlobalMutex scoped(deviceMutex, "GetCaptureADCData");
    std::lock_guard lock(_exchangeMutex);
    // Skipping the arming also skips the setup, so configure has no effect when skipArming is
    // true.
    if (!skipArming) {
        if (configure) {
            // The size code steps by 16: 1024 gives 0 and writes 4 then 5, while 8192 gives 48 and
            // writes 52 then 53. Both writes go to the same register, so their order matters.
            const std::uint32_t code = static_cast<std::uint32_t>(log2 - 10) * 16;
            const RegAddrValuePair setup[2] = {{kRegCaptureControl, code + 4}, {kRegCaptureControl, code + 5}};
            if (!WriteRegisters(setup, 2)) return ControlStatus::kFailed;
        }
        RegAddrValuePair capture{kRegCaptureStatus, 0};
        if (!ReadRegisters(&capture, 1)) {
            return ControlStatus::kFailed;
        }
        if (capture.value & 1) {
            // a result is already waiting: the caller gets its status and no samples
            *status = static_cast<unsigned short>(capture.value);
            // The samples are untouched here although the result is kOk; a caller has to look at
            // the status before using them.
            return ControlStatus::kOk;
        }
        const RegAddrValuePair start{kRegCaptureControl, kCaptureStart};
        if (!WriteRegisters(&start, 1)) return ControlStatus::kFailed;
    }
    std::uint16_t selector = skipArming ? kSelectorCaptureFirst : kSelectorCaptureNext;
    for (int done = 0; done < count;) {
        const int chunk = std::min(count - done, kMaxCaptureChunk);
        ControlPacket packet = NewPacket(ControlCommandId::DebugData);
        packet.AddWord(0);
        packet.AddWord(selector);
        packet.AddWord(static_cast<std::uint16_t>(chunk));
        // The count word of a capture reply includes the status word, so a chunk of 500 must
        // report 501 and the reply must hold 510 words.
        if (!SendSimple(packet) || !packet.Holds(kCaptureSampleWord + chunk) || packet.GetWord(kTagWord) != kCaptureTag ||
            packet.GetWord(kCountWord) != chunk + 1) {
            return ControlStatus::kFailed;
        }
        // Only the first chunk's status is reported; those of later chunks are ignored.
        if (done == 0) {
            *status = packet.GetWord(kCaptureStatusWord);
        }
        for (int i = 0; i < chunk; ++i) {
            samples[done + i] = static_cast<short>(packet.GetWord(kCaptureSampleWord + i));
        }
        done += chunk;
        selector = kSelectorCaptureNext;
    }
    return ControlStatus::kOk;
}

ReturnStatus cUSBController::ReadInlineTimestamps(std::vector<unsigned long>& stamps) {
    ScopedGlobalMutex scoped(deviceMutex, "ReadInlineTimestamps");
    std::lock_guard lock(_exchangeMutex);
    stamps.clear();
    // Stamp k takes the four registers from 0x1100 + 4k, so the last one starts at 0x1124. All 40
    // are requested in a single ReadRegisters call, which refuses a count above its packet limit.
    std::array<RegAddrValuePair, 4 * kInlineTimestamps> pairs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = {kRegInlineTimestamps + static_cast<std::uint32_t>(i), 0};
    }
    if (!ReadRegisters(pairs.data(), static_cast<int>(pairs.size()))) {
        return ControlStatus::kFailed;
    }
    for (int k = 0; k < kInlineTimestamps; ++k) {
        unsigned long value = 0;
        // The least significant word comes first: words 1, 2, 0, 0 combine to 0x20001.
        for (int part = 0; part < 4; ++part) {
            value |= static_cast<unsigned long>(pairs[static_cast<std::size_t>(4 * k + part)].value & 0xFFFF)
                     << (16 * part);
        }
        stamps.push_back(value);
    }
    return ControlStatus::kOk;
}

// Delivers up to count intervals followed by the total, so the last element is never an interval.
ReturnStatus cUSBController::ReadProfilingData(std::vector<float>& intervals, int count) {
    ScopedGlobalMutex scoped(deviceMutex, "ReadProfilingData");
    std::lock_guard lock(_exchangeMutex);
    intervals.clear();
    if (count < 0) {
        return ControlStatus::kParameterError;
    }
    // Entry 0 gives the number of entries in use, itself included, and the tick marks follow.
    // Measuring count intervals takes count + 1 marks, hence the two extra entries.
    std::vector<RegAddrValuePair> entries(static_cast<std::size_t>(count) + 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i] = {kRegProfiling + static_cast<std::uint32_t>(i), 0};
    }
    if (!ReadRegisters(entries.data(), static_cast<int>(entries.size()))) {
        return ControlStatus::kFailed;
    }
    const std::size_t n = entries[0].value;
    // the total needs entries 1 and n - 1, so fewer than two entries give nothing to report
    if (n > entries.size() || n < 2) {
        return ControlStatus::kFailed;
    }
    // With n = 4 and marks 100, 148 and 244, the differences 48 and 96 become about 0 and 1
    // microseconds after one microsecond is taken off each. The total, 144 ticks, stays at about
    // 3, so it is not the sum of the intervals.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const int d = TickDifference(entries[i].value, entries[i + 1].value);
        intervals.push_back(std::max(0.0f, static_cast<float>(d) * kTicksToMicroseconds - 1.0f));
    }
    intervals.push_back(static_cast<float>(TickDifference(entries[1].value, entries[n - 1].value)) *
                        kTicksToMicroseconds);
    return ControlStatus::kOk;
}

// The items array must have room for 8192 values per frame. It is written only after the complete
// transfer has arrived, so a failed read leaves it unchanged.
bool cUSBController::GET_DEBUG_DATA(short* items, int frames) {
    if (items == nullptr || frames <= 0) {
        return false;
    }
    ScopedGlobalMutex scoped(deviceMutex, "GET_DEBUG_DATA");
    std::lock_guard lock(_exchangeMutex);
    if (!_usb || !_usb->IsOpen()) {
        return false;
    }
    const tUsbEndpoint bulkIn = _usb->GetBulkInEndpoint();
    if (bulkIn == 0) {
        return false;
    }
    _usb->SetEndpointTimeout(bulkIn, 0xFFFFFFFFul);
    const long bytes = static_cast<long>(frames) * kDebugFrameBytes;
    // The transfer block and its buffer share one owner, so a single release() keeps both alive if
    // the transfer cannot be stopped.
    struct Read {
        OVERLAPPED ov;
        std::vector<unsigned char> buffer;
    };
    auto read = std::make_unique<Read>();
    read->buffer.resize(static_cast<std::size_t>(bytes));
    OVERLAPPED& ov = read->ov;
    // the transfer's own time-out bounds the read, so libusb always completes it
    ov.timeoutMs = kDebugFrameWaitMs;
    ov.active = true;
    _usb->AllocateTransfer(ov);
    _usb->BeginDataTransfer(bulkIn, read->buffer.data(), bytes, &ov);
    // Waits two seconds beyond the transfer's own time-out, so that time-out normally ends the
    // read first and cancelling is the last resort.
    bool done = !ov.active.load() || _usb->WaitForTransfer(bulkIn, &ov, kDebugFrameWaitMs + 2000);
    if (!done && _usb->CancelTransfer(ov)) {
        done = _usb->WaitForTransfer(bulkIn, &ov, 2000);
    }
    if (!done && ov.active.load()) {
        // still in flight: its block and buffer stay allocated rather than freed under libusb
        read.release();
        return false;
    }
    _usb->FreeTransfer(ov);
    // A timed-out, cancelled or short transfer fails as a whole; partial frames are not passed on.
    if (ov.status.load() != kUsbTransferCompleted || ov.actualLength.load() != bytes) {
        return false;
    }
    const std::vector<unsigned char>& buffer = read->buffer;
    // An engineering log that grows with every read: appended to, never synced.
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // Opened only after a good transfer, so failed reads add no lines. If the stream cannot be
    // opened, the items are still delivered.
    const std::unique_ptr<std::FILE, Closer> csv(
        DSPL::OpenProgressiveStream(DSPL::EngineeringDir::PathFor("test.csv").c_str(), DSPL::ProgressiveStart::kAppend));
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < kDebugItemsPerFrame; ++i) {
            // Item 3 of frame 1 starts at byte 16384 + 6 = 16390 and is stored in items[8195].
            const std::size_t word = static_cast<std::size_t>(f) * kDebugFrameBytes + 2 * static_cast<std::size_t>(i);
            const short item = static_cast<short>(buffer[word]);
            items[static_cast<std::size_t>(f) * kDebugItemsPerFrame + static_cast<std::size_t>(i)] = item;
            if (csv) std::fprintf(csv.get(), "%d\n", item);
        }
    }
    return true;
}

}  // namespace OXV_API
