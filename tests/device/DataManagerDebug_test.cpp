// The device object's register and engineering operations against an emulated instrument.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"

namespace {

using namespace OXV_API;

// Runs register and engineering calls on one emulated compact unit. The unit is plugged in before
// the device object exists and is connected through the USB controller alone, and its logs are
// cleared last, so a test sees only its own traffic.
class DebugOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit = usb.Plug(oxv_emu::Compact("B1"));
        cDataManager::create();
        device = cDataManager::use();
        ASSERT_EQ(device->getUSBController()->Connect(0), 0);
        unit->ClearLogs();
    }
    void TearDown() override { cDataManager::destroy(); }
    // Keeps the reads and drops the writes, in log order, so a test can compare both the addresses
    // and their sequence.
    std::vector<std::uint16_t> Reads() const {
        std::vector<std::uint16_t> out;
        for (const auto& a : unit->RegisterLog()) {
            if (a.kind == oxv_emu::RegisterAccess::Read) out.push_back(a.address);
        }
        return out;
    }
    // Arms an error status for the next exchange with this command. The fault is used up by one
    // exchange, which is why later reads in the same test succeed without clearing it.
    void FailNext(std::uint16_t command) {
        oxv_emu::ReplyFault f;
        f.kind = oxv_emu::ReplyFault::ErrorStatus;
        f.command = command;
        unit->Faults().Add(f);
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    cDataManager* device = nullptr;
};

TEST_F(DebugOpsTest, DeviceKindsReadTheirRegisterWindows) {
    // The low byte of the address is placed in a window chosen by the kind: kind 3 turns 0x1234
    // into 0x2534, and kind 2 turns 0xFF12 into 0x2412.
    unit->SetRegister(0x2534, 0xBEEF);
    unit->SetRegister(0x2412, 0x0042);
    std::uint32_t v = 0;
    ASSERT_EQ(device->DeviceGetRegisterValue(3, 0x1234, &v), 0);
    EXPECT_EQ(v, 0xBEEFu);
    ASSERT_EQ(device->DeviceGetRegisterValue(2, 0xFF12, &v), 0) << "only the low byte selects";
    EXPECT_EQ(v, 0x42u);
    EXPECT_EQ(Reads(), (std::vector<std::uint16_t>{0x2534, 0x2412}));

    unit->ClearLogs();
    // Kinds outside 0 to 3, a write to kind 2 and a null result are all refused with 302 before
    // any command leaves the host.
    EXPECT_EQ(device->DeviceGetRegisterValue(4, 0x10, &v), 302);
    EXPECT_EQ(device->DeviceGetRegisterValue(-1, 0x10, &v), 302);
    EXPECT_EQ(device->DeviceSetRegisterValue(2, 0x10, 1), 302) << "battery registers are read-only";
    EXPECT_EQ(device->DeviceGetRegisterValue(0, 0x10, nullptr), 302);
    EXPECT_TRUE(unit->Commands().empty());

    // Kind 0 uses the address unchanged, so the plain register read finds the value at the same
    // 0x0060.
    ASSERT_EQ(device->DeviceSetRegisterValue(0, 0x0060, 0x1234), 0);
    ASSERT_EQ(device->GetRegisterValue(0x0060, &v), 0);
    EXPECT_EQ(v, 0x1234u);
}

TEST_F(DebugOpsTest, FailedTransfersAreReported) {
    std::uint32_t v = 7;
    // a single register's failed exchange is a transfer failure; a list keeps its own status
    FailNext(oxv_emu::kCmdReadRegisters);
    EXPECT_EQ(device->GetRegisterValue(0x0060, &v), 3002);
    FailNext(oxv_emu::kCmdWriteRegisters);
    EXPECT_EQ(device->SetRegisterValue(0x0060, 1), 3002);

    const std::uint32_t addrs[3] = {0x0060, 0x0061, 0x0062};
    std::uint32_t values[3] = {9, 9, 9};
    unit->ClearLogs();
    // A count of zero or less gives 3012, the same status as a list whose transfer fails, while a
    // null address list gives 302.
    EXPECT_EQ(device->GetRegisterValues(addrs, values, 0, true), 3012);
    EXPECT_EQ(device->GetRegisterValues(addrs, values, -5, true), 3012);
    EXPECT_TRUE(unit->Commands().empty()) << "an empty read touches nothing";
    EXPECT_EQ(device->GetRegisterValues(nullptr, values, 3, true), 302);

    unit->SetRegister(0x0061, 0x00AB);
    ASSERT_EQ(device->GetRegisterValues(addrs, values, 3, true), 0);
    EXPECT_EQ(values[1], 0xABu);
    FailNext(oxv_emu::kCmdReadRegisters);
    EXPECT_EQ(device->GetRegisterValues(addrs, values, 3, true), 3012);
}

TEST_F(DebugOpsTest, ProducerInformationAndOverrideSwitchWithoutProductObjects) {
    bool present = true;
    std::uint64_t stamp = 0;
    // A stopped producer is not an error: the call succeeds and clears the flag, which starts as
    // true to prove that it is written.
    EXPECT_EQ(device->GetFooterEventInfo(0, &present, &stamp), 0);
    EXPECT_FALSE(present) << "not running";
    EXPECT_EQ(device->GetFooterEventInfo(0, nullptr, &stamp), 302);
    int count = -1;
    const char* text = nullptr;
    EXPECT_EQ(device->GetGNSSDataFromDataStream(&count, &text), 0);
    EXPECT_EQ(count, 0);
    ASSERT_NE(text, nullptr);
    device->DEBUG_SetHwConfigFileEnable(true);
    EXPECT_FALSE(device->DEBUG_GetHwConfigFileEnable()) << "no hardware model, no file";
    EXPECT_EQ(device->DEBUG_GetTempSenseScaledValue(1), -9999.0);
    char log[10];
    EXPECT_EQ(device->GetLog(log, 10), 0);
    std::memset(log, 'x', sizeof log);
    // A capacity of 1 has room for the terminator only, so log[0] becomes zero and log[1] keeps
    // its fill.
    EXPECT_EQ(device->FrameStatsGetString(log, 1), 0);
    EXPECT_EQ(log[0], '\0');
    EXPECT_EQ(log[1], 'x') << "nothing written past the caller's capacity";
    EXPECT_EQ(device->FrameStatsGetString(nullptr, 10), 302);
    int counts[3] = {9, 9, 9};
    std::uint32_t u32s[7];
    std::uint64_t u64s[2];
    std::int64_t i64s[4];
    EXPECT_EQ(device->FrameStatsGetData(counts, u32s, u64s, i64s), 0);
    EXPECT_EQ(counts[0], 0) << "statistics off";
}

}  // namespace
