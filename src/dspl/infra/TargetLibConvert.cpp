// Fill, copy, type conversion and rounding kernels.

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/TargetLibInternal.h"

namespace DSPL {

using namespace kernels;

namespace {

// Fills, copies, converts and rounds vectors one element at a time. The public kernels pass their
// length and pointers to TL_REQUIRE and then use a small local template, a C library memory call
// or a kernel in hot. The care lies in the narrowing conversions: values outside the target range
// are limited before the cast, and the scaled forms turn a binary scale into a factor first. No
// state is shared between calls.
template <typename T>
inline void Fill(T val, T* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) dst[i] = val;
}

// Copies raw bytes, so T must be trivially copyable. The cast to size_t would turn a negative len
// into a huge count, so len must already be non-negative on arrival.
template <typename T>
inline void CopyN(const T* src, T* dst, Int32 len) {
    // memmove: callers shift elements inside one vector with overlapping ranges.
    std::memmove(dst, src, static_cast<std::size_t>(len) * sizeof(T));
}

// Converts by plain static_cast with no range check, so it suits only targets whose range covers
// the source. Precision can still be lost: the Int32 value 16777217 becomes 16777216 in Real32.
template <typename From, typename To>
inline void Widen(const From* src, To* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) dst[i] = static_cast<To>(src[i]);
}

// Applies op to each element in turn. Callers pass lambdas because a bare std::round or std::floor
// names an overload set, from which Op could not be deduced.
template <typename T, typename Op>
inline void Map(const T* src, T* dst, Int32 len, Op op) {
    for (Int32 i = 0; i < len; ++i) dst[i] = op(src[i]);
}

}  // namespace

// ---- Fill and copy ------------------------------------------------------------------------

void TargetLib::Zero_32fc(Cplx32* dst, Int32 len) { TL_REQUIRE(len, dst); Fill(Cplx32(0.0f, 0.0f), dst, len); }
void TargetLib::Zero_64fc(Cplx64* dst, Int32 len) { TL_REQUIRE(len, dst); Fill(Cplx64(0.0, 0.0), dst, len); }

// memset works here because an element is exactly one byte; wider types need Fill, as memset would
// repeat a single byte through the element.
void TargetLib::Set_8u(UInt8 val, UInt8* dst, Int32 len) { TL_REQUIRE(len, dst); std::memset(dst, val, static_cast<std::size_t>(len)); }
void TargetLib::Set_16s(Int16 val, Int16* dst, Int32 len) { TL_REQUIRE(len, dst); Fill(val, dst, len); }
void TargetLib::Set_32s(Int32 val, Int32* dst, Int32 len) { TL_REQUIRE(len, dst); Fill(val, dst, len); }
void TargetLib::Set_32f(Real32 val, Real32* dst, Int32 len) { TL_REQUIRE(len, dst); Fill(val, dst, len); }
void TargetLib::Set_64f(Real64 val, Real64* dst, Int32 len) { TL_REQUIRE(len, dst); Fill(val, dst, len); }
void TargetLib::Set_32fc(Cplx32 val, Cplx32* dst, Int32 len) { TL_REQUIRE(len, dst); Fill(val, dst, len); }
void TargetLib::Set_64fc(Cplx64 val, Cplx64* dst, Int32 len) { TL_REQUIRE(len, dst); Fill(val, dst, len); }

void TargetLib::Copy_8u(const UInt8* src, UInt8* dst, Int32 len) { TL_REQUIRE(len, src, dst); CopyN(src, dst, len); }
void TargetLib::Copy_16s(const Int16* src, Int16* dst, Int32 len) { TL_REQUIRE(len, src, dst); CopyN(src, dst, len); }
void TargetLib::Copy_32s(const Int32* src, Int32* dst, Int32 len) { TL_REQUIRE(len, src, dst); CopyN(src, dst, len); }
void TargetLib::Copy_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); CopyN(src, dst, len); }
void TargetLib::Copy_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); CopyN(src, dst, len); }
void TargetLib::Copy_32fc(const Cplx32* src, Cplx32* dst, Int32 len) { TL_REQUIRE(len, src, dst); CopyN(src, dst, len); }
void TargetLib::Copy_64fc(const Cplx64* src, Cplx64* dst, Int32 len) { TL_REQUIRE(len, src, dst); CopyN(src, dst, len); }

// ---- Conversions --------------------------------------------------------------------------

void TargetLib::Convert_32f64f(const Real32* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Widen(src, dst, len); }

// Narrows with saturation: 1e39 becomes FLT_MAX, about 3.4e38, rather than infinity. The limits
// are applied in Real64 because converting a finite value beyond the Real32 range has no defined
// result in C++.
void TargetLib::Convert_64f32f(const Real64* src, Real32* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    constexpr Real64 big = FLT_MAX;
    constexpr Real64 inf = std::numeric_limits<Real64>::infinity();
    for (Int32 i = 0; i < len; ++i) {
        const Real64 x = src[i];
        // Finite values beyond the Real32 range saturate; infinities and NaN stay what they are.
        Real64 c = (x > big && x != inf) ? big : x;
        // The mirror of the upper limit, so -1e39 becomes -FLT_MAX. NaN fails both comparisons and
        // passes through.
        c = (c < -big && c != -inf) ? -big : c;
        dst[i] = static_cast<Real32>(c);
    }
}

// Real32 has 24 significant bits, so integers beyond 2^24 in magnitude may be rounded.
void TargetLib::Convert_32s32f(const Int32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Widen(src, dst, len); }
// Exact for every Int32, since Real64 has 53 significant bits.
void TargetLib::Convert_32s64f(const Int32* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Widen(src, dst, len); }
void TargetLib::Convert_16s32f(const Int16* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); hot::Widen16s32f(src, dst, len); }
void TargetLib::Convert_16s32s(const Int16* src, Int32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Widen(src, dst, len); }
// Exact, because 16 bits fit easily into the 24 significant bits of Real32.
void TargetLib::Convert_16u32f(const UInt16* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Widen(src, dst, len); }

void TargetLib::Convert_32f32s(const Real32* src, Int32* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    hot::Float32To32sTrunc(src, dst, len);
}

// Truncates towards zero after limiting the range: -2.7 becomes -2 and 3e9 becomes 2147483647.
void TargetLib::Convert_64f32s(const Real64* src, Int32* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    // Both limits are exactly representable in Real64, so a clamped value is still valid for the
    // cast to Int32.
    constexpr Real64 lo = -2147483648.0, hi = 2147483647.0;
    for (Int32 i = 0; i < len; ++i) {
        const Real64 x = src[i];
        // x == x is false only for NaN, which is mapped to 0 because casting it to an integer is
        // undefined.
        const Real64 c = x == x ? Clamp(x, lo, hi) : 0.0;
        dst[i] = static_cast<Int32>(c);
    }
}

// Passes the same flag and factor as the overload below does for RndZero with scale 0.
void TargetLib::Convert_32f16s(const Real32* src, Int16* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    hot::Float32To16s(src, dst, len, false, 1.0f);
}

// 2^-scale is exact in Real32 for the scales the library uses (|scale| <= 100), so the product
// is exact unless it leaves the Real32 range, where saturation decides anyway. Multiplying by
// 1 for scale 0 changes nothing, NaN and -0 included.
void TargetLib::Convert_32f16s(const Real32* src, Int16* dst, Int32 len, ConvertRoundMode mode, Int32 scale) {
    TL_REQUIRE(len, src, dst);
    // The mode is reduced to one flag, so all modes other than RndZero behave alike. The scale
    // becomes a multiplier: scale 3 gives 0.125 and scale -2 gives 4.
    hot::Float32To16s(src, dst, len, mode != RndZero, std::ldexp(1.0f, -scale));
}

// Uses the same flag and factor as the signed form; only the target kernel differs.
void TargetLib::Convert_32f16u(const Real32* src, UInt16* dst, Int32 len, ConvertRoundMode mode, Int32 scale) {
    TL_REQUIRE(len, src, dst);
    hot::Float32To16u(src, dst, len, mode != RndZero, std::ldexp(1.0f, -scale));
}

// ---- Rounding to integral values ------------------------------------------------------------

void TargetLib::Round_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::round(x); }); }
// std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3, unlike rounding halves
// to even.
void TargetLib::Round_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::round(x); }); }
void TargetLib::Trunc_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::trunc(x); }); }
// Drops the fraction towards zero: -2.7 gives -2, where Floor_64f gives -3.
void TargetLib::Trunc_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::trunc(x); }); }
void TargetLib::Floor_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::floor(x); }); }
void TargetLib::Floor_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::floor(x); }); }
void TargetLib::Ceil_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real32 x) { return std::ceil(x); }); }
// Rounds towards plus infinity, so -2.7 gives -2 and 2.1 gives 3. The result stays floating-point,
// hence no integer range limit applies.
void TargetLib::Ceil_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Map(src, dst, len, [](Real64 x) { return std::ceil(x); }); }

}  // namespace DSPL
