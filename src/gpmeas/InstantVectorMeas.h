#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Per-sample traces of an IQ block: phase (wrapped or unwrapped) in degrees, instantaneous
// frequency in the unit of the given sample rate (from the lag product z[i+1] conj(z[i]), so
// no unwrapping is needed; N - 1 values), and amplitude in dBm (the magnitude read as an RMS
// voltage into 50 ohm). Work vectors are reused between calls; nothing else carries over.
// Blocks too short for a trace (PhaseUnwrapped and Frequency need two samples, the others one)
// throw 10002. One thread at a time.
class DSPL_EXPORT InstantVectorMeas {
public:
    InstantVectorMeas() = default;
    virtual ~InstantVectorMeas();

    void Phase(VecReal32& out, const VecCplx32& iq);
    void PhaseUnwrapped(VecReal32& out, const VecCplx32& iq);
    void Frequency(VecReal32& out, const VecCplx32& iq, Real32 sampleRate);
    // The same as Frequency (no filtering is applied).
    void FrequencyFiltered(VecReal32& out, const VecCplx32& iq, Real32 sampleRate);
    void Amplitude(VecReal32& out, const VecCplx32& iq);

    static bool UnitTest(UnitTestRecorder& recorder);

private:
    VecReal32 m_work;
    VecReal32 m_lagReal;
    VecReal32 m_lagImag;
};

}  // namespace DSPL
