#pragma once

#include <cstdint>
#include <memory>

#include "base/StatusCodes.h"
#include "dspl/infra/Vector.h"

namespace DSPL {
class SFIRFilter;
}

namespace OXV_API {

// A self-contained channel correction for one acquisition set-up: a complex FIR filter (or
// none), the number of pre-charge samples that priming it costs, and a gain. The product
// channel correction hands one out (GetChannelFilter); the swept IQ acquisition copies it with
// its configuration and applies it record after record with a streaming engine that the
// caller owns, so that the filter state runs on between records.
//
// Threads: none inside. The engine belongs to the caller and is used on the caller's thread;
// a filter object may be shared read-only, since Apply does not change it.
class ChannelCorrectionFilterBase {
public:
    ChannelCorrectionFilterBase() = default;
    virtual ~ChannelCorrectionFilterBase() = default;
    ChannelCorrectionFilterBase& operator=(const ChannelCorrectionFilterBase&) = delete;

    virtual ChannelCorrectionFilterBase* Clone() = 0;
    virtual ReturnStatus Apply(DSPL::VecCplx32& out, const DSPL::VecCplx32& in,
                               std::unique_ptr<DSPL::SFIRFilter>& engine) = 0;
    virtual bool IsCorrectionNeeded() const = 0;
    virtual std::int32_t GetNumExtraSamples() const = 0;
    virtual std::int32_t GetNumPreChargeSamples() const = 0;

protected:
    ChannelCorrectionFilterBase(const ChannelCorrectionFilterBase&) = default;
};

// The only implementation. Taps have odd length with the zero-delay tap in the middle.
//
// Apply, for an input of N samples (N >= GetNumExtraSamples(), P pre-charge samples):
// - correction needed: the caller's engine (made or re-tapped here) filters the input; out
//   keeps the N - 2P filtered samples from index (taps - 1) / 2 + P on (a view, no copy);
// - otherwise: out = the input without its first P samples;
// then, when the scale is not exactly 1, out is multiplied by it. Always returns 0.
class ChannelCorrectionFilter final : public ChannelCorrectionFilterBase {
public:
    // Needed with empty taps is a programming error.
    ChannelCorrectionFilter(bool needed, std::int32_t preChargeSamples, float scale, const DSPL::VecCplx32& taps);
    // No taps: needed must be false.
    ChannelCorrectionFilter(bool needed, std::int32_t preChargeSamples, float scale);
    ChannelCorrectionFilter(const ChannelCorrectionFilter& other);
    ~ChannelCorrectionFilter() override = default;

    ChannelCorrectionFilterBase* Clone() override;
    ReturnStatus Apply(DSPL::VecCplx32& out, const DSPL::VecCplx32& in,
                       std::unique_ptr<DSPL::SFIRFilter>& engine) override;
    bool IsCorrectionNeeded() const override { return m_correctionNeeded; }
    std::int32_t GetNumExtraSamples() const override { return 2 * m_preChargeSamples; }
    std::int32_t GetNumPreChargeSamples() const override { return m_preChargeSamples; }

    float GetScale() const { return m_scale; }
    const DSPL::VecCplx32& GetTaps() const { return m_filterCoefficients; }

private:
    bool m_correctionNeeded;
    std::int32_t m_preChargeSamples;
    float m_scale;
    DSPL::VecCplx32 m_filterCoefficients;
};

}  // namespace OXV_API
