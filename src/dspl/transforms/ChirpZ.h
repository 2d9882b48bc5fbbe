#pragma once

#include <memory>

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/FFT.h"

namespace DSPL {

class UnitTestRecorder;

// Zoom transform by Bluestein's method: for a block of N samples at rate Fs it returns the M
// values X[k] = sum_{n<N} x[n] e^(-j 2 pi n (startFreq + k stepFreq) / Fs), unscaled.
//
// SetParameters precomputes the chirps, the filter spectrum and the FFT plans; it returns at
// once when nothing changed, so callers may call it before every block. Apply then costs two
// FFTs of L points (the least power of two >= N + M - 1) and three vector products, and
// allocates nothing once the output vector has its size.
//
// One thread at a time per object (Apply shares the object's work vector and FFT).
class ChirpZ {
public:
    ChirpZ();
    ChirpZ(Int32 inLen, Real64 sampFreq, Int32 outLen, Real64 startFreq, Real64 stepFreq, bool doublePrec);
    ~ChirpZ() = default;
    ChirpZ(const ChirpZ&) = delete;
    ChirpZ& operator=(const ChirpZ&) = delete;

    // Frequencies in Hz; any sign for startFreq. Returns true.
    bool SetParameters(Int32 inLen, Real64 sampFreq, Int32 outLen, Real64 startFreq, Real64 stepFreq,
                       bool doublePrec);

    void Apply(VecCplx32& out, const VecCplx32& in);
    void Apply(VecCplx64& out, const VecCplx64& in);

    void InitParamsToInvalid();

    Int32 GetInLen() const { return m_N; }
    Int32 GetOutLen() const { return m_outLen; }
    Int32 GetFFTLen() const { return m_fftLen; }
    // The FFT in use (null when invalid); tests compare it across SetParameters calls.
    const FFT* GetFFT() const { return m_pFFT.get(); }

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    template <typename C, typename VC>
    void BuildFactors(VC& pre, VC& filter, VC& post, VC& work, bool squareRootForm);

    Int32 m_N;
    Int32 m_outLen;
    Int32 m_fftLen;
    Real64 m_startFreq;
    Real64 m_stepFreq;
    Real64 m_sampFreq;
    bool m_bDoublePrecision;
    std::unique_ptr<FFT> m_pFFT;
    VecCplx64 m_preChirp64;
    VecCplx64 m_filterSpec64;
    VecCplx64 m_postChirp64;
    VecCplx64 m_work64;
    VecCplx32 m_preChirp32;
    VecCplx32 m_filterSpec32;
    VecCplx32 m_postChirp32;
    VecCplx32 m_work32;
};

}  // namespace DSPL
