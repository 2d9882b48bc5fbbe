#pragma once

#include "dspl/filters/FIRFilter.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Delays a block by a fraction of a sample in [-1, 1] with a 15-tap Lagrange interpolator:
// out[n] is the input at time n - i + d, and the returned delay is i + 7 (whole samples to cut
// from the output's start to align it). Stateless between calls; a delay outside [-1, 1], an
// empty block, or a complex block not longer than the taps throws 10002.
class DSPL_EXPORT PhaseResampler : private noncopyable {
public:
    PhaseResampler();
    ~PhaseResampler();

    void ComputeCoef(VecReal32& coef, Int32& delay, Real32 delayInSamples);
    void Apply(VecReal32& out, Int32& delay, const VecReal32& in, Real32 delayInSamples);
    void Apply(VecCplx32& out, Int32& delay, const VecCplx32& in, Real32 delayInSamples);

    static int UnitTest(UnitTestRecorder& recorder);

private:
    Int32 m_numTaps;
    VecReal32 m_coef;
    FIRFilter m_filter;
};

}  // namespace DSPL
