// Arithmetic kernels (constant and array forms, integer saturation, division) and byte logic.

#include <cmath>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/TargetLibInternal.h"

namespace DSPL {

using namespace kernels;

namespace {

// Element-wise arithmetic on vectors, plus bitwise logic on byte arrays, mostly written back into
// the last array argument. A public kernel hands its length and pointers to TL_REQUIRE first, then
// either runs a short loop, instantiates one of the local templates or forwards to a kernel in
// hot. The small functors choose the operation, while the template arguments choose the wider type
// in which integers are computed before they saturate. Real and complex values skip that step and
// follow floating-point rules. Division is the one group that throws on a data value, and the
// moment of the throw differs between its constant and array forms. No state is kept between
// calls.
struct AddOp {
    // T is deduced from the arguments, so a call with two Int32 operands also returns Int32. The
    // integer kernels rely on this: they pass widened operands, and the result reaches Saturate
    // before anything narrows it.
    template <typename T>
    T operator()(T a, T b) const { return a + b; }
};
// The order of the operands matters here: the templates pass the stored element as a and the
// constant or source element as b, so the result is element minus operand.
struct SubOp {
    template <typename T>
    T operator()(T a, T b) const { return a - b; }
};
// The chosen wide types hold even the largest product: (-32768)^2 is 2^30 and fits Int32,
// (-2^31)^2 is 2^62 and fits Int64. Complex products do not come through here; they use the
// CplxMul family or the hot kernels.
struct MulOp {
    template <typename T>
    T operator()(T a, T b) const { return a * b; }
};

// srcDst[i] = srcDst[i] op val, computed in the wider type W and saturated for integers.
template <typename T, typename W, typename Op>
inline void ConstOp(T val, T* srcDst, Int32 len, Op op) {
    const W v = static_cast<W>(val);
    for (Int32 i = 0; i < len; ++i) {
        // With T = Int16 and W = Int32, 30000 + 10000 gives 40000, which saturates to 32767
        // instead of wrapping. The constexpr branch keeps Saturate from being instantiated for
        // real and complex types.
        if constexpr (std::is_integral_v<T>) srcDst[i] = Saturate<T>(op(static_cast<W>(srcDst[i]), v));
        else srcDst[i] = op(srcDst[i], val);
    }
}

// Computes srcDst[i] op src[i] with the destination as left operand, so SubOp yields srcDst - src.
// An element depends only on the same index in both arrays, so src may be the same array as
// srcDst.
template <typename T, typename W, typename Op>
inline void ArrayOp(const T* src, T* srcDst, Int32 len, Op op) {
    for (Int32 i = 0; i < len; ++i) {
        // Both operands are widened before the operation; widening only the result would come too
        // late for Int32, where the sum itself could already have overflowed.
        if constexpr (std::is_integral_v<T>) srcDst[i] = Saturate<T>(op(static_cast<W>(srcDst[i]), static_cast<W>(src[i])));
        else srcDst[i] = op(srcDst[i], src[i]);
    }
}

// Complex products on the interleaved parts, a form the vectoriser handles well.
template <typename T>
inline void CplxMul(const BasicCplx<T>* a, const BasicCplx<T>* b, BasicCplx<T>* dst, Int32 len) {
    // The casts rely on BasicCplx<T> being laid out as re followed by im with no padding, so that
    // element i occupies slots 2i and 2i + 1.
    const T* x = reinterpret_cast<const T*>(a);
    const T* y = reinterpret_cast<const T*>(b);
    T* d = reinterpret_cast<T*>(dst);
    for (Int32 i = 0; i < len; ++i) {
        // All four parts are loaded before either result is stored, so dst may be the same array
        // as a or b. For (1 + 2i)(3 + 4i) the stores below give 3 - 8 = -5 and 4 + 6 = 10.
        const T ar = x[2 * i], ai = x[2 * i + 1];
        const T br = y[2 * i], bi = y[2 * i + 1];
        d[2 * i] = ar * br - ai * bi;
        d[2 * i + 1] = ar * bi + ai * br;
    }
}

// srcDst[i] *= src[i]; one pointer for the destination so that no alias check is needed
// between the two reads and the write of the same element.
template <typename T>
inline void CplxMulInPlace(const BasicCplx<T>* src, BasicCplx<T>* srcDst, Int32 len) {
    const T* y = reinterpret_cast<const T*>(src);
    T* d = reinterpret_cast<T*>(srcDst);
    for (Int32 i = 0; i < len; ++i) {
        // The old real part has to be held in ar, because d[2 * i] is overwritten before the
        // imaginary part is computed from it.
        const T ar = d[2 * i], ai = d[2 * i + 1];
        const T br = y[2 * i], bi = y[2 * i + 1];
        d[2 * i] = ar * br - ai * bi;
        d[2 * i + 1] = ar * bi + ai * br;
    }
}

// Multiplies each element by one complex constant, in place. With val = i, the element 1 + 2i
// becomes -2 + 1i: the real part is 1*0 - 2*1 and the imaginary part 1*1 + 2*0.
template <typename T>
inline void CplxMulC(BasicCplx<T> val, BasicCplx<T>* srcDst, Int32 len) {
    T* d = reinterpret_cast<T*>(srcDst);
    const T vr = val.re, vi = val.im;
    for (Int32 i = 0; i < len; ++i) {
        const T ar = d[2 * i], ai = d[2 * i + 1];
        d[2 * i] = ar * vr - ai * vi;
        d[2 * i + 1] = ar * vi + ai * vr;
    }
}

// Both +0 and -0 count as zero, since they compare equal. NaN does not, so a NaN divisor raises no
// error and simply spreads into the quotient.
template <typename T>
inline bool IsZero(T x) { return x == T(0); }
// Both parts must be zero: 0 + 1i is a valid divisor.
template <typename T>
inline bool IsZero(BasicCplx<T> x) { return x.re == T(0) && x.im == T(0); }

// srcDst[i] / src[i] over the whole array; true when some divisor was zero (that element then
// holds the IEEE quotient: +-inf, or NaN for 0/0).
template <typename T>
inline bool DivArray(const T* src, T* srcDst, Int32 len) {
    bool zero = false;
    for (Int32 i = 0; i < len; ++i) {
        // The divisor is tested before the store, so the flag stays right even when src and srcDst
        // are the same array. Collecting the flag with |= lets the loop run to the end instead of
        // stopping at the first zero.
        zero |= IsZero(src[i]);
        srcDst[i] = srcDst[i] / src[i];
    }
    return zero;
}

// Unsigned 16-bit result of v 2^-scale, rounded to nearest with halves to even, saturated.
// v is exact in Real64 and the power of two scales it exactly.
inline UInt16 ScaleRound16u(Real64 v, Int32 scale) {
    // Clamping comes before the conversion because casting a floating value outside the target
    // range to an unsigned integer is undefined. With scale 1, v = 5 becomes 2.5 and rounds to 2,
    // while v = 7 becomes 3.5 and rounds to 4; a negative v ends at 0. A negative scale
    // multiplies.
    const Real64 x = Clamp(std::ldexp(v, -scale), 0.0, 65535.0);
    return static_cast<UInt16>(RoundHalfEvenSmall(x));
}

}  // namespace

// Division by zero is the kernels' one recoverable failure: it throws 12001 from this file.
#define TL_DIVIDE_BY_ZERO() DSPL_THROW(DSPLErrorCode::DivideByZeroError)

// ---- Constant forms ----------------------------------------------------------------------------

void TargetLib::AddC_16s_I(Int16 val, Int16* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Int16, Int32>(val, srcDst, len, AddOp{}); }
// Int64 is needed as the working type: 2147483647 + 1 does not fit Int32, but is computed exactly
// here and then saturates to 2147483647.
void TargetLib::AddC_32s_I(Int32 val, Int32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Int32, Int64>(val, srcDst, len, AddOp{}); }
void TargetLib::AddC_32f_I(Real32 val, Real32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Real32, Real32>(val, srcDst, len, AddOp{}); }
void TargetLib::AddC_64f_I(Real64 val, Real64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Real64, Real64>(val, srcDst, len, AddOp{}); }
// Complex constants are added through the operator of the complex type; since it is not an
// integral type, no saturation takes place.
void TargetLib::AddC_32fc_I(Cplx32 val, Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Cplx32, Cplx32>(val, srcDst, len, AddOp{}); }
void TargetLib::AddC_64fc_I(Cplx64 val, Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Cplx64, Cplx64>(val, srcDst, len, AddOp{}); }
// The constant is subtracted from the element, not the other way round: an element of -30000 with
// val = 10000 gives -40000 and is stored as -32768.
void TargetLib::SubC_16s_I(Int16 val, Int16* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Int16, Int32>(val, srcDst, len, SubOp{}); }
void TargetLib::SubC_32s_I(Int32 val, Int32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Int32, Int64>(val, srcDst, len, SubOp{}); }
void TargetLib::SubC_32f_I(Real32 val, Real32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Real32, Real32>(val, srcDst, len, SubOp{}); }
void TargetLib::SubC_64f_I(Real64 val, Real64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Real64, Real64>(val, srcDst, len, SubOp{}); }
void TargetLib::SubC_32fc_I(Cplx32 val, Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Cplx32, Cplx32>(val, srcDst, len, SubOp{}); }
void TargetLib::SubC_64fc_I(Cplx64 val, Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Cplx64, Cplx64>(val, srcDst, len, SubOp{}); }
// The product is saturated, not scaled: 300 * 200 = 60000 is stored as 32767.
void TargetLib::MulC_16s_I(Int16 val, Int16* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Int16, Int32>(val, srcDst, len, MulOp{}); }
void TargetLib::MulC_32s_I(Int32 val, Int32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Int32, Int64>(val, srcDst, len, MulOp{}); }
void TargetLib::MulC_32f_I(Real32 val, Real32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Real32, Real32>(val, srcDst, len, MulOp{}); }
void TargetLib::MulC_64f_I(Real64 val, Real64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); ConstOp<Real64, Real64>(val, srcDst, len, MulOp{}); }
// The constant is passed as separate parts and the array as interleaved Real32 values, yet len
// stays the number of complex elements.
void TargetLib::MulC_32fc_I(Cplx32 val, Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); hot::CplxMulConst32(val.re, val.im, reinterpret_cast<Real32*>(srcDst), len); }
void TargetLib::MulC_64fc_I(Cplx64 val, Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); CplxMulC(val, srcDst, len); }

// ---- Array forms -------------------------------------------------------------------------------

void TargetLib::Add_16s_I(const Int16* src, Int16* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Int16, Int32>(src, srcDst, len, AddOp{}); }
void TargetLib::Add_32s_I(const Int32* src, Int32* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Int32, Int64>(src, srcDst, len, AddOp{}); }
void TargetLib::Add_32f_I(const Real32* src, Real32* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real32, Real32>(src, srcDst, len, AddOp{}); }
void TargetLib::Add_64f_I(const Real64* src, Real64* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real64, Real64>(src, srcDst, len, AddOp{}); }
// Complex addition treats the two parts independently, so the array is handled as 2 * len plain
// reals. This works for addition and subtraction only; a product mixes the parts and needs its own
// kernel.
void TargetLib::Add_32fc_I(const Cplx32* src, Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real32, Real32>(reinterpret_cast<const Real32*>(src), reinterpret_cast<Real32*>(srcDst), 2 * len, AddOp{}); }
void TargetLib::Add_64fc_I(const Cplx64* src, Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real64, Real64>(reinterpret_cast<const Real64*>(src), reinterpret_cast<Real64*>(srcDst), 2 * len, AddOp{}); }
void TargetLib::Sub_16s_I(const Int16* src, Int16* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Int16, Int32>(src, srcDst, len, SubOp{}); }
void TargetLib::Sub_32s_I(const Int32* src, Int32* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Int32, Int64>(src, srcDst, len, SubOp{}); }
void TargetLib::Sub_32f_I(const Real32* src, Real32* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real32, Real32>(src, srcDst, len, SubOp{}); }
void TargetLib::Sub_64f_I(const Real64* src, Real64* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real64, Real64>(src, srcDst, len, SubOp{}); }
void TargetLib::Sub_32fc_I(const Cplx32* src, Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real32, Real32>(reinterpret_cast<const Real32*>(src), reinterpret_cast<Real32*>(srcDst), 2 * len, SubOp{}); }
void TargetLib::Sub_64fc_I(const Cplx64* src, Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real64, Real64>(reinterpret_cast<const Real64*>(src), reinterpret_cast<Real64*>(srcDst), 2 * len, SubOp{}); }
void TargetLib::Mul_16s_I(const Int16* src, Int16* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Int16, Int32>(src, srcDst, len, MulOp{}); }
void TargetLib::Mul_32s_I(const Int32* src, Int32* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Int32, Int64>(src, srcDst, len, MulOp{}); }
void TargetLib::Mul_32f_I(const Real32* src, Real32* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real32, Real32>(src, srcDst, len, MulOp{}); }
void TargetLib::Mul_64f_I(const Real64* src, Real64* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); ArrayOp<Real64, Real64>(src, srcDst, len, MulOp{}); }
// Here len is handed over unchanged as the count of complex elements, unlike the doubled count in
// Add_32fc_I.
void TargetLib::Mul_32fc_I(const Cplx32* src, Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); hot::CplxMulInPlace32(reinterpret_cast<const Real32*>(src), reinterpret_cast<Real32*>(srcDst), len); }
void TargetLib::Mul_64fc_I(const Cplx64* src, Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); CplxMulInPlace(src, srcDst, len); }

void TargetLib::Mul_32fc(const Cplx32* a, const Cplx32* b, Cplx32* dst, Int32 len) { TL_REQUIRE(len, a, b, dst); hot::CplxMul32(reinterpret_cast<const Real32*>(a), reinterpret_cast<const Real32*>(b), reinterpret_cast<Real32*>(dst), len); }
void TargetLib::Mul_64fc(const Cplx64* a, const Cplx64* b, Cplx64* dst, Int32 len) { TL_REQUIRE(len, a, b, dst); CplxMul(a, b, dst, len); }

// ---- Division ----------------------------------------------------------------------------------
// Constant forms refuse a zero divisor before touching the array; array forms compute every
// element first and report a zero divisor afterwards.

void TargetLib::DivC_32f_I(Real32 val, Real32* srcDst, Int32 len) {
    TL_REQUIRE(len, srcDst);
    // The comparison also catches -0. Throwing before the loop leaves the array as it was.
    if (val == 0.0f) TL_DIVIDE_BY_ZERO();
    for (Int32 i = 0; i < len; ++i) srcDst[i] = srcDst[i] / val;
}

void TargetLib::DivC_64f_I(Real64 val, Real64* srcDst, Int32 len) {
    TL_REQUIRE(len, srcDst);
    if (val == 0.0) TL_DIVIDE_BY_ZERO();
    for (Int32 i = 0; i < len; ++i) srcDst[i] = srcDst[i] / val;
}

void TargetLib::DivC_32fc_I(Cplx32 val, Cplx32* srcDst, Int32 len) {
    TL_REQUIRE(len, srcDst);
    // Only a constant with both parts zero is refused; a purely imaginary or purely real one
    // divides normally.
    if (IsZero(val)) TL_DIVIDE_BY_ZERO();
    for (Int32 i = 0; i < len; ++i) srcDst[i] = srcDst[i] / val;
}

void TargetLib::DivC_64fc_I(Cplx64 val, Cplx64* srcDst, Int32 len) {
    TL_REQUIRE(len, srcDst);
    if (IsZero(val)) TL_DIVIDE_BY_ZERO();
    for (Int32 i = 0; i < len; ++i) srcDst[i] = srcDst[i] / val;
}

// For src = {2, 0} and srcDst = {6, 1} the array ends up as {3, +inf} and then the exception is
// thrown, so a caller that catches it still finds every quotient in place.
void TargetLib::Div_32f_I(const Real32* src, Real32* srcDst, Int32 len) {
    TL_REQUIRE(len, src, srcDst);
    if (DivArray(src, srcDst, len)) TL_DIVIDE_BY_ZERO();
}

void TargetLib::Div_64f_I(const Real64* src, Real64* srcDst, Int32 len) {
    TL_REQUIRE(len, src, srcDst);
    if (DivArray(src, srcDst, len)) TL_DIVIDE_BY_ZERO();
}

void TargetLib::Div_32fc_I(const Cplx32* src, Cplx32* srcDst, Int32 len) {
    TL_REQUIRE(len, src, srcDst);
    if (DivArray(src, srcDst, len)) TL_DIVIDE_BY_ZERO();
}

// The throw comes after DivArray has overwritten srcDst, so the original dividends are gone by the
// time a caller handles the error.
void TargetLib::Div_64fc_I(const Cplx64* src, Cplx64* srcDst, Int32 len) {
    TL_REQUIRE(len, src, srcDst);
    if (DivArray(src, srcDst, len)) TL_DIVIDE_BY_ZERO();
}

// ---- Unsigned 16-bit forms with a scale --------------------------------------------------------

void TargetLib::SubC_16u(const UInt16* src, UInt16 val, UInt16* dst, Int32 len, Int32 scale) {
    TL_REQUIRE(len, src, dst);
    // Without a scale the result is a plain integer difference and needs no rounding, so the loop
    // avoids Real64 altogether.
    if (scale == 0) {
        for (Int32 i = 0; i < len; ++i) {
            // The difference is taken in Int32 so that it can go negative: 3 - 5 gives -2 and is
            // stored as 0. No upper limit is needed, because subtracting a non-negative val cannot
            // exceed 65535.
            const Int32 d = static_cast<Int32>(src[i]) - static_cast<Int32>(val);
            dst[i] = static_cast<UInt16>(d < 0 ? 0 : d);
        }
        return;
    }
    // The subtraction is done before scaling, so only the final value is rounded: 10 - 3 = 7 with
    // scale 1 is 3.5 and becomes 4.
    for (Int32 i = 0; i < len; ++i)
        dst[i] = ScaleRound16u(static_cast<Real64>(src[i]) - static_cast<Real64>(val), scale);
}

void TargetLib::DivC_16u_I(UInt16 val, UInt16* srcDst, Int32 len, Int32 scale) {
    TL_REQUIRE(len, srcDst);
    // An integer result has no infinity to hold the quotient, so zero is refused before any
    // element changes.
    if (val == 0) TL_DIVIDE_BY_ZERO();
    // A quotient of two 16-bit values is never closer to a half than 1/(2 val), far above the
    // rounding error of the Real64 division, so halves are recognised exactly.
    const Real64 v = val;
    // Quotient and scale are applied in Real64 and rounded once at the end: 5 / 2 with scale 0 is
    // 2.5 and gives 2, and 7 / 2 is 3.5 and gives 4.
    for (Int32 i = 0; i < len; ++i) srcDst[i] = ScaleRound16u(static_cast<Real64>(srcDst[i]) / v, scale);
}

// ---- Byte logic --------------------------------------------------------------------------------

void TargetLib::And_8u(const UInt8* a, const UInt8* b, UInt8* dst, Int32 len) { TL_REQUIRE(len, a, b, dst); for (Int32 i = 0; i < len; ++i) dst[i] = a[i] & b[i]; }
void TargetLib::Or_8u(const UInt8* a, const UInt8* b, UInt8* dst, Int32 len) { TL_REQUIRE(len, a, b, dst); for (Int32 i = 0; i < len; ++i) dst[i] = a[i] | b[i]; }
// Each output byte depends only on the input bytes at the same index, so dst may be the same array
// as a or b.
void TargetLib::Xor_8u(const UInt8* a, const UInt8* b, UInt8* dst, Int32 len) { TL_REQUIRE(len, a, b, dst); for (Int32 i = 0; i < len; ++i) dst[i] = a[i] ^ b[i]; }
void TargetLib::And_8u_I(const UInt8* src, UInt8* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); for (Int32 i = 0; i < len; ++i) srcDst[i] &= src[i]; }
void TargetLib::Or_8u_I(const UInt8* src, UInt8* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); for (Int32 i = 0; i < len; ++i) srcDst[i] |= src[i]; }
void TargetLib::Xor_8u_I(const UInt8* src, UInt8* srcDst, Int32 len) { TL_REQUIRE(len, src, srcDst); for (Int32 i = 0; i < len; ++i) srcDst[i] ^= src[i]; }
// The operand of ~ is promoted to int, so ~0x0F is a negative number with all high bits set; the
// cast keeps the low byte, 0xF0.
void TargetLib::Not_8u(const UInt8* src, UInt8* dst, Int32 len) { TL_REQUIRE(len, src, dst); for (Int32 i = 0; i < len; ++i) dst[i] = static_cast<UInt8>(~src[i]); }
void TargetLib::Not_8u_I(UInt8* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); for (Int32 i = 0; i < len; ++i) srcDst[i] = static_cast<UInt8>(~srcDst[i]); }

}  // namespace DSPL
