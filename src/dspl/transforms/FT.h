#pragma once

#include <memory>

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/FftwPlan.h"
#include "dspl/transforms/FourierTypes.h"

namespace DSPL {

class UnitTestRecorder;

// One cached transform set-up of DSPL::FT: the forward and inverse FFTW plans of one type and
// length, for one in-place-ness and alignment of the caller's vectors (FFTW's new-array
// execution requires both to match the plan). Plans are made on first use of each direction.
class FTSpec {
public:
    FTSpec(FTType type, Int32 length, FftScaleFlag scaleFlag, DSPLAlgorithm algorithm, bool inPlace, bool aligned);
    ~FTSpec() = default;
    FTSpec(const FTSpec&) = delete;
    FTSpec& operator=(const FTSpec&) = delete;

    bool Matches(FTType type, Int32 length, FftScaleFlag scaleFlag, DSPLAlgorithm algorithm, bool inPlace,
                 bool aligned) const;

    FftwPlan& Plan(bool forward) { return m_plan[forward ? 1 : 0]; }

    std::unique_ptr<FTSpec> m_next;  // next node, null at the end
    Int32 m_workSize;                // scratch bytes the real transforms need (0 for complex)
    Int32 m_realScratchOffset;       // double path: byte offset of the real values in the scratch
    bool m_viaDouble;                // single-precision real type computed in double precision
    Int32 m_length;
    FTType m_type;
    FftScaleFlag m_scaleFlag;
    DSPLAlgorithm m_algorithm;
    bool m_inPlace;
    bool m_aligned;

private:
    FftwPlan m_plan[2];  // [forward]
};

// Discrete Fourier transform of any length, real or complex, single or double precision.
// Forward: X[k] = sum x[n] e^(-j 2 pi k n / N); inverse with e^(+j ...); each scaled by the
// FftScaleFlag (default: inverse divided by N). The output vector comes first and is sized
// by the callee; for the complex forms it may be the input vector itself (in place).
//
// Set-ups are cached per (type, length, scaling, hint, in-place-ness, alignment) for the
// object's lifetime; one scratch buffer, grown to the largest need and never shrunk, serves
// every cached set-up. A failed set-up throws DSPLException 11001.
//
// One thread at a time per object: a transform may add to the cache and grow the buffer.
class FT {
public:
    FT();
    FT(FftScaleFlag scaleFlag, DSPLAlgorithm algorithm);
    ~FT();
    FT(const FT&) = delete;
    FT& operator=(const FT&) = delete;

    void Forward(VecCplx32& dst, const VecCplx32& src) { FT_C32C32(src, dst, true); }
    void Inverse(VecCplx32& dst, const VecCplx32& src) { FT_C32C32(src, dst, false); }
    void Forward(VecCplx64& dst, const VecCplx64& src) { FT_C64C64(src, dst, true); }
    void Inverse(VecCplx64& dst, const VecCplx64& src) { FT_C64C64(src, dst, false); }
    // Real input: dst receives the full N-point spectrum (bin N-k the conjugate of bin k).
    void Forward(VecCplx32& dst, const VecReal32& src);
    void Forward(VecCplx64& dst, const VecReal64& src);
    // Real output of N samples from an N-point spectrum; only bins 0 to N/2 are read, the
    // upper bins are taken to be the conjugate mirror of the lower ones.
    void Inverse(VecReal32& dst, const VecCplx32& src);
    void Inverse(VecReal64& dst, const VecCplx64& src);

    // Returns the cached set-up for the type and length (adding it when missing) and grows
    // the shared scratch buffer to its need.
    FTSpec& SetupFT(FTType type, Int32 length, bool inPlace, bool aligned);

    // Diagnostics for tests: cached set-ups and the scratch buffer size in bytes.
    Int32 GetCacheSize() const;
    Int32 GetWorkBufSize() const { return m_workBufSize; }

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    void FT_C32C32(const VecCplx32& src, VecCplx32& dst, bool forward);
    void FT_C64C64(const VecCplx64& src, VecCplx64& dst, bool forward);
    template <typename R, typename C, typename VC>
    void ForwardReal(VC& dst, const R* src, Int32 len, FTType type);
    template <typename R, typename C, typename VR>
    void InverseReal(VR& dst, const C* src, Int32 len, FTType type);
    template <typename C, typename VC>
    void ComplexDFT(const VC& src, VC& dst, bool forward, FTType type);

    FftScaleFlag m_scaleFlag;
    DSPLAlgorithm m_algorithm;
    std::unique_ptr<FTSpec> m_specList;  // newest first
    UInt8* m_pWorkBuf;                   // 64-byte aligned scratch, null until needed
    Int32 m_workBufSize;                 // its size in bytes
};

}  // namespace DSPL
