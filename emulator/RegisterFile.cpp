/*
 * Applies host writes to a flat register array, resolving the set and clear aliases to one base
 * register and refusing registers marked read-only. The result tells the caller what the register
 * holds afterwards.
 */
#include "emulator/RegisterFile.h"

#include "emulator/Protocol.h"

namespace oxv_emu {

RegisterFile::RegisterFile() { Clear(); }

void RegisterFile::Clear() {
    _values.fill(0);
    _readOnly.fill(false);
}

RegisterFile::WriteResult RegisterFile::Write(std::uint16_t wireAddress, std::uint16_t value) {
    WriteResult result;
    result.address = BaseAddress(wireAddress);
    std::uint16_t& reg = _values[result.address];
    if (_readOnly[result.address]) {
        result.value = reg;
        return result;
    }
    // The set alias is tested first, so an address with both alias bits sets bits. With 0x00F0
    // stored, writing 0x0030 through the clear alias leaves 0x00C0.
    if (wireAddress & kSetAlias) {
        reg = static_cast<std::uint16_t>(reg | value);
    } else if (wireAddress & kClearAlias) {
        reg = static_cast<std::uint16_t>(reg & ~value);
    } else {
        reg = value;
    }
    result.value = reg;
    result.applied = true;
    return result;
}

std::uint16_t RegisterFile::Read(std::uint16_t wireAddress) const { return _values[BaseAddress(wireAddress)]; }

}  // namespace oxv_emu
