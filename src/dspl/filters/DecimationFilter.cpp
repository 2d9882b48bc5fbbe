/*
 * Halves the sample rate once per stage by running a block through a chain of FIR filters and
 * dropping every second output. Run bounces the signal between two work vectors, stageIn and
 * stageOut, and writes dst only at the end or when a block turns out too short. Real and complex
 * blocks share the stage filters but have their own work vectors.
 */
#include "dspl/filters/DecimationFilter.h"

#include <limits>

namespace DSPL {

namespace {

// dst = src[0], src[2], ... (ceil(n / 2) samples); dst is not src.
template <typename V>
void KeepEven(V& dst, const V& src) {
    // Rounds up, so 5 samples keep indices 0, 2 and 4.
    const Int32 n = (src.GetSize() + 1) / 2;
    dst.Resize(n);
    for (Int32 i = 0; i < n; ++i) dst[i] = src[2 * i];
}

template <typename V>
void CopyInto(V& dst, const V& src) {
    dst.Resize(src.GetSize());
    for (Int32 i = 0; i < src.GetSize(); ++i) dst[i] = src[i];
}

}  // namespace

DecimationFilter::DecimationFilter(Int32 numStages, const VecReal32& taps)
    : m_numTaps(taps.GetSize()), m_numStages(numStages) {
    // With no stages the taps are never used, so an empty vector is accepted.
    if (numStages < 0 || (numStages > 0 && taps.GetSize() < 1)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    for (Int32 s = 0; s < numStages; ++s) m_stages.push_back(std::make_unique<SFIRFilter>(taps));
}

DecimationFilter::~DecimationFilter() = default;

template <typename V>
void DecimationFilter::Run(V& dst, const V& src, V& stageIn, V& stageOut) {
    CopyInto(stageIn, src);  // before dst is touched: dst may be src
    for (Int32 s = 0; s < m_numStages; ++s) {
        // Fewer than two trimmed outputs (or an input shorter than the taps): no result.
        if (stageIn.GetSize() <= m_numTaps) {
            dst.Resize(0);
            return;
        }
        m_stages[static_cast<size_t>(s)]->Apply(stageOut, stageIn, true);
        // The halved signal goes back into stageIn, which is the next stage's input and, after the
        // last stage, the result.
        KeepEven(stageIn, stageOut);
    }
    CopyInto(dst, stageIn);
}

void DecimationFilter::Apply(VecReal32& dst, const VecReal32& src) { Run(dst, src, m_stageIn, m_stageOut); }
void DecimationFilter::Apply(VecCplx32& dst, const VecCplx32& src) { Run(dst, src, m_stageInCplx, m_stageOutCplx); }

Int32 DecimationFilter::GetRequiredInputLength(Int32 outputs) {
    if (outputs < 0) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    const Int64 h = (m_numTaps - 1) / 2;
    Int64 n = outputs;
    for (Int32 s = 0; s < m_numStages; ++s) {
        // Works back from the last stage to the first. With 5 taps, h is 2, so 10 outputs over two
        // stages need 2 * (10 + 2) = 24, then 2 * (24 + 2) = 52 samples.
        n = 2 * (n + h);
        // Checked in each round, so n stays small enough for the next Int64 doubling however many
        // stages there are.
        if (n > std::numeric_limits<Int32>::max()) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    }
    return static_cast<Int32>(n);
}

Int32 DecimationFilter::GetFilterChargeTime() { return GetRequiredInputLength(0); }

void DecimationFilter::Flush() {
    for (auto& s : m_stages) s->Flush();
}

}  // namespace DSPL
