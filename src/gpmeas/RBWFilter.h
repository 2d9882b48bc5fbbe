#pragma once

#include <memory>

#include "dspl/infra/Export.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/Window.h"

namespace DSPL {

class UnitTestRecorder;

// Designer of the resolution-bandwidth filter of a zero-span measurement: 40 taps of a Gauss or
// Kaiser window whose shape parameter is a fitted function of the normalised bandwidth
// ratio = bw / (0.5 fs). At the full rate (fs equal to the sample rate given to the constructor)
// the Gauss design serves ratios above 0.2 up to 0.8; at any decimated rate only the Kaiser
// design for 0.1 ... 0.2 exists. Around it: the largest RBW of a rate, the power-of-two
// decimation that brings a rate down to where the design works, and the conversion of the taps
// into fixed-point words for a hardware filter (power-of-two gain, or unit gain in the
// zero-span-out "ZSO" variant).
//
// Arguments outside the documented ranges (ratios, tap counts, bit widths, rates that are not
// positive and finite) throw DSPLException 10002 and change nothing. One thread at a time;
// the static members are pure.
class DSPL_EXPORT RBWFilter {
public:
    RBWFilter(Real32 bandwidth, Real32 sampleRate);
    ~RBWFilter();
    RBWFilter(const RBWFilter&) = delete;
    RBWFilter& operator=(const RBWFilter&) = delete;

    // ---- limits and decimation -----------------------------------------------------------
    Real32 GetMaxRBW();
    Real32 GetMaxRBW(Real32 srcFreq);
    static Real64 GetMaxRBW(Real64 fs);
    static Real64 GetMaxRBW(Real64 srcFreq, Real64 fullRate);
    // Smallest power of two D with 0.05 srcFreq / D < bw at the full rate (<= at a decimated
    // rate, where bw may not exceed GetMaxRBW(srcFreq)); outRate = srcFreq / D.
    void GetDecimationFactor(Int64& decimation, Real32& outRate, Real32 srcFreq, Real32 bw);
    static void GetDecimationFactor(Int64& decimation, Real64& outRate, Real64 srcFreq, Real64 bw, Real64 fullRate);
    static void GetDecimationFactor(Int64& decimation, Real64& outRate, Real64 srcFreq, Real64 bw);
    static void GetMeasBW(Real32& measBW, Real32& rbwOut, Real32 rbw, Real64 fs, Real32 bwFactor);

    // ---- shape parameters ------------------------------------------------------------------
    Real32 GetKaiserPara(Real32 normFreq);     // 0.1 ... 0.2
    Real32 GetKaiserParaZSO(Real32 normFreq);  // 0.08 ... 0.2
    Real32 GetGaussPara(Real32 normFreq);      // (0.2, 0.8]
    Real32 GetGaussParaZSO(Real32 normFreq);   // (0.2, 1.0]

    // ---- floating-point designs ------------------------------------------------------------
    // 40 window taps (unit sum) centred in `taps` >= 40 values.
    void Apply(VecReal32& coef, Real32 fs, Real32 bw, Int32 taps);
    void GetFloatCoefZSO(VecReal32& coef, Real32 fs, Real32 bw, Int32 taps);

    // ---- fixed-point designs ---------------------------------------------------------------
    // taps 40 or 128, bits 1 ... 32: words are `bits`-bit two's-complement codes.
    void Apply(VecUInt32& coef, Real32 fs, Real32 bw, Int32 taps, Int32 bits);
    void GetQuantizedCoefZSO(VecUInt32& coef, Real32 fs, Real32 bw, Int32 numTaps, Int32 bits);
    // Largest tap 1, then scaled so the sum is the largest power of two not above it (gain).
    void GetFPGAGain(VecReal32& dst, Real32& gain, const VecReal32& src);
    void NormalizeCoefficientsZSO(VecReal32& dst, Real32& gain, const VecReal32& src);
    // Rounds half away from zero to x (2^(bits-1) - 1); negative values wrap to 2^bits + q.
    void QuantCoef(VecUInt32& dst, const VecReal32& src, Int32 bits);
    // The pass-through filter: a unit impulse of `taps` > 1 values.
    void GetDefaultCoef(VecReal32& coef, Int32 taps);
    void GetDefaultCoef(VecUInt32& coef, Int32 taps, Int32 bits);
    // Gain and group delay (samples) of the last fixed-point design; the pass-through values
    // (1 and 0) before any.
    void GetProperties(Real32& gain, Real32& delay);
    void GetDefaultProperties(Real32& gain, Real32& delay);

    static bool UnitTest(UnitTestRecorder& recorder);
    static bool UnitTestGLQZeroSpan(UnitTestRecorder& recorder);
    static bool UnitTestZeroSpanOut(UnitTestRecorder& recorder);

private:
    Real32 m_bandwidth;  // kept with the rate; nothing here reads it
    Real32 m_sampleRate;
    Int32 m_numTaps;
    VecReal32 m_fpgaCoef;
    VecReal32 m_paddedCoef;
    VecReal32 m_protoCoef;
    std::unique_ptr<Window> m_gaussWindow;
    std::unique_ptr<Window> m_kaiserWindow;
    Real32 m_gain;
    Real32 m_ratioLimitWideZSO;
    Real32 m_ratioLimitNarrowZSO;
};

}  // namespace DSPL
