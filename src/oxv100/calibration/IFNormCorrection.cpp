/*
 * Turns two sweeps of the IF response into a correction curve. SetCalNorm stores the reference
 * sweep, SetTemperatureNorm subtracts it from a later one, and GetNormData hands out the result,
 * so the calls must come in that order. Frequencies are kept as offsets from the centre frequency.
 */
#include "oxv100/calibration/IFNormCorrection.h"

#include <cmath>

namespace OXV100_API {

using namespace OXV_API;

namespace {
constexpr double kMatchTolerance_Hz = 1e-3;

void Copy(DSPL::VecReal64& to, const DSPL::VecReal64& from) {
    to.Resize(from.GetSize());
    for (DSPL::Int32 i = 0; i < from.GetSize(); ++i) to[i] = from[i];
}
}  // namespace

ReturnStatus IFNormCorrection::SetCalNorm(DSPL::VecReal64& freqs, DSPL::VecReal64& response, double ctrFreq,
                                          double ctrFreqOffset, bool lo1HighSide) {
    if (freqs.GetSize() == 0) {
        _referenceSet = false;
        return Status::kOk;
    }
    _refCtrFreq = ctrFreq;
    _refLo1HighSide = lo1HighSide;
    _refCtrFreqOffset = ctrFreqOffset;
    Copy(_refResponse, response);
    _refBasebandFreqs.Resize(freqs.GetSize());
    for (DSPL::Int32 i = 0; i < freqs.GetSize(); ++i) _refBasebandFreqs[i] = freqs[i] - ctrFreq;
    _referenceSet = true;
    return Status::kOk;
}

ReturnStatus IFNormCorrection::SetTemperatureNorm(DSPL::VecReal64& freqs, DSPL::VecReal64& response, double ctrFreq,
                                                  double ctrFreqOffset, bool lo1HighSide) {
    // The latest response is stored before the checks, so it changes even when the sweep is then
    // rejected.
    Copy(_latestResponse, response);
    if (!_referenceSet) return Status::kOk;
    const DSPL::Int32 n = _refResponse.GetSize();
    // Subtraction is point by point, so both sweeps need equal lengths; an odd count gives one
    // exact middle point to pin at zero.
    const bool matches = lo1HighSide == _refLo1HighSide && std::fabs(ctrFreq - _refCtrFreq) < kMatchTolerance_Hz &&
                         std::fabs(ctrFreqOffset - _refCtrFreqOffset) < kMatchTolerance_Hz &&
                         freqs.GetSize() == _refBasebandFreqs.GetSize() && response.GetSize() == n &&
                         n == _refBasebandFreqs.GetSize() && n % 2 == 1;
    if (!matches) return kMismatchedMeasurement;
    _correction.Resize(n);
    for (DSPL::Int32 i = 0; i < n; ++i) _correction[i] = response[i] - _refResponse[i];
    // With 5 points and differences 1, 2, 3, 3, 4 the centre is index 2, so the correction becomes
    // -2, -1, 0, 0, 1 and its flipped copy 1, 0, 0, -1, -2.
    const double centre = _correction[(n - 1) / 2];
    for (DSPL::Int32 i = 0; i < n; ++i) _correction[i] -= centre;
    _flippedCorrection.Resize(n);
    for (DSPL::Int32 i = 0; i < n; ++i) _flippedCorrection[i] = _correction[n - 1 - i];
    _correctionAvailable = true;
    return Status::kOk;
}

bool IFNormCorrection::GetNormData(DSPL::VecReal64& freqs, DSPL::VecReal64& correction, double& ctrFreq,
                                   double& ctrFreqOffset, bool lo1HighSide) {
    if (!_correctionAvailable) return false;
    Copy(freqs, _refBasebandFreqs);
    Copy(correction, lo1HighSide == _refLo1HighSide ? _correction : _flippedCorrection);
    ctrFreq = _refCtrFreq;
    ctrFreqOffset = _refCtrFreqOffset;
    return true;
}

}  // namespace OXV100_API
