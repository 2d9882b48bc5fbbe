#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace oxv_emu {

// The FPGA's flat space of 16-bit registers (0x0000-0x3FFF). An address with 0x8000 set
// addresses the set alias of its register (1 bits of the value set bits), one with 0x4000
// set the clear alias (1 bits clear bits); both leave the other bits alone. Registers that
// the hardware drives (identity, status, latches, read-back) are read-only to the host.
// Not thread-safe: the owning device model serialises access.
class RegisterFile {
public:
    RegisterFile();

    struct WriteResult {
        std::uint16_t address = 0;  // the register behind the alias
        std::uint16_t value = 0;    // its value after the write
        bool applied = false;       // false for a read-only register
    };
    // A write as the host sends it (alias bits included).
    WriteResult Write(std::uint16_t wireAddress, std::uint16_t value);
    // A read as the host sends it; alias bits are ignored.
    std::uint16_t Read(std::uint16_t wireAddress) const;

    // Device-side access that bypasses aliases and the read-only protection.
    std::uint16_t Get(std::uint16_t address) const { return _values[address & kMask]; }
    void Set(std::uint16_t address, std::uint16_t value) { _values[address & kMask] = value; }
    void SetReadOnly(std::uint16_t address, bool readOnly = true) { _readOnly[address & kMask] = readOnly; }
    void Clear();

    static std::uint16_t BaseAddress(std::uint16_t wireAddress) { return wireAddress & kMask; }

private:
    static constexpr std::uint16_t kMask = 0x3FFF;
    std::array<std::uint16_t, kMask + 1> _values{};
    std::array<bool, kMask + 1> _readOnly{};
};

}  // namespace oxv_emu
