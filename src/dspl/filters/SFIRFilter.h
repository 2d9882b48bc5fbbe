#pragma once

#include "dspl/filters/FirCore.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Streaming FIR filter: the delay line carries the last T - 1 inputs from one Apply to the
// next, so a stream cut into blocks anywhere comes out as one long block would.
//     y[n] = sum over i < T of taps[i] x[n - i]   (inputs before the first block are 0)
//
// Short filters run in direct form and are block-invariant to the last bit. From
// FirCore::kFftMinTapsReal real or FirCore::kFftMinTapsCplx complex taps the filter uses
// overlap-save FFT convolution; there the split of the stream changes outputs only by float
// rounding.
//
// Real data needs real taps. Complex data goes through complex taps, or through real taps part
// by part. Real and complex streams keep separate histories (m_delayRe, m_delayCplx), so one
// filter may serve one stream of each kind.
//
// Lifecycle: no taps -> SetTaps (all memory, FFTW plans included, made here) -> any number of
// Apply calls -> Flush (zero history, same taps) or SetTaps again. ReleaseResources returns to
// no taps. One thread at a time.
class SFIRFilter {
public:
    SFIRFilter();
    explicit SFIRFilter(const VecReal32& taps);
    explicit SFIRFilter(const VecCplx32& taps);
    ~SFIRFilter();
    SFIRFilter(const SFIRFilter&) = delete;
    SFIRFilter& operator=(const SFIRFilter&) = delete;

    // Replaces the taps (at least one) and zeroes the histories.
    void SetTaps(const VecReal32& taps);
    void SetTaps(const VecCplx32& taps);

    // dst is sized to src (unless it is src) and receives one output per input. With trim,
    // dst then keeps only the outputs from index T - 1 on (a narrowed view; needs N >= T).
    void Apply(VecReal32& dst, const VecReal32& src, bool trim);
    void Apply(VecReal32& inout, bool trim);
    void Apply(VecCplx32& dst, const VecCplx32& src, bool trim);
    void Apply(VecCplx32& inout, bool trim);

    // Zeroes the histories; the taps stay.
    void Flush();
    // No taps; frees all storage.
    void ReleaseResources();

    // The workers behind Apply: real data with the given history, complex data with m_delayCplx.
    void ApplyReal(VecReal32& dst, const VecReal32& src, VecReal32& delay, bool trim);
    void ApplyCplx(VecCplx32& dst, const VecCplx32& src, bool trim);

    Int32 GetNumTaps() const { return m_coeffLen; }
    bool UsesFft() const { return m_core.UsesFft(); }
    // True when the filter runs exactly these complex taps (bitwise), so that a caller can
    // keep the history instead of re-tapping.
    bool HasTaps(const VecCplx32& taps) const { return m_isCplxCoeff && m_cplxTaps == taps; }

    DSPL_EXPORT static int UnitTest(UnitTestRecorder& recorder);

private:
    Int32 m_coeffLen;
    bool m_isCplxCoeff;
    VecReal32 m_realTaps;
    VecCplx32 m_cplxTaps;
    VecReal32 m_delayRe;    // T - 1 past inputs of the real stream
    VecCplx32 m_delayCplx;  // T - 1 past inputs of the complex stream
    FirCore m_core;
};

// Streaming FIR filter that keeps every D-th output (filtering and decimation in one step).
// Output k of a block is the filtered value at input k D + phase of that block, so blocks must
// hold a multiple of D samples. Real taps; complex data are filtered part by part. Below
// D FirCore::kFftMinTapsReal taps it runs in direct form, computes only the kept outputs and
// is block-invariant to the last bit; from there on it uses overlap-save FFT convolution and
// keeps every D-th output (on complex data with D a power of two it transforms back only
// those), and the split of the stream changes outputs only by float rounding.
//
// Lifecycle as SFIRFilter (SetParams in place of SetTaps). One thread at a time.
class SFIRFilterDec {
public:
    SFIRFilterDec();
    SFIRFilterDec(const VecReal32& taps, Int32 downFactor, Int32 downPhase);
    ~SFIRFilterDec();
    SFIRFilterDec(const SFIRFilterDec&) = delete;
    SFIRFilterDec& operator=(const SFIRFilterDec&) = delete;

    // downFactor > 1; downPhase in 0 .. downFactor - 1, or negative for downFactor - 1.
    void SetParams(const VecReal32& taps, Int32 downFactor, Int32 downPhase);

    // src holds a positive multiple of D samples; dst receives N / D outputs. dst may be src
    // (the vector is then shortened to N / D).
    void Apply(VecReal32& dst, const VecReal32& src);
    void Apply(VecCplx32& dst, const VecCplx32& src);

    void Flush();
    void ReleaseResources();

    void ApplyReal(VecReal32& dst, const VecReal32& src, VecReal32& delay);

    Int32 GetNumTaps() const { return m_coeffLen; }
    Int32 GetDownFactor() const { return m_downFactor; }
    Int32 GetDownPhase() const { return m_downPhase; }
    bool UsesFft() const { return m_core.UsesFft(); }

    DSPL_EXPORT static int UnitTest(UnitTestRecorder& recorder);

private:
    Int32 m_coeffLen;
    VecReal32 m_taps;
    Int32 m_downFactor;
    Int32 m_downPhase;
    VecReal32 m_delayRe;    // T - 1 past inputs of the real stream
    VecCplx32 m_delayCplx;  // T - 1 past inputs of the complex stream
    FirCore m_core;
};

}  // namespace DSPL
