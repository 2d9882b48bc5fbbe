#pragma once

#include <cstdint>

#include "base/StatusCodes.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "dspl/infra/Vector.h"

namespace OXV200_API {

using OXV_API::ReturnStatus;

// Replaces the phase by its residual from the least-squares straight line over the point
// index; with `unwrap` the phase is first mapped into (-pi, pi] and unwrapped.
void RemoveLinearFitFromPhase(DSPL::VecReal64& phase, bool unwrap);

// The ideal spectra of the two built-in PRBS normalization sources. Both are data of the
// source design, supplied here by a smooth model: monotone piecewise cubic Hermite curves over
// the point index through anchor points (the design's quoted rows and the extremes of its
// ranges), so the tables pass exactly through those rows and never overshoot them.
struct IdealPRBSTables {
    // 915 points of the 40 MHz source: magnitude dB (0 at index 457), unwrapped phase rad.
    static constexpr std::int32_t k40MHzPoints = 915;
    // 879 lines 6288 .. 7166 of the 16383-chip HDR source at 56 MS/s: magnitude dB and phase
    // rad wrapped to (-pi, pi].
    static constexpr std::int32_t kHDRPoints = 879;
    static const DSPL::VecCplx64& Ideal40MHzPRBS();
    static const DSPL::VecCplx64& IdealHDRPRBSFreqResp();
    static const DSPL::VecReal64& IdealHDRPRBSFreqsHz();
};

// What the RF channel corrections need from the 40 MHz PRBS normalization: the factory
// reference (from the PRBS normalization constant) and, after an alignment, the reference
// minus the current measurement plus the reference phase's deviation from the ideal phase.
//
// Threads: none; used by the calibration object and its channel corrections on one thread.
class IFNormCorrection final : public OXV_API::IFNormCorrectionBase {
public:
    IFNormCorrection();

    // An empty frequency vector clears the reference (valid data stay). 0.
    ReturnStatus SetCalNorm(DSPL::VecReal64& frequencies, DSPL::VecReal32& magnitudes, DSPL::VecReal32& phases,
                            double centreFreq, double second);
    // Without a reference: 0, nothing changed. A measurement at another centre frequency
    // (beyond 1e-3 Hz) or with another point count than the reference is 302, nothing changed.
    ReturnStatus SetNormSourceDifference(DSPL::VecReal64& frequencies, DSPL::VecReal32& magnitudes,
                                         DSPL::VecReal32& phases, double centreFreq);
    // Reference frequencies, magnitude difference, phase difference, reference phase deviation;
    // false with the outputs untouched until data are valid.
    bool GetNormData(DSPL::VecReal64& frequencies, DSPL::VecReal64& magnitudeDiff, DSPL::VecReal64& phaseDiff,
                     DSPL::VecReal64& phaseDeviation) const;
    bool SetNormData(DSPL::VecReal64& frequencies, DSPL::VecReal64& magnitudeDiff, DSPL::VecReal64& phaseDiff,
                     DSPL::VecReal64& phaseDeviation);

    bool ReferenceSet() const { return _referenceSet; }
    bool DataValid() const { return _dataValid; }
    double ReferenceCentreFreq() const { return mRef_ctrFreqHz; }

private:
    bool _referenceSet = false;
    bool _dataValid = false;
    DSPL::VecReal64 mRef_BBFreqHz;
    DSPL::VecReal32 _refMagnitude;
    DSPL::VecReal32 _refPhase;
    double _refSecond = 0.0;
    double mRef_ctrFreqHz = 0.0;
    DSPL::VecReal64 _magnitudeDiff;
    DSPL::VecReal64 _phaseDiff;
    DSPL::VecCplx64 _ideal;
    DSPL::VecReal64 _phaseDeviation;
};

// The HDR channel response measured with the HDR PRBS source (relative to its ideal), which the
// HDR channel correction uses as its estimated response.
//
// Threads: none; used by the calibration object and its channel corrections on one thread.
class HDRNormCorrection final : public OXV_API::HDRNormCorrectionBase {
public:
    HDRNormCorrection();

    // False with the outputs untouched until data are set.
    bool GetNormData(DSPL::VecReal64& frequencies, DSPL::VecReal64& magnitudes, DSPL::VecReal64& phases) const;
    ReturnStatus SetNormData(DSPL::VecReal64& frequencies, DSPL::VecReal64& magnitudes, DSPL::VecReal64& phases);
    void GetIdealRef(DSPL::VecReal64& frequencies, DSPL::VecReal64& magnitudes, DSPL::VecReal64& phases) const;
    bool DataSet() const { return _dataSet; }

private:
    bool _dataSet = false;
    DSPL::VecReal64 _frequencies;
    DSPL::VecReal64 _magnitudes;
    DSPL::VecReal64 _phases;
    DSPL::VecCplx64 _ideal;
    DSPL::VecReal64 _idealFrequencies;
};

}  // namespace OXV200_API
