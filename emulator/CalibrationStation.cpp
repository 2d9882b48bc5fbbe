/*
 * Plays the calibration bench's side of the SPI traffic through an observer hung on the device
 * model. The observer keeps the last DAC code, and a monitor conversion on channel 6 turns it, or
 * the locked voltage, into a 12-bit count. RefOscLockCode solves the same straight line backwards.
 */
#include "emulator/CalibrationStation.h"

#include <algorithm>
#include <cmath>

#include "emulator/DeviceModel.h"
#include "emulator/Instrument.h"

namespace oxv_emu {

namespace {
constexpr std::uint32_t kSelectDac = 1u << 5;       // LTC1661 reference-oscillator DAC
constexpr std::uint32_t kSelectVoltMon = 1u << 7;   // AD7888 voltage monitor
constexpr std::uint16_t kExtRefSelectReg = 20;      // bit 0
constexpr unsigned kTuningVoltageChannel = 6;
constexpr double kMonitorFullScaleVolts = 3.0;
}  // namespace

unsigned RefOscLockCode(const RefOscStation& s) {
    // With the default station (1.5 - 0.3) / 0.0025 gives code 480.
    const double code = std::round((s.lockedVolts - s.voltsAtZero) / s.voltsPerStep);
    return static_cast<unsigned>(std::clamp(code, 0.0, 1023.0));
}

std::shared_ptr<RefOscStation> InstallRefOscStation(Instrument& instrument, RefOscStation station) {
    auto live = std::make_shared<RefOscStation>(station);
    // Starts at 0, so a free-running conversion before any DAC write reads voltsAtZero.
    auto dacCode = std::make_shared<unsigned>(0);
    instrument.With([&](DeviceModel& model) {
        model.SetSpiObserver([live, dacCode](DeviceModel& m, const SpiWord& w) {
            if (w.select == kSelectDac && (w.word >> 12) == 0xF) {
                *dacCode = (w.word >> 2) & 0x3FFu;
            } else if (w.select == kSelectVoltMon && ((w.word >> 11) & 7u) == kTuningVoltageChannel) {
                const bool locked = (m.Registers().Get(kExtRefSelectReg) & 1u) != 0;
                const double volts = locked ? live->lockedVolts : live->voltsAtZero + *dacCode * live->voltsPerStep;
                // 1.5 V gives 2048; 3.0 V would give 4096 and is held at 4095.
                const double counts = std::clamp(std::round(volts / kMonitorFullScaleVolts * 4096.0), 0.0, 4095.0);
                // The answer shifts out during this very transfer.
                m.SetSpiReadback(w.select, w.word, static_cast<std::uint32_t>(counts));
            }
        });
    });
    return live;
}

}  // namespace oxv_emu
