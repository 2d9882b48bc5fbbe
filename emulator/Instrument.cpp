/*
 * Plays the USB side of a device model behind one lock. A command is run by the model as it
 * arrives, and its answer waits in a queue with the time from which it can be read. Bulk reads are
 * filled with frames, paced against the start of the run, and scenes a command replaced are kept
 * until the frames they still apply to have been made. Calls that name an incarnation are refused
 * once it is stale, before the model or the fault plan is touched. Faults are put in at fixed
 * points along these paths, so the order of the checks decides what the device has already done
 * when a call fails.
 */
#include "emulator/Instrument.h"

#include <algorithm>
#include <cstring>

#include "emulator/Protocol.h"
#include "emulator/UsbBus.h"

namespace oxv_emu {
namespace {

constexpr auto kFramePeriod = std::chrono::duration<double>(kSamplesPerFrame / kSampleRate);

}  // namespace

// Members are initialised in declaration order, so _description is resolved before _model and
// _pacing read it. The argument has been moved from by then.
Instrument::Instrument(InstrumentDescription description)
    : _description(Resolve(std::move(description))), _model(_description), _pacing(_description.pacing) {}

// ---- test side ----

std::vector<CommandRecord> Instrument::Commands() const {
    std::lock_guard lock(_mutex);
    return _model.Commands();
}

std::vector<RegisterAccess> Instrument::RegisterLog() const {
    std::lock_guard lock(_mutex);
    return _model.RegisterLog();
}

std::vector<std::string> Instrument::ProtocolErrors() const {
    std::lock_guard lock(_mutex);
    return _model.ProtocolErrors();
}

std::vector<std::uint32_t> Instrument::SpiWords(std::uint32_t select) const {
    std::lock_guard lock(_mutex);
    return _model.SpiWords(select);
}

std::vector<ControlRecord> Instrument::ControlLog() const {
    std::lock_guard lock(_mutex);
    return _model.ControlLog();
}

std::uint16_t Instrument::Register(std::uint16_t address) const {
    std::lock_guard lock(_mutex);
    return _model.Registers().Get(address);
}

void Instrument::SetRegister(std::uint16_t address, std::uint16_t value) {
    std::lock_guard lock(_mutex);
    _model.Registers().Set(address, value);
}

void Instrument::SetScene(Scene scene) {
    std::lock_guard lock(_mutex);
    _model.SetScene(std::move(scene));
}

void Instrument::SetRfScene(std::optional<RfScene> scene) {
    std::lock_guard lock(_mutex);
    _model.SetRfScene(std::move(scene));
}

void Instrument::SetTemperature(double celsius) {
    std::lock_guard lock(_mutex);
    _model.SetTemperature(celsius);
}

CompactRfState Instrument::RfState() const {
    std::lock_guard lock(_mutex);
    // A model without an RF part gives a default state instead of an error.
    return _model.Rf() ? _model.Rf()->State() : CompactRfState{};
}

void Instrument::SetPacing(Pacing pacing) {
    std::lock_guard lock(_mutex);
    _pacing = pacing;
    // The pacing origin moves to now. Otherwise 1000 frames made at once without pacing would
    // count as taken, and real-time pacing would wait 1000 periods before the next one.
    _runStart = Clock::now();
    _runStartFrame = _framesMade;
}

void Instrument::SetFifoFrames(std::uint64_t frames) {
    std::lock_guard lock(_mutex);
    _fifoFrames = frames;
}

void Instrument::QueueAux(std::uint16_t kind, std::vector<std::uint16_t> payload, bool sticky) {
    std::lock_guard lock(_mutex);
    _model.QueueAux(kind, std::move(payload), sticky);
}

void Instrument::ClearLogs() {
    std::lock_guard lock(_mutex);
    _model.ClearLogs();
}

bool Instrument::Running() const {
    std::lock_guard lock(_mutex);
    return _model.Running();
}

std::uint64_t Instrument::FramesSent() const {
    std::lock_guard lock(_mutex);
    return _framesSent;
}

int Instrument::UsbResets() const {
    std::lock_guard lock(_mutex);
    return _usbResets;
}

int Instrument::Reboots() const {
    std::lock_guard lock(_mutex);
    return _reboots;
}

bool Instrument::Present() const {
    std::lock_guard lock(_mutex);
    return _attached && !_gone;
}

// ---- bus side ----

void Instrument::Attach(std::uint8_t address) {
    {
        std::lock_guard lock(_mutex);
        _model.PowerOn();
        _replies.clear();
        _attached = true;
        _gone = false;
        ++_incarnation;
        _address = address;
        _claimOwner = nullptr;
        // Cleared so that the first run after power-on counts as a change in NoteRunState and
        // wakes the bus.
        _wasRunning = false;
    }
    // Called after the lock is released, so a thread it wakes can take _mutex straight away.
    UsbBus::Instance().Notify();
}

void Instrument::Detach() {
    {
        std::lock_guard lock(_mutex);
        // Replies may stay in the queue: ReplyIn refuses the old handles from now on, and Attach
        // empties it.
        _attached = false;
        ++_incarnation;
        _claimOwner = nullptr;
    }
    UsbBus::Instance().Notify();
}

std::uint64_t Instrument::Incarnation() const {
    std::lock_guard lock(_mutex);
    return _incarnation;
}

std::uint8_t Instrument::Address() const {
    std::lock_guard lock(_mutex);
    return _address;
}

// ---- transport side ----

bool Instrument::Alive(std::uint64_t incarnation) const { return _attached && !_gone && incarnation == _incarnation; }

// Unlike Detach, this keeps the incarnation and the attached flag. _gone alone makes Alive fail,
// and Attach is what clears it.
void Instrument::Vanish() {
    _gone = true;
    _claimOwner = nullptr;
    _replies.clear();
    UsbBus::Instance().Notify();
}

// Reports one operation to the fault plan, which may make the device vanish here. Callers test
// Alive first, so a stale handle does not use up an operation.
bool Instrument::Operation() {
    if (_faults.OnOperation()) {
        return true;
    }
    Vanish();
    return false;
}

void Instrument::NoteRunState(Clock::time_point now) {
    const bool running = _model.Running();
    // The epoch is compared apart from the flag, because a flag that reads running before and
    // after a packet cannot show a restart in between. A new epoch restarts the pacing count from
    // this moment.
    if (_model.RunEpoch() != _seenRunEpoch) {
        _seenRunEpoch = _model.RunEpoch();
        _runStart = now;
        _runStartFrame = _framesMade;
    }
    // ServiceBulk gives no retry time while nothing runs, so this wake-up on a change is what
    // tells a waiting reader to try again.
    if (running != _wasRunning) {
        _wasRunning = running;
        UsbBus::Instance().Notify();
    }
}

Instrument::Io Instrument::CommandOut(std::uint64_t incarnation, const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(_mutex);
    if (!Alive(incarnation) || !Operation()) {
        return Io::NoDevice;
    }
    if (_description.bootDevice || _description.foreign) {
        return Io::Error;
    }
    // The command id is the third little-endian word: bytes 0x0A, 0x01 give 0x010A. A transfer too
    // short to hold it is looked up as command 0.
    const std::uint16_t command = length >= 6 ? static_cast<std::uint16_t>(data[4] | data[5] << 8) : 0;
    const std::optional<ReplyFault> fault = _faults.OnCommand(command);
    // a new request discards a reply the host never read, but not one still on its way
    std::erase_if(_replies, [](const PendingReply& r) { return !r.late; });
    // A lost command never reaches the model, so its settings do not take effect. The send still
    // succeeds, and the host notices only when no reply comes.
    if (fault && fault->kind == ReplyFault::Lost) {
        return Io::Ok;
    }
    // Has to run before Process, which may replace the scene that is copied here.
    KeepSceneUntilBusy();
    DeviceModel::Reply reply = _model.Process(data, length);
    KeepScenesOfThePacket();
    NoteRunState(Clock::now());
    if (!_model.Running()) _earlierScenes.clear();  // stopped: everything sent has been applied
    // A packet the model refuses fails the send itself; no reply is queued and no reply fault is
    // applied.
    if (!reply.accepted) {
        return Io::Error;
    }
    if (fault) {
        switch (fault->kind) {
            // Unlike Lost, the model has already carried out the command; only the answer is
            // missing.
            case ReplyFault::Timeout: return Io::Ok;
            case ReplyFault::ErrorStatus: reply.words[3] = fault->status; break;
            case ReplyFault::WrongSequence: reply.words[0] = static_cast<std::uint16_t>(reply.words[0] + 1); break;
            // Flipping one bit gives an id that is sure to differ: 0x0010 becomes 0x0050.
            case ReplyFault::WrongCommand: reply.words[2] = static_cast<std::uint16_t>(reply.words[2] ^ 0x0040); break;
            case ReplyFault::PatchWord:
                // A position past the end lengthens the reply with zeros: patching word 6 of a
                // 4-word reply makes it 7 words, with words 4 and 5 zero.
                if (fault->word >= reply.words.size()) reply.words.resize(fault->word + 1, 0);
                reply.words[fault->word] = fault->value;
                break;
            case ReplyFault::Truncate:
                // Truncate gives the length to keep and TruncateTail the number of words to cut:
                // with 3 and a 10-word reply, 3 or 7 words remain. Neither lengthens a reply, and
                // the minimum below keeps the subtraction from wrapping.
                if (fault->word < reply.words.size()) reply.words.resize(fault->word);
                break;
            case ReplyFault::TruncateTail:
                reply.words.resize(reply.words.size() - std::min(fault->word, reply.words.size()));
                break;
            case ReplyFault::Delayed:
            case ReplyFault::Lost: break;
        }
    }
    std::vector<std::uint8_t> bytes(reply.words.size() * 2);
    for (std::size_t i = 0; i < reply.words.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(reply.words[i]);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(reply.words[i] >> 8);
    }
    const Clock::time_point now = Clock::now();
    PendingReply pending{std::move(bytes), now, false};
    if (fault && fault->kind == ReplyFault::Delayed) {
        pending.due = now + fault->delay;
        pending.late = true;
    }
    // If one reply is held back until 50 ms and the next would be ready at 10 ms, the second also
    // moves to 50 ms. Marking it late keeps a further command from discarding it. Due times in the
    // queue therefore never decrease, which lets ReplyIn look at the front alone.
    if (!_replies.empty() && _replies.back().due > pending.due) {
        pending.due = _replies.back().due;  // the firmware answers in order
        pending.late = true;
    }
    _replies.push_back(std::move(pending));
    return Io::Ok;
}

Instrument::Io Instrument::ReplyIn(std::uint64_t incarnation, std::uint8_t* data, std::size_t capacity,
                                   std::size_t* received, Clock::time_point* pendingDue) {
    std::lock_guard lock(_mutex);
    *received = 0;
    if (!Alive(incarnation) || !Operation()) {
        return Io::NoDevice;
    }
    if (_replies.empty()) {
        return Io::Timeout;
    }
    if (_replies.front().due > Clock::now()) {
        // Set only in this case, so a caller can tell a reply on its way from an empty queue.
        if (pendingDue != nullptr) *pendingDue = _replies.front().due;
        return Io::Timeout;
    }
    std::vector<std::uint8_t> reply = std::move(_replies.front().bytes);
    _replies.pop_front();
    // The reply has left the queue whole, so what does not fit is lost: with room for 64 bytes, a
    // 100-byte reply copies 64 and returns Overflow.
    const std::size_t n = std::min(capacity, reply.size());
    if (n > 0) std::memcpy(data, reply.data(), n);
    *received = n;
    return reply.size() > capacity ? Io::Overflow : Io::Ok;
}

int Instrument::Control(std::uint64_t incarnation, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::uint8_t* data, std::uint16_t length) {
    std::lock_guard lock(_mutex);
    if (!Alive(incarnation) || !Operation()) {
        return -2;
    }
    // An injected stall or time-out returns before the model sees the request, so the request has
    // no effect.
    switch (_faults.OnControl()) {
        case FaultPlan::ControlFault::Stall: return -1;
        case FaultPlan::ControlFault::Timeout: return -3;
        case FaultPlan::ControlFault::None: break;
    }
    // The result is taken before a reboot is handled, so the request that causes the reboot still
    // gets its answer although its handle is stale afterwards.
    const int result = _model.Control(requestType, request, value, index, data, length);
    if (_model.RebootRequested() && _faults.StaysGoneAfterReboot()) {
        _model.ClearRebootRequest();
        _replies.clear();
        _claimOwner = nullptr;
        _attached = false;  // it never comes back
        ++_incarnation;
        ++_reboots;
        UsbBus::Instance().Notify();
    } else if (_model.RebootRequested()) {
        // the controller restarts and enumerates again at once
        _model.ClearRebootRequest();
        _model.PowerOn();
        _replies.clear();
        _claimOwner = nullptr;
        ++_incarnation;
        ++_reboots;
        // Enumerating again gives a new address as well as a new incarnation, so the host has to
        // find and open the device afresh.
        _address = UsbBus::Instance().NextAddress();
        _wasRunning = false;
        UsbBus::Instance().Notify();
    }
    return result;
}

bool Instrument::IsCurrent(std::uint64_t incarnation) const {
    std::lock_guard lock(_mutex);
    return Alive(incarnation);
}

bool Instrument::Open(std::uint64_t incarnation) {
    std::lock_guard lock(_mutex);
    // The fault plan is asked only about opens on a live incarnation, so stale attempts do not
    // count as opens there.
    return Alive(incarnation) && _faults.OnOpen();
}

bool Instrument::Claim(std::uint64_t incarnation, const void* owner) {
    std::lock_guard lock(_mutex);
    if (!Alive(incarnation) || _description.claimedElsewhere) {
        return false;
    }
    // Claiming again with the same owner succeeds; a second owner has to wait for Release or for
    // the device to go away or restart.
    if (_claimOwner != nullptr && _claimOwner != owner) {
        return false;
    }
    _claimOwner = owner;
    return true;
}

void Instrument::Release(const void* owner) {
    std::lock_guard lock(_mutex);
    if (_claimOwner == owner) {
        _claimOwner = nullptr;
    }
}

// Drops every queued reply, late ones included, but leaves the incarnation, the claim and a run in
// progress as they are.
bool Instrument::UsbReset(std::uint64_t incarnation) {
    std::lock_guard lock(_mutex);
    if (!Alive(incarnation)) {
        return false;
    }
    ++_usbResets;
    _replies.clear();
    return true;
}

Instrument::BulkOutcome Instrument::ServiceBulk(std::uint64_t incarnation, std::uint8_t* buffer, std::size_t length,
                                                Clock::time_point now) {
    std::lock_guard lock(_mutex);
    BulkOutcome out;
    if (!Alive(incarnation)) {
        out.kind = BulkOutcome::NoDevice;
        return out;
    }
    if (!_model.Running() || length == 0) {
        return out;  // not ready until a run starts
    }
    // Rounded up, because a partial frame uses up a whole one: 20000 bytes need 2 frames of 16384.
    std::size_t frames = (length + kFrameBytes - 1) / kFrameBytes;
    if (_pacing == Pacing::RealTime) {
        // a speed above 1 runs the instrument's clock faster (benchmarks of headroom)
        const double speed = _description.pacingSpeed > 0 ? _description.pacingSpeed : 1.0;
        const auto period = kFramePeriod / speed;
        // The event loop reads the clock once per pass, so a pass that began before the Run
        // command serves with a time before the run's start: nothing has been made by then. (A
        // negative count would wrap, and the overflow below would send old frames again.)
        const auto elapsed = std::chrono::duration<double>(std::max(now, _runStart) - _runStart);
        const auto produced = static_cast<std::uint64_t>(elapsed / period);
        const std::uint64_t taken = _framesMade - _runStartFrame;
        // With 100 frames produced, 10 taken, a FIFO of 64 and 1 frame wanted, 100 exceeds 75 and
        // 25 are lost. Taken becomes 35, leaving exactly the full FIFO and the wanted frame. The
        // test also guarantees that the unsigned subtraction cannot wrap.
        if (produced > taken + _fifoFrames + frames) {
            // the host fell behind: the device's buffer overflowed and these frames are lost
            const std::uint64_t lost = produced - taken - _fifoFrames - frames;
            _model.Frames().Skip(lost);
            _framesMade += lost;
            // Remembered until MakeFrames can mark the next frame delivered.
            _discontinuity = true;
        } else if (produced < taken + frames) {
            // A transfer waits until all its frames exist: with 10 taken and 4 wanted, the retry
            // falls 14 periods after the start. Counting from the run's start keeps errors from
            // adding up.
            out.retryAt = _runStart + std::chrono::duration_cast<Clock::duration>(
                                          period * static_cast<double>(taken + frames));
            return out;
        }
    }
    // Asked only once data are due, so polls that come too early are not counted as operations.
    if (!Operation()) {
        out.kind = BulkOutcome::NoDevice;
        return out;
    }
    const FaultPlan::BulkFault fault = _faults.OnBulkTransfer();
    // Returns before any frame is made, so the frames stay available for the next transfer.
    if (fault.kind == FaultPlan::BulkFault::Stall) {
        out.kind = BulkOutcome::Stalled;
        return out;
    }
    std::size_t bytes = length;
    if (fault.kind == FaultPlan::BulkFault::Short) {
        bytes = std::min(length, fault.bytes);
    }
    MakeFrames(buffer, bytes);
    out.kind = BulkOutcome::Completed;
    out.length = bytes;
    return out;
}

void Instrument::KeepSceneUntilBusy() {
    // The packet in hand runs once the pauses and frame waits sent before it are over; until
    // then frames keep the scene in force now.
    if (!_model.Running()) return;
    const std::uint64_t busy = _model.BusyUntil();
    std::uint64_t from = _model.Frames().NextTimestamp();
    // Kept scenes follow one another, so this one would begin where the last ends. With the last
    // kept until 5000, a busy time of 5000 adds nothing, while 9000 keeps the present scene for
    // 5000 to 9000.
    if (!_earlierScenes.empty()) from = std::max(from, _earlierScenes.back().until);
    if (busy <= from) return;
    PushSceneWithPopOnFull(busy, _model.Frames().GetScene());
}

void Instrument::KeepScenesOfThePacket() {
    // each step of a batch keeps its own settings until its pause or frame wait is over
    for (auto& [until, scene] : _model.TakeScenesInPacket()) {
        // Worked out anew for each step, since the step before may have added an entry that ends
        // later.
        std::uint64_t from = _model.Frames().NextTimestamp();
        if (!_earlierScenes.empty()) from = std::max(from, _earlierScenes.back().until);
        if (until > from) PushSceneWithPopOnFull(until, std::move(scene));
    }
}

// Callers pass an end later than the last entry's. EarlierSceneFor checks only the front and
// relies on that order.
void Instrument::PushSceneWithPopOnFull(std::uint64_t until, Scene scene) {
    if (_earlierScenes.size() >= kMaxEarlierScenes) _earlierScenes.pop_front();
    _earlierScenes.push_back({until, std::move(scene)});
}

// The end is exclusive: a frame stamped exactly `until` takes the next scene. Expired entries are
// dropped for good, so time stamps must not go backwards between calls. The pointer is valid until
// its entry is removed; null means the current scene applies.
const Scene* Instrument::EarlierSceneFor(std::uint64_t timestamp) {
    while (!_earlierScenes.empty() && _earlierScenes.front().until <= timestamp) _earlierScenes.pop_front();
    return _earlierScenes.empty() ? nullptr : &_earlierScenes.front().scene;
}

void Instrument::MakeFrames(std::uint8_t* buffer, std::size_t bytes) {
    // Whole frames go straight into the buffer; a final partial frame is made in full and cut
    // (its rest is lost), so the stream stays aligned to frames for the next transfer.
    for (std::size_t offset = 0; offset < bytes; offset += kFrameBytes) {
        const FaultPlan::FrameFault ff = _faults.OnFrame();
        // A gap moves the counter and time on without setting the discontinuity flag; the fault
        // has to ask for that separately.
        if (ff.gap > 0) {
            _model.Frames().Skip(ff.gap);
            _framesMade += ff.gap;
        }
        // an acquisition is the run of frames stamped with one new valid descriptor id
        std::uint16_t id = _model.DescriptorForFrame(_model.Frames().NextTimestamp());
        // If id 7 is new and the plan drops 3 frames, the count goes to 3 and the id is looked up
        // again at the later time. If it is still 7, the plan is asked about frame 3, and an
        // answer of 0 ends the loop. Frames with the invalid id bypass this and leave
        // _acquisitionId alone, so the same id after them continues its count.
        while (id != kInvalidDescriptor) {
            // a drop can run into the next acquisition's frames: that one starts here
            const bool starts = id != _acquisitionId;
            if (starts) {
                _acquisitionId = id;
                _acquisitionFrame = 0;
            }
            const std::uint32_t lost = _faults.OnAcquisitionFrame(starts, _acquisitionFrame);
            if (lost == 0) {
                ++_acquisitionFrame;
                break;
            }
            _model.Frames().Skip(lost);
            _framesMade += lost;
            _acquisitionFrame += lost;
            id = _model.DescriptorForFrame(_model.Frames().NextTimestamp());
        }
        std::uint16_t flags = ff.flags;
        // One frame carries the mark for a loss, however many frames were lost before it.
        if (_discontinuity || ff.flagDiscontinuity) {
            flags |= kFlagDiscontinuity;
            _discontinuity = false;
        }
        const std::size_t n = std::min(kFrameBytes, bytes - offset);
        // Looked up after all skips, so the scene matches the time of the frame that is really
        // made.
        const Scene* earlier = EarlierSceneFor(_model.Frames().NextTimestamp());
        if (n == kFrameBytes) {
            _model.Frames().NextFrame(buffer + offset, id, flags, earlier);
        } else {
            _scratchFrame.resize(kFrameBytes);
            _model.Frames().NextFrame(_scratchFrame.data(), id, flags, earlier);
            // For a 20000-byte transfer the second frame supplies only its first 3616 bytes,
            // without the footer at its end.
            std::memcpy(buffer + offset, _scratchFrame.data(), n);
        }
        // Skipped frames were added to _framesMade alone, which pacing counts with; _framesSent
        // counts what was delivered, a cut frame included.
        ++_framesMade;
        ++_framesSent;
    }
}

}  // namespace oxv_emu
