// What a larger-series unit keeps and senses across connections, through the public header:
// its temperature sensor reads the emulated temperature, and the
// scratch-pad marker of a powered front end survives a reconnect within a session (so the
// front end's 10 dB switch is not pulsed again), but not a power cycle.

#include <gtest/gtest.h>

#include <memory>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"

namespace {

TEST(LargerUnitState, TemperatureSensorsReadTheUnitsTemperature) {
    DEVICE_Disconnect();
    oxv_emu::UsbEmulator usb;
    auto unit = usb.Plug(oxv_emu::LargerUnit(oxv_emu::LargerRange::Max13_6GHz, false, 7, "C520001"));
    for (double celsius : {41.5, -10.25}) {
        SCOPED_TRACE(celsius);
        unit->SetTemperature(celsius);
        ASSERT_EQ(DEVICE_Connect(0), 0);  // a fresh connection reads the sensors afresh
        EXPECT_NEAR(GetDeviceTemperature(), celsius, 0.01);
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
    EXPECT_TRUE(usb.Misuse().empty());
}

TEST(LargerUnitState, FrontEndPowerMarkerSurvivesAReconnectButNotAPowerCycle) {
    DEVICE_Disconnect();
    oxv_emu::UsbEmulator usb;
    const auto description = oxv_emu::LargerUnit(oxv_emu::LargerRange::Max13_6GHz, false, 7, "C520002");
    auto unit = usb.Plug(description);
    const std::uint16_t marker = oxv_emu::ScratchPad(230);
    auto tenDbPulses = [&] {
        int pulses = 0;
        for (const oxv_emu::RegisterAccess& a : unit->RegisterLog()) {
            if (a.kind == oxv_emu::RegisterAccess::Write && (a.address & 0x3FFF) == 0x2820 && (a.value & 0x3) != 0 &&
                (a.address & 0x4000) == 0) {
                ++pulses;
            }
        }
        return pulses;
    };

    ASSERT_EQ(DEVICE_Connect(0), 0);
    EXPECT_EQ(unit->Register(marker), 1);
    EXPECT_EQ(tenDbPulses(), 1) << "the first power-up switches the 10 dB attenuator in";
    EXPECT_EQ(DEVICE_Disconnect(), 0);

    unit->ClearLogs();
    ASSERT_EQ(DEVICE_Connect(0), 0);
    EXPECT_EQ(unit->Register(marker), 1);
    EXPECT_EQ(tenDbPulses(), 0) << "the module was powered in this session";
    EXPECT_EQ(DEVICE_Disconnect(), 0);

    // unplugged and plugged again: the instrument starts from power-on
    usb.Unplug(unit);
    unit = usb.Plug(description);
    EXPECT_EQ(unit->Register(marker), 0);
    ASSERT_EQ(DEVICE_Connect(0), 0);
    EXPECT_EQ(tenDbPulses(), 1);
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_TRUE(usb.Misuse().empty());
}

}  // namespace
