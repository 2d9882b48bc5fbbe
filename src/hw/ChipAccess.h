#pragma once

#include <cmath>
#include <cstdint>

#include "interfaces/ControlRegisters.h"
#include "interfaces/RFControlBase.h"

// What the chip drivers share: the chip-select masks and registers of the product register
// map, and the conversion of published values to scratch-pad words.

namespace chip_access {

using OXV_API::cControlRegisters;
using OXV_API::RFControlBase;
using OXV_API::tRegValue;

// The SPI select mask of a chip-select field of the product map (its ones shifted into place).
inline std::uint32_t Select(RFControlBase& rf, tRegValue cControlRegisters::*field) {
    return (rf.GetRegisters().*field).Mask();
}

// A register number of the product map as an address.
inline std::uint32_t Register(RFControlBase& rf, std::int32_t cControlRegisters::*reg) {
    return cControlRegisters::Address(rf.GetRegisters().*reg);
}

// A value rounded (or truncated) into a 16-bit scratch-pad word: NaN gives 0, values outside
// the word's range its nearest end (a double outside an integer's range is no valid cast).
inline std::uint16_t ToWord(double value, bool round = true) {
    if (std::isnan(value)) return 0;
    const double v = round ? std::round(value) : std::trunc(value);
    if (v <= 0.0) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(v);
}

}  // namespace chip_access
