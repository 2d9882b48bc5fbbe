#pragma once

// Chip drivers against an emulated instrument: RF control on the instrument's series (see
// tests/rf/RFControlBench.h), plus the chip words that reached one select.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rf/RFControlBench.h"

namespace hwtest {

using rfbench::Bench;
using Words = std::vector<std::uint32_t>;

// The words the chip behind `select` received since the logs were last cleared.
inline Words Spi(const Bench& b, std::uint32_t select) { return b.unit->SpiWords(select); }

// The values written to register `address` (alias bits included) since the last clear.
inline std::vector<std::uint32_t> WritesTo(const Bench& b, std::uint32_t address) {
    std::vector<std::uint32_t> values;
    for (const auto& a : b.Writes()) {
        if (a.address == address) values.push_back(a.value);
    }
    return values;
}

// Scratch-pad word `id` as a register address.
constexpr std::uint32_t ScratchPad(std::uint32_t id) { return 0x1000u | id; }

inline rfbench::Bench Compact() { return Bench(rfbench::CompactUnit()); }

}  // namespace hwtest
