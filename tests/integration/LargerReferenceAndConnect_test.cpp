// The larger unit's external reference through the public header (the frequency its clock
// generator measured, the lock time of the switch), the GNSS receiver's port reset that
// follows the aux monitor's start at connect, and the settings-change callback of a device
// object whose connect failed.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"

namespace {

oxv_emu::InstrumentDescription Unit() {
    auto d = oxv_emu::Larger("C660001");
    d.boardVersion = 5;
    return d;
}

class LargerReference : public ::testing::Test {
protected:
    void SetUp() override { DEVICE_Disconnect(); }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
    }
    oxv_emu::UsbEmulator usb;
};

// A reference whose count reads 7000 is 2.048 MHz; switched off, there is none (-1, 3010). The
// lock time is that of the last switch: a stable reference locks as soon as the lock flag has
// stayed clear for its settling time (200 ms).
TEST_F(LargerReference, MeasuredFrequencyAndLockTimeOfTheSwitch) {
    EXPECT_EQ(GetLastElapsedExtRefLockTimeMilliseconds(), 101) << "no device object";
    auto unit = usb.Plug(Unit());
    unit->With([](oxv_emu::DeviceModel& m) { m.SetReferenceCount(7000); });
    ASSERT_EQ(DEVICE_Connect(0), 0);

    ASSERT_EQ(CONFIG_SetExternalRefEnable(true), 0);
    double hz = 0.0;
    EXPECT_EQ(CONFIG_GetExternalRefFrequency(&hz), 0);
    EXPECT_EQ(hz, 2.048e6);
    EXPECT_EQ(GetExternalRefFrequency(&hz), 0);
    EXPECT_EQ(hz, 2.048e6);
    const std::int64_t locked = GetLastElapsedExtRefLockTimeMilliseconds();
    EXPECT_GE(locked, 200);
    EXPECT_LT(locked, 3000);

    ASSERT_EQ(CONFIG_SetExternalRefEnable(false), 0);
    EXPECT_EQ(CONFIG_GetExternalRefFrequency(&hz), 3010);
    EXPECT_EQ(hz, -1.0);
    EXPECT_EQ(CONFIG_GetExternalRefFrequency(nullptr), 302);
}

// A reference that never locks: the switch fails after its 5 s wait, and the lock time says
// how long it tried.
TEST_F(LargerReference, ReferenceThatNeverLocksReportsTheTimeSpentTrying) {
    auto unit = usb.Plug(Unit());
    ASSERT_EQ(DEVICE_Connect(0), 0);
    // the reference clock's sticky lock-loss flag (register 0x1B, bit 0) never clears
    unit->SetRegister(0x1B, 0x0001);
    EXPECT_EQ(CONFIG_SetExternalRefEnable(true), 3009);
    const std::int64_t tried = GetLastElapsedExtRefLockTimeMilliseconds();
    EXPECT_GE(tried, 5000);
    EXPECT_LT(tried, 8000);
    unit->SetRegister(0x1B, 0);
}

// Connecting with the aux monitor pulses the GNSS receiver's I/O reset (set, then cleared);
// without the monitor there is no pulse.
TEST_F(LargerReference, GnssPortIsResetWhenTheAuxMonitorStarts) {
    auto unit = usb.Plug(Unit());
    const auto resetWrites = [&] {
        std::vector<bool> levels;  // the reset bit after each write that touches it
        std::uint16_t value = 0;
        for (const oxv_emu::RegisterAccess& a : unit->RegisterLog()) {
            if (a.kind != oxv_emu::RegisterAccess::Write || (a.address & 0x3FFF) != oxv_emu::kRegGnssControl) continue;
            if (a.address & oxv_emu::kSetAlias) {
                if ((a.value & 0x4) == 0) continue;
                value |= a.value;
            } else if (a.address & oxv_emu::kClearAlias) {
                if ((a.value & 0x4) == 0) continue;
                value &= static_cast<std::uint16_t>(~a.value);
            } else {
                value = a.value;
            }
            levels.push_back((value & 0x4) != 0);
        }
        return levels;
    };
    for (bool monitor : {true, false}) {
        SCOPED_TRACE(monitor);
        ASSERT_EQ(AUX_DATA_SetEnableOnConnect(monitor), 0);
        unit->ClearLogs();
        ASSERT_EQ(DEVICE_Connect(0), 0);
        const std::vector<bool> levels = resetWrites();
        bool pulsed = false;
        for (std::size_t i = 1; i < levels.size(); ++i) pulsed = pulsed || (levels[i - 1] && !levels[i]);
        EXPECT_EQ(pulsed, monitor);
        if (!levels.empty()) {
            EXPECT_FALSE(levels.back()) << "the receiver is left out of reset";
        }
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
    ASSERT_EQ(AUX_DATA_SetEnableOnConnect(true), 0);
}

// A connect that fails leaves the device object: the callback is taken (ungated); once the
// object is gone, 101.
TEST_F(LargerReference, SettingsCallbackNeedsOnlyADeviceObject) {
    EXPECT_EQ(RF_RegisterSettingsChangedCallback(nullptr), 101);
    EXPECT_EQ(DEVICE_Connect(0), 101) << "no unit plugged";
    EXPECT_EQ(RF_RegisterSettingsChangedCallback([](const char*, double) {}), 0);
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_EQ(RF_RegisterSettingsChangedCallback(nullptr), 101);
}

}  // namespace
