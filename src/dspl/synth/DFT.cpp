/*
 * Runs a complex DFT of one fixed length by one of two routes, chosen once in the constructor:
 * directly in single precision, or through a double-precision work buffer. All public transforms
 * go through Run, which checks the length and takes the route.
 */
#include "dspl/synth/DFT.h"

#include "dspl/transforms/FT.h"

namespace DSPL {

namespace {

// True when n has a prime factor above 13, where single-precision FFTW loses accuracy.
bool HasLargePrimeFactor(Int32 n) {
    // Dividing out the small primes leaves 1 if there are no others: 104 = 8 * 13 ends at 1, while
    // 34 ends at 17 and takes the double route.
    for (Int32 p : {2, 3, 5, 7, 11, 13})
        while (n % p == 0) n /= p;
    return n > 1;
}

}  // namespace

DFT::DFT(Int32 size) : m_size(size), m_viaDouble(false) {
    // This check must come before HasLargePrimeFactor, whose division loop would never end for 0.
    if (size < 1) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_pDftSpec = std::make_unique<FT>(FftDivInvByN, AlgHintAccurate);
    m_viaDouble = HasLargePrimeFactor(size);
}

DFT::~DFT() = default;

void DFT::Run(VecCplx32& out, const VecCplx32& in, bool forward) {
    if (in.GetSize() != m_size) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    if (!m_viaDouble) {
        if (forward) m_pDftSpec->Forward(out, in);
        else m_pDftSpec->Inverse(out, in);
        return;
    }
    // The input is copied in full before out is resized or written, so out may be the same vector
    // as in.
    m_pWorkBuf.Resize(m_size);
    for (Int32 i = 0; i < m_size; ++i) m_pWorkBuf[i] = Cplx64(in[i]);
    if (forward) m_pDftSpec->Forward(m_pWorkBuf, m_pWorkBuf);
    else m_pDftSpec->Inverse(m_pWorkBuf, m_pWorkBuf);
    out.Resize(m_size);
    for (Int32 i = 0; i < m_size; ++i) out[i] = Cplx32(m_pWorkBuf[i]);
}

void DFT::Forward(VecCplx32& out, const VecCplx32& in) { Run(out, in, true); }
void DFT::Forward(VecCplx32& inout) { Run(inout, inout, true); }
void DFT::Inverse(VecCplx32& out, const VecCplx32& in) { Run(out, in, false); }
void DFT::Inverse(VecCplx32& inout) { Run(inout, inout, false); }

}  // namespace DSPL
