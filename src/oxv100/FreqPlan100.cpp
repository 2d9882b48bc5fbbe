/*
 * Turns three frequency plans written in MHz into band tables in Hz and derives the settings for a
 * centre frequency from them. Each table is built on the first call of its accessor and then
 * shared by reference for the rest of the program. The search picks one row, copies its switch
 * columns, works out the first IF and LO1 from them, and applies the caller's forced path or
 * filter band last. Nothing here touches hardware.
 */
#include "oxv100/FreqPlan100.h"

#include <cmath>
#include <cstddef>

#include "base/StatusCodes.h"

namespace OXV100_API {

using OXV_API::RefLevelTableStruct;
using OXV_API::RfBandDescriptorType;

namespace {

// One band row as the tables are written: MHz and the switch columns in table order.
struct BandRowMHz {
    // The member order must match the columns of the plans below, which are filled by position.
    double startMHz, endMHz;
    int lfPath, filterBand, firstIF, lo2, lo1HighSide, swapIQ;
};

std::vector<RfBandDescriptorType> MakeTable(const BandRowMHz* rows, std::size_t count) {
    std::vector<RfBandDescriptorType> table;
    table.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const BandRowMHz& r = rows[i];
        RfBandDescriptorType d;
        d.StartFreq = r.startMHz * 1e6;
        d.EndFreq = r.endMHz * 1e6;
        d.LFPath = static_cast<std::uint8_t>(r.lfPath);
        d.FilterBand = r.filterBand;
        d.FirstIFPath = r.firstIF;
        d.SecondLOSetting = r.lo2;
        // Used by the larger series only; every compact row carries 1 and 0.
        d.Lo1RfOuputSelected = 1;
        d.RFPathSelected = 0;
        d.LO1HighSide = static_cast<std::uint8_t>(r.lo1HighSide);
        d.SwapIQ = static_cast<std::uint8_t>(r.swapIQ);
        table.push_back(d);
    }
    return table;
}

// Rows must stay sorted by start frequency, because FindCenterFreqSettings stops at the first row
// that begins above f. Above the LF row swapIQ equals lo1HighSide in all three plans, since an LO
// above the signal mirrors the spectrum.
constexpr BandRowMHz kCurrentPlan[] = {
    {0, 22, 1, 1, 1, 1, 1, 0},       {22, 700, 0, 1, 1, 1, 1, 1},     {700, 1850, 0, 2, 1, 1, 1, 1},
    {1850, 2700, 0, 3, 0, 0, 1, 1},  {2700, 3700, 0, 4, 0, 0, 1, 1},  {3700, 4175, 0, 5, 0, 0, 1, 1},
    {4175, 4225, 0, 5, 1, 1, 0, 0},  {4225, 4750, 0, 5, 0, 0, 1, 1},  {4750, 4960, 0, 5, 0, 0, 0, 0},
    {4960, 5700, 0, 6, 0, 0, 0, 0},  {5700, 6220, 0, 7, 0, 0, 0, 0},  {6220, 7400, 0, 7, 1, 1, 0, 0},
    {7400, 8100, 0, 8, 1, 1, 0, 0},
};

constexpr BandRowMHz kRev0Plan[] = {
    {0, 22, 1, 1, 1, 1, 1, 0},       {22, 700, 0, 1, 1, 1, 1, 1},     {700, 1850, 0, 2, 1, 1, 1, 1},
    {1850, 2340, 0, 3, 0, 0, 1, 1},  {2340, 2420, 0, 3, 1, 1, 1, 1},  {2420, 2700, 0, 3, 0, 0, 1, 1},
    {2700, 3700, 0, 4, 0, 0, 1, 1},  {3700, 4570, 0, 5, 1, 1, 0, 0},  {4570, 4630, 0, 5, 0, 0, 1, 1},
    {4630, 4750, 0, 5, 1, 1, 0, 0},  {4750, 4960, 0, 5, 0, 0, 0, 0},  {4960, 5700, 0, 6, 1, 1, 0, 0},
    {5700, 5805, 0, 7, 1, 1, 0, 0},  {5805, 6220, 0, 7, 0, 0, 0, 0},  {6220, 7400, 0, 7, 1, 1, 0, 0},
    {7400, 8100, 0, 8, 1, 1, 0, 0},
};

constexpr BandRowMHz kRevB[] = {
    {0, 21, 1, 1, 1, 1, 1, 0},       {21, 700, 0, 1, 1, 1, 1, 1},     {700, 1700, 0, 2, 1, 1, 1, 1},
    {1700, 2380, 0, 3, 1, 1, 1, 1},  {2380, 2470, 0, 3, 0, 0, 1, 1},  {2470, 2550, 0, 3, 1, 1, 1, 1},
    {2550, 2700, 0, 3, 0, 0, 1, 1},  {2700, 3000, 0, 4, 1, 1, 1, 1},  {3000, 3700, 0, 4, 0, 0, 1, 1},
    {3700, 3800, 0, 5, 1, 1, 0, 0},  {3800, 4570, 0, 5, 1, 1, 0, 0},  {4570, 4630, 0, 5, 0, 0, 0, 0},
    {4630, 4750, 0, 5, 1, 1, 0, 0},  {4750, 4960, 0, 5, 0, 0, 0, 0},  {4960, 5700, 0, 6, 1, 1, 0, 0},
    {5700, 6000, 0, 7, 1, 1, 0, 0},  {6000, 6200, 0, 7, 0, 0, 0, 0},  {6200, 7400, 0, 7, 1, 1, 0, 0},
    {7400, 8100, 0, 8, 1, 1, 0, 0},
};

double Round2(double v) { return std::round(v * 100.0) / 100.0; }

// The default reference-level table: the LF row, then 20 MHz and 40 to 6200 MHz in 40 MHz
// steps. Its loss and gain columns follow the nominal trends of the signal path; nothing
// computes with them.
std::vector<RefLevelTableStruct> MakeRefLevelTable() {
    std::vector<RefLevelTableStruct> table(157);
    RefLevelTableStruct& lf = table[0];
    lf.StartFreq = 20e6;
    lf.FilterBand = 0;
    lf.IF1Freq = 20e6;
    lf.TwentyDbLoss = 20.0;
    for (int i = 1; i <= 156; ++i) {
        RefLevelTableStruct& r = table[static_cast<std::size_t>(i)];
        // Row 2 is 40 MHz and row 156 is 40 * 155 = 6200 MHz.
        const double mhz = i == 1 ? 20.0 : 40.0 * (i - 1);
        r.StartFreq = mhz * 1e6;
        int band = 7;
        if (mhz <= 680) band = 1;
        else if (mhz <= 1800) band = 2;
        else if (mhz <= 2680) band = 3;
        else if (mhz <= 3680) band = 4;
        else if (mhz <= 4600) band = 5;
        else if (mhz <= 5600) band = 6;
        r.FilterBand = band;
        // The index ranges stand for 2440 to 2680, 3000 to 3680 and 3800 to 4880 MHz.
        const bool lowIF = (i >= 62 && i <= 68) || (i >= 76 && i <= 93) || (i >= 96 && i <= 123);
        r.IF1Freq = lowIF ? 1250e6 : 2442e6;
        const double t = (i - 1) / 155.0;  // 0 at row 1, 1 at row 156
        r.InputPathLoss = Round2(15.0 * t);
        r.TwentyDbLoss = 20.0;
        r.PreampGain = Round2(-1.0 * t);
        r.RFAttenError = 0.0;
        // Flat up to row 26 (1000 MHz), then a straight line down to 8.52 at row 151 (6000 MHz);
        // row 76 gets 12.5 - 3.98 * 50 / 125 = 10.91.
        if (i <= 26) r.MEAmpGain = 12.5;
        else if (i <= 151) r.MEAmpGain = Round2(12.5 + (8.52 - 12.5) * (i - 26) / (151.0 - 26.0));
        else r.MEAmpGain = 11.3;
        r.IFPathLossDelta = 2.0 + 0.1 * (band - 1);
        r.IFGainError = lowIF ? 2.0 : 0.0;
    }
    return table;
}

}  // namespace

const std::vector<RfBandDescriptorType>& CurrentPlanBandTable() {
    static const auto table = MakeTable(kCurrentPlan, std::size(kCurrentPlan));
    return table;
}

const std::vector<RfBandDescriptorType>& Rev0PlanBandTable() {
    static const auto table = MakeTable(kRev0Plan, std::size(kRev0Plan));
    return table;
}

const std::vector<RfBandDescriptorType>& RevBBandTable() {
    static const auto table = MakeTable(kRevB, std::size(kRevB));
    return table;
}

const std::vector<RefLevelTableStruct>& DefaultRefLevelTable() {
    static const auto table = MakeRefLevelTable();
    return table;
}

// The upper edge is excluded, so 8100 MHz gives -1 here although FindCenterFreqSettings accepts
// it. NaN fails both comparisons and gives -1 too.
int FreqBandIndex(const RfBandDescriptorType* rows, int count, double f) {
    if (rows == nullptr) return -1;
    for (int i = 0; i < count; ++i) {
        if (rows[i].StartFreq <= f && rows[i].EndFreq > f) return i;
    }
    return -1;
}

ReturnStatus FindCenterFreqSettings(const RfBandDescriptorType* rows, int count, double f,
                                    const FreqPlanChoice& choice, OXV_API::FreqSettingsStruct& settings) {
    // Written so that NaN is refused along with frequencies outside the table.
    if (rows == nullptr || count <= 0 || !(f >= rows[0].StartFreq && f <= rows[count - 1].EndFreq)) {
        return OXV_API::Status::kParameterError;
    }
    // Row 0 is a valid start because the range check has shown that f is not below it. A shared
    // edge goes to the upper row: 22 MHz exactly selects row 1 of the current plan, the first RF
    // row.
    int index = 0;
    for (int i = 1; i < count; ++i) {
        if (rows[i].StartFreq > f) break;
        index = i;
    }
    const RfBandDescriptorType& row = rows[index];
    settings.CenterFreq = f;
    settings.LFPath = row.LFPath;
    settings.FilterBand = row.FilterBand;
    settings.FirstIFPath = row.FirstIFPath;
    settings.SecondLOSetting = row.SecondLOSetting;
    settings.LO1HighSide = row.LO1HighSide;
    settings.SwapIQ = row.SwapIQ;
    settings.IF1Freq = row.FirstIFPath != 0 ? choice.highFirstIF : choice.lowFirstIF;
    // With the default IFs and the current plan, 1000 MHz is high side: 1000 + 2440 = 3440 MHz.
    // 5000 MHz is low side: 1190 - 5000 is negative, and fabs turns it into 3810 MHz.
    settings.LO1Freq = row.LO1HighSide ? std::fabs(f + settings.IF1Freq) : std::fabs(settings.IF1Freq - f);
    // Forcing a path changes LFPath alone; filter band, IF and LO1 stay those of the row. A forced
    // RF path at 10 MHz therefore uses the LF row's filter band 1 and LO1 at 2450 MHz.
    if (choice.pathSelection == 1) settings.LFPath = 1;       // forced LF path
    else if (choice.pathSelection == 2) settings.LFPath = 0;  // forced RF path
    if (choice.filterBandOverride) settings.FilterBand = choice.filterBand;
    return OXV_API::Status::kOk;
}

}  // namespace OXV100_API
