#pragma once

#include <cstdint>

namespace OXV_API {

// One entry of a VCO tuning table as the calibration steps hand it to the host: the VCO core,
// band (capacitor code) and bias code a synthesizer chose for one grid frequency. 3 bytes.
struct VcoBandTableEntry {
    std::uint8_t core = 0;
    std::uint8_t band = 0;
    std::uint8_t biasCode = 0;
};
static_assert(sizeof(VcoBandTableEntry) == 3);

}  // namespace OXV_API
