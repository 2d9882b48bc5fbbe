// The compact product parts: the data manager's external reference and frequency-plan
// decision, and RF control's product part, on an emulated compact instrument. The reference
// waits run on an injected clock and sleep, so no test waits for seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "interfaces/CalibrationBase.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "oxv100/Compact100Bench.h"
#include "oxv100/DataManager100.h"
#include "oxv100/RFControl100.h"

using namespace hw100test;
using OXV100_API::DataManager100;

namespace {

constexpr std::uint32_t kExtRefReg = 20;  // bit 0 external reference select

struct FakePathGain : DSPL::iRFPathGainCalibConstant {
    bool valid = false;
    bool headerVer0 = false;
    int if1PathAGainCalls = 0;
    bool Valid() override { return valid; }
    bool IsNvHeaderVer0() override { return headerVer0; }
    void SetIF1PathAGain() override { ++if1PathAGainCalls; }
};

struct FakeConstants : OXV_API::CalibrationBaseConstants {
    FakePathGain pathGain;
    DSPL::iRFPathGainCalibConstant* GetRFPathGainCalibConstant() override { return &pathGain; }
    ReturnStatus GetCalibConstantFilesVersion(char**, char**, std::int32_t*) override { return 0; }
};

// The calibration object holds references it never uses here; the IQ consumer has no type of
// its own yet, so a placeholder stands in for it.
alignas(64) unsigned char g_iqConsumerPlaceholder[64];

struct FakeCalibration : OXV_API::CalibrationBase {
    FakeCalibration(Compact100& c)
        : CalibrationBase(*OXV_API::cDataManager::use(), *c.bench.rf, *c.hw, c.bench.controller,
                          *reinterpret_cast<OXV_API::IQConsumerInterface*>(g_iqConsumerPlaceholder)) {}
    FakeConstants constants;
    std::vector<bool> rfPathCorrection;
    OXV_API::CalibrationBaseConstants* GetCalibConstants() override { return &constants; }
    ReturnStatus NotifyChannelCorrectionAboutExternalCorrection() override { return 0; }
    ReturnStatus SetChannelCorrectionExternalGain(double) override { return 0; }
    void EnableRFPathCorrection(bool on) override { rfPathCorrection.push_back(on); }
};

// A clock that moves only when asked, and a sleep that records and advances it.
struct FakeTime {
    std::chrono::steady_clock::time_point now{};
    std::chrono::milliseconds stepPerRead{0};
    std::vector<std::uint32_t> sleeps;
    DataManager100::WaitHooks Hooks() {
        return {[this] {
                    const auto t = now;
                    now += stepPerRead;
                    return t;
                },
                [this](std::uint32_t ms) {
                    sleeps.push_back(ms);
                    now += std::chrono::milliseconds(ms);
                }};
    }
};

struct Product100 {
    Compact100 c;
    FakeCalibration calibration{c};
    DataManager100 dm{*c.bench.rf, *c.hw, calibration};
    FakeTime time;
    Product100() { dm.SetWaitHooks(time.Hooks()); }
};

}  // namespace

TEST(DataManager100, ResetOnErrorAndLO1) {
    Product100 p;
    bool allow = true;
    EXPECT_EQ(p.dm.AllowResetOnError(&allow), 0);
    EXPECT_FALSE(allow);
    EXPECT_EQ(p.dm.AllowResetOnError(nullptr), 0);
    ASSERT_EQ(p.c.hw->SetCenterFreq(1e9, false, -1), 0);
    EXPECT_EQ(p.dm.GetLO1Freq(), 3.44e9);
    bool on = true;
    EXPECT_EQ(p.dm.GetExternalRefEnable(&on), 0);
    EXPECT_FALSE(on);
    EXPECT_EQ(p.dm.GetExternalRefEnable(nullptr), 302);
}

TEST(DataManager100, FirstSwitchOffWaitsThenIdenticalCallsReturnAtOnce) {
    Product100 p;
    EXPECT_EQ(p.dm.SetExternalRefEnable(false), 0);
    EXPECT_EQ(p.time.sleeps, std::vector<std::uint32_t>{3000});
    EXPECT_EQ(p.c.Spi(kSelectCGen), std::vector<std::uint32_t>{0x168196});  // internal mode
    p.c.bench.Clear();
    EXPECT_EQ(p.dm.SetExternalRefEnable(false), 0);
    EXPECT_EQ(p.time.sleeps.size(), 1u);
    EXPECT_TRUE(p.c.Spi(kSelectCGen).empty());
}

TEST(DataManager100, ExternalReferenceThatLocksWaitsOnlyToSettle) {
    Product100 p;
    EXPECT_EQ(p.dm.SetExternalRefEnable(true), 0);
    EXPECT_EQ(p.time.sleeps, std::vector<std::uint32_t>{100});
    EXPECT_EQ(p.dm.GetLastElapsedExtRefLockTimeMilliseconds(), 0);
    EXPECT_TRUE(p.c.Bit(kExtRefReg, 0));
    EXPECT_EQ(p.c.Spi(kSelectCGen), std::vector<std::uint32_t>{0x168092});  // external mode
    bool on = false;
    EXPECT_EQ(p.dm.GetExternalRefEnable(&on), 0);
    EXPECT_TRUE(on);
    // Back to internal after it was on: the 3 s settling wait.
    EXPECT_EQ(p.dm.SetExternalRefEnable(false), 0);
    EXPECT_EQ(p.time.sleeps, (std::vector<std::uint32_t>{100, 3000}));
    EXPECT_FALSE(p.c.Bit(kExtRefReg, 0));
}

TEST(DataManager100, ExternalReferenceThatNeverLocks) {
    Product100 p;
    p.c.bench.unit->SetRegister(kLockStatusReg, 0x0006);  // both LOs locked, reference not
    p.time.stepPerRead = std::chrono::milliseconds(700);
    EXPECT_EQ(p.dm.SetExternalRefEnable(true), 3009);
    EXPECT_GE(p.dm.GetLastElapsedExtRefLockTimeMilliseconds(), 5000);
    EXPECT_LT(p.dm.GetLastElapsedExtRefLockTimeMilliseconds(), 6000);
    EXPECT_TRUE(p.time.sleeps.empty());
    // The selection stays external and the state records it.
    EXPECT_TRUE(p.c.Bit(kExtRefReg, 0));
    bool on = false;
    p.dm.GetExternalRefEnable(&on);
    EXPECT_TRUE(on);
}

TEST(DataManager100, FrequencyPlanDecision) {
    struct Case {
        std::uint8_t board;
        bool calibrationMode, valid, headerVer0;
        int rows;
        bool rev0, correction;
    } cases[] = {
        {3, false, false, true, 13, false, false},  // invalid constant: board table kept
        {3, false, true, true, 16, true, false},    // units calibrated with the first plan
        {3, false, true, false, 13, false, false},
        {3, true, true, true, 13, false, false},    // calibration mode keeps the board table
        {7, true, true, true, 13, false, true},     // the B model gets RF path correction
        {2, false, false, false, 19, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "board " << int{k.board} << " cal " << k.calibrationMode << " valid "
                                          << k.valid << " v0 " << k.headerVer0);
        Compact100 c(k.board);
        FakeCalibration calibration(c);
        calibration.SetCalibrationMode(k.calibrationMode);
        calibration.constants.pathGain.valid = k.valid;
        calibration.constants.pathGain.headerVer0 = k.headerVer0;
        DataManager100 dm(*c.bench.rf, *c.hw, calibration);
        EXPECT_EQ(dm.InitAfterCalibration(), 0);
        int count = 0;
        OXV_API::RfBandDescriptorType* bands = nullptr;
        c.hw->GetFreqBandTable(count, &bands);
        EXPECT_EQ(count, k.rows);
        EXPECT_EQ(dm.UsingFreqPlanRev0(), k.rev0);
        EXPECT_EQ(calibration.constants.pathGain.if1PathAGainCalls, k.rev0 ? 1 : 0);
        EXPECT_EQ(calibration.rfPathCorrection, std::vector<bool>{k.correction});
    }
}

TEST(RFControl100, PowerUpAndSwitches) {
    Compact100 c;
    c.bench.Clear();
    c.bench.rf->Initialize();  // runs the product part's power-up first
    std::vector<std::uint32_t> setRegs;
    for (const auto& a : c.bench.Writes()) {
        if ((a.address & 0x8000u) && setRegs.size() < 4) setRegs.push_back(a.address & 0x3FFFu);
    }
    // 5 V supply (18), IF path select (53), then the front-end enables (48).
    ASSERT_GE(setRegs.size(), 2u);
    EXPECT_EQ(setRegs[0], 18u);
    EXPECT_EQ(setRegs[1], 53u);
    EXPECT_TRUE(c.Bit(18, 0));
    EXPECT_TRUE(c.Bit(kLoIf2Reg, 1));  // LO2 enable
    EXPECT_TRUE(c.Bit(kFrontEndReg, 4));
    EXPECT_TRUE(c.Bit(kFrontEndReg, 6));
    EXPECT_TRUE(c.bench.rf->GetLO2Enable());
    EXPECT_TRUE(c.bench.rf->GetMEAmpEnable());

    struct Switch {
        void (OXV_API::RFControlBase::*set)(bool);
        bool (OXV_API::RFControlBase::*get)();
        std::uint32_t reg;
        int bit;
    } switches[] = {
        {&OXV_API::RFControlBase::SetLO2Enable, &OXV_API::RFControlBase::GetLO2Enable, kLoIf2Reg, 1},
        {&OXV_API::RFControlBase::SetMEAmpEnable, &OXV_API::RFControlBase::GetMEAmpEnable, kFrontEndReg, 6},
        {&OXV_API::RFControlBase::SetMEAmpSelect, &OXV_API::RFControlBase::GetMEAmpSelect, kFrontEndReg, 5},
        {&OXV_API::RFControlBase::SetNrmSourceEnable, &OXV_API::RFControlBase::GetNrmSourceEnable, kFrontEndReg, 1},
    };
    OXV_API::RFControlBase& rf = *c.bench.rf;
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.bit);
        (rf.*s.set)(false);
        EXPECT_FALSE(c.Bit(s.reg, s.bit));
        EXPECT_FALSE((rf.*s.get)());
        if (s.bit == 1 && s.reg == kFrontEndReg) continue;  // switching the source on waits 0.5 s
        (rf.*s.set)(true);
        EXPECT_TRUE(c.Bit(s.reg, s.bit));
        EXPECT_TRUE((rf.*s.get)());
    }
    rf.SetPreampEnable(false);
    EXPECT_FALSE(c.Bit(kFrontEndReg, 4));
    // The compact map has no LF amplifier and no input switch.
    c.bench.Clear();
    rf.SetLFAmpEnable(true);
    EXPECT_FALSE(rf.GetLFAmpEnable());
    EXPECT_TRUE(c.bench.Writes().empty());
    EXPECT_TRUE(rf.GetInputEnable());
}
