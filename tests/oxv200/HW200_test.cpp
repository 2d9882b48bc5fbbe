// The larger-series hardware model on emulated larger instruments: limits, band tables and the
// frequency plan, tuning (paths, switches, change-only writes, lock-wait mask), the LO1
// reference choice and the reference level.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "interfaces/CalibrationBaseConstants.h"
#include "oxv200/Larger200Bench.h"

using namespace hw200test;
using OXV200_API::cHW200;

namespace {

constexpr std::uint32_t kFrontEndReg = 0x30;  // bit 5 mid-engine amplifier enable
constexpr std::uint32_t kLFPathReg = 0x31;
constexpr std::uint32_t kLoIf1Reg = 0x32;     // bit 1 low IF, bit 2 high IF
constexpr std::uint32_t kFilterSwitchReg = 0x36;
constexpr std::uint32_t kTriggerReg = 0x40;   // bit 0 data inversion

// Keeps only the row count. The row pointer is passed because the call hands back both, and it is
// dropped here.
int BandCount(cHW200& hw) {
    int count = 0;
    OXV_API::RfBandDescriptorType* rows = nullptr;
    hw.GetFreqBandTable(count, &rows);
    return count;
}

}  // namespace

// The first part calls the static rule directly, so no instrument is needed. It shows how model
// name and fitted hardware combine: OXV212A falls from 7.5 GHz to 3 GHz without the hf flag, and
// OXV233A rises from 13.6 GHz to 26.5 GHz with module18.
TEST(HW200Limits, MaximumCentreFrequencyByModelAndHardware) {
    struct Case {
        const char* model;
        // In the order in which MaxCenterFrequencyFor takes them after the model name.
        bool hf, mfc, module18;
        double max;
    } cases[] = {
        {"OXV211A", true, false, false, 3e9},   {"OXV212A", true, false, false, 7.5e9},
        {"OXV212A", false, false, false, 3e9},  {"OXV233A", true, true, false, 13.6e9},
        {"OXV233A", true, true, true, 26.5e9},  {"OXV244A", true, true, true, 31.8e9},
        {"OXV242A", true, true, false, 18e9},   {"OXV200P", true, true, false, 26.5e9},
        {"oxv2xx", true, false, false, 7.5e9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cHW200::MaxCenterFrequencyFor(c.model, c.hf, c.mfc, c.module18), c.max) << c.model;
    }
    // Through the device object and the instrument's inventory.
    Larger200 u(Unit(8, true), "OXV212A");
    EXPECT_EQ(u.settings.maxCenterFreq, 7.5e9);
    EXPECT_EQ(u.settings.vnaMaxFreq, 7.5e9);
    EXPECT_EQ(u.settings.minCenterFreq, 9e3);
    EXPECT_EQ(u.hw->GetHwLimits()->MaxCenterFreq, 7.5e9);
    EXPECT_EQ(u.hw->GetHwLimits()->BoardVersion, 8);
    // Board 8 carries LO revision 1, which later tests rely on for the reference choice and the
    // lock mask; board 4 reports revision 0.
    EXPECT_EQ(u.hw->GetHwLimits()->LOHwRevision, 1);
    EXPECT_EQ(u.hw->GetHwLimits()->RefOscDacDefault, 512);
    EXPECT_TRUE(u.hw->IsHfHwPresent());
    EXPECT_FALSE(u.hw->IsMfcHwPresent());
    EXPECT_TRUE(u.hw->IsGnssHwPresent());
}

// The row count stands in for the choice of table. It cannot tell the last two units apart, since
// revision code 2 and a unit without the front end both give 21 rows.
TEST(HW200Limits, BandTableFollowsTheFrontEndRevision) {
    Larger200 rev0(MfcUnit(false, 0), "OXV233A");
    EXPECT_EQ(BandCount(*rev0.hw), 23);
    Larger200 rev10(MfcUnit(true, 1), "OXV233A");
    EXPECT_EQ(BandCount(*rev10.hw), 15);
    Larger200 other(MfcUnit(false, 2), "OXV233A");
    EXPECT_EQ(BandCount(*other.hw), 21);
    Larger200 none(Unit(8));
    EXPECT_EQ(BandCount(*none.hw), 21);
}

// The lower of the model rule and the end of the band plan wins: 26.5 against 18 GHz gives 18,
// 26.5 against 32 GHz gives 26.5, and OXV242A keeps its own 18 GHz on the longer plan.
TEST(HW200Limits, MaximumCentreFrequencyStaysWithinTheBandPlan) {
    // The 18 GHz module (flag set, revision code 1) tunes on the 18 GHz plan: its model rule
    // says 26.5 GHz, its bands end at 18 GHz.
    Larger200 module18(MfcUnit(true, 1), "OXV233A");
    EXPECT_EQ(module18.settings.maxCenterFreq, 18e9);
    EXPECT_EQ(module18.hw->GetHwLimits()->MaxCenterFreq, 18e9);
    // The second argument of Tune suppresses the I/Q swap. The third is a digital IF, and -1
    // leaves the model to compute it.
    EXPECT_EQ(module18.Tune(18e9, false, -1), 0);
    EXPECT_EQ(module18.Tune(20e9, false, -1), 0) << "clamped to the top of the plan, not refused";
    // A return value of 0 does not show the clamp, so the stored centre frequency is checked as
    // well.
    EXPECT_EQ(module18.hw->GetFreqSettings()->CenterFreq, 18e9);
    // Revision code 2 of the same module is on the 32 GHz plan and keeps the model's range.
    Larger200 module18b(MfcUnit(true, 2), "OXV233A");
    EXPECT_EQ(module18b.settings.maxCenterFreq, 26.5e9);
    EXPECT_EQ(module18b.Tune(26.5e9, false, -1), 0);
    Larger200 plain(MfcUnit(false, 2), "OXV242A");
    EXPECT_EQ(plain.settings.maxCenterFreq, 18e9);
}

// Board 11 gets the clock sequence unconditionally. Board 10 gets it only once its serial number
// has been listed, so the same unit is tried before and after SetSPIClockSerials.
TEST(HW200Limits, SpiClockAdjustedOnLateBoardsAndListedUnits) {
    // Collects the values written to register 38 in the order of writing, so comparing the vectors
    // checks the sequence as well as the values.
    auto writes38 = [](Larger200& u) {
        std::vector<std::uint32_t> v;
        for (const auto& a : u.bench.Writes()) {
            // Only the low 14 address bits are compared; the bits above them do not take part in
            // the match.
            if ((a.address & 0x3FFFu) == 38) v.push_back(a.value);
        }
        return v;
    };
    Larger200 b10(Unit(10), "OXV211A", false);
    b10.hw->AdjustSPIClockFreq();
    EXPECT_TRUE(writes38(b10).empty());
    b10.hw->SetSPIClockSerials({"C000001"});
    b10.hw->AdjustSPIClockFreq();
    // The first call wrote nothing, so the three values come from the second call alone.
    EXPECT_EQ(writes38(b10), (std::vector<std::uint32_t>{1537, 3074, 3585}));
    Larger200 b11(Unit(11), "OXV211A", false);
    b11.hw->AdjustSPIClockFreq();
    EXPECT_EQ(writes38(b11), (std::vector<std::uint32_t>{1537, 3074, 3585}));
}

// LO2 lies 140 MHz below IF1 in these rows, for example 4.62 - 0.14 = 4.48 GHz. LO1 is the centre
// frequency plus IF1, so 5 GHz gives 5 + 1.26 = 6.26 GHz. In the two high bands LO1 is doubled
// afterwards: 12 GHz needs (12 + 4.62) / 2 = 8.31 GHz, and 24 GHz, with LO1 on the low side, (24 -
// 4.62) / 2 = 9.69 GHz. The pairs 1 Hz apart show that a band includes its upper edge: 4 GHz is
// still band 2.
TEST(HW200FreqPlan, WorkedFrequencies) {
    Larger200 u(Unit(8, true), "OXV212A");
    struct Case {
        double f;
        // The band is the row index and the filter is that row's setting, and they differ: 5 GHz
        // is row 4 with filter 2. The band column serves only to tell when the LF path is due.
        int band, filter, rfPath;
        double if1, lo1, lo2;
    } cases[] = {
        {1e9, 1, 0, 0, 4.62e9, 5.62e9, 4.48e9},
        {5e9, 4, 2, 1, 1.26e9, 6.26e9, 1.12e9},
        {12e9, 11, 12, 0, 4.62e9, 8.31e9, 4.48e9},
        {24e9, 17, 18, 0, 4.62e9, 9.69e9, 4.48e9},
        {22e6, 0, 0, 0, 4.62e9, 4.642e9, 4.48e9},
        {22e6 + 1, 1, 0, 0, 4.62e9, 4.642e9 + 1, 4.48e9},
        {4e9, 2, 0, 0, 4.62e9, 8.62e9, 4.48e9},
        {4e9 + 1, 3, 1, 1, 1.26e9, 5.26e9 + 1, 1.12e9},
    };
    for (const Case& c : cases) {
        OXV_API::FreqSettingsStruct s;
        ASSERT_EQ(u.hw->GetCenterFreqSettings(c.f, s), 0) << c.f;
        EXPECT_EQ(s.FilterBand, c.filter) << c.f;
        EXPECT_EQ(s.RFPathSelected, c.rfPath) << c.f;
        EXPECT_DOUBLE_EQ(s.IF1Freq, c.if1) << c.f;
        EXPECT_NEAR(s.LO1Freq, c.lo1, 1e-3) << c.f;
        EXPECT_EQ(u.hw->GetLO2Freq(OXV_API::SecondLOSettingType{s.SecondLOSetting}), c.lo2) << c.f;
        EXPECT_EQ(s.LFPath, c.band == 0 ? 1 : 0) << c.f;
    }
    EXPECT_EQ(u.hw->GetFreqBandIndex(0), 0);
    EXPECT_EQ(u.hw->GetFreqBandIndex(1e9), 1);
    EXPECT_EQ(u.hw->GetFreqBandIndex(40e9), -1);
    OXV_API::FreqSettingsStruct untouched;
    // 99 is a marker: a refused frequency must return 302 and leave the caller's struct as it was.
    untouched.FilterBand = 99;
    EXPECT_EQ(u.hw->GetCenterFreqSettings(40e9, untouched), 302);
    EXPECT_EQ(untouched.FilterBand, 99);
    double start = -1, stop = -1;
    // Outside the plan the outputs keep their old values, so a caller has to preset them to notice
    // a miss.
    u.hw->GetFreqBandStartEndFreqs(40e9, start, stop);
    EXPECT_EQ(start, -1);
    u.hw->GetFreqBandStartEndFreqs(5e9, start, stop);
    EXPECT_EQ(start, 4.9e9);
    EXPECT_EQ(stop, 5.54e9);
    // The front end's filter numbers run from 10 to 45 with both ends included; 9 and 46 are the
    // nearest numbers outside.
    for (int b : {9, 46}) EXPECT_FALSE(u.hw->IsBandDescriptorMFC(OXV_API::FilterBandType{b}));
    for (int b : {10, 45}) EXPECT_TRUE(u.hw->IsBandDescriptorMFC(OXV_API::FilterBandType{b}));

    // Forced paths.
    OXV_API::FreqSettingsStruct s;
    // Selection 1 forces the LF path at 1 GHz, where the plan would take the RF path, and the swap
    // goes away with it. Selection 2 does the reverse at 10 MHz, which belongs to the LF band.
    u.hw->SetRFLFPathSelection(1);
    ASSERT_EQ(u.hw->GetCenterFreqSettings(1e9, s), 0);
    EXPECT_EQ(s.LFPath, 1);
    EXPECT_EQ(s.SwapIQ, 0);
    u.hw->SetRFLFPathSelection(2);
    ASSERT_EQ(u.hw->GetCenterFreqSettings(10e6, s), 0);
    EXPECT_EQ(s.LFPath, 0);
    EXPECT_EQ(s.SwapIQ, 1);
}

TEST(HW200FreqPlan, CharacterisationTableKeepsLO1UndoubledInBand22) {
    Larger200 u(MfcUnit(false, 0), "OXV233A");
    OXV_API::FreqSettingsStruct s;
    ASSERT_EQ(u.hw->GetCenterFreqSettings(8e9, s), 0);
    EXPECT_EQ(s.FilterBand, 22);
    EXPECT_DOUBLE_EQ(s.LO1Freq, 12.62e9);
}

// One bad row makes the model refuse the whole table and go on with the one it has.
TEST(HW200FreqPlan, UnusableBandRowsKeepTheTable) {
    Larger200 u(Unit(8));
    int count = 0;
    OXV_API::RfBandDescriptorType* rows = nullptr;
    u.hw->GetFreqBandTable(count, &rows);
    // The edits go into a copy, so the model's own rows can change only through
    // UpdateFreqBandTable.
    std::vector<OXV_API::RfBandDescriptorType> copy(rows, rows + count);
    copy[3].SecondLOSetting = 7;
    u.hw->UpdateFreqBandTable(copy.data(), count);
    EXPECT_EQ(BandCount(*u.hw), 21);
    // The rows are fetched again after the update so that the check reads the table now in use and
    // not an earlier pointer.
    u.hw->GetFreqBandTable(count, &rows);
    EXPECT_EQ(rows[3].SecondLOSetting, 0);
    // Row 3 is repaired first, so that the next refusal can come only from the empty band in row
    // 4.
    copy[3].SecondLOSetting = 0;
    copy[4].StartFreq = copy[4].EndFreq;
    u.hw->UpdateFreqBandTable(copy.data(), count);
    u.hw->GetFreqBandTable(count, &rows);
    EXPECT_EQ(rows[4].StartFreq, 4.9e9);
    // A valid shorter table is taken.
    u.hw->UpdateFreqBandTable(copy.data(), 3);
    // The copy still has the empty row 4, but with a count of 3 that row is not part of the table
    // handed over.
    EXPECT_EQ(BandCount(*u.hw), 3);
}

// LO1 settles at 6.62 GHz and not at 6.6204 GHz, which tunes to 2 GHz. The offset is tuned minus
// requested, -400 kHz, and the digital IF makes up for it: 28 MHz + 400 kHz = 28.4 MHz.
TEST(HW200Tuning, OffsetAndDigitalIF) {
    Larger200 u(Unit(8, true), "OXV212A");
    ASSERT_EQ(u.Tune(2.0004e9, false, -1), 0);
    // This refers to the model's live settings, so the last check sees the second tuning without
    // fetching them again.
    const OXV_API::FreqSettingsStruct& s = *u.hw->GetFreqSettings();
    EXPECT_EQ(s.CenterFreq, 2.0004e9);
    EXPECT_EQ(s.FilterBand, 0);
    EXPECT_NEAR(s.LO1Freq, 6.62e9, 1.0);
    EXPECT_NEAR(s.TunedCenterFreq, 2e9, 1.0);
    EXPECT_NEAR(s.CenterFreqOffset, -400e3, 1.0);
    EXPECT_NEAR(s.DigitalIFFreq, 28.4e6, 1.0);
    EXPECT_DOUBLE_EQ(s.DigitalIFFreq, 28e6 - s.CenterFreqOffset);
    double f = 0;
    ASSERT_EQ(u.hw->GetRequestedCenterFreq(&f), 0);
    EXPECT_EQ(f, 2.0004e9);
    EXPECT_EQ(u.hw->GetTunedCenterFreq(nullptr), 302);
    EXPECT_EQ(u.bench.rf->ReadScratchPadDouble(static_cast<OXVScratchPad::SWReg>(4)), 2e9);
    // A digital IF given by the caller replaces the computed one.
    ASSERT_EQ(u.Tune(2.0004e9, false, 30e6), 0);
    EXPECT_EQ(s.DigitalIFFreq, 30e6);
}

TEST(HW200Tuning, MfcBandsTuneBackFromTheDoubledLO1) {
    Larger200 u(MfcUnit(false, 1), "OXV200P");
    // Stops here if the limit is lower, because 24 GHz would then be clamped and the loop would
    // check the wrong frequency.
    ASSERT_EQ(u.settings.maxCenterFreq, 26.5e9);
    const OXV_API::FreqSettingsStruct& s = *u.hw->GetFreqSettings();
    for (double f : {12e9, 24e9}) {
        ASSERT_EQ(u.Tune(f, false, -1), 0);
        // Within the synthesizer's resolution; the tuned frequency is what the doubled LO1 gives.
        EXPECT_NEAR(s.LO1Freq, f == 12e9 ? 8.31e9 : 9.69e9, 10.0);
        // The sign of IF1 follows the side of LO1: |4.62 - 2 * 8.31| = 12 GHz with LO1 high,
        // |-4.62 - 2 * 9.69| = 24 GHz with LO1 low.
        EXPECT_EQ(s.TunedCenterFreq, std::fabs((f == 12e9 ? 4.62e9 : -4.62e9) - 2 * s.LO1Freq));
        // Doubling LO1 doubles its error too, so the tolerance is twice the 10 Hz allowed above.
        EXPECT_NEAR(s.TunedCenterFreq, f, 20.0) << f;
        EXPECT_EQ(s.SwapIQ, f == 12e9 ? 1 : 0);
        // The data inversion bit has to follow SwapIQ: set for 12 GHz on the high side, clear for
        // 24 GHz on the low side.
        EXPECT_EQ(u.Bit(kTriggerReg, 0), f == 12e9);
    }
    // Above the model's maximum: clamped.
    ASSERT_EQ(u.Tune(40e9, false, -1), 0);
    EXPECT_EQ(s.CenterFreq, 26.5e9);
}

// On the LF path the signal is not mixed: the digital IF is the tuned frequency itself and there
// is no offset. Both IF switches must go off with the RF path, and the return to 1 GHz shows that
// the high IF comes back.
TEST(HW200Tuning, BelowNineKilohertzClampsToTheLFPath) {
    Larger200 u(Unit(8));
    ASSERT_EQ(u.Tune(1e3, false, -1), 0);
    const OXV_API::FreqSettingsStruct& s = *u.hw->GetFreqSettings();
    EXPECT_EQ(s.CenterFreq, 9e3);
    EXPECT_EQ(s.TunedCenterFreq, 9e3);
    EXPECT_EQ(s.DigitalIFFreq, 9e3);
    EXPECT_EQ(s.CenterFreqOffset, 0.0);
    EXPECT_TRUE(u.hw->IsLFPathEnabled());
    EXPECT_TRUE(u.Bit(kLFPathReg, 0));   // LF path enable
    EXPECT_TRUE(u.Bit(kLFPathReg, 1));   // power-up
    EXPECT_FALSE(u.Bit(kLoIf1Reg, 2));   // high IF off
    EXPECT_FALSE(u.Bit(kLoIf1Reg, 1));   // low IF off
    // Back to the RF path: high IF on again.
    ASSERT_EQ(u.Tune(1e9, false, -1), 0);
    EXPECT_FALSE(u.Bit(kLFPathReg, 0));
    EXPECT_TRUE(u.Bit(kLoIf1Reg, 2));
}

TEST(HW200Tuning, RetuneWithinABandIsChangeOnly) {
    Larger200 u(Unit(8));
    ASSERT_EQ(u.Tune(1.2e9, false, -1), 0);
    // Drops the writes of the first tuning, which had to set up the whole path; only those of the
    // retune count below.
    u.bench.Clear();
    ASSERT_EQ(u.Tune(1.3e9, false, -1), 0);
    for (std::uint32_t reg : {kLFPathReg, 0x33u, 0x34u, kFilterSwitchReg, kTriggerReg}) {
        EXPECT_FALSE(u.Wrote(reg)) << std::hex << reg;
    }
    // LO1 has to move from 5.82 to 5.92 GHz. This shows that the retune did take place, so the
    // missing writes above mean unchanged settings and not a skipped tuning.
    EXPECT_FALSE(u.bench.unit->SpiWords(u.bench.rf->GetRegisters().CS_LO1.Mask()).empty());
    // The lock wait watches LO1 and LO2 and, on LO revision 1, the LO1 clock.
    EXPECT_EQ(u.Scratch(206), (1u << 5) | (1u << 6) | (1u << 11));
    EXPECT_EQ(u.Scratch(195), 100u);

    // With the override flag the LO1 RF output and LO2 are written again.
    u.bench.Clear();
    u.hw->SetOverride(true);
    ASSERT_EQ(u.Tune(1.3e9, false, -1), 0);
    // LO2 stays at 4.48 GHz for both frequencies, so only the override flag can cause these words.
    EXPECT_FALSE(u.bench.unit->SpiWords(u.bench.rf->GetRegisters().CS_LO2.Mask()).empty());
    EXPECT_TRUE(u.Wrote(kFilterSwitchReg));
}

// With LO revision 0 the mask lacks bit 11, the LO1 clock.
TEST(HW200Tuning, LockMaskOnOtherLORevisions) {
    Larger200 u(Unit(4));
    ASSERT_EQ(u.hw->GetHwLimits()->LOHwRevision, 0);
    ASSERT_EQ(u.Tune(1.3e9, false, -1), 0);
    EXPECT_EQ(u.Scratch(206), (1u << 5) | (1u << 6));
    u.hw->SetIsWaitForLockNeeded(false);
    // The first tuning wrote the mask, so the log must be emptied before checking that a tuning
    // without the lock wait leaves it alone.
    u.bench.Clear();
    ASSERT_EQ(u.Tune(1.4e9, false, -1), 0);
    EXPECT_FALSE(u.Wrote(0x1000 + 206));
}

// The frequency is the same both times, so the bit can change only through the no-swap argument. A
// retune to an unchanged frequency must still update it.
TEST(HW200Tuning, NoSwapClearsDataInversion) {
    Larger200 u(Unit(8));
    ASSERT_EQ(u.Tune(1e9, false, -1), 0);
    EXPECT_TRUE(u.Bit(kTriggerReg, 0));
    ASSERT_EQ(u.Tune(1e9, true, -1), 0);
    EXPECT_FALSE(u.Bit(kTriggerReg, 0));
}

// The delays depend on the struct passed in, so it is filled by hand and nothing is tuned. The
// narrow filter is model state and is set separately.
TEST(HW200Tuning, PathDelays) {
    Larger200 u(Unit(8));
    OXV_API::FreqSettingsStruct s;
    s.LFPath = 1;
    EXPECT_DOUBLE_EQ(u.hw->GetAnalogPathDelay(s), 55e-9);
    s.LFPath = 0;
    s.RFPathSelected = 1;
    EXPECT_DOUBLE_EQ(u.hw->GetAnalogPathDelay(s), 593e-9);
    s.RFPathSelected = 0;
    // The trigger path adds 5.5 periods of 112 MHz, about 49.1 ns, to 606 ns, which makes about
    // 655.1 ns.
    EXPECT_DOUBLE_EQ(u.hw->GetExtTrigInPathDelay(s), 606e-9 + 5.5 / 112e6);
    u.hw->SetNarrowFilterSelect(true);
    EXPECT_DOUBLE_EQ(u.hw->GetAnalogPathDelay(s), 2.6382e-6);
}

TEST(HW200RefFreq, ChoiceOnLORevisionOne) {
    Larger200 u(Unit(8));
    ASSERT_EQ(u.hw->GetHwLimits()->LOHwRevision, 1);
    EXPECT_EQ(u.hw->FindReferenceFrequency(5.6e9, 980e6), 112e6);
    EXPECT_EQ(u.hw->FindReferenceFrequency(5.6e9, 2.5e9), 112e6);
    EXPECT_EQ(u.hw->FindReferenceFrequency(5.6e9, 0), 112e6);
    // The default rows: an LO1 frequency on a row's key takes its reference.
    EXPECT_EQ(u.hw->FindReferenceFrequency(3401.75e6, 980e6), 92e6);
    EXPECT_EQ(u.hw->FindReferenceFrequency(2 * 6787e6, 980e6), 112e6);  // halved above 6.8 GHz
    EXPECT_NEAR(u.hw->FindReferenceFrequency(3405.5e6, 980e6), 107.333e6, 1e-3);

    // Rows from the engineering file: 7.2 GHz looks up 3600 MHz; range 0 matches within 1e-6 MHz.
    u.WriteEngineeringFile("refOverrideTable.txt", "3600 80 0\n5000 70 0\n5500 84 2\n");
    // The file is read directly because Initialize would put the default rows back.
    ASSERT_TRUE(u.hw->ReadRefOverrideFile());
    EXPECT_EQ(u.hw->FindReferenceFrequency(7.2e9, 980e6), 80e6);
    // This is 5e-7 MHz from the key and matches; the next one is 1e-5 MHz away and does not.
    EXPECT_EQ(u.hw->FindReferenceFrequency(5000.0000005e6, 980e6), 70e6);
    EXPECT_NE(u.hw->FindReferenceFrequency(5000.00001e6, 980e6), 70e6);
    // A range of 2 MHz reaches both ways from 5500 MHz, and both end points still match.
    EXPECT_EQ(u.hw->FindReferenceFrequency(5498e6, 980e6), 84e6);
    EXPECT_EQ(u.hw->FindReferenceFrequency(5502e6, 980e6), 84e6);

    // The override wins over every rule and table.
    u.hw->SetLo1ClockFreqOverride(100e6);
    EXPECT_EQ(u.hw->FindReferenceFrequency(7.2e9, 980e6), 100e6);
    EXPECT_EQ(u.hw->GetLo1ClockFreqOverride(), 100e6);  // read back from the instrument
}

namespace {

// A unit's own LO1 reference-override constant: rows of (LO1 key MHz, reference MHz, range MHz).
class RefOverrideConstant : public DSPL::iLo1VcoFreqOverrideCalibConstant {
public:
    struct Row {
        double key, reference, range;
    };
    std::vector<Row> rows;
    // The test switches this between two reads to cover both the refused and the accepted
    // constant.
    bool valid = true;
    bool Valid() override { return valid; }
    std::int32_t GetNumFreqs() override { return static_cast<std::int32_t>(rows.size()); }
    OXV_API::ReturnStatus GetTableEntry(std::int32_t i, double& key, double& reference, double& range,
                                        std::int32_t& offset) override {
        // Refuses an index outside the rows before any output is touched, so the cast below gets a
        // non-negative number.
        if (i < 0 || i >= GetNumFreqs()) return 302;
        const Row& r = rows[static_cast<std::size_t>(i)];
        key = r.key;
        reference = r.reference;
        range = r.range;
        offset = 0;
        return 0;
    }
};
// Hands out the address of its own member, so this object must stay alive for as long as the model
// may use the constant.
class RefOverrideConstants : public OXV_API::CalibrationBaseConstants {
public:
    RefOverrideConstant table;
    DSPL::iLo1VcoFreqOverrideCalibConstant* GetLo1VcoFreqOverrideCalibConstant() override { return &table; }
    OXV_API::ReturnStatus GetCalibConstantFilesVersion(char**, char**, std::int32_t*) override { return 0; }
};

}  // namespace

TEST(HW200RefFreq, UnitOverrideConstantReplacesTheBuiltInTable) {
    Larger200 u(Unit(8));
    // The built-in table: the 16 rows known of the factory list.
    ASSERT_EQ(u.hw->RefOverrideTable().size(), 16u);
    EXPECT_EQ(u.hw->FindReferenceFrequency(3401.75e6, 980e6), 92e6);
    EXPECT_EQ(u.hw->FindReferenceFrequency(5.6e9, 980e6), 112e6);

    RefOverrideConstants constants;
    // The first row has range 0 and matches only its own key; the second reaches 1 MHz to either
    // side of 6000 MHz.
    constants.table.rows = {{5600.0, 80.0, 0.0}, {6000.0, 70.0, 1.0}};
    constants.table.valid = false;  // an invalid constant leaves the built-in table
    u.hw->SetCalibConstants(&constants);
    (void)u.hw->InitAfterCalibration();  // reads the unit's constants
    EXPECT_EQ(u.hw->RefOverrideTable().size(), 16u);

    constants.table.valid = true;
    (void)u.hw->InitAfterCalibration();  // reads the unit's constants
    const auto& table = u.hw->RefOverrideTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.count(3401.75), 0u) << "no built-in row survives";
    // The same frequency gave 112 MHz with the built-in table, so the unit's row now decides.
    EXPECT_EQ(u.hw->FindReferenceFrequency(5.6e9, 980e6), 80e6);
    EXPECT_EQ(u.hw->FindReferenceFrequency(6000.9e6, 980e6), 70e6);  // within the row's range
    // The constants were declared after the bench and are destroyed before it, so the model has to
    // let go of them here.
    u.hw->SetCalibConstants(nullptr);
}

// The built-in rows count only on LO revision 1: 3401.75 MHz is a key that gives 92 MHz there but
// the default of 98 MHz on these boards.
TEST(HW200RefFreq, OtherRevisionsUseTheDefault) {
    for (std::uint8_t board : {4, 9}) {
        Larger200 u(Unit(board));
        EXPECT_NE(u.hw->GetHwLimits()->LOHwRevision, 1);
        EXPECT_EQ(u.hw->FindReferenceFrequency(5.6e9, 980e6), 98e6);
        EXPECT_EQ(u.hw->FindReferenceFrequency(3401.75e6, 980e6), 98e6);
    }
}

// The distance is to the nearest multiple on either side: 980 = 17 * 56 + 28 gives 28, 30 lies 26
// below 56, and 100 lies 10 above 90. Inputs of 0 and 2.2 GHz are special and return 2.2 GHz; a
// plain remainder for 2.2 GHz would be 16 MHz.
TEST(HW200RefFreq, DistanceHelpers) {
    EXPECT_EQ(cHW200::computeDist2Residual(980e6, 56e6), 28e6);
    EXPECT_EQ(cHW200::computeDist2Residual(30e6, 56e6), 26e6);
    EXPECT_EQ(cHW200::computeDist2Residual(0, 56e6), 2.2e9);
    EXPECT_EQ(cHW200::computeDist2Residual(2.2e9, 56e6), 2.2e9);
    EXPECT_EQ(cHW200::computeDist2Integer(100e6, 30e6), 10e6);
}

// The total is the 20 dB step plus the RF attenuator: 20 dB at reference level 0, 10 dB at -30 and
// 50 dB at +30. Optimization mode 1 brings the -30 case down to 0 dB.
TEST(HW200Level, AutoAttenuationSplitsIntoTheFixedAttenuators) {
    Larger200 u(Unit(8));
    struct Case {
        double ref;
        int mode;
        bool twenty;
        double rf;
    } cases[] = {{0, 0, true, 0}, {-30, 0, false, 10}, {30, 0, true, 30}, {-30, 1, false, 0}};
    for (const Case& c : cases) {
        u.hw->SetSignalPathOptimizationMode(c.mode);
        OXV_API::SignalPathSettingsStruct s;
        ASSERT_EQ(u.hw->GetRefLevelSettings(c.ref, 1e9, s), 0);
        EXPECT_EQ(s.Atten20dBEnable != 0, c.twenty) << c.ref;
        EXPECT_EQ(s.RFAttenSetting, c.rf) << c.ref;
        EXPECT_EQ(s.MFC10dBAttenEnable, 0);
        EXPECT_EQ(s.RefLevel, c.ref);
    }
    // LF path: IF attenuator and VGA are fixed.
    OXV_API::SignalPathSettingsStruct s;
    // 10 MHz lies in the LF band, which is what brings in the fixed values.
    ASSERT_EQ(u.hw->GetRefLevelSettings(-20, 10e6, s), 0);
    EXPECT_EQ(s.IFAttenSetting, 31.5);
    EXPECT_EQ(s.IFVGASetting, -11.5);
}

TEST(HW200Level, ManualAttenuationWithTheFrontEnd) {
    Larger200 u(MfcUnit(false, 1), "OXV233A");
    u.hw->SetAutoAttenuationMode(false);
    u.hw->SetUserAttenuation(-45.4);
    // Attenuation is given as a negative number and kept in whole dB, so -45.4 becomes -45.
    EXPECT_EQ(u.hw->GetUserAttenuation(), -45);
    OXV_API::SignalPathSettingsStruct s;
    ASSERT_EQ(u.hw->GetRefLevelSettings(0, 1e9, s), 0);
    // The 45 dB are made up of 10 dB in the front end, the 20 dB step and 15 dB on the RF
    // attenuator.
    EXPECT_EQ(s.MFC10dBAttenEnable, 1);
    EXPECT_EQ(s.Atten20dBEnable, 1);
    EXPECT_EQ(s.RFAttenSetting, 15);
    // With the pre-amplifier the 20 dB attenuator is never chosen.
    u.hw->SetPreampSelect(true);
    ASSERT_EQ(u.hw->GetRefLevelSettings(0, 1e9, s), 0);
    EXPECT_EQ(s.Atten20dBEnable, 0);
    // Without the 20 dB step the RF attenuator goes to 31 dB, which with the front end's 10 dB
    // makes 41 dB.
    EXPECT_EQ(s.RFAttenSetting, 31);
    u.hw->SetPreampSelect(false);
    u.hw->SetUserAttenuation(-35);
    // With automatic mode off this getter returns the user's value.
    EXPECT_EQ(u.hw->GetAutoAttenuation(), -35);
    u.hw->SetUserAttenuation(-80);
    // A request beyond the range is limited to -51 dB and not refused.
    EXPECT_EQ(u.hw->GetUserAttenuation(), -51);
}

TEST(HW200Level, SetReferenceLevelIsChangeOnly) {
    Larger200 u(Unit(8));
    ASSERT_EQ(u.Level(-10), 0);
    EXPECT_FALSE(u.WrittenRegisters().empty());
    EXPECT_EQ(u.bench.rf->ReadScratchPadDouble(OXVScratchPad::ReferenceLevel), -10.0);
    u.bench.Clear();
    ASSERT_EQ(u.Level(-10), 0);
    EXPECT_TRUE(u.bench.Writes().empty());
    // A mask with all bits set covers every chip select, so no SPI word may have gone out to any
    // device, just as no register was written.
    EXPECT_TRUE(u.bench.unit->SpiWords(0xFFFFFFFFu).empty());
    u.hw->SetOverride(true);
    ASSERT_EQ(u.Level(-10), 0);
    EXPECT_FALSE(u.bench.Writes().empty());
}

// The two values are 4.7712 dB apart, which is 10 * log10(3), a factor of three in power.
TEST(HW200Level, FullScalePower) {
    EXPECT_NEAR(cHW200::ADcFullScalePower(), 5.2288, 1e-4);
    EXPECT_NEAR(cHW200::ADcFullScalePowerFiftyOhm(), 10.0, 1e-4);
}
