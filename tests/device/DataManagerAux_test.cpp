// Aux status end to end: an emulated larger-series instrument queues its auxiliary status
// items, the device object's aux monitor polls them, the AUX_DATA_ and POWER_ functions read
// them; the compact series has no monitor.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "device/NeutralProductObjects.h"
#include "emulator/Fixture.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;

// A hardware model for the larger series, whose own model is not part of the build.
class MinimalHW : public cHW {
public:
    RFControlBase* GetRFControl() override { return nullptr; }
    // The settings getters hand out pointers to this object's own members, so the pointers live
    // only as long as the model itself. LargerProduct moves the model into the device object,
    // which keeps it for the connection.
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    // Tuning succeeds without doing anything, so a connect that tunes through this model gets past
    // these steps without an RF control behind it.
    ReturnStatus SetCenterFreq(double, bool, double) override { return 0; }
    ReturnStatus SetReferenceLevel(double) override { return 0; }
    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
};

// The order matters: the calibration object takes the hardware model by reference, so `hw` has to
// be dereferenced before it is moved away. Moving the unique_ptr leaves the model at the same
// address, so that reference still holds after SetProductObjects.
void LargerProduct(cDataManager& device, Product_e) {
    auto hw = std::make_unique<MinimalHW>();
    auto calibration = std::make_unique<NeutralCalibration>(device, device.getRF(), *hw, *device.getUSBController());
    auto diagnostics = std::make_unique<NeutralDiagnostics>(device, device.getRF());
    device.SetProductObjects(std::move(hw), std::make_unique<DataManagerProduct>(), std::move(calibration),
                             std::move(diagnostics));
}

// Drives the public AUX_DATA_ and POWER_ functions against an emulated instrument. A test connects
// first, then queues items on `unit`, and sees them only after the monitor's next poll, which is
// why reads that expect data go through a retry loop.
class AuxEndToEnd : public ::testing::Test {
protected:
    // The device object goes first, while the emulator it talks to still exists. The product
    // factory and the enable-on-connect setting are not tied to one connection, so both are put
    // back here; otherwise a test that changed them would affect the ones after it.
    void TearDown() override {
        cDataManager::destroy();
        cDataManager::SetProductFactoryForTesting(nullptr);
        AUX_DATA_SetEnableOnConnect(true);
    }
    ReturnStatus Connect(oxv_emu::InstrumentDescription description) {
        unit = usb.Plug(std::move(description));
        cDataManager::create();
        return cDataManager::use()->Connect(0, true);
    }
    // The factory has to be in place before the connect, because the product objects are built on
    // the way through it.
    ReturnStatus ConnectLarger() {
        cDataManager::SetProductFactoryForTesting(&LargerProduct);
        return Connect(oxv_emu::Larger());
    }
    // Waits until the battery arrives (the monitor polls every 100 ms).
    ReturnStatus AwaitBattery(AUX_DATA_BatteryStatus* battery) {
        // Starts as 3502, the answer for an empty queue, so that the loop is entered. Any other
        // status ends the wait at once, so a real failure is returned immediately and not after
        // the full timeout. If nothing arrives, the caller gets 3502 after about 60 s (6000 times
        // 10 ms), longer under a sanitizer.
        ReturnStatus status = 3502;
        for (int i = 0; i < 6000 * oxv_test::kSanitizerSlowdown && status == 3502; ++i) {  // 10 ms each: the hang guard
            status = AUX_DATA_ReadBattery(battery);
            if (status == 3502) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(AuxEndToEnd, CompactSeriesHasNoMonitor) {
    ASSERT_EQ(Connect(oxv_emu::Compact("B123")), 0);
    EXPECT_FALSE(cDataManager::use()->AuxMonitorPresent());
    AUX_DATA_Temperature t{};
    AUX_DATA_GNSSTimeStamp pps{};
    EXPECT_EQ(AUX_DATA_ReadTemperature(&t), 3501);
    EXPECT_EQ(AUX_DATA_ReadGNSSTimeStamp(&pps), 3501);
    EXPECT_EQ(AUX_DATA_StartMonitoring(), 3501);
    // null outputs too: no monitor is the answer, not the arguments
    EXPECT_EQ(AUX_DATA_ReadBattery(nullptr), 3501);
    EXPECT_EQ(AUX_DATA_ReadTemperature(nullptr), 3501);
    EXPECT_EQ(AUX_DATA_ReadADC(nullptr), 3501);
    EXPECT_EQ(AUX_DATA_ReadGNSSMessage(nullptr), 3501);
    EXPECT_EQ(AUX_DATA_ReadGNSSTimeStamp(nullptr), 3501);
    EXPECT_EQ(AUX_DATA_ReadAllItems(nullptr, nullptr, nullptr, nullptr, nullptr), 3501);
}

TEST_F(AuxEndToEnd, NullOutputsWithAMonitorAreParameterErrors) {
    ASSERT_EQ(ConnectLarger(), 0);
    ASSERT_TRUE(cDataManager::use()->AuxMonitorPresent());
    AUX_DATA_BatteryStatus battery{};
    AUX_DATA_GNSSMessage text{};
    AUX_DATA_GNSSTimeStamp pps{};
    AUX_DATA_Temperature temperature{};
    EXPECT_EQ(AUX_DATA_ReadBattery(nullptr), 302);
    EXPECT_EQ(AUX_DATA_ReadTemperature(nullptr), 302);
    EXPECT_EQ(AUX_DATA_ReadADC(nullptr), 302);
    EXPECT_EQ(AUX_DATA_ReadGNSSMessage(nullptr), 302);
    EXPECT_EQ(AUX_DATA_ReadGNSSTimeStamp(nullptr), 302);
    // One null output among five is enough to refuse the whole call.
    EXPECT_EQ(AUX_DATA_ReadAllItems(&battery, &text, &pps, &temperature, nullptr), 302);
}

TEST_F(AuxEndToEnd, ItemsArriveAndStopEmptiesTheQueues) {
    bool onConnect = false;
    // Read before connecting. The default holds in whatever order the tests run, since TearDown
    // sets it back to true.
    ASSERT_EQ(AUX_DATA_GetEnableOnConnect(&onConnect), 0);
    EXPECT_TRUE(onConnect) << "default";
    ASSERT_EQ(ConnectLarger(), 0);
    ASSERT_TRUE(cDataManager::use()->AuxMonitorPresent());

    // Nothing queued yet: the GNSS readers succeed with nothing.
    AUX_DATA_GNSSMessage text{};
    // The outputs start with stale contents so that a reader which reports success but leaves them
    // alone is caught: the text must become empty, and {true, 99} must become invalid with
    // timestamp 0.
    std::strcpy(text.message, "stale");
    AUX_DATA_GNSSTimeStamp pps{true, 99};
    EXPECT_EQ(AUX_DATA_ReadGNSSMessage(&text), 0);
    EXPECT_STREQ(text.message, "");
    EXPECT_EQ(AUX_DATA_ReadGNSSTimeStamp(&pps), 0);
    EXPECT_FALSE(pps.valid);
    EXPECT_EQ(pps.timestamp, 0u);

    // The first two words of a type 1 item come back as statusFlags and chargeLevel, here 0x3 and
    // 87.
    unit->QueueAux(1, {0x3, 87, 0x0000, 0, 0, 0, 0});
    unit->QueueAux(0, {0x2447, 0x5047});
    unit->QueueAux(4, {0, 0x5678, 0x1234, 0, 0});
    AUX_DATA_BatteryStatus battery{};
    ASSERT_EQ(AwaitBattery(&battery), 0);
    EXPECT_EQ(battery.statusFlags, 0x3);
    EXPECT_EQ(battery.chargeLevel, 87);
    // The item was queued without the sticky argument, so no later poll can refill the queue
    // between the two reads.
    EXPECT_EQ(AUX_DATA_ReadBattery(&battery), 3502) << "reading takes the item";

    // A battery but no temperature: 0, the temperature record untouched.
    unit->QueueAux(1, {0x3, 60, 0x0000, 0, 0, 0, 0}, true);
    ASSERT_EQ(AwaitBattery(&battery), 0);
    // Four different marks, so that a write to the record shows up in the checks on raw[0] and
    // raw[3].
    AUX_DATA_Temperature temperature{{1, 2, 3, 4}};
    AUX_DATA_ADCDataBlock adc{};
    text.message[0] = '\0';
    pps = {};
    ReturnStatus all = 3502;
    // AwaitBattery has just taken one battery item, so the queue may be empty until the monitor
    // polls the sticky one again. 3502 is therefore retried here as well.
    for (int i = 0; i < 6000 * oxv_test::kSanitizerSlowdown && all == 3502; ++i) {
        all = AUX_DATA_ReadAllItems(&battery, &text, &pps, &temperature, &adc);
        if (all == 3502) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(all, 0);
    EXPECT_EQ(battery.chargeLevel, 60);
    EXPECT_EQ(temperature.raw[0], 1);
    EXPECT_EQ(temperature.raw[3], 4);

    POWER_StatusInfo power{};
    ASSERT_EQ(AwaitBattery(&battery), 0);  // the sticky battery keeps coming
    // If the status never becomes available, the loop just runs out; `power` was zeroed, so the
    // expectations below then fail.
    for (int i = 0; i < 6000 * oxv_test::kSanitizerSlowdown; ++i) {
        if (POWER_GetStatus(&power) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(power.batteryPresent);
    EXPECT_TRUE(power.externalPowerConnected);
    EXPECT_DOUBLE_EQ(power.batteryChargeLevel, 60);
    EXPECT_TRUE(power.batteryCharging) << "external power and not fully charged";

    // The monitor has been running since the connect, so this also checks that a second start is
    // accepted.
    EXPECT_EQ(AUX_DATA_StartMonitoring(), 0);
    EXPECT_EQ(AUX_DATA_StopMonitoring(), 0);
    EXPECT_EQ(AUX_DATA_ReadBattery(&battery), 3502) << "stopping empties every queue";
    EXPECT_EQ(cDataManager::use()->Disconnect(), 0);
}

TEST_F(AuxEndToEnd, MonitoringOffOnConnectWaitsForStart) {
    // Has to come before the connect, which is when the setting takes effect.
    ASSERT_EQ(AUX_DATA_SetEnableOnConnect(false), 0);
    ASSERT_EQ(ConnectLarger(), 0);
    unit->QueueAux(1, {0x2, 50, 0, 0, 0, 0, 0}, true);
    // Longer than one 100 ms polling period, so a monitor that was running by mistake would have
    // fetched the battery by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    AUX_DATA_BatteryStatus battery{};
    EXPECT_EQ(AUX_DATA_ReadBattery(&battery), 3502) << "nobody polls";
    ASSERT_EQ(AUX_DATA_StartMonitoring(), 0);
    EXPECT_EQ(AwaitBattery(&battery), 0);
    EXPECT_EQ(battery.chargeLevel, 50);
}

}  // namespace
