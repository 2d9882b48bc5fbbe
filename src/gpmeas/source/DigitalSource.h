#pragma once

#include <atomic>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Decimating digital source: mixes a chosen centre frequency of a sampled signal down to 0 Hz
// and lowers the sample rate by a cascade of decimate-by-2 half-band stages (27 taps), optionally
// followed by one narrower decimate-by-2 stage (51 taps). It turns the real IF records of the
// instrument (112 MS/s) into IQ records, and its planning members tell the device code the IQ
// sample rate of a bandwidth and how many IF samples a record needs.
//
// Use: SetSource(centre, span, rate) describes the input, SetParameters(new centre, new span)
// plans the stages, then Apply(out, in, reset, phase) converts a block. A reset call starts a new
// record; a call without reset continues the previous one (mixer phase and the input samples
// still needed are carried over), so that consecutive blocks give the same samples as one call
// over the whole input.
//
// Output sample k is centred on input sample GetPreChargeTime() + D k of the call's input (the
// kept samples of a continued record counted first), D = the total decimation; the filters are
// linear-phase, so a tone keeps its phase at that instant.
//
// Threads: one thread at a time uses an object (set-up and Apply). The only member another
// thread may call is RequestAbort(), which makes a running Apply throw DSPLException 1 ("Abort")
// at its next check; m_running is the only field shared with that thread (atomic). An abort
// requested while no Apply runs has no effect.
class DigitalSource {
public:
    static constexpr Int32 halfBandFilterTaps = 27;
    static constexpr Int32 halfBandLastFilterTaps = 51;
    // Centre tap, then the taps at offsets +-1, +-3, ... (the even offsets are zero); rest zero.
    static const float halfBandFilterCoefs[20];
    static const float halfBandLastFilterCoefs[20];

    DigitalSource();
    // Copies continue the record identically; a copy is never running.
    DigitalSource(const DigitalSource& other);
    DigitalSource& operator=(const DigitalSource& other);
    virtual ~DigitalSource();

    // The incoming samples: reference frequency, span and sample rate (Hz). A change of any
    // of the three drops the plan. Requires origSpan > 0 and origSampFreq > origSpan.
    void SetSource(Real64 origCenterFreq, Real64 origSpan, Real64 origSampFreq);
    // Plans the stages for newSpan and records the new centre; returns GetRequiredOrigDataLen(1) - 1.
    // A span equal to the source span plans no stage. Requires SetSource.
    Int32 SetParameters(Real64 newCenterFreq, Real64 newSpan);

    // ---- the plan (each requires one) ----
    Real64 GetSampFreq() const;
    // Output rate, and how many output samples inLen input samples give (may be <= 0).
    void GetOutputParameters(Real64& sampFreq, Int64& outLen, Int64 inLen) const;
    // Input samples needed for outLen output samples; saturates at the Int64 limits.
    Int64 GetRequiredOrigDataLen(Int64 outLen) const;
    // Input samples before the centre of the first output sample.
    Int32 GetPreChargeTime() const;
    // Trailing input samples of a call over inLen samples that the next call needs.
    Int32 GetKeepLen(Int32 inLen) const;
    // Largest span that suits an output rate sampleFreq > 0.
    Real64 GetMaxSpanLimit(Real64 sampleFreq) const;

    // Real input (the device form): mixed by (newCentre - origCentre) / origRate cycles per
    // sample, decimated, multiplied by 2 (the image discarded by the filters carried half of a
    // real tone's power). Throws 10002 when in is too short for one output sample (the kept
    // samples of a continued record do not count here) and 1 on an abort request. out is
    // sized to exactly the output length.
    void Apply(VecCplx32& out, const VecReal32& in, bool reset, Real64 startPhase);
    // Complex input: mixed by (origCentre - newCentre) / origRate, decimated, not scaled. A
    // continued record counts its kept samples toward the length test.
    void Apply(VecCplx32& out, const VecCplx32& in, bool reset, Real64 startPhase);

    // One decimate-by-2 half-band stage over a whole vector: numTaps = 4K - 1 (27 or 51), coefs
    // packed as the class tables. dst may be src. src must give at least one output sample.
    // Output k is centred on src[(numTaps - 1) / 2 + 2k].
    void Decimator2(VecCplx32& dst, const VecCplx32& src, Int32 numTaps, const float* coefs);
    // nStage 27-tap stages and, if planned, the 51-tap stage over the stage buffer. Apply streams
    // its input through the same kernels and gives the same samples; these two whole-vector
    // forms run outside any Apply and so make no abort checks.
    void Decimate(Int32 nStage);

    // Throws DSPLException 1 ("Abort") when no Apply is running or an abort was requested. A
    // running Apply checks after each round of 4096 input samples.
    void CheckAbortRequest() const {
        if (!m_running.load(std::memory_order_relaxed)) DSPL_THROW(DSPLErrorCode::Abort);
    }
    // Any thread: makes the running Apply (if any) stop with DSPLException 1 at its next check.
    void RequestAbort() { m_running.store(false, std::memory_order_relaxed); }

    // Self tests: UnitTest runs the five others in turn with the same recorder. Each returns
    // true; the verdicts are in the recorder.
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool OriginalUnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool BatchTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool BatchFreqShiftTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool RFInputTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool ImpulseTest(UnitTestRecorder& recorder);

protected:
    template <typename Sample>
    void ApplyImpl(VecCplx32& out, const Sample* in, Int32 n, bool reset, Real64 startPhase, Real64 freq,
                   Real32 scale);
    template <typename Sample>
    void RunCascade(VecCplx32& out, const Sample* in, Int32 n, Real64 freq, Real32 scale);
    void CopyFrom(const DigitalSource& other);

    std::atomic<bool> m_running;
    Real64 m_origSpan;
    Real64 m_origSampFreq;
    Real64 m_origCenterFreq;
    Real64 m_newCenterFreq;
    Real64 m_newSpan;
    Int32 m_reqSize;  // GetRequiredOrigDataLen(1) - 1; -1: no plan
    Int32 m_nStages;
    Real64 m_sampFreq;
    VecCplx32 m_stageBuf;   // Decimate's buffers (Apply streams through m_pipe instead)
    VecCplx32 m_stageBuf2;
    VecCplx32 m_history;    // mixed input samples kept for the next call
    Real64 m_phase;         // mixer phase of the next input sample, radians
    bool m_useLastStage;

    // Streaming work space of Apply: per stage the polyphase halves of its pending input, all
    // carved from one allocation; the next history is assembled beside the current one.
    VecCplx32 m_pipe;
    VecCplx32 m_historyNext;
};

}  // namespace DSPL
