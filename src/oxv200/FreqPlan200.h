#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "interfaces/ProductTypes.h"

// The larger series' frequency plan data: the three band tables, the LO1 reference-frequency
// candidate lists and the default LO1 reference override rows.

namespace OXV200_API {

// One band row as the tables list it (frequencies in MHz).
struct BandRow200 {
    double startMHz;
    double stopMHz;
    std::uint8_t lfPath;
    std::int32_t filterBand;
    std::int32_t secondLO;
    std::int32_t lo1RfOutput;
    std::int32_t rfPathSelected;
    std::uint8_t swapIQ;
};

enum class BandTable200 { k32GHz, k18GHz, kMfcCharacterisation };

// The rows of a built-in table, as hardware-model band descriptors (Hz).
std::vector<OXV_API::RfBandDescriptorType> BuildBandTable200(BandTable200 which);

// Filter bands 10 to 45 are the microwave front end's.
constexpr bool IsMfcFilterBand(std::int32_t band) { return band >= 10 && band <= 45; }
// The characterisation table's first MFC band: LO1 runs at the full frequency there.
inline constexpr std::int32_t kUndoubledMfcBand = 22;

// One row of an LO1 reference override table (MHz, Hz for the offset).
struct RefFreqOverrideParams {
    double refFreqMHz = 0.0;
    double rangeMHz = 0.0;
    std::int32_t freqOffsetHz = 0;
    std::int32_t reserved[3] = {0, 0, 0};
};
using RefFreqOverrideTable = std::map<double, RefFreqOverrideParams>;

// The rows of the default override table that this build carries (keys in MHz).
const RefFreqOverrideTable& DefaultRefFreqOverrideTable();

// Reference-frequency candidates, Hz, in search order.
const std::vector<double>& IntegerRefFreqs();
const std::vector<double>& FracRefFreqsPrimary();
const std::vector<double>& FracRefFreqsSecondary();
// Fractions of f / (ref / 2) to keep clear of and their half-widths.
const std::map<double, double>& BadFracsTable();

}  // namespace OXV200_API
