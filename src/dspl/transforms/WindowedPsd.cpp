/*
 * Turns one block of samples into a centred magnitude spectrum. The Apply overloads check the
 * input, then window it, transform it and take magnitudes into member work vectors. Finish shifts
 * the result and converts it to the chosen unit.
 */
#include "dspl/transforms/WindowedPsd.h"

#include "dspl/infra/Assert.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/utils/DSPUtils.h"

namespace DSPL {

Spectrum::Spectrum(Int32 size) : Spectrum(size, WinBlackmanHarris, 0.0f) {}

Spectrum::Spectrum(Int32 size, WindowType type, Real32 param)
    : m_outputUnit(PowerUnit_dB), m_size(size), m_winParam(param) {
    DSPL_ASSERT(size >1);
    m_window = WindowFactory::MakeWindow(type, size, param);
    m_ft = std::make_unique<FT>();
}

void Spectrum::Apply(VecReal32& out, const VecCplx32& src) {
    DSPL_ASSERT(src.GetSize()==m_size);
    m_window->Apply(m_cplxIn, src);
    m_ft->Forward(m_bins, m_cplxIn);
    MathUtils::Abs(m_mag, m_bins);
    Finish(out);
}

void Spectrum::Apply(VecReal32& out, const VecReal32& src) {
    DSPL_ASSERT(src.GetSize()==m_size);
    m_window->Apply(m_realIn, src);
    m_ft->Forward(m_bins, m_realIn);
    DSPUtils::Mag(m_mag, m_bins);
    Finish(out);
}

void Spectrum::Apply(VecReal32& out, const Real32* re, const Real32* im) {
    DSPL_ASSERT(re!=NULL && im!=NULL);
    // m_cplxSrc is separate from m_cplxIn because the complex Apply reads the former while writing
    // windowed data to the latter.
    m_cplxSrc.Import(re, im, m_size);
    Apply(out, m_cplxSrc);
}

void Spectrum::Finish(VecReal32& out) {
    // For size 7, bin 0 moves to index 3 and bins 4 to 6, the negative frequencies, move to
    // indices 0 to 2.
    DSPUtils::FFTShift(m_shifted, m_mag);
    switch (m_outputUnit) {
        case PowerUnit_dB: UnitConversion::VoltageRatio2dB(out, m_shifted); return;
        case PowerUnit_Linear: VecUtils::Copy(out, m_shifted, 0, -1); return;
        default: break;
    }
    DSPL_ASSERT(0);
}

}  // namespace DSPL
