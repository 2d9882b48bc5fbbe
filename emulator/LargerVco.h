#pragma once

#include <array>
#include <cstdint>

namespace oxv_emu {

namespace larger {

// The VCO an ADF5355 settles on when it calibrates itself for an output frequency: which of
// its four cores (1 to 4), which of the core's 256 capacitor bands (high band codes at the low
// end of the core's range) and the bias (amplitude) code. The VCO runs from 3.4 to 6.8 GHz: a
// lower output is the VCO divided by a power of two, a higher one the VCO doubled. The model
// takes the output on a 1 kHz grid, so the choice is a plain function of the frequency the
// host tuned to. Frequencies no VCO reaches give {0, 0, 0}.
struct VcoChoice {
    std::uint8_t core = 0;
    std::uint8_t band = 0;
    std::uint8_t bias = 0;
    bool operator==(const VcoChoice&) const = default;
};
VcoChoice Adf5355VcoChoice(double outputHz);

// The chip's two read-back words as the FPGA latches them (register 10's VCO-read field 1:
// core in bits 28-30, band in bits 20-27; field 3: bias in bits 20-23; otherwise 0).
std::uint32_t Adf5355ReadbackWord(const VcoChoice& choice, std::uint32_t vcoReadField);

}  // namespace larger

// The larger series' first-LO synthesizer as far as its VCO read-back goes: follows the
// ADF5355's words and answers the FPGA's read-back start (register 0x37 bit 4) with the word
// the chip's VCO-read field selects, latched into registers 0x38 (low) and 0x39 (high).
// Not thread-safe: the device model serialises access.
class LargerVco {
public:
    static constexpr std::uint16_t kControlReg = 0x37;
    static constexpr int kLo1ReadbackStartBit = 4;
    static constexpr std::uint16_t kLo1ReadbackLowReg = 0x38;

    void Reset() { _lo1.fill(0); }
    void OnSpi(std::uint32_t select, std::uint32_t word);
    // The LO1 output the words program (0 when unprogrammed or out of range).
    double Lo1Hz() const;
    // The word the next LO1 read-back latches.
    std::uint32_t Lo1Readback() const;

private:
    std::array<std::uint32_t, 13> _lo1{};
};

}  // namespace oxv_emu
