/*
 * Turns one long ADC capture into an averaged IF response in dB, reusing one transform object and
 * one record buffer for all records. The settings are checked first, so the later indexing stays
 * inside the capture and the spectrum.
 */
#include "oxv100/Alignment100.h"

#include <cmath>
#include <vector>

#include "dspl/transforms/WindowedPsd.h"

namespace OXV100_API {

ReturnStatus AverageIFResponse(const DSPL::VecReal32& samples, const IFResponseMeasureSettings& s,
                               DSPL::VecReal32& responseDb) {
    if (s.spectrumSize < 2 || s.recordLength != s.spectrumSize || s.records < 1 || s.firstBin < 0 ||
        s.lastBin < s.firstBin || s.lastBin >= s.spectrumSize) {
        return OXV_API::Status::kParameterError;
    }
    // Widened to 64 bits before multiplying, since a large record count times the record length
    // could overflow 32 bits.
    const std::int64_t needed = static_cast<std::int64_t>(s.records) * s.recordLength;
    if (samples.GetSize() < needed) return OXV_API::Status::kDataNotReady;

    DSPL::Spectrum spectrum(s.spectrumSize);
    spectrum.m_outputUnit = DSPL::PowerUnit_Linear;
    const std::int32_t kept = s.lastBin - s.firstBin + 1;
    std::vector<double> sum(static_cast<std::size_t>(kept), 0.0);
    DSPL::VecReal32 record(s.recordLength);
    DSPL::VecReal32 mag;
    for (std::int32_t r = 0; r < s.records; ++r) {
        record.Import(samples.GetPtr(0) + static_cast<std::int64_t>(r) * s.recordLength, s.recordLength);
        spectrum.Apply(mag, record);
        for (std::int32_t b = 0; b < kept; ++b) sum[static_cast<std::size_t>(b)] += mag[s.firstBin + b];
    }
    responseDb.Resize(kept);
    for (std::int32_t b = 0; b < kept; ++b) {
        // Averaging comes before the logarithm: magnitudes 0.05 and 0.15 average to 0.1, giving
        // -20 dB.
        responseDb[b] = static_cast<float>(20.0 * std::log10(sum[static_cast<std::size_t>(b)] / s.records));
    }
    return OXV_API::Status::kOk;
}

}  // namespace OXV100_API
