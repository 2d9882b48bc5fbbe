#pragma once

// One FFTW plan of either precision, for the transform classes only.

#include <fftw3.h>

#include "dspl/infra/Types.h"

namespace DSPL {

// Owns one FFTW plan. Creation and destruction take the process-wide planner lock
// (FftwPlanner); execution does not (FFTW's execute functions are thread-safe).
//
// Plans are executed with FFTW's new-array interface, which requires the arrays of every
// execution to have the same in-place-ness and the same SIMD alignment as the arrays the
// plan was made for. Callers therefore keep separate plans for in-place and out-of-place use
// and for aligned and unaligned arrays: a plan for unaligned arrays is made with
// FFTW_UNALIGNED and then accepts any alignment.
//
// Plans are made with FFTW_ESTIMATE, which neither reads nor writes the arrays passed at
// planning time, so the caller's own arrays serve for planning; such a plan is quick to make
// and, once MeasureC2C has measured the same transform in this process, as fast as a measured
// one.
class FftwPlan {
public:
    FftwPlan() = default;
    ~FftwPlan();
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;

    bool IsValid() const { return m_plan32 != nullptr || m_plan64 != nullptr; }
    // Drops the plan held (if any).
    void Reset() { Release(); }

    // Each Make* replaces any plan held. Throws DSPLException 11001 when FFTW cannot make the
    // plan (it fails only when it cannot get memory). `aligned`: the arrays are at FFTW's
    // SIMD alignment and later arrays will be too.
    void MakeC2C(Int32 n, bool forward, Cplx32* in, Cplx32* out, bool aligned);
    void MakeC2C(Int32 n, bool forward, Cplx64* in, Cplx64* out, bool aligned);
    void MakeR2C(Int32 n, Real32* in, Cplx32* out, bool aligned);
    void MakeR2C(Int32 n, Real64* in, Cplx64* out, bool aligned);
    // The complex-to-real transform destroys its input.
    void MakeC2R(Int32 n, Cplx32* in, Real32* out, bool aligned);
    void MakeC2R(Int32 n, Cplx64* in, Real64* out, bool aligned);

    void Execute(const Cplx32* in, Cplx32* out) const;
    void Execute(const Cplx64* in, Cplx64* out) const;
    void Execute(const Real32* in, Cplx32* out) const;
    void Execute(const Real64* in, Cplx64* out) const;
    void Execute(Cplx32* in, Real32* out) const;
    void Execute(Cplx64* in, Real64* out) const;

    // Measures the best complex plan of n points for arrays like the ones described (FFTW_MEASURE,
    // on scratch arrays of its own) unless this process measured it before, and keeps that plan
    // for the rest of the process. From then on every plan of the same transform, Make* ones
    // included, is made at once from that measurement (FFTW's wisdom, held in memory only) and
    // runs at the measured speed. The first call for a transform may take long: about 0.1 s at
    // 2^11 points and 1-2 s at 2^16 on an idle core, more beyond; it holds the planner lock
    // meanwhile, so other threads' planning waits. Throws 11001 when memory runs out.
    static void MeasureC2C(Int32 n, bool forward, bool inPlace, bool aligned, bool doublePrec);

    // True when every given array is at FFTW's SIMD alignment (null pointers are ignored).
    static bool IsAligned(const Real32* a, const Real32* b = nullptr);
    static bool IsAligned(const Real64* a, const Real64* b = nullptr);

private:
    void Release();
    void Adopt(fftwf_plan plan);
    void Adopt(fftw_plan plan);

    fftwf_plan m_plan32 = nullptr;
    fftw_plan m_plan64 = nullptr;
};

// Scaling helpers shared by the transform classes: n complex or real values times s.
void ScaleInPlace(Cplx32* p, Int32 n, Real32 s);
void ScaleInPlace(Cplx64* p, Int32 n, Real64 s);
void ScaleInPlace(Real32* p, Int32 n, Real32 s);
void ScaleInPlace(Real64* p, Int32 n, Real64 s);

}  // namespace DSPL
