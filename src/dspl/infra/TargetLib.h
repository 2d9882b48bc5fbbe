#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class UnitTestRecorder;

// The kernel layer of the DSP library: every element-wise, reduction and whole-signal primitive
// over raw arrays. All members are static, keep no state and run on the caller's thread; any
// number may run at once on separate data.
//
// Contract shared by all kernels:
// - Counts are Int32 and must be at least 1 (at least 2 for StdDev); pointers must be valid.
//   A violated precondition is a programming error and stops at an assertion. Pointers need
//   no particular alignment (views of vectors start anywhere).
// - Argument order: element-wise forms take the sources, the destination, then the count;
//   fills and constant forms take the value first; reductions take the source, the count,
//   then the result pointer(s); two-operand in-place forms take (src, srcDst, len) and compute
//   srcDst[i] = srcDst[i] op src[i].
// - In-place one-operand forms may be given the same array as source and destination.
// - Integer results saturate at the limits of the result type. A scale argument s multiplies
//   the exact result by 2^-s before rounding.
// - Floating results outside a function's domain or range take the IEEE special values
//   (NaN, +-inf, 0); the only recoverable failure is division by zero, thrown as
//   DSPLException 12001 "divide-by-zero error".
class TargetLib {
public:
    // Rounding of the five-argument float-to-integer conversions. 0 rounds toward zero; every
    // other value rounds to the nearest integer, halves to the even neighbour. The fixed
    // underlying type makes any Int32 a caller passes a valid value of the type.
    enum ConvertRoundMode : Int32 { RndZero = 0, RndNear = 1 };

    // ---- Fill, copy, conversion ---------------------------------------------------------
    static void Zero_32fc(Cplx32* dst, Int32 len);
    static void Zero_64fc(Cplx64* dst, Int32 len);

    static void Set_8u(UInt8 val, UInt8* dst, Int32 len);
    static void Set_16s(Int16 val, Int16* dst, Int32 len);
    static void Set_32s(Int32 val, Int32* dst, Int32 len);
    static void Set_32f(Real32 val, Real32* dst, Int32 len);
    static void Set_64f(Real64 val, Real64* dst, Int32 len);
    static void Set_32fc(Cplx32 val, Cplx32* dst, Int32 len);
    static void Set_64fc(Cplx64 val, Cplx64* dst, Int32 len);

    static void Copy_8u(const UInt8* src, UInt8* dst, Int32 len);
    static void Copy_16s(const Int16* src, Int16* dst, Int32 len);
    static void Copy_32s(const Int32* src, Int32* dst, Int32 len);
    static void Copy_32f(const Real32* src, Real32* dst, Int32 len);
    static void Copy_64f(const Real64* src, Real64* dst, Int32 len);
    static void Copy_32fc(const Cplx32* src, Cplx32* dst, Int32 len);
    static void Copy_64fc(const Cplx64* src, Cplx64* dst, Int32 len);

    // Value conversions; to Real32 rounds to the nearest float. Convert_64f32f turns values
    // beyond the Real32 range into the largest Real32 of their sign.
    static void Convert_32f64f(const Real32* src, Real64* dst, Int32 len);
    static void Convert_64f32f(const Real64* src, Real32* dst, Int32 len);
    static void Convert_32s32f(const Int32* src, Real32* dst, Int32 len);
    static void Convert_32s64f(const Int32* src, Real64* dst, Int32 len);
    static void Convert_16s32f(const Int16* src, Real32* dst, Int32 len);
    static void Convert_16s32s(const Int16* src, Int32* dst, Int32 len);
    static void Convert_16u32f(const UInt16* src, Real32* dst, Int32 len);

    // Truncation toward zero, saturated, no scaling. NaN becomes 0.
    static void Convert_32f32s(const Real32* src, Int32* dst, Int32 len);
    static void Convert_64f32s(const Real64* src, Int32* dst, Int32 len);
    static void Convert_32f16s(const Real32* src, Int16* dst, Int32 len);

    // src[i] * 2^-scale, rounded by `mode`, saturated. NaN becomes 0.
    static void Convert_32f16s(const Real32* src, Int16* dst, Int32 len, ConvertRoundMode mode, Int32 scale);
    static void Convert_32f16u(const Real32* src, UInt16* dst, Int32 len, ConvertRoundMode mode, Int32 scale);

    // Integral values: nearest (halves away from zero), toward zero, downward, upward.
    static void Round_32f(const Real32* src, Real32* dst, Int32 len);
    static void Round_64f(const Real64* src, Real64* dst, Int32 len);
    static void Trunc_32f(const Real32* src, Real32* dst, Int32 len);
    static void Trunc_64f(const Real64* src, Real64* dst, Int32 len);
    static void Floor_32f(const Real32* src, Real32* dst, Int32 len);
    static void Floor_64f(const Real64* src, Real64* dst, Int32 len);
    static void Ceil_32f(const Real32* src, Real32* dst, Int32 len);
    static void Ceil_64f(const Real64* src, Real64* dst, Int32 len);

    // ---- Complex and order operations ---------------------------------------------------
    static void RealToCplx_32f(const Real32* re, const Real32* im, Cplx32* dst, Int32 len);
    static void RealToCplx_64f(const Real64* re, const Real64* im, Cplx64* dst, Int32 len);
    static void Real_32fc(const Cplx32* src, Real32* dst, Int32 len);
    static void Imag_32fc(const Cplx32* src, Real32* dst, Int32 len);
    static void Real_64fc(const Cplx64* src, Real64* dst, Int32 len);
    static void Imag_64fc(const Cplx64* src, Real64* dst, Int32 len);

    static void Mag_32fc(const Cplx32* src, Real32* dst, Int32 len);
    static void Mag_64fc(const Cplx64* src, Real64* dst, Int32 len);
    static void Mag_32f(const Real32* re, const Real32* im, Real32* dst, Int32 len);
    static void Mag_64f(const Real64* re, const Real64* im, Real64* dst, Int32 len);
    static void MagSqr_32fc(const Cplx32* src, Real32* dst, Int32 len);
    static void MagSqr_64fc(const Cplx64* src, Real64* dst, Int32 len);
    // Four-quadrant arctangent of im over re, -pi to pi.
    static void Phase_32fc(const Cplx32* src, Real32* dst, Int32 len);
    static void Phase_64fc(const Cplx64* src, Real64* dst, Int32 len);
    static void CartToPolar_32fc(const Cplx32* src, Real32* mag, Real32* phase, Int32 len);
    static void PolarToCart_32fc(const Real32* mag, const Real32* phase, Cplx32* dst, Int32 len);
    // dst[i] = cos(phase[i]) + j sin(phase[i]).
    static void Expj_32f(const Real32* phase, Cplx32* dst, Int32 len);
    static void Expj_64f(const Real64* phase, Cplx64* dst, Int32 len);

    static void Conj_32fc(const Cplx32* src, Cplx32* dst, Int32 len);
    static void Conj_64fc(const Cplx64* src, Cplx64* dst, Int32 len);
    static void Conj_32fc_I(Cplx32* srcDst, Int32 len);
    static void Conj_64fc_I(Cplx64* srcDst, Int32 len);

    // dst[i] = src[len-1-i].
    static void Flip_32f(const Real32* src, Real32* dst, Int32 len);
    static void Flip_64f(const Real64* src, Real64* dst, Int32 len);
    static void Flip_32fc(const Cplx32* src, Cplx32* dst, Int32 len);
    static void Flip_64fc(const Cplx64* src, Cplx64* dst, Int32 len);
    static void Flip_32f_I(Real32* srcDst, Int32 len);
    static void Flip_64f_I(Real64* srcDst, Int32 len);
    static void Flip_32fc_I(Cplx32* srcDst, Int32 len);
    static void Flip_64fc_I(Cplx64* srcDst, Int32 len);
    // dst[i] = conj(src[len-1-i]).
    static void ConjFlip_32fc(const Cplx32* src, Cplx32* dst, Int32 len);
    static void ConjFlip_64fc(const Cplx64* src, Cplx64* dst, Int32 len);

    // Sorted in place.
    static void SortAscend_32f(Real32* srcDst, Int32 len);
    static void SortAscend_64f(Real64* srcDst, Int32 len);
    static void SortAscend_32s(Int32* srcDst, Int32 len);
    static void SortDescend_32f(Real32* srcDst, Int32 len);
    static void SortDescend_64f(Real64* srcDst, Int32 len);
    static void SortDescend_32s(Int32* srcDst, Int32 len);
    // Stable sort in place; index[k] receives the position before sorting of the element now at k.
    static void SortIndexAscend_32f(Real32* srcDst, Int32* index, Int32 len);
    static void SortIndexAscend_64f(Real64* srcDst, Int32* index, Int32 len);
    static void SortIndexAscend_32s(Int32* srcDst, Int32* index, Int32 len);
    static void SortIndexDescend_32f(Real32* srcDst, Int32* index, Int32 len);
    static void SortIndexDescend_64f(Real64* srcDst, Int32* index, Int32 len);
    static void SortIndexDescend_32s(Int32* srcDst, Int32* index, Int32 len);

    // ---- Element-wise mathematics -------------------------------------------------------
    static void Abs_32s(const Int32* src, Int32* dst, Int32 len);  // saturates: |INT_MIN| = INT_MAX
    static void Abs_32f(const Real32* src, Real32* dst, Int32 len);
    static void Abs_64f(const Real64* src, Real64* dst, Int32 len);
    static void Abs_32f_I(Real32* srcDst, Int32 len);
    static void Abs_64f_I(Real64* srcDst, Int32 len);

    static void Sqr_32f(const Real32* src, Real32* dst, Int32 len);
    static void Sqr_64f(const Real64* src, Real64* dst, Int32 len);
    static void Sqr_32fc(const Cplx32* src, Cplx32* dst, Int32 len);
    static void Sqr_64fc(const Cplx64* src, Cplx64* dst, Int32 len);
    static void Sqr_32f_I(Real32* srcDst, Int32 len);
    static void Sqr_64f_I(Real64* srcDst, Int32 len);
    static void Sqr_32fc_I(Cplx32* srcDst, Int32 len);
    static void Sqr_64fc_I(Cplx64* srcDst, Int32 len);

    // Principal square root for the complex types.
    static void Sqrt_32f(const Real32* src, Real32* dst, Int32 len);
    static void Sqrt_64f(const Real64* src, Real64* dst, Int32 len);
    static void Sqrt_32fc(const Cplx32* src, Cplx32* dst, Int32 len);
    static void Sqrt_64fc(const Cplx64* src, Cplx64* dst, Int32 len);
    static void Sqrt_32f_I(Real32* srcDst, Int32 len);
    static void Sqrt_64f_I(Real64* srcDst, Int32 len);
    static void Sqrt_32fc_I(Cplx32* srcDst, Int32 len);
    static void Sqrt_64fc_I(Cplx64* srcDst, Int32 len);

    static void Cos_32f(const Real32* src, Real32* dst, Int32 len);
    static void Cos_64f(const Real64* src, Real64* dst, Int32 len);
    static void Sin_32f(const Real32* src, Real32* dst, Int32 len);
    static void Sin_64f(const Real64* src, Real64* dst, Int32 len);
    static void Atan_32f(const Real32* src, Real32* dst, Int32 len);
    static void Atan_64f(const Real64* src, Real64* dst, Int32 len);
    static void Atan2_32f(const Real32* y, const Real32* x, Real32* dst, Int32 len);
    static void Atan2_64f(const Real64* y, const Real64* x, Real64* dst, Int32 len);

    static void Log10_32f(const Real32* src, Real32* dst, Int32 len);
    static void Log10_64f(const Real64* src, Real64* dst, Int32 len);
    static void Ln_32f(const Real32* src, Real32* dst, Int32 len);
    static void Ln_64f(const Real64* src, Real64* dst, Int32 len);
    static void Exp_32f(const Real32* src, Real32* dst, Int32 len);
    // A single element that underflows yields 2.2250738585072014e-308 (smallest normal).
    static void Exp_64f(const Real64* src, Real64* dst, Int32 len);
    static void Erf_32f(const Real32* src, Real32* dst, Int32 len);
    static void Erf_64f(const Real64* src, Real64* dst, Int32 len);

    static void Pow_32f(const Real32* base, const Real32* exponent, Real32* dst, Int32 len);
    static void Pow_64f(const Real64* base, const Real64* exponent, Real64* dst, Int32 len);
    static void Powx_32f(const Real32* src, Real32 value, Real32* dst, Int32 len);
    static void Powx_64f(const Real64* src, Real64 value, Real64* dst, Int32 len);
    // dst[i] = 10^src[i]; src and dst must be different arrays (assertion "src!=dst").
    static void Pow10_32f(const Real32* src, Real32* dst, Int32 len);
    static void Pow10_64f(const Real64* src, Real64* dst, Int32 len);

    // ---- Reductions ---------------------------------------------------------------------
    static void Max_16s(const Int16* src, Int32 len, Int16* result);
    static void Max_32s(const Int32* src, Int32 len, Int32* result);
    static void Max_32f(const Real32* src, Int32 len, Real32* result);
    static void Max_64f(const Real64* src, Int32 len, Real64* result);
    static void Min_16s(const Int16* src, Int32 len, Int16* result);
    static void Min_32s(const Int32* src, Int32 len, Int32* result);
    static void Min_32f(const Real32* src, Int32 len, Real32* result);
    static void Min_64f(const Real64* src, Int32 len, Real64* result);

    // Extreme value and the index of its first occurrence.
    static void MaxIndx_16s(const Int16* src, Int32 len, Int16* value, Int32* index);
    static void MaxIndx_32s(const Int32* src, Int32 len, Int32* value, Int32* index);
    static void MaxIndx_32f(const Real32* src, Int32 len, Real32* value, Int32* index);
    static void MaxIndx_64f(const Real64* src, Int32 len, Real64* value, Int32* index);
    static void MinIndx_16s(const Int16* src, Int32 len, Int16* value, Int32* index);
    static void MinIndx_32s(const Int32* src, Int32 len, Int32* value, Int32* index);
    static void MinIndx_32f(const Real32* src, Int32 len, Real32* value, Int32* index);
    static void MinIndx_64f(const Real64* src, Int32 len, Real64* value, Int32* index);

    // Single-precision means, sums, deviations and norms accumulate in Real64.
    static void Mean_32f(const Real32* src, Int32 len, Real32* result);
    static void Mean_64f(const Real64* src, Int32 len, Real64* result);
    static void Mean_32fc(const Cplx32* src, Int32 len, Cplx32* result);
    static void Mean_64fc(const Cplx64* src, Int32 len, Cplx64* result);

    // Integer sums saturate at the limits of the result type.
    static void Sum_16s(const Int16* src, Int32 len, Int16* result);
    static void Sum_32s(const Int32* src, Int32 len, Int32* result);
    static void Sum_32f(const Real32* src, Int32 len, Real32* result);
    static void Sum_64f(const Real64* src, Int32 len, Real64* result);
    static void Sum_32fc(const Cplx32* src, Int32 len, Cplx32* result);
    static void Sum_64fc(const Cplx64* src, Int32 len, Cplx64* result);

    // Sample standard deviation (divided by len - 1); len at least 2.
    static void StdDev_32f(const Real32* src, Int32 len, Real32* result);
    static void StdDev_64f(const Real64* src, Int32 len, Real64* result);

    static void Norm_L2_32f(const Real32* src, Int32 len, Real32* result);
    static void Norm_L2_64f(const Real64* src, Int32 len, Real64* result);
    static void Norm_L2_32fc64f(const Cplx32* src, Int32 len, Real64* result);
    static void Norm_L2_64fc64f(const Cplx64* src, Int32 len, Real64* result);

    // Sum of a[i] b[i], without conjugation.
    static void DotProd_32f(const Real32* a, const Real32* b, Int32 len, Real32* result);
    static void DotProd_64f(const Real64* a, const Real64* b, Int32 len, Real64* result);
    static void DotProd_32fc(const Cplx32* a, const Cplx32* b, Int32 len, Cplx32* result);
    static void DotProd_64fc(const Cplx64* a, const Cplx64* b, Int32 len, Cplx64* result);
    static void DotProd_32f32fc(const Real32* a, const Cplx32* b, Int32 len, Cplx32* result);
    static void DotProd_16s(const Int16* a, const Int16* b, Int32 len, Real32* result);

    // ---- Arithmetic ---------------------------------------------------------------------
    // srcDst[i] = srcDst[i] op val. Integer forms saturate.
    static void AddC_16s_I(Int16 val, Int16* srcDst, Int32 len);
    static void AddC_32s_I(Int32 val, Int32* srcDst, Int32 len);
    static void AddC_32f_I(Real32 val, Real32* srcDst, Int32 len);
    static void AddC_64f_I(Real64 val, Real64* srcDst, Int32 len);
    static void AddC_32fc_I(Cplx32 val, Cplx32* srcDst, Int32 len);
    static void AddC_64fc_I(Cplx64 val, Cplx64* srcDst, Int32 len);
    static void SubC_16s_I(Int16 val, Int16* srcDst, Int32 len);
    static void SubC_32s_I(Int32 val, Int32* srcDst, Int32 len);
    static void SubC_32f_I(Real32 val, Real32* srcDst, Int32 len);
    static void SubC_64f_I(Real64 val, Real64* srcDst, Int32 len);
    static void SubC_32fc_I(Cplx32 val, Cplx32* srcDst, Int32 len);
    static void SubC_64fc_I(Cplx64 val, Cplx64* srcDst, Int32 len);
    static void MulC_16s_I(Int16 val, Int16* srcDst, Int32 len);
    static void MulC_32s_I(Int32 val, Int32* srcDst, Int32 len);
    static void MulC_32f_I(Real32 val, Real32* srcDst, Int32 len);
    static void MulC_64f_I(Real64 val, Real64* srcDst, Int32 len);
    static void MulC_32fc_I(Cplx32 val, Cplx32* srcDst, Int32 len);
    static void MulC_64fc_I(Cplx64 val, Cplx64* srcDst, Int32 len);

    // srcDst[i] = srcDst[i] op src[i]. Integer forms saturate.
    static void Add_16s_I(const Int16* src, Int16* srcDst, Int32 len);
    static void Add_32s_I(const Int32* src, Int32* srcDst, Int32 len);
    static void Add_32f_I(const Real32* src, Real32* srcDst, Int32 len);
    static void Add_64f_I(const Real64* src, Real64* srcDst, Int32 len);
    static void Add_32fc_I(const Cplx32* src, Cplx32* srcDst, Int32 len);
    static void Add_64fc_I(const Cplx64* src, Cplx64* srcDst, Int32 len);
    static void Sub_16s_I(const Int16* src, Int16* srcDst, Int32 len);
    static void Sub_32s_I(const Int32* src, Int32* srcDst, Int32 len);
    static void Sub_32f_I(const Real32* src, Real32* srcDst, Int32 len);
    static void Sub_64f_I(const Real64* src, Real64* srcDst, Int32 len);
    static void Sub_32fc_I(const Cplx32* src, Cplx32* srcDst, Int32 len);
    static void Sub_64fc_I(const Cplx64* src, Cplx64* srcDst, Int32 len);
    static void Mul_16s_I(const Int16* src, Int16* srcDst, Int32 len);
    static void Mul_32s_I(const Int32* src, Int32* srcDst, Int32 len);
    static void Mul_32f_I(const Real32* src, Real32* srcDst, Int32 len);
    static void Mul_64f_I(const Real64* src, Real64* srcDst, Int32 len);
    static void Mul_32fc_I(const Cplx32* src, Cplx32* srcDst, Int32 len);
    static void Mul_64fc_I(const Cplx64* src, Cplx64* srcDst, Int32 len);

    // dst[i] = a[i] b[i].
    static void Mul_32fc(const Cplx32* a, const Cplx32* b, Cplx32* dst, Int32 len);
    static void Mul_64fc(const Cplx64* a, const Cplx64* b, Cplx64* dst, Int32 len);

    // srcDst[i] / val. A zero constant throws 12001 before the array is touched.
    static void DivC_32f_I(Real32 val, Real32* srcDst, Int32 len);
    static void DivC_64f_I(Real64 val, Real64* srcDst, Int32 len);
    static void DivC_32fc_I(Cplx32 val, Cplx32* srcDst, Int32 len);
    static void DivC_64fc_I(Cplx64 val, Cplx64* srcDst, Int32 len);
    // srcDst[i] / src[i]. Any zero divisor throws 12001 after the whole array was computed
    // (elements with a zero divisor hold the IEEE quotient).
    static void Div_32f_I(const Real32* src, Real32* srcDst, Int32 len);
    static void Div_64f_I(const Real64* src, Real64* srcDst, Int32 len);
    static void Div_32fc_I(const Cplx32* src, Cplx32* srcDst, Int32 len);
    static void Div_64fc_I(const Cplx64* src, Cplx64* srcDst, Int32 len);

    // dst[i] = (src[i] - val) * 2^-scale, rounded to nearest, saturated to 0..65535.
    static void SubC_16u(const UInt16* src, UInt16 val, UInt16* dst, Int32 len, Int32 scale);
    // srcDst[i] = srcDst[i] / val * 2^-scale, rounded to nearest (halves to even), saturated.
    // A zero constant throws 12001 before the array is touched.
    static void DivC_16u_I(UInt16 val, UInt16* srcDst, Int32 len, Int32 scale);

    // ---- Whole-signal operations --------------------------------------------------------
    // Full linear convolution: lenA + lenB - 1 outputs.
    static void Conv_32f(const Real32* a, Int32 lenA, const Real32* b, Int32 lenB, Real32* dst);
    static void Conv_64f(const Real64* a, Int32 lenA, const Real64* b, Int32 lenB, Real64* dst);
    // dst[n] = sum over i < lenA of conj(a[i]) b[i + n + lowLag], n = 0 .. dstLen-1, b taken
    // as 0 outside its length; no normalisation.
    static void CrossCorr_32f(const Real32* a, Int32 lenA, const Real32* b, Int32 lenB, Real32* dst, Int32 dstLen,
                              Int32 lowLag);
    static void CrossCorr_32fc(const Cplx32* a, Int32 lenA, const Cplx32* b, Int32 lenB, Cplx32* dst, Int32 dstLen,
                               Int32 lowLag);

    // Keeps src[phase + k factor]; *dstLen receives the count kept and *phase the phase for a
    // following block. factor >= 1, 0 <= *phase < factor.
    static void SampleDown_16s(const Int16* src, Int32 srcLen, Int16* dst, Int32* dstLen, Int32 factor, Int32* phase);
    static void SampleDown_32f(const Real32* src, Int32 srcLen, Real32* dst, Int32* dstLen, Int32 factor, Int32* phase);
    static void SampleDown_64f(const Real64* src, Int32 srcLen, Real64* dst, Int32* dstLen, Int32 factor, Int32* phase);
    static void SampleDown_32fc(const Cplx32* src, Int32 srcLen, Cplx32* dst, Int32* dstLen, Int32 factor,
                                Int32* phase);
    static void SampleDown_64fc(const Cplx64* src, Int32 srcLen, Cplx64* dst, Int32* dstLen, Int32 factor,
                                Int32* phase);
    // Writes src[k] at k factor + phase and zeros elsewhere; *dstLen receives srcLen factor.
    // factor >= 1, 0 <= *phase < factor; *phase is left as it is (valid for the next block).
    static void SampleUp_32f(const Real32* src, Int32 srcLen, Real32* dst, Int32* dstLen, Int32 factor, Int32* phase);
    static void SampleUp_64f(const Real64* src, Int32 srcLen, Real64* dst, Int32* dstLen, Int32 factor, Int32* phase);
    static void SampleUp_32fc(const Cplx32* src, Int32 srcLen, Cplx32* dst, Int32* dstLen, Int32 factor, Int32* phase);
    static void SampleUp_64fc(const Cplx64* src, Int32 srcLen, Cplx64* dst, Int32* dstLen, Int32 factor, Int32* phase);

    // ---- Byte logic ---------------------------------------------------------------------
    static void And_8u(const UInt8* a, const UInt8* b, UInt8* dst, Int32 len);
    static void Or_8u(const UInt8* a, const UInt8* b, UInt8* dst, Int32 len);
    static void Xor_8u(const UInt8* a, const UInt8* b, UInt8* dst, Int32 len);
    static void And_8u_I(const UInt8* src, UInt8* srcDst, Int32 len);
    static void Or_8u_I(const UInt8* src, UInt8* srcDst, Int32 len);
    static void Xor_8u_I(const UInt8* src, UInt8* srcDst, Int32 len);
    static void Not_8u(const UInt8* src, UInt8* dst, Int32 len);
    static void Not_8u_I(UInt8* srcDst, Int32 len);

    // ---- Generators and design --------------------------------------------------------
    // dst[i] = i slope + offset, in the element type. A count below 1 writes nothing.
    static void VectorSlope_32f(Real32* dst, Int32 len, Real32 offset, Real32 slope);
    static void VectorSlope_64f(Real64* dst, Int32 len, Real64 offset, Real64 slope);

    // dst[i] = magnitude exp(j (phase + 2 pi freq i)); freq in cycles per sample (reduced to
    // [0, 1)), phase in radians (reduced to [0, 2 pi)); *phase is left at the phase of the
    // sample after the last one written.
    static void Tone_Direct_32fc(Cplx32* dst, Int32 len, Real32 magnitude, Real32 freq, Real32* phase);
    static void Tone_Direct_64fc(Cplx64* dst, Int32 len, Real64 magnitude, Real64 freq, Real64* phase);

    // A fresh generator seeded from *seed on every call; afterwards *seed += 6003 (wrapping).
    static void RandUniform_Direct_32f(Real32* dst, Int32 len, Real32 low, Real32 high, UInt32* seed);
    static void RandUniform_Direct_64f(Real64* dst, Int32 len, Real64 low, Real64 high, UInt32* seed);
    static void RandGauss_Direct_32f(Real32* dst, Int32 len, Real32 mean, Real32 stdDev, UInt32* seed);
    static void RandGauss_Direct_64f(Real64* dst, Int32 len, Real64 mean, Real64 stdDev, UInt32* seed);

    // Hamming-windowed FIR taps, normalised to unit gain at 0 (low pass), 0.5 (high pass) or
    // the band centre (band pass). Frequencies in cycles per sample.
    static void FIRGenLowpassWinHamming_64f(Real64 cutoff, Real64* taps, Int32 len);
    static void FIRGenHighpassWinHamming_64f(Real64 cutoff, Real64* taps, Int32 len);
    static void FIRGenBandpassWinHamming_64f(Real64 lowEdge, Real64 highEdge, Real64* taps, Int32 len);

    // Symmetric Kaiser window w[i] = I0(beta sqrt(1 - ((i - M)/M)^2)) / I0(beta), M = (len-1)/2.
    static void GenKaiserWin_64f(Real64* window, Int32 len, Real32 beta);
    static void GenKaiserWin_32f(Real32* window, Int32 len, Real32 beta);

    // ---- Remaining members --------------------------------------------------------------
    // Matrix inversion is not available through this layer: every call fails an assertion.
    static bool Invert_m_32f(const Real32* src, Int32 rows, Int32 cols, Real32* buffer, Real32* dst, Int32 srcStride,
                             Int32 bufferStride, Int32 dstStride);
    static bool Invert_m_64f(const Real64* src, Int32 rows, Int32 cols, Real64* buffer, Real64* dst, Int32 srcStride,
                             Int32 bufferStride, Int32 dstStride);

    // Bitmap stretching is not provided: does nothing, the destination is unchanged.
    static void StretchBitmap(const UInt8* src, Int32 srcWidth, Int32 srcHeight, Int32 srcStep, Int32 srcRoiX,
                              Int32 srcRoiY, Int32 srcRoiWidth, Int32 srcRoiHeight, UInt8* dst, Int32 dstWidth,
                              Int32 dstHeight, Int32 dstStep, Int32 dstRoiX, Int32 dstRoiY, Real64 xFactor,
                              Real64 yFactor, Real64 xShift, Real64 yShift, Real64 xCenter, Real64 yCenter,
                              Int32 interpolation);
    // Releases the (never allocated) stretch resources; any number of calls is harmless.
    static void DestroyStretchBuffer();

    // Diagnostic text about the processor and the kernel layer, in one static buffer that
    // every call overwrites (concurrent callers share it).
    static const char* GetCpuAndLibInfo();

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
