#pragma once

#include <vector>

#include "interfaces/ProductTypes.h"
#include "oxv/Types.h"

namespace OXV100_API {

// The compact series' frequency plan: below 22 MHz the signal takes the direct LF path; above
// it LO1 converts the input to one of two first IFs and LO2 (low or high) to the second IF.
// A band table decides, per frequency band, filter band, first IF, LO2 setting, LO1 side and
// I/Q swap. Three tables exist: the current plan, the plan of units calibrated with the first
// plan ("Rev0", chosen after calibration) and the table of board versions 1 and 2.

// The current plan (13 rows, 0 to 8100 MHz).
const std::vector<OXV_API::RfBandDescriptorType>& CurrentPlanBandTable();
// The first plan (16 rows).
const std::vector<OXV_API::RfBandDescriptorType>& Rev0PlanBandTable();
// Board versions 1 and 2 (19 rows; the LF path ends at 21 MHz).
const std::vector<OXV_API::RfBandDescriptorType>& RevBBandTable();
// The 157-row default reference-level table (handed out for the engineering dump only; no
// computation reads it).
const std::vector<OXV_API::RefLevelTableStruct>& DefaultRefLevelTable();

// Inputs of the centre-frequency search besides the table.
struct FreqPlanChoice {
    double lowFirstIF = 1.19e9;   // first IF of FirstIFPath 0
    double highFirstIF = 2.44e9;  // first IF of FirstIFPath 1
    OXV_API::RFLFPathSelectionType pathSelection = OXV_API::kRFLFPathAuto;  // 1 LF, 2 RF, 3 by band
    bool filterBandOverride = false;  // the engineering file's FILTERBAND
    int filterBand = 0;
};

// The index of the first row with StartFreq <= f < EndFreq, or -1.
int FreqBandIndex(const OXV_API::RfBandDescriptorType* rows, int count, double f);

// Fills the band fields, IF1Freq and LO1Freq of `settings` for centre frequency f (Hz) from the
// last row whose StartFreq is not above f (rows sorted by StartFreq; a gap belongs to the
// lower row). 302 (settings untouched) without a table or with f outside [first StartFreq,
// last EndFreq] or not a number. The tuned frequency, offset and digital IF are left alone.
ReturnStatus FindCenterFreqSettings(const OXV_API::RfBandDescriptorType* rows, int count, double f,
                                    const FreqPlanChoice& choice, OXV_API::FreqSettingsStruct& settings);

}  // namespace OXV100_API
