/*
 * Works out which VCO core, band and bias an ADF5355 would report for an output frequency, and
 * packs them into read-back words. Chip words are filed by chip select into two register images. A
 * read-back takes the VCO-read field from register 10 of its image and recomputes the choice from
 * the frequency, so no calibration result is stored. LO1's frequency is decoded from its own
 * image, while the generator's comes from the caller.
 */
#include "emulator/LargerVco.h"

#include <algorithm>
#include <cmath>

#include "emulator/LargerRf.h"
#include "emulator/Protocol.h"

namespace oxv_emu {

namespace larger {

namespace {
constexpr double kVcoLowHz = 3.4e9;
constexpr double kVcoHighHz = 6.8e9;
constexpr double kCoreSpanHz = (kVcoHighHz - kVcoLowHz) / 4.0;
}  // namespace

// 1 GHz doubles twice to 4 GHz, about 0.706 into the first core's 850 MHz span, giving core 1,
// band 255 - 180 = 75 and bias 4 + 2 = 6.
VcoChoice Adf5355VcoChoice(double outputHz) {
    if (!std::isfinite(outputHz) || outputHz < 53e6 || outputHz > 2.0 * kVcoHighHz) return {};
    const double out = std::round(outputHz / 1e3) * 1e3;
    double vco = out;
    if (vco > kVcoHighHz) {
        vco /= 2.0;
    } else {
        while (vco < kVcoLowHz) vco *= 2.0;
    }
    // At exactly 6.8 GHz the quotient is 4, so the clamp keeps the top core; the band then comes
    // to -1 and is clamped to 0.
    const int core = std::clamp(static_cast<int>((vco - kVcoLowHz) / kCoreSpanHz), 0, 3);
    const double within = (vco - kVcoLowHz - core * kCoreSpanHz) / kCoreSpanHz;  // 0 .. 1
    const int band = std::clamp(255 - static_cast<int>(within * 256.0), 0, 255);
    // Higher cores and the upper part of each core run at a higher bias.
    const int bias = std::clamp(4 + 2 * core + static_cast<int>(within * 4.0), 0, 15);
    return {static_cast<std::uint8_t>(core + 1), static_cast<std::uint8_t>(band), static_cast<std::uint8_t>(bias)};
}

std::uint32_t Adf5355ReadbackWord(const VcoChoice& choice, std::uint32_t vcoReadField) {
    if (vcoReadField == 1) return (std::uint32_t{choice.core} & 7u) << 28 | std::uint32_t{choice.band} << 20;
    if (vcoReadField == 3) return (std::uint32_t{choice.bias} & 0xFu) << 20;
    return 0;
}

VcoChoice Adf5355Register11Choice(std::uint32_t word) {
    VcoChoice c;
    c.band = static_cast<std::uint8_t>((word >> 4) & 0xFFu);
    c.bias = static_cast<std::uint8_t>((word >> 12) & 0xFu);
    const std::uint32_t cores = (word >> 16) & 0xFu;
    for (std::uint8_t core = 1; core <= 4; ++core) {
        if (cores == (1u << (core - 1))) c.core = core;
    }
    return c;
}

bool Adf5355StartsVcoCalibration(std::uint32_t word) { return (word & 0xFu) == 0 && ((word >> 21) & 1u) != 0; }

}  // namespace larger

// The low four bits can address 16 registers but the images hold 13, so words for 13 to 15 are
// dropped.
void LargerVco::OnSpi(std::uint32_t select, std::uint32_t word) {
    const std::uint32_t address = word & 0xFu;
    if (address >= _lo1.size()) return;
    if (select == larger::kSelectLo1) _lo1[address] = word;
    if (select == kSelectTgLo) _tg[address] = word;
}

double LargerVco::Lo1Hz() const { return larger::Adf5355FrequencyHz(_lo1, larger::kLo1ReferenceHz); }

std::uint32_t LargerVco::Lo1Readback() const {
    const std::uint32_t vcoRead = (_lo1[10] >> 26) & 7u;
    return larger::Adf5355ReadbackWord(larger::Adf5355VcoChoice(Lo1Hz()), vcoRead);
}

std::uint32_t LargerVco::TgReadback(double outputHz) const {
    const std::uint32_t vcoRead = (_tg[10] >> 26) & 7u;
    return larger::Adf5355ReadbackWord(larger::Adf5355VcoChoice(outputHz), vcoRead);
}

}  // namespace oxv_emu
