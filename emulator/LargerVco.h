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

// What an ADF5355 does with the words the host writes to it:
// - register 11 (a word whose low 4 bits are 11) holds a VCO selection: the core one-hot in bits
//   16-19 (bit 16 core 1 ... bit 19 core 4), the bias in bits 12-15 and the band in bits 4-11; a
//   core field with no bit or several bits set selects no core ({0, band, bias});
// - register 0 with bit 21 set starts the chip's own VCO calibration.
VcoChoice Adf5355Register11Choice(std::uint32_t word);
bool Adf5355StartsVcoCalibration(std::uint32_t word);

}  // namespace larger

// The larger series' ADF5355 synthesizers as far as their VCO read-back goes: follows the words
// of the first LO and of the tracking generator's synthesizer and answers the FPGA's read-back
// starts with the word the chip's VCO-read field selects: LO1 on register 0x37 bit 4, latched
// into registers 0x38 (low) and 0x39 (high); the generator's synthesizer on bit 5, latched
// into 0x3A and 0x3B. Not thread-safe: the device model serialises access.
class LargerVco {
public:
    static constexpr std::uint16_t kControlReg = 0x37;
    static constexpr int kLo1ReadbackStartBit = 4;
    static constexpr std::uint16_t kLo1ReadbackLowReg = 0x38;
    static constexpr int kTgReadbackStartBit = 5;
    static constexpr std::uint16_t kTgReadbackLowReg = 0x3A;

    void Reset() {
        _lo1.fill(0);
        _tg.fill(0);
    }
    void OnSpi(std::uint32_t select, std::uint32_t word);
    // The LO1 output the words program (0 when unprogrammed or out of range).
    double Lo1Hz() const;
    // The word the next LO1 read-back latches.
    std::uint32_t Lo1Readback() const;
    // The word the next read-back of the generator's synthesizer latches; its output frequency
    // (`outputHz`, 0 when it has none) depends on the board's wiring of the chip's outputs,
    // which the tracking generator's model decodes.
    std::uint32_t TgReadback(double outputHz) const;

private:
    std::array<std::uint32_t, 13> _lo1{};
    std::array<std::uint32_t, 13> _tg{};
};

}  // namespace oxv_emu
