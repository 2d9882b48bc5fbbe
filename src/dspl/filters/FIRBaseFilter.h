#pragma once

#include <memory>

#include "dspl/infra/Export.h"
#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class FIRFilter;
class UnitTestRecorder;

// Ids of the pulse-shaping filter family; FIRFilterFactory::MakeFilter makes the class of each.
// Ids without an enumerator (5, 7, 10, 22) have no class.
enum FIRFilterTypeTag : Int32 {
    RootRaisedCosine = 1,
    RaisedCosine = 2,
    Gaussian = 3,
    GaussRect = 4,
    Rectangular = 6,
    IS95TXMeasurement = 12,
    IS95TXEQMeasurement = 13,
    IS95Reference = 14,
    C4FMReverseShaping = 15,
    HDQPSKP25Measurement = 16,
    LowPass = 17,
    HighPass = 18,
    BandPass = 19,
    IntegralGaussian = 20,
    IntegralRect = 21,
    UserDefined = 23,
    IntegralUserDefined = 24,
};
using FIRFilterType = FIRFilterTypeTag;

// Base of the pulse-shaping FIR filters. A subclass designs its taps in SetParameters; the
// base owns them and filters blocks through the block FIR engine. No signal state is kept
// between calls: every Apply filters one independent block (with trim, an impulse at input k
// gives the taps centred on output k for odd tap counts).
//
// Lifecycle: constructed (no taps) -> SetParameters (repeatable, replaces the design) -> any
// number of Apply calls. One thread at a time per object.
//
// Errors: invalid arguments throw DSPLException 10002 ("invalid input parameter"): a tap count
// below 1, an Apply form that does not match the tap kind, an empty block for a form that needs
// one, and recommendations that cannot be computed (a zero or NaN rate, a count above Int32).
class DSPL_EXPORT FIRBaseFilter : private noncopyable {
public:
    virtual ~FIRBaseFilter();

    virtual Int32 GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32 shape) = 0;
    virtual void SetParameters(Real32 sampleRate, Real32 rate, Real32 shape, Int32 numTaps) = 0;

    // Real data through the real taps (not on a complex filter).
    virtual void Apply(VecReal32& dst, const VecReal32& src, bool trim);
    // Complex data through the complex taps, or through the real taps part by part.
    virtual void Apply(VecCplx32& dst, const VecCplx32& src, bool trim);
    // Real data through the complex taps (complex filters only).
    virtual void Apply(VecCplx32& dst, const VecReal32& src, bool trim);
    virtual bool IsIntegralFilter();
    virtual bool IsComplexFilter();
    virtual void SetTimeShift(Real32 shift);

    FIRFilterType GetFilterType() const { return m_filterType; }
    Int32 GetNumTaps() const { return m_numTaps; }
    Real32 GetDelay() const { return m_delay; }
    Real32 GetTimeShift() const { return m_timeShift; }
    Real32 GetSampleRate() const { return m_sampleRate; }
    Real32 GetRate() const { return m_rate; }
    const VecReal32& GetTaps() const { return m_taps; }
    const VecCplx32& GetComplexTaps() const { return m_cplxTaps; }

protected:
    explicit FIRBaseFilter(FIRFilterType type);

    // Tap times -(N - 1) Ts / 2 + n Ts, n = 0 .. N - 1 (N >= 1, else 10002).
    static void TapTimes(VecReal32& t, Real32 ts, Int32 numTaps);
    // trunc(x) with the lowest bit set; 10002 for NaN, negative or beyond Int32.
    static Int32 OddTapCount(Real64 x);
    static void RequireTaps(Int32 numTaps);

    std::unique_ptr<FIRFilter> m_pFilter;
    FIRFilterType m_filterType;
    Int32 m_numTaps;
    VecReal32 m_taps;
    VecCplx32 m_cplxTaps;
    Real32 m_delay;
    Real32 m_timeShift;
    Real32 m_sampleRate;
    Real32 m_rate;
};

}  // namespace DSPL
