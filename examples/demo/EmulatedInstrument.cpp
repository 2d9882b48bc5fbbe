#include "EmulatedInstrument.h"

#include <memory>

#include "emulator/Fixture.h"
#include "support/CompactCalibration.h"

namespace {
std::unique_ptr<oxv_emu::UsbEmulator> g_usb;
}  // namespace

void PlugEmulatedCompact(DemoTone tone) {
    // The factory calibration is measured on its own emulated unit first (the bus is shared).
    const auto& blocks = oxv_test::CompactCalibrationBlocks();
    g_usb = std::make_unique<oxv_emu::UsbEmulator>();
    oxv_emu::InstrumentDescription d = oxv_emu::Compact("B000128");
    for (const auto& [id, data] : blocks) d.calibrationBlocks[id] = data;
    d.rfScene = oxv_emu::RfScene{{{tone.frequencyHz, tone.levelDbm, 0.0}}, -160.0};
    g_usb->Plug(d);
}

void UnplugEmulatedCompact() { g_usb.reset(); }
