#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace oxv_emu {

// A command exchange that goes wrong.
struct ReplyFault {
    enum Kind {
        Timeout,        // the command is carried out, its reply never comes
        Lost,           // the command never arrives (no effect, no reply)
        ErrorStatus,    // the reply carries `status` instead of its own
        WrongSequence,  // the reply echoes another sequence number
        WrongCommand,   // the reply echoes another command id
        Delayed,        // the reply comes `delay` after the request (later replies queue behind it)
        PatchWord,      // reply word `word` is replaced by `value` (the reply grows to reach it)
        Truncate,       // only the first `word` words of the reply travel (its length word unchanged)
        TruncateTail,   // the last `word` words of the reply do not travel (its length word unchanged)
    };
    Kind kind = Timeout;
    std::uint16_t command = 0;  // the command id it applies to; 0 = any
    std::uint16_t status = 1;
    int skip = 0;   // matching exchanges that pass first
    int count = 1;  // matching exchanges then affected; -1 = all from then on
    std::chrono::milliseconds delay{0};  // Delayed
    std::size_t word = 0;                // PatchWord, Truncate, TruncateTail
    std::uint16_t value = 0;             // PatchWord
};

// What is to go wrong with one instrument, and when. Positions are counted from the moment a
// fault is added ("the 3rd bulk transfer from now"). Thread-safe: tests add faults while the
// library's threads run; the instrument consults the plan under the plan's own lock (lock
// order: instrument, then plan).
class FaultPlan {
public:
    void Add(ReplyFault fault);
    // The bulk transfer after `skip` more completes with only `bytes` bytes.
    void ShortTransfer(std::size_t bytes, std::uint64_t skip = 0);
    // The bulk transfer after `skip` more completes with a stall and no data.
    void StallTransfer(std::uint64_t skip = 0);
    // After `skip` more frames the frame counter (and time stamp) jump by `gap` frames, as if
    // the frames were lost inside the instrument; optionally flagged as a discontinuity.
    void FrameCounterGap(std::uint32_t gap, std::uint64_t skip = 0, bool flagDiscontinuity = false);
    // Frames lost inside an acquisition (a run of frames stamped with one new valid descriptor
    // id): in each of `acquisitions` acquisitions, after `skipAcquisitions` more have passed,
    // the `frames` frames that follow its first `after` frames are lost (counter and time stamp
    // jump past them, no flag), as when the instrument's buffer drops data mid-acquisition.
    void DropInAcquisition(std::uint32_t frames, std::uint32_t after = 1, int acquisitions = 1,
                           std::uint64_t skipAcquisitions = 0);
    // Footer flags OR-ed into `frames` frames starting `skip` frames from now.
    void FooterFlags(std::uint16_t flags, std::uint64_t frames, std::uint64_t skip = 0);
    // The device answers `operations` more USB operations (transfers of any kind), then is
    // gone: every later operation fails with "no device" and it leaves the bus.
    void DisappearAfter(std::uint64_t operations);
    // The next `count` opens fail with an access error.
    void FailOpens(int count);
    // Reply time-outs take the host's whole wait instead of failing at once.
    void SetRealTimeouts(bool on);
    // Control requests (vendor requests on endpoint 0): after `skip` more, `count` requests
    // fail (-1: all from then on) without effect: stalled (LIBUSB_ERROR_PIPE) or, with
    // `timeout`, never answered (LIBUSB_ERROR_TIMEOUT).
    void FailControl(std::uint64_t skip = 0, int count = 1, bool timeout = false);
    // A reboot request makes the unit leave the bus for good (it never enumerates again until
    // the test plugs it in).
    void GoneAfterReboot(bool on = true);
    void Clear();
    // Reply faults added and not yet met (a fault with count -1 stays).
    std::size_t ReplyFaultsPending() const;

    // ---- consulted by the instrument ----
    std::optional<ReplyFault> OnCommand(std::uint16_t command);
    struct BulkFault {
        enum Kind { None, Short, Stall } kind = None;
        std::size_t bytes = 0;
    };
    BulkFault OnBulkTransfer();
    struct FrameFault {
        std::uint32_t gap = 0;
        bool flagDiscontinuity = false;
        std::uint16_t flags = 0;
    };
    FrameFault OnFrame();
    // Frames to lose before frame `index` (0-based) of the acquisition in hand; `starts` is
    // true for its first frame.
    std::uint32_t OnAcquisitionFrame(bool starts, std::uint64_t index);
    std::uint64_t AcquisitionDropsMade() const;  // acquisitions that lost frames so far
    enum class ControlFault { None, Stall, Timeout };
    ControlFault OnControl();
    bool OnOperation();  // false once the device is gone
    bool OnOpen();       // false for a failing open
    bool RealTimeouts() const;
    bool StaysGoneAfterReboot() const;

private:
    struct BulkEntry {
        std::uint64_t at;
        BulkFault fault;
    };
    struct GapEntry {
        std::uint64_t at;
        std::uint32_t gap;
        bool flag;
    };
    struct FlagEntry {
        std::uint64_t from, to;
        std::uint16_t flags;
    };
    mutable std::mutex _mutex;
    std::vector<ReplyFault> _replyFaults;
    std::vector<BulkEntry> _bulk;
    std::vector<GapEntry> _gaps;
    std::vector<FlagEntry> _flags;
    struct ControlEntry {
        std::uint64_t from;
        int count;
        bool timeout;
    };
    std::vector<ControlEntry> _control;
    struct AcquisitionDrop {
        std::uint64_t from, to;  // acquisition numbers hit, [from, to)
        std::uint32_t after, frames;
    };
    std::vector<AcquisitionDrop> _acquisitionDrops;
    std::uint64_t _acquisitions = 0;  // acquisitions begun
    std::uint64_t _acquisition = 0;   // number of the one in hand
    std::uint64_t _acquisitionDropsMade = 0;
    std::uint64_t _controlCount = 0;
    std::uint64_t _bulkCount = 0;
    std::uint64_t _frameCount = 0;
    std::optional<std::uint64_t> _operationsLeft;
    int _failOpens = 0;
    bool _realTimeouts = false;
    bool _goneAfterReboot = false;
};

}  // namespace oxv_emu
