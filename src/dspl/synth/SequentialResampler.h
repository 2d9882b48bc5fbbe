#pragma once

#include <memory>

#include "dspl/infra/Export.h"
#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class ArbRateResampler;
class UnitTestRecorder;

// Resamples one long source in consecutive chunks through the streaming ArbRateResampler,
// carrying the fractional time from chunk to chunk, so the concatenated outputs equal one pass
// over the whole source. For each chunk the caller passes the source from m_nextChunkStart -
// m_preHistory, m_preHistory + n + m_postHistory samples long (n = the chunk size, or the last
// chunk's size). Lengths and positions are 64-bit, so sources beyond 2^31 samples lose nothing.
//
// Errors (10002): a chunk size below 1 or above the source length, more chunks than an Int32
// holds, a chunk input shorter than its history and span. One thread at a time.
class DSPL_EXPORT SequentialResampler : private noncopyable {
public:
    SequentialResampler(Real64 factor, Int64 srcLen, Int32 chunkSize);
    SequentialResampler(Real64 factor, Int64 srcLen, Int32 chunkSize, Real32 window, Int32 nStep);
    SequentialResampler(Real64 factor, Int64 srcLen, Int32 chunkSize, Real32 window, Int32 nStep, Real32 rollf,
                        Real32 alpha);
    ~SequentialResampler();

    // Starts a new pass over the source with the given chunk size.
    void ComputeSeqParams(Int32 chunkSize);
    void Apply(VecReal32& out, const VecReal32& in);
    void Apply(VecCplx32& out, const VecCplx32& in);
    void EnableInternalResampler();

    Int32 GetNumChunks() const { return m_numChunks; }
    Int32 GetChunkSize() const { return m_chunkSize; }
    Int32 GetLastChunkSize() const { return m_lastChunkSize; }
    Int32 GetChunkIndex() const { return m_chunkIndex; }
    Int64 GetOutputLength() const { return m_outLen; }
    Int64 GetNextChunkStart() const { return m_nextChunkStart; }
    Int32 GetPreHistory() const { return m_preHistory; }
    Int32 GetPostHistory() const { return m_postHistory; }
    // Source samples of the chunk that the next Apply processes.
    Int32 GetCurrentChunkSize() const { return m_chunkIndex == m_numChunks - 1 ? m_lastChunkSize : m_chunkSize; }

    static int UnitTest(UnitTestRecorder& recorder);

private:
    void Construct(Int32 chunkSize);
    void Advance(Real64 nextTime);

    Int64 m_srcLen;
    Int32 m_chunkIndex;
    Int32 m_chunkSize;
    Int32 m_numChunks;
    Int32 m_lastChunkSize;
    Int64 m_outLen;
    std::unique_ptr<ArbRateResampler> m_pResampler;
    Real64 m_factor;
    Real32 m_window;
    Int32 m_nStep;
    Real32 m_rollf;
    Real32 m_alpha;
    Int32 m_history;
    Int32 m_startTime;
    Real64 m_frac;
    Int32 m_preHistory;
    Int32 m_postHistory;
    Int64 m_inputPos;
    Int64 m_nextChunkStart;
};

// out[i] = src[(start + i) mod len(src)], i < count (0 <= start < len(src), count >= 0).
void _ExtractSegment(VecReal32& out, Int32 count, Int32 start, const VecReal32& src);
// The floored remainder a - n floor(a / n), in [0, n) for n > 0.
Int32 _module(Int32 a, Int32 n);

}  // namespace DSPL
