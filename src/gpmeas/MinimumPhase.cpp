#include "gpmeas/MinimumPhase.h"

#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

namespace {

// folded = c[0], 2 c[1 .. m], c[h] (even N only), zeros; h = N / 2, m = (N - 1) / 2. For even
// N the Nyquist coefficient c[h] is its own mirror and is kept once; for odd N there is no such
// coefficient and c[h] = c[m] is doubled like the others.
template <typename VR, typename R>
void FoldCepstrum(VR& folded, const VR& cepstrum, R two) {
    const Int32 n = cepstrum.GetSize();
    const Int32 h = n / 2;
    const Int32 m = (n - 1) / 2;
    folded.Set(0, n);
    if (m > 0) VecUtils::Insert(folded, 1, cepstrum, 1, m);
    folded.Mul(two);
    folded[0] = cepstrum[0];
    if (n % 2 == 0) folded[h] = cepstrum[h];
}

}  // namespace

void MinimumPhase::Apply(VecReal64& phase, const VecCplx64& logMag) {
    m_ft.Inverse(m_cepstrum64, logMag);
    FoldCepstrum(m_folded64, m_cepstrum64, 2.0);
    m_ft.Forward(m_spectrum64, m_folded64);
    m_spectrum64.GetImag(phase);
}

void MinimumPhase::Apply(VecReal64& phase, const VecReal64& magnitude) {
    MathUtils::Ln(m_logMag64, magnitude, 0);
    m_logMagCplx64.Import(m_logMag64);
    Apply(phase, m_logMagCplx64);
}

void MinimumPhase::Apply(VecReal32& phase, const VecCplx32& logMag) {
    m_ft.Inverse(m_cepstrum32, logMag);
    FoldCepstrum(m_folded32, m_cepstrum32, 2.0f);
    m_ft.Forward(m_spectrum32, m_folded32);
    m_spectrum32.GetImag(phase);
}

void MinimumPhase::Apply(VecReal32& phase, const VecReal32& magnitude) {
    MathUtils::Ln(m_logMag32, magnitude, 0);
    m_logMagCplx32.Import(m_logMag32);
    Apply(phase, m_logMagCplx32);
}

}  // namespace DSPL
