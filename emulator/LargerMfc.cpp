/*
 * Keeps the last value written to each front-end register and works out from them, on request,
 * which band the microwave front end passes, how LO1 is multiplied and which level elements are in
 * circuit. OnRegister stores the writes and State decodes them afresh on each call. The 10 dB
 * relay is the exception: it depends on past pulses, so it is tracked as writes arrive. Two lookup
 * helpers over constant tables serve both this decoding and the main board's filter selection.
 */
#include "emulator/LargerMfc.h"

#include <algorithm>

#include "emulator/LargerLevels.h"

namespace oxv_emu {

namespace larger {

namespace {

// Keyed by band number because the plans overlap in frequency: bands 10, 22 and 39 all start at
// 7500 MHz.
struct BandRange {
    int band;
    double lowMHz, highMHz;
};
// The bands of the larger series' frequency plan: main board 0-4, the 32 GHz plan 10-21, the
// characterisation plan 22-36, the 18 GHz plan 39-45.
constexpr BandRange kBands[] = {
    {0, 0, 4000},         {1, 4000, 4900},      {2, 4900, 5800},      {3, 5800, 6750},      {4, 6750, 7500},
    {10, 7500, 10000},    {11, 10000, 11100},   {12, 11100, 13000},   {13, 13000, 16100},   {14, 16100, 16500},
    {15, 16500, 20000},   {16, 20000, 20400},   {17, 20400, 23000},   {18, 23000, 25400},   {19, 25400, 26000},
    {20, 26000, 29000},   {21, 29000, 31800},   {22, 7500, 8980},     {23, 8980, 10000},    {24, 10000, 11880},
    {25, 11880, 12580},   {26, 12580, 13000},   {27, 13000, 15380},   {28, 15380, 16500},   {29, 16500, 16980},
    {30, 16980, 20000},   {31, 20000, 21120},   {32, 21120, 21820},   {33, 21820, 23500},   {34, 23500, 24620},
    {35, 24620, 26220},   {36, 26220, 31800},   {39, 7500, 8980},     {40, 8980, 10380},    {41, 10380, 10700},
    {42, 10700, 12700},   {43, 12700, 13780},   {44, 13780, 15200},   {45, 15200, 18000},
};

// The filter registers the MFC's preselector and LO filters take per band when the band
// index is 0 (0x2824 sub-band, 0x2826 filter code, 0x2828 LO filters, 0x282A doubler path).
struct DirectBand {
    int band;
    std::uint16_t subBand, filter, loFilter, doubler;
};
// Rows that share subBand and filter differ in loFilter, which is what lets State tell their bands
// apart.
constexpr DirectBand kDirectBands[] = {
    {22, 0x3, 0x3, 0x30, 0x3},      {23, 0x3, 0x3, 0x303, 0xC},     {24, 0x3, 0xC, 0x303, 0xC},
    {25, 0x3, 0xC, 0xC03, 0xC},     {26, 0x3, 0xC, 0xC0C, 0xC},     {27, 0xC, 0x60, 0xC0C, 0xC},
    {28, 0xC, 0x60, 0x300C, 0xC},   {29, 0xC, 0x180, 0x300C, 0xC},  {30, 0xC, 0x180, 0x3030, 0xC},
    {31, 0x30, 0x600, 0x303, 0xC},  {32, 0x30, 0x600, 0xC03, 0xC},  {33, 0x30, 0x600, 0xC0C, 0xC},
    {34, 0x30, 0x1800, 0xC0C, 0xC}, {35, 0x30, 0x1800, 0x300C, 0xC}, {36, 0x30, 0x1800, 0x3030, 0xC},
};

}  // namespace

// The same field can mean different bands: 0x17 is band 2 on board version 4 but band 3 on version
// 5.
int MainBandOfFilterField(std::uint16_t field, int boardVersion) {
    static constexpr std::uint16_t kV1[] = {0x1F, 0x0E, 0x17, 0x0D, 0x1B};
    static constexpr std::uint16_t kV2[] = {0x0F, 0x02, 0x0D, 0x17, 0x1B};
    const std::uint16_t* table = boardVersion > 4 ? kV2 : kV1;
    for (int band = 0; band < 5; ++band) {
        if (table[band] == field) return band;
    }
    return -1;
}

// On false the outputs are left untouched, so callers must initialise them or check the result.
bool BandRangeHz(int band, double& lowHz, double& highHz) {
    for (const BandRange& b : kBands) {
        if (b.band == band) {
            lowHz = b.lowMHz * 1e6;
            highHz = b.highMHz * 1e6;
            return true;
        }
    }
    return false;
}

}  // namespace larger

using namespace larger;

bool LargerMfc::OnRegister(std::uint16_t address, std::uint16_t value) {
    if (!_hw.fitted || address < 0x2800 || address >= 0x2800 + _regs.size()) return false;
    _regs[address - 0x2800u] = value;
    // the 10 dB attenuator's latching relay follows the pulse bits
    if (address == 0x2820 && (value & 1u) != 0) _tenDbIn = true;
    // Tested after the set pulse, so a write with both bits ends with the attenuator out; with
    // neither bit the relay keeps its position.
    if (address == 0x2820 && (value & 2u) != 0) _tenDbIn = false;
    return true;
}

LargerMfc::Path LargerMfc::State(std::uint16_t reg52) const {
    Path p;
    if (!_hw.fitted) return p;
    const std::uint16_t control = Reg(0x2820);
    const bool highBand = _hw.module18GHz ? ((control >> 3) & 1u) != 0 : ((control >> 4) & 3u) == 2;
    p.active = ((reg52 >> 1) & 1u) != 0 && highBand;
    p.tenDbIn = _tenDbIn;
    const std::uint16_t switches = _hw.module18GHz ? (control >> 8) & 0x7Fu : (control >> 6) & 0x7Fu;
    p.twentyDb = switches == (_hw.module18GHz ? 0x54u : 0x15u);
    const bool preampPath = switches == (_hw.module18GHz ? 0x22u : 0x4Au);
    p.preamp = preampPath || ((Reg(_hw.module18GHz ? 0x280A : 0x2810) >> 3) & 1u) != 0;
    p.stepAttenuationDb = Hmc939AttenuationDb(Reg(0x2822));
    // The level elements are filled in before this return because the 10 dB attenuator also acts
    // on paths that bypass the front end.
    if (!p.active) return p;
    const bool lo1Routed = _hw.mainBoardVersion < 8 || ((reg52 >> 5) & 1u) != 0;
    const std::uint16_t index = Reg(0x282C);
    double low = 0, high = 0;
    if (index != 0) {
        // the MFC's FPGA holds the band's filter settings; its table follows the band plan
        const bool plan18 = _hw.module18GHz && _hw.boardCode == 1;
        const int first = plan18 ? 39 : 10;
        const int count = plan18 ? 7 : 12;
        // Index 1 is the plan's first band, so index 3 gives band 12, or 41 on the 18 GHz plan. An
        // index past the end leaves band at -1.
        if (index <= count) {
            p.band = first + index - 1;
            BandRangeHz(p.band, low, high);
        }
        p.lo1Multiplier = 2;
    } else {
        // the filter registers as written: the preselector passes every band of its setting
        for (const DirectBand& d : kDirectBands) {
            if (d.subBand != Reg(0x2824) || d.filter != Reg(0x2826)) continue;
            double l = 0, h = 0;
            BandRangeHz(d.band, l, h);
            // The first match is a fallback that a matching LO filter replaces. With 0x3, 0xC and
            // 0xC03 written, bands 24 to 26 match, band 25 is reported, and the range spans 10000
            // to 13000 MHz.
            if (p.band < 0 || Reg(0x2828) == d.loFilter) p.band = d.band;
            // Zero marks a low edge not yet set, which works because no band in this table starts
            // at 0.
            low = low == 0 ? l : std::min(low, l);
            high = std::max(high, h);
        }
        p.lo1Multiplier = !_hw.module18GHz && Reg(0x282A) == 0x3 ? 1 : 2;
    }
    // A zero multiplier tells LargerRf that no LO1 reaches the mixer, so it yields no response.
    if (!lo1Routed) p.lo1Multiplier = 0;
    if (p.band >= 0) {
        p.lowHz = low - kFilterSkirtHz;
        p.highHz = high + kFilterSkirtHz;
    }
    return p;
}

}  // namespace oxv_emu
