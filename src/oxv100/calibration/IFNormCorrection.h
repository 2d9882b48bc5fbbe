#pragma once

#include <cstdint>

#include "base/StatusCodes.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "dspl/infra/Vector.h"

namespace OXV100_API {

// The drift of the IF channel response since the factory: the response measured by the latest
// alignment minus the factory reference (IFChanRespNormCalibConstant), with the centre point
// pinned at 0 dB, and the same correction in reverse point order for the opposite LO1 side
// (where the spectrum is mirrored). The calibration object keeps one per first-IF path.
//
// Threads: none; used by the calibration object and the channel correction under the device
// object's serialisation.
class IFNormCorrection final : public OXV_API::IFNormCorrectionBase {
public:
    // Returned by SetTemperatureNorm when the latest measurement does not match the reference.
    static constexpr ReturnStatus kMismatchedMeasurement = OXV_API::Status::kParameterError;

    IFNormCorrection() = default;

    // An empty `freqs` clears the reference (an available correction stays).
    ReturnStatus SetCalNorm(DSPL::VecReal64& freqs, DSPL::VecReal64& response, double ctrFreq, double ctrFreqOffset,
                            bool lo1HighSide);
    // Forms the correction from a measurement taken like the reference (same LO1 side, centre
    // frequency and offset within 1e-3 Hz, the same odd number of points). Without a reference
    // it only stores the response and returns 0; a measurement that does not match keeps the
    // previous correction and returns kMismatchedMeasurement.
    ReturnStatus SetTemperatureNorm(DSPL::VecReal64& freqs, DSPL::VecReal64& response, double ctrFreq,
                                    double ctrFreqOffset, bool lo1HighSide);
    // False (outputs untouched) until a correction exists.
    bool GetNormData(DSPL::VecReal64& freqs, DSPL::VecReal64& correction, double& ctrFreq, double& ctrFreqOffset,
                     bool lo1HighSide);

    bool ReferenceSet() const { return _referenceSet; }
    bool CorrectionAvailable() const { return _correctionAvailable; }

private:
    bool _referenceSet = false;
    bool _correctionAvailable = false;
    bool _refLo1HighSide = false;
    DSPL::VecReal64 _refBasebandFreqs;
    DSPL::VecReal64 _refResponse;
    double _refCtrFreqOffset = 0.0;
    double _refCtrFreq = 0.0;
    DSPL::VecReal64 _latestResponse;
    DSPL::VecReal64 _correction;
    DSPL::VecReal64 _flippedCorrection;
};

}  // namespace OXV100_API
