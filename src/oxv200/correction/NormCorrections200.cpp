/*
 * Supplies ideal reference responses for the 40 MHz and HDR cases and keeps the normalization data
 * measured against them. Each ideal response is a smooth curve through a few anchor points, with
 * magnitude and phase packed into the two halves of a complex vector. For IF, a reference is
 * stored first, a second measurement is then subtracted from it, and the resulting differences can
 * be read out. Previously obtained differences can also be loaded directly, without a reference.
 * The HDR side stores its three vectors as given and hands out the ideal response for comparison.
 */
#include "oxv200/correction/NormCorrections200.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "dspl/interp/CubicHermiteInterpolation.h"
#include "dspl/math/LeastSqrFit.h"
#include "dspl/utils/DSPUtils.h"

namespace OXV200_API {

using DSPL::Int32;
using DSPL::VecCplx64;
using DSPL::VecReal32;
using DSPL::VecReal64;
namespace Status = OXV_API::Status;

namespace {

// The index is a double because it serves as the interpolation abscissa. It must be a whole number
// within 0 .. n - 1, since Curve also casts it back to write the value into the result.
struct Anchor {
    double index;
    double value;
};

// The model curve over indexes 0 .. n-1 through the anchors (ascending indexes).
VecReal64 Curve(std::int32_t n, const std::vector<Anchor>& anchors) {
    VecReal64 x(Int32(anchors.size())), y(Int32(anchors.size())), xi;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        x[Int32(i)] = anchors[i].index;
        y[Int32(i)] = anchors[i].value;
    }
    xi.Ramp(n, 0.0, 1.0);
    VecReal64 out;
    DSPL::CubicHermiteInterpolation pchip;
    pchip.Interpolate(out, x, y, xi);
    // The anchors themselves exactly, whatever the evaluation's rounding.
    for (const Anchor& a : anchors) out[Int32(a.index)] = a.value;
    return out;
}

// Uses the complex type as a plain pair, magnitude in re and phase in im, not as a Cartesian
// value. The phase must be at least as long as the magnitude.
VecCplx64 Combine(const VecReal64& magnitude, const VecReal64& phase) {
    VecCplx64 out(magnitude.GetSize());
    for (Int32 i = 0; i < magnitude.GetSize(); ++i) out[i] = DSPL::Cplx64(magnitude[i], phase[i]);
    return out;
}

}  // namespace

// ---- ideal tables ----

const VecCplx64& IdealPRBSTables::Ideal40MHzPRBS() {
    // Quoted rows at 0, 456, 457 and 914; the magnitude peaks at +1.71 dB, the phase spans
    // -20.3 .. +31.3 rad.
    static const VecCplx64 table = Combine(
        Curve(k40MHzPoints, {{0, -5.529187580866784},
                             {230, 1.71},
                             {456, 0.0059596098032719},
                             {457, 0.0},
                             {914, -11.450469615818015}}),
        Curve(k40MHzPoints, {{0, 4.421360473030785},
                             {228, -20.3},
                             {456, 6.948932732133754},
                             {457, 6.424450492959821},
                             {686, 31.3},
                             {914, 9.56366109007097}}));
    // Built once on the first call; later calls return the same object. The last anchor, 914,
    // requires k40MHzPoints to be at least 915.
    return table;
}

const VecCplx64& IdealPRBSTables::IdealHDRPRBSFreqResp() {
    static const VecCplx64 table = Combine(
        Curve(kHDRPoints, {{0, -50.38076424314043}, {439, -50.72197419109747}, {878, -51.092879884838574}}),
        Curve(kHDRPoints, {{0, 1.1212068900663767}, {439, 0.4563717398147533}, {878, 0.4012732267488285}}));
    return table;
}

const VecReal64& IdealPRBSTables::IdealHDRPRBSFreqsHz() {
    static const VecReal64 table = [] {
        VecReal64 f(kHDRPoints);
        // The grid step is 56 MHz / 16383, about 3418.18 Hz. Index 0 lies near 21.4935 MHz, index
        // 439 near 22.994 MHz and index 878 near 24.495 MHz.
        for (Int32 i = 0; i < kHDRPoints; ++i) f[i] = (6288.0 + i) * 56000000.0 / 16383.0;
        return f;
    }();
    return table;
}

// Subtracts the best straight line from the phase, which removes a constant offset and a pure
// delay and leaves the curvature.
void RemoveLinearFitFromPhase(VecReal64& phase, bool unwrap) {
    const Int32 n = phase.GetSize();
    if (n < 2) {
        // A single point lies on its own fit, so nothing remains of it.
        if (n == 1) phase[0] = 0.0;
        return;
    }
    // A jump of 2 pi would tilt the fitted line. Unwrapping turns 3.1, -3.1 into 3.1, 3.18.
    if (unwrap) {
        DSPL::DSPUtils::MapPhase(phase);
        VecReal64 unwrapped;
        DSPL::DSPUtils::Unwrap(unwrapped, phase, 2.0 * std::numbers::pi);
        phase = unwrapped;
    }
    VecReal64 x;
    x.Ramp(n, 0.0, 1.0);
    double slope = 0.0, intercept = 0.0;
    DSPL::LeastSqrFit::LinearLeastSquareFit(slope, intercept, x, phase);
    // Phases 1, 3, 5 give slope 2 and intercept 1, so each becomes 0.
    for (Int32 i = 0; i < n; ++i) phase[i] -= slope * x[i] + intercept;
}

// ---- IF normalization ----

IFNormCorrection::IFNormCorrection() : _ideal(IdealPRBSTables::Ideal40MHzPRBS()) {}

// An empty frequency vector withdraws the reference but leaves differences already computed
// readable. Lengths are not compared here; SetNormSourceDifference does that.
ReturnStatus IFNormCorrection::SetCalNorm(VecReal64& frequencies, VecReal32& magnitudes, VecReal32& phases,
                                          double centreFreq, double second) {
    if (frequencies.GetSize() == 0) {
        _referenceSet = false;
        return Status::kOk;
    }
    mRef_BBFreqHz = frequencies;
    _refMagnitude = magnitudes;
    _refPhase = phases;
    mRef_ctrFreqHz = centreFreq;
    _refSecond = second;
    _referenceSet = true;
    return Status::kOk;
}

ReturnStatus IFNormCorrection::SetNormSourceDifference(VecReal64& frequencies, VecReal32& magnitudes,
                                                       VecReal32& phases, double centreFreq) {
    // Without a reference there is nothing to compare with, so the call succeeds and changes
    // nothing.
    if (!_referenceSet) return Status::kOk;
    const Int32 n = mRef_BBFreqHz.GetSize();
    // A failed alignment measurement can bring another centre or length: refuse it whole.
    if (!(std::fabs(centreFreq - mRef_ctrFreqHz) < 1e-3) || frequencies.GetSize() != n ||
        magnitudes.GetSize() != n || phases.GetSize() != n || _refMagnitude.GetSize() != n ||
        _refPhase.GetSize() != n) {
        // The negated comparison also refuses a NaN centre. Data from an earlier successful call
        // stays in place.
        return Status::kParameterError;
    }
    VecReal64 magnitudeDiff(n), phaseDiff(n), deviation(n);
    for (Int32 i = 0; i < n; ++i) {
        // Reference minus new measurement: -5.0 against -5.2 gives +0.2.
        magnitudeDiff[i] = double(_refMagnitude[i]) - double(magnitudes[i]);
        phaseDiff[i] = double(_refPhase[i]) - double(phases[i]);
        // Points beyond the ideal table (a reference of another length) keep their phase.
        deviation[i] = double(_refPhase[i]) - (i < _ideal.GetSize() ? _ideal[i].im : 0.0);
    }
    // What remains is how far the reference phase departs from the ideal one beyond a delay and an
    // offset.
    RemoveLinearFitFromPhase(deviation, true);
    _magnitudeDiff = magnitudeDiff;
    _phaseDiff = phaseDiff;
    _phaseDeviation = deviation;
    _dataValid = true;
    return Status::kOk;
}

bool IFNormCorrection::GetNormData(VecReal64& frequencies, VecReal64& magnitudeDiff, VecReal64& phaseDiff,
                                   VecReal64& phaseDeviation) const {
    // On false the output vectors are left untouched.
    if (!_dataValid) return false;
    frequencies = mRef_BBFreqHz;
    magnitudeDiff = _magnitudeDiff;
    phaseDiff = _phaseDiff;
    phaseDeviation = _phaseDeviation;
    return true;
}

bool IFNormCorrection::SetNormData(VecReal64& frequencies, VecReal64& magnitudeDiff, VecReal64& phaseDiff,
                                   VecReal64& phaseDeviation) {
    // Replaces the frequency axis but not the reference magnitudes and phases, so a later
    // SetNormSourceDifference checks its lengths against this new axis.
    mRef_BBFreqHz = frequencies;
    _magnitudeDiff = magnitudeDiff;
    _phaseDiff = phaseDiff;
    _phaseDeviation = phaseDeviation;
    _dataValid = true;
    return true;
}

// ---- HDR normalization ----

HDRNormCorrection::HDRNormCorrection()
    : _ideal(IdealPRBSTables::IdealHDRPRBSFreqResp()), _idealFrequencies(IdealPRBSTables::IdealHDRPRBSFreqsHz()) {}

bool HDRNormCorrection::GetNormData(VecReal64& frequencies, VecReal64& magnitudes, VecReal64& phases) const {
    if (!_dataSet) return false;
    frequencies = _frequencies;
    magnitudes = _magnitudes;
    phases = _phases;
    return true;
}

// Stores the vectors without comparing their lengths, so matching them is up to the caller.
ReturnStatus HDRNormCorrection::SetNormData(VecReal64& frequencies, VecReal64& magnitudes, VecReal64& phases) {
    _frequencies = frequencies;
    _magnitudes = magnitudes;
    _phases = phases;
    _dataSet = true;
    return Status::kOk;
}

// Unpacks the pairs made by Combine back into separate magnitude and phase vectors. It works
// whether or not normalization data has been set.
void HDRNormCorrection::GetIdealRef(VecReal64& frequencies, VecReal64& magnitudes, VecReal64& phases) const {
    frequencies = _idealFrequencies;
    magnitudes.Resize(_ideal.GetSize());
    phases.Resize(_ideal.GetSize());
    for (Int32 i = 0; i < _ideal.GetSize(); ++i) {
        magnitudes[i] = _ideal[i].re;
        phases[i] = _ideal[i].im;
    }
}

}  // namespace OXV200_API
