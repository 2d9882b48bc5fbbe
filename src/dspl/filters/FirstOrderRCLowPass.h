#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// One-pole RC low pass y[n] = k x[n] + e^-k y[n-1] with k = 1 / (a b): a and b are two factors
// whose product is the time constant in samples. DC gain k / (1 - e^-k), close to 1 for small
// k. Unconfigured (k = 1, pole 0) it passes its input through. The state runs on from call to
// call; the owner sets m_state to 0 to start a new stream. One thread at a time.
class FirstOrderRCLowPass {
public:
    FirstOrderRCLowPass() = default;
    virtual ~FirstOrderRCLowPass() = default;

    // Nothing changes when a and b equal the factors last given.
    void ComputeFilterCoefficients(Real32 a, Real32 b);
    Real32 Apply(Real32 x);
    // dst sized to src; dst may be src.
    void Apply(VecReal32& dst, VecReal32& src);

    DSPL_EXPORT static int UnitTest(UnitTestRecorder& recorder);

    Real32 m_a = 0.0f;
    Real32 m_b = 0.0f;
    Real32 m_state = 0.0f;  // y[n-1], open to the owner
    Real32 m_gain = 1.0f;
    Real32 m_negPole = 0.0f;
};

}  // namespace DSPL
