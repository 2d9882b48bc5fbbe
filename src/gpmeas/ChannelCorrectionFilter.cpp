/*
 * Corrects an IQ record with an optional FIR filter, cuts the samples before the valid window and
 * scales what remains. The taps and settings belong to the object, while the running filter and
 * its history live in an engine that the caller passes to each Apply. Reusing one engine with the
 * same taps therefore continues a stream from record to record.
 */
#include "gpmeas/ChannelCorrectionFilter.h"

#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/Assert.h"

namespace OXV_API {

ChannelCorrectionFilter::ChannelCorrectionFilter(bool needed, std::int32_t preChargeSamples, float scale,
                                                 const DSPL::VecCplx32& taps)
    : m_correctionNeeded(needed), m_preChargeSamples(preChargeSamples), m_scale(scale), m_filterCoefficients(taps) {
    if (m_correctionNeeded) DSPL_ASSERT(m_filterCoefficients.GetSize() > 0);
}

// This form takes no taps, so it suits needed == false; the assert demands a non-empty set
// otherwise.
ChannelCorrectionFilter::ChannelCorrectionFilter(bool needed, std::int32_t preChargeSamples, float scale)
    : m_correctionNeeded(needed), m_preChargeSamples(preChargeSamples), m_scale(scale) {
    if (m_correctionNeeded) DSPL_ASSERT(m_filterCoefficients.GetSize() > 0);
}

ChannelCorrectionFilter::ChannelCorrectionFilter(const ChannelCorrectionFilter& other)
    : ChannelCorrectionFilterBase(other),
      m_correctionNeeded(other.m_correctionNeeded),
      m_preChargeSamples(other.m_preChargeSamples),
      m_scale(other.m_scale) {
    if (other.m_filterCoefficients.GetSize() > 0) m_filterCoefficients = other.m_filterCoefficients;
}

// The caller owns the returned copy.
ChannelCorrectionFilterBase* ChannelCorrectionFilter::Clone() { return new ChannelCorrectionFilter(*this); }

ReturnStatus ChannelCorrectionFilter::Apply(DSPL::VecCplx32& out, const DSPL::VecCplx32& in,
                                            std::unique_ptr<DSPL::SFIRFilter>& engine) {
    const std::int32_t n = in.GetSize();
    if (m_preChargeSamples < 0) return Status::kParameterError;
    if (m_correctionNeeded) {
        const std::int32_t taps = m_filterCoefficients.GetSize();
        // The first term is the delay of a symmetric FIR filter: 81 taps and a pre-charge of 50
        // give start = 40 + 50 = 90.
        const std::int32_t start = (taps - 1) / 2 + m_preChargeSamples;
        const std::int32_t length = n - GetNumExtraSamples();
        // A record shorter than the priming it needs, or a delay longer than the pre-charge,
        // has no valid output window.
        if (length <= 0 || start + length > n) return Status::kParameterError;
        // Re-tapping clears the engine's history, so an engine that already runs these taps
        // keeps it and the stream continues across records.
        if (!engine) {
            engine = std::make_unique<DSPL::SFIRFilter>(m_filterCoefficients);
        } else if (!engine->HasTaps(m_filterCoefficients)) {
            engine->SetTaps(m_filterCoefficients);
        }
        engine->Apply(out, in, false);
        // Trim takes inclusive indices, hence the - 1.
        out.Trim(start, start + length - 1);
    } else {
        if (n < m_preChargeSamples) return Status::kParameterError;
        if (&out != &in) out = in;
        // Nothing is left after the pre-charge; the Trim below would get the reversed range n to n
        // - 1.
        if (m_preChargeSamples == n) {
            out.Resize(0);
        } else if (m_preChargeSamples > 0) {
            out.Trim(m_preChargeSamples, n - 1);
        }
    }
    // NaN is multiplied too.
    if (!(m_scale == 1.0f) && out.GetSize() > 0) out.Mul(m_scale);
    return Status::kOk;
}

}  // namespace OXV_API
