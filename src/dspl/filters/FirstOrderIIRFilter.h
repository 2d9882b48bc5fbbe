#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// One-pole, one-zero recursive filter H(z) = (b0 + b1 z^-1) / (1 + a1 z^-1) in direct form II,
// single precision. Its state runs on from call to call; the owner sets m_state to 0 to start
// a new stream. Changing the taps keeps the state. One thread at a time.
class FirstOrderIIRFilter {
public:
    FirstOrderIIRFilter() = default;
    virtual ~FirstOrderIIRFilter() = default;

    void SetTaps(Real32 b0, Real32 b1, Real32 a1);
    // dst sized to src; an empty src gives an empty dst. dst may be src.
    void Apply(VecReal32& dst, const VecReal32& src);

    DSPL_EXPORT static int UnitTest(UnitTestRecorder& recorder);

    Real32 m_b0 = 0.0f;
    Real32 m_b1 = 0.0f;
    Real32 m_a1 = 0.0f;
    Real32 m_state = 0.0f;  // w[n-1], open to the owner
};

}  // namespace DSPL
