/*
 * Keeps the faults planned for one emulated instrument and hands them out as the matching events
 * happen. The adding methods turn a relative skip into an absolute position by adding the running
 * count of bulk transfers, frames, control requests or acquisitions; the consulting methods
 * advance that count and look for entries due at it. Reply faults carry their own skip and count
 * instead, which OnCommand uses up. Everything shares one non-recursive mutex, so a method must
 * not call another one here while it holds the lock.
 */
#include "emulator/FaultPlan.h"

#include <algorithm>

namespace oxv_emu {

void FaultPlan::Add(ReplyFault fault) {
    std::lock_guard lock(_mutex);
    _replyFaults.push_back(fault);
}

void FaultPlan::ShortTransfer(std::size_t bytes, std::uint64_t skip) {
    std::lock_guard lock(_mutex);
    // The count is also the index of the next transfer, so skip 0 hits the very next one. After 5
    // transfers, skip 2 stores 7, which OnBulkTransfer reaches once two more have passed.
    _bulk.push_back({_bulkCount + skip, {BulkFault::Short, bytes}});
}

void FaultPlan::StallTransfer(std::uint64_t skip) {
    std::lock_guard lock(_mutex);
    _bulk.push_back({_bulkCount + skip, {BulkFault::Stall, 0}});
}

void FaultPlan::FrameCounterGap(std::uint32_t gap, std::uint64_t skip, bool flagDiscontinuity) {
    std::lock_guard lock(_mutex);
    _gaps.push_back({_frameCount + skip, gap, flagDiscontinuity});
}

void FaultPlan::FooterFlags(std::uint16_t flags, std::uint64_t frames, std::uint64_t skip) {
    std::lock_guard lock(_mutex);
    _flags.push_back({_frameCount + skip, _frameCount + skip + frames, flags});
}

void FaultPlan::DisappearAfter(std::uint64_t operations) {
    std::lock_guard lock(_mutex);
    // Zero is a valid budget that makes the next operation fail, whereas an empty optional means
    // no limit.
    _operationsLeft = operations;
}

void FaultPlan::FailOpens(int count) {
    std::lock_guard lock(_mutex);
    _failOpens = count;
}

void FaultPlan::SetRealTimeouts(bool on) {
    std::lock_guard lock(_mutex);
    _realTimeouts = on;
}

void FaultPlan::FailControl(std::uint64_t skip, int count, bool timeout) {
    std::lock_guard lock(_mutex);
    _control.push_back({_controlCount + skip, count, timeout});
}

FaultPlan::ControlFault FaultPlan::OnControl() {
    std::lock_guard lock(_mutex);
    const std::uint64_t n = _controlCount++;
    for (const ControlEntry& e : _control) {
        // A negative count needs its own test, because added as an unsigned -1 it would put the
        // end just before the start. Count 2 from position 4 hits requests 4 and 5.
        if (n >= e.from && (e.count < 0 || n < e.from + static_cast<std::uint64_t>(e.count))) {
            return e.timeout ? ControlFault::Timeout : ControlFault::Stall;
        }
    }
    return ControlFault::None;
}

void FaultPlan::GoneAfterReboot(bool on) {
    std::lock_guard lock(_mutex);
    _goneAfterReboot = on;
}

void FaultPlan::Clear() {
    // The running counts are kept, since faults added later are placed relative to them.
    std::lock_guard lock(_mutex);
    _replyFaults.clear();
    _bulk.clear();
    _control.clear();
    _gaps.clear();
    _flags.clear();
    _acquisitionDrops.clear();
    _operationsLeft.reset();
    _failOpens = 0;
    _realTimeouts = false;
    _goneAfterReboot = false;
}

std::size_t FaultPlan::ReplyFaultsPending() const {
    std::lock_guard lock(_mutex);
    return _replyFaults.size();
}

std::optional<ReplyFault> FaultPlan::OnCommand(std::uint16_t command) {
    std::lock_guard lock(_mutex);
    std::optional<ReplyFault> hit;
    for (auto it = _replyFaults.begin(); it != _replyFaults.end();) {
        if (it->command != 0 && it->command != command) {
            ++it;
            continue;
        }
        // Skips run down on each matching exchange, even one already claimed by an earlier fault,
        // but count is used up just by the fault returned. Two faults with skip 0 and count 1 for
        // one command therefore hit two successive exchanges.
        if (it->skip > 0) {
            --it->skip;
            ++it;
            continue;
        }
        if (!hit) {
            // Copied first, because the erase below destroys the entry. A count of -1 is never
            // lowered, so that fault stays.
            hit = *it;
            if (it->count > 0 && --it->count == 0) {
                it = _replyFaults.erase(it);
                continue;
            }
        }
        ++it;
    }
    return hit;
}

FaultPlan::BulkFault FaultPlan::OnBulkTransfer() {
    std::lock_guard lock(_mutex);
    const std::uint64_t index = _bulkCount++;
    const auto it = std::find_if(_bulk.begin(), _bulk.end(), [&](const BulkEntry& e) { return e.at == index; });
    if (it == _bulk.end()) {
        return {};
    }
    const BulkFault fault = it->fault;
    _bulk.erase(it);
    return fault;
}

void FaultPlan::DropInAcquisition(std::uint32_t frames, std::uint32_t after, int acquisitions,
                                  std::uint64_t skipAcquisitions) {
    std::lock_guard lock(_mutex);
    if (frames == 0 || acquisitions <= 0) return;
    const std::uint64_t from = _acquisitions + skipAcquisitions;
    _acquisitionDrops.push_back({from, from + static_cast<std::uint64_t>(acquisitions), after, frames});
}

std::uint32_t FaultPlan::OnAcquisitionFrame(bool starts, std::uint64_t index) {
    std::lock_guard lock(_mutex);
    if (starts) _acquisition = _acquisitions++;
    std::uint32_t lost = 0;
    for (const AcquisitionDrop& d : _acquisitionDrops) {
        if (_acquisition >= d.from && _acquisition < d.to && index == d.after) {
            lost += d.frames;
            ++_acquisitionDropsMade;
        }
    }
    // A drop expires once its last acquisition has reached the drop point or is over. With range
    // [3, 5) and after 1, frame 0 of acquisition 4 keeps it (5 <= 4 fails) and frame 1 removes it,
    // after the loop above has counted its frames.
    std::erase_if(_acquisitionDrops, [&](const AcquisitionDrop& d) { return d.to <= _acquisition + (index >= d.after ? 1 : 0); });
    return lost;
}

std::uint64_t FaultPlan::AcquisitionDropsMade() const {
    std::lock_guard lock(_mutex);
    return _acquisitionDropsMade;
}

FaultPlan::FrameFault FaultPlan::OnFrame() {
    std::lock_guard lock(_mutex);
    const std::uint64_t index = _frameCount++;
    FrameFault fault;
    for (auto it = _gaps.begin(); it != _gaps.end();) {
        if (it->at == index) {
            // Gaps due at the same frame add up.
            fault.gap += it->gap;
            fault.flagDiscontinuity = fault.flagDiscontinuity || it->flag;
            it = _gaps.erase(it);
        } else {
            ++it;
        }
    }
    for (const FlagEntry& f : _flags) {
        if (index >= f.from && index < f.to) fault.flags = static_cast<std::uint16_t>(fault.flags | f.flags);
    }
    // Removes a range with its last frame: [12, 15) goes when index 14 has been served.
    std::erase_if(_flags, [&](const FlagEntry& f) { return f.to <= index + 1; });
    return fault;
}

bool FaultPlan::OnOperation() {
    std::lock_guard lock(_mutex);
    if (!_operationsLeft) {
        return true;
    }
    if (*_operationsLeft == 0) {
        return false;
    }
    --*_operationsLeft;
    return true;
}

bool FaultPlan::OnOpen() {
    std::lock_guard lock(_mutex);
    if (_failOpens > 0) {
        --_failOpens;
        return false;
    }
    return true;
}

bool FaultPlan::StaysGoneAfterReboot() const {
    std::lock_guard lock(_mutex);
    return _goneAfterReboot;
}

bool FaultPlan::RealTimeouts() const {
    std::lock_guard lock(_mutex);
    return _realTimeouts;
}

}  // namespace oxv_emu
