#pragma once

#include <cstdint>
#include <memory>

namespace oxv_emu {

class Instrument;

// What a production station connects to an emulated compact instrument for the reference-
// oscillator calibration: the oscillator's tuning voltage, which the instrument's voltage
// monitor reads on channel 6, follows the oscillator DAC (LTC1661) by a fixed slope while the
// oscillator runs free; with the external reference selected (register 20 bit 0) the reference
// locks it, and channel 6 reads the locked voltage. Whether the reference locks at all is the
// lock-status register's business (DeviceModel::SetLockStatus).
//
// Written from the chips' words (DAC command 0xF with the code in bits 2-11; AD7888 control
// word with the channel in bits 11-13; 12-bit result over a 3 V reference), independently of
// the library.
struct RefOscStation {
    double voltsAtZero = 0.3;      // tuning voltage at DAC code 0
    double voltsPerStep = 0.0025;  // per DAC step
    double lockedVolts = 1.5;      // the voltage the external reference locks the oscillator to
};

// Installs the station's chip answers on `instrument` (replacing its SPI observer). The
// returned record stays live: a test may change it between calls (under no lock; set it
// before the library runs).
std::shared_ptr<RefOscStation> InstallRefOscStation(Instrument& instrument, RefOscStation station = {});

// The DAC code whose free-running voltage is nearest the locked voltage.
unsigned RefOscLockCode(const RefOscStation& station);

}  // namespace oxv_emu
