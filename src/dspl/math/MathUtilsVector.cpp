// MathUtils: element-wise vector families.

#include <type_traits>

#include "dspl/infra/Assert.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/Vector.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

using TL = TargetLib;

namespace {

// Sizes the destination to n unless it is one of the sources. Resizing a vector resets its
// view to the start of its allocation, which would move a narrowed source under the kernel;
// a destination that is a source already has the length.
template <typename D, typename... S>
void SizeDestination(D& dst, Int32 n, const S&... srcs) {
    // Compares object addresses and not data ranges. The casts to const void* are needed because
    // destination and source can have different types, as when a real vector receives the
    // magnitudes of a complex one.
    if (((static_cast<const void*>(&dst) == static_cast<const void*>(&srcs)) || ...)) return;
    dst.Resize(n);
}

// dst = f(src) through one kernel (src, dst, len). An empty source stops at its accessor.
template <typename D, typename S, typename Kernel>
void Unary(D& dst, const S& src, Kernel kernel) {
    // Length and source pointer are read before the destination is sized. The destination's
    // pointer is fetched only afterwards, since Resize may move its storage. When dst is src, the
    // kernel receives the same array twice and must allow that.
    const Int32 n = src.GetSize();
    const auto* pSrc = src.GetPtr(0);
    SizeDestination(dst, n, src);
    kernel(pSrc, dst.GetPtr(0), n);
}

// In place through a two-pointer kernel given the same array twice.
template <typename V, typename Kernel>
void InPlace(V& srcdst, Kernel kernel) {
    auto* p = srcdst.GetPtr(0);
    kernel(p, p, srcdst.GetSize());
}

// Rounding families work on the reals of a vector: complex elements are two reals each.
template <typename V>
auto RealsOf(V& v) {
    using E = std::remove_reference_t<decltype(v[0])>;
    // if constexpr keeps only the matching branch, so the deduced return type can differ per
    // vector type. The cast relies on a complex element being stored as its two reals next to each
    // other.
    if constexpr (std::is_same_v<E, Cplx32>) {
        return reinterpret_cast<Real32*>(v.GetPtr(0));
    } else if constexpr (std::is_same_v<E, Cplx64>) {
        return reinterpret_cast<Real64*>(v.GetPtr(0));
    } else {
        return v.GetPtr(0);
    }
}
// Has to agree with RealsOf: three complex elements are six reals. The const vector yields const
// elements, so without remove_cv the complex test would fail and half of the reals would be left
// out.
template <typename V>
Int32 RealCount(const V& v) {
    using E = std::remove_cv_t<std::remove_reference_t<decltype(v.GetPtr(0)[0])>>;
    return (std::is_same_v<E, Cplx32> || std::is_same_v<E, Cplx64>) ? 2 * v.GetSize() : v.GetSize();
}

// Real and imaginary parts are rounded independently: 2.3 - 2.3j under Floor becomes 2 - 3j.
template <typename V, typename Kernel>
void RoundReals(V& srcdst, Kernel kernel) {
    auto* p = RealsOf(srcdst);
    kernel(p, p, RealCount(srcdst));
}

// Works in place, so callers that must keep their source copy it first. T is named by the caller
// and sets the precision of the guard, which is added before the kernel runs.
template <typename V, typename T, typename Kernel>
void Logarithm(V& srcDst, MathUtils::Log0CheckType log0Check, Kernel kernel) {
    // Every element is shifted, not only zeros; for normal magnitudes the sum rounds back to
    // the element itself.
    if (log0Check.GuardsZero()) srcDst.Add(static_cast<T>(MathUtils::Log0Guard));
    InPlace(srcDst, kernel);
}

// Applies pick(a, b) element by element. dst may be either source, because each pair is read
// before its slot is written.
template <typename V, typename Kernel>
void ElementPairs(V& dst, const V& src1, const V& src2, Kernel pick) {
    // The loop runs to the length of src1 and indexes src2 with the same i, so unequal lengths
    // would read past the shorter one.
    DSPL_ASSERT(src1.GetSize()==src2.GetSize());
    const Int32 n = src1.GetSize();
    const auto* a = src1.GetPtr(0);
    const auto* b = src2.GetPtr(0);
    SizeDestination(dst, n, src1, src2);
    auto* d = dst.GetPtr(0);
    for (Int32 i = 0; i < n; ++i) d[i] = pick(a[i], b[i]);
}

// Computes dst[i] = src[i+1] - src[i] and leaves N-1 elements. For {1, 4, 9} the destination
// starts as a copy, its view shrinks to {4, 9}, and subtracting {1, 4} gives {3, 5}.
template <typename V, typename Kernel>
void FirstDifferences(V& dst, const V& src, Kernel subtract) {
    // With fewer than two elements nothing would be left after the truncation.
    DSPL_ASSERT(src.GetSize()>=2);
    if (static_cast<const void*>(&dst) == static_cast<const void*>(&src)) {
        // The source is read after the destination's view has moved, so work on a copy.
        const V copy(src);
        // Recurses once only: the copy is a different object, so the inner call takes the path
        // below.
        FirstDifferences(dst, copy, subtract);
        return;
    }
    // The whole source is copied before the view moves, because the minuends are the source's own
    // elements from index 1 on.
    dst = src;
    dst.Truncate(1);  // view of elements 1 .. N-1, no data moved
    // The length is read from the truncated destination, so N-1 elements are processed and the
    // last source element is not used as a subtrahend.
    subtract(src.GetPtr(0), dst.GetPtr(0), dst.GetSize());
}

}  // namespace

// ---- complex conjugate ----------------------------------------------------------------------

void MathUtils::Conj(VecCplx32& srcdst) {
    DSPL_ASSERT(srcdst.GetSize()>0);
    TL::Conj_32fc_I(srcdst.GetPtr(0), srcdst.GetSize());
}
void MathUtils::Conj(VecCplx64& srcdst) {
    DSPL_ASSERT(srcdst.GetSize()>0);
    TL::Conj_64fc_I(srcdst.GetPtr(0), srcdst.GetSize());
}
// Conjugates and reverses in place: {1+2j, 3-4j} becomes {3+4j, 1-2j}. Either step could come
// first, since one changes values and the other positions.
void MathUtils::ConjFlip(VecCplx32& srcdst) {
    DSPL_ASSERT(srcdst.GetSize()>0);
    TL::Conj_32fc_I(srcdst.GetPtr(0), srcdst.GetSize());
    TL::Flip_32fc_I(srcdst.GetPtr(0), srcdst.GetSize());
}
void MathUtils::ConjFlip(VecCplx64& srcdst) {
    DSPL_ASSERT(srcdst.GetSize()>0);
    TL::Conj_64fc_I(srcdst.GetPtr(0), srcdst.GetSize());
    TL::Flip_64fc_I(srcdst.GetPtr(0), srcdst.GetSize());
}

// ---- absolute value, squares, roots ---------------------------------------------------------

void MathUtils::Abs(VecInt32& dst, const VecInt32& src) { Unary(dst, src, TL::Abs_32s); }
void MathUtils::Abs(VecReal32& dst, const VecReal32& src) { Unary(dst, src, TL::Abs_32f); }
void MathUtils::Abs(VecReal64& dst, const VecReal64& src) { Unary(dst, src, TL::Abs_64f); }
// The one-argument forms use separate kernels that take a single pointer, so they need no sizing
// and no aliasing check.
void MathUtils::Abs(VecReal32& srcdst) { TL::Abs_32f_I(srcdst.GetPtr(0), srcdst.GetSize()); }
void MathUtils::Abs(VecReal64& srcdst) { TL::Abs_64f_I(srcdst.GetPtr(0), srcdst.GetSize()); }
// Source and destination differ in type here, so they cannot be the same object and the
// destination is resized each time.
void MathUtils::Abs(VecReal32& dst, const VecCplx32& src) { Unary(dst, src, TL::Mag_32fc); }
void MathUtils::Abs(VecReal64& dst, const VecCplx64& src) { Unary(dst, src, TL::Mag_64fc); }

void MathUtils::Sqr(VecReal32& dst, const VecReal32& src) { Unary(dst, src, TL::Sqr_32f); }
void MathUtils::Sqr(VecReal64& dst, const VecReal64& src) { Unary(dst, src, TL::Sqr_64f); }
// The complex square, not the squared magnitude: 3 + 4j gives -7 + 24j, where the magnitude
// squared would be 25.
void MathUtils::Sqr(VecCplx32& dst, const VecCplx32& src) { Unary(dst, src, TL::Sqr_32fc); }
void MathUtils::Sqr(VecCplx64& dst, const VecCplx64& src) { Unary(dst, src, TL::Sqr_64fc); }
void MathUtils::Sqr(VecReal32& srcdst) { TL::Sqr_32f_I(srcdst.GetPtr(0), srcdst.GetSize()); }
void MathUtils::Sqr(VecReal64& srcdst) { TL::Sqr_64f_I(srcdst.GetPtr(0), srcdst.GetSize()); }
void MathUtils::Sqr(VecCplx32& srcdst) { TL::Sqr_32fc_I(srcdst.GetPtr(0), srcdst.GetSize()); }
void MathUtils::Sqr(VecCplx64& srcdst) { TL::Sqr_64fc_I(srcdst.GetPtr(0), srcdst.GetSize()); }

void MathUtils::Sqrt(VecReal32& dst, const VecReal32& src) { Unary(dst, src, TL::Sqrt_32f); }
void MathUtils::Sqrt(VecReal64& dst, const VecReal64& src) { Unary(dst, src, TL::Sqrt_64f); }
void MathUtils::Sqrt(VecCplx32& dst, const VecCplx32& src) { Unary(dst, src, TL::Sqrt_32fc); }
void MathUtils::Sqrt(VecCplx64& dst, const VecCplx64& src) { Unary(dst, src, TL::Sqrt_64fc); }
void MathUtils::Sqrt(VecReal32& srcdst) { TL::Sqrt_32f_I(srcdst.GetPtr(0), srcdst.GetSize()); }
void MathUtils::Sqrt(VecReal64& srcdst) { TL::Sqrt_64f_I(srcdst.GetPtr(0), srcdst.GetSize()); }
void MathUtils::Sqrt(VecCplx32& srcdst) { TL::Sqrt_32fc_I(srcdst.GetPtr(0), srcdst.GetSize()); }
void MathUtils::Sqrt(VecCplx64& srcdst) { TL::Sqrt_64fc_I(srcdst.GetPtr(0), srcdst.GetSize()); }

// ---- rounding -------------------------------------------------------------------------------

#define DSPL_MATHUTILS_ROUNDING(Name)                                                                  \
    void MathUtils::Name(Real32* srcdst, Int32 len) { TL::Name##_32f(srcdst, srcdst, len); }           \
    void MathUtils::Name(Real64* srcdst, Int32 len) { TL::Name##_64f(srcdst, srcdst, len); }           \
    void MathUtils::Name(VecReal32& srcdst) { RoundReals(srcdst, TL::Name##_32f); }                    \
    void MathUtils::Name(VecReal64& srcdst) { RoundReals(srcdst, TL::Name##_64f); }                    \
    void MathUtils::Name(VecCplx32& srcdst) { RoundReals(srcdst, TL::Name##_32f); }                    \
    void MathUtils::Name(VecCplx64& srcdst) { RoundReals(srcdst, TL::Name##_64f); }

// Each use defines six overloads and pastes the name onto the kernel, so Round reaches Round_32f
// and Round_64f. The pointer forms pass len on unchecked; the complex forms go through RoundReals
// with the same real kernels as the real ones.
DSPL_MATHUTILS_ROUNDING(Round)
DSPL_MATHUTILS_ROUNDING(Trunc)
DSPL_MATHUTILS_ROUNDING(Floor)
DSPL_MATHUTILS_ROUNDING(Ceil)

#undef DSPL_MATHUTILS_ROUNDING

// ---- trigonometry ---------------------------------------------------------------------------

void MathUtils::Cos(VecReal32& dst, const VecReal32& src) {
    DSPL_ASSERT(src.GetSize()>0);
    Unary(dst, src, TL::Cos_32f);
}
void MathUtils::Cos(VecReal64& dst, const VecReal64& src) {
    DSPL_ASSERT(src.GetSize()>0);
    Unary(dst, src, TL::Cos_64f);
}
void MathUtils::Sin(VecReal32& dst, const VecReal32& src) {
    DSPL_ASSERT(src.GetSize()>0);
    Unary(dst, src, TL::Sin_32f);
}
void MathUtils::Sin(VecReal64& dst, const VecReal64& src) {
    DSPL_ASSERT(src.GetSize()>0);
    Unary(dst, src, TL::Sin_64f);
}

// Element n is the cosine of phase + n * step, with step in radians per element; step = pi/2 and
// phase = 0 give about 1, 0, -1, 0. The Expj tones take cycles per element instead.
void MathUtils::Cos(VecReal32& dst, Int32 len, Real64 step, Real64 phase) {
    DSPL_ASSERT(len>0);
    VecReal32 ramp;
    // Ramp takes the start value before the step, the reverse of this method's own parameters.
    // Both are narrowed to Real32 first, so the rounding error of step is multiplied by n and long
    // outputs drift.
    ramp.Ramp(len, static_cast<Real32>(phase), static_cast<Real32>(step));
    Cos(dst, ramp);
}
void MathUtils::Cos(VecReal64& dst, Int32 len, Real64 step, Real64 phase) {
    DSPL_ASSERT(len>0);
    VecReal64 ramp;
    // Step and phase stay in Real64 here, which keeps the phase far more accurate over long
    // outputs than in the Real32 form.
    ramp.Ramp(len, phase, step);
    Cos(dst, ramp);
}
// The same ramp method as the Cos form, with the same narrowing of step and phase before the ramp
// is built.
void MathUtils::Sin(VecReal32& dst, Int32 len, Real64 step, Real64 phase) {
    DSPL_ASSERT(len>0);
    VecReal32 ramp;
    ramp.Ramp(len, static_cast<Real32>(phase), static_cast<Real32>(step));
    Sin(dst, ramp);
}
void MathUtils::Sin(VecReal64& dst, Int32 len, Real64 step, Real64 phase) {
    DSPL_ASSERT(len>0);
    VecReal64 ramp;
    ramp.Ramp(len, phase, step);
    Sin(dst, ramp);
}

void MathUtils::Atan(VecReal32& dst, const VecReal32& src) { Unary(dst, src, TL::Atan_32f); }
void MathUtils::Atan(VecReal64& dst, const VecReal64& src) { Unary(dst, src, TL::Atan_64f); }

// src1 holds y and src2 holds x. dst may be either of them: the source pointers are taken first
// and SizeDestination then leaves such a destination alone.
void MathUtils::Atan2(VecReal32& dst, const VecReal32& src1, const VecReal32& src2) {
    DSPL_ASSERT(src1.GetSize()==src2.GetSize());
    const Int32 n = src1.GetSize();
    const Real32* y = src1.GetPtr(0);
    const Real32* x = src2.GetPtr(0);
    SizeDestination(dst, n, src1, src2);
    TL::Atan2_32f(y, x, dst.GetPtr(0), n);
}
void MathUtils::Atan2(VecReal64& dst, const VecReal64& src1, const VecReal64& src2) {
    DSPL_ASSERT(src1.GetSize()==src2.GetSize());
    const Int32 n = src1.GetSize();
    const Real64* y = src1.GetPtr(0);
    const Real64* x = src2.GetPtr(0);
    SizeDestination(dst, n, src1, src2);
    TL::Atan2_64f(y, x, dst.GetPtr(0), n);
}

// ---- complex exponentials and tones ---------------------------------------------------------

void MathUtils::Expj(VecCplx32& dst, const VecReal32& src) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len > 0);
    // A plain Resize is enough: the source is real and the destination complex, so they are
    // different objects.
    dst.Resize(len);
    TL::Expj_32f(src.GetPtr(0), dst.GetPtr(0), len);
}
void MathUtils::Expj(VecCplx64& dst, const VecReal64& src) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len > 0);
    dst.Resize(len);
    TL::Expj_64f(src.GetPtr(0), dst.GetPtr(0), len);
}

// Element n is exp(j(2 pi freq n + phase)): freq counts cycles per element and phase is in
// radians. With freq = 0.25 and phase = 0 the tone runs 1, j, -1, -j.
void MathUtils::Expj(VecCplx32& dst, Int32 len, Real32 freq, Real32 phase) {
    DSPL_ASSERT(len > 0);
    dst.Resize(len);
    Real32 endPhase = phase;  // the kernel leaves the phase after the last sample; not wanted here
    TL::Tone_Direct_32fc(dst.GetPtr(0), len, 1.0f, freq, &endPhase);
}
void MathUtils::Expj(VecCplx64& dst, Int32 len, Real64 freq, Real64 phase) {
    DSPL_ASSERT(len > 0);
    dst.Resize(len);
    // A copy, since the kernel writes the running phase back through the pointer it is given.
    Real64 endPhase = phase;
    TL::Tone_Direct_64fc(dst.GetPtr(0), len, 1.0, freq, &endPhase);
}
// Builds the tone in Real64 and narrows only the finished samples, so rounding of freq does not
// build up along the vector as it can in the Real32 form. The price is a temporary of len Cplx64
// elements.
void MathUtils::Expj_EP(VecCplx32& dst, Int32 len, Real64 freq, Real64 phase) {
    DSPL_ASSERT(len > 0);
    VecCplx64 tone;
    Expj(tone, len, freq, phase);
    VecUtils::Convert(dst, tone);
}

// ---- logarithms -----------------------------------------------------------------------------

void MathUtils::Log10(VecReal32& srcDst, Log0CheckType log0Check) {
    DSPL_ASSERT(srcDst.GetSize()>0);
    Logarithm<VecReal32, Real32>(srcDst, log0Check, TL::Log10_32f);
}
void MathUtils::Log10(VecReal64& srcDst, Log0CheckType log0Check) {
    DSPL_ASSERT(srcDst.GetSize()>0);
    Logarithm<VecReal64, Real64>(srcDst, log0Check, TL::Log10_64f);
}
void MathUtils::Log10(VecReal32& dst, const VecReal32& src, Log0CheckType log0Check) {
    DSPL_ASSERT(src.GetSize()>0);
    // Logarithm shifts and overwrites what it is given, so it works on a copy in dst and a
    // separate src keeps its values.
    dst = src;
    Logarithm<VecReal32, Real32>(dst, log0Check, TL::Log10_32f);
}
void MathUtils::Log10(VecReal64& dst, const VecReal64& src, Log0CheckType log0Check) {
    DSPL_ASSERT(src.GetSize()>0);
    dst = src;
    Logarithm<VecReal64, Real64>(dst, log0Check, TL::Log10_64f);
}

// The Ln forms follow the Log10 forms step by step, guard included, and differ only in the kernel.
void MathUtils::Ln(VecReal32& srcDst, Log0CheckType log0Check) {
    DSPL_ASSERT(srcDst.GetSize()>0);
    Logarithm<VecReal32, Real32>(srcDst, log0Check, TL::Ln_32f);
}
void MathUtils::Ln(VecReal64& srcDst, Log0CheckType log0Check) {
    DSPL_ASSERT(srcDst.GetSize()>0);
    Logarithm<VecReal64, Real64>(srcDst, log0Check, TL::Ln_64f);
}
void MathUtils::Ln(VecReal32& dst, const VecReal32& src, Log0CheckType log0Check) {
    DSPL_ASSERT(src.GetSize()>0);
    // As in Log10, the copy keeps the guard's shift away from the source.
    dst = src;
    Logarithm<VecReal32, Real32>(dst, log0Check, TL::Ln_32f);
}
void MathUtils::Ln(VecReal64& dst, const VecReal64& src, Log0CheckType log0Check) {
    DSPL_ASSERT(src.GetSize()>0);
    dst = src;
    Logarithm<VecReal64, Real64>(dst, log0Check, TL::Ln_64f);
}

// ---- powers and exponentials ----------------------------------------------------------------

void MathUtils::Pow(VecReal32& dst, const VecReal32& src, Real32 p) {
    DSPL_ASSERT(src.GetSize() > 0);
    const Int32 n = src.GetSize();
    const Real32* pSrc = src.GetPtr(0);
    SizeDestination(dst, n, src);
    TL::Powx_32f(pSrc, p, dst.GetPtr(0), n);
}
void MathUtils::Pow(VecReal64& dst, const VecReal64& src, Real64 p) {
    DSPL_ASSERT(src.GetSize() > 0);
    const Int32 n = src.GetSize();
    const Real64* pSrc = src.GetPtr(0);
    SizeDestination(dst, n, src);
    TL::Powx_64f(pSrc, p, dst.GetPtr(0), n);
}
// Passes the same vector as source and destination. The three-argument form recognises this and
// skips the resize, so the view stays where it is.
void MathUtils::Pow(VecReal32& srcdst, Real32 p) { Pow(srcdst, srcdst, p); }
void MathUtils::Pow(VecReal64& srcdst, Real64 p) { Pow(srcdst, srcdst, p); }

void MathUtils::Exp(VecReal32& dst, const VecReal32& src) {
    DSPL_ASSERT(src.GetSize() > 0);
    Unary(dst, src, TL::Exp_32f);
}
void MathUtils::Exp(VecReal64& dst, const VecReal64& src) {
    DSPL_ASSERT(src.GetSize() > 0);
    Unary(dst, src, TL::Exp_64f);
}
// Selects the two-vector form, so there is no recursion; the kernel then works in place on one
// array.
void MathUtils::Exp(VecReal32& srcdst) { Exp(srcdst, srcdst); }
void MathUtils::Exp(VecReal64& srcdst) { Exp(srcdst, srcdst); }

void MathUtils::Pow10(VecReal32& dst, const VecReal32& src) {
    DSPL_ASSERT(src.GetSize() > 0);
    // The kernel needs distinct arrays.
    if (static_cast<const void*>(&dst) == static_cast<const void*>(&src)) return Pow10(dst);
    // Reached only with distinct vectors, so resizing the destination cannot disturb the
    // exponents.
    dst.Resize(src.GetSize());
    TL::Pow10_32f(src.GetPtr(0), dst.GetPtr(0), src.GetSize());
}
void MathUtils::Pow10(VecReal64& dst, const VecReal64& src) {
    DSPL_ASSERT(src.GetSize() > 0);
    // A call with one vector in both places goes to the in-place form, which copies the exponents
    // and comes back here with two distinct objects. The detour therefore happens once.
    if (static_cast<const void*>(&dst) == static_cast<const void*>(&src)) return Pow10(dst);
    dst.Resize(src.GetSize());
    TL::Pow10_64f(src.GetPtr(0), dst.GetPtr(0), src.GetSize());
}
void MathUtils::Pow10(VecReal32& srcdst) {
    // The exponents must survive in a separate array while srcdst receives the powers, at the cost
    // of one temporary vector per call.
    const VecReal32 exponents(srcdst);
    Pow10(srcdst, exponents);
}
void MathUtils::Pow10(VecReal64& srcdst) {
    const VecReal64 exponents(srcdst);
    Pow10(srcdst, exponents);
}

void MathUtils::Erf(VecReal32& dst, const VecReal32& src) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len > 0);
    // The scalar Erf uses this same kernel, so a change of kernel here has to be made there too.
    Unary(dst, src, TL::Erf_32f);
}
void MathUtils::Erf(VecReal64& dst, const VecReal64& src) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len > 0);
    Unary(dst, src, TL::Erf_64f);
}

// ---- differences, element-wise extremes -----------------------------------------------------

void MathUtils::Diff(VecReal32& dst, const VecReal32& src) { FirstDifferences(dst, src, TL::Sub_32f_I); }
// The result is one element shorter than the source, and dst may be the source itself.
void MathUtils::Diff(VecReal64& dst, const VecReal64& src) { FirstDifferences(dst, src, TL::Sub_64f_I); }

// The comparisons are written so that a tie or a NaN in either element keeps src1's element.
void MathUtils::MaxVectorPairs(VecReal32& dst, const VecReal32& src1, const VecReal32& src2) {
    // The order of the sources matters with NaN: the pair (1, NaN) gives 1, but (NaN, 1) gives
    // NaN, because b > a is false in both.
    ElementPairs(dst, src1, src2, [](Real32 a, Real32 b) { return b > a ? b : a; });
}
void MathUtils::MaxVectorPairs(VecReal64& dst, const VecReal64& src1, const VecReal64& src2) {
    ElementPairs(dst, src1, src2, [](Real64 a, Real64 b) { return b > a ? b : a; });
}
void MathUtils::MinVectorPairs(VecReal32& dst, const VecReal32& src1, const VecReal32& src2) {
    // The mirror image of the maximum, with the same preference for src1: +0.0 against -0.0 is a
    // tie and keeps the +0.0 of src1.
    ElementPairs(dst, src1, src2, [](Real32 a, Real32 b) { return b < a ? b : a; });
}
void MathUtils::MinVectorPairs(VecReal64& dst, const VecReal64& src1, const VecReal64& src2) {
    ElementPairs(dst, src1, src2, [](Real64 a, Real64 b) { return b < a ? b : a; });
}

}  // namespace DSPL
