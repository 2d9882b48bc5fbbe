#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Data window of N points, and itself the rectangular window. Subclasses compute their shape
// in SetParameters; every window's N coefficients sum to 1 (within single-precision rounding),
// so a windowed tone of amplitude A shows a peak of magnitude A in the transform.
//
// The coefficients are stored twice in a row (w0, w0, w1, w1, ...), so that a complex block
// seen as 2N interleaved floats is windowed by one element-wise multiplication.
//
// m_6dBBWParam is the resolution-bandwidth factor in DFT bins (RBW = factor x sample rate / N);
// users read it directly. Objects are used by one thread at a time.
class Window {
public:
    Window();
    Window(Int32 N, Real32 param);
    virtual ~Window() = default;
    Window(const Window&) = default;
    Window& operator=(const Window&) = default;

    // Rectangular: N points of 1/N; param is ignored. N must exceed 1 (every class).
    virtual void SetParameters(Int32 size, Real32 param);
    virtual void SetParameters(Int32 size);
    // Picks the bandwidth factor from a frequency in Hz; only the CISPR 6 dB window uses it.
    virtual void Set6dBBWParam(Real64 freq);

    // dst = src times the window (real and imaginary parts alike); src must have N elements.
    void Apply(VecCplx32& dst, const VecCplx32& src) const;
    void Apply(VecCplx32& srcDst) const;
    void Apply(VecReal32& dst, const VecReal32& src) const;
    void Apply(VecReal64& dst, const VecReal64& src) const;

    // The N coefficients.
    void GetCoefficients(VecReal32& out) const;
    // Equivalent noise bandwidth in bins: N sum (c_n / sum c)^2.
    Real32 GetENBW() const;
    // 10 log10 of the ENBW.
    Real32 GetPowerAdjustIndB() const;
    // Sum of the N coefficients (1 after normalisation).
    Real32 GetNBScaleFactor() const;

    Int32 GetSize() const { return m_size; }
    Real32 GetParam() const { return m_param; }

    Real32 m_6dBBWParam;

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

protected:
    // Stores N raw values duplicated and scaled to unit sum.
    void StoreNormalised(const VecReal32& raw);

    VecReal32 m_coef;  // 2N values, each coefficient twice
    Int32 m_size;      // N; 0 until set
    Real32 m_param;    // shape parameter (alpha, beta or side-lobe level) where the class has one
};

}  // namespace DSPL
