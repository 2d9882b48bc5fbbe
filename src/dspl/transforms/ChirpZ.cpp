#include "dspl/transforms/ChirpZ.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "dspl/infra/Assert.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

namespace {

constexpr Real64 kTwoPi = 6.283185307179586;

// Returns a vector to the state of a newly made one, freeing its storage.
template <typename V>
void ReleaseStorage(V& v) {
    std::destroy_at(&v);
    std::construct_at(&v);
}

// e^(j phase) in double precision.
Cplx64 ExpjD(Real64 phase) { return Cplx64(std::cos(phase), std::sin(phase)); }

}  // namespace

ChirpZ::ChirpZ() { InitParamsToInvalid(); }

ChirpZ::ChirpZ(Int32 inLen, Real64 sampFreq, Int32 outLen, Real64 startFreq, Real64 stepFreq, bool doublePrec) {
    InitParamsToInvalid();
    SetParameters(inLen, sampFreq, outLen, startFreq, stepFreq, doublePrec);
}

void ChirpZ::InitParamsToInvalid() {
    m_N = -1;
    m_outLen = -1;
    m_fftLen = -1;
    m_startFreq = -1.0;
    m_stepFreq = -1.0;
    m_sampFreq = -1.0;
    m_bDoublePrecision = false;
    m_pFFT.reset();
}

bool ChirpZ::SetParameters(Int32 inLen, Real64 sampFreq, Int32 outLen, Real64 startFreq, Real64 stepFreq,
                           bool doublePrec) {
    DSPL_ASSERT(inLen >= 1 && outLen >= 1);
    DSPL_ASSERT(sampFreq > 0 && stepFreq > 0);
    if (m_pFFT && inLen == m_N && outLen == m_outLen && doublePrec == m_bDoublePrecision &&
        sampFreq == m_sampFreq && startFreq == m_startFreq && stepFreq == m_stepFreq) {
        return true;
    }

    ReleaseStorage(m_preChirp64);
    ReleaseStorage(m_filterSpec64);
    ReleaseStorage(m_postChirp64);
    ReleaseStorage(m_work64);
    ReleaseStorage(m_preChirp32);
    ReleaseStorage(m_filterSpec32);
    ReleaseStorage(m_postChirp32);
    ReleaseStorage(m_work32);
    // Invalid until the rebuild below completes, so a failure (11001) leaves no half-built state.
    InitParamsToInvalid();

    // At least 2: one input sample onto one bin would otherwise ask for a one-point FFT,
    // which does not exist (order 0).
    const Int32 fftLen = std::max(2, MathUtils::GetPowerOfTwoInteger_GTorEQ(inLen + outLen - 1));
    auto fft = std::make_unique<FFT>(MathUtils::Log2Integer(fftLen), doublePrec);

    m_N = inLen;
    m_outLen = outLen;
    m_fftLen = fftLen;
    m_sampFreq = sampFreq;
    m_startFreq = startFreq;
    m_stepFreq = stepFreq;
    m_bDoublePrecision = doublePrec;
    m_pFFT = std::move(fft);
    try {
        if (doublePrec) {
            BuildFactors<Cplx64>(m_preChirp64, m_filterSpec64, m_postChirp64, m_work64, true);
        } else {
            BuildFactors<Cplx32>(m_preChirp32, m_filterSpec32, m_postChirp32, m_work32, false);
        }
    } catch (...) {
        InitParamsToInvalid();
        throw;
    }
    return true;
}

// Computes the chirps and the filter spectrum of the current parameters into the vectors of
// one precision, in double arithmetic. The quadratic exponent w n^2 / 2 is formed as
// (n sqrt(w/2))^2 for the double set and as (w/2) n n for the single set.
template <typename C, typename VC>
void ChirpZ::BuildFactors(VC& pre, VC& filter, VC& post, VC& work, bool squareRootForm) {
    using R = decltype(C::re);
    const Int32 N = m_N;
    const Int32 M = m_outLen;
    const Int32 L = m_fftLen;
    const Real64 w = kTwoPi * m_stepFreq / m_sampFreq;
    const Real64 phi = kTwoPi * m_startFreq / m_sampFreq;
    const Real64 rootHalfW = std::sqrt(w / 2);
    const Real64 halfW = w / 2;
    auto quadratic = [&](Int32 n) {
        const Real64 dn = n;
        if (squareRootForm) {
            const Real64 a = dn * rootHalfW;
            return a * a;
        }
        return halfW * dn * dn;
    };
    auto store = [](const Cplx64& v) { return C(static_cast<R>(v.re), static_cast<R>(v.im)); };

    pre.Resize(N);
    filter.Resize(L);
    post.Resize(M);
    for (Int32 n = 0; n < N; ++n) pre[n] = store(ExpjD(-phi * n) * ExpjD(-quadratic(n)));
    for (Int32 k = 0; k < M; ++k) post[k] = store(ExpjD(-quadratic(k)));
    for (Int32 i = 0; i < M; ++i) filter[i] = store(ExpjD(quadratic(i)));
    for (Int32 i = M; i <= L - N; ++i) filter[i] = C();
    for (Int32 m = 1; m < N; ++m) filter[L - m] = store(ExpjD(quadratic(m)));

    work.Resize(L);
    m_pFFT->Forward(filter);
    // Plans for the work vector now, so that Apply never plans (nor allocates).
    m_pFFT->PrepareInPlace(work);
}

void ChirpZ::Apply(VecCplx32& out, const VecCplx32& in) {
    DSPL_ASSERT(in.GetSize()==m_N);
    DSPL_ASSERT(!m_bDoublePrecision);
    Cplx32* work = m_work32.GetPtr(0);
    TargetLib::Mul_32fc(in.GetPtr(0), m_preChirp32.GetPtr(0), work, m_N);
    if (m_fftLen > m_N) TargetLib::Zero_32fc(work + m_N, m_fftLen - m_N);
    m_pFFT->Forward(m_work32);
    TargetLib::Mul_32fc_I(m_filterSpec32.GetPtr(0), work, m_fftLen);
    m_pFFT->Inverse(m_work32);
    out.Resize(m_outLen);  // after `in` was consumed: out may be the input vector
    TargetLib::Mul_32fc(work, m_postChirp32.GetPtr(0), out.GetPtr(0), m_outLen);
}

void ChirpZ::Apply(VecCplx64& out, const VecCplx64& in) {
    DSPL_ASSERT(in.GetSize()==m_N);
    DSPL_ASSERT(m_bDoublePrecision);
    Cplx64* work = m_work64.GetPtr(0);
    TargetLib::Mul_64fc(in.GetPtr(0), m_preChirp64.GetPtr(0), work, m_N);
    if (m_fftLen > m_N) TargetLib::Zero_64fc(work + m_N, m_fftLen - m_N);
    m_pFFT->Forward(m_work64);
    TargetLib::Mul_64fc_I(m_filterSpec64.GetPtr(0), work, m_fftLen);
    m_pFFT->Inverse(m_work64);
    out.Resize(m_outLen);
    TargetLib::Mul_64fc(work, m_postChirp64.GetPtr(0), out.GetPtr(0), m_outLen);
}

}  // namespace DSPL
