// Signal-path switches, band tables, trigger registers and the hardware identity, against the
// emulated instrument's register log.

#include <functional>

#include "rf/RFControlBench.h"

using namespace rfbench;
using OXV_API::FilterBandType;
using OXV_API::RFControl;

namespace {

// One row of a switch table: a setter and getter pair with the register and bit they are expected
// to touch.
struct SwitchCase {
    const char* name;
    std::function<void(RFControl&, bool)> set;
    std::function<bool(RFControl&)> get;
    std::uint16_t reg;
    int bit;  // -1: the product has no such field
};

// The name is used both as the trace text and, pasted behind Set and Get, as the method name.
// Pasting is what lets names that begin with a digit work: 20dBAttenSelect becomes
// Set20dBAttenSelect, a valid identifier.
#define SWITCH(name, reg, bit) \
    SwitchCase { #name, [](RFControl& r, bool on) { r.Set##name(on); }, [](RFControl& r) { return r.Get##name(); }, reg, bit }

// Plain switches: a set writes the bit's mask to the set alias, a clear to the clear alias, and
// the getter reports the bit.
void CheckPlainSwitches(Bench& b, const std::vector<SwitchCase>& cases) {
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A bit of -1 must not reach the shift, since shifting by a negative count is undefined;
        // mask 0 stands for the missing field.
        const std::uint32_t mask = c.bit < 0 ? 0u : 1u << c.bit;
        b.Clear();
        c.set(*b.rf, true);
        if (c.bit < 0) {
            // No field: one harmless clear write of mask 0; the getter answers false unread.
            EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4000u | c.reg, 0)}));
            b.Clear();
            EXPECT_FALSE(c.get(*b.rf));
            EXPECT_TRUE(b.Log().empty());
            continue;
        }
        // The log holds reads as well as writes, so an exact match on one entry also proves that
        // the setter does not read the register first. For register 0x30 bit 7 the entry is 0x80
        // written to 0x8030, and clearing writes 0x80 to 0x4030.
        EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x8000u | c.reg, mask)}));
        EXPECT_TRUE(c.get(*b.rf));
        // The getter's read was logged too and has to go before the clear write is compared.
        b.Clear();
        c.set(*b.rf, false);
        EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4000u | c.reg, mask)}));
        EXPECT_FALSE(c.get(*b.rf));
    }
}

}  // namespace

TEST(RFControlSwitches, LargerSeriesPlainSwitchFields) {
    Bench b(LargerUnit());
    // All rows share one bench, which works because a row touches only its own mask and ends with
    // its bit cleared. The default unit has to be older than board 8, where MFCIFSW2SelectMFC
    // makes a second write and would fail the one-entry check.
    CheckPlainSwitches(b, {
        SWITCH(HBAmpEnable, 0x30, 7), SWITCH(PreampSelect, 0x30, 3), SWITCH(NrmSourceSelect, 0x30, 2),
        SWITCH(20dBAttenSelect, 0x30, 0), SWITCH(LFPathPowerUp, 0x31, 1), SWITCH(LFPathEnable, 0x31, 0),
        SWITCH(HighIFEnable, 0x32, 2), SWITCH(LowIFEnable, 0x32, 1), SWITCH(LO1SynthEnable, 0x32, 0),
        SWITCH(IFAmp3Enable, 0x33, 3), SWITCH(IFAmpLowPowerMode, 0x33, 1), SWITCH(IFAmpEnable, 0x33, 0),
        SWITCH(NarrowIFFilterInputSelectNarrow, 0x34, 4), SWITCH(NarrowIFFilterOutputSelectWide, 0x34, 3),
        SWITCH(TGMBHBSourceHighbandSelect, 0x35, 7), SWITCH(NarrowTGLoopBWFilterEnable, 0x35, 11),
        SWITCH(InputSwitchSelect, 0x36, 0), SWITCH(BridgeSwitchSelect, 0x36, 1), SWITCH(RFLowPathSelect, 0x36, 4),
        SWITCH(LO1RFLowbandSelect, 0x36, 5), SWITCH(LO2RFHighbandSelect, 0x36, 7),
        SWITCH(Filter1_3InSelect3, 0x36, 8), SWITCH(Filter1_3OutSelect1, 0x36, 9),
        SWITCH(Filter2_4InSelect2, 0x36, 10), SWITCH(Filter2_4OutSelect4, 0x36, 11),
        SWITCH(FilterSelect2_4, 0x36, 12), SWITCH(IF2LowSelect, 0x36, 13), SWITCH(NormPRBSReset, 0x37, 0),
        SWITCH(InternalReferenceOut, 0x37, 1), SWITCH(Norm10MHzEnable, 0x37, 2), SWITCH(Norm125MHzSelect, 0x37, 3),
        SWITCH(PRBSEnable, 0x37, 6), SWITCH(PRBSHiResEnable, 0x37, 7), SWITCH(PRBSOutputDisable, 0x37, 8),
        SWITCH(DataInv, 0x40, 0), SWITCH(1PPsEnable, 0x40, 1), SWITCH(SelGps1PpsMode, 0x40, 7),
        SWITCH(ExtRefSelect, 0x14, 0), SWITCH(RefClkLockEn, 0x15, 0), SWITCH(LO1LockEn, 0x15, 1),
        SWITCH(LO2LockEn, 0x15, 2), SWITCH(TGLockEn, 0x15, 3), SWITCH(28VoltPowerEnable, 0x18, 1),
        SWITCH(28VoltOutputEnable, 0x18, 2), SWITCH(ReferenceCountEnable, 0x18, 4),
        SWITCH(ReferenceCountStart, 0x18, 5), SWITCH(MFCIFSW2SelectMFC, 0x34, 1), SWITCH(TGEnable, 0x35, 0),
        // the compact series' fields are empty here
        SWITCH(FirstMixerEnable, 0x32, -1), SWITCH(IFPathSelect, 0x33, -1), SWITCH(5VEn, 0x00, -1),
    });
}

TEST(RFControlSwitches, CompactSeriesPlainSwitchFields) {
    Bench b(CompactUnit());
    // Some names map to other places than on the larger series: LFPathPowerUp is 0x32 bit 0 here
    // and 0x31 bit 1 there. Rows with bit -1 still need the right register, because the mask 0
    // write is checked against its clear alias.
    CheckPlainSwitches(b, {
        SWITCH(PreampSelect, 0x30, 3), SWITCH(NrmSourceSelect, 0x30, 2), SWITCH(LFPathPowerUp, 0x32, 0),
        SWITCH(FirstMixerEnable, 0x34, 3), SWITCH(FirstIFSelect, 0x34, 2), SWITCH(LO1OutEnable, 0x34, 1),
        SWITCH(LO1Power, 0x34, 0), SWITCH(IFPathSelect, 0x35, 4), SWITCH(IFPowerMode, 0x35, 3),
        SWITCH(IFPathEnable, 0x35, 2), SWITCH(SecondMixerEnable, 0x35, 0), SWITCH(5VEn, 0x12, 0),
        SWITCH(ExtRefSelect, 0x14, 0), SWITCH(RefClkLockEn, 0x15, 0), SWITCH(LO1LockEn, 0x15, 1),
        SWITCH(LO2LockEn, 0x15, 2), SWITCH(DataInv, 0x40, 0), SWITCH(1PPsEnable, 0x40, 1),
        SWITCH(SelGps1PpsMode, 0x40, 7),
        // the larger series' fields are empty here
        SWITCH(HBAmpEnable, 0x30, -1), SWITCH(LFPathEnable, 0x32, -1), SWITCH(TGLockEn, 0x15, -1),
        SWITCH(28VoltPowerEnable, 0x00, -1), SWITCH(Filter1_3InSelect3, 0x00, -1), SWITCH(PRBSEnable, 0x00, -1),
    });
}

TEST(RFControlSwitches, FrequencyBandOfTheCompactSeries) {
    Bench b(CompactUnit());
    // The band number is a raw 3-bit field here. The explicit uint8_t keeps this call apart from
    // the one taking a FilterBandType, which drives the filter switches of the larger series.
    b.rf->SetFreqBandSelect(std::uint8_t{5});
    // The whole field is cleared with 0x7 before 0x5 is set, so bits of an earlier band cannot
    // remain.
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4033, 0x7), W(0x8033, 0x5)}));
    EXPECT_EQ(b.rf->GetFreqBandSelect(), 5);
}

TEST(RFControlSwitches, ActiveLowSwitches) {
    {
        Bench b(CompactUnit());
        b.rf->Set20dBAttenEnable(true);
        // Enabled means bit 0 is clear, so switching on writes the mask to the clear alias.
        EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4030, 0x1)}));
        EXPECT_TRUE(b.rf->Get20dBAttenEnable());
        b.rf->Set20dBAttenEnable(false);
        EXPECT_FALSE(b.rf->Get20dBAttenEnable());
    }
    Bench b(LargerUnit());
    b.rf->Set20dBAttenEnable(true);  // no such field on the larger series
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4030, 0)}));
    // Simply inverting a missing bit would report true, so the getter has to treat the absent
    // field separately and answer false.
    EXPECT_FALSE(b.rf->Get20dBAttenEnable());

    b.Clear();
    b.rf->SetTGCrossover(true);
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4035, 0x400)}));
    EXPECT_TRUE(b.rf->GetTGCrossover());
    b.rf->SetTGVNASelect(true);
    // Reading the register directly confirms that selecting clears bit 2; the getter alone would
    // also pass if both directions were wrong in the same way.
    EXPECT_EQ(b.Get(0x35) & 0x4, 0);
    EXPECT_TRUE(b.rf->GetTGVNASelect());
    b.rf->SetTGVNASelect(false);
    EXPECT_FALSE(b.rf->GetTGVNASelect());

    b.Clear();
    b.rf->SetLO1ClockEnable(true);
    b.rf->SetLO1ClockEnable(false);
    // Enabling clears 0x200 and disabling sets it.
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4037, 0x200), W(0x8037, 0x200)}));
}

TEST(RFControlSwitches, LO2SupplyPolarityFollowsTheBoard) {
    struct Case {
        std::uint8_t board;
        bool on;
        Access write;
    };
    // The polarity flips between board 2 and board 3: board 2 switches on by setting the bit,
    // boards 3 and 9 by clearing it. Switching off on board 3 therefore writes to the set alias.
    for (const Case& c : std::vector<Case>{{2, true, W(0x8033, 0x10)}, {3, true, W(0x4033, 0x10)},
                                           {3, false, W(0x8033, 0x10)}, {9, true, W(0x4033, 0x10)}}) {
        SCOPED_TRACE(testing::Message() << "board " << int(c.board) << " on " << c.on);
        Bench b(LargerUnit(c.board));
        b.rf->SetLO2LowFreqPowerEnable(c.on);
        EXPECT_EQ(b.Log(), (std::vector<Access>{c.write}));
        EXPECT_EQ(b.rf->GetLO2LowFreqPowerEnable(), c.on);
        b.Clear();
        b.rf->SetLO2HighFreqPowerEnable(c.on);
        // The high-frequency supply follows the same polarity in the same register, so the
        // expected write differs only in its mask, 0x4 instead of 0x10.
        EXPECT_EQ(b.Log(), (std::vector<Access>{Access{c.write.kind, c.write.address, 0x4}}));
        EXPECT_EQ(b.rf->GetLO2HighFreqPowerEnable(), c.on);
    }
    Bench compact(CompactUnit());
    EXPECT_FALSE(compact.rf->GetLO2LowFreqPowerEnable());  // no field, whatever the board
}

TEST(RFControlSwitches, TrackingGeneratorSideEffects) {
    Bench b(LargerUnit());
    b.rf->SetTGBridgeEnable(true);
    // Enabling the bridge sets two bits of 0x35 in two separate writes, 0x2 before 0x40.
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x8035, 0x2), W(0x8035, 0x40)}));
    EXPECT_TRUE(b.rf->GetTGBridgeEnable());

    b.Clear();
    b.rf->SetTGBandHighbandSelect(false);  // low band also selects the high-band source
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x4035, 0x10), W(0x8035, 0x80)}));
    b.Clear();
    b.rf->SetTGBandHighbandSelect(true);
    // Selecting the high band writes only its own bit and leaves the source bit 0x80 as the
    // earlier low-band call set it.
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x8035, 0x10)}));

    // Before any SetTGEnable call the cached flag is false.
    EXPECT_FALSE(b.rf->GetTGEnableCached());
    b.rf->SetTGEnable(true);
    b.Clear();
    EXPECT_TRUE(b.rf->GetTGEnableCached());
    EXPECT_TRUE(b.Log().empty());  // the cached flag needs no read

    b.Clear();
    b.rf->SetTGBridgeSelect(1);
    // The bridge selection is a 2-bit field at bits 8 and 9. Both bits are cleared with 0x300
    // first, then 1 << 8 = 0x100 is set.
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4035, 0x300), W(0x8035, 0x100)}));
    EXPECT_EQ(b.rf->GetTGBridgeSelect(), 1);
    b.rf->SetTGBridgeSelect(3);
    EXPECT_EQ(b.rf->GetTGBridgeSelect(), 3);
}

TEST(RFControlSwitches, LOSwitchesFollowTheLOHardwareRevision) {
    // Board 5: revision 0; board 6: revision 1 (LO1 clock); board 9: revision 2 (LMX2594).
    struct Case {
        std::uint8_t board;
        int revision;
    };
    for (const Case& c : std::vector<Case>{{5, 0}, {6, 1}, {9, 2}}) {
        SCOPED_TRACE(c.revision);
        Bench b(LargerUnit(c.board));
        // The expectations below are derived from the revision, so a mismatch has to end the test
        // here.
        ASSERT_EQ(b.rf->QueryLOHWRevision(), c.revision);
        const bool rev1 = c.revision == 1;
        const bool rev2 = c.revision == 2;

        b.Clear();
        b.rf->SetLO1ClockBypass(true);
        // On other revisions the setter sends nothing at all, unlike the plain switches, which
        // still write mask 0 for a missing field.
        EXPECT_EQ(b.Writes().size(), rev1 ? 1u : 0u);
        EXPECT_EQ(b.rf->GetLO1ClockBypass(), rev1);
        // Switched back so that the shared bit is clear when the other method for it is tested
        // next.
        b.rf->SetLO1ClockBypass(false);

        b.Clear();
        b.rf->SetLO1ClockInHighFreqPathSelect(true);  // the same bit on revision 2
        EXPECT_EQ(b.Writes(), rev2 ? std::vector<Access>{W(0x8036, 0x4000)} : std::vector<Access>{});
        EXPECT_EQ(b.rf->GetLO1ClockInHighFreqPathSelect(), rev2);

        b.Clear();
        // Passing false still has to produce a write on revision 2, and the getter then reports
        // false because the hardware was really asked to enable the clock.
        b.rf->SetLO1Clock2Disable(false);
        EXPECT_EQ(b.Writes().size(), rev2 ? 1u : 0u);
        EXPECT_EQ(b.rf->GetLO1Clock2Disable(), !rev2);  // earlier LO hardware reports "disabled"

        b.Clear();
        b.rf->SetLO1OutFilteredPathSelect(true);
        EXPECT_EQ(b.Writes().size(), rev2 ? 1u : 0u);
        EXPECT_EQ(b.rf->GetLO1OutFilteredPathSelect(), rev2);
        // Switched back because the RF output tested next shares this bit.
        b.rf->SetLO1OutFilteredPathSelect(false);

        b.Clear();
        b.rf->SetLO1RfOutput(OXV_API::LoRfOutput{1});  // the same bit on earlier revisions
        EXPECT_EQ(b.Writes(), rev2 ? std::vector<Access>{} : std::vector<Access>{W(0x8036, 0x40)});
        // On revision 2 the output setting does not exist: the setter is silent and the getter
        // answers 0.
        EXPECT_EQ(b.rf->GetLO1RfOutput(), rev2 ? 0 : 1);

        b.Clear();
        b.rf->SetDisableRefToLO1(true);
        EXPECT_EQ(b.Writes(), rev1 ? std::vector<Access>{W(0x8032, 0x10)} : std::vector<Access>{});
        b.rf->SetLO1ClockLockEn(true);
        EXPECT_EQ(b.rf->GetLO1ClockLockEn(), rev1);
        // The register is read directly, so a getter that merely repeated the requested value
        // would not be enough. Bit 4 may be set on revision 1 only.
        EXPECT_EQ(b.Get(0x15) & 0x10, rev1 ? 0x10 : 0);
    }
}

TEST(RFControlSwitches, LO1ClockBypassSharesItsBitWithTheHighFrequencyPathSelect) {
    Bench b(LargerUnit(9));
    // Board 9 has LO hardware revision 2, where bit 14 of 0x36 carries the path select; on
    // revision 1 the same bit serves the clock bypass.
    b.rf->SetLO1ClockInHighFreqPathSelect(true);
    EXPECT_TRUE(b.rf->GetLO1ClockInHighFreqPathSelect());
    EXPECT_EQ(b.Get(0x36) & 0x4000, 0x4000);
}

TEST(RFControlSwitches, InvertedAndCoupledPathSelects) {
    Bench b(LargerUnit(8));
    b.rf->SetLO2OutHighFreqPathSelect(true);
    // Selecting the high-frequency path clears bit 7 of 0x36, the very bit that
    // SetLO2RFHighbandSelect sets. The two getters therefore give opposite answers for one
    // register state.
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4036, 0x80)}));
    EXPECT_TRUE(b.rf->GetLO2OutHighFreqPathSelect());
    EXPECT_FALSE(b.rf->GetLO2RFHighbandSelect());

    b.Clear();
    b.rf->SetMFCIFSW2SelectMFC(true);  // also routes LO1 to the front end (board 8 and later)
    // The second write sets 0x20, the bit behind GetLO1OutMFCPathSelect, so one call changes the
    // state that another getter reports.
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x8034, 0x2), W(0x8034, 0x20)}));
    EXPECT_TRUE(b.rf->GetLO1OutMFCPathSelect());

    Bench early(LargerUnit(7));
    early.rf->SetMFCIFSW2SelectMFC(true);
    EXPECT_EQ(early.Log(), (std::vector<Access>{W(0x8034, 0x2)}));
    // The bit is forced on directly, and the getter must still answer false on board 7: the board
    // version decides before the bit does.
    early.Set(0x34, 0x20);
    EXPECT_FALSE(early.rf->GetLO1OutMFCPathSelect());
}

TEST(RFControlBandTables, FilterSwitchesPerBandAndTableVersion) {
    struct Case {
        std::uint8_t board;
        int band;
        std::uint32_t bits;  // 0x36 bits 8-12
    };
    // Boards 4 and 5 use different tables: band 1 gives 0x0E on board 4 and 0x02 on board 5. Bands
    // 7 and 9 give the same bits as band 0 of their board.
    const std::vector<Case> cases = {
        {4, 0, 0x1F}, {4, 1, 0x0E}, {4, 2, 0x17}, {4, 3, 0x0D}, {4, 4, 0x1B}, {4, 7, 0x1F},
        {5, 0, 0x0F}, {5, 1, 0x02}, {5, 2, 0x0D}, {5, 3, 0x17}, {5, 4, 0x1B}, {5, 9, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "board " << int(c.board) << " band " << c.band);
        Bench b(LargerUnit(c.board));
        b.Set(0x36, 0xE0FF);  // bits outside 8-12 stay
        b.rf->SetFreqBandSelect(static_cast<FilterBandType>(c.band));
        // For board 4 band 1 the register ends as 0xE0FF | 0x0E00 = 0xEEFF.
        EXPECT_EQ(b.Get(0x36), (0xE0FFu & ~0x1F00u) | (c.bits << 8));
        // One write for all-set or all-clear, else clear then set.
        const auto writes = b.Writes();
        if (c.bits == 0x1F) {
            EXPECT_EQ(writes, (std::vector<Access>{W(0x8036, 0x1F00)}));
        } else {
            // Both writes are needed because a set alone cannot drop bits of the earlier band.
            // Board 5 band 1 clears 0x1F00 and then sets 0x0200, so all five switches are briefly
            // 0 in between.
            EXPECT_EQ(writes, (std::vector<Access>{W(0x4036, 0x1F00), W(0x8036, c.bits << 8)}));
        }
    }
}

TEST(RFControlTrigger, LevelsAreCappedAndWrittenOnlyWhenChanged) {
    for (bool larger : {false, true}) {
        SCOPED_TRACE(larger ? "larger" : "compact");
        Bench b(larger ? LargerUnit() : CompactUnit());
        b.rf->SetIFPowerTriggerLevelHigh(0x3000000);
        // The level is capped to 25 bits, 0x1FFFFFF, and split into the low 16 bits for 0x50 and
        // the upper 9 bits, 0x1FF, for 0x51.
        EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x50, 0xFFFF), W(0x51, 0x1FF)}));
        b.Clear();
        b.rf->SetIFPowerTriggerLevelHigh(0x1FFFFFF);  // the same after the cap
        // The comparison with the cached level must use the capped value, or a request above the
        // limit and one at the limit would count as different.
        EXPECT_TRUE(b.Log().empty());
        EXPECT_EQ(b.rf->GetIFPowerTriggerLevelHigh(), 0x1FFFFFFu);
        EXPECT_TRUE(b.Log().empty());  // from the cache

        b.rf->SetIFPowerTriggerLevelLow(0x12345);
        EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x52, 0x2345), W(0x53, 0x1)}));
        b.Clear();
        b.rf->SetIFPowerTriggerLevelLow(0x12346);
        // Only the low half differs from the previous level, yet both registers are written again:
        // the level is handled as one value.
        EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x52, 0x2346), W(0x53, 0x1)}));
    }
}

TEST(RFControlTrigger, GettersFillTheirCacheFromTheHardwareOnce) {
    Bench b(LargerUnit());
    // The registers are filled directly, without the setters, so the cache knows nothing of these
    // values and the first get has to read them.
    b.Set(0x52, 0x0004);
    b.Set(0x53, 0x0003);
    b.Set(0x47, 0x00C8);
    // The high register supplies the upper bits: 0x3 << 16 | 0x4 = 0x30004.
    EXPECT_EQ(b.rf->GetIFPowerTriggerLevelLow(), 0x30004u);
    EXPECT_EQ(b.rf->GetTriggerDelay(), 200u);
    const auto reads = b.Log().size();
    EXPECT_EQ(b.rf->GetIFPowerTriggerLevelLow(), 0x30004u);
    EXPECT_EQ(b.rf->GetTriggerDelay(), 200u);
    // The second round of gets adds nothing to the log, so both answers came from the cache.
    EXPECT_EQ(b.Log().size(), reads);
    // A value equal to the filled cache is not written again.
    b.Clear();
    b.rf->SetTriggerDelay(200);
    b.rf->SetIFPowerTriggerLevelLow(0x30004);
    EXPECT_TRUE(b.Log().empty());
}

TEST(RFControlTrigger, DelayAndIFPowerComputationSkipUnchangedWrites) {
    Bench b(LargerUnit());
    b.rf->SetTriggerDelay(0);  // the first write always goes
    b.rf->SetTriggerDelay(0);
    b.rf->SetTriggerDelay(1234);
    b.rf->SetIFPowerComputation(false);
    b.rf->SetIFPowerComputation(false);
    b.rf->SetIFPowerComputation(true);
    // Six calls leave four writes. The repeated 0 and the repeated false are dropped, while the
    // first 0 and the first false go out although they might look like defaults.
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x47, 0), W(0x47, 1234), W(0x4040, 0x20), W(0x8040, 0x20)}));
    // The computation flag is always read from the hardware.
    b.Clear();
    EXPECT_TRUE(b.rf->GetIFPowerComputation());
    EXPECT_EQ(b.Log().size(), 1u);
}

TEST(RFControlTrigger, SourceTransitionAndModeAreRawFields) {
    Bench b(CompactUnit());
    b.rf->SetTriggerTransition(2);
    b.rf->SetTriggerSource(1);
    b.rf->SetTriggerMode(1);
    // The transition is a 2-bit field at bits 3 and 4, so 0x18 is cleared before 2 << 3 = 0x10 is
    // set. Source and mode are single bits, and setting either takes one write to the set alias.
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x4040, 0x18), W(0x8040, 0x10), W(0x8040, 0x4), W(0x8040, 0x40)}));
    EXPECT_EQ(b.rf->GetTriggerTransition(), 2);
    EXPECT_EQ(b.rf->GetTriggerSource(), 1);
    EXPECT_EQ(b.rf->GetTriggerMode(), 1u);
    b.rf->SetTriggerSource(2);  // the time trigger does not fit the 1-bit field
    // The bit is cleared rather than left at the earlier 1, so an oversized source reads back as
    // 0.
    EXPECT_EQ(b.rf->GetTriggerSource(), 0);
}

TEST(RFControlTrigger, IFPowerLevelIsSampledThenRead) {
    Bench b(LargerUnit());
    b.unit->With([](oxv_emu::DeviceModel& m) { m.SetIfPowerLevel(0x0123ABCD); });
    EXPECT_EQ(b.rf->GetIFPowerLevel(), 0x0123ABCDu);
    // The sample command must be the first entry, ahead of the reads, or the level returned would
    // be one from before the call.
    EXPECT_EQ(b.Log().front(), W(0x8041, 0x2000));
}

TEST(RFControlIdentity, BoardFactsComeFromTheHardware) {
    {
        Bench b(CompactUnit());
        EXPECT_EQ(b.rf->GetProduct(), OXV_API::ProductOXV100);
        EXPECT_EQ(b.rf->GetBoardVersion(), 3);
        EXPECT_EQ(b.rf->GetFX3Version(), 204);
        // The compact series has no LO hardware revision, and -1 keeps that apart from revision 0
        // of the larger series.
        EXPECT_EQ(b.rf->QueryLOHWRevision(), -1);
        EXPECT_FALSE(b.rf->SupportsWaitForFrames());
        EXPECT_FALSE(b.rf->SupportsBulkWrites());
        EXPECT_TRUE(b.rf->IsQualVersion());
        EXPECT_EQ(b.rf->GetProjectCode(), 0x0110);
        EXPECT_EQ(b.rf->GetFWMajorRev(), 3);
        EXPECT_EQ(b.rf->GetFWMinorRev(), 7);
        EXPECT_EQ(b.rf->GetFPGASerial(), 0x0123456789ABull);
    }
    {
        auto unit = LargerUnit(2);
        // Tracking generator and frame waiting are removed from the unit, so the false answers
        // below must come from the hardware and not from the product type. Bulk write support
        // stays true without frame waiting.
        unit.options.trackingGenerator = false;
        unit.waitForFrames = false;
        Bench b(unit);
        EXPECT_EQ(b.rf->GetProduct(), OXV_API::ProductOXV200);
        EXPECT_EQ(b.rf->GetBoardVersion(), 2);
        EXPECT_FALSE(b.rf->IsQualVersion());
        EXPECT_EQ(b.rf->QueryLOHWRevision(), 0);
        EXPECT_FALSE(b.rf->SupportsWaitForFrames());
        EXPECT_TRUE(b.rf->SupportsBulkWrites());
        EXPECT_TRUE(b.rf->QueryHfHwPresent());
        EXPECT_FALSE(b.rf->QueryTgHwPresent());
        EXPECT_FALSE(b.rf->MfcSupported());
        EXPECT_FALSE(b.rf->QueryMfcHwPresent());
    }
    Bench none(CompactUnit(), false);
    // The cast allows a comparison with the bare number 3, the product value seen when the second
    // Bench argument is false.
    EXPECT_EQ(static_cast<int>(none.rf->GetProduct()), 3);
}

TEST(RFControlIdentity, FrontEndSupportByBoardIdentity) {
    struct Case {
        std::uint16_t reg1;
        bool supported;
    };
    Bench b(LargerUnit());
    // Starting from 0x8408, clearing bit 15 or bit 10 removes the support, yet 0x8003 is supported
    // with bit 10 clear. No single bit decides.
    for (const Case& c : std::vector<Case>{{0x8408, true}, {0x8008, false}, {0x8003, true}, {0x0408, false}}) {
        SCOPED_TRACE(c.reg1);
        // The register changes under a live control object and the answer has to follow, so the
        // result must not be cached.
        b.Set(0x01, c.reg1);
        EXPECT_EQ(b.rf->MfcSupported(), c.supported);
    }
}

TEST(RFControlIdentity, FrontEndProbeAndModule) {
    {
        Bench b(FrontEndUnit(true));
        EXPECT_TRUE(b.rf->QueryMfcHwPresent());
        EXPECT_TRUE(b.rf->QueryMfc18GHzModulePresent());
    }
    {
        // A front end that does not identify itself is present, but its module is not probed.
        auto unit = FrontEndUnit(true);
        unit.frontEndIdentity = 0xA233;
        Bench b(unit);
        EXPECT_TRUE(b.rf->QueryMfcHwPresent());
        EXPECT_FALSE(b.rf->QueryMfc18GHzModulePresent());
        // The direct probe still finds the module, so the false answer above comes from the
        // identity check and not from missing hardware.
        EXPECT_TRUE(b.rf->ProbeMFC18GHzModulePresent());
    }
    {
        // Supported board, nothing plugged in: the probe's sense bit stays clear.
        Bench b(LargerUnit(8), false);
        // The identity register and the product are set by hand so that the supported-board test
        // passes and the probe itself decides.
        b.Set(0x01, 0x8408);
        b.rf->SetProduct(OXV_API::ProductOXV200);
        EXPECT_FALSE(b.rf->QueryMfcHwPresent());
        EXPECT_FALSE(b.rf->ProbeMFC18GHzModulePresent());
        // Without a front end the revision is -1 and the FPGA version 0.0, so callers can tell
        // absence from revision 0.
        EXPECT_EQ(b.rf->GetMFCBoardRevision(), -1);
        EXPECT_EQ(b.rf->GetMFCFPGAVersion(), 0.0);
    }
}

TEST(RFControlIdentity, FrontEndBoardRevisionAndFpgaVersion) {
    struct Case {
        std::uint16_t reg;
        int revision;
    };
    Bench b(FrontEndUnit());
    // With a high byte of 0 the low byte is the revision, from 0 to 2. With a high byte of 1 the
    // revision is 9 plus the low byte, so 0x0102 gives 11, and a low byte of 0 is invalid there.
    // Other listed values give -1.
    for (const Case& c : std::vector<Case>{{0x0000, 0}, {0x0001, 1}, {0x0002, 2}, {0x0003, -1}, {0x0101, 10},
                                           {0x0102, 11}, {0x0103, -1}, {0x0100, -1}}) {
        SCOPED_TRACE(c.reg);
        b.Set(0x2802, c.reg);
        EXPECT_EQ(b.rf->GetMFCBoardRevision(), c.revision);
    }
    b.Set(0x2804, 0x0A05);
    // The high byte is the whole part and the low byte counts thousandths: 0x0A05 is 10 + 5 / 1000
    // = 10.005.
    EXPECT_DOUBLE_EQ(b.rf->GetMFCFPGAVersion(), 10.005);
    b.Set(0x2804, 0x0203);
    EXPECT_DOUBLE_EQ(b.rf->GetMFCFPGAVersion(), 2.003);
}

TEST(RFControlIdentity, LockDetectBySeries) {
    struct Case {
        std::uint16_t status;
        bool lo1;
    };
    Bench compact(CompactUnit());
    // LO1 counts as locked only when bits 1 and 2 are both set, while LO2 needs bit 2 alone.
    // Status 0x4 therefore means LO2 locked and LO1 not.
    for (const Case& c : std::vector<Case>{{0x6, true}, {0x2, false}, {0x4, false}, {0x0, false}}) {
        compact.unit->With([&](oxv_emu::DeviceModel& m) { m.SetLockStatus(c.status); });
        EXPECT_EQ(compact.rf->LO1Locked(), c.lo1) << c.status;
        EXPECT_EQ(compact.rf->LO2Locked(), (c.status & 4) != 0) << c.status;
    }
    // Even with all status bits set, the signals that the compact series lacks must read false.
    compact.unit->With([](oxv_emu::DeviceModel& m) { m.SetLockStatus(0xFFFF); });
    EXPECT_TRUE(compact.rf->RefClkLocked());
    EXPECT_FALSE(compact.rf->TGLocked());
    EXPECT_FALSE(compact.rf->RefClkLockedSticky());
    EXPECT_FALSE(compact.rf->GetReferenceCountDone());
    EXPECT_FALSE(compact.rf->LO1ClockLockedSticky());

    for (std::uint8_t board : {5, 6}) {
        Bench larger(LargerUnit(board));
        // One status word serves both boards, so the differing LO1 clock answer can come only from
        // the LO hardware revision.
        larger.unit->With([](oxv_emu::DeviceModel& m) { m.SetLockStatus(0x0808); });
        EXPECT_TRUE(larger.rf->TGLocked());
        EXPECT_FALSE(larger.rf->RefClkLocked());
        EXPECT_EQ(larger.rf->LO1ClockLockedSticky(), board == 6);  // LO hardware revision 1 only
    }
}

TEST(RFControlIdentity, StatusLatches) {
    Bench b(LargerUnit());
    const std::uint64_t stamp = b.rf->GetFPGaTimeStamp();
    const auto log = b.Log();
    // One latch write and four reads are expected; the assert also protects the indexing below.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], W(0x8041, 0x8000));
    std::uint64_t assembled = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[1 + i].address, 0x4Cu + i);
        // The reads run from 0x4C to 0x4F with the least significant word first, so word i is
        // shifted by 16 * i. Latching beforehand keeps the four words from one moment.
        assembled |= static_cast<std::uint64_t>(log[1 + i].value) << (16 * i);
    }
    EXPECT_EQ(stamp, assembled);

    b.Clear();
    const std::uint32_t id = b.rf->GetFrameID();
    const auto idLog = b.Log();
    ASSERT_EQ(idLog.size(), 3u);
    EXPECT_EQ(idLog[0], W(0x8041, 0x4000));
    // The frame number uses its own latch bit, 0x4000, followed by two reads, low half first.
    EXPECT_EQ(id, idLog[1].value | idLog[2].value << 16);
}
