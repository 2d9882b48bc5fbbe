#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "emulator/DeviceModel.h"
#include "emulator/FaultPlan.h"

namespace oxv_emu {

// One emulated instrument on the emulated USB bus: the device model behind a lock, the
// transport state (pending replies, pacing of the data stream, claims, presence) and the
// fault plan.
//
// Threads: the transport methods are called by the libusb stand-in on the library's threads
// (command exchanges on the callers' threads, bulk service on the event thread); the test
// methods on the test's thread. `_mutex` guards everything below it; the fault plan has its
// own lock, taken after this one; the bus's wake-up lock is taken last (Notify).
class Instrument {
public:
    using Clock = std::chrono::steady_clock;

    explicit Instrument(InstrumentDescription description);
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // The resolved description it was built from (immutable).
    const InstrumentDescription& Description() const { return _description; }
    FaultPlan& Faults() { return _faults; }

    // ---- test side ----
    // Runs `f(DeviceModel&)` under the instrument's lock and returns its result.
    template <class F>
    auto With(F&& f) {
        std::lock_guard lock(_mutex);
        return f(_model);
    }
    std::vector<CommandRecord> Commands() const;
    std::vector<RegisterAccess> RegisterLog() const;
    std::vector<std::string> ProtocolErrors() const;
    std::vector<std::uint32_t> SpiWords(std::uint32_t select) const;
    std::vector<ControlRecord> ControlLog() const;
    std::uint16_t Register(std::uint16_t address) const;  // raw, no side effects
    void SetRegister(std::uint16_t address, std::uint16_t value);
    void SetScene(Scene scene);
    // Compact series: the RF input's scene (nothing: back to the plain ADC scene).
    void SetRfScene(std::optional<RfScene> scene);
    // Compact series: the temperature its sensor measures from now on.
    void SetTemperature(double celsius);
    // Compact series: the signal path as decoded from what the host wrote.
    CompactRfState RfState() const;
    void SetPacing(Pacing pacing);
    void SetFifoFrames(std::uint64_t frames);
    void QueueAux(std::uint16_t kind, std::vector<std::uint16_t> payload, bool sticky = false);
    void ClearLogs();
    bool Running() const;
    std::uint64_t FramesSent() const;  // frames delivered over bulk transfers
    int UsbResets() const;
    int Reboots() const;
    bool Present() const;  // on the bus and not gone

    // ---- bus side ----
    // Plugged in (again): a power cycle and a new incarnation, so old handles go stale.
    void Attach(std::uint8_t address);
    void Detach();
    std::uint64_t Incarnation() const;
    std::uint8_t Address() const;

    // ---- transport side: every call names the incarnation it was opened on ----
    enum class Io { Ok, Timeout, NoDevice, Error, Overflow };
    Io CommandOut(std::uint64_t incarnation, const std::uint8_t* data, std::size_t length);
    // Timeout with `pendingDue` set: a reply is on its way and can be read from then on.
    Io ReplyIn(std::uint64_t incarnation, std::uint8_t* data, std::size_t capacity, std::size_t* received,
               Clock::time_point* pendingDue = nullptr);
    // Bytes transferred, or -1 stall, -2 no device, -3 no answer (time-out).
    int Control(std::uint64_t incarnation, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                std::uint16_t index, std::uint8_t* data, std::uint16_t length);
    struct BulkOutcome {
        enum Kind { NotReady, Completed, Stalled, NoDevice } kind = NotReady;
        std::size_t length = 0;
        Clock::time_point retryAt = Clock::time_point::max();  // NotReady: when data may be due
    };
    // Serves one bulk-in transfer of `length` bytes into `buffer` if data are due.
    BulkOutcome ServiceBulk(std::uint64_t incarnation, std::uint8_t* buffer, std::size_t length, Clock::time_point now);
    bool IsCurrent(std::uint64_t incarnation) const;  // present, and not re-enumerated since
    bool Open(std::uint64_t incarnation);  // false: gone, stale or a failing open
    bool Claim(std::uint64_t incarnation, const void* owner);
    void Release(const void* owner);
    bool UsbReset(std::uint64_t incarnation);
    bool RealTimeouts() const { return _faults.RealTimeouts(); }

private:
    bool Alive(std::uint64_t incarnation) const;  // requires _mutex
    bool Operation();                             // requires _mutex
    void Vanish();                                // requires _mutex
    void NoteRunState(Clock::time_point now);     // requires _mutex
    void MakeFrames(std::uint8_t* buffer, std::size_t bytes);
    void KeepSceneUntilBusy();  // requires _mutex
    void KeepScenesOfThePacket();  // requires _mutex
    void PushSceneWithPopOnFull(std::uint64_t until, Scene scene);  // requires _mutex
    const Scene* EarlierSceneFor(std::uint64_t timestamp);          // requires _mutex

    const InstrumentDescription _description;
    FaultPlan _faults;

    mutable std::mutex _mutex;
    DeviceModel _model;
    struct PendingReply {
        std::vector<std::uint8_t> bytes;
        Clock::time_point due;  // readable from then on
        bool late = false;      // delayed, or queued behind a delayed reply: a new request keeps it
    };
    std::deque<PendingReply> _replies;
    bool _attached = false;
    bool _gone = false;
    std::uint64_t _incarnation = 0;
    std::uint8_t _address = 0;
    const void* _claimOwner = nullptr;
    int _usbResets = 0;
    int _reboots = 0;
    Pacing _pacing;
    std::uint64_t _fifoFrames = 64;
    std::uint64_t _seenRunEpoch = 0;
    bool _wasRunning = false;
    Clock::time_point _runStart{};
    std::uint64_t _runStartFrame = 0;
    std::uint64_t _framesMade = 0;  // including frames lost inside the device
    std::uint64_t _framesSent = 0;
    bool _discontinuity = false;
    static constexpr std::uint16_t kInvalidDescriptor = 0xFFFF;
    // The instrument works through its write stream in device time: a packet runs once the
    // pauses and frame waits before it are over, while frames keep flowing. The emulated
    // packet is applied when it arrives, so the scene it replaces is kept here with the device
    // time until which it stays in force, and frames are made from it as the host reads them
    // (paced by the host's reads, as a real unit streams while it waits). Only a host that
    // sends commands without ever reading frames can pile these up: past the bound the oldest
    // is dropped (its frames then take the next kept scene; no frame is lost).
    struct EarlierScene {
        std::uint64_t until = 0;  // device time at which the next scene takes over
        Scene scene;
    };
    static constexpr std::size_t kMaxEarlierScenes = 4096;
    std::deque<EarlierScene> _earlierScenes;
    std::uint16_t _acquisitionId = kInvalidDescriptor;  // descriptor id of the frames in hand
    std::uint64_t _acquisitionFrame = 0;                // frames of it made so far
    std::vector<std::uint8_t> _scratchFrame;
};

}  // namespace oxv_emu
