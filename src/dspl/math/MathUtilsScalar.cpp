// MathUtils: scalar forms and exact integer functions.
//
// A scalar form whose family also has vector forms runs the same kernel on one element, so the
// two agree bit for bit.

#include <climits>
#include <cmath>

#include "dspl/infra/Assert.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

using TL = TargetLib;

namespace {

// Name of the Int32 limit in the precondition text of GetPowerOfTwoInteger_LTorEQ.
constexpr Int32 i_MAXINT32 = INT32_MAX;

// The scalar's address stands in for an array of length 1, which fits the (src, dst, len) shape of
// the kernels. The caller must name R because it cannot be deduced from the arguments; T and
// Kernel are.
template <typename R, typename T, typename Kernel>
R OneElement(T in, Kernel kernel) {
    R out{};
    kernel(&in, &out, 1);
    return out;
}

}  // namespace

Real32 MathUtils::Abs(Real32 in) { return OneElement<Real32>(in, TL::Abs_32f); }
Real64 MathUtils::Abs(Real64 in) { return OneElement<Real64>(in, TL::Abs_64f); }
// Complex in, real out: 3 + 4j gives 5.
Real32 MathUtils::Abs(const Cplx32& in) { return OneElement<Real32>(in, TL::Mag_32fc); }
Real64 MathUtils::Abs(const Cplx64& in) { return OneElement<Real64>(in, TL::Mag_64fc); }

Real64 MathUtils::Sqr(Real64 in) { return OneElement<Real64>(in, TL::Sqr_64f); }
Real64 MathUtils::Sqrt(Real64 in) { return OneElement<Real64>(in, TL::Sqrt_64f); }

// The self test expects this kernel to take halves away from zero: -0.5 becomes -1 and 0.5 becomes
// 1.
Real32 MathUtils::Round(Real32 in) { return OneElement<Real32>(in, TL::Round_32f); }
Real64 MathUtils::Round(Real64 in) { return OneElement<Real64>(in, TL::Round_64f); }
Real32 MathUtils::Trunc(Real32 in) { return OneElement<Real32>(in, TL::Trunc_32f); }
Real64 MathUtils::Trunc(Real64 in) { return OneElement<Real64>(in, TL::Trunc_64f); }
Real32 MathUtils::Floor(Real32 in) { return OneElement<Real32>(in, TL::Floor_32f); }
Real64 MathUtils::Floor(Real64 in) { return OneElement<Real64>(in, TL::Floor_64f); }
Real32 MathUtils::Ceil(Real32 in) { return OneElement<Real32>(in, TL::Ceil_32f); }
Real64 MathUtils::Ceil(Real64 in) { return OneElement<Real64>(in, TL::Ceil_64f); }

// The result takes the sign of x and stays below |y| in magnitude, so Fmod(-7, 3) is -1, not 2.
Real64 MathUtils::Fmod(Real64 x, Real64 y) {
    DSPL_ASSERT(y!=0.0);
    return std::fmod(x, y);
}
Real32 MathUtils::Fmod(Real32 x, Real32 y) {
    DSPL_ASSERT(y!=0.0f);
    // Real32 values widen exactly, and the remainder of two of them fits a Real32, so neither cast
    // loses anything.
    return static_cast<Real32>(std::fmod(static_cast<Real64>(x), static_cast<Real64>(y)));
}

Real64 MathUtils::Cos(Real64 in) { return OneElement<Real64>(in, TL::Cos_64f); }
Real64 MathUtils::Sin(Real64 in) { return OneElement<Real64>(in, TL::Sin_64f); }
Real64 MathUtils::Atan(Real64 in) { return OneElement<Real64>(in, TL::Atan_64f); }
Real64 MathUtils::Atan2(Real64 y, Real64 x) {
    Real64 out = 0.0;
    // A kernel with two sources does not fit OneElement; y goes first, then x.
    TL::Atan2_64f(&y, &x, &out, 1);
    return out;
}

Cplx32 MathUtils::Expj(Real32 in) { return OneElement<Cplx32>(in, TL::Expj_32f); }
Cplx64 MathUtils::Expj(Real64 in) { return OneElement<Cplx64>(in, TL::Expj_64f); }

Real64 MathUtils::Log10(Real64 in) {
    DSPL_ASSERT(in>0);
    return OneElement<Real64>(in, TL::Log10_64f);
}
Real64 MathUtils::Ln(Real64 in) {
    DSPL_ASSERT(in>0);
    return OneElement<Real64>(in, TL::Ln_64f);
}
// Change of base. A base of 1 would divide by Ln(1) = 0. The quotient is rounded, so use
// Log2Integer where an exact whole number is needed.
Real64 MathUtils::LogB(Real64 in, Real64 baseB) {
    DSPL_ASSERT(baseB>1.0&&in>0.0);
    return Ln(in) / Ln(baseB);
}

Real64 MathUtils::Pow(Real64 x, Real64 y) {
    Real64 out = 0.0;
    TL::Powx_64f(&x, y, &out, 1);
    return out;
}
Real32 MathUtils::Exp(Real32 in) { return OneElement<Real32>(in, TL::Exp_32f); }
Real64 MathUtils::Exp(Real64 in) { return OneElement<Real64>(in, TL::Exp_64f); }
Real64 MathUtils::Pow10(Real64 in) { return OneElement<Real64>(in, TL::Pow10_64f); }
Real32 MathUtils::Erf(Real32 in) { return OneElement<Real32>(in, TL::Erf_32f); }
Real64 MathUtils::Erf(Real64 in) { return OneElement<Real64>(in, TL::Erf_64f); }

// ---- exact integer functions ----------------------------------------------------------------

Int32 MathUtils::SqrtInteger(Int32 v) {
    DSPL_ASSERT(v>=0);
    // A Real64 holds each Int32 exactly, and the cast drops the fraction: 8 has root 2.83 and
    // gives 2.
    const Int32 c = static_cast<Int32>(std::sqrt(static_cast<Real64>(v)));
    // A perfect square whose floating root fell just short.
    const Int64 next = static_cast<Int64>(c) + 1;
    // The square needs 64 bits: for the largest Int32, c is 46340 and 46341 * 46341 = 2147488281
    // no longer fits an Int32.
    return next * next == v ? static_cast<Int32>(next) : c;
}

Int32 MathUtils::Log2Integer(Int32 in) {
    DSPL_ASSERT(in>0);
    Int32 halvings = 0;
    // Counts halvings down to 1, which is the base-2 logarithm rounded down: 9, 4, 2, 1 gives 3.
    while (in > 1) {
        in >>= 1;
        ++halvings;
    }
    return halvings;
}

Int32 MathUtils::Pow2Integer(Int32 in) {
    // Bit 31 is the sign bit of an Int32, so 30 is the largest exponent.
    DSPL_ASSERT(in>=0 && in<31);
    return static_cast<Int32>(1) << in;
}
Int64 MathUtils::Pow2Integer(Int64 in) {
    DSPL_ASSERT(in>=0 && in<63);
    return static_cast<Int64>(1) << in;
}

Int32 MathUtils::GetPowerOfTwoInteger_GTorEQ(Int32 in) {
    // Above 2^30 no Int32 power of two reaches in, and p would overflow before the loop could end.
    DSPL_ASSERT(in>0 && in<=(1L<<30));
    Int32 p = 1;
    while (p < in) p <<= 1;
    return p;
}
Int64 MathUtils::GetPowerOfTwoInteger_GTorEQ(Int64 in) {
    DSPL_ASSERT(in>0 && in <= (1LL << 62));
    Int64 p = 1;
    while (p < in) p <<= 1;
    return p;
}

Int32 MathUtils::GetPowerOfTwoInteger_LTorEQ(Int32 in) {
    DSPL_ASSERT(in>0 && in<=i_MAXINT32);
    // Rounds down through the exponent: 255 gives 7, then 128. Log2Integer returns at most 30 for
    // an Int32, which stays inside the bound of Pow2Integer.
    return Pow2Integer(Log2Integer(in));
}

bool MathUtils::IsExactPowerOfTwoInteger(Int32 in) {
    DSPL_ASSERT(in>0);
    // No Int32 above 2^30 is a power of two; answering that directly keeps such values (lengths
    // that may come from outside) away from the bound of GetPowerOfTwoInteger_GTorEQ.
    if (in > (1 << 30)) return false;
    // Rounding up leaves a power of two unchanged: 8 stays 8, while 5 becomes 8 and fails the
    // comparison.
    return GetPowerOfTwoInteger_GTorEQ(in) == in;
}

}  // namespace DSPL
