#pragma once

#include <memory>
#include <vector>

#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Decimation by 2^S through S identical stages, each a FIR with the same real taps followed by
// keeping every second output. Every call is a self-contained block operation: a stage keeps
// only its fully overlapped outputs z[j] = sum over k of h[k] x[j + N - 1 - k], so nothing from
// an earlier block reaches a result (Flush changes nothing). One stage maps output i to
// sum over k of h[k] x[2i + N - 1 - k]. Size blocks with GetRequiredInputLength.
//
// A stage that has fewer than 2 trimmed outputs (its input has at most N samples) ends the
// call with an empty dst. S = 0 copies blocks through. One thread at a time.
class DSPL_EXPORT DecimationFilter : private noncopyable {
public:
    // numStages >= 0 and, with stages, at least one tap; else 10002.
    DecimationFilter(Int32 numStages, const VecReal32& taps);
    ~DecimationFilter();

    // dst may be src.
    void Apply(VecReal32& dst, const VecReal32& src);
    void Apply(VecCplx32& dst, const VecCplx32& src);

    // Input samples that give exactly `outputs` samples: S times n = 2 (n + (N - 1) / 2).
    // 10002 when the count does not fit an Int32 or `outputs` is negative.
    Int32 GetRequiredInputLength(Int32 outputs);
    // GetRequiredInputLength(0): the samples consumed before the first output.
    Int32 GetFilterChargeTime();
    void Flush();

    Int32 GetNumStages() const { return m_numStages; }
    Int32 GetNumTaps() const { return m_numTaps; }

    static int UnitTest(UnitTestRecorder& recorder);

private:
    template <typename V>
    void Run(V& dst, const V& src, V& stageIn, V& stageOut);

    std::vector<std::unique_ptr<SFIRFilter>> m_stages;
    Int32 m_numTaps;
    Int32 m_numStages;
    VecReal32 m_stageOut;
    VecReal32 m_stageIn;
    VecCplx32 m_stageOutCplx;
    VecCplx32 m_stageInCplx;
};

}  // namespace DSPL
