#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "interfaces/ChipInterfaces.h"
#include "interfaces/RFControlBase.h"

// The pending and written copies of a synthesizer's registers, its register-field map and its
// bulk-write list. Writes change the pending copy; sending a register (alone or in the bulk
// list) makes it the written copy. A register never written reads as 0.
// A written copy is what was sent, not what arrived: once RF control's shadow generation moves
// (a packet lost, whenever it went out), every register written so far is unsure, and
// Unchanged answers false for it until it is sent again. Its written copy keeps the value
// sent, the best knowledge of the chip for the drivers' computations.
class ShadowRegisters {
public:
    ShadowRegisters(OXV_API::RFControlBase* rf, std::uint32_t select, std::uint8_t bulkChannel,
                    const OXV_API::RegisterFieldMapEntry* map, int mapRows)
        : _rf(rf), _select(select), _channel(bulkChannel), _map(map), _rows(mapRows), _watch(rf) {}

    void ClearPending() { _pending.clear(); }
    void SetPending(std::uint8_t reg, std::uint32_t word) { _pending[reg] = word; }
    bool HasPending(std::uint8_t reg) const { return _pending.count(reg) != 0; }
    std::uint32_t Pending(std::uint8_t reg) const;
    std::uint32_t Written(std::uint8_t reg) const;
    // A word the chip holds (sent outside the shadow, or read back): `known` false for a
    // read-back that failed, which leaves the register unsure.
    void SetWritten(std::uint8_t reg, std::uint32_t word, bool known = true);
    // Whether a change-only write of `reg` may be skipped: its pending word equals the written
    // one and no lost packet has made the written one unsure.
    bool Unchanged(std::uint8_t reg);
    // Makes every written register unsure (the next change-only write sends each).
    void Forget();
    // Replaces map row `index`'s bits of its pending register (an index outside the map is
    // ignored).
    void WriteField(unsigned index, std::uint32_t value);
    // Row `index`'s bits as they would be written: value masked to the width, shifted.
    std::uint32_t ShiftAndMask(unsigned index, std::uint32_t value) const;
    // Row `index`'s value in the written copy of its register.
    std::uint32_t WrittenField(unsigned index) const;

    // Sends a pending register by SPI (nothing when it has none).
    void WritePending(std::uint8_t reg);
    // Appends a pending register to the bulk list (nothing when it has none).
    void BulkWritePending(std::uint8_t reg);
    void ClearBulk() { _bulk.clear(); }
    // Hands the bulk list to RF control on the driver's channel and empties it.
    void CommitBulk();

    std::uint32_t Select() const { return _select; }
    const std::map<std::uint8_t, std::uint32_t>& PendingMap() const { return _pending; }

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint32_t _select;
    std::uint8_t _channel;
    const OXV_API::RegisterFieldMapEntry* _map;
    int _rows;
    std::map<std::uint8_t, std::uint32_t> _pending;
    std::map<std::uint8_t, std::uint32_t> _written;
    std::set<std::uint8_t> _unsure;  // written registers a lost packet may have carried
    OXV_API::ShadowWatch _watch;
    std::vector<std::uint32_t> _bulk;
};

namespace shadow {
// The ones of a field `width` bits wide (all 32 bits from 32 on).
constexpr std::uint32_t Ones(unsigned width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }
}  // namespace shadow
