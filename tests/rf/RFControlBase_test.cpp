// The RF-control interface's defaults: code written against it runs, without effect, on an
// object without hardware.

#include "interfaces/RFControlBase.h"
#include "rf/RFControlBench.h"

using OXV_API::RFControlBase;

TEST(RFControlBase, DefaultAnswers) {
    RFControlBase base;
    EXPECT_EQ(static_cast<int>(base.GetProduct()), 3);
    EXPECT_EQ(base.GetTriggerTransition(), 1);
    EXPECT_EQ(base.GetTriggerSource(), 0);
    EXPECT_EQ(base.QueryLOHWRevision(), -1);
    EXPECT_EQ(base.GetMFCBoardRevision(), -1);
    EXPECT_EQ(base.GetTGBridgeSelect(), 2);
    EXPECT_EQ(base.GetMFC20dBThruPreampSwitchOut(), 1);
    EXPECT_EQ(base.GetMFC20dBThruPreampPath(), 1);
    EXPECT_EQ(base.GetMfcPreselectorPath(), 1);
    EXPECT_EQ(base.GetMfcLO1X2BandPath(), 2);
    EXPECT_EQ(base.GetMfcLO1InputBandPath(), 0);
    // The out value starts at 5 so that the check after the four refused test-item calls can tell
    // an untouched variable from one that was overwritten with zero.
    std::uint32_t value = 5;
    const std::uint32_t item = 1000;
    EXPECT_EQ(base.GetTestItem(1000, &value), -1);
    EXPECT_EQ(base.GetTestItems(&item, &value, 1), -1);
    EXPECT_EQ(base.SetTestItem(1000, 1), -1);
    EXPECT_EQ(base.SetTestItems(&item, &value, 1), -1);
    EXPECT_EQ(value, 5u);

    // The refused block read must leave the caller's pair alone, so 7 is still there afterwards,
    // whereas the single-register reads report their lack of hardware as a plain 0.
    OXV_API::RegAddrValuePair pair{0x41, 7};
    EXPECT_FALSE(base.readRegisters(&pair, 1));
    EXPECT_EQ(pair.value, 7u);
    EXPECT_EQ(base.readRegister(0x41), 0u);
    EXPECT_EQ(base.readRegisterBits(0x41, {0, 16}), 0u);
    EXPECT_EQ(base.ReadScratchPadU16(OXVScratchPad::Pause), 0);
    EXPECT_EQ(base.ReadScratchPadDouble(OXVScratchPad::ReferenceLevel), 0.0);
    EXPECT_EQ(base.ReadTemp(), 0.0);
    EXPECT_EQ(base.GetMFCFPGAVersion(), 0.0);
    EXPECT_EQ(base.GetMFCRFAttenuatorLevel(), 0.0);
    EXPECT_FALSE(base.spiWriteRegister(1, 2));
    EXPECT_EQ(base.getADC(), nullptr);
    EXPECT_EQ(base.getLO1(), nullptr);
    EXPECT_EQ(base.getExternalSigGen(), nullptr);
    std::uint32_t index = 9;
    std::uint8_t attenuation = 9;
    EXPECT_FALSE(base.GetMfcBandAttenuation(OXV_API::FilterBandType{10}, index, attenuation));
    EXPECT_EQ(index, 9u);

    // Every bool switch answers false, and setting it changes nothing.
#define CHECK_SWITCH(name, ...) \
    base.Set##name(true);       \
    EXPECT_FALSE(base.Get##name()) << #name;
    // The two lists expand the macro once per switch. The getter is asked after a set to true, so
    // a base class that stored the value would fail here, and the stringised name tells which
    // switch it was.
    OXV_RF_PLAIN_SWITCHES(CHECK_SWITCH)
    OXV_RF_SPECIAL_SWITCHES(CHECK_SWITCH)
#undef CHECK_SWITCH
}

// A death test runs its statement in a child process and matches the pattern against what that
// process prints to stderr, so the map's null check has to be compiled in for this to pass.
TEST(RFControlBase, RegisterMapBeforeAProductIsAProgrammingError) {
    RFControlBase base;
    EXPECT_DEATH((void)base.GetRegisters(), "_registers != nullptr");
    OXV_API::cUSBController controller;  // not connected: no USB threads to fork
    // RF control is built without SetProduct, which the bench normally calls, so it has no
    // register map yet.
    OXV_API::RFControl rf(nullptr, controller);
    EXPECT_DEATH((void)rf.GetRegisters(), "_registers != nullptr");
}

// The setter reaches the DAC, but the getter still gives the interface's default 0. Code that
// needs the value has to ask the DAC driver.
TEST(RFControlBase, TheFrontEndLODacHasNoRegisterGetter) {
    rfbench::Bench b(rfbench::FrontEndUnit());
    b.rf->SetMFCLOControlDAC(0x123);
    EXPECT_EQ(b.rf->GetMFCLOControlDAC(), 0);
}
