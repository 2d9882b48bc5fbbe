#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "gpmeas/source/HalfBandKernels.h"

namespace DSPL {

class UnitTestRecorder;

// Streaming down-converter of real samples to complex baseband: mixes the band around a centre
// frequency to 0 Hz, filters with a Kaiser-windowed sinc of L = 20 D + 1 taps (cut-off at the
// output Nyquist frequency, taps summing to 2 so a real tone A cos keeps amplitude A) and keeps
// every D-th output, D the largest power of two that leaves the span inside 80 % of the output
// rate.
//
// The stream is delivered in blocks of any size: the filter history, the position inside the
// current decimation block and the oscillator carry over, so any split of the input gives the
// same outputs as one call. After a flush the first block must hold at least L samples; its
// first output uses samples 0 ... L - 1, each later output the L samples ending D later. Input
// sample k (counted from the flush) is multiplied by exp(j w (k + (L - 1) / 2)),
// w = -2 pi centre / rate. Ring positions are kept modulo L and the oscillator index in 64 bits
// with an exactly reduced phase, so a stream of any length continues exactly.
//
// Refusals throw DSPLException 10002 (Apply returns the code) and leave the state unchanged.
// One thread at a time.
class DSPL_EXPORT DigitalIQDownconverter {
public:
    DigitalIQDownconverter();
    virtual ~DigitalIQDownconverter();
    DigitalIQDownconverter(const DigitalIQDownconverter&) = delete;
    DigitalIQDownconverter& operator=(const DigitalIQDownconverter&) = delete;

    // Smallest span whose design stays within the filter-length limit; rate > 0.
    Real64 GetMinRequiredSpan(Real64 inputSampleRate);
    // Designs (or with queryOnly only reports): output rate, input samples for outputSamples
    // outputs from a flushed state (saturated at 2^31 - 1), filter delay in input samples.
    // Unchanged values keep the running stream. Refused: non-positive or non-finite values,
    // a span above 0.8 x rate, a filter longer than 2^27 - 1 taps.
    void SetParameters(Real64& outSampleRate, Int32& requiredInputSamples, Real64& delay, Real64 centerFreq,
                       Real64 inputSampleRate, Real64 requiredSpan, Int32 outputSamples, bool queryOnly);
    void Flush();
    // 0 or the code of the refusal.
    Int32 Apply(VecCplx32& dst, const VecReal32& srcData);
    // dst holds exactly the outputs of this call (none for an empty block).
    void ApplyInternal(VecCplx32& dst, const VecReal32& srcData);

    Int64 GetDecimation() const { return m_decimation; }
    Int32 GetFilterLength() const { return m_filterLength; }
    const VecReal32& GetCoefficients() const { return m_coef; }

    // Test hook: right after a flush, makes the stream continue as if `samples` samples had
    // already passed (oscillator index and ring position advanced), to exercise long streams.
    void AdvanceStreamCountersForTest(Int64 samples);

    static bool UnitTest(UnitTestRecorder& recorder);

private:
    void TakeSample(Cplx32 x);
    Cplx32 MakeOutput() const;

    Real64 m_outputSampleRate;
    Real64 m_requiredInputSamples;
    Real64 m_delay;
    Real64 m_centerFreq;
    Real64 m_inputSampleRate;
    Real64 m_requiredSpan;
    Int32 m_outputSamples;
    Int32 m_filterLength;
    Int64 m_decimation;
    VecReal32 m_window;
    VecReal32 m_coef;
    Int32 m_fillCount;   // samples in the delay lines since the flush, at most L
    Int64 m_phaseIndex;  // oscillator index of the next input sample
    Int32 m_writeIndex;  // ring position of the oldest sample (and of the next write), 0 ... L - 1
    Int64 m_blockPhase;  // samples taken into the current decimation block, 0 ... D - 1
    // The delay line (in-phase and quadrature interleaved) as a ring written twice, at p and
    // p + L, so that the L samples from the oldest on are always contiguous.
    VecCplx32 m_delayLine;
    VecReal32 m_taps2;  // each tap twice in a row, for the interleaved inner product
    VecCplx32 m_mixed;  // the mixed samples of the current block
    halfband::MixerSetup m_mixer;
    bool m_ready;
};

}  // namespace DSPL
