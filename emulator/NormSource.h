#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace oxv_emu::larger {

// The larger series' built-in normalization source, as its switches select it: a 10 MHz or
// 112 MHz tone, or a pseudo-random binary sequence (2047 chips at 112 MHz, or the
// high-resolution one of 16383 chips at 56 MHz), in place of the RF input.
//
// Switch fields (bits of registers 48, 54 and 55):
//   48 bit 1  the noise source's inverse enable (0: on)     48 bit 2  source select
//   54 bit 0  input switch: the RF input reaches the path   54 bit 1  bridge switch
//   55 bit 0  PRBS reset    55 bit 2  10 MHz tone enable    55 bit 3  112 MHz in place of 10 MHz
//   55 bit 6  PRBS enable   55 bit 7  high-resolution PRBS  55 bit 8  PRBS output disable
// With the input switch set the RF input is connected and the internal source is not. With it
// clear, the tone source feeds the path when powered and selected with its tone enabled; the
// PRBS feeds it when enabled and out of reset.
enum class Prbs { None, Standard, HighResolution };

struct NormSourceState {
    bool rfInput = true;
    std::optional<double> toneHz;  // the tone source's frequency when it feeds the path
    Prbs prbs = Prbs::None;
};

NormSourceState DecodeNormSource(std::uint16_t reg48, std::uint16_t reg54, std::uint16_t reg55);

// One line of a PRBS's spectrum at the RF input: its frequency, its level relative to the line
// at the centre of the source's table, and its phase.
struct PrbsLine {
    double frequencyHz;
    double relativeDb;
    double phaseRad;
};

// The lines that the source puts into the receiver's band, from the ideal spectra of the
// design: the standard PRBS around 43 MHz (915 lines spaced 112 MHz / 2047, the 458th the first
// at or above 43 MHz), the high-resolution one from 21.49 to 24.49 MHz (879 lines spaced
// 56 MHz / 16383, lines 6288 to 7166). Between the quoted rows of the design's tables the
// spectra follow a monotone cubic through them.
const std::vector<PrbsLine>& PrbsLines(Prbs kind);
// Samples per period of the sequence at the 112 MS/s ADC: 2047 or 32766.
std::size_t PrbsPeriodSamples(Prbs kind);
// Lines are whole multiples of this.
double PrbsLineSpacingHz(Prbs kind);

}  // namespace oxv_emu::larger
