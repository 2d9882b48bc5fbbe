/*
 * Holds the constant frequency plan data and hands it out in the units the hardware model works
 * in. A band table is put together on each call: the main rows up to 7500 MHz, then one of three
 * extensions that start there, with the limits converted from MHz to Hz. Rows run upwards without
 * gaps, and the lookups in cHW200 depend on that. The reference lists and the override rows are
 * built once, on first use, and shared by const reference.
 */
#include "oxv200/FreqPlan200.h"

namespace OXV200_API {

namespace {

// Rows 0-7 are the main board's bands, common to every table.
constexpr BandRow200 kMainRows[] = {
    {0, 22, 1, 0, 1, 0, 0, 0},        {22, 2180, 0, 0, 1, 0, 0, 1},     {2180, 4000, 0, 0, 1, 1, 0, 1},
    {4000, 4900, 0, 1, 0, 0, 1, 1},   {4900, 5540, 0, 2, 0, 0, 1, 1},   {5540, 5800, 0, 2, 0, 1, 1, 1},
    {5800, 6750, 0, 3, 0, 1, 1, 1},   {6750, 7500, 0, 4, 0, 1, 1, 1},
};

// swapIQ falls to 0 from 20000 MHz up, which makes GetCenterFreqSettings place LO1 below the
// signal instead of above it.
constexpr BandRow200 k32GHzRows[] = {
    {7500, 8980, 0, 10, 1, 0, 0, 1},   {8980, 10000, 0, 10, 1, 1, 0, 1},  {10000, 11100, 0, 11, 1, 1, 0, 1},
    {11100, 13000, 0, 12, 1, 1, 0, 1}, {13000, 16100, 0, 13, 1, 1, 0, 1}, {16100, 16500, 0, 14, 1, 1, 0, 1},
    {16500, 20000, 0, 15, 1, 1, 0, 1}, {20000, 20400, 0, 16, 1, 1, 0, 0}, {20400, 23000, 0, 17, 1, 1, 0, 0},
    {23000, 25400, 0, 18, 1, 1, 0, 0}, {25400, 26000, 0, 19, 1, 1, 0, 0}, {26000, 29000, 0, 20, 1, 1, 0, 0},
    {29000, 31800, 0, 21, 1, 1, 0, 0},
};

// The last stop, 18000 MHz, also caps the maximum centre frequency of a unit on this plan.
constexpr BandRow200 k18GHzRows[] = {
    {7500, 8980, 0, 39, 1, 0, 0, 1},   {8980, 10380, 0, 40, 1, 1, 0, 1},  {10380, 10700, 0, 41, 1, 1, 0, 1},
    {10700, 12700, 0, 42, 1, 1, 0, 1}, {12700, 13780, 0, 43, 1, 1, 0, 1}, {13780, 15200, 0, 44, 1, 1, 0, 1},
    {15200, 18000, 0, 45, 1, 1, 0, 1},
};

// The first row uses band 22, the one MFC band for which LO1 is not halved.
constexpr BandRow200 kCharacterisationRows[] = {
    {7500, 8980, 0, 22, 1, 0, 0, 1},   {8980, 10000, 0, 23, 1, 1, 0, 1},  {10000, 11880, 0, 24, 1, 1, 0, 1},
    {11880, 12580, 0, 25, 1, 1, 0, 1}, {12580, 13000, 0, 26, 1, 1, 0, 1}, {13000, 15380, 0, 27, 1, 1, 0, 1},
    {15380, 16500, 0, 28, 1, 1, 0, 1}, {16500, 16980, 0, 29, 1, 1, 0, 1}, {16980, 20000, 0, 30, 1, 1, 0, 1},
    {20000, 21120, 0, 31, 1, 1, 0, 0}, {21120, 21820, 0, 32, 1, 1, 0, 0}, {21820, 23500, 0, 33, 1, 1, 0, 0},
    {23500, 24620, 0, 34, 1, 1, 0, 0}, {24620, 26220, 0, 35, 1, 1, 0, 0}, {26220, 31800, 0, 36, 1, 1, 0, 0},
};

OXV_API::RfBandDescriptorType ToDescriptor(const BandRow200& r) {
    OXV_API::RfBandDescriptorType d;
    d.StartFreq = r.startMHz * 1e6;
    d.EndFreq = r.stopMHz * 1e6;
    d.LFPath = r.lfPath;
    d.FilterBand = r.filterBand;
    d.FirstIFPath = 0;
    d.SecondLOSetting = r.secondLO;
    d.Lo1RfOuputSelected = r.lo1RfOutput;
    d.RFPathSelected = r.rfPathSelected;
    // Fixed for all bands, like FirstIFPath, so BandRow200 has no column for it.
    d.LO1HighSide = 1;
    d.SwapIQ = r.swapIQ;
    return d;
}

template <std::size_t N>
void Append(std::vector<OXV_API::RfBandDescriptorType>& out, const BandRow200 (&rows)[N]) {
    for (const BandRow200& r : rows) out.push_back(ToDescriptor(r));
}

}  // namespace

std::vector<OXV_API::RfBandDescriptorType> BuildBandTable200(BandTable200 which) {
    std::vector<OXV_API::RfBandDescriptorType> table;
    Append(table, kMainRows);
    switch (which) {
    case BandTable200::k32GHz: Append(table, k32GHzRows); break;
    case BandTable200::k18GHz: Append(table, k18GHzRows); break;
    case BandTable200::kMfcCharacterisation: Append(table, kCharacterisationRows); break;
    }
    return table;
}

const RefFreqOverrideTable& DefaultRefFreqOverrideTable() {
    // The rows known for this table: its first ten and its last six (of 816 on the factory's
    // list). Every row has range 0 and no frequency offset.
    static const RefFreqOverrideTable table = [] {
        constexpr double kRows[][2] = {
            {3401.0, 123.2},  {3401.75, 92.0},  {3402.25, 80.0},  {3405.25, 123.2}, {3405.5, 107.333},
            {3416.5, 123.2},  {3417.0, 70.0},   {3417.5, 123.2},  {3418.0, 77.0},   {3418.5, 93.333},
            {6773.0, 93.333}, {6774.0, 80.5},   {6778.0, 77.0},   {6786.5, 80.5},   {6787.0, 112.0},
            {6790.0, 70.0},
        };
        RefFreqOverrideTable t;
        // row[0] is the key and row[1] the reference, both in MHz: 3401.0 maps to 123.2. Range and
        // offset keep their zero defaults.
        for (const auto& row : kRows) {
            RefFreqOverrideParams p;
            p.refFreqMHz = row[1];
            t[row[0]] = p;
        }
        return t;
    }();
    return table;
}

const std::vector<double>& IntegerRefFreqs() {
    // Thirds are written as quotients to keep full precision: 322e6 / 3 is 107.333... MHz.
    static const std::vector<double> v = {123.2e6,     117.6e6, 112e6, 322e6 / 3, 308e6 / 3, 98e6,    96e6,
                                          280e6 / 3,   92e6,    88e6,  84e6,      80.5e6,    80e6,    77e6,
                                          73.5e6,      70e6,    128.8e6, 134.4e6, 140e6};
    return v;
}

const std::vector<double>& FracRefFreqsPrimary() {
    // Together with the secondary list this holds the same 19 values as IntegerRefFreqs, each
    // once, in a different order.
    static const std::vector<double> v = {98e6, 88e6, 80.5e6, 77e6, 73.5e6, 70e6, 96e6, 92e6};
    return v;
}

const std::vector<double>& FracRefFreqsSecondary() {
    static const std::vector<double> v = {112e6, 280e6 / 3, 80e6,    308e6 / 3, 117.6e6, 322e6 / 3,
                                          84e6,  123.2e6,   128.8e6, 134.4e6,   140e6};
    return v;
}

const std::map<double, double>& BadFracsTable() {
    // As centre and half-width, 0.5 with 0.02 spans 0.48 to 0.52, and 0.9875 with 0.0125 spans
    // 0.975 to 1.
    static const std::map<double, double> t = {{0.01, 0.01}, {0.5, 0.02}, {0.9875, 0.0125}};
    return t;
}

}  // namespace OXV200_API
