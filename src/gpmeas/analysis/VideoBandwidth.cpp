/*
 * Turns a VBW/RBW ratio into a record length in two steps: ratio to sigma, then sigma to an
 * averaging count. The constructor loads the fixed coefficients into vectors, and the queries only
 * read them. The power and logarithm paths share the sigma step and differ in the count step. The
 * Int32 forms scale the count by the RBW length and clamp the result.
 */
#include "gpmeas/analysis/VideoBandwidth.h"

#include <cmath>
#include <limits>

#include "dspl/math/LeastSqrFit.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

// In each pair of arrays the one ending in 1 serves the upper part of the argument range and the
// one ending in 2 the lower part.
const Real64 VideoBandwidth::m_sigmaCoef1[6] = {-3.0172699632751767, 16.97681133040243,  -35.70543261937426,
                                                34.37682408531161,   -13.63486655806543, 5.875083221318261};
const Real64 VideoBandwidth::m_sigmaCoef2[6] = {2360.0777605615863,  -3167.1218838334507, 1562.5810314084906,
                                                -355.94700111743293, 43.54864454427097,   0.2129877165958531};
const Real64 VideoBandwidth::m_ratioCoef1[8] = {-0.1444220665677666, 4.579597973131627,  -62.03116852778941,
                                                465.2492595223047,   -2086.8327771309146, 5598.063604122364,
                                                -8316.789500170375,  5280.867054608582};
const Real64 VideoBandwidth::m_ratioCoef2[5] = {0.7257993366853106, -8.06596313681175, 34.68617092562754,
                                                -69.92148442977329, 58.83026987780643};
const Real64 VideoBandwidth::m_ratioCoefLog1[8] = {-0.242198790888163, 7.971754631360094,  -112.3088772771542,
                                                   877.9672819799354,  -4113.380241765328, 11550.80855747447,
                                                   -18003.00475542946, 12017.22391516765};
const Real64 VideoBandwidth::m_ratioCoefLog2[5] = {0.417508641370205, -5.442975786338171, 27.64105480838393,
                                                   -66.18880678210581, 66.04543796241073};

VideoBandwidth::VideoBandwidth() {
    // The lengths repeat the array sizes, so a fit of another order needs both changed.
    m_sigmaPoly1.Import(m_sigmaCoef1, 6);
    m_sigmaPoly2.Import(m_sigmaCoef2, 6);
    m_ratioPoly1.Import(m_ratioCoef1, 8);
    m_ratioPoly2.Import(m_ratioCoef2, 5);
    m_ratioLogPoly1.Import(m_ratioCoefLog1, 8);
    m_ratioLogPoly2.Import(m_ratioCoefLog2, 5);
}

Real64 VideoBandwidth::GetSigma(const VecReal64& coefHigh, const VecReal64& coefLow, Real64 threshold,
                                Real64 x) const {
    // Example: x = 0.0001 gives sigma 0.093, for which GetRatio returns 2188 records.
    if (x < 0.0004) return 9.3 * std::sqrt(x);
    Real64 sigma = 0.0;
    LeastSqrFit::Polyval(sigma, x, x >= threshold ? coefHigh : coefLow);
    return sigma;
}

Real64 VideoBandwidth::GetRatio(const VecReal64& coefHigh, const VecReal64& coefLow, Real64 sigma) const {
    // Large sigma means no averaging: x = 2 gives sigma of about 5.55 and so a count of 1.
    if (sigma > 5.2) return 1.0;
    // Adding 0.5 before truncating rounds to a whole count, so sigma = 1 gives 19. The polynomials
    // further up return fractional counts.
    if (sigma < 1.4) return std::trunc(18.9225 / sigma / sigma + 0.5);
    Real64 ratio = 0.0;
    LeastSqrFit::Polyval(ratio, sigma, sigma > 3.45 ? coefHigh : coefLow);
    return ratio;
}

Real64 VideoBandwidth::GetRatioLog(const VecReal64& coefHigh, const VecReal64& coefLow, Real64 sigma) const {
    if (sigma > 5.2) return 1.0;
    // Same scheme as GetRatio with its own constants and limits: sigma = 1 gives 31 here.
    if (sigma < 1.75) return std::trunc(31.0249 / sigma / sigma + 0.5);
    Real64 ratio = 0.0;
    LeastSqrFit::Polyval(ratio, sigma, sigma > 3.93 ? coefHigh : coefLow);
    return ratio;
}

Real64 VideoBandwidth::GetSamples(Real64 x) const {
    // The first polynomial of each pair is passed as coefHigh; swapping the two would apply each
    // fit outside its range.
    return GetRatio(m_ratioPoly1, m_ratioPoly2, GetSigma(m_sigmaPoly1, m_sigmaPoly2, 0.5, x));
}

Real64 VideoBandwidth::GetSamplesLog(Real64 x) const {
    return GetRatioLog(m_ratioLogPoly1, m_ratioLogPoly2, GetSigma(m_sigmaPoly1, m_sigmaPoly2, 0.5, x));
}

namespace {

// Tiny ratios give counts beyond any record length; they saturate instead of overflowing.
Int32 SaturatedLength(Real64 count, Int32 rbwLength) {
    // A count of 2.5 with 1001 samples gives 2502.5, rounded to 2503.
    const Real64 n = MathUtils::Round(count * rbwLength);
    // Written as a negation so that NaN, like infinity, ends up at the maximum and never reaches
    // the cast.
    if (!(n < static_cast<Real64>(std::numeric_limits<Int32>::max()))) return std::numeric_limits<Int32>::max();
    if (!(n > static_cast<Real64>(std::numeric_limits<Int32>::min()))) return std::numeric_limits<Int32>::min();
    return static_cast<Int32>(n);
}

}  // namespace

Int32 VideoBandwidth::GetSamples(Real64 x, Int32 rbwLength) const { return SaturatedLength(GetSamples(x), rbwLength); }

Int32 VideoBandwidth::GetSamplesLog(Real64 x, Int32 rbwLength) const {
    return SaturatedLength(GetSamplesLog(x), rbwLength);
}

}  // namespace DSPL
