#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/FT.h"

namespace DSPL {

class UnitTestRecorder;

// Phase response of the minimum-phase system with a given magnitude response, by the real
// cepstrum: inverse transform of the log-magnitude, fold the cepstrum onto its causal part
// (c[0] and, for even N, c[N/2] kept, c[1 .. (N-1)/2] doubled, the rest zeroed), forward
// transform, imaginary part. Spectra are in transform order: element k is frequency k fs / N
// for k <= N/2 and the negative frequency (k - N) fs / N above; only bins 0 .. N/2 of the
// log-magnitude are read (the rest is taken as their mirror).
//
// Magnitudes must be positive (a zero gives an infinite logarithm; no guard). The result is
// exact up to cepstral aliasing, which decays with N for responses without zeros on the unit
// circle. Work vectors and transform set-ups are kept, so repeated calls with one length
// allocate nothing. One thread at a time per object.
class MinimumPhase {
public:
    MinimumPhase() = default;
    virtual ~MinimumPhase() = default;
    MinimumPhase(const MinimumPhase&) = delete;
    MinimumPhase& operator=(const MinimumPhase&) = delete;

    // logMag: natural log-magnitudes as complex values with zero imaginary parts.
    void Apply(VecReal64& phase, const VecCplx64& logMag);
    // Linear magnitudes.
    void Apply(VecReal64& phase, const VecReal64& magnitude);
    void Apply(VecReal32& phase, const VecCplx32& logMag);
    void Apply(VecReal32& phase, const VecReal32& magnitude);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    FT m_ft;
    VecReal64 m_logMag64;
    VecCplx64 m_logMagCplx64;
    VecReal64 m_cepstrum64;
    VecReal64 m_folded64;
    VecCplx64 m_spectrum64;
    VecReal32 m_logMag32;
    VecCplx32 m_logMagCplx32;
    VecReal32 m_cepstrum32;
    VecReal32 m_folded32;
    VecCplx32 m_spectrum32;
};

}  // namespace DSPL
