#pragma once

#include <memory>

#include "dspl/filters/DecimationFilter.h"
#include "dspl/filters/FIRFilter.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/PowerUnit.h"
#include "gpmeas/RBWFilter.h"

namespace DSPL {

class UnitTestRecorder;

// Software zero span: power (or magnitude) versus time of a block of IQ samples after a
// resolution-bandwidth filter. When the RBW is small against the rate, the block first goes
// through 2:1 stages of one fixed 65-tap low-pass (DecimationFilter), then through the 40-tap
// filter that RBWFilter designs for the decimated rate. The caller says how much of the
// decimation was done upstream; the rest is done here.
//
// Use: Init per setting (returns the input samples one output point needs), then ApplyRBW on
// blocks of GetRequiredInputLength(n) samples, which give n points. Every block is processed on
// its own: no sample history crosses calls. Refused arguments throw DSPLException 10002 (Init
// returns it) and leave the previous setting in force. One thread at a time.
class DSPL_EXPORT SWZeroSpan {
public:
    SWZeroSpan(Real64 bandwidth, Real64 sampleRate);
    SWZeroSpan();  // bandwidth 40, rate 50
    ~SWZeroSpan();
    SWZeroSpan(const SWZeroSpan&) = delete;
    SWZeroSpan& operator=(const SWZeroSpan&) = delete;

    // Full-rate decimation rule of RBWFilter; return 0.
    static Int32 GetDecimationFactor(Int64& decimation, Real64& outRate, Real64 fs, Real64 rbw);
    static Int32 GetDecimationFactor(Int64& decimation, Real64& outSpan, Real64& outRate, Real64 fs, Real64 rbw,
                                     Real64 span);
    static Real64 GetMaxRBW(Real64 fs);
    static Real64 GetMaxRBW(Real64 srcFreq, Real64 fullRate);
    Real64 GetMaxRBW();

    // 0, or 10002 (nothing changed) when decimationUsed is below 1, does not divide the
    // decimation the RBW needs into a power of two, or the RBW has no design at that rate.
    DSPLErrorCode Init(Int64& requiredLength, Real64& outRate, Real64 rbw, Int64 decimationUsed, Real64 fs);
    DSPLErrorCode Init(Int64& requiredLength, Real64& outSpan, Real64& outRate, Real64 rbw, Int64 decimationUsed,
                       Real64 fs);

    Int32 GetRequiredInputLength(Int32 n);

    // unit PowerUnit_Linear gives magnitudes, any other dBm (20 log10 |x| + 10). ApplyRBW needs
    // Init and a block that leaves more than 40 samples at the RBW filter (n >= 2 points).
    void ApplyRBW(VecReal32& out, VecCplx32& iqData, PowerUnit unit);
    void Apply(VecReal32& out, VecCplx32& iqData, PowerUnit unit);

    static bool UnitTest(UnitTestRecorder& recorder);

    static const Real32 m_decimationFilterCoef[65];

private:
    static constexpr Int32 kRbwTaps = 40;

    Int64 m_swDecimation;
    VecReal32 m_magnitude;
    VecReal32 m_decimationTaps;
    VecReal32 m_rbwTaps;
    Int32 m_numStages;
    VecCplx32 m_decimated;
    VecCplx32 m_filtered;
    Int64 m_filterChargeTime;
    Real64 m_bandwidth;
    Real64 m_sampleRate;
    bool m_discardCharge;
    std::unique_ptr<DecimationFilter> m_decimationFilter;
    std::unique_ptr<RBWFilter> m_rbwFilter;
    FIRFilter m_fir;
};

}  // namespace DSPL
