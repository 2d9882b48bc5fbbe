// The larger series' half of RF control on emulated larger instruments: power-up, lock checks
// and the product switches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "rf/RFControlBench.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/ControlRegisters200.h"
#include "oxv200/RFControl200.h"

namespace {

constexpr std::uint16_t kLockStatus = 0x16;
constexpr std::uint16_t kFrontEnd = 0x30;
constexpr std::uint16_t kLoIf1 = 0x32;
constexpr std::uint16_t kScratch = 0x1000;

struct Unit {
    explicit Unit(oxv_emu::InstrumentDescription d) : bench(std::move(d)) {
        bench.rf->Initialize();
        bench.Clear();
    }
    OXV200_API::RFControl200& product() {
        // RF control forwards the product operations; the tests reach the part itself through a
        // fresh instance over the same RF control where they need its own operations.
        if (!own) {
            own = std::make_unique<OXV200_API::RFControl200>(*bench.rf);
            own->InitializeProduct();
            bench.Clear();
        }
        return *own;
    }
    int LockReads() const {
        const auto log = bench.Log();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](const rfbench::Access& a) {
            return a.kind == 'R' && a.address == kLockStatus;
        }));
    }
    rfbench::Bench bench;
    std::unique_ptr<OXV200_API::RFControl200> own;
};

}  // namespace

TEST(RFControl200, PowerUpSwitchesAndLO2Settling) {
    {
        rfbench::Bench bench(rfbench::LargerUnit(8));
        bench.rf->Initialize();
        const auto writes = bench.Writes();
        const auto lo2 = std::find(writes.begin(), writes.end(), rfbench::W(0x8032, 0x08));
        ASSERT_NE(lo2, writes.end());
        EXPECT_EQ(*(lo2 + 1), rfbench::W(kScratch + 195, 20000));  // the instrument pauses for LO2
    }
    Unit u(rfbench::LargerUnit(8));
    EXPECT_TRUE((u.bench.Get(kLoIf1) >> 3) & 1u);   // LO2 on (board above 2)
    EXPECT_FALSE((u.bench.Get(kLoIf1) >> 5) & 1u);  // bit 5 cleared through the clear alias
    EXPECT_TRUE((u.bench.Get(kFrontEnd) >> 5) & 1u);  // mid-engine amplifier on, board above 5
    // Shutdown sets register 50 bit 5 again through the set alias.
    u.bench.rf->Shutdown();
    const auto writes = u.bench.Writes();
    EXPECT_NE(std::find(writes.begin(), writes.end(), rfbench::W(0x8032, 0x20)), writes.end());
    EXPECT_FALSE((u.bench.Get(kLoIf1) >> 3) & 1u);
}

TEST(RFControl200, FrontEndPowerUpWritesTheSetupWordsOnce) {
    Unit u(rfbench::FrontEndUnit(false, 1));
    EXPECT_EQ(u.bench.Get(kScratch + 230), 1);
    OXV200_API::RFControl200 part(*u.bench.rf);
    // The module was powered at initialisation: a second power-up leaves the 10 dB path alone.
    u.bench.rf->SetMFC10dBEnable(false, true);
    ASSERT_FALSE(u.bench.rf->GetMFC10dBEnable());
    EXPECT_TRUE(part.PowerOn32GHzMFCModule());
    EXPECT_FALSE(u.bench.rf->GetMFC10dBEnable());
    // A module that was never powered gets the 10 dB path.
    u.bench.Set(kScratch + 230, 0);
    EXPECT_TRUE(part.PowerOn32GHzMFCModule());
    EXPECT_TRUE(u.bench.rf->GetMFC10dBEnable());
    EXPECT_EQ(u.bench.Get(kScratch + 230), 1);
}

TEST(RFControl200, InitializationWritesTheFrontEndSetup) {
    auto d = rfbench::FrontEndUnit(false, 1);
    rfbench::Bench bench(d);
    bench.rf->Initialize();
    const auto writes = bench.Writes();
    const auto setup = std::find(writes.begin(), writes.end(), rfbench::W(40, 0x8000));
    ASSERT_NE(setup, writes.end());
    EXPECT_NE(std::find(setup, writes.end(), rfbench::W(40, 0x1280)), writes.end());
}

TEST(RFControl200, MidEngineAmplifierStaysOnFromBoardSix) {
    for (std::uint8_t board : {4, 6}) {
        Unit u(rfbench::LargerUnit(board));
        u.bench.rf->SetMEAmpEnable(false);
        EXPECT_EQ((u.bench.Get(kFrontEnd) >> 5) & 1u, board >= 6 ? 1u : 0u) << int(board);
    }
}

TEST(RFControl200, PreampReachesTheFrontEndOnlyWhenFitted) {
    Unit plain(rfbench::LargerUnit(8));
    plain.bench.rf->SetPreampEnable(true);
    for (const auto& w : plain.bench.Writes()) EXPECT_EQ(w.address & 0x3FFFu, kFrontEnd) << w;
    EXPECT_TRUE((plain.bench.Get(kFrontEnd) >> 4) & 1u);

    Unit mfc(rfbench::FrontEndUnit(false, 1));
    mfc.bench.rf->SetPreampEnable(true);
    EXPECT_TRUE((mfc.bench.Get(0x2810) >> 3) & 1u);
}

TEST(RFControl200, NoiseSourceBitIsAnInverseEnable) {
    Unit u(rfbench::LargerUnit(8));
    u.bench.rf->SetNrmSourceEnable(true);
    EXPECT_FALSE((u.bench.Get(kFrontEnd) >> 1) & 1u);
    EXPECT_TRUE(u.bench.rf->GetNrmSourceEnable());
    u.bench.rf->SetNrmSourceEnable(false);
    EXPECT_TRUE((u.bench.Get(kFrontEnd) >> 1) & 1u);
    EXPECT_FALSE(u.bench.rf->GetNrmSourceEnable());
}

TEST(RFControl200, LockChecks) {
    // LO revision 1: the LO1 clock's lock-detect time is 0, so one read decides.
    Unit u(rfbench::LargerUnit(8));
    EXPECT_TRUE(u.bench.rf->LO1ClockLocked());
    EXPECT_EQ(u.LockReads(), 1);
    u.bench.Set(kLockStatus, 0x041F & ~(1u << 10));
    EXPECT_FALSE(u.bench.rf->LO1ClockLocked());
    EXPECT_FALSE(u.bench.rf->LO1Locked(false, true));
    EXPECT_TRUE(u.bench.rf->LO1VcoLocked());

    // LO2 waits its 50 us lock-detect time and then looks at its sticky bit.
    OXV200_API::RFControl200& part = u.product();
    unsigned waited = 0;
    part.SetLockDetectWait([&](unsigned us) { waited += us; });
    u.bench.Set(kLockStatus, 0x041F);
    u.bench.Clear();
    EXPECT_TRUE(part.LO2Locked());
    EXPECT_EQ(u.LockReads(), 2);
    EXPECT_EQ(waited, 50u);
    u.bench.Set(kLockStatus, 0x041F | (1u << 6));
    EXPECT_FALSE(part.LO2Locked());
    // The tracking generator's bit is required only when asked for.
    u.bench.Set(kLockStatus, 0x041F & ~(1u << 3));
    EXPECT_FALSE(part.LO1Locked(true, false));

    // LO revisions 0 and 2 have no separate LO1 clock.
    for (std::uint8_t board : {4, 9}) {
        Unit other(rfbench::LargerUnit(board));
        other.bench.Set(kLockStatus, 0);
        EXPECT_TRUE(other.bench.rf->LO1ClockLocked()) << int(board);
    }
}

TEST(RFControl200, InputEnableSelectsTheInputPath) {
    Unit u(rfbench::LargerUnit(8));
    u.bench.rf->SetInputEnable(false);
    EXPECT_FALSE(u.bench.rf->GetInputEnable());
    u.bench.rf->SetInputEnable(true);
    EXPECT_TRUE(u.bench.rf->GetInputEnable());
    EXPECT_FALSE(u.bench.rf->GetBridgeSwitchSelect());
    EXPECT_TRUE(u.bench.rf->GetNrmSourceSelect());
}

namespace {

// RF control as the product part sees it: an LO2 driver that records what it is initialised
// with, and the device object's calibration object.
class LO2Recorder : public OXV_API::iLO {
public:
    void Initialize(OXV_API::CalibrationBase* calibration) override { given.push_back(calibration); }
    std::vector<OXV_API::CalibrationBase*> given;
};
class RFWithCalibration : public OXV_API::RFControlBase {
public:
    OXV_API::iLO* getLO2() const override { return lo2; }
    OXV_API::CalibrationBase* CalibrationObject() const override { return calibration; }
    const OXV_API::cControlRegisters& GetRegisters() const override { return map; }
    OXV200_API::cControlRegisters200 map;
    OXV_API::iLO* lo2 = nullptr;
    OXV_API::CalibrationBase* calibration = nullptr;
};

}  // namespace

TEST(RFControl200, SwitchingLO2OnInitialisesItWithTheCalibrationObject) {
    LO2Recorder lo2;
    RFWithCalibration rf;
    rf.lo2 = &lo2;
    // Only its identity matters here: the recorder never uses it.
    alignas(std::max_align_t) static unsigned char calibrationObject[64];
    rf.calibration = reinterpret_cast<OXV_API::CalibrationBase*>(calibrationObject);
    OXV200_API::RFControl200 part(rf);
    part.SetLO2Enable(true);
    part.SetLO2Enable(false);  // switching off initialises nothing
    rf.calibration = nullptr;  // a device without calibration
    part.SetLO2Enable(true);
    EXPECT_EQ(lo2.given, (std::vector<OXV_API::CalibrationBase*>{reinterpret_cast<OXV_API::CalibrationBase*>(calibrationObject), nullptr}));
}
