#pragma once

#include <cmath>
#include <cstdint>

#include "dspl/infra/Export.h"

namespace DSPL {

using Real32 = float;
using Real64 = double;
using Int16 = std::int16_t;
using Int32 = std::int32_t;  // every length, index, offset and count of the DSP library
using Int64 = std::int64_t;
using UInt8 = std::uint8_t;
using UInt16 = std::uint16_t;
using UInt32 = std::uint32_t;
using Bit = std::uint8_t;  // holds 0 or 1

// The library's single-precision comparison tolerance (assertion texts and self tests name it).
constexpr Real32 SingleTolerance = 9.0e-6f;

// A complex sample: real part immediately followed by the imaginary part, so that n complex
// elements are also 2n reals. Plain arithmetic, without the NaN-recovery slow paths of
// std::complex, because the kernels run it per sample.
template <typename T>
struct BasicCplx {
    T re;
    T im;

    constexpr BasicCplx() : re(0), im(0) {}
    constexpr BasicCplx(T r, T i = 0) : re(r), im(i) {}
    template <typename U>
    constexpr explicit BasicCplx(const BasicCplx<U>& o) : re(static_cast<T>(o.re)), im(static_cast<T>(o.im)) {}

    constexpr BasicCplx& operator+=(const BasicCplx& o) { re += o.re; im += o.im; return *this; }
    constexpr BasicCplx& operator-=(const BasicCplx& o) { re -= o.re; im -= o.im; return *this; }
    constexpr BasicCplx& operator*=(const BasicCplx& o) { *this = *this * o; return *this; }
    constexpr BasicCplx& operator/=(const BasicCplx& o) { *this = *this / o; return *this; }
    constexpr BasicCplx& operator*=(T s) { re *= s; im *= s; return *this; }
    constexpr BasicCplx& operator/=(T s) { re /= s; im /= s; return *this; }

    friend constexpr BasicCplx operator+(const BasicCplx& a, const BasicCplx& b) { return {a.re + b.re, a.im + b.im}; }
    friend constexpr BasicCplx operator-(const BasicCplx& a, const BasicCplx& b) { return {a.re - b.re, a.im - b.im}; }
    friend constexpr BasicCplx operator-(const BasicCplx& a) { return {-a.re, -a.im}; }
    friend constexpr BasicCplx operator*(const BasicCplx& a, const BasicCplx& b) {
        return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    }
    friend constexpr BasicCplx operator*(const BasicCplx& a, T s) { return {a.re * s, a.im * s}; }
    friend constexpr BasicCplx operator*(T s, const BasicCplx& a) { return {a.re * s, a.im * s}; }
    friend constexpr BasicCplx operator/(const BasicCplx& a, const BasicCplx& b) {
        const T d = b.re * b.re + b.im * b.im;
        return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
    }
    friend constexpr BasicCplx operator/(const BasicCplx& a, T s) { return {a.re / s, a.im / s}; }
    // Element comparison: NaN != NaN, +0 == -0.
    friend constexpr bool operator==(const BasicCplx& a, const BasicCplx& b) { return a.re == b.re && a.im == b.im; }
    friend constexpr bool operator!=(const BasicCplx& a, const BasicCplx& b) { return !(a == b); }
};

using Cplx32 = BasicCplx<Real32>;
using Cplx64 = BasicCplx<Real64>;
static_assert(sizeof(Cplx32) == 2 * sizeof(Real32) && sizeof(Cplx64) == 2 * sizeof(Real64));

template <typename T>
constexpr BasicCplx<T> Conj(const BasicCplx<T>& a) { return {a.re, -a.im}; }
template <typename T>
inline T Abs(const BasicCplx<T>& a) { return std::hypot(a.re, a.im); }
template <typename T>
inline T Arg(const BasicCplx<T>& a) { return std::atan2(a.im, a.re); }
template <typename T>
constexpr T Norm(const BasicCplx<T>& a) { return a.re * a.re + a.im * a.im; }

class UnitTestRecorder;

// Holder of the self test of the complex scalar operations above.
class Complex {
public:
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
