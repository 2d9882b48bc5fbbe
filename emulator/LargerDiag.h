#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
// - the data ADC's checkerboard (LT2261, device select bit 11; its serial port and test
//   pattern are the device model's) can be broken: `checkerboardBroken` reaches the model with
//   the next word to that chip;
// - the USB data-path test (register 112 bits 1-2 = 1): the FPGA sends an incrementing 16-bit
//   count instead of the ADC samples, with optional bad samples counted from the first frame
//   sent after the test was switched on;
// - the FPGA test register 0x12 with optional bits stuck at 0;
// - the microwave front end's monitors (front-end ADCs 1-3, windows 0x2A00, 0x2B00, 0x2D00) in
//   physical units, turned into counts by each input's scale on the fitted module: the MFC
//   pre-amplifier's current (ADC 1 input 1) only while the pre-amplifier is switched on
//   (bit 3 of 0x280A on the 18 GHz module, of 0x2810 on the other), the mid-engine amplifier's
//   (input 3 on the 18 GHz module, else 2) and the IF amplifier's (input 4) currents, the LO
//   detector (ADC 2 input 2) which sees LO1 only while it is locked and reaches the front end,
//   and the +3.3 V and -3.3 V supply currents (ADC 3 inputs 1 and 3).
// The lock-detect bits (register 22), false locks and lock failures are the device model's
// (DeviceModel::SetLoFalseLock, SetLoUnlockedAt). With an RF scene in the description the
// normalization source and the gain words set the levels (LargerRf); the test modes above
// take the frames over while they are on.
//
// Written from the chips' register layouts (ADT7411: 10-bit results, low bits in registers 3-5,
// high bytes in 6-15; LM95214: 16-bit two's complement results in registers 0x10+s and 0x20+s
// at 1/256 degree), independently of the library.
struct LargerDiag {
    double supplyVolts = 3.30;
    double tuneVoltsAtZero = 0.5;  // tuning voltage at DAC code 0
    double tuneVoltsPerStep = 0.0007;
    double boardTemps[5] = {35.0, 36.0, 37.0, 38.0, 39.0};
    // What the front end's monitors measure; unset: a healthy module of the fitted kind.
    struct Mfc {
        double preampMilliamps = 0.0;
        double midEngineAmpMilliamps = 0.0;
        double ifAmpMilliamps = 0.0;
        double loDetectorVolts = 0.0;
        double plus3V3Milliamps = 0.0;
        double minus3V3Milliamps = 0.0;
    };
    std::optional<Mfc> mfc;
    std::uint16_t testRegisterStuckLow = 0;
    // (frame, sample) of samples of the data-path test count that arrive off by 0x100
    std::vector<std::pair<int, int>> badCountSamples;
    bool checkerboardBroken = false;
};

// Healthy front-end monitor readings of the 18 GHz module or the other one.
LargerDiag::Mfc HealthyMfc(bool module18GHz);

// Installs the model on `instrument` (replacing its SPI and register observers and its timing
// scene: `timing` is what the frames carry outside the test modes, the events beside an RF
// scene). An unset `mfc` becomes the healthy module of the description. The returned record stays
// live; change it only while the library is not using the instrument.
std::shared_ptr<LargerDiag> InstallLargerDiag(Instrument& instrument, LargerDiag diag = {}, Scene timing = {});

}  // namespace oxv_emu
