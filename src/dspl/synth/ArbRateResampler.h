#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/synth/ResamplerPolyphase.h"

namespace DSPL {

class UnitTestRecorder;

// Resampling by an arbitrary factor (output rate / input rate) with a polyphase interpolator
// (ResamplerPolyphase.h): a Kaiser-windowed sinc of `window` input samples, cut off at rollf
// times the input Nyquist frequency (scaled by the factor below 1), tabulated at nStep points
// per input sample.
//
// Time convention: input sample i is at time i; output k of a call is the input at time
// t0 + k / factor. The block forms start at t0 = history and need at least 2 history + 3
// samples; the streaming forms process `len` samples from `time` and need `history` samples
// before (int)time and after (int)time + len. Both are checked: a block or span that does not
// fit throws 10002 rather than reading outside the vector. No signal state is kept between
// calls; a stream continues through the time the streaming forms return.
//
// One thread at a time per object.
class DSPL_EXPORT ArbRateResampler : private noncopyable {
public:
    explicit ArbRateResampler(Real64 factor);
    ArbRateResampler(Real64 factor, Real32 window, Int32 nStep);
    ArbRateResampler(Real64 factor, Real32 window, Int32 nStep, Real32 rollf, Real32 alpha);
    ~ArbRateResampler();

    // Rebuilds the design; a factor that is not positive and finite, or a design the engine
    // refuses, throws 10002.
    void Init(Real64 factor, Real32 window, Int32 nStep, Real32 rollf, Real32 alpha);
    void ComputeHistory();
    // The fixed-bandwidth kernel for factors below 1 (no effect at 1 and above).
    void UseAlternateResampler(bool on);
    // The full symmetric prototype (2L - 1 taps) and its points per input sample.
    void GetCoefficients(VecReal32& taps, Real64& stepsPerSample);

    // Block forms: out[k] = in at time history + k / factor; returns the history.
    Int32 Apply(VecReal32& out, const VecReal32& in);
    Int32 Apply(VecCplx32& out, const VecCplx32& in);
    // Streaming forms: returns the time of the next output.
    Real64 Apply(VecReal32& out, const VecReal32& in, Real64 time, Int32 len);
    Real64 Apply(VecCplx32& out, const VecCplx32& in, Real64 time, Int32 len);

    Int32 GetHistory() const { return m_history; }
    Real64 GetFactor() const { return m_factor; }
    bool IsAlternateResampler() const { return m_useAlternate; }

    static int UnitTest(UnitTestRecorder& recorder);

private:
    // Resamples `len` samples of in from *time into out (sized `capacity` first).
    void Run(VecReal32& out, const VecReal32& in, Real64* time, Int32 len, Int32 capacity);

    Real32 m_window;
    Int32 m_nStep;
    Real32 m_alpha;
    Real32 m_rollf;
    Real64 m_factor;
    Int32 m_history;
    ResamplingPolyphase_32f* m_pSpec;
    VecReal32 m_rePart;
    VecReal32 m_imPart;
    VecReal32 m_rePartFiltered;
    VecReal32 m_imPartFiltered;
    bool m_useAlternate;
};

}  // namespace DSPL
