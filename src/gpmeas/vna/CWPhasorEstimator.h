#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Complex phasor of a CW tone of known frequency in a block of real samples:
// p = (1/L) sum x[n] e^(-j w n), w = 2 pi toneFreq / sampleFreq. For x[n] = A cos(w n + phi)
// with a whole number of cycles in the block p = (A/2) e^(j phi), so the tone's amplitude is
// twice |p|; ratios of phasors (reference and test channels) do not see the factor.
//
// The cosine and negated sine tables are built once per length and frequency, so a call
// computes no trigonometric function. The three-argument EstimatePhasor rebuilds them for its
// own length and frequency and leaves m_N, m_toneFreq and m_sampleFreq alone: the one-argument
// form still asks for m_N samples, and then reads the rebuilt tables (which must hold at least
// m_N entries). One thread at a time per object.
class CWPhasorEstimator {
public:
    CWPhasorEstimator();
    CWPhasorEstimator(Int32 N, Real64 toneFreq, Real64 sampleFreq);

    // Exactly m_N samples.
    Cplx64 EstimatePhasor(const VecReal32& inSamples);
    Cplx64 EstimatePhasor(const VecReal32& inSamples, Real64 toneFreq, Real64 sampleFreq);
    // Tables of N >= 1 entries: cos(w n) and -sin(w n).
    void ComputeSinCos(Int32 N, Real64 toneFreq, Real64 sampleFreq);
    // The phasor of the input with the current tables (at least as long as the input).
    Cplx64 MakeDotProducts(const VecReal32& inSamples);

    Int32 GetN() const { return m_N; }
    Int32 GetTableSize() const { return m_cos.GetSize(); }

    // Returns the verdict of its second case.
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    Int32 m_N;
    VecReal64 m_cos;
    VecReal64 m_negSin;
    Real64 m_toneFreq;
    Real64 m_sampleFreq;
};

}  // namespace DSPL
