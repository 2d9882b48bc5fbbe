#pragma once

#include <cstdint>

#include "base/StatusCodes.h"
#include "dspl/infra/Vector.h"

namespace OXV100_API {

// How the alignment measures the IF response from one ADC capture: `records` consecutive
// records of `recordLength` samples, each turned into a `spectrumSize`-point magnitude
// spectrum (0 Hz in the middle), of which bins firstBin..lastBin are kept.
struct IFResponseMeasureSettings {
    std::int32_t recordLength = 1121;
    std::int32_t spectrumSize = 1121;
    std::int32_t firstBin = 30;
    std::int32_t lastBin = 530;
    std::int32_t records = 20000;
};

// The averaged IF response of one capture: the linear magnitudes of the kept bins averaged
// over the records, in dB (20 log10), one value per kept bin. The settings come from flash,
// so they are checked: 302 when they do not describe a usable measurement (record length not
// the spectrum size, bins outside it, no records), 303 when the capture holds fewer than
// records x recordLength samples. The spectra run on the any-length transform.
ReturnStatus AverageIFResponse(const DSPL::VecReal32& samples, const IFResponseMeasureSettings& settings,
                               DSPL::VecReal32& responseDb);

}  // namespace OXV100_API
