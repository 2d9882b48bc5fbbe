#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class UnitTestRecorder;
class VecInt32;
class VecReal32;
class VecReal64;
class VecCplx32;
class VecCplx64;
class MatReal32;
class MatReal64;

// Element-wise and scalar mathematics, exact power-of-two integer functions and the small dense
// linear algebra of the DSP library. Static members only, no state: every member runs on its
// caller's thread and may be called from any number of threads at once.
//
// Conventions shared by the vector members:
// - A destination-and-source form resizes the destination to the source length (its buffer is
//   reused when the capacity suffices) and then writes it. Unless a member says otherwise the
//   destination may be the source object itself.
// - Every vector argument must hold at least one element; an empty vector is a programming
//   error stopped by an assertion.
// - A scalar form that has a vector sibling runs the same kernel on one element, so both give
//   bit-identical results (the scalar logarithms, which have no zero guard, apart).
// - Elements outside a function's domain (a negative value under a real square root, zero or a
//   negative value under an unguarded logarithm) are not pre-checked: they come out as the IEEE
//   special values (NaN, -inf) of the kernels.
class MathUtils {
public:
    MathUtils() = delete;

    // Selects the zero guard of the vector logarithms. Callers pass the plain values 0 and 1:
    // 1 adds Log0Guard to every element first, so a zero element gives a very low finite level
    // instead of a domain error; 0 (and any other value) takes the logarithm as it is.
    class Log0CheckType {
    public:
        enum : Int32 { NoCheck = 0, Check = 1 };
        constexpr Log0CheckType(Int32 value) : m_value(value) {}  // NOLINT: plain 0/1 by design
        constexpr Int32 Value() const { return m_value; }
        constexpr bool GuardsZero() const { return m_value == Check; }

    private:
        Int32 m_value;
    };
    // The single-precision number nearest to 1e-40 (a subnormal, bits 0x000116c2); the double
    // logarithms add the same value widened exactly.
    static constexpr Real32 Log0Guard = 9.99994610111476e-41f;

    // ---- complex conjugate -------------------------------------------------------------------
    static void Conj(VecCplx32& srcdst);
    static void Conj(VecCplx64& srcdst);
    // Conjugates every element, then reverses the element order.
    static void ConjFlip(VecCplx32& srcdst);
    static void ConjFlip(VecCplx64& srcdst);

    // ---- absolute value and magnitude ----------------------------------------------------------
    static void Abs(VecInt32& dst, const VecInt32& src);
    static void Abs(VecReal32& dst, const VecReal32& src);
    static void Abs(VecReal64& dst, const VecReal64& src);
    static void Abs(VecReal32& srcdst);
    static void Abs(VecReal64& srcdst);
    static void Abs(VecReal32& dst, const VecCplx32& src);  // magnitude sqrt(re^2 + im^2)
    static void Abs(VecReal64& dst, const VecCplx64& src);
    static Real32 Abs(Real32 in);
    static Real64 Abs(Real64 in);
    static Real32 Abs(const Cplx32& in);
    static Real64 Abs(const Cplx64& in);

    // ---- squares and square roots (complex: the complex square and the principal root) ---------
    static void Sqr(VecReal32& dst, const VecReal32& src);
    static void Sqr(VecReal64& dst, const VecReal64& src);
    static void Sqr(VecCplx32& dst, const VecCplx32& src);
    static void Sqr(VecCplx64& dst, const VecCplx64& src);
    static void Sqr(VecReal32& srcdst);
    static void Sqr(VecReal64& srcdst);
    static void Sqr(VecCplx32& srcdst);
    static void Sqr(VecCplx64& srcdst);
    static Real64 Sqr(Real64 in);

    static void Sqrt(VecReal32& dst, const VecReal32& src);
    static void Sqrt(VecReal64& dst, const VecReal64& src);
    static void Sqrt(VecCplx32& dst, const VecCplx32& src);
    static void Sqrt(VecCplx64& dst, const VecCplx64& src);
    static void Sqrt(VecReal32& srcdst);
    static void Sqrt(VecReal64& srcdst);
    static void Sqrt(VecCplx32& srcdst);
    static void Sqrt(VecCplx64& srcdst);
    static Real64 Sqrt(Real64 in);

    // ---- rounding: the result keeps the floating type; complex parts are rounded separately ---
    // Round: nearest integral value, halves away from zero (-0.5 -> -1, 2.5 -> 3).
    static void Round(Real32* srcdst, Int32 len);
    static void Round(Real64* srcdst, Int32 len);
    static void Round(VecReal32& srcdst);
    static void Round(VecReal64& srcdst);
    static void Round(VecCplx32& srcdst);
    static void Round(VecCplx64& srcdst);
    static Real32 Round(Real32 in);
    static Real64 Round(Real64 in);

    static void Trunc(Real32* srcdst, Int32 len);
    static void Trunc(Real64* srcdst, Int32 len);
    static void Trunc(VecReal32& srcdst);
    static void Trunc(VecReal64& srcdst);
    static void Trunc(VecCplx32& srcdst);
    static void Trunc(VecCplx64& srcdst);
    static Real32 Trunc(Real32 in);
    static Real64 Trunc(Real64 in);

    static void Floor(Real32* srcdst, Int32 len);
    static void Floor(Real64* srcdst, Int32 len);
    static void Floor(VecReal32& srcdst);
    static void Floor(VecReal64& srcdst);
    static void Floor(VecCplx32& srcdst);
    static void Floor(VecCplx64& srcdst);
    static Real32 Floor(Real32 in);
    static Real64 Floor(Real64 in);

    static void Ceil(Real32* srcdst, Int32 len);
    static void Ceil(Real64* srcdst, Int32 len);
    static void Ceil(VecReal32& srcdst);
    static void Ceil(VecReal64& srcdst);
    static void Ceil(VecCplx32& srcdst);
    static void Ceil(VecCplx64& srcdst);
    static Real32 Ceil(Real32 in);
    static Real64 Ceil(Real64 in);

    // Remainder of x / y with the sign of x (C fmod); the single form computes in double.
    static Real64 Fmod(Real64 x, Real64 y);
    static Real32 Fmod(Real32 x, Real32 y);

    // ---- trigonometry --------------------------------------------------------------------------
    static void Cos(VecReal32& dst, const VecReal32& src);
    static void Cos(VecReal64& dst, const VecReal64& src);
    // Generator: dst[n] = cos(phase + step * n), n = 0 .. len-1; step in radians per sample.
    // The VecReal32 form narrows step and phase and builds the ramp in single precision.
    static void Cos(VecReal32& dst, Int32 len, Real64 step, Real64 phase);
    static void Cos(VecReal64& dst, Int32 len, Real64 step, Real64 phase);
    static Real64 Cos(Real64 in);

    static void Sin(VecReal32& dst, const VecReal32& src);
    static void Sin(VecReal64& dst, const VecReal64& src);
    static void Sin(VecReal32& dst, Int32 len, Real64 step, Real64 phase);
    static void Sin(VecReal64& dst, Int32 len, Real64 step, Real64 phase);
    static Real64 Sin(Real64 in);

    static void Atan(VecReal32& dst, const VecReal32& src);
    static void Atan(VecReal64& dst, const VecReal64& src);
    static Real64 Atan(Real64 in);

    // dst[n] = atan2(src1[n], src2[n]): src1 is the ordinate, src2 the abscissa.
    static void Atan2(VecReal32& dst, const VecReal32& src1, const VecReal32& src2);
    static void Atan2(VecReal64& dst, const VecReal64& src1, const VecReal64& src2);
    static Real64 Atan2(Real64 y, Real64 x);

    // ---- complex exponentials and tones ----------------------------------------------------------
    // dst[n] = cos(src[n]) + j sin(src[n]).
    static void Expj(VecCplx32& dst, const VecReal32& src);
    static void Expj(VecCplx64& dst, const VecReal64& src);
    // Tone: dst[n] = exp(j (phase + 2 pi freq n)), n = 0 .. len-1; freq in cycles per sample
    // (any sign and size), phase in radians. The single form accumulates its phase error in
    // single precision; Expj_EP computes in double and delivers single.
    static void Expj(VecCplx32& dst, Int32 len, Real32 freq, Real32 phase);
    static void Expj(VecCplx64& dst, Int32 len, Real64 freq, Real64 phase);
    static Cplx32 Expj(Real32 in);
    static Cplx64 Expj(Real64 in);
    static void Expj_EP(VecCplx32& dst, Int32 len, Real64 freq, Real64 phase);

    // ---- logarithms ------------------------------------------------------------------------------
    // Vector forms: zero guard selected by log0Check (see Log0CheckType). The scalar forms
    // require in > 0 and have no guard.
    static void Log10(VecReal32& srcDst, Log0CheckType log0Check);
    static void Log10(VecReal64& srcDst, Log0CheckType log0Check);
    static void Log10(VecReal32& dst, const VecReal32& src, Log0CheckType log0Check);
    static void Log10(VecReal64& dst, const VecReal64& src, Log0CheckType log0Check);
    static Real64 Log10(Real64 in);

    static void Ln(VecReal32& srcDst, Log0CheckType log0Check);
    static void Ln(VecReal64& srcDst, Log0CheckType log0Check);
    static void Ln(VecReal32& dst, const VecReal32& src, Log0CheckType log0Check);
    static void Ln(VecReal64& dst, const VecReal64& src, Log0CheckType log0Check);
    static Real64 Ln(Real64 in);

    // Logarithm to base baseB > 1 of in > 0.
    static Real64 LogB(Real64 in, Real64 baseB);

    // ---- powers and exponentials -----------------------------------------------------------------
    // dst[n] = src[n]^p with C pow semantics (negative base with an integral exponent allowed).
    static void Pow(VecReal32& dst, const VecReal32& src, Real32 p);
    static void Pow(VecReal64& dst, const VecReal64& src, Real64 p);
    static void Pow(VecReal32& srcdst, Real32 p);
    static void Pow(VecReal64& srcdst, Real64 p);
    static Real64 Pow(Real64 x, Real64 y);

    static void Exp(VecReal32& dst, const VecReal32& src);
    static void Exp(VecReal64& dst, const VecReal64& src);
    static void Exp(VecReal32& srcdst);
    static void Exp(VecReal64& srcdst);
    static Real32 Exp(Real32 in);
    static Real64 Exp(Real64 in);

    // 10^x. The kernel needs distinct arrays: given the same object twice, the
    // destination-and-source form works from a copy like the in-place form.
    static void Pow10(VecReal32& dst, const VecReal32& src);
    static void Pow10(VecReal64& dst, const VecReal64& src);
    static void Pow10(VecReal32& srcdst);
    static void Pow10(VecReal64& srcdst);
    static Real64 Pow10(Real64 in);

    // The error function erf x = 2/sqrt(pi) * integral from 0 to x of exp(-t^2) dt.
    static void Erf(VecReal32& dst, const VecReal32& src);
    static void Erf(VecReal64& dst, const VecReal64& src);
    static Real32 Erf(Real32 in);
    static Real64 Erf(Real64 in);

    // ---- differences, element-wise extremes ------------------------------------------------------
    // dst[i] = src[i+1] - src[i], N-1 elements, computed in a view of dst that starts one
    // element in (no data moved). src needs at least 2 elements; dst may be src (worked from a
    // copy).
    static void Diff(VecReal32& dst, const VecReal32& src);
    static void Diff(VecReal64& dst, const VecReal64& src);

    // dst[i] = src2[i] when src2[i] > src1[i] (Min: <), else src1[i]: ties and NaNs in src2
    // take src1's element. dst may be either source.
    static void MaxVectorPairs(VecReal32& dst, const VecReal32& src1, const VecReal32& src2);
    static void MaxVectorPairs(VecReal64& dst, const VecReal64& src1, const VecReal64& src2);
    static void MinVectorPairs(VecReal32& dst, const VecReal32& src1, const VecReal32& src2);
    static void MinVectorPairs(VecReal64& dst, const VecReal64& src1, const VecReal64& src2);

    // ---- exact integer functions -----------------------------------------------------------------
    static Int32 SqrtInteger(Int32 v);  // floor(sqrt(v)), v >= 0
    static Int32 Log2Integer(Int32 in);  // floor(log2(in)), in > 0
    static Int32 Pow2Integer(Int32 in);  // 2^in, 0 <= in < 31
    static Int64 Pow2Integer(Int64 in);  // 2^in, 0 <= in < 63
    // Least power of two >= in: Int32 for 0 < in <= 2^30, Int64 for 0 < in <= 2^62.
    static Int32 GetPowerOfTwoInteger_GTorEQ(Int32 in);
    static Int64 GetPowerOfTwoInteger_GTorEQ(Int64 in);
    // Greatest power of two <= in, in > 0.
    static Int32 GetPowerOfTwoInteger_LTorEQ(Int32 in);
    // Whether in (0 < in <= 2^30) is a power of two.
    static bool IsExactPowerOfTwoInteger(Int32 in);

    // ---- matrices (small orders: the inverse costs grow factorially) -----------------------------
    // A destination that is also a source is computed into a temporary first.
    static void Mul(VecReal32& dst, const MatReal32& mSrc, const VecReal32& vSrc);
    static void Mul(VecReal64& dst, const MatReal64& mSrc, const VecReal64& vSrc);
    static void Mul(MatReal32& dst, const MatReal32& srcL, const MatReal32& srcR);
    static void Mul(MatReal64& dst, const MatReal64& srcL, const MatReal64& srcR);
    static void Trns(MatReal32& dst, const MatReal32& src);
    static void Trns(MatReal64& dst, const MatReal64& src);
    static void Eye(MatReal32& dst, Int32 size);
    static void Eye(MatReal64& dst, Int32 size);
    // Inverse by the adjugate. A singular source is not detected: its inverse comes out with
    // infinite or NaN elements.
    static void Inv(MatReal64& dst, const MatReal64& src);
    static void Inv(MatReal32& dst, const MatReal32& src);
    // Sums of one row or one column; 0 for a matrix without columns (rows).
    static Real32 SumRow(const MatReal32& m, Int32 row);
    static Real32 SumCol(const MatReal32& m, Int32 col);

    // ---- self tests ------------------------------------------------------------------------------
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
    // Accuracy and speed report of Inv for the orders 2 to 6, written to fileName (created or
    // truncated) or, when fileName is null, to standard output. Records nothing.
    DSPL_EXPORT static void MatrixInverseTimingTest(const char* fileName);
};

// Determinant of the n x n matrix whose rows the n pointers give (Laplace expansion along the
// first row; 1 for n = 0). Small orders only.
Real64 d_CalcDeterminant(const Real64* const* rows, Int32 n);

}  // namespace DSPL
