// Element-wise mathematics kernels. Arguments outside a function's domain and results beyond
// the range of the type take the IEEE special values (NaN, infinities, zero).

#include <cfloat>
#include <cmath>
#include <complex>

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/TargetLibInternal.h"

namespace DSPL {

using namespace kernels;

namespace {

// Applies op in ascending order. Element i of src is read before element i of dst is written, and
// that step touches no other element, so dst may be the same array as src. A shifted overlap
// behaves differently: with dst = src + 1, each step would read the result of the previous one. A
// len of zero or less writes nothing.
template <typename S, typename D, typename Op>
inline void Map(const S* src, D* dst, Int32 len, Op op) {
    for (Int32 i = 0; i < len; ++i) dst[i] = op(src[i]);
}

// Two-operand form of Map with the same ordering, so dst may coincide with either input. Pow10_32f
// and Pow10_64f depend on this: they pass dst both as the base operand and as the result.
template <typename T, typename Op>
inline void Map2(const T* a, const T* b, T* dst, Int32 len, Op op) {
    for (Int32 i = 0; i < len; ++i) dst[i] = op(a[i], b[i]);
}

// The product stays in T: a Real32 element of 1e20 squares to infinity and one of 1e-30 to zero.
template <typename T>
inline void SqrReal(const T* src, T* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) dst[i] = src[i] * src[i];
}

// Expands (re + i im)^2 into its two parts, so (3, 4) becomes (9 - 16, 2 * 3 * 4) = (-7, 24).
template <typename T>
inline void SqrCplx(const BasicCplx<T>* src, BasicCplx<T>* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        // Both parts are copied out first because the in-place variants pass one array in both
        // roles. Without the copies, writing dst[i].re would replace the real part that the
        // imaginary result still needs.
        const T re = src[i].re, im = src[i].im;
        dst[i].re = re * re - im * im;
        dst[i].im = 2 * re * im;
    }
}

template <typename T>
inline void SqrtReal(const T* src, T* dst, Int32 len) {
    // A negative element gives NaN, while -0 stays -0.
    for (Int32 i = 0; i < len; ++i) dst[i] = std::sqrt(src[i]);
}

// Principal root (non-negative real part, branch cut on the negative real axis).
template <typename T>
inline void SqrtCplx(const BasicCplx<T>* src, BasicCplx<T>* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        // (3, 4) gives (2, 1) and (-4, 0) gives (0, 2). The complete root is held in r before
        // dst[i] is assigned, which keeps the in-place calls correct.
        const std::complex<T> r = std::sqrt(std::complex<T>(src[i].re, src[i].im));
        dst[i] = BasicCplx<T>(r.real(), r.imag());
    }
}

template <typename T>
inline void AbsReal(const T* src, T* dst, Int32 len) {
    // Clears the sign only: -0 becomes +0, either infinity becomes +infinity and a NaN stays NaN.
    for (Int32 i = 0; i < len; ++i) dst[i] = std::fabs(src[i]);
}

}  // namespace

// ---- Absolute value, square, square root ---------------------------------------------------

void TargetLib::Abs_32s(const Int32* src, Int32* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    // |INT32_MIN| does not exist in Int32 and saturates to INT32_MAX.
    for (Int32 i = 0; i < len; ++i) {
        // Widened before negation, since negating INT32_MIN in 32 bits is signed overflow and
        // undefined. In Int64 it becomes 2147483648, which Saturate can then clamp.
        const Int64 v = src[i];
        dst[i] = Saturate<Int32>(v < 0 ? -v : v);
    }
}

void TargetLib::Abs_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); AbsReal(src, dst, len); }
void TargetLib::Abs_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); AbsReal(src, dst, len); }
// The _I variants hand the same pointer to the kernel as source and destination, so a kernel
// changed to write ahead of its reads would break them.
void TargetLib::Abs_32f_I(Real32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); AbsReal(srcDst, srcDst, len); }
void TargetLib::Abs_64f_I(Real64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); AbsReal(srcDst, srcDst, len); }

void TargetLib::Sqr_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); SqrReal(src, dst, len); }
void TargetLib::Sqr_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); SqrReal(src, dst, len); }
void TargetLib::Sqr_32fc(const Cplx32* src, Cplx32* dst, Int32 len) { TL_REQUIRE(len, src, dst); SqrCplx(src, dst, len); }
void TargetLib::Sqr_64fc(const Cplx64* src, Cplx64* dst, Int32 len) { TL_REQUIRE(len, src, dst); SqrCplx(src, dst, len); }
void TargetLib::Sqr_32f_I(Real32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); SqrReal(srcDst, srcDst, len); }
void TargetLib::Sqr_64f_I(Real64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); SqrReal(srcDst, srcDst, len); }
void TargetLib::Sqr_32fc_I(Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); SqrCplx(srcDst, srcDst, len); }
void TargetLib::Sqr_64fc_I(Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); SqrCplx(srcDst, srcDst, len); }

void TargetLib::Sqrt_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); SqrtReal(src, dst, len); }
void TargetLib::Sqrt_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); SqrtReal(src, dst, len); }
void TargetLib::Sqrt_32fc(const Cplx32* src, Cplx32* dst, Int32 len) { TL_REQUIRE(len, src, dst); SqrtCplx(src, dst, len); }
void TargetLib::Sqrt_64fc(const Cplx64* src, Cplx64* dst, Int32 len) { TL_REQUIRE(len, src, dst); SqrtCplx(src, dst, len); }
void TargetLib::Sqrt_32f_I(Real32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); SqrtReal(srcDst, srcDst, len); }
void TargetLib::Sqrt_64f_I(Real64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); SqrtReal(srcDst, srcDst, len); }
void TargetLib::Sqrt_32fc_I(Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); SqrtCplx(srcDst, srcDst, len); }
void TargetLib::Sqrt_64fc_I(Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); SqrtCplx(srcDst, srcDst, len); }

// ---- Trigonometry ----------------------------------------------------------------------------

void TargetLib::Cos_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::cos(x); }); }
// The lambda is needed because std::cos is an overloaded name that cannot be deduced as Op. Its
// parameter type also selects the overload, so the _32f variants compute in single precision and
// the _64f ones in double. Angles are in radians.
void TargetLib::Cos_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::cos(x); }); }
void TargetLib::Sin_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::sin(x); }); }
void TargetLib::Sin_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::sin(x); }); }
// One operand cannot tell opposite quadrants apart, so results stay within -pi/2 to pi/2;
// Atan2_32f covers the full circle.
void TargetLib::Atan_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::atan(x); }); }
void TargetLib::Atan_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::atan(x); }); }

// The ordinate array comes first, as in std::atan2; swapping the two changes the angle. For y = 1,
// x = -1 the result is 3 pi / 4, where atan(y / x) would give -pi / 4. A zero x needs no special
// case.
void TargetLib::Atan2_32f(const Real32* y, const Real32* x, Real32* dst, Int32 len) {
    TL_REQUIRE(len, y, x, dst);
    Map2(y, x, dst, len, [](Real32 a, Real32 b) { return std::atan2(a, b); });
}

void TargetLib::Atan2_64f(const Real64* y, const Real64* x, Real64* dst, Int32 len) {
    TL_REQUIRE(len, y, x, dst);
    Map2(y, x, dst, len, [](Real64 a, Real64 b) { return std::atan2(a, b); });
}

// ---- Logarithms, exponential, error function ---------------------------------------------

void TargetLib::Log10_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::log10(x); }); }
// Zero gives -infinity and a negative element gives NaN; the Ln variants behave alike.
void TargetLib::Log10_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::log10(x); }); }
void TargetLib::Ln_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::log(x); }); }
void TargetLib::Ln_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::log(x); }); }
// Overflows to infinity above roughly 88.7. Very negative elements may end as subnormals or zero
// here, as there is no lower limit like the one in Exp_64f.
void TargetLib::Exp_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::exp(x); }); }

// The result for a value can depend on len. A lone -750 yields DBL_MIN, about 2.2e-308, but the
// same -750 in an array of two yields 0. Splitting a block into single-element calls is therefore
// not equivalent to one call.
void TargetLib::Exp_64f(const Real64* src, Real64* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    // The later finiteness test must see the argument, not the result. In place, -infinity would
    // already have become 0, which is finite, and would wrongly be raised to DBL_MIN.
    const Real64 x0 = src[0];  // before writing: src and dst may be the same array
    Map(src, dst, len, [](Real64 x) { return std::exp(x); });
    // A single value whose exponential falls below the normal range (an underflow, not the
    // exact 0 of -inf) is reported as the smallest positive normal value, which callers take
    // as "practically zero" without a subnormal or a zero they would have to guard against.
    if (len == 1 && std::isfinite(x0) && dst[0] < DBL_MIN) dst[0] = DBL_MIN;
}

void TargetLib::Erf_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::erf(x); }); }
void TargetLib::Erf_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::erf(x); }); }

// ---- Powers --------------------------------------------------------------------------------

void TargetLib::Pow_32f(const Real32* base, const Real32* exponent, Real32* dst, Int32 len) {
    TL_REQUIRE(len, base, exponent, dst);
    // A negative base with a non-integer finite exponent gives NaN, and an exponent of 0 gives 1
    // for any base.
    Map2(base, exponent, dst, len, [](Real32 a, Real32 b) { return std::pow(a, b); });
}

void TargetLib::Pow_64f(const Real64* base, const Real64* exponent, Real64* dst, Int32 len) {
    TL_REQUIRE(len, base, exponent, dst);
    Map2(base, exponent, dst, len, [](Real64 a, Real64 b) { return std::pow(a, b); });
}

void TargetLib::Powx_32f(const Real32* src, Real32 value, Real32* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    // The single exponent is captured by value and shared by the whole array, so no exponent array
    // has to be filled.
    Map(src, dst, len, [value](Real32 x) { return std::pow(x, value); });
}

void TargetLib::Powx_64f(const Real64* src, Real64 value, Real64* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    Map(src, dst, len, [value](Real64 x) { return std::pow(x, value); });
}

void TargetLib::Pow10_32f(const Real32* src, Real32* dst, Int32 len) {
    // The arrays must differ because dst is filled with the base before the exponents are read. In
    // place, the exponents would be lost and each result would be 10^10.
    DSPL_ASSERT(src!=dst);
    Set_32f(10.0f, dst, len);
    // dst now holds the bases and is overwritten one element at a time: an exponent of 2 turns its
    // 10 into 100.
    Pow_32f(dst, src, dst, len);
}

void TargetLib::Pow10_64f(const Real64* src, Real64* dst, Int32 len) {
    DSPL_ASSERT(src!=dst);
    Set_64f(10.0, dst, len);
    Pow_64f(dst, src, dst, len);
}

}  // namespace DSPL
