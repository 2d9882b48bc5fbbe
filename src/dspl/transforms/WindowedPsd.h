#pragma once

// Holds DSPL::Spectrum, the windowed magnitude spectrum of one block.

#include <memory>

#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/FT.h"
#include "dspl/transforms/PowerUnit.h"
#include "dspl/transforms/Window.h"
#include "dspl/transforms/WindowFactory.h"

namespace DSPL {

class UnitTestRecorder;

// Magnitude spectrum of one block of N samples: window, N-point DFT, magnitude, and a shift
// that puts 0 Hz at index N/2 (rounded down). Because the window sums to 1, a complex tone of
// amplitude A on a bin shows magnitude A; a real tone A cos shows A/2 at +f and at -f.
//
// m_outputUnit selects the output: PowerUnit_dB (0, 20 log10 of the magnitude, the default)
// or PowerUnit_Linear (2); the owner sets it directly. Work vectors keep their storage, so a
// stream of equally long blocks allocates nothing after the first. One thread at a time.
class Spectrum : private noncopyable {
public:
    explicit Spectrum(Int32 size);  // Blackman-Harris
    Spectrum(Int32 size, WindowType type, Real32 param);
    virtual ~Spectrum() = default;

    void Apply(VecReal32& out, const VecCplx32& src);
    void Apply(VecReal32& out, const VecReal32& src);
    // N real parts and N imaginary parts.
    void Apply(VecReal32& out, const Real32* re, const Real32* im);

    Int32 GetSize() const { return m_size; }
    const Window& GetWindow() const { return *m_window; }

    PowerUnit m_outputUnit;

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    void Finish(VecReal32& out);

    Int32 m_size;
    std::unique_ptr<Window> m_window;
    Real32 m_winParam;
    std::unique_ptr<FT> m_ft;
    VecCplx32 m_cplxIn;   // windowed complex input
    VecReal32 m_realIn;   // windowed real input
    VecCplx32 m_bins;     // the transform
    VecReal32 m_mag;      // its magnitude
    VecReal32 m_shifted;  // the shifted magnitude
    VecCplx32 m_cplxSrc;  // the block of the (re, im) form
};

}  // namespace DSPL
