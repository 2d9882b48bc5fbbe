#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "emulator/Scene.h"

namespace oxv_emu {

class Instrument;

// What a larger-series instrument's self tests read, as the hardware would show it:
// - the two main-board monitor ADCs (ADT7411, register windows 0x2200 and 0x2100): the supply
//   on channel 9 of both, and on the second one channel 3 the reference oscillator's tuning
//   voltage, which follows the reference DAC (DAC121S101, device select bit 2) by a slope;
// - the main-board temperature sensor (LM95214, window 0x2300), channels 0 to 4;
// - the front-end monitor ADCs (windows 0x2A00, 0x2B00, 0x2D00) as raw counts;
// - the data ADC's serial port (LT2261, device select bit 11): registers 0-4 read back as
//   written; mode 5 in register 4 bits 3-5 turns the samples into the checkerboard
//   0xAAA8/0x5554;
// - the USB data-path test (register 112 bits 1-2 = 1): the FPGA sends an incrementing 16-bit
//   count instead of the ADC samples, with optional bad samples counted from the first frame
//   sent after the test was switched on;
// - the FPGA test register 0x12 with optional bits stuck at 0;
// - lock detect in the lock-status register 22 (the device model's live and sticky bits):
//   LO1 (bit 1) and LO2 (bit 2) show unlocked while their synthesizer is switched off
//   (register 50 bits 0 and 3), unless they falsely report lock; LO1 stays unlocked while it
//   is tuned within 1 MHz of a given frequency (the device model's lock wait then finds the
//   sticky loss).
//
// Written from the chips' register layouts (ADT7411: 10-bit results, low bits in registers 3-5,
// high bytes in 6-15; LM95214: 16-bit two's complement results in registers 0x10+s and 0x20+s
// at 1/256 degree), independently of the library.
struct LargerDiag {
    double supplyVolts = 3.30;
    double tuneVoltsAtZero = 0.5;  // tuning voltage at DAC code 0
    double tuneVoltsPerStep = 0.0007;
    double boardTemps[5] = {35.0, 36.0, 37.0, 38.0, 39.0};
    // raw 10-bit counts of the front-end ADCs (instance 2, 3, 4) by analog input 1-8
    std::uint16_t frontEndCounts[3][9] = {};
    std::uint16_t testRegisterStuckLow = 0;
    // (frame, sample) of samples of the data-path test count that arrive off by 0x100
    std::vector<std::pair<int, int>> badCountSamples;
    bool checkerboardBroken = false;
    bool lo1FalseLock = false;
    bool lo2FalseLock = false;
    double lo1UnlockedAtHz = 0.0;  // 0: none
};

// Installs the model on `instrument` (replacing its SPI and register observers and its timing
// scene: `timing` is what the frames carry outside the test modes). The returned record stays
// live; change it only while the library is not using the instrument.
std::shared_ptr<LargerDiag> InstallLargerDiag(Instrument& instrument, LargerDiag diag = {}, Scene timing = {});

}  // namespace oxv_emu
