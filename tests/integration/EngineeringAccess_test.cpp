// Synthesizer and hardware-access entry points through the public header against an emulated
// compact instrument: what reaches the FPGA registers (the instrument's register log), the
// lock-wait procedure's scratch-pad protocol and retries, and the answers for parts the compact
// series lacks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "api/EngineeringSwitchTable.h"
#include "api/LockWait.h"
#include "device/DataManager.h"
#include "rf/RFControl.h"
#include "interfaces/RFControlSwitchTable.h"
#include "emulator/Fixture.h"

namespace {

using oxv_emu::RegisterAccess;

TEST(Lo1ClockFrequency, PlansByMode) {
    using OXV_API::lockwait::Lo1ClockFrequency;
    struct Case {
        int mode;
        double f;
        double clock;
    };
    const std::vector<Case> cases{
        {0, 5e9, 380e6},    {0, 4.62e9, 0.0},  {0, 4.6e9, 0.0},    {0, 8.7e9, 7.44e9},  {0, 9e9, 0.0},
        {1, 7e9, 9.38e9},   {1, 6e9, 0.0},     {1, 13e9, 30.62e9}, {1, 14e9, 0.0},      {2, 3e9, 0.0},
        {2, 1.3e10, 30.62e9}, {2, 5e9, 380e6}, {2, 1e10, 15.38e9}, {7, 8.7e9, 7.44e9},
        {0, 5000000000.4, 380000000.0},  // whole hertz
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lo1ClockFrequency(c.mode, std::round(c.f)), c.clock) << "mode " << c.mode << " f " << c.f;
    }
}

class EngineeringAccess : public ::testing::Test {
protected:
    void SetUp() override {
        oxv_emu::InstrumentDescription d = oxv_emu::Compact("B135790");
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        unit->ClearLogs();
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
    }
    // The register writes, without the frame descriptor's: an engineering write is bracketed by
    // an invalid descriptor and a new one, so that no acquisition takes its frames as its own.
    std::vector<RegisterAccess> Writes() const {
        const auto descriptor = static_cast<std::uint16_t>(OXV_API::cDataManager::use()->getRF().GetRegisters().FRAME_DESCRIPTOR_REG);
        std::vector<RegisterAccess> writes;
        for (const RegisterAccess& a : unit->RegisterLog()) {
            if (a.kind == RegisterAccess::Write && a.address != descriptor) writes.push_back(a);
        }
        return writes;
    }
    // Scratch-pad writes to 204, 206 and 247 (0x1000 + id), in order.
    std::vector<int> LockWaitScratchPad() const {
        std::vector<int> ids;
        for (const RegisterAccess& a : Writes()) {
            const int id = (a.address & 0x3FFF) - 0x1000;
            if (id == 204 || id == 206 || id == 247) ids.push_back(id);
        }
        return ids;
    }
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(EngineeringAccess, Lo1LockWaitTellsTheFirmwareAndRetriesUntilLocked) {
    char settings[18];
    std::memset(settings, 0x55, sizeof settings);
    EXPECT_EQ(LO1SetFreqAndWaitForLockEx(0, settings, 5e9, 0), 1);
    EXPECT_EQ(LockWaitScratchPad(), (std::vector<int>{204, 247, 206}));
    for (char c : settings) EXPECT_EQ(c, 0x55) << "only LO hardware revision 1 reports VCO settings";

    // A first LO that stays unlocked where it is tuned: six attempts, then -6.
    const double lo1 = unit->RfState().lo1Hz;
    unit->With([lo1](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(1, lo1); });
    unit->ClearLogs();
    EXPECT_EQ(LO1SetFreqAndWaitForLock(settings, 5e9), OXV_API::lockwait::kNoLock);
    std::vector<int> expected;
    for (int k = 0; k < 6; ++k) expected.insert(expected.end(), {204, 247, 206});
    EXPECT_EQ(LockWaitScratchPad(), expected);
    // A negative frequency is tuned like any other below LO hardware revision 1.
    EXPECT_NE(LO1SetFreqAndWaitForLockEx(0, nullptr, -1.0, 0), 0);
}

TEST_F(EngineeringAccess, PartsTheCompactSeriesLacksDoNothing) {
    EXPECT_EQ(GetLOHWRevision() == 1, false);
    EXPECT_EQ(SetLOPLLRegister(3, 0x1234), 0);
    EXPECT_EQ(TGLOSetFreq(3e9), 0);
    EXPECT_EQ(SetLo1ClockRegister(1, 2), 0);
    EXPECT_EQ(SetMFCRFAttenuatorLevel(10.0), 0);
    EXPECT_EQ(SetMFCLOControlDAC(100), 0);
    EXPECT_TRUE(Writes().empty()) << "no chip write for a missing chip";
    EXPECT_EQ(GetLOPLLRegister(3), 0u);
    EXPECT_EQ(TGLOGetFreq(), 0.0);
    EXPECT_EQ(TGSetFreqAndWaitForLock(nullptr, 3e9), 0);
    EXPECT_EQ(Lo1ClockSetFreqAndWaitForLock(3e9), 0);
    EXPECT_EQ(GetMFCTempSenseScaledValue(0), 0.0);
    EXPECT_EQ(GetDiagADC1ScaledValue(0), 0.0);
    EXPECT_EQ(GetMFCRFAttenuatorLevel(), 0.0);
    EXPECT_EQ(GetBypassCalibrationFiles(), 0);
    // The parts it has answer.
    EXPECT_NEAR(ReadVoltage(2), 3.31 * 100.0 / 115.0, 0.002);
    EXPECT_GT(Lo2SetFreqAndWaitForLock(2.3e9), 0);
}

TEST_F(EngineeringAccess, RegisterDevicesAndTheBalunBypass) {
    uint32_t value = 0;
    EXPECT_EQ(DeviceGetRegisterValue(2, 0x1FF, &value), 0);
    bool read = false;
    for (const RegisterAccess& a : unit->RegisterLog()) read |= a.kind == RegisterAccess::Read && a.address == 0x24FF;
    EXPECT_TRUE(read) << "battery registers sit at 0x2400 plus the low byte";
    EXPECT_EQ(DeviceSetRegisterValue(2, 0x10, 1), 302);
    EXPECT_EQ(DeviceSetRegisterValue(3, 0x10, 1), 302);

    // The data ADC's registers through the serial bus.
    EXPECT_EQ(DeviceSetRegisterValue(1, 0x104, 0x28), 0);
    EXPECT_EQ(DeviceGetRegisterValue(1, 4, &value), 0);
    EXPECT_EQ(value, 0x28u);
    unit->With([](oxv_emu::DeviceModel& m) { EXPECT_EQ(m.DataAdcRegister(4), 0x28); });
    EXPECT_EQ(DeviceSetRegisterValue(1, 4, 0), 0);

    EXPECT_EQ(SetLO1BalunBypass(0x100), 0);  // low byte 0
    EXPECT_FALSE(GetLO1BalunBypass());

    char log[1000];
    EXPECT_EQ(GetFX3Log(log, sizeof log), 0);
    EXPECT_EQ(CheckUSBLinkErrors(), 0);
    EXPECT_TRUE(GetRefClkLocked());
    EXPECT_TRUE(LO2Locked());
}

// Each switch function of a plain RF control field writes that field of the compact register
// map: through the set alias when switched on, the clear alias when switched off.
TEST_F(EngineeringAccess, EachSwitchWritesItsField) {
    const OXV_API::cControlRegisters& map = OXV_API::cDataManager::use()->getRF().GetRegisters();
    struct Field {
        std::int32_t reg;
        OXV_API::tRegValue bits;
    };
    std::map<std::string, Field> fields;
#define OXV_FIELD(name, REG, FIELD) fields[#name] = {map.REG, map.FIELD};
    OXV_RF_PLAIN_SWITCHES(OXV_FIELD)
#undef OXV_FIELD
    struct Row {
        const char* name;
        const char* operation;
        ReturnStatus (*set)(int);
    };
    std::vector<Row> rows;
#define OXV_ROW(cname, operation) rows.push_back({#cname, #operation, [](int on) { return Set##cname(on); }});
    OXV_HW_PLAIN_SWITCHES(OXV_ROW)
#undef OXV_ROW
    int checked = 0;
    for (const Row& r : rows) {
        const auto it = fields.find(r.operation);
        if (it == fields.end() || it->second.bits.width == 0) continue;  // a rule of its own, or not on this series
        for (int on : {1, 0}) {
            unit->ClearLogs();
            ASSERT_EQ(r.set(on), 0) << r.name;
            const std::vector<RegisterAccess> writes = Writes();
            ASSERT_EQ(writes.size(), 1u) << r.name << " on=" << on;
            const std::uint16_t alias = on ? 0x8000 : 0x4000;
            EXPECT_EQ(writes[0].address, static_cast<std::uint16_t>(it->second.reg | alias)) << r.name;
            EXPECT_EQ(writes[0].value, static_cast<std::uint16_t>(it->second.bits.Mask())) << r.name << " on=" << on;
        }
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

}  // namespace
