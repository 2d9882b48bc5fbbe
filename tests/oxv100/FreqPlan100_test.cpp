// The compact frequency plan: the three band tables, the band search and the default
// reference-level table, checked against hand-worked tunings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "oxv100/FreqPlan100.h"

using namespace OXV100_API;
using OXV_API::FreqSettingsStruct;
using OXV_API::RfBandDescriptorType;

namespace {

// Passes a vector on as the pointer and count the search takes. An empty vector arrives as a count
// of zero, and the default choice leaves path and filter band to the table.
ReturnStatus Find(const std::vector<RfBandDescriptorType>& t, double f, FreqSettingsStruct& s,
                  FreqPlanChoice choice = {}) {
    return FindCenterFreqSettings(t.data(), static_cast<int>(t.size()), f, choice, s);
}

// Every table: contiguous rows from 0 Hz to 8100 MHz, only row 0 on the LF path, the high
// first IF always with LO2 high.
void CheckTableShape(const std::vector<RfBandDescriptorType>& t, std::size_t rows, double lfEndHz) {
    // The size is asserted first because front() and back() are undefined on an empty vector. A
    // failure leaves this helper only, so the caller goes on to check its next table.
    ASSERT_EQ(t.size(), rows);
    EXPECT_EQ(t.front().StartFreq, 0.0);
    EXPECT_EQ(t.front().EndFreq, lfEndHz);
    EXPECT_EQ(t.back().EndFreq, 8100e6);
    for (std::size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            // Exact equality is intended: a row must start on the very value where the one before
            // it ends, or a frequency between the two would belong to neither.
            EXPECT_EQ(t[i].StartFreq, t[i - 1].EndFreq);
        }
        EXPECT_LT(t[i].StartFreq, t[i].EndFreq);
        EXPECT_EQ(t[i].LFPath, i == 0 ? 1 : 0);
        EXPECT_EQ(t[i].SecondLOSetting, t[i].FirstIFPath);
        EXPECT_EQ(t[i].Lo1RfOuputSelected, 1);
        EXPECT_EQ(t[i].RFPathSelected, 0);
    }
}

}  // namespace

TEST(FreqPlan100, TableShapes) {
    // The row counts 13, 16 and 19 also tell the plans apart elsewhere: the data manager test
    // recognises the chosen plan by them.
    CheckTableShape(CurrentPlanBandTable(), 13, 22e6);
    CheckTableShape(Rev0PlanBandTable(), 16, 22e6);
    CheckTableShape(RevBBandTable(), 19, 21e6);
    // Spot rows that differ between the plans.
    EXPECT_EQ(CurrentPlanBandTable()[6].StartFreq, 4175e6);
    EXPECT_EQ(CurrentPlanBandTable()[6].FirstIFPath, 1);
    EXPECT_EQ(Rev0PlanBandTable()[4].StartFreq, 2340e6);
    EXPECT_EQ(Rev0PlanBandTable()[11].FirstIFPath, 1);
    EXPECT_EQ(RevBBandTable()[11].StartFreq, 4570e6);
    EXPECT_EQ(RevBBandTable()[11].LO1HighSide, 0);
}

TEST(FreqPlan100, WorkedTunings) {
    // The band member is the expected row index, while filterBand is the value stored in that row.
    // The two differ, as at 5 GHz with row 9 and filter band 6.
    struct Case {
        double f, lowIF;
        int band, filterBand, firstIF;
        bool highSide, swap;
        double lo1;
    };
    // LO1 = f + IF1 on the high side, IF1 - f (magnitude) on the low side.
    const Case cases[] = {
        {1e9, 1.19e9, 2, 2, 1, true, true, 3.44e9},
        {5e9, 1.19e9, 9, 6, 0, false, false, 3.81e9},
        {5e9, 1.25e9, 9, 6, 0, false, false, 3.75e9},
        {700e6, 1.19e9, 2, 2, 1, true, true, 3.14e9},  // a boundary belongs to the upper row
        {2e9, 1.19e9, 3, 3, 0, true, true, 3.19e9},
        {4.2e9, 1.19e9, 6, 5, 1, false, false, 1.76e9},
        {8100e6, 1.19e9, 12, 8, 1, false, false, 5.66e9},  // the last EndFreq is accepted
        {0.0, 1.19e9, 0, 1, 1, true, false, 2.44e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        FreqSettingsStruct s;
        FreqPlanChoice choice;
        choice.lowFirstIF = c.lowIF;
        ASSERT_EQ(Find(CurrentPlanBandTable(), c.f, s, choice), 0);
        // The two searches part at the top edge. FreqBandIndex takes each row without its end, so
        // 8100 MHz gives -1, whereas the tuning search accepts that last end and uses row 12.
        EXPECT_EQ(FreqBandIndex(CurrentPlanBandTable().data(), 13, c.f), c.f == 8100e6 ? -1 : c.band);
        EXPECT_EQ(s.FilterBand, c.filterBand);
        EXPECT_EQ(s.FirstIFPath, c.firstIF);
        EXPECT_EQ(s.SecondLOSetting, c.firstIF);
        EXPECT_EQ(s.LO1HighSide, c.highSide);
        // In these cases the swap goes with a high-side LO1, except at 0 Hz: the LF row is high
        // side yet not swapped.
        EXPECT_EQ(s.SwapIQ, c.swap);
        // The high first IF is fixed at 2440 MHz and the low one is the caller's choice. At 5 GHz,
        // which uses the low IF, LO1 is 5000 - 1190 = 3810 MHz, or 5000 - 1250 = 3750 MHz with the
        // other choice.
        EXPECT_EQ(s.IF1Freq, c.firstIF ? 2.44e9 : c.lowIF);
        EXPECT_NEAR(s.LO1Freq, c.lo1, 1e-3);
        EXPECT_EQ(s.CenterFreq, c.f);
        EXPECT_EQ(s.LFPath, c.f < 22e6);
    }
}

TEST(FreqPlan100, OutsideTheTableIsRefusedAndLeavesSettings) {
    FreqSettingsStruct s;
    // These marker values are ones no row would give, so a refused call that had written part of
    // its result would show.
    s.FilterBand = 77;
    s.LO1Freq = 123.0;
    for (double f : {8100e6 + 1.0, 9e9, -1.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(f);
        // NaN is the delicate input: every ordered comparison with it is false, so a test for
        // "below the start or above the end" alone would let it through.
        EXPECT_EQ(Find(CurrentPlanBandTable(), f, s), 302);
        EXPECT_EQ(s.FilterBand, 77);
        EXPECT_EQ(s.LO1Freq, 123.0);
    }
    EXPECT_EQ(FindCenterFreqSettings(nullptr, 0, 1e9, {}, s), 302);
    const std::vector<RfBandDescriptorType> empty;
    EXPECT_EQ(Find(empty, 1e9, s), 302);
}

// Rows include their start and exclude their end: 22 MHz is already row 1, while 21.999 MHz is
// still row 0.
TEST(FreqPlan100, BandIndex) {
    const auto& t = CurrentPlanBandTable();
    EXPECT_EQ(FreqBandIndex(t.data(), 13, 22e6), 1);
    EXPECT_EQ(FreqBandIndex(t.data(), 13, 21.999e6), 0);
    EXPECT_EQ(FreqBandIndex(t.data(), 13, 9e9), -1);
    EXPECT_EQ(FreqBandIndex(t.data(), 13, std::nan("")), -1);
    EXPECT_EQ(FreqBandIndex(nullptr, 0, 1e9), -1);
    // Board versions 1 and 2: the LF row ends at 21 MHz.
    EXPECT_EQ(FreqBandIndex(RevBBandTable().data(), 19, 21.5e6), 1);
}

TEST(FreqPlan100, PathSelectionAndFilterBandOverride) {
    FreqSettingsStruct s;
    FreqPlanChoice choice;
    // Forced RF at 10 kHz: the LF row's band, IF and LO settings, LF path off.
    choice.pathSelection = 2;
    // The LF row is still the one found, so its high first IF applies: 0.01 + 2440 = 2440.01 MHz
    // for LO1.
    ASSERT_EQ(Find(CurrentPlanBandTable(), 10e3, s, choice), 0);
    EXPECT_EQ(s.LFPath, 0);
    EXPECT_EQ(s.FilterBand, 1);
    EXPECT_EQ(s.FirstIFPath, 1);
    EXPECT_NEAR(s.LO1Freq, 2.44001e9, 1e-3);
    // Forced LF at 1 GHz keeps the row's other settings.
    choice.pathSelection = 1;
    ASSERT_EQ(Find(CurrentPlanBandTable(), 1e9, s, choice), 0);
    EXPECT_EQ(s.LFPath, 1);
    EXPECT_EQ(s.FilterBand, 2);
    // The same choice object is reused, so the forced path has to be undone before the filter band
    // override is tried by itself.
    choice.pathSelection = OXV_API::kRFLFPathAuto;
    choice.filterBandOverride = true;
    choice.filterBand = 5;
    ASSERT_EQ(Find(CurrentPlanBandTable(), 1e9, s, choice), 0);
    EXPECT_EQ(s.FilterBand, 5);
}

// At 15 MHz, between a row ending at 10 MHz and one starting at 20 MHz, the tuning search falls
// back to the lower row while FreqBandIndex reports no row. The two cannot be swapped for each
// other on a table with gaps.
TEST(FreqPlan100, GapBelongsToTheLowerRow) {
    std::vector<RfBandDescriptorType> t(2);
    t[0].StartFreq = 0;
    t[0].EndFreq = 10e6;
    t[0].FilterBand = 1;
    t[1].StartFreq = 20e6;
    t[1].EndFreq = 30e6;
    t[1].FilterBand = 2;
    FreqSettingsStruct s;
    ASSERT_EQ(Find(t, 15e6, s), 0);
    EXPECT_EQ(s.FilterBand, 1);
    EXPECT_EQ(FreqBandIndex(t.data(), 2, 15e6), -1);
}

// Rows 0 and 1 share the 20 MHz start, so frequency alone does not tell them apart. The later spot
// checks fit 40 MHz steps, with row n at 40 x (n - 1) MHz: row 2 at 40 MHz and row 156 at 6200
// MHz.
TEST(FreqPlan100, DefaultRefLevelTable) {
    const auto& t = DefaultRefLevelTable();
    ASSERT_EQ(t.size(), 157u);
    EXPECT_EQ(t[0].StartFreq, 20e6);
    EXPECT_EQ(t[0].FilterBand, 0);
    EXPECT_EQ(t[0].IF1Freq, 20e6);
    EXPECT_EQ(t[0].TwentyDbLoss, 20.0);
    EXPECT_EQ(t[0].InputPathLoss, 0.0);
    EXPECT_EQ(t[1].StartFreq, 20e6);
    EXPECT_EQ(t[2].StartFreq, 40e6);
    EXPECT_EQ(t[156].StartFreq, 6200e6);
    EXPECT_EQ(t[1].InputPathLoss, 0.0);
    EXPECT_EQ(t[156].InputPathLoss, 15.0);
    EXPECT_EQ(t[156].PreampGain, -1.0);
    EXPECT_EQ(t[26].MEAmpGain, 12.5);
    // The gain jumps from 8.52 to 11.3 between these neighbouring rows, so a table shifted by one
    // row would fail here.
    EXPECT_EQ(t[151].MEAmpGain, 8.52);
    EXPECT_EQ(t[152].MEAmpGain, 11.3);
    // Rows 18 and 19 stand on either side of a filter band change. Rows 69 and 76 share band 4 but
    // differ in first IF, so the band does not determine the IF. In the rows listed, a gain error
    // of 2.0 goes with the 1250 MHz IF.
    const struct {
        int row, band;
        double if1, ifGainError, delta;
    } rows[] = {{18, 1, 2442e6, 0, 2.0},  {19, 2, 2442e6, 0, 2.1},  {62, 3, 1250e6, 2.0, 2.2},
                {69, 4, 2442e6, 0, 2.3},  {76, 4, 1250e6, 2.0, 2.3}, {94, 5, 2442e6, 0, 2.4},
                {123, 6, 1250e6, 2.0, 2.5}, {156, 7, 2442e6, 0, 2.6}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(t[r.row].FilterBand, r.band);
        EXPECT_EQ(t[r.row].IF1Freq, r.if1);
        EXPECT_EQ(t[r.row].IFGainError, r.ifGainError);
        // The delta grows by 0.1 for each filter band, from 2.0 in band 1 to 2.6 in band 7. Such
        // decimals have no exact binary form, hence the small tolerance.
        EXPECT_NEAR(t[r.row].IFPathLossDelta, r.delta, 1e-12);
    }
}
