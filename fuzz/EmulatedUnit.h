#pragma once

// One emulated instrument on the emulated bus with a connected USB controller, made once per
// process and shared by every input of a target (connecting is far slower than one exchange).

#include <memory>

#include "FuzzSupport.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"

namespace oxv_fuzz {

struct EmulatedUnit {
    EmulatedUnit() {
        oxv_emu::InstrumentDescription d = oxv_emu::Larger();
        d.options.frontEnd = true;
        d.requireFlashMode = false;
        unit = usb.Plug(std::move(d));
        controller = std::make_unique<OXV_API::cUSBController>();
        FUZZ_CHECK(controller->Connect(0) == 0);
    }
    // Faults and logs of the previous input are gone.
    void Reset() {
        unit->Faults().Clear();
        unit->ClearLogs();
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    std::unique_ptr<OXV_API::cUSBController> controller;  // destroyed before the bus
};

inline EmulatedUnit& Unit() {
    static EmulatedUnit unit;
    return unit;
}

}  // namespace oxv_fuzz
