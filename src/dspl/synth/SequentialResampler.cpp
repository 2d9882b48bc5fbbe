/*
 * Tracks a pass over the source as a whole sample position plus a fraction below one sample.
 * ComputeSeqParams puts both at the start; each Apply turns them into a time inside the chunk's
 * input, and Advance turns the time that the resampler returns back into a source position. Every
 * pass after the first therefore begins with ComputeSeqParams. Two free functions supply the
 * circular indexing for callers that treat a source as periodic.
 */
#include "dspl/synth/SequentialResampler.h"

#include <cmath>
#include <limits>

#include "dspl/synth/ArbRateResampler.h"

namespace DSPL {

SequentialResampler::SequentialResampler(Real64 factor, Int64 srcLen, Int32 chunkSize)
    : SequentialResampler(factor, srcLen, chunkSize, 10.0f, 200, 0.95f, 6.865f) {}
SequentialResampler::SequentialResampler(Real64 factor, Int64 srcLen, Int32 chunkSize, Real32 window, Int32 nStep)
    : SequentialResampler(factor, srcLen, chunkSize, window, nStep, 0.95f, 6.865f) {}
SequentialResampler::SequentialResampler(Real64 factor, Int64 srcLen, Int32 chunkSize, Real32 window, Int32 nStep,
                                         Real32 rollf, Real32 alpha)
    : m_srcLen(srcLen), m_chunkIndex(0), m_chunkSize(0), m_numChunks(0), m_lastChunkSize(0), m_outLen(0),
      m_factor(factor), m_window(window), m_nStep(nStep), m_rollf(rollf), m_alpha(alpha), m_history(0),
      m_startTime(0), m_frac(0.0), m_preHistory(0), m_postHistory(0), m_inputPos(0), m_nextChunkStart(0) {
    if (chunkSize > srcLen) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_pResampler = std::make_unique<ArbRateResampler>(factor, window, nStep, rollf, alpha);
    // Must precede ComputeSeqParams, which copies m_history into the start time and both history
    // lengths.
    m_history = m_pResampler->GetHistory();
    const Real64 out = static_cast<Real64>(srcLen) * factor;
    // Written as a negated comparison so that NaN is rejected too; 9.0e18 lies just below 2^63,
    // which keeps the cast in range.
    if (!(out < 9.0e18)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_outLen = static_cast<Int64>(out);
    ComputeSeqParams(chunkSize);
}

SequentialResampler::~SequentialResampler() = default;

void SequentialResampler::ComputeSeqParams(Int32 chunkSize) {
    if (chunkSize < 1 || chunkSize > m_srcLen) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    // Rounds the chunk count up: 100 samples in chunks of 30 give q = 3 and r = 10, so 4 chunks
    // with a last one of 10.
    const Int64 q = m_srcLen / chunkSize;
    const Int64 r = m_srcLen - q * chunkSize;
    const Int64 chunks = r == 0 ? q : q + 1;
    if (chunks > std::numeric_limits<Int32>::max()) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_chunkSize = chunkSize;
    m_chunkIndex = 0;
    m_numChunks = static_cast<Int32>(chunks);
    m_lastChunkSize = r == 0 ? chunkSize : static_cast<Int32>(r);
    m_frac = 0.0;
    m_inputPos = m_nextChunkStart = 0;
    m_startTime = m_preHistory = m_postHistory = m_history;
}

void SequentialResampler::Advance(Real64 nextTime) {
    // nextTime counts from the start of the chunk's input, history included. With m_startTime 10,
    // m_inputPos 20 and nextTime 30.4, x is 40.4: the next chunk starts at 40 with fraction 0.4.
    const Real64 x = nextTime - m_startTime + static_cast<Real64>(m_inputPos);
    m_chunkIndex += 1;
    m_inputPos = m_nextChunkStart = static_cast<Int64>(x);
    m_frac = x - static_cast<Real64>(m_inputPos);
}

void SequentialResampler::Apply(VecReal32& out, const VecReal32& in) {
    // The chunk size is read before Advance raises the index, and if the resampler throws, the
    // position stays where it was.
    Advance(m_pResampler->Apply(out, in, m_startTime + m_frac, GetCurrentChunkSize()));
}

void SequentialResampler::Apply(VecCplx32& out, const VecCplx32& in) {
    Advance(m_pResampler->Apply(out, in, m_startTime + m_frac, GetCurrentChunkSize()));
}

void SequentialResampler::EnableInternalResampler() { m_pResampler->UseAlternateResampler(true); }

// The wrap repeats, so count may exceed the source length. An empty src fails the start check. out
// must not be src, which is read after out is resized.
void _ExtractSegment(VecReal32& out, Int32 count, Int32 start, const VecReal32& src) {
    const Int32 len = src.GetSize();
    if (count < 0 || start < 0 || start >= len) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    out.Resize(count);
    Int32 j = start;
    for (Int32 i = 0; i < count; ++i) {
        out[i] = src[j];
        if (++j == len) j = 0;
    }
}

Int32 _module(Int32 a, Int32 n) {
    if (n <= 0) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    // The C++ remainder takes the sign of a: -3 % 10 is -3, which becomes 7.
    const Int32 r = a % n;
    return r < 0 ? r + n : r;
}

}  // namespace DSPL
