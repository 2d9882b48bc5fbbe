// The interfaces' defaults: an operation a driver does not override does nothing and answers
// 0, 0.0 or false; an LO's reference is 112 MHz until changed.

#include <gtest/gtest.h>

#include "interfaces/ChipInterfaces.h"
#include "hw/HwBench.h"
#include "hw/SecondLO.h"

namespace {
// These empty structs override nothing, so a call on one runs the interface's own body. They also
// stop compiling if an operation becomes pure virtual, which would break drivers that leave it
// out.
struct PlainLO : OXV_API::iLO {};
struct PlainADC : OXV_API::iADC {};
struct PlainDAC : OXV_API::iDAC {};
struct PlainAttenuator : OXV_API::iAttenuator {};
struct PlainGain : OXV_API::iGain {};
struct PlainCGen : OXV_API::iCGen {};
struct PlainTemp : OXV_API::iTempSense {};
struct PlainVolt : OXV_API::iVoltSense {};
}  // namespace

TEST(ChipInterfaces, DefaultsAnswerNothing) {
    PlainLO lo;
    lo.SetLOFreq(1e9);
    EXPECT_EQ(lo.GetLOFreq(), 0.0);
    EXPECT_EQ(lo.GetRefFreq(), 112e6);
    // The default setter drops its value, so the reference stays at 112 MHz; a driver that lets it
    // change has to override both calls.
    lo.SetRefFreq(10e6);
    EXPECT_EQ(lo.GetRefFreq(), 112e6);
    EXPECT_FALSE(lo.ForceUnlock());
    EXPECT_FALSE(lo.ExistVcoCacheEntry(1e9));
    EXPECT_EQ(lo.LockDetectMicroSeconds(), 0u);
    double freqs[4] = {};
    unsigned short ids[4] = {};
    EXPECT_EQ(lo.GetSupportedLOFreqs(freqs, 4), 0u);
    EXPECT_EQ(lo.GetSupportedLO1PFDFreqs(ids, freqs, 4), 0u);
    EXPECT_EQ(lo.GetRegister(), 0u);
    EXPECT_EQ(lo.GetRegister(3), 0u);
    // Null arrays with a count of 5: the default has to return 0 without touching either pointer.
    EXPECT_EQ(lo.ReadRegisters(nullptr, nullptr, 5), 0);
    EXPECT_EQ(lo.ReadRegisterField(1, 2, 3), 0u);

    PlainADC adc;
    EXPECT_EQ(adc.ReadRegister(1), 0);
    EXPECT_EQ(adc.ReadScaledSensor(OXV_API::iADC::SupplyVoltage), 0.0);
    EXPECT_FALSE(adc.SetTestMode(1));
    PlainDAC dac;
    dac.SetDAC(5);
    EXPECT_EQ(dac.GetDAC(), 0u);
    PlainAttenuator att;
    att.SetAttenuation(5);
    EXPECT_EQ(att.GetAttenuation(), 0.0);
    EXPECT_EQ(att.GetAttenuation(1), 0.0);
    PlainGain gain;
    gain.SetGain(5);
    EXPECT_EQ(gain.GetGain(), 0.0);
    EXPECT_EQ(gain.GetGainFromSetting(5), 0.0);
    EXPECT_FALSE(gain.IsHighGainMode());
    PlainCGen cgen;
    EXPECT_EQ(cgen.GetExtFreq(), 0.0);
    EXPECT_FALSE(cgen.GetExtMode());
    EXPECT_EQ(cgen.ReadRegister(1), 0u);
    PlainTemp temp;
    // The preset 7.0 shows that a refused read leaves the caller's variable as it was, so callers
    // must look at the returned bool before using it.
    double out = 7.0;
    EXPECT_FALSE(temp.ReadScaledSensor(OXV_API::iTempSense::Channel1, &out));
    EXPECT_EQ(out, 7.0);
    EXPECT_EQ(temp.ReadTemp(), 0.0);
    PlainVolt volt;
    EXPECT_EQ(volt.ReadVoltage(2), 0.0);
}

TEST(ChipInterfaces, OperationsADriverLacksTouchNoHardware) {
    hwtest::Bench b(rfbench::LargerUnit(6));
    // The driver is built directly and never initialized, so any entry in the log at the end would
    // come from the calls below.
    LO2_HMC833LP6GE lo(b.rf.get());
    EXPECT_EQ(lo.GetRefFreq(), 112e6);
    lo.SetLOFreq(1e9, true);
    lo.SetLOPFDFreq(3);
    lo.SetOutputPower(3);
    lo.WritePendingRegisters(true, true);
    lo.CommitBulkWritePendingRegisters();
    lo.SetRegister(0x1234u);  // the whole-latch form belongs to other parts
    EXPECT_FALSE(lo.GetEnableVnaMode());
    EXPECT_EQ(lo.GetRegister(), 0u);
    EXPECT_TRUE(b.Log().empty());
}
