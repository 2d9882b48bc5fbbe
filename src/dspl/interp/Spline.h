#pragma once

#include "dspl/interp/Interpolation.h"

namespace DSPL {

// Cubic spline: one cubic per interval with continuous first and second derivatives; beyond
// the table the first and last cubics are extended. Each end is natural (zero second
// derivative, the default) or has a given first derivative: an end condition above
// m_naturalThreshold (1e30) means natural.
//
// A table of fewer than two points is rejected with 10002 (InvalidInputParameter) by the
// vector forms (yi untouched) and with false by the table forms. The abscissas are not
// checked for order here: use InterpolateChecked for tables from outside.
//
// The object remembers the interval of the last evaluation (m_klo, m_khi) to start the next
// search near it; one thread at a time.
class Spline : public Interpolation {
public:
    Spline();
    ~Spline() override;

    void SetBoundaryCondition1(Real64 yp1);  // dy/dx at x[0]
    void SetBoundaryCondition2(Real64 ypn);  // dy/dx at x[n-1]
    void SetNaturalSpline();

    DSPLErrorCode Interpolate(VecReal32& yi, const VecReal32& x, const VecReal32& y, const VecReal32& xi) override;
    DSPLErrorCode Interpolate(VecReal64& yi, const VecReal64& x, const VecReal64& y, const VecReal64& xi) override;
    DSPLErrorCode Interpolate(Real32& yi, const VecReal32& x, const VecReal32& y, Real32 xi) override;
    DSPLErrorCode Interpolate(Real64& yi, const VecReal64& x, const VecReal64& y, const Real64& xi) override;

    // Second derivatives of the n-point table into y2[0 .. n-1]; false (nothing written) for
    // n < 2. Clears the remembered interval.
    bool SplineInit(Int32 n, const VecReal32& x, const VecReal32& y, Real32* y2);
    bool SplineInit(Int32 n, const VecReal64& x, const VecReal64& y, Real64* y2);
    // The spline's value at xv (n >= 2).
    Real32 Splint(Int32 n, const VecReal32& x, const VecReal32& y, const Real32* y2, Real32 xv);
    Real64 Splint(Int32 n, const VecReal64& x, const VecReal64& y, const Real64* y2, Real64 xv);

    // Table forms: second derivatives computed once, evaluated many times. Note the argument
    // order (values before abscissas).
    bool MakeSplineTable(VecReal32& table, const VecReal32& y, const VecReal32& x);
    bool Interpolate(VecReal32& yi, const VecReal32& xi, const VecReal32& y, const VecReal32& x,
                     const VecReal32& table);
    Real32 Interpolate(Real32 xi, const VecReal32& y, const VecReal32& x, const VecReal32& table);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

protected:
    Real64 m_naturalThreshold;
    Real64 m_boundaryCondition1;
    Real64 m_boundaryCondition2;
    VecReal64 m_splineXi64;
    VecReal64 m_splineYi64;
    VecReal32 m_splineXi32;
    VecReal32 m_splineYi32;
    Int32 m_klo;
    Int32 m_khi;

private:
    template <typename T, typename V>
    bool SplineInitT(Int32 n, const V& x, const V& y, T* y2);
    template <typename T, typename V>
    void FindInterval(Int32 n, const V& x, T xv, Int32& lo, Int32& hi);
};

}  // namespace DSPL
