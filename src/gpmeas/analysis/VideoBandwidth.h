#pragma once

#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

// How many RBW-length records the stepped spectrum engine must average to emulate a video
// filter of bandwidth VBW behind a resolution filter of bandwidth RBW. An empirical model made
// of fixed polynomials (highest power first): a spread sigma as a function of x = VBW/RBW, and
// the averaging count as a function of sigma; one count model for averaging powers, one for
// averaging logarithms (the dB-average detector).
//
// The fits cover roughly x <= 2.2; above that the sigma polynomial falls steeply and the counts
// are not monotonic. A count that gives no more samples than one RBW length means "no video
// filtering" to the engine.
//
// Constant after construction; one thread at a time (the vectors are not synchronised).
class VideoBandwidth {
public:
    VideoBandwidth();
    virtual ~VideoBandwidth() = default;
    VideoBandwidth(const VideoBandwidth&) = delete;
    VideoBandwidth& operator=(const VideoBandwidth&) = delete;

    // Sigma of ratio x: 9.3 sqrt(x) below 0.0004, else coefHigh from `threshold` on, else coefLow.
    Real64 GetSigma(const VecReal64& coefHigh, const VecReal64& coefLow, Real64 threshold, Real64 x) const;
    // Averaging count of sigma for averaged powers and for averaged logarithms.
    Real64 GetRatio(const VecReal64& coefHigh, const VecReal64& coefLow, Real64 sigma) const;
    Real64 GetRatioLog(const VecReal64& coefHigh, const VecReal64& coefLow, Real64 sigma) const;

    // Averaging count (RBW records) for x = VBW/RBW.
    Real64 GetSamples(Real64 x) const;
    Real64 GetSamplesLog(Real64 x) const;
    // Record length in samples: the count times rbwLength, rounded half away from zero.
    Int32 GetSamples(Real64 x, Int32 rbwLength) const;
    Int32 GetSamplesLog(Real64 x, Int32 rbwLength) const;

    static const Real64 m_sigmaCoef1[6];
    static const Real64 m_sigmaCoef2[6];
    static const Real64 m_ratioCoef1[8];
    static const Real64 m_ratioCoef2[5];
    static const Real64 m_ratioCoefLog1[8];
    static const Real64 m_ratioCoefLog2[5];

private:
    VecReal64 m_sigmaPoly1;
    VecReal64 m_sigmaPoly2;
    VecReal64 m_ratioPoly1;
    VecReal64 m_ratioPoly2;
    VecReal64 m_ratioLogPoly1;
    VecReal64 m_ratioLogPoly2;
};

}  // namespace DSPL
