/*
 * Keeps the register words a driver is preparing apart from those already sent. WriteField merges
 * bits into the pending word, then WritePending sends it at once or BulkWritePending queues it for
 * CommitBulk, and both record it as written. Unchanged compares the two copies, after asking the
 * watch about lost packets.
 */
#include "hw/ShadowRegisters.h"

#include "interfaces/RFControlBase.h"

std::uint32_t ShadowRegisters::Pending(std::uint8_t reg) const {
    const auto it = _pending.find(reg);
    return it == _pending.end() ? 0u : it->second;
}

std::uint32_t ShadowRegisters::Written(std::uint8_t reg) const {
    const auto it = _written.find(reg);
    return it == _written.end() ? 0u : it->second;
}

void ShadowRegisters::SetWritten(std::uint8_t reg, std::uint32_t word, bool known) {
    _written[reg] = word;
    if (known) {
        _unsure.erase(reg);
    } else {
        _unsure.insert(reg);
    }
}

bool ShadowRegisters::Unchanged(std::uint8_t reg) {
    // Asked before the comparison, or a register whose packet was lost could still count as
    // unchanged and never be resent.
    if (_watch.Moved()) Forget();
    return _unsure.count(reg) == 0 && Pending(reg) == Written(reg);
}

void ShadowRegisters::Forget() {
    for (const auto& [reg, word] : _written) _unsure.insert(reg);
}

std::uint32_t ShadowRegisters::ShiftAndMask(unsigned index, std::uint32_t value) const {
    if (index >= static_cast<unsigned>(_rows)) return 0;
    const OXV_API::RegisterFieldMapEntry& row = _map[index];
    // Shifting a 32-bit word by 32 or more is undefined, so such a row yields no bits.
    if (row.shift >= 32) return 0;
    return (value & shadow::Ones(row.width)) << row.shift;
}

void ShadowRegisters::WriteField(unsigned index, std::uint32_t value) {
    if (index >= static_cast<unsigned>(_rows)) return;
    const OXV_API::RegisterFieldMapEntry& row = _map[index];
    if (row.shift >= 32) return;
    const std::uint32_t mask = shadow::Ones(row.width) << row.shift;
    // Clears the field before merging, and excess value bits are cut off: 0x1F in a field of width
    // 4 at shift 8 sets 0xF00 and leaves the neighbours alone.
    _pending[row.reg] = (Pending(row.reg) & ~mask) | ShiftAndMask(index, value);
}

std::uint32_t ShadowRegisters::WrittenField(unsigned index) const {
    if (index >= static_cast<unsigned>(_rows)) return 0;
    const OXV_API::RegisterFieldMapEntry& row = _map[index];
    if (row.shift >= 32) return 0;
    return (Written(row.reg) >> row.shift) & shadow::Ones(row.width);
}

void ShadowRegisters::WritePending(std::uint8_t reg) {
    const auto it = _pending.find(reg);
    if (it == _pending.end()) return;
    // Recorded before the write: a failure of its packet moves the generation after it.
    SetWritten(reg, it->second);
    _rf->spiWriteRegister(_select, it->second);
}

void ShadowRegisters::BulkWritePending(std::uint8_t reg) {
    const auto it = _pending.find(reg);
    if (it == _pending.end()) return;
    _bulk.push_back(it->second);
    // Recorded when queued, so the register already counts as written before CommitBulk hands the
    // list over.
    SetWritten(reg, it->second);
}

void ShadowRegisters::CommitBulk() {
    _rf->commitBulkWritePendingRegisters(_channel, static_cast<std::uint16_t>(_select), _bulk);
    _bulk.clear();
}
